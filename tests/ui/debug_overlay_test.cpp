// The debug overlay's lines, built without a UI: a table of scene states
// and the lines they must (or must not) produce, the section switches, the
// colour of status words, and the position history's order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "render/post.h"
#include "render/render_graph.h"
#include "render/shaders.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "ui/debug_overlay.h"

namespace {

// Checks the debug overlay's text lines as plain data: build() describes an 800 x 400 viewport,
// asks debugOverlayLines for the chosen sections and returns the lines for searching. The scene
// itself lives in globals (layers, post, the view and the debug statistics), so reset() puts it
// into one known state before and after a test and before each row of the scene table. A test
// changes the globals first and calls build() afterwards, since the lines show the state at the
// moment of the call.
class DebugOverlayLines : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        debugStatsReset();
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = 1;
        post = g_defaultPost;
        viewStateReset();
        useDoubleSingle = true;
        qualityIterLimit = 0;
        currentRenderWidth = 800;
        currentRenderHeight = 400;
        shaderErrorMsg[0] = '\0';
        lastFrameTime = 0.0f;
        paused = 0;
        s_mouseX = 400.0f;
        // 100 px down lies 100 px above the middle of a 400 px viewport; at 80 px per world unit
        // that is 100 / 80 = 1.25 units up, the World y the mouse row expects.
        s_mouseY = 100.0f;
    }
    // Static because reset() is static and the table's lambdas capture nothing, so neither has an
    // object through which to reach a plain member.
    static inline float s_mouseX = 400.0f, s_mouseY = 100.0f;

    // A viewport of 800 x 400: aspect 2, so at zoom 1 one world unit is 80 px.
    std::vector<DebugLine> build(int sections = ~0, float time = 0.0f)
    {
        // Full size first, so that debugOverlayLines writes into existing elements; the call is
        // evaluated before resize() runs, which then cuts the vector to the returned count.
        std::vector<DebugLine> lines(DEBUG_MAX_LINES);
        DebugOverlayView v;
        v.width = 800;
        v.height = 400;
        v.time = time;
        v.mouseX = s_mouseX;
        v.mouseY = s_mouseY;
        lines.resize((size_t)debugOverlayLines(v, sections, lines.data(), DEBUG_MAX_LINES));
        return lines;
    }
    static std::string all(const std::vector<DebugLine>& lines)
    {
        std::string s;
        for (const DebugLine& l : lines)
            s += std::string(l.text) + "\n";
        return s;
    }
    // Gives the first line that contains the text, or null. The pointer leads into the vector
    // passed in, so keep that vector alive and unchanged while using it; with find(build(), ...)
    // it is good only until the end of that statement.
    static const DebugLine* find(const std::vector<DebugLine>& lines, const std::string& text)
    {
        for (const DebugLine& l : lines)
            if (std::string(l.text).find(text) != std::string::npos)
                return &l;
        return nullptr;
    }
};

TEST_F(DebugOverlayLines, SceneStatesGiveTheirLines)
{
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"gate modes 4..8 print their target first",
         [] {
             layers[0].gateMode = 5;
             layers[0].gateTarget = 3;
         },
         {"    gate: 3 Out"},
         {}},
        {"other gate modes print the name alone",
         [] {
             layers[0].gateMode = 9;
             // Set so that the absent check has something to catch: a target printed in this mode
             // would read "gate: 3".
             layers[0].gateTarget = 3;
         },
         {"    gate: AND"},
         {"gate: 3"}},
        {"gate 0 prints no gate line", [] {}, {}, {"gate:"}},
        {"a disabled layer is one line",
         [] {
             // The count in the LAYERS header is layerCount, so it reads 2 although layer 1 is
             // disabled.
             layerCount = 2;
             layers[1].enabled = false;
         },
         {"  L1 [DISABLED]", "LAYERS (2 active / 16 max)"},
         {"  L1 [radial"}},
        {"a type the picker does not offer shows its own name", [] { layers[0].type = 81; }, {"  L0 [3d ring 2]"}, {}},
        {"colours as hex bytes, truncated",
         [] {
             layers[0].r = 1.0f;
             // 0.5 * 255 = 127.5, which truncates to 127 = 7F; rounding would print 80.
             layers[0].g = 0.5f;
             layers[0].b = 0.0f;
         },
         {"color1: #FF7F00"},
         {}},
        {"zoom 1e12 is not yet near the limit",
         [] { zoom = 1e12f; },
         {"  Zoom depth: 12.0 decades"},
         {"Approaching DS precision limit"}},
        {"above 1e12 the precision warning shows",
         [] { zoom = 2e12f; },
         {"  [!] Approaching DS precision limit (12/14 decades)"},
         {"  (none)"}},
        {"deep zoom without double-single",
         [] {
             useDoubleSingle = false;
             zoom = 20000.0f;
         },
         {"  High zoom without DS - enable for precision"},
         {"refPhase", "centerRadius"}},
        // 80 px per world unit: frequency 200 gives 1 px per cycle.
        {"a fine wave aliases",
         [] { layers[0].freq = 200.0f; },
         {"  [!] L0: 1.0 px/cycle - aliasing", "  Worst Nyquist: 0.50x (L0)", "  Aliasing risk: HIGH"},
         {}},
        {"frequency 0 never aliases",
         [] { layers[0].freq = 0.0f; },
         {"  Worst Nyquist: 999.00x (L-1)", "  Aliasing risk: LOW", "  (none)"},
         {"px/cycle - aliasing"}},
        {"the lower layer wins a tie",
         [] {
             layerCount = 2;
             layers[1].enabled = true;
             // Half the frequency of the aliasing row gives 2 px per cycle. The Nyquist figure is
             // that over two, so 2 / 2 = 1.00x here against 1 / 2 = 0.50x there.
             layers[0].freq = 100.0f;
             layers[1].freq = 100.0f;
         },
         {"  Worst Nyquist: 1.00x (L0)", "  Aliasing risk: MEDIUM"},
         {}},
        {"no post effect", [] {}, {"  Active: (none)", "  sat:1.00 con:1.00 bri:1.00"}, {"    feedback:"}},
        {"post effects in their order",
         [] {
             post.feedback = 0.5f;
             post.hueShift = -0.3f;
             post.mirrorY = 1.0f;
             // Too small to count as active, so the word must be missing from the whole overlay,
             // not just from the Active line.
             post.glow = 0.005f;
         },
         {"  Active: feedback hueShift mirrorY ", "    feedback: 0.50 (zoom:"},
         {"glow"}},
        {"a shader error is shown twice",
         [] { snprintf(shaderErrorMsg, sizeof(shaderErrorMsg), "100%% broken"); },
         {"  ERROR: 100% broken", "  [!] Shader error: 100% broken"},
         {}},
        {"a cap while moving throttles",
         [] {
             qualityIterLimit = 256;
             centerX = 1.0;
             // The step compares the view with its earlier position and so finds it moving; with
             // the same cap and no move the next row reads Restoring.
             debugStatsStep(16.0f, 0.0f);
         },
         {"  Throttle: 256 iter (moving)"},
         {"Restoring"}},
        {"a cap at rest restores", [] { qualityIterLimit = 256; }, {"  Restoring: 256 iter..."}, {"Throttle"}},
        // 400,100 on the 800x400 viewport: a quarter down the middle.
        {"the mouse maps into the world",
         [] {},
         {"  Screen: (400, 100)", "  Normalized: (0.500, 0.250)", "  World: (0.0000000000, 1.2500000000)"},
         {}},
        {"a mouse outside the window has no position",
         [] { s_mouseX = s_mouseY = -3.402823466e38f; },
         {"  Screen: (outside the window)", "  Drag: NO | Hovered: NO"},
         {"Normalized", "World:", "e+38", "340282"}},
        {"output, render and supersampling sizes",
         [] {},
         {"  Output: 1920x1080  Render: 800x400  SS: 1x", "  VRAM estimate: ~5.5 MB"},
         {}},
    };
    for (const Case& c : cases) {
        reset();
        c.setup();
        const std::vector<DebugLine> lines = build();
        const std::string text = all(lines);
        for (const std::string& s : c.shown)
            EXPECT_NE(text.find(s), std::string::npos) << c.what << ": missing \"" << s << "\" in\n" << text;
        for (const std::string& s : c.absent)
            EXPECT_EQ(text.find(s), std::string::npos) << c.what << ": unexpected \"" << s << "\"";
    }
}

TEST_F(DebugOverlayLines, SectionBitsChooseTheSectionsInOrder)
{
    const char* const headers[] = {"PERFORMANCE",     "POSITION",
                                   "PRECISION",       "NAVIGATION",
                                   "MOUSE / INPUT",   "LAYERS (1 active / 16 max)",
                                   "SHADERS",         "UNIFORMS (fragment)",
                                   "TEXTURES / FBOS", "POST PROCESSING",
                                   "GPU / HARDWARE",  "TIME / ANIMATION",
                                   "QUALITY METRICS", "POSITION HISTORY",
                                   "WARNINGS"};
    std::vector<std::string> seen;
    // build() sets every section bit by default; comparing the whole list then catches a missing,
    // an extra and a misplaced header alike.
    for (const DebugLine& l : build())
        if (l.kind == DEBUG_LINE_HEADER)
            seen.push_back(l.text);
    EXPECT_EQ(seen, std::vector<std::string>(std::begin(headers), std::end(headers)));

    const std::vector<DebugLine> layersOnly = build(1 << DEBUG_SEC_LAYERS);
    ASSERT_FALSE(layersOnly.empty());
    EXPECT_STREQ(layersOnly[0].text, "LAYERS (1 active / 16 max)");
    EXPECT_EQ(find(layersOnly, "PERFORMANCE"), nullptr);
    EXPECT_TRUE(build(1 << 11).empty()) << "bit 11 has no section";
}

TEST_F(DebugOverlayLines, StatusWordsCarryTheirOwnColour)
{
    layers[0].freq = 200.0f;
    paused = 1;
    shaderError = true; // no main program, and its build failed
    const std::vector<DebugLine> lines = build();
    // reset() does not touch this flag, so it is cleared here, before an ASSERT can leave the test
    // early; the lines built above keep the failed state. The second build() below also needs it
    // off.
    shaderError = false;
    struct Word {
        const char* line;
        const char* word;
        unsigned char colour;
    };
    for (const Word& w : {Word{"Px/cycle", "[ALIAS]", DEBUG_RED}, Word{"Paused: ", "YES", DEBUG_AMBER},
                          Word{"Mode: ", "double-single (DS)", DEBUG_GREEN}, Word{"shader (pat)", "ERR", DEBUG_RED}}) {
        const DebugLine* l = find(lines, w.line);
        ASSERT_NE(l, nullptr) << w.line;
        // accentBegin and accentEnd are offsets into the text, the end exclusive; only that
        // stretch takes the accent colour, while the line's own colour stays grey.
        EXPECT_EQ(std::string(l->text + l->accentBegin, l->text + l->accentEnd), w.word);
        EXPECT_EQ(l->accent, w.colour) << w.word;
        EXPECT_EQ(l->colour, DEBUG_GREY);
    }
    EXPECT_EQ(find(lines, "  FPS:")->colour, DEBUG_RED) << "no frame yet: 0 fps";

    // No main program yet and no failure: it is still building, not an error.
    const std::vector<DebugLine> later = build();
    const DebugLine* building = find(later, "shader (pat)");
    ASSERT_NE(building, nullptr);
    EXPECT_EQ(std::string(building->text + building->accentBegin, building->text + building->accentEnd), "...");
    EXPECT_EQ(building->accent, DEBUG_AMBER);
}

TEST_F(DebugOverlayLines, HistoryListsTheNewestFive)
{
    EXPECT_NE(find(build(), "  (no history yet)"), nullptr);
    // One snapshot every 10 s of scene time; 7 of them, the view moving right.
    for (int i = 1; i <= 7; i++) {
        centerX = i;
        // Steps of 10.5 s each pass the 10 s interval, so every step stores a snapshot, the last
        // at 73.5 s.
        debugStatsStep(16.0f, 10.5f * (float)i);
    }
    const std::vector<DebugLine> lines = build(1 << DEBUG_SEC_HISTORY, 80.2f);
    ASSERT_EQ(lines.size(), 1u + 5u + 1u) << all(lines); // header, five snapshots, spacing
    // At 80.2 s the newest snapshot is 80.2 - 73.5 = 6.7 s old, shown as 7; entry 4 is the third
    // step, taken at 31.5 s and 48.7 s old, shown as 49.
    EXPECT_STREQ(lines[1].text, "  [0] 1.00e+0 (7.00000000, 0.00000000) 7s ago");
    EXPECT_STREQ(lines[5].text, "  [4] 1.00e+0 (3.00000000, 0.00000000) 49s ago");
}

} // namespace
