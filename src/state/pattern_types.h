// KESTA: pattern types, blend modes and beat divisions.
#pragma once

#include "state/layer_types.h"

struct PatternTypeInfo {
    const char* name; // shown in pickers and debug output
    int id;           // the value of LayerState::type
};

struct BeatDiv {
    const char* label;
    float beats; // length of one cycle in beats
};

constexpr int PATTERN_TYPE_COUNT = 49;
constexpr int BLEND_MODE_COUNT = 18;
constexpr int BEAT_DIV_COUNT = 14;
constexpr int RAND_SAFE_TYPE_COUNT = 32;

// Pattern types in picker order. Ids missing here (e.g. 21..23, 81) are still
// valid types.
extern const PatternTypeInfo PATTERN_TYPES[PATTERN_TYPE_COUNT];
// Blend-mode names by LayerState::blendMode; 0 "Add" is the default.
extern const char* const BLEND_MODES[BLEND_MODE_COUNT];
// Beat divisions of tempo-synced control slots.
extern const BeatDiv BEAT_DIVS[BEAT_DIV_COUNT];
// Pattern type ids the randomizer draws from.
extern const int RAND_SAFE_TYPES[RAND_SAFE_TYPE_COUNT];

// Name of the first PATTERN_TYPES entry with this id, or nullptr.
const char* findPatternName(int id);
// Same, but "unknown" for an id not in the table.
const char* getPatternName(int id);
// The name a performer sees for any type id: the picker's name, else the
// name of a type the engines render without a picker entry, else "type N".
const char* patternDisplayName(int id);
// Picker index of the id in PATTERN_TYPES, or -1.
int patternTypeIndex(int id);
// Blend-mode name, or "unknown" for an index outside 0..17.
const char* blendModeName(int index);
// Beats per cycle of a division; an index outside 0..13 counts as 1 beat.
float beatDivBeats(int index);
