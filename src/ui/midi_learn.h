// MIDI learn and CC binding state as the jog sliders see it: the armed learn
// target, the binding of each parameter path, and the removal of a binding.
// The MIDI input component reads and writes the same globals when a
// controller message arrives.
#pragma once
#include <functional>
#include <map>
#include <string>

// The binding of one CC key (channel x 128 + controller).
struct MidiBinding {
    std::string target; // parameter path "%d:%s"
    float min = 0.0f;   // range the controller's motion maps onto
    float max = 1.0f;
};

extern bool g_midiLearnMode;          // a CC learn is armed
extern std::string g_midiLearnTarget; // parameter path the armed learn binds
// CC key -> binding; one binding per key.
extern std::map<int, MidiBinding> g_midiBindings;
// Parameter path -> the key it was last bound to. Lookups by const char* do
// not allocate.
extern std::map<std::string, int, std::less<>> g_paramToMidiCC;

// Removes the CC binding of the path "%d:%s" of layer and name: when the path
// is bound, the binding under its key and then the path's entry are erased;
// otherwise nothing happens.
void clearMidiBinding(int layer, const char* name);
