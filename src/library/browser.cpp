// Library browser stand-in: the factory presets as a plain list (load or
// morph); the preset cards, user presets, quicksaves and packs come later.
#include "library/browser.h"

#include <imgui.h>

#include <cstdio>

#include "perform/morph.h"
#include "perform/timeline.h"
#include "scene/factory_presets.h"
#include "state/undo.h"

bool g_showLibraryBrowser = false;
std::string g_librarySelectedPack;
std::string g_libraryContextKey;

void DrawLibraryBrowser()
{
    if (!g_showLibraryBrowser)
        return;
    if (ImGui::Begin("\xef\x94\x98 Library Browser", &g_showLibraryBrowser)) {
        ImGui::TextColored(ImVec4(0.6f, 0.5f, 0.8f, 1.0f), "Factory Presets");
        ImGui::Separator();
        for (int i = 0; i < FACTORY_PRESET_COUNT; i++) {
            const FactoryPreset& p = FACTORY_PRESETS[i];
            ImGui::PushID(i);
            if (ImGui::SmallButton("Morph")) {
                MorphSnapshot s;
                if (factoryPresetToSnapshot(i, s)) {
                    pushUndoStateImmediate();
                    startMorph(s);
                    g_lastMorphTarget = s;
                    g_hasLastMorphTarget = true;
                }
            }
            ImGui::SameLine();
            if (ImGui::Selectable(p.name))
                applyPreset(i);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", p.description);
            // A preset drags onto the timeline as its key (no terminating zero).
            char key[32];
            const int keyLen = std::snprintf(key, sizeof key, "factory:%d", i);
            if (ImGui::BeginDragDropSource()) {
                ImGui::SetDragDropPayload("PRESET_KEY", key, (size_t)keyLen);
                ImGui::TextUnformatted(p.name);
                ImGui::EndDragDropSource();
            }
            if (g_showTimeline && ImGui::BeginPopupContextItem("##presetCtx")) {
                if (ImGui::MenuItem("Add to Timeline"))
                    tlAddBlock(key, g_timelinePosition, 5.0f);
                ImGui::EndPopup();
            }
            ImGui::PopID();
        }
        ImGui::Spacing();
        ImGui::TextDisabled("User presets, quicksaves and packs are not available in this build yet.");
    }
    ImGui::End();
}
