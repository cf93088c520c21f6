// Collapsible sub-sections of the layer card's effect block: a header row
// with an open/close arrow, the title with the number of active effects and
// a reset button, and an indented group for the sub-section's controls.
#pragma once
#include <imgui.h>

// Draws the header; true when the sub-section is open and its controls are
// to be drawn, followed by EndSubLayer(). The arrow toggles *open at once.
// *resetRequest (may be null) is set, never cleared, when "X" is clicked.
bool BeginSubLayer(const char* label, bool* open, int activeCount, ImVec4 colour, bool* resetRequest);
// Closes the group opened by a BeginSubLayer that returned true.
void EndSubLayer();
