// The palette and custom waveform textures.
#include "render/palette_textures.h"

#include <cstdio>
#include <vector>

#include "core/log.h"
#include "engines/engine_gl.h"
#include "state/palettes.h"
#include "state/waveform_editor.h"

// Turns palette and waveform data into textures. The palette image is built once in memory and
// uploaded twice, as a 2D texture and as an array of rows, so both hold the same bytes. A texture
// name is made on the first call only, so a later call refills the same texture.
GLuint texPalette = 0;
GLuint texPaletteRows = 0;
GLuint texCustomWaveform = 0;

void buildPaletteTexture()
{
    std::vector<unsigned char> image((size_t)PALETTE_ROW_BYTES * PALETTE_TEX_ROWS);
    buildPaletteImage(image.data());
    if (texPalette == 0)
        glGenTextures(1, &texPalette);
    glBindTexture(GL_TEXTURE_2D, texPalette);
    // Rows are packed without padding, while GL expects them to start at multiples of 4 bytes. The
    // setting covers both uploads and goes back to GL's default of 4 after them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, PALETTE_TEX_WIDTH, PALETTE_TEX_ROWS, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 image.data());
    glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (texPaletteRows == 0)
        glGenTextures(1, &texPaletteRows);
    glBindTexture(GL_TEXTURE_1D_ARRAY, texPaletteRows);
    glTexImage2D(GL_TEXTURE_1D_ARRAY, 0, GL_RGB8, PALETTE_TEX_WIDTH, PALETTE_TEX_ROWS, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 image.data());
    // GL's default minifying filter wants mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_1D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_1D_ARRAY, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    logInfo(LOG_CH_RENDER, "Palette texture created: %dx%d, %zu built-in + %d user palettes\n", PALETTE_TEX_WIDTH,
            PALETTE_TEX_ROWS, (size_t)PALETTE_BUILTIN_COUNT, (int)g_userPalettes.size());
}

void buildCustomWaveformTexture()
{
    // Overwrites customWaveformData, so a waveform held there is lost on each call.
    waveformFillPreset(customWaveformData, WAVE_PRESET_SINE);
    unsigned char bytes[CUSTOM_WAVEFORM_SIZE];
    for (int i = 0; i < CUSTOM_WAVEFORM_SIZE; i++)
        bytes[i] = (unsigned char)(int)((customWaveformData[i] * 0.5f + 0.5f) * 255.0f);
    if (texCustomWaveform == 0)
        glGenTextures(1, &texCustomWaveform);
    glBindTexture(GL_TEXTURE_2D, texCustomWaveform);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, CUSTOM_WAVEFORM_SIZE, 1, 0, GL_RED, GL_UNSIGNED_BYTE, bytes);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Repeat lets the filter blend the last sample into the first, so the period closes without a
    // step.
    glSetTextureSampling(GL_LINEAR, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    logInfo(LOG_CH_RENDER, "Custom waveform texture created\n");
}
