// Debug overlay over the viewport, its statistics and the automatic quality
// controller.
#include "ui/debug_overlay.h"

#include <SDL.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/format.h"
#include "render/post.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "render/shaders.h"
#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "ui/preferences.h"

// Measures the frame rate and the motion of the view, lowers and restores the iteration limit from
// those figures, and shows the program's state as text over the viewport. debugFramePresented
// fills a ring of present times from which the displayed FPS is taken, while debugStatsStep works
// from the length of a frame and leaves velocities for the next step to judge. debugOverlayLines
// turns the shared state into DebugLine records without drawing them; DrawDebugOverlay then sizes
// a box, colours the records and places them. The box height comes from the frame before, because
// the wrapped text can be measured only after it is drawn.
bool debugOverlayVisible = false;
// One bit per section, numbered by the bit field of DEBUG_SECTIONS; ~0 shows them all.
int debugSections = ~0;

// A ring of frame rates; an entry of 0 means no sample and is left out of the minimum, maximum and
// average.
float fpsHistory[DEBUG_FPS_HISTORY] = {};
int fpsHistoryIdx = 0;
float fpsMin = 999.0f, fpsMax = 0.0f, fpsAvg = 0.0f;
double totalPanDistance = 0.0;
DebugPosSnapshot posHistory[DEBUG_POS_HISTORY] = {};
int posHistoryIdx = 0;

// Also set back to 0 after each step of the quality restore, so it paces the doublings as well.
static float s_timeSinceStopped = 0.0f; // seconds since the view last moved
// The view as the previous step saw it; distances and velocities are differences from these
// values.
static double s_lastCenterX = 0.0, s_lastCenterY = 0.0;
static float s_lastZoom = 1.0f;
static float s_lastHistorySave = 0.0f;
static bool s_moving = false; // the last step saw the view move

// Moments the last frames were presented (a ring, newest at s_presentIdx - 1).
static double s_presented[DEBUG_FPS_HISTORY] = {};
static int s_presentIdx = 0, s_presentCount = 0;

// An empty gpuRenderer means the driver strings have not been read yet, which is what
// DrawDebugOverlay tests.
char gpuRenderer[128] = "", gpuVendor[128] = "", gpuVersion[128] = "";
int gpuMaxTexSize = 0, gpuMaxUBOSize = 0;

// Clears the measurements but leaves qualityIterLimit, resolutionMultiplier and the GPU strings as
// they are. The old present times stay in their array, yet a count of 0 keeps presentedWindow from
// reading them.
void debugStatsReset()
{
    for (float& f : fpsHistory)
        f = 0.0f;
    fpsHistoryIdx = 0;
    fpsMin = 999.0f;
    fpsMax = fpsAvg = 0.0f;
    totalPanDistance = 0.0;
    for (DebugPosSnapshot& p : posHistory)
        p = DebugPosSnapshot{};
    posHistoryIdx = 0;
    s_timeSinceStopped = 0.0f;
    s_lastCenterX = s_lastCenterY = 0.0;
    s_lastZoom = 1.0f;
    s_lastHistorySave = 0.0f;
    panVelocityX = panVelocityY = zoomVelocity = 0.0f;
    s_moving = false;
    s_presentIdx = s_presentCount = 0;
}

// Takes a time in seconds, and successive calls must use the same clock, because only differences
// between them are used. Once the ring is full the oldest entry is overwritten and the count stays
// at the capacity.
void debugFramePresented(double seconds)
{
    s_presented[s_presentIdx] = seconds;
    s_presentIdx = (s_presentIdx + 1) % DEBUG_FPS_HISTORY;
    s_presentCount = s_presentCount < DEBUG_FPS_HISTORY ? s_presentCount + 1 : DEBUG_FPS_HISTORY;
}

// Intervals of the presents over the last second (at least the last one)
// and the time they span; false with fewer than two presents.
static bool presentedWindow(int* intervals, double* span)
{
    if (s_presentCount < 2)
        return false;
    // Present number back, counted from the newest at 0. Adding twice the capacity keeps the index
    // from going negative: with s_presentIdx 0 and back 0 it selects the last array element.
    auto at = [](int back) {
        return s_presented[(s_presentIdx - 1 - back + 2 * DEBUG_FPS_HISTORY) % DEBUG_FPS_HISTORY];
    };
    const double newest = at(0);
    // Starting at 1 keeps the last interval even when it is longer than a second. With presents at
    // 0.0, 0.5, 1.0 and 1.4 the newest is 1.4; 0.5 is still within a second but 0.0 is not, so n
    // ends at 2 over a span of 0.9 s, about 2.2 FPS.
    int n = 1;
    while (n + 1 < s_presentCount && newest - at(n + 1) <= 1.0)
        n++;
    *intervals = n;
    *span = newest - at(n);
    // Presents with equal times give no span, and reporting failure here keeps debugPresentedFps
    // from dividing by zero.
    return *span > 0.0;
}

float debugPresentedFps()
{
    int n = 0;
    double span = 0.0;
    return presentedWindow(&n, &span) ? (float)(n / span) : 0.0f;
}

// The mean interval over the same window as debugPresentedFps, so the two figures agree: 60
// intervals in one second give 60 FPS and 16.67 ms. It is 0 when there is no usable window.
float debugPresentedFrameMs()
{
    int n = 0;
    double span = 0.0;
    return presentedWindow(&n, &span) ? (float)(span * 1000.0 / n) : 0.0f;
}

// The pan threshold is tiny so that slow pans at deep zoom still count as motion. The zoom
// threshold applies to the absolute change of zoom per second, so the same relative speed passes
// it sooner at high zoom.
static bool velocitiesMoving()
{
    return std::fabs((double)panVelocityX) > 1e-10 || std::fabs((double)panVelocityY) > 1e-10 ||
           std::fabs((double)zoomVelocity) > 0.01;
}

bool debugViewMoving() { return s_moving; }

// Takes the frame length in milliseconds and the running time in seconds. The quality control runs
// before the velocities are renewed, so it reacts to the motion found by the previous step; moving
// it below them would change when the throttle starts.
void debugStatsStep(float frameMs, float time)
{
    const float dt = frameMs / 1000.0f;
    // A frame of length 0 gives a rate of 0, which the statistics skip and which matches none of
    // the throttle bands.
    const float fps = frameMs > 0.0f ? 1000.0f / frameMs : 0.0f;

    fpsHistory[fpsHistoryIdx] = fps;
    fpsHistoryIdx = (fpsHistoryIdx + 1) % DEBUG_FPS_HISTORY;
    // The extremes are found again from the ring in each step, so an old spike drops out once its
    // entry is overwritten. With no samples the minimum stays at 999 and the average at 0.
    fpsMin = 999.0f;
    fpsMax = 0.0f;
    fpsAvg = 0.0f;
    int n = 0;
    float sum = 0.0f;
    for (float f : fpsHistory) {
        if (f <= 0.0f)
            continue;
        fpsMin = f < fpsMin ? f : fpsMin;
        fpsMax = f > fpsMax ? f : fpsMax;
        sum += f;
        n++;
    }
    if (n > 0)
        fpsAvg = sum / (float)n;

    // While the view moves, a slow frame sets the limit outright: a 250 ms frame is 4 FPS, which
    // gives 256 iterations and drops supersampling to 1. From 15 FPS up the limit keeps its last
    // value, so that a throttle that works is not lifted in the middle of a move. The resolution
    // multiplier is not raised again here.
    if (velocitiesMoving()) {
        s_timeSinceStopped = 0.0f;
        if (!autoQuality) {
            // 0 stands for no throttle, so turning autoQuality off lifts a limit at the next step,
            // moving or not.
            qualityIterLimit = 0;
        } else if (fps > 0.1f && fps < 2.0f) {
            qualityIterLimit = 128;
            if (resolutionMultiplier > 1)
                resolutionMultiplier = 1;
        } else if (fps >= 2.0f && fps < 5.0f) {
            qualityIterLimit = 256;
            if (resolutionMultiplier > 1)
                resolutionMultiplier = 1;
        } else if (fps >= 5.0f && fps < 15.0f) {
            qualityIterLimit = 512;
        }
    } else {
        // At rest the limit doubles each time more than 0.3 s has built up, instead of jumping
        // back at once. From 128 it takes seven doublings to reach 16384, and the next step, being
        // above 16383, sets 0 and ends the restore.
        s_timeSinceStopped += dt;
        if (!autoQuality) {
            qualityIterLimit = 0;
        } else if (qualityIterLimit > 0 && s_timeSinceStopped > 0.3f) {
            s_timeSinceStopped = 0.0f;
            qualityIterLimit = qualityIterLimit > 16383 ? 0 : qualityIterLimit * 2;
        }
    }

    // The subtraction is done in double before narrowing, so a small pan far from the origin is
    // not lost to float rounding of the two centres.
    const float dx = (float)(centerX - s_lastCenterX), dy = (float)(centerY - s_lastCenterY);
    totalPanDistance += std::sqrt((double)dx * dx + (double)dy * dy);
    // The floor of one millisecond prevents a division by zero and bounds the velocities: a move
    // of 0.01 units in a frame of length 0 counts as 10 units per second.
    const float dtc = dt > 0.001f ? dt : 0.001f;
    panVelocityX = dx / dtc;
    panVelocityY = dy / dtc;
    zoomVelocity = (zoom - s_lastZoom) / dtc;
    // The stored view may be replaced only after the differences above have been taken, or the
    // next velocities would be zero.
    s_lastCenterX = centerX;
    s_lastCenterY = centerY;
    s_lastZoom = zoom;
    // Judged from the new velocities, so debugViewMoving reports this step's motion although the
    // throttle above used the previous one.
    s_moving = velocitiesMoving();

    // A snapshot is due once more than ten seconds have passed since the last; the write index
    // then points at the oldest entry, the next to be replaced.
    if (time - s_lastHistorySave > 10.0f) {
        s_lastHistorySave = time;
        posHistory[posHistoryIdx] = DebugPosSnapshot{centerX, centerY, zoom, time};
        posHistoryIdx = (posHistoryIdx + 1) % DEBUG_POS_HISTORY;
    }
}

// ---------------------------------------------------------------------------
// The overlay's lines
// ---------------------------------------------------------------------------

double debugPixelsPerCycle(double f, double span, double aspect, int renderWidth)
{
    // The visible width is 2 * span * aspect, so span cancels and the result is renderWidth / (2 *
    // aspect * |f|). With a width of 1920, an aspect of 16:9 and f = 100 this is 540 / 100 = 5.4
    // pixels per cycle. For f = 0 it is infinite, which never compares as the worst.
    const double wavelength = span / std::fabs(f); // infinite for f = 0
    return (double)renderWidth / (2.0 * span * aspect) * wavelength;
}

// Finds the lowest Nyquist ratio among the enabled layers. Two pixels per cycle is the sampling
// limit and gives 1.0; 5.4 pixels give 2.7. When no enabled layer is below 999 the result is 999
// and the layer is -1. The layer pointer may be null.
double debugWorstNyquist(double span, double aspect, int renderWidth, int* layer)
{
    double worst = 999.0;
    int at = -1;
    // The second bound keeps the index inside the layer array whatever layerCount holds.
    for (int k = 0; k < layerCount && k < MAX_LAYERS; k++) {
        if (!layers[k].enabled)
            continue;
        const double ratio = 0.5 * debugPixelsPerCycle(layers[k].freq, span, aspect, renderWidth);
        if (ratio < worst) {
            worst = ratio;
            at = k;
        }
    }
    if (layer)
        *layer = at;
    return worst;
}

namespace {

// Appends lines to a fixed array; lines past the capacity are dropped.
struct LineWriter {
    // Belongs to the caller and must have room for cap lines.
    DebugLine* out;
    int cap;
    // Lines written so far, which never passes cap; debugOverlayLines returns it.
    int n = 0;

    // Claims the next line and gives it safe-to-print defaults: empty text and an empty accent
    // range, which the drawing code takes as one colour throughout. Returns null when the array is
    // full, so callers must test it before writing.
    DebugLine* next(unsigned char kind, unsigned char colour)
    {
        if (n >= cap)
            return nullptr;
        DebugLine* l = &out[n++];
        l->text[0] = '\0';
        l->kind = kind;
        l->colour = colour;
        l->accent = colour;
        l->accentBegin = l->accentEnd = 0;
        return l;
    }
#if defined(__GNUC__)
    // The implicit object counts as argument 1, so the format string is argument 4 and its values
    // begin at 5. Changing the parameters of add means changing these numbers.
    __attribute__((format(printf, 4, 5)))
#endif
    void
    add(unsigned char kind, unsigned char colour, const char* fmt, ...)
    {
        // A line is claimed before formatting; text longer than the line's buffer is cut and still
        // terminated.
        DebugLine* l = next(kind, colour);
        if (!l)
            return;
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(l->text, sizeof(l->text), fmt, ap);
        va_end(ap);
    }
    void gap() { next(DEBUG_LINE_GAP, DEBUG_GREY); }
    // before + word + after, the word in its own colour.
    void accented(unsigned char colour, const char* before, unsigned char accent, const char* word,
                  const char* after = "")
    {
        DebugLine* l = next(DEBUG_LINE_TEXT, colour);
        if (!l)
            return;
        snprintf(l->text, sizeof(l->text), "%s%s%s", before, word, after);
        // The length is taken from the stored text, which may have been cut. Clamping both ends to
        // it keeps the drawing code from reading past the terminator; a word cut away completely
        // leaves an empty range. For "  Auto-zoom: " and "ON" the range is 13 to 15.
        const size_t len = strlen(l->text);
        const size_t b = strlen(before), e = b + strlen(word);
        l->accent = accent;
        l->accentBegin = (unsigned short)(b < len ? b : len);
        l->accentEnd = (unsigned short)(e < len ? e : len);
    }
};

// The figures every section shares.
struct Derived {
    // span is half the visible height in world units, aspect is width over height, and decades is
    // the base-10 logarithm of the zoom, never below 0.
    double span, aspect, decades;
    int renderW, renderH;
};

void sci(char* buf, size_t n, double v, int digits) { formatSci(buf, n, v, digits); }

void performanceSection(LineWriter& w, const DebugOverlayView& v, const Derived& /*d*/)
{
    // The real rate of the frames shown, not the inverse of one frame's
    // length in whole milliseconds.
    const float fps = debugPresentedFps();
    // The thresholds colour the measured rate: green from 55, amber from 30, red below.
    w.add(DEBUG_LINE_TEXT,
          fps >= 55.0f   ? DEBUG_GREEN
          : fps >= 30.0f ? DEBUG_AMBER
                         : DEBUG_RED,
          "  FPS: %.1f (%.2fms)", fps, debugPresentedFrameMs());
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Min/Max/Avg: %.1f / %.1f / %.1f", fpsMin, fpsMax, fpsAvg);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Frame: %d | Runtime: %.1fs", frameCount, v.time);
    // The limit outlasts the motion while debugStatsStep doubles it back, hence the two texts for
    // one value.
    if (qualityIterLimit > 0) {
        if (debugViewMoving())
            w.add(DEBUG_LINE_TEXT, DEBUG_AMBER, "  Throttle: %d iter (moving)", qualityIterLimit);
        else
            w.add(DEBUG_LINE_TEXT, DEBUG_GREEN, "  Restoring: %d iter...", qualityIterLimit);
    }
}

void positionSection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& d)
{
    char a[48], b[48];
    w.add(DEBUG_LINE_TEXT, DEBUG_WHITE, "  X: %.20f", centerX);
    w.add(DEBUG_LINE_TEXT, DEBUG_WHITE, "  Y: %.20f", centerY);
    sci(a, sizeof(a), zoom, 8);
    w.add(DEBUG_LINE_TEXT, DEBUG_WHITE, "  Zoom: %s", a);
    sci(a, sizeof(a), d.span, 8);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Span: %s", a);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Aspect: %.3f", d.aspect);
    // The view reaches span * aspect to either side of the centre and span up and down: at zoom 1
    // and an aspect of 1.6 that is 4 and 2.5 units.
    sci(a, sizeof(a), centerX - d.span * d.aspect, 4);
    sci(b, sizeof(b), centerX + d.span * d.aspect, 4);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  X bounds: [%s, %s]", a, b);
    sci(a, sizeof(a), centerY - d.span, 4);
    sci(b, sizeof(b), centerY + d.span, 4);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Y bounds: [%s, %s]", a, b);
}

void precisionSection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& d)
{
    char a[48], b[48];
    if (useDoubleSingle)
        w.accented(DEBUG_GREY, "  Mode: ", DEBUG_GREEN, "double-single (DS)");
    else
        w.accented(DEBUG_GREY, "  Mode: ", DEBUG_GREY, "single-precision (SP)");
    if (useDoubleSingle) {
        const double coords[2] = {centerX, centerY};
        const char* names[2] = {"x", "y"};
        for (int i = 0; i < 2; i++) {
            // Splits the coordinate into the nearest float and the remainder that float cannot
            // hold. For 0.1 hi is about 0.1000000015 and lo about -1.49e-9; the remainder must be
            // taken in double or it would vanish.
            const float hi = (float)coords[i];
            sci(a, sizeof(a), hi, 6);
            sci(b, sizeof(b), coords[i] - (double)hi, 6);
            w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Center.%s  hi: %s  lo: %s", names[i], a, b);
        }
        // Seven digits plus the whole decades of zoom, at most seven more: 5.3 decades show 12,
        // and from 7 decades on it stays at 14.
        w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Effective digits: ~%d", 7 + (int)(d.decades < 7.0 ? d.decades : 7.0));
        // Counts down from 14 decades. A zoom of 12.5 decades leaves 1.5, shown in amber; at 14
        // and beyond the line is red.
        const double headroom = 14.0 - d.decades;
        w.add(DEBUG_LINE_TEXT,
              headroom > 2.0   ? DEBUG_GREEN
              : headroom > 0.0 ? DEBUG_AMBER
                               : DEBUG_RED,
              "  Precision headroom: %.1f decades", headroom);
        // Builds the text "1.0e+14" from fixed numbers, the same 14 decades as the headroom above.
        snprintf(a, sizeof(a), "%.*fe%+d", 1, 1.0, 14);
        w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Max safe zoom: ~%s", a);
        if (orbitLength > 0)
            w.add(DEBUG_LINE_TEXT, orbitLength > 10 ? DEBUG_GREEN : DEBUG_AMBER, "  Deep zoom orbit: %d iterations",
                  orbitLength);
    } else if (zoom > 10000.0f) {
        // Reached only in single precision, and only above a zoom of 10000.
        w.add(DEBUG_LINE_TEXT, DEBUG_RED, "  High zoom without DS - enable for precision");
    }
}

void navigationSection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& d)
{
    char a[48], b[48];
    sci(a, sizeof(a), panVelocityX, 2);
    sci(b, sizeof(b), panVelocityY, 2);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Pan velocity: (%s, %s)/s", a, b);
    sci(a, sizeof(a), zoomVelocity, 2);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Zoom velocity: %s/s", a);
    sci(a, sizeof(a), totalPanDistance, 4);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Total pan: %s units", a);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Zoom depth: %.1f decades (10^%.0fx)", d.decades, d.decades);
    if (autoZooming)
        w.accented(DEBUG_GREY, "  Auto-zoom: ", DEBUG_GREEN, "ON");
    else
        w.accented(DEBUG_GREY, "  Auto-zoom: ", DEBUG_GREY, "OFF");
}

void mouseSection(LineWriter& w, const DebugOverlayView& v, const Derived& d)
{
    // The UI library reports a mouse outside the window as -FLT_MAX: no
    // position to show or to map into the world.
    if (!std::isfinite(v.mouseX) || !std::isfinite(v.mouseY) || std::fabs(v.mouseX) > 1e9f ||
        std::fabs(v.mouseY) > 1e9f) {
        // -FLT_MAX is a finite number, so the test of the size catches it where isfinite alone
        // would not.
        w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Screen: (outside the window)");
        w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Drag: %s | Hovered: %s", v.dragging ? "YES" : "NO",
              v.hovered ? "YES" : "NO");
        return;
    }
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Screen: (%.0f, %.0f)", v.mouseX, v.mouseY);
    // Position within the viewport: 0 to 1 from left to right and from top to bottom, outside that
    // range when the mouse is beside it.
    const double nx = (v.mouseX - v.x) / v.width, ny = (v.mouseY - v.y) / v.height;
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Normalized: (%.3f, %.3f)", nx, ny);
    // The offset from the middle is scaled by the full visible width. At nx = 0.75 with span 2.5
    // and aspect 1.6 the point lies 0.25 * 2 * 2.5 * 1.6 = 2 units right of the centre. The y line
    // subtracts instead, because screen y grows downwards and world y upwards.
    const float wx = (float)((nx - 0.5) * 2.0 * d.span * d.aspect + centerX);
    const float wy = (float)(centerY - (ny - 0.5) * 2.0 * d.span);
    w.add(DEBUG_LINE_TEXT, DEBUG_WHITE, "  World: (%.10f, %.10f)", wx, wy);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Drag: %s | Hovered: %s", v.dragging ? "YES" : "NO", v.hovered ? "YES" : "NO");
}

const char* gateModeName(int mode)
{
    static const char* const NAMES[13] = {"--",   "S1",     "S2",  "S3", "In",  "Out", "Edge",
                                          "Fade", "Thresh", "AND", "OR", "XOR", "A>B"};
    // A mode outside the table reads as "--", the same as mode 0.
    return mode >= 0 && mode < 13 ? NAMES[mode] : "--";
}

// Cuts the fraction rather than rounding, so 0.5 becomes 127; colours outside 0 to 1 are clamped
// to two hex digits.
int byte255(float c)
{
    const int v = (int)(c * 255.0f);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

void layerLines(LineWriter& w, int k, const Derived& d)
{
    const LayerState& L = layers[k];
    if (!L.enabled) {
        w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  L%d [DISABLED]", k);
        return;
    }
    char a[48], b[48], c[48];
    w.add(DEBUG_LINE_TEXT, DEBUG_WHITE, "  L%d [%s]", k, patternDisplayName(L.type));
    // The floor of 0.01 enters the difference too: freq 5 with homeFreq 0 gives eff 4.99, although
    // the line below still prints the home value as stored.
    const double home = L.homeFreq > 0.01f ? L.homeFreq : 0.01;
    const double eff = (double)L.freq - home;
    // A layer at its home frequency has eff 0; the floor of 1e-30 keeps the division finite and
    // yields a huge wavelength.
    const double wavelength = d.span / (std::fabs(eff) > 1e-30 ? std::fabs(eff) : 1e-30);
    // The formula of debugPixelsPerCycle with eff in place of freq. debugWorstNyquist and the
    // warnings use freq itself, so their figures need not match this line.
    const double ppc = (double)d.renderW / (2.0 * d.span * d.aspect) * wavelength;
    const double ratio = 0.5 * ppc;
    sci(a, sizeof(a), L.freq, 2);
    sci(b, sizeof(b), L.homeFreq, 2);
    sci(c, sizeof(c), eff, 2);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "    freq: %s  home: %s  eff: %s", a, b, c);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "    amp: %.2f  mir: %.0f  iter: %d", L.amp, L.mirrors, L.iter);
    // The second modulo brings negative modes into the table: -1 becomes BLEND_MODE_COUNT - 1.
    const int blend = ((L.blendMode % BLEND_MODE_COUNT) + BLEND_MODE_COUNT) % BLEND_MODE_COUNT;
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "    blend: %s  fill: %d  invert: %d", BLEND_MODES[blend], L.fill ? 1 : 0,
          L.invert ? 1 : 0);
    if (L.gateMode != 0) {
        // Modes 4 to 8, In to Thresh in the name table, are shown with gateTarget; the others show
        // the name alone.
        if (L.gateMode >= 4 && L.gateMode <= 8)
            w.add(DEBUG_LINE_TEXT, DEBUG_PURPLE, "    gate: %d %s", L.gateTarget, gateModeName(L.gateMode));
        else
            w.add(DEBUG_LINE_TEXT, DEBUG_PURPLE, "    gate: %s", gateModeName(L.gateMode));
    }
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "    color1: #%02X%02X%02X  color2: #%02X%02X%02X", byte255(L.r), byte255(L.g),
          byte255(L.b), byte255(L.r2), byte255(L.g2), byte255(L.b2));
    sci(a, sizeof(a), wavelength, 3);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "    wavelength: %s units", a);
    snprintf(a, sizeof(a), "    Px/cycle: %.1f  Nyquist: %.2fx ", ppc, ratio);
    // A ratio below 1 means fewer than two pixels per cycle.
    if (ratio < 1.0)
        w.accented(DEBUG_GREY, a, DEBUG_RED, "[ALIAS]");
    else
        w.accented(DEBUG_GREY, a, DEBUG_GREEN, "[OK]");
    if (useDoubleSingle)
        w.add(DEBUG_LINE_TEXT, DEBUG_HEADER, "    refPhase: X=%.4f Y=%.4f R=%.4f", refPhaseX[k], refPhaseY[k],
              refPhaseRadial[k]);
}

void layersSection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& d)
{
    for (int k = 0; k < layerCount && k < MAX_LAYERS; k++)
        layerLines(w, k, d);
    if (useDoubleSingle)
        w.add(DEBUG_LINE_TEXT, DEBUG_AMBER, "  centerRadius: %.6f  dir: (%.4f, %.4f)", centerRadius, centerDirX,
              centerDirY);
}

void shadersSection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& /*d*/)
{
    char tail[48];
    // Built ahead because whichever of the three states applies ends with the same text; the
    // buffer is refilled below for the post program.
    snprintf(tail, sizeof(tail), "]  compile: %ums", fragCompileTime);
    // The generic main program builds in the background after the first
    // frame (the scene's own programs draw meanwhile): until it arrives it
    // is on its way, not an error.
    if (g_programs.mainProgram)
        w.accented(DEBUG_GREY, "  shader (pat)   [", DEBUG_GREEN, "OK", tail);
    else if (!shaderError)
        w.accented(DEBUG_GREY, "  shader (pat)   [", DEBUG_AMBER, "...", tail);
    else
        w.accented(DEBUG_GREY, "  shader (pat)   [", DEBUG_RED, "ERR", tail);
    // The post program has no waiting state here: a program id of 0 is shown as an error.
    snprintf(tail, sizeof(tail), "]  compile: %ums", postCompileTime);
    if (g_programs.postProgram)
        w.accented(DEBUG_GREY, "  post.glsl      [", DEBUG_GREEN, "OK", tail);
    else
        w.accented(DEBUG_GREY, "  post.glsl      [", DEBUG_RED, "ERR", tail);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY,
          "  Programs: pat=%u pat-bext=%u pat-bext2=%u frac=%u frac2=%u frac3=%u lic2=%u fx=%u sym=%u sym2=%u "
          "alg=%u spiro=%u spiro2=%u lic=%u cym=%u vol=%u polar=%u pfield=%u pfield2=%u rain=%u sier=%u "
          "sier2=%u sier3=%u sier4=%u branch=%u post=%u",
          g_programs.mainProgram, g_programs.patBextProgram, g_programs.patBext2Program, g_programs.fracProgram,
          g_programs.frac2Program, g_programs.frac3Program, g_programs.lic2Program, g_programs.extProgram,
          g_programs.symProgram, g_programs.sym2Program, g_programs.algProgram, g_programs.spiroProgram,
          g_programs.spiro2Program, g_programs.licProgram, g_programs.cymProgram, g_programs.volProgram,
          g_programs.polarProgram, g_programs.pFieldProgram, g_programs.pField2Program, g_programs.rainProgram,
          g_programs.sierpProgram, g_programs.sierp2Program, g_programs.sierp3Program, g_programs.sierp4Program,
          g_programs.branchProgram, g_programs.postProgram);
    // The size is computed from the constants, not queried from the driver.
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  UBO: binding=0  size=%zu bytes", (size_t)MAX_LAYERS * LAYER_BLOCK_BYTES);
    if (shaderErrorMsg[0])
        w.add(DEBUG_LINE_TEXT, DEBUG_RED, "  ERROR: %s", shaderErrorMsg);
}

// Prints the values held by the program's state and the derived render size; nothing is read back
// from the shader.
void uniformsSection(LineWriter& w, const DebugOverlayView& v, const Derived& d)
{
    char a[48];
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  uRes: (%d, %d)", d.renderW, d.renderH);
    sci(a, sizeof(a), zoom, 6);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  uZoom: %s", a);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  uCenter: (%.8f, %.8f)", centerX, centerY);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  uGain: %.2f", gain);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  uLayerCount: %d", layerCount);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  uTime: %.3f", v.time);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  uUseDS: %d", useDoubleSingle ? 1 : 0);
}

void texturesSection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& d)
{
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  texMain: %u  (%dx%d RGB16F)", g_renderTargets.texMain, d.renderW, d.renderH);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  texPrev[0]: %u  texPrev[1]: %u", g_renderTargets.texPrev[0],
          g_renderTargets.texPrev[1]);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  texViewport: %u", g_renderTargets.texViewport);
    // An estimate from the render size alone at 18 bytes per pixel: 1920 x 1080 gives 37324800
    // bytes, shown as 35.6 MB.
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  VRAM estimate: ~%.1f MB", (double)d.renderW * d.renderH * 18.0 / 1048576.0);
}

void postSection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& /*d*/)
{
    struct Effect {
        const char* name;
        float value;
    };
    // Values up to 0.01 count as off. The hue shift goes in by magnitude because a negative shift
    // is active too.
    const Effect effects[13] = {{"feedback", post.feedback},
                                {"glow", post.glow},
                                {"grain", post.grain},
                                {"vignette", post.vignette},
                                {"chromaAb", post.chromaAb},
                                {"sharpen", post.sharpen},
                                {"pixelate", post.pixelate},
                                {"glitch", post.glitch},
                                {"scanlines", post.scanlines},
                                {"hueShift", std::fabs(post.hueShift)},
                                {"posterize", post.posterize},
                                {"invert", post.invert},
                                {"kaleidoscope", post.kaleidoscope}};
    // The names are joined into one line, so the line is claimed first; with a full array the
    // whole join is skipped.
    DebugLine* l = w.next(DEBUG_LINE_TEXT, DEBUG_GREY);
    if (l) {
        size_t n = (size_t)snprintf(l->text, sizeof(l->text), "  Active: ");
        bool any = false;
        auto add = [&](const char* name) {
            any = true;
            // snprintf returns the length it wanted to write, so n can pass the buffer size after
            // a cut. Without this test the remaining size would wrap around and the next write
            // would land outside the line.
            if (n < sizeof(l->text))
                n += (size_t)snprintf(l->text + n, sizeof(l->text) - n, "%s ", name);
        };
        for (const Effect& e : effects)
            if (e.value > 0.01f)
                add(e.name);
        // The mirrors are switches held as numbers, so they are tested at one half instead of
        // 0.01.
        if (post.mirrorX > 0.5f)
            add("mirrorX");
        if (post.mirrorY > 0.5f)
            add("mirrorY");
        if (!any && n < sizeof(l->text))
            snprintf(l->text + n, sizeof(l->text) - n, "(none)");
    }
    if (post.feedback > 0.01f)
        w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "    feedback: %.2f (zoom:%.2f rot:%.2f decay:%.2f)", post.feedback,
              post.feedbackZoom, post.feedbackRotate, post.feedbackDecay);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  sat:%.2f con:%.2f bri:%.2f", post.saturation, post.contrast, post.brightness);
}

void gpuSection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& /*d*/)
{
    w.add(DEBUG_LINE_TEXT, DEBUG_WHITE, "  %s", gpuRenderer);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Vendor: %s", gpuVendor);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  OpenGL: %s", gpuVersion);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Max texture: %d  Max UBO: %d", gpuMaxTexSize, gpuMaxUBOSize);
}

void timeSection(LineWriter& w, const DebugOverlayView& v, const Derived& /*d*/)
{
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  uTime: %.3fs", v.time);
    if (paused)
        w.accented(DEBUG_GREY, "  Paused: ", DEBUG_AMBER, "YES");
    else
        w.accented(DEBUG_GREY, "  Paused: ", DEBUG_GREEN, "NO");
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Time scale: 1.0x");
}

void qualitySection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& d)
{
    int worstLayer = -1;
    const double worst = debugWorstNyquist(d.span, d.aspect, d.renderW, &worstLayer);
    // With no enabled layer this shows 999.00x and L-1.
    w.add(DEBUG_LINE_TEXT, worst >= 1.0 ? DEBUG_GREEN : DEBUG_RED, "  Worst Nyquist: %.2fx (L%d)", worst, worstLayer);
    // From 2.0, four pixels per cycle, the risk is low; between 1 and 2 the pattern is still
    // sampled at or above the limit.
    if (worst >= 2.0)
        w.accented(DEBUG_GREY, "  Aliasing risk: ", DEBUG_GREEN, "LOW");
    else if (worst >= 1.0)
        w.accented(DEBUG_GREY, "  Aliasing risk: ", DEBUG_GREEN, "MEDIUM");
    else
        w.accented(DEBUG_GREY, "  Aliasing risk: ", DEBUG_RED, "HIGH");
    // 14 decades count as 100%: a zoom of 1e7 shows 50%, and a zoom above 1e14 goes past 100%. The
    // figure follows from the zoom alone, whether or not double-single is in use.
    const double usage = d.decades / 14.0 * 100.0;
    w.add(DEBUG_LINE_TEXT,
          usage < 70.0   ? DEBUG_GREEN
          : usage < 90.0 ? DEBUG_AMBER
                         : DEBUG_RED,
          "  DS precision usage: %.0f%%", usage);
    char a[48];
    // Proportional to render width and zoom: 1920 pixels at zoom 1 give 1920 * 0.25 / 2.5 = 192.
    sci(a, sizeof(a), d.renderW * 0.25 * zoom / 2.5, 2);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Suggested max freq: %s Hz", a);
    w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  Output: %dx%d  Render: %dx%d  SS: %dx", outputWidth, outputHeight, d.renderW,
          d.renderH, resolutionMultiplier);
}

void historySection(LineWriter& w, const DebugOverlayView& v, const Derived& /*d*/)
{
    int shown = 0;
    char a[48];
    for (int i = 0; i < DEBUG_POS_HISTORY && shown < 5; i++) {
        // Walks back from the newest snapshot; the added double capacity keeps the index positive
        // after the ring has wrapped.
        const DebugPosSnapshot& p = posHistory[(posHistoryIdx - 1 - i + 2 * DEBUG_POS_HISTORY) % DEBUG_POS_HISTORY];
        // Entries without a positive zoom hold no snapshot; written this way the test also rejects
        // a zoom that is not a number.
        if (!(p.zoom > 0.0f))
            continue;
        sci(a, sizeof(a), p.zoom, 2);
        w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  [%d] %s (%.8f, %.8f) %.0fs ago", shown, a, p.x, p.y, v.time - p.time);
        // Counts printed lines rather than ring entries, so the numbers run without gaps from 0,
        // the newest, and stop after five.
        shown++;
    }
    if (shown == 0)
        w.add(DEBUG_LINE_TEXT, DEBUG_GREY, "  (no history yet)");
}

void warningsSection(LineWriter& w, const DebugOverlayView& /*v*/, const Derived& d)
{
    int warnings = 0;
    for (int k = 0; k < layerCount && k < MAX_LAYERS; k++) {
        if (!layers[k].enabled)
            continue;
        const double ppc = debugPixelsPerCycle(layers[k].freq, d.span, d.aspect, d.renderW);
        // Fewer than two pixels per cycle, the same limit as a ratio below 1.0 in the quality
        // section.
        if (ppc < 2.0) {
            w.add(DEBUG_LINE_TEXT, DEBUG_RED, "  [!] L%d: %.1f px/cycle - aliasing", k, ppc);
            warnings++;
        }
    }
    // Warns two decades ahead of the 14 used as the limit elsewhere in the overlay.
    if (d.decades > 12.0) {
        w.add(DEBUG_LINE_TEXT, DEBUG_AMBER, "  [!] Approaching DS precision limit (%.0f/14 decades)", d.decades);
        warnings++;
    }
    if (shaderErrorMsg[0]) {
        w.add(DEBUG_LINE_TEXT, DEBUG_RED, "  [!] Shader error: %s", shaderErrorMsg);
        warnings++;
    }
    if (warnings == 0)
        w.add(DEBUG_LINE_TEXT, DEBUG_GREEN, "  (none)");
}

} // namespace

// The sections in drawing order: bit, header, lines.
using SectionFn = void (*)(LineWriter&, const DebugOverlayView&, const Derived&);
struct SectionRow {
    // A bit number, not a mask: debugOverlayLines shifts by it.
    int bit;
    const char* header; // the layers' header is formatted with the counts
    SectionFn lines;
};
// The order of these rows is the order on screen, and a section is shown only through its row
// here.
static const SectionRow DEBUG_SECTIONS[] = {
    {DEBUG_SEC_PERFORMANCE, "PERFORMANCE", performanceSection},
    {DEBUG_SEC_POSITION, "POSITION", positionSection},
    {DEBUG_SEC_PRECISION, "PRECISION", precisionSection},
    {DEBUG_SEC_NAVIGATION, "NAVIGATION", navigationSection},
    {DEBUG_SEC_MOUSE, "MOUSE / INPUT", mouseSection},
    {DEBUG_SEC_LAYERS, nullptr, layersSection},
    {DEBUG_SEC_SHADERS, "SHADERS", shadersSection},
    {DEBUG_SEC_UNIFORMS, "UNIFORMS (fragment)", uniformsSection},
    {DEBUG_SEC_TEXTURES, "TEXTURES / FBOS", texturesSection},
    {DEBUG_SEC_POST, "POST PROCESSING", postSection},
    {DEBUG_SEC_GPU, "GPU / HARDWARE", gpuSection},
    {DEBUG_SEC_TIME, "TIME / ANIMATION", timeSection},
    {DEBUG_SEC_QUALITY, "QUALITY METRICS", qualitySection},
    {DEBUG_SEC_HISTORY, "POSITION HISTORY", historySection},
    {DEBUG_SEC_WARNINGS, "WARNINGS", warningsSection},
};

// Fills at most cap lines and returns how many were written; further lines are dropped without
// notice. It reads the state globals directly and makes no UI calls of its own, so the text can be
// produced without a window. The zoom must be above 0, since the span is divided by it.
int debugOverlayLines(const DebugOverlayView& v, int sections, DebugLine* out, int cap)
{
    LineWriter w{out, cap};
    Derived d;
    d.span = 2.5 / (double)zoom;
    // A viewport without height counts as square, which avoids a division by zero.
    d.aspect = v.height > 0.0f ? (double)v.width / v.height : 1.0;
    // Zooms below 1 count as 0 decades, so headroom and usage never see a negative depth.
    d.decades = std::log10(zoom > 1.0f ? (double)zoom : 1.0);
    d.renderW = currentRenderWidth;
    d.renderH = currentRenderHeight;
    for (const SectionRow& row : DEBUG_SECTIONS) {
        if (!((sections >> row.bit) & 1))
            continue;
        if (row.header)
            w.add(DEBUG_LINE_HEADER, DEBUG_HEADER, "%s", row.header);
        else
            w.add(DEBUG_LINE_HEADER, DEBUG_HEADER, "LAYERS (%d active / %d max)", layerCount, MAX_LAYERS);
        row.lines(w, v, d);
        w.gap();
    }
    return w.n;
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

// Driver strings and limits, once per run and only with a GL context.
static void readGpuStrings()
{
    // Returning here leaves gpuRenderer empty, so the read is tried again at the next draw.
    if (!SDL_GL_GetCurrentContext())
        return;
    auto copy = [](char* dst, GLenum what) {
        const GLubyte* s = glGetString(what);
        // The 128 must match the size of the three destination arrays, as the lambda sees only a
        // pointer. A missing string becomes "?", which is not empty and so is not requested again.
        snprintf(dst, 128, "%s", s ? (const char*)s : "?");
    };
    copy(gpuRenderer, GL_RENDERER);
    copy(gpuVendor, GL_VENDOR);
    copy(gpuVersion, GL_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gpuMaxTexSize);
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &gpuMaxUBOSize);
}

static ImVec4 debugColour(unsigned char c)
{
    switch (c) {
    case DEBUG_WHITE: return ImVec4(0.91f, 0.91f, 0.937f, 1.0f);
    case DEBUG_HEADER: return ImVec4(0.024f, 0.714f, 0.831f, 1.0f);
    case DEBUG_GREEN: return ImVec4(0.204f, 0.827f, 0.6f, 1.0f);
    case DEBUG_AMBER: return ImVec4(0.961f, 0.62f, 0.043f, 1.0f);
    case DEBUG_RED: return ImVec4(0.984f, 0.443f, 0.522f, 1.0f);
    case DEBUG_PURPLE: return ImVec4(0.6f, 0.4f, 1.0f, 1.0f);
    // DEBUG_GREY has no case of its own and is drawn in this colour.
    default: return ImVec4(0.627f, 0.627f, 0.722f, 1.0f);
    }
}

// Refilled from the start at each draw; only the first n entries belong to the current frame.
static DebugLine s_lines[DEBUG_MAX_LINES];
static float s_contentHeight = 0.0f; // measured in the last frame

void DrawDebugOverlay(float x, float y, float width, float height, float t, bool dragging, bool hovered)
{
    if (!debugOverlayVisible)
        return;
    // Read only while the GPU section is on.
    if ((debugSections & (1 << DEBUG_SEC_GPU)) && !gpuRenderer[0])
        readGpuStrings();
    const ImGuiIO& io = ImGui::GetIO();
    DebugOverlayView view;
    view.x = x;
    view.y = y;
    view.width = width;
    view.height = height;
    view.time = t;
    view.mouseX = io.MousePos.x;
    view.mouseY = io.MousePos.y;
    view.dragging = dragging;
    view.hovered = hovered;
    const int n = debugOverlayLines(view, debugSections, s_lines, DEBUG_MAX_LINES);

    // Drawn inside the viewport window, so menus, popups and the floating
    // panels stay above it; below the viewport's zoom and size labels and
    // above its panel button. The mouse passes through to the viewport.
    const float top = 48.0f, bottom = 45.0f;
    const ImVec2 pad(12.0f, 8.0f);
    // Starts from the title row so that the box is never sized for less than its own heading.
    float widest = ImGui::CalcTextSize("F3 KESTA DEBUG  [1-9 toggle]").x;
    for (int i = 0; i < n; i++)
        if (s_lines[i].kind != DEBUG_LINE_GAP)
            widest = ImMax(widest, ImGui::CalcTextSize(s_lines[i].text).x);
    // The width follows the longest line between 420 and 500 pixels, then gives way to the
    // viewport with 10 pixels left on either side: a viewport 400 wide gets a box of 380. Longer
    // lines wrap.
    float w = ImClamp(widest + 2.0f * pad.x + 2.0f, 420.0f, 500.0f);
    w = ImMin(w, width - 20.0f);
    // Never below 100, which also keeps the range of the clamp below in order. A viewport 800 high
    // allows 800 - 48 - 45 = 707.
    const float maxH = ImMax(100.0f, height - top - bottom);
    // No measurement exists before the first draw, so the height is guessed as the lines plus six
    // for the title, the footer and the spacing.
    if (s_contentHeight <= 0.0f)
        s_contentHeight = (float)(n + 6) * ImGui::GetTextLineHeightWithSpacing();
    const float h = ImClamp(s_contentHeight, 100.0f, maxH);
    // Leaves before anything has been pushed, so no style needs restoring; this applies to
    // viewports narrower than 80 pixels.
    if (w < 60.0f)
        return;

    ImGui::SetCursorScreenPos(ImVec2(x + 10.0f, y + top));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Border, debugColour(DEBUG_AMBER));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
    ImGui::BeginChild("##DebugOverlay", ImVec2(w, h), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoInputs);
    ImGui::TextColored(debugColour(DEBUG_AMBER), "F3 KESTA DEBUG");
    ImGui::SameLine(ImGui::GetWindowWidth() - 100.0f);
    ImGui::TextColored(debugColour(DEBUG_GREY), "[1-9 toggle]");
    ImGui::Separator();
    // A wrap position of 0 means the right edge of the box. Wrapped lines take more than one row,
    // so the line count alone cannot give the height.
    ImGui::PushTextWrapPos(0.0f);
    for (int i = 0; i < n; i++) {
        const DebugLine& l = s_lines[i];
        if (l.kind == DEBUG_LINE_GAP) {
            ImGui::Spacing();
            // A gap leaves the loop before the colour is pushed, which keeps the push and the pop
            // below in balance.
            continue;
        }
        const char* s = l.text;
        ImGui::PushStyleColor(ImGuiCol_Text, debugColour(l.colour));
        if (l.accentEnd <= l.accentBegin) {
            ImGui::TextUnformatted(s);
        } else {
            // A status word in its own colour: three pieces on one row.
            ImGui::TextUnformatted(s, s + l.accentBegin);
            // Zero spacing makes the pieces read as one unbroken line.
            ImGui::SameLine(0.0f, 0.0f);
            ImGui::PushStyleColor(ImGuiCol_Text, debugColour(l.accent));
            ImGui::TextUnformatted(s + l.accentBegin, s + l.accentEnd);
            ImGui::PopStyleColor();
            // Accents often end the line; an empty last piece is not drawn.
            if (s[l.accentEnd]) {
                ImGui::SameLine(0.0f, 0.0f);
                ImGui::TextUnformatted(s + l.accentEnd);
            }
        }
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::TextColored(debugColour(DEBUG_GREY), "F3:toggle | Ctrl+F3:copy | Shift+F3:reset | 1-9:sections");
    // Measured after the footer and used at the next draw. The cursor already includes the spacing
    // after the last item, so that is taken off and the bottom padding added, with two pixels for
    // the border.
    s_contentHeight = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + pad.y + 2.0f;
    // The note goes straight to the draw list, so it neither moves the cursor nor adds to the
    // height measured above.
    if (s_contentHeight > h) {
        // Cut at the bottom of the viewport: say so, and how to make room.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 wp = ImGui::GetWindowPos();
        const char* more = "more below - hide sections with 1-9";
        const ImVec2 ms = ImGui::CalcTextSize(more);
        // The band sits at the bottom edge, one pixel inside the border, and is as high as the
        // text plus a small margin.
        const ImVec2 a(wp.x + 1.0f, wp.y + h - ms.y - 6.0f), b(wp.x + w - 1.0f, wp.y + h - 1.0f);
        // A line's height fades out above the note, so no half-cut line shows.
        const float fade = ImGui::GetTextLineHeightWithSpacing();
        // The colours run clockwise from the top left: transparent at the top, nearly opaque where
        // the fade meets the band.
        dl->AddRectFilledMultiColor(ImVec2(a.x, a.y - fade), ImVec2(b.x, a.y), IM_COL32(0, 0, 0, 0),
                                    IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 235), IM_COL32(0, 0, 0, 235));
        dl->AddRectFilled(a, b, IM_COL32(0, 0, 0, 235));
        dl->AddText(ImVec2(wp.x + (w - ms.x) * 0.5f, a.y + 3.0f), ImGui::GetColorU32(debugColour(DEBUG_AMBER)), more);
    }
    ImGui::EndChild();
    // Two variables and two colours were pushed before the child began; the counts must follow any
    // change there.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}
