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

// The morph settings that scene files and the settings file keep, and the
// scene the last load or recall went to (what a morph back returns to).
extern float g_morphDuration;        // seconds
extern bool g_lockPostFX;            // loads and morphs leave `post` alone
extern MorphSnapshot g_lastMorphTarget;
extern bool g_hasLastMorphTarget;
