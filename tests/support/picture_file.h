// Picture files written by a real encoder, for the tests that load images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// A w x h RGBA picture whose pixel (x, y) is (x, y, 200, alpha) (mod 256),
// written by SDL_image as PNG or JPEG into dir. Returns its path, or "" when
// it could not be written.
std::string writePicture(const TempDir& dir, const char* name, int w, int h, int alpha, bool jpeg = false);

// A well-formed PNG of a few dozen bytes that declares w x h RGBA pixels and
// holds an empty pixel stream: a decoder that trusts its header allocates
// for all of them.
std::vector<unsigned char> declaredPngBytes(uint32_t w, uint32_t h);

// The bytes of a w x h colour picture (a gradient) as libjpeg writes it
// progressive (its simple progression: 10 scans).
std::vector<unsigned char> progressiveJpegBytes(int w, int h);
// A JPEG with its last scan (from its last scan header to its end marker)
// copied `copies` more times before the end marker: a decoder goes over the
// whole picture once more for each.
std::vector<unsigned char> withLastScanRepeated(const std::vector<unsigned char>& jpeg, int copies);
// The scans (scan headers, FF DA) of a JPEG, found segment by segment.
int jpegScanCount(const std::vector<unsigned char>& jpeg);

// A PNG of w x h pixels of the colour type and bit depth given, interlaced
// (Adam7) or not, whose pixel bytes are a pattern, and whose image data
// carries `extra` zero bytes after its rows (packed by zlib: a few KB for
// megabytes of them).
std::vector<unsigned char> pngBytes(int w, int h, int colourType, int depth, bool interlaced, size_t extra = 0);
// A chunk of the type and `size` zero bytes put into a PNG before its image
// data (before = true) or after it.
std::vector<unsigned char> withPngChunk(const std::vector<unsigned char>& png, const char* type, size_t size,
                                        bool before);
