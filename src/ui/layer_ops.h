// Layer list operations of the layers panel and the layer card: add,
// duplicate, delete and move. Each keeps everything that belongs to a layer
// with it: the record with its GL names, its uniform-block slot, its lab
// lock, the per-layer engine slots (dance, code layer, MilkDrop, curve and
// oscilloscope targets, reference phases), the control slots that drive
// its fields, and its parameter locks, links and MIDI bindings. None of
// them pushes an undo snapshot: the caller does, first.
#pragma once

// The selection names a layer in use (0 <= selectedLayer < layerCount):
// what the selection's Duplicate and Reset need. False with no layers, as
// after loading a scene whose "layers" array is empty.
bool layerOpsSelectedInUse();

// Appends a default layer (switched off) at index layerCount. False at 16.
bool layerOpsAdd();

// Appends a copy of layer src at index layerCount: the record, its uniform
// slot and lab lock. The copy gets resources of its own (image and skin are
// loaded again from their paths, text is rebuilt), never the source's GL
// names, and its own copy of the code-layer text, MilkDrop selection and
// dance state. The selection does not change. False when 16 layers exist or
// src is not in use.
bool layerOpsDuplicate(int src);

// Deletes layer i (only while more than one layer exists): releases its
// resources (a GL name another record still holds is only dropped), moves
// the layers above it one place down with their slots, drops the control
// slots of the deleted layer and re-points the others, fixes solo and
// selection. False when refused.
bool layerOpsDelete(int i);

// Swaps layers a and b (both in use) with everything that belongs to them.
// Solo and selection are left to the caller.
bool layerOpsSwap(int a, int b);

// Moves layer s to position t (both in use, s != t), shifting the layers in
// between by one with everything that belongs to them; the solo stays on
// its layer (a soloed s goes with it to t); the selection becomes t; every
// layer in use is synced. False when refused (nothing changes).
bool reorderLayers(int s, int t);
// Where the solo index goes when layer s moves to t (-1 stays -1).
int reorderSoloIndex(int solo, int s, int t);

// The panel's Move Up (dir -1) / Move Down (dir +1) of the selected layer:
// swap with the neighbour, solo follows its layer, the selection travels,
// every layer in use is synced. False when the move is not possible.
bool layerOpsMoveSelected(int dir);
