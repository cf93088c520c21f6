// A fresh scene for the control-panel tests: default layers, empty histories,
// no locks, links, slots or MIDI bindings, default view.
#pragma once

#include "engines/code_layer.h"
#include "perform/mutation_lab.h"
#include "state/ubo.h"
#include "scene/settings.h"
#include "state/control_slots.h"
#include "state/dance.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/post_params.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "input/midi.h"
#include "ui/panels.h"

inline void uiTestResetScene(int count = 1)
{
    // Every layer is reset, not just the first count, so a test that raises layerCount later finds
    // defaults there. The count must not exceed MAX_LAYERS, as the loop below indexes layers with
    // it.
    for (int i = 0; i < MAX_LAYERS; i++) {
        initDefaultLayer(i);
        g_labLocked[i] = 1;
        g_danceState[i] = DanceState();
    }
    layerCount = count;
    for (int i = 0; i < count; i++)
        layers[i].enabled = true;
    selectedLayer = 0;
    soloLayer = -1;
    // Taken after the loop above has enabled the layers, so with a count of at least 1 the default
    // state is that of an enabled layer; with 0 it keeps what initDefaultLayer set.
    g_defaultLayerState = layers[0];
    post = PostParams();
    g_undoStack.clear();
    g_redoStack.clear();
    g_lastUndoSaveTime = -100.0f;
    g_controlSlots.clear();
    g_lockedParams.clear();
    g_modLinks.clear();
    g_paramToMidiCC.clear();
    g_midiBindings.clear();
    g_midiLearnMode = false;
    g_midiLearnTarget.clear();
    g_controlPanelLocked = false;
    g_controlImmediateStart = true;
    fineControlAmount = 0.1f;
    g_currentLayer = 0;
    viewStateReset();
    KestaUI::jogCloseEntries();
    cardCloseEntries();
}
