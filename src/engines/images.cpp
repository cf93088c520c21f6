// Images and skins stand-in: loading image files into textures is not built
// in yet; clean-up releases what a layer holds.
#include "engines/images.h"

#include <GL/glew.h>
#include <cstdio>

#include "app/toast.h"
#include "state/layer_state.h"

unsigned int loadImageTexture(const char* path, int* width, int* height)
{
    (void)width;
    (void)height;
    printf("[Image] Cannot load %s: image loading is not available in this build yet\n",
           path ? path : "(null)");
    return 0;
}

void layerImageLoad(int layer, const char* path)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    loadImageTexture(path, nullptr, nullptr);
}

void layerImageCleanup(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    if (L.imageTexture) {
        glDeleteTextures(1, &L.imageTexture);
        L.imageTexture = 0;
    }
}

void layerSkinLoad(int layer, const char* path)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    loadImageTexture(path, nullptr, nullptr);
}

void layerSkinCleanup(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    if (L.skinTexture) {
        glDeleteTextures(1, &L.skinTexture);
        L.skinTexture = 0;
    }
}

void layerImageDialog(int layer)
{
    (void)layer;
    Notify("Image layers are not available in this build yet", NOTIFY_WARNING);
}

void layerSkinDialog(int layer)
{
    (void)layer;
    Notify("Skins are not available in this build yet", NOTIFY_WARNING);
}
