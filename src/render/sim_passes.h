// The simulation passes around the pattern passes: the LIC vector field,
// advection, the reaction-diffusion creatures and the fluid. The render graph
// calls them at their places in the frame; until they are built here they
// only set the uniforms that say "no field, no creature, no fluid".
#pragma once
#include <GL/glew.h>

extern bool advectNeedsInit; // raised when the render targets are re-made
extern bool fluidNeedsInit;
// Creature uniforms of the pattern programs ("uCreatureLayer",
// "uCreatureMaskMix"), set by simCreaturePasses and sent by the renderer.
extern int simCreatureLayer;      // first creature layer, -1 none
extern float simCreatureMaskMix;  // 1 when that layer's crInteraction is 1

// After the main program's set-up, with mainProgram in use.
void simFieldPass(int W, int H, float t);
void simAdvectionPass(int W, int H, float t, float dt);
// Creature passes; leaves simCreatureLayer and simCreatureMaskMix.
void simCreaturePasses(int W, int H, float t);
// After the code-layer post pass.
void simFluidPass(int W, int H, float t);
// The newest fluid velocity texture for the post pass, 0 when none.
GLuint simFluidVelocity();
