// Preferences window contents: every setting of the settings file (slider
// fine control, shader pre-warming, auto quality, vector fonts, control-slot
// behaviour, the morph length, the post-effects lock), the automatic zoom,
// the output resolution, the luma key, and shortcuts to the Control, Audio
// and Timeline windows. The settings file is written here only after the
// font folder is edited or the fonts are reloaded; otherwise at shutdown.
#include "ui/preferences.h"

#include <GL/glew.h>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "engines/msdf_text.h"
#include "input/audio.h"
#include "perform/morph.h"
#include "perform/timeline.h"
#include "render/render_graph.h"
#include "scene/settings.h"
#include "state/control_slots.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "ui/panels.h"

// Draws the preferences widgets straight over the globals they edit: ImGui writes through the
// pointers it is given, so a change takes effect at once with no apply step. DrawPreferencesPanel
// runs the sections from top to bottom and begins no window itself, so its caller must have one
// open. A font folder goes from the edit buffer to g_fontDir, but fonts are replaced only when
// preferencesReloadFonts empties the slots and scans again. The output size follows its table row
// only when the combo changes.
int outputResIndex = 1;
// Must start equal to row 1 of the tables below, because here they are rewritten only when the
// user picks another resolution.
int outputWidth = 1920, outputHeight = 1080;

// The three tables are read with one index, so their rows must stay in the same order: row 2 is
// "2560x1440", 2560 and 1440.
const char* const OUTPUT_RES_NAMES[OUTPUT_RES_COUNT] = {"1280x720", "1920x1080", "2560x1440", "3840x2160"};
const int OUTPUT_RES_W[OUTPUT_RES_COUNT] = {1280, 1920, 2560, 3840};
const int OUTPUT_RES_H[OUTPUT_RES_COUNT] = {720, 1080, 1440, 2160};

static const ImVec4 PREFS_GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 PREFS_GREEN(0.204f, 0.827f, 0.6f, 1.0f);

// Starts zeroed, and drawFontSection takes an empty buffer as the sign to fill it from g_fontDir.
// It holds 511 characters and the terminator.
static char s_fontDirBuf[512]; // the font folder being edited, kept across frames

// Needs the GL context current, since it deletes textures.
void preferencesReloadFonts()
{
    for (int i = 0; i < MSDF_MAX_FONTS; i++) {
        // The texture goes first: the assignment below overwrites its name, after which it could
        // no longer be deleted.
        if (g_msdfFonts[i].atlasTexture != 0)
            glDeleteTextures(1, &g_msdfFonts[i].atlasTexture);
        g_msdfFonts[i] = MsdfFont();
    }
    // Cleared before the scan so that a folder without usable fonts leaves MSDF text off instead
    // of drawing from the emptied slots.
    g_useMSDF = false;
    scanFontFolder(); // switches MSDF text on again as soon as one font loads
    saveAppSettings();
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

static void tooltip(const char* text)
{
    // The test is about the last item submitted, so call this right after the widget it describes.
    // The "%s" keeps a percent sign in the text from being read as a format.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

static void sectionTitle(const char* title, bool first = false)
{
    if (!first) {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }
    ImGui::TextColored(PREFS_GREY, "%s", title);
}

// "Show X" / "Hide X" small button flipping a window's flag.
static void showHideButton(const char* what, bool* shown)
{
    // Room for "Show " or "Hide ", 42 characters of name and the terminator; a longer name is cut.
    // The label is also the button's ImGui ID, so two buttons with the same name in one window
    // would clash.
    char label[48];
    snprintf(label, sizeof(label), "%s %s", *shown ? "Hide" : "Show", what);
    if (ImGui::SmallButton(label))
        *shown = !*shown;
}

// ---------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------

static void drawFontHelpPopup()
{
    // EndPopup may be called only when BeginPopup returned true, hence the early return.
    if (!ImGui::BeginPopup("FontHelp"))
        return;
    // A popup sizes itself to its content, so the wrap column is fixed in font heights: 390 pixels
    // for a 13 pixel font. TextWrapped keeps a wrap position that is already set.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextColored(PREFS_GREY, "HOW IT WORKS");
    ImGui::TextWrapped("Fonts are loaded from the folder below at start-up. Drop a .json and .png "
                       "pair with the same file name (no spaces) into it, then press Reload or "
                       "restart. The conversion script in the fonts folder converts .ttf files "
                       "that have not been processed yet.");
    ImGui::Spacing();
    ImGui::TextColored(PREFS_GREY, "REQUIRED FORMAT");
    ImGui::TextWrapped("Only msdf-atlas-gen output is supported. Recommended flags:");
    ImGui::TextColored(PREFS_GREEN, "msdf-atlas-gen -font MyFont.ttf");
    ImGui::TextColored(PREFS_GREEN, "  -type mtsdf  -size 64  -pxrange 8");
    ImGui::TextColored(PREFS_GREEN, "  -errortype edge-priority");
    ImGui::TextColored(PREFS_GREEN, "  -imageout MyFont.png  -json MyFont.json");
    ImGui::TextWrapped("A pxrange of 8 at size 64 keeps thin strokes clean at deep zoom. Any "
                       "pxrange is normalised. Up to %d fonts can be loaded at once.",
                       MSDF_MAX_FONTS);
    ImGui::PopTextWrapPos();
    ImGui::EndPopup();
}

static void drawFontSection()
{
    sectionTitle("VECTOR FONTS");
    ImGui::SameLine();
    if (ImGui::SmallButton("?"))
        ImGui::OpenPopup("FontHelp");
    // Called on each frame, not just on the click, because an open popup must be submitted again
    // every frame. It has to run at the same ID level as OpenPopup, or the names would not match.
    drawFontHelpPopup();

    // Fills the box on the first draw, and again after the user has emptied it and left, so that
    // it goes back to showing the folder in use.
    if (s_fontDirBuf[0] == '\0')
        snprintf(s_fontDirBuf, sizeof(s_fontDirBuf), "%s", g_fontDir.c_str());
    // Leaves 80 pixels on the right for the Reload button.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80.0f);
    // An emptied field keeps the last folder: an empty name would scan the
    // working folder and cannot be stored in the settings file.
    if (ImGui::InputText("##fontdir", s_fontDirBuf, sizeof(s_fontDirBuf)) && s_fontDirBuf[0] != '\0')
        g_fontDir = s_fontDirBuf;
    // True once, when the user leaves the field after a change, so the file is not written at each
    // key. It asks about the last item and must stay directly behind the InputText.
    if (ImGui::IsItemDeactivatedAfterEdit())
        saveAppSettings();
    ImGui::SameLine();
    if (ImGui::Button("Reload"))
        preferencesReloadFonts();
    tooltip("Unload all fonts and re-scan the folder");

    bool any = false;
    for (int i = 0; i < MSDF_MAX_FONTS; i++) {
        const MsdfFont& f = g_msdfFonts[i];
        // Skips a free slot without ending the loop, so fonts in later slots are still listed.
        if (!f.loaded)
            continue;
        any = true;
        ImGui::TextColored(PREFS_GREEN, "*");
        ImGui::SameLine();
        ImGui::PushID(i);
        ImGui::TextUnformatted(f.name[0] ? f.name : "Font");
        tooltip(f.jsonPath);
        ImGui::PopID();
    }
    if (!any)
        ImGui::TextColored(PREFS_GREY, "(no fonts loaded)");
}

static void drawControlSection()
{
    sectionTitle("CONTROL");
    ImGui::Checkbox("Immediate Start", &g_controlImmediateStart);
    tooltip("New controls start oscillating immediately\n"
            "When off, new controls are added paused (speed=0)");
    ImGui::SameLine();
    showHideButton("Panel", &g_showControlPanel);
    if (!g_controlSlots.empty()) {
        ImGui::SameLine();
        ImGui::TextColored(PREFS_GREEN, "%d active", (int)g_controlSlots.size());
    }
    ImGui::Checkbox("Lock Base Values", &g_controlPanelLocked);
    tooltip("Lock base-value sliders during performance\nPrevents accidental changes to modulation centers");
}

static void drawProductionSection()
{
    sectionTitle("PRODUCTION");
    // The checkbox can flip g_lockPostFX between the push and the pop. Testing this copy both
    // times keeps the three pushed colours matched by PopStyleColor(3).
    const bool locked = g_lockPostFX;
    if (locked) {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.4f, 0.35f, 0.0f, 0.6f));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.5f, 0.44f, 0.0f, 0.8f));
        ImGui::PushStyleColor(ImGuiCol_CheckMark, ImVec4(1.0f, 0.85f, 0.0f, 1.0f));
    }
    ImGui::Checkbox("Lock Post FX", &g_lockPostFX);
    if (locked)
        ImGui::PopStyleColor(3);
    tooltip("When ON: loading presets and morphing will NOT change Post FX.\n"
            "Your Post FX chain stays fixed while patterns change beneath it.\n"
            "Post FX is always saved into preset files regardless of this setting.\n"
            "Saved in kesta_settings.json - survives across all sessions.");
    ImGui::SetNextItemWidth(200.0f);
    ImGui::SliderFloat("Morph Duration", &g_morphDuration, 0.0f, 30.0f, "%.2f s");
    tooltip("Length of a morph to a preset or scene, in seconds");
}

static void drawOutputSection()
{
    sectionTitle("OUTPUT");
    ImGui::SetNextItemWidth(200.0f);
    // Brings an index outside the tables, such as -1 or 4, back to the 1920x1080 row before it is
    // used.
    if (outputResIndex < 0 || outputResIndex >= OUTPUT_RES_COUNT)
        outputResIndex = 1;
    // Combo returns true only on the frame a row is picked; row 3 then gives 3840 and 2160.
    if (ImGui::Combo("Resolution", &outputResIndex, OUTPUT_RES_NAMES, OUTPUT_RES_COUNT)) {
        outputWidth = OUTPUT_RES_W[outputResIndex];
        outputHeight = OUTPUT_RES_H[outputResIndex];
    }
    tooltip("Fixed render resolution - viewport is just a preview");
    // Shows the size in currentRenderWidth and currentRenderHeight, which are separate variables
    // from the pair set above.
    ImGui::TextColored(PREFS_GREY, "  Current: %dx%d", currentRenderWidth, currentRenderHeight);

    // alphaMode is a float, so the checkbox works on a copy and writes back only on a click. A
    // value of 0.7 shows as ticked and stays 0.7 until then.
    bool luma = post.alphaMode > 0.5f;
    if (ImGui::Checkbox("Luma Key (black=transparent)", &luma))
        post.alphaMode = luma ? 1.0f : 0.0f;
    tooltip("Alpha from brightness - for Spout/Syphon/NDI compositing");
    ImGui::TextColored(PREFS_GREY, "(Spout: build with -DSPOUT_ENABLED)");
}

// ---------------------------------------------------------------------------
// Panel
// ---------------------------------------------------------------------------

void DrawPreferencesPanel()
{
    sectionTitle("CONTROLS", true);
    ImGui::SetNextItemWidth(200.0f);
    // The logarithmic scale gives small values more travel: the middle of the slider is about
    // 0.022, not 0.25. AlwaysClamp also holds values typed with Ctrl+click to the range.
    ImGui::SliderFloat("Shift Sensitivity", &fineControlAmount, 0.001f, 0.5f, "%.3f",
                       ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
    tooltip("Hold Shift while dragging any slider for fine control\n"
            "0.01 = surgical precision, 0.50 = subtle smoothing");
    ImGui::SameLine();
    // The part after "##" is not shown but counts in the ID, which keeps this button apart from
    // any other "Reset" in the window.
    if (ImGui::SmallButton("Reset##fine"))
        fineControlAmount = 0.1f;

    sectionTitle("PERFORMANCE");
    ImGui::Checkbox("Pre-warm Shaders on Startup", &g_warmupShadersOnStartup);
    tooltip("Force GPU to JIT-compile all shaders at startup.\n"
            "Eliminates freeze on first use of each pattern family.\n"
            "Adds ~5 min to startup. Disable during development.");
    ImGui::Checkbox("Auto Quality", &autoQuality);
    tooltip("Automatically reduce quality when FPS drops\nKeeps performance smooth during complex scenes");
    // Flips only the flag and loads nothing. A later Reload overrides the choice, since it clears
    // the flag and lets the scan set it.
    ImGui::Checkbox("Use MSDF Fonts", &g_useMSDF);
    tooltip("Multi-channel signed distance field fonts\nSharper text at any scale, slightly higher GPU cost");

    drawFontSection();

    sectionTitle("AUTO-ZOOM");
    ImGui::Checkbox("Auto-Zoom (Infinite Journey)", &autoZooming);
    tooltip("Continuously zoom deeper into fractals\nGreat for infinite zoom videos");
    if (autoZooming) {
        ImGui::SameLine();
        ImGui::TextColored(PREFS_GREY, "(controls on ZOOM row)");
    }

    drawControlSection();
    drawProductionSection();

    sectionTitle("AUDIO");
    showHideButton("Audio", &g_showAudioPanel);
    ImGui::SameLine();
    // Mode 0 is inactive and 1 is a file; any other value is shown as the microphone.
    if (g_audio.sourceMode != 0)
        ImGui::TextColored(PREFS_GREEN, "%s active", g_audio.sourceMode == 1 ? "file" : "mic");
    else
        ImGui::TextColored(PREFS_GREY, "inactive");

    sectionTitle("TIMELINE");
    showHideButton("Timeline", &g_showTimeline);
    ImGui::SameLine();
    ImGui::TextColored(PREFS_GREY, "[F5]");
    if (g_timelineBlockCount > 0) {
        ImGui::SameLine();
        ImGui::TextColored(PREFS_GREEN, "%d blocks", g_timelineBlockCount);
    }

    drawOutputSection();
}
