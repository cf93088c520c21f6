// 4D attractor stand-in: the engine starts without a program, so the render
// graph skips it.
#include "engines/attractor.h"

bool g_attr4dInitDone = false;
unsigned int g_attr4dProgram = 0;

void attr4dInit()
{
    if (g_attr4dInitDone)
        return;
    g_attr4dInitDone = true;
}

void attr4dPreRender(int, int, float, float, unsigned int) {}
