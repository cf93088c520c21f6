// A real distance-field font atlas for the text tests: DejaVu Sans rendered
// glyph by glyph by FreeType's distance-field renderer, packed into one
// 512x512 page (the field copied into red, green and blue, so the median of
// the three is the field) and described in the BMFont JSON layout. Written
// once into the build folder ("test-fonts").
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <ft2build.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

// Renders the printable ASCII characters of fontPath at 48 px with a field
// spread of 4 px each side (distance range 8) into dir/NAME.png and
// dir/NAME.json. False with the reason in *why.
inline bool testWriteSdfAtlas(const std::string& fontPath, const std::string& dir, const char* name, std::string* why)
{
    const int pageSize = 512, pixelSize = 48, spread = 4;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        *why = "FreeType did not start";
        return false;
    }
    FT_Int spreadValue = spread;
    FT_Property_Set(lib, "sdf", "spread", &spreadValue);
    if (FT_New_Face(lib, fontPath.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, pixelSize) != 0) {
        FT_Done_FreeType(lib);
        *why = "FreeType could not open " + fontPath;
        return false;
    }
    std::vector<unsigned char> page((size_t)pageSize * pageSize * 4, 0);
    for (size_t i = 3; i < page.size(); i += 4)
        page[i] = 255;
    const int base = (int)(face->size->metrics.ascender >> 6);
    std::string chars;
    int penX = 1, penY = 1, rowH = 0;
    bool ok = true;
    for (int c = 32; c < 127 && ok; c++) {
        if (FT_Load_Char(face, (FT_ULong)c, FT_LOAD_DEFAULT) != 0) {
            ok = false;
            break;
        }
        FT_GlyphSlot g = face->glyph;
        int w = 0, h = 0, left = 0, top = 0;
        if (c != ' ') {
            if (FT_Render_Glyph(g, FT_RENDER_MODE_SDF) != 0) {
                ok = false;
                break;
            }
            w = (int)g->bitmap.width;
            h = (int)g->bitmap.rows;
            left = g->bitmap_left;
            top = g->bitmap_top;
        }
        if (penX + w + 1 > pageSize) {
            penX = 1;
            penY += rowH + 1;
            rowH = 0;
        }
        if (penY + h + 1 > pageSize) {
            ok = false;
            break;
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char v = g->bitmap.buffer[y * g->bitmap.pitch + x];
                unsigned char* p = &page[((size_t)(penY + y) * pageSize + penX + x) * 4];
                p[0] = p[1] = p[2] = v;
            }
        char entry[256];
        snprintf(entry, sizeof entry,
                 "%s{\"id\":%d,\"index\":%u,\"width\":%d,\"height\":%d,\"xoffset\":%d,\"yoffset\":%d,"
                 "\"xadvance\":%d,\"chnl\":15,\"x\":%d,\"y\":%d,\"page\":0}",
                 chars.empty() ? "" : ",", c, g->glyph_index, w, h, left, base - top, (int)(g->advance.x >> 6), penX,
                 penY);
        chars += entry;
        penX += w + 1;
        rowH = std::max(rowH, h);
    }
    const int lineHeight = (int)(face->size->metrics.height >> 6);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok) {
        *why = "FreeType could not render every glyph of " + fontPath + " into one page";
        return false;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(page.data(), pageSize, pageSize, 32, pageSize * 4,
                                                        SDL_PIXELFORMAT_ABGR8888);
    const std::string png = dir + "/" + name + ".png", json = dir + "/" + name + ".json";
    const bool saved = s && IMG_SavePNG(s, png.c_str()) == 0;
    SDL_FreeSurface(s);
    std::ofstream out(json, std::ios::binary);
    out << "{\"pages\":[\"" << name << ".png\"],\"chars\":[" << chars << "],\"info\":{\"face\":\"" << name
        << "\",\"size\":" << pixelSize << "},\"common\":{\"lineHeight\":" << lineHeight << ",\"base\":" << base
        << ",\"scaleW\":" << pageSize << ",\"scaleH\":" << pageSize
        << ",\"pages\":1},\"distanceField\":{\"fieldType\":\"sdf\",\"distanceRange\":" << 2 * spread
        << "},\"kernings\":[]}\n";
    out.close();
    if (!saved || !out) {
        *why = "could not write the atlas into " + dir;
        return false;
    }
    return true;
}

// The folder holding DejaVuSans.json and DejaVuSans.png, or "" with the
// reason in *why.
inline std::string testMsdfAtlasDir(std::string* why)
{
    namespace fs = std::filesystem;
    const fs::path out = fs::path(KESTA_BINARY_DIR) / "test-fonts";
    std::error_code ec;
    if (fs::exists(out / "DejaVuSans.json", ec) && fs::exists(out / "DejaVuSans.png", ec))
        return out.string();
    std::string font;
    for (int i = 0; i < PLATFORM_FONT_PATH_COUNT && font.empty(); i++)
        if (fs::exists(PLATFORM_FONT_PATHS[i], ec))
            font = PLATFORM_FONT_PATHS[i];
    if (font.empty()) {
        *why = "no DejaVu Sans font on this machine (package fonts-dejavu-core)";
        return "";
    }
    // Made in a folder of this process, then moved into place, so test
    // programs running side by side never read half a file.
    const fs::path mine = out.string() + "." + std::to_string((long)getpid());
    fs::create_directories(mine, ec);
    if (!testWriteSdfAtlas(font, mine.string(), "DejaVuSans", why)) {
        fs::remove_all(mine, ec);
        return "";
    }
    fs::create_directories(out, ec);
    fs::rename(mine / "DejaVuSans.png", out / "DejaVuSans.png", ec);
    fs::rename(mine / "DejaVuSans.json", out / "DejaVuSans.json", ec);
    fs::remove_all(mine, ec);
    return fs::exists(out / "DejaVuSans.json", ec) ? out.string() : "";
}
