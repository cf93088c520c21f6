/*
 * Checks the viewport's arithmetic without a window or GL context: wheel zoom, panning,
 * perspective look and the zoom label. The inputs are plain numbers or a local layer, so each
 * expected value can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/viewport.h"
#include "state/layer_state.h"

TEST(ViewportZoom, WheelStepsByTenPercentFinerWithShiftNeverBelowATenth)
{
    struct Case {
        float zoom, wheel;
        bool shift;
        float expect;
    };
    // A step multiplies or divides by 1.1, so 1.1 goes back to 1.0; with shift the 0.1 step is
    // scaled by 0.1, giving 1.01. From 0.105 a step down would give about 0.095, so the floor
    // holds it at 0.1. A wheel of 0 leaves the zoom alone.
    const Case CASES[] = {
        {1.0f, 1.0f, false, 1.1f},    {1.0f, 3.0f, false, 1.1f}, // only the sign counts
        {1.1f, -0.5f, false, 1.0f},   {1.0f, 1.0f, true, 1.01f}, // fine control 0.1
        {0.1f, -1.0f, false, 0.1f},                              // stops at 0.1
        {0.105f, -1.0f, false, 0.1f}, {7.0f, 0.0f, false, 7.0f},
    };
    for (const Case& c : CASES)
        EXPECT_NEAR(viewportWheelZoom(c.zoom, c.wheel, c.shift, 0.1f), c.expect, 1e-5f)
            << c.zoom << " wheel " << c.wheel << " shift " << c.shift;
}

TEST(ViewportPan, DragMovesCentreFromTheDragStart)
{
    double cx = 0, cy = 0;
    // 100 px right in a 1000 x 500 viewport at zoom 1: -(0.2 * 2.5 * 2).
    viewportPanCenter(0.0, 0.0, 100, 0, false, 0.1f, 1000, 500, 1.0f, &cx, &cy);
    EXPECT_DOUBLE_EQ(cx, -1.0);
    EXPECT_DOUBLE_EQ(cy, 0.0);
    viewportPanCenter(0.0, 0.0, 100, 0, true, 0.1f, 1000, 500, 1.0f, &cx, &cy);
    // The fine factor is a float, not exactly 0.1 as a double, hence the tolerance.
    EXPECT_NEAR(cx, -0.1, 1e-7);
    // Down 50 px at zoom 10 moves the centre up by (2 * 50 / 500) * 0.25.
    viewportPanCenter(3.0, 4.0, 0, 50, false, 0.1f, 1000, 500, 10.0f, &cx, &cy);
    EXPECT_DOUBLE_EQ(cx, 3.0);
    EXPECT_DOUBLE_EQ(cy, 4.05);
    // Back where the drag began: the starting centre again.
    viewportPanCenter(3.0, 4.0, 0, 0, false, 0.1f, 1000, 500, 10.0f, &cx, &cy);
    // The result counts from the start centre passed in, not from what cx and cy held, so the 4.05
    // above leaves no trace.
    EXPECT_DOUBLE_EQ(cx, 3.0);
    EXPECT_DOUBLE_EQ(cy, 4.0);
}

TEST(ViewportPan, PerspectiveLookClampsPitchNotYaw)
{
    LayerState L;
    memset(&L, 0, sizeof(L));
    // The memset left the speed at 0. At speed 1 a pixel turns 0.005, so 100 px give 0.5.
    L.perspSpeed = 1.0f;
    viewportPerspLook(L, 100, 10, false);
    EXPECT_FLOAT_EQ(L.perspYaw, 0.5f);
    EXPECT_FLOAT_EQ(L.perspPitch, 0.05f);
    viewportPerspLook(L, 100, 10, true); // a fifth as fast
    EXPECT_FLOAT_EQ(L.perspYaw, 0.6f);
    EXPECT_FLOAT_EQ(L.perspPitch, 0.06f);
    // Each pass adds 1000 * 0.005 = 5 to the yaw, about 250 in all, while pitch stops at 1.4.
    for (int i = 0; i < 50; i++)
        viewportPerspLook(L, 1000, 1000, false);
    EXPECT_FLOAT_EQ(L.perspPitch, 1.4f);
    EXPECT_GT(L.perspYaw, 200.0f);
    viewportPerspLook(L, 0, -100000, false);
    EXPECT_FLOAT_EQ(L.perspPitch, -1.4f);
}

TEST(ViewportLabels, ZoomLabelAndDeepFlag)
{
    struct Case {
        float zoom;
        const char* label;
        bool deep;
    };
    // The format is chosen by the value, not the rounded text: 999.99 is still below the K range
    // though it prints as 1000x. For 2e9 the label is the power of ten, log10 = 9.3.
    const Case CASES[] = {
        {5.0f, "5.00x", false},   {12.0f, "12x", false},  {999.99f, "1000x", false}, // the whole-number format rounds
        {1500.0f, "1.5K", false}, {2e5f, "200.0K", true}, {2.5e6f, "2.5M", true},
        {2e9f, "10^9.3", true},   {0.1f, "0.10x", false},
    };
    char buf[32];
    for (const Case& c : CASES) {
        viewportFormatZoom(buf, sizeof(buf), c.zoom);
        EXPECT_STREQ(buf, c.label) << c.zoom;
        EXPECT_EQ(viewportZoomIsDeep(c.zoom), c.deep) << c.zoom;
    }
    // The limit itself is not deep; only zooms above it are.
    EXPECT_FALSE(viewportZoomIsDeep(1e5f));
}
