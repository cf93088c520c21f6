// Video layers stand-in: the 16 decoder slots exist but no decoder is built
// in yet, so every slot stays closed.
#include "input/video.h"

#include <cstdio>

#include "app/toast.h"

VideoDecoder g_videoDecoders[16];
bool g_videoSystemInit = false;
char g_lastVideoDir[512] = {};
std::string g_lastVideoSelection;

void videoSystemInit()
{
    if (g_videoSystemInit)
        return;
    g_videoSystemInit = true;
}

void videoClose(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    VideoDecoder& d = g_videoDecoders[layer];
    d.open = false;
    d.hasFrame = false;
    d.width = d.height = 0;
    d.duration = 0.0;
    d.luminance = 0.0f;
}

void videoSystemShutdown()
{
    if (!g_videoSystemInit)
        return;
    for (int i = 0; i < 16; i++)
        videoClose(i);
    g_videoSystemInit = false;
    printf("[Video] System shutdown\n");
}

bool videoOpen(int layer, const char* path)
{
    (void)layer;
    printf("[Video] Cannot open %s: video decoding is not available in this build\n",
           path ? path : "(null)");
    return false;
}

void videoSeek(int layer, double seconds)
{
    (void)seconds;
    if (layer < 0 || layer >= 16 || !g_videoDecoders[layer].open)
        return;
}

void videoPreRender() {}

void processVideoDialog() {}

void layerVideoDialog(int layer)
{
    (void)layer;
    Notify("Video layers are not available in this build yet", NOTIFY_WARNING);
}
