// Preset packs: named lists of preset keys in "packs/packs.json".
#pragma once
#include <map>
#include <string>
#include <vector>

struct PresetPack {
    std::string name;
    std::string created;
    std::vector<std::string> presets;
};

extern std::map<std::string, PresetPack> g_presetPacks;
extern std::string g_packDir;        // "packs"
extern std::string g_packFilter;     // current pack filter of the browser

bool savePacksToFile();
bool loadPacksFromFile();
