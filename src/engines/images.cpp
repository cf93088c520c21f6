// Images and skins: layer pictures asked of the decoder, made textures when
// they arrive, replaced and removed.
#include "engines/images.h"

#include <GL/glew.h>
#include <SDL.h>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/toast.h"
#include "engines/image_decoder.h"
#include "platform/image_probe.h"
#include "platform/platform.h"
#include "state/layer_state.h"

namespace {

char s_lastError[256] = "";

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

PictureFields fieldsOf(int layer, bool skin) { return skin ? skinFields(layers[layer]) : imageFields(layers[layer]); }

// The loader's GL part, from "Step 5": a texture of the decoded picture, 0
// when no name could be made. The picture stays the caller's.
unsigned int uploadPicture(SDL_Surface* rgba, const char* path)
{
    imageStep("[Image] Step 5: glFinish\n");
    glFinish();
    imageStep("[Image] Step 6: glGenTextures\n");
    GLuint tex = 0;
    glGenTextures(1, &tex);
    imageStep("[Image] Step 7: tex=%u\n", tex);
    if (!tex)
        return 0;
    imageStep("[Image] Step 8: bind + params\n");
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    imageStep("[Image] Step 9: glTexImage2D %dx%d\n", rgba->w, rgba->h);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    imageStep("[Image] Step 10: glGenerateMipmap\n");
    glGenerateMipmap(GL_TEXTURE_2D);
    imageStep("[Image] Step 11: unbind\n");
    glBindTexture(GL_TEXTURE_2D, 0);
    imageStep("[Image] DONE: %s (%dx%d) -> tex %u\n", path, rgba->w, rgba->h, tex);
    return tex;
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

// ---- pictures on their way ----------------------------------------------------------

// A layer's picture asked of the decoder. It goes into the layer only while
// the field still names what it named when it was asked for (its old file
// for a replacement, the file itself for a reload): a layer that moved on
// meanwhile (cleared, another file, another scene) does not get it.
struct PendingPicture {
    bool active = false;
    unsigned ticket = 0;                             // the decoder's request; 0: waiting for a free slot
    char path[sizeof(LayerState::imagePath)] = "";   // the file
    char before[sizeof(LayerState::imagePath)] = ""; // what the field named when asked
    LayerPictureFailed failed = nullptr;             // a reload's report; null: a replacement's
};
PendingPicture s_pending[MAX_LAYERS][2]; // [layer][0 image, 1 skin]
unsigned s_arrived = 0;

void dropPending(int layer, bool skin)
{
    PendingPicture& p = s_pending[layer][skin];
    if (p.ticket)
        imageDecodeCancel(p.ticket);
    p = PendingPicture();
}

void askDecoder(PendingPicture& p)
{
    if (!p.ticket)
        p.ticket = imageDecodeRequest(p.path, nullptr, imageMaxSide(), true);
}

void startPicture(int layer, bool skin, const char* path, LayerPictureFailed failed)
{
    dropPending(layer, skin);
    PendingPicture& p = s_pending[layer][skin];
    p.active = true;
    snprintf(p.path, sizeof p.path, "%s", path);
    snprintf(p.before, sizeof p.before, "%s", fieldsOf(layer, skin).path);
    p.failed = failed;
    askDecoder(p);
}

void pictureFailed(int layer, bool skin, const PendingPicture& p, const char* why)
{
    if (p.failed) {
        p.failed(layer, skin, p.path, why);
        return;
    }
    const char* what = skin ? "Skin" : "Image";
    logWarn(LOG_CH_IMAGE, "[Image] %s for layer %d not replaced: %s\n", what, layer, why);
    NotifyF(NOTIFY_ERROR, "%s: cannot load %s (%s)", what, pathFileName(p.path), why);
}

// The decoded picture into the layer, replacing what it showed.
void pictureArrived(int layer, bool skin, const PendingPicture& p, SDL_Surface* rgba)
{
    PictureFields f = fieldsOf(layer, skin);
    if (strcmp(f.path, p.before) != 0) {
        logDebug(LOG_CH_IMAGE, "[Image] %s of layer %d changed meanwhile: %s dropped\n", skin ? "Skin" : "Image", layer,
                 p.path);
        return;
    }
    const unsigned int tex = uploadPicture(rgba, p.path);
    if (!tex) {
        pictureFailed(layer, skin, p, "no texture name");
        return;
    }
    if (*f.texture)
        glDeleteTextures(1, f.texture);
    *f.texture = tex;
    *f.width = rgba->w;
    *f.height = rgba->h;
    snprintf(f.path, f.pathSize, "%s", p.path);
    s_arrived++;
}

} // namespace

const ImageBudget IMAGE_BUDGET_ATLAS = {"a font atlas", 8192, 16LL * 1024 * 1024};

SDL_Surface* imageLoadRGBA(const char* path, char* why, size_t whySize, const ImageBudget* budget)
{
    return imageDecodeRGBA(path, budget, imageMaxSide(), false, why, whySize);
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
    SDL_Surface* rgba = imageDecodeRGBA(p, nullptr, imageMaxSide(), true, s_lastError, sizeof(s_lastError));
    if (!rgba)
        return 0;
    const unsigned int tex = uploadPicture(rgba, p);
    if (!tex)
        snprintf(s_lastError, sizeof(s_lastError), "no texture name");
    else {
        if (width)
            *width = rgba->w;
        if (height)
            *height = rgba->h;
    }
    SDL_FreeSurface(rgba);
    return tex;
}

void layerImageLoad(int layer, const char* path)
{
    if (layer >= 0 && layer < MAX_LAYERS && path)
        startPicture(layer, false, path, nullptr);
}

void layerSkinLoad(int layer, const char* path)
{
    if (layer >= 0 && layer < MAX_LAYERS && path)
        startPicture(layer, true, path, nullptr);
}

void layerPictureReload(int layer, bool skin, LayerPictureFailed failed)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    const PictureFields f = fieldsOf(layer, skin);
    if (f.path[0])
        startPicture(layer, skin, f.path, failed);
    else
        dropPending(layer, skin);
}

void layerPicturesCollect()
{
    for (int layer = 0; layer < MAX_LAYERS; layer++) {
        for (int skin = 0; skin < 2; skin++) {
            PendingPicture& p = s_pending[layer][skin];
            if (!p.active)
                continue;
            if (!p.ticket) {
                askDecoder(p);
                continue;
            }
            SDL_Surface* rgba = nullptr;
            char why[256];
            const ImageDecodeStatus status = imageDecodeTake(p.ticket, &rgba, why, sizeof why);
            if (status == IMAGE_DECODE_BUSY)
                continue;
            // The record is done with before it is told: a report may load
            // another picture into the same field.
            const PendingPicture done = p;
            p = PendingPicture();
            if (status == IMAGE_DECODE_READY) {
                pictureArrived(layer, skin != 0, done, rgba);
                SDL_FreeSurface(rgba);
            } else {
                pictureFailed(layer, skin != 0, done, status == IMAGE_DECODE_FAILED ? why : "the decoder stopped");
            }
        }
    }
}

bool layerPicturesLoading()
{
    for (const auto& both : s_pending)
        for (const PendingPicture& p : both)
            if (p.active)
                return true;
    return false;
}

unsigned layerPicturesArrived() { return s_arrived; }

bool layerPicturesWait()
{
    auto count = [](int& active, int& asked) {
        active = asked = 0;
        for (const auto& both : s_pending)
            for (const PendingPicture& p : both) {
                active += p.active;
                asked += p.active && p.ticket;
            }
    };
    for (;;) {
        int active = 0, asked = 0;
        count(active, asked);
        if (!active)
            return true;
        imageDecodeWaitIdle();
        layerPicturesCollect();
        int nowActive = 0, nowAsked = 0;
        count(nowActive, nowAsked);
        if (nowActive == active && nowAsked == asked)
            return false; // none arrived and none got a slot: the slots are held by others
    }
}

void layerImageCleanup(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    dropPending(layer, false);
    removePicture(imageFields(layers[layer]));
}

void layerSkinCleanup(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    dropPending(layer, true);
    removePicture(skinFields(L));
    L.skinScale = 1.0f;
    L.skinOffX = 0.0f;
    L.skinOffY = 0.0f;
    L.skinRotation = 0.0f;
    L.skinWrap = 0;
    L.skinFilter = 0;
}
