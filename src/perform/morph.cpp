// Morph engine stand-in: a morph reaches its target at once (no gliding yet).
#include "perform/morph.h"

#include "render/ubo.h"
#include "state/undo.h"
#include "state/view_state.h"

bool g_morphActive = false;
float g_morphProgress = 0.0f;
float g_morphDuration = 2.0f;
bool g_lockPostFX = false;
MorphSnapshot g_lastMorphTarget;
bool g_hasLastMorphTarget = false;

void snapshotMorphSource(MorphSnapshot& out)
{
    for (int i = 0; i < MAX_LAYERS; i++)
        out.layers[i] = layers[i];
    out.layerCount = layerCount;
    out.post = post;
    out.centerX = centerX;
    out.centerY = centerY;
    out.zoom = zoom;
    out.gain = gain;
}

void morphApplyScene(const MorphSnapshot& s)
{
    for (int i = 0; i < MAX_LAYERS; i++)
        layerAssignLive(i, s.layers[i]);
    int count = s.layerCount;
    if (count < 0)
        count = 0;
    if (count > MAX_LAYERS)
        count = MAX_LAYERS;
    layerCount = count;
    post = s.post;
    centerX = s.centerX;
    centerY = s.centerY;
    zoom = s.zoom;
    gain = s.gain;
    for (int i = 0; i < layerCount; i++)
        syncLayerToUBO(i);
}

void startMorph(const MorphSnapshot& target)
{
    g_lastMorphTarget = target;
    g_hasLastMorphTarget = true;
    PostParams keptPost = post;
    morphApplyScene(target);
    if (g_lockPostFX)
        post = keptPost; // the post lock keeps the live post-processing
    g_morphProgress = 1.0f;
    g_morphActive = false;
}

void processMorph()
{
    if (!g_morphActive)
        return;
    g_morphActive = false;
    g_morphProgress = 1.0f;
}
