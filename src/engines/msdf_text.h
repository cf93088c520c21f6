// Text layers (type 31): multi-channel signed-distance-field (MSDF) font
// atlases and the TrueType fallback. A text layer's texture is rebuilt when
// its text or font changes: with an MSDF font the glyphs are drawn through a
// small decoder program into a 2048 x 2048 half-float texture holding one
// signed distance per pixel (0.5 on the outline, (0, 0, 0, 0) outside the
// glyph quads); without one the fallback font renders the text into a
// 2048 x 2048 RGBA8 texture (white, coverage in alpha).
#pragma once
#include <cstddef>
#include <string>

typedef struct _TTF_Font TTF_Font;

struct MsdfGlyph {
    int code = 0;
    char ch = 0;
    float u = 0, v = 0, uw = 0, vh = 0; // atlas box, normalised, origin top-left
    float xoffset = 0, yoffset = 0;     // box corner from the pen, y down, atlas pixels
    float xadvance = 0;
    int width = 0, height = 0; // box size in atlas pixels
};

constexpr int MSDF_MAX_FONTS = 32;
constexpr int MSDF_TARGET_SIZE = 2048;
constexpr int MSDF_MAX_TEXT = 63;     // bytes of a text that are laid out
constexpr int MSDF_VERTEX_FLOATS = 8; // x, y, u, v, u0, v0, u1, v1
constexpr int MSDF_QUAD_FLOATS = 6 * MSDF_VERTEX_FLOATS;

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

// What the atlas textures of all fonts may hold together (RGBA8, 4 bytes a
// pixel): 256 MB, sixteen atlases of 2048 x 2048 or four of 4096 x 4096 (the
// largest a font atlas may be). The folder scan loads atlases while they fit;
// a font whose atlas does not is listed all the same, its atlas loaded when a
// text is drawn with it, the atlases used longest ago unloaded to make room
// (an atlas serves only a text's rebuild: the text keeps its own texture).
constexpr long long MSDF_ATLAS_BUDGET_BYTES = 256LL << 20;
extern long long g_msdfAtlasBudget; // MSDF_ATLAS_BUDGET_BYTES; tests lower it

extern MsdfFont g_msdfFonts[MSDF_MAX_FONTS];
extern bool g_useMSDF;
extern std::string g_fontDir;   // "fonts"
extern TTF_Font* g_defaultFont; // fallback font; null when none opened
extern unsigned int g_msdfDecoderProg, g_msdfDecoderVAO, g_msdfDecoderVBO;

// ---- descriptions and layout (no GL) ------------------------------------------

enum MsdfLayout { MSDF_LAYOUT_NONE = 0, MSDF_LAYOUT_A = 1, MSDF_LAYOUT_B = 2 };

// Reads a font description (NUL-terminated text) into the glyph fields and
// pxRange of font, for an atlas picture of atlasW x atlasH pixels. Returns
// the layout found and the number of distinct glyphs read in *glyphCount.
// NONE, logged, leaves the font untouched: the layout is unrecognised, or an
// atlas or em size is not finite or out of range. A glyph entry with such a
// number, or with atlas bounds that are incomplete, inverted or outside the
// atlas, is left out (one log line counts them), so every glyph read has a
// finite box inside the atlas.
MsdfLayout msdfParseDescription(const char* text, int atlasW, int atlasH, MsdfFont* font, int* glyphCount);

// Where a text's glyphs land in the 2048 x 2048 target.
struct MsdfLayoutInfo {
    float scale;      // target pixels per atlas pixel
    float ox, oy;     // offsets of the line in the target
    float top;        // smallest yoffset of the drawn glyphs
    float lineHeight; // L
    float left;       // leftmost glyph edge relative to the pen start
    float textWidth;  // Wt
};

// The decoder quads of text (at most 63 bytes), 6 vertices of 8 floats per
// drawn glyph, into out (room for MSDF_MAX_TEXT quads). Returns the number
// of quads; info may be null.
int msdfLayoutText(const MsdfFont& font, const char* text, float* out, MsdfLayoutInfo* info);

// ---- GL --------------------------------------------------------------------------

// Loads every new font pair of g_fontDir into free slots; number loaded.
int scanFontFolder();
// Reads one font into a slot. An atlas that would take the font atlases past
// g_msdfAtlasBudget is left unloaded (logged): the font is loaded without it
// (atlasTexture 0, its size the one the picture's header declares).
bool loadMSDFFont(int slot, const char* jsonPath, const char* pngPath);
// Bytes the loaded atlas textures hold together.
long long msdfAtlasBytesHeld();
// Builds the decoder program, vertex array and buffer once. A program that
// does not compile or link is logged and not retried; false then.
bool initMSDFDecoder();
// Builds the decoder from these sources (replacing the program; initMSDFDecoder
// uses the built-in ones). False, logged, when a stage fails to compile or the
// program to link; the failure then stands until the next build.
bool msdfBuildDecoder(const char* vertexSource, const char* fragmentSource);
// Deletes the decoder objects (the end of a GL context).
void msdfDeleteDecoder();
// A new 2048 x 2048 distance texture of the text, or 0. A font whose atlas
// is not loaded has it loaded first, within g_msdfAtlasBudget (0, logged and
// told, when it cannot be).
unsigned int renderMSDFToFBO(const char* text, int slot);
// A new 2048 x 2048 RGBA8 texture of the text in the fallback font at the
// given pixel size, or 0.
unsigned int renderTextToTexture(const char* text, int size);
// Rebuilds the layer's text texture (type 31 only).
void updateTextLayerTexture(int layer);
// Frame step: rebuilds the text layers whose text changed (textDirty), except
// one whose text is being typed this frame.
void textPreRender();
// The card's text field of the layer is being edited this frame: the frame
// step waits until it lets go.
void textNoteEditing(int layer);
// Deletes the layer's text texture (reset, delete).
void textReleaseLayer(int layer);
// Delete the atlas textures of font slots 0 and 1 (shutdown).
void msdfShutdownAtlases();
