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
