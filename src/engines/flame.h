// Fractal flame engine: one instance serving the first enabled IFS layer
// with flame on.
#pragma once

extern bool g_flameNeedsClear;
extern int g_flameActiveLayer;          // -1 none
extern unsigned int g_texFlameDisplay;  // display texture, 0 none
extern float g_flameCamScale, g_flameCamOffX, g_flameCamOffY, g_flameCamAspect;

void flameInit();
void flamePreRender(int width, int height, float time, float aspect, float zoom);
// Free every program, the vertex array and the targets that exist.
void flameCleanup();
