// The frame's render targets in one record. The render graph owns it
// (g_renderTargets): it makes, resizes and frees every target, and hands the
// record to the passes that draw into them (the simulation passes make and
// free their grids in it while something uses them). The tools that read
// the finished picture read it.
#pragma once
#include <GL/glew.h>

struct RenderTargets {
    GLuint fboMain = 0, texMain = 0; // composited layers
    // Frame state beside the colour of fboMain, fboAccA and fboAccB (second
    // colour attachment): what the layers above read from the passes below.
    GLuint texMainState = 0, texAccStateA = 0, texAccStateB = 0;
    GLuint fboViewport = 0, texViewport = 0;                   // post-processed frame
    GLuint fboPrev[2] = {0, 0}, texPrev[2] = {0, 0};           // feedback history
    int currentPrev = 0;                                       // which fboPrev holds the last output
    GLuint fboAccA = 0, texAccA = 0, fboAccB = 0, texAccB = 0; // accumulation between batches
    GLuint fboField = 0, texField = 0;                         // LIC vector field
    GLuint fboAdvA = 0, texAdvA = 0, fboAdvB = 0, texAdvB = 0; // advection ping-pong
    GLuint fboFluidVA = 0, texFluidVA = 0, fboFluidVB = 0, texFluidVB = 0, fboFluidPA = 0, texFluidPA = 0,
           fboFluidPB = 0, texFluidPB = 0, fboFluidDiv = 0, texFluidDiv = 0; // fluid grid at half size
};

extern RenderTargets g_renderTargets;
