#include "support/picture_file.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>

std::string writePicture(const TempDir& dir, const char* name, int w, int h, int alpha, bool jpeg)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s)
        return "";
    for (int y = 0; y < h; y++) {
        uint8_t* row = (uint8_t*)s->pixels + (size_t)y * (size_t)s->pitch;
        for (int x = 0; x < w; x++) {
            row[4 * x + 0] = (uint8_t)x;
            row[4 * x + 1] = (uint8_t)y;
            row[4 * x + 2] = 200;
            row[4 * x + 3] = (uint8_t)alpha;
        }
    }
    std::string path = (dir.path() / name).string();
    int rc = jpeg ? IMG_SaveJPG(s, path.c_str(), 95) : IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return rc == 0 ? path : "";
}

namespace {

uint32_t crc32Of(const std::vector<unsigned char>& b, size_t from)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < b.size(); i++) {
        c ^= b[i];
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

} // namespace

std::vector<unsigned char> declaredPngBytes(uint32_t w, uint32_t h)
{
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto u32 = [&](uint32_t v) {
        for (int k = 3; k >= 0; k--)
            b.push_back((unsigned char)(v >> (8 * k)));
    };
    auto chunk = [&](const char* type, std::vector<unsigned char> data) {
        u32((uint32_t)data.size());
        const size_t start = b.size();
        b.insert(b.end(), type, type + 4);
        b.insert(b.end(), data.begin(), data.end());
        u32(crc32Of(b, start));
    };
    std::vector<unsigned char> ihdr;
    for (uint32_t v : {w, h})
        for (int k = 3; k >= 0; k--)
            ihdr.push_back((unsigned char)(v >> (8 * k)));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return b;
}
