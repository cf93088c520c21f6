// The textures of the palettes and the custom waveform, made from the data
// the state layer keeps (state/palettes.h, state/waveform_editor.h).
//
// Row n of texPalette holds palette id n; shaders sample it at
// (x, (n + 0.5) / 128), the pattern programs layer n of texPaletteRows at x.
#pragma once
#include <GL/glew.h>

extern GLuint texPalette;
// The same rows as a one-dimensional array texture (layer n = palette id n),
// which the pattern programs sample: a filtered lookup in one row reads 2
// texels where the 2D texture's reads 4.
extern GLuint texPaletteRows;
extern GLuint texCustomWaveform; // 256 x 1 R8

// Create texPalette and texPaletteRows from the built-in and user palettes.
void buildPaletteTexture();
// Fill the custom waveform buffer with one sine period and create the texture.
void buildCustomWaveformTexture();
