// Images and skins of layers: image files decoded with SDL_image into
// mipmapped, repeating RGBA8 textures held in the layer's record (the image
// of a type-30 layer, the skin of any other layer). A layer's picture is
// decoded off the frame loop (engines/image_decoder.h) and made a texture
// when it arrives; the layer shows what it had until then.
#pragma once
#include <cstddef>

struct SDL_Surface;
struct ImageBudget;

// What a font's atlas may be: 8192 pixels a side, 16 megapixels (a 4096 x
// 4096 page).
extern const ImageBudget IMAGE_BUDGET_ATLAS;

// Decodes an image file into a new 32-bit surface in byte order R, G, B, A,
// here and now: imageDecodeRGBA within budget when given (a layer's picture
// otherwise) and within imageMaxSide(). On failure returns null and, when
// why is given, writes a short reason ("not a regular file", SDL_image's
// message, "30000x30000 is larger than ...").
SDL_Surface* imageLoadRGBA(const char* path, char* why, size_t whySize, const ImageBudget* budget = nullptr);

// The largest texture side of the current GL context, 0 without one (then
// only the pixel budget limits an image).
int imageMaxSide();

// New texture from an image file, decoded and made here and now, 0 on
// failure; width/height written only on success and may be null. Prints the
// loader's step lines. The reason of the last failure is kept for
// imageLastError().
unsigned int loadImageTexture(const char* path, int* width, int* height);
// Reason of the last failed loadImageTexture ("" after a success).
const char* imageLastError();

// Replace the layer's image or skin with the file, once it is decoded: the
// layer keeps the picture it had until then, and keeps it when the file
// cannot be loaded (reported: log and toast). A later load or a clean-up of
// the same picture drops one still on its way.
void layerImageLoad(int layer, const char* path);
void layerSkinLoad(int layer, const char* path);
// Remove the layer's image; remove its skin and reset the skin placement.
// A picture on its way to it is dropped.
void layerImageCleanup(int layer);
void layerSkinCleanup(int layer);

// Told when a reloaded picture cannot be loaded: the layer, skin or image,
// the file and the reason.
typedef void (*LayerPictureFailed)(int layer, bool skin, const char* path, const char* why);
// Loads again the file the layer's image (or skin) field names, for a
// scene just read: the texture comes when it is decoded, while the field
// still names that file. A file that cannot be loaded keeps its path and
// goes to failed (nothing else is said).
void layerPictureReload(int layer, bool skin, LayerPictureFailed failed);

// Once a frame on the main thread: decoded pictures become their layers'
// textures (the loader's lines from "Step 5" on) and failures are told;
// pictures waiting for a free decoder slot are asked for.
void layerPicturesCollect();
// Pictures asked for and not arrived or failed yet.
bool layerPicturesLoading();
// Counts the pictures that arrived in layers, so a caller can tell a frame
// drawn before one from a frame drawn after.
unsigned layerPicturesArrived();
// Waits until every picture asked for has arrived or failed (tests, and
// callers that need the pictures before they go on). False when that cannot
// happen (the decoder's slots are all held by pictures others did not take).
bool layerPicturesWait();
