// KESTA: layer defaults: a fresh layer, per-type adjustments, reset.
#pragma once

#include "state/layer_release.h"

// Layer i (0..15) gets the layer defaults: its engine resources are released
// (layerReleaseResources), the record is zero-filled and every default set,
// type 11 ("radial"), enabled only for layer 0; its code-layer record is
// initialised afresh and its uniform-block slot synced. An index outside
// 0..15 does nothing.
void initDefaultLayer(int i);

// As initDefaultLayer, but the layer keeps its loaded image, skin and rendered
// text (texture names, paths and sizes); for the randomizer, which re-rolls a
// layer without dropping the media the performer loaded. Everything else is
// released and reset as initDefaultLayer does.
void initDefaultLayerKeepMedia(int i);

// Sets the per-type default parameters of layer i for its current `type`. A
// pure function of the type: it writes a fixed set of fields and reads
// nothing else. Leaves the uniform-block sync to the caller.
void applyTypeDefaults(int i);

// Layer i back to its defaults while keeping `enabled`, `type`, `blendMode`
// and `collapsed`; applies the type's defaults; an IFS layer with the flame on
// asks the flame engine for a clear; syncs the slot.
void resetLayerKeepType(int i);

// (What layerReleaseResources lets go of: LayerReleaseMask, state/layer_release.h.)

// Releases the engine resources layer i holds, by asking each engine to free
// what it created for slot i. Run before a record is cleared, so nothing the
// layer held leaks. Names of 0 are skipped, so a zeroed record (start-up) is
// a no-op. Copies of a record (undo, morph, cues, A/B, duplicate, records
// moved down on delete) carry the same GL names without owning them: a name
// that another layer record also holds is only dropped from this record,
// never deleted, and the engines delete only what they created. The record's
// released resource names read 0 afterwards.
void layerReleaseResources(int i, unsigned what = LAYER_RELEASE_ALL);

// Layer i's video decoder and its creature targets belong to layers above the
// record: they register what frees them (layerReleaseResources calls it for
// LAYER_RELEASE_VIDEO and with LAYER_RELEASE_ENGINES; nullptr: nothing).
void layerDefaultsSetVideoReleaseHook(void (*fn)(int layer));
void layerDefaultsSetCreatureReleaseHook(void (*fn)(int layer));
