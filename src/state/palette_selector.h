// KESTA: the palette chip of the layer card and its popup.
#pragma once

namespace KestaUI {
// Palette strip button with a popup; true in the frame of a pick.
bool PaletteSelector(const char* label, int* palette, bool* useGradient, float width,
                     bool showsSkin, bool* skinRequested);
}
