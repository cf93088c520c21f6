// Custom waveform editor: one shared 256-sample buffer and its texture.
#pragma once
#include <GL/glew.h>

constexpr int CUSTOM_WAVEFORM_SIZE = 256;

extern float customWaveformData[CUSTOM_WAVEFORM_SIZE]; // -1..1
extern GLuint texCustomWaveform;                        // 256 x 1 R8
extern bool showWaveformEditor;
extern int waveformEditingLayer;                        // -1 none

// Fill the buffer with one sine period and create the texture.
void buildCustomWaveformTexture();
// The "Waveform Editor" window; draw while showWaveformEditor is set and the
// editing layer is below layerCount.
void DrawWaveformEditor();
