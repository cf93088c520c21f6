// Small GL helpers the off-screen engines share.
#include "engines/engine_gl.h"

#include <cstdio>

#include "core/log.h"

// Builds shader programs and off-screen render targets for engines that manage their own GL
// objects. Compiling hands a shader to linking, which takes ownership of the stages and deletes
// them whether or not the link works; both report driver errors through one log routine. Targets
// are a framebuffer and texture pair of names in which 0 means none. Engines that draw lines
// bracket their work with the save and restore pair, so the caller's framebuffer, viewport,
// blending and depth mask come back.
GLuint vao = 0, vbo = 0;

namespace {

// `object` is read as a program or a shader according to `program`, because GL has a separate log
// query for each.
void printLog(bool program, GLuint object, const char* name, const char* failFormat, int logMax)
{
    char log[2049];
    // Clamping to 1..2049 keeps both the driver's write and the terminator below inside the
    // buffer.
    if (logMax < 1)
        logMax = 1;
    if (logMax > (int)sizeof(log))
        logMax = (int)sizeof(log);
    GLsizei len = 0;
    if (program)
        glGetProgramInfoLog(object, logMax, &len, log);
    else
        glGetShaderInfoLog(object, logMax, &len, log);
    // The length GL returns leaves out the terminator. An unusable length ends the text at the
    // last byte allowed.
    log[len >= 0 && len < logMax ? len : logMax - 1] = 0;
    logError(LOG_CH_ENGINES, failFormat, name, log);
    fflush(stdout);
}

} // namespace

GLuint engineCompileStage(GLenum stage, const char* source, const char* name, const char* failFormat, int logMax)
{
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return s;
    printLog(false, s, name, failFormat, logMax);
    glDeleteShader(s);
    return 0;
}

GLuint engineLinkProgram(GLuint vertex, GLuint geometry, GLuint fragment, const char* name, const char* failFormat,
                         int logMax, const char* const* captured, int capturedCount)
{
    const GLuint stages[3] = {vertex, geometry, fragment};
    // Without a fragment stage a program is accepted only when it captures varyings. Stages that
    // did compile are still deleted here, since the caller has given them up.
    if (!vertex || (!fragment && capturedCount == 0)) {
        for (GLuint s : stages)
            if (s)
                glDeleteShader(s);
        return 0;
    }
    GLuint p = glCreateProgram();
    for (GLuint s : stages)
        if (s)
            glAttachShader(p, s);
    // Captured varyings take effect at the next link, so they must be set before it.
    if (capturedCount > 0)
        glTransformFeedbackVaryings(p, capturedCount, captured, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(p);
    for (GLuint s : stages)
        if (s) {
            // A shader still attached is only marked for deletion; detaching first lets it go at
            // once.
            glDetachShader(p, s);
            glDeleteShader(s);
        }
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE)
        return p;
    printLog(true, p, name, failFormat, logMax);
    glDeleteProgram(p);
    return 0;
}

bool engineCreateTarget(GLuint* fbo, GLuint* tex, int width, int height, GLenum internalFormat, GLint filter,
                        GLenum* status)
{
    GLint prevFbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prevFbo);
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glSetTextureSampling(filter, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    const GLenum checked = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status)
        *status = checked;
    const bool ok = checked == GL_FRAMEBUFFER_COMPLETE;
    // New texture storage has undefined contents. The caller's clear colour is saved around the
    // clear.
    if (ok) {
        GLfloat cc[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, cc);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(cc[0], cc[1], cc[2], cc[3]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prevFbo);
    // Runs after the old binding is back, so the framebuffer being deleted is not the bound one.
    if (!ok)
        engineDeleteTarget(fbo, tex);
    return ok;
}

void engineSaveLineState(EngineLineState* s)
{
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s->framebuffer);
    glGetIntegerv(GL_VIEWPORT, s->viewport);
    s->blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s->blendSrc);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s->blendDst);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s->depthMask);
}

void engineRestoreLineState(const EngineLineState* s)
{
    if (s->blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    // One factor pair is applied to colour and alpha alike.
    glBlendFunc((GLenum)s->blendSrc, (GLenum)s->blendDst);
    glDepthMask(s->depthMask);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)s->framebuffer);
    glViewport(s->viewport[0], s->viewport[1], s->viewport[2], s->viewport[3]);
}

void engineDeleteTarget(GLuint* fbo, GLuint* tex)
{
    if (*fbo)
        glDeleteFramebuffers(1, fbo);
    if (*tex)
        glDeleteTextures(1, tex);
    *fbo = 0;
    *tex = 0;
}

// Unlike engineCreateTarget, this frees the names passed in, so they must be 0 or valid on entry.
// It neither clears nor checks the target, and it leaves framebuffer 0 bound.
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
    glSetTextureSampling(nearest ? GL_NEAREST : GL_LINEAR, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void glSetTextureSampling(GLint filter, GLint wrapS, GLint wrapT)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
}
