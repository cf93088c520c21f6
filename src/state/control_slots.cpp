// Control slots and easing shapes.
#include "state/control_slots.h"

#include <cmath>

#include "input/audio.h"
#include "input/tempo.h"
#include "input/video.h"
#include "perform/timeline.h"
#include "state/pattern_types.h"
#include "ui/panels.h"

const char* const CTRL_SOURCE_NAMES[CTRL_SOURCE_COUNT] = {
    "LFO", "Spin", "Bass", "Mid", "High", "RMS", "Macro A", "Macro B", "Macro C", "Macro D", "Beat", "Vid Lum",
};

const char* const EASING_NAMES[EASING_COUNT] = {
    "Sine", "Triangle", "Square", "Saw Up", "Saw Down", "Ease In/Out", "Ease In",
    "Ease Out", "Bounce", "Elastic", "Steps 4", "Steps 8", "Random",
};

std::vector<ControlSlot> g_controlSlots;
bool g_controlImmediateStart = true;

static float fracf(float x) { return x - std::floor(x); }

static float bounceOut(float u)
{
    const float n = 7.5625f, d = 2.75f;
    if (u < 1.0f / d)
        return n * u * u;
    if (u < 2.0f / d) {
        u -= 1.5f / d;
        return n * u * u + 0.75f;
    }
    if (u < 2.5f / d) {
        u -= 2.25f / d;
        return n * u * u + 0.9375f;
    }
    u -= 2.625f / d;
    return n * u * u + 0.984375f;
}

float applyControlEasing(float x, int easing)
{
    float a = fracf(x);
    switch (easing) {
    case 1: return 1.0f - std::fabs(2.0f * a - 1.0f);
    case 2: return a < 0.5f ? 0.0f : 1.0f;
    case 3: return a;
    case 4: return 1.0f - a;
    case 5: return a < 0.5f ? 2.0f * a * a : 1.0f - (2.0f - 2.0f * a) * (2.0f - 2.0f * a) / 2.0f;
    case 6: return a * a * a;
    case 7: return 1.0f - (1.0f - a) * (1.0f - a) * (1.0f - a);
    case 8: return a < 0.5f ? (1.0f - bounceOut(1.0f - 2.0f * a)) / 2.0f : (1.0f + bounceOut(2.0f * a - 1.0f)) / 2.0f;
    case 9:
        if (a == 0.0f)
            return 0.0f;
        if (a < 0.5f) {
            float d = 2.0f * a;
            return 0.5f - 0.5f * std::pow(2.0f, -10.0f * d) * std::sin(6.28318f * (d - 0.075f) / 0.3f);
        } else {
            float e = 2.0f * a - 1.0f;
            return 1.0f + 0.5f * std::pow(2.0f, -10.0f * e) * std::sin(6.28318f * (e - 0.075f) / 0.3f);
        }
    case 10: return std::floor(4.0f * a) / 4.0f;
    case 11: return std::floor(8.0f * a) / 8.0f;
    case 12: return std::sin(std::floor(8.0f * a) * 12345.679f) * 0.5f + 0.5f;
    default: return (std::sin(6.28318f * a - 1.5708f) + 1.0f) * 0.5f;
    }
}

void addControlSlot(const std::string& paramId, const char* name, int layer, float* target,
                    float min, float max, bool logScale)
{
    if (!target)
        return;
    for (const ControlSlot& s : g_controlSlots)
        if (s.active && s.paramId == paramId)
            return;
    float c = *target;
    ControlSlot s;
    s.paramId = paramId;
    s.displayName = name ? name : "";
    s.layerIndex = layer;
    s.sourceType = 0;
    s.easing = 0;
    s.speed = 0.5f;
    s.spinDirection = 1;
    s.baseValue = s.lastValue = s.spinValue = c;
    s.output = 0.0f;
    s.phase = 0.25f;
    s.phaseOffset = 0.0f;
    s.audioLevel = 0.0f;
    s.target = target;
    s.hardMin = min;
    s.hardMax = max;
    s.logScale = logScale;
    s.active = true;
    s.paused = false;
    s.bpmSync = false;
    s.beatDiv = 4;
    s.isGlobal = true;
    if (logScale && c > 0.0f) {
        s.sweepLow = std::fmax(c * 0.5f, min);
        s.sweepHigh = std::fmin(c * 2.0f, max);
    } else {
        float d = (max - min) * 0.15f;
        s.sweepLow = std::fmax(c - d, min);
        s.sweepHigh = std::fmin(c + d, max);
    }
    g_controlSlots.push_back(s);
    g_showControlPanel = true;
}

static float bandValue(int source)
{
    if (g_audio.sourceMode == 0)
        return 0.0f;
    switch (source) {
    case 2: return g_audio.bassSmooth;
    case 3: return g_audio.midSmooth;
    case 4: return g_audio.highSmooth;
    default: return g_audio.volumeSmooth;
    }
}

void processControlSlots(float time, float dt)
{
    (void)time;
    for (ControlSlot& s : g_controlSlots) {
        if (!s.active || !s.target)
            continue;
        // A manual edit of the parameter becomes the slot's new centre.
        float v = *s.target;
        if (std::fabs(v - s.lastValue) > 0.0001f) {
            float b = s.baseValue;
            s.baseValue = v;
            if (s.sourceType == 0) {
                float lo, hi;
                if (s.logScale && b > 0.0f && v > 0.0f) {
                    lo = s.sweepLow * (v / b);
                    hi = s.sweepHigh * (v / b);
                } else {
                    lo = s.sweepLow + (v - b);
                    hi = s.sweepHigh + (v - b);
                }
                s.sweepLow = std::fmax(lo, s.hardMin);
                s.sweepHigh = std::fmin(hi, s.hardMax);
            }
        }
        if (s.paused || (!s.isGlobal && g_timelinePlaying))
            continue;

        float x;
        switch (s.sourceType) {
        case 0: {
            float rate = s.speed;
            if (s.bpmSync && g_bpmEnabled)
                rate = getBPMSyncSpeed(s.beatDiv);
            s.phase = fracf(s.phase + rate * dt);
            x = fracf(s.phase + s.phaseOffset);
            break;
        }
        case 1: {
            s.spinValue += s.speed * (float)s.spinDirection * dt;
            float range = s.hardMax - s.hardMin;
            if (range > 0.0f) {
                if (s.spinValue > s.hardMax || s.spinValue < s.hardMin)
                    s.spinValue = s.hardMin + (s.spinValue - s.hardMin) - std::floor((s.spinValue - s.hardMin) / range) * range;
            }
            *s.target = s.spinValue;
            s.lastValue = s.spinValue;
            s.output = (float)s.spinDirection * s.speed;
            continue;
        }
        case 2: case 3: case 4: case 5: {
            float band = bandValue(s.sourceType);
            s.audioLevel += (band - s.audioLevel) * (band > s.audioLevel ? 0.5f : 0.1f);
            x = s.audioLevel;
            break;
        }
        case 6: case 7: case 8: case 9:
            x = g_macroValues[s.sourceType - 6];
            break;
        case 10:
            x = g_audio.sourceMode == 0 ? 0.0f : g_audio.beatPulse;
            break;
        case 11:
            x = s.layerIndex > 15 ? 0.0f : g_videoDecoders[s.layerIndex < 0 ? 0 : s.layerIndex].luminance;
            break;
        default:
            continue;
        }
        // A full input (level, macro or pulse of exactly 1) stays at the end
        // of the shape instead of wrapping to its start.
        if (s.sourceType != 0 && x >= 1.0f)
            x = 0.99999994f;
        float e = applyControlEasing(x, s.easing);
        s.output = 2.0f * e - 1.0f;
        float out;
        if (s.logScale && s.sweepLow > 0.0f && s.sweepHigh > 0.0f)
            out = std::exp(std::log(s.sweepLow) + (std::log(s.sweepHigh) - std::log(s.sweepLow)) * e);
        else
            out = s.sweepLow + (s.sweepHigh - s.sweepLow) * e;
        out = std::fmin(s.hardMax, std::fmax(s.hardMin, out));
        *s.target = out;
        s.lastValue = out;
    }
}
