// MIDI learn and CC binding state shared by the sliders and MIDI input.
#include "ui/midi_learn.h"

#include "state/param_paths.h"

bool g_midiLearnMode = false;
std::string g_midiLearnTarget;
std::map<int, MidiBinding> g_midiBindings;
std::map<std::string, int, std::less<>> g_paramToMidiCC;

void clearMidiBinding(int layer, const char* name)
{
    char path[PARAM_PATH_SIZE];
    paramPath(path, sizeof(path), layer, name ? name : "");
    auto it = g_paramToMidiCC.find(path);
    if (it == g_paramToMidiCC.end())
        return;
    g_midiBindings.erase(it->second);
    g_paramToMidiCC.erase(it);
}
