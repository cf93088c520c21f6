// Custom waveform editor: one shared 256-sample buffer that the "Waveform
// Editor" window (ui/waveform_editor.h) paints and applies to a layer (trace
// shape 99), and the editor's logic, free of the UI. The renderer's texture
// of the buffer is in render/palette_textures.h.
#pragma once

constexpr int CUSTOM_WAVEFORM_SIZE = 256;

extern float customWaveformData[CUSTOM_WAVEFORM_SIZE]; // -1..1
extern bool showWaveformEditor;
extern int waveformEditingLayer; // -1 none

// Presets of the window's buttons, in button order.
enum WaveformPreset {
    WAVE_PRESET_SINE,
    WAVE_PRESET_TRI,
    WAVE_PRESET_SQUARE,
    WAVE_PRESET_SAW,
    WAVE_PRESET_PULSE,
    WAVE_PRESET_CLEAR,
    WAVE_PRESET_COUNT,
};
extern const char* const WAVEFORM_PRESET_LABELS[WAVE_PRESET_COUNT];

// Fill the 256 samples of data with a preset; an unknown preset changes
// nothing.
void waveformFillPreset(float* data, int preset);

// One painting frame of a stroke over a canvas of w x h pixels, the mouse at
// (relX, relY) from its top-left corner. The sample under the mouse gets the
// value of its height; when the stroke moved since the last frame, every
// sample between the two positions is set on the straight line between them.
// *lastIdx is the sample painted last (-1 at the start of a stroke) and is
// updated; a mouse beyond either side paints nothing. Returns whether a
// sample changed.
bool waveformPaint(float* data, int* lastIdx, float relX, float relY, float w, float h);

// The curve of the canvas as line segments (x0, y0, x1, y1) for i = 0..254:
// a jump of more than 0.3 between neighbours is drawn as a vertical segment
// at the right-hand sample. Writes 255 segments into out (1020 floats).
void waveformCurveSegments(const float* data, float px, float py, float w, float h, float* out);

// "Apply": an undo entry, then the buffer into layer's custom waveform, its
// dirty flag set and its trace shape switched to 99. An index outside
// 0..layerCount-1 does nothing. Returns whether the layer changed.
bool waveformApplyToLayer(int layer);
