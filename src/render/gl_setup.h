// Shared GL objects of the whole run and the render-target helper.
#pragma once
#include <GL/glew.h>

extern GLuint vao, vbo;   // full-screen quad
extern GLuint layerUBO;   // LayerBlock uniform buffer, 16 x 1536 bytes

// One-time creation of the shared GL objects and the engines' GL start-up.
void setupGL();
// (Re)create a render target in place: RGBA float texture of the given
// internal format, nearest or linear filtering, clamp to edge.
void createFBO(GLuint* fbo, GLuint* tex, int width, int height, bool nearest, GLenum internalFormat);
// Filtering and wrapping of the texture bound to GL_TEXTURE_2D.
void glSetTextureSampling(GLint filter, GLint wrapS, GLint wrapT = GL_CLAMP_TO_EDGE);
// Pass number 0..29 of a layer.
int getShaderPass(int type, int blendMode, int licVariant, int sierpShape, int pfldFamily);
// Delete the quad and the LayerBlock buffer (end of a GL context's life).
void shutdownGL();
