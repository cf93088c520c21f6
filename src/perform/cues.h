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
void cueRecall(int slot, bool instant);
void DrawCuePanel();
