// KESTA: the layer types by name (the table is layer_types.inl).
#pragma once

// LayerState::type holds one of these; the markers are values of the layer
// block's type slot only.
enum LayerType : int {
#define LT(NAME, id) LT_##NAME = id,
#define LTM(NAME, value) LT_##NAME = value,
#include "state/layer_types.inl"
};

struct LayerTypeRow {
    const char* name; // "SINE" for LT_SINE
    int id;
    bool marker; // a value of the block's type slot, no type of its own
};
inline constexpr int LAYER_TYPE_ROW_COUNT = 0
#define LT(NAME, id) +1
#define LTM(NAME, value) +1
#include "state/layer_types.inl"
    ;
extern const LayerTypeRow LAYER_TYPE_TABLE[LAYER_TYPE_ROW_COUNT];
// The GLSL's type names: one "#define LT_<NAME> <id>" line a row, in table
// order (the block tools/common_core.glsl holds).
const char* layerTypeGlslDefines();
