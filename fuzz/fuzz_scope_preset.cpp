// Oscilloscope preset files from any bytes, read through the folder scan
// (single presets and "presets" lists): every preset read is applied to a
// layer whose trace is then generated for two frames (the points stay
// within the buffer and are finite or NaN, the pen lift); the first preset,
// saved from that layer, read back and saved again, gives identical bytes.
#include <cmath>
#include <filesystem>
#include <string>

#include "engines/scope.h"
#include "fuzz_support.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    g_oscPresetDir = fuzzDir() + "/oscilloscope";
    return 0;
}

static void generateTwice(int layer)
{
    generateScopePoints(layer, 1.0f / 60.0f);
    generateScopePoints(layer, 1.0f / 60.0f);
    const ScopePoints& p = g_scopePoints[layer];
    if (p.count < 0 || p.count > p.capacity || p.count > SCOPE_MAX_POINTS)
        fuzzFail("point count out of range", std::to_string(p.count));
    for (int k = 0; k < 2 * p.count; k++)
        if (std::isinf(p.points[k]))
            fuzzFail("an infinite point");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::error_code ec;
    std::filesystem::remove_all(g_oscPresetDir, ec);
    std::filesystem::create_directories(g_oscPresetDir, ec);
    if (fuzzWrite("oscilloscope/in.json", data, size).empty())
        return 0;
    g_oscPresetsScanned = false;
    oscScanPresets();
    if (g_oscPresets.empty())
        return 0;
    for (const OscFilePreset& p : g_oscPresets) {
        initDefaultLayer(0);
        layers[0].type = 49;
        oscApplyPreset(layers[0], p);
        generateTwice(0);
    }

    // Save, read back, apply to a fresh layer, save again.
    initDefaultLayer(0);
    layers[0].type = 49;
    oscApplyPreset(layers[0], g_oscPresets[0]);
    std::filesystem::remove_all(g_oscPresetDir, ec);
    if (!oscSavePreset(0, "Fuzz"))
        fuzzFail("a preset could not be saved");
    const std::string path = g_oscPresetDir + "/Fuzz.json";
    const std::string first = fuzzRead(path);
    g_oscPresetsScanned = false;
    oscScanPresets();
    if (g_oscPresets.size() != 1)
        fuzzFail("a saved preset does not read back", first);
    initDefaultLayer(1);
    layers[1].type = 49;
    oscApplyPreset(layers[1], g_oscPresets[0]);
    if (!oscSavePreset(1, "Fuzz"))
        fuzzFail("a read preset could not be saved");
    const std::string second = fuzzRead(path);
    if (first != second)
        fuzzFail("save, read and save again changed the file", "--- first\n" + first + "\n--- second\n" + second);
    return 0;
}
