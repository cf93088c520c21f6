// Penrose tiling: one instance serving the first enabled layer of its type.
#pragma once

extern bool g_penReady; // the lookup texture exists

void penCheckAndUpdate();
void penBindTexture(unsigned int program);
