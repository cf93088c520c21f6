// Control slots: per-frame modulation of one float parameter each, and the
// easing shapes.
#pragma once
#include <string>
#include <vector>
#include "state/param_paths.h"

struct ControlSlot {
    std::string paramId;      // "%d:%s" parameter path
    std::string displayName;
    int layerIndex = 0;       // layer; -1 post, -2 view, -3 macro
    int sourceType = 0;       // 0..11 (CTRL_SOURCE_NAMES)
    int easing = 0;           // 0..12 (EASING_NAMES)
    float speed = 0.5f;
    float sweepLow = 0.0f, sweepHigh = 1.0f;
    int spinDirection = 1;
    float baseValue = 0.0f;   // centre; a manual edit replaces it
    float lastValue = 0.0f;   // value last written
    float output = 0.0f;      // display value -1..1
    float phase = 0.25f;      // LFO phase 0..1
    float phaseOffset = 0.0f;
    float spinValue = 0.0f;
    float audioLevel = 0.0f;
    float* target = nullptr;  // the driven float (layers, post, zoom, macros)
    float hardMin = 0.0f, hardMax = 1.0f;
    bool logScale = false;
    bool active = false;
    bool paused = false;
    bool bpmSync = false;
    int beatDiv = 4;          // index into BEAT_DIVS
    bool isGlobal = true;     // keeps running while the timeline plays
};

constexpr int CTRL_SOURCE_COUNT = 12;
constexpr int EASING_COUNT = 13;
extern const char* const CTRL_SOURCE_NAMES[CTRL_SOURCE_COUNT];
extern const char* const EASING_NAMES[EASING_COUNT];

extern std::vector<ControlSlot> g_controlSlots;
extern bool g_controlImmediateStart; // new slots start running

void addControlSlot(const std::string& paramId, const char* name, int layer, float* target,
                    float min, float max, bool logScale);
void processControlSlots(float time, float dt);
float applyControlEasing(float phase, int easing);
