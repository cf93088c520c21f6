// Images and skins of layers: image files decoded with SDL_image into
// mipmapped, repeating RGBA8 textures held in the layer's record (the image
// of a type-30 layer, the skin of any other layer). A layer's picture is
// decoded off the frame loop (engines/image_decoder.h) with its mip levels
// and made a texture over as many frames as its size needs; the layer shows
// what it had until the texture is complete.
//
// The layers' pictures share the media budget (core/media_budget.h) with
// the video clips: before the pictures on their way are decoded, the size
// every file declares is read, and when the scene's pictures would take
// more than the clips leave, the largest are kept at half their size (again
// and again until they fit; a layer's picture already made is made again
// smaller when it must be), each with a line on the image channel.
#pragma once
#include <cstddef>

struct SDL_Surface;
struct ImageBudget;

// Texture work a frame does at most for the layers' pictures: bytes of rows
// put into textures (4 MB; a picture's storage, when the storage thread of
// platform/gl_storage.h does not run, takes a frame of its own). Tests lower
// it.
extern long long g_textureBytesPerFrame;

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
// goes to failed (nothing else is said). A field that names no file drops
// what is on its way to it.
void layerPictureReload(int layer, bool skin, LayerPictureFailed failed);

// Once a frame on the main thread: pictures whose layers no longer want
// them (the field names another file than when they were asked for) are
// dropped, the decoder's answers come in (sizes, pictures, failures, which
// are told), the pictures on their way are planned once all are sized,
// those waiting for a free decoder slot are asked for, and the oldest
// decoded picture's texture is made on by at most g_textureBytesPerFrame
// (the loader's lines from "Step 5" on); a complete texture replaces what
// its layer showed.
void layerPicturesCollect();
// Pictures asked for and not arrived or failed yet.
bool layerPicturesLoading();
// Counts the pictures that arrived in layers, so a caller can tell a frame
// drawn before one from a frame drawn after.
unsigned layerPicturesArrived();
// The change count of the picture a layer's image or skin texture holds:
// the pictures that had arrived when it did, so a picture made later under
// a name the driver gave back has another. 0: not a layer's picture.
unsigned layerPictureChange(unsigned texture);
// Waits until every picture asked for has arrived or failed, making the
// textures at once (tests, and callers that need the pictures before they
// go on). False when that cannot happen (the decoder's slots are all held by
// pictures others did not take).
bool layerPicturesWait();
