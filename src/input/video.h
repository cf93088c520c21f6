// Video layers: one decoder slot per layer.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

struct VideoDecoder {
    std::atomic<bool> open{false}; // the slot has a file open
    bool hasFrame = false;         // at least one frame was uploaded
    unsigned int texture = 0;      // RGBA8 frame texture
    int width = 0, height = 0;     // decoded output size, 0 while closed
    float inPoint = 0.0f;          // seconds
    double duration = 0.0;         // seconds; 0 when unknown
    float luminance = 0.0f;        // mean luminance of the shown frame
    std::mutex mutex;
    std::condition_variable cond;
};

extern VideoDecoder g_videoDecoders[16];
extern bool g_videoSystemInit;
extern char g_lastVideoDir[512];
extern std::string g_lastVideoSelection;

void videoSystemInit();
void videoSystemShutdown();
bool videoOpen(int layer, const char* path);
void videoClose(int layer);
void videoSeek(int layer, double seconds);
void videoPreRender();
void processVideoDialog();
void layerVideoDialog(int layer);
