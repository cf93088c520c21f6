// Custom waveform editor: the shared buffer and the editor's logic.
#include "state/waveform_editor.h"

#include <cmath>
#include <cstring>

#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"

// Holds the waveform being edited and the functions that fill it, paint it, turn it into line
// segments and copy it to a layer. The preset, paint and segment functions work on the array
// passed to them; waveformApplyToLayer reads the shared buffer directly. Painting keeps its state
// between frames in the caller's last index.
float customWaveformData[CUSTOM_WAVEFORM_SIZE] = {};
bool showWaveformEditor = false;
int waveformEditingLayer = -1;

const char* const WAVEFORM_PRESET_LABELS[WAVE_PRESET_COUNT] = {
    "Sine", "Tri", "Square", "Saw", "Pulse", "Clear",
};

static float sineSample(int i) { return std::sin((float)i * (1.0f / 256.0f) * 6.28318f); }

// ---- logic -------------------------------------------------------------------

void waveformFillPreset(float* data, int preset)
{
    if (!data || preset < 0 || preset >= WAVE_PRESET_COUNT)
        return;
    for (int i = 0; i < CUSTOM_WAVEFORM_SIZE; i++) {
        float v = 0.0f;
        switch (preset) {
        case WAVE_PRESET_SINE: v = sineSample(i); break;
        // The quarter-cycle shift makes the wave start at zero: sample 0 gives 0, sample 64 gives
        // -1, sample 128 gives 0 and sample 192 gives 1.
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
    // Written as negated comparisons so that a NaN size is rejected too, before the divisions
    // below.
    if (!data || !lastIdx || !(w > 0.0f) || !(h > 0.0f))
        return false;
    float fx = relX / w * 255.0f;
    if (!(fx > -1.0f && fx < 256.0f)) // truncation toward zero: just left of the canvas is sample 0
        return false;
    int k = (int)fx;
    if (k < 0 || k > 255)
        return false;
    float v = 1.0f - 2.0f * relY / h;
    // A mouse above or below the canvas still paints, held at 1 or -1.
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    int last = *lastIdx;
    if (last < 0 || last > 255 || last == k) {
        data[k] = v;
    } else {
        float a = data[last];
        int step = k > last ? 1 : -1;
        // Walks in either direction and includes both ends. From sample 10 at 0 to sample 14 at 1,
        // samples 11, 12 and 13 get 0.25, 0.5 and 0.75. The divisor can't be zero because last ==
        // k was handled above.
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
    // Must come before the copy, so that the snapshot still holds the layer's old waveform and
    // shape.
    pushUndoStateImmediate();
    LayerState& L = layers[layer];
    memcpy(L.customWaveform, customWaveformData, sizeof(L.customWaveform));
    L.customWaveformDirty = true;
    L.traceShape = 99;
    syncLayerToUBO(layer);
    return true;
}
