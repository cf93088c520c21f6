// The morph settings and the last morph target.
#include "scene/morph_snapshot.h"

float g_morphDuration = 2.0f;
bool g_lockPostFX = false;
MorphSnapshot g_lastMorphTarget;
bool g_hasLastMorphTarget = false;
