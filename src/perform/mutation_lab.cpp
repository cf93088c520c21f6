// Mutation Lab: variations of the unlocked layers.
#include "perform/mutation_lab.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/window_names.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/random.h"
#include "state/randomize.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "ui/icons.h"
#include "ui/layer_card_parts.h"

int g_labNewCount = 3;
int g_labLocked[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
bool g_showMutationLab = false;

namespace {

int layersInUse() { return layerCount < 0 ? 0 : (layerCount > MAX_LAYERS ? MAX_LAYERS : layerCount); }
bool isOpen(int i) { return i >= 0 && i < MAX_LAYERS && g_labLocked[i] == 0; }

// Every changing action starts the same way: one undo entry, then a seed
// from the program's millisecond clock (plus a per-row offset).
void beginAction(unsigned offset = 0)
{
    pushUndoStateImmediate();
    kestaSrand(sceneClockMs() + offset);
}

} // namespace

int labOpenCount()
{
    int open = 0;
    for (int i = 0; i < layersInUse(); i++)
        open += isOpen(i) ? 1 : 0;
    return open;
}

bool labAllLocked() { return labOpenCount() == 0; }

void labRandomizeUnlocked()
{
    if (labAllLocked())
        return;
    beginAction();
    bool first = true;
    for (int i = 0; i < layersInUse(); i++) {
        if (!isOpen(i))
            continue;
        randomizeLayer(i, first);
        first = false;
    }
    ensureVisibility();
}

void labMutateUnlocked()
{
    if (labAllLocked())
        return;
    beginAction();
    for (int i = 0; i < layersInUse(); i++)
        if (isOpen(i) && layers[i].enabled)
            mutateLayer(i);
    ensureVisibility();
}

void labAddRandomLayers()
{
    if (layerCount >= MAX_LAYERS)
        return;
    beginAction();
    int count = layersInUse();
    int k = g_labNewCount < MAX_LAYERS - count ? g_labNewCount : MAX_LAYERS - count;
    for (int n = 0; n < k; n++) {
        initDefaultLayer(count);
        randomizeLayer(count, false);
        g_labLocked[count] = 0;
        count++;
        layerCount = count;
    }
    ensureVisibility();
}

void labQuickShuffle(LabShuffle what)
{
    if (labAllLocked())
        return;
    beginAction();
    for (int i = 0; i < layersInUse(); i++) {
        LayerState& L = layers[i];
        if (!isOpen(i) || !L.enabled)
            continue;
        switch (what) {
        case LAB_SHUFFLE_PALETTES:
            L.fractalPalette = kestaRand() % 52 + 1;
            L.paletteSpan = 1.0f + 14.0f * kestaRandUnit();
            L.paletteCycle = -0.3f + 0.6f * kestaRandUnit();
            break;
        case LAB_SHUFFLE_BLENDS:
            if (i == 0) {
                L.blendMode = 0;
            } else {
                int r = kestaRand() % 10;
                L.blendMode = r <= 3 ? 0 : (r <= 5 ? 1 : (r == 6 ? 2 : 3 + kestaRand() % 5));
            }
            break;
        case LAB_SHUFFLE_FREQS:
            L.freq = (L.type >= 20 && L.type <= 25) ? 1.0f + 4.0f * kestaRandUnit() : 1.0f + 14.0f * kestaRandUnit();
            L.amp = 0.5f + kestaRandUnit();
            break;
        case LAB_SHUFFLE_TYPES: L.type = RAND_SAFE_TYPES[kestaRand() % RAND_SAFE_TYPE_COUNT]; break;
        }
        syncLayerToUBO(i);
    }
    ensureVisibility();
}

void labRandomizeLayer(int i)
{
    if (!isOpen(i) || i >= layersInUse())
        return;
    beginAction(37u * (unsigned)i);
    randomizeLayer(i, i == 0);
    ensureVisibility();
}

void labMutateLayer(int i)
{
    if (!isOpen(i) || i >= layersInUse())
        return;
    beginAction(53u * (unsigned)i);
    if (layers[i].enabled)
        mutateLayer(i);
    ensureVisibility();
}

void labClampNewCount()
{
    int freeSlots = MAX_LAYERS - layersInUse();
    if (freeSlots >= 1 && g_labNewCount > freeSlots)
        g_labNewCount = freeSlots;
    if (g_labNewCount < 1)
        g_labNewCount = 1;
}

// ---- the window ------------------------------------------------------------------------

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
void popColoredButton() { ImGui::PopStyleColor(4); }

void drawLayerRow(int i)
{
    LayerState& L = layers[i];
    const bool open = isOpen(i);
    ImGui::PushID(i + 1000);
    ImVec2 rowStart = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    dl->AddRectFilled(rowStart, ImVec2(right, rowStart.y + 24),
                      ImGui::GetColorU32(open ? ImVec4(0.1f, 0.1f, 0.16f, 0.8f) : ImVec4(0.05f, 0.05f, 0.07f, 0.6f)), 3.0f);

    ImGui::PushStyleColor(ImGuiCol_Text, open ? ImVec4(0.961f, 0.62f, 0.043f, 1.0f) : TEXT_DIM);
    if (ImGui::SmallButton(open ? "Open" : "Lock"))
        g_labLocked[i] = g_labLocked[i] == 0 ? 1 : 0;
    ImGui::PopStyleColor();

    ImGui::SameLine();
    char label[32];
    snprintf(label, sizeof(label), "%s##en%d", L.enabled ? "On" : "--", i);
    ImGui::PushStyleColor(ImGuiCol_Text, L.enabled ? ImVec4(0.204f, 0.827f, 0.6f, 1.0f) : ImVec4(0.4f, 0.4f, 0.4f, 1.0f));
    if (ImGui::SmallButton(label)) {
        L.enabled = !L.enabled;
        syncLayerToUBO(i);
    }
    ImGui::PopStyleColor();

    ImGui::SameLine();
    ImGui::TextColored(open ? ImVec4(0.91f, 0.91f, 0.937f, 1.0f) : TEXT_DIM, "%d: %s", i + 1,
                       patternDisplayName(L.type));
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(0.5f, 0.5f, 0.6f, 1.0f), "[%s]", blendModeName(L.blendMode));

    float buttonsX = ImGui::GetWindowContentRegionMax().x - 58.0f;
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() < buttonsX)
        ImGui::SetCursorPosX(buttonsX);
    ImGui::BeginDisabled(!open);
    pushColoredButton(0.204f, 0.827f, 0.6f, 0.12f, 0.3f, 0.5f);
    snprintf(label, sizeof(label), "R##r%d", i);
    if (ImGui::SmallButton(label))
        labRandomizeLayer(i);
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

    ImGui::SetCursorScreenPos(ImVec2(rowStart.x, rowStart.y + 24 + 2));
    ImGui::PopID();
}

} // namespace

void DrawMutationLab()
{
    if (!g_showMutationLab)
        return;
    ImGui::SetNextWindowSize(ImVec2(340, 520), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin(KESTA_WIN_LAB, &g_showMutationLab)) {
        ImGui::End();
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);

    const int open = labOpenCount();
    const int locked = layersInUse() - open;
    const bool allLocked = open == 0;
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
    ImGui::SliderInt("##labNewCount", &g_labNewCount, 1, 8, "%d layers");

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::SetNextItemWidth(-1);
    char intensity[32];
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
        if (k > 0)
            cardSameLineOrWrap(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                               ImGui::CalcTextSize(keeps[k].label).x);
        ImGui::Checkbox(keeps[k].label, keeps[k].value);
    }

    ImGui::Spacing();
    ImGui::TextColored(TEXT_DIM, "Quick Shuffle (unlocked only):");
    const float qw = (ImGui::GetContentRegionAvail().x - 12.0f) * 0.25f;
    ImGui::BeginDisabled(allLocked);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.12f, 0.12f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.2f, 0.2f, 0.3f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.28f, 0.28f, 0.4f, 1.0f));
    const char* const shuffles[] = {"Palettes", "Blends", "Freqs", "Types"};
    for (int k = 0; k < 4; k++) {
        if (k > 0)
            ImGui::SameLine();
        if (ImGui::Button(shuffles[k], ImVec2(qw, 0)))
            labQuickShuffle((LabShuffle)k);
    }
    ImGui::PopStyleColor(3);
    ImGui::EndDisabled();

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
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
        for (int i = 0; i < layersInUse(); i++)
            drawLayerRow(i);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::End();
}
