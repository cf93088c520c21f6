// Code layers stand-in: the per-layer records exist; compiling and
// rendering the performer's GLSL is not built in yet.
#include "engines/code_layer.h"

#include <GL/glew.h>

#include <imgui.h>

ShadertoyData g_shadertoy[16];

ShadertoyData& stInitData(int layer)
{
    static ShadertoyData s_none;
    if (layer < 0 || layer >= 16)
        return s_none;
    g_shadertoy[layer] = ShadertoyData();
    return g_shadertoy[layer];
}

void stInitAll()
{
    for (int i = 0; i < 16; i++)
        stInitData(i);
}

void stCleanupLayer(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    ShadertoyData& d = g_shadertoy[layer];
    if (d.program)
        glDeleteProgram(d.program);
    if (d.fbo)
        glDeleteFramebuffers(1, &d.fbo);
    if (d.tex)
        glDeleteTextures(1, &d.tex);
    d.program = d.fbo = d.tex = 0;
    d.width = d.height = 0;
}

void stCleanupAll()
{
    for (int i = 0; i < 16; i++)
        stCleanupLayer(i);
}

int stPreRender(int width, int height, float time, float timeDelta, int frame)
{
    (void)width;
    (void)height;
    (void)time;
    (void)timeDelta;
    (void)frame;
    return 0;
}

void stBindPreRenderTextures() {}

void stRenderPost(int width, int height, float time, int frame)
{
    (void)width;
    (void)height;
    (void)time;
    (void)frame;
}

void stDrawLayerUI(int layer)
{
    (void)layer;
    ImGui::TextDisabled("Code layers are not available in this build yet.");
}
