// Ten cue slots of whole scenes.
#pragma once
#include "scene/morph_snapshot.h"

constexpr int CUE_SLOT_COUNT = 10;

struct CueSlot {
    bool occupied = false;
    MorphSnapshot snapshot;
    char name[64] = {};
    float storeTime = 0.0f;
};

extern CueSlot g_cueSlots[CUE_SLOT_COUNT];
extern int g_lastRecalledCue; // -1 none
extern bool g_showCuePanel;

void cueInit();
void cueStore(int slot);
void cueClear(int slot);
void cueClearAll();
// Gives the slot a new display name (at most 63 characters kept).
void cueRename(int slot, const char* name);
// Pushes one undo entry, then replaces the live scene at once (instant: all
// 16 layers keeping their engine objects, the post record whatever the post
// lock says, count and view) or morphs to the slot; either way the slot
// becomes the last morph target. An empty slot does nothing.
void cueRecall(int slot, bool instant);
