// The Timeline window.
#include "ui/timeline_panel.h"

#include <imgui.h>

#include "app/frame_loop.h"
#include "perform/timeline.h"

void DrawTimelinePanel()
{
    if (!g_showTimeline)
        return;
    if (ImGui::Begin(KESTA_WIN_TIMELINE, &g_showTimeline)) {
        g_tlTimelineFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
        ImGui::TextDisabled("The timeline panel is not available in this build yet.");
    } else {
        g_tlTimelineFocused = false;
    }
    ImGui::End();
}
