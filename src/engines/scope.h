// Oscilloscope layers: per-layer targets and point buffers.
#pragma once
#include <cstdint>

struct ScopeTarget {
    unsigned int fbo = 0;
    unsigned int tex = 0;          // 2048 x 2048 RGBA8
    int width = 0, height = 0;
    bool valid = false;
    bool triggerArmed = false;
    int lastTriggerIndex = 0;
    double genPhase = 0.0;
    double rotTime = 0.0;
    float* fileSamples = nullptr;  // interleaved stereo, owned
    uint64_t fileFrameCount = 0;
    int fileSampleRate = 44100;
    double filePosition = 0.0;
    bool fileLoaded = false;
};

struct ScopePoints {
    float* points = nullptr;       // x, y pairs, owned
    int count = 0;
    int capacity = 0;
    bool valid = false;
};

extern ScopeTarget g_scopeFBOs[16];
extern ScopePoints g_scopePoints[16];

void scopePreRender(int width, int height, float time);
void destroyScopeFBO(int layer);
void scopeLayerCleanup(int layer);
void layerScopeFileDialog(int layer);
// Shutdown: every valid target and every point buffer. Safe when nothing
// was created.
void scopeShutdown();
