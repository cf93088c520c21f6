// Preferences window contents: fonts and start-up options.
#include "ui/preferences.h"

#include <GL/glew.h>
#include <cstdio>

#include <imgui.h>

#include "engines/msdf_text.h"
#include "scene/settings.h"
#include "ui/debug_overlay.h"

static void reloadFonts()
{
    for (int i = 0; i < MSDF_MAX_FONTS; i++) {
        if (g_msdfFonts[i].atlasTexture != 0)
            glDeleteTextures(1, &g_msdfFonts[i].atlasTexture);
        g_msdfFonts[i] = MsdfFont();
    }
    g_useMSDF = false;
    scanFontFolder();
    saveAppSettings();
}

void DrawPreferencesPanel()
{
    ImGui::Checkbox("Use MSDF Fonts", &g_useMSDF);
    static char dirBuf[512];
    static bool editing = false;
    if (!editing)
        snprintf(dirBuf, sizeof(dirBuf), "%s", g_fontDir.c_str());
    ImGui::InputText("##fontdir", dirBuf, sizeof(dirBuf));
    editing = ImGui::IsItemActive();
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        g_fontDir = dirBuf;
        saveAppSettings();
    }
    ImGui::SameLine();
    if (ImGui::Button("Reload"))
        reloadFonts();
    ImGui::Separator();
    ImGui::Checkbox("Warm up shaders on start-up", &g_warmupShadersOnStartup);
    ImGui::Checkbox("Auto quality", &autoQuality);
}
