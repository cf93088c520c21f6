// Images and skins of layers.
#pragma once

// New texture from an image file, 0 on failure; width/height written only on
// success and may be null.
unsigned int loadImageTexture(const char* path, int* width, int* height);
void layerImageLoad(int layer, const char* path);
void layerImageCleanup(int layer);
void layerSkinLoad(int layer, const char* path);
void layerSkinCleanup(int layer);
void layerImageDialog(int layer);
void layerSkinDialog(int layer);
