// Shared GL objects of the run: full-screen quad and the LayerBlock buffer,
// plus the engines' one-time GL start-up.
#include "render/gl_setup.h"

#include <cstdio>

#include "engines/attractor.h"
#include "engines/debruijn.h"
#include "engines/flame.h"
#include "engines/line4d.h"
#include "render/ubo.h"

GLuint vao = 0, vbo = 0;
GLuint layerUBO = 0;

void setupGL()
{
    static const float QUAD[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(QUAD), QUAD, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), (void*)0);
    glEnableVertexAttribArray(0);

    glGenBuffers(1, &layerUBO);
    glBindBuffer(GL_UNIFORM_BUFFER, layerUBO);
    glBufferData(GL_UNIFORM_BUFFER, 16 * LAYER_BLOCK_BYTES, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    glDisable(GL_MULTISAMPLE);

    flameInit();
    line4dInitAll();
    attr4dInit();
    db63Init();
    fflush(stdout);
}

void createFBO(GLuint* fbo, GLuint* tex, int width, int height, bool nearest, GLenum internalFormat)
{
    if (*fbo)
        glDeleteFramebuffers(1, fbo);
    if (*tex)
        glDeleteTextures(1, tex);
    glGenFramebuffers(1, fbo);
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int getShaderPass(int type, int blendMode, int licVariant, int sierpShape, int pfldFamily)
{
    (void)type;
    (void)blendMode;
    (void)licVariant;
    (void)sierpShape;
    (void)pfldFamily;
    return 0;
}
