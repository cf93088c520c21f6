// Small GL helpers the off-screen engines share: compiling and linking their
// own programs with their own log lines, and render targets of their own.
#pragma once
#include <GL/glew.h>

// The full-screen quad every pass draws (made by the renderer at start-up).
extern GLuint vao, vbo;

// Compiles one stage. On failure prints `failFormat` (a format with two %s:
// the stage's name, then at most `logMax` bytes of the driver's log),
// deletes the shader and returns 0.
GLuint engineCompileStage(GLenum stage, const char* source, const char* name, const char* failFormat, int logMax);

// Links the given stages (a geometry stage may be 0; the fragment stage may
// be 0 for a program whose vertex outputs `captured` are captured by
// transform feedback, interleaved) into a program and deletes the stages.
// Returns 0 when a needed stage is 0 (the stages that exist are deleted) or
// when the link fails, after printing `failFormat` (two %s: the program's
// name, then at most `logMax` bytes of the log); a failed program is
// deleted, never returned.
GLuint engineLinkProgram(GLuint vertex, GLuint geometry, GLuint fragment, const char* name, const char* failFormat,
                         int logMax, const char* const* captured = nullptr, int capturedCount = 0);

// A framebuffer with one new colour texture of the given size and internal
// format (RGBA, float data, no contents), filtering and clamp to edge,
// cleared to transparent black. Returns false (and leaves both names 0)
// when the framebuffer is not complete; status (when given) receives what
// glCheckFramebufferStatus said. Restores the framebuffer binding.
bool engineCreateTarget(GLuint* fbo, GLuint* tex, int width, int height, GLenum internalFormat, GLint filter,
                        GLenum* status = nullptr);

// Deletes what exists and zeroes the names.
void engineDeleteTarget(GLuint* fbo, GLuint* tex);

// The GL state the line engines change around their drawing: framebuffer,
// viewport, blending on/off and its (alpha) factors, depth writes.
struct EngineLineState {
    GLint framebuffer, viewport[4], blendSrc, blendDst;
    GLboolean blend, depthMask;
};
void engineSaveLineState(EngineLineState* state);
void engineRestoreLineState(const EngineLineState* state);

// (Re)create a render target in place: RGBA float texture of the given
// internal format, nearest or linear filtering, clamp to edge.
void createFBO(GLuint* fbo, GLuint* tex, int width, int height, bool nearest, GLenum internalFormat);
// Filtering and wrapping of the texture bound to GL_TEXTURE_2D.
void glSetTextureSampling(GLint filter, GLint wrapS, GLint wrapT = GL_CLAMP_TO_EDGE);
