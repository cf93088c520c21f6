// The MIDI window.
#include "ui/midi_panel.h"

#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "core/log.h"
#include "core/toast.h"
#include "input/midi.h"
#include "ui/panels.h"

// These colours are shared by the whole window. DAW_COLOR and USER_COLOR also serve as the base
// that modeButton darkens for the button of the current mode.
static const ImVec4 HEADER_COLOR(0.96f, 0.62f, 0.04f, 1.0f);
static const ImVec4 DAW_COLOR(0.2f, 0.83f, 0.6f, 1.0f);
static const ImVec4 USER_COLOR(0.39f, 0.71f, 1.0f, 1.0f);
static const ImVec4 GREY(0.5f, 0.5f, 0.55f, 1.0f);
static const ImVec4 WAIT_COLOR(1.0f, 0.85f, 0.2f, 1.0f);

// DrawMidiSettings rebuilds this record from zero each time it runs, and midiPanelLastFrame hands
// out the same object. Before the first draw it is all zero, so drawn is false.
static MidiPanelFrame s_frame;

// The reference stays bound to the live record, so its contents change with the next draw. Copy
// the struct to compare two frames.
const MidiPanelFrame& midiPanelLastFrame() { return s_frame; }

// Reads the rectangle of the item submitted last, so it must be called straight after the widget
// it measures, before SameLine is followed by another one. A box from (10, 20) to (30, 40) gives
// (20, 30).
static ImVec2 itemCenter()
{
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

// Belongs to the item submitted last, so the call has to follow its widget directly. Passing the
// text through "%s" keeps a percent sign in it from being read as a format.
static void tooltip(const char* text)
{
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

// The range check guards the array read: an action below 0 or from BTN_ACTION_COUNT upwards gives
// "?" and never indexes g_btnActionNames.
static const char* actionName(int action)
{
    return action >= 0 && action < BTN_ACTION_COUNT ? g_btnActionNames[action] : "?";
}

// Relies on the layer actions being numbered without gaps from BTN_LAYER_TOGGLE to
// BTN_LAYER_VISIBLE. An action inserted between the two is treated as a layer action too, and the
// window then shows its parameter as a layer.
static bool isLayerAction(int action) { return action >= BTN_LAYER_TOGGLE && action <= BTN_LAYER_VISIBLE; }

// A mode button, highlighted with a border and followed by "ACTIVE" while
// its mode is the current one.
static bool modeButton(const char* label, bool active, const ImVec4& color)
{
    // What is pushed here must be popped in the second branch: three colours and one style
    // variable. Both branches test the same by-value parameter, so a click cannot unbalance the
    // ImGui stacks. The fill is the mode colour at 45 percent, 60 when hovered: a green of 0.83
    // becomes about 0.37, then about 0.50.
    if (active) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(color.x * 0.45f, color.y * 0.45f, color.z * 0.45f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(color.x * 0.6f, color.y * 0.6f, color.z * 0.6f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_Border, color);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
    }
    const bool pressed = ImGui::Button(label, ImVec2(120, 0));
    if (active) {
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(3);
    }
    return pressed;
}

// Call it after the mode button's tooltip. The text it adds becomes the last item, and a tooltip
// requested afterwards would react to the word instead of the button.
static void activeMark(bool active, const ImVec4& color)
{
    if (!active)
        return;
    ImGui::SameLine();
    ImGui::TextColored(color, "ACTIVE");
}

// Saves under `name` into the file of `fileName` (sanitised); false and a
// toast when the file name would be empty or the write fails.
static bool saveProfileAs(const char* fileName, const char* name, char* safeOut)
{
    // The caller supplies the buffer for the sanitised name; both callers pass 256 bytes and one
    // shows the result in its toast. An empty result is refused because the path would otherwise
    // end in a bare ".json".
    midiSanitizeFilename(fileName, safeOut);
    if (!safeOut[0]) {
        logWarn(LOG_CH_MIDI, "[MIDI] Profile name '%s' has no letter or digit to name a file\n", fileName);
        Notify("Profile name needs a letter or digit", NOTIFY_ERROR);
        return false;
    }
    char path[512];
    // Directory and file name are joined without a separator, so midiGetProfileDir has to return a
    // path that already ends in one. snprintf cuts a path longer than 511 characters.
    snprintf(path, sizeof(path), "%s%s.json", midiGetProfileDir(), safeOut);
    // The profile keeps the name as it was given; only the file name is sanitised.
    if (!midiSaveProfile(path, name)) {
        NotifyF(NOTIFY_ERROR, "MIDI profile save failed: %s", path);
        return false;
    }
    return true;
}

// Draws the window from top to bottom and applies each click at once to the global MIDI state, so
// sections further down already see the change in the same frame. Values copied into locals
// beforehand, such as deviceOpen, daw and user, keep their old value until the next frame. Along
// the way it fills s_frame with what was offered and where the main controls lie.
void DrawMidiSettings()
{
    // These statics hold the window's own choices between frames. lastMode starts at -1, a value
    // that is no mode tested here, so the first draw normally logs a transition from -1 to the
    // current mode.
    static int lastMode = -1;
    static int selectedAction = 1;
    static int selectedLayer = 0;
    static int selectedBuiltin = 0;
    static char g_midiSaveNameBuf[128] = "";

    // Starting from a zeroed record means that a control not drawn this frame reads as (0, 0) and
    // saveForDevice as false, instead of keeping values from an earlier frame.
    s_frame = MidiPanelFrame();
    s_frame.drawn = true;

    // 1. Header and quick guide.
    ImGui::TextColored(HEADER_COLOR, "MIDI");
    if (ImGui::CollapsingHeader("Quick Guide: DAW vs User Mode")) {
        ImGui::TextColored(DAW_COLOR, "DAW Mode (Performance):");
        ImGui::BulletText("Pre-configured for 8 layers");
        ImGui::BulletText("Knobs control parameter banks (FREQ/SIZE/ROT/etc)");
        ImGui::BulletText("Use bank buttons to switch parameters");
        ImGui::BulletText("All buttons pre-mapped");
        ImGui::TextColored(USER_COLOR, "User Mode (Production):");
        ImGui::BulletText("Custom setup - configure each control");
        ImGui::BulletText("Knobs: Right-click param -> MIDI Learn -> turn knob");
        ImGui::BulletText("If knob jumps, check Knob Behavior table below");
        ImGui::BulletText("Buttons: Use Button Learning section below");
    }
    ImGui::Separator();

    // 2. Device row.
    const bool deviceOpen = g_midiOpenDeviceIdx >= 0 && g_midiOpenDeviceIdx < g_midiDeviceCount;
    ImGui::SetNextItemWidth(200);
    // The name array is indexed only when the open index lies inside the current list. The record
    // keeps the pointer, not a copy of the text.
    s_frame.deviceLabel = deviceOpen ? g_midiDeviceNames[g_midiOpenDeviceIdx] : "(none)";
    if (ImGui::BeginCombo("Device", s_frame.deviceLabel)) {
        if (ImGui::Selectable("(none)", !deviceOpen))
            midiChooseDevice(-1);
        for (int i = 0; i < g_midiDeviceCount; i++) {
            // The pushed index keeps two devices with the same name apart, since ImGui derives a
            // widget's identity from its label.
            ImGui::PushID(i);
            if (ImGui::Selectable(g_midiDeviceNames[i], i == g_midiOpenDeviceIdx))
                midiChooseDevice(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Scan")) {
        // The index is saved before the enumeration and checked against the new count afterwards.
        // With index 2 and only two devices left, nothing is reopened.
        const int remembered = g_midiOpenDeviceIdx;
        midiEnumerateDevices();
        if (remembered >= 0 && remembered < g_midiDeviceCount)
            midiOpenDevice(remembered);
    }
    tooltip("Rescan for MIDI devices");
    if (g_midiOpenDeviceIdx >= 0) {
        ImGui::SameLine();
        // The activity level doubles as the text's opacity, so the last message fades as the level
        // drops, and at 0.1 or below the plain "connected" takes its place.
        if (g_midiActivity > 0.1f)
            ImGui::TextColored(ImVec4(0.1f, 0.9f, 0.4f, g_midiActivity), "%s", g_midiLastDesc);
        else
            ImGui::TextDisabled("connected");
    }
    if (g_midiDeviceCount == 0 && !midiInDriverAvailable())
        ImGui::TextDisabled("MIDI input unavailable (no ALSA sequencer)");

    // 3. Armed learn.
    if (g_midiLearnMode) {
        ImGui::TextColored(WAIT_COLOR, "Waiting for input... (target: %s)", g_midiLearnTarget.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Cancel")) {
            // Mode and target are reset together, so no stale parameter path is left behind.
            // Existing bindings are not touched.
            g_midiLearnMode = false;
            g_midiLearnTarget.clear();
        }
    }

    // 4. Controller mode.
    ImGui::Separator();
    ImGui::TextUnformatted("Controller Mode Presets");
    // This check runs before the mode buttons, so a click on one of them is logged in the next
    // frame. lastMode is updated after the message because the message prints the old value.
    if (g_midiControllerMode != lastMode) {
        logInfo(LOG_CH_MIDI, "[MIDI] Mode changed: %d -> %d (DAW=%d User=%d)\n", lastMode, g_midiControllerMode,
                g_midiControllerMode == 1, g_midiControllerMode == 2);
        lastMode = g_midiControllerMode;
    }
    // Both flags are read once, before the buttons, so that a button and its "ACTIVE" mark agree
    // within a frame. A click changes the highlight from the next frame on.
    const bool daw = g_midiControllerMode == 1, user = g_midiControllerMode == 2;
    if (modeButton("DAW Mode", daw, DAW_COLOR)) {
        midiSetupMackieDefaults();
        g_midiControllerMode = 1;
    }
    tooltip("PERFORMANCE MODE - 8 knob banks\nFaders: Layer 1-8 Amplitudes\nKnobs: Bankable params "
            "(FREQ/SIZE/ROT/ALPHA/MIX)\nButtons: Layer mute/solo/select + bank switching\n\nPerfect for live "
            "performance with your Vangoa in DAW mode!");
    activeMark(daw, DAW_COLOR);
    // In DAW mode the "ACTIVE" mark already stands between the two buttons, so "vs" is shown only
    // in the other modes.
    if (!daw) {
        ImGui::SameLine();
        ImGui::TextColored(GREY, "vs");
    }
    ImGui::SameLine();
    if (modeButton("User Mode", user, USER_COLOR)) {
        midiClearAllMappings();
        g_midiControllerMode = 2;
    }
    tooltip("PRODUCTION MODE - Custom mappings\nClear all bindings, use MIDI Learn on each parameter\nRight-click any "
            "parameter -> MIDI Learn -> turn knob\n\nPerfect for detailed tweaking with your Vangoa in User mode!");
    activeMark(user, USER_COLOR);
    ImGui::SameLine();
    if (ImGui::SmallButton("Clear All"))
        midiClearAllMappings();
    tooltip("Remove all MIDI mappings");

    // 5. Knob banks.
    if (g_midiKnobBankCount > 0) {
        const int n = g_midiKnobBankCount;
        // The index is brought back into range before it is used to read the bank's name. It can
        // be out of range when the number of banks has shrunk since it was set.
        if (g_midiKnobBankCurrent < 0 || g_midiKnobBankCurrent >= n)
            g_midiKnobBankCurrent = 0;
        ImGui::TextUnformatted("Knob Bank:");
        ImGui::SameLine();
        // Adding n before the modulo keeps the value from going negative: with 4 banks, stepping
        // back from bank 0 gives (4 + 0 - 1) % 4 = 3. The label beside it is drawn afterwards and
        // shows the new bank at once.
        if (ImGui::SmallButton("<##bnk"))
            g_midiKnobBankCurrent = (n + g_midiKnobBankCurrent - 1) % n;
        ImGui::SameLine();
        ImGui::Text("[%d/%d] %s", g_midiKnobBankCurrent + 1, n, g_midiKnobBanks[g_midiKnobBankCurrent].name);
        ImGui::SameLine();
        // Wraps from the last bank to the first: with 4 banks, (3 + 1) % 4 = 0.
        if (ImGui::SmallButton(">##bnk"))
            g_midiKnobBankCurrent = (g_midiKnobBankCurrent + 1) % n;
    }

    // 6. Faders.
    if (ImGui::CollapsingHeader("Faders (Pitchbend)")) {
        for (int c = 0; c < MIDI_FADER_COUNT; c++) {
            MidiFader& f = g_midiFaders[c];
            if (f.active) {
                ImGui::Text("Ch %d -> %s", c, f.target.c_str());
                ImGui::SameLine();
                char id[16];
                // The part after "##" is not displayed but counts towards the widget's identity,
                // so each channel's X is a separate button.
                snprintf(id, sizeof(id), "X##fd%d", c);
                if (ImGui::SmallButton(id)) {
                    f.target.clear();
                    f.active = false;
                }
            } else {
                ImGui::TextColored(GREY, "Ch %d (unmapped)", c);
            }
        }
    }

    // 7. Buttons.
    const bool buttonsOpen = ImGui::CollapsingHeader("Button Assignments");
    // Taken before the list is drawn, while the header is still the last item. It is recorded
    // whether the header is open or closed.
    s_frame.buttonsHeader = itemCenter();
    if (buttonsOpen) {
        // The click is only remembered here and carried out after the loop. Closing the gap inside
        // the loop would move the entries while b still refers to one of them.
        int remove = -1;
        for (int i = 0; i < g_midiButtonCount; i++) {
            const MidiButton& b = g_midiButtons[i];
            // A negative note marks a controller number: -20 is shown as CC 20, while 20 is note
            // 20 and 0 is note 0.
            const bool cc = b.note < 0;
            const int code = cc ? -b.note : b.note;
            if (isLayerAction(b.action))
                ImGui::Text(cc ? "CC %2d -> %s [L%d]" : "Note %2d -> %s [L%d]", code, actionName(b.action), b.param);
            else
                ImGui::Text(cc ? "CC %2d -> %s" : "Note %2d -> %s", code, actionName(b.action));
            ImGui::SameLine();
            char id[24];
            snprintf(id, sizeof(id), "X##btn%d", i);
            if (ImGui::SmallButton(id))
                remove = i;
            // The record has room for 64 centres. Buttons beyond that are still drawn and can be
            // removed, but their position is not kept.
            if (i < 64)
                s_frame.removeButton[i] = itemCenter();
        }
        if (remove >= 0) {
            // Moves the entries behind the removed one down by one place; memmove is needed
            // because source and target overlap. With 5 buttons and remove = 1, three entries
            // move; for the last button the size is 0. The count drops only afterwards, since the
            // size is computed from the old one.
            memmove(&g_midiButtons[remove], &g_midiButtons[remove + 1],
                    sizeof(MidiButton) * (size_t)(g_midiButtonCount - remove - 1));
            g_midiButtonCount--;
        }
    }

    // 8. CC bindings.
    if (!g_midiBindings.empty() && ImGui::CollapsingHeader("CC Bindings (Learned)")) {
        // Erasing inside the range-based loop would invalidate its iterator, so the key is kept
        // until the loop is done. -1 means that nothing was clicked.
        int removeKey = -1;
        for (auto& [key, b] : g_midiBindings) {
            // Undoes the key formula, channel x 128 + controller: key 261 is channel 2, controller
            // 5. Both parts index the per-control tables, so keys must stay within their bounds.
            const int c = key / 128, cc = key % 128;
            const bool rel = g_midiCCRelative[c][cc];
            ImGui::Text("ch%d:CC%d %s -> %s", c, cc, rel ? "[REL]" : "[ABS]", b.target.c_str());
            ImGui::SameLine();
            char id[24];
            snprintf(id, sizeof(id), "%s##rel%d", rel ? "Rel" : "Abs", key);
            if (ImGui::SmallButton(id)) {
                // Besides switching the mode, the click marks it as detected, which gives the
                // control a row in the Knob Behavior table further down.
                g_midiCCRelative[c][cc] = !rel;
                g_midiCCModeDetected[c][cc] = true;
            }
            ImGui::SameLine();
            snprintf(id, sizeof(id), "X##rm%d", key);
            if (ImGui::SmallButton(id))
                removeKey = key;
        }
        if (removeKey >= 0) {
            // The key came from this map and nothing has been erased since, so the search
            // succeeds. The target has to be read before the binding is erased.
            auto it = g_midiBindings.find(removeKey);
            auto entry = g_paramToMidiCC.find(it->second.target);
            // A parameter's entry names only the key it was last bound to. If it was learned on
            // key 5 and later on key 261, removing key 5 must leave the entry alone, because it
            // still belongs to 261.
            if (entry != g_paramToMidiCC.end() && entry->second == removeKey)
                g_paramToMidiCC.erase(entry);
            g_midiBindings.erase(it);
        }
        // Both maps are emptied together; otherwise parameter paths would go on naming keys that
        // have no binding.
        if (ImGui::Button("Clear CC Bindings")) {
            g_midiBindings.clear();
            g_paramToMidiCC.clear();
        }
    }

    // 9. Relative sensitivity.
    ImGui::SetNextItemWidth(120);
    ImGui::SliderFloat("Knob Sens", &g_midiRelSensitivity, 0.005f, 0.1f, "%.3f");
    tooltip("Sensitivity for relative/endless knobs\nLower = finer control");

    // 10. Monitor.
    ImGui::Checkbox("Monitor##midi", &g_midiMonitorEnabled);
    ImGui::SameLine();
    ImGui::Checkbox("Log encoder steps##rot", &g_midiDebugLog);
    tooltip("Print a [ROT] line for every encoder step on an angle");
    if (g_midiMonitorEnabled && g_midiMonitorCount > 0) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Clear##mon")) {
            // Count and write position are reset together so that the buffer starts again from
            // slot 0. The list below then has no rows in this frame, but its child window is still
            // opened and closed as a pair.
            g_midiMonitorCount = 0;
            g_midiMonitorHead = 0;
        }
        ImGui::BeginChild("##midimon", ImVec2(0, 120), true);
        // Lists the newest message first and stops at the buffer size even if the count is larger.
        for (int j = 0; j < g_midiMonitorCount && j < MIDI_MONITOR_SIZE; j++) {
            // The head is the slot to be written next, so the newest entry is one before it. In
            // C++ the remainder of a negative number is not positive, hence the added size: with
            // head 0 and j 0, -1 becomes MIDI_MONITOR_SIZE - 1, the last slot.
            const MidiMonitorEntry& e =
                g_midiMonitor[((g_midiMonitorHead - 1 - j) % MIDI_MONITOR_SIZE + MIDI_MONITOR_SIZE) %
                              MIDI_MONITOR_SIZE];
            switch (e.type) {
            case MIDI_MSG_NOTE_ON:
                ImGui::TextColored(ImVec4(0.4f, 1.0f, 0.4f, 1.0f), "ON  ch%d  note=%d  vel=%d", e.channel, e.data1,
                                   e.data2);
                break;
            case MIDI_MSG_PITCHBEND:
                // The value is a 14-bit number, and dividing by 163.83 turns it into a percentage:
                // 16383 gives 100.0% and 8192 gives 50.0%.
                ImGui::TextColored(ImVec4(1.0f, 0.6f, 1.0f, 1.0f), "PB  ch%d  val=%d (%.1f%%)", e.channel, e.data2,
                                   e.data2 / 163.83f);
                break;
            case MIDI_MSG_CC:
                ImGui::TextColored(ImVec4(0.5f, 0.8f, 1.0f, 1.0f), "CC  ch%d  cc=%d  val=%d", e.channel, e.data1,
                                   e.data2);
                break;
            default: ImGui::TextColored(GREY, "OFF ch%d  note=%d", e.channel, e.data1); break;
            }
        }
        ImGui::EndChild();
    }

    // 11. Controller profiles.
    ImGui::Separator();
    ImGui::TextUnformatted("Controller Profiles");
    ImGui::Text("Active: %s%s", g_midiProfileName, g_midiProfileDirty ? " *" : "");
    if (g_midiProfileDirty)
        tooltip("Unsaved changes");
    // An empty buffer takes the active profile's name before the field is drawn. That covers the
    // first frame, and also a name the user has deleted.
    if (!g_midiSaveNameBuf[0])
        snprintf(g_midiSaveNameBuf, sizeof(g_midiSaveNameBuf), "%s", g_midiProfileName);
    ImGui::TextUnformatted("Save");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##profname", g_midiSaveNameBuf, sizeof(g_midiSaveNameBuf));
    s_frame.nameField = itemCenter();
    tooltip("Name for the saved profile (also becomes the filename)");
    ImGui::SameLine();
    // The press is stored so that the button's centre can be read while it is still the last item.
    // A press with an empty name is ignored without a message.
    const bool savePressed = ImGui::Button("Save Profile");
    s_frame.saveButton = itemCenter();
    if (savePressed && g_midiSaveNameBuf[0]) {
        char safe[256];
        if (saveProfileAs(g_midiSaveNameBuf, g_midiSaveNameBuf, safe))
            NotifyF(NOTIFY_INFO, "MIDI profile saved: %s", g_midiSaveNameBuf);
    }
    // The hover test still refers to the Save Profile button, so no widget may be placed between
    // the two. The name is sanitised again here to show the file that would really be written.
    if (ImGui::IsItemHovered()) {
        char safe[256];
        midiSanitizeFilename(g_midiSaveNameBuf, safe);
        ImGui::SetTooltip("Save current MIDI mappings to controllers/%s.json\nAuto-loads next time this device is "
                          "connected",
                          safe);
    }
    if (deviceOpen) {
        s_frame.saveForDevice = true;
        ImGui::SameLine();
        if (ImGui::Button("Save for Device")) {
            char safe[256];
            // The file is named after the device, while the profile inside keeps the active
            // profile's name. The text typed into the save field plays no part here.
            if (saveProfileAs(g_midiDeviceNames[g_midiOpenDeviceIdx], g_midiProfileName, safe))
                NotifyF(NOTIFY_INFO, "Saved as device profile: %s", safe);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Save as controllers/%s.json\nWill auto-load whenever this device connects",
                              g_midiDeviceNames[g_midiOpenDeviceIdx]);
    }

    ImGui::TextUnformatted("Load Saved");
    ImGui::SameLine();
    if (ImGui::SmallButton("Scan##profiles"))
        midiScanProfiles();
    tooltip("Rescan controllers/ folder");
    if (g_midiProfileCount == 0) {
        ImGui::TextDisabled("(no profiles in controllers/ yet - save one first)");
    } else {
        // Evaluated before the combo, so an entry picked in this frame can be loaded from the next
        // one. It also keeps an outdated index from reading the list.
        const bool chosen = g_midiProfileSelected >= 0 && g_midiProfileSelected < g_midiProfileCount;
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##proflist", chosen ? g_midiProfileList[g_midiProfileSelected].name : "(select)")) {
            for (int i = 0; i < g_midiProfileCount; i++) {
                ImGui::PushID(i);
                if (ImGui::Selectable(g_midiProfileList[i].name, i == g_midiProfileSelected))
                    g_midiProfileSelected = i;
                tooltip(g_midiProfileList[i].path);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        // The button comes first in the condition so that it is drawn even when nothing is chosen;
        // a click then has no effect.
        if (ImGui::Button("Load##prof") && chosen) {
            // The scan inside the load rebuilds the list: keep the path.
            char path[512];
            snprintf(path, sizeof(path), "%s", g_midiProfileList[g_midiProfileSelected].path);
            if (midiLoadProfile(path)) {
                // The save field follows the loaded profile, so that a later Save Profile proposes
                // its name instead of the previous one.
                snprintf(g_midiSaveNameBuf, sizeof(g_midiSaveNameBuf), "%s", g_midiProfileName);
                NotifyF(NOTIFY_INFO, "MIDI profile loaded: %s", g_midiProfileName);
            } else {
                NotifyF(NOTIFY_ERROR, "MIDI profile load failed: %s", path);
            }
        }
        tooltip("Load selected profile");
    }

    // 12. Built-in layouts.
    ImGui::TextUnformatted("Built-in");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    // Brings the choice into range before it indexes the layout table, both for the combo's text
    // and for Apply.
    if (selectedBuiltin < 0 || selectedBuiltin >= MIDI_BUILTIN_COUNT)
        selectedBuiltin = 0;
    if (ImGui::BeginCombo("##builtins", MIDI_BUILTIN_LAYOUTS[selectedBuiltin].shortName)) {
        for (int i = 0; i < MIDI_BUILTIN_COUNT; i++) {
            if (ImGui::Selectable(MIDI_BUILTIN_LAYOUTS[i].shortName, i == selectedBuiltin))
                selectedBuiltin = i;
            tooltip(MIDI_BUILTIN_LAYOUTS[i].description);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    const bool applyPressed = ImGui::Button("Apply##builtin");
    s_frame.applyButton = itemCenter();
    if (applyPressed) {
        // The order matters: the layout is applied first, then the save field copies the resulting
        // profile name. The dirty flag is set last, so the layout counts as unsaved whatever
        // apply() did to the flag.
        MIDI_BUILTIN_LAYOUTS[selectedBuiltin].apply();
        snprintf(g_midiSaveNameBuf, sizeof(g_midiSaveNameBuf), "%s", g_midiProfileName);
        g_midiProfileDirty = true;
        NotifyF(NOTIFY_INFO, "Applied: %s  (save to make permanent)", g_midiProfileName);
    }
    tooltip("Apply this starting point. Tweak with MIDI Monitor,\nthen Save Profile or Save for Device.");
    ImGui::TextDisabled("(*) = CC numbers need verification via MIDI Monitor");

    // 13. Knob behaviour.
    ImGui::Separator();
    ImGui::TextUnformatted("Knob Behavior (User Mode)");
    ImGui::TextWrapped("Adjust sensitivity per control. Check 'Endless' for knobs that can wrap around:");
    // EndTable may be called only when BeginTable returned true, so it stays inside this block.
    if (ImGui::BeginTable("##knobmodes", 7, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("CH", ImGuiTableColumnFlags_WidthFixed, 25);
        ImGui::TableSetupColumn("CC", ImGuiTableColumnFlags_WidthFixed, 35);
        ImGui::TableSetupColumn("Mode", ImGuiTableColumnFlags_WidthFixed, 45);
        ImGui::TableSetupColumn("Endless", ImGuiTableColumnFlags_WidthFixed, 60);
        ImGui::TableSetupColumn("Last", ImGuiTableColumnFlags_WidthFixed, 40);
        ImGui::TableSetupColumn("Sensitivity", ImGuiTableColumnFlags_WidthFixed, 110);
        ImGui::TableSetupColumn("X", ImGuiTableColumnFlags_WidthFixed, 25);
        ImGui::TableHeadersRow();
        // Goes through all 16 x 128 = 2048 channel and controller pairs each frame, but draws a
        // row only where a mode has been detected.
        for (int c = 0; c < 16; c++) {
            for (int cc = 0; cc < 128; cc++) {
                if (!g_midiCCModeDetected[c][cc])
                    continue;
                // The widgets below use the same labels in every row, such as "##sens". The pushed
                // number, the same channel x 128 + controller as a binding key, keeps the rows
                // apart.
                ImGui::PushID(c * 128 + cc);
                // Read once per row, so the later columns still match the mode the row began with
                // when the checkbox changes it. The new mode appears in the next frame.
                const bool rel = g_midiCCRelative[c][cc];
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::Text("%d", c);
                ImGui::TableNextColumn();
                ImGui::Text("%d", cc);
                ImGui::TableNextColumn();
                bool relFlag = rel;
                if (ImGui::Checkbox(rel ? "Rel" : "Abs", &relFlag))
                    g_midiCCRelative[c][cc] = relFlag;
                ImGui::TableNextColumn();
                if (!rel) {
                    ImGui::Checkbox("##endless", &g_midiCCEndless[c][cc]);
                    tooltip("Endless knob: wraps at boundaries\nSlider: stops at endpoints");
                } else {
                    ImGui::TextUnformatted("-");
                }
                ImGui::TableNextColumn();
                if (cc == g_midiLastCC)
                    ImGui::Text("%d", g_midiLastValue);
                else
                    ImGui::TextUnformatted("-");
                ImGui::TableNextColumn();
                if (!rel) {
                    ImGui::SetNextItemWidth(-1);
                    // The logarithmic scale gives small values more of the slider's travel: its
                    // middle lies near 0.1, not 0.5. A value of 0.25 is shown in the tooltip as
                    // 25% of range.
                    ImGui::SliderFloat("##sens", &g_midiCCSensitivity[c][cc], 0.01f, 1.0f, "%.2f",
                                       ImGuiSliderFlags_Logarithmic);
                    if (ImGui::IsItemHovered())
                        ImGui::SetTooltip("Sensitivity: %.0f%% of range", g_midiCCSensitivity[c][cc] * 100.0f);
                } else {
                    ImGui::TextUnformatted("N/A");
                }
                ImGui::TableNextColumn();
                char id[24];
                snprintf(id, sizeof(id), "X##%d_%d", c, cc);
                // Only the detected flag is cleared, which hides the row from the next frame on.
                // The control's mode, endless setting and sensitivity keep their values, and a
                // learned binding stays.
                if (ImGui::SmallButton(id))
                    g_midiCCModeDetected[c][cc] = false;
                tooltip("Remove - will re-detect on next input");
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::TextDisabled("Tip: Sliders stop at endpoints, endless knobs wrap around");

    // 14. Button learning.
    ImGui::Separator();
    ImGui::TextUnformatted("Button Learning (User Mode)");
    ImGui::TextUnformatted("Assign your controller buttons to actions:");
    // While a learn is armed, the waiting box replaces the choices, so action and layer cannot be
    // changed here until it ends. Cancelling clears only the mode flag.
    if (g_midiButtonLearnMode) {
        ImGui::BeginChild("##btnlearnactive", ImVec2(0, 110), true);
        ImGui::TextColored(WAIT_COLOR, "WAITING: Press any button on your controller to assign it to:");
        ImGui::Text("Action: %s", actionName(g_midiButtonLearnAction));
        if (isLayerAction(g_midiButtonLearnAction)) {
            ImGui::SameLine();
            ImGui::Text("(Layer %d)", g_midiButtonLearnParam);
        }
        ImGui::Text("Last MIDI: %s", g_midiLastDesc);
        ImGui::TextDisabled("(Buttons can send Note On OR CC messages)");
        ImGui::EndChild();
        if (ImGui::Button("Cancel Button Learning"))
            g_midiButtonLearnMode = false;
    } else {
        ImGui::TextUnformatted("Step 1: Choose what the button should do:");
        ImGui::SetNextItemWidth(200);
        // The position in the name table is used directly as the action number, so the names must
        // stay in the order of the action values.
        ImGui::Combo("Action", &selectedAction, g_btnActionNames, BTN_ACTION_COUNT);
        if (isLayerAction(selectedAction)) {
            ImGui::SameLine();
            ImGui::TextUnformatted("for");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(80);
            ImGui::SliderInt("Layer", &selectedLayer, 0, 7);
        }
        ImGui::TextUnformatted("Step 2: Click button, then press controller button:");
        if (ImGui::Button("Learn Button", ImVec2(200, 30))) {
            // Arms the learn; this window only displays the state and does not assign the button
            // itself. The layer is passed on for every action, even one for which no layer slider
            // is shown.
            g_midiButtonLearnMode = true;
            g_midiButtonLearnAction = selectedAction;
            g_midiButtonLearnParam = selectedLayer;
            logInfo(LOG_CH_MIDI,
                    "[MIDI] Button learn mode ENABLED - waiting for button press (action: %s, param: %d)\n",
                    actionName(selectedAction), selectedLayer);
        }
        tooltip("Click this, then press a button on your Vangoa");
        ImGui::TextDisabled("Example: Select 'Layer Toggle' + Layer 0, click Learn Button, press button on controller");
    }
}

// While the window is hidden nothing is drawn and the record is not reset, so midiPanelLastFrame
// goes on reporting the last frame that was drawn.
void DrawMidiPanel()
{
    if (g_showMidiPanel)
        DrawMidiSettings();
}
