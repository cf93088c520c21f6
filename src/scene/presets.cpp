// User presets, quicksaves and factory presets stand-in: the folders are
// named, the lists stay empty and no factory table is built in yet.
#include "scene/presets.h"

#include <cstdio>

std::string g_presetDir = "presets";
std::string g_quicksaveDir = "presets/quicksaves";
std::vector<UserPreset> g_userPresets;
std::vector<UserPreset> g_quicksaves;
bool g_presetDirScanned = false;
int selectedPresetIdx = -1;

void scanPresetDirs()
{
    g_userPresets.clear();
    g_quicksaves.clear();
    g_presetDirScanned = true;
}

void applyPreset(int index)
{
    if (index < 0 || index >= FACTORY_PRESET_COUNT)
        return;
    printf("[Preset] Factory preset %d is not available in this build yet\n", index);
}

bool factoryPresetToSnapshot(int index, MorphSnapshot& s)
{
    (void)index;
    (void)s;
    return false;
}
