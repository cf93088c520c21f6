// Custom waveform editor: the shared buffer, its texture and the window.
#include "state/waveform_editor.h"
#include "engines/engine_gl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"

float customWaveformData[CUSTOM_WAVEFORM_SIZE] = {};
GLuint texCustomWaveform = 0;
bool showWaveformEditor = false;
int waveformEditingLayer = -1;

// Sample painted in the previous frame of the current stroke; -1 between
// strokes.
static int s_wfLastIdx = -1;

const char* const WAVEFORM_PRESET_LABELS[WAVE_PRESET_COUNT] = {
    "Sine", "Tri", "Square", "Saw", "Pulse", "Clear",
};

static float sineSample(int i) { return std::sin((float)i * (1.0f / 256.0f) * 6.28318f); }

void buildCustomWaveformTexture()
{
    unsigned char bytes[CUSTOM_WAVEFORM_SIZE];
    for (int i = 0; i < CUSTOM_WAVEFORM_SIZE; i++) {
        float v = sineSample(i);
        customWaveformData[i] = v;
        bytes[i] = (unsigned char)(int)((v * 0.5f + 0.5f) * 255.0f);
    }
    if (texCustomWaveform == 0)
        glGenTextures(1, &texCustomWaveform);
    glBindTexture(GL_TEXTURE_2D, texCustomWaveform);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, CUSTOM_WAVEFORM_SIZE, 1, 0, GL_RED, GL_UNSIGNED_BYTE, bytes);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glSetTextureSampling(GL_LINEAR, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    printf("Custom waveform texture created\n");
}

// ---- logic -------------------------------------------------------------------

void waveformFillPreset(float* data, int preset)
{
    if (!data || preset < 0 || preset >= WAVE_PRESET_COUNT)
        return;
    for (int i = 0; i < CUSTOM_WAVEFORM_SIZE; i++) {
        float v = 0.0f;
        switch (preset) {
        case WAVE_PRESET_SINE: v = sineSample(i); break;
        case WAVE_PRESET_TRI: {
            float x = (float)i / 256.0f + 0.25f;
            v = 4.0f * std::fabs(x - std::floor(x) - 0.5f) - 1.0f;
            break;
        }
        case WAVE_PRESET_SQUARE: v = i < 128 ? 1.0f : -1.0f; break;
        case WAVE_PRESET_SAW: v = (float)i / 128.0f - 1.0f; break;
        case WAVE_PRESET_PULSE: v = i < 64 ? 1.0f : -1.0f; break;
        default: v = 0.0f; break;
        }
        data[i] = v;
    }
}

bool waveformPaint(float* data, int* lastIdx, float relX, float relY, float w, float h)
{
    if (!data || !lastIdx || !(w > 0.0f) || !(h > 0.0f))
        return false;
    float fx = relX / w * 255.0f;
    if (!(fx > -1.0f && fx < 256.0f)) // truncation toward zero: just left of the canvas is sample 0
        return false;
    int k = (int)fx;
    if (k < 0 || k > 255)
        return false;
    float v = 1.0f - 2.0f * relY / h;
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    int last = *lastIdx;
    if (last < 0 || last > 255 || last == k) {
        data[k] = v;
    } else {
        float a = data[last];
        int step = k > last ? 1 : -1;
        for (int j = last; j != k + step; j += step)
            data[j] = a + (v - a) * (float)(j - last) / (float)(k - last);
    }
    *lastIdx = k;
    return true;
}

void waveformCurveSegments(const float* data, float px, float py, float w, float h, float* out)
{
    auto X = [&](int i) { return px + ((float)i / 255.0f) * w; };
    auto Y = [&](float v) { return py + (1.0f - (v * 0.5f + 0.5f)) * h; };
    for (int i = 0; i < CUSTOM_WAVEFORM_SIZE - 1; i++) {
        float* s = out + 4 * i;
        float a = data[i], b = data[i + 1];
        if (std::fabs(b - a) > 0.3f) {
            s[0] = X(i + 1);
            s[1] = Y(a);
        } else {
            s[0] = X(i);
            s[1] = Y(a);
        }
        s[2] = X(i + 1);
        s[3] = Y(b);
    }
}

bool waveformApplyToLayer(int layer)
{
    if (layer < 0 || layer >= layerCount || layer >= MAX_LAYERS)
        return false;
    pushUndoStateImmediate();
    LayerState& L = layers[layer];
    memcpy(L.customWaveform, customWaveformData, sizeof(L.customWaveform));
    L.customWaveformDirty = true;
    L.traceShape = 99;
    syncLayerToUBO(layer);
    return true;
}

// ---- window ------------------------------------------------------------------

void DrawWaveformEditor()
{
    if (!showWaveformEditor || waveformEditingLayer < 0 || waveformEditingLayer >= layerCount)
        return;
    ImGui::SetNextWindowSize(ImVec2(400, 280), ImGuiCond_FirstUseEver);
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

    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x, h = 180.0f;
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
    float seg[4 * (CUSTOM_WAVEFORM_SIZE - 1)];
    waveformCurveSegments(customWaveformData, p.x, p.y, w, h, seg);
    for (int i = 0; i < CUSTOM_WAVEFORM_SIZE - 1; i++) {
        const float* s = seg + 4 * i;
        dl->AddLine(ImVec2(s[0], s[1]), ImVec2(s[2], s[3]), IM_COL32(16, 185, 129, 255), 2.0f);
    }
    dl->AddRect(p, ImVec2(p.x + w, p.y + h), hovered ? IM_COL32(16, 185, 129, 255) : IM_COL32(60, 60, 80, 255), 0.0f,
                0, 1.0f);

    if (active) {
        ImVec2 m = ImGui::GetIO().MousePos;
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
