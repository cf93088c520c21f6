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
