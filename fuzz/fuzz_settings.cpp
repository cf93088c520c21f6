// The settings file from any bytes, with a save-load-save round trip: the
// settings that load (whole or in part) are saved, loaded and saved again,
// and the two saves must be identical bytes. And a file that reads whole,
// cut short anywhere, gives each preference its value from the whole file
// or leaves it as it was: never a value the whole file does not hold.
#include <cstring>
#include <string>
#include <vector>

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

// Every preference's value, as bytes.
static std::vector<std::string> preferences()
{
    std::vector<std::string> v;
    for (int i = 0; i < APP_SETTING_COUNT; i++) {
        const AppSettingDesc& d = APP_SETTINGS[i];
        if (d.kind == SETTING_BOOL)
            v.push_back(*static_cast<const bool*>(d.value) ? "true" : "false");
        else if (d.kind == SETTING_FLOAT)
            v.emplace_back(static_cast<const char*>(d.value), sizeof(float));
        else
            v.push_back(*static_cast<const std::string*>(d.value));
    }
    return v;
}

static void loadDefaults()
{
    if (!loadAppSettingsFrom(s_defaults.c_str()))
        fuzzFail("the default settings do not load");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    loadDefaults();
    const std::vector<std::string> before = preferences();
    std::string in = fuzzWrite("in.json", data, size);
    if (in.empty())
        return 0;
    const bool whole = loadAppSettingsFrom(in.c_str());
    const std::vector<std::string> full = preferences();
    const std::string first = fuzzDir() + "/first.json", second = fuzzDir() + "/second.json";
    if (!saveAppSettingsTo(first.c_str()))
        fuzzFail("loaded settings could not be saved");
    loadDefaults();
    if (!loadAppSettingsFrom(first.c_str()))
        fuzzFail("saved settings do not load", fuzzRead(first));
    if (!saveAppSettingsTo(second.c_str()))
        fuzzFail("reloaded settings could not be saved");
    const std::string a = fuzzRead(first), b = fuzzRead(second);
    if (a != b)
        fuzzFail("save, load and save again changed the file", "--- first\n" + a + "\n--- second\n" + b);

    if (!whole)
        return 0;
    for (int k = 1; k <= 8; k++) {
        const size_t cut = size * (size_t)k / 9;
        if (cut == 0 || cut >= size)
            continue;
        const std::string part = fuzzWrite("part.json", data, cut);
        loadDefaults();
        (void)loadAppSettingsFrom(part.c_str());
        const std::vector<std::string> got = preferences();
        for (size_t i = 0; i < got.size(); i++)
            if (got[i] != before[i] && got[i] != full[i])
                fuzzFail("a file cut short gave a value the whole file does not hold",
                         std::string(APP_SETTINGS[i].key) + " from the first " + std::to_string(cut) + " bytes");
    }
    return 0;
}
