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
    const char* name;      // field name
    const char* key;       // scene key (the name unless the table says otherwise)
    LayerFieldKind kind;
    uint16_t flags;        // LayerFieldFlags
    uint32_t offset;       // byte offset inside LayerState
    uint16_t count;        // elements of an array, capacity of a text, 1 otherwise
    uint16_t elemSize;     // bytes per element (1 for text)
    double def;            // default of a scalar (element 0 of an array)
    const double* defs;    // per-element defaults of an array, else nullptr
    const char* defText;   // default of a text, else nullptr
};

inline constexpr int LAYER_FIELD_COUNT = 0
#define LF(kind, name, def, flags) + 1
#define LFA(kind, name, count, flags, ...) + 1
#define LFT(name, cap, def, flags) + 1
#include "state/layer_fields.inl"
    ;

extern const LayerFieldDesc LAYER_FIELDS[LAYER_FIELD_COUNT];

// The descriptor of a field by name (exact, case-sensitive), or nullptr.
const LayerFieldDesc* layerFieldFind(const char* name);

// Address of element `index` of a field inside a record.
inline void* layerFieldPtr(LayerState& l, const LayerFieldDesc& d, int index = 0) {
    return reinterpret_cast<unsigned char*>(&l) + d.offset + (size_t)index * d.elemSize;
}
inline const void* layerFieldPtr(const LayerState& l, const LayerFieldDesc& d, int index = 0) {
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
