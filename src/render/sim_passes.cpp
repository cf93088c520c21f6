// The simulation passes: so far they leave the field, advection, creature
// and fluid inputs of the pattern and post programs switched off.
#include "render/sim_passes.h"

bool advectNeedsInit = true;
bool fluidNeedsInit = true;
int simCreatureLayer = -1;
float simCreatureMaskMix = 0.0f;

void simFieldPass(int W, int H, float t)
{
    (void)W;
    (void)H;
    (void)t;
}

void simAdvectionPass(int W, int H, float t, float dt)
{
    (void)W;
    (void)H;
    (void)t;
    (void)dt;
}

void simCreaturePasses(int W, int H, float t)
{
    (void)W;
    (void)H;
    (void)t;
    simCreatureLayer = -1;
    simCreatureMaskMix = 0.0f;
}

void simFluidPass(int W, int H, float t)
{
    (void)W;
    (void)H;
    (void)t;
}

GLuint simFluidVelocity() { return 0; }
