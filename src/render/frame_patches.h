// Per-frame values the renderer computes on the CPU: the perspective camera
// and curve view patched into the layer blocks, the audio-spectrum texels
// and the custom-waveform bytes. No GL calls.
#pragma once

struct LayerState;
struct AudioState;

// Camera of a layer with perspMode != 0 at scene time t: out[0..1] position,
// out[2..4] forward, out[5..7] right, out[8..10] up, out[11] = 0 (slots
// 296..307 of its block).
void computePerspCamera(const LayerState& layer, float t, float out[12]);
// View radius and centre of a curve or oscilloscope layer (types 44, 49).
void computeCurveView(const LayerState& layer, float zoom, double centerX, double centerY, float* radius,
                      float* cx, float* cy);
// The 512 texels of the audio-spectrum texture from an analysis with
// spectrumSize >= 1.
void computeSpectrumTexels(const AudioState& audio, unsigned char out[512]);
// One custom-waveform byte: -1..1 onto 0..255 (low 8 bits of the truncation).
unsigned char waveformByte(float v);
