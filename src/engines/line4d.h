// 4D line-projection engines (Lissajous, Maurer rose, harmonograph,
// spirolattice, guilloche), one target per layer.
#pragma once

// Build the five engines' programs and vertex buffers (called by setupGL).
void line4dInitAll();
void hyperPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
void maurer4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
void harmo4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
void spiro4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
void guillo4dPreRender(int width, int height, float time, float dt, unsigned int paletteTexture);
