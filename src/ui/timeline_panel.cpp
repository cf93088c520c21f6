// The Timeline window: toolbar, popups, status line and the block context
// menu. The track below the toolbar is in timeline_track.cpp.
#include "ui/timeline_panel.h"

#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ui/window_names.h"
#include "core/toast.h"
#include "input/audio.h"
#include "input/song_analysis.h"
#include "input/tempo.h"
#include "perform/morph.h"
#include "perform/timeline.h"
#include "perform/timeline_load.h"
#include "platform/platform.h"
#include "scene/factory_presets.h"
#include "scene/presets.h"
#include "state/undo.h"

// Draws the Timeline window frame by frame and records in s_frame where its controls landed.
// DrawTimelinePanel resets that record, polls for a finished file load, then runs the toolbar
// groups, the popups, the status line and the track in that order. A toolbar button opens its
// popup by name, and the matching popup function draws it later in the same frame and window.
// Settings live in globals shared with the track, so a click takes effect for everything drawn
// after it. Messages go through status() and run out in drawStatus().
float g_tlLastAudioDuration = 0.0f;
std::string g_tlLastMsg;
float g_tlLastMsgTime = 0.0f;

// Value-initialised at the start of each DrawTimelinePanel call, so a centre of (0, 0) or a false
// flag means that control was not drawn in that frame. Between calls it holds the last frame's
// result.
static TimelinePanelFrame s_frame;
const TimelinePanelFrame& tlPanelLastFrame() { return s_frame; }
TimelinePanelFrame& tlPanelFrameDrawing() { return s_frame; }

// The load popup's row waiting for the performer to confirm its deletion.
static std::string s_deletePending;

namespace {

const ImVec4 SEPARATOR_COLOR(0.3f, 0.3f, 0.4f, 1.0f);
const ImVec4 TIME_COLOR(0.2f, 0.83f, 0.6f, 1.0f);
const ImVec4 OFF_COLOR(0.4f, 0.4f, 0.5f, 1.0f);
const ImVec4 AMBER(0.98f, 0.75f, 0.14f, 1.0f);
const ImVec4 VIOLET(0.55f, 0.35f, 0.85f, 1.0f);
const ImVec4 RED_TEXT(1.0f, 0.3f, 0.3f, 1.0f);

// Looks at the item submitted last, so it must directly follow its widget. The text passes through
// "%s", so a percent sign in it is not read as a format.
void tooltip(const char* text)
{
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

// Screen centre of the item submitted last: a rectangle from (10, 20) to (40, 44) gives (25, 32).
// Call it before the next widget replaces that rectangle.
ImVec2 itemCenter()
{
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

// The "|" between two groups of the toolbar, on the same line when the next
// group (about groupWidth pixels) still fits in the window; otherwise the
// group starts a new line, so a narrow window keeps every control reachable.
void separator(float groupWidth)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    // Where the next group would start: past a spacing, the bar and another spacing. With the last
    // item ending at 500, a spacing of 8 and a bar 7 wide this is 523. A group of 100 pixels then
    // passes a limit of 600, so the function returns without SameLine and the group falls onto a
    // new line.
    const float right = ImGui::GetItemRectMax().x + 2.0f * style.ItemSpacing.x + ImGui::CalcTextSize("|").x;
    // The content region is relative to the window, while item rectangles are in screen pixels,
    // hence the window position added.
    const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (right + groupWidth > limit)
        return;
    ImGui::SameLine();
    ImGui::TextColored(SEPARATOR_COLOR, "|");
    ImGui::SameLine();
}

// Width of a group of buttons with these labels and extra pixels of fixed
// widths.
float groupWidth(std::initializer_list<const char*> labels, float extra)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    // Each label costs its text, the padding on both sides and one spacing. A 28-pixel label with
    // padding 4 and spacing 8 counts 44. The spacing after the last label is counted too, so the
    // estimate errs on the wide side.
    float w = extra;
    for (const char* l : labels)
        w += ImGui::CalcTextSize(l).x + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
    return w;
}

// Replaces any message still showing and restarts its countdown. The time is spent in drawStatus,
// so it runs while the line is drawn and not while a load shows its progress bar.
void status(const std::string& text, float seconds)
{
    g_tlLastMsg = text;
    g_tlLastMsgTime = seconds;
}

bool audioFile() { return g_audio.sourceMode == 1; }
// The sync flag can stay set while another source is in use, so both conditions are needed before
// a rewind may seek the audio.
bool audioFollows() { return g_tlAudioSync && audioFile(); }

// A small button whose text colour shows a flag.
bool flagButton(const char* label, bool on, const ImVec4& onColor)
{
    // The caller flips the flag after the click is returned, so the new colour shows from the next
    // frame. The push and pop enclose just this button and leave later widgets their own colour.
    ImGui::PushStyleColor(ImGuiCol_Text, on ? onColor : OFF_COLOR);
    bool clicked = ImGui::SmallButton(label);
    ImGui::PopStyleColor();
    return clicked;
}

// ---- toolbar --------------------------------------------------------------------------

void drawTransport()
{
    if (ImGui::Button(g_timelinePlaying ? "||" : ">", ImVec2(30, 0)))
        tlTogglePlayback();
    s_frame.play = itemCenter();
    tooltip("Play / Pause (F6)");
    ImGui::SameLine();
    if (ImGui::Button("|<", ImVec2(30, 0))) {
        // Moving the playhead by hand makes the current block id stale, so it goes back to -1 as
        // it does when scrubbing. A followed audio file is moved along, otherwise sound and
        // timeline would run apart.
        g_timelinePosition = 0.0f;
        g_tlCurrentBlockId = -1;
        if (audioFollows())
            audioSeek(0.0f);
    }
    s_frame.rewind = itemCenter();
    tooltip("Rewind");
    separator(groupWidth({"0:00.00"}, 60.0f));
    float pos = g_timelinePosition > 0.0f ? g_timelinePosition : 0.0f;
    // 75.5 seconds split into 1 minute and a rest of 15.5, printed as 1:15.50. A negative position
    // was raised to zero above.
    int minutes = (int)(pos / 60.0f);
    ImGui::TextColored(TIME_COLOR, "%d:%05.2f", minutes, pos - 60.0f * (float)minutes);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    // The field edits whole seconds, but the global is written just when the field reports a
    // change. A fitted length of 183.6 therefore keeps its fraction until someone drags the field.
    int seconds = (int)g_timelineDuration;
    // The limits bind dragging, but a number typed into the field can lie below them, so the
    // minimum is applied again: a typed 2 becomes 5.
    if (ImGui::DragInt("##dur", &seconds, 1.0f, 5, 3600, "%ds"))
        g_timelineDuration = (float)(seconds < 5 ? 5 : seconds);
    s_frame.duration = itemCenter();
    tooltip("Timeline duration");
}

void drawGridAndDefaults()
{
    separator(groupWidth({"Snap", "Loop"}, 2.0f * ImGui::GetFrameHeight()));
    ImGui::Checkbox("Snap", &g_timelineSnapToGrid);
    s_frame.snap = itemCenter();
    if (ImGui::IsItemHovered()) {
        if (g_bpmEnabled)
            ImGui::SetTooltip("Snap to beat grid (%.0f BPM)", g_bpm);
        else
            ImGui::SetTooltip("Snap to %.1fs grid", g_timelineSnapInterval);
    }
    ImGui::SameLine();
    ImGui::Checkbox("Loop", &g_timelineLoop);
    s_frame.loop = itemCenter();
    tooltip("Loop playback at end of timeline");
    separator(groupWidth({"Morph", "All"}, 50.0f));
    if (flagButton(g_tlDefaultMorphEnabled ? "Morph" : "Cut", g_tlDefaultMorphEnabled, AMBER))
        g_tlDefaultMorphEnabled = !g_tlDefaultMorphEnabled;
    s_frame.morphDefault = itemCenter();
    tooltip(g_tlDefaultMorphEnabled
                ? "Default: Morph transitions (click to switch to Cut)\nNew blocks will morph between presets"
                : "Default: Hard cuts (click to switch to Morph)\nNew blocks will cut instantly");
    // In Cut mode the length has no use and the field disappears; its recorded centre then stays
    // at zero.
    if (g_tlDefaultMorphEnabled) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(50);
        ImGui::DragFloat("##defMorphDur", &g_tlDefaultMorphDuration, 0.1f, 0.1f, 30.0f, "%.1fs");
        s_frame.morphDefaultDuration = itemCenter();
        tooltip("Default morph duration for new blocks");
    }
    // Without blocks there is nothing to apply. OpenPopup just marks the popup as open;
    // drawApplyAllPopup must run in the same window and ID scope to find it.
    if (!g_timelineBlocks.empty()) {
        ImGui::SameLine();
        if (ImGui::SmallButton("All"))
            ImGui::OpenPopup("##tlApplyAllMorph");
        s_frame.applyAll = itemCenter();
        tooltip("Apply current morph/cut setting to all blocks");
    }
}

void drawAudioCoupling()
{
    // For other sources nothing below runs, so neither the refit nor the Fit button touches a
    // length set by hand.
    if (!audioFile())
        return;
    ImGui::SameLine();
    ImGui::Checkbox("Sync", &g_tlAudioSync);
    s_frame.sync = itemCenter();
    tooltip("Sync timeline with audio playback");
    const float fileDuration = g_audio.duration;
    if (fileDuration > 0.0f) {
        // A newly loaded file of another length refits the timeline once.
        if (std::fabs(fileDuration - g_tlLastAudioDuration) > 1.0f) {
            // The test compares with the length last fitted, not with the timeline. After a
            // 180-second file both values are 180; if the performer then sets 200, the difference
            // to the remembered value is still 0, so the edit stays. The waveform follows the time
            // axis and must be rebuilt for the new scale.
            g_timelineDuration = fileDuration;
            g_tlLastAudioDuration = fileDuration;
            g_tlWaveformDirty = true;
        }
        // The way back after the length was changed by hand: 200 against a 180-second file shows
        // the button, 180.3 does not.
        if (std::fabs(g_timelineDuration - fileDuration) > 0.5f) {
            s_frame.fitShown = true;
            ImGui::SameLine();
            if (ImGui::SmallButton("Fit")) {
                g_timelineDuration = fileDuration;
                g_tlWaveformDirty = true;
            }
            s_frame.fit = itemCenter();
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Set timeline duration to audio length (%.0fs)", fileDuration);
        }
    }
    if (g_analysis.ready) {
        s_frame.analysisToggles = true;
        separator(groupWidth({"B", "M", "H", "Bt"}, 0.0f));
        struct Toggle {
            const char* label;
            bool* flag;
            ImVec4 color;
            const char* tip;
        } const TOGGLES[] = {
            {"B##anal", &g_tlShowAnalysisBass, ImVec4(0.55f, 0.36f, 0.96f, 1.0f), "Bass energy curve"},
            {"M##anal", &g_tlShowAnalysisMid, ImVec4(0.86f, 0.71f, 0.2f, 1.0f), "Mid frequency energy"},
            {"H##anal", &g_tlShowAnalysisHigh, ImVec4(0.24f, 0.71f, 0.86f, 1.0f), "High frequency energy"},
            {"Bt##anal", &g_tlShowAnalysisBeats, AMBER, nullptr},
        };
        // The flags are reached through pointers, and the track reads the same globals later in
        // this frame. The separator has already placed the first button, so SameLine starts with
        // the second. The beat entry has no fixed tip because its text carries the measured tempo.
        for (int i = 0; i < 4; i++) {
            const Toggle& t = TOGGLES[i];
            if (i > 0)
                ImGui::SameLine();
            if (flagButton(t.label, *t.flag, t.color))
                *t.flag = !*t.flag;
            if (t.tip)
                tooltip(t.tip);
            else if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Beat markers (~%.0f BPM)", g_analysis.bpm);
        }
    }
}

void drawEditButtons()
{
    separator(groupWidth({}, 24.0f * 2.0f + 80.0f + 3.0f * ImGui::GetStyle().ItemSpacing.x));
    // The oldest entry is the base state pushed by DrawTimelinePanel, so with a single entry there
    // is no step to go back. The result is kept because the click may change the stack before the
    // record is read.
    s_frame.undoEnabled = g_tlUndoStack.size() >= 2;
    ImGui::BeginDisabled(!s_frame.undoEnabled);
    if (ImGui::Button("<<", ImVec2(24, 0)))
        tlUndo();
    ImGui::EndDisabled();
    s_frame.undo = itemCenter();
    // ImGui does not report a disabled item as hovered by default; the flag keeps the tooltip on a
    // greyed button.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Undo timeline");
    ImGui::SameLine();
    // Read after the undo button has run, so a change it made to the redo stack counts in this
    // frame.
    s_frame.redoEnabled = !g_tlRedoStack.empty();
    ImGui::BeginDisabled(!s_frame.redoEnabled);
    if (ImGui::Button(">>", ImVec2(24, 0)))
        tlRedo();
    ImGui::EndDisabled();
    s_frame.redo = itemCenter();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Redo timeline");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    // The slider ends at 20, while the wheel over the track zooms up to 50. A higher zoom stays as
    // it is until the slider itself is moved.
    ImGui::SliderFloat("##zoom", &g_timelineZoom, 1.0f, 20.0f, "%.1fx");
    s_frame.zoom = itemCenter();
    tooltip("Horizontal zoom (Scroll=zoom, Shift+Scroll=pan, Middle-click=pan)");
    separator(groupWidth({"+ Block", "K"}, 0.0f));
    if (ImGui::Button("+ Block"))
        ImGui::OpenPopup("##tlAddPreset");
    s_frame.addBlock = itemCenter();
    ImGui::SameLine();
    if (ImGui::Button("K"))
        tlAddCurrentSnapshot();
    s_frame.keyframe = itemCenter();
    tooltip("Add current state as keyframe at playhead");
    separator(groupWidth({"Save", "Load", "Clear"}, 0.0f));
    if (ImGui::Button("Save"))
        ImGui::OpenPopup("##tlSave");
    s_frame.save = itemCenter();
    ImGui::SameLine();
    if (ImGui::Button("Load")) {
        // The folder is scanned once per opening rather than in each frame. A deletion left
        // unanswered when the popup was last closed is dropped, so it opens on the list and not on
        // an old question.
        tlScanFiles();
        s_deletePending.clear();
        ImGui::OpenPopup("##tlLoad");
    }
    s_frame.load = itemCenter();
    ImGui::SameLine();
    if (ImGui::Button("Clear"))
        ImGui::OpenPopup("##tlClear");
    s_frame.clear = itemCenter();
}

// ---- popups -----------------------------------------------------------------------------

void drawApplyAllPopup()
{
    if (!ImGui::BeginPopup("##tlApplyAllMorph"))
        return;
    ImGui::TextColored(AMBER, "Apply to All Blocks");
    ImGui::Separator();
    if (ImGui::MenuItem(g_tlDefaultMorphEnabled ? "Set All to Morph" : "Set All to Cut")) {
        // One push before the loop makes the change to all blocks a single undo entry.
        tlPushUndoImmediate();
        for (TimelineBlock& b : g_timelineBlocks) {
            b.morphIn = g_tlDefaultMorphEnabled;
            // Switching to Cut leaves the durations alone, so a block turned back to Morph later
            // still has its own length.
            if (g_tlDefaultMorphEnabled)
                b.morphDuration = g_tlDefaultMorphDuration;
        }
        ImGui::CloseCurrentPopup();
    }
    // Sets lengths without touching morphIn: blocks that cut go on cutting. With Cut as the
    // default the item is not drawn.
    if (g_tlDefaultMorphEnabled && ImGui::MenuItem("Set All Morph Duration")) {
        tlPushUndoImmediate();
        for (TimelineBlock& b : g_timelineBlocks)
            b.morphDuration = g_tlDefaultMorphDuration;
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Cancel"))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void drawSavePopup()
{
    if (!ImGui::BeginPopup("##tlSave"))
        return;
    ImGui::TextUnformatted("Save Timeline");
    ImGui::SetNextItemWidth(200);
    // Done on the popup's first frame alone. Repeated each frame, it would pull the keyboard back
    // into the field, and the name could not be finished with Enter.
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere(); // the name typed at once goes into its field
    ImGui::InputText("##tlName", g_tlNameBuf, sizeof g_tlNameBuf);
    // Enter in the name field saves as the Save button does (as in the Save
    // As dialog): the field lets go of the keyboard on the frame Enter is
    // pressed.
    const ImGuiIO& io = ImGui::GetIO();
    // Escape or a click elsewhere also ends the editing, so the key is checked as well. This must
    // come before the button, which becomes the last item. KeyMap turns ImGui's key into the
    // platform's index, and false ignores key repeats.
    const bool nameEnter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter], false) ||
                                                          ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter], false));
    // The button stands first in the test so it is submitted on the Enter frame too. In the other
    // order the short circuit would skip it, and popupSave would get the centre of the name field.
    bool save = ImGui::Button("Save", ImVec2(100, 0)) || nameEnter;
    s_frame.popupSave = itemCenter();
    if (save) {
        const std::string fileName = tlFileNameFor(g_tlNameBuf);
        const std::string path = g_timelineDir + "/" + fileName + ".json";
        // The file name is derived from the typed name, which is passed on unchanged beside the
        // path. The popup closes after a failure too, but the name stays in g_tlNameBuf for
        // another try.
        if (tlSaveTimeline(path.c_str(), g_tlNameBuf)) {
            status("Saved: " + fileName, 3.0f);
        } else {
            status("Save failed!", 3.0f);
            NotifyF(NOTIFY_WARNING, "Timeline not saved: %s could not be written", path.c_str());
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80, 0)))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void drawLoadPopup()
{
    if (!ImGui::BeginPopup("##tlLoad"))
        return;
    ImGui::TextUnformatted("Load Timeline");
    ImGui::Separator();
    // While a deletion waits, the question takes the place of the list. This branch returns early
    // and therefore needs its own EndPopup.
    if (!s_deletePending.empty()) {
        // Deleting a file asks first.
        ImGui::Text("Delete \"%s\" from the disk?", s_deletePending.c_str());
        ImGui::PushStyleColor(ImGuiCol_Text, RED_TEXT);
        bool confirmed = ImGui::Button("Delete", ImVec2(80, 0));
        ImGui::PopStyleColor();
        s_frame.deleteConfirm = itemCenter();
        ImGui::SameLine();
        if (ImGui::Button("Keep", ImVec2(80, 0)))
            s_deletePending.clear();
        if (confirmed) {
            if (tlDeleteFile(s_deletePending)) {
                // Takes the one entry out of the list in memory instead of scanning the folder
                // again. The loop must stop after the erase, since the indexes behind it have
                // shifted.
                for (size_t i = 0; i < g_tlFiles.size(); i++)
                    if (g_tlFiles[i].fileName == s_deletePending) {
                        g_tlFiles.erase(g_tlFiles.begin() + (long)i);
                        break;
                    }
                status("Deleted timeline file", 2.0f);
            } else {
                status("Delete failed!", 3.0f);
                NotifyF(NOTIFY_WARNING, "Timeline file %s could not be deleted", s_deletePending.c_str());
            }
            // Cleared last, because the search and the failure message above still read the name.
            s_deletePending.clear();
        }
        ImGui::EndPopup();
        return;
    }
    if (g_tlFiles.empty())
        ImGui::TextDisabled("No saved timelines");
    for (size_t i = 0; i < g_tlFiles.size(); i++) {
        const TimelineFileEntry& e = g_tlFiles[i];
        // The index keeps the rows' IDs apart: each row has an "X" button, and two timelines may
        // share a display name.
        ImGui::PushID((int)i);
        bool closed = false;
        // Leaves 30 pixels at the right for the delete button, which would otherwise lie outside
        // the row.
        bool chosen = ImGui::Selectable(e.displayName.c_str(), false, 0,
                                        ImVec2(ImGui::GetContentRegionAvail().x - 30.0f, 0));
        if (i == 0)
            s_frame.loadRow0 = itemCenter();
        if (chosen) {
            // Read off the frame loop; pollLoad puts it in place.
            tlLoadBegin(g_timelineDir + "/" + e.fileName, e.displayName);
            // drawStatus does not count down during a load, so an older message would come back
            // once the progress bar is gone.
            g_tlLastMsgTime = 0.0f;
            ImGui::CloseCurrentPopup();
            closed = true;
        }
        if (!closed) {
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, RED_TEXT);
            // Just notes the file name. The list stays unchanged while e refers into it, and the
            // question appears on the next frame.
            if (ImGui::SmallButton("X"))
                s_deletePending = e.fileName;
            ImGui::PopStyleColor();
            if (i == 0)
                s_frame.loadDelete0 = itemCenter();
        }
        ImGui::PopID();
        // The break comes after PopID, so the ID stack is balanced when the loop ends early.
        if (closed)
            break;
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Cancel"))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void drawClearPopup()
{
    if (!ImGui::BeginPopup("##tlClear"))
        return;
    ImGui::TextUnformatted("Clear all blocks?");
    bool yes = ImGui::Button("Yes", ImVec2(60, 0));
    s_frame.clearYes = itemCenter();
    if (yes) {
        tlClear();
        status("Timeline cleared", 2.0f);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("No", ImVec2(60, 0)))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// A timeline file read on its own thread lands here, once it is done.
void pollLoad()
{
    std::string name, path;
    switch (tlLoadPoll(&name, &path)) {
    case TL_LOAD_INSTALLED:
        // Puts the loaded name into the save field, so the next Save offers the same name.
        // snprintf cuts a name too long for the buffer and still terminates it.
        std::snprintf(g_tlNameBuf, sizeof g_tlNameBuf, "%s", name.c_str());
        status("Loaded: " + name, 3.0f);
        break;
    case TL_LOAD_FAILED:
        status("Load failed!", 3.0f);
        NotifyF(NOTIFY_WARNING, "Timeline %s could not be loaded", pathFileName(path.c_str()));
        break;
    // The usual case, with nothing finished: the current message is left alone.
    case TL_LOAD_NONE: break;
    }
}

void drawStatus()
{
    if (tlLoadRunning()) {
        // The read's progress, as the other long jobs show theirs.
        ImGui::SameLine();
        s_frame.loadProgress = tlLoadProgress();
        ImGui::ProgressBar(s_frame.loadProgress, ImVec2(160, 0), "Loading...");
        s_frame.loading = true;
        return;
    }
    if (!(g_tlLastMsgTime > 0.0f))
        return;
    ImGui::SameLine();
    ImVec4 c = TIME_COLOR;
    // Opaque until the last second, then the remaining time is the opacity: 3.0 seconds left gives
    // 1, 0.4 seconds gives 0.4.
    c.w = g_tlLastMsgTime < 1.0f ? g_tlLastMsgTime : 1.0f;
    ImGui::TextColored(c, "%s", g_tlLastMsg.c_str());
    g_tlLastMsgTime -= ImGui::GetIO().DeltaTime;
}

// The window counts as focused while it has the focus, and also while the
// main menu bar or one of its menus took it from the window: Edit > Undo is
// chosen there and must reach the timeline.
bool timelineKeepsFocus(bool focusedNow)
{
    // g_tlTimelineFocused still holds the previous frame's answer here. Focus can thus be kept but
    // not gained through a menu: opening one from another window leaves the timeline unfocused.
    if (focusedNow || !g_tlTimelineFocused)
        return focusedNow;
    const ImGuiWindow* nav = GImGui->NavWindow;
    if (!nav)
        return false;
    // An open menu is a window of its own and is known by its flag; the bar is known by the name
    // ImGui gives its root window.
    const ImGuiWindow* root = nav->RootWindow ? nav->RootWindow : nav;
    return (nav->Flags & ImGuiWindowFlags_ChildMenu) != 0 || std::strcmp(root->Name, "##MainMenuBar") == 0;
}

// Loads a block's scene into the live scene at once (undoable), or as a
// morph.
void loadBlock(TimelineBlock& b, bool morph)
{
    // The undo push comes after this check, so a block whose snapshot cannot be had leaves no
    // empty undo step. The push records the scene, not the timeline's list.
    tlEnsureSnapshot(b);
    if (!b.hasSnapshot || !b.snapshot)
        return;
    pushUndoStateImmediate();
    if (morph)
        startMorph(*b.snapshot);
    else
        tlApplySnapshot(*b.snapshot);
}

} // namespace

// Submits just the items, so the caller must have a popup open. `time` reaches tlAddBlock for
// presets; the snapshot item does not use it.
void tlDrawPresetPicker(float time)
{
    ImGui::TextColored(VIOLET, "Add Preset Block");
    ImGui::Separator();
    if (ImGui::MenuItem("Current State (Snapshot)"))
        tlAddCurrentSnapshot();
    ImGui::Separator();
    char label[128];
    char key[32];
    bool factoryOpen = ImGui::BeginMenu("Factory Presets");
    s_frame.pickerFactoryMenu = itemCenter();
    if (factoryOpen) {
        for (int i = 0; i < FACTORY_PRESET_COUNT; i++) {
            // The part after "##" is hidden but belongs to the ID, so presets with equal names
            // stay distinct. The key for index 3 is "factory:3" and so depends on the order of the
            // table.
            std::snprintf(label, sizeof label, "%s##f%d", FACTORY_PRESETS[i].name, i);
            bool chosen = ImGui::MenuItem(label);
            if (i == 0)
                s_frame.pickerFactory0 = itemCenter();
            if (chosen) {
                std::snprintf(key, sizeof key, "factory:%d", i);
                tlAddBlock(key, time, 5.0f);
            }
        }
        ImGui::EndMenu();
    }
    // Scanned on demand, and before the empty test, so presets found now appear in this same
    // frame.
    if (!g_presetDirScanned)
        scanUserPresets();
    if (!g_userPresets.empty() && ImGui::BeginMenu("User Presets")) {
        for (size_t i = 0; i < g_userPresets.size(); i++) {
            ImGui::PushID((int)i);
            if (ImGui::MenuItem(g_userPresets[i].displayName.c_str()))
                tlAddBlock("user:" + g_userPresets[i].fileName, time, 5.0f);
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
}

// Works on the selected block, which the right click in the track sets before opening the popup.
// It looks the block up by id, and if the block is gone the popup has no items.
void tlDrawBlockContextMenu()
{
    if (!ImGui::BeginPopup("##tlBlockCtx"))
        return;
    TimelineBlock* b = tlFindBlock(g_timelineSelectedBlock);
    if (b) {
        char name[256];
        ImGui::TextColored(VIOLET, "%s", tlBlockNameInto(*b, name, sizeof name));
        ImGui::Separator();
        if (ImGui::MenuItem("Load Preset"))
            loadBlock(*b, false);
        if (ImGui::MenuItem("Morph To"))
            loadBlock(*b, true);
        ImGui::Separator();
        if (ImGui::MenuItem("Duplicate"))
            tlDuplicateSelected();
        if (ImGui::MenuItem("Copy"))
            tlCopySelected();
        if (ImGui::MenuItem("Paste at Playhead", nullptr, false, g_tlClipboardValid))
            tlPaste();
        // The operations above may have moved the list.
        b = tlFindBlock(g_timelineSelectedBlock);
    }
    if (b) {
        ImGui::Separator();
        if (ImGui::BeginMenu("Change Preset")) {
            char key[32];
            if (ImGui::BeginMenu("Factory")) {
                for (int i = 0; i < FACTORY_PRESET_COUNT; i++) {
                    ImGui::PushID(i);
                    if (ImGui::MenuItem(FACTORY_PRESETS[i].name)) {
                        std::snprintf(key, sizeof key, "factory:%d", i);
                        tlSetBlockPreset(*b, key);
                    }
                    ImGui::PopID();
                }
                ImGui::EndMenu();
            }
            if (!g_presetDirScanned)
                scanUserPresets();
            if (!g_userPresets.empty() && ImGui::BeginMenu("User")) {
                for (size_t i = 0; i < g_userPresets.size(); i++) {
                    ImGui::PushID((int)i);
                    if (ImGui::MenuItem(g_userPresets[i].displayName.c_str()))
                        tlSetBlockPreset(*b, "user:" + g_userPresets[i].fileName);
                    ImGui::PopID();
                }
                ImGui::EndMenu();
            }
            ImGui::EndMenu();
        }
        ImGui::Separator();
        if (ImGui::MenuItem(b->morphIn ? "Disable Morph (Cut)" : "Enable Morph"))
            b->morphIn = !b->morphIn;
        // Tests the flag again after the item above may have flipped it, so the length field
        // appears or goes at once.
        if (b->morphIn) {
            ImGui::SetNextItemWidth(80);
            ImGui::DragFloat("Morph Dur", &b->morphDuration, 0.1f, 0.1f, 30.0f, "%.1fs");
        }
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Text, RED_TEXT);
        bool del = ImGui::MenuItem("Delete Block");
        ImGui::PopStyleColor();
        // Deletion comes last because b may point to a removed block afterwards; nothing below
        // uses it.
        if (del && g_timelineSelectedBlock >= 0)
            tlDeleteSelected();
    }
    ImGui::EndPopup();
}

// Call once per frame even while the window is hidden, since finished loads are put in place from
// here.
void DrawTimelinePanel()
{
    // Reset ahead of the early returns, so a hidden or collapsed window reports drawn as false.
    s_frame = TimelinePanelFrame();
    pollLoad();
    if (!g_showTimeline)
        return;
    ImGui::SetNextWindowSize(ImVec2(800, 220), ImGuiCond_FirstUseEver);
    // Begin returns false for a collapsed window, yet ImGui still requires the matching End. The
    // scroll flags leave the wheel to the track, which uses it for zooming.
    if (!ImGui::Begin(KESTA_WIN_TIMELINE, &g_showTimeline,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::End();
        return;
    }
    s_frame.drawn = true;
    g_tlTimelineFocused = timelineKeepsFocus(ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows));

    // The base entry: the oldest undo entry is the timeline as first seen.
    if (g_tlUndoStack.empty())
        g_tlUndoStack.push_back(tlTakeSnapshot());

    // The order matters: each later group places itself by the rectangle of the item before it.
    drawTransport();
    drawGridAndDefaults();
    drawAudioCoupling();
    drawEditButtons();

    drawApplyAllPopup();
    if (ImGui::BeginPopup("##tlAddPreset")) {
        tlDrawPresetPicker(g_timelinePosition);
        ImGui::EndPopup();
    }
    drawSavePopup();
    drawLoadPopup();
    drawClearPopup();
    drawStatus();

    // Comes last because the track takes all the space left below the toolbar.
    tlDrawTrack(s_frame);
    ImGui::End();
}
