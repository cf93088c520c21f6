// Dance automation: autonomous motion of a layer around captured base values.
//
// Around the base values captured when dance starts, a layer's rotation,
// offsets, amplitude, size and frequency (and for an "ifs" layer its three
// affine transforms) follow one of eight motion patterns, optionally coupled
// to the audio analysis, or switch between patterns with crossfades
// (pattern 8). Parameters locked under the card's slider labels stay put.
#pragma once
#include "state/layer_state.h"

struct DanceState {
    // captured base values
    float baseRotation = 0, baseOffX = 0, baseOffY = 0, baseAmp = 0, baseSize = 0, baseFreq = 0;
    // noise patterns: smoothed values, their targets, time of the next target
    float smoothed[6] = {}, targets[6] = {};
    float nextTargetTime = 0;
    // captured IFS transforms
    float baseIfsRot[3] = {}, baseIfsScl[3] = {}, baseIfsTx[3] = {}, baseIfsTy[3] = {}, baseIfsW[3] = {};
    // noise memory of the 15 IFS channels (next target time per transform)
    float ifsSmoothed[15] = {}, ifsTargets[15] = {}, ifsNextTargetTime[3] = {};
    // spring pattern
    float springVel[6] = {}, springPos[6] = {};
    float ifsSpringVel[15] = {}, ifsSpringPos[15] = {};
    float lastKickTime = -10; // last beat kick of the springs
    // impulse pattern
    float impulses[6] = {};
    float ifsImpulses[15] = {};
    float lastTriggerTime = -10; // last beat trigger of the impulses
    // random switching (pattern 8)
    int currentPattern = 0, nextPattern = -1;
    float switchTime = 0, interval = 0, crossfade = 0;
    bool valid = false; // base values captured
    float lastTime = 0; // scene time of the last update
    // The IFS channels keep their own kick and trigger times, so that the
    // beat reaches them in the same frame as the six main channels.
    float ifsLastKickTime = -10;
    float ifsLastTriggerTime = -10;
};

constexpr int DANCE_PATTERN_COUNT = 9; // 0..7 motions, 8 random switching
extern DanceState g_danceState[16];
constexpr int DANCE_PATTERN_NAME_COUNT = 5;
extern const char* const DANCE_PATTERN_NAMES[DANCE_PATTERN_NAME_COUNT];
// Sensitivity of the 15 IFS channels (rotations, scales, x, y, weights).
extern const float DNCH_SENS_IFS[15];

// The audio analysis a dance follows in a frame: the smoothed bands, the
// beat pulse and the overall level, counted only while a source is active.
struct DanceAudio {
    float bass, mid, high, beat, rms;
    bool active;
};
// Fills the audio of the frame; registered at start-up by the layer that
// owns the analysis. Without it (nullptr) a dance hears silence.
typedef void (*DanceAudioFn)(DanceAudio& out);
void danceSetAudioHook(DanceAudioFn hook);

void danceInit(int i, LayerState& layer);
void danceRecaptureBase(int i, LayerState& layer);
void danceRestoreBase(int i, LayerState& layer);
void danceProcess(int i, LayerState& layer, float t, float dt);
// Pointer forms, as the frame loop and the layer card call them.
inline void danceInit(int i, LayerState* layer) { danceInit(i, *layer); }
inline void danceRecaptureBase(int i, LayerState* layer) { danceRecaptureBase(i, *layer); }
inline void danceRestoreBase(int i, LayerState* layer) { danceRestoreBase(i, *layer); }
inline void danceProcess(int i, LayerState* layer, float t, float dt) { danceProcess(i, *layer, t, dt); }

// Per-frame decay factor of the impulse pattern (7) at a dance speed; below
// 1 at every speed, so impulses fade between beats.
float danceImpulseDecay(float speed);
