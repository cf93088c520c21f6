// The scene file's full load on any file, then a save-load-save round trip:
// a scene that loads is saved, loaded and saved again, and the two saves
// must be identical bytes. The live scene after each load holds only finite
// values in its layers and a layer count in range.
#include <cmath>
#include <string>

#include "fuzz_support.h"
#include "input/tempo.h"
#include "perform/morph.h"
#include "scene/scene_file.h"
#include "state/control_slots.h"
#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/post_params.h"
#include "state/undo.h"
#include "state/view_state.h"

namespace {

// The scene the program starts with, so every input meets the same state.
void resetScene()
{
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    selectedLayer = 0;
    post = g_defaultPost;
    viewStateReset();
    g_controlSlots.clear();
    g_lockedParams.clear();
    for (float& m : g_macroValues)
        m = 0.0f;
    g_bpm = 120.0f;
    g_bpmEnabled = false;
    g_morphDuration = 2.0f;
    g_undoStack.clear();
    g_redoStack.clear();
    g_presetNameBuf[0] = g_presetCommentBuf[0] = '\0';
}

void checkLiveScene(const char* when)
{
    if (layerCount < 0 || layerCount > MAX_LAYERS)
        fuzzFail("layer count out of range", when);
    for (int i = 0; i < MAX_LAYERS; i++)
        for (const LayerFieldDesc& d : LAYER_FIELDS) {
            if (d.kind != LFK_FLOAT && d.kind != LFK_WHOLE)
                continue;
            for (int k = 0; k < d.count; k++)
                if (!std::isfinite(layerFieldGet(layers[i], d, k)))
                    fuzzFail("a layer field is not finite", std::string(when) + ": " + d.name);
        }
    for (const ControlSlot& s : g_controlSlots)
        if (!s.target)
            fuzzFail("a control slot drives nothing", when);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    resetScene();
    std::string in = fuzzWrite("in.json", data, size);
    if (in.empty() || !loadStateFromJson(in.c_str()))
        return 0;
    checkLiveScene("first load");

    const std::string first = fuzzDir() + "/first.json", second = fuzzDir() + "/second.json";
    std::string name = g_presetNameBuf, comment = g_presetCommentBuf;
    if (!saveStateToJson(first.c_str(), name.c_str(), comment.c_str()))
        fuzzFail("a loaded scene could not be saved");
    resetScene();
    if (!loadStateFromJson(first.c_str()))
        fuzzFail("a saved scene does not load", fuzzRead(first));
    checkLiveScene("second load");
    if (name != g_presetNameBuf || comment != g_presetCommentBuf)
        fuzzFail("the name or comment changed on the way", name + " / " + g_presetNameBuf);
    if (!saveStateToJson(second.c_str(), g_presetNameBuf, g_presetCommentBuf))
        fuzzFail("a reloaded scene could not be saved");
    const std::string a = fuzzRead(first), b = fuzzRead(second);
    if (a != b)
        fuzzFail("save, load and save again changed the file", "--- first\n" + a + "\n--- second\n" + b);
    return 0;
}
