// Curve layers stand-in: no NanoVG context or targets are created yet; the
// shutdown frees whatever exists.
#include "engines/curves.h"

#include <GL/glew.h>
#include <cstdio>

SpiroTarget g_spiroFBOs[16];
bool g_curveSystemReady = false;
unsigned int g_texCurveData = 0;
NVGcontext* g_nvg = nullptr;
unsigned int g_spiroStencilRBO = 0;
int g_spiroStencilW = 0, g_spiroStencilH = 0;
unsigned int g_jfaPingFBO = 0, g_jfaPongFBO = 0, g_jfaResultFBO = 0;
unsigned int g_jfaPingTex = 0, g_jfaPongTex = 0;
unsigned int g_jfaSeedProg = 0, g_jfaFloodProg = 0;

void initCurveSystem() { g_curveSystemReady = true; }

void nvgSpiroInit() {}

void spiroPreRender(int width, int height, float time)
{
    (void)width;
    (void)height;
    (void)time;
}

void bindCurveUniforms(unsigned int program) { (void)program; }

void spiroBindTexture(unsigned int program, int layer)
{
    (void)program;
    (void)layer;
}

void destroySpiroFBO(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    SpiroTarget& t = g_spiroFBOs[layer];
    if (t.fbo)
        glDeleteFramebuffers(1, &t.fbo);
    if (t.tex)
        glDeleteTextures(1, &t.tex);
    if (t.jfaTex)
        glDeleteTextures(1, &t.jfaTex);
    t = SpiroTarget();
}

static void deleteFbo(unsigned int& fbo)
{
    if (fbo) {
        glDeleteFramebuffers(1, &fbo);
        fbo = 0;
    }
}

static void deleteTex(unsigned int& tex)
{
    if (tex) {
        glDeleteTextures(1, &tex);
        tex = 0;
    }
}

static void deleteProg(unsigned int& prog)
{
    if (prog) {
        glDeleteProgram(prog);
        prog = 0;
    }
}

void curvesShutdown()
{
    for (int i = 0; i < 16; i++)
        if (g_spiroFBOs[i].fbo || g_spiroFBOs[i].tex || g_spiroFBOs[i].jfaTex)
            destroySpiroFBO(i);
    if (g_spiroStencilRBO) {
        glDeleteRenderbuffers(1, &g_spiroStencilRBO);
        g_spiroStencilRBO = 0;
    }
    g_spiroStencilW = g_spiroStencilH = 0;
    deleteFbo(g_jfaPingFBO);
    deleteFbo(g_jfaPongFBO);
    deleteFbo(g_jfaResultFBO);
    deleteTex(g_jfaPingTex);
    deleteTex(g_jfaPongTex);
    deleteProg(g_jfaSeedProg);
    deleteProg(g_jfaFloodProg);
    deleteTex(g_texCurveData);
    g_curveSystemReady = false;
    if (g_nvg) {
        // The vector-drawing context is created by the curve engine, which
        // also deletes it; nothing here creates one yet.
        g_nvg = nullptr;
        printf("[spiro] NanoVG GL3 context destroyed\n");
    }
}
