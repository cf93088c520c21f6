/*
 * Checks the dock geometry functions as plain arithmetic, with no UI running. DockSplitRect cuts a
 * rectangle into two parts with a splitter between them, and DockCascadeRect places windows that
 * share a node. The expected rectangles are written out in full and compared through expectRect.
 */
#include <gtest/gtest.h>

#include "compat/dock/dock.h"

static void expectRect(const DockRect& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.w, w);
    EXPECT_FLOAT_EQ(r.h, h);
}

TEST(DockSplit, EachDirectionGivesTheRatioToItsSide)
{
    // 1000 x 500 at (10, 20); the 2-pixel splitter leaves 998 / 498.
    const DockRect r{10, 20, 1000, 500};
    struct Case {
        ImGuiDir dir;
        float ratio;
        DockRect atDir, other;
    };
    // The left or upper part is rounded down and the other takes the rest: a quarter of 998 is
    // 249.5, so the right part gets 250 and leaves 748.
    const Case CASES[] = {
        {ImGuiDir_Left, 0.11f, {10, 20, 109, 500}, {121, 20, 889, 500}},
        {ImGuiDir_Right, 0.25f, {760, 20, 250, 500}, {10, 20, 748, 500}},
        {ImGuiDir_Up, 0.5f, {10, 20, 1000, 249}, {10, 271, 1000, 249}},
        {ImGuiDir_Down, 0.25f, {10, 395, 1000, 125}, {10, 20, 1000, 373}},
        {ImGuiDir_Left, 0.0f, {10, 20, 0, 500}, {12, 20, 998, 500}},
        {ImGuiDir_Left, 1.5f, {10, 20, 998, 500}, {1010, 20, 0, 500}}, // ratio clamped to 1
    };
    for (const Case& c : CASES) {
        DockRect a, b;
        DockSplitRect(r, c.dir, c.ratio, &a, &b);
        SCOPED_TRACE(testing::Message() << "dir " << c.dir << " ratio " << c.ratio);
        expectRect(a, c.atDir.x, c.atDir.y, c.atDir.w, c.atDir.h);
        expectRect(b, c.other.x, c.other.y, c.other.w, c.other.h);
        // The parts and the splitter tile the rectangle.
        if (c.dir == ImGuiDir_Left || c.dir == ImGuiDir_Right)
            EXPECT_LE(a.w + b.w + DOCK_SPLITTER_SIZE, r.w);
        else
            EXPECT_LE(a.h + b.h + DOCK_SPLITTER_SIZE, r.h);
    }
}

TEST(DockSplit, TinyRectangleGivesEmptyParts)
{
    DockRect a, b;
    // One pixel is less than the splitter, so both widths must stop at 0 and not go negative.
    DockSplitRect(DockRect{0, 0, 1, 1}, ImGuiDir_Left, 0.5f, &a, &b);
    EXPECT_FLOAT_EQ(a.w, 0);
    EXPECT_FLOAT_EQ(b.w, 0);
}

TEST(DockCascade, EachWindowMovesDownOneTitleBar)
{
    const DockRect node{0, 19, 200, 300};
    expectRect(DockCascadeRect(node, 0, 20), 0, 19, 200, 300);
    // Two 20-pixel bars down from 19 gives 59; the height shrinks to 260 so that the bottom edge
    // stays at 319.
    expectRect(DockCascadeRect(node, 2, 20), 0, 59, 200, 260);
    // Never past the last title bar of the node.
    expectRect(DockCascadeRect(node, 100, 20), 0, 299, 200, 20);
}
