// Image headers: the size an image file declares, read from its first bytes
// before anything decodes it, and the sizes the program accepts. A decoder
// trusts the header and allocates for it: a file of a few bytes declaring
// 30000 x 30000 pixels would take gigabytes and minutes. Pure file work, no
// SDL and no GL.
#pragma once
#include <cstddef>
#include <cstdio>

enum ImageProbeFormat {
    IMAGE_FORMAT_UNKNOWN = 0,
    IMAGE_FORMAT_PNG,
    IMAGE_FORMAT_JPEG,
    IMAGE_FORMAT_GIF,
    IMAGE_FORMAT_BMP,
    IMAGE_FORMAT_WEBP,
    IMAGE_FORMAT_QOI,
};

struct ImageProbe {
    int format; // ImageProbeFormat
    int width;  // pixels the decoder will allocate across (the largest the
    int height; // header names: a GIF's screen or its first frame)
};

// Pixels an image may have at most, whatever the renderer allows: 32
// megapixels (a 8192 x 4096 picture, 128 MB as RGBA).
constexpr long long IMAGE_PIXEL_BUDGET = 32LL * 1024 * 1024;

// The format and size an image declares, from bytes in memory. False for an
// unknown format or a header cut short; out is then zeroed.
bool imageProbeBytes(const unsigned char* data, size_t size, ImageProbe* out);
// The same from an open file, read from its start; the position is put back
// at the start. Reads a few hundred bytes (JPEG: its segment headers).
bool imageProbeFile(FILE* f, ImageProbe* out);
// Name of a format ("PNG", ...; "unknown").
const char* imageProbeFormatName(int format);

// What one use of pictures takes: the longest side and the most pixels. Each
// reader of image files names its own, so a file is refused for what it is
// used for before anything decodes it (a thumbnail drawn 160 x 100 needs
// far less than a layer's picture).
struct ImageBudget {
    const char* what;    // the use, in refusals ("a texture", "a thumbnail")
    int maxSide;         // longest side; 0: no limit of its own
    long long maxPixels; // width x height at most
};

// Whether a decoded image of w x h fits budget: both sides at least 1 and at
// most budget.maxSide (when above 0), at most budget.maxPixels pixels. When
// not, why gets a short reason ("30000x30000 is larger than the 1024 pixels
// a thumbnail may have").
bool imageFitsBudget(int w, int h, const ImageBudget& budget, char* why, size_t whySize);

// Whether a decoded image of w x h may be made: both sides at least 1 and at
// most maxSide (when maxSide > 0, the renderer's largest texture) and at
// most IMAGE_PIXEL_BUDGET pixels. When not, why gets a short reason
// ("30000x30000 is larger than the 16384 pixels a texture may have").
bool imageSizeAllowed(int w, int h, int maxSide, char* why, size_t whySize);
