// Post FX window contents (placeholder until the effect controls exist).
#include "ui/post_fx_panel.h"

#include <imgui.h>

#include "ui/panels.h"

void DrawPostFXPanel()
{
    g_currentLayer = -1;
    ImGui::TextDisabled("Post-processing controls are not available in this build yet.");
}
