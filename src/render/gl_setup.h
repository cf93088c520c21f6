// Shared GL objects of the whole run.
#pragma once
#include <GL/glew.h>

#include "engines/engine_gl.h" // createFBO, glSetTextureSampling

extern GLuint layerUBO; // LayerBlock uniform buffer, 16 x 1536 bytes

// One-time creation of the shared GL objects and the engines' GL start-up.
void setupGL();
// Pass number 0..29 of a layer.
int getShaderPass(int type, int blendMode, int licVariant, int sierpShape, int pfldFamily);
// Delete the quad and the LayerBlock buffer (end of a GL context's life).
void shutdownGL();
