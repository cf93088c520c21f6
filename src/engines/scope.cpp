// Oscilloscope layers: point generation (live, file, generator), the trigger,
// file decoding on threads of their own, drawing with the vector layer, and
// the preset files.
#include "engines/scope.h"

#include <GL/glew.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/toast.h"
#include "compat/audio/audio_compat.h"
#include "engines/curves.h"
#include "input/audio.h"
#include "platform/platform.h"
#include "engines/engine_gl.h"
#include "core/scene_io.h"
#include "state/layer_state.h"

// Keeps up to sixteen layer slots, each with a GL target and a buffer of x, y points in -1..1, and
// redraws the enabled oscilloscope layers once a frame. scopePreRender drives the frame: it
// collects finished decodes, makes the target, starts a requested load, applies a seek, generates
// points and strokes them. A decode runs on its own thread and touches only its ScopeLoad record;
// the slots change only when the polling thread takes the result. A ticket per slot decides
// whether that result is still wanted. The preset functions stand apart and exchange plain JSON
// text with LayerState fields.
ScopeTarget g_scopeFBOs[16];
ScopePoints g_scopePoints[16];
std::vector<OscFilePreset> g_oscPresets;
// True once the folder was read; oscSavePreset clears it so that the next oscScanPresets reads the
// folder again and finds the new file.
bool g_oscPresetsScanned = false;
std::string g_oscPresetDir = "presets/oscilloscope";

namespace {

constexpr double TWO_PI = 6.283185307179586;
// Stored as a point to break the trace: tracePath lifts the pen at a NaN, so the edges of a solid
// are not joined by stray lines.
const float NaNf = std::nanf("");

bool validSlot(int i) { return i >= 0 && i < 16; }

// ---- decoding off the main thread ---------------------------------------------------

// One decode, owned by the list of pending decodes; its worker writes the
// result fields and then raises `done`.
struct ScopeLoad {
    std::thread worker;
    // Raised last. The release store pairs with the acquire load in scopePollLoads, so a reader
    // that sees true also sees samples, frames and result.
    std::atomic<bool> done{false};
    int layer = 0;
    // Compared with s_loadTicket[layer] when the decode ends; equal means that no newer load and
    // no destroyed target came between.
    unsigned ticket = 0; // the layer's load count when this one started
    std::string path;
    // Allocated block of interleaved left and right floats. The record owns it until
    // scopePollLoads hands it to the target or frees it.
    float* samples = nullptr;
    uint64_t frames = 0;
    ma_result result = MA_SUCCESS;
};
// Holds pointers, not records, because each worker keeps the address of its ScopeLoad while the
// vector grows and erases. The workers never touch the list itself.
std::vector<std::unique_ptr<ScopeLoad>> s_loads;
// Per layer slot: the ticket of the newest load. A result whose ticket is
// older (a newer load, or the target went meanwhile) is dropped.
unsigned s_loadTicket[16];
// A decode that is done says so here too, for a shutdown that waits for it.
std::mutex s_loadDoneMutex;
// Waited on by scopeShutdown alone, with a time limit; the per-frame path polls the flag and never
// blocks here.
std::condition_variable s_loadDone;

// Runs on the worker thread and reports through the record only, leaving targets, layers and
// notices to scopePollLoads. Each path ends by raising done, failures included, since otherwise
// the record would stay pending for good.
void decodeWorker(ScopeLoad* load)
{
    const std::string& path = load->path;
    // The audio layer decodes the whole file, growing its buffer as it goes
    // (never reserving for a length it does not know) and refusing files
    // longer than it allows; the scope keeps that buffer, cut to its own
    // limit, instead of copying it.
    ma_decoder_config cfg = ma_decoder_config_init(ma_format_f32, 2, SCOPE_RATE);
    ma_decoder dec;
    ma_result r = ma_decoder_init_file(path.c_str(), &cfg, &dec);
    float* samples = nullptr;
    uint64_t frames = 0;
    if (r == MA_SUCCESS) {
        ma_uint64 length = 0;
        ma_decoder_get_length_in_pcm_frames(&dec, &length);
        // The decoder's length can exceed the scope's limit; the smaller of the two is what the
        // slot will play, so a longer file is cut at its end.
        frames = std::min<uint64_t>(length, SCOPE_MAX_FILE_FRAMES);
        if (frames > 0 && dec.outputChannels == 2 && dec.pFrames) {
            samples = dec.pFrames;
            // Ownership moves to this function. The pointer is cleared before ma_decoder_uninit
            // below, so that the decoder no longer holds the buffer that the scope goes on using.
            dec.pFrames = nullptr;
            // Gives back the tail that was cut off. If realloc fails, the old and larger block is
            // still valid and is kept; frames already limits what gets read.
            if (frames < length)
                if (float* cut = (float*)realloc(samples, (size_t)frames * 2 * sizeof(float)))
                    samples = cut;
        } else {
            // Opening worked but gave nothing usable: no frames at all reads as missing data,
            // while frames without a stereo buffer read as a general error.
            r = frames ? MA_ERROR : MA_NO_DATA_AVAILABLE;
            frames = 0;
        }
        ma_decoder_uninit(&dec);
    }
    load->samples = samples;
    load->frames = frames;
    load->result = r;
    // The flag changes under the mutex so that scopeShutdown cannot test it, find it false, and
    // then miss the notification before it starts to sleep.
    std::lock_guard<std::mutex> lock(s_loadDoneMutex);
    load->done.store(true, std::memory_order_release);
    s_loadDone.notify_all();
}

// Counts a worker as running until it has been joined, even if its decode is over, because a
// std::thread stays joinable until then.
bool loadsRunning()
{
    for (const auto& l : s_loads)
        if (l->worker.joinable())
            return true;
    return false;
}

// Safe to repeat on an empty slot, as free accepts null. It leaves fileSampleRate alone and does
// not cancel a decode under way.
void freeFile(ScopeTarget& t)
{
    free(t.fileSamples);
    t.fileSamples = nullptr;
    t.fileFrameCount = 0;
    t.filePosition = 0.0;
    t.fileLoaded = false;
}

// Clears capacity together with the pointer, so the next scopeEnsureBuffer allocates afresh
// instead of trusting a size that is gone.
void freePoints(int layer)
{
    ScopePoints& p = g_scopePoints[layer];
    free(p.points);
    p.points = nullptr;
    p.count = p.capacity = 0;
    p.valid = false;
}

// ---- generation helpers ---------------------------------------------------------------

float clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// Index i counts points, so it lands on floats 2i and 2i + 1. Values are clamped after the gain: a
// sample of 0.5 at gain 3 becomes 1.5 and is stored as 1. NaN passes through unchanged to keep its
// meaning as a break.
void put(float* pts, int i, float x, float y)
{
    pts[2 * i] = std::isnan(x) ? x : clamp1(x);
    pts[2 * i + 1] = std::isnan(y) ? y : clamp1(y);
}

// Expects ph in one turn, 0 to 2 pi. Shape 2 climbs from -1 to 1 over the turn; shape 3 climbs
// from -1 to 1 by pi and falls back, so at pi / 2 it is 0. Shape 1 is 1 for the first half and -1
// for the second.
float waveValue(int shape, double ph)
{
    switch (shape) {
    case 0: return (float)std::sin(ph);
    case 1: return ph < M_PI ? 1.0f : -1.0f;
    case 2: return (float)(ph / M_PI - 1.0);
    case 3: return ph < M_PI ? (float)(ph / (M_PI / 2) - 1.0) : (float)(3.0 - ph / (M_PI / 2));
    default: return 0.0f;
    }
}

// The largest Lissajous ratio term (far past any curve one can see).
constexpr int SHAPE_RATIO_MAX = 1 << 20;

// A shape parameter as a whole count (nearest, halves upward) held to
// lo..hi, before it becomes an int: a damaged preset's huge or NaN value
// would otherwise overflow the cast.
int shapeCount(float v, int lo, int hi)
{
    const float r = v + 0.5f;
    // Written as a negated comparison so that NaN, for which each comparison is false, also ends
    // at lo. With lo 3 and hi 24, a value of 5.4 gives 5, 5.5 gives 6 and 1e30 gives 24.
    if (!(r >= (float)lo))
        return lo;
    if (r >= (float)hi)
        return hi;
    return (int)r;
}

// The plane curves 6..11 at phase ph.
void planeCurve(int shape, double ph, float A, float* x, float* y)
{
    double px = 0, py = 0;
    if (shape == 6) {
        // The rose curve r = cos(k ph). A NaN parameter falls back to 0.5, because std::max
        // returns its first argument when the comparison fails.
        const double k = std::max(0.5, (double)A), r = std::cos(k * ph);
        px = r * std::cos(ph);
        py = r * std::sin(ph);
    } else if (shape == 7) {
        // A star outline with P tips: V corners alternate between radius 1 and 0.4, starting at
        // (0, -1), and the phase walks the straight sides between them. For P = 5 there are 10
        // corners 0.628 apart, so ph = 1.0 gives 1.59: side 1, 59 percent of the way from an inner
        // corner to the next tip.
        const int P = shapeCount(A, 3, 24);
        const int V = 2 * P;
        const double D = TWO_PI / V;
        // The remainder matters when ph / D rounds up to V just below a full turn; the index then
        // wraps to corner 0.
        const int m = (int)(ph / D) % V;
        const double f = ph / D - std::floor(ph / D);
        const int m2 = (m + 1) % V;
        auto vx = [&](int k) { return (k % 2 == 0 ? 1.0 : 0.4) * std::cos(k * D - M_PI / 2); };
        auto vy = [&](int k) { return (k % 2 == 0 ? 1.0 : 0.4) * std::sin(k * D - M_PI / 2); };
        px = vx(m) + (vx(m2) - vx(m)) * f;
        py = vy(m) + (vy(m2) - vy(m)) * f;
    } else if (shape == 8) {
        // The familiar heart curve with its coefficients 16, 13, 5, 2 and 1 divided by 16, then
        // scaled by 0.8. Its lowest point, at ph = pi, is y = 0.8 * -1.0625 = -0.85, so it fits
        // the range at gain 1.
        const double s = std::sin(ph);
        px = 0.8 * s * s * s;
        py = 0.8 *
             (0.8125 * std::cos(ph) - 0.3125 * std::cos(2 * ph) - 0.125 * std::cos(3 * ph) - 0.0625 * std::cos(4 * ph));
    } else if (shape == 9) {
        // A lemniscate. The divisor lies between 1 and 2, so no phase can divide by zero.
        const double d = 1.0 + std::sin(ph) * std::sin(ph);
        px = std::cos(ph) / d;
        py = std::sin(ph) * std::cos(ph) / d;
    } else if (shape == 10) {
        // The butterfly curve needs t to run over 12 pi, so one turn of the phase is stretched by
        // six. Drawn over 2 pi alone, it would show only a part of its loops.
        const double t = 6.0 * ph;
        const double r = std::exp(std::cos(t)) - 2.0 * std::cos(4.0 * t) + std::pow(std::sin(t / 12.0), 5.0);
        px = 0.25 * r * std::sin(t);
        py = 0.25 * r * std::cos(t);
    } else if (shape == 11) {
        // A superellipse: A = 2 gives exponent 1 and a circle, A = 1 gives exponent 2 and a
        // diamond, and large A approaches a square. The sign is put back outside pow, since a
        // negative base with a fractional exponent yields NaN.
        const double p = 2.0 / std::clamp((double)A, 0.2, 10.0);
        const double c = std::cos(ph), s = std::sin(ph);
        px = (c < 0 ? -1.0 : 1.0) * std::pow(std::fabs(c), p);
        py = (s < 0 ? -1.0 : 1.0) * std::pow(std::fabs(s), p);
    }
    *x = (float)px;
    *y = (float)py;
}

// ---- solids ----------------------------------------------------------------------------

constexpr float PHI = 1.618034f, IPHI = 0.618034f;
// Corner coordinates need no common size, because generateSolid scales each solid by its farthest
// corner. The edge tables hold pairs of corner indices, each edge listed once.
const float TETRA_V[][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
const int TETRA_E[][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
const float CUBE_V[][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
const int CUBE_E[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
const float OCTA_V[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const int OCTA_E[][2] = {{0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {1, 3},
                         {1, 4}, {1, 5}, {2, 4}, {2, 5}, {3, 4}, {3, 5}};
const float ICO_V[][3] = {{0, 1, PHI},  {0, -1, PHI},  {0, 1, -PHI}, {0, -1, -PHI}, {1, PHI, 0},  {-1, PHI, 0},
                          {1, -PHI, 0}, {-1, -PHI, 0}, {PHI, 0, 1},  {-PHI, 0, 1},  {PHI, 0, -1}, {-PHI, 0, -1}};
const int ICO_E[][2] = {{0, 1},  {0, 4}, {0, 5},  {0, 8},  {0, 9}, {1, 6},  {1, 7},  {1, 8},  {1, 9},  {2, 3},
                        {2, 4},  {2, 5}, {2, 10}, {2, 11}, {3, 6}, {3, 7},  {3, 10}, {3, 11}, {4, 5},  {4, 8},
                        {4, 10}, {5, 9}, {5, 11}, {6, 7},  {6, 8}, {6, 10}, {7, 9},  {7, 11}, {8, 10}, {9, 11}};
const float DOD_V[][3] = {{1, 1, 1},        {1, 1, -1},       {1, -1, 1},      {1, -1, -1},     {-1, 1, 1},
                          {-1, 1, -1},      {-1, -1, 1},      {-1, -1, -1},    {0, PHI, IPHI},  {0, PHI, -IPHI},
                          {0, -PHI, IPHI},  {0, -PHI, -IPHI}, {IPHI, 0, PHI},  {IPHI, 0, -PHI}, {-IPHI, 0, PHI},
                          {-IPHI, 0, -PHI}, {PHI, IPHI, 0},   {PHI, -IPHI, 0}, {-PHI, IPHI, 0}, {-PHI, -IPHI, 0}};
const int DOD_E[][2] = {{0, 8},  {0, 12}, {0, 16}, {1, 9},  {1, 13}, {1, 16},  {2, 10},  {2, 12},  {2, 17},  {3, 11},
                        {3, 13}, {3, 17}, {4, 8},  {4, 14}, {4, 18}, {5, 9},   {5, 15},  {5, 18},  {6, 10},  {6, 14},
                        {6, 19}, {7, 11}, {7, 15}, {7, 19}, {8, 9},  {10, 11}, {12, 14}, {13, 15}, {16, 17}, {18, 19}};

// A view of the constant tables above; it owns nothing. A new solid may have at most 20 corners,
// the size of the projection array in generateSolid.
struct Solid {
    const float (*v)[3];
    int nv;
    const int (*e)[2];
    int ne;
};

// Any shape other than 12 to 15 yields the dodecahedron, so the caller must keep shape 17, the
// knot, away from here.
Solid solidOf(int shape)
{
    switch (shape) {
    case 12: return {CUBE_V, 8, CUBE_E, 12};
    case 13: return {TETRA_V, 4, TETRA_E, 6};
    case 14: return {OCTA_V, 6, OCTA_E, 12};
    case 15: return {ICO_V, 12, ICO_E, 30};
    default: return {DOD_V, 20, DOD_E, 30};
    }
}

// Writes the solid's edges; returns the points written, or -1 when the
// buffer could not grow.
int generateSolid(int layer, int shape, int n, float g, float alpha)
{
    const Solid s = solidOf(shape);
    float maxLen = 0.0f;
    for (int k = 0; k < s.nv; k++)
        maxLen = std::max(maxLen, std::sqrt(s.v[k][0] * s.v[k][0] + s.v[k][1] * s.v[k][1] + s.v[k][2] * s.v[k][2]));
    // Brings the farthest corner to radius 0.85, which no rotation can push out of -1..1. For the
    // cube the length is 1.732, so the scale is about 0.49.
    const float sc = maxLen > 0.001f ? 0.85f / maxLen : 1.0f;
    // The three angles run at different rates, 1, 0.7 and 0.3 times alpha, so the solid tumbles
    // instead of turning about one fixed axis.
    const float ca = std::cos(alpha), sa = std::sin(alpha), c7 = std::cos(0.7f * alpha), s7 = std::sin(0.7f * alpha);
    const float c3 = std::cos(0.3f * alpha), s3 = std::sin(0.3f * alpha);
    float P[20][2];
    for (int k = 0; k < s.nv; k++) {
        const float x = s.v[k][0] * sc, y = s.v[k][1] * sc, z = s.v[k][2] * sc;
        // Turns about y, then x, then z. Depth after the second turn is not computed, because the
        // projection just drops it.
        const float x1 = x * ca + z * sa, z1 = z * ca - x * sa;
        const float y2 = y * c7 - z1 * s7;
        P[k][0] = x1 * c3 - y2 * s3;
        P[k][1] = x1 * s3 + y2 * c3;
    }
    const int E = s.ne;
    // Each edge takes k points and one break. A cube with n = 1200 gets k = (1200 - 12) / 12 = 99
    // and total = 100 * 12 = 1200; the last edge needs no break, so 1199 points are written.
    int k = std::max(2, (n - E) / E);
    int total = (k + 1) * E;
    // Reached when k was raised to its minimum of 2. A small window then yields more points than
    // asked for: 30 edges need 90 places even if n is 16. This is why the buffer is grown again
    // below.
    if (n < total) {
        k = std::max(2, n / E - 1);
        total = (k + 1) * E;
    }
    // May move the point buffer, so any pointer into it that was taken before this call is stale;
    // the buffer is read again through sp.
    scopeEnsureBuffer(layer, total + 1);
    ScopePoints& sp = g_scopePoints[layer];
    if (sp.capacity < total + 1)
        return -1;
    int w = 0;
    for (int e = 0; e < E && w < total; e++) {
        const float* a = P[s.e[e][0]];
        const float* b = P[s.e[e][1]];
        for (int j = 0; j < k && w < total; j++) {
            // Runs from 0 to 1 inclusive so that both corners are drawn; k is at least 2, which
            // keeps the divisor above zero.
            const float f = (float)j / (float)(k - 1);
            put(sp.points, w++, g * (a[0] + (b[0] - a[0]) * f), g * (a[1] + (b[1] - a[1]) * f));
        }
        if (e < E - 1 && w < total)
            put(sp.points, w++, NaNf, NaNf);
    }
    return w;
}

} // namespace

// ---------------------------------------------------------------------------
// Generation
// ---------------------------------------------------------------------------

ScopeWindow scopeWindowOf(float timeWindow)
{
    ScopeWindow w{};
    // Windows beyond the card's second (a damaged scene) are held to it.
    const double samples = std::min((double)timeWindow, 1.0) * SCOPE_RATE;
    // The comparison is false for NaN as well as for zero or negative windows, so N becomes 0 and
    // W falls back to 16 samples.
    w.N = samples > 0.0 ? (int)samples : 0;
    w.W = std::max(w.N, 16);
    w.step = 1;
    w.n = w.W;
    // Longer windows are thinned by taking one sample in step. If W were 2.5 times the limit, step
    // 2 would still leave 1.25 times the limit, and step 3 brings it down to 0.83.
    if (w.N > SCOPE_MAX_POINTS) {
        w.step = 2;
        while (w.W / w.step > SCOPE_MAX_POINTS)
            w.step++;
        w.n = w.W / w.step;
    }
    // At least two points, because the sweep position divides by n - 1.
    w.n = std::max(w.n, 2);
    return w;
}

// Finds where to start the sweep so that a level crossing holds still on screen. The signal must
// first go past the level by more than the hysteresis, which arms the trigger; the next crossing
// in the chosen direction fires it. With level 0 and hysteresis 0.1 on a rising edge, a sample of
// -0.2 arms and the step from -0.02 to 0.05 fires, while noise within 0.1 of the level cannot arm
// it again.
int scopeTriggerOffset(const float* left, int W, const LayerState& L, ScopeTarget& T)
{
    const float level = L.oscThreshold, hyst = L.oscHysteresis;
    // The holdoff is in milliseconds and becomes a number of samples here.
    const int hold = (int)(L.oscHoldoff * 0.001f * SCOPE_RATE);
    bool armed = T.triggerArmed;
    // Only the middle half is searched. Subtracting j0 from the hit places the crossing a quarter
    // of the way into the sweep, so some signal before it stays visible; for W = 400, a hit at j =
    // 150 returns 50 and shows at sample 100.
    const int j0 = W / 4, j1 = 3 * W / 4 - 1;
    for (int j = j0; j < j1; j++) {
        const float a = left[j], b = left[j + 1];
        const int since = j - T.lastTriggerIndex;
        bool zone, crossing;
        if (L.oscTriggerEdge == 1) {
            zone = a > level + hyst;
            crossing = a >= level && b < level;
        } else {
            zone = a < level - hyst;
            crossing = a <= level && b > level;
        }
        if (armed || zone) {
            if (crossing && (hold <= 0 || since >= hold)) {
                T.lastTriggerIndex = j;
                T.triggerArmed = false;
                return j - j0;
            }
            armed = true;
        }
    }
    // Arming carries over to the next frame, so an excursion seen late in this window can still
    // release a crossing in the next one. Without a hit the sweep starts at offset 0.
    T.triggerArmed = armed;
    return 0;
}

void scopeApplySeek(int layer)
{
    if (!validSlot(layer))
        return;
    LayerState& L = layers[layer];
    ScopeTarget& T = g_scopeFBOs[layer];
    // A request made before a file is loaded is not consumed: the flag stays set until a frame
    // finds samples in the slot.
    if (L.oscSource != 2 || !T.fileLoaded || !L.oscSeekRequest || T.fileFrameCount == 0)
        return;
    const double wanted = (double)L.oscSeekPos * T.fileSampleRate;
    // generateScopePoints writes the play position back to oscSeekPos, so small differences are no
    // user seek. At 4.0 seconds a request for 4.05 is ignored and one for 4.2 moves the position.
    if (std::fabs(wanted - T.filePosition) > 0.1 * T.fileSampleRate)
        T.filePosition = std::clamp(wanted, 0.0, (double)T.fileFrameCount - 1.0);
    L.oscSeekRequest = false;
}

// Sizes count points of two floats. Capacity doubles from 256, so a need of 1000 allocates 1024,
// and it never shrinks here. The block may move; callers must fetch the pointer afterwards and
// check capacity, since failure is not returned.
void scopeEnsureBuffer(int layer, int need)
{
    if (!validSlot(layer) || need <= 0)
        return;
    ScopePoints& p = g_scopePoints[layer];
    if (p.capacity >= need)
        return;
    int cap = 256;
    while (cap < need)
        cap *= 2;
    float* grown = (float*)realloc(p.points, (size_t)cap * 2 * sizeof(float));
    if (!grown)
        return; // the caller sees the old capacity and draws nothing
    p.points = grown;
    p.capacity = cap;
}

// Rebuilds the slot's points for one frame. The valid flag is dropped first and raised only at the
// end, so each early return leaves a slot that scopePreRender will not draw. It also advances the
// state that must run on between frames: file position, generator phase and rotation.
void generateScopePoints(int layer, float dt)
{
    if (!validSlot(layer))
        return;
    LayerState& L = layers[layer];
    ScopeTarget& T = g_scopeFBOs[layer];
    ScopePoints& sp = g_scopePoints[layer];
    const ScopeWindow win = scopeWindowOf(L.oscTimeWindow);
    const int W = win.W, e = win.step;
    int n = win.n;
    sp.valid = false;
    scopeEnsureBuffer(layer, n);
    if (sp.capacity < n)
        return;
    const float g = L.oscGain;
    const bool xy = L.oscMode == 1;
    auto xT = [&](int i) { return 2.0f * (float)i / (float)(n - 1) - 1.0f; };
    float* pts = sp.points;

    if (L.oscSource == 0) {
        // One second at most (the window's limit): no allocation per frame.
        static float left[SCOPE_RATE], right[SCOPE_RATE];
        stereoRingRead(left, right, W);
        int o = 0;
        // A trigger makes sense only for the sweep over time, not for the x-y display, and needs
        // more than 64 samples to search.
        if (L.oscMode == 0 && win.N > 64 && L.oscTrigger)
            o = scopeTriggerOffset(left, W, L, T);
        for (int i = 0; i < n; i++) {
            // A trigger offset shifts the sweep right, so its end would read past the window;
            // those points repeat the last sample.
            const int s = std::min(o + i * e, W - 1);
            if (xy)
                put(pts, i, g * left[s], g * right[s]);
            else
                put(pts, i, xT(i), g * left[s]);
        }
    } else if (L.oscSource == 2) {
        if (!T.fileLoaded || !T.fileSamples || T.fileFrameCount == 0) {
            // Without samples the sweep shows a flat line and the x-y display a single spot at the
            // centre, and the points still count as valid.
            for (int i = 0; i < n; i++)
                put(pts, i, xy ? 0.0f : xT(i), 0.0f);
        } else {
            const double F = (double)T.fileFrameCount, R = T.fileSampleRate;
            if (L.oscPlaying) {
                // Playback follows the frame time, not the audio device: dt seconds advance dt * R
                // frames.
                T.filePosition += (double)dt * R;
                if (T.filePosition >= F) {
                    if (L.oscLoop) {
                        // The remainder also copes with a step longer than the whole file. Without
                        // loop, playback stops on the last frame, which keeps the index valid.
                        T.filePosition = std::fmod(T.filePosition, F);
                    } else {
                        L.oscPlaying = false;
                        T.filePosition = F - 1.0;
                    }
                }
            }
            L.oscSeekPos = (float)(T.filePosition / R);
            for (int i = 0; i < n; i++) {
                // The window is centred on the play position. Near the ends a looping file wraps,
                // so frame -100 of 1000 reads frame 900, while a file that does not loop repeats
                // its first or last frame.
                double s = T.filePosition - W * 0.5 + (double)i * e;
                if (!L.oscLoop) {
                    s = std::clamp(s, 0.0, F - 1.0);
                } else {
                    s = std::fmod(s, F);
                    if (s < 0.0)
                        s += F;
                }
                // Adding F to a tiny negative s can round to F itself, one past the last frame;
                // the minimum catches that.
                const uint64_t k = std::min((uint64_t)s, T.fileFrameCount - 1);
                const float l = T.fileSamples[2 * k], r = T.fileSamples[2 * k + 1];
                if (xy)
                    put(pts, i, g * l, g * r);
                else
                    put(pts, i, xT(i), g * l);
            }
        }
    } else if (L.oscSource == 1) {
        const int shape = L.oscWaveShape;
        // Phase step in radians for one sample; a point moves on by e of these steps when the
        // window is thinned.
        const double inc = (double)L.oscWaveFreq / SCOPE_RATE * TWO_PI;
        const double ph0 = T.genPhase;
        if (shape > 17)
            return; // no points for shapes the card never offers
        if (shape >= 12) {
            const float alpha = (float)(L.oscRotSpeed * T.rotTime);
            // The knot is marked with -2 to tell it from the -1 of a buffer that could not grow. A
            // solid returns its own point count, which replaces n.
            const int written = shape == 17 ? -2 : generateSolid(layer, shape, n, g, alpha);
            if (written == -1)
                return;
            if (written >= 0) {
                n = written;
            } else {
                // A torus knot: p turns around the axis while the tube angle makes q turns. The
                // radius swings between 0.35 and 0.85, and the path closes because t covers
                // exactly 0 to 2 pi. Whole counts are needed for both ends to meet.
                const int p = shapeCount(L.oscShapeA, 1, 12), q = shapeCount(L.oscShapeB, 1, 12);
                const float c8 = std::cos(0.8f * alpha), s8 = std::sin(0.8f * alpha);
                const float c5 = std::cos(0.5f * alpha), s5 = std::sin(0.5f * alpha);
                for (int i = 0; i < n; i++) {
                    const double t = TWO_PI * i / (n - 1);
                    const double rho = 0.25 * std::cos(q * t) + 0.6;
                    const float x0 = (float)(rho * std::cos(p * t)), y0 = (float)(rho * std::sin(p * t));
                    const float z0 = (float)(0.25 * std::sin(q * t));
                    const float X = x0 * c8 + z0 * s8;
                    const float Y = y0 * c5 - (z0 * c8 - x0 * s8) * s5;
                    put(g_scopePoints[layer].points, i, g * X, g * Y);
                }
            }
        } else {
            for (int i = 0; i < n; i++) {
                // The phase starts at the value the previous frame ended with, so a wave continues
                // instead of restarting each frame. Reducing it to one turn is what waveValue and
                // planeCurve expect.
                const double ph = std::fmod((double)i * e * inc + ph0, TWO_PI);
                if (shape <= 3) {
                    const float w = shape < 0 ? 0.0f : waveValue(shape, ph);
                    // In x-y mode the wave drives x against a sine a quarter turn ahead, so shape
                    // 0 draws a circle.
                    if (xy)
                        put(pts, i, g * w, g * (float)std::sin(ph + M_PI / 2));
                    else
                        put(pts, i, xT(i), g * w);
                } else if (shape == 4) {
                    if (xy)
                        put(pts, i, g * (float)std::cos(ph), g * (float)std::sin(ph));
                    else
                        put(pts, i, xT(i), g * (float)std::sin(ph));
                } else if (shape == 5) {
                    const int kx = shapeCount(L.oscShapeA, 1, SHAPE_RATIO_MAX);
                    const int ky = shapeCount(L.oscShapeB, 1, SHAPE_RATIO_MAX);
                    // The quarter-turn shift opens the figure: with both ratios 1 it is a circle,
                    // where two equal sines would give only a diagonal line.
                    const float y = (float)std::sin(ky * ph + M_PI / 2);
                    if (xy)
                        put(pts, i, g * (float)std::sin(kx * ph), g * y);
                    else
                        put(pts, i, xT(i), g * y);
                } else {
                    float x, y;
                    planeCurve(shape, ph, L.oscShapeA, &x, &y);
                    put(pts, i, xy ? g * x : xT(i), g * y);
                }
            }
        }
        // Wraps after 1000 full turns, a multiple of the period, so the wave shows no jump and the
        // phase keeps its precision.
        T.genPhase = std::fmod(ph0 + e * (double)n * inc, 2000.0 * M_PI);
        // rotTime grows by 2 pi a second, which makes oscRotSpeed turns per second. It advances
        // for the flat shapes too.
        T.rotTime += TWO_PI * dt;
        if (T.rotTime > 20000.0 * M_PI)
            T.rotTime -= 20000.0 * M_PI;
    } else {
        return;
    }
    g_scopePoints[layer].count = n;
    g_scopePoints[layer].valid = true;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

void scopeLoadFile(int layer, const char* path)
{
    if (!validSlot(layer) || !path || !path[0])
        return;
    freeFile(g_scopeFBOs[layer]);
    // An earlier decode of this slot runs on and its result is dropped.
    auto load = std::make_unique<ScopeLoad>();
    load->layer = layer;
    // Raising the count makes each earlier decode of this slot outdated; no thread needs to be
    // stopped.
    load->ticket = ++s_loadTicket[layer];
    load->path = path;
    // The record owns a copy of the path, so the caller's string may go away while the worker
    // still reads it.
    load->worker = std::thread(decodeWorker, load.get());
    s_loads.push_back(std::move(load));
    platformExitGuard(loadsRunning, "scope");
}

// True only for the newest load of the slot; an outdated decode that still runs does not count. It
// stays true after the decode ends until scopePollLoads has removed the record.
bool scopeLoadPending(int layer)
{
    for (const auto& l : s_loads)
        if (l->layer == layer && l->ticket == s_loadTicket[layer])
            return true;
    return false;
}

// Takes over finished decodes without waiting for others, and returns how many ended, dropped and
// failed ones included. Success moves the samples into the target and rewinds it; a failure leaves
// the slot empty and tells the user.
int scopePollLoads()
{
    int finished = 0;
    for (size_t k = 0; k < s_loads.size();) {
        ScopeLoad& l = *s_loads[k];
        if (!l.done.load(std::memory_order_acquire)) {
            k++;
            continue;
        }
        // The join is brief, as done is the worker's last step but for the notification. It is
        // skipped if scopeWaitLoads has joined the thread already, since joining twice throws.
        if (l.worker.joinable())
            l.worker.join();
        finished++;
        const int i = l.layer;
        ScopeTarget& T = g_scopeFBOs[i];
        // The target must still be valid, because only then does the slot own a place for the
        // samples.
        if (l.ticket != s_loadTicket[i] || !T.valid) {
            free(l.samples);
        } else if (l.result != MA_SUCCESS || !l.samples) {
            const char* name = pathFileName(l.path.c_str());
            logError(LOG_CH_SCOPE, "[scope] Failed to decode file: %s (%s)\n", l.path.c_str(),
                     ma_result_description(l.result));
            if (l.result == MA_OUT_OF_MEMORY)
                logError(LOG_CH_SCOPE, "[scope] Out of memory for scope file buffer\n");
            NotifyF(NOTIFY_ERROR, "Oscilloscope: cannot decode %s (%s)", name, ma_result_description(l.result));
            free(l.samples);
        } else {
            freeFile(T);
            T.fileSamples = l.samples;
            T.fileFrameCount = l.frames;
            T.fileSampleRate = SCOPE_RATE;
            T.fileLoaded = true;
            T.filePosition = 0.0;
            layers[i].oscFileDuration = (float)((double)l.frames / SCOPE_RATE);
            logInfo(LOG_CH_SCOPE, "[scope] Loaded %llu stereo frames for layer %d: %s\n", (unsigned long long)l.frames,
                    i, l.path.c_str());
            logInfo(LOG_CH_SCOPE, "[scope] Duration: %.1f seconds\n", layers[i].oscFileDuration);
        }
        l.samples = nullptr;
        // The next record moves into index k, so k is not advanced here.
        s_loads.erase(s_loads.begin() + (long)k);
    }
    return finished;
}

// Blocks until the threads end but leaves the results in s_loads; a scopePollLoads call must
// follow to install them.
void scopeWaitLoads()
{
    for (auto& l : s_loads)
        if (l->worker.joinable())
            l->worker.join();
}

// Moves everything a slot holds, running decodes included. Tickets travel with the slot: a load
// with ticket 3 for slot a becomes one for slot b, whose count is now 3, so it still matches when
// it ends. The entries of layers are not swapped here.
void scopeSwapSlots(int a, int b)
{
    if (!validSlot(a) || !validSlot(b))
        return;
    std::swap(g_scopeFBOs[a], g_scopeFBOs[b]);
    std::swap(g_scopePoints[a], g_scopePoints[b]);
    std::swap(s_loadTicket[a], s_loadTicket[b]);
    for (auto& l : s_loads)
        l->layer = l->layer == a ? b : (l->layer == b ? a : l->layer);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

namespace {

// Makes the slot's texture and framebuffer and resets its trigger, phase and file. Because it
// clears the file, it has to come before a load for the slot. On failure valid stays false, and
// handles made so far are reused by the next attempt.
bool createTarget(int i)
{
    ScopeTarget& T = g_scopeFBOs[i];
    ensureSpiroStencilRBO();
    if (!T.tex) {
        glGenTextures(1, &T.tex);
        glBindTexture(GL_TEXTURE_2D, T.tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SCOPE_TARGET_SIZE, SCOPE_TARGET_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
    }
    GLint prev = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prev);
    if (!T.fbo)
        glGenFramebuffers(1, &T.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, T.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, T.tex, 0);
    // One stencil buffer serves all scope targets, so it may hold another layer's marks;
    // drawTarget therefore clears it before each drawing.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, g_spiroStencilRBO);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        logError(LOG_CH_SCOPE, "[scope] ERROR: FBO incomplete for layer %d (status=0x%X)\n", i, status);
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prev);
        return false;
    }
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    // glClear obeys the stencil mask, so a mask left by other drawing could keep old bits alive.
    glStencilMask(0xff);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prev);
    T.width = T.height = SCOPE_TARGET_SIZE;
    T.valid = true;
    T.triggerArmed = true;
    T.lastTriggerIndex = 0;
    T.genPhase = 0.0;
    T.rotTime = 0.0;
    freeFile(T);
    T.fileSampleRate = SCOPE_RATE;
    logInfo(LOG_CH_SCOPE, "[scope] FBO created for layer %d: %dx%d RGBA8\n", i, SCOPE_TARGET_SIZE, SCOPE_TARGET_SIZE);
    return true;
}

// One path through points [first, last]; a NaN lifts the pen.
void tracePath(NVGcontext* vg, const float* pts, int first, int last, float ox, float oy, float K)
{
    nvgBeginPath(vg);
    bool pen = false;
    for (int i = first; i <= last; i++) {
        const float x = pts[2 * i], y = pts[2 * i + 1];
        if (std::isnan(x) || std::isnan(y)) {
            pen = false;
            continue;
        }
        if (!pen)
            nvgMoveTo(vg, ox + K * x, oy - K * y);
        else
            nvgLineTo(vg, ox + K * x, oy - K * y);
        pen = true;
    }
}

void drawTarget(int i)
{
    const LayerState& L = layers[i];
    ScopeTarget& T = g_scopeFBOs[i];
    const ScopePoints& sp = g_scopePoints[i];
    // A view radius near zero would blow up the scale, so it counts as 1; larger ones are capped
    // at 1. At b = 1 the range -1..1 fills 90 percent of the target, and at 0.5 the scale doubles
    // while the stroke width halves.
    const float b = L.curveViewRadius < 0.001f ? 1.0f : std::min(L.curveViewRadius, 1.0f);
    const float w = std::max(0.5f * b, 2.0f * L.oscThickness * b);
    SpiroGLState gl;
    // The vector layer and the calls below change GL state freely; the saved state is put back at
    // the end for the passes that follow.
    spiroSaveGL(&gl);
    glBindFramebuffer(GL_FRAMEBUFFER, T.fbo);
    glViewport(0, 0, T.width, T.height);
    const float p = L.oscPersistence;
    const bool fade = L.oscPersistMode == 0 && p > 0.001f;
    if (!fade) {
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glStencilMask(0xff);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearStencil(0);
        glStencilMask(0xff);
        glClear(GL_STENCIL_BUFFER_BIT);
        nvgBeginFrame(g_nvg, (float)T.width, (float)T.height, 1.0f);
        nvgBeginPath(g_nvg);
        nvgRect(g_nvg, 0, 0, (float)T.width, (float)T.height);
        // Trails fade by laying thin black over the old picture: persistence 0.9 gives an alpha of
        // 25 out of 255. The cap at 0.99 leaves an alpha of 2; at 1 it would be 0 and nothing
        // would ever fade.
        nvgFillColor(g_nvg, nvgRGBA(0, 0, 0, (unsigned char)((1.0f - std::min(p, 0.99f)) * 255.0f)));
        nvgFill(g_nvg);
        nvgEndFrame(g_nvg);
    }
    nvgBeginFrame(g_nvg, (float)T.width, (float)T.height, 1.0f);
    // Both are held at 0.01 or more, which keeps the division by sz finite when the view centre is
    // converted to curve units.
    const float c = std::max(0.01f, L.freq + L.homeFreq), sz = std::max(0.01f, L.size);
    const float K = 0.45f * (float)T.width / b;
    const float ox = (float)T.width / 2 - (L.curveViewCenterX * c / sz) * K;
    const float oy = (float)T.height / 2 + (L.curveViewCenterY * c / sz) * K;
    nvgSave(g_nvg);
    nvgStrokeWidth(g_nvg, w);
    nvgLineCap(g_nvg, NVG_ROUND);
    nvgLineJoin(g_nvg, NVG_ROUND);
    const int count = sp.count;
    const bool cycle = L.oscColorMode == 1;
    if (L.oscGlow <= 0.001f && !cycle) {
        nvgStrokeColor(g_nvg, nvgRGBAf(L.r, L.g, L.b, 1.0f));
        // This single path, like the halo below, takes at most the first 2500 points; the pieces
        // of the other branch run to the end.
        tracePath(g_nvg, sp.points, 0, std::min(count, 2500) - 1, ox, oy, K);
        nvgStroke(g_nvg);
    } else {
        // Strokes pieces of 50 steps, since one path can have only one colour. Each piece begins
        // on the last point of the one before: with 120 points they cover 0..50, 50..100 and
        // 100..119, so no gap shows.
        for (int j = 1; j < count; j += 50) {
            const int end = std::min(j + 50, count);
            const int mid = (j + end) / 2;
            float a = 1.0f;
            if (L.oscGlow > 0.001f)
                a = std::max(std::pow(std::max((float)mid / (float)count, 0.001f), L.oscGlow), 0.02f);
            nvgStrokeColor(g_nvg,
                           cycle ? spiroCycleCol(mid, L.oscPaletteIdx, L.oscCycleLen, a) : nvgRGBAf(L.r, L.g, L.b, a));
            tracePath(g_nvg, sp.points, j - 1, end - 1, ox, oy, K);
            nvgStroke(g_nvg);
        }
        if (L.oscGlow > 0.1f) {
            // A wide, faint stroke over the whole trace forms the halo. Glow 2 gives alpha 0.3 and
            // six times the stroke width; above 3 only the width goes on growing.
            const float ha = std::min(L.oscGlow, 3.0f) * 0.15f;
            nvgStrokeColor(g_nvg, cycle ? spiroCycleCol(count / 2, L.oscPaletteIdx, L.oscCycleLen, ha)
                                        : nvgRGBAf(L.r, L.g, L.b, ha));
            nvgStrokeWidth(g_nvg, (2.0f * L.oscGlow + 2.0f) * w);
            tracePath(g_nvg, sp.points, 0, std::min(count, 2500) - 1, ox, oy, K);
            nvgStroke(g_nvg);
        }
    }
    nvgRestore(g_nvg);
    nvgEndFrame(g_nvg);
    spiroRestoreGL(&gl);
}

} // namespace

void scopePreRender(int width, int height, float time)
{
    (void)width;
    (void)height;
    static float lastTime = 0.0f;
    float dt = time - lastTime;
    // The first frame, a clock that ran backwards or a long stall would make playback leap, so
    // such steps count as one sixtieth of a second.
    if (dt < 0.0f || dt > 1.0f)
        dt = 1.0f / 60.0f;
    lastTime = time;
    // Comes before the check for the vector context, so that finished workers are joined and their
    // memory settled even when nothing can be drawn.
    scopePollLoads();
    if (!g_nvg)
        return;
    const int n = std::clamp(layerCount, 0, 16);
    for (int i = 0; i < n; i++) {
        LayerState& L = layers[i];
        ScopeTarget& T = g_scopeFBOs[i];
        if (!L.enabled || L.type != LT_OSCILLOSCOPE) {
            // A layer that is switched off or changes type gives up its target, samples and
            // points. Switching it on again starts with an empty slot, and the file has to be
            // requested anew.
            if (T.valid)
                destroyScopeFBO(i);
            if (g_scopePoints[i].points)
                freePoints(i);
            continue;
        }
        // Comes before the load request is read: if the target cannot be made, the request stays
        // set and is tried again next frame.
        if (!T.valid && !createTarget(i))
            continue;
        if (L.oscLoadRequest) {
            L.oscLoadRequest = false;
            if (L.oscFilePath[0])
                scopeLoadFile(i, L.oscFilePath);
        }
        scopeApplySeek(i);
        generateScopePoints(i, dt);
        // One point makes no line. Nothing is drawn then, and the target keeps its last picture.
        if (g_scopePoints[i].valid && g_scopePoints[i].count > 1)
            drawTarget(i);
    }
}

// Needs the GL context to be current. It may be called on a slot that was only partly made, since
// each handle is tested, and it also releases the slot's file.
void destroyScopeFBO(int layer)
{
    if (!validSlot(layer))
        return;
    ScopeTarget& t = g_scopeFBOs[layer];
    if (t.fbo)
        glDeleteFramebuffers(1, &t.fbo);
    if (t.tex)
        glDeleteTextures(1, &t.tex);
    t.fbo = t.tex = 0;
    freeFile(t);
    t.width = t.height = 0;
    const bool was = t.valid;
    t.valid = false;
    s_loadTicket[layer]++; // a decode still running is dropped when it ends
    if (was)
        logInfo(LOG_CH_SCOPE, "[scope] FBO destroyed for layer %d\n", layer);
}

// Frees the slot's memory on the CPU side only; the target stays valid and the ticket is
// unchanged, so a decode under way can still deliver its samples.
void scopeLayerCleanup(int layer)
{
    if (!validSlot(layer))
        return;
    freeFile(g_scopeFBOs[layer]);
    freePoints(layer);
}

void scopeShutdown()
{
    // In a quit a decode that lasts is left to end with the process, with
    // its record.
    const int waitMs = platformQuitWaitMs();
    bool left = false;
    // A negative wait skips the timed wait, and the joins below then take as long as the decodes
    // need.
    if (waitMs >= 0) {
        std::unique_lock<std::mutex> lock(s_loadDoneMutex);
        left = !s_loadDone.wait_for(lock, std::chrono::milliseconds(waitMs), [] {
            for (const auto& l : s_loads)
                if (!l->done.load(std::memory_order_acquire))
                    return false;
            return true;
        });
    }
    // The records must stay when a worker is left running: it still writes into its record, and
    // destroying a joinable std::thread would end the program abruptly.
    if (left) {
        logInfo(LOG_CH_SCOPE, "[scope] A file still being decoded is left to the end of the program\n");
        platformQuitLeaveThread();
    } else {
        // Every decode said it is done (or this is no quit, where the
        // caller waits for them): each thread only returns now.
        for (auto& l : s_loads) {
            if (l->worker.joinable())
                l->worker.join();
            // Results that no poll collected are still owned by their records and would be lost
            // with the list.
            free(l->samples);
        }
        s_loads.clear();
    }
    for (int i = 0; i < 16; i++) {
        // A failed createTarget leaves handles with valid still false, so the handles are tested
        // as well.
        if (g_scopeFBOs[i].valid || g_scopeFBOs[i].fbo || g_scopeFBOs[i].tex)
            destroyScopeFBO(i);
        freeFile(g_scopeFBOs[i]);
        freePoints(i);
    }
}

// ---------------------------------------------------------------------------
// Presets
// ---------------------------------------------------------------------------

namespace {

// The key (in double quotes) and the first colon after it; null when missing.
const char* keyColon(const char* text, const char* key)
{
    char quoted[64];
    snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char* k = text ? strstr(text, quoted) : nullptr;
    return k ? strchr(k + strlen(quoted), ':') : nullptr;
}

// The name with quotes, backslashes and control characters escaped for a
// JSON string.
std::string jsonEscaped(const char* s)
{
    std::string out;
    for (; *s; s++) {
        // Unsigned, so that the bytes of UTF-8 text are not negative and taken for control
        // characters; they are copied as they are.
        const unsigned char c = (unsigned char)*s;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out;
}

} // namespace

// Returns the fallback for a missing key or a number outside int, while text that is no number
// reads as 0, as atof does. It accepts true and false because oscSavePreset writes overtoneEnabled
// that way.
int harmoJsonInt(const char* text, const char* key, int fallback)
{
    const char* c = keyColon(text, key);
    if (!c)
        return fallback;
    c++;
    while (*c == ' ' || *c == '\t')
        c++;
    if (strncmp(c, "true", 4) == 0)
        return 1;
    if (strncmp(c, "false", 5) == 0)
        return 0;
    // Nearest whole number, halves upward: a written -3 reads back as -3.
    const double v = std::floor(atof(c) + 0.5);
    // Tested before the cast, which would be undefined for such values. The negated form sends NaN
    // to the fallback too.
    if (!(v > -2147483648.0 && v < 2147483647.0))
        return fallback;
    return (int)v;
}

float harmoJsonFloat(const char* text, const char* key, float fallback)
{
    const char* c = keyColon(text, key);
    if (!c)
        return fallback;
    const float v = (float)atof(c + 1);
    // atof also accepts the words inf and nan; neither may reach the drawing arithmetic.
    return std::isfinite(v) ? v : fallback;
}

// Fills each field, from the text or from a default, so a partial preset is still complete. The
// defaults choose the generator in x-y mode. Values are not range-checked here.
void oscParsePreset(const char* text, OscFilePreset* out)
{
    *out = OscFilePreset{};
    snprintf(out->name, sizeof out->name, "Untitled");
    if (const char* c = keyColon(text, "name")) {
        if (const char* q = strchr(c, '"')) {
            // Up to the closing quote; \" and \\ stand for themselves.
            std::string name;
            const char* p = q + 1;
            for (; *p && *p != '"' && name.size() < 63; p++) {
                if (*p == '\\' && (p[1] == '"' || p[1] == '\\'))
                    p++;
                name += *p;
            }
            // A name whose closing quote is missing is ignored and stays Untitled, unless it
            // already filled the 63 characters.
            if (*p == '"' || name.size() >= 63)
                snprintf(out->name, sizeof out->name, "%s", name.c_str());
        }
    }
    out->oscWaveShape = harmoJsonInt(text, "oscWaveShape", 0);
    out->oscShapeA = harmoJsonFloat(text, "oscShapeA", 0.0f);
    out->oscShapeB = harmoJsonFloat(text, "oscShapeB", 0.0f);
    out->oscWaveFreq = harmoJsonFloat(text, "oscWaveFreq", 440.0f);
    out->oscMode = harmoJsonInt(text, "oscMode", 1);
    out->oscSource = harmoJsonInt(text, "oscSource", 1);
    out->oscGain = harmoJsonFloat(text, "oscGain", 1.0f);
    out->oscThickness = harmoJsonFloat(text, "oscThickness", 2.0f);
    out->oscGlow = harmoJsonFloat(text, "oscGlow", 1.0f);
    out->oscColorMode = harmoJsonInt(text, "oscColorMode", 0);
    out->oscPaletteIdx = harmoJsonInt(text, "oscPaletteIdx", 0);
    out->oscCycleLen = harmoJsonInt(text, "oscCycleLen", 1000);
    out->oscPersistence = harmoJsonFloat(text, "oscPersistence", 0.0f);
    out->oscRotSpeed = harmoJsonFloat(text, "oscRotSpeed", 0.0f);
    // Three states: -1 when the key is absent, which makes oscApplyPreset leave the layer's
    // overtones untouched, otherwise 0 or 1.
    out->overtoneEnabled = keyColon(text, "overtoneEnabled") ? harmoJsonInt(text, "overtoneEnabled", 0) : -1;
    out->otHarmonics = harmoJsonInt(text, "otHarmonics", 1);
    out->otSpread = harmoJsonFloat(text, "otSpread", 1.0f);
    out->otDecay = harmoJsonFloat(text, "otDecay", 0.0f);
    out->otPurity = harmoJsonFloat(text, "otPurity", 0.0f);
    out->otSpeed = harmoJsonFloat(text, "otSpeed", 0.0f);
    out->otShape = harmoJsonInt(text, "otShape", 0);
    out->otSoftness = harmoJsonFloat(text, "otSoftness", 0.0f);
}

// Keeps ASCII letters, digits, hyphens and underscores, so separators and dots cannot lead out of
// the folder: "My Wave #2" becomes "My_Wave_2". Different names can meet in one file name, as "A
// b" and "A_b" do, and the later save then replaces the earlier.
std::string oscPresetFileName(const char* name)
{
    std::string out;
    for (const char* p = name ? name : ""; *p && out.size() < 127; p++) {
        const char c = *p;
        if (c == ' ')
            out += '_';
        else if (c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += c;
    }
    return out.empty() ? "pres" : out;
}

// Writes the keys oscParsePreset looks for, so a field added here needs its partner there. The
// real name goes inside the file, as the file name has lost some characters.
bool oscSavePreset(int layer, const char* name)
{
    if (!validSlot(layer) || !name)
        return false;
    const LayerState& L = layers[layer];
    std::error_code ec;
    // An error is not examined here; a folder that is missing will show when the file is opened.
    std::filesystem::create_directories(g_oscPresetDir, ec);
    const std::string path = g_oscPresetDir + "/" + oscPresetFileName(name) + ".json";
    SafeFile f;
    bool ok = safeFileBegin(f, path.c_str(), "osc");
    if (ok) {
        fprintf(f.f, "{\n");
        fprintf(f.f, "  \"name\": \"%s\",\n", jsonEscaped(name).c_str());
        fprintf(f.f, "  \"oscWaveShape\": %d,\n", L.oscWaveShape);
        fprintf(f.f, "  \"oscShapeA\": %.6f, \"oscShapeB\": %.6f,\n", L.oscShapeA, L.oscShapeB);
        fprintf(f.f, "  \"oscWaveFreq\": %.6f,\n", L.oscWaveFreq);
        fprintf(f.f, "  \"oscMode\": %d, \"oscSource\": %d,\n", L.oscMode, L.oscSource);
        fprintf(f.f, "  \"oscGain\": %.6f,\n", L.oscGain);
        fprintf(f.f, "  \"oscThickness\": %.6f,\n", L.oscThickness);
        fprintf(f.f, "  \"oscGlow\": %.6f,\n", L.oscGlow);
        fprintf(f.f, "  \"oscColorMode\": %d, \"oscPaletteIdx\": %d, \"oscCycleLen\": %d,\n", L.oscColorMode,
                L.oscPaletteIdx, L.oscCycleLen);
        fprintf(f.f, "  \"oscPersistence\": %.6f,\n", L.oscPersistence);
        fprintf(f.f, "  \"oscRotSpeed\": %.6f,\n", L.oscRotSpeed);
        fprintf(f.f, "  \"overtoneEnabled\": %s,\n", L.overtoneEnabled ? "true" : "false");
        fprintf(f.f, "  \"otHarmonics\": %d, \"otSpread\": %.6f, \"otDecay\": %.6f,\n", L.otHarmonics, L.otSpread,
                L.otDecay);
        fprintf(f.f, "  \"otPurity\": %.6f, \"otSpeed\": %.6f,\n", L.otPurity, L.otSpeed);
        fprintf(f.f, "  \"otShape\": %d, \"otSoftness\": %.6f\n", L.otShape, L.otSoftness);
        fprintf(f.f, "}\n");
        ok = safeFileCommit(f);
    }
    if (!ok) {
        logError(LOG_CH_SCOPE, "[osc] Failed to save preset: %s\n", path.c_str());
        NotifyF(NOTIFY_ERROR, "Oscilloscope preset not saved: %s", pathFileName(path.c_str()));
        return false;
    }
    logInfo(LOG_CH_SCOPE, "[osc] Saved preset: %s\n", path.c_str());
    g_oscPresetsScanned = false;
    return true;
}

void oscScanPresets()
{
    if (g_oscPresetsScanned)
        return;
    // Set before the work, so a missing or empty folder is not searched again on each call.
    g_oscPresetsScanned = true;
    g_oscPresets.clear();
    const std::string dir = g_oscPresetDir;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        logInfo(LOG_CH_SCOPE, "[osc] Created %s/\n", dir.c_str());
        return;
    }
    for (const std::string& file : platformScanFolder(dir, "*.json")) {
        const std::string path = dir + "/" + file;
        std::string text;
        // A file that cannot be read within 65536 bytes is passed over and the scan goes on with
        // the next.
        if (fileReadWhole(path.c_str(), 65536, text) != FILE_READ_OK)
            continue;
        const char* t = text.c_str();
        const char* key = strstr(t, "\"presets\"");
        const char* bracket = key ? strchr(key, '[') : nullptr;
        // A file with a "presets" list holds several objects. Each is cut out by counting braces,
        // so an object nested inside stays part of its parent: depth goes 1, 2, 1, 0 and the cut
        // falls at the 0.
        if (bracket) {
            const char* p = bracket;
            for (;;) {
                const char* open = strchr(p, '{');
                if (!open)
                    break;
                int depth = 0;
                const char* q = open;
                for (; *q; q++) {
                    if (*q == '{')
                        depth++;
                    else if (*q == '}' && --depth == 0)
                        break;
                }
                if (!*q)
                    break; // an object left open: the rest is dropped
                OscFilePreset pr;
                oscParsePreset(std::string(open, (size_t)(q - open + 1)).c_str(), &pr);
                g_oscPresets.push_back(pr);
                p = q + 1;
            }
            continue;
        }
        OscFilePreset pr;
        oscParsePreset(t, &pr);
        // Untitled means the file gave no usable name, so the file name without its extension
        // takes its place.
        if (strcmp(pr.name, "Untitled") == 0) {
            std::string stem = file.substr(0, 63);
            const size_t dot = stem.find_last_of('.');
            if (dot != std::string::npos)
                stem.resize(dot);
            snprintf(pr.name, sizeof pr.name, "%s", stem.c_str());
        }
        g_oscPresets.push_back(pr);
    }
    logInfo(LOG_CH_SCOPE, "[osc] Loaded %d presets from %s/\n", (int)g_oscPresets.size(), dir.c_str());
}

// Copies the look and the generator settings; trigger, playback and file path of the layer stay as
// they are.
void oscApplyPreset(LayerState& L, const OscFilePreset& p)
{
    L.oscWaveShape = p.oscWaveShape;
    L.oscShapeA = p.oscShapeA;
    L.oscShapeB = p.oscShapeB;
    L.oscWaveFreq = p.oscWaveFreq;
    L.oscMode = p.oscMode;
    L.oscSource = p.oscSource;
    L.oscGain = p.oscGain;
    L.oscThickness = p.oscThickness;
    L.oscGlow = p.oscGlow;
    L.oscColorMode = p.oscColorMode;
    L.oscPaletteIdx = p.oscPaletteIdx;
    L.oscCycleLen = p.oscCycleLen;
    L.oscPersistence = p.oscPersistence;
    L.oscRotSpeed = p.oscRotSpeed;
    if (p.overtoneEnabled >= 0) {
        L.overtoneEnabled = p.overtoneEnabled != 0;
        L.otHarmonics = p.otHarmonics;
        L.otSpread = p.otSpread;
        L.otDecay = p.otDecay;
        L.otPurity = p.otPurity;
        L.otSpeed = p.otSpeed;
        L.otShape = p.otShape;
        L.otSoftness = p.otSoftness;
    }
    // Picked up by scopeApplySeek on a later frame, which acts on it only if the source is a
    // loaded file.
    L.oscSeekRequest = true;
}
