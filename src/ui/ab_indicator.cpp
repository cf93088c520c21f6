// The A/B banner: which side of the compare is live.
#include "ui/ab_indicator.h"

#include <imgui.h>

#include "perform/ab.h"

// Draws a small auto-sized window with the letters A and B, the one matching g_ab.active in purple
// and the other in grey. Until g_ab.hasB is set, a hint follows. It doesn't test whether a compare
// is running, so the caller decides when to show it. End runs whatever Begin returns, as ImGui
// requires.
void DrawABIndicator()
{
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin(AB_BANNER_WINDOW, nullptr, flags)) {
        const ImVec4 on(0.5f, 0.3f, 0.8f, 1.0f), off(0.3f, 0.3f, 0.3f, 1.0f);
        ImGui::TextColored(g_ab.active == 'A' ? on : off, "A");
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(0.4f, 0.4f, 0.4f, 1.0f), "|");
        ImGui::SameLine();
        ImGui::TextColored(g_ab.active == 'B' ? on : off, "B");
        if (!g_ab.hasB) {
            ImGui::SameLine();
            ImGui::TextColored(ImVec4(0.5f, 0.5f, 0.5f, 1.0f), "(make changes, press F7 again)");
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("Clear"))
            abClear();
    }
    ImGui::End();
}
