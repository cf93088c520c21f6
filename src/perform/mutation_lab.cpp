// Mutation Lab stand-in: its settings and lock table; the window says the
// lab is not available yet.
#include "perform/mutation_lab.h"

#include <imgui.h>

float g_mutateIntensity = 0.15f;
bool g_labKeepTypes = false;
bool g_labKeepBlends = false;
bool g_labKeepPalettes = false;
bool g_labKeepColors = false;
int g_labLocked[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
bool g_showMutationLab = false;

void DrawMutationLab()
{
    if (!g_showMutationLab)
        return;
    if (ImGui::Begin("Mutation Lab", &g_showMutationLab))
        ImGui::TextDisabled("The Mutation Lab is not available in this build yet.");
    ImGui::End();
}
