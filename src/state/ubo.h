// The per-layer uniform block: 384 four-byte slots per layer, 16 layers.
#pragma once
#include <cstdint>

constexpr int LAYER_BLOCK_SLOTS = 384;
constexpr int LAYER_BLOCK_BYTES = LAYER_BLOCK_SLOTS * 4; // 1536

union LayerSlot {
    float f;
    int32_t i;
};

struct LayerBlock {
    LayerSlot s[LAYER_BLOCK_SLOTS];
};
static_assert(sizeof(LayerBlock) == LAYER_BLOCK_BYTES, "LayerBlock is 1536 bytes");

extern LayerBlock layerUBOs[16]; // CPU copy, uploaded once a frame

// Pack layers[i] into layerUBOs[i]; no GL call.
void syncLayerToUBO(int i);
// The same for any record as layer i with the solo layer `solo` (-1 none):
// packs L into block and applies the per-type corrections to L.
struct LayerState;
void packLayerBlock(LayerState& L, int i, int solo, LayerBlock& block);
// The picture aspect (width / height) of video layer i's clip, negative while
// it has no picture size: the aspect slot of a video layer. The video layers
// register it at start-up; without it a video layer packs aspect 1.
typedef float (*UboVideoAspectFn)(int layer);
void uboSetVideoAspectHook(UboVideoAspectFn hook);

// Spare int slot that carries the layer's useGradient flag (0/1).
constexpr int UBO_SLOT_USE_GRADIENT = 353;
// The layer's view, written before every upload (patchLayerView): the parts
// of its coordinates that are the same in every pixel, so the shaders need
// not make them from the uniforms in each. packLayerBlock leaves them 0.
constexpr int UBO_SLOT_VIEW_SCALE = 357;     // 357, 358: world units per pixel in x, y
constexpr int UBO_SLOT_VIEW_ORIGIN = 359;    // 359, 360: world - offset at pixel (0, 0)
constexpr int UBO_SLOT_VIEW_WAVE_GAIN = 361; // a pixel-wide box filter's gain on a wave
// The layer's plain colour mix(c1, c2, gradientMix) times the frame's gain,
// red, green, blue (written with the view; spare slots, so not in a row).
constexpr int UBO_SLOT_LAYER_COLOUR[3] = {363, 370, 371};
// A sine layer's crest exponent when its size narrows the crests (below
// 0.49), else 0 (the KF_NARROW bit).
constexpr int UBO_SLOT_WAVE_NARROW = 362;
float uboWaveNarrow(int type, float size);
// The loop count of a pattern type that loops over levels (the KS_LEVELS
// switch): a noise layer's octaves (3 to 7 by its size, 2 for contour lines),
// a binary layer's bit planes (its iterations, 1 to 8); else 0.
constexpr int UBO_SLOT_LEVELS = 354;
int uboPatternLevels(int type, float size, bool fill, int iter);
// The composition count of slot 163 (bits 15..20): dcIter rounded, 1..32.
int uboDcIterBits(float dcIter);
