// PLACEHOLDER: replaced by the full layer record.
#pragma once
#include <cstdint>
struct LayerState {
    bool enabled = true;
    int type = 11;
    int blendMode = 0;
    bool collapsed = false;
    float alpha = 1.0f;
    unsigned int imageTexture = 0;
    unsigned int skinTexture = 0;
    bool textDirty = false;
};
constexpr int MAX_LAYERS = 16;
extern LayerState layers[MAX_LAYERS];
extern int layerCount;
extern int selectedLayer;
extern int soloLayer;
extern LayerState g_defaultLayerState;
