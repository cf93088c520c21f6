// Cue slots: ten stored scenes, recalled with a morph or at once.
#include "perform/cues.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "perform/morph.h"

CueSlot g_cueSlots[CUE_SLOT_COUNT];
int g_lastRecalledCue = -1;
bool g_showCuePanel = false;

void cueInit()
{
    for (CueSlot& c : g_cueSlots) {
        c.occupied = false;
        c.name[0] = 0;
        c.storeTime = 0.0f;
    }
}

void cueStore(int slot)
{
    if (slot < 0 || slot >= CUE_SLOT_COUNT)
        return;
    CueSlot& c = g_cueSlots[slot];
    snapshotMorphSource(c.snapshot);
    c.occupied = true;
    c.storeTime = (float)SDL_GetTicks() / 1000.0f;
    if (!c.name[0])
        snprintf(c.name, sizeof(c.name), "Cue %d", slot);
}

void cueClear(int slot)
{
    if (slot < 0 || slot >= CUE_SLOT_COUNT)
        return;
    g_cueSlots[slot].occupied = false;
    g_cueSlots[slot].name[0] = 0;
}

void cueClearAll()
{
    for (int i = 0; i < CUE_SLOT_COUNT; i++)
        cueClear(i);
}

void cueRecall(int slot, bool instant)
{
    if (slot < 0 || slot >= CUE_SLOT_COUNT || !g_cueSlots[slot].occupied)
        return;
    g_lastRecalledCue = slot;
    if (instant)
        morphApplyScene(g_cueSlots[slot].snapshot);
    else
        startMorph(g_cueSlots[slot].snapshot);
    g_lastMorphTarget = g_cueSlots[slot].snapshot;
    g_hasLastMorphTarget = true;
}

void DrawCuePanel()
{
    if (!g_showCuePanel)
        return;
    if (ImGui::Begin("Cues", &g_showCuePanel, ImGuiWindowFlags_NoScrollbar)) {
        ImGui::TextUnformatted("Cue Slots");
        ImGui::Separator();
        for (int i = 0; i < CUE_SLOT_COUNT; i++) {
            const CueSlot& c = g_cueSlots[i];
            char label[96];
            if (c.occupied)
                snprintf(label, sizeof(label), "%d\n%s##cue%d", i, c.name, i);
            else
                snprintf(label, sizeof(label), "%d\n---##cue%d", i, i);
            if (i > 0)
                ImGui::SameLine();
            if (ImGui::Button(label, ImVec2(60, 40)) && c.occupied)
                cueRecall(i, false);
        }
    }
    ImGui::End();
}
