// Preset pack store stand-in: the store is empty; reading and writing
// "packs.json" is not available yet.
#include "library/packs.h"

std::map<std::string, PresetPack> g_presetPacks;
std::string g_packDir = "packs";
std::string g_packFilter;

bool savePacksToFile() { return false; }
bool loadPacksFromFile() { return false; }
