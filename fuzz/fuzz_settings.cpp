// The settings file from any bytes, with a save-load-save round trip: the
// settings that load are saved, loaded and saved again, and the two saves
// must be identical bytes.
#include <string>

#include "fuzz_support.h"
#include "scene/settings.h"

static std::string s_defaults; // the settings the program starts with, as saved

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    s_defaults = fuzzDir() + "/defaults.json";
    if (!saveAppSettingsTo(s_defaults.c_str()))
        fuzzFail("cannot save the default settings");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!loadAppSettingsFrom(s_defaults.c_str()))
        fuzzFail("the default settings do not load");
    std::string in = fuzzWrite("in.json", data, size);
    if (in.empty() || !loadAppSettingsFrom(in.c_str()))
        return 0;
    const std::string first = fuzzDir() + "/first.json", second = fuzzDir() + "/second.json";
    if (!saveAppSettingsTo(first.c_str()))
        fuzzFail("loaded settings could not be saved");
    if (!loadAppSettingsFrom(s_defaults.c_str()) || !loadAppSettingsFrom(first.c_str()))
        fuzzFail("saved settings do not load", fuzzRead(first));
    if (!saveAppSettingsTo(second.c_str()))
        fuzzFail("reloaded settings could not be saved");
    const std::string a = fuzzRead(first), b = fuzzRead(second);
    if (a != b)
        fuzzFail("save, load and save again changed the file", "--- first\n" + a + "\n--- second\n" + b);
    return 0;
}
