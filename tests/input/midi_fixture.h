// A fresh MIDI engine for one test: program-start tables, an empty queue,
// closed device, the injection backend with no devices, the profile folder
// in a temporary folder, a scene of default layers, and the timeline
// transport behind the MIDI buttons as at start-up.
#pragma once

#include <cstring>

#include "input/midi.h"
#include "perform/morph.h"
#include "perform/timeline.h"
#include "state/ubo.h"
#include "state/control_slots.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "support/temp_dir.h"

inline void midiTestReset(const TempDir& dir, int count = 1)
{
    midiCloseDevice();
    midiInInjectEnable(nullptr, 0);
    MidiMessage m;
    while (midiQueuePop(&m)) {
    }
    midiClearAllMappings();
    midiResetControlTables();
    for (int c = 0; c < 16; c++)
        g_midiChannelLayerBase[c] = 8 * c;
    for (MidiFader& f : g_midiFaders)
        f = MidiFader();
    memset(g_midiKnobBanks, 0, sizeof(g_midiKnobBanks));
    memset(g_midiParamPool, 0, sizeof(g_midiParamPool));
    for (int k = 0; k < 8; k++)
        g_midiKnobCCs[k] = 16 + k;
    g_midiControllerMode = 0;
    g_midiRelSensitivity = 0.01f;
    g_midiLearnMode = false;
    g_midiLearnTarget.clear();
    g_midiButtonLearnMode = false;
    g_midiButtonLearnAction = 0;
    g_midiButtonLearnParam = 0;
    g_midiActivity = 0.0f;
    g_midiLastDesc[0] = '\0';
    g_midiLastCC = g_midiLastValue = -1;
    g_midiMonitorEnabled = true;
    g_midiMonitorHead = g_midiMonitorCount = 0;
    g_midiMonitorTime = 0.0f;
    g_midiDebugLog = false;
    snprintf(g_midiProfileName, sizeof(g_midiProfileName), "Default (Mackie)");
    g_midiProfilePath[0] = '\0';
    g_midiProfileDirty = false;
    midiSetProfileDir((dir.str() + "/controllers/").c_str());
    midiSetTransportHook(tlMidiTransport);
    g_midiInitialized = true;

    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = count;
    for (int i = 0; i < count; i++)
        layers[i].enabled = true;
    selectedLayer = 0;
    soloLayer = -1;
    post = PostParams();
    gain = 1.0f;
    g_controlSlots.clear();
    g_lockedParams.clear();
    g_modLinks.clear();
    g_timelinePlaying = false;
    g_timelinePosition = 0.0f;
    g_timelineDuration = 30.0f;
    g_morphActive = false;
}

// Queues messages as the device callback would, then runs one frame.
inline void midiFeed(std::initializer_list<MidiMessage> msgs)
{
    for (const MidiMessage& m : msgs)
        midiQueuePush(m);
    midiProcess();
}
inline MidiMessage cc(int ch, int num, int value) { return {MIDI_MSG_CC, ch, num, value}; }
