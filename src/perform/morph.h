// Morphing between whole scenes.
#pragma once
#include "scene/morph_snapshot.h"

extern bool g_morphActive;
extern float g_morphProgress;        // 0..1
extern float g_morphDuration;        // seconds
extern bool g_lockPostFX;            // loads and morphs leave `post` alone
extern MorphSnapshot g_lastMorphTarget;
extern bool g_hasLastMorphTarget;

// Copy the live scene into out.
void snapshotMorphSource(MorphSnapshot& out);
// Write a scene into the live state at once (all 16 layers keeping their own
// engine resources, the post record, layer count and view) and sync the
// layers in use.
void morphApplyScene(const MorphSnapshot& s);
void startMorph(const MorphSnapshot& target);
void processMorph();
