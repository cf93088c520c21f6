// Custom waveform editor: presets, painting strokes, the curve, Apply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "state/layer_state.h"
#include "state/undo.h"
#include "state/waveform_editor.h"

TEST(WaveformEditor, Presets)
{
    float d[CUSTOM_WAVEFORM_SIZE];
    waveformFillPreset(d, WAVE_PRESET_SINE);
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_NEAR(d[64], 1.0f, 1e-5f);
    EXPECT_NEAR(d[192], -1.0f, 1e-5f);

    waveformFillPreset(d, WAVE_PRESET_TRI);
    EXPECT_NEAR(d[0], 0.0f, 1e-6f);
    EXPECT_NEAR(d[64], -1.0f, 1e-6f);
    EXPECT_NEAR(d[192], 1.0f, 1e-6f);
    EXPECT_NEAR(d[128], 0.0f, 1e-6f);

    waveformFillPreset(d, WAVE_PRESET_SQUARE);
    EXPECT_EQ(d[127], 1.0f);
    EXPECT_EQ(d[128], -1.0f);

    waveformFillPreset(d, WAVE_PRESET_SAW);
    EXPECT_EQ(d[0], -1.0f);
    EXPECT_EQ(d[128], 0.0f);
    EXPECT_EQ(d[255], 0.9921875f);

    waveformFillPreset(d, WAVE_PRESET_PULSE);
    EXPECT_EQ(d[63], 1.0f);
    EXPECT_EQ(d[64], -1.0f);
    EXPECT_EQ(d[255], -1.0f);

    waveformFillPreset(d, WAVE_PRESET_CLEAR);
    for (float v : d)
        EXPECT_EQ(v, 0.0f);

    d[5] = 0.5f;
    waveformFillPreset(d, 42); // unknown: unchanged
    EXPECT_EQ(d[5], 0.5f);
}

TEST(WaveformEditor, StrokesInterpolateInEitherDirection)
{
    const float w = 510.0f, h = 180.0f;
    float a[CUSTOM_WAVEFORM_SIZE] = {}, b[CUSTOM_WAVEFORM_SIZE] = {};

    // Left edge at the top to right edge at the bottom in one frame.
    int last = -1;
    EXPECT_TRUE(waveformPaint(a, &last, 0.0f, 0.0f, w, h));
    EXPECT_EQ(last, 0);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_TRUE(waveformPaint(a, &last, w, h, w, h));
    EXPECT_EQ(last, 255);
    for (int j = 0; j < 256; j++)
        EXPECT_NEAR(a[j], 1.0f - 2.0f * j / 255.0f, 1e-5f) << j;

    // The same line drawn from right to left.
    last = -1;
    waveformPaint(b, &last, w, h, w, h);
    waveformPaint(b, &last, 0.0f, 0.0f, w, h);
    for (int j = 0; j < 256; j++)
        EXPECT_NEAR(b[j], a[j], 1e-5f) << j;

    // A mouse slightly left of the canvas still paints sample 0; one right
    // of it paints nothing and the stroke keeps its last sample.
    float c[CUSTOM_WAVEFORM_SIZE] = {};
    last = -1;
    EXPECT_TRUE(waveformPaint(c, &last, -1.0f, h * 0.25f, w, h));
    EXPECT_EQ(last, 0);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FALSE(waveformPaint(c, &last, w + 5.0f, 0.0f, w, h));
    EXPECT_EQ(last, 0);
    // Values beyond the canvas height are clamped.
    last = -1;
    waveformPaint(c, &last, 100.0f, -50.0f, w, h);
    EXPECT_EQ(c[50], 1.0f);
    waveformPaint(c, &last, 100.0f, h + 50.0f, w, h);
    EXPECT_EQ(c[50], -1.0f);
}

TEST(WaveformEditor, SquareCurveHasOneVerticalEdge)
{
    float d[CUSTOM_WAVEFORM_SIZE];
    waveformFillPreset(d, WAVE_PRESET_SQUARE);
    float seg[4 * 255];
    const float px = 10.0f, py = 20.0f, w = 255.0f, h = 100.0f;
    waveformCurveSegments(d, px, py, w, h, seg);
    int vertical = 0;
    for (int i = 0; i < 255; i++) {
        const float* s = seg + 4 * i;
        if (s[0] == s[2]) {
            vertical++;
            EXPECT_EQ(i, 127);
            EXPECT_NEAR(s[0], px + 128.0f, 1e-4f); // at x(128), no horizontal piece from x(127)
            EXPECT_FLOAT_EQ(s[1], py);             // from +1 ...
            EXPECT_FLOAT_EQ(s[3], py + h);         // ... to -1
        } else {
            EXPECT_NEAR(s[2] - s[0], 1.0f, 1e-4f);
        }
    }
    EXPECT_EQ(vertical, 1);
}

TEST(WaveformEditor, ApplyChangesOnlyItsLayerWithOneUndoEntry)
{
    for (LayerState& l : layers)
        memset(&l, 0, sizeof(l));
    layerCount = 5;
    g_undoStack.clear();
    g_redoStack.clear();
    waveformFillPreset(customWaveformData, WAVE_PRESET_SAW);

    EXPECT_TRUE(waveformApplyToLayer(3));
    EXPECT_EQ(g_undoStack.size(), 1u);
    EXPECT_EQ(layers[3].traceShape, 99);
    EXPECT_TRUE(layers[3].customWaveformDirty);
    EXPECT_EQ(memcmp(layers[3].customWaveform, customWaveformData, sizeof(customWaveformData)), 0);
    EXPECT_EQ(layers[2].traceShape, 0);
    EXPECT_FALSE(layers[2].customWaveformDirty);

    EXPECT_FALSE(waveformApplyToLayer(5)); // beyond the layers in use
    EXPECT_FALSE(waveformApplyToLayer(-1));
    EXPECT_EQ(g_undoStack.size(), 1u);

    g_undoStack.clear();
    for (LayerState& l : layers)
        memset(&l, 0, sizeof(l));
    layerCount = 1;
}
