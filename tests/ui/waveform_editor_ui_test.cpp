// Waveform editor window on a headless UI context: presets, a painted
// stroke, Apply and Close.
#include <gtest/gtest.h>

#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "state/layer_state.h"
#include "state/undo.h"
#include "state/waveform_editor.h"
#include "ui/waveform_editor.h"
#include "support/ui_harness.h"

TEST(WaveformEditorUi, PaintApplyAndClose)
{
    UiHarness ui(800, 600);
    for (LayerState& l : layers)
        memset(&l, 0, sizeof(l));
    layerCount = 2;
    g_undoStack.clear();
    waveformFillPreset(customWaveformData, WAVE_PRESET_CLEAR);

    auto body = [] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        DrawWaveformEditor();
    };

    // Not shown without a valid layer.
    showWaveformEditor = true;
    waveformEditingLayer = 2;
    ui.frame(body);
    EXPECT_EQ(ImGui::FindWindowByName("Waveform Editor"), nullptr);

    waveformEditingLayer = 1;
    ui.frame(body);
    ImGuiWindow* w = ImGui::FindWindowByName("Waveform Editor");
    ASSERT_NE(w, nullptr);
    const ImGuiStyle& st = ImGui::GetStyle();
    ImVec2 start = w->DC.CursorStartPos;
    float canvasTop = start.y + ImGui::GetFrameHeight() + st.ItemSpacing.y;
    float canvasW = w->ContentRegionRect.GetWidth();

    // "Square" is the third preset button.
    float x = start.x;
    for (int k = 0; k < WAVE_PRESET_SQUARE; k++)
        x += ImGui::CalcTextSize(WAVEFORM_PRESET_LABELS[k]).x + st.FramePadding.x * 2 + st.ItemSpacing.x;
    ui.click(ImVec2(x + 5, start.y + 5), body);
    EXPECT_EQ(customWaveformData[0], 1.0f);
    EXPECT_EQ(customWaveformData[200], -1.0f);

    // A stroke across the middle flattens everything it crosses to 0.
    ui.drag(ImVec2(start.x + 1, canvasTop + 90), ImVec2(start.x + canvasW - 1, canvasTop + 90), 4, body);
    for (int j = 2; j < 254; j += 16)
        EXPECT_NEAR(customWaveformData[j], 0.0f, 0.02f) << j;

    // Apply (below the canvas), then Close beside it.
    float buttonsY = canvasTop + 180 + st.ItemSpacing.y * 2 + ImGui::GetFrameHeight() * 0.5f;
    ui.click(ImVec2(start.x + 50, buttonsY), body);
    EXPECT_EQ(layers[1].traceShape, 99);
    EXPECT_TRUE(layers[1].customWaveformDirty);
    EXPECT_EQ(layers[0].traceShape, 0);
    EXPECT_EQ(g_undoStack.size(), 1u);
    ui.click(ImVec2(start.x + 100 + st.ItemSpacing.x + 50, buttonsY), body);
    EXPECT_FALSE(showWaveformEditor);

    g_undoStack.clear();
    waveformEditingLayer = -1;
    for (LayerState& l : layers)
        memset(&l, 0, sizeof(l));
    layerCount = 1;
}
