// Text layers: MSDF font atlases and the TrueType fallback.
#pragma once
#include <string>

typedef struct _TTF_Font TTF_Font;

struct MsdfGlyph {
    int code = 0;
    char ch = 0;
    float u = 0, v = 0, uw = 0, vh = 0;
    float xoffset = 0, yoffset = 0;
    float xadvance = 0;
    int width = 0, height = 0;
};

constexpr int MSDF_MAX_FONTS = 32;

struct MsdfFont {
    unsigned int atlasTexture = 0;
    int atlasWidth = 0, atlasHeight = 0;
    MsdfGlyph glyphs[128];
    bool hasGlyph[128] = {};
    float maxGlyphHeight = 0;
    float pxRange = 0;
    bool loaded = false;
    char name[64] = {};
    char jsonPath[512] = {};
    char pngPath[512] = {};
};

extern MsdfFont g_msdfFonts[MSDF_MAX_FONTS];
extern bool g_useMSDF;
extern std::string g_fontDir;   // "fonts"
extern TTF_Font* g_defaultFont; // fallback font; null when none opened

// Load every new font pair of g_fontDir into free slots; number loaded.
int scanFontFolder();
void updateTextLayerTexture(int layer);
// Delete the atlas textures of font slots 0 and 1 (shutdown).
void msdfShutdownAtlases();
