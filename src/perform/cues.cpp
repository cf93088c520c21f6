// Cue slots: ten stored scenes, recalled with a morph or at once.
#include "perform/cues.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

#include "perform/morph.h"
#include "state/undo.h"
#include "state/view_state.h"

// Holds the cue slots and moves whole scenes between them and the live one through the morph
// engine's snapshot and apply functions. A slot is recalled only while occupied; a slot number out
// of range does nothing.
CueSlot g_cueSlots[CUE_SLOT_COUNT];
int g_lastRecalledCue = -1;
bool g_showCuePanel = false;

static bool validSlot(int slot) { return slot >= 0 && slot < CUE_SLOT_COUNT; }

void cueInit()
{
    for (CueSlot& c : g_cueSlots) {
        c.occupied = false;
        c.name[0] = 0;
        c.storeTime = 0.0f;
    }
    g_lastRecalledCue = -1;
}

void cueStore(int slot)
{
    if (!validSlot(slot))
        return;
    CueSlot& c = g_cueSlots[slot];
    snapshotMorphSource(c.snapshot);
    c.occupied = true;
    c.storeTime = sceneClockSeconds();
    // Storing again keeps the name the slot has. cueClear empties it, so the next store makes the
    // default, such as "Cue 3" for slot 3.
    if (!c.name[0])
        snprintf(c.name, sizeof(c.name), "Cue %d", slot);
}

void cueClear(int slot)
{
    if (!validSlot(slot))
        return;
    // The snapshot itself stays in memory, but cueRecall refuses it while occupied is false.
    g_cueSlots[slot].occupied = false;
    g_cueSlots[slot].name[0] = 0;
}

void cueClearAll()
{
    for (int i = 0; i < CUE_SLOT_COUNT; i++)
        cueClear(i);
}

void cueRename(int slot, const char* name)
{
    if (!validSlot(slot) || !name)
        return;
    snprintf(g_cueSlots[slot].name, sizeof(g_cueSlots[slot].name), "%s", name);
}

void cueRecall(int slot, bool instant)
{
    if (!validSlot(slot) || !g_cueSlots[slot].occupied)
        return;
    pushUndoStateImmediate();
    g_lastRecalledCue = slot;
    const MorphSnapshot& s = g_cueSlots[slot].snapshot;
    if (instant)
        morphApplyScene(s); // the whole scene, post record included, at once
    else
        startMorph(s);
    g_lastMorphTarget = s;
    g_hasLastMorphTarget = true;
}
