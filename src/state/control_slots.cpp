// Control slots and easing shapes.
#include "state/control_slots.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/toast.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/post_params.h"
#include "state/view_state.h"

// Drives live scene floats from an LFO, a spin, audio levels, macros, the beat pulse or video
// luminance, and converts between float addresses and text paths. Each frame processControlSlots
// takes one set of inputs from the hook and lets takeOverEdit absorb outside changes. It then
// eases the source to a level, maps that level onto the sweep range and writes the target; a spin
// slot skips easing and sweep. lastValue ties the frames together: a target that no longer holds
// it was edited elsewhere. addControlSlot admits only floats that controlSlotFieldPath can name,
// while the frame loop repeats just the cheaper address test.
const char* const CTRL_SOURCE_NAMES[CTRL_SOURCE_COUNT] = {
    "LFO", "Spin", "Bass", "Mid", "High", "RMS", "Macro A", "Macro B", "Macro C", "Macro D", "Beat", "Vid Lum",
};

const char* const EASING_NAMES[EASING_COUNT] = {
    "Sine",     "Triangle", "Square",  "Saw Up",  "Saw Down", "Ease In/Out", "Ease In",
    "Ease Out", "Bounce",   "Elastic", "Steps 4", "Steps 8",  "Random",
};

// Slots run in vector order, so a slot that drives a macro is seen in the same frame by later
// slots reading that macro, and by earlier ones a frame later. Adding or removing a slot may
// invalidate references into the vector.
std::vector<ControlSlot> g_controlSlots;
bool g_controlImmediateStart = true;

static ControlSlotInputsFn s_inputsHook = nullptr;
static ControlSlotAddedFn s_addedHook = nullptr;

void controlSlotsSetInputsHook(ControlSlotInputsFn hook) { s_inputsHook = hook; }
void controlSlotsSetAddedHook(ControlSlotAddedFn hook) { s_addedHook = hook; }

// ---- easing ------------------------------------------------------------------

static float fracf(float x) { return x - std::floor(x); }

// Four parabolas that meet at height 1. Because n = d * d, the first arc reaches exactly 1 at u =
// 1/d; the second dips to 0.75 at u = 1.5/d and is back at 1 at 2/d, since n * (0.5/d)^2 = 0.25.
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

// The shapes for a in [0, 1]. At a = 1 every shape gives its end value; the
// stepped "Random" keeps its last step there.
static float easeShape(float a, int easing)
{
    switch (easing) {
    // A peak in the middle: a = 0.25 gives 0.5, a = 0.5 gives 1, and both ends give 0.
    case 1: return 1.0f - std::fabs(2.0f * a - 1.0f);
    case 2: return a < 0.5f ? 0.0f : 1.0f;
    case 3: return a;
    case 4: return 1.0f - a;
    // The two halves meet at a = 0.5, where both formulas give 0.5.
    case 5: return a < 0.5f ? 2.0f * a * a : 1.0f - (2.0f - 2.0f * a) * (2.0f - 2.0f * a) / 2.0f;
    case 6: return a * a * a;
    case 7: return 1.0f - (1.0f - a) * (1.0f - a) * (1.0f - a);
    // The first half is bounceOut mirrored and the second half is bounceOut itself, each scaled to
    // half height: a = 0.25 reads bounceOut(0.5) = 0.766 and gives 0.117.
    case 8: return a < 0.5f ? (1.0f - bounceOut(1.0f - 2.0f * a)) / 2.0f : (1.0f + bounceOut(2.0f * a - 1.0f)) / 2.0f;
    case 9:
        // The formula below would give 0.5 + 0.5 = 1 at a = 0, because the sine is -1 there, so
        // the start value is returned directly.
        if (a == 0.0f)
            return 0.0f;
        if (a < 0.5f) {
            float d = 2.0f * a;
            return 0.5f - 0.5f * std::pow(2.0f, -10.0f * d) * std::sin(6.28318f * (d - 0.075f) / 0.3f);
        } else {
            float e = 2.0f * a - 1.0f;
            // This half overshoots: at e = 0.15 the sine peaks and the result is about 1.18.
            // Callers must not assume a level within 0..1; processControlSlots clamps to the hard
            // limits afterwards.
            return 1.0f + 0.5f * std::pow(2.0f, -10.0f * e) * std::sin(6.28318f * (e - 0.075f) / 0.3f);
        }
    // a = 0.6 gives floor(2.4) / 4 = 0.5. The value 1 appears only at a = 1, which
    // controlEasingShape can pass and applyControlEasing cannot.
    case 10: return std::floor(4.0f * a) / 4.0f;
    case 11: return std::floor(8.0f * a) / 8.0f;
    case 12: {
        // Eight fixed pseudo-random levels: the same step gives the same value in every cycle. At
        // a = 1 the floor is 8, which the test below holds at step 7.
        float step = std::floor(8.0f * a);
        if (step > 7.0f)
            step = 7.0f;
        return std::sin(step * 12345.679f) * 0.5f + 0.5f;
    }
    // The shift by a quarter turn makes the sine start at its bottom: a = 0 gives 0, 0.25 gives
    // 0.5 and 0.5 gives 1. Index 0 lands here as well as unknown ones.
    default: return (std::sin(6.28318f * a - 1.5708f) + 1.0f) * 0.5f;
    }
}

float applyControlEasing(float x, int easing)
{
    float a = fracf(x);
    if (!(a >= 0.0f && a < 1.0f)) // NaN, or a rounding to 1 for tiny negative x
        a = 0.0f;
    return easeShape(a, easing);
}

float controlEasingShape(float a, int easing)
{
    if (!(a > 0.0f)) // also NaN
        a = 0.0f;
    if (a > 1.0f)
        a = 1.0f;
    return easeShape(a, easing);
}

float controlSlotSyncRate(float bpm, int beatDiv)
{
    float tempo = bpm >= 20.0f ? bpm : 20.0f; // NaN fails the test too
    float beats = beatDivBeats(beatDiv);
    // Seconds per cycle: at 120 bpm and one beat this is 60 / 120 * 1 = 0.5 s, so the result is 2
    // cycles per second.
    float len = 60.0f / tempo * beats;
    // Holds the rate at 1000 cycles per second at most and keeps the division below away from
    // zero.
    if (len < 0.001f)
        len = 0.001f;
    return 1.0f / len;
}

// ---- targets -----------------------------------------------------------------

template <typename T> static bool inside(const void* p, const T& object)
{
    // Addresses are compared as integers because ordering pointers into unrelated objects is not
    // defined by the language. The whole float must fit inside the object; alignment and field
    // type are not checked here.
    auto a = reinterpret_cast<uintptr_t>(p);
    auto lo = reinterpret_cast<uintptr_t>(&object);
    return a >= lo && a + sizeof(float) <= lo + sizeof(T);
}

// The cheap test the per-frame update uses: the pointer lies inside one of
// the scene globals a slot may drive.
static bool targetInSceneGlobals(const float* p)
{
    // A float missing from this list is refused by controlSlotFieldPath before its table is
    // searched, so a new entry in GLOBAL_TARGETS needs its address accepted here too.
    return inside(p, layers) || inside(p, post) || p == &zoom || p == &gain || inside(p, g_macroValues) ||
           p == &rdMotility || p == &rdConsumption || p == &rdMetabolism || p == &rdReproduction || p == &rdLifespan ||
           p == &rdDensity;
}

// The floats outside the layer and post records that a slot may drive, by
// the group and name of their field path.
struct NamedTarget {
    int group;
    const char* name;
    float* p;
};
// The reaction-diffusion floats share the post group with the PostParams fields. Their names must
// differ from those fields, because the resolver looks in POST_FIELDS first and stops at a match.
static const NamedTarget GLOBAL_TARGETS[] = {
    {PARAM_GROUP_VIEW, "zoom", &zoom},
    {PARAM_GROUP_VIEW, "gain", &gain},
    {PARAM_GROUP_MACRO, "macroA", &g_macroValues[0]},
    {PARAM_GROUP_MACRO, "macroB", &g_macroValues[1]},
    {PARAM_GROUP_MACRO, "macroC", &g_macroValues[2]},
    {PARAM_GROUP_MACRO, "macroD", &g_macroValues[3]},
    {PARAM_GROUP_POST, "rdMotility", &rdMotility},
    {PARAM_GROUP_POST, "rdConsumption", &rdConsumption},
    {PARAM_GROUP_POST, "rdMetabolism", &rdMetabolism},
    {PARAM_GROUP_POST, "rdReproduction", &rdReproduction},
    {PARAM_GROUP_POST, "rdLifespan", &rdLifespan},
    {PARAM_GROUP_POST, "rdDensity", &rdDensity},
};

// Fills out only on success, and snprintf cuts a path longer than size without the result turning
// false.
bool controlSlotFieldPath(const float* p, char* out, size_t size)
{
    if (!p || !targetInSceneGlobals(p))
        return false;
    auto a = reinterpret_cast<uintptr_t>(p);
    if (inside(p, layers)) {
        // The layers lie end to end, so the quotient is the layer and the remainder the offset
        // inside it: with a record of 1000 bytes, byte 3016 would be layer 3, offset 16.
        const size_t from = a - reinterpret_cast<uintptr_t>(&layers[0]);
        const int layer = (int)(from / sizeof(LayerState));
        const size_t offset = from % sizeof(LayerState);
        for (const LayerFieldDesc& d : LAYER_FIELDS) {
            if (d.kind != LFK_FLOAT && d.kind != LFK_WHOLE)
                continue;
            if (offset < d.offset || offset >= d.offset + (size_t)d.count * d.elemSize)
                continue;
            // The address lies in this field but not at the start of an element. With 4-byte
            // elements, 6 bytes in leaves a remainder of 2, so no path can name it.
            if ((offset - d.offset) % d.elemSize != 0)
                return false;
            const size_t index = (offset - d.offset) / d.elemSize;
            if (d.count > 1)
                std::snprintf(out, size, "%d:%s[%zu]", layer, d.name, index);
            else
                std::snprintf(out, size, "%d:%s", layer, d.name);
            return true;
        }
        return false;
    }
    if (inside(p, post)) {
        const size_t offset = a - reinterpret_cast<uintptr_t>(&post);
        for (const PostFieldInfo& f : POST_FIELDS) {
            // Only the exact start of a float field matches, so the address of an integer field or
            // of the middle of a float gets no path.
            if (f.offset == offset && f.kind == POST_FLOAT) {
                std::snprintf(out, size, "%d:%s", PARAM_GROUP_POST, f.name);
                return true;
            }
        }
        return false;
    }
    for (const NamedTarget& t : GLOBAL_TARGETS) {
        if (t.p == p) {
            std::snprintf(out, size, "%d:%s", t.group, t.name);
            return true;
        }
    }
    return false;
}

// The inverse of controlSlotFieldPath. It is strict, so malformed text gives nullptr instead of a
// nearby field.
float* controlSlotResolveFieldPath(const char* path)
{
    if (!path)
        return nullptr;
    const char* colon = std::strchr(path, ':');
    if (!colon || colon == path)
        return nullptr;
    char* end = nullptr;
    const long group = std::strtol(path, &end, 10);
    // The number must end exactly at the colon: "3:freq" passes, "3x:freq" does not.
    if (end != colon)
        return nullptr;
    const char* name = colon + 1;
    if (group >= 0 && group < MAX_LAYERS) {
        // "name" or "name[index]".
        const char* bracket = std::strchr(name, '[');
        // For "customWave[5]" the field is "customWave" and the index 5; without a bracket the
        // whole rest is the name.
        std::string field(name, bracket ? (size_t)(bracket - name) : std::strlen(name));
        long index = 0;
        if (bracket) {
            index = std::strtol(bracket + 1, &end, 10);
            // Refuses "[]", where no digit was read, and anything after the closing bracket.
            if (end == bracket + 1 || std::strcmp(end, "]") != 0)
                return nullptr;
        }
        const LayerFieldDesc* d = layerFieldFind(field.c_str());
        // Brackets are required for an array field and refused for a single value, matching what
        // controlSlotFieldPath writes. The index check keeps the pointer inside the field.
        if (!d || (d->kind != LFK_FLOAT && d->kind != LFK_WHOLE) || (bracket != nullptr) != (d->count > 1) ||
            index < 0 || index >= d->count)
            return nullptr;
        return static_cast<float*>(layerFieldPtr(layers[group], *d, (int)index));
    }
    if (group == PARAM_GROUP_POST) {
        const int i = postFieldIndex(name);
        // A known post field that is not a float ends the search with nullptr. Only an unknown
        // name goes on to the table below, where the reaction-diffusion floats are found.
        if (i >= 0)
            return POST_FIELDS[i].kind == POST_FLOAT ? static_cast<float*>(postFieldPtr(post, i)) : nullptr;
    }
    for (const NamedTarget& t : GLOBAL_TARGETS)
        if (t.group == group && std::strcmp(t.name, name) == 0)
            return t.p;
    return nullptr;
}

bool controlSlotTargetIsLive(const float* p)
{
    // The path text is thrown away; only whether the float can be named counts.
    char path[PARAM_PATH_SIZE];
    return controlSlotFieldPath(p, path, sizeof path);
}

// ---- slots -------------------------------------------------------------------

void addControlSlot(const std::string& paramId, const char* name, int layer, float* target, float min, float max,
                    bool logScale)
{
    // Must come before target is read below: a null or foreign pointer is turned away without
    // being dereferenced.
    if (!controlSlotTargetIsLive(target)) {
        logWarn(LOG_CH_CONTROL, "[Control] %s is not a scene parameter; no control slot added\n", paramId.c_str());
        Notify("This value cannot be driven by a control slot", NOTIFY_WARNING);
        return;
    }
    // An existing active slot is kept with its settings, and the added hook is not called.
    for (const ControlSlot& s : g_controlSlots)
        if (s.active && s.paramId == paramId)
            return;
    float c = *target;
    ControlSlot s;
    s.paramId = paramId;
    s.displayName = name ? name : "";
    s.layerIndex = layer;
    s.sourceType = CTRL_SRC_LFO;
    s.easing = 0;
    s.speed = 0.5f;
    s.spinDirection = 1;
    // All three start at the current value, so the first takeOverEdit sees no edit and a later
    // switch to spin has a starting point.
    s.baseValue = s.lastValue = s.spinValue = c;
    s.output = 0.0f;
    s.phase = 0.25f; // "Sine" starts at the centre of the range
    s.phaseOffset = 0.0f;
    s.audioLevel = 0.0f;
    s.target = target;
    s.hardMin = min;
    s.hardMax = max;
    s.logScale = logScale;
    s.active = true;
    s.paused = false;
    s.bpmSync = false;
    s.beatDiv = 4; // "1 beat"
    s.isGlobal = true;
    // Half to twice the value, cut to the limits: 100 with limits 20..150 sweeps 50..150. A
    // logarithmic parameter at zero or below uses the linear rule.
    if (logScale && c > 0.0f) {
        s.sweepLow = std::fmax(c * 0.5f, min);
        s.sweepHigh = std::fmin(c * 2.0f, max);
    } else {
        // 15 % of the full range to each side: 0.9 in 0..1 sweeps 0.75..1.
        float d = (max - min) * 0.15f;
        s.sweepLow = std::fmax(c - d, min);
        s.sweepHigh = std::fmin(c + d, max);
    }
    g_controlSlots.push_back(s);
    if (s_addedHook)
        s_addedHook();
}

static float bandValue(const ControlSlotInputs& in, int source)
{
    // Inactive audio reads as 0, so the smoothed level of a slot falls away instead of freezing.
    if (!in.audioActive)
        return 0.0f;
    switch (source) {
    case CTRL_SRC_BASS: return in.bass;
    case CTRL_SRC_MID: return in.mid;
    case CTRL_SRC_HIGH: return in.high;
    default: return in.rms;
    }
}

// A manual edit of the parameter becomes the slot's new centre; an LFO slot
// moves its sweep range with it.
static void takeOverEdit(ControlSlot& s)
{
    float v = *s.target;
    // Written as a negated test so that NaN counts as no edit. The tolerance is absolute, whatever
    // the parameter's range.
    if (!(std::fabs(v - s.lastValue) > 0.0001f))
        return;
    float b = s.baseValue;
    // While a slot is paused lastValue stays behind, so this code runs every frame after an edit;
    // v then equals the old base and the sweep moves by nothing.
    s.baseValue = v;
    if (s.sourceType != CTRL_SRC_LFO)
        return;
    float lo, hi;
    // Logarithmic ranges scale and linear ones shift: a base going from 100 to 200 turns 50..200
    // into 100..400, while 0.5 to 0.6 turns 0.35..0.65 into 0.45..0.75.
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

void processControlSlots(float time, float dt)
{
    (void)time;
    ControlSlotInputs in;
    if (s_inputsHook)
        s_inputsHook(in);
    for (ControlSlot& s : g_controlSlots) {
        if (!s.active || !s.target || !targetInSceneGlobals(s.target))
            continue;
        // Runs before the pause test, so an edit made while the slot is frozen still becomes its
        // base value.
        takeOverEdit(s);
        if (s.paused || (!s.isGlobal && in.timelinePlaying))
            continue;

        float e;
        switch (s.sourceType) {
        case CTRL_SRC_LFO: {
            float rate = s.speed;
            // Without a running tempo a synced slot falls back to its own speed.
            if (s.bpmSync && in.bpmEnabled)
                rate = controlSlotSyncRate(in.bpm, s.beatDiv);
            // The phase is accumulated rather than computed from the time, so a change of rate
            // does not make it jump: 0.9 + 2 * 0.1 s wraps to 0.1.
            s.phase = fracf(s.phase + rate * dt);
            e = applyControlEasing(fracf(s.phase + s.phaseOffset), s.easing);
            break;
        }
        case CTRL_SRC_SPIN: {
            s.spinValue += s.speed * (float)s.spinDirection * dt;
            // Wraps by whole ranges: within 0..10, 12.5 becomes 2.5 and -1 becomes 9. An empty
            // range or a value that is not finite is left unwrapped.
            float range = s.hardMax - s.hardMin;
            if (range > 0.0f && std::isfinite(s.spinValue) && (s.spinValue > s.hardMax || s.spinValue < s.hardMin))
                s.spinValue -= std::floor((s.spinValue - s.hardMin) / range) * range;
            *s.target = s.spinValue;
            s.lastValue = s.spinValue;
            s.output = (float)s.spinDirection * s.speed;
            continue;
        }
        case CTRL_SRC_BASS:
        case CTRL_SRC_MID:
        case CTRL_SRC_HIGH:
        case CTRL_SRC_RMS: {
            float band = bandValue(in, s.sourceType);
            // Rises fast and falls slowly, per call and not per second: from 0 towards 1 it goes
            // 0.5, 0.75; from 1 towards 0 it goes 0.9, 0.81.
            s.audioLevel += (band - s.audioLevel) * (band > s.audioLevel ? 0.5f : 0.1f);
            e = controlEasingShape(s.audioLevel, s.easing);
            break;
        }
        // Sources 6 to 9 are the four macros; subtracting CTRL_SRC_MACRO_A gives the index 0..3.
        case 6:
        case 7:
        case 8:
        case 9: e = controlEasingShape(g_macroValues[s.sourceType - CTRL_SRC_MACRO_A], s.easing); break;
        case CTRL_SRC_BEAT: e = controlEasingShape(in.audioActive ? in.beatPulse : 0.0f, s.easing); break;
        case CTRL_SRC_VIDLUM: {
            // Slots on post, view or macro values have a negative layerIndex and read entry 0; an
            // index above 15 would leave the array and reads as dark.
            float lum = s.layerIndex > 15 ? 0.0f : in.videoLuminance[s.layerIndex < 0 ? 0 : s.layerIndex];
            e = controlEasingShape(lum, s.easing);
            break;
        }
        default: continue;
        }
        s.output = 2.0f * e - 1.0f;
        float out;
        // Equal steps of e give equal ratios: 100..400 at e = 0.5 gives 200, not 250. The
        // logarithm needs both ends positive, otherwise the linear mapping is used.
        if (s.logScale && s.sweepLow > 0.0f && s.sweepHigh > 0.0f)
            out = std::exp(std::log(s.sweepLow) + (std::log(s.sweepHigh) - std::log(s.sweepLow)) * e);
        else
            out = s.sweepLow + (s.sweepHigh - s.sweepLow) * e;
        // Catches easing overshoot, and a NaN too: fmax then returns hardMin.
        out = std::fmin(s.hardMax, std::fmax(s.hardMin, out));
        *s.target = out;
        // Must match what was just written, or the next takeOverEdit would take the slot's own
        // output for a manual edit.
        s.lastValue = out;
    }
}

void removeControlSlot(int index)
{
    if (index < 0 || index >= (int)g_controlSlots.size())
        return;
    ControlSlot& s = g_controlSlots[(size_t)index];
    // baseValue includes manual edits made while the slot ran, so those survive the removal.
    if (s.target)
        *s.target = s.baseValue;
    // Later slots move down by one, so indices held by a caller shift, and s must not be used
    // after this.
    g_controlSlots.erase(g_controlSlots.begin() + index);
}

bool removeControlSlotByPath(const std::string& paramId)
{
    for (size_t i = 0; i < g_controlSlots.size(); i++) {
        if (g_controlSlots[i].paramId == paramId) {
            removeControlSlot((int)i);
            return true;
        }
    }
    return false;
}
