// Debug overlay over the viewport and the automatic quality controller.
#pragma once

#include "render/post.h"    // qualityIterLimit and the view velocities the controller sets
#include "scene/settings.h" // autoQuality

extern bool debugOverlayVisible; // false at start
extern int debugSections;        // bit mask, all bits at start

// Frame-rate and navigation statistics, kept by debugStatsStep.
constexpr int DEBUG_FPS_HISTORY = 120;
constexpr int DEBUG_POS_HISTORY = 20;
struct DebugPosSnapshot {
    double x, y;
    float zoom, time;
};
extern float fpsHistory[DEBUG_FPS_HISTORY];
extern int fpsHistoryIdx;
extern float fpsMin, fpsMax, fpsAvg;
extern double totalPanDistance;
extern DebugPosSnapshot posHistory[DEBUG_POS_HISTORY];
extern int posHistoryIdx;

// One step of the statistics and the automatic quality controller, run every
// frame whether or not the overlay is shown (the renderer reads
// qualityIterLimit every frame): frameMs is the last frame's length, time
// the scene clock. While the view moves at a low frame rate the fractal
// iterations are capped (128 below 2 fps, 256 below 5, 512 below 15; below
// 5 fps supersampling drops to 1x); at rest the cap doubles every 0.3 s
// until it is lifted.
void debugStatsStep(float frameMs, float time);
// Forgets the statistics and the controller's state (tests).
void debugStatsReset();

// The frames the window showed: the frame loop reports the moment each one
// is presented (seconds on a steady clock of fine resolution). The
// overlay's FPS and frame time are their real rate: the frames presented
// over the last second (the last interval alone when it is longer) over
// the time they took. 0 until two frames were presented.
void debugFramePresented(double seconds);
float debugPresentedFps();
float debugPresentedFrameMs();

// --- The overlay's text ------------------------------------------------------
//
// The sections are built as lines of text without any GL or UI call, so the
// figures can be checked on their own; DrawDebugOverlay only draws them.

// Section bits of debugSections, in drawing order (bit 11 has no section).
enum DebugSectionBit {
    DEBUG_SEC_PERFORMANCE = 0,
    DEBUG_SEC_POSITION = 1,
    DEBUG_SEC_PRECISION = 2,
    DEBUG_SEC_NAVIGATION = 3,
    DEBUG_SEC_MOUSE = 4,
    DEBUG_SEC_LAYERS = 5,
    DEBUG_SEC_SHADERS = 6,
    DEBUG_SEC_UNIFORMS = 7,
    DEBUG_SEC_TEXTURES = 8,
    DEBUG_SEC_POST = 9,
    DEBUG_SEC_GPU = 10,
    DEBUG_SEC_TIME = 12,
    DEBUG_SEC_QUALITY = 13,
    DEBUG_SEC_HISTORY = 14,
    DEBUG_SEC_WARNINGS = 15,
};

enum DebugColour : unsigned char {
    DEBUG_GREY,
    DEBUG_WHITE,
    DEBUG_HEADER, // cyan section headers
    DEBUG_GREEN,
    DEBUG_AMBER,
    DEBUG_RED,
    DEBUG_PURPLE,
};

enum DebugLineKind : unsigned char {
    DEBUG_LINE_TEXT,
    DEBUG_LINE_HEADER,
    DEBUG_LINE_GAP, // the spacing that ends a section (no text)
};

constexpr int DEBUG_LINE_CHARS = 320;
constexpr int DEBUG_MAX_LINES = 360;

// One line of the overlay: its text in one colour, except the characters
// [accentBegin, accentEnd), which show in the accent colour (a status word).
struct DebugLine {
    char text[DEBUG_LINE_CHARS];
    unsigned char kind;
    unsigned char colour;
    unsigned char accent;
    unsigned short accentBegin, accentEnd;
};

// What the overlay shows that the UI or the GL driver knows, not the scene.
struct DebugOverlayView {
    float x = 0, y = 0, width = 1, height = 1; // the viewport image on screen
    float time = 0;                            // scene clock
    float mouseX = 0, mouseY = 0;              // mouse on screen
    bool dragging = false, hovered = false;    // the viewport's pan drag; the mouse over its image
};

// Driver strings and limits, read once per run (empty until then).
extern char gpuRenderer[128], gpuVendor[128], gpuVersion[128];
extern int gpuMaxTexSize, gpuMaxUBOSize;

// True when the last statistics step saw the view move.
bool debugViewMoving();
// Pixels per cycle of a wave of frequency f on the current render: the
// render width over the view's width in world units, times the wavelength
// span / f (infinite for f = 0).
double debugPixelsPerCycle(double f, double span, double aspect, int renderWidth);
// Smallest Nyquist ratio (0.5 x pixels per cycle) over the enabled layers
// in use, and its layer (999 and -1 when there is none; a tie keeps the
// lower layer).
double debugWorstNyquist(double span, double aspect, int renderWidth, int* layer);
// Writes the lines of the sections switched on in `sections` into out (at
// most cap lines) and returns how many were written.
int debugOverlayLines(const DebugOverlayView& view, int sections, DebugLine* out, int cap);

// dragging and hovered: the viewport's pan drag and the mouse over its image.
void DrawDebugOverlay(float x, float y, float width, float height, float t, bool dragging = false,
                      bool hovered = false);
