/*
 * Draws a button naming the current choice and a popup that writes a new one through the caller's
 * pointers. The caption is made before the popup runs, so a pick shows on the button in the next
 * frame.
 */
#include "state/palette_selector.h"

#include <cstdio>

#include <imgui.h>

namespace KestaUI {

bool PaletteSelector(const char* label, int* palette, bool* useGradient, float width,
                     bool showsSkin, bool* skinRequested)
{
    char text[32];
    if (showsSkin)
        snprintf(text, sizeof(text), "Skin");
    else if (useGradient && *useGradient)
        snprintf(text, sizeof(text), "Grad");
    else if (!palette || *palette == 0)
        snprintf(text, sizeof(text), "Solid");
    else
        snprintf(text, sizeof(text), "Palette %d", *palette);
    bool picked = false;
    // The popup name is the same for every chip; pushing the label makes its ID unique, and
    // opening and drawing must both happen inside this scope.
    ImGui::PushID(label);
    if (ImGui::Button(text, ImVec2(width, 0)))
        ImGui::OpenPopup("##palpopup");
    if (ImGui::BeginPopup("##palpopup")) {
        if (ImGui::Selectable("Solid") && palette) {
            *palette = 0;
            if (useGradient)
                *useGradient = false;
            picked = true;
        }
        if (useGradient && ImGui::Selectable("Gradient")) {
            *useGradient = true;
            if (palette)
                *palette = 0;
            picked = true;
        }
        if (skinRequested && ImGui::Selectable("Skin...")) {
            *skinRequested = true;
            picked = true;
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return picked;
}

} // namespace KestaUI
