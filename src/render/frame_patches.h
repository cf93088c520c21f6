// Per-frame values the renderer computes on the CPU: the perspective camera
// and curve view patched into the layer blocks, the audio-spectrum texels
// and the custom-waveform bytes. No GL calls.
#pragma once

struct LayerState;
struct AudioState;
struct LayerBlock;

// Camera of a layer with perspMode != 0 at scene time t: out[0..1] position,
// out[2..4] forward, out[5..7] right, out[8..10] up, out[11] = 0 (slots
// 296..307 of its block).
void computePerspCamera(const LayerState& layer, float t, float out[12]);
// The camera of a layer with perspMode != 0 at scene time t into its block:
// slots 296..306 as computePerspCamera gives them, and 307 = 0, except on a
// monkey tree, whose SPREAD (branchSpread) lives in slot 307 and stays.
void patchPerspCamera(LayerBlock& block, const LayerState& layer, float t);
// View radius and centre of a curve or oscilloscope layer (types 44, 49).
void computeCurveView(const LayerState& layer, float zoom, double centerX, double centerY, float* radius, float* cx,
                      float* cy);
// What a layer's view depends on besides its block, as the pattern uniforms
// carry it: the render size (uRes), the viewport's aspect (uAspect), the
// view's half-height 2.5 / zoom (uSpan), its centre (uCenter, here in
// double precision) and the frame's colour gain (uGain).
struct ViewInputs {
    int width, height;
    float aspect, span;
    double centerX, centerY;
    float gain;
};
// The view slots of a layer block (UBO_SLOT_VIEW_*) from its offset and
// frequency (slots 39, 43, 3): a pixel p is at world - offset = S p + c
// (S the scale, c the origin), and the wave gain is the box filter
// sin(pi q) / (pi q) over a pixel of q = S.y |df| cycles (0 from 1 on).
// Also the layer's plain colour (UBO_SLOT_LAYER_COLOUR): mix(c1, c2,
// gradientMix) from slots 36..38, 40..42 and 2, times the gain (at least 0).
void patchLayerView(LayerBlock& block, const ViewInputs& view);
// The 512 texels of the audio-spectrum texture from an analysis with
// spectrumSize >= 1.
void computeSpectrumTexels(const AudioState& audio, unsigned char out[512]);
// One custom-waveform byte: -1..1 onto 0..255 (low 8 bits of the truncation).
unsigned char waveformByte(float v);
