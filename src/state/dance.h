// Dance automation: autonomous motion of a layer around captured base values.
#pragma once
#include "state/layer_state.h"

struct DanceState {
    float baseRotation = 0, baseOffX = 0, baseOffY = 0, baseAmp = 0, baseSize = 0, baseFreq = 0;
    float smoothed[6] = {}, targets[6] = {};
    float nextTargetTime = 0;
    float baseIfsRot[3] = {}, baseIfsScl[3] = {}, baseIfsTx[3] = {}, baseIfsTy[3] = {}, baseIfsW[3] = {};
    float ifsSmoothed[15] = {}, ifsTargets[15] = {}, ifsNextTargetTime[3] = {};
    float springVel[6] = {}, springPos[6] = {};
    float ifsSpringVel[15] = {}, ifsSpringPos[15] = {};
    float lastKickTime = -10;
    float impulses[6] = {};
    float ifsImpulses[15] = {};
    float lastTriggerTime = -10;
    int currentPattern = 0, nextPattern = -1;
    float switchTime = 0, interval = 0, crossfade = 0;
    bool valid = false;
    float lastTime = 0;
};

extern DanceState g_danceState[16];
constexpr int DANCE_PATTERN_NAME_COUNT = 5;
extern const char* const DANCE_PATTERN_NAMES[DANCE_PATTERN_NAME_COUNT];

void danceInit(int i, LayerState& layer);
void danceRecaptureBase(int i, LayerState& layer);
void danceRestoreBase(int i, LayerState& layer);
void danceProcess(int i, LayerState& layer, float t, float dt);
// Pointer forms, as the frame loop and the layer card call them.
inline void danceInit(int i, LayerState* layer) { danceInit(i, *layer); }
inline void danceRecaptureBase(int i, LayerState* layer) { danceRecaptureBase(i, *layer); }
inline void danceRestoreBase(int i, LayerState* layer) { danceRestoreBase(i, *layer); }
inline void danceProcess(int i, LayerState* layer, float t, float dt) { danceProcess(i, *layer, t, dt); }
