// Layer card: the code layer's section.
#include <imgui.h>

#include "engines/code_layer.h"

void stDrawLayerUI(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    const ShadertoyData& d = g_shadertoy[layer];
    ImGui::PushID(layer + 5000);
    if (d.compiled)
        ImGui::TextColored(ImVec4(0.2f, 1.0f, 0.4f, 1.0f), "OK");
    else if (d.errorText[0])
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "ERR");
    ImGui::PopID();
}
