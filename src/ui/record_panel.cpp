// The Recording window and the REC indicator.
#include "ui/record_panel.h"

#include <cmath>

#include <imgui.h>

#include "core/clock.h"
#include "perform/recorder.h"
#include "perform/screenshot.h"
#include "ui/window_names.h"

namespace {

// Draws the recording windows from the state in g_rec and hands clicks to recStart, recStop and
// takeScreenshot. The indicator and the panel test active first and finishing second, and the
// panel shows the last result only when neither holds. The setting combos write directly into
// g_rec and are drawn only while no take is active. Timer and pulse share elapsedSeconds: the red
// starts at 0.9 and swings between 0.8 and 1.0 about every 1.57 seconds.
ImVec4 pulsingRed(float e) { return ImVec4(0.8f + 0.2f * (sinf(4.0f * e) + 1.0f) / 2.0f, 0.1f, 0.1f, 1.0f); }

// Gives 0 when no take is active, so a startTime left from an earlier take is not counted from.
float elapsedSeconds() { return g_rec.active ? sceneClockSeconds() - g_rec.startTime : 0.0f; }

const ImVec4 FINISHING_COLOUR(0.85f, 0.65f, 0.25f, 1.0f); // a stopped take still being written

} // namespace

void DrawRecordIndicator()
{
    // Returns before Begin, so no End is owed on this path.
    if (!g_rec.active && !g_rec.finishing)
        return;
    // The SetNextWindow calls apply to the next Begin and so must come before it.
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowBgAlpha(0.7f);
    // NoFocusOnAppearing keeps the indicator from taking the keyboard focus when a take starts.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##RecIndicator", nullptr, flags)) {
        if (g_rec.active) {
            float e = elapsedSeconds();
            // Whole seconds, cut and not rounded: 125.9 gives 02:05. There is no hours field, so
            // 3725 seconds reads 62:05.
            int s = (int)e;
            ImGui::TextColored(pulsingRed(e), "REC %02d:%02d [%d]", s / 60, s % 60, g_rec.frameCount);
        } else {
            ImGui::TextColored(FINISHING_COLOUR, "Finishing the take [%d]", g_rec.frameCount);
        }
    }
    // ImGui wants End for every Begin, whatever Begin returned, so it stands outside the if.
    ImGui::End();
}

// Tests neither active nor finishing: the caller decides when this window is due.
void DrawRecordFinishingAtQuit()
{
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's middle, not its corner, on the point, so it stays centred
    // as it resizes to its text. The viewport position is added because ImGui's coordinates need
    // not start at the main window's corner.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##RecFinishingAtQuit", nullptr, flags)) {
        if (g_rec.leftUnfinished) {
            ImGui::TextColored(FINISHING_COLOUR, "The take does not finish (%d frames)", g_rec.frameCount);
            ImGui::TextUnformatted("KESTA closes without it: the recording may be short.");
        } else {
            ImGui::TextColored(FINISHING_COLOUR, "Finishing the take (%d frames)", g_rec.frameCount);
            ImGui::TextUnformatted("KESTA closes once the take is written.");
        }
    }
    ImGui::End();
}

void DrawRecordPanel()
{
    if (!g_showRecordPanel)
        return;
    // The close button clears g_showRecordPanel through the pointer and does nothing else, so a
    // running take goes on. Begin returns false for a collapsed window, which still needs its End.
    if (!ImGui::Begin(KESTA_WIN_RECORDING, &g_showRecordPanel)) {
        ImGui::End();
        return;
    }
    // Measured before any item is placed, so that the large buttons span the whole content width.
    const float fullW = ImGui::GetContentRegionAvail().x;
    if (g_rec.active) {
        float e = elapsedSeconds();
        int s = (int)e;
        ImGui::TextColored(pulsingRed(e), "REC");
        ImGui::SameLine();
        ImGui::Text("%02d:%02d  |  %d frames  |  %dx%d", s / 60, s % 60, g_rec.frameCount, g_rec.targetWidth,
                    g_rec.targetHeight);
        // Mode 1 is the second row of the Mode combo below; the two must keep the same order.
        if (g_rec.mode == 1)
            ImGui::TextColored(ImVec4(0.5f, 0.4f, 0.7f, 1.0f), "Ghost Mode Active");
        // Read once, so that the test and the printed number agree even if the count changes in
        // between.
        int pending = g_rec.pendingPngWrites.load();
        if (g_rec.output == 0 && pending > 0)
            ImGui::TextColored(ImVec4(0.7f, 0.5f, 0.2f, 1.0f), "PNG writes pending: %d", pending);
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.5f, 0.1f, 0.1f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.65f, 0.15f, 0.15f, 1.0f));
        if (ImGui::Button("Stop Recording (F9)", ImVec2(fullW, 35)) && g_rec.active)
            recStop();
        // recStop may already have cleared active, but the pop belongs to the branch chosen at the
        // top, so both colours still come off. The settings appear on the next frame.
        ImGui::PopStyleColor(2);
    } else {
        ImGui::TextColored(ImVec4(0.6f, 0.5f, 0.8f, 1.0f), "Record Settings");
        ImGui::Separator();
        const char* modes[] = {"Straight", "Ghost (Fullscreen)"};
        ImGui::Combo("Mode", &g_rec.mode, modes, 2);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Straight: record viewport as-is\nGhost: borderless fullscreen, clean output");
        const char* presets[] = {"Viewport (current)", "720p (1280x720)", "1080p (1920x1080)", "4K (3840x2160)"};
        // Stores the row number itself, so reordering these names would change what a stored
        // preset means.
        ImGui::Combo("Resolution", &g_rec.resolutionPreset, presets, 4);
        const char* rates[] = {"24", "30", "60"};
        // A rate other than 24 or 60 is shown as 30, and the stored value changes only when a row
        // is picked.
        int rateIdx = g_rec.fps == 24 ? 0 : (g_rec.fps == 60 ? 2 : 1);
        if (ImGui::Combo("FPS", &rateIdx, rates, 3))
            g_rec.fps = rateIdx == 0 ? 24 : (rateIdx == 2 ? 60 : 30);
        if (g_rec.ffmpegAvailable) {
            ImGui::TextColored(ImVec4(0.3f, 0.7f, 0.3f, 1.0f), "FFmpeg: Available (MP4 output)");
        } else {
            ImGui::TextColored(ImVec4(0.7f, 0.5f, 0.2f, 1.0f), "FFmpeg: Not found (PNG sequence fallback)");
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Install FFmpeg and add to PATH for direct MP4 recording");
        }
        // A take still being written comes before the result text, so an older result is not shown
        // beside it.
        if (g_rec.finishing)
            ImGui::TextColored(FINISHING_COLOUR, "Finishing the last take (%d frames)...", g_rec.frameCount);
        else if (!g_rec.lastResult.empty())
            ImGui::TextColored(g_rec.lastResultOk ? ImVec4(0.3f, 0.7f, 0.3f, 1.0f) : ImVec4(0.85f, 0.3f, 0.3f, 1.0f),
                               "%s", g_rec.lastResult.c_str());
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.6f, 0.15f, 0.15f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.75f, 0.2f, 0.2f, 1.0f));
        ImGui::BeginDisabled(g_rec.finishing); // (a new take waits for the last one)
        if (ImGui::Button("Start Recording (F9)", ImVec2(fullW, 35)))
            recStart();
        // Called whatever finishing was, since each BeginDisabled needs its EndDisabled even when
        // it was passed false.
        ImGui::EndDisabled();
        ImGui::PopStyleColor(2);
    }
    ImGui::Separator();
    // Outside both branches, so a screenshot can also be taken during a take.
    if (ImGui::Button("Screenshot (F12)", ImVec2(fullW, 0)))
        takeScreenshot();
    // The message stays for 3 seconds of the scene clock: one stamped at 10.0 is gone at 13.0. The
    // stamp must come from that same clock.
    if (!g_lastScreenshotMsg.empty() && sceneClockSeconds() - g_lastScreenshotMsgTime < 3.0f)
        ImGui::TextColored(g_lastScreenshotOk ? ImVec4(0.3f, 0.7f, 0.3f, 1.0f) : ImVec4(0.85f, 0.3f, 0.3f, 1.0f), "%s",
                           g_lastScreenshotMsg.c_str());
    ImGui::End();
}
