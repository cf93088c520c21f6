// Penrose tiling stand-in: no lookup texture is built yet.
#include "engines/penrose.h"

bool g_penReady = false;

void penCheckAndUpdate() {}

void penBindTexture(unsigned int program) { (void)program; }
