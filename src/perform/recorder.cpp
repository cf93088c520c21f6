// Recorder: the post-processed output to an MP4 through an ffmpeg pipe, or
// to a numbered PNG sequence.
//
// The frame loop only asks for reads: the output is read back as it is
// rendered (16-bit float RGBA, rows bottom-up) into a ring of buffers, by a
// reader thread with a GL context of its own (or, where none can be made,
// by the frame loop into pixel buffers). A frame's buffer is handed at the
// next capture, a frame later, to the writer threads, which convert it (to
// 8 bits, to the recording size, top-down; for ffmpeg to YUV 4:2:0) and
// write it; once they are done with it the next frame is read into it.
#include "perform/recorder.h"

#include <GL/glew.h>
#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <SDL_image.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/log.h"
#include "core/toast.h"
#include "perform/screenshot.h"
#include "platform/limited_child.h"
#include "platform/platform.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "state/view_state.h"

extern char** environ;

RecorderState g_rec;
bool g_showRecordPanel = false;
std::string g_recFfmpegProgram = "ffmpeg";
std::string g_recordingsDir = "recordings";

namespace {

SDL_Window* s_window = nullptr; // the window ghost mode fills the screen with

void defaultLocalTime(struct tm* out)
{
    time_t now = time(nullptr);
    localtime_r(&now, out);
}
RecLocalTimeFn s_localTime = defaultLocalTime;

int s_framesScheduled = 0;           // slots of the capture schedule given a frame so far
int s_ffmpegStatus = -1;             // exit status of the last ffmpeg (-1: none or a signal)
int s_slotsRepeated = 0;             // slots filled with the frame before them (the loop's misses and s_slotsBehind)
int s_slotsBehind = 0;               // slots whose frame was left out for want of a free buffer
bool s_behind = false;               // the last capture found no free buffer: the next one does not wait
bool s_behindTold = false;           // the performer was told that this take falls behind
std::atomic<int> s_writeErr{0};      // errno of the first PNG frame that could not be written
std::atomic<bool> s_diskFull{false}; // that frame met a full disk (recWriteFailedForRoom)
std::atomic<uint64_t> s_moved{0};    // bytes ffmpeg's pipe and the PNG files have taken (the finish's sign of life)
int s_targetW = 0, s_targetH = 0;    // the take's frame size, fixed while its threads run

void ignoreSigpipe()
{
    // A write into a pipe whose reader has gone must fail, not end the program.
    signal(SIGPIPE, SIG_IGN);
}

// The recorder's threads and ffmpeg work in batches: on a CPU renderer they
// share the cores with the frame loop, and a batch thread that wakes up does
// not take the core of the thread it woke from (the frame loop, on every
// capture), while it keeps its full share of the machine (a lower priority
// starves the encoder when other programs load the machine, and the capture
// then waits for it instead). A system without the policy runs them as usual.
void runAsBatch()
{
#ifdef SCHED_BATCH
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
}

// ---- read-back buffers --------------------------------------------------------------------
// A buffer goes FREE -> READ (a frame is read into it) -> WRITING (handed
// to the writers) -> DONE (they are finished with it) -> FREE. With the
// reader (a thread with a GL context of its own, shared with the frame
// loop's) a buffer is plain memory the reader fills while the frame loop
// goes on; without one it is a pixel buffer the frame loop reads into and
// maps at the next capture. The writers touch only the pixels and the state.

enum SlotState { SLOT_FREE, SLOT_READ, SLOT_WRITING, SLOT_DONE };

struct ReadSlot {
    GLuint pbo = 0;                   // the pixel buffer (no reader)
    size_t capacity = 0;              // bytes it holds
    GLsync fence = nullptr;           // the read into it has finished
    std::vector<uint16_t> memory;     // the frame as the reader reads it
    int w = 0, h = 0;                 // size of the frame in it
    const uint16_t* pixels = nullptr; // the frame while the writers use it (null: the map failed)
    bool mapped = false;              // pixels is the pixel buffer's mapping
    SlotState state = SLOT_FREE;
};

constexpr int MAX_SLOTS = 16;
constexpr int PIPE_SLOTS = 5; // one held until the next capture, one converting, two converted, one waiting
ReadSlot s_slots[MAX_SLOTS];
int s_slotCount = PIPE_SLOTS; // buffers this take uses
std::mutex s_slotMutex;
std::condition_variable s_slotDone; // a buffer was finished with, or the pipe failed
int s_heldSlot = -1;                // the last frame read: it waits for the next capture, which tells its length
int s_heldFirst = -1;               // its first slot of the schedule
bool s_mapFailLogged = false;

// One frame for the writers: a read-back buffer and the schedule slots it fills.
struct FrameJob {
    int slot = -1;
    int copies = 0;
    int yuv = -1; // the YUV buffer it was converted into (-1: none)
};

// A fixed ring of jobs: at most one per buffer is ever waiting.
template <class Job> struct Ring {
    Job jobs[MAX_SLOTS];
    int head = 0, count = 0;
    void push(Job j) { jobs[(head + count++) % MAX_SLOTS] = j; }
    Job pop()
    {
        Job j = jobs[head];
        head = (head + 1) % MAX_SLOTS;
        count--;
        return j;
    }
    void clear() { head = count = 0; }
};
using JobRing = Ring<FrameJob>;

// The writers are done with a buffer.
void slotFinished(int slot)
{
    {
        std::lock_guard<std::mutex> lock(s_slotMutex);
        s_slots[slot].state = SLOT_DONE;
    }
    s_slotDone.notify_all();
}

// ---- conversion (writer threads) ----------------------------------------------------------

// A half float (IEEE 754 binary16) as a float.
float halfToFloat(uint16_t h)
{
    const uint32_t sign = (uint32_t)(h & 0x8000) << 16, em = h & 0x7fff;
    if (em < 0x0400) { // zero or subnormal
        const float v = (float)em * 5.9604645e-8f;
        return sign ? -v : v;
    }
    // Normal numbers rebias the exponent (127 - 15); infinities and NaNs keep the top one.
    const uint32_t bits = sign | (em >= 0x7c00 ? 0x7f800000u | ((em & 0x3ff) << 13) : (em + 0x1c000u) << 13);
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// A colour channel clamped to 0..1 as an 8-bit target stores it; NaN reads as 0.
inline float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// BT.601 in limited range, what ffmpeg makes of RGB by default.
constexpr float KY_R = 65.481f, KY_G = 128.553f, KY_B = 24.966f;
constexpr float KU_R = -37.797f, KU_G = -74.203f, KU_B = 112.0f;
constexpr float KV_R = 112.0f, KV_G = -93.786f, KV_B = -18.214f;

void halfRowScalar(const uint16_t* in, float* out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        out[i] = halfToFloat(in[i]);
}

// One pair of rows (a above b, RGBA floats, n pixels, n even) to two rows
// of Y and one of U and V; chroma averages 2x2 pixels.
void yuvRowsScalar(const float* a, const float* b, int n, unsigned char* ya, unsigned char* yb, unsigned char* u,
                   unsigned char* v)
{
    for (int x = 0; x < n; x += 2) {
        float r = 0, g = 0, bl = 0;
        for (int k = 0; k < 4; k++) {
            const float* p = (k < 2 ? a : b) + 4 * (x + (k & 1));
            const float pr = unit(p[0]), pg = unit(p[1]), pb = unit(p[2]);
            unsigned char* y = (k < 2 ? ya : yb) + x + (k & 1);
            *y = (unsigned char)(16.5f + KY_R * pr + KY_G * pg + KY_B * pb);
            r += pr, g += pg, bl += pb;
        }
        r *= 0.25f, g *= 0.25f, bl *= 0.25f;
        u[x / 2] = (unsigned char)(128.5f + KU_R * r + KU_G * g + KU_B * bl);
        v[x / 2] = (unsigned char)(128.5f + KV_R * r + KV_G * g + KV_B * bl);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define KESTA_REC_X86 1

__attribute__((target("avx,f16c"))) void halfRowF16c(const uint16_t* in, float* out, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    halfRowScalar(in + i, out + i, n - i);
}

// [p0 p2 p4 p6 | p1 p3 p5 p7] as the bytes p0..p7.
__attribute__((target("avx2,f16c"))) inline __m128i bytes8(__m256 s)
{
    const __m256i i = _mm256_cvtps_epi32(_mm256_permutevar8x32_ps(s, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    const __m128i w16 = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    return _mm_packus_epi16(w16, w16);
}

// The dot products of four vectors of two pixels each with c, as
// [p0 p2 p4 p6 | p1 p3 p5 p7].
__attribute__((target("avx2,f16c"))) inline __m256 dot8(const __m256* p, __m256 c)
{
    const __m256 h0 = _mm256_hadd_ps(_mm256_mul_ps(p[0], c), _mm256_mul_ps(p[1], c));
    const __m256 h1 = _mm256_hadd_ps(_mm256_mul_ps(p[2], c), _mm256_mul_ps(p[3], c));
    return _mm256_hadd_ps(h0, h1);
}

// Two RGBA pixels from floats or, converted on the way, from half floats,
// clamped to 0..1 (max first: a NaN gives the second operand, 0).
template <bool HALF> __attribute__((target("avx2,f16c"))) inline __m256 load2(const void* row, int i)
{
    __m256 p;
    if constexpr (HALF)
        p = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const uint16_t*>(row) + i)));
    else
        p = _mm256_loadu_ps(static_cast<const float*>(row) + i);
    return _mm256_min_ps(_mm256_max_ps(p, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// The first n pixels (a multiple of 8) of a pair of rows, eight at a time:
// each vector holds two RGBA pixels; horizontal adds of the products with
// the coefficients give a component per pixel.
template <bool HALF>
__attribute__((target("avx2,f16c"))) void yuvRowsAvx2(const void* a, const void* b, int n, unsigned char* ya,
                                                      unsigned char* yb, unsigned char* u, unsigned char* v)
{
    const __m256 cy = _mm256_setr_ps(KY_R, KY_G, KY_B, 0, KY_R, KY_G, KY_B, 0);
    const __m256 cu = _mm256_mul_ps(_mm256_set1_ps(0.25f), _mm256_setr_ps(KU_R, KU_G, KU_B, 0, KU_R, KU_G, KU_B, 0));
    const __m256 cv = _mm256_mul_ps(_mm256_set1_ps(0.25f), _mm256_setr_ps(KV_R, KV_G, KV_B, 0, KV_R, KV_G, KV_B, 0));
    const __m256 y16 = _mm256_set1_ps(16.0f), c128 = _mm256_set1_ps(128.0f);
    for (int x = 0; x < n; x += 8) {
        __m256 pa[4], pb[4];
        for (int k = 0; k < 4; k++) {
            pa[k] = load2<HALF>(a, 4 * x + 8 * k);
            pb[k] = load2<HALF>(b, 4 * x + 8 * k);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(ya + x), bytes8(_mm256_add_ps(dot8(pa, cy), y16)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(yb + x), bytes8(_mm256_add_ps(dot8(pb, cy), y16)));
        __m256 s[4];
        for (int k = 0; k < 4; k++)
            s[k] = _mm256_add_ps(pa[k], pb[k]);
        const __m256 c01 = _mm256_add_ps(_mm256_permute2f128_ps(s[0], s[1], 0x20),
                                         _mm256_permute2f128_ps(s[0], s[1], 0x31));
        const __m256 c23 = _mm256_add_ps(_mm256_permute2f128_ps(s[2], s[3], 0x20),
                                         _mm256_permute2f128_ps(s[2], s[3], 0x31));
        const __m256 hu = _mm256_hadd_ps(_mm256_mul_ps(c01, cu), _mm256_mul_ps(c23, cu));
        const __m256 hv = _mm256_hadd_ps(_mm256_mul_ps(c01, cv), _mm256_mul_ps(c23, cv));
        // [U0 U2 V0 V2 | U1 U3 V1 V3] -> U0..U3 V0..V3
        const __m128i uv = bytes8(_mm256_add_ps(_mm256_hadd_ps(hu, hv), c128));
        const int us = _mm_cvtsi128_si32(uv), vs = _mm_extract_epi32(uv, 1);
        memcpy(u + x / 2, &us, 4);
        memcpy(v + x / 2, &vs, 4);
    }
}

// out = a + (b - a) * f over n floats.
__attribute__((target("avx2"))) void lerpRowAvx2(const float* a, const float* b, float f, float* out, size_t n)
{
    const __m256 vf = _mm256_set1_ps(f);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 va = _mm256_loadu_ps(a + i);
        _mm256_storeu_ps(out + i, _mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(b + i), va), vf)));
    }
    for (; i < n; i++)
        out[i] = a[i] + (b[i] - a[i]) * f;
}
#endif

// Which conversion this CPU runs (checked once).
struct ConvertPaths {
    void (*halfRow)(const uint16_t*, float*, size_t) = halfRowScalar;
    bool avx2 = false;
    ConvertPaths()
    {
#ifdef KESTA_REC_X86
        // The half-float conversions are asked of CPUID itself: clang does not
        // know "f16c" as a name for __builtin_cpu_supports.
        __builtin_cpu_init();
        unsigned a = 0, b = 0, c = 0, d = 0;
        bool f16c = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C);
        if (__builtin_cpu_supports("avx") && f16c)
            halfRow = halfRowF16c;
        avx2 = __builtin_cpu_supports("avx2") && f16c;
#endif
    }
};
const ConvertPaths s_cpu;

// Turns a read-back frame (w x h half-float RGBA, rows bottom-up) into rows
// of the recording size: as it is when the sizes agree, else scaled to fit
// (bilinear) and centred on black. Each writer thread has its own; its
// buffers grow when a size changes, never per frame.
struct FrameConverter {
    bool vector = true;                 // use the CPU's vector paths
    int w = 0, h = 0, tw = 0, th = 0;   // the sizes the tables are for
    int dx = 0, dy = 0, dw = 0, dh = 0; // where the picture lands in the target (rows from the bottom)
    std::vector<int> x0, x1;            // per target column: the two source columns
    std::vector<float> fx;              // and the weight of the second
    std::vector<float> raw;             // a source row as it is
    std::vector<float> src[2];          // two source rows scaled to the target's width
    int srcRow[2] = {-1, -1};           // which rows they hold
    std::vector<float> rowA, rowB;      // two target rows

    void prepare(int sw, int sh, int tW, int tH)
    {
        if (sw == w && sh == h && tW == tw && tH == th)
            return;
        w = sw, h = sh, tw = tW, th = tH;
        rowA.assign((size_t)tw * 4, 0.0f); // (black beside the picture from here on)
        rowB.assign((size_t)tw * 4, 0.0f);
        srcRow[0] = srcRow[1] = -1;
        if (w == tw && h == th)
            return;
        const float s = std::min((float)tw / (float)w, (float)th / (float)h);
        dw = (int)((float)w * s + 0.5f), dh = (int)((float)h * s + 0.5f);
        dx = (tw - dw) / 2, dy = (th - dh) / 2;
        x0.resize((size_t)tw);
        x1.resize((size_t)tw);
        fx.resize((size_t)tw);
        for (int x = 0; x < tw; x++) {
            const float sx = std::max(0.0f, ((float)(x - dx) + 0.5f) * (float)w / (float)dw - 0.5f);
            const int i = std::min((int)sx, w - 1);
            x0[(size_t)x] = i;
            x1[(size_t)x] = std::min(i + 1, w - 1);
            fx[(size_t)x] = sx - (float)i;
        }
        raw.resize((size_t)w * 4);
        src[0].resize((size_t)tw * 4);
        src[1].resize((size_t)tw * 4);
    }

    void halfRow(const uint16_t* in, float* out, size_t n)
    {
        if (vector)
            s_cpu.halfRow(in, out, n);
        else
            halfRowScalar(in, out, n);
    }

    // Source row y scaled to the target's width, black beside the picture
    // (k: which of the two buffers keeps it).
    const float* sourceRow(const uint16_t* pixels, int y, int k)
    {
        if (srcRow[k] == y)
            return src[k].data();
        halfRow(pixels + (size_t)y * (size_t)w * 4, raw.data(), (size_t)w * 4);
        const float* in = raw.data();
        float* out = src[k].data();
        const int *c0 = x0.data(), *c1 = x1.data();
        const float* fxs = fx.data();
        std::fill(out, out + (size_t)dx * 4, 0.0f);
        std::fill(out + (size_t)(dx + dw) * 4, out + (size_t)tw * 4, 0.0f);
        for (int x = dx, end = dx + dw; x < end; x++) {
            const float* p0 = in + (size_t)c0[x] * 4;
            const float* p1 = in + (size_t)c1[x] * 4;
            const float f = fxs[x];
            float* o = out + (size_t)x * 4;
#ifdef KESTA_REC_X86
            const __m128 a = _mm_loadu_ps(p0);
            _mm_storeu_ps(o, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(p1), a), _mm_set1_ps(f))));
#else
            for (int c = 0; c < 4; c++)
                o[c] = p0[c] + (p1[c] - p0[c]) * f;
#endif
        }
        srcRow[k] = y;
        return out;
    }

    // Target row r (0: the bottom) as RGBA floats; black outside the picture.
    const float* row(const uint16_t* pixels, int r, std::vector<float>& buf)
    {
        float* out = buf.data();
        if (!pixels) {
            std::fill(buf.begin(), buf.end(), 0.0f);
            return out;
        }
        if (w == tw && h == th) {
            halfRow(pixels + (size_t)r * (size_t)w * 4, out, (size_t)w * 4);
            return out;
        }
        if (r < dy || r >= dy + dh) {
            std::fill(buf.begin(), buf.end(), 0.0f);
            return out;
        }
        const float sy = std::max(0.0f, ((float)(r - dy) + 0.5f) * (float)h / (float)dh - 0.5f);
        const int y0 = std::min((int)sy, h - 1), y1 = std::min(y0 + 1, h - 1);
        const float fy = sy - (float)y0;
        // Rows advance one way, so one of the two is usually still there.
        const int k0 = srcRow[1] == y0 || srcRow[0] == y1 ? 1 : 0;
        const float* a = sourceRow(pixels, y0, k0);
        const float* b = sourceRow(pixels, y1, 1 - k0);
        // (beside the picture the row stays black)
        const size_t from = (size_t)dx * 4, n = (size_t)dw * 4;
#ifdef KESTA_REC_X86
        if (vector && s_cpu.avx2) {
            lerpRowAvx2(a + from, b + from, fy, out + from, n);
            return out;
        }
#endif
        for (size_t i = from; i < from + n; i++)
            out[i] = a[i] + (b[i] - a[i]) * fy;
        return out;
    }

    // The whole frame as 8-bit RGBA rows bottom-up (alpha opaque), as the
    // PNG writer takes them.
    void toRgba(const uint16_t* pixels, int sw, int sh, int tW, int tH, unsigned char* out)
    {
        prepare(sw, sh, tW, tH);
        for (int r = 0; r < th; r++) {
            const float* in = row(pixels, r, rowA);
            unsigned char* o = out + (size_t)r * (size_t)tw * 4;
            for (int x = 0; x < tw; x++, in += 4, o += 4) {
                o[0] = (unsigned char)(unit(in[0]) * 255.0f + 0.5f);
                o[1] = (unsigned char)(unit(in[1]) * 255.0f + 0.5f);
                o[2] = (unsigned char)(unit(in[2]) * 255.0f + 0.5f);
                o[3] = 255;
            }
        }
    }

    // The whole frame as planar YUV 4:2:0, top-down.
    void toYuv(const uint16_t* pixels, int sw, int sh, int tW, int tH, unsigned char* out)
    {
        prepare(sw, sh, tW, tH);
        unsigned char* yPlane = out;
        unsigned char* uPlane = out + (size_t)tw * (size_t)th;
        unsigned char* vPlane = uPlane + (size_t)(tw / 2) * (size_t)(th / 2);
        const bool avx2 = vector && s_cpu.avx2;
        const int n8 = avx2 ? tw & ~7 : 0; // pixels the vector path takes; the rest go one pair at a time
        // Scaled, the columns beside the picture are black: only those from
        // x0 to x1 (even, so no chroma sample straddles the edge) are converted.
        const bool scaled = w != tw || h != th;
        const int x0 = scaled ? dx & ~1 : 0, x1 = scaled ? std::min(tw, (dx + dw + 1) & ~1) : tw;
        const int m8 = avx2 ? (x1 - x0) & ~7 : 0;
        for (int i = 0; i < th / 2; i++) {
            unsigned char* ya = yPlane + (size_t)(2 * i) * (size_t)tw;
            unsigned char* yb = ya + tw;
            unsigned char* u = uPlane + (size_t)i * (size_t)(tw / 2);
            unsigned char* v = vPlane + (size_t)i * (size_t)(tw / 2);
            const int ra = th - 1 - 2 * i, rb = th - 2 - 2 * i; // rows from the bottom
            if (pixels && w == tw && h == th && avx2) {
                // As it is: straight from the half floats.
                const uint16_t* ha = pixels + (size_t)ra * (size_t)w * 4;
                const uint16_t* hb = pixels + (size_t)rb * (size_t)w * 4;
#ifdef KESTA_REC_X86
                yuvRowsAvx2<true>(ha, hb, n8, ya, yb, u, v);
#endif
                if (n8 < tw) {
                    halfRowScalar(ha + 4 * n8, rowA.data(), (size_t)(tw - n8) * 4);
                    halfRowScalar(hb + 4 * n8, rowB.data(), (size_t)(tw - n8) * 4);
                    yuvRowsScalar(rowA.data(), rowB.data(), tw - n8, ya + n8, yb + n8, u + n8 / 2, v + n8 / 2);
                }
                continue;
            }
            if (!pixels || (scaled && (ra < dy || ra >= dy + dh) && (rb < dy || rb >= dy + dh))) {
                memset(ya, 16, (size_t)tw * 2); // (ya and yb are adjacent)
                memset(u, 128, (size_t)tw / 2);
                memset(v, 128, (size_t)tw / 2);
                continue;
            }
            const float* a = row(pixels, ra, rowA) + 4 * x0;
            const float* b = row(pixels, rb, rowB) + 4 * x0;
            for (unsigned char* y : {ya, yb}) {
                memset(y, 16, (size_t)x0);
                memset(y + x1, 16, (size_t)(tw - x1));
            }
            for (unsigned char* c : {u, v}) {
                memset(c, 128, (size_t)x0 / 2);
                memset(c + x1 / 2, 128, (size_t)(tw - x1) / 2);
            }
            ya += x0, yb += x0, u += x0 / 2, v += x0 / 2;
#ifdef KESTA_REC_X86
            if (avx2)
                yuvRowsAvx2<false>(a, b, m8, ya, yb, u, v);
#endif
            yuvRowsScalar(a + 4 * m8, b + 4 * m8, x1 - x0 - m8, ya + m8, yb + m8, u + m8 / 2, v + m8 / 2);
        }
    }
};

// ---- PNG writers ------------------------------------------------------------------------
// A few threads take frames from a queue of one job a read-back buffer (so
// it is never full), each job a frame and the files it fills: the first is
// encoded, the ones that repeat it are copies of that file.

struct PngJob {
    int slot = -1;  // the read-back buffer the frame is in
    int index = 0;  // its first file number
    int copies = 1; // files it fills, numbered on from index
};

std::mutex s_qMutex;
std::condition_variable s_qWork; // a job or the stop request arrived
Ring<PngJob> s_queue;
std::vector<std::thread> s_writers;
bool s_writersStop = false;
std::string s_pngDir;             // the take's folder, fixed while the writers run
std::atomic<bool> s_leave{false}; // the take was left unfinished: nothing more is written

// A copy of a written PNG file as another frame's, through a temporary
// file, written as the frames are, so that a failure gives the write's own
// cause (a library's copy cut short by a full disk says only EIO).
bool copyPng(const char* from, const char* to, int* err)
{
    const std::string tmp = std::string(to) + ".tmp";
    int e = 0;
    FILE* in = fopen(from, "rb");
    FILE* out = nullptr;
    if (!in)
        e = errno ? errno : EIO;
    else if (!(out = fopen(tmp.c_str(), "wb")))
        e = errno ? errno : EIO;
    char chunk[65536];
    while (e == 0) {
        errno = 0;
        const size_t n = fread(chunk, 1, sizeof chunk, in);
        if (n == 0) {
            if (ferror(in))
                e = errno ? errno : EIO;
            break;
        }
        errno = 0;
        if (fwrite(chunk, 1, n, out) != n)
            e = errno ? errno : EIO;
        else
            s_moved.fetch_add(n, std::memory_order_relaxed);
    }
    if (out) {
        errno = 0;
        if (fflush(out) != 0 && e == 0)
            e = errno ? errno : EIO;
        if (fclose(out) != 0 && e == 0)
            e = errno ? errno : EIO;
    }
    if (in)
        fclose(in);
    if (e == 0 && rename(tmp.c_str(), to) != 0)
        e = errno ? errno : EIO;
    if (e != 0 && out)
        remove(tmp.c_str());
    *err = e;
    return e == 0;
}

// Free bytes of the file system that holds dir (-1: unknown).
long long folderRoom(const std::string& dir)
{
    struct statvfs fs;
    if (statvfs(dir.c_str(), &fs) != 0)
        return -1;
    return (long long)fs.f_bavail * (long long)fs.f_frsize;
}

void writerLoop()
{
    pthread_setname_np(pthread_self(), "kesta-rec-png");
    runAsBatch();
    FrameConverter conv;
    std::vector<unsigned char> rgba;
    char first[4096], path[4096];
    for (;;) {
        PngJob job;
        {
            std::unique_lock<std::mutex> lock(s_qMutex);
            s_qWork.wait(lock, [] { return s_writersStop || s_queue.count > 0; });
            if (s_queue.count == 0)
                return; // stop requested and nothing left
            job = s_queue.pop();
        }
        // After the first failure the take is ending: what is still queued
        // is counted, not tried (on a full disk each try fails the same way);
        // so is what a quit left.
        const bool tryIt = s_writeErr.load() == 0 && !s_leave.load();
        if (tryIt) {
            const ReadSlot& s = s_slots[job.slot];
            rgba.resize((size_t)s_targetW * (size_t)s_targetH * 4);
            conv.toRgba(s.pixels, s.w, s.h, s_targetW, s_targetH, rgba.data());
        }
        slotFinished(job.slot); // (the picture is in rgba now)
        bool firstOk = false;
        for (int c = 0; c < job.copies; c++) {
            snprintf(path, sizeof(path), "%s/frame_%06d.png", s_pngDir.c_str(), job.index + c);
            int err = 0;
            bool ok = false;
            if (c == 0 && tryIt) {
                ok = firstOk = recWritePNG(path, rgba.data(), s_targetW, s_targetH, &err);
                snprintf(first, sizeof(first), "%s", path);
            } else if (firstOk && s_writeErr.load() == 0 && !s_leave.load()) {
                ok = copyPng(first, path, &err);
            }
            if (!ok) {
                g_rec.failedPngWrites.fetch_add(1);
                int none = 0;
                if (err != 0 && s_writeErr.compare_exchange_strong(none, err)) {
                    // A full disk is told as such, whichever error the write
                    // that met it gave.
                    const bool full = recWriteFailedForRoom(err, err == EIO ? folderRoom(s_pngDir) : -1,
                                                            (long long)s_targetW * (long long)s_targetH * 4);
                    s_diskFull.store(full);
                    logError(LOG_CH_RECORDER, "[Recorder] Cannot write %s: %s%s; the take stops\n", path, strerror(err),
                             full && err == EIO ? " (the disk is full)" : "");
                }
            }
            g_rec.pendingPngWrites.fetch_sub(1);
        }
    }
}

void writersStart()
{
    if (!s_writers.empty())
        return;
    s_pngDir = g_rec.dir;
    unsigned hw = std::thread::hardware_concurrency();
    unsigned n = hw > 2 ? hw / 2 : 1;
    if (n > 4)
        n = 4;
    s_writersStop = false;
    for (unsigned k = 0; k < n; k++)
        s_writers.emplace_back(writerLoop);
}

void writersFinish()
{
    {
        std::lock_guard<std::mutex> lock(s_qMutex);
        s_writersStop = true;
    }
    s_qWork.notify_all();
    for (std::thread& t : s_writers)
        t.join();
    s_writers.clear();
    s_writersStop = false;
}

// Hands one frame to the PNG writers for `copies` files, numbered in order.
// (One job a buffer: the queue always has room.)
void pngEnqueueFrame(int slot, int copies)
{
    writersStart();
    g_rec.pendingPngWrites.fetch_add(copies);
    {
        std::lock_guard<std::mutex> lock(s_qMutex);
        s_queue.push(PngJob{slot, g_rec.pngFrameIndex, copies});
    }
    g_rec.pngFrameIndex += copies;
    s_qWork.notify_one();
}

// ---- ffmpeg -----------------------------------------------------------------------------

// ffmpeg's process group (its own pid) while it can be signalled: cleared
// under the mutex once ffmpeg has ended and before it is reaped, so a
// signal never reaches a group whose number was given again.
std::mutex s_groupMutex;
int s_group = 0;

// Closes the pipe and waits for ffmpeg (wait false: only when it has ended
// already; else it is left to a later close); true when it wrote its file
// and exited with status 0. *status gets the exit status (-1: ended by a
// signal, or not ended yet).
bool ffmpegClose(int* status, bool wait = true)
{
    if (g_rec.ffmpegPipe) {
        fclose(g_rec.ffmpegPipe);
        g_rec.ffmpegPipe = nullptr;
    }
    *status = -1;
    if (g_rec.ffmpegPid <= 0)
        return false;
    const pid_t pid = (pid_t)g_rec.ffmpegPid;
    siginfo_t info{};
    int r;
    do {
        r = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG));
    } while (r < 0 && errno == EINTR);
    if (r == 0 && info.si_pid == 0)
        return false; // still running: a later close waits for it
    {
        std::lock_guard<std::mutex> lock(s_groupMutex);
        s_group = 0;
    }
    int st = 0;
    pid_t w;
    do {
        w = waitpid(pid, &st, 0);
    } while (w < 0 && errno == EINTR);
    g_rec.ffmpegPid = 0;
    if (w < 0 || !WIFEXITED(st))
        return false;
    *status = WEXITSTATUS(st);
    return *status == 0;
}

// Sends sig to ffmpeg's process group while it runs; false when none runs.
bool ffmpegSignal(int sig)
{
    std::lock_guard<std::mutex> lock(s_groupMutex);
    return s_group > 0 && kill(-(pid_t)s_group, sig) == 0;
}

// The CPU time ffmpeg has used so far, in milliseconds (0 while none
// runs): a working ffmpeg's grows, a stopped one's stands still.
uint64_t ffmpegCpuMs()
{
    int pid;
    {
        std::lock_guard<std::mutex> lock(s_groupMutex);
        pid = s_group;
    }
    const double seconds = processCpuSeconds(pid);
    return seconds > 0.0 ? (uint64_t)(seconds * 1000.0) : 0;
}

// ---- the pipe writer ---------------------------------------------------------------------
// Two threads feed ffmpeg, which encodes at its own pace: one converts each
// frame to YUV, the other writes the converted frames into the pipe, so a
// frame converts while the one before it waits for ffmpeg. When ffmpeg
// falls behind, the capture waits a moment for a free read-back buffer and
// then leaves its frame out. A failed write stops the writing; the frames
// not sent come back to the main thread (their read-back buffers are kept
// until they are written), which records them as PNG frames. The pipe does
// not block: a writer waiting for room also wakes when a quit leaves the
// take (s_wakeFd), and stops there.

constexpr int YUV_BUFFERS = 2;
JobRing s_pipeQueue;  // frames waiting for the converter
JobRing s_writeQueue; // converted frames waiting for the pipe
JobRing s_pipeUnsent; // frames the pipe did not take (their buffers stay in use)
std::mutex s_pipeMutex;
std::condition_variable s_pipeWork;  // a frame or the stop request arrived for the converter
std::condition_variable s_writeWork; // a converted frame arrived, or the converter ended
std::condition_variable s_yuvSpace;  // a YUV buffer came back
std::thread s_pipeThread, s_writeThread;
bool s_pipeStop = false;     // no more frames are coming
bool s_convertEnded = false; // the converter has handed on everything
bool s_yuvBusy[YUV_BUFFERS] = {};
std::atomic<int> s_pipeErr{0};                 // errno of the failed write, 0 while the pipe works
std::atomic<int> s_framesSent{0};              // frames ffmpeg's pipe took whole in this take
std::vector<unsigned char> s_yuv[YUV_BUFFERS]; // frames as ffmpeg takes them
size_t s_pipeBytes = 0;
int s_wakeFd = -1; // readable once a quit leaves the take (an event counter, made once)

// Writes n bytes into ffmpeg's pipe, waiting while it is full; 0, or the
// errno of the failed write (ECANCELED: a quit left the take, and the frame
// is not written whole).
int pipeWrite(const unsigned char* data, size_t n)
{
    const int fd = fileno(g_rec.ffmpegPipe);
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w > 0) {
            data += w;
            n -= (size_t)w;
            s_moved.fetch_add((uint64_t)w, std::memory_order_relaxed);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return errno;
        if (s_leave.load())
            return ECANCELED;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {s_wakeFd, POLLIN, 0}};
        poll(fds, s_wakeFd >= 0 ? 2 : 1, -1);
    }
    return 0;
}

// A YUV buffer nobody holds, or -1; the caller holds s_pipeMutex.
int freeYuvLocked()
{
    for (int k = 0; k < YUV_BUFFERS; k++)
        if (!s_yuvBusy[k])
            return k;
    return -1;
}

void convertLoop()
{
    pthread_setname_np(pthread_self(), "kesta-rec-yuv");
    runAsBatch();
    FrameConverter conv;
    for (;;) {
        FrameJob job;
        int buf = -1;
        {
            std::unique_lock<std::mutex> lock(s_pipeMutex);
            s_pipeWork.wait(lock, [] { return s_pipeStop || s_pipeQueue.count > 0; });
            if (s_pipeQueue.count == 0) {
                s_convertEnded = true;
                lock.unlock();
                s_writeWork.notify_one();
                return;
            }
            job = s_pipeQueue.pop();
            // After a failed write frames pass through unconverted, in order.
            s_yuvSpace.wait(lock, [] { return freeYuvLocked() >= 0 || s_pipeErr.load() != 0; });
            buf = s_pipeErr.load() == 0 ? freeYuvLocked() : -1;
            if (buf >= 0)
                s_yuvBusy[buf] = true;
        }
        if (buf >= 0) {
            const ReadSlot& s = s_slots[job.slot];
            conv.toYuv(s.pixels, s.w, s.h, s_targetW, s_targetH, s_yuv[buf].data());
        }
        job.yuv = buf;
        {
            std::lock_guard<std::mutex> lock(s_pipeMutex);
            s_writeQueue.push(job);
        }
        s_writeWork.notify_one();
    }
}

void writeLoop()
{
    pthread_setname_np(pthread_self(), "kesta-rec-pipe");
    runAsBatch();
    for (;;) {
        FrameJob job;
        {
            std::unique_lock<std::mutex> lock(s_pipeMutex);
            s_writeWork.wait(lock, [] { return s_convertEnded || s_writeQueue.count > 0; });
            if (s_writeQueue.count == 0)
                return;
            job = s_writeQueue.pop();
        }
        int sent = 0;
        if (s_pipeErr.load() == 0 && job.yuv >= 0) {
            const unsigned char* data = s_yuv[job.yuv].data();
            for (; sent < job.copies; sent++) {
                if (const int err = pipeWrite(data, s_pipeBytes)) {
                    s_pipeErr.store(err);
                    break;
                }
                s_framesSent.fetch_add(1, std::memory_order_relaxed);
            }
        }
        {
            std::lock_guard<std::mutex> lock(s_pipeMutex);
            if (job.yuv >= 0)
                s_yuvBusy[job.yuv] = false;
            if (sent < job.copies)
                s_pipeUnsent.push(FrameJob{job.slot, job.copies - sent, -1});
        }
        s_yuvSpace.notify_one();
        if (sent < job.copies) {
            {
                std::lock_guard<std::mutex> lock(s_slotMutex); // wakes a capture waiting for a buffer
            }
            s_slotDone.notify_all();
        } else {
            slotFinished(job.slot);
        }
    }
}

bool pipeThreadsRunning() { return s_pipeThread.joinable() || s_writeThread.joinable(); }

void pipeWriterStart(size_t bytes)
{
    s_pipeBytes = bytes;
    for (std::vector<unsigned char>& b : s_yuv)
        b.assign(bytes, 0);
    s_pipeErr = 0;
    s_framesSent = 0;
    s_pipeStop = false;
    s_convertEnded = false;
    for (bool& busy : s_yuvBusy)
        busy = false;
    s_pipeQueue.clear();
    s_writeQueue.clear();
    s_pipeUnsent.clear();
    if (s_wakeFd < 0)
        s_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    uint64_t drained = 0;
    if (s_wakeFd >= 0 && read(s_wakeFd, &drained, sizeof drained) < 0) {
        // (nothing to drain: no take was left)
    }
    s_pipeThread = std::thread(convertLoop);
    s_writeThread = std::thread(writeLoop);
    platformExitGuard(pipeThreadsRunning, "Recorder");
}

// Sends what is queued (unless the pipe failed), then ends the threads.
void pipeWriterFinish()
{
    if (!s_pipeThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(s_pipeMutex);
        s_pipeStop = true;
    }
    s_pipeWork.notify_all();
    s_pipeThread.join();
    s_writeThread.join();
}

void pipeBuffersRelease()
{
    for (std::vector<unsigned char>& b : s_yuv) {
        b.clear();
        b.shrink_to_fit();
    }
}

void pipeEnqueue(FrameJob job)
{
    {
        std::lock_guard<std::mutex> lock(s_pipeMutex);
        s_pipeQueue.push(job);
    }
    s_pipeWork.notify_one();
}

// ---- the reader ---------------------------------------------------------------------------
// Reading the output back is a copy of the whole frame on the CPU renderer,
// which would hold the frame loop (and make it wait for the frame to finish
// first). The reader does it on a thread of its own: the frame loop hands it
// a fence after the frame, goes on with its UI, and waits for the reader
// only when the next frame starts drawing (the render's frame-start hook),
// by when the read is usually long done.

struct Reader {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr; // shared with the frame loop's
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake; // a read was asked for, or the stop
    std::condition_variable done; // the read asked for is done
    bool stop = false;
    bool busy = false; // a read is asked for and not done
    GLsync fence = nullptr;
    GLuint texture = 0;
    int w = 0, h = 0;
    uint16_t* out = nullptr;
};
Reader s_reader;
bool s_readerWanted = true; // recSetBackgroundRead

void readerMain(bool* ok, std::mutex* startMutex, std::condition_variable* startCv, bool* started)
{
    Reader& r = s_reader;
    pthread_setname_np(pthread_self(), "kesta-rec-read");
    runAsBatch();
    const bool current = SDL_GL_MakeCurrent(r.window, r.context) == 0;
    {
        std::lock_guard<std::mutex> lock(*startMutex);
        *ok = current;
        *started = true;
        startCv->notify_all();
    }
    if (!current) {
        SDL_TLSCleanup(); // SDL frees its per-thread data only for its own threads
        return;
    }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(r.mutex);
            r.wake.wait(lock, [&] { return r.stop || r.busy; });
            if (!r.busy)
                break;
        }
        // (the job's fields are the frame loop's again only after busy clears)
        while (glClientWaitSync(r.fence, 0, 1000000000ull) == GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(r.fence);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.texture, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, r.w, r.h, GL_RGBA, GL_HALF_FLOAT, r.out);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.fence = nullptr;
            r.busy = false;
        }
        r.done.notify_all();
    }
    glDeleteFramebuffers(1, &fbo);
    glFinish();
    SDL_GL_MakeCurrent(r.window, nullptr);
    SDL_TLSCleanup();
}

bool readerRunning() { return s_reader.thread.joinable(); }

// Waits until the reader has read the frame asked for (frame loop; the
// render's frame-start hook while the reader runs).
void readerWait()
{
    Reader& r = s_reader;
    if (!r.thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(r.mutex);
    r.done.wait(lock, [&] { return !r.busy; });
}

// Starts the reader on a context shared with the current one; false (the
// frame loop reads) when there is none to share with or it cannot be made.
bool readerStart()
{
    Reader& r = s_reader;
    if (r.thread.joinable())
        return true;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (!s_readerWanted || !window || !current)
        return false;
    SDL_GLContext context = platformCreateSharedGLContext(window, current);
    if (!context) {
        logWarn(LOG_CH_RECORDER, "[Recorder] No shared context (%s): frames are read on the frame loop\n",
                SDL_GetError());
        return false;
    }
    r.window = window;
    r.context = context;
    r.stop = false;
    r.busy = false;
    bool ok = false, started = false;
    std::mutex startMutex;
    std::condition_variable startCv;
    r.thread = std::thread(readerMain, &ok, &startMutex, &startCv, &started);
    {
        std::unique_lock<std::mutex> lock(startMutex);
        startCv.wait(lock, [&] { return started; });
    }
    if (!ok) {
        r.thread.join();
        SDL_GL_DeleteContext(context);
        SDL_GL_MakeCurrent(window, current);
        r.context = nullptr;
        logWarn(LOG_CH_RECORDER, "[Recorder] The shared context cannot be made current: frames are read on the "
                                 "frame loop\n");
        return false;
    }
    platformExitGuard(readerRunning, "Recorder reader");
    renderSetFrameStartHook(readerWait);
    return true;
}

void readerStop()
{
    Reader& r = s_reader;
    if (!r.thread.joinable())
        return;
    renderSetFrameStartHook(nullptr);
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.stop = true;
    }
    r.wake.notify_all();
    r.thread.join();
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    SDL_GL_DeleteContext(r.context);
    if (current)
        SDL_GL_MakeCurrent(r.window, current);
    r.context = nullptr;
    r.window = nullptr;
}

// Asks the reader for the output (w x h) as rendered so far, into out.
void readerRequest(uint16_t* out, int w, int h)
{
    Reader& r = s_reader;
    readerWait();
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush(); // (another context waits for the fence)
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.fence = fence;
        r.texture = g_renderTargets.texViewport;
        r.w = w;
        r.h = h;
        r.out = out;
        r.busy = true;
    }
    r.wake.notify_one();
}

// ---- read-back (the frame loop) ----------------------------------------------------------

// Unmaps the buffers the writers are done with; the caller holds s_slotMutex.
void slotsReclaimLocked()
{
    for (int k = 0; k < s_slotCount; k++) {
        ReadSlot& s = s_slots[k];
        if (s.state != SLOT_DONE)
            continue;
        if (s.mapped) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, s.pbo);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
        s.mapped = false;
        s.pixels = nullptr;
        s.state = SLOT_FREE;
    }
}

constexpr int SLOT_PIPE_FAILED = -1, SLOT_NONE_FREE = -2;
constexpr int SLOT_WAIT_STEP_MS = 5; // how often a capture's wait looks at the program clock

// A free buffer, waiting at most waitMs of the program clock while the
// writers hold every one; SLOT_NONE_FREE when none came, SLOT_PIPE_FAILED
// when the pipe failed meanwhile (its frames are not coming back on their
// own).
int slotAcquire(int waitMs)
{
    const uint32_t from = sceneClockMs();
    std::unique_lock<std::mutex> lock(s_slotMutex);
    for (;;) {
        slotsReclaimLocked();
        for (int k = 0; k < s_slotCount; k++)
            if (s_slots[k].state == SLOT_FREE)
                return k;
        if (g_rec.output == 1 && s_pipeErr.load() != 0)
            return SLOT_PIPE_FAILED;
        const uint32_t waited = sceneClockMs() - from;
        if (waited >= (uint32_t)std::max(waitMs, 0))
            return SLOT_NONE_FREE;
        const int step = std::min(SLOT_WAIT_STEP_MS, waitMs - (int)waited);
        s_slotDone.wait_for(lock, std::chrono::milliseconds(step), [] {
            for (int k = 0; k < s_slotCount; k++)
                if (s_slots[k].state == SLOT_DONE)
                    return true;
            return g_rec.output == 1 && s_pipeErr.load() != 0;
        });
    }
}

// Reads the output (w x h) into buffer k as it is; no waiting for it here.
void slotRead(int k, int w, int h)
{
    ReadSlot& s = s_slots[k];
    const size_t bytes = (size_t)w * (size_t)h * 8;
    if (readerRunning()) {
        if (s.memory.size() < bytes / 2)
            s.memory.resize(bytes / 2); // (grows with the frame, not per frame)
        readerRequest(s.memory.data(), w, h);
        s.w = w;
        s.h = h;
        std::lock_guard<std::mutex> lock(s_slotMutex);
        s.state = SLOT_READ;
        return;
    }
    if (!s.pbo)
        glGenBuffers(1, &s.pbo);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, s.pbo);
    if (s.capacity < bytes) {
        glBufferData(GL_PIXEL_PACK_BUFFER, (GLsizeiptr)bytes, nullptr, GL_STREAM_READ);
        s.capacity = bytes;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_renderTargets.fboViewport);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    s.w = w;
    s.h = h;
    std::lock_guard<std::mutex> lock(s_slotMutex);
    s.state = SLOT_READ;
}

// Waits for buffer k's read and maps it for the writers.
void slotMap(int k)
{
    ReadSlot& s = s_slots[k];
    if (readerRunning()) {
        readerWait();
        std::lock_guard<std::mutex> lock(s_slotMutex);
        s.pixels = s.memory.data();
        s.state = SLOT_WRITING;
        return;
    }
    if (s.fence) {
        while (glClientWaitSync(s.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull) == GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(s.fence);
        s.fence = nullptr;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, s.pbo);
    const void* p = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, (GLsizeiptr)((size_t)s.w * (size_t)s.h * 8),
                                     GL_MAP_READ_BIT);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (!p && !s_mapFailLogged) {
        logError(LOG_CH_RECORDER, "[Recorder] Cannot map a read-back buffer (GL error 0x%x); such frames are black\n",
                 glGetError());
        s_mapFailLogged = true;
    }
    std::lock_guard<std::mutex> lock(s_slotMutex);
    s.pixels = static_cast<const uint16_t*>(p);
    s.mapped = p != nullptr;
    s.state = SLOT_WRITING;
}

// Frees every buffer (the writers are finished).
void slotsRelease()
{
    readerStop();
    for (int k = 0; k < MAX_SLOTS; k++) {
        ReadSlot& s = s_slots[k];
        if (s.fence)
            glDeleteSync(s.fence);
        if (s.mapped) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, s.pbo);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
        if (s.pbo)
            glDeleteBuffers(1, &s.pbo);
        s = ReadSlot();
    }
    s_heldSlot = -1;
    s_heldFirst = -1;
}

void pipeBroke(bool onFrameLoop);

// Hands the held frame on for the slots from its own up to slotEnd
// (exclusive; at least its own slot).
void heldRelease(int slotEnd)
{
    if (s_heldSlot < 0)
        return;
    const int copies = std::max(1, slotEnd - s_heldFirst);
    s_slotsRepeated += copies - 1;
    const int k = s_heldSlot;
    s_heldSlot = -1;
    slotMap(k);
    if (g_rec.output == 1 && g_rec.ffmpegPipe)
        pipeEnqueue(FrameJob{k, copies, -1});
    else
        pngEnqueueFrame(k, copies);
}

// Drops the held frame (the take ends on a failure).
void heldDrop()
{
    if (s_heldSlot < 0)
        return;
    readerWait(); // (it may still be writing into the buffer)
    ReadSlot& s = s_slots[s_heldSlot];
    if (s.fence)
        glDeleteSync(s.fence);
    s.fence = nullptr;
    slotFinished(s_heldSlot);
    s_heldSlot = -1;
}

// No buffer came for the frame due at slot `due`: the frame is left out and
// the one held fills its slots too (it is handed on with them at the next
// capture or the stop). Once a second of the take repeats for it (not a
// moment's hitch, as ffmpeg's start), the performer is told, once a take.
void fallBehind(int due)
{
    s_behind = true;
    if (s_heldSlot < 0)
        return; // (nothing to fill them with: the next frame's capture does)
    s_slotsBehind += due - s_framesScheduled;
    s_framesScheduled = due;
    g_rec.frameCount = due;
    if (s_behindTold || s_slotsBehind < g_rec.fps)
        return;
    s_behindTold = true;
    logWarn(LOG_CH_RECORDER,
            "[Recorder] The recording falls behind (%s does not take the frames in time): frames repeat the one "
            "before them until it catches up\n",
            g_rec.output == 1 ? "ffmpeg" : "the disk");
    Notify("Recording falls behind: frames are repeated", NOTIFY_WARNING);
}

// ffmpeg stopped taking frames: say so once, reap it, and record the frames
// it did not take and the rest of the take as PNG frames in the same folder.
// On the frame loop a ffmpeg that has not ended yet is left to the take's
// finish; the finisher (onFrameLoop false) waits for it and leaves the
// telling to the take's result.
void pipeBroke(bool onFrameLoop = true)
{
    pipeWriterFinish();
    g_rec.pipeFailed = true;
    int status = -1;
    ffmpegClose(&status, !onFrameLoop);
    s_ffmpegStatus = status;
    logWarn(LOG_CH_RECORDER,
            "[Recorder] ffmpeg stopped taking frames (%s, exit status %d); recording PNG frames from here\n",
            strerror(s_pipeErr.load()), status);
    if (onFrameLoop)
        Notify("FFmpeg stopped: the rest is recorded as PNG frames", NOTIFY_ERROR);
    g_rec.output = 0;
    while (s_pipeUnsent.count > 0) {
        const FrameJob job = s_pipeUnsent.pop();
        pngEnqueueFrame(job.slot, job.copies);
    }
}

int sanitizedFps(int fps) { return fps == 24 || fps == 60 ? fps : 30; }

void restoreGhost()
{
    if (!g_rec.ghostActive)
        return;
    if (s_window) {
        SDL_SetWindowFullscreen(s_window, 0);
        SDL_SetWindowPosition(s_window, g_rec.savedWindowX, g_rec.savedWindowY);
        SDL_SetWindowSize(s_window, g_rec.savedWindowW, g_rec.savedWindowH);
    }
    resolutionMultiplier = g_rec.savedResolutionMultiplier;
    g_rec.ghostActive = false;
}

void setResult(bool ok, const std::string& text)
{
    g_rec.lastResultOk = ok;
    g_rec.lastResult = text;
}

// ---- finishing a take -------------------------------------------------------------------
// What is left of a take at its stop waits on others: the frames still
// queued go through the converter into ffmpeg's pipe, ffmpeg encodes them
// and writes its file once the pipe closes, the PNG writers write what they
// hold. Under load that takes many seconds, so a thread of its own does it
// while the frame loop goes on; the frame loop frees the read-back buffers
// (GL) and tells the result once it is done (recPoll). From the stop to
// then the finisher owns the take's pipe, process, output and PNG numbering
// (no new take starts meanwhile). The finish is watched on the program
// clock (the frame loop's recPoll, a quit's recQuitWaiting): once ffmpeg or
// the disk has taken nothing and ffmpeg has used no CPU time for
// REC_FINISH_STALL_MS (a stopped encoder, a stalled disk), or a quit has
// waited REC_QUIT_WAIT_MS, the take is left:
// the writers stop, ffmpeg's pipe closes, and a ffmpeg that does not end is
// killed, so the finish ends with what the file holds.

struct Finish {
    std::thread thread;
    std::atomic<bool> done{false}; // the thread has finished its work (set last)
    std::mutex mutex;              // with doneCv: recWaitFinished
    std::condition_variable doneCv;
    bool hadPipe = false; // the take went to ffmpeg, at least at first
    int status = -1;      // ffmpeg's exit status (-1: none or a signal)
    bool videoOk = false; // ffmpeg ended well
    int framesSent = 0;   // frames ffmpeg's pipe took
    int fileFrames = -1;  // frames the video file holds (-1: it cannot be read)
};
Finish s_finish;

// The watch on the finish (main thread), from the stop.
enum LeaveStage { LEAVE_WAITING, LEAVE_LEFT, LEAVE_KILLED, LEAVE_GIVEN_UP };
struct FinishWatch {
    LeaveStage stage = LEAVE_WAITING;
    uint32_t stageMs = 0;  // program clock at the start of the stage (waiting: when the finish last moved)
    uint64_t moved = 0;    // finishMoved() then
    bool quitting = false; // a quit waits for the finish
    uint32_t quitMs = 0;   // program clock at the quit's first frame
};
FinishWatch s_watch;
constexpr int REC_QUIT_STEP_MS = 50; // recFinish's wait between its looks at the quit's clock

bool finisherRunning() { return s_finish.thread.joinable(); }

// The frames of the video stream of a file, as its container counts them
// (no decoding; the packets are counted when it gives no figure), or -1
// when the file cannot be read.
int videoFileFrames(const std::string& path)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0)
        return -1;
    int frames = -1;
    const int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0 && ctx->streams[v]->nb_frames > 0) {
        frames = (int)ctx->streams[v]->nb_frames;
    } else if (v >= 0) {
        AVPacket* pkt = av_packet_alloc();
        frames = pkt ? 0 : -1;
        while (pkt && av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == v)
                frames++;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return frames;
}

void finishTake()
{
    pthread_setname_np(pthread_self(), "kesta-rec-end");
    pipeWriterFinish(); // every queued frame reaches ffmpeg first (unless a quit leaves the take)
    if (g_rec.output == 1 && s_pipeErr.load() != 0 && !s_leave.load())
        pipeBroke(false);
    int status = s_ffmpegStatus;
    bool videoOk = false;
    if (g_rec.ffmpegPid > 0)
        videoOk = ffmpegClose(&status);
    writersFinish();
    s_finish.status = status;
    s_finish.videoOk = videoOk;
    s_finish.framesSent = s_framesSent.load();
    // The result tells what the file holds, which is what the performer
    // gets, whatever happened to the frames on their way (a ffmpeg the quit
    // killed may have ended a file all the same).
    const bool left = s_finish.hadPipe && s_leave.load();
    s_finish.fileFrames = videoOk || left ? videoFileFrames(g_rec.dir + "/output.mp4") : -1;
    {
        std::lock_guard<std::mutex> lock(s_finish.mutex);
        s_finish.done.store(true, std::memory_order_release);
    }
    s_finish.doneCv.notify_all();
}

// Tells how the finished take went: the log, a toast and lastResult.
void reportTake()
{
    const bool hadPipe = s_finish.hadPipe;
    const int status = s_finish.status;
    bool videoOk = s_finish.videoOk;
    const int writeErr = s_writeErr.load();
    const int pngFrames = g_rec.pngFrameIndex;
    const int failed = g_rec.failedPngWrites.load();
    const int sent = s_finish.framesSent;
    const int videoFrames = s_finish.fileFrames >= 0 ? s_finish.fileFrames : sent;
    const bool left = s_leave.load();
    char msg[256];
    if (hadPipe && left && !(videoOk && s_finish.fileFrames == g_rec.frameCount)) {
        // ffmpeg was left: the file holds what it ended with, if anything.
        if (s_finish.fileFrames >= 0) {
            logWarn(LOG_CH_RECORDER, "[Recorder] ffmpeg was left: %s/output.mp4 holds %d of the take's %d frames\n",
                    g_rec.dir.c_str(), s_finish.fileFrames, g_rec.frameCount);
            snprintf(msg, sizeof(msg), "Video may be short: %d of %d frames saved", s_finish.fileFrames,
                     g_rec.frameCount);
        } else {
            logError(LOG_CH_RECORDER,
                     "[Recorder] ffmpeg was left before it ended %s/output.mp4: the file may be short or "
                     "unplayable\n",
                     g_rec.dir.c_str());
            snprintf(msg, sizeof(msg), "Video may be short or unplayable: ffmpeg did not end it");
        }
        Notify(msg, NOTIFY_WARNING);
        setResult(false, msg);
    } else if (hadPipe) {
        std::error_code ec;
        const std::string out = g_rec.dir + "/output.mp4";
        videoOk = videoOk && !g_rec.pipeFailed && std::filesystem::file_size(out, ec) > 0 && !ec;
        if (videoOk && s_finish.fileFrames < 0)
            logWarn(LOG_CH_RECORDER, "[Recorder] Cannot read back %s: its frames are not counted\n", out.c_str());
        else if (videoOk && s_finish.fileFrames != sent)
            logWarn(LOG_CH_RECORDER, "[Recorder] %s holds %d of the %d frames ffmpeg was given\n", out.c_str(),
                    s_finish.fileFrames, sent);
        if (videoOk) {
            logInfo(LOG_CH_RECORDER, "Video saved: %s/output.mp4\n", g_rec.dir.c_str());
            snprintf(msg, sizeof(msg), "Video saved (%d frames)", videoFrames);
            NotifyF(NOTIFY_SUCCESS, "%s", msg);
            setResult(true, msg);
        } else {
            // ffmpeg's messages are named only when it left some (on a
            // full disk it could not write them either).
            const std::string log = g_rec.dir + "/ffmpeg.log";
            const bool logged = std::filesystem::file_size(log, ec) > 0 && !ec;
            if (!logged)
                std::filesystem::remove(log, ec);
            logError(LOG_CH_RECORDER, "[Recorder] Video failed: ffmpeg %s %d%s%s\n",
                     g_rec.pipeFailed ? "stopped early, exit status" : "exit status", status,
                     logged ? "; its messages are in " : "; it left no messages", logged ? log.c_str() : "");
            if (writeErr == 0) {
                snprintf(msg, sizeof(msg), "Video failed: ffmpeg exit status %d%s", status,
                         logged ? " (see ffmpeg.log)" : "");
                Notify(msg, NOTIFY_ERROR);
                setResult(false, msg);
            }
        }
    }
    if (pngFrames > 0 || !hadPipe) {
        if (failed < pngFrames || pngFrames == 0) {
            logInfo(LOG_CH_RECORDER, "PNG sequence in: %s\n", g_rec.dir.c_str());
            logInfo(LOG_CH_RECORDER,
                    "Stitch with: ffmpeg -framerate %d -i \"%s/frame_%%06d.png\" -c:v libx264 -crf 18 output.mp4\n",
                    g_rec.fps, g_rec.dir.c_str());
        }
        if (left && failed > 0) {
            logWarn(LOG_CH_RECORDER, "[Recorder] The PNG writers were left: %s holds %d of the take's %d frames\n",
                    g_rec.dir.c_str(), pngFrames - failed, pngFrames);
            snprintf(msg, sizeof(msg), "PNG sequence may be short: %d of %d frames saved", pngFrames - failed,
                     pngFrames);
            Notify(msg, NOTIFY_WARNING);
            setResult(false, msg);
        } else if (failed > 0) {
            logError(LOG_CH_RECORDER, "[Recorder] %d of %d PNG frames could not be written\n", failed, pngFrames);
            const int written = pngFrames - failed + (videoOk ? videoFrames : 0);
            if (s_diskFull.load())
                snprintf(msg, sizeof(msg), "Recording stopped: the disk is full (%d frames written)", written);
            else
                snprintf(msg, sizeof(msg), "Recording stopped: %d of %d frames could not be written (%s)", failed,
                         pngFrames, strerror(writeErr ? writeErr : EIO));
            Notify(msg, NOTIFY_ERROR);
            setResult(false, msg);
        } else if (!hadPipe || videoOk) {
            snprintf(msg, sizeof(msg), "PNG sequence saved (%d frames)", pngFrames);
            NotifyF(NOTIFY_SUCCESS, "%s", msg);
            setResult(true, msg);
        } else {
            logWarn(LOG_CH_RECORDER, "[Recorder] %d frames after the failure are in the PNG sequence\n", pngFrames);
        }
    }
}

// What grows while the finish moves: the bytes ffmpeg's pipe and the PNG
// files took, and ffmpeg's CPU time (it encodes what it read, and ends its
// file, after the last byte).
uint64_t finishMoved() { return s_moved.load(std::memory_order_relaxed) + ffmpegCpuMs(); }

// Leaves the take's finish: the writers stop and ffmpeg's pipe closes, so
// ffmpeg can end its file with the frames it has (a stopped ffmpeg is let
// go on for that).
void leaveTake(uint32_t now, bool atQuit)
{
    if (atQuit)
        logWarn(LOG_CH_RECORDER, "[Recorder] The take is not finished after %d s: leaving it, so %s may be short\n",
                REC_QUIT_WAIT_MS / 1000, g_rec.dir.c_str());
    else
        logWarn(LOG_CH_RECORDER,
                "[Recorder] The take's finish has not moved for %d s: leaving it, so %s may be short\n",
                REC_FINISH_STALL_MS / 1000, g_rec.dir.c_str());
    g_rec.leftUnfinished = true;
    s_leave = true;
    if (s_wakeFd >= 0) {
        const uint64_t one = 1;
        if (write(s_wakeFd, &one, sizeof one) < 0) {
            // (the counter is readable already)
        }
    }
    ffmpegSignal(SIGCONT);
    s_watch.stage = LEAVE_LEFT;
    s_watch.stageMs = now;
}

// Moves the watch on the finish (main thread, while it runs): leaves the
// take when its bound has passed; REC_LEAVE_GRACE_MS later kills a ffmpeg
// still running; for a quit, REC_LEAVE_GRACE_MS after that, goes on without
// the finish.
void watchFinish(uint32_t now)
{
    FinishWatch& w = s_watch;
    const uint32_t waited = now - w.stageMs;
    switch (w.stage) {
    case LEAVE_WAITING: {
        if (w.quitting && now - w.quitMs >= (uint32_t)REC_QUIT_WAIT_MS) {
            leaveTake(now, true);
            break;
        }
        const uint64_t moved = finishMoved();
        if (moved != w.moved) {
            w.moved = moved;
            w.stageMs = now;
        } else if (waited >= (uint32_t)REC_FINISH_STALL_MS) {
            leaveTake(now, false);
        }
        break;
    }
    case LEAVE_LEFT:
        if (waited < (uint32_t)REC_LEAVE_GRACE_MS)
            break;
        if (ffmpegSignal(SIGKILL))
            logWarn(LOG_CH_RECORDER, "[Recorder] ffmpeg did not end in %d ms: its process group is killed\n",
                    REC_LEAVE_GRACE_MS);
        w.stage = LEAVE_KILLED;
        w.stageMs = now;
        break;
    case LEAVE_KILLED:
        if (!w.quitting || waited < (uint32_t)REC_LEAVE_GRACE_MS)
            break;
        logWarn(LOG_CH_RECORDER, "[Recorder] The take's finish is left running: the program goes on without it\n");
        w.stage = LEAVE_GIVEN_UP;
        break;
    case LEAVE_GIVEN_UP: break;
    }
}

// Once the finisher is done (waiting for it): frees the take's buffers and
// tells the result.
void finishCollect()
{
    s_finish.thread.join();
    slotsRelease();
    pipeBuffersRelease();
    g_rec.finishing = false;
    reportTake();
}

} // namespace

void recSetWindow(SDL_Window* window) { s_window = window; }

void recSetBackgroundRead(bool on) { s_readerWanted = on; }

void recSetLocalTime(RecLocalTimeFn localTime) { s_localTime = localTime ? localTime : defaultLocalTime; }

void recInit()
{
    recFinish();
    ignoreSigpipe();
    g_rec.active = false;
    g_rec.mode = 0;
    g_rec.output = 1;
    g_rec.resolutionPreset = 2;
    g_rec.fps = 30;
    g_rec.frameCount = 0;
    g_rec.ffmpegPipe = nullptr;
    g_rec.ffmpegPid = 0;
    g_rec.ffmpegAvailable = true;
    g_rec.pipeFailed = false;
    g_rec.backgroundRead = false;
    g_rec.ghostActive = false;
    g_rec.pendingPngWrites = 0;
    g_rec.failedPngWrites = 0;
    g_rec.lastResult.clear();
    g_rec.lastResultOk = true;
}

void recGetTargetSize(int* width, int* height)
{
    int w, h;
    switch (g_rec.resolutionPreset) {
    case 1: w = 1280, h = 720; break;
    case 2: w = 1920, h = 1080; break;
    case 3: w = 3840, h = 2160; break;
    default: w = currentRenderWidth, h = currentRenderHeight; break;
    }
    w &= ~1;
    h &= ~1;
    *width = w < 2 ? 0 : w;
    *height = h < 2 ? 0 : h;
}

std::string recGenerateDir()
{
    std::error_code ec;
    std::filesystem::create_directories(g_recordingsDir, ec);
    struct tm lt = {};
    s_localTime(&lt);
    // A second recording within the same second gets its own folder.
    for (int k = 1; k <= 1000; k++) {
        const std::string name = outputFileName(lt, k, "");
        std::string path = g_recordingsDir + "/" + name;
        if (mkdir(path.c_str(), 0755) == 0)
            return path;
        if (errno != EEXIST) {
            logError(LOG_CH_RECORDER, "[Recorder] Cannot create %s: %s\n", path.c_str(), strerror(errno));
            return std::string();
        }
    }
    return std::string();
}

int recEncoderThreads(int w, int h, int fps)
{
    // One thread encodes 1920x1080 at 30 frames a second here with room to
    // spare; more threads cost more CPU time a frame in all (about 1.5x at
    // the default of 1.5 a core), which the renderer then lacks.
    const double perThread = 1920.0 * 1080.0 * 30.0;
    const double rate = (double)std::max(w, 0) * (double)std::max(h, 0) * (double)std::max(fps, 1);
    return std::clamp((int)std::ceil(rate / perThread - 1e-9), 1, 8);
}

bool recStartFFmpeg(int w, int h)
{
    ignoreSigpipe();
    g_rec.dir = recGenerateDir();
    if (g_rec.dir.empty())
        return false;
    const std::string out = g_rec.dir + "/output.mp4";
    const std::string log = g_rec.dir + "/ffmpeg.log";
    char size[32], rate[16], threads[16];
    snprintf(size, sizeof(size), "%dx%d", w, h);
    snprintf(rate, sizeof(rate), "%d", sanitizedFps(g_rec.fps));
    snprintf(threads, sizeof(threads), "%d", recEncoderThreads(w, h, sanitizedFps(g_rec.fps)));
    const char* args[] = {g_recFfmpegProgram.c_str(),
                          "-y",
                          "-loglevel",
                          "error",
                          "-f",
                          "rawvideo",
                          "-pixel_format",
                          "yuv420p",
                          "-video_size",
                          size,
                          "-framerate",
                          rate,
                          "-i",
                          "-",
                          "-c:v",
                          "libx264",
                          "-preset",
                          "ultrafast",
                          "-crf",
                          "18",
                          "-pix_fmt",
                          "yuv420p",
                          "-threads",
                          threads,
                          out.c_str(),
                          nullptr};

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        logError(LOG_CH_RECORDER, "[Recorder] Cannot make a pipe: %s\n", strerror(errno));
        g_rec.ffmpegAvailable = false;
        return false;
    }
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20); // fewer stalls at large frames; a refusal is fine
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A process group of its own: a signal to the program's group (Ctrl+C
    // in a terminal, a session's end) would stop ffmpeg at once and cut the
    // take short, while the program, treating it as a quit, still finishes
    // the take. ffmpeg ends when its pipe closes, whatever ends the program.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    int rc = 0;
    // Started from a batch thread, ffmpeg and its encoder threads are batch
    // threads too (the spawn attributes take no such policy).
    std::thread spawner([&] {
        runAsBatch();
        rc = posix_spawnp(&pid, args[0], &fa, &attr, const_cast<char* const*>(args), environ);
    });
    spawner.join();
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        logError(LOG_CH_RECORDER, "[Recorder] Cannot start %s: %s\n", args[0], strerror(rc));
        g_rec.ffmpegAvailable = false;
        return false;
    }
    g_rec.ffmpegPipe = fdopen(fds[1], "wb");
    if (!g_rec.ffmpegPipe) {
        close(fds[1]);
        int status;
        g_rec.ffmpegPid = (int)pid;
        ffmpegClose(&status);
        g_rec.ffmpegAvailable = false;
        return false;
    }
    setvbuf(g_rec.ffmpegPipe, nullptr, _IONBF, 0);
    // The writer waits for room itself, so that a quit can end its wait.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    g_rec.ffmpegPid = (int)pid;
    {
        std::lock_guard<std::mutex> lock(s_groupMutex);
        s_group = (int)pid;
    }
    return true;
}

void recStart()
{
    if (g_rec.active)
        return;
    recPoll();
    if (g_rec.finishing) {
        logWarn(LOG_CH_RECORDER, "[Recorder] The last take is still being finished: no new take yet\n");
        Notify("Still finishing the last take: start again in a moment", NOTIFY_WARNING);
        return;
    }
    g_rec.fps = sanitizedFps(g_rec.fps);
    recGetTargetSize(&g_rec.targetWidth, &g_rec.targetHeight);
    if (g_rec.targetWidth <= 0 || g_rec.targetHeight <= 0) {
        logWarn(LOG_CH_RECORDER, "[Recorder] Nothing to record yet (no frame rendered)\n");
        Notify("Recording: nothing rendered yet", NOTIFY_WARNING);
        return;
    }
    if (g_rec.mode == 1) {
        g_rec.ghostActive = true;
        g_rec.savedResolutionMultiplier = resolutionMultiplier;
        if (s_window) {
            SDL_GetWindowPosition(s_window, &g_rec.savedWindowX, &g_rec.savedWindowY);
            SDL_GetWindowSize(s_window, &g_rec.savedWindowW, &g_rec.savedWindowH);
            SDL_SetWindowFullscreen(s_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
    }
    g_rec.dir.clear();
    g_rec.pipeFailed = false;
    g_rec.leftUnfinished = false;
    s_leave = false;
    s_ffmpegStatus = -1;
    s_targetW = g_rec.targetWidth;
    s_targetH = g_rec.targetHeight;
    s_slotCount = PIPE_SLOTS;
    if (g_rec.ffmpegAvailable && recStartFFmpeg(g_rec.targetWidth, g_rec.targetHeight)) {
        g_rec.output = 1;
        pipeWriterStart((size_t)g_rec.targetWidth * (size_t)g_rec.targetHeight * 3 / 2);
    } else {
        // PNG frames take long to encode: more of them wait, about 256 MB
        // of read-back buffers at most.
        const size_t frameBytes = (size_t)std::max(currentRenderWidth, 1) * (size_t)std::max(currentRenderHeight, 1) *
                                  8;
        s_slotCount = (int)std::clamp((size_t)(256u << 20) / frameBytes, (size_t)PIPE_SLOTS, (size_t)MAX_SLOTS);
        if (!g_rec.ffmpegAvailable) {
            logWarn(LOG_CH_RECORDER, "FFmpeg not found, falling back to PNG sequence\n");
            Notify("FFmpeg not found: recording a PNG sequence", NOTIFY_WARNING);
        }
        g_rec.output = 0;
        if (g_rec.dir.empty())
            g_rec.dir = recGenerateDir();
    }
    if (g_rec.dir.empty()) {
        restoreGhost();
        setResult(false, "Recording failed: no folder for it");
        Notify("Recording failed: cannot create its folder", NOTIFY_ERROR);
        return;
    }
    g_rec.backgroundRead = readerStart();
    g_rec.active = true;
    g_rec.frameCount = 0;
    g_rec.pngFrameIndex = 0;
    g_rec.startMs = sceneClockMs();
    g_rec.startTime = (float)g_rec.startMs / 1000.0f;
    g_rec.lastCaptureTime = g_rec.startTime;
    g_rec.frameInterval = 1.0f / (float)g_rec.fps;
    g_rec.pendingPngWrites = 0;
    g_rec.failedPngWrites = 0;
    s_framesScheduled = 0;
    s_slotsRepeated = 0;
    s_slotsBehind = 0;
    s_behind = false;
    s_behindTold = false;
    s_writeErr = 0;
    s_diskFull = false;
    s_heldSlot = -1;
    s_heldFirst = -1;
    s_mapFailLogged = false;
    logInfo(LOG_CH_RECORDER, "Recording started: %dx%d @ %dfps (%s) -> %s\n", g_rec.targetWidth, g_rec.targetHeight,
            g_rec.fps, g_rec.output ? "FFmpeg" : "PNG Seq", g_rec.dir.c_str());
}

void recCaptureFrame()
{
    if (!g_rec.active)
        return;
    if (s_writeErr.load() != 0) {
        recStop(); // frames cannot be written: the take ends here
        return;
    }
    const uint32_t nowMs = sceneClockMs();
    const uint64_t elapsed = (uint32_t)(nowMs - g_rec.startMs);
    // Slots begun by now; this frame takes the last of them. A slot that
    // already has a frame leaves this one out (a loop faster than fps).
    const int due = (int)(elapsed * (uint64_t)g_rec.fps / 1000u) + 1;
    if (due <= s_framesScheduled)
        return;
    int w = currentRenderWidth, h = currentRenderHeight;
    if (w <= 0 || h <= 0 || !g_renderTargets.fboViewport)
        return;
    // The render keeps its targets through a change of a pixel or two: what
    // is read is what they hold.
    GLint bound = 0, texW = 0, texH = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, g_renderTargets.texViewport);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texW);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texH);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    w = std::min(w, (int)texW);
    h = std::min(h, (int)texH);
    if (w <= 0 || h <= 0)
        return;
    g_rec.lastCaptureTime = (float)nowMs / 1000.0f;

    if (g_rec.output == 1 && s_pipeErr.load() != 0)
        pipeBroke();
    // A buffer for this frame: waited for a moment at most, and not at all
    // while the take is behind.
    int slot = slotAcquire(s_behind ? 0 : REC_SLOT_WAIT_MS);
    if (slot == SLOT_PIPE_FAILED) {
        pipeBroke(); // this frame goes to the PNG sequence as well
        slot = slotAcquire(REC_SLOT_WAIT_MS);
    }
    if (slot < 0) {
        fallBehind(due);
        return;
    }
    s_behind = false;
    // The frame before this one fills the slots up to this one's.
    heldRelease(due - 1);
    slotRead(slot, w, h);
    s_heldSlot = slot;
    // The take's first frame also fills the slots before it (a loaded
    // machine's first frame after the start can come seconds late): every
    // slot counted is a frame in the file.
    s_heldFirst = s_framesScheduled == 0 ? 0 : due - 1;
    s_framesScheduled = due;
    g_rec.frameCount = due;
}

namespace {

// An SDL stream over an open file that keeps the errno of its first failed
// write, which the PNG encoder's own error path would not preserve.
struct PngSink {
    FILE* f = nullptr;
    int err = 0;
};

size_t pngSinkWrite(SDL_RWops* rw, const void* data, size_t size, size_t n)
{
    PngSink* sink = static_cast<PngSink*>(rw->hidden.unknown.data1);
    errno = 0;
    const size_t done = fwrite(data, size, n, sink->f);
    if (done < n && sink->err == 0)
        sink->err = errno ? errno : EIO;
    s_moved.fetch_add(done * size, std::memory_order_relaxed);
    return done;
}
size_t pngSinkRead(SDL_RWops*, void*, size_t, size_t) { return 0; }
Sint64 pngSinkSize(SDL_RWops*) { return -1; }
Sint64 pngSinkSeek(SDL_RWops*, Sint64, int) { return -1; }
int pngSinkClose(SDL_RWops*) { return 0; }

} // namespace

void recConvertToYuv(const uint16_t* pixels, int w, int h, int tw, int th, unsigned char* yuv, bool vector)
{
    FrameConverter conv;
    conv.vector = vector;
    conv.toYuv(pixels, w, h, tw, th, yuv);
}

bool recWriteFailedForRoom(int err, long long roomBytes, long long frameBytes)
{
    if (err == ENOSPC || err == EDQUOT)
        return true;
    return err == EIO && roomBytes >= 0 && roomBytes < frameBytes;
}

bool recWritePNG(const std::string& path, const unsigned char* pixels, int width, int height, int* err)
{
    int e = 0;
    SDL_Surface* surf = pixels && width > 0 && height > 0
                            ? SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888)
                            : nullptr;
    if (!surf) {
        if (err)
            *err = ENOMEM;
        return false;
    }
    const size_t row = (size_t)width * 4;
    for (int k = 0; k < height; k++) {
        unsigned char* dst = static_cast<unsigned char*>(surf->pixels) + (size_t)k * (size_t)surf->pitch;
        memcpy(dst, pixels + (size_t)(height - 1 - k) * row, row);
        for (size_t a = 3; a < row; a += 4)
            dst[a] = 255; // the output's alpha is not part of the picture
    }
    const std::string tmp = path + ".tmp";
    PngSink sink;
    sink.f = fopen(tmp.c_str(), "wb");
    if (!sink.f) {
        e = errno ? errno : EIO;
    } else {
        SDL_RWops* rw = SDL_AllocRW();
        if (rw) {
            rw->type = SDL_RWOPS_UNKNOWN;
            rw->size = pngSinkSize;
            rw->seek = pngSinkSeek;
            rw->read = pngSinkRead;
            rw->write = pngSinkWrite;
            rw->close = pngSinkClose;
            rw->hidden.unknown.data1 = &sink;
            if (IMG_SavePNG_RW(surf, rw, 0) != 0 && sink.err == 0)
                sink.err = EIO;
            SDL_FreeRW(rw);
        } else {
            sink.err = ENOMEM;
        }
        errno = 0;
        if (fflush(sink.f) != 0 && sink.err == 0)
            sink.err = errno ? errno : EIO;
        if (fclose(sink.f) != 0 && sink.err == 0)
            sink.err = errno ? errno : EIO;
        e = sink.err;
        if (e == 0 && rename(tmp.c_str(), path.c_str()) != 0)
            e = errno ? errno : EIO;
        if (e != 0)
            remove(tmp.c_str());
    }
    SDL_FreeSurface(surf);
    if (err)
        *err = e;
    return e == 0;
}

void recStop()
{
    if (!g_rec.active)
        return;
    g_rec.active = false;
    // The take's length on the program clock, before ffmpeg drains its queue.
    const uint32_t elapsedMs = (uint32_t)(sceneClockMs() - g_rec.startMs);
    const float seconds = (float)elapsedMs / 1000.0f;
    s_finish.hadPipe = g_rec.ffmpegPid > 0 || g_rec.pipeFailed;
    if (s_writeErr.load() == 0) {
        // The last frame lasts to the stop, so the file plays as long as the
        // take ran (to the nearest slot).
        const int slots = (int)(((uint64_t)elapsedMs * (uint64_t)g_rec.fps + 500u) / 1000u);
        if (s_heldSlot >= 0) {
            const int end = std::max(slots, s_framesScheduled); // (the slots begun: counted already)
            heldRelease(end);
            g_rec.frameCount = end;
        }
    } else {
        heldDrop();
    }
    restoreGhost();
    // The frames still queued for the PNG writers are written by the take's
    // finish (below): their count comes before the stop's own line.
    const int pending = g_rec.pendingPngWrites.load();
    if (pending > 0)
        logInfo(LOG_CH_RECORDER, "Waiting for %d PNG writes to complete...\n", pending);
    logInfo(LOG_CH_RECORDER, "Recording stopped: %d frames, %.1fs\n", g_rec.frameCount, seconds);
    const int loopRepeats = s_slotsRepeated - s_slotsBehind;
    if (loopRepeats > 0)
        logWarn(LOG_CH_RECORDER,
                "[Recorder] The frame loop ran slower than %d fps: %d frames repeat the one before them\n", g_rec.fps,
                loopRepeats);
    if (s_slotsBehind > 0)
        logWarn(LOG_CH_RECORDER, "[Recorder] The recording fell behind: %d frames repeat the one before them\n",
                s_slotsBehind);
    // The rest waits on ffmpeg and the writers: off the frame loop.
    logInfo(LOG_CH_RECORDER, "[Recorder] Finishing the take in %s\n", g_rec.dir.c_str());
    g_rec.finishing = true;
    s_watch = FinishWatch();
    s_watch.stageMs = sceneClockMs();
    s_watch.moved = finishMoved();
    s_finish.done.store(false);
    s_finish.thread = std::thread(finishTake);
    platformExitGuard(finisherRunning, "Recorder finish");
}

void recPoll()
{
    if (!g_rec.finishing)
        return;
    if (s_finish.done.load(std::memory_order_acquire))
        finishCollect();
    else
        watchFinish(sceneClockMs());
}

void recFinish()
{
    while (g_rec.finishing && !s_finish.done.load(std::memory_order_acquire) && recQuitWaiting())
        recWaitFinished(REC_QUIT_STEP_MS);
    if (g_rec.finishing && s_finish.done.load(std::memory_order_acquire))
        finishCollect();
}

bool recWaitFinished(int timeoutMs)
{
    if (!g_rec.finishing)
        return true;
    std::unique_lock<std::mutex> lock(s_finish.mutex);
    return s_finish.doneCv.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                    [] { return s_finish.done.load(std::memory_order_acquire); });
}

bool recQuitWaiting()
{
    if (g_rec.finishing && !s_watch.quitting) {
        s_watch.quitting = true;
        s_watch.quitMs = sceneClockMs();
    }
    recPoll();
    return g_rec.finishing && s_watch.stage != LEAVE_GIVEN_UP;
}

void recToggle()
{
    if (g_rec.active)
        recStop();
    else
        recStart();
}
