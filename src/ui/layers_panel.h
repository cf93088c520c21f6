// Contents of the layers window: toolbar, status strip, view controls and
// one card per layer in use.
#pragma once
#include <cstddef>

#include <imgui.h>

void DrawLayersPanel();

// Pauses or resumes the scene clock so that it continues from the frozen
// time (the toolbar's pause button, the menu's Pause and the Space key).
void layersPanelTogglePause();
// The zoom readout: "10^%.1f", "%.1fM", "%.1fK" or "%.2f".
void layersPanelFormatZoom(char* out, size_t n, float z);
// The status strip's label and colour: "SOLO %d", "ALL OFF", "all on" or
// "%d on  %d off".
void layersPanelStatusLabel(char* out, size_t n, ImVec4* colour);
