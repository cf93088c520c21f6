// Image headers: the size an image file declares, read from its first bytes
// before anything decodes it, and the sizes the program accepts. A decoder
// trusts the header and allocates for it: a file of a few bytes declaring
// 30000 x 30000 pixels would take gigabytes and minutes. Then what decoding
// the file costs beyond its size: the scans of a JPEG, the image data of a
// PNG, the bytes a decoder reads. Pure file work (zlib for a PNG's image
// data), no SDL and no GL.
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

// What the decoders may do for a picture beyond what its pixels need.
//
// Every scan of a progressive JPEG goes over the whole picture again: a
// file of a few hundred KB repeating its last scan thousands of times takes
// a decoder minutes. An encoder writes about 10 (libjpeg's progression: 10
// for colour, 6 for grey, 18 for CMYK); 64 leaves room for any script a
// real encoder uses and keeps the worst file at a few times a normal one.
constexpr int IMAGE_JPEG_MAX_SCANS = 64;
// The bytes a decoder reads for a picture (up to a JPEG's end, to a PNG's
// last image data, to the end of a GIF's first frame, the whole file of the
// other formats) at most IMAGE_BYTES_PER_PIXEL per pixel it declares (more
// than the 8 of 16-bit RGBA and the worst a JPEG's four components take),
// plus IMAGE_BYTES_MARGIN for what files carry besides their pixels (colour
// profiles, metadata, an embedded preview).
constexpr long long IMAGE_BYTES_PER_PIXEL = 16;
constexpr long long IMAGE_BYTES_MARGIN = 16LL * 1024 * 1024;

// Whether decoding the file the probe described costs what its pixels need:
// a JPEG has at most IMAGE_JPEG_MAX_SCANS scans; a PNG's image data unpacks
// to no more than its rows need (plus an eighth and 64 KB), since the
// decoder unpacks and drops whatever follows the rows; what the decoder
// reads fits the bytes above. A file cut short or damaged passes here (the
// decoder refuses it soon enough). When not, why gets a short reason ("more
// than 64 scans ..."). Reads the whole file at most once, buffered; the
// file position is put back at the start.
bool imageWorkAllowed(FILE* f, const ImageProbe& probe, char* why, size_t whySize);
// The same for bytes in memory.
bool imageWorkAllowedBytes(const unsigned char* data, size_t size, const ImageProbe& probe, char* why, size_t whySize);

// Whether a decoded image of w x h may be made: both sides at least 1 and at
// most maxSide (when maxSide > 0, the renderer's largest texture) and at
// most IMAGE_PIXEL_BUDGET pixels. When not, why gets a short reason
// ("30000x30000 is larger than the 16384 pixels a texture may have").
bool imageSizeAllowed(int w, int h, int maxSide, char* why, size_t whySize);
