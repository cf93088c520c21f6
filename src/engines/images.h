// Images and skins of layers: image files decoded with SDL_image into
// mipmapped, repeating RGBA8 textures held in the layer's record (the image
// of a type-30 layer, the skin of any other layer).
#pragma once
#include <cstddef>

struct SDL_Surface;
struct ImageBudget;

// What a font's atlas may be: 8192 pixels a side, 16 megapixels (a 4096 x
// 4096 page).
extern const ImageBudget IMAGE_BUDGET_ATLAS;

// Decodes an image file into a new 32-bit surface in byte order R, G, B, A.
// Only regular files are read (a folder, a FIFO or a device is refused at
// once, without blocking), and only after their header declared a size the
// program takes for the use: within budget when given (a layer's picture
// otherwise: imageSizeAllowed), and always within imageMaxSide(). A huge
// declared size is refused before anything is decoded, and a decoded
// picture outside the budget is dropped. On failure returns null and, when
// why is given, writes a short reason ("not a regular file", SDL_image's
// message, "30000x30000 is larger than ...").
SDL_Surface* imageLoadRGBA(const char* path, char* why, size_t whySize, const ImageBudget* budget = nullptr);

// The largest texture side of the current GL context, 0 without one (then
// only the pixel budget limits an image).
int imageMaxSide();

// New texture from an image file, 0 on failure; width/height written only on
// success and may be null. The reason of the last failure is kept for
// imageLastError().
unsigned int loadImageTexture(const char* path, int* width, int* height);
// Reason of the last failed loadImageTexture ("" after a success).
const char* imageLastError();

// Replace the layer's image or skin with the file. A file that cannot be
// loaded keeps the picture the layer had and is reported (log and toast).
void layerImageLoad(int layer, const char* path);
void layerSkinLoad(int layer, const char* path);
// Remove the layer's image; remove its skin and reset the skin placement.
void layerImageCleanup(int layer);
void layerSkinCleanup(int layer);
