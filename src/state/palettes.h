// Palettes: the 52 built-in palettes (closed-form rules), the user palettes
// read from "presets/palettes" (.gpl and .hex), and the palette image with
// one 256-texel row per palette id (the renderer's palette texture,
// render/palette_textures.h).
//
// Palette id: 0 none (the layer's own colour), 1..52 built in, 53..127 user
// palettes in the sorted order of their files; row n of the image holds id n.
#pragma once
#include <string>
#include <vector>

struct PaletteInfo {
    int id;
    const char* name;
    int category; // index into CAT_NAMES
};

struct RGB {
    float r, g, b; // nominally 0..1; consumers clamp when they quantise
};

struct UserPalette {
    std::string name;        // "Name:" line, or derived from the file name
    std::string path;        // dir + "/" + file name, as scanned
    std::vector<RGB> colors; // file order
    int row = 0;             // palette id and texture row, 53..127
    int colorCount = 0;      // colors.size()
};

constexpr int PALETTE_BUILTIN_COUNT = 52;
constexpr int PALETTE_USER_FIRST = 53;
constexpr int PALETTE_USER_MAX = 75;
constexpr int PALETTE_TEX_WIDTH = 256;
constexpr int PALETTE_TEX_ROWS = 128;
constexpr int PALETTE_ROW_BYTES = PALETTE_TEX_WIDTH * 3; // 768
// The most a user palette file may hold: some 150,000 colour lines, far more
// than the 256 texels of a row can show. A larger file is skipped (logged)
// and never read.
constexpr long long PALETTE_FILE_MAX_BYTES = 1 << 20;
// What one scan of the folder reads at most: the palette files it opens and
// the bytes they hold. A palette file is a few KB, so a folder of 75 of them
// with others beside them stays far below both; a folder of many files, or
// of large ones, holding no colour is read this far and no further (logged,
// with the files left unread).
constexpr int PALETTE_SCAN_MAX_FILES = 256;
constexpr long long PALETTE_SCAN_MAX_BYTES = 16LL << 20;

extern const PaletteInfo PALETTES[PALETTE_BUILTIN_COUNT]; // in id order
extern const char* const CAT_NAMES[6];
extern std::vector<UserPalette> g_userPalettes;
extern std::vector<PaletteInfo> g_userPalInfos; // names point into g_userPalettes

// The 768 bytes of built-in palette id; any other id gives grey 127.
void generatePaletteRow(int id, unsigned char* row);
// The palette's colours spread over one row with linear blending (n = 0:
// row untouched).
void writeUserPaletteRow(const UserPalette& palette, unsigned char* row);
// Rebuild g_userPalettes and g_userPalInfos from the folder.
void scanUserPalettes(const char* dir);
// GIMP palette file into palette.name/colors/colorCount; true with >= 1 colour
// (false, logged, for a file larger than PALETTE_FILE_MAX_BYTES).
bool parseGPL(const char* path, UserPalette& palette);
// One ".hex" line ("#RRGGBB", "RRGGBB", extra characters ignored).
bool parseHexColor(const std::string& line, RGB& out);
// Display name from a path: file name without its extension, "-" and "_"
// as spaces.
std::string filenameToName(const std::string& path);
// The whole 256 x 128 x 3 texture image (fill 128, built-in and user rows).
void buildPaletteImage(unsigned char* image);
