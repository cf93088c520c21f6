// Help windows: Quick Overview, Keyboard Shortcuts and About, each at its own
// size on first use (the desk gives each its own place); the shortcuts in two
// columns, all of them in view at once.
#include "ui/help.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/window_names.h"
#include "ui/panels.h"

// Draws three help windows from fixed text, each behind its own g_show flag. A draw function is
// meant to be called every frame: it returns at once while its flag is false, and passes the flag
// to ImGui::Begin so that the window's close box clears it. The shortcut texts live in static
// tables gathered in KEY_GROUPS, which feed the drawing, the measuring of the window and the
// line-by-line access of helpKeyLine, so a table edit reaches all three. The overview's prose is
// written out in its draw function through a few small text helpers.
static const ImVec4 AMBER(0.961f, 0.62f, 0.043f, 1.0f);
static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 CYAN(0.024f, 0.714f, 0.831f, 1.0f);
// The components are 8-bit channels divided by 255: this green is 52, 211, 153, the colour the jog
// sliders give a bar with a control slot.
static const ImVec4 GREEN(0.204f, 0.827f, 0.6f, 1.0f);

// ---- Keyboard Shortcuts ----------------------------------------------------------

// One group of the reference: a heading and its lines, each line's key
// column padded to 16 characters. Every key the shortcut dispatcher and the
// production hot keys act on is listed.
struct KeyGroup {
    // The group only points at its heading and lines, which are static and never freed.
    const char* heading;
    const char* const* lines;
    // Needed because the pointer above carries no length; KEY_GROUP fills it from the array
    // itself.
    int count;
};

// Each string is one displayed line, however many share a source row. The commas matter: without
// one, the compiler joins two neighbouring strings into a single line and the count drops by one.
// The description starts at character 16, so "Ctrl+N" is followed by ten spaces.
static const char* const KEYS_FILE[] = {
    "Ctrl+N          New Scene",  "Ctrl+O          Open Preset",     "Ctrl+S          Quick Save",
    "Ctrl+Shift+S    Save As...", "L               Library Browser", "Ctrl+P          Library Browser",
    "F12             Screenshot",
};
static const char* const KEYS_EDIT[] = {
    "Ctrl+Z          Undo",
    "Ctrl+Y          Redo",
    "Ctrl+Shift+Z    Redo",
    "R               Reload Shaders",
    "Shift+R         Clear Shader Cache + Reload",
};
static const char* const KEYS_VIEW[] = {
    "Tab             Toggle UI Panels", "Space           Play/Pause",          "+/=             Zoom In",
    "-               Zoom Out",         "0               Reset View",          "Arrows          Pan",
    "A               Auto Zoom",        "P               Resolution 1x",       "Q               Auto Quality",
    "F3              Debug Overlay",    "Shift+F3        Debug: All Sections", "Ctrl+F3         Debug: Copy Report",
    "1-9             Debug Sections",
};
static const char* const KEYS_PANELS[] = {
    "F5              Timeline",
    "F7              A/B Toggle",
    "F10             Cue Panel",
    "F11             Record Panel",
};
static const char* const KEYS_AUDIO[] = {
    "B               BPM Enable",
    "T               Tap Tempo",
    "[/]             Gain +/-",
};
// Combined entries such as "Ctrl+C/D/V" describe several keys but count as one line.
static const char* const KEYS_PRODUCTION[] = {
    "M               Morph to Last Preset",  "K               Add Timeline Keyframe",
    "F6              Timeline Play/Pause",   "Ctrl+C/D/V      Timeline Copy/Dup/Paste",
    "Delete          Delete Timeline Block", "F9              Start/Stop Recording",
    "Esc             Stop Ghost Recording",  "Numpad 1-9      Trigger Cues",
    "Shift+Numpad    Trigger Cue Instantly", "Ctrl+Numpad     Store Cue",
};
// "Ctrl+Shift+Drag" has 15 characters and so just fits the key column with one space. On a jog
// slider it rounds the mouse position to eighths of the bar: 0.30 of the width becomes 0.25.
static const char* const KEYS_MODIFIERS[] = {
    "Shift           Fine Control (10x slower)",
    "Shift+Scroll    Fine Zoom",
    "Shift+Drag      Fine Pan",
    "Ctrl+Shift+Drag Snap to Eighths",
};

// The second argument has to be the array's own name. Passed a pointer, sizeof would measure the
// pointer and give a wrong count; for the seven strings of KEYS_FILE the division gives 7.
#define KEY_GROUP(h, a)                                                                                                \
    {                                                                                                                  \
        h, a, (int)(sizeof(a) / sizeof(a[0]))                                                                          \
    }
// The order matters twice: KEY_SPLIT cuts the columns by position, and helpKeyLine numbers the
// lines in this order.
static const KeyGroup KEY_GROUPS[] = {
    KEY_GROUP("FILE", KEYS_FILE),           KEY_GROUP("EDIT", KEYS_EDIT),   KEY_GROUP("VIEW", KEYS_VIEW),
    KEY_GROUP("PANELS", KEYS_PANELS),       KEY_GROUP("AUDIO", KEYS_AUDIO), KEY_GROUP("PRODUCTION", KEYS_PRODUCTION),
    KEY_GROUP("MODIFIERS", KEYS_MODIFIERS),
};
#undef KEY_GROUP

// Counts lines without headings: 7 + 5 + 13 + 4 + 3 + 10 + 4 = 46.
int helpKeyLineCount()
{
    int n = 0;
    for (const KeyGroup& g : KEY_GROUPS)
        n += g.count;
    return n;
}

// Walks the groups, taking each count off i until i falls inside one. For i = 13, FILE leaves 6
// and EDIT leaves 1, so the result is the second VIEW line, the one for Space; 46 runs past the
// last group and gives null. The index must not be negative, since only the upper end is tested.
const char* helpKeyLine(int i)
{
    for (const KeyGroup& g : KEY_GROUPS) {
        if (i < g.count)
            return g.lines[i];
        i -= g.count;
    }
    return nullptr;
}

// The groups in two columns, the first KEY_SPLIT groups on the left, so the
// whole reference shows at once.
static const int KEY_GROUP_COUNT = (int)(sizeof(KEY_GROUPS) / sizeof(KEY_GROUPS[0]));
// Puts FILE, EDIT and VIEW on the left with 25 lines, and the other four groups on the right with
// 21. Moving or adding a group can unbalance the columns; the window height follows the taller
// one.
static const int KEY_SPLIT = 3;

// Draws the groups from "from" up to but not including "to". What is drawn for a group has to
// match the height helpKeysWindowSize adds up for it, so a change here needs one there.
static void drawKeyGroups(int from, int to)
{
    for (int gi = from; gi < to; gi++) {
        const KeyGroup& g = KEY_GROUPS[gi];
        // TextColored takes a format string, so the heading is passed as an argument;
        // TextUnformatted below takes the text as it is.
        ImGui::TextColored(AMBER, "%s", g.heading);
        ImGui::Separator();
        for (int i = 0; i < g.count; i++)
            ImGui::TextUnformatted(g.lines[i]);
        ImGui::Spacing();
    }
}

// Adds up what the window will contain, from the current font and style, instead of using fixed
// numbers. It needs a current ImGui context with a font set, so it belongs inside a frame.
ImVec2 helpKeysWindowSize()
{
    const ImGuiStyle& st = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // One width serves both columns, that of the widest text in any group, while the heights are
    // summed for each column.
    float colW = 0.0f, colH[2] = {0.0f, 0.0f};
    for (int gi = 0; gi < KEY_GROUP_COUNT; gi++) {
        const KeyGroup& g = KEY_GROUPS[gi];
        colW = ImMax(colW, ImGui::CalcTextSize(g.heading).x);
        for (int i = 0; i < g.count; i++)
            colW = ImMax(colW, ImGui::CalcTextSize(g.lines[i]).x);
        // heading, separator, lines, spacing
        colH[gi < KEY_SPLIT ? 0 : 1] += line + (st.ItemSpacing.y + 1.0f) + (float)g.count * line + st.ItemSpacing.y;
    }
    // The title bar is as high as a framed line of text: the font size plus the frame padding
    // above and below.
    const float title = ImGui::GetFontSize() + st.FramePadding.y * 2.0f;
    // Window padding on both sides, two columns each with cell padding on both sides, and two item
    // spacings on top.
    const float w = st.WindowPadding.x * 2.0f + 2.0f * (colW + st.CellPadding.x * 2.0f) + st.ItemSpacing.x * 2.0f;
    const float h = title + st.WindowPadding.y * 2.0f + ImMax(colH[0], colH[1]) + line;
    // Adding a half before the cut rounds to the nearest whole pixel: 431.6 becomes 432.
    return ImVec2(IM_FLOOR(w + 0.5f), IM_FLOOR(h + 0.5f));
}

void DrawKeyboardReference()
{
    if (!g_showKeyboardRef)
        return;
    // Has to come before Begin, as it applies to the next window. The condition leaves a size
    // alone that the user has set or that ImGui restored from its settings.
    ImGui::SetNextWindowSize(helpKeysWindowSize(), ImGuiCond_FirstUseEver);
    // Begin returns false when the window is collapsed or fully clipped, and the contents are
    // skipped. End is still called, which ImGui requires whatever Begin returned.
    if (ImGui::Begin(KESTA_WIN_KEYS, &g_showKeyboardRef)) {
        // Fixed-fit columns take the width of their contents, in line with the measured window
        // width. Unlike End, EndTable may be called only when BeginTable returned true.
        if (ImGui::BeginTable("##keycolumns", 2, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableNextColumn();
            drawKeyGroups(0, KEY_SPLIT);
            ImGui::TableNextColumn();
            drawKeyGroups(KEY_SPLIT, KEY_GROUP_COUNT);
            ImGui::EndTable();
        }
    }
    ImGui::End();
}

// ---- About ------------------------------------------------------------------------

void DrawAboutWindow()
{
    if (!g_showAbout)
        return;
    ImGui::SetNextWindowSize(ImVec2(KESTA_SIZE_ABOUT.w, KESTA_SIZE_ABOUT.h), ImGuiCond_FirstUseEver);
    if (ImGui::Begin(KESTA_WIN_ABOUT, &g_showAbout)) {
        // This text is itself the format string, so a percent sign added to it would have to be
        // doubled.
        ImGui::TextColored(AMBER, "KESTA v1.1 beta");
        ImGui::TextUnformatted("Real-time Visual Synthesis");
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextUnformatted("A modular synthesizer for visuals");
        ImGui::TextUnformatted("Combining pattern generation, fractals,");
        ImGui::TextUnformatted("audio reactivity, and live performance.");
        ImGui::Spacing();
        ImGui::Spacing();
        ImGui::TextColored(GREY, "Version: 1.1 beta");
        ImGui::TextColored(GREY, "Renderer: OpenGL 3.3");
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        // A height of 0 lets ImGui choose the button's default height. Clearing the flag hides the
        // window from the next call on; this frame still finishes through End.
        if (ImGui::Button("Close", ImVec2(120, 0)))
            g_showAbout = false;
    }
    ImGui::End();
}

// ---- Quick Overview ------------------------------------------------------------------

static void para(const char* text) { ImGui::TextWrapped("%s", text); }
// The gap comes first, so a subheading stands apart from the paragraph above and close to its own.
static void sub(const char* text, const ImVec4& colour = CYAN)
{
    ImGui::Spacing();
    ImGui::TextColored(colour, "%s", text);
}
// Passing the text through "%s" keeps a percent sign in it from being read as a conversion.
static void bullet(const char* text) { ImGui::BulletText("%s", text); }
// Returns whether the section is expanded, so its contents are submitted only then. ImGui keeps
// the open state under an ID made from the title, so titles must differ within the window; the
// open argument only sets the state before the user first toggles it.
static bool section(const char* title, bool open = false)
{
    return ImGui::CollapsingHeader(title, open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
}

void DrawQuickOverview()
{
    if (!g_showQuickOverview)
        return;
    ImGui::SetNextWindowSize(ImVec2(KESTA_SIZE_OVERVIEW.w, KESTA_SIZE_OVERVIEW.h), ImGuiCond_FirstUseEver);
    // A collapsed window leaves early here, after the End that every Begin needs, which spares the
    // long body an extra level of nesting.
    if (!ImGui::Begin(KESTA_WIN_OVERVIEW, &g_showQuickOverview)) {
        ImGui::End();
        return;
    }
    ImGui::TextColored(AMBER, "KESTA  -  Visual Synthesizer");
    ImGui::TextColored(GREY, "A modular synth for real-time visuals and live performance");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    if (section("Concept", true)) {
        para("KESTA treats visuals the way a synthesizer treats sound: layers of patterns blended together, "
             "modulated by LFOs and audio, and played live. Every layer is generated on the GPU, and the layers "
             "are combined by blend modes in real time.");
    }
    if (section("Layers", true)) {
        // The layer limit is written into the text; nothing ties it to MAX_LAYERS, so the two are
        // changed together.
        para("The Layers panel holds the layer stack: up to 16 layers, each drawn over the ones before it.");
        sub("Pattern Type");
        para("Geometric, organic and parametric-curve generators, fractals, complex maths, algebraic fields and "
             "special types such as shape, image, text and Shadertoy-style code.");
        sub("Blend Mode");
        para("Add, Multiply and Replace are ordinary compositing. Shoal, Fusion, Adjoint, Caustics and Raymarch "
             "are physics-based modes that let one layer act on the others.");
        sub("Layer Controls");
        para("Frequency, speed, alpha, colour or palette and the parameters of the type. Click a card to select "
             "it, drag its badge onto another card to reorder, solo or delete it from its header, right-click "
             "for more.");
    }
    if (section("Layer Toolbar")) {
        bullet("+ Add / Dup: Create or duplicate layers");
        bullet("Undo / Redo: Step through edit history");
        bullet("^ v: Move selected layer up/down in the stack");
        bullet("Rst: Reset selected layer to defaults");
        bullet("Pause/Play: Freeze or resume animation");
        sub("Status Bar");
        para("The status line shows which layers are on, soloed or off; the blackout button turns every layer "
             "off at once; the resolution and DS indicators show the render size and double-single precision.");
    }
    if (section("Controls & Modulation")) {
        para("Any parameter can be modulated: right-click its slider.");
        sub("LFO", GREEN);
        para("Cyclic oscillation with adjustable speed and range");
        sub("Spin", GREEN);
        para("Continuous rotation at a fixed rate");
        sub("Audio Reactive");
        bullet("Bass / Mid / High: Frequency band energy");
        bullet("RMS: Overall volume level");
        bullet("Beat: Pulse on detected beats (with BPM)");
        sub("Macros A-D", AMBER);
        para("Four macro sliders in the Control panel drive any number of parameters at once.");
    }
    if (section("Navigation")) {
        bullet("Scroll wheel: Zoom in/out");
        bullet("Click + drag viewport: Pan");
        // The factor is plain text too; the sliders scale a Shift drag by fineControlAmount.
        bullet("Shift + any drag: Fine control (10x slower)");
        bullet("ZOOM slider: Logarithmic, from 1x to 10^30x");
        bullet("AUTO button: Infinite zoom journey mode");
        bullet("@ button: Reset the position to the origin");
        bullet("DS toggle: Double-single precision for deep zooms");
    }
    if (section("Palettes & Color")) {
        para("Each layer picks a palette in its card; palettes can be cycled, shifted and scaled per layer, and "
             "the MIX parameter blends the palette with the layer's own colours.");
    }
    if (section("Gates (Spatial Masking)")) {
        para("A gate masks a layer by another layer used as a stencil, with threshold in, threshold out, fade "
             "and the logic modes AND, OR, XOR and A-B.");
    }
    if (section("Audio")) {
        para("The Audio panel selects the input and shows the analysis; its bands drive control sources. B "
             "enables BPM sync and T taps the tempo; the gain sets the audio sensitivity.");
    }
    if (section("MIDI")) {
        para("MIDI Settings in the Tools menu connect a controller (Mackie Control protocol and custom CC "
             "mapping); MIDI Learn assigns controls, and knob banks let eight knobs serve several parameter "
             "sets per layer.");
    }
    if (section("Production & Timeline")) {
        // The keys named in these paragraphs repeat entries of the KEYS tables by hand, so a
        // reassigned key has to be changed in both places.
        para("The timeline (F5) plays scene blocks in order with morphs between them; blocks come from the "
             "library or the current scene.");
        para("Ten cue slots (F10) store scenes for instant recall from the numeric keypad.");
        para("Recording (F11) writes the output to video or PNG frames; F12 takes a screenshot.");
    }
    if (section("Presets & Library")) {
        para("Ctrl+S quick-saves, Ctrl+Shift+S saves under a name, Ctrl+O opens a preset and Ctrl+N starts a "
             "new scene. The Library Browser (L or the File menu) shows every preset with a thumbnail; a preset "
             "stores the complete state.");
    }
    if (section("Tips")) {
        bullet("Start with one layer, explore pattern types");
        bullet("Add a second layer with a physics blend mode");
        bullet("Right-click sliders to add LFO modulation");
        bullet("Use Shift+drag for precise adjustments");
        bullet("Tab hides all panels for fullscreen output");
        bullet("Solo (S) isolates a layer for editing");
        bullet("Try different palettes - they transform everything");
        bullet("Physics blends (Shoal, Caustics) need 2+ layers");
        bullet("Tools > Randomize for instant creative inspiration");
        bullet("Tools > Mutate to evolve what you have");
    }
    if (section("Randomize & Mutate")) {
        para("The Mutation Lab is a safe place to experiment.");
        sub("Randomize", GREEN);
        para("Unlocked layers are replaced by new random ones.");
        sub("Mutate", AMBER);
        para("Unlocked layers drift by the Intensity amount (5 to 50 percent); their types and blends stay.");
        sub("Layer Locks");
        para("All layers start locked: unlock the ones you want to change.");
        sub("Quick Shuffles", GREY);
        para("Shuffle one aspect only (colours, geometry, motion...), with a lock per aspect.");
        para("All operations push an undo state first, so you can always Ctrl+Z back.");
    }
    // The closing hint lies outside every section, so it shows even when all of them are folded.
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(GREY, "See Help > Keyboard Shortcuts for the full key reference.");
    ImGui::End();
}
