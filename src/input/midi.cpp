// MIDI input stand-in: no device back end yet; start-up reports no devices
// and goes on.
#include "input/midi.h"

#include <cstdio>

#include <imgui.h>

bool g_midiInitialized = false;
int g_midiDeviceCount = 0;
int g_midiOpenDevice = -1;

void midiInit()
{
    g_midiDeviceCount = 0;
    g_midiOpenDevice = -1;
    printf("[MIDI] No MIDI input devices found\n");
    g_midiInitialized = true;
}

void midiProcess() {}

void midiShutdown()
{
    if (g_midiOpenDevice >= 0) {
        g_midiOpenDevice = -1;
        printf("[MIDI] Device closed\n");
    }
    g_midiInitialized = false;
}

void DrawMidiSettings()
{
    ImGui::TextUnformatted("No MIDI input devices.");
    ImGui::TextDisabled("MIDI input is not available in this build yet.");
}
