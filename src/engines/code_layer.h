// Code layers: the performer's GLSL in the single-function convention,
// rendered off-screen per layer.
#pragma once
#include <string>

struct ShadertoyData {
    std::string code;          // the performer's GLSL
    std::string commonCode;    // shared code section
    bool needsCompile = false; // a compile is requested
    bool compileFailed = false;
    std::string errorLog;
    unsigned int program = 0;  // linked program, 0 when none
    unsigned int fbo = 0;      // pre-render target
    unsigned int tex = 0;
    int width = 0, height = 0;
};

extern ShadertoyData g_shadertoy[16];

ShadertoyData& stInitData(int layer);
void stInitAll();
void stCleanupLayer(int layer);
void stCleanupAll();
// Pre-render the code layers; returns the number pre-rendered (0..3).
int stPreRender(int width, int height, float time, float timeDelta, int frame);
void stBindPreRenderTextures();
void stRenderPost(int width, int height, float time, int frame);
void stDrawLayerUI(int layer);
