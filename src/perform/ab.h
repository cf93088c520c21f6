// A/B compare of two scenes.
#pragma once
#include "scene/morph_snapshot.h"

struct ABState {
    MorphSnapshot a;
    MorphSnapshot b;
    bool hasA = false;
    bool hasB = false;
    char active = 'A';
};

extern ABState g_ab;

void abToggle();
void abClear();
