// Cached shapes and texts against the same drawn anew, and the jog slider's
// texts and fitted widths kept between frames against fresh ones.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "state/param_paths.h"
#include "support/ui_harness.h"
#include "ui/jog_slider.h"
#include "ui/shape_cache.h"
#include "ui/ui_test_scene.h"

using namespace KestaUI;

namespace {

// A rounded fill with an outline of a non-whole width (the preset card's
// frame) and a thin line (the slider bar's kind of parts).
void drawTestShape(ImDrawList* dl, float x, float y, float w, float h, const ImU32* c)
{
    // The callback reads three colours: c[0] for the fill, c[1] for the line and c[2] for the
    // outline. A caller's array must hold at least these three.
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), c[0], 6.0f);
    dl->AddLine(ImVec2(x + 2, y + 1), ImVec2(x + w - 2, y + 1), c[1]);
    // The outline has the fill's corner radius of 6, so the two follow the same curve; they differ
    // in thickness and colour.
    dl->AddRect(ImVec2(x, y), ImVec2(x + w, y + h), c[2], 6.0f, 0, 1.5f);
}

// The vertices and indices (relative to the list's first vertex) a draw
// leaves in an empty list.
struct Drawn {
    // A full copy with positions, texture coordinates and colours, so it outlives the draw list it
    // came from.
    ImVector<ImDrawVert> vtx;
    // Wider than ImDrawIdx may be, so the indices of both sides compare as plain numbers whatever
    // index type the library is built with.
    ImVector<unsigned int> idx;
};

// Runs draw on a private list that belongs to no window and returns what it left. As the list
// starts empty, its indices already count from 0 and need no rebasing, unlike those drawItem reads
// from a window's list.
template <class F> Drawn drawInto(ImDrawListFlags flags, F&& draw)
{
    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    // Must come after the reset, which sets the list's flags to the shared data's initial ones;
    // the other way round, the case's flags would be lost.
    dl.Flags = flags;
    dl.PushClipRect(ImVec2(-4096, -4096), ImVec2(4096, 4096));
    draw(&dl);
    Drawn d;
    // The list is a local and dies on return, so its buffers are copied out.
    d.vtx = dl.VtxBuffer;
    for (const ImDrawIdx i : dl.IdxBuffer)
        d.idx.push_back(i);
    return d;
}

// Sizes are checked first, and a mismatch leaves this function, since the loops index both sides
// with one counter. Positions may differ by a thousandth of a pixel, as a shape moved to its place
// can round otherwise than one computed there; texture coordinates and colours must be equal. A
// failed ASSERT returns only from here, so the caller goes on.
void expectSame(const Drawn& a, const Drawn& b, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(a.vtx.Size, b.vtx.Size);
    ASSERT_EQ(a.idx.Size, b.idx.Size);
    for (int i = 0; i < a.vtx.Size; i++) {
        EXPECT_NEAR(a.vtx[i].pos.x, b.vtx[i].pos.x, 1e-3f) << "vertex " << i;
        EXPECT_NEAR(a.vtx[i].pos.y, b.vtx[i].pos.y, 1e-3f) << "vertex " << i;
        EXPECT_EQ(a.vtx[i].uv.x, b.vtx[i].uv.x) << "vertex " << i;
        EXPECT_EQ(a.vtx[i].uv.y, b.vtx[i].uv.y) << "vertex " << i;
        EXPECT_EQ(a.vtx[i].col, b.vtx[i].col) << "vertex " << i;
    }
    // Stops at the first wrong index: one wrong offset would shift all that follow and flood the
    // log.
    for (int i = 0; i < a.idx.Size; i++)
        ASSERT_EQ(a.idx[i], b.idx[i]) << "index " << i;
}

TEST(ShapeCache, CopiesMatchTheShapeDrawnAnewAtEverySizeColourSetAndFlags)
{
    UiHarness ui(800, 600);
    ui.frame([] {
        // One shape serves the whole table, so a case runs against what the cases before it left.
        // The order of the rows is part of the test.
        static UiShape shape(drawTestShape, 140.0f, 110.0f, 16.0f, 16.0f);
        struct Case {
            const char* what;
            float x, y, w, h;
            ImU32 c0, c1, c2;
            ImDrawListFlags flags;
        };
        // Given in full rather than read from the style, so the rows do not depend on the
        // harness's settings.
        const ImDrawListFlags aa = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                                   ImDrawListFlags_AntiAliasedFill;
        const Case CASES[] = {
            {"tessellated size", 10, 20, 140, 110, IM_COL32(30, 32, 40, 220), IM_COL32(0, 0, 0, 80),
             IM_COL32(60, 65, 80, 255), aa},
            {"half pixel place", 10.5f, 7.25f, 140, 110, IM_COL32(30, 32, 40, 220), IM_COL32(0, 0, 0, 80),
             IM_COL32(60, 65, 80, 255), aa},
            {"wider and shorter", 300, 40, 412, 18, IM_COL32(16, 16, 24, 240), IM_COL32(0, 0, 0, 80),
             IM_COL32(50, 50, 65, 255), aa},
            {"narrow", 0, 0, 17, 30, IM_COL32(16, 16, 24, 240), IM_COL32(0, 0, 0, 80), IM_COL32(78, 78, 100, 255), aa},
            {"below the minimum", 0, 0, 9, 9, IM_COL32(16, 16, 24, 240), IM_COL32(0, 0, 0, 80),
             IM_COL32(78, 78, 100, 255), aa},
            // Five colour sets in turn: more than the shape keeps ready.
            {"set 1", 5, 5, 140, 110, IM_COL32(1, 2, 3, 255), IM_COL32(4, 5, 6, 80), IM_COL32(7, 8, 9, 200), aa},
            {"set 2", 5, 5, 140, 110, IM_COL32(10, 2, 3, 255), IM_COL32(4, 5, 6, 80), IM_COL32(7, 8, 9, 200), aa},
            {"set 3", 5, 5, 140, 110, IM_COL32(20, 2, 3, 255), IM_COL32(4, 5, 6, 80), IM_COL32(7, 8, 9, 200), aa},
            {"set 4", 5, 5, 140, 110, IM_COL32(30, 2, 3, 255), IM_COL32(4, 5, 6, 80), IM_COL32(7, 8, 9, 200), aa},
            {"set 5", 5, 5, 140, 110, IM_COL32(40, 2, 3, 255), IM_COL32(4, 5, 6, 80), IM_COL32(7, 8, 9, 200), aa},
            {"set 1 again", 5, 5, 140, 110, IM_COL32(1, 2, 3, 255), IM_COL32(4, 5, 6, 80), IM_COL32(7, 8, 9, 200), aa},
            // The list's flags change: the shape is tessellated again.
            {"no anti-aliasing", 3, 4, 200, 60, IM_COL32(30, 32, 40, 220), IM_COL32(0, 0, 0, 80),
             IM_COL32(60, 65, 80, 255), 0},
            {"thick lines without texture", 3, 4, 200, 60, IM_COL32(30, 32, 40, 220), IM_COL32(0, 0, 0, 80),
             IM_COL32(60, 65, 80, 255), ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill},
            {"back to the first flags", 10, 20, 140, 110, IM_COL32(30, 32, 40, 220), IM_COL32(0, 0, 0, 80),
             IM_COL32(60, 65, 80, 255), aa},
        };
        for (const Case& k : CASES) {
            // drawTestShape does not read the fourth entry. The same array goes to the direct
            // drawing and to uiShapeAdd, so both sides see the same colours.
            const ImU32 c[4] = {k.c0, k.c1, k.c2, 0};
            // The reference calls drawTestShape directly at the final place and size, with no
            // cache between, on a list with the same flags as the copy's.
            const Drawn anew = drawInto(k.flags, [&](ImDrawList* dl) { drawTestShape(dl, k.x, k.y, k.w, k.h, c); });
            const Drawn copied = drawInto(k.flags, [&](ImDrawList* dl) {
                // Something drawn before: the copy's indices start past it.
                if (k.flags == 0)
                    dl->AddRectFilled(ImVec2(0, 0), ImVec2(4, 4), IM_COL32_WHITE);
                uiShapeAdd(shape, dl, k.x, k.y, k.w, k.h, c);
            });
            if (k.flags == 0) {
                // Drop the leading rectangle (4 vertices, 6 indices).
                Drawn rest;
                // The leading rectangle has no rounding, so it is one quad. The shape's own
                // vertices start at 4.
                for (int i = 4; i < copied.vtx.Size; i++)
                    rest.vtx.push_back(copied.vtx[i]);
                // Skips the quad's two triangles and moves the other indices down by its 4
                // vertices: an index of 4 becomes 0, as in the list that held the shape alone.
                for (int i = 6; i < copied.idx.Size; i++)
                    rest.idx.push_back(copied.idx[i] - 4);
                expectSame(anew, rest, k.what);
            } else {
                expectSame(anew, copied, k.what);
            }
        }
    });
}

TEST(ShapeCache, CopiedTextsMatchAddTextAtEveryPlaceClipAndText)
{
    UiHarness ui(800, 600);
    ui.frame([] {
        // Shared by all rows, so a row with another string meets the layout left by the one
        // before. The last row comes back to the first string at a new place.
        static UiText text;
        struct Case {
            const char* what;
            const char* text;
            float x, y;
            ImVec4 clip;
            ImU32 col;
            bool kept; // laid out and copied, not drawn by AddText
        };
        const ImVec4 wide(-4096, -4096, 4096, 4096);
        const ImU32 white = IM_COL32(220, 220, 230, 255);
        const Case CASES[] = {
            {"whole pixel", "Preset 123", 10, 20, wide, white, true},
            {"fractional place", "Preset 123", 10.75f, 20.5f, wide, white, true},
            {"negative place", "Preset 123", -3.5f, -7.25f, wide, white, true},
            {"another text", "A user preset wi..", 10, 20, wide, white, true},
            {"blanks", "  a  b  ", 10, 20, wide, white, true},
            {"only blanks", "   ", 10, 20, wide, white, true},
            {"empty", "", 10, 20, wide, white, true},
            {"another colour", "Wreath", 10, 20, wide, IM_COL32(1, 2, 3, 4), true},
            {"transparent", "Wreath", 10, 20, wide, IM_COL32(255, 255, 255, 0), true},
            {"cut on the right", "Chromatic Default", 10, 20, ImVec4(0, 0, 40, 600), white, true},
            {"cut on the left", "Chromatic Default", 10, 20, ImVec4(30, 0, 800, 600), white, true},
            {"below the clip", "Chromatic Default", 10, 700, ImVec4(0, 0, 800, 600), white, true},
            {"above the clip", "Chromatic Default", 10, -30, ImVec4(0, 0, 800, 600), white, true},
            {"half out at the bottom", "Chromatic Default", 10, 595, ImVec4(0, 0, 800, 600), white, true},
            {"not ASCII", "Caf\xc3\xa9", 10, 20, wide, white, false},
            {"a tab", "a\tb", 10, 20, wide, white, false},
            {"longer than kept", "A name far longer than any cut name", 10, 20, wide, white, false},
            {"first text again", "Preset 123", 4, 5, wide, white, true},
        };
        // Unlike the shape test, both sides draw the leading rectangle, so their buffers compare
        // directly and nothing has to be dropped.
        for (const Case& k : CASES) {
            const auto draw = [&](bool copy) {
                ImDrawList dl(ImGui::GetDrawListSharedData());
                dl._ResetForNewFrame();
                // AddText leaves out glyphs that lie wholly outside the list's clip rectangle. The
                // clip therefore decides how many vertices there are, and the copy has to leave
                // out the same ones.
                dl.PushClipRect(ImVec2(k.clip.x, k.clip.y), ImVec2(k.clip.z, k.clip.w));
                // A bare list has no texture set, and AddText asserts that the current one is the
                // font atlas's.
                dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
                dl.AddRectFilled(ImVec2(0, 0), ImVec2(4, 4), IM_COL32_WHITE); // the text's indices start past it
                if (copy)
                    uiTextAdd(text, &dl, ImVec2(k.x, k.y), k.col, k.text);
                else
                    dl.AddText(ImVec2(k.x, k.y), k.col, k.text);
                Drawn d;
                d.vtx = dl.VtxBuffer;
                for (const ImDrawIdx i : dl.IdxBuffer)
                    d.idx.push_back(i);
                return d;
            };
            // The copy is drawn second, so text.kept below tells of this row's string.
            const Drawn anew = draw(false), copied = draw(true);
            // Equal vertices cannot show whether the text was copied or handed on to AddText, as
            // both give the same picture. The flag tells the two apart.
            EXPECT_EQ(text.kept, k.kept) << k.what;
            expectSame(anew, copied, k.what);
            // Stricter than expectSame, which allows a thousandth: text positions must be equal to
            // the bit. The bound is the smaller size because expectSame returns here even when the
            // sizes differ.
            for (int i = 0; i < anew.vtx.Size && i < copied.vtx.Size; i++) {
                ASSERT_EQ(anew.vtx[i].pos.x, copied.vtx[i].pos.x) << k.what << ", vertex " << i;
                ASSERT_EQ(anew.vtx[i].pos.y, copied.vtx[i].pos.y) << k.what << ", vertex " << i;
            }
        }
    });
}

// What one text item left: its vertices and indices (from its first
// vertex), its rectangle and where the cursor went.
struct ItemDrawn {
    // Includes the vertices of a button drawn before the text within the same item call.
    Drawn drawn;
    ImVec2 min, max, cursor;
};

// Works on the current window's list, which already holds earlier items, so it notes both buffer
// sizes first and copies only what the item adds.
template <class F> ItemDrawn drawItem(F&& item)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int v0 = dl->VtxBuffer.Size, i0 = dl->IdxBuffer.Size;
    // The number the next vertex will get. Taking it away makes the indices count from the item's
    // start: with a base of 40, an index of 43 becomes 3, wherever in the list the item lies.
    const unsigned int base = dl->_VtxCurrentIdx;
    item();
    ItemDrawn r;
    for (int i = v0; i < dl->VtxBuffer.Size; i++)
        r.drawn.vtx.push_back(dl->VtxBuffer[i]);
    for (int i = i0; i < dl->IdxBuffer.Size; i++)
        r.drawn.idx.push_back(dl->IdxBuffer[i] - base);
    // These describe the last item submitted, so the text has to be the last thing item() submits;
    // a button on its line comes before it.
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.cursor = ImGui::GetCursorScreenPos();
    return r;
}

// Kept text items against the library's own text calls, item by item:
// the same vertices, rectangle and cursor, whatever the text, place, wrap,
// clip, colour and style (each case twice: laid out, then kept).
TEST(ShapeCache, KeptTextItemsMatchTheLibrarysTextCalls)
{
    UiHarness ui(800, 600);
    // Used as a text whose address stays the same while its content changes; see the end of the
    // loop below.
    char buffer[64] = "FREQ 1";
    std::string tooLong(200, 'x');
    ui.frame([&] {
        struct Case {
            const char* what;
            const char* text;
            bool wrapped;
            float x, y;   // the place, from the window's top left
            float wrapAt; // a wrap position pushed (window x), else < 0
            ImVec4 clip;  // a clip rectangle pushed (window space), when clip.z > 0
            ImVec4 col;
            bool afterButton; // on the line of a framed item
            bool disabled;
        };
        // The partly transparent LABEL brings alpha into the comparison. NONE has a z of 0, which
        // stands for no clip rectangle.
        const ImVec4 LABEL(0.5f, 0.7f, 1.0f, 0.7f), GREY(0.5f, 0.5f, 0.55f, 1.0f), NONE(0, 0, 0, 0);
        const char* HELP = "Sphere  GLOW=falloff   DENSITY=dot size    FLY:SIZE=twist  TUMBLE:SIZE=speed  |  "
                           "FLY  SIZE=twist";
        const Case CASES[] = {
            {"label", "MOTION", false, 10, 10, -1, NONE, LABEL, false, false},
            {"fractional place", "MOTION", false, 10.5f, 30.25f, -1, NONE, LABEL, false, false},
            {"another colour", "MOTION", false, 10, 50, -1, NONE, GREY, false, false},
            {"hashes shown", "FREQ##h4f0", false, 10, 70, -1, NONE, LABEL, false, false},
            {"beside a button", "XY PENDULUMS", false, 10, 90, -1, NONE, LABEL, true, false},
            {"wrapped, fits", " * stack above other layers", true, 10, 120, -1, NONE, GREY, true, false},
            {"wrapped over lines", HELP, true, 10, 150, -1, NONE, LABEL, false, false},
            {"wrapped beside a button", HELP, true, 10, 200, -1, NONE, LABEL, true, false},
            {"a word wider than the line", "Supercalifragilisticexpialidocious_and_more_and_more_and_more", true, 300,
             250, -1, NONE, GREY, false, false},
            {"wrap position pushed", HELP, true, 10, 300, 200, NONE, LABEL, false, false},
            {"plain text under a wrap position", HELP, false, 10, 350, 250, NONE, LABEL, false, false},
            {"cut on the right", "XY PENDULUMS", false, 10, 400, -1, ImVec4(0, 0, 40, 600), LABEL, false, false},
            {"wrapped, cut on the left", HELP, true, 10, 420, -1, ImVec4(30, 0, 800, 600), LABEL, false, false},
            {"below the clip", "MOTION", false, 10, 470, -1, ImVec4(0, 0, 800, 460), LABEL, false, false},
            {"above the clip", "MOTION", false, 10, 480, -1, ImVec4(0, 500, 800, 600), LABEL, false, false},
            {"wrapped above the clip", HELP, true, 10, 480, -1, ImVec4(0, 520, 800, 600), LABEL, false, false},
            {"disabled", "MOTION", false, 10, 500, -1, NONE, LABEL, false, true},
            {"transparent", "MOTION", false, 10, 520, -1, NONE, ImVec4(1, 1, 1, 0), false, false},
            {"not ASCII", "Caf\xc3\xa9", false, 10, 540, -1, NONE, LABEL, false, false},
            {"too long to keep", tooLong.c_str(), true, 10, 560, -1, NONE, LABEL, false, false},
            {"empty", "", false, 10, 580, -1, NONE, LABEL, false, false},
            {"a buffer", buffer, false, 400, 10, -1, NONE, LABEL, false, false},
        };
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("K", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
        const ImVec2 origin = ImGui::GetWindowPos();
        for (int pass = 0; pass < 2; pass++)
            for (const Case& k : CASES) {
                // Draws one row either way with the same surroundings, so the text call is the
                // only difference between the two sides.
                const auto item = [&](bool kept) {
                    return drawItem([&] {
                        // Set for both sides, so the second starts exactly where the first did and
                        // not below it. Without this, neither the vertices nor the rectangles
                        // could be compared.
                        ImGui::SetCursorScreenPos(ImVec2(origin.x + k.x, origin.y + k.y));
                        // A framed item lowers the baseline of its line, so text that follows on
                        // the same line sits lower than it would alone. The kept items have to
                        // take over that offset.
                        if (k.afterButton) {
                            ImGui::Button("B");
                            ImGui::SameLine();
                        }
                        // The last argument keeps the rectangle from being intersected with the
                        // window's own, so the row's numbers hold as written.
                        if (k.clip.z > 0)
                            ImGui::PushClipRect(ImVec2(origin.x + k.clip.x, origin.y + k.clip.y),
                                                ImVec2(origin.x + k.clip.z, origin.y + k.clip.w), false);
                        // A wrap position is counted from the window's left edge, so the origin is
                        // not added here as it is for the clip.
                        if (k.wrapAt >= 0)
                            ImGui::PushTextWrapPos(k.wrapAt);
                        // Called for every row; with false it changes nothing but still needs its
                        // EndDisabled. With true it lowers the style's alpha, which the kept call
                        // must apply to the colour it is given.
                        ImGui::BeginDisabled(k.disabled);
                        if (kept && k.wrapped) {
                            uiKeptTextWrappedItem(k.text, k.col);
                        } else if (kept) {
                            uiKeptTextItem(k.text, k.col);
                        } else {
                            // The library takes the text colour from the style, the kept calls as
                            // an argument.
                            ImGui::PushStyleColor(ImGuiCol_Text, k.col);
                            // TextWrapped sets a wrap position of its own only when none is
                            // pushed, so the row with wrapAt 200 wraps there. TextUnformatted
                            // obeys a pushed position too, which the row with 250 covers.
                            if (k.wrapped)
                                ImGui::TextWrapped("%s", k.text);
                            else
                                ImGui::TextUnformatted(k.text);
                            ImGui::PopStyleColor();
                        }
                        ImGui::EndDisabled();
                        if (k.wrapAt >= 0)
                            ImGui::PopTextWrapPos();
                        if (k.clip.z > 0)
                            ImGui::PopClipRect();
                    });
                };
                // The button before the text is the same in both.
                const ItemDrawn lib = item(false), kept = item(true);
                const std::string what = std::string(k.what) + (pass ? ", kept" : ", laid out");
                expectSame(lib.drawn, kept.drawn, what.c_str());
                // Looks for the first vertex that is not equal to the bit, so a shifted text gives
                // one failure naming the vertex, not one for each.
                int differs = -1;
                for (int i = 0; i < lib.drawn.vtx.Size && i < kept.drawn.vtx.Size && differs < 0; i++)
                    if (lib.drawn.vtx[i].pos.x != kept.drawn.vtx[i].pos.x ||
                        lib.drawn.vtx[i].pos.y != kept.drawn.vtx[i].pos.y)
                        differs = i;
                EXPECT_EQ(differs, -1) << what << ": the first vertex placed otherwise";
                EXPECT_EQ(lib.min.x, kept.min.x) << what;
                EXPECT_EQ(lib.min.y, kept.min.y) << what;
                EXPECT_EQ(lib.max.x, kept.max.x) << what;
                EXPECT_EQ(lib.max.y, kept.max.y) << what;
                // The cursor shows how far the item moved the layout on; a wrong value would
                // displace whatever is drawn next.
                EXPECT_EQ(lib.cursor.x, kept.cursor.x) << what;
                EXPECT_EQ(lib.cursor.y, kept.cursor.y) << what;
                // Compares addresses to find the row. Both sides are drawn by now, so they saw the
                // same text. The first pass shows "FREQ 1" and the second "FREQ 2", with the same
                // address and length; a text looked up by those alone would come out stale. The
                // sizes below then read "FREQ 3".
                if (k.text == buffer)
                    std::snprintf(buffer, sizeof buffer, "FREQ %d", pass + 2); // rewritten in place
            }
        ImGui::End();
        // Sizes, with and without what follows "##".
        const char* SIZED[] = {"MOTION", "FREQ##h4f0", "##only", "", HELP, tooLong.c_str(), buffer};
        // With hide set, "FREQ##h4f0" measures as "FREQ" and "##only" as an empty text, which
        // still has the height of a line.
        for (const char* t : SIZED)
            for (bool hide : {false, true}) {
                const ImVec2 a = ImGui::CalcTextSize(t, nullptr, hide), b = uiKeptTextSize(t, hide);
                EXPECT_EQ(a.x, b.x) << t << (hide ? " (shown part)" : "");
                EXPECT_EQ(a.y, b.y) << t << (hide ? " (shown part)" : "");
            }
    });
}

// The kept small button and checkbox against the library's own, frame by
// frame through hover, press, release and a toggle: the same presses,
// values, rectangles and vertices, plain, beside a text, disabled, hidden
// label, cut by the clip and pushed colours.
TEST(ShapeCache, KeptButtonsAndCheckboxesMatchTheLibrarys)
{
    // One frame's record: the window's whole draw list, a 0 or 1 for each button and box in order
    // of submission, four floats for each rectangle, and the three values after the frame.
    struct Frame {
        Drawn drawn;
        std::vector<int> pressed;
        std::vector<float> rects;
        bool a = false, b = true, c = false;
    };
    // Plays the same gestures with one kind of widget and returns a record for each frame. Each
    // run has its own harness and values, so the second starts from the same state as the first.
    const auto run = [](bool kept) {
        // A global switch, set here for the run and put back to true at its end, so the setting of
        // the library run does not reach other tests.
        uiUseKeptTexts(kept);
        UiHarness ui(800, 600);
        bool a = false, b = true, c = false;
        Frame f;
        const UiHarness::Body body = [&] {
            // The record is reused from frame to frame. Without clearing, the lists would grow and
            // centre() would read old rectangles.
            f.pressed.clear();
            f.rects.clear();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("B", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
            // Reads the rectangle of the last item, so it must wrap the widget call itself: the
            // argument is evaluated first, and then the item queries refer to that widget.
            const auto note = [&](bool p) {
                f.pressed.push_back(p ? 1 : 0);
                const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
                for (float v : {mn.x, mn.y, mx.x, mx.y})
                    f.rects.push_back(v);
            };
            const auto button = [&](const char* l) { return kept ? uiKeptSmallButton(l) : ImGui::SmallButton(l); };
            const auto box = [&](const char* l, bool* v) {
                return kept ? uiKeptCheckbox(l, v) : ImGui::Checkbox(l, v);
            };
            note(button("Reseed##dance"));
            ImGui::SameLine();
            note(button("1:1"));
            ImGui::TextUnformatted("beside");
            ImGui::SameLine();
            note(button("PALETTE##x"));
            // Each value drives two boxes: a is here and in the disabled box, b in "Soft" and
            // "Dith", c in the hidden one and "TRAVEL". A toggle therefore also changes the look
            // of a box that was not clicked.
            note(box("SNAP##h4d", &a));
            ImGui::SameLine();
            note(box("Soft", &b));
            note(box("##hidden", &c));
            ImGui::BeginDisabled(true);
            note(button("Off"));
            note(box("Off box", &a));
            ImGui::EndDisabled();
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.8f, 1.0f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.5f, 0.2f, 0.7f));
            note(button("Fluid##cym"));
            note(box("TRAVEL##star", &c));
            ImGui::PopStyleColor(2);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // Intersected with the window's clip this time. 30 by 40 pixels cuts through the two
            // widgets while their layout goes on as usual.
            ImGui::PushClipRect(at, ImVec2(at.x + 30.0f, at.y + 40.0f), true);
            note(button("Discrete##cym"));
            note(box("Dith", &b));
            ImGui::PopClipRect();
            const ImDrawList* dl = ImGui::GetWindowDrawList();
            f.drawn.vtx = dl->VtxBuffer;
            f.drawn.idx.clear();
            for (const ImDrawIdx i : dl->IdxBuffer)
                f.drawn.idx.push_back(i);
            ImGui::End();
            // Copied after the widgets ran, so the record holds a toggle in the frame that made
            // it.
            f.a = a;
            f.b = b;
            f.c = c;
        };
        std::vector<Frame> frames;
        const auto step = [&] {
            ui.frame(body);
            frames.push_back(f);
        };
        // Two idle frames: the widgets are drawn for the first time, then again unchanged, before
        // any input. They also give centre() its rectangles.
        step();
        step();
        // Points inside the first button, the third and the first box,
        // from the rectangles just noted.
        const auto centre = [&](int item) {
            // Four floats an item, in the order note() pushes them: item 3 starts at element 12
            // with its left edge, followed by top, right and bottom.
            const float* r = &frames.back().rects[(size_t)item * 4];
            return ImVec2(0.5f * (r[0] + r[2]), 0.5f * (r[1] + r[3]));
        };
        // Positions in the order of the note() calls, from 0: "Reseed", "PALETTE", "SNAP" and the
        // box with the hidden label. Each gets three frames for hover, press and release, and the
        // release is what counts as the click. Inserting a widget in the body shifts these
        // numbers.
        for (int item : {0, 2, 3, 5}) {
            const ImVec2 p = centre(item);
            ui.mouseMove(p);
            step();
            ui.mouseDown();
            step();
            ui.mouseUp();
            step();
        }
        // Outside the 600 by 400 window, so the last frame shows all widgets without hover.
        ui.mouseMove(700, 500);
        step();
        uiUseKeptTexts(true);
        return frames;
    };
    const std::vector<Frame> lib = run(false), kept = run(true);
    // Both runs take 2 idle frames, 4 times 3 for the gestures and 1 at the end, so 15 each. The
    // loop indexes both by one counter and needs the sizes equal.
    ASSERT_EQ(lib.size(), kept.size());
    for (size_t k = 0; k < lib.size(); k++) {
        const std::string what = "frame " + std::to_string(k);
        EXPECT_EQ(lib[k].pressed, kept[k].pressed) << what;
        EXPECT_EQ(lib[k].rects, kept[k].rects) << what;
        EXPECT_EQ(lib[k].a, kept[k].a) << what;
        EXPECT_EQ(lib[k].b, kept[k].b) << what;
        EXPECT_EQ(lib[k].c, kept[k].c) << what;
        expectSame(lib[k].drawn, kept[k].drawn, what.c_str());
    }
    // The gestures pressed and toggled something.
    EXPECT_NE(lib.back().a, lib.front().a);
}

// Draws a single slider a frame and reads the text it shows through a probe. The probe is
// installed only while a frame is drawn.
class JogTextsUi : public ::testing::Test {
protected:
    void SetUp() override { uiTestResetScene(1); }
    // The probe is a member of the fixture, so the slider code must not hold its address once the
    // test ends.
    void TearDown() override { jogSetProbe(nullptr); }

    UiHarness ui{800, 600};
    JogProbe probe;

    void draw(const char* label, float* v, const char* fmt)
    {
        // Starts from an empty probe, so a text left by the previous frame cannot pass for this
        // one's.
        probe = JogProbe();
        probe.label = label;
        jogSetProbe(&probe);
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(500, 300));
            ImGui::Begin("T", nullptr, ImGuiWindowFlags_NoSavedSettings);
            g_currentLayer = 0;
            ImGui::SetNextItemWidth(300.0f);
            JogSlider(label, v, 0.0f, 100.0f, fmt, JOG_RESET_DEFAULT);
            ImGui::End();
        });
        jogSetProbe(nullptr);
    }
};

// The value text follows the value and the format text, also when the
// format is a buffer the caller rewrites in place between frames.
TEST_F(JogTextsUi, ValueTextFollowsTheValueAndAFormatRewrittenInPlace)
{
    float v = 12.5f;
    char fmt[32] = "%.1f";
    draw("AMT##t", &v, fmt);
    EXPECT_STREQ(probe.text, "12.5");
    // Nothing changed since the last frame, so this covers a text that may be kept, where the
    // first call had to make it.
    draw("AMT##t", &v, fmt);
    EXPECT_STREQ(probe.text, "12.5");
    v = 40.0f;
    draw("AMT##t", &v, fmt);
    EXPECT_STREQ(probe.text, "40.0");
    // The doubled percent sign writes "%.3f" into the buffer. Value and buffer address stay as
    // they were; only the content tells that the text is out of date.
    std::snprintf(fmt, sizeof fmt, "%%.3f");
    draw("AMT##t", &v, fmt);
    EXPECT_STREQ(probe.text, "40.000");
    std::snprintf(fmt, sizeof fmt, "40 deg");
    draw("AMT##t", &v, fmt);
    EXPECT_STREQ(probe.text, "40 deg");
    // The hardest change to notice: value, address and length are all the same as before, and a
    // single character differs.
    std::snprintf(fmt, sizeof fmt, "41 deg");
    draw("AMT##t", &v, fmt);
    EXPECT_STREQ(probe.text, "41 deg");
    // A format too long to keep is formatted every frame.
    const char* longFmt = "a display text well beyond thirty-two characters";
    draw("AMT##t", &v, longFmt);
    // The first 31 characters, which with the terminator fill 32 bytes.
    EXPECT_STREQ(probe.text, "a display text well beyond thir");
}

// Fitted widths kept between calls equal fresh measurements, whichever of
// label, format and range changed.
TEST_F(JogTextsUi, FittedWidthsFollowLabelFormatAndRange)
{
    ui.frame([] {
        struct Case {
            const char* label;
            const char* fmt;
            float min, max;
        };
        // Going from row to row changes the maximum, then the format, then the label, then several
        // at once. The last row repeats the first after the others came between.
        const Case CASES[] = {
            {"SPEED##a", "%.2f", 0.0f, 1.0f},    {"SPEED##a", "%.2f", 0.0f, 1000.0f},
            {"SPEED##a", "%.0f", 0.0f, 1000.0f}, {"SPEEDIER##a", "%.0f", 0.0f, 1000.0f},
            {"SPEED##a", "%.2f", -50.0f, 1.0f},  {"W", "-50.00", -50.0f, 50.0f},
            {"SPEED##a", "%.2f", 0.0f, 1.0f},
        };
        // The second pass asks for the same widths again, when those of the first may have been
        // kept.
        for (int pass = 0; pass < 2; pass++)
            for (const Case& k : CASES) {
                char a[32], b[32];
                jogFormatValue(a, sizeof a, k.fmt, k.min);
                jogFormatValue(b, sizeof b, k.fmt, k.max);
                // The reference takes the wider of the two end texts: for "%.2f" from -50 to 1
                // that is "-50.00" over "1.00", for 0 to 1000 it is "1000.00". On a tie the
                // minimum's text is used, which gives the same width.
                const float fresh = jogFitWidth(k.label, ImGui::CalcTextSize(a).x >= ImGui::CalcTextSize(b).x ? a : b);
                EXPECT_EQ(jogFitWidthRange(k.label, k.fmt, k.min, k.max), fresh)
                    << k.label << " " << k.fmt << " " << k.min << ".." << k.max << " pass " << pass;
            }
    });
}

} // namespace

namespace {

// A bar copied from an earlier frame against the same bar drawn anew, in
// the states that change its look.
class JogBlocksUi : public ::testing::Test {
protected:
    void SetUp() override { uiTestResetScene(1); }
    void TearDown() override
    {
        // The cache switch and the locks are global, so both are put back for the tests that
        // follow.
        jogUseBlockCache(true);
        g_lockedParams.clear();
    }

    UiHarness ui{800, 600};
    // Both bars in body() are bound to this value, so one assignment changes the look of both.
    float value = 0.25f;

    UiHarness::Body body()
    {
        // Captures the fixture, not the value, so a change made between frames shows in the next
        // one.
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(500, 300));
            ImGui::Begin("T", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
            g_currentLayer = 0;
            ImGui::SetNextItemWidth(300.0f);
            JogSlider("AMOUNT##b", &value, 0.0f, 1.0f, "%.2f", JOG_RESET_DEFAULT);
            ImGui::SetNextItemWidth(40.0f); // a cut label: drawn anew every frame
            JogSliderLog("FREQUENCY##b", &value, 0.01f, 1.0f, "%.3f", JOG_RESET_DEFAULT);
            ImGui::End();
        };
    }
    Drawn capture()
    {
        // Reads the list after the frame has ended; it stays as it was until the window begins
        // again. A frame with window "T" must have been drawn first, or there is no window to
        // find.
        const ImDrawList* dl = ImGui::FindWindowByName("T")->DrawList;
        Drawn d;
        d.vtx = dl->VtxBuffer;
        for (const ImDrawIdx i : dl->IdxBuffer)
            d.idx.push_back(i);
        return d;
    }
    // The state set up since the last call: drawn anew (copies off), then
    // on the first frame with copies on (the copies kept are of the state
    // before: none may be taken) and on the next (copies of this state).
    void check(const char* what)
    {
        jogUseBlockCache(false);
        // Two frames, of which the second is captured, so that a change of input such as a hover
        // has settled before the reference is taken.
        ui.frames(2, body());
        const Drawn anew = capture();
        jogUseBlockCache(true);
        ui.frame(body());
        expectSame(anew, capture(), what);
        ui.frame(body());
        expectSame(anew, capture(), what);
    }
};

// A bar that lands where the last frame left it is taken from the draw
// list as it lies; one that lands elsewhere, after a frame without it, in a
// buffer grown meanwhile or in a channel of a splitter (whose buffer a
// second split writes over) is copied. Every frame of a run of changing
// frames draws what drawing anew draws.
TEST_F(JogBlocksUi, BarsLeftInTheDrawListAreTakenOnlyWhereTheyLie)
{
    struct Variant {
        const char* what;
        int textLength; // characters drawn before the bar
        bool bar;       // the bar, else a button in its place
        bool channel;   // the bar in a channel of a split drawn twice
    };
    // RUN and the loop below address the rows by position, and the body recognises the second row
    // by its address, so the order must stay.
    const Variant VARIANTS[] = {
        {"plain", 1, true, false},   {"same length before", 1, true, false}, {"more before", 3, true, false},
        {"no bar", 1, false, false}, {"grown buffer", 3000, true, false},    {"in a channel", 1, true, true},
    };
    // The second bar comes after all that varies, so its vertices move in the buffer even when its
    // own look stays the same.
    float second = 0.6f;
    const Variant* v = &VARIANTS[0];
    const UiHarness::Body body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 300));
        ImGui::Begin("T", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
        g_currentLayer = 0;
        char text[3001];
        // The second row starts at "B" where the first starts at "A": as many vertices, but other
        // content before the bar. Rows with three letters put 12 vertices there in place of 4, so
        // the bar begins 8 later.
        for (int i = 0; i < v->textLength; i++)
            text[i] = (char)('A' + (i + (v == &VARIANTS[1] ? 1 : 0)) % 26);
        text[v->textLength] = '\0';
        ImGui::TextUnformatted(text);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Only the channel row goes round twice. The first round draws the bar in channel 1, the
        // second a button in the same channel.
        for (int split = 0; split < (v->channel ? 2 : 1); split++) {
            if (v->channel) {
                dl->ChannelsSplit(2);
                dl->ChannelsSetCurrent(1);
            }
            ImGui::SetNextItemWidth(300.0f);
            if (v->bar && split == 0)
                JogSlider("AMOUNT##b", &value, 0.0f, 1.0f, "%.2f", JOG_RESET_DEFAULT);
            else
                ImGui::Button("in the bar's place", ImVec2(300.0f, 18.0f));
            if (v->channel) {
                dl->ChannelsSetCurrent(0);
                dl->ChannelsMerge();
            }
        }
        ImGui::SetNextItemWidth(300.0f);
        JogSlider("SECOND##b", &second, 0.0f, 1.0f, "%.2f", JOG_RESET_DEFAULT);
        ImGui::End();
    };
    Drawn anew[6];
    jogUseBlockCache(false);
    for (int k = 0; k < 6; k++) {
        v = &VARIANTS[k];
        ui.frames(2, body);
        anew[k] = capture();
    }
    jogUseBlockCache(true);
    // Numbers of rows in VARIANTS. Row 0 comes before and after each of the others, so both
    // changes are drawn, to the variant and back. All but the row without the bar are also
    // repeated at once, which covers a frame that follows one like it.
    const int RUN[] = {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 0, 0, 4, 4, 0, 0, 5, 5, 5, 0, 0};
    for (int k : RUN) {
        v = &VARIANTS[k];
        // A single frame before the comparison, so the frame right after a change is checked too,
        // not only a settled one.
        ui.frame(body);
        expectSame(anew[k], capture(), v->what);
    }
}

// The steps build on each other: each sets up one change and leaves the rest as it was, so check()
// meets the copies of the state just before.
TEST_F(JogBlocksUi, CopiedBarsMatchBarsDrawnAnewInEveryState)
{
    check("plain");
    value = 0.8f;
    check("value moved");
    ui.mouseMove(100, 10);
    check("hovered");
    // The pointer rests during check()'s four frames, so the value has to stay put as well, or the
    // frames would differ for a reason other than the cache.
    ui.mouseDown();
    check("held");
    ui.mouseUp();
    check("released");
    ui.mouseMove(700, 500);
    check("left");
    // Layer 0 and the full label, with the part after "##", match what body() draws, so the lock
    // applies to the first bar only.
    toggleParamLock(0, "AMOUNT##b");
    check("locked");
    toggleParamLock(0, "AMOUNT##b");
    check("unlocked");
}

} // namespace
