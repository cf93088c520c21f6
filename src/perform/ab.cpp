// A/B compare: two captured scenes, switched at once with F7.
#include "perform/ab.h"

#include <imgui.h>

#include "perform/morph.h"
#include "state/undo.h"

ABState g_ab;

void abToggle()
{
    if (!g_ab.hasA) {
        snapshotMorphSource(g_ab.a);
        g_ab.hasA = true;
        g_ab.active = 'A';
        return;
    }
    if (!g_ab.hasB && g_ab.active == 'A') {
        snapshotMorphSource(g_ab.b);
        g_ab.hasB = true;
        g_ab.active = 'B';
        return;
    }
    pushUndoStateImmediate();
    if (g_ab.active == 'A') {
        snapshotMorphSource(g_ab.a);
        morphApplyScene(g_ab.b);
        g_ab.active = 'B';
    } else {
        snapshotMorphSource(g_ab.b);
        morphApplyScene(g_ab.a);
        g_ab.active = 'A';
    }
}

void abClear()
{
    g_ab.hasA = false;
    g_ab.hasB = false;
    g_ab.active = 'A';
}

void DrawABIndicator()
{
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav;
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
