// Picture files written by a real encoder, for the tests that load images.
#pragma once

#include <string>

#include "support/temp_dir.h"

// A w x h RGBA picture whose pixel (x, y) is (x, y, 200, alpha) (mod 256),
// written by SDL_image as PNG or JPEG into dir. Returns its path, or "" when
// it could not be written.
std::string writePicture(const TempDir& dir, const char* name, int w, int h, int alpha, bool jpeg = false);
