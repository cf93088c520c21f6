// Help windows: keyboard reference, about and quick overview.
#include "ui/help.h"

#include <imgui.h>

#include "app/frame_loop.h"
#include "ui/panels.h"

struct KeyHelp {
    const char* key;
    const char* action;
};

static const KeyHelp KEY_HELP[] = {
    {"Tab", "Hide / show panels"},       {"Space", "Pause / resume"},
    {"+ / -", "Zoom in / out"},           {"0", "Reset view"},
    {"Arrows", "Pan"},                    {"[ / ]", "Gain down / up"},
    {"A", "Automatic zoom"},              {"T", "Tap tempo"},
    {"B", "Tempo sync"},                  {"L", "Library browser"},
    {"F3", "Debug overlay"},              {"F5", "Timeline"},
    {"F7", "A/B compare"},                {"F9", "Record"},
    {"F10 / F11", "Cues / Recording"},    {"F12", "Screenshot"},
    {"Ctrl+Z / Ctrl+Y", "Undo / Redo"},   {"Ctrl+S", "Quick save"},
};

void DrawKeyboardReference()
{
    if (ImGui::Begin(KESTA_WIN_KEYS, &g_showKeyboardRef)) {
        for (const KeyHelp& k : KEY_HELP) {
            ImGui::TextUnformatted(k.key);
            ImGui::SameLine(140);
            ImGui::TextUnformatted(k.action);
        }
    }
    ImGui::End();
}

void DrawAboutWindow()
{
    if (ImGui::Begin(KESTA_WIN_ABOUT, &g_showAbout)) {
        ImGui::TextUnformatted("KESTA v1.1 beta");
        ImGui::TextUnformatted("Visual Synthesis Engine");
    }
    ImGui::End();
}

void DrawQuickOverview()
{
    if (ImGui::Begin(KESTA_WIN_OVERVIEW, &g_showQuickOverview)) {
        ImGui::TextWrapped("Stack up to 16 layers of patterns in the Layers panel; each layer "
                           "blends onto the ones below it. Post FX shapes the final picture.");
    }
    ImGui::End();
}
