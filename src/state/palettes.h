// Palettes: built-in and user palettes, the palette texture and the
// palette selector widget.
#pragma once
#include <GL/glew.h>
#include <string>
#include <vector>

struct PaletteInfo {
    int id;
    const char* name;
    int category; // index into CAT_NAMES
};

struct RGB {
    float r, g, b;
};

struct UserPalette {
    std::string name;
    std::string path;
    std::vector<RGB> colors;
    int colorCount = 0;
};

constexpr int PALETTE_BUILTIN_COUNT = 52;
constexpr int PALETTE_USER_FIRST = 53;
constexpr int PALETTE_USER_MAX = 75;
constexpr int PALETTE_TEX_WIDTH = 256;
constexpr int PALETTE_TEX_ROWS = 128;

extern const char* const CAT_NAMES[6];
extern std::vector<UserPalette> g_userPalettes;
extern std::vector<PaletteInfo> g_userPalInfos;
extern GLuint texPalette;

void generatePaletteRow(int id, unsigned char* row);
void writeUserPaletteRow(const UserPalette& palette, unsigned char* row);
void scanUserPalettes(const char* dir);
void buildPaletteTexture();
