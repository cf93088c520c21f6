// Dance automation.
#include "state/dance.h"

#include <cmath>
#include <cstdio>

#include "state/param_paths.h"

// Moves a layer's rotation, offsets, amplitude, size and frequency around stored base values. For
// each dancing layer danceProcess prepares the state if needed, reads the audio, splits a long
// step into pieces and runs one pattern that fills an array of channel outputs. Each unlocked
// parameter is then set from base, amount and output, so motion does not pile up on the layer's
// own values; a base therefore has to be captured again after an edit. Layers of type 27 get a
// second run with 15 channels. PatternMem lets the same pattern functions work on main, IFS or
// scratch memory.
DanceState g_danceState[16];

// While this is null, danceProcess works with the default DanceAudio values.
static DanceAudioFn s_audioHook = nullptr;

void danceSetAudioHook(DanceAudioFn hook) { s_audioHook = hook; }

const char* const DANCE_PATTERN_NAMES[DANCE_PATTERN_NAME_COUNT] = {
    "Roam", "Wander", "Breathe", "Pulse", "Morph",
};

// Frequency ratios of the Lissajous pattern.
static const float RATIOS[16] = {
    1.0f, 1.003f, 2.0f, 3.01f, 3.0f, 2.005f, 5.0f, 4.007f, 3.0f, 5.002f, 7.0f, 4.009f, 1.0f, 1.618f, 2.0f, 3.1416f,
};

// Indexed as 3 * group + transform, the same layout the IFS patterns write: entry 7 is the x
// translation of transform 1.
const float DNCH_SENS_IFS[15] = {
    1.5f,  1.5f,  1.5f,  // rotations
    0.15f, 0.15f, 0.15f, // scales
    0.4f,  0.4f,  0.4f,  // x translations
    0.4f,  0.4f,  0.4f,  // y translations
    0.3f,  0.3f,  0.3f,  // weights
};

static const int IFS_TYPE = 27;
static const float TWO_PI = 6.2832f;

static bool validIndex(int i) { return i >= 0 && i < 16; }

// ---- noise helpers -------------------------------------------------------------

static float fracf(float x) { return x - std::floor(x); }
// Depends only on its arguments, so the same seed and time give the same motion again.
static float hash(float n, float s) { return fracf(std::sin(n + s) * 43758.547f); }
// Flat at both ends, with smooth(0) = 0, smooth(0.25) = 0.156 and smooth(1) = 1; this hides the
// joints in the noise and the ends of a crossfade.
static float smooth(float x) { return x * x * (3.0f - 2.0f * x); }
static float vnoise(float x, float s)
{
    // Each whole x has a fixed random level, and the result blends from the level at i to that at
    // i + 1. Neighbouring cells share a level, so the curve has no jumps.
    float i = std::floor(x);
    float a = hash(i, s);
    return a + (hash(i + 1.0f, s) - a) * smooth(fracf(x));
}
static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Brings any angle into one turn: 7 becomes 0.7168 and -1 becomes 5.2832.
static float wrapAngle(float a) { return a - TWO_PI * std::floor(a / TWO_PI); }

float danceImpulseDecay(float speed)
{
    // 0.92 + 0.06 / speed from speed 1 up; below it the factor keeps falling
    // short of 1 (1 - 0.02 speed), so impulses fade at the slow speeds too.
    if (!(speed > 0.0f))
        speed = 0.1f;
    // Both branches give 0.98 at speed 1, so the factor has no jump there. At speed 5 it is 0.932.
    if (speed >= 1.0f)
        return 0.92f + 0.06f / speed;
    return 1.0f - 0.02f * (speed < 0.1f ? 0.1f : speed);
}

// ---- pattern memory ------------------------------------------------------------

// The memory one run of a pattern works on: the six main channels, the 15 IFS
// channels, or a scratch state.
struct PatternMem {
    // The pointers are borrowed from a DanceState, which must outlive this record. Arrays used per
    // channel need an entry for each of the channels being run.
    float* smoothed;
    float* targets;
    float* nextTargetTime; // one entry (main) or one per transform (IFS)
    float* springVel;
    float* springPos;
    float* lastKickTime;
    float* impulses;
    float* lastTriggerTime;
};

static PatternMem mainMem(DanceState& d)
{
    // The initialisers are matched by position, so their order must follow the fields of
    // PatternMem. Single values are passed by address and act as arrays of one.
    return {d.smoothed,  d.targets,       &d.nextTargetTime, d.springVel,
            d.springPos, &d.lastKickTime, d.impulses,        &d.lastTriggerTime};
}

static PatternMem ifsMem(DanceState& d)
{
    return {d.ifsSmoothed,  d.ifsTargets,       d.ifsNextTargetTime, d.ifsSpringVel,
            d.ifsSpringPos, &d.ifsLastKickTime, d.ifsImpulses,       &d.ifsLastTriggerTime};
}

// The longest step a pattern integrates at once, and the most pieces one
// frame's step is cut into (a longer step counts as that many pieces).
constexpr float DANCE_PIECE = 0.1f;
constexpr int DANCE_MAX_PIECES = 64;

struct PatternCtx {
    // Already multiplied by the speed, unlike dt, which is why the patterns that integrate over dt
    // multiply by speed themselves.
    float T;     // dance time
    float speed; // dance speed
    float dt;    // frame step
    float seed;
    int n;       // 6 main channels or 15 IFS channels
    bool ifs;    // run the IFS variants of patterns 1 and 3
    int ifsNumT; // transforms in use (IFS pattern 3)
    DanceAudio au;
};

// ---- the patterns ---------------------------------------------------------------

static void patRoam(const PatternCtx& c, float* o)
{
    for (int j = 0; j < c.n; j++) {
        float u = 13.7f * j + c.seed;
        // The weights add up to 1, which keeps the output within -1..1. Every channel has its own
        // frequencies and phases, and no memory is needed.
        o[j] = 0.45f * std::sin(TWO_PI * c.T * (0.0061f * j + 0.031f) + 1.1f * u) +
               0.35f * std::sin(TWO_PI * c.T * (0.0083f * j + 0.059f) + 2.3f * u) +
               0.2f * std::sin(TWO_PI * c.T * (0.013f * j + 0.11f) + 3.7f * u);
    }
}

static void patWander(const PatternCtx& c, PatternMem& m, float* o)
{
    if (!c.ifs) {
        // A time of 0 marks targets that were never set. The wait is measured in dance time, so at
        // speed 2 it is 1.25 units of T.
        if (c.T >= *m.nextTargetTime || *m.nextTargetTime == 0.0f) {
            *m.nextTargetTime = c.T + 2.5f / c.speed;
            for (int j = 0; j < c.n; j++)
                m.targets[j] = vnoise(c.T * (0.03f * j + 0.37f), (23.1f * j + c.seed + 10.0f) * 17.0f) +
                               vnoise(c.T * (0.04f * j + 0.53f), (23.1f * j + c.seed + 20.0f) * 17.0f) - 1.0f;
        }
    } else {
        // Each transform has its own timer, and its five channels lie three apart: rotation,
        // scale, x, y and weight of transform k are 3 * ch + k.
        for (int k = 0; k < 3; k++) {
            if (!(c.T >= m.nextTargetTime[k] || m.nextTargetTime[k] == 0.0f))
                continue;
            m.nextTargetTime[k] = c.T + 2.5f / c.speed;
            float r = 100.0f * k + c.seed;
            for (int ch = 0; ch < 5; ch++)
                m.targets[3 * ch + k] = vnoise(c.T * (0.05f * ch + 0.37f), (30.0f * ch + r) * 17.0f) +
                                        vnoise(c.T * (0.04f * ch + 0.53f), (40.0f * ch + r) * 17.0f) - 1.0f;
        }
    }
    // The share of the remaining distance covered in this step, about 0.26 at speed 1 and 0.1 s.
    // It stays below 1 for any step, so the value cannot overshoot its target, and cutting a step
    // into pieces gives the same approach.
    float f = 1.0f - std::exp(-3.0f * c.speed * c.dt);
    for (int j = 0; j < c.n; j++) {
        m.smoothed[j] += (m.targets[j] - m.smoothed[j]) * f;
        o[j] = m.smoothed[j];
    }
}

static void patBreathe(const PatternCtx& c, PatternMem& m, float* o)
{
    // Random motion grows with the square root of the step, which keeps its strength similar at
    // different frame rates.
    float noiseScale = 0.9f * c.speed * std::sqrt(c.dt > 0.001f ? c.dt : 0.001f);
    for (int j = 0; j < c.n; j++) {
        float u1 = vnoise(3.1f * c.T, (17.3f * j + c.seed) * 17.0f);
        float u2 = vnoise(2.7f * c.T, (17.3f * j + c.seed + 9.0f) * 17.0f);
        // The Box-Muller formula turns two values in 0..1 into one bell-shaped value around 0. The
        // lower limit on u1 keeps the logarithm finite when the noise returns 0.
        float g = std::sqrt(-2.0f * std::log(u1 > 1e-6f ? u1 : 1e-6f)) * std::cos(TWO_PI * u2);
        float w = m.smoothed[j];
        // A random walk pulled back to 0. With speed at most 5 and pieces of at most 0.1 s the
        // pull is at most 0.75 of w, so it does not throw the value past zero.
        w += 1.5f * c.speed * (0.0f - w) * c.dt + noiseScale * g;
        m.smoothed[j] = w;
        // Soft limit inside -1..1: w = 1 gives 0.5 and w = 3 gives 0.75. The stored walk itself is
        // not limited.
        o[j] = w / (std::fabs(w) + 1.0f);
    }
}

static float threeSines(float v, float T)
{
    return 0.45f * std::sin(1.1f * v + TWO_PI * 0.05f * T) + 0.35f * std::sin(2.3f * v + TWO_PI * 0.09f * T) +
           0.2f * std::sin(3.7f * v + TWO_PI * 0.17f * T);
}

static void patPulse(const PatternCtx& c, float* o)
{
    const DanceAudio& a = c.au;
    if (!c.ifs) {
        for (int j = 0; j < c.n; j++) {
            float s = threeSines(11.3f * j + c.seed, c.T);
            float band;
            // Given the channel order used in danceProcess, bass moves rotation and size, mids the
            // x offset and frequency, highs the y offset, and the beat the amplitude. In silence
            // only the small sine part remains.
            switch (j % 4) {
            case 0: band = 0.8f * a.bass + 0.3f * a.beat; break;
            case 1: band = 0.6f * a.mid; break;
            case 2: band = 0.5f * a.high; break;
            default: band = 0.7f * a.beat + 0.2f * a.bass; break;
            }
            o[j] = 0.2f * s + band;
        }
        return;
    }
    for (int k = 0; k < 3; k++) {
        // The caller's array is not initialised and a crossfade reads all 15 entries, so the
        // channels of unused transforms have to be set too.
        if (k >= c.ifsNumT) {
            o[k] = o[3 + k] = o[6 + k] = o[9 + k] = o[12 + k] = 0.0f;
            continue;
        }
        float r = 100.0f * k + c.seed;
        o[k] = threeSines(r, c.T) * 0.3f + 0.8f * a.bass + 0.5f * a.beat;
        o[3 + k] = 0.4f * a.high - 0.2f * a.mid;
        o[6 + k] = 0.7f * a.mid * std::sin(1.3f * c.T + r);
        o[9 + k] = 0.7f * a.mid * std::cos(r + 1.1f * c.T);
        o[12 + k] = 0.5f * a.bass;
    }
}

static void patMorph(const PatternCtx& c, float* o)
{
    float ph = 0.15f * c.T;
    for (int j = 0; j < c.n; j++) {
        float u = 0.618f * j + c.seed;
        // D, E and the rest add up to 1 but are shared out differently by channel: channel 0 uses
        // 0.5, 0.4 and 0.1.
        float D = 0.2f * std::sin(1.1f * j) + 0.5f;
        float E = 0.1f * std::cos(0.7f * j) + 0.3f;
        o[j] = D * std::sin(0.7f * u + TWO_PI * ph) + E * std::cos(1.3f * u + 0.618f * TWO_PI * ph) +
               (1.0f - D - E) * std::sin(2.1f * u + 0.382f * TWO_PI * ph);
    }
}

static void patLissajous(const PatternCtx& c, float* o)
{
    for (int j = 0; j < c.n; j++) {
        // Channels 0 and 1 share v, as do 2 and 3, and so on; the odd one runs a quarter turn
        // ahead, so a pair such as rotation and x offset traces a Lissajous figure.
        float v = std::floor(j / 2.0f) * 31.7f + c.seed;
        o[j] = std::sin((j % 2) * 1.5708f + 1.7f * v + TWO_PI * 0.07f * c.T * RATIOS[j] +
                        0.5f * std::sin(0.3f * v + 0.013f * c.T));
    }
}

static void patSprings(const PatternCtx& c, PatternMem& m, float* o)
{
    // T is the same for all pieces of a frame, so storing it here lets a beat kick the springs
    // only in the first piece. A held beat must wait 0.15 units of T before it kicks again.
    if (c.au.beat > 0.5f && c.T - *m.lastKickTime > 0.15f) {
        *m.lastKickTime = c.T;
        for (int j = 0; j < c.n; j++)
            m.springVel[j] += (2.0f * hash(7.3f * j + c.seed, 100.0f * c.T) - 1.0f) * 3.0f * c.speed;
    }
    // Stiff springs at high speeds and long frames are integrated in
    // sub-steps, so the motion stays bounded; a normal frame is one step.
    float k = 40.0f * c.speed, damp = 4.0f * c.speed;
    // The step count grows with stiffness and damping: at speed 1 and 0.1 s it is ceil(0.1 * (6.32
    // + 4)) = 2, at speed 5 it is 4.
    int steps = (int)std::ceil(c.dt * (std::sqrt(k) + damp));
    if (steps < 1)
        steps = 1;
    if (steps > 64)
        steps = 64;
    float h = c.dt / (float)steps;
    for (int j = 0; j < c.n; j++) {
        float v = m.springVel[j], p = m.springPos[j];
        for (int s = 0; s < steps; s++) {
            // The velocity is updated first and the position then uses the new velocity; this
            // order keeps an oscillating spring from gaining energy the way the plain explicit
            // step does.
            v += (-k * p - damp * v) * h;
            p += v * h;
        }
        m.springVel[j] = v;
        m.springPos[j] = p;
        o[j] = p / (std::fabs(p) + 1.0f);
    }
}

static void patImpulses(const PatternCtx& c, PatternMem& m, float* o)
{
    // A beat replaces the old impulse instead of adding to it, so repeated beats do not build up.
    // The bass scales the new one, with 0.3 left when there is none.
    if (c.au.beat > 0.5f && c.T - *m.lastTriggerTime > 0.15f) {
        *m.lastTriggerTime = c.T;
        for (int j = 0; j < c.n; j++)
            m.impulses[j] = std::sin((7.0f * hash(19.3f * j + c.seed, 50.0f * c.T) + 3.0f) * c.T + 19.3f * j + c.seed) *
                            (0.7f * c.au.bass + 0.3f);
    }
    float decay = danceImpulseDecay(c.speed);
    for (int j = 0; j < c.n; j++) {
        // Applied once per call and not scaled by dt: at speed 1 a frame of three pieces keeps
        // 0.98^3, about 0.94.
        m.impulses[j] *= decay;
        o[j] = m.impulses[j] + 0.05f * std::sin(2.1f * (13.1f * j + c.seed) + 0.07f * c.T * c.speed);
    }
}

static void runPattern(int pattern, const PatternCtx& c, PatternMem& m, float* o)
{
    switch (pattern) {
    case 0: patRoam(c, o); break;
    case 1: patWander(c, m, o); break;
    case 2: patBreathe(c, m, o); break;
    case 3: patPulse(c, o); break;
    case 4: patMorph(c, o); break;
    case 5: patLissajous(c, o); break;
    case 6: patSprings(c, m, o); break;
    case 7: patImpulses(c, m, o); break;
    default: patRoam(c, o); break;
    }
}

// A pattern run on fresh memory (the incoming pattern of a crossfade).
static void runPatternScratch(int pattern, const PatternCtx& c, float* o)
{
    DanceState scratch; // memory zero, kick and trigger times at -10
    PatternMem m = c.ifs ? ifsMem(scratch) : mainMem(scratch);
    runPattern(pattern, c, m, o);
}

// ---- base values ---------------------------------------------------------------

static void captureBase(DanceState& d, const LayerState& layer)
{
    d.baseRotation = layer.rotation;
    d.baseOffX = layer.offX;
    d.baseOffY = layer.offY;
    d.baseAmp = layer.amp;
    d.baseSize = layer.size;
    d.baseFreq = layer.freq;
    // All three transforms are stored whatever the layer's type or transform count, so the bases
    // exist if either changes later.
    for (int k = 0; k < 3; k++) {
        d.baseIfsRot[k] = layer.ifsRot[k];
        d.baseIfsScl[k] = layer.ifsScl[k];
        d.baseIfsTx[k] = layer.ifsTx[k];
        d.baseIfsTy[k] = layer.ifsTy[k];
        d.baseIfsW[k] = layer.ifsW[k];
    }
}

static int ifsTransformsInUse(const LayerState& layer)
{
    // Held to 0..3 because the callers use it as the bound for arrays of three transforms.
    return layer.ifsNumT < 0 ? 0 : (layer.ifsNumT > 3 ? 3 : layer.ifsNumT);
}

void danceInit(int i, LayerState& layer)
{
    if (!validIndex(i))
        return;
    DanceState& d = g_danceState[i];
    d = DanceState(); // pattern memory cleared, kick and trigger times at -10
    captureBase(d, layer);
    float seed = (float)layer.danceSeed;
    // Seed 3 gives 21 % 8 = 5. For a negative seed the remainder is negative, so the next line
    // adds 8: seed -1 gives -7 and then 1.
    int pattern = (int)(7.0f * seed) % 8;
    d.currentPattern = pattern < 0 ? pattern + 8 : pattern;
    d.nextPattern = -1;
    // Zero marks that no switch has happened yet, which makes updateSwitching choose an incoming
    // pattern on the first random frame.
    d.switchTime = 0.0f;
    d.interval = 4.0f + 6.0f * fracf(43758.547f * std::sin(seed + 100.0f));
    d.crossfade = 1.5f;
    d.lastTime = 0.0f;
    d.valid = true;
}

void danceRecaptureBase(int i, LayerState& layer)
{
    if (!validIndex(i))
        return;
    // Only the base values change; pattern memory and switching times stay, so the motion goes on
    // around the new centre.
    captureBase(g_danceState[i], layer);
}

void danceRestoreBase(int i, LayerState& layer)
{
    // A state that was never initialised holds no captured base, and restoring from it would
    // overwrite the layer with defaults.
    if (!validIndex(i) || !g_danceState[i].valid)
        return;
    const DanceState& d = g_danceState[i];
    layer.rotation = d.baseRotation;
    layer.offX = d.baseOffX;
    layer.offY = d.baseOffY;
    layer.amp = d.baseAmp;
    layer.size = d.baseSize;
    layer.freq = d.baseFreq;
    // Covers the same transforms danceProcess writes; the others were not moved by it.
    if (layer.type == IFS_TYPE) {
        int n = ifsTransformsInUse(layer);
        for (int k = 0; k < n; k++) {
            layer.ifsRot[k] = d.baseIfsRot[k];
            layer.ifsScl[k] = d.baseIfsScl[k];
            layer.ifsTx[k] = d.baseIfsTx[k];
            layer.ifsTy[k] = d.baseIfsTy[k];
            layer.ifsW[k] = d.baseIfsW[k];
        }
    }
}

// ---- one frame -----------------------------------------------------------------

// Random switching: a new incoming pattern once the current one has run its
// interval and crossfade.
static void updateSwitching(DanceState& d, float T, float seed)
{
    // With an interval of 5 and a crossfade of 1.5, the fade runs from 5 to 6.5 units of T after
    // the switch, and only then does the next switch happen.
    if (!(T - d.switchTime >= d.interval + d.crossfade || d.switchTime == 0.0f))
        return;
    // The pattern that has just faded in becomes the current one before a new one is drawn, so the
    // choice below avoids repeating it.
    if (d.nextPattern >= 0)
        d.currentPattern = d.nextPattern;
    int pick = d.currentPattern;
    // Up to 20 draws to find a different pattern; if none differs, the current one is faded into
    // itself.
    for (int k = 0; k < 20; k++) {
        // The final remainder keeps the index in 0..7 even when the fraction rounds up to 1 and
        // the product is 8.
        pick = (int)(fracf(std::sin(37.0f * T + seed + 11.0f * k) * 43758.547f) * 8.0f) % 8;
        if (pick != d.currentPattern)
            break;
    }
    d.nextPattern = pick;
    d.switchTime = T;
    d.interval = 3.0f + 8.0f * fracf(43758.547f * std::sin(13.0f * T + seed));
}

// Blend weight of the incoming pattern (0 outside the crossfade window).
static float crossfadeWeight(const DanceState& d, float T)
{
    if (d.nextPattern < 0 || !(T - d.switchTime >= d.interval))
        return 0.0f;
    // With an interval of 5 and a crossfade of 1.5, 5.75 units after the switch gives x = 0.5 and
    // a weight of 0.5. Past the end the weight holds at 1.
    float x = (T - d.switchTime - d.interval) / (d.crossfade > 0.0f ? d.crossfade : 1.0f);
    return smooth(x < 1.0f ? x : 1.0f);
}

static bool locked(int i, const char* label) { return !g_lockedParams.empty() && isParamLocked(i, label); }

static bool lockedIfs(int i, const char* fmt, int k)
{
    // Skips building the label when nothing is locked, which matters because this runs five times
    // per transform and frame.
    if (g_lockedParams.empty())
        return false;
    char label[24];
    snprintf(label, sizeof(label), fmt, k);
    return isParamLocked(i, label);
}

void danceProcess(int i, LayerState& layer, float t, float dt)
{
    if (!validIndex(i) || !layer.dance)
        return;
    // The first dancing frame captures the layer's present values as the base, so they must not
    // yet be moved by a dance.
    if (!g_danceState[i].valid)
        danceInit(i, layer);
    DanceState& d = g_danceState[i];

    // Audio inputs.
    PatternCtx c{};
    if (s_audioHook)
        s_audioHook(c.au);
    if (!c.au.active)
        c.au = DanceAudio{};

    // Amount.
    float a = layer.danceAmt, cpl = layer.danceAud;
    // Coupling mixes a fixed part with a loudness part: at coupling 1 an rms of 0.5 keeps the
    // amount and 0.25 halves it; at coupling 0.5 silence still leaves half.
    if (cpl > 0.001f && c.au.active)
        a *= c.au.rms * cpl * 2.0f + (1.0f - cpl);
    float A = a > 0.0f ? (a < 2.0f ? a : 2.0f) : 0.0f; // NaN gives 0

    // The card's speed range; a value from elsewhere is held inside it, so
    // every pattern keeps finite steps.
    float speed = layer.danceSpd;
    // NaN fails both comparisons and becomes speed 1.
    speed = speed >= 0.1f ? (speed <= 5.0f ? speed : 5.0f) : (speed < 0.1f ? 0.1f : 1.0f);
    // A long step (a slow frame: a CPU renderer draws heavy scenes at 2 to
    // 10 frames a second) is integrated in pieces of at most 0.1 s, so the
    // motion keeps real time and every pattern's step stays small enough to
    // be stable. A stall reaches here as a short step already.
    if (!(dt >= 0.0f))
        dt = 0.0f;
    if (dt > DANCE_MAX_PIECES * DANCE_PIECE)
        dt = DANCE_MAX_PIECES * DANCE_PIECE;
    // A step of 0.25 s becomes 3 pieces of about 0.083 s. Only patterns with memory gain from the
    // pieces, since T does not change between them.
    const int pieces = dt > DANCE_PIECE ? (int)std::ceil(dt / DANCE_PIECE) : 1;
    c.T = t * speed;
    c.speed = speed;
    c.dt = dt / (float)pieces;
    c.seed = (float)layer.danceSeed;
    c.n = 6;
    c.ifs = false;
    c.ifsNumT = ifsTransformsInUse(layer);

    int pattern = layer.dancePat < 0
                      ? 0
                      : (layer.dancePat >= DANCE_PATTERN_COUNT ? DANCE_PATTERN_COUNT - 1 : layer.dancePat);
    // Pattern 8 is not a motion of its own: updateSwitching picks one of 0 to 7, and that index
    // replaces it before runPattern is called.
    bool randomMode = pattern == 8;
    float blend = 0.0f;
    if (randomMode) {
        updateSwitching(d, c.T, c.seed);
        pattern = d.currentPattern;
        blend = crossfadeWeight(d, c.T);
    }

    float o[6];
    PatternMem mm = mainMem(d);
    for (int k = 0; k < pieces; k++)
        runPattern(pattern, c, mm, o);
    if (randomMode && blend > 0.001f) {
        PatternCtx cn = c;
        // The shifted seed gives the incoming pattern phases and noise of its own.
        cn.seed = c.seed + 777.0f;
        float on[6];
        runPatternScratch(d.nextPattern, cn, on);
        for (int j = 0; j < 6; j++)
            o[j] = blend * on[j] + (1.0f - blend) * o[j];
    }

    // A locked parameter is left as the layer holds it, not put back to its base.
    if (!locked(i, "ROT"))
        layer.rotation = wrapAngle(A * o[0] * 3.14159f + d.baseRotation);
    if (!locked(i, "OFF X"))
        layer.offX = A * o[1] * 0.3f + d.baseOffX;
    if (!locked(i, "OFF Y"))
        layer.offY = A * o[2] * 0.3f + d.baseOffY;
    if (!locked(i, "AMP"))
        layer.amp = clampf(A * o[3] * 0.15f + d.baseAmp, 0.0f, 1.0f);
    if (!locked(i, "SIZE")) {
        float s = A * o[4] * 0.25f + d.baseSize;
        layer.size = s > 0.05f ? s : 0.05f;
    }
    if (!locked(i, "FREQ")) {
        // Frequency is multiplied, not shifted: at amount 1, outputs of 1 and -1 give factors of
        // 1.32 and 0.76, equal steps up and down in ratio.
        float f = std::exp2(A * o[5] * 0.4f) * d.baseFreq;
        layer.freq = f > 0.01f ? f : 0.01f;
    }

    if (layer.type == IFS_TYPE) {
        PatternCtx ci = c;
        ci.n = 15;
        ci.ifs = true;
        // A separate seed and separate memory keep these channels from copying the six main ones,
        // while pattern and blend are shared so both runs switch together.
        ci.seed = c.seed + 500.0f;
        float p[15];
        PatternMem im = ifsMem(d);
        for (int k = 0; k < pieces; k++)
            runPattern(pattern, ci, im, p);
        if (randomMode && blend > 0.001f) {
            PatternCtx cn = ci;
            cn.seed = ci.seed + 777.0f;
            float pn[15];
            runPatternScratch(d.nextPattern, cn, pn);
            for (int j = 0; j < 15; j++)
                p[j] = blend * pn[j] + (1.0f - blend) * p[j];
        }
        for (int k = 0; k < c.ifsNumT; k++) {
            if (!lockedIfs(i, "Rot %d", k))
                layer.ifsRot[k] = wrapAngle(p[k] * A * DNCH_SENS_IFS[k] + d.baseIfsRot[k]);
            if (!lockedIfs(i, "Scale %d", k))
                layer.ifsScl[k] = clampf(p[3 + k] * A * DNCH_SENS_IFS[3 + k] + d.baseIfsScl[k], 0.01f, 0.99f);
            if (!lockedIfs(i, "Tx %d", k))
                layer.ifsTx[k] = clampf(p[6 + k] * A * DNCH_SENS_IFS[6 + k] + d.baseIfsTx[k], -2.0f, 2.0f);
            if (!lockedIfs(i, "Ty %d", k))
                layer.ifsTy[k] = clampf(p[9 + k] * A * DNCH_SENS_IFS[9 + k] + d.baseIfsTy[k], -2.0f, 2.0f);
            if (!lockedIfs(i, "Wt %d", k))
                layer.ifsW[k] = clampf(p[12 + k] * A * DNCH_SENS_IFS[12 + k] + d.baseIfsW[k], 0.01f, 1.0f);
        }
    }
    d.lastTime = t;
}
