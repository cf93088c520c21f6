// The debug overlay on a headless UI context with a factory scene loaded:
// every section's header is drawn, and the overlay stays inside the
// viewport it reports on.
#include <gtest/gtest.h>

#include <string>

#include <imgui_internal.h>

#include "scene/factory_presets.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/debug_overlay.h"
#include "ui/ui_test_scene.h"

namespace {

// Draws the debug overlay inside a headless ImGui window and checks the text it put out and the
// place it took. drawnText() runs two frames around DrawDebugOverlay and returns the text logged
// in the last one; the tests then look up the ##DebugOverlay window for its size and position.
// Visibility, the section mask and the scene are globals, so SetUp sets them after the scene reset
// and TearDown restores them.
class DebugOverlayUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene();
        applyPreset(1);
        debugOverlayVisible = true;
        debugSections = ~0;
    }
    void TearDown() override
    {
        debugOverlayVisible = false;
        debugSections = ~0;
        uiTestResetScene();
    }

    // The viewport window and the text the overlay drew in the last frame.
    std::string drawnText(UiHarness& ui, ImVec2 viewport)
    {
        std::string text;
        ui.frames(2, [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            // Room for the padding on both sides, 8 px each, so the viewport fits.
            ImGui::SetNextWindowSize(ImVec2(viewport.x + 20, viewport.y + 20));
            ImGui::Begin("Viewport", nullptr, ImGuiWindowFlags_NoTitleBar);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            // Logging must start before the overlay draws, as ImGui captures only text drawn while
            // the log is on.
            ImGui::LogToBuffer();
            DrawDebugOverlay(p.x, p.y, viewport.x, viewport.y, 12.0f);
            // Copied before LogFinish, which empties the buffer. Both frames assign it, so the
            // second one's text is what remains.
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return text;
    }
};

TEST_F(DebugOverlayUi, EverySectionHeaderShowsWithASceneLoaded)
{
    ASSERT_GT(layerCount, 1) << "the scene has layers to report";
    UiHarness ui(1400, 4000);
    const std::string text = drawnText(ui, ImVec2(1300, 3900));
    char layersHeader[48];
    snprintf(layersHeader, sizeof(layersHeader), "LAYERS (%d active / 16 max)", layerCount);
    for (const char* h : {"F3 KESTA DEBUG", "PERFORMANCE", "POSITION", "PRECISION", "NAVIGATION", "MOUSE / INPUT",
                          (const char*)layersHeader, "SHADERS", "UNIFORMS (fragment)", "TEXTURES / FBOS",
                          "POST PROCESSING", "GPU / HARDWARE", "TIME / ANIMATION", "QUALITY METRICS",
                          "POSITION HISTORY", "WARNINGS", "F3:toggle | Ctrl+F3:copy"})
        EXPECT_NE(text.find(h), std::string::npos) << "missing " << h << " in\n" << text;
    for (int k = 0; k < layerCount; k++)
        EXPECT_NE(text.find("  L" + std::to_string(k) + " ["), std::string::npos) << "layer " << k;

    ImGuiWindow* overlay = uiFindWindow("##DebugOverlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_GE(overlay->Size.x, 420.0f);
    EXPECT_LE(overlay->Size.x, 500.0f);
}

TEST_F(DebugOverlayUi, ATallOverlayStaysInsideASmallViewport)
{
    UiHarness ui(900, 700);
    drawnText(ui, ImVec2(800, 500));
    ImGuiWindow* overlay = uiFindWindow("##DebugOverlay");
    ASSERT_NE(overlay, nullptr);
    // The window stands at 0,0 with 8 px of padding and no title bar, so the viewport runs from y
    // = 8 to 8 + 500 = 508.
    EXPECT_LE(overlay->Pos.y + overlay->Size.y, 8.0f + 500.0f) << "inside the viewport";
    EXPECT_GE(overlay->Pos.y, 8.0f + 40.0f) << "below the viewport's zoom and size labels";
    EXPECT_TRUE(overlay->Flags & ImGuiWindowFlags_NoMouseInputs) << "the viewport under it still pans";
}

} // namespace
