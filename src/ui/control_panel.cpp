// Control-slot window: the slots with their source and a remove button.
#include "ui/control_panel.h"

#include <imgui.h>

#include "state/control_slots.h"
#include "state/undo.h"
#include "ui/panels.h"

void DrawControlPanel()
{
    if (!g_showControlPanel)
        return;
    if (ImGui::Begin("\xef\x87\x9e Control", &g_showControlPanel)) {
        if (g_controlSlots.empty())
            ImGui::TextDisabled("No control slots. Add one from a slider's menu.");
        int removeIndex = -1;
        for (int i = 0; i < (int)g_controlSlots.size(); i++) {
            const ControlSlot& s = g_controlSlots[i];
            ImGui::PushID(i);
            int src = (s.sourceType >= 0 && s.sourceType < CTRL_SOURCE_COUNT) ? s.sourceType : 0;
            ImGui::TextUnformatted(s.displayName.c_str());
            ImGui::SameLine();
            ImGui::TextDisabled("%s", CTRL_SOURCE_NAMES[src]);
            ImGui::SameLine();
            if (ImGui::SmallButton("Remove"))
                removeIndex = i;
            ImGui::PopID();
        }
        if (removeIndex >= 0) {
            pushUndoStateImmediate();
            removeControlSlot(removeIndex);
        }
    }
    ImGui::End();
}
