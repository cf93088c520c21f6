/*
 * Drives the viewport window with simulated mouse input and checks what it leaves in shared
 * globals: zoom, centre, drag and hover flags, render size and layer 0's camera angles. The
 * fixture puts that state at known values, then each test sets input and draws a frame for the
 * window to act on it. Since the state is global, the layer data changed here is put back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <imgui.h>

#include "app/viewport.h"
#include "render/render_graph.h"
#include "state/layer_state.h"
#include "state/view_state.h"
#include "support/gl_context.h"
#include "support/ui_harness.h"
#include "ui/panels.h"

// The viewport window at (0, 0) with a 1000 x 500 image (no padding, no
// border), inside a headless UI over a real GL context for the renderer.
class ViewportWindow : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the GL context exists before
    // the UI and outlasts it.
    GlTestContext gl;
    UiHarness ui{1200, 700};
    ImVec2 windowSize{1000, 500};

    void SetUp() override
    {
        ASSERT_TRUE(gl.ok());
        ImGuiStyle& style = ImGui::GetStyle();
        style.WindowPadding = ImVec2(0, 0);
        style.WindowBorderSize = 0;
        zoom = 1.0f;
        centerX = centerY = 0.0;
        viewportDragging = false;
        g_uiCollapsed = false;
        // Saved before the lines below change the layer; TearDown copies the bytes back. Zoom and
        // centre are not restored, only set afresh here for the next test.
        memcpy(&saved_, &layers[0], sizeof(saved_));
        savedSelected_ = selectedLayer;
        savedCount_ = layerCount;
        layers[0].perspMode = 0;
        layers[0].perspSpeed = 1.0f;
        layers[0].perspYaw = layers[0].perspPitch = 0.0f;
        selectedLayer = 0;
        layerCount = 1;
    }
    void TearDown() override
    {
        memcpy(&layers[0], &saved_, sizeof(saved_));
        selectedLayer = savedSelected_;
        layerCount = savedCount_;
        g_uiCollapsed = false;
    }

    void body()
    {
        // Both calls apply to the next window begun, so they come before the draw, and on every
        // frame; a test can therefore change windowSize between frames.
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::SetNextWindowSize(windowSize, ImGuiCond_Always);
        DrawViewportWindow();
    }
    // The callable holds this fixture's pointer, so use it only within the test.
    UiHarness::Body draw()
    {
        return [this] { body(); };
    }

private:
    LayerState saved_;
    int savedSelected_ = 0, savedCount_ = 1;
};

TEST_F(ViewportWindow, RendersAtItsSizeAndPansFromTheDragStart)
{
    ui.frame(draw());
    EXPECT_EQ(currentRenderWidth, 1000);
    EXPECT_EQ(currentRenderHeight, 500);

    ui.mouseMove(500, 250);
    ui.frame(draw());
    EXPECT_TRUE(viewportHovered);
    ui.mouseDown();
    ui.frame(draw());
    EXPECT_FALSE(viewportDragging); // a press alone does not pan
    ui.mouseMove(510, 250);         // past the drag threshold: the drag starts here
    ui.frame(draw());
    EXPECT_TRUE(viewportDragging);
    // 100 px from the drag start at 510, not 110 from the press at 500: 100 px of 1000 at zoom 1
    // is exactly -1.0.
    ui.mouseMove(610, 250);
    ui.frame(draw());
    EXPECT_DOUBLE_EQ(centerX, -1.0);
    EXPECT_DOUBLE_EQ(centerY, 0.0);
    ui.mouseMove(510, 250); // back to the start: the centre it began with
    ui.frame(draw());
    EXPECT_DOUBLE_EQ(centerX, 0.0);
    ui.mouseUp();
    ui.frame(draw());
    EXPECT_FALSE(viewportDragging);
}

TEST_F(ViewportWindow, WheelZoomsOnlyOverTheImage)
{
    ui.mouseMove(500, 250);
    ui.frame(draw());
    ui.wheel(1.0f);
    ui.frame(draw());
    EXPECT_NEAR(zoom, 1.1f, 1e-6f);
    // The second modifier selects the fine step: 1.01 instead of 1.1. The wheel's -2 still counts
    // as one step, hence one division by 1.01.
    ui.modifiers(false, true);
    ui.wheel(-2.0f);
    ui.frame(draw());
    EXPECT_NEAR(zoom, 1.1f / 1.01f, 1e-5f);
    ui.modifiers(false, false);

    ui.mouseMove(1100, 600); // outside the viewport window
    ui.frame(draw());
    EXPECT_FALSE(viewportHovered);
    ui.wheel(1.0f);
    ui.frame(draw());
    EXPECT_NEAR(zoom, 1.1f / 1.01f, 1e-5f);
}

TEST_F(ViewportWindow, PerspectiveLayerTurnsTheCameraInsteadOfPanning)
{
    layers[0].perspMode = 1;
    // A purely horizontal drag, so yaw must grow while pitch stays exactly 0.
    ui.drag(ImVec2(500, 250), ImVec2(600, 250), 10, draw());
    EXPECT_GT(layers[0].perspYaw, 0.0f);
    EXPECT_FLOAT_EQ(layers[0].perspPitch, 0.0f);
    EXPECT_DOUBLE_EQ(centerX, 0.0);
    EXPECT_FALSE(viewportDragging);
}

TEST_F(ViewportWindow, PanelButtonTogglesTheUiAndDoesNotPan)
{
    ui.frame(draw());
    // 30 x 25 at (8, height - 35).
    ui.click(ImVec2(23, 500 - 35 + 12), draw());
    EXPECT_TRUE(g_uiCollapsed);
    EXPECT_DOUBLE_EQ(centerX, 0.0);
    // The same spot works again, so the button stays in place while the UI is collapsed.
    ui.click(ImVec2(23, 500 - 35 + 12), draw());
    EXPECT_FALSE(g_uiCollapsed);
}

TEST_F(ViewportWindow, NoSizeMeansNoRenderAndNoNavigation)
{
    ImGui::GetStyle().WindowPadding = ImVec2(8, 8);
    // ImGui's default minimum height of 32 would override the 12 below and leave 32 - 16 = 16 px
    // of content, so the case would not be reached.
    ImGui::GetStyle().WindowMinSize = ImVec2(4, 4);
    windowSize = ImVec2(400, 12); // content height 12 - 16 < 0
    // A width no render could set; finding it unchanged shows that nothing was rendered.
    currentRenderWidth = -7;
    ui.mouseMove(100, 6);
    ui.frame(draw());
    ui.wheel(1.0f);
    ui.frame(draw());
    EXPECT_EQ(currentRenderWidth, -7);
    EXPECT_FALSE(viewportHovered);
    EXPECT_FLOAT_EQ(zoom, 1.0f);
}
