// Randomize, mutate and the visibility guard. Randomize draws the pattern
// type and blend mode on a fresh layer; the parameter ranges and mutation
// steps are not built in yet.
#include "state/randomize.h"

#include "perform/mutation_lab.h"
#include "render/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/random.h"

static bool validLayer(int i) { return i >= 0 && i < MAX_LAYERS; }

void randomizeLayer(int i, bool forceAdd)
{
    if (!validLayer(i))
        return;
    initDefaultLayerKeepMedia(i);
    LayerState& L = layers[i];
    L.enabled = true;
    if (!g_labKeepTypes)
        L.type = RAND_SAFE_TYPES[kestaRand() % RAND_SAFE_TYPE_COUNT];
    if (!g_labKeepBlends) {
        if (forceAdd) {
            L.blendMode = 0;
        } else {
            float r = kestaRandUnit();
            if (r < 0.4f)
                L.blendMode = 0;
            else if (r < 0.6f)
                L.blendMode = 1;
            else if (r < 0.7f)
                L.blendMode = 2;
            else
                L.blendMode = 3 + kestaRand() % 5;
        }
    }
    syncLayerToUBO(i);
}

void mutateLayer(int i)
{
    if (!validLayer(i))
        return;
    syncLayerToUBO(i);
}

void ensureVisibility()
{
    int count = layerCount < MAX_LAYERS ? layerCount : MAX_LAYERS;
    bool changed[MAX_LAYERS] = {};
    bool anyEnabled = false;
    for (int i = 0; i < count; i++)
        anyEnabled = anyEnabled || layers[i].enabled;
    if (!anyEnabled) {
        layers[0].enabled = true;
        changed[0] = true;
    }
    bool anyAdd = false;
    for (int i = 0; i < count; i++)
        if (layers[i].enabled && layers[i].blendMode == 0)
            anyAdd = true;
    if (!anyAdd) {
        layers[0].blendMode = 0;
        changed[0] = true;
    }
    for (int i = 0; i < count; i++) {
        if (layers[i].enabled && layers[i].alpha < 0.2f) {
            layers[i].alpha = 0.4f;
            changed[i] = true;
        }
    }
    for (int i = 0; i < MAX_LAYERS; i++)
        if (changed[i])
            syncLayerToUBO(i);
}
