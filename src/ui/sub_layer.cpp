// Collapsible sub-sections of the layer card.
#include "ui/sub_layer.h"

// Draws one header row of buttons and text, and leaves a group, an indent and a border colour open
// when it returns true. EndSubLayer undoes those three, so it must follow a true result and must
// not follow a false one. The open state lives with the caller; a null open reads as closed, and
// its arrow does nothing.
bool BeginSubLayer(const char* label, bool* open, int activeCount, ImVec4 colour, bool* resetRequest)
{
    if (!label)
        label = "";
    ImGui::PushID(label);

    bool isOpen = open && *open;
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(colour.x, colour.y, colour.z, 0.2f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(colour.x, colour.y, colour.z, 0.3f));
    if (ImGui::SmallButton(isOpen ? "v" : ">") && open)
        *open = !*open;
    ImGui::PopStyleColor(3);

    ImGui::SameLine();
    if (activeCount > 0) {
        ImGui::TextColored(colour, "%s (%d)", label, activeCount);
        ImGui::SameLine();
        // 18 px before the right end of the line.
        ImGui::SetCursorPosX(ImGui::GetContentRegionMax().x - 18.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.5f, 0.15f, 0.15f, 0.5f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.7f, 0.2f, 0.2f, 0.7f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.9f, 0.25f, 0.25f, 0.9f));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.6f, 0.6f, 1.0f));
        if (ImGui::SmallButton("X") && resetRequest)
            *resetRequest = true;
        ImGui::PopStyleColor(4);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Reset all %s to default", label);
    } else {
        ImGui::TextColored(ImVec4(0.627f, 0.627f, 0.722f, 1.0f), "%s", label);
    }

    // Reads *open again rather than isOpen, so a click on the arrow takes effect in this same
    // frame.
    if (open && *open) {
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(colour.x, colour.y, colour.z, 0.3f));
        ImGui::BeginGroup();
        ImGui::Indent(12.0f);
        // Popped before the controls are drawn, so their IDs don't include label and must differ
        // from those in sibling sub-sections.
        ImGui::PopID();
        return true;
    }
    ImGui::PopID();
    return false;
}

void EndSubLayer()
{
    ImGui::Unindent(12.0f);
    ImGui::EndGroup();
    ImGui::PopStyleColor(1);
    ImGui::Spacing();
}
