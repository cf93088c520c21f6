// MIDI input: devices, bindings, learn and the MIDI window contents.
#pragma once

extern bool g_midiInitialized;
extern int g_midiDeviceCount;
extern int g_midiOpenDevice; // -1 when none is open

void midiInit();
void midiProcess();
void midiShutdown();
void DrawMidiSettings();
