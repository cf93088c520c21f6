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
