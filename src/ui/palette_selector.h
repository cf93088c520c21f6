// KESTA: the palette chip of the layer card and its popup.
//
// A small chip shows the current palette's name over its colours; a click
// opens a popup with the basic modes (Solid, Gradient, Skin) and every
// built-in and user palette in tabs by category, each as an eight-box strip.
// The widget keeps no state of its own between frames.
#pragma once
#include <cstddef>

#include <imgui.h>

namespace KestaUI {
// The chip and its popup under the UI id scope `id`. (paletteId, gradient):
// (0, false) Solid, (0, true) Gradient, (n, false) palette n. skinActive: the
// layer shows a skin instead of a palette; skinRequest (may be null) is set
// when the performer picks the Skin entry. True in the frame in which Solid,
// Gradient or a palette was picked (not for Skin).
bool PaletteSelector(const char* id, int* paletteId, bool* gradient, float width, bool skinActive, bool* skinRequest);
// Eight boxes of equal width filling pos .. pos + size with the colours of a
// palette id.
void DrawStrip(ImDrawList* drawList, ImVec2 pos, ImVec2 size, int paletteId);
} // namespace KestaUI

// ---- the widget's data, free of the UI ---------------------------------------------

// The eight strip colours of a palette id as bytes: built-in rows (ids below
// 53, grey for ids without a rule) sampled at texels 0, 36, 72, 109, 145,
// 182, 218 and 255; a loaded user palette blended at eight even positions;
// grey 127 for an id with no loaded palette.
void paletteStripColors(int paletteId, unsigned char out[8][3]);
// Name of a built-in or loaded user palette, or nullptr.
const char* paletteNameForId(int paletteId);
// The chip's text (at most 7 characters): "Skin", "Grad", "Solid", the
// palette's name, or "?".
void paletteChipName(int paletteId, bool gradient, bool skinActive, char* out, size_t size);
// Colour count of the loaded user palette with this id, 0 when none.
int userPaletteColorCount(int paletteId);
