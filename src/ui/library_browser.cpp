// Library browser window.
#include "ui/library_browser.h"

#include <imgui.h>

#include "library/browser.h"
#include "library/preset_keys.h"
#include "perform/timeline.h"

void DrawPresetCard(const std::string& key, float, float, bool)
{
    ImGui::PushID(key.c_str());
    if (ImGui::SmallButton("Morph"))
        morphToPresetKey(key);
    ImGui::SameLine();
    if (ImGui::Selectable(getPresetDisplayName(key).c_str()))
        loadPresetKey(key);
    if (ImGui::BeginDragDropSource()) {
        ImGui::SetDragDropPayload("PRESET_KEY", key.data(), key.size());
        ImGui::TextUnformatted(getPresetDisplayName(key).c_str());
        ImGui::EndDragDropSource();
    }
    ImGui::PopID();
}

void DrawLibraryBrowser()
{
    if (!g_showLibraryBrowser)
        return;
    if (ImGui::Begin("\xef\x94\x98 Library Browser", &g_showLibraryBrowser)) {
        static std::vector<std::string> keys;
        libraryShownKeys(keys);
        for (const std::string& k : keys)
            DrawPresetCard(k, 140, 110, false);
    }
    ImGui::End();
}
