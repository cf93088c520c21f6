// Mutation Lab: randomise, mutate and shuffle the layers the performer has
// not locked, add random layers. Every action that changes layers pushes one
// undo entry, seeds the 15-bit generator from the program clock and ends with
// ensureVisibility; the lock and on/off toggles do neither.
#pragma once

#include "state/randomize.h" // the keep flags and the intensity the window sets

extern int g_labNewCount;   // layers "+ N Random Layers" adds, 1..8 (3 at start)
extern int g_labLocked[16]; // 0 open, 1 lab-locked, 2 fully locked
extern bool g_showMutationLab;

// The layers in use: layerCount kept within 0..16.
int labLayersInUse();
// Layer i (0..15) has lock entry 0.
bool labIsOpen(int i);
// Layers 0..layerCount-1 whose lock entry is 0.
int labOpenCount();
// No layer in use is open (also when no layer is in use).
bool labAllLocked();

// The window's actions (each a no-op where its button is disabled).
void labRandomizeUnlocked(); // every open layer; the first one blends with Add
void labMutateUnlocked();    // every open, enabled layer
void labAddRandomLayers();   // min(g_labNewCount, free slots) new open layers
enum LabShuffle { LAB_SHUFFLE_PALETTES, LAB_SHUFFLE_BLENDS, LAB_SHUFFLE_FREQS, LAB_SHUFFLE_TYPES };
void labQuickShuffle(LabShuffle what); // every open, enabled layer
void labRandomizeLayer(int i);         // the row's R button (open layers only)
void labMutateLayer(int i);            // the row's M button (open layers only)
// Keeps g_labNewCount within 1..free slots while a slot is free.
void labClampNewCount();
