// The post FX panel on a headless UI context: every slider of the three
// pages reaches its own field (and only it), the page resets restore the
// default values, and the feedback switch works as a page switch.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>

#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/post_fx_panel.h"
#include "ui/ui_test_scene.h"

namespace {

// One line of a page's table: a slider, the field it must write and the value at its right end.
// The label has to equal the panel's, ## part included, because the widget ID is hashed from it.
struct Row {
    const char* label;
    // A pointer to member, so one row can address the same field in the live post and in the
    // copies that checkRows makes.
    float PostParams::*field;
    float max;
};

// Draws the panel alone in a fixed window of 300 by 1300. googletest builds a new fixture for each
// test, but post and postFxTab are globals, so SetUp resets them before the first frame.
class PostFxUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(2);
        postFxTab = 0;
        // The window exists only after a frame has drawn it, and win() is used right after SetUp.
        ui.frames(3, body);
    }

    UiHarness ui{600, 1300};
    UiHarness::Body body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 1300));
        ImGui::Begin("Post", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        DrawPostFXPanel();
        ImGui::End();
    };
    // Looked up anew on each call, so no window pointer is kept between tests.
    ImGuiWindow* win() { return uiFindWindow("Post"); }

    // Every item hovered along two vertical lines (left and right half).
    std::map<ImGuiID, ImVec2> scan()
    {
        // The window is 300 wide, so x + 60 falls in the left half and x + 220 in the right one.
        // Where two sliders share a line, each is met by one of the two scans. The step of 4
        // pixels is small enough not to jump over a slider's height.
        ImGuiWindow* w = win();
        auto left = uiScanItems(ui, ImVec2(w->Pos.x + 60, w->Pos.y + 4),
                                ImVec2(w->Pos.x + 60, w->Pos.y + w->Size.y - 4), 4.0f, body);
        auto right = uiScanItems(ui, ImVec2(w->Pos.x + 220, w->Pos.y + 4),
                                 ImVec2(w->Pos.x + 220, w->Pos.y + w->Size.y - 4), 4.0f, body);
        // insert keeps the entry already there, so a full-width item met by both scans keeps its
        // left point.
        left.insert(right.begin(), right.end());
        return left;
    }
    float rightEnd(ImVec2 p) { return uiItemRightEnd(ui, p, 600, 4.0f, body); }

    // Each row's slider, Ctrl+Shift-pressed at its right end, sets its own
    // field to the maximum and leaves every other field alone.
    void checkRows(const Row* rows, int n)
    {
        // One scan serves all rows, so the page must not move its sliders while they are set one
        // by one. Whatever shows extra sliders has to be switched on before this call.
        auto items = scan();
        for (int i = 0; i < n; i++) {
            const Row& r = rows[i];
            // The slider sits one level down in the ID stack, under its row's label, hence the
            // path of two parts.
            auto it = items.find(uiItemId(win(), {r.label, "##slider"}));
            // Ends checkRows before the missing entry is dereferenced.
            ASSERT_NE(it, items.end()) << r.label << " not on the page";
            // One pixel inside the right end, so that the press still lands on the slider.
            const float x = rightEnd(it->second) - 1.0f;
            PostParams before = post;
            // Start and end are the same point, so this is a press without movement and the value
            // comes from the position alone.
            uiDragWith(ui, ImVec2(x, it->second.y), ImVec2(x, it->second.y), 1, true, true, body);
            // The tolerance grows with the range: 0.04 for a maximum of 400, 0.00001 for one of
            // 0.1.
            EXPECT_NEAR(post.*r.field, r.max, std::fabs(r.max) * 1e-4f) << r.label;
            PostParams expect = before;
            // Takes over the value really written, not r.max, so the small rounding accepted above
            // does not fail the exact comparison below.
            expect.*r.field = post.*r.field;
            // Compares the whole struct byte by byte, so a field added to PostParams later is
            // watched without a change here.
            EXPECT_EQ(memcmp(&expect, &post, sizeof post), 0) << r.label << " changed another field";
        }
    }
};

TEST_F(PostFxUi, PostPageSlidersReachTheirFields)
{
    // Must be above zero before the scan in checkRows, or the SHARPNESS, PITCH and ANGLE rows
    // would not be found.
    post.zoneTintStrength = 0.5f; // shows the zone tint details
    post.halftone = 0.5f;         // shows pitch and angle
    ui.frames(2, body);
    // Two sliders show the name STRENGTH, and only the parts after ## keep their IDs apart. HUE
    // ends at 0.5 here, while the same label on the feedback page belongs to another field and
    // ends at 1.
    static const Row ROWS[] = {
        {"BRIGHT", &PostParams::brightness, 2},
        {"CONTRAST", &PostParams::contrast, 3},
        {"SATURATE", &PostParams::saturation, 3},
        {"TEMP", &PostParams::temperature, 1},
        {"HUE", &PostParams::hueShift, 0.5f},
        {"SHARPNESS##zt", &PostParams::zoneTintSharpness, 1},
        {"VIGNETTE", &PostParams::vignette, 3},
        {"GLOW", &PostParams::glow, 10},
        {"CHROMA", &PostParams::chromaAb, 50},
        {"SHARPEN", &PostParams::sharpen, 20},
        {"GRAIN", &PostParams::grain, 5},
        {"BLUR", &PostParams::blur, 1},
        {"HIGHPASS", &PostParams::highpass, 1},
        {"SCANLINES", &PostParams::scanlines, 5},
        {"PIXELATE", &PostParams::pixelate, 1},
        {"POSTERIZE", &PostParams::posterize, 1},
        {"GLITCH", &PostParams::glitch, 1},
        {"INVERT", &PostParams::invert, 1},
        {"VHS JITTER", &PostParams::vhsJitter, 1},
        {"VHS BLEED", &PostParams::vhsBleed, 1},
        {"PITCH##ht", &PostParams::halftonePitch, 400},
        {"ANGLE##ht", &PostParams::halftoneAngle, 1},
        {"STRENGTH##ht", &PostParams::halftone, 1},
        {"STRENGTH##zt", &PostParams::zoneTintStrength, 1},
    };
    checkRows(ROWS, IM_ARRAYSIZE(ROWS));
}

TEST_F(PostFxUi, FeedbackPageSlidersReachTheirFields)
{
    postFxTab = 1;
    // With feedback at zero the page hides its sliders, so it has to be on before they are looked
    // for.
    post.feedback = 0.5f;
    ui.frames(2, body);
    // DECAY ends at 0.99, so even the far right of the slider stays below a full 1.
    static const Row ROWS[] = {
        {"DECAY", &PostParams::feedbackDecay, 0.99f}, {"ZOOM", &PostParams::feedbackZoom, 0.1f},
        {"ROTATE", &PostParams::feedbackRotate, 1},   {"BLUR", &PostParams::feedbackBlur, 1},
        {"HUE", &PostParams::feedbackHue, 1},         {"DISPLACE", &PostParams::feedbackDisplace, 1},
        {"TAP2 Z", &PostParams::fbTap2Zoom, 0.1f},    {"TAP2 R", &PostParams::fbTap2Rotate, 1},
        {"TAP3 Z", &PostParams::fbTap3Zoom, 0.1f},    {"TAP3 R", &PostParams::fbTap3Rotate, 1},
        {"AMOUNT", &PostParams::feedback, 1},
    };
    checkRows(ROWS, IM_ARRAYSIZE(ROWS));
}

TEST_F(PostFxUi, WarpPageSlidersReachTheirFields)
{
    postFxTab = 2;
    // The fluid is on before the scan, so its FORCE, DISSIPATE, VORTICITY and AUDIO FORCE rows are
    // looked for with the effect running.
    post.fluidMix = 1.0f;
    ui.frames(2, body);
    // Labels with a source in brackets lead to the audio fields: GLOW (RMS) sets audioGlow, not
    // the glow of the post page.
    static const Row ROWS[] = {
        {"GLASS", &PostParams::glassWarp, 1},
        {"RIPPLE", &PostParams::ripple, 1},
        {"RADIAL", &PostParams::radialBlur, 10},
        {"BARREL", &PostParams::barrel, 1},
        {"SPHERE", &PostParams::sphere, 1},
        {"CURL", &PostParams::postCurl, 1},
        {"CHAOS", &PostParams::postChaos, 1},
        {"FORCE", &PostParams::fluidForce, 2},
        {"DISSIPATE", &PostParams::fluidDissipation, 1},
        {"VORTICITY", &PostParams::fluidVorticity, 1},
        {"AUDIO FORCE", &PostParams::fluidAudioForce, 2},
        {"KALEID", &PostParams::kaleidoscope, 64},
        {"CHROMA (Mid)", &PostParams::audioChromaAb, 1},
        {"GLOW (RMS)", &PostParams::audioGlow, 1},
        {"GRAIN (High)", &PostParams::audioGrain, 1},
        {"GLITCH (Beat)", &PostParams::audioGlitch, 1},
        {"HUE (Mid)", &PostParams::audioHueShift, 1},
        {"FEEDBACK (Bass)", &PostParams::audioFeedback, 1},
        {"RADIAL (RMS)", &PostParams::audioRadialBlur, 1},
        {"FLUID", &PostParams::fluidMix, 3},
    };
    checkRows(ROWS, IM_ARRAYSIZE(ROWS));
}

// Fills every float field with a marker value.
void scramble(PostParams& p)
{
    // Goes by the field table, so fields added there are filled too. Integer fields get 2. The
    // float marker 0.3125 is 5/16, which binary floating point holds exactly, so it can later be
    // compared without a tolerance.
    for (int i = 0; i < POST_FIELD_COUNT; i++) {
        void* f = postFieldPtr(p, i);
        if (POST_FIELDS[i].kind == POST_FLOAT)
            *static_cast<float*>(f) = 0.3125f;
        else
            *static_cast<int*>(f) = 2;
    }
}

// For each page, fills all table fields with markers, picks the reset from the right-click menu,
// then checks which fields went back to their default and which still hold the marker.
TEST_F(PostFxUi, PageResetsRestoreTheDefaults)
{
    struct Page {
        int tab;
        const char* item;
        std::vector<const char*> reset; // fields back to their default
        std::vector<const char*> kept;  // fields left alone
    };
    // The strings are field names looked up with postFieldIndex, not slider labels.
    // audioRadialBlur stands in the reset lists of two pages, which works because every round
    // starts from fresh markers.
    const Page pages[] = {
        {0,
         "Reset Post FX to defaults",
         {"brightness",   "contrast",    "saturation",  "temperature",   "hueShift",         "vignette",
          "glow",         "chromaAb",    "sharpen",     "grain",         "scanlines",        "pixelate",
          "posterize",    "glitch",      "invert",      "vhsJitter",     "vhsBleed",         "audioChromaAb",
          "audioGlow",    "audioGrain",  "audioGlitch", "audioHueShift", "zoneTintStrength", "zoneTintSharpness",
          "zoneTintMode", "zoneTintTLr", "zoneTintTRg", "zoneTintBLb",   "zoneTintBRr"},
         {"blur", "highpass", "halftone", "halftoneAngle", "feedback"}},
        {1,
         "Reset Feedback to defaults",
         {"feedback", "feedbackDecay", "feedbackZoom", "feedbackRotate", "feedbackBlur", "feedbackHue",
          "feedbackDisplace", "feedbackLayer", "audioFeedback", "audioRadialBlur"},
         {"fbTap2Zoom", "fbTap3Rotate", "glow"}},
        {2,
         "Reset Warp to defaults",
         {"glassWarp", "ripple", "radialBlur", "barrel", "kaleidoscope", "mirrorX", "mirrorY", "postCurl", "postChaos",
          "sphere", "fluidMix", "fluidDissipation", "fluidVorticity", "fluidAudioForce", "audioRadialBlur"},
         {"fluidForceMode", "audioGlow", "brightness"}},
    };
    for (const Page& pg : pages) {
        scramble(post);
        postFxTab = pg.tab;
        // Cleared so that the size of 1 checked below counts this reset alone.
        g_undoStack.clear();
        ui.frames(2, body);
        ImGuiWindow* w = win();
        // Empty space at the bottom of the window.
        uiRightClick(ui, ImVec2(w->Pos.x + 150, w->Pos.y + w->Size.y - 20), body);
        // The popup gets one more frame to be drawn before it is looked up by name.
        ui.frame(body);
        ImGuiWindow* popup = uiFindWindow("##Popup_");
        ASSERT_NE(popup, nullptr) << pg.item;
        ImVec2 a = uiWindowMin(popup), b = uiWindowMax(popup), p;
        ASSERT_TRUE(
            uiLocate(ui, uiItemId(popup, {pg.item}), ImVec2(a.x + 10, a.y), ImVec2(a.x + 10, b.y), 3.0f, body, &p));
        ui.click(p, body);
        EXPECT_EQ(g_undoStack.size(), 1u) << pg.item;
        for (const char* name : pg.reset) {
            int i = postFieldIndex(name);
            // A misspelt name would give a negative index, and the table would be read outside its
            // bounds.
            ASSERT_GE(i, 0) << name;
            // The kind decides how the untyped pointer is read. Both kinds fit a double exactly,
            // so one variable serves floats and integers.
            const double got = POST_FIELDS[i].kind == POST_FLOAT ? *static_cast<float*>(postFieldPtr(post, i))
                                                                 : *static_cast<int*>(postFieldPtr(post, i));
            EXPECT_EQ(got, POST_FIELDS[i].def) << pg.item << ": " << name;
        }
        for (const char* name : pg.kept) {
            int i = postFieldIndex(name);
            const double got = POST_FIELDS[i].kind == POST_FLOAT ? *static_cast<float*>(postFieldPtr(post, i))
                                                                 : *static_cast<int*>(postFieldPtr(post, i));
            // The marker has to survive the reset: 0.3125 in a float field, 2 in an integer one.
            EXPECT_EQ(got, POST_FIELDS[i].kind == POST_FLOAT ? 0.3125 : 2.0) << pg.item << ": " << name;
        }
        if (pg.tab == 2) {
            // Checked apart from the lists, against a fixed 1 instead of the table's default. The
            // marker was 0.3125, so a 1 here was written by the reset.
            EXPECT_EQ(post.fluidForce, 1.0f) << "the warp reset sets the force to 1";
        }
    }
}

// Ticks the switch, checks the starting values and that DECAY appears, then unticks it and checks
// that DECAY is gone.
TEST_F(PostFxUi, FeedbackSwitchShowsAndHidesThePage)
{
    postFxTab = 1;
    ui.frames(2, body);
    ImGuiWindow* w = win();
    ImVec2 p;
    // The box is searched only in the top 120 pixels of the page. The point found is used for both
    // clicks, so the switch must stay in place when the sliders appear.
    ASSERT_TRUE(uiLocate(ui, uiItemId(w, {"Enable##fb"}), ImVec2(w->Pos.x + 14, w->Pos.y + 4),
                         ImVec2(w->Pos.x + 14, w->Pos.y + 120), 3.0f, body, &p));
    ui.click(p, body);
    // Switching on writes a fixed set of starting values, not just a non-zero amount.
    EXPECT_FLOAT_EQ(post.feedback, 0.59f);
    EXPECT_FLOAT_EQ(post.feedbackZoom, 0.031f);
    EXPECT_FLOAT_EQ(post.feedbackDisplace, 0.47f);
    EXPECT_TRUE(g_undoStack.empty()) << "the switch pushes no snapshot";
    auto items = scan();
    EXPECT_TRUE(items.count(uiItemId(w, {"DECAY", "##slider"})));
    // The layer-isolation combo offers All and the layer numbers.
    post.feedbackLayer = 1;
    ui.frame(body);
    ui.click(p, body); // untick
    // Exactly zero, not merely small, as zero is what hides the page's sliders.
    EXPECT_EQ(post.feedback, 0.0f);
    EXPECT_FLOAT_EQ(post.feedbackDecay, 0.95f);
    EXPECT_EQ(post.feedbackLayer, 1) << "unticking leaves the isolation alone";
    items = scan();
    EXPECT_FALSE(items.count(uiItemId(w, {"DECAY", "##slider"})));
}

TEST_F(PostFxUi, PageButtonsSwitchAndSharedLabelsSharePaths)
{
    ImGuiWindow* w = win();
    ImVec2 p;
    ASSERT_TRUE(uiLocate(ui, uiItemId(w, {"\xef\x9d\xaf Warp"}), ImVec2(w->Pos.x + 4, w->Pos.y + 4),
                         ImVec2(w->Pos.x + 296, w->Pos.y + 60), 4.0f, body, &p));
    ui.click(p, body);
    EXPECT_EQ(postFxTab, 2);
    // BLUR on the Post page and on the Feedback page share one path.
    toggleParamLock(-1, "BLUR");
    // The lock was set with the number -1 and is read through the group's constant, which shows
    // that both name the same group.
    EXPECT_TRUE(isParamLocked(PARAM_GROUP_POST, "BLUR"));
    postFxTab = 1;
    // Without feedback the page would have no BLUR slider to drag.
    post.feedback = 0.5f;
    ui.frames(2, body);
    auto items = scan();
    auto it = items.find(uiItemId(w, {"BLUR", "##slider"}));
    ASSERT_NE(it, items.end());
    // A drag of 80 pixels to the right would raise an unlocked slider, so a value still at zero
    // shows that the lock held.
    ui.drag(it->second, ImVec2(it->second.x + 80, it->second.y), 3, body);
    EXPECT_EQ(post.feedbackBlur, 0.0f) << "locked through the Post page's BLUR";
}

} // namespace
