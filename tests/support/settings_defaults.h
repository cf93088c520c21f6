// Puts every preference of the settings file back to its value before any
// file is read, so tests that change them leave nothing behind.
#pragma once

#include "engines/msdf_text.h"
#include "input/midi.h"
#include "perform/morph.h"
#include "scene/settings.h"
#include "state/control_slots.h"
#include "ui/debug_overlay.h"

inline void resetAppSettingsForTest()
{
    g_warmupShadersOnStartup = true;
    autoQuality = true;
    g_useMSDF = false;
    g_fontDir = "fonts";
    fineControlAmount = 0.1f;
    g_controlImmediateStart = true;
    g_controlPanelLocked = false;
    g_morphDuration = 2.0f;
    g_lockPostFX = false;
    g_midiChosenDevice.clear();
}
