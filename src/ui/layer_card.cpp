// Layer card: header with the enabled flag, pattern type and blend mode.
#include "ui/layer_card.h"

#include <imgui.h>

#include "render/ubo.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/undo.h"
#include "ui/panels.h"

void DrawLayerCard(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    g_currentLayer = layer;
    ImGui::PushID(layer);
    bool enabled = L.enabled;
    if (ImGui::Checkbox("##enabled", &enabled)) {
        pushUndoStateImmediate();
        L.enabled = enabled;
        syncLayerToUBO(layer);
    }
    ImGui::SameLine();
    ImGui::Text("%d  %s", layer + 1, getPatternName(L.type));
    ImGui::SameLine();
    ImGui::TextDisabled("[%s]", blendModeName(L.blendMode));
    ImGui::PopID();
}
