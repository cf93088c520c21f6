// A scene file loaded as a morph target, from any file: the live scene is
// left alone, and the snapshot holds a layer count of 1 to 16 and only
// finite values in its layers and view.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "scene/morph_snapshot.h"
#include "scene/scene_file.h"
#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string in = fuzzWrite("target.json", data, size);
    if (in.empty())
        return 0;
    static MorphSnapshot snap;
    static LayerState live[MAX_LAYERS];
    std::memcpy(static_cast<void*>(live), layers, sizeof live);
    const int liveCount = layerCount;
    if (!loadMorphTarget(in.c_str(), snap))
        return 0;
    if (std::memcmp(static_cast<const void*>(live), layers, sizeof live) != 0 || layerCount != liveCount)
        fuzzFail("loading a morph target changed the live scene");
    if (snap.layerCount < 1 || snap.layerCount > MAX_LAYERS)
        fuzzFail("snapshot layer count out of range", std::to_string(snap.layerCount));
    if (!std::isfinite(snap.centerX) || !std::isfinite(snap.centerY) || !std::isfinite(snap.zoom) ||
        !std::isfinite(snap.gain))
        fuzzFail("snapshot view not finite");
    for (int i = 0; i < MAX_LAYERS; i++)
        for (const LayerFieldDesc& d : LAYER_FIELDS) {
            if (d.kind != LFK_FLOAT && d.kind != LFK_WHOLE)
                continue;
            for (int k = 0; k < d.count; k++)
                if (!std::isfinite(layerFieldGet(snap.layers[i], d, k)))
                    fuzzFail("a snapshot layer field is not finite", d.name);
        }
    return 0;
}
