// Layers window contents: undo/redo and one card per layer in use.
#include "ui/layers_panel.h"

#include <imgui.h>

#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/layer_card.h"
#include "ui/panels.h"

void DrawLayersPanel()
{
    g_currentLayer = -2;
    ImGui::BeginDisabled(g_undoStack.empty());
    if (ImGui::SmallButton("Undo"))
        undo();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(g_redoStack.empty());
    if (ImGui::SmallButton("Redo"))
        redo();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextDisabled("%d / %d", (int)g_undoStack.size(), (int)g_redoStack.size());
    ImGui::Separator();
    int count = layerCount < MAX_LAYERS ? layerCount : MAX_LAYERS;
    for (int i = 0; i < count; i++)
        DrawLayerCard(i);
}
