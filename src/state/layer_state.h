// KESTA: the layer settings record and the 16 live layers.
//
// LayerState is plain data: copied with a byte copy (undo, morph, cues, A/B,
// timeline, duplicate), zero-filled and then given its defaults by
// initDefaultLayer (layer_defaults.h). It never owns heap memory. The GL
// object names it holds (text, image, skin, creature, De Bruijn) belong to the
// engines that created them: a copy of a record carries the names without
// owning them, and only the creating engine deletes an object.
//
// The fields, their order, kinds and defaults come from one table,
// layer_field_table.inl; layer_fields.h describes it at run time.
#pragma once
#include <cstdint>
#include <type_traits>

#include "state/layer_types.h"

// Storage type of each field kind of the table.
#define LF_CTYPE_BOOL bool
#define LF_CTYPE_FLAG uint8_t
#define LF_CTYPE_INT int
#define LF_CTYPE_FLOAT float
#define LF_CTYPE_WHOLE float
#define LF_CTYPE_GLNAME unsigned int

// Scene-file flags of a field (the last column of the table).
enum LayerFieldFlags : uint16_t {
    LF_UNSAVED = 0,       // run-time state, card state, caches, GL names
    LF_SAVED = 1 << 0,    // written and read by the scene file under its key
    LF_LOADONLY = 1 << 1, // read from older files under its key, never written
    LF_INDEXED = 1 << 2,  // array whose scene keys are "name0", "name1", ...
    LF_SINE = 1 << 3,     // array whose default is one sine period (by code)
};

struct LayerState {
#define LF(kind, name, def, flags) LF_CTYPE_##kind name;
#define LFA(kind, name, count, flags, ...) LF_CTYPE_##kind name[count];
#define LFT(name, cap, def, flags) char name[cap];
#include "state/layer_field_table.inl"
};

static_assert(std::is_trivially_copyable_v<LayerState>, "LayerState is copied byte for byte");
static_assert(std::is_standard_layout_v<LayerState>, "field offsets must be well defined");

constexpr int MAX_LAYERS = 16;

extern LayerState layers[MAX_LAYERS];  // the scene's layers; the first layerCount are in use
extern int layerCount;                 // layers in use, 1..16 (initially 1)
extern int selectedLayer;              // layer shown in the editor (initially 0)
extern int soloLayer;                  // soloed layer, -1 for none
extern LayerState g_defaultLayerState; // copy of layer 0 after start-up; slider reset values
