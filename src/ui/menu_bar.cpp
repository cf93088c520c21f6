// Main menu bar: File, Edit, View and Help.
#include "ui/menu_bar.h"

#include <SDL.h>

#include <imgui.h>

#include "app/toast.h"
#include "perform/timeline.h"
#include "render/shaders.h"
#include "state/undo.h"
#include "ui/panels.h"

static void postQuit()
{
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

void DrawMainMenuBar()
{
    if (!ImGui::BeginMainMenuBar())
        return;
    if (ImGui::BeginMenu("File")) {
        if (ImGui::MenuItem("Exit"))
            postQuit();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Edit")) {
        bool timeline = g_showTimeline && g_tlTimelineFocused;
        bool canUndo = timeline ? !g_tlUndoStack.empty() : !g_undoStack.empty();
        bool canRedo = timeline ? !g_tlRedoStack.empty() : !g_redoStack.empty();
        if (ImGui::MenuItem("Undo", "Ctrl+Z", false, canUndo)) {
            if (timeline)
                tlUndo();
            else
                undo();
        }
        if (ImGui::MenuItem("Redo", "Ctrl+Y", false, canRedo)) {
            if (timeline)
                tlRedo();
            else
                redo();
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Reload Shaders", "R")) {
            Uint32 t0 = SDL_GetTicks();
            reloadShaders();
            if (shaderError) {
                if (shaderErrorMsg[0])
                    Notify(shaderErrorMsg, NOTIFY_ERROR);
            } else {
                NotifyF(NOTIFY_SUCCESS, "Shaders reloaded (%ums)", (unsigned)(SDL_GetTicks() - t0));
            }
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("View")) {
        ImGui::MenuItem("Post FX", nullptr, &g_showPostFXPanel);
        ImGui::MenuItem("Control", nullptr, &g_showControlPanel);
        ImGui::MenuItem("Audio", nullptr, &g_showAudioPanel);
        ImGui::MenuItem("MIDI", nullptr, &g_showMidiPanel);
        ImGui::MenuItem("Library Browser", "L", &g_showLibraryBrowser);
        ImGui::MenuItem("Timeline", "F5", &g_showTimeline);
        ImGui::MenuItem("Cues", "F10", &g_showCuePanel);
        ImGui::MenuItem("Recording", "F11", &g_showRecordPanel);
        ImGui::MenuItem("Mutation Lab", nullptr, &g_showMutationLab);
        ImGui::MenuItem("Preferences", nullptr, &g_showPreferencesPanel);
        ImGui::Separator();
        ImGui::MenuItem("Hide Panels", "Tab", &g_uiCollapsed);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Help")) {
        ImGui::MenuItem("Keyboard Reference", nullptr, &g_showKeyboardRef);
        ImGui::MenuItem("Quick Overview", nullptr, &g_showQuickOverview);
        ImGui::MenuItem("About", nullptr, &g_showAbout);
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}
