// Toast layout on a headless UI context: the newest toast sits lowest and
// older ones stack upwards; an expired toast frees its place; a long text
// wraps within its toast, which grows upwards.
#include "core/toast.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

namespace {

float g_now = 0.0f;
float testClock() { return g_now; }

struct Box {
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    bool found() const { return x0 <= x1; }
};

// Bounding box of the foreground vertices of one colour (a toast background).
// Antialiased fills put these vertices half a pixel inside the shape.
Box boxOf(ImU32 col)
{
    Box b;
    const ImDrawList* dl = ImGui::GetForegroundDrawList();
    for (const ImDrawVert& v : dl->VtxBuffer) {
        if (v.col != col)
            continue;
        b.x0 = v.pos.x < b.x0 ? v.pos.x : b.x0;
        b.y0 = v.pos.y < b.y0 ? v.pos.y : b.y0;
        b.x1 = v.pos.x > b.x1 ? v.pos.x : b.x1;
        b.y1 = v.pos.y > b.y1 ? v.pos.y : b.y1;
    }
    return b;
}

const ImU32 INFO_BG = IM_COL32(25, 35, 55, 230);
const ImU32 ERROR_BG = IM_COL32(50, 20, 20, 230);

} // namespace

TEST(ToastUi, NewestLowestAndOlderMovesDownAfterExpiry)
{
    UiHarness ui(1280, 720);
    ToastSetClock(testClock);
    ToastClear();

    g_now = 50.0f;
    Notify("older (error)", NOTIFY_ERROR);
    Notify("newer (info)", NOTIFY_INFO);

    Box info, error;
    g_now = 51.0f; // both fully shown and slid in
    ui.frame([&] {
        DrawToasts();
        info = boxOf(INFO_BG);
        error = boxOf(ERROR_BG);
    });
    ASSERT_TRUE(info.found());
    ASSERT_TRUE(error.found());
    EXPECT_NEAR(info.x0, 1280 - 296, 0.51f);
    EXPECT_NEAR(info.y0, 720 - 52, 0.51f);
    EXPECT_NEAR(info.x1, 1280 - 16, 0.51f);
    EXPECT_NEAR(info.y1, 720 - 16, 0.51f);
    EXPECT_FLOAT_EQ(error.y0, info.y0 - 40);

    g_now = 50.0f + 3.6f; // info expired, error still shown
    ui.frame([&] {
        DrawToasts();
        info = boxOf(INFO_BG);
        error = boxOf(ERROR_BG);
    });
    EXPECT_FALSE(info.found());
    ASSERT_TRUE(error.found());
    EXPECT_NEAR(error.y0, 720 - 52, 0.51f);
    EXPECT_EQ(g_toastCount, 1);

    ToastClear();
    ToastSetClock(nullptr);
}

TEST(ToastUi, FadingToastIsDrawnTranslucentAndSlidesIn)
{
    UiHarness ui(1280, 720);
    ToastSetClock(testClock);
    ToastClear();

    g_now = 10.0f;
    Notify("hello", NOTIFY_INFO);
    Box half;
    g_now = 10.1f; // half-way through the fade-in
    ui.frame([&] {
        DrawToasts();
        half = boxOf(IM_COL32(25, 35, 55, 115)); // 230 * 0.5
    });
    ASSERT_TRUE(half.found());
    EXPECT_NEAR(half.x0, 1280 - 296 + 30, 0.51f); // 60 px slide, half done
    EXPECT_NEAR(g_toasts[0].alpha, 0.5f, 1e-5f);

    ToastClear();
    ToastSetClock(nullptr);
}

TEST(ToastUi, ALongTextWrapsWithinItsToastWhichGrowsUpwards)
{
    // The refusal of a code layer names the reason after the layer: cut at
    // the toast's width, the performer saw the layer's name and no reason.
    const char* LONG = "Layer 1 'Common Bomb' refused: macro B18 expands to more than 131072 tokens "
                       "(common code, line 19)";
    UiHarness ui(1280, 720);
    ToastSetClock(testClock);
    ToastClear();
    g_now = 20.0f;
    Notify("older (info)", NOTIFY_INFO);
    Notify(LONG, NOTIFY_ERROR);

    const ImU32 ERROR_TEXT = IM_COL32(255, 180, 180, 240);
    Box info, error, text;
    int glyphVertices = 0;
    g_now = 21.0f;
    ui.frame([&] {
        DrawToasts();
        info = boxOf(INFO_BG);
        error = boxOf(ERROR_BG);
        text = boxOf(ERROR_TEXT);
        for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
            glyphVertices += v.col == ERROR_TEXT ? 1 : 0;
    });
    ASSERT_TRUE(error.found());
    ASSERT_TRUE(text.found());
    int visible = 0;
    for (const char* c = LONG; *c; c++)
        visible += *c != ' ' ? 1 : 0;
    EXPECT_EQ(glyphVertices, 4 * visible) << "every character is drawn";

    // The text stays inside its toast, on more than one line.
    EXPECT_GE(text.x0, error.x0 + 30 - 0.51f);
    EXPECT_LE(text.x1, error.x0 + 270 + 0.51f);
    EXPECT_GE(text.y0, error.y0);
    EXPECT_LE(text.y1, error.y1);
    EXPECT_GT(text.y1 - text.y0, 2 * ImGui::GetFontSize());
    // Its bottom where a one-line toast's is; the older toast above it, as far
    // from its top as from a one-line toast's.
    EXPECT_NEAR(error.x0, 1280 - 296, 0.51f);
    EXPECT_NEAR(error.y1, 720 - 16, 0.51f);
    EXPECT_GT(error.y1 - error.y0, 36 + ImGui::GetFontSize());
    ASSERT_TRUE(info.found());
    // (the boxes' vertices lie half a pixel inside each edge)
    EXPECT_NEAR(info.y1 + 0.5f, error.y0 - 0.5f - 4, 0.01f);

    ToastClear();
    ToastSetClock(nullptr);
}
