// Morphing between whole scenes.
//
// A morph carries the live scene to a target snapshot: floats glide on an
// eased curve, frequencies geometrically, discrete settings switch half way,
// and a layer that changes type or blend mode dims through the switch. Each
// LayerState field follows one rule; the rules are built once from the layer
// field table and the name lists in morph.cpp.
//
// Driving a morph:
//  - startMorph(target): from the live scene, over g_morphDuration seconds
//    (read every step), stepped by processMorph on the morph clock.
//  - startMorphTimed(target, seconds): the same with a fixed length.
//  - morphBeginExternal(from, to) + morphSetProgress(p): the caller sets
//    the raw progress itself; processMorph leaves it alone. (The timeline's
//    morphs are its own blend, tlInterpolateAndApply, not this engine.)
//  - morphStop() or clearing g_morphActive ends a morph where it stands.
#pragma once
#include "scene/morph_snapshot.h"

extern bool g_morphActive;
extern float g_morphProgress;       // raw progress 0..1 of the running morph, 0 when idle
extern float g_morphStartTime;      // seconds on the morph clock when it started
extern MorphSnapshot g_morphSource; // the scene when the morph started
extern MorphSnapshot g_morphTarget; // the scene it goes to

// The clock of the morph, in seconds. Default: the scene clock. Tests
// install their own; nullptr restores the default.
typedef float (*MorphClockFn)();
void morphSetClock(MorphClockFn clock);

// Cubic ease-in-out: 4x^3 below 0.5, else 1 - (2 - 2x)^3 / 2.
float morphEase(float x);

// Copy the live scene into out.
void snapshotMorphSource(MorphSnapshot& out);
// Write a scene into the live state at once (all 16 layers keeping their own
// engine resources, the post record, layer count and view) and sync the
// layers in use.
void morphApplyScene(const MorphSnapshot& s);

// Begin a morph from the live scene to target. No undo entry.
void startMorph(const MorphSnapshot& target);
// As startMorph, lasting `seconds` whatever g_morphDuration says (<= 0 ends
// at the first step).
void startMorphTimed(const MorphSnapshot& target, float seconds);
// Begin a morph between two given scenes that the caller steps with
// morphSetProgress; processMorph does not advance it.
void morphBeginExternal(const MorphSnapshot& from, const MorphSnapshot& to);
// Write the running morph's state at raw progress p (clamped to 0..1) into
// the live scene; at 1 the target is copied in whole and the morph ends.
// Nothing when no morph runs.
void morphSetProgress(float p);
// One clocked step (the main loop, once a frame while the scene runs).
void processMorph();
// End a running morph where it stands (no end copy).
void morphStop();

// The rule a layer field follows ("freq" -> MORPH_GEOMETRIC, ...), for tests
// and tools; MORPH_UNTOUCHED for unknown names.
enum MorphRule : unsigned char {
    MORPH_UNTOUCHED,   // not written during the morph; the end copy sets it
    MORPH_GEOMETRIC,   // exp of the interpolated logs, ends raised to 0.001
    MORPH_LINEAR,      // S + (T - S) t
    MORPH_INTEGER,     // linear in float, truncated
    MORPH_SWITCH_HALF, // T from t >= 0.5
    MORPH_TYPE_BLOCK,  // T once t > 0.5
    MORPH_LATE_SWITCH, // live value until t > 0.5, then T
    MORPH_TARGET,      // T at once
    MORPH_CAPPED,      // linear, held below 0.95 x the interpolated guilloR
};
MorphRule morphFieldRule(const char* field);
// Names in the rule lists that match no layer field (a renamed field);
// empty when the lists and the field table agree.
int morphUnknownRuleNames(const char** first = nullptr);
// Post fields interpolated by a morph (the others wait for the end copy).
bool morphPostFieldBlends(const char* field);
