// Toast layout on a headless UI context: the newest toast sits lowest and
// older ones stack upwards; an expired toast frees its place.
#include "core/toast.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <cfloat>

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
        if (v.col != col) continue;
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
