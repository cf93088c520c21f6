// Palettes stand-in: every row of the palette texture is neutral grey until
// the built-in and user palettes are filled in.
#include "state/palettes.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <imgui.h>

const char* const CAT_NAMES[6] = {"Smooth", "Science", "Banded", "Art", "Algo", "User"};
std::vector<UserPalette> g_userPalettes;
std::vector<PaletteInfo> g_userPalInfos;
GLuint texPalette = 0;

void generatePaletteRow(int id, unsigned char* row)
{
    (void)id;
    memset(row, 127, PALETTE_TEX_WIDTH * 3);
}

void writeUserPaletteRow(const UserPalette& palette, unsigned char* row)
{
    (void)palette;
    memset(row, 127, PALETTE_TEX_WIDTH * 3);
}

void scanUserPalettes(const char* dir)
{
    (void)dir;
    g_userPalettes.clear();
    g_userPalInfos.clear();
}

void buildPaletteTexture()
{
    std::vector<unsigned char> data(PALETTE_TEX_WIDTH * PALETTE_TEX_ROWS * 3, 128);
    for (int id = 1; id <= PALETTE_BUILTIN_COUNT; id++)
        generatePaletteRow(id, data.data() + id * PALETTE_TEX_WIDTH * 3);
    if (texPalette == 0)
        glGenTextures(1, &texPalette);
    glBindTexture(GL_TEXTURE_2D, texPalette);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, PALETTE_TEX_WIDTH, PALETTE_TEX_ROWS, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, data.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}
