// Factory presets stand-in: no factory table is built in yet.
#include "scene/presets.h"

#include <cstdio>

int selectedPresetIdx = -1;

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
