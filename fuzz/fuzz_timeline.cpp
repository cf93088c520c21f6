// The timeline file reader on any file, then a save-load-save round trip: a
// timeline that loads holds blocks within the file limits, each id once and
// below the next id, times and morphs in their ranges, only safe keys and
// scenes with finite values; it is saved, loaded and saved again, and the
// two saves must be identical bytes (but for the next id: each block of a
// file takes a provisional id as it is read, so a load leaves the next id
// one further per block than the file said, up to the ceiling of ids).
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "perform/timeline.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"

namespace {

void checkScene(const MorphSnapshot& s)
{
    if (s.layerCount < 1 || s.layerCount > MAX_LAYERS)
        fuzzFail("a block's scene has a layer count out of range", std::to_string(s.layerCount));
    if (!std::isfinite(s.centerX) || !std::isfinite(s.centerY) || !std::isfinite(s.zoom) || !std::isfinite(s.gain))
        fuzzFail("a block's scene has a view that is not finite");
    for (int i = 0; i < MAX_LAYERS; i++)
        for (const LayerFieldDesc& d : LAYER_FIELDS) {
            if (d.kind != LFK_FLOAT && d.kind != LFK_WHOLE)
                continue;
            for (int k = 0; k < d.count; k++)
                if (!std::isfinite(layerFieldGet(s.layers[i], d, k)))
                    fuzzFail("a block's scene has a layer field that is not finite", d.name);
        }
}

void checkTimeline(const char* when)
{
    const std::string w = when;
    if ((int)g_timelineBlocks.size() > TL_MAX_BLOCKS || g_timelineBlockCount != (int)g_timelineBlocks.size())
        fuzzFail("block count out of range or not the list's", w);
    if (!(g_timelineDuration >= 1.0f && g_timelineDuration <= 86400.0f))
        fuzzFail("timeline length out of range", w);
    if (!(g_tlDefaultMorphDuration >= 0.1f && g_tlDefaultMorphDuration <= 30.0f) ||
        !(g_tlAnalysisHeight >= 20.0f && g_tlAnalysisHeight <= 2000.0f))
        fuzzFail("a timeline setting out of range", w);
    if (g_timelineNextId < 1 || g_timelineNextId > TL_MAX_BLOCK_ID)
        fuzzFail("next id out of range", w + ": " + std::to_string(g_timelineNextId));
    std::set<int> ids;
    int scenes = 0;
    for (const TimelineBlock& b : g_timelineBlocks) {
        if (b.id < 1 || b.id >= g_timelineNextId || !ids.insert(b.id).second)
            fuzzFail("a block id is out of range, not below the next id or given twice",
                     w + ": " + std::to_string(b.id));
        if (!b.presetKey.empty() && !tlKeyIsSafe(b.presetKey))
            fuzzFail("an unsafe preset key was kept", w + ": " + b.presetKey);
        if (!(b.startTime >= 0.0f && b.startTime <= 86400.0f) || !(b.duration >= 0.1f && b.duration <= 86400.0f) ||
            !(b.morphDuration >= 0.0f && b.morphDuration <= 3600.0f))
            fuzzFail("a block's times are out of range", w);
        if (b.hasSnapshot != (b.snapshot != nullptr))
            fuzzFail("a block's scene flag does not match its scene", w);
        if (b.snapshot) {
            scenes++;
            checkScene(*b.snapshot);
        }
    }
    if (scenes > TL_MAX_SCENES)
        fuzzFail("more scenes than a file may bring", w);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    // Saving creates the timeline folder: keep it in the scratch folder.
    g_timelineDir = fuzzDir() + "/timelines";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_timelineBlocks.clear();
    std::string in = fuzzWrite("in.json", data, size);
    if (in.empty() || !tlLoadTimeline(in.c_str()))
        return 0;
    checkTimeline("first load");

    const std::string first = fuzzDir() + "/first.json", second = fuzzDir() + "/second.json";
    const int savedNextId = g_timelineNextId;
    if (!tlSaveTimeline(first.c_str(), "fuzz"))
        fuzzFail("a loaded timeline could not be saved");
    g_timelineBlocks.clear();
    if (!tlLoadTimeline(first.c_str()))
        fuzzFail("a saved timeline does not load", fuzzRead(first));
    checkTimeline("second load");
    if (g_timelineNextId != std::min(savedNextId + (int)g_timelineBlocks.size(), TL_MAX_BLOCK_ID))
        fuzzFail("the next id after a load is not the file's plus one per block",
                 std::to_string(savedNextId) + " -> " + std::to_string(g_timelineNextId));
    g_timelineNextId = savedNextId;
    if (!tlSaveTimeline(second.c_str(), "fuzz"))
        fuzzFail("a reloaded timeline could not be saved");
    const std::string a = fuzzRead(first), b = fuzzRead(second);
    if (a != b)
        fuzzFail("save, load and save again changed the file", "--- first\n" + a + "\n--- second\n" + b);
    return 0;
}
