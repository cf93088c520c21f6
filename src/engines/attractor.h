// 4D strange attractor (type 99): many trajectories of a chaotic flow
// integrated on the CPU into line strips, redrawn every frame with a 4D
// perspective, a slow x-z rotation and up to eight Gaussian magnets into a
// per-layer target the layer's pattern pass samples.
//
// Each layer keeps its own geometry buffer, so two attractor layers never
// draw each other's strands; the buffer lives with the layer's target. The
// strands are drawn as antialiased line geometry (line_draw.h). Rotation and
// the magnet orbits advance while the animation runs and hold while it is
// paused. A program that fails to link is not kept: the engine then draws
// nothing and the render graph skips it.
#pragma once

#include <cstdint>

struct LayerState;

struct Attr4DSpec {
    float dt;            // integration step
    int steps;           // (describes the family; not read)
    float seedCenter[4]; // start states: centre ...
    float seedScale[4];  // ... and half-range per component
    int is4D;            // (describes the family; not read)
    float resetState[4]; // state a diverged trajectory restarts from
    float bifDefault, bifMin, bifMax;
    float velScale; // speed that maps to a normalised speed of 1
};
extern const Attr4DSpec ATTR4D_SPECS[4];
extern const char* const ATTR4D_FAMILY_NAMES[4];

constexpr int ATTR4D_MAX_VERTICES = 100000;
constexpr int ATTR4D_MAX_INDICES = 100512;
constexpr unsigned ATTR4D_RESTART = 0xFFFFFFFFu;
constexpr int ATTR4D_MAX_MAGNETS = 8;

struct Attr4DTarget {
    unsigned int fbo = 0, tex = 0; // square RGBA16F (the 4D line engines' side)
    bool valid = false;
    int side = 0;
    float rotAngle = 0.0f; // also the clock of the magnet orbits
    int cachedFamily = -1;
    float cachedBif = -9999.0f;
    int seed = 1;
    bool rebuild = true;
    int vertexCount = 0, indexCount = 0;
    int builtSeed = -1, builtStarts = 0, builtSteps = 0;
    float builtFreq = -9999.0f, builtSize = -9999.0f, builtCenterX = -9999.0f, builtCenterY = -9999.0f;
    unsigned int vao = 0, vbo = 0; // this layer's strands
};

extern Attr4DTarget g_attr4dFBOs[16];
extern bool g_attr4dInitDone;
extern unsigned int g_attr4dProgram;

// ---- CPU side (no GL) --------------------------------------------------------

// One vertex of the strands: the state over the family's phase scale, the
// normalised speed, the position along the strand set, and 1 when the
// strand goes on to the next vertex (0 at a strip's end).
struct Attr4DVertex {
    float norm4[4];
    float velNorm;
    float t;
    float next;
};

// The hash of the seeds: a number in [0, 1].
float attr4dHash(uint32_t v);
// Derivative of family f (bifurcation b) at state s.
void attr4dDerivative(int family, float b, const float s[4], float out[4]);
// One fourth-order Runge-Kutta step of the family's flow.
void attr4dStep(int family, float b, float s[4]);
// Base hue of a colour (0 for greys).
float attr4dBaseHue(float r, float g, float b);

// The frame's reading of a layer (clamps and the visible window) and the
// rebuild triggers, updating the target's cache as a frame does.
struct Attr4DPlan {
    int family;
    float bif;
    int starts, steps;
    float basin;
    float freq, size, centerX, centerY, halfSize;
    bool rebuild; // the geometry must be rebuilt this frame
};
Attr4DPlan attr4dPlanFrame(Attr4DTarget& target, LayerState& layer);

// Integrates and culls the strands of a plan into the staging arrays
// (g_attr4dVBOBuf, g_attr4dIBOBuf) with the rotation `rotAngle` and seed
// number `seed`; returns the vertex count and writes the index count.
int attr4dBuildStrands(const Attr4DPlan& plan, const LayerState& layer, float rotAngle, int seed, int* indexCount);
extern Attr4DVertex g_attr4dVBOBuf[ATTR4D_MAX_VERTICES];
extern uint32_t g_attr4dIBOBuf[ATTR4D_MAX_INDICES];

// The active magnets of a frame (ring or the four manual ones, with their
// orbits), packed in order; returns their number.
int attr4dPackMagnets(const LayerState& layer, float rotAngle, float pos[ATTR4D_MAX_MAGNETS][3],
                      float strength[ATTR4D_MAX_MAGNETS], float radius[ATTR4D_MAX_MAGNETS]);

// ---- frame steps (GL) --------------------------------------------------------

void attr4dInit();
unsigned int attr4dCompileShader(unsigned int stage, const char* source, const char* name);
void attr4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
// Binds the target of the first enabled type-99 layer in first..last with a
// valid target (unit 27, "uAttr4dTex").
void attr4dBindTarget(unsigned int program, int first, int last);
void attr4dReleaseLayer(int layer);
void attr4dSwapSlots(int a, int b);
void attr4dShutdown();
