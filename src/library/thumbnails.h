// Thumbnail store and the capture / generation queue.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr int THUMB_WIDTH = 160;
constexpr int THUMB_HEIGHT = 100;

struct PresetThumbnail {
    unsigned int texture = 0;      // GL texture, 0 while none
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;   // RGBA, bottom row first; dropped once texture exists
    bool loaded = false;
};

extern std::map<std::string, PresetThumbnail> g_thumbnails;
extern std::string g_thumbDir;          // "thumbnails"
extern bool g_thumbCaptureRequested;
extern std::string g_thumbCaptureKey;
extern std::vector<std::string> g_thumbGenQueue;
extern bool g_thumbGenActive;
extern float g_thumbGenLastTime;
extern int g_thumbGenIndex;
extern int g_thumbGenTotal;

void requestThumbnailCapture(const std::string& key);
void captureCurrentFrameAsThumbnail(const std::string& key);
// The texture of a preset key's thumbnail when the cache holds one, else 0
// (the cache is not filled from the thumbnail folder yet).
unsigned int getThumbnailTexture(const std::string& presetKey);
void queueThumbnailGeneration(const std::vector<std::string>& keys);
// One generation step: true when a key was taken off the queue and its
// preset loaded, so the next frame captures it.
bool processThumbnailQueue(float t);
// The per-frame thumbnail step (generation hand-over and one-shot capture);
// t is the scene clock. Call once per unpaused frame after the control slots.
void processThumbnails(float t);
// Delete every cached texture and empty the cache (needs the GL context).
void shutdownLibrary();
