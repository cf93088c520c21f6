// The frame's render graph: from the engines' pre-renders to the
// post-processed viewport texture.
#pragma once
#include <GL/glew.h>

extern GLuint fboMain, texMain;         // composited layers
extern GLuint fboViewport, texViewport; // post-processed frame
extern int currentRenderWidth, currentRenderHeight;
extern int resolutionMultiplier;        // render size = viewport size x this

// Deep zoom: pass the view centre and span as double-single pairs.
extern bool useDoubleSingle; // true at start

// Deep-zoom values of the last frame: distance of the view centre from the
// origin and its direction, and each layer's pattern phase at the centre.
extern float centerRadius, centerDirX, centerDirY;
extern float refPhaseX[16], refPhaseY[16], refPhaseRadial[16];

// Draw one frame at (w, h) x resolutionMultiplier; w and h > 0. Returns with
// the default framebuffer bound.
void renderToViewport(int w, int h);
// Free the frame's render targets (safe when none exist).
void renderGraphShutdown();
