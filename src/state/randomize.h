// Randomize, mutate and the visibility guard.
#pragma once

// Reset layer i to its defaults (keeping its image and skin), enable it and
// randomise it; blend Add with forceAdd. Syncs the layer.
void randomizeLayer(int i, bool forceAdd);
// Bounded random changes scaled by the Mutation Lab intensity. Syncs the layer.
void mutateLayer(int i);
// At least one enabled layer, one of them Add, no enabled layer below 0.2 alpha.
void ensureVisibility();
