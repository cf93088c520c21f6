// The library browser window and its preset cards.
#pragma once
#include <string>

// Draws the library window for this frame (while g_showLibraryBrowser) and
// carries out what the performer did in it.
void DrawLibraryBrowser();
// One preset card at the layout position, w x h, with its input and popups.
void DrawPresetCard(const std::string& key, float w, float h, bool selected);
