// The simulation passes around the pattern passes: the LIC vector field of
// the first vector-field layer, the advection of a noise texture along it,
// the reaction-diffusion creatures that feed on their layer's picture, and
// the fluid whose velocity warps the post pass. The render graph calls them
// at their places in the frame; the rules they follow (reset, seeding, grid
// sizes, iteration counts) are plain functions below, testable without GL.
#pragma once
#include <GL/glew.h>
#include <cstdint>

#include "render/render_targets.h"
#include "render/shaders.h"

struct LayerState;

// ---- advection state -------------------------------------------------------------
extern int advectActiveLayer;   // layer advected this frame, -1 none
extern bool advectNeedsInit;    // re-seed the noise (raised when the targets are re-made)
extern int advectLastFieldType; // field type at the last reset test, -1 never tested
extern float advectLastClose;   // shapeSkew at the last reset test
extern float advectLastZoom;    // zoom at the last reset test
extern int advectPing;          // 0: the next sub-step reads A and writes B

// ---- fluid state -----------------------------------------------------------------
extern bool fluidNeedsInit; // clear the fluid grid (raised when the targets are re-made)
extern int fluidVelPing;    // 0: the newest velocity is in A

// ---- creatures -------------------------------------------------------------------
// Creature uniforms of the pattern programs ("uCreatureLayer",
// "uCreatureMaskMix"), set by simCreaturePasses and sent by the renderer.
extern int simCreatureLayer;     // first creature layer, -1 none
extern float simCreatureMaskMix; // 1 when that layer's crInteraction is 1
extern int crLogCount;           // creature frames logged so far (logging while below 30)
// "uAdvBlur" of the pattern programs: the advected layer's advBlur (0 without advection).
extern float simAdvBlur;

constexpr int SIM_MAX_CREATURES = 4;
constexpr int SIM_RD_STEPS = 16; // reaction-diffusion steps a frame

// ---- rules (no GL) ---------------------------------------------------------------

// First enabled layer below count of type 45, or -1.
int simFieldLayer(const LayerState* layers, int count);
// First enabled layer below count of type 45 in the "Advect" field mode
// (shapeInner strictly between 3.5 and 4.5), or -1.
int simAdvectLayer(const LayerState* layers, int count);
// The reset test of the advection, with the field type, closeness and zoom
// of this frame: updates the stored last values and returns true when the
// noise must be re-seeded (zoom changed by more than a factor 3, the field
// type changed, closeness moved by more than 0.5). The first test only stores.
bool advectResetTest(int fieldType, float close, float zoomNow);
// Sub-steps of one frame's advection: advSubSteps clamped to 1..128.
int advectSubSteps(int advSubSteps);
// Grey noise seed of the advection: every pixel (g, g, g, 255) with g drawn
// from the generator seeded with `seed`.
void advectSeedNoise(unsigned char* rgba, int w, int h, uint32_t seed);

// The first four enabled layers below count with a creature, in layer
// order; returns how many.
int simCreatureLayers(const LayerState* layers, int count, int out[SIM_MAX_CREATURES]);
// Scale of the reaction-diffusion grid: clamp(1 / crSize, 0.125, 2).
float creatureGridScale(float crSize);
// Size of the reaction-diffusion grid of a W x H render: trunc(W x s) and
// trunc(H x s), each at least 64.
void creatureGridSize(int W, int H, float crSize, int* rdW, int* rdH);
// The empty reaction-diffusion state: every pixel (255, 0, 0, 255).
void creatureClearState(unsigned char* rgba, int rdW, int rdH);
// One seed disc: the pixels with dx^2 + dy^2 <= r^2, clipped to the grid.
struct SeedDisc {
    int x, y, r;
};
constexpr int SIM_MAX_SEED_DISCS = 512;
// The discs of seed pattern 0..5 on an rdW x rdH grid; `seed` feeds the
// scattered spores (pattern 4). Any other pattern has none. Writes up to cap,
// returns the count written.
int creatureSeedDiscs(int rdW, int rdH, int pattern, uint32_t seed, SeedDisc* out, int cap);
// Stamps the discs of a seed pattern (red 128, green 64 in every covered
// pixel) into an rdW x rdH RGBA image; returns the number of discs.
int creatureStampSeeds(unsigned char* rgba, int rdW, int rdH, int pattern, uint32_t seed);
// Corners of the 3 x 3 blocks of an infection, on one axis of length n:
// 2, 10, 18, ... while below n - 2. Writes up to cap corners, returns the count.
int creatureInfectCorners(int n, int* out, int cap);
// Jacobi iterations of the pressure solve: fluidJacobi when above 0, else 20.
int fluidJacobiCount(int fluidJacobi);
// Pressure target the projection reads after `count` iterations: 1 (B) when
// count is odd, 0 (A) when even (iteration m reads A when m is even).
int fluidLastPressure(int count);

// ---- passes (GL) -------------------------------------------------------------------

// What the render graph hands the passes each frame: its targets (the
// passes keep their grids there), the programs, the render size, the scene
// time and the frame's length, and its way of drawing the layers' patterns.
struct SimFrame {
    RenderTargets& targets;
    const ShaderPrograms& programs;
    int W, H;
    float t, dt;
    // Draws layers [start, end] (end -1: all) of a pattern program into the
    // bound framebuffer over nothing, with this frame's shared uniforms,
    // "uFieldRenderPass" = fieldPass and "uCreatureLayer" -1; the program
    // stays in use. False when it is not a pattern program.
    bool (*drawPattern)(GLuint program, int start, int end, int fieldPass);
    // Whether a built pattern program samples "uFieldTexture".
    bool (*patternsReadField)();
};

// After the main program's set-up, with the main program in use.
void simFieldPass(const SimFrame& f);
void simAdvectionPass(const SimFrame& f);
// Creature passes; leaves simCreatureLayer and simCreatureMaskMix.
void simCreaturePasses(const SimFrame& f);
// After the code-layer post pass.
void simFluidPass(const SimFrame& f);
// The newest fluid velocity texture for the post pass, 0 when none.
GLuint simFluidVelocity(const SimFrame& f);
// A 1 x 1 texture holding zero velocity: what a fluid sampler reads while no
// simulation has data (made on first use).
GLuint simNeutralVelocity();
// Deletes the creature objects of layer i that no other record holds and
// zeroes its creature names (the record keeps its settings).
void simReleaseCreature(int i);
// Deletes the shared objects of the passes (end of a GL context's life).
void simShutdown();
