// The morph settings that scene files and the settings file keep, and the
// scene the last load or recall went to (what a morph back returns to). The
// whole-scene record itself lives with the other records in state.
#pragma once
#include "state/morph_snapshot.h"

extern float g_morphDuration; // seconds
extern bool g_lockPostFX;     // loads and morphs leave `post` alone
extern MorphSnapshot g_lastMorphTarget;
extern bool g_hasLastMorphTarget;
