// Fractal flame stand-in: no programs are built yet, so no layer is served.
#include "engines/flame.h"

#include <GL/glew.h>

bool g_flameNeedsClear = false;
int g_flameActiveLayer = -1;
unsigned int g_texFlameDisplay = 0;
float g_flameCamScale = 1.0f, g_flameCamOffX = 0.0f, g_flameCamOffY = 0.0f, g_flameCamAspect = 1.0f;

void flameInit() {}

void flamePreRender(int width, int height, float time, float aspect, float zoom)
{
    (void)width;
    (void)height;
    (void)time;
    (void)aspect;
    (void)zoom;
    g_flameActiveLayer = -1;
}

void flameCleanup()
{
    if (g_texFlameDisplay) {
        glDeleteTextures(1, &g_texFlameDisplay);
        g_texFlameDisplay = 0;
    }
    g_flameActiveLayer = -1;
}
