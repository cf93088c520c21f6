// Curve layers (NanoVG into per-layer targets) and the spirolattice
// generator, with the JFA distance bake.
#pragma once

struct NVGcontext;

struct SpiroTarget {
    unsigned int fbo = 0;
    unsigned int tex = 0;       // 2048 x 2048 RGBA8
    int width = 0, height = 0;
    bool valid = false;
    bool nvgDirty = false;
    unsigned int jfaTex = 0;
    bool jfaDirty = false;
};

extern SpiroTarget g_spiroFBOs[16];
extern bool g_curveSystemReady;
extern unsigned int g_texCurveData;
extern NVGcontext* g_nvg;
extern unsigned int g_spiroStencilRBO;
extern int g_spiroStencilW, g_spiroStencilH;
extern unsigned int g_jfaPingFBO, g_jfaPongFBO, g_jfaResultFBO;
extern unsigned int g_jfaPingTex, g_jfaPongTex;
extern unsigned int g_jfaSeedProg, g_jfaFloodProg;

void initCurveSystem();
void nvgSpiroInit();
void spiroPreRender(int width, int height, float time);
void bindCurveUniforms(unsigned int program);
void spiroBindTexture(unsigned int program, int layer);
void destroySpiroFBO(int layer);
// Shutdown: every curve target, the stencil buffer, the JFA objects and the
// NanoVG context. Safe when nothing was created.
void curvesShutdown();
