// The Mutation Lab window: the actions over the open layers, the switches,
// the quick shuffles and a row per layer with its lock, on/off and R/M.
#include "ui/mutation_lab_window.h"

#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

#include "perform/mutation_lab.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/ubo.h"
#include "ui/layer_card_parts.h"
#include "ui/window_names.h"

namespace {

const ImVec4 TEXT_DIM(0.627f, 0.627f, 0.722f, 1.0f);

// Button colours from one RGB and the normal, hovered and pressed alphas;
// the label in the same RGB. Pops with popColoredButton.
void pushColoredButton(float r, float g, float b, float a0, float a1, float a2)
{
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(r, g, b, a0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(r, g, b, a1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(r, g, b, a2));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(r, g, b, 1.0f));
}
// The 4 matches the four pushes in pushColoredButton; a push added there needs the count raised
// here, or the style stack goes out of step.
void popColoredButton() { ImGui::PopStyleColor(4); }

// Draws layer i as a 24-pixel bar with the widgets laid over it. i indexes layers and g_labLocked
// directly, so it must be a valid slot. The lock state is read once at the top, so a click on
// Open/Lock recolours the row from the next frame.
void drawLayerRow(int i)
{
    LayerState& L = layers[i];
    const bool open = labIsOpen(i);
    // The Open/Lock label carries no index, so this scope is what keeps the rows' buttons from
    // sharing one id.
    ImGui::PushID(i + 1000);
    ImVec2 rowStart = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The content region is relative to the window but the draw list works in screen coordinates,
    // hence the added window position.
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    dl->AddRectFilled(rowStart, ImVec2(right, rowStart.y + 24),
                      ImGui::GetColorU32(open ? ImVec4(0.1f, 0.1f, 0.16f, 0.8f) : ImVec4(0.05f, 0.05f, 0.07f, 0.6f)),
                      3.0f);

    ImGui::PushStyleColor(ImGuiCol_Text, open ? ImVec4(0.961f, 0.62f, 0.043f, 1.0f) : TEXT_DIM);
    // The label names the present state, not the action: a click on "Open" locks the layer. A lock
    // value other than 0 counts as locked and goes back to 0.
    if (ImGui::SmallButton(open ? "Open" : "Lock"))
        g_labLocked[i] = g_labLocked[i] == 0 ? 1 : 0;
    ImGui::PopStyleColor();

    ImGui::SameLine();
    char label[32];
    snprintf(label, sizeof(label), "%s##en%d", L.enabled ? "On" : "--", i);
    ImGui::PushStyleColor(ImGuiCol_Text,
                          L.enabled ? ImVec4(0.204f, 0.827f, 0.6f, 1.0f) : ImVec4(0.4f, 0.4f, 0.4f, 1.0f));
    if (ImGui::SmallButton(label)) {
        L.enabled = !L.enabled;
        // Called after the flip, so that the sync sees the new state.
        syncLayerToUBO(i);
    }
    ImGui::PopStyleColor();

    ImGui::SameLine();
    ImGui::TextColored(open ? ImVec4(0.91f, 0.91f, 0.937f, 1.0f) : TEXT_DIM, "%d: %s", i + 1,
                       patternDisplayName(L.type));
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(0.5f, 0.5f, 0.6f, 1.0f), "[%s]", blendModeName(L.blendMode));

    // R and M get the last 58 pixels of the row. When a long pattern or blend name already reaches
    // past that point the cursor stays put, so the buttons follow the text instead of covering it.
    float buttonsX = ImGui::GetWindowContentRegionMax().x - 58.0f;
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() < buttonsX)
        ImGui::SetCursorPosX(buttonsX);
    ImGui::BeginDisabled(!open);
    pushColoredButton(0.204f, 0.827f, 0.6f, 0.12f, 0.3f, 0.5f);
    snprintf(label, sizeof(label), "R##r%d", i);
    if (ImGui::SmallButton(label))
        labRandomizeLayer(i);
    // Popped before the tooltip, which would otherwise take the button's text colour. A disabled
    // item does not report hovering by default, so the flag below is needed for the tooltip on a
    // locked row.
    popColoredButton();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Randomize this layer");
    ImGui::SameLine();
    pushColoredButton(0.961f, 0.62f, 0.043f, 0.1f, 0.25f, 0.45f);
    snprintf(label, sizeof(label), "M##m%d", i);
    if (ImGui::SmallButton(label))
        labMutateLayer(i);
    popColoredButton();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Mutate this layer");
    ImGui::EndDisabled();

    // Places the next row exactly 26 pixels below this one, whatever height the widgets took.
    ImGui::SetCursorScreenPos(ImVec2(rowStart.x, rowStart.y + 24 + 2));
    ImGui::PopID();
}

} // namespace

void DrawMutationLab()
{
    if (!g_showMutationLab)
        return;
    ImGui::SetNextWindowSize(ImVec2(KESTA_SIZE_LAB.w, KESTA_SIZE_LAB.h), ImGuiCond_FirstUseEver);
    // The flag pointer gives the window a close button that clears g_showMutationLab. Begin
    // returns false when the window is collapsed, yet End is still due; the style var is pushed
    // later, so this path has nothing to pop.
    if (!ImGui::Begin(KESTA_WIN_LAB, &g_showMutationLab)) {
        ImGui::End();
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);

    // Counted before the buttons run, so the totals printed near the bottom show this frame's
    // clicks one frame later. With 5 layers in use and 2 open, locked is 3.
    const int open = labOpenCount();
    const int locked = labLayersInUse() - open;
    const bool allLocked = open == 0;
    // Half the width less 4 pixels for the gap: 304 available gives two buttons of 150.
    const float w = (ImGui::GetContentRegionAvail().x - 4.0f) * 0.5f;

    ImGui::BeginDisabled(allLocked);
    pushColoredButton(0.204f, 0.827f, 0.6f, 0.18f, 0.35f, 0.55f);
    if (ImGui::Button("Randomize Unlocked", ImVec2(w, 26)))
        labRandomizeUnlocked();
    popColoredButton();
    ImGui::SameLine();
    pushColoredButton(0.961f, 0.62f, 0.043f, 0.15f, 0.3f, 0.5f);
    if (ImGui::Button("Mutate Unlocked", ImVec2(w, 26)))
        labMutateUnlocked();
    popColoredButton();
    ImGui::EndDisabled();

    // The free slots as they were before this frame's add.
    labClampNewCount();
    ImGui::BeginDisabled(layerCount >= MAX_LAYERS);
    pushColoredButton(0.024f, 0.714f, 0.831f, 0.12f, 0.25f, 0.45f);
    char addLabel[48];
    snprintf(addLabel, sizeof(addLabel), "+ %d Random Layers", g_labNewCount);
    if (ImGui::Button(addLabel, ImVec2(w, 26)))
        labAddRandomLayers();
    popColoredButton();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(w);
    // Drawn after the add button, so a new count reaches the button's label on the next frame,
    // once labClampNewCount has run.
    ImGui::SliderInt("##labNewCount", &g_labNewCount, 1, 8, "%d layers");

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::SetNextItemWidth(-1);
    char intensity[32];
    // The text passes through two format steps: snprintf turns the four percent signs into two,
    // and the slider turns those into one. Adding 0.5 rounds to the nearest percent before the
    // cast cuts the fraction.
    snprintf(intensity, sizeof(intensity), "Intensity: %d%%%%", (int)(g_mutateIntensity * 100.0f + 0.5f));
    ImGui::SliderFloat("##labIntensity", &g_mutateIntensity, 0.05f, 0.5f, intensity, ImGuiSliderFlags_AlwaysClamp);

    // The switches share a line while they fit; the rest go to the next.
    struct Keep {
        const char* label;
        bool* value;
    };
    const Keep keeps[4] = {{"Keep Types", &g_labKeepTypes},
                           {"Keep Blends", &g_labKeepBlends},
                           {"Keep Palettes", &g_labKeepPalettes},
                           {"Keep Colors", &g_labKeepColors}};
    for (int k = 0; k < 4; k++) {
        // The width passed on is that of the coming checkbox: the square box, the inner gap and
        // the label. The first one starts the line and needs no test.
        if (k > 0)
            cardSameLineOrWrap(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                               ImGui::CalcTextSize(keeps[k].label).x);
        ImGui::Checkbox(keeps[k].label, keeps[k].value);
    }

    ImGui::Spacing();
    ImGui::TextColored(TEXT_DIM, "Quick Shuffle (unlocked only):");
    // Four buttons and three gaps of 4 pixels: 412 available gives 100 for each.
    const float qw = (ImGui::GetContentRegionAvail().x - 12.0f) * 0.25f;
    ImGui::BeginDisabled(allLocked);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.12f, 0.12f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.2f, 0.2f, 0.3f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.28f, 0.28f, 0.4f, 1.0f));
    const char* const shuffles[] = {"Palettes", "Blends", "Freqs", "Types"};
    for (int k = 0; k < 4; k++) {
        if (k > 0)
            ImGui::SameLine();
        // The index is cast straight to LabShuffle, so the order of the labels above has to follow
        // the enum's values.
        if (ImGui::Button(shuffles[k], ImVec2(qw, 0)))
            labQuickShuffle((LabShuffle)k);
    }
    ImGui::PopStyleColor(3);
    ImGui::EndDisabled();

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // Writes the whole lock array, including slots that hold no layer at the moment.
    if (ImGui::SmallButton("Lock All"))
        for (int& l : g_labLocked)
            l = 1;
    ImGui::SameLine();
    if (ImGui::SmallButton("Unlock All"))
        for (int& l : g_labLocked)
            l = 0;
    ImGui::SameLine();
    ImGui::TextColored(TEXT_DIM, "%d locked  %d unlocked", locked, open);

    ImGui::Spacing();
    if (ImGui::BeginChild("LabLayers", ImVec2(0, 0), false)) {
        // The count is asked for again here, so a change made by the add button above is followed
        // in the same frame.
        for (int i = 0; i < labLayersInUse(); i++)
            drawLayerRow(i);
    }
    // EndChild is due even when BeginChild returned false, so it stands outside the if.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::End();
}
