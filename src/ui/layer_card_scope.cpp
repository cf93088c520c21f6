// Layer card: the oscilloscope section (type 49): presets, mode and source,
// drawing, trigger, colour cycling, the generator and the file transport.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "compat/filedialog/filedialog.h"
#include "ui/file_dialogs.h"
#include "engines/scope.h"
#include "state/ubo.h"
#include "ui/palette_selector.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/shape_cache.h"

namespace {

// Draws the oscilloscope section of a layer card and edits that layer's state in place.
// DrawCardScopeSection lays out the presets first, then the drawing controls, the trigger in Time
// mode and the colour cycling, and ends with the generator or the file transport when the source
// is Wave or File. The trace itself is not drawn here: the widgets write fields of LayerState, and
// several of them also raise oscSeekRequest, which is therefore not tied to seeking alone.
// layerScopeFileDialog only opens the dialog and leaves the target layer in a global for whoever
// takes the selection.
const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
const ImVec4 FILE_COLOUR(0.6f, 0.8f, 1.0f, 1.0f);
const float RESET = KestaUI::JOG_RESET_DEFAULT;
// In these lists the position of a name is the stored number. The section below tests oscMode
// against 0 (Time) and oscSource against 1 (Wave) and 2 (File), so a reordered list would no
// longer match those tests.
const char* const MODE_NAMES[] = {"Time", "XY"};
const char* const SOURCE_NAMES[] = {"Audio", "Wave", "File"};
const char* const PERSIST_NAMES[] = {"FBO", "Feedback"};
const char* const EDGE_NAMES[] = {"Rise", "Fall"};
// Indexed by oscWaveShape. The order is relied on by SHAPE_GROUPS and by the bare shape numbers in
// drawGenerator, such as 5 for Lissajous or 12 and up for the solids, so a new shape in the middle
// means renumbering both.
const char* const SHAPE_NAMES[18] = {"Sine", "Square",      "Saw",        "Triangle",    "Circle",       "Lissajous",
                                     "Rose", "Star",        "Heart",      "Figure-8",    "Butterfly",    "Superellipse",
                                     "Cube", "Tetrahedron", "Octahedron", "Icosahedron", "Dodecahedron", "Torus Knot"};
const struct {
    const char* title;
    // Both ends are inclusive indices into SHAPE_NAMES: 4 to 11 runs from Circle to Superellipse.
    // The three ranges meet without a gap, so each of the 18 shapes can be picked exactly once.
    int first, last;
} SHAPE_GROUPS[] = {{"Waveforms", 0, 3}, {"2D Curves", 4, 11}, {"3D Solids", 12, 17}};

// One buffer for the save popup of whichever card opened it; it holds 63 characters and the
// terminator, and is emptied when the popup opens.
char s_oscSaveName[64];

// A jog slider over a copy of a float field; true when it changed (the copy
// is written back).
bool copySlider(const char* label, float* field, float lo, float hi, const char* fmt, bool log, float width)
{
    // The slider works on a local, so the field is untouched until a change is reported. That also
    // lets a caller pass a converted value, as the TIME slider does with milliseconds.
    float v = *field;
    ImGui::SetNextItemWidth(width);
    const bool changed = log ? KestaUI::JogSliderLog(label, &v, lo, hi, fmt, RESET)
                             : KestaUI::JogSlider(label, &v, lo, hi, fmt, RESET);
    if (changed)
        *field = v;
    return changed;
}

void drawPresets(CardContext& c, float H)
{
    LayerState& L = *c.L;
    oscScanPresets();
    bool openSave = false;
    if (g_oscPresets.empty()) {
        // The click is only remembered here. The popup is opened further down, outside both
        // branches, so it stays reachable when the preset list goes from empty to filled while it
        // is open.
        openSave = KestaUI::uiKeptSmallButton("Save##osc2");
        ImGui::SameLine(0, 4);
        if (KestaUI::uiKeptSmallButton("Scan presets##osc")) {
            // Clearing the flag first is what sets this call apart from the plain one made at the
            // top of every draw.
            g_oscPresetsScanned = false;
            oscScanPresets();
        }
        ImGui::SameLine(0, 6);
        ImGui::TextColored(GREY, "%s/", g_oscPresetDir.c_str());
    } else {
        ImGui::SetNextItemWidth(1.6f * H);
        if (ImGui::BeginCombo("##oscPreset", "Load preset...", ImGuiComboFlags_NoArrowButton)) {
            for (size_t k = 0; k < g_oscPresets.size(); k++) {
                // ImGui derives an item's identity from its label, and the part after "##" is not
                // displayed: two presets called "Soft" at positions 2 and 5 become "Soft##2" and
                // "Soft##5".
                char label[80]; // the name, kept apart from a same-named preset
                snprintf(label, sizeof label, "%s##%d", g_oscPresets[k].name, (int)k);
                if (ImGui::Selectable(label)) {
                    // The snapshot has to come before the preset overwrites the layer, or undo
                    // would bring back the preset; the sync comes last so that it sees the new
                    // values.
                    pushUndoStateImmediate();
                    oscApplyPreset(L, g_oscPresets[k]);
                    syncLayerToUBO(c.layer);
                }
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine(0, 4);
        openSave = KestaUI::uiKeptSmallButton("Save##osc");
        ImGui::SameLine(0, 4);
        if (KestaUI::uiKeptSmallButton("Rescan##osc")) {
            g_oscPresetsScanned = false;
            oscScanPresets();
        }
    }
    if (openSave) {
        s_oscSaveName[0] = 0;
        ImGui::OpenPopup("Save Oscilloscope##pop");
    }
    if (ImGui::BeginPopup("Save Oscilloscope##pop")) {
        ImGui::TextUnformatted("Save current as preset:");
        ImGui::SetNextItemWidth(200.0f);
        // True only on the popup's first frame; asking for the focus on every frame would keep
        // pulling it away from the OK button.
        if (ImGui::IsWindowAppearing())
            ImGui::SetKeyboardFocusHere(); // the name typed at once goes into its field
        const bool enter = ImGui::InputText("##oscName", s_oscSaveName, sizeof s_oscSaveName,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0, 4);
        const bool ok = KestaUI::uiKeptSmallButton("OK##oscs");
        // Enter and OK lead to the same save. With an empty name neither does anything and the
        // popup stays open.
        if ((enter || ok) && s_oscSaveName[0]) {
            oscSavePreset(c.layer, s_oscSaveName); // a failure is reported there
            oscScanPresets();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void drawGenerator(CardContext& c, float H)
{
    LayerState& L = *c.L;
    ImGui::TextColored(GREY, "GENERATOR");
    // Held to 0..17 because it indexes SHAPE_NAMES; a stored 40 previews as Torus Knot. The field
    // itself keeps its value until an entry is picked.
    const int shape = L.oscWaveShape < 0 ? 0 : (L.oscWaveShape > 17 ? 17 : L.oscWaveShape);
    ImGui::SetNextItemWidth(H);
    if (ImGui::BeginCombo("##waveShape", SHAPE_NAMES[shape], ImGuiComboFlags_NoArrowButton)) {
        for (int g = 0; g < 3; g++) {
            if (g > 0)
                ImGui::Separator();
            ImGui::TextColored(GREY, "%s", SHAPE_GROUPS[g].title);
            for (int k = SHAPE_GROUPS[g].first; k <= SHAPE_GROUPS[g].last; k++)
                if (ImGui::Selectable(SHAPE_NAMES[k], k == L.oscWaveShape) && k != L.oscWaveShape) {
                    pushUndoStateImmediate();
                    L.oscWaveShape = k;
                }
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine(0, 6);
    copySlider("FREQ##osc", &L.oscWaveFreq, 1.0f, 20000.0f, "%.0f Hz", true, H);

    // Decides which shapes have a first parameter and which also have a second. One pair of
    // fields, oscShapeA and oscShapeB, serves them all, so a value carries over when the shape
    // changes.
    const bool hasA = shape == 5 || shape == 6 || shape == 7 || shape == 11 || shape == 17;
    const bool hasB = shape == 5 || shape == 17;
    if (hasA) {
        const char* name = shape == 5    ? "RATIO X"
                           : shape == 6  ? "PETALS"
                           : shape == 7  ? "POINTS"
                           : shape == 11 ? "EXPONENT"
                                         : "P";
        // Star takes 3 to 24 points and Superellipse an exponent of 0.2 to 10; the others run from
        // 1 to 12.
        const float lo = shape == 7 ? 3.0f : (shape == 11 ? 0.2f : 1.0f);
        const float hi = shape == 7 ? 24.0f : (shape == 11 ? 10.0f : 12.0f);
        // For the exponent the slider gets a real number format, "EXPONENT %.1f". For the others
        // the finished text is made here, so a stored 4.6 reads "PETALS 5".
        char fmt[32];
        if (shape == 11)
            snprintf(fmt, sizeof fmt, "%s %%.1f", name);
        else
            snprintf(fmt, sizeof fmt, "%s %d", name, (int)(L.oscShapeA + 0.5f));
        // Except for the exponent, the parameter is a whole number kept in a float, so what the
        // slider wrote is rounded at once: 3.4 becomes 3 and 3.5 becomes 4. It takes the full
        // width when no second parameter follows.
        if (copySlider("##oscA", &L.oscShapeA, lo, hi, fmt, false, hasB ? H : -1.0f) && shape != 11)
            L.oscShapeA = std::floor(L.oscShapeA + 0.5f);
    }
    if (hasB) {
        ImGui::SameLine(0, 6);
        char fmt[32];
        snprintf(fmt, sizeof fmt, "%s %d", shape == 5 ? "RATIO Y" : "Q", (int)(L.oscShapeB + 0.5f));
        if (copySlider("##oscB", &L.oscShapeB, 1.0f, 12.0f, fmt, false, H))
            L.oscShapeB = std::floor(L.oscShapeB + 0.5f);
    }
    if (shape >= 12)
        copySlider("##oscRot", &L.oscRotSpeed, 0.0f, 3.0f, "ROTATE %.2f", false, -1.0f);
}

void drawFile(CardContext& c)
{
    LayerState& L = *c.L;
    ImGui::TextColored(GREY, "FILE");
    if (KestaUI::uiKeptSmallButton("Load##oscFile"))
        layerScopeFileDialog(c.layer);
    const bool hasFile = L.oscFilePath[0] != 0;
    if (hasFile) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(FILE_COLOUR, "%s", pathFileName(L.oscFilePath));
    }
    // Without a file the transport is greyed out but still drawn, so the layout stays put. The
    // matching EndDisabled must be reached on every path.
    ImGui::BeginDisabled(!hasFile);
    if (KestaUI::uiKeptSmallButton(L.oscPlaying ? "Pause##osc" : "Play##osc"))
        L.oscPlaying = !L.oscPlaying;
    ImGui::SameLine(0, 6);
    if (KestaUI::uiKeptSmallButton("Stop##osc")) {
        // Stop is a pause plus a return to the start: the position alone is not enough, the
        // request flag is raised with it.
        L.oscPlaying = false;
        L.oscSeekPos = 0.0f;
        L.oscSeekRequest = true;
    }
    ImGui::SameLine(0, 6);
    bool loop = L.oscLoop != 0;
    if (cardCheckbox("Loop##oscFile", &loop))
        L.oscLoop = loop ? 1 : 0;
    ImGui::EndDisabled();
    if (hasFile) {
        // A length of 0.1 s or less counts as unknown. The range is then at least 10 s and stays
        // one second ahead of the position: at 3 s it is 10, at 42 s it is 43.
        const float D = L.oscFileDuration > 0.1f ? L.oscFileDuration : std::fmax(L.oscSeekPos + 1.0f, 10.0f);
        const int p = (int)L.oscSeekPos, d = (int)D;
        char fmt[48];
        // Minutes and padded seconds, so 75 s of 200 s reads "1:15 / 3:20". The result holds no
        // "%" and the slider shows it as it is.
        snprintf(fmt, sizeof fmt, "%d:%02d / %d:%02d", p / 60, p % 60, d / 60, d % 60);
        if (copySlider("SEEK##osc", &L.oscSeekPos, 0.0f, D, fmt, false, -1.0f))
            L.oscSeekRequest = true;
        // Holding the slider still reports no change, yet the request is renewed on each frame
        // while it is held.
        if (ImGui::IsItemActive())
            L.oscSeekRequest = true;
    }
}

} // namespace

void layerScopeFileDialog(int layer)
{
    initFileDialogPlaces();
    // Set before the dialog opens, since the dialog is given no layer of its own; the previous
    // selection is cleared for the same reason, so that it cannot be taken for the new one.
    g_dialogTargetLayer = layer;
    g_lastScopeFileSelection.clear();
    IGFD::FileDialogConfig config;
    config.path = getDialogStartPath(g_lastScopeFileDir, "audio");
    config.countSelectionMax = 1;
    ImGuiFileDialog::Instance()->OpenDialog(SCOPE_FILE_DIALOG_KEY, "Load Oscilloscope File",
                                            "Audio{.wav,.mp3,.flac,.ogg}", config);
}

void DrawCardScopeSection(CardContext& c)
{
    LayerState& L = *c.L;
    ImGui::TextColored(GREY, "OSCILLOSCOPE");
    const float W = ImGui::GetContentRegionAvail().x;
    // Two columns with a gap of 6: a width of 306 gives columns of 150.
    const float H = (W - 6.0f) * 0.5f;
    drawPresets(c, H);

    ImGui::SetNextItemWidth(H);
    cardNameCombo("##oscMode", &L.oscMode, MODE_NAMES, 2, H, ImGuiComboFlags_NoArrowButton, "Time");
    ImGui::SameLine(0, 6);
    cardNameCombo("##oscSrc", &L.oscSource, SOURCE_NAMES, 3, H, ImGuiComboFlags_NoArrowButton, "Audio");

    copySlider("GAIN##osc", &L.oscGain, 0.1f, 10.0f, "%.1fx", true, H);
    ImGui::SameLine(0, 6);
    // The field is in seconds and the slider in milliseconds: 0.02 shows as 20.0 ms, and the range
    // of 1 to 1000 writes back 0.001 to 1.
    float ms = L.oscTimeWindow * 1000.0f;
    if (copySlider("TIME##osc", &ms, 1.0f, 1000.0f, "%.1f ms", true, H))
        L.oscTimeWindow = ms / 1000.0f;
    if (copySlider("THICK##osc", &L.oscThickness, 0.5f, 20.0f, "%.1f", true, H))
        L.oscSeekRequest = true;
    ImGui::SameLine(0, 6);
    if (copySlider("GLOW##osc", &L.oscGlow, 0.0f, 10.0f, L.oscGlow < 0.001f ? "off" : "%.2f", false, H))
        L.oscSeekRequest = true;
    // The shown text is made here (a percentage of the field), so it reaches
    // the slider with its "%" escaped.
    char persistFmt[16] = "off";
    // At 0.5 this yields "50%%", which the slider prints as "50%".
    if (L.oscPersistence >= 0.001f)
        snprintf(persistFmt, sizeof persistFmt, "%.0f%%%%", L.oscPersistence * 100.0f);
    copySlider("PERSIST##osc", &L.oscPersistence, 0.0f, 0.99f, persistFmt, false, H);
    if (L.oscPersistence > 0.001f) {
        ImGui::SameLine(0, 6);
        cardNameCombo("##oscPM", &L.oscPersistMode, PERSIST_NAMES, 2, H, ImGuiComboFlags_NoArrowButton, "FBO");
    }

    if (L.oscMode == 0) {
        bool trigger = L.oscTrigger != 0;
        if (cardCheckbox("Trigger##osc", &trigger))
            L.oscTrigger = trigger ? 1 : 0;
        // Tested on the field after the checkbox has written it, so the trigger controls appear or
        // vanish in the same frame.
        if (L.oscTrigger) {
            ImGui::SameLine(0, 10);
            cardNameCombo("##trigEdge", &L.oscTriggerEdge, EDGE_NAMES, 2, 60.0f, ImGuiComboFlags_NoArrowButton, "Rise");
            copySlider("LEVEL##osc", &L.oscThreshold, -1.0f, 1.0f, "%.2f", false, H);
            ImGui::SameLine(0, 6);
            copySlider("HOLDOFF##osc", &L.oscHoldoff, 0.0f, 100.0f, "%.0f ms", false, H);
        }
        ImGui::Spacing();
    }

    bool cycle = L.oscColorMode == 1;
    if (cardCheckbox("Color Cycle##osc", &cycle)) {
        L.oscColorMode = cycle ? 1 : 0;
        L.oscSeekRequest = true;
    }
    if (L.oscColorMode == 1) {
        ImGui::SameLine(0, 8);
        int pal = L.oscPaletteIdx;
        bool gradient = false;
        if (KestaUI::PaletteSelector("##oscPal", &pal, &gradient, H, false, nullptr)) {
            pushUndoStateImmediate();
            // An index below 1 means no palette: cycling is switched off and oscPaletteIdx keeps
            // the last real choice.
            if (pal < 1)
                L.oscColorMode = 0;
            else
                L.oscPaletteIdx = pal;
            L.oscSeekRequest = true;
        }
        float len = (float)L.oscCycleLen;
        ImGui::SetNextItemWidth(-1.0f);
        if (KestaUI::JogSlider("CYCLE##osc", &len, 2.0f, 100000.0f, "%.0fpts", RESET)) {
            // The count is an int edited through a float, so it is rounded and then held to
            // 2..100000, whatever the slider returned.
            const int v = (int)(len + 0.5f);
            L.oscCycleLen = v < 2 ? 2 : (v > 100000 ? 100000 : v);
            L.oscSeekRequest = true;
        }
    }

    if (L.oscSource == 1)
        drawGenerator(c, H);
    if (L.oscSource == 2)
        drawFile(c);
    ImGui::Spacing();
}
