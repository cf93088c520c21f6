// The 21 built-in scenes: their table, the snapshot each one makes and the
// undoable apply to the live scene.
#pragma once
#include "scene/morph_snapshot.h"

constexpr int FACTORY_PRESET_COUNT = 21;
constexpr int FACTORY_MAX_LAYERS = 8;

// One layer of a factory row: the basic settings, each copied into the
// LayerState field of the same name; every other field of the layer is 0.
struct FactoryLayer {
    int type; // pattern type id
    float freq, amp;
    float r, g, b;    // layer colour
    float r2, g2, b2; // second (gradient) colour
    int blendMode;    // blend mode index; outside 0..17 applies as 0
    float mirrors, tiles;
    bool fill, invert, useGradient;
    float threshold, refract, reflect, dispersion, fade, petals, rotation, modStrength;
    int modMode, shapeVariant;
};

struct FactoryPreset {
    const char* name;        // display name
    const char* description; // one line for the library
    float zoom, gain;
    int layerCount;                          // 1..8 (the table uses 1..3)
    FactoryLayer layers[FACTORY_MAX_LAYERS]; // rows at and beyond layerCount are all zero
};

extern const FactoryPreset FACTORY_PRESETS[FACTORY_PRESET_COUNT];
extern int selectedPresetIdx; // factory preset applied last, -1 none

// Layer j of a factory row as a whole record: zero, then enabled, gateTarget 1,
// homeFreq 1, size 0.5, alpha 1, iter 64 and the row's settings.
void factoryLayerToState(const FactoryLayer& row, LayerState& out);

// Factory preset 0..20 as a snapshot: its layers, zoom and gain, centre 0, the
// post record of a full load's defaults, layers past its count all zero.
// False (s untouched) for any other index.
bool factoryPresetToSnapshot(int index, MorphSnapshot& s);

// Apply factory preset 0..20 to the live scene as one undoable edit: view,
// layer count and the preset's layers (which keep their own engine
// resources), then it becomes the last morph target. The post record, the
// layers past the new count, modulation and a running morph or timeline stay
// as they are. Any other index does nothing.
void applyPreset(int index);
