// 4D strange attractor engine.
#pragma once

extern bool g_attr4dInitDone;
extern unsigned int g_attr4dProgram;

void attr4dInit();
void attr4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
