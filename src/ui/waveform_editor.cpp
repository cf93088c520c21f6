// The "Waveform Editor" window.
#include "ui/waveform_editor.h"

#include <imgui.h>

#include "state/layer_state.h"
#include "state/waveform_editor.h"

// Sample painted in the previous frame of the current stroke; -1 between
// strokes.
static int s_wfLastIdx = -1;

// Presets and brush strokes edit the shared customWaveformData in place; the layer is passed on
// only when Apply is pressed, so Close leaves the edited samples in the buffer.
void DrawWaveformEditor()
{
    if (!showWaveformEditor || waveformEditingLayer < 0 || waveformEditingLayer >= layerCount)
        return;
    ImGui::SetNextWindowSize(ImVec2(400, 280), ImGuiCond_FirstUseEver);
    // End must pair with Begin even when Begin returns false, as it does for a collapsed window.
    if (!ImGui::Begin("Waveform Editor", &showWaveformEditor)) {
        ImGui::End();
        return;
    }

    for (int p = 0; p < WAVE_PRESET_COUNT; p++) {
        if (p > 0)
            ImGui::SameLine();
        if (ImGui::Button(WAVEFORM_PRESET_LABELS[p]))
            waveformFillPreset(customWaveformData, p);
    }

    // Taken before the button moves the cursor: this corner is the origin for both the drawing and
    // the mouse position.
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x, h = 180.0f;
    // ImGui asserts on a zero-sized InvisibleButton, which a very narrow window could otherwise
    // cause.
    if (w < 1.0f)
        w = 1.0f;
    ImGui::InvisibleButton("##wavecanvas", ImVec2(w, h));
    bool hovered = ImGui::IsItemHovered();
    bool active = ImGui::IsItemActive();

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), IM_COL32(26, 26, 36, 255));
    dl->AddLine(ImVec2(p.x, p.y + 0.5f * h), ImVec2(p.x + w, p.y + 0.5f * h), IM_COL32(60, 60, 70, 255), 1.0f);
    dl->AddLine(ImVec2(p.x, p.y + 0.25f * h), ImVec2(p.x + w, p.y + 0.25f * h), IM_COL32(40, 40, 50, 255), 1.0f);
    dl->AddLine(ImVec2(p.x, p.y + 0.75f * h), ImVec2(p.x + w, p.y + 0.75f * h), IM_COL32(40, 40, 50, 255), 1.0f);
    // Four floats per segment (x0, y0, x1, y1); N samples make N - 1 segments.
    float seg[4 * (CUSTOM_WAVEFORM_SIZE - 1)];
    waveformCurveSegments(customWaveformData, p.x, p.y, w, h, seg);
    for (int i = 0; i < CUSTOM_WAVEFORM_SIZE - 1; i++) {
        const float* s = seg + 4 * i;
        dl->AddLine(ImVec2(s[0], s[1]), ImVec2(s[2], s[3]), IM_COL32(16, 185, 129, 255), 2.0f);
    }
    dl->AddRect(p, ImVec2(p.x + w, p.y + h), hovered ? IM_COL32(16, 185, 129, 255) : IM_COL32(60, 60, 80, 255), 0.0f, 0,
                1.0f);

    if (active) {
        ImVec2 m = ImGui::GetIO().MousePos;
        // The canvas stays active while the button is held, so these coordinates can be negative
        // or exceed w and h. The curve is already drawn, so a stroke shows next frame.
        waveformPaint(customWaveformData, &s_wfLastIdx, m.x - p.x, m.y - p.y, w, h);
    } else {
        s_wfLastIdx = -1;
    }

    ImGui::Spacing();
    if (ImGui::Button("Apply", ImVec2(100, 0)))
        waveformApplyToLayer(waveformEditingLayer);
    ImGui::SameLine();
    if (ImGui::Button("Close", ImVec2(100, 0)))
        showWaveformEditor = false;
    ImGui::End();
}
