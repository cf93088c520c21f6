// The start-up warm-up: every pattern program drawn once into a 1x1 target
// with the frame's textures, so the driver's deferred code generation
// happens before the first frame.
#include "render/warmup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/log.h"
#include "render/compile_worker.h"
#include "render/gl_setup.h"
#include "render/render_graph.h"
#include "render/shaders.h"

namespace {

WarmupStepHook s_warmupStepHook = nullptr;

unsigned int msSince(std::chrono::steady_clock::time_point start)
{
    return (unsigned int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

struct WarmupEntry {
    GLuint program;
    const char* label;
};

// The programs the warm-up draws, in order: the pattern programs that exist
// (and are among only, when given).
int warmupList(WarmupEntry* list, const GLuint* only, int onlyCount)
{
    if (g_programs.mainProgram == 0)
        return 0;
    const WarmupEntry candidates[] = {
        {g_programs.mainProgram, "pattern synthesis"},
        {g_programs.fracProgram, "fractal mathematics"},
        {g_programs.frac2Program, "fractal-b mathematics"},
        {g_programs.frac3Program, "fractal-lab mathematics"},
        {g_programs.lic2Program, "vector field analytic"},
        {g_programs.extProgram, "effect layers"},
        {g_programs.algProgram, "algebraic forms"},
        {g_programs.symProgram, "symmetry engine"},
        {g_programs.sym2Program, "symmetry-b engine"},
        {g_programs.spiroProgram, "spirolattice engine"},
        {g_programs.licProgram, "vector field"},
        {g_programs.cymProgram, "cymatic resonance"},
        {g_programs.volProgram, "volumetric fields"},
        {g_programs.rainProgram, "rain blend"},
        {g_programs.patBextProgram, "pattern synthesis [ext]"},
        {g_programs.patBext2Program, "pattern synthesis [ext-b]"},
        {g_programs.patBProgram, "pattern synthesis [b]"},
        {g_programs.sierpProgram, "sierpinski gasket"},
        {g_programs.sierp2Program, "sierpinski gasket b"},
        {g_programs.sierp3Program, "sierpinski gasket c"},
        {g_programs.sierp4Program, "sierpinski gasket d"},
        {g_programs.spiro2Program, "spirolattice-b engine"},
        {g_programs.polarProgram, "polar field"},
        {g_programs.pFieldProgram, "parametric field"},
        {g_programs.pField2Program, "parametric field 2"},
        {g_programs.branchProgram, "monkey tree"},
    };
    static_assert(sizeof(candidates) / sizeof(candidates[0]) == WARMUP_MAX_PROGRAMS);
    int n = 0;
    for (const WarmupEntry& e : candidates)
        if (e.program && (!only || std::find(only, only + onlyCount, e.program) != only + onlyCount))
            list[n++] = e;
    return n;
}

} // namespace

void warmupSetStepHook(WarmupStepHook hook) { s_warmupStepHook = hook; }

int warmupProgramCount(const GLuint* only, int onlyCount)
{
    WarmupEntry list[WARMUP_MAX_PROGRAMS];
    return warmupList(list, only, onlyCount);
}

void warmupShaders(SDL_Window* window, const GLuint* only, int onlyCount)
{
    WarmupEntry list[WARMUP_MAX_PROGRAMS];
    const int n = warmupList(list, only, onlyCount);
    if (n == 0)
        return;

    // The target has the pattern targets' two colour attachments, so the
    // driver compiles the programs for the frame's framebuffer.
    GLuint fbo = 0, tex[2] = {0, 0};
    glGenTextures(2, tex);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    for (int k = 0; k < 2; k++) {
        glBindTexture(GL_TEXTURE_2D, tex[k]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + k, GL_TEXTURE_2D, tex[k], 0);
    }
    const GLenum bufs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, bufs);
    // Textures of the formats the frame binds on each unit, so the driver
    // compiles each program for the textures it will sample.
    WarmBindings frameTextures;
    renderFrameWarmBindings(frameTextures);
    warmBindStandIns(frameTextures);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, layerUBO);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // A core-profile draw needs a bound vertex array: the warm-up draws the
    // first triangle of the shared quad (a temporary empty array when the
    // quad does not exist yet), or the driver would reject every draw and
    // nothing would be compiled.
    GLuint tempVao = 0;
    if (vao) {
        glBindVertexArray(vao);
    } else {
        glGenVertexArrays(1, &tempVao);
        glBindVertexArray(tempVao);
    }

    auto total = std::chrono::steady_clock::now();
    for (int k = 0; k < n; k++) {
        char text[80];
        snprintf(text, sizeof(text), "GPU compile %d/%d: %s", k + 1, n, list[k].label);
        logInfo(LOG_CH_WARMUP, "[warmup] %s\n", text);
        fflush(stdout);
        if (s_warmupStepHook)
            s_warmupStepHook(text, window);
        auto start = std::chrono::steady_clock::now();
        GLuint p = list[k].program;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 1, 1);
        renderSetUpPatternProgram(p); // in use, with the frame's sampler units
        GLint loc;
        if ((loc = glGetUniformLocation(p, "uLayerCount")) >= 0)
            glUniform1i(loc, 0);
        if ((loc = glGetUniformLocation(p, "uLayerStart")) >= 0)
            glUniform1i(loc, 0);
        if ((loc = glGetUniformLocation(p, "uLayerEnd")) >= 0)
            glUniform1i(loc, -1);
        if ((loc = glGetUniformLocation(p, "uRes")) >= 0)
            glUniform2f(loc, 1.0f, 1.0f);
        if ((loc = glGetUniformLocation(p, "uZoom")) >= 0)
            glUniform1f(loc, 1.0f);
        if ((loc = glGetUniformLocation(p, "uCenter")) >= 0)
            glUniform2f(loc, 0.0f, 0.0f);
        if ((loc = glGetUniformLocation(p, "uTime")) >= 0)
            glUniform1f(loc, 0.0f);
        if ((loc = glGetUniformLocation(p, "uUsePrevAcc")) >= 0)
            glUniform1i(loc, 0);
        GLuint block = glGetUniformBlockIndex(p, "LayerBlock");
        if (block != GL_INVALID_INDEX)
            glUniformBlockBinding(p, block, 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        logInfo(LOG_CH_WARMUP, "[warmup] done %d/%d: %s (%u ms)\n", k + 1, n, list[k].label, msSince(start));
        fflush(stdout);
    }
    glBindVertexArray(0);
    if (tempVao)
        glDeleteVertexArrays(1, &tempVao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(2, tex);
    warmReleaseStandIns();
    glUseProgram(0);
    logInfo(LOG_CH_WARMUP, "[warmup] complete -- %d programs, %u ms total\n", n, msSince(total));
    fflush(stdout);
}
