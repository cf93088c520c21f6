// A whole scene in memory: morph sources and targets, cue slots, A/B sides
// and timeline blocks.
#pragma once
#include "state/layer_state.h"
#include "state/post_params.h"

struct MorphSnapshot {
    LayerState layers[MAX_LAYERS];
    int layerCount = 1;
    PostParams post;
    double centerX = 0.0, centerY = 0.0;
    float zoom = 1.0f, gain = 1.0f;
};
