// The MIDI window: device choice, controller mode, faders, buttons and CC
// bindings, sensitivity, the message monitor, controller profiles, the
// built-in layouts, per-control knob behaviour and button learning.
#pragma once

#include <imgui.h>

// What the last DrawMidiSettings frame showed, with the centres of its main
// controls (for tests and automation).
struct MidiPanelFrame {
    bool drawn;              // the content was drawn
    const char* deviceLabel; // the device combo's text
    bool saveForDevice;      // "Save for Device" was offered
    ImVec2 nameField, saveButton, applyButton, buttonsHeader;
    ImVec2 removeButton[64]; // "X##btn%d" of the first 64 buttons (header open)
};
const MidiPanelFrame& midiPanelLastFrame();

// Draws the window's content (the caller opens the window).
void DrawMidiSettings();
// DrawMidiSettings while g_showMidiPanel is set.
void DrawMidiPanel();
