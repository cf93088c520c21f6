// Images and skins: loading image files into layer textures, replacing and
// removing them.
#include "engines/images.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/toast.h"
#include "platform/image_probe.h"
#include "platform/platform.h"
#include "state/layer_state.h"

namespace {

char s_lastError[256] = "";

void step(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void step(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    logWriteV(LOG_CH_IMAGE, LOG_LEVEL_INFO, fmt, args);
    va_end(args);
    fflush(stdout);
}

// The texture, path and size fields of a layer's image or of its skin.
struct PictureFields {
    unsigned int* texture;
    char* path;
    size_t pathSize;
    int* width;
    int* height;
};

PictureFields imageFields(LayerState& L)
{
    return {&L.imageTexture, L.imagePath, sizeof(L.imagePath), &L.imageWidth, &L.imageHeight};
}

PictureFields skinFields(LayerState& L)
{
    return {&L.skinTexture, L.skinPath, sizeof(L.skinPath), &L.skinWidth, &L.skinHeight};
}

// Loads the file first and swaps it in only when it loaded: a file that
// fails leaves the layer's picture as it was.
void replacePicture(int layer, const char* path, PictureFields f, const char* what)
{
    if (layer < 0 || layer >= MAX_LAYERS || !path)
        return;
    int w = 0, h = 0;
    const unsigned int tex = loadImageTexture(path, &w, &h);
    if (!tex) {
        logWarn(LOG_CH_IMAGE, "[Image] %s for layer %d not replaced: %s\n", what, layer, s_lastError);
        NotifyF(NOTIFY_ERROR, "%s: cannot load %s (%s)", what, pathFileName(path), s_lastError);
        return;
    }
    if (*f.texture)
        glDeleteTextures(1, f.texture);
    *f.texture = tex;
    *f.width = w;
    *f.height = h;
    snprintf(f.path, f.pathSize, "%s", path);
}

void removePicture(PictureFields f)
{
    if (*f.texture) {
        glDeleteTextures(1, f.texture);
        *f.texture = 0;
    }
    f.path[0] = 0;
    *f.width = *f.height = 0;
}

// Whether a w x h picture may be made for its use: the budget (a layer's
// picture when none) and the renderer's largest texture.
bool fitsUse(int w, int h, const ImageBudget* budget, char* why, size_t whySize)
{
    if (budget && !imageFitsBudget(w, h, *budget, why, whySize))
        return false;
    return imageSizeAllowed(w, h, imageMaxSide(), why, whySize);
}

} // namespace

const ImageBudget IMAGE_BUDGET_ATLAS = {"a font atlas", 8192, 16LL * 1024 * 1024};

SDL_Surface* imageLoadRGBA(const char* path, char* why, size_t whySize, const ImageBudget* budget)
{
    char dummy[8];
    if (!why || whySize == 0) {
        why = dummy;
        whySize = sizeof(dummy);
    }
    why[0] = 0;
    FILE* f = platformOpenRegularFile(path, "rb");
    if (!f) {
        snprintf(why, whySize, "%s", path && path[0] ? "missing or not a regular file" : "no file name");
        return nullptr;
    }
    // The size the header declares decides before the decoder allocates
    // for it: a few bytes can declare gigabytes.
    ImageProbe probe;
    if (!imageProbeFile(f, &probe)) {
        fclose(f);
        snprintf(why, whySize, "not a PNG, JPEG, GIF, BMP, WebP or QOI image");
        return nullptr;
    }
    if (!fitsUse(probe.width, probe.height, budget, why, whySize)) {
        fclose(f);
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromFP(f, SDL_TRUE);
    if (!rw) {
        fclose(f);
        snprintf(why, whySize, "%s", SDL_GetError());
        return nullptr;
    }
    SDL_Surface* img = IMG_Load_RW(rw, 1);
    if (!img) {
        snprintf(why, whySize, "%s", SDL_GetError()[0] ? SDL_GetError() : "not an image");
        return nullptr;
    }
    // The header was right for every format the probe knows; a decoder
    // that made something else anyway gets no further.
    if (!fitsUse(img->w, img->h, budget, why, whySize)) {
        SDL_FreeSurface(img);
        return nullptr;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(img);
    if (!rgba)
        snprintf(why, whySize, "%s", SDL_GetError());
    return rgba;
}

int imageMaxSide()
{
    if (!SDL_GL_GetCurrentContext())
        return 0;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    return maxSize > 0 ? maxSize : 0;
}

const char* imageLastError() { return s_lastError; }

unsigned int loadImageTexture(const char* path, int* width, int* height)
{
    s_lastError[0] = 0;
    const char* p = path ? path : "";
    step("[Image] Step 1: IMG_Load(%s)\n", p);
    // Decoding and conversion are one step here (the regular-file check
    // comes first); the surface line reports the converted picture.
    SDL_Surface* rgba = imageLoadRGBA(p, s_lastError, sizeof(s_lastError));
    if (!rgba) {
        step("[Image] FAIL: IMG_Load - %s\n", s_lastError);
        return 0;
    }
    step("[Image] Step 2: surface %dx%d bpp=%d fmt=0x%X\n", rgba->w, rgba->h, rgba->format->BytesPerPixel,
         (unsigned)rgba->format->format);
    step("[Image] Step 3: ConvertSurfaceFormat RGBA32\n");
    step("[Image] Step 4: converted %dx%d pixels=%p\n", rgba->w, rgba->h, rgba->pixels);
    if (!imageSizeAllowed(rgba->w, rgba->h, imageMaxSide(), s_lastError, sizeof(s_lastError))) {
        step("[Image] FAIL: %s\n", s_lastError);
        SDL_FreeSurface(rgba);
        return 0;
    }
    step("[Image] Step 5: glFinish\n");
    glFinish();
    step("[Image] Step 6: glGenTextures\n");
    GLuint tex = 0;
    glGenTextures(1, &tex);
    step("[Image] Step 7: tex=%u\n", tex);
    if (!tex) {
        snprintf(s_lastError, sizeof(s_lastError), "no texture name");
        SDL_FreeSurface(rgba);
        return 0;
    }
    step("[Image] Step 8: bind + params\n");
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    step("[Image] Step 9: glTexImage2D %dx%d\n", rgba->w, rgba->h);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    step("[Image] Step 10: glGenerateMipmap\n");
    glGenerateMipmap(GL_TEXTURE_2D);
    step("[Image] Step 11: unbind\n");
    glBindTexture(GL_TEXTURE_2D, 0);
    if (width)
        *width = rgba->w;
    if (height)
        *height = rgba->h;
    step("[Image] DONE: %s (%dx%d) -> tex %u\n", p, rgba->w, rgba->h, tex);
    SDL_FreeSurface(rgba);
    return tex;
}

void layerImageLoad(int layer, const char* path)
{
    if (layer >= 0 && layer < MAX_LAYERS)
        replacePicture(layer, path, imageFields(layers[layer]), "Image");
}

void layerSkinLoad(int layer, const char* path)
{
    if (layer >= 0 && layer < MAX_LAYERS)
        replacePicture(layer, path, skinFields(layers[layer]), "Skin");
}

void layerImageCleanup(int layer)
{
    if (layer >= 0 && layer < MAX_LAYERS)
        removePicture(imageFields(layers[layer]));
}

void layerSkinCleanup(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    removePicture(skinFields(L));
    L.skinScale = 1.0f;
    L.skinOffX = 0.0f;
    L.skinOffY = 0.0f;
    L.skinRotation = 0.0f;
    L.skinWrap = 0;
    L.skinFilter = 0;
}
