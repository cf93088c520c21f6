// Randomize, mutate and the visibility guard.
//
// Every draw comes from the 15-bit generator (state/random.h): the callers
// seed it (the Mutation Lab and the menu from the millisecond clock), so the
// same seed gives the same layers on every platform. The Mutation Lab's keep
// flags and intensity (perform/mutation_lab.h) are read here.
#pragma once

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
