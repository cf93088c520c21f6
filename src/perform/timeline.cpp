// Timeline stand-in: the model's globals and the panel frame; block editing
// and playback are not available yet.
#include "perform/timeline.h"

#include <imgui.h>

#include "app/toast.h"
#include "input/audio.h"
#include "perform/morph.h"

std::vector<TimelineBlock> g_timelineBlocks;
int g_timelineBlockCount = 0;
int g_timelineSelectedBlock = -1;
int g_timelineNextId = 1;
float g_timelineDuration = 30.0f;
float g_timelinePosition = 0.0f;
bool g_timelinePlaying = false;
bool g_timelineLoop = true;
int g_tlCurrentBlockId = -1;
bool g_tlTimelineFocused = false;
bool g_tlClipboardValid = false;
bool g_tlWaveformDirty = false;
bool g_showTimeline = false;
std::deque<TimelineSnapshot> g_tlUndoStack;
std::deque<TimelineSnapshot> g_tlRedoStack;
std::string g_timelineDir = "timelines";

void processTimeline(float dt)
{
    (void)dt;
    if (!g_timelinePlaying || g_timelineBlocks.empty())
        return;
}

// Timeline sync of the audio file (the audio window's "Sync playback").
extern bool g_tlAudioSync;

void tlTogglePlayback()
{
    g_timelinePlaying = !g_timelinePlaying;
    const bool audioFollows = g_tlAudioSync && g_audio.sourceMode == 1;
    if (g_timelinePlaying) {
        g_tlCurrentBlockId = -1;
        morphStop(); // a running morph stops where it is
        if (audioFollows) {
            audioSeek(g_timelinePosition);
            audioResume();
        }
    } else if (audioFollows) {
        audioPause();
    }
}

void tlUndo() {}
void tlRedo() {}
void tlCopySelected() {}
void tlDuplicateSelected() {}
void tlPaste() {}
void tlDeleteSelected() {}

void tlAddCurrentSnapshot()
{
    Notify("Timeline editing is not available in this build yet", NOTIFY_WARNING);
}

void DrawTimelinePanel()
{
    if (!g_showTimeline)
        return;
    if (ImGui::Begin("\xee\x8a\x9c Timeline", &g_showTimeline)) {
        g_tlTimelineFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
        ImGui::TextDisabled("The timeline is not available in this build yet.");
    } else {
        g_tlTimelineFocused = false;
    }
    ImGui::End();
}
