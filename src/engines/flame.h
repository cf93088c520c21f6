// Fractal flame engine: one instance serving the first enabled IFS layer
// (type 27) with flame on. Every frame many chaos-game walks run on the GPU
// (one a texel of a walk table), each then plotting one point additively
// into a half-float accumulation at the render size; the accumulation fades
// a little each frame, a camera move reprojects it, and a log-density tone
// map makes the display texture the layer's pattern pass samples at its
// screen position.
//
// A fresh image starts with a burst of 20 batches, spread over the first
// frames (at most 4 a frame) while the animation runs. While it is paused
// the image holds (no fade, no new points) unless a change asks for a fresh
// one, whose burst is then splatted whole. A transform count from a file
// outside 1..3 is clamped before it is used.
#pragma once

struct LayerState;

extern bool g_flameNeedsClear;
extern bool g_flameDoBurst;
extern int g_flameActiveLayer;         // -1 none
extern unsigned int g_texFlameDisplay; // display texture, 0 none
extern unsigned int g_texFlameAccum;   // accumulation, 0 none
extern int g_flameW, g_flameH;
extern float g_flameCamScale, g_flameCamOffX, g_flameCamOffY, g_flameCamAspect;
extern unsigned int g_flameSplatProgram, g_flameDecayProgram, g_flameToneProgram, g_flameReprojProgram;

// The GLSL of the variations ("vec2 applyVariation(vec2 p, float r1, float
// r2)", r1 and r2 two random numbers in 0..1, with the uniforms uVariation,
// uJulianPower, uCurlC1, uCurlC2, uRings2Val, uFan2Size, uNgonSides,
// uNgonPower, uNgonCircle, uNgonCorners), shared by the splat stage.
extern const char* const FLAME_VARIATIONS_GLSL;

// ---- CPU side (no GL) --------------------------------------------------------

struct FlameCamera {
    float scale, offX, offY, aspect;
};
// Camera of a layer: the bounding box of its transforms' translations.
FlameCamera flameCamera(const LayerState& layer, float zoom, float aspect);
// Transforms the walks use: ifsNumT clamped to 1..3.
int flameTransformCount(const LayerState& layer);
// Points per batch and warm-up iterations of a walk.
int flamePointCount(int ptsK, float zoom);
int flameWarmup(int iter);
// The running sums of the walks' normalised transform weights (a walk takes
// the first transform whose sum reaches its random number), -1 past the
// transform count.
void flameCumulativeWeights(const LayerState& layer, float out[3]);
// The walks' transforms t = 0..2 as out[4t..4t+3]: the rotation and scale
// (scale cos, scale sin) and the translation (tx, ty); a walk step maps p to
// (p.x a - p.y b, p.x b + p.y a) + (tx, ty).
void flameTransformMatrices(const LayerState& layer, float out[12]);

enum FlameChange { FLAME_UNCHANGED, FLAME_CAMERA, FLAME_STRUCTURE };
// Compares the layer and camera with the previous frame's values (and then
// keeps the current ones): a structural change (transform count, variation
// and its parameters, iterations, and the transforms unless dance is on)
// or a camera change.
FlameChange flameDetectChange(const LayerState& layer, const FlameCamera& camera);
// Forgets the previous values (the next frame counts as changed).
void flameResetChangeDetection();

// ---- frame steps (GL) --------------------------------------------------------

void flameInit();
unsigned int flameCompile(const char* source, unsigned int stage, const char* name);
unsigned int flameLink(unsigned int vertex, unsigned int fragment, const char* name);
void flamePreRender(int width, int height, float time, float aspect, float zoom);
// Asks for a cleared accumulation and a burst on the next frame.
void flameClearAccum();
// Free every program, the vertex array and the targets that exist.
void flameCleanup();
