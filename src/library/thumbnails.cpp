// Thumbnail store and generation queue. Preset loading and frame capture are
// not built in yet: queued keys are taken off and skipped.
#include "library/thumbnails.h"

#include <GL/glew.h>

std::map<std::string, PresetThumbnail> g_thumbnails;
std::string g_thumbDir = "thumbnails";
bool g_thumbCaptureRequested = false;
std::string g_thumbCaptureKey;
std::vector<std::string> g_thumbGenQueue;
bool g_thumbGenActive = false;
float g_thumbGenLastTime = 0.0f;
int g_thumbGenIndex = 0;
int g_thumbGenTotal = 0;

// Generation hand-over between two frames.
static std::string s_thumbCaptureKey;
static bool s_thumbNeedsCapture = false;

void requestThumbnailCapture(const std::string& key)
{
    g_thumbCaptureRequested = true;
    g_thumbCaptureKey = key;
}

void captureCurrentFrameAsThumbnail(const std::string& key)
{
    (void)key;
}

unsigned int getThumbnailTexture(const std::string& presetKey)
{
    auto it = g_thumbnails.find(presetKey);
    return it == g_thumbnails.end() ? 0u : it->second.texture;
}

void queueThumbnailGeneration(const std::vector<std::string>& keys)
{
    for (const std::string& k : keys) {
        bool waiting = false;
        for (const std::string& q : g_thumbGenQueue)
            if (q == k) {
                waiting = true;
                break;
            }
        if (!waiting)
            g_thumbGenQueue.push_back(k);
    }
    g_thumbGenIndex = 0;
    g_thumbGenTotal = (int)g_thumbGenQueue.size();
}

bool processThumbnailQueue(float t)
{
    if (g_thumbGenQueue.empty()) {
        g_thumbGenActive = false;
        return false;
    }
    g_thumbGenQueue.erase(g_thumbGenQueue.begin());
    g_thumbGenLastTime = t;
    g_thumbGenIndex++;
    return false; // the preset could not be loaded
}

void processThumbnails(float t)
{
    if (g_thumbGenActive) {
        bool skip = false;
        if (s_thumbNeedsCapture) {
            if (!s_thumbCaptureKey.empty()) {
                captureCurrentFrameAsThumbnail(s_thumbCaptureKey);
                s_thumbCaptureKey.clear();
                s_thumbNeedsCapture = false;
            } else {
                skip = true;
            }
        }
        if (!skip) {
            if (g_thumbGenQueue.empty()) {
                g_thumbGenActive = false;
            } else {
                s_thumbCaptureKey = g_thumbGenQueue.front();
                if (processThumbnailQueue(t))
                    s_thumbNeedsCapture = true;
                else if (g_thumbGenQueue.empty() && !s_thumbNeedsCapture)
                    g_thumbGenActive = false;
            }
        }
    }
    if (g_thumbCaptureRequested && !g_thumbCaptureKey.empty()) {
        captureCurrentFrameAsThumbnail(g_thumbCaptureKey);
        g_thumbCaptureRequested = false;
        g_thumbCaptureKey.clear();
    }
}

void shutdownLibrary()
{
    for (auto& entry : g_thumbnails) {
        if (entry.second.texture != 0) {
            glDeleteTextures(1, &entry.second.texture);
            entry.second.texture = 0;
        }
    }
    g_thumbnails.clear();
}
