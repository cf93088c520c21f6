// User presets, quicksaves and the factory presets.
#pragma once
#include <string>
#include <vector>
#include "scene/morph_snapshot.h"

struct UserPreset {
    std::string filename;    // file name with ".json"
    std::string displayName;
    std::string comment;
};

constexpr int FACTORY_PRESET_COUNT = 21;

extern std::string g_presetDir;     // "presets"
extern std::string g_quicksaveDir;  // "presets/quicksaves"
extern std::vector<UserPreset> g_userPresets;
extern std::vector<UserPreset> g_quicksaves;
extern bool g_presetDirScanned;     // the lists are current
extern int selectedPresetIdx;       // factory preset applied last, -1 none

void scanPresetDirs();
// Apply factory preset 0..20 to the live scene; other indices do nothing.
void applyPreset(int index);
// Factory preset as a snapshot; false (s untouched) for a bad index.
bool factoryPresetToSnapshot(int index, MorphSnapshot& s);
