// Recorder stand-in: the recorder state and windows exist; starting a
// recording says that recording is not available in this build yet.
#include "perform/recorder.h"

#include <imgui.h>

#include "app/toast.h"

RecorderState g_rec;
bool g_showRecordPanel = false;

void recInit()
{
    g_rec.active = false;
    g_rec.mode = 0;
    g_rec.output = 1;
    g_rec.resolutionPreset = 2;
    g_rec.fps = 30;
    g_rec.frameCount = 0;
    g_rec.ffmpegPipe = nullptr;
    g_rec.ffmpegAvailable = true;
    g_rec.ghostActive = false;
    g_rec.pendingPngWrites = 0;
}

void recStart()
{
    if (g_rec.active)
        return;
    Notify("Recording is not available in this build yet", NOTIFY_WARNING);
}

void recStop()
{
    if (!g_rec.active)
        return;
    g_rec.active = false;
    g_rec.ghostActive = false;
}

void recCaptureFrame()
{
    if (!g_rec.active)
        return;
}

void DrawRecordIndicator() {}

void DrawRecordPanel()
{
    if (!g_showRecordPanel)
        return;
    if (ImGui::Begin("Recording", &g_showRecordPanel)) {
        ImGui::TextUnformatted("Not recording.");
        ImGui::TextDisabled("Recording is not available in this build yet.");
    }
    ImGui::End();
}
