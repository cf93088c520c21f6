// The Cues window: ten slot buttons, their context menus and the rename popup.
#include "ui/cue_panel.h"

#include <cstdio>

#include <imgui.h>

#include "perform/cues.h"
#include "ui/window_names.h"

namespace {

// Draws one button per cue slot and turns clicks and menu choices into calls of the cue functions,
// reading g_cueSlots again in each frame. The context menu does not open the rename popup itself:
// it stores the slot in s_renameSlot and the old name in s_renameBuf. drawRenamePopup, run after
// the slot loop, finds that request, opens the popup and applies the name. A commit sets
// s_renameSlot back to -1, which means no rename is pending.
int s_renameSlot = -1;     // slot whose name the rename popup edits
char s_renameBuf[64] = {}; // the name being typed

ImVec4 addRgb(ImVec4 c, float r, float g, float b) { return ImVec4(c.x + r, c.y + g, c.z + b, c.w); }

void drawSlotMenu(int i)
{
    CueSlot& c = g_cueSlots[i];
    if (!ImGui::BeginPopupContextItem("##cuemenu"))
        return;
    if (ImGui::MenuItem("Store Current"))
        cueStore(i);
    if (c.occupied) {
        if (ImGui::MenuItem("Recall (Morph)"))
            cueRecall(i, false);
        if (ImGui::MenuItem("Recall (Instant)"))
            cueRecall(i, true);
        ImGui::Separator();
        if (ImGui::MenuItem("Rename...")) {
            // OpenPopup here would use the menu's own id stack, so the popup would not match the
            // BeginPopup in drawRenamePopup.
            s_renameSlot = i;
            snprintf(s_renameBuf, sizeof(s_renameBuf), "%s", c.name);
        }
        if (ImGui::MenuItem("Clear Slot"))
            cueClear(i);
    }
    ImGui::EndPopup();
}

void drawRenamePopup()
{
    if (s_renameSlot >= 0 && !ImGui::IsPopupOpen("Rename Cue")) {
        ImGui::OpenPopup("Rename Cue");
    }
    if (!ImGui::BeginPopup("Rename Cue")) {
        s_renameSlot = -1;
        return;
    }
    // Focus goes to the next widget, so this must precede the input; doing it in later frames too
    // would keep taking focus from OK.
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    bool commit = ImGui::InputText("##cuename", s_renameBuf, sizeof(s_renameBuf),
                                   ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::SameLine();
    commit |= ImGui::Button("OK");
    if (commit) {
        // An empty name closes the popup and leaves the old name.
        if (s_renameBuf[0] && s_renameSlot >= 0)
            cueRename(s_renameSlot, s_renameBuf);
        s_renameSlot = -1;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

void DrawCuePanel()
{
    if (!g_showCuePanel)
        return;
    if (!ImGui::Begin(KESTA_WIN_CUES, &g_showCuePanel, ImGuiWindowFlags_NoScrollbar)) {
        ImGui::End();
        return;
    }
    ImGui::TextColored(ImVec4(0.6f, 0.5f, 0.8f, 1.0f), "Cue Slots");
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(0.4f, 0.4f, 0.4f, 1.0f), " Ctrl+N=Store  N=Morph  Shift+N=Instant");
    ImGui::Separator();

    const bool shift = ImGui::GetIO().KeyShift;
    for (int i = 0; i < CUE_SLOT_COUNT; i++) {
        const CueSlot& c = g_cueSlots[i];
        // Occupancy is tested first, so an emptied slot looks empty even while g_lastRecalledCue
        // still holds its index.
        ImVec4 col = !c.occupied                ? ImVec4(0.15f, 0.12f, 0.18f, 1.0f)
                     : (i == g_lastRecalledCue) ? ImVec4(0.45f, 0.25f, 0.65f, 1.0f)
                                                : ImVec4(0.25f, 0.18f, 0.35f, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, col);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, addRgb(col, 0.1f, 0.08f, 0.12f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, addRgb(col, 0.15f, 0.12f, 0.18f));
        // "###" keeps the slot's id whatever its name says.
        char label[96];
        if (c.occupied)
            snprintf(label, sizeof(label), "%d\n%s###cue%d", i, c.name, i);
        else
            snprintf(label, sizeof(label), "%d\n---###cue%d", i, i);
        if (i > 0)
            ImGui::SameLine();
        // The button comes first in the condition so that it is drawn for empty slots too;
        // clicking one of those does nothing.
        if (ImGui::Button(label, ImVec2(60, 40)) && c.occupied)
            cueRecall(i, shift);
        ImGui::PopStyleColor(3);
        if (c.occupied && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(c.name);
            ImGui::Text("Layers: %d", c.snapshot.layerCount);
            ImGui::TextUnformatted("Click=Morph  Shift+Click=Instant");
            ImGui::EndTooltip();
        }
        // The menu attaches to the button just drawn, and its fixed id needs the slot number to
        // stay distinct.
        ImGui::PushID(i);
        drawSlotMenu(i);
        ImGui::PopID();
    }
    drawRenamePopup();

    ImGui::Separator();
    if (ImGui::Button("Clear All Cues"))
        cueClearAll();
    ImGui::End();
}
