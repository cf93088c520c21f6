// 4D line-projection engines (Lissajous, Maurer rose, harmonograph,
// spirolattice, guilloche): each draws its layers' curves as line geometry
// lifted into 4D, rotated and projected back, additively into one target per
// layer that the layer's pattern pass samples.
//
// Each engine's program evaluates the curve once per vertex into a capture
// buffer; the lines are then drawn as geometry (line_draw.h: one widened,
// antialiased quad a segment), so any line width works whatever the driver's
// line width range. Drift and rotation advance by the frame step while the
// animation runs and hold while it is paused. Targets are square RGBA16F of
// one side for all of them (line4dTargetSide); they exist only for enabled
// layers of the engine's type below the layer count, and follow the render
// size.
#pragma once

#include <cstdint>

struct LayerState;

struct Line4DTarget {
    unsigned int fbo = 0;
    unsigned int tex = 0; // square RGBA16F
    bool valid = false;
    int w = 0, h = 0;
    float phase = 0.0f;    // accumulated drift phase
    float rotAngle = 0.0f; // accumulated x-z rotation
};

// Memory the 4D line and attractor targets may hold together.
constexpr int64_t LINE4D_TARGET_BUDGET = 512ll * 1024 * 1024;
// Vertices a smooth-curve layer (Lissajous, harmonograph, guilloche) draws
// in a frame over all its passes: past it each pass samples the whole curve
// with fewer, longer segments. Vertex work runs on one CPU thread in a
// software renderer, so the count, not the picture, sets the frame time.
constexpr int LINE4D_VERTEX_BUDGET = 600000;
// Passes a layer draws at most: the largest count the card's PASSES sliders
// offer. Every pass captures at least 2,000 vertices, so a larger count (from
// a file, or typed) would ask for vertex memory and frame time without end.
constexpr int LINE4D_MAX_PASSES = 200;

extern Line4DTarget g_hyperFBOs[16], g_maurer4dFBOs[16], g_harmo4dFBOs[16], g_spiro4dFBOs[16], g_guillo4dFBOs[16];
extern unsigned int g_hyperProgram, g_maurer4dProgram, g_harmo4dProgram, g_spiro4dProgram, g_guillo4dProgram;
// Draw with the generic draw program (the colour mode chosen at run time,
// one instance a segment) instead of the one made for the layer's colour
// mode (one plain draw of all segments): the picture those are checked
// against.
extern bool g_line4dGenericDraw;
extern bool g_hyperInitDone, g_maurer4dInitDone, g_harmo4dInitDone, g_spiro4dInitDone, g_guillo4dInitDone;

// ---- CPU side (no GL) --------------------------------------------------------

// Hue in [0, 1) of an RGB colour (0 for greys).
float line4dRGBtoHue(float r, float g, float b);
// The frame step the engines advance by: dt when 0 < dt < 0.5, else 0.016.
float line4dStep(float dt);
// The passes a layer holding `passes` draws: 1..LINE4D_MAX_PASSES.
int line4dPassCount(int passes);
// Phase of pass k of P passes spread over `spread`.
float line4dPassPhase(float phase, int passes, int k, float spread);
// Side of every 4D line and attractor target for a render of W x H with
// `targets` of them in use (RGBA16F: 8 bytes a texel): 1.25 x the render's
// longer side rounded up to 256 (256..4096), or the largest multiple of 256
// (at least 256) with which the targets together stay within
// LINE4D_TARGET_BUDGET.
int line4dTargetSide(int renderW, int renderH, int targets);
// Enabled layers below the layer count whose type has a 4D line or
// attractor target (93..96, 98, 99).
int line4dLayersInUse();

int hyperVertexCount(const LayerState& layer);
// Vertices each of `passes` passes draws of a smooth curve of n vertices
// (LINE4D_VERTEX_BUDGET, at least 2,000 a pass, never more than n).
int line4dDrawCount(int n, int passes);
int maurer4dVertexCount(const LayerState& layer);

struct Harmo4DSetup {
    int n;      // vertices
    float tMax; // time the curve covers
    float dtH;  // time step between vertices
    float freq[4], phase[4], damp[4], amp[4];
    float mx[4], my[4]; // pendulum mixing into x and y
    float bound;        // amplitude the curve is divided by
};
Harmo4DSetup harmo4dSetup(const LayerState& layer);
// Waveform `kind` at `phase` (as the vertex stage computes it).
float harmo4dWave(int kind, float phase);

struct Guillo4DSetup {
    int engine; // 0 hypotrochoid, 1 epitrochoid, 2 rose
    float R, r, k, Rr, normScale, tMax;
    int n;
};
Guillo4DSetup guillo4dSetup(const LayerState& layer);
// The guilloche's flat curve (before the lift into 4D and the projection)
// at curve time `time` (0..tMax, plus guillo4dPhase0), as the vertex stage
// computes it: x and y in units of the target's half side.
void guillo4dFlatPoint(const LayerState& layer, const Guillo4DSetup& g, double time, double out[2]);

// Longest segment, in target pixels, the guilloche is drawn with, and the
// vertices it may draw in a frame over all its passes (fill, not vertices,
// sets its cost: a long curve covers the target many times over).
constexpr float GUILLO4D_MAX_SEGMENT_PX = 2.0f;
constexpr int GUILLO4D_VERTEX_CAP = LINE4D_VERTEX_BUDGET / 2;
// How the guilloche spends its vertex cap: its ripple can turn
// many times between evenly spaced curve times (long chords across the
// figure), so its vertices are spaced evenly along the flat curve instead,
// as many as keep segments within GUILLO4D_MAX_SEGMENT_PX on a target of
// `side` (never fewer than guilloPoints + 1). Passes are dropped while
// their vertices at twice that length would not fit the cap (the drawn
// passes still span the spread); past a single pass the segments grow.
struct Guillo4DPlan {
    int n;      // vertices a pass
    int passes; // passes drawn (1..numPasses)
};
Guillo4DPlan guillo4dPlan(const LayerState& layer, int side, int numPasses);
// Curve parameters (0..1 of the curve's time span) of n vertices spaced
// evenly along the flat curve, first 0 and last 1, into out[0..n-1].
void guillo4dSamples(const LayerState& layer, int n, float* out);

// ---- frame steps (GL) --------------------------------------------------------

// The palette rows (a 1D array texture, layer n = palette id n) the palette
// colour mode samples; while there are none it draws with the generic program.
void line4dSetPaletteRows(unsigned int texture);
// Build the five engines' programs and vertex buffers (called by setupGL).
void line4dInitAll();
void hyperPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
void maurer4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
void harmo4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
void spiro4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
void guillo4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
// Binds, for the first layer in first..last with a valid target of each
// engine whose program samples it, that target on its unit (pass 6: the
// Lissajous, Maurer, harmonograph and spirolattice targets; pass 24: the
// guilloche target).
void line4dBindTargets(unsigned int program, int pass, int first, int last);
// Layer i's targets of every engine go (reset, delete).
void line4dReleaseLayer(int layer);
// Layers a and b trade their targets (layer moves).
void line4dSwapSlots(int a, int b);
// Frees every target, program and buffer (shutdown, while the context lives).
void line4dShutdown();
