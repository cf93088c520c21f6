// The per-layer uniform block: 384 four-byte slots per layer, 16 layers.
#pragma once
#include <cstdint>

#include "state/layer_types.h"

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

// ---- the slots by name ------------------------------------------------------
// LB_<NAME> is a slot's index (src/state/layer_block.inl): the packer, the
// frame's patches and the tool shaders (through the same names, defined in
// tools/common_core.glsl) use these, never a bare number. A slot of two
// meanings (one per type that reads it) has a name for each.
enum LayerBlockSlotName : int {
#define LB(kind, k, NAME, field) LB_##NAME = k,
#define LBA(kind, k, NAME, field, e) LB_##NAME = k,
#define LBX(kind, k, NAME, fields, value) LB_##NAME = k,
#define LBC(kind, k, NAME, field, when) LB_##NAME = k,
#define LBV(k, NAME) LB_##NAME = k,
#define LBW(k, NAME) LB_##NAME = k,
#define LBB(k, NAME, field, shift, width) LB_##NAME = k,
#define LBS(k, NAME, field, shift) LB_##NAME = k,
#define LBR(k, NAME, field, shift) LB_##NAME = k,
#define LBBX(k, NAME, fields, shift, width, value) LB_##NAME = k,
#define LBM(k, NAME) LB_##NAME = k,
#include "state/layer_block.inl"
};

// The table's rows at run time, in its order (what the tests walk).
enum LayerSlotKind : uint8_t {
    LSK_F,    // a float
    LSK_FI,   // a whole number stored as a float
    LSK_I,    // an int's bits
    LSK_WORD, // a bit word; its parts are the rows after it
    LSK_PART, // bits shift .. shift + width - 1 of a word
    LSK_NONE, // nothing writes it
};
struct LayerBlockRow {
    const char* name; // "TYPE" for LB_TYPE
    int index;        // the slot
    LayerSlotKind kind;
    const char* fields; // the layer fields it is made from, separated by spaces ("" for none)
    int element;        // the element of an array field, else -1
    int shift, width;   // a part's bits (a part whose bits run on: up to bit 31)
    const char* when;   // a second meaning: its condition as the table writes it
                        // ("" for a word's second name), else nullptr
};
inline constexpr int LAYER_BLOCK_ROW_COUNT = 0
#define LB(kind, k, NAME, field) +1
#define LBA(kind, k, NAME, field, e) +1
#define LBX(kind, k, NAME, fields, value) +1
#define LBC(kind, k, NAME, field, when) +1
#define LBV(k, NAME) +1
#define LBW(k, NAME) +1
#define LBB(k, NAME, field, shift, width) +1
#define LBS(k, NAME, field, shift) +1
#define LBR(k, NAME, field, shift) +1
#define LBBX(k, NAME, fields, shift, width, value) +1
#define LBM(k, NAME) +1
#include "state/layer_block.inl"
    ;
extern const LayerBlockRow LAYER_BLOCK_TABLE[LAYER_BLOCK_ROW_COUNT];
// The GLSL's slot names: one "#define LB_<NAME> <index>" line a row, in
// table order (the block tools/common_core.glsl holds).
const char* layerBlockGlslDefines();

// Spare int slot that carries the layer's useGradient flag (0/1).
constexpr int UBO_SLOT_USE_GRADIENT = LB_USE_GRADIENT;
// The layer's view, written before every upload (patchLayerView): the parts
// of its coordinates that are the same in every pixel, so the shaders need
// not make them from the uniforms in each. packLayerBlock leaves them 0.
constexpr int UBO_SLOT_VIEW_SCALE = LB_VIEW_SCALE_X;       // x, y: world units per pixel in x, y
constexpr int UBO_SLOT_VIEW_ORIGIN = LB_VIEW_ORIGIN_X;     // x, y: world - offset at pixel (0, 0)
constexpr int UBO_SLOT_VIEW_WAVE_GAIN = LB_VIEW_WAVE_GAIN; // a pixel-wide box filter's gain on a wave
// The layer's plain colour mix(c1, c2, gradientMix) times the frame's gain,
// red, green, blue (written with the view; spare slots, so not in a row).
constexpr int UBO_SLOT_LAYER_COLOUR[3] = {LB_COLOUR_R, LB_COLOUR_G, LB_COLOUR_B};
// A sine layer's crest exponent when its size narrows the crests (below
// 0.49), else 0 (the KF_NARROW bit).
constexpr int UBO_SLOT_WAVE_NARROW = LB_WAVE_NARROW;
float uboWaveNarrow(int type, float size);
// The loop count of a pattern type that loops over levels (the KS_LEVELS
// switch): a noise layer's octaves (3 to 7 by its size, 2 for contour lines),
// a binary layer's bit planes (its iterations, 1 to 8); else 0.
constexpr int UBO_SLOT_LEVELS = LB_LEVELS;
int uboPatternLevels(int type, float size, bool fill, int iter);
// The composition count of LB_DC_ITER (bits 15..20 of the palette word): dcIter rounded, 1..32.
int uboDcIterBits(float dcIter);
