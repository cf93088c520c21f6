// KESTA: run-time description of the layer field table.
//
// LAYER_FIELDS lists every LayerState field in declaration order with its
// scene key, kind, offset, element count, defaults and scene flags. The scene
// writer and readers, morph, the tests and anything else that walks a layer
// generically use it instead of naming fields one by one.
#pragma once
#include <cstddef>
#include <cstdint>
#include "state/layer_state.h"

enum LayerFieldKind : uint8_t {
    LFK_BOOL,   // bool; the scene file writes true/false
    LFK_FLAG,   // one byte 0/1; the scene file writes a number
    LFK_INT,    // int
    LFK_FLOAT,  // float
    LFK_WHOLE,  // float written rounded to a whole number
    LFK_TEXT,   // zero-terminated char array (count = capacity)
    LFK_GLNAME, // unsigned GL object name, 0 for none
};

struct LayerFieldDesc {
    const char* name; // field name
    const char* key;  // scene key (the name unless the table says otherwise)
    LayerFieldKind kind;
    uint16_t flags;      // LayerFieldFlags
    uint32_t offset;     // byte offset inside LayerState
    uint16_t count;      // elements of an array, capacity of a text, 1 otherwise
    uint16_t elemSize;   // bytes per element (1 for text)
    double def;          // default of a scalar (element 0 of an array)
    const double* defs;  // per-element defaults of an array, else nullptr
    const char* defText; // default of a text, else nullptr
};

inline constexpr int LAYER_FIELD_COUNT = 0
#define LF(kind, name, def, flags) +1
#define LFA(kind, name, count, flags, ...) +1
#define LFT(name, cap, def, flags) +1
#include "state/layer_field_table.inl"
    ;

extern const LayerFieldDesc LAYER_FIELDS[LAYER_FIELD_COUNT];

// The descriptor of a field by name (exact, case-sensitive), or nullptr.
const LayerFieldDesc* layerFieldFind(const char* name);

// Address of element `index` of a field inside a record.
inline void* layerFieldPtr(LayerState& l, const LayerFieldDesc& d, int index = 0)
{
    return reinterpret_cast<unsigned char*>(&l) + d.offset + (size_t)index * d.elemSize;
}
inline const void* layerFieldPtr(const LayerState& l, const LayerFieldDesc& d, int index = 0)
{
    return reinterpret_cast<const unsigned char*>(&l) + d.offset + (size_t)index * d.elemSize;
}

// Numeric value of element `index` of a non-text field (bool/flag as 0/1 or
// the stored byte, GL names as numbers). Text fields give 0.
double layerFieldGet(const LayerState& l, const LayerFieldDesc& d, int index = 0);
// Stores v into element `index` of a non-text field, converted to its kind
// (int truncates toward zero, bool is v != 0, flag stores the byte). Text
// fields are left alone.
void layerFieldSet(LayerState& l, const LayerFieldDesc& d, double v, int index = 0);
// Copies text into a text field, truncated to its capacity and terminated.
void layerFieldSetText(LayerState& l, const LayerFieldDesc& d, const char* text);

// Gives every field of `l` its table default (padding bytes are not touched;
// callers that need whole-record equality clear the record first). The
// custom waveform gets its sine period.
void layerApplyFieldDefaults(LayerState& l);

// ---- scene-file keys of a layer object ------------------------------------------

// When the writer puts a member into the layer object (see layer_scene_keys.inl).
enum LayerKeyWhen : uint8_t {
    LKW_ALWAYS,
    LKW_TYPE80,   // layer type 80
    LKW_OSCFILE,  // oscilloscope file path not empty
    LKW_IMAGE,    // image path not empty
    LKW_VIDEO,    // type 33 and the layer's decoder slot holds a file
    LKW_CHROMA,   // as LKW_VIDEO, and the chroma key is on
    LKW_BEATSYNC, // as LKW_VIDEO, and videoBeatSync above 0
    LKW_SKIN,     // skin path not empty
    LKW_MILKDROP, // written by the MilkDrop slot (type 53)
    LKW_CODE,     // written from the code layer's record (type 50)
    LKW_NEVER,    // read from older files, never written
};

// Reading rules of a key beyond its kind.
enum LayerKeyFlags : uint8_t {
    LKF_NO_MORPH = 1 << 0,   // not read by the morph-target load (the field stays 0)
    LKF_MORPH_FREQ = 1 << 1, // morph-target default is the "freq" just read
    LKF_SUBTYPE = 1 << 2,    // 0..9 stored as they are, anything else (absent too) 6
    LKF_TYPE100 = 1 << 3,    // read for layers of type 100 only
    LKF_NONEMPTY = 1 << 4,   // a text taken only when not empty
    LKF_OLD_SKY = 1 << 5,    // sky mode kept in the file's older numbering
};

struct LayerSceneKey {
    const char* key;      // member name in the layer object
    const char* olderKey; // key of older files read in its place, or nullptr
    const char* field;    // LayerState field (array name for an element), or nullptr
    int index;            // element of an array field, else 0
    int offset;           // byte offset of the value in LayerState, -1 without field
    uint16_t capacity;    // bytes of a text field, else 0
    LayerFieldKind kind;  // form in the file (LFK_BOOL .. LFK_TEXT)
    LayerFieldKind store; // storage of the field (a FLAG key may fill a bool)
    LayerKeyWhen when;    // the writer's condition
    uint8_t flags;        // LayerKeyFlags
    double def;           // default of the full load
    double morphDef;      // default of the morph-target load
    const char* defText;  // default of a text, else nullptr
};

inline constexpr int LAYER_SCENE_KEY_COUNT = 0
#define LK(kind, key, field, when, def, mdef, flags) +1
#define LKI(kind, key, field, index, when, def, mdef, flags) +1
#define LKA(kind, key, field, when, def, mdef, flags, older) +1
#define LKT(key, field, when, def, flags) +1
#define LKV(kind, key, when, flags) +1
#include "state/layer_scene_keys.inl"
    ;

// Every member of a layer object in writing order, then the keys of older
// files (when == LKW_NEVER).
extern const LayerSceneKey LAYER_SCENE_KEYS[LAYER_SCENE_KEY_COUNT];

// The row of a key (exact, case-sensitive), or nullptr.
const LayerSceneKey* layerSceneKeyFind(const char* key);
