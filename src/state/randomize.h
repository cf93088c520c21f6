// Randomize, mutate and the visibility guard.
//
// Every draw comes from the 15-bit generator (state/random.h): the callers
// seed it (the Mutation Lab and the menu from the millisecond clock), so the
// same seed gives the same layers on every platform. The keep flags and the
// intensity are the Mutation Lab's settings (its window sets them).
#pragma once

extern float g_mutateIntensity; // 0.05..0.5 (0.15 at start)
extern bool g_labKeepTypes;     // randomize keeps each layer's type
extern bool g_labKeepBlends;    // ... its blend mode
extern bool g_labKeepPalettes;  // ... its palette (randomize and mutate)
extern bool g_labKeepColors;    // ... its colours (randomize and mutate)

// Re-roll layer i: its defaults (keeping its loaded image, skin and rendered
// text), enabled, a random safe type, blend mode, frequency, amplitude, size,
// rotation, alpha, palette and colours, and type extras; baseLayer forces
// blend mode 0 ("Add") unless blend modes are kept. Syncs the layer.
void randomizeLayer(int i, bool baseLayer);
// Small random steps scaled by the Mutation Lab intensity, each clamped to
// its range. Callers pass enabled layers only. Syncs the layer.
void mutateLayer(int i);
// At least one enabled layer, one enabled layer blending with "Add", and no
// enabled layer below alpha 0.2. Syncs the layers it changes.
void ensureVisibility();
