// The frame's render targets: the render graph makes and frees them; the
// passes draw into them and the tools that read the picture read them.
#pragma once
#include <GL/glew.h>

extern GLuint fboMain, texMain;         // composited layers
// Frame state beside the colour of fboMain, fboAccA and fboAccB (second
// colour attachment): what the layers above read from the passes below.
extern GLuint texMainState, texAccStateA, texAccStateB;
extern GLuint fboViewport, texViewport; // post-processed frame
extern GLuint fboPrev[2], texPrev[2];   // feedback history
extern int currentPrev;                 // which fboPrev holds the last output
extern GLuint fboAccA, texAccA, fboAccB, texAccB; // accumulation between batches
extern GLuint fboField, texField;       // LIC vector field
extern GLuint fboAdvA, texAdvA, fboAdvB, texAdvB; // advection ping-pong
extern GLuint fboFluidVA, texFluidVA, fboFluidVB, texFluidVB, fboFluidPA, texFluidPA, fboFluidPB,
    texFluidPB, fboFluidDiv, texFluidDiv; // fluid grid at half size
extern GLuint texAudioSpectrum;         // 512 x 1 R8, made on first use
