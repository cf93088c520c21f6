// Layer card: the engine types' own rows in the physics section. The 4D
// line engines (Lissajous, Maurer rose, harmonograph, spirolattice,
// guilloche) share one scheme after the grid: dimension, snap, hint, depth
// shading, passes and spread, line width and the colour-mode button.
// Sierpinski, the 4D attractor and the monkey tree have no grid; their
// controls follow the title.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "engines/line4d.h"
#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
// The index is the stored dimension mode, so 0 is 2D, 1 is 3D and 2 is 4D. The tests below lean on
// this order: above 0 means depth controls apply, and exactly 1 means the W frequency has no
// slider.
static const char* const DIMS[3] = {"2D", "3D", "4D"};
static const ImVec4 SNAP_OFF(0.15f, 0.15f, 0.2f, 0.5f);

// ---------------------------------------------------------------------------
// The shared scheme
// ---------------------------------------------------------------------------

// Dimension combo in the member's text colour: undo with the state before
// the pick, then sync.
static void dimCombo(CardContext& c, const char* id, int* dim, float width, ImVec4 text, const char* tip)
{
    // The colour is popped before the tooltip, so that it tints the combo alone and the tooltip
    // text keeps the normal colour.
    ImGui::PushStyleColor(ImGuiCol_Text, text);
    const bool changed = cardNameCombo(id, dim, DIMS, 3, width, 0, "--");
    ImGui::PopStyleColor();
    cardTooltip(tip);
    if (changed)
        syncLayerToUBO(c.layer);
}

// Frozen-rotation switch by the card's checkbox rule (undo, no sync), on a
// frame of the member's snap colour while on.
static void snapBox(const char* label, bool on, ImVec4 colour, const char* tip, uint8_t* flag, int* intFlag)
{
    // The frame colour follows the state from before the click, so a toggle changes the tint on
    // the next frame. The push is matched by the pop after the branch, whether or not the box was
    // clicked.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, on ? colour : SNAP_OFF);
    bool v = on;
    // The second test lets nothing but a real change through. The undo push has to come before the
    // writes below, or the entry would hold the new value and undoing would bring nothing back.
    if (KestaUI::uiKeptCheckbox(label, &v) && v != on) {
        pushUndoStateImmediate();
        // The layers keep this flag in two types: the spirolattice has an int, the Maurer rose,
        // harmonograph and guilloche a byte. A caller passes the pointer of the matching type and
        // null for the other.
        if (flag)
            *flag = v ? 1 : 0;
        if (intFlag)
            *intFlag = v ? 1 : 0;
    }
    ImGui::PopStyleColor();
    cardTooltip(tip);
}

// The hint of the current dimension, beside the combo where it fits.
static void dimHint(int dim, const char* const* hints, ImVec4 colour)
{
    // The clamp keeps an out-of-range mode inside the three hints: -1 shows the 2D hint and 7 the
    // 4D one.
    cardHint(hints[dim < 0 ? 0 : (dim > 2 ? 2 : dim)], colour);
}

// HSL / PALETTE: a click switches between 0 and 1 (a damaged value from a
// file reads as PALETTE and turns to HSL), pushing undo first, then syncs.
static void colourButton(CardContext& c, const char* id, int* mode, ImVec4 palette, const char* tip)
{
    char label[48];
    // ImGui hides the part from ## on but hashes the whole label, so the id keeps the button apart
    // from other widgets, and the button's ID also differs between the two modes. The longest text
    // built here, "PALETTE##hypercm", fits the 48 bytes easily.
    snprintf(label, sizeof(label), "%s##%s", *mode == 0 ? "HSL" : "PALETTE", id);
    // This tests for 1 while the label tests for 0, so the two part ways on a damaged value: a
    // mode of 5 is labelled PALETTE but keeps the neutral colour.
    ImGui::PushStyleColor(ImGuiCol_Button, *mode == 1 ? palette : ImVec4(0.2f, 0.2f, 0.3f, 0.6f));
    // An ImGui button ignores the current item width, unlike a slider, so the width is read and
    // passed in to make the button as wide as a slider would be in its place.
    const bool pressed = ImGui::Button(label, ImVec2(ImGui::CalcItemWidth(), 0.0f));
    ImGui::PopStyleColor();
    cardTooltip(tip);
    if (pressed) {
        // Undo comes before the write and sync after it, so the entry holds the old mode and the
        // sync carries the new one. The mode goes from 0 to 1, from 1 to 0, and from a damaged 7
        // to 0.
        pushUndoStateImmediate();
        *mode = *mode == 0 ? 1 : 0;
        syncLayerToUBO(c.layer);
    }
}

// A slider whose change syncs the layer at once.
static void syncSlider(CardContext& c, const char* label, float* v, float min, float max, const char* tip)
{
    // There is no undo push here because the slider makes one entry per gesture itself; pushing
    // here as well would add one for each frame of a drag that moves the value.
    if (JogSlider(label, v, min, max, "%.2f", RESET))
        syncLayerToUBO(c.layer);
    if (tip)
        cardTooltip(tip);
}

// Two cells on a row that keeps both labels whole.
static void pairRow(CardRow& row, const char* a, float aMin, float aMax, const char* b, float bMin, float bMax)
{
    // The ranges and labels given here should be the same as those of the sliders that later fill
    // the cells, since the widths are measured from them. The mask has one bit for each cell, 0x3
    // for two, and goes with the count.
    const float mins[2] = {cardFitSlider(0.0f, a, "%.2f", aMin, aMax), cardFitSlider(0.0f, b, "%.2f", bMin, bMax)};
    cardRowBegin(row, mins, 2, 0x3u);
}

// The member's fields of the scheme.
struct LineScheme {
    // The pointers lead straight into the layer's record, so the shared helpers write to the layer
    // itself and a scheme must not outlive it. The draw functions build a fresh one on each call.
    int* dim;
    float* depthExp;
    float* depthFloor;
    int* passes;
    // This is the upper end of the PASSES slider, 200 for four of the engines and 24 for the
    // spirolattice. It does not cap a typed count, which passesSlider holds to LINE4D_MAX_PASSES
    // instead.
    int maxPasses;
    float* spread;
    float* lineWidth;
    int* colourMode;
};

// Depth shading (3D and 4D only): two sliders that sync.
static void depthRow(CardContext& c, const LineScheme& s, const char* expLabel, const char* floorLabel,
                     const char* expTip, const char* floorTip)
{
    // Returning before the row begins means no empty row is left in 2D, and callers may call this
    // without testing the dimension first, as drawSpiro does.
    if (*s.dim <= 0)
        return;
    CardRow row;
    pairRow(row, expLabel, 0.5f, 8.0f, floorLabel, 0.0f, 0.5f);
    cardRowCell(row);
    syncSlider(c, expLabel, s.depthExp, 0.5f, 8.0f, expTip);
    cardRowCell(row);
    syncSlider(c, floorLabel, s.depthFloor, 0.0f, 0.5f, floorTip);
}

// PASSES over a float copy of the count: the slider pushes one undo entry
// when taken hold of; the count is the copy truncated, a typed one beyond
// the range too, up to the most passes an engine draws.
static void passesSlider(CardContext& c, const LineScheme& s, const char* label, const char* tip)
{
    // The slider works on a copy so that the upper limit can be applied before the layer's count
    // is written. The count in the layer stays untouched on frames where nothing changed.
    int v = *s.passes;
    if (cardJogInt(c.layer, label, &v, 1.0f, (float)s.maxPasses, "%d", false, false))
        *s.passes = v > LINE4D_MAX_PASSES ? LINE4D_MAX_PASSES : v;
    cardTooltip(tip);
}

// Passes, spread, line width and the colour button on one row of four
// (wrapping where the labels do not fit).
static void tailRow(CardContext& c, const LineScheme& s, const char* passes, const char* passesTip, const char* spread,
                    const char* spreadTip, const char* lineW, const char* colourId, ImVec4 palette)
{
    CardRow row;
    // The first three cells are measured as sliders. The fourth is a button, so its width is the
    // text plus the frame padding on both sides. It is measured with the longer of its two words,
    // so switching to HSL cannot make the row wrap differently.
    const float mins[4] = {cardFitSlider(0.0f, passes, "%.0f", 1.0f, (float)s.maxPasses),
                           cardFitSlider(0.0f, spread, "%.2f", 0.0f, 6.28f),
                           cardFitSlider(0.0f, lineW, "%.2f", 0.5f, 8.0f),
                           ImGui::CalcTextSize("PALETTE").x + 2.0f * ImGui::GetStyle().FramePadding.x};
    // Four cells, four widths and four mask bits. The cells are then filled in the order of the
    // widths: passes, spread, line width, colour button. Moving one means moving its width too.
    cardRowBegin(row, mins, 4, 0xFu);
    cardRowCell(row);
    passesSlider(c, s, passes, passesTip);
    cardRowCell(row);
    JogSlider(spread, s.spread, 0.0f, 6.28f, "%.2f", RESET);
    cardTooltip(spreadTip);
    cardRowCell(row);
    syncSlider(c, lineW, s.lineWidth, 0.5f, 8.0f, "Line width in pixels");
    cardRowCell(row);
    colourButton(c, colourId, s.colourMode, palette,
                 "HSL: layer color + W hue shift\nPALETTE: KESTA palette along curve");
}

// ---------------------------------------------------------------------------
// Lissajous 4D (93), Maurer rose 4D (94), spirolattice 4D (96)
// ---------------------------------------------------------------------------

static void drawLissajous(CardContext& c)
{
    LayerState& L = *c.L;
    // The values follow the field order of LineScheme. Depth exponent, depth floor, spread and
    // line width are all float pointers, so two of them in the wrong places would still compile
    // and the sliders would drive each other's fields.
    const LineScheme s{&L.hyperDimMode, &L.hyperDepthExp,  &L.hyperDepthFloor, &L.hyperNumPasses, 200,
                       &L.hyperSpread,  &L.hyperLineWidth, &L.hyperColorMode};
    static const char* const HINTS[3] = {"X:Y defines the figure", "Z adds depth  |  ROTATE tumbles",
                                         "W projects hyperspace  |  color from 4th axis"};
    ImGui::Spacing();
    dimCombo(c, "##hyperdim", s.dim, 80.0f, ImVec4(0.8f, 0.4f, 1.0f, 1.0f),
             "2D: classical flat Lissajous\n3D: adds Z depth + rotation\n4D: full hyperspace projection + color");
    dimHint(*s.dim, HINTS, ImVec4(0.6f, 0.4f, 0.8f, 0.7f));
    // This is read after the combo, so a dimension picked in this frame already decides which rows
    // are drawn below.
    const int dim = *s.dim;
    const char* qualityTip = "Samples per cycle of highest freq -- figure always complete, low=segmented, high=smooth";
    // In 3D and 4D the quality slider shares a row with the two extra frequencies, and the depth
    // row follows. In 2D it stands alone on a fixed width.
    if (dim > 0) {
        CardRow row;
        const float mins[3] = {cardFitSlider(0.0f, "FREQ Z##hyper", "%.2f", 1.0f, 1000.0f),
                               cardFitSlider(0.0f, "FREQ W##hyper", "%.2f", 1.0f, 1000.0f),
                               cardFitSlider(0.0f, "QUALITY##hyper", "%.2f", 10.0f, 5000.0f)};
        cardRowBegin(row, mins, 3, 0x7u);
        cardRowCell(row);
        syncSlider(c, "FREQ Z##hyper", &L.hyperFz, 1.0f, 1000.0f,
                   "Z carrier freq -- high values (100-1000) weave dense micro-structure");
        cardRowCell(row);
        // In 3D the W cell is filled with greyed text instead of being left out, so QUALITY stays
        // in the third cell and does not jump when the dimension switches between 3D and 4D. The
        // stored W frequency is kept.
        if (dim == 1)
            KestaUI::uiKeptTextItem("FREQ W", ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        else
            syncSlider(c, "FREQ W##hyper", &L.hyperFw, 1.0f, 1000.0f,
                       "W-axis freq -- 4th dimensional oscillator, drives color spread");
        cardRowCell(row);
        syncSlider(c, "QUALITY##hyper", &L.hyperDensity, 10.0f, 5000.0f, qualityTip);
        depthRow(c, s, "DEPTH EXP##hyper", "DEPTH FLOOR##hyper",
                 "Near/far contrast exponent -- low=subtle depth, high=foreground blazes",
                 "Min far-line brightness -- 0=vanish at distance, 0.5=uniform glow");
    } else {
        // The 2D slider edits the same density as the one above but has its own ID, so ImGui
        // treats them as two widgets. With a null tip, syncSlider attaches no tooltip.
        ImGui::SetNextItemWidth(160.0f);
        syncSlider(c, "QUALITY##hyper2d", &L.hyperDensity, 10.0f, 5000.0f, nullptr);
    }
    CardRow row;
    // The same row object serves twice: this call begins the passes and spread row, and the next
    // pairRow begins a new one for line width and colour. The two cells of a row must be filled
    // before the object is begun again.
    pairRow(row, "PASSES##hyper", 1.0f, 200.0f, "SPREAD##hyper", 0.0f, 6.28f);
    cardRowCell(row);
    passesSlider(c, s, "PASSES##hyper", "Number of phase-offset passes -- 1=single curve, 200=dense ribbon");
    cardRowCell(row);
    JogSlider("SPREAD##hyper", s.spread, 0.0f, 6.28f, "%.2f", RESET);
    cardTooltip("Phase arc across all passes -- 0=stacked, 6.28=full cycle");
    // The colour button has no slider measure of its own, so its cell is measured as a slider
    // labelled PALETTE, which leaves room for the longer of the button's two words.
    pairRow(row, "LINE W##hyper", 0.5f, 8.0f, "PALETTE", 0.0f, 1.0f);
    cardRowCell(row);
    syncSlider(c, "LINE W##hyper", s.lineWidth, 0.5f, 8.0f, "Line width in pixels");
    cardRowCell(row);
    colourButton(c, "hypercm", s.colourMode, ImVec4(0.5f, 0.1f, 0.7f, 0.6f),
                 "HSL: layer color + W shift\nPALETTE: KESTA palette along curve");
}

// Draws the Maurer rose rows: dimension, snap and hint, then the point count at half width, the Z
// and W counts with depth shading in 3D and 4D, and the passes, spread, width and colour rows. The
// last four sit on two rows of two, as for the Lissajous, not on the shared row of four.
static void drawMaurer(CardContext& c)
{
    LayerState& L = *c.L;
    const LineScheme s{&L.maurer4dDimMode, &L.maurer4dDepthExp,  &L.maurer4dDepthFloor, &L.maurer4dNumPasses, 200,
                       &L.maurer4dSpread,  &L.maurer4dLineWidth, &L.maurer4dColorMode};
    static const char* const HINTS[3] = {"flat rose", "Z lifts into 3D", "W into hyperspace"};
    ImGui::Spacing();
    dimCombo(c, "##maurer4ddim", s.dim, 80.0f, ImVec4(1.0f, 0.5f, 0.8f, 1.0f),
             "2D: flat Maurer Rose\n3D: adds Z depth + rotation\n4D: full hyperspace projection + color");
    ImGui::SameLine(0.0f, 8.0f);
    // This flag is a byte, so it goes in the byte slot and the int slot is null.
    snapBox("SNAP##mr4d", L.maurer4dSnapRot != 0, ImVec4(0.6f, 0.1f, 0.4f, 0.5f), "Hold rotation at 0 -- face-on view",
            &L.maurer4dSnapRot, nullptr);
    dimHint(*s.dim, HINTS, ImVec4(0.8f, 0.4f, 0.6f, 0.7f));
    const int dim = *s.dim;
    // Half the free width after a gap of 6: with 306 pixels available the slider gets 150, about
    // the width of one cell in a row of two.
    ImGui::SetNextItemWidth((ImGui::GetContentRegionAvail().x - 6.0f) / 2.0f);
    {
        // The count goes through a copy and is held to the range before it is stored, so a typed
        // 10 becomes 36 and a typed 9000 becomes 3600. A stored value outside the range stays as
        // it is until the slider is changed.
        int v = L.maurerPoints;
        if (cardJogInt(c.layer, "POINTS##mr4d", &v, 36.0f, 3600.0f, "%d", true, false))
            L.maurerPoints = v < 36 ? 36 : (v > 3600 ? 3600 : v);
        cardTooltip("Step count -- vertex count of the 4D figure");
    }
    // Both counts belong to axes that 2D does not have, so the row and the depth shading are left
    // out there. The stored values survive and come back with the dimension.
    if (dim > 0) {
        CardRow row;
        pairRow(row, "NZ##mr4d", 1.0f, 100.0f, "NW##mr4d", 1.0f, 100.0f);
        cardRowCell(row);
        cardJogIntClamped(c.layer, "NZ##mr4d", &L.maurer4dNz, 1.0f, 100.0f, "%d", true, false);
        cardTooltip("Z sinusoid count 1-100 -- high values weave dense 3D structure");
        cardRowCell(row);
        // As in the Lissajous rows, greyed text holds the cell in 3D so that the row keeps its two
        // columns.
        if (dim == 1) {
            KestaUI::uiKeptTextItem("NW", ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        } else {
            cardJogIntClamped(c.layer, "NW##mr4d", &L.maurer4dNw, 1.0f, 100.0f, "%d", true, false);
            cardTooltip("W sinusoid count 1-100 -- drives 4D color spread and projection complexity");
        }
        depthRow(c, s, "DEPTH EXP##mr4d", "DEPTH FLOOR##mr4d", "Near/far contrast exponent",
                 "Minimum far-line brightness");
    }
    CardRow row;
    pairRow(row, "PASSES##mr4d", 1.0f, 200.0f, "SPREAD##mr4d", 0.0f, 6.28f);
    cardRowCell(row);
    passesSlider(c, s, "PASSES##mr4d", "Phase-offset pass count -- 1=single curve, high=dense ribbon");
    cardRowCell(row);
    JogSlider("SPREAD##mr4d", s.spread, 0.0f, 6.28f, "%.2f", RESET);
    cardTooltip("Phase arc across passes -- 0=stacked, 6.28=full cycle");
    pairRow(row, "LINE W##mr4d", 0.5f, 8.0f, "PALETTE", 0.0f, 1.0f);
    cardRowCell(row);
    syncSlider(c, "LINE W##mr4d", s.lineWidth, 0.5f, 8.0f, "Line width in pixels");
    cardRowCell(row);
    colourButton(c, "mr4dcm", s.colourMode, ImVec4(0.6f, 0.1f, 0.4f, 0.6f),
                 "HSL: layer color + W hue shift\nPALETTE: KESTA palette along curve");
}

// Draws the spirolattice rows, the plainest use of the shared scheme: dimension, snap and hint,
// then depth shading and the row of four, with no rows of its own between them.
static void drawSpiro(CardContext& c)
{
    LayerState& L = *c.L;
    // The pass slider ends at 24 here instead of 200. The order of the pointers matters as in the
    // other schemes, because the compiler cannot tell the float fields apart.
    const LineScheme s{&L.spiro4dDimMode, &L.spiro4dDepthExp,  &L.spiro4dDepthFloor, &L.spiro4dNumPasses, 24,
                       &L.spiro4dSpread,  &L.spiro4dLineWidth, &L.spiro4dColorMode};
    static const char* const HINTS[3] = {"flat lattice", "Z lifts into 3D", "W into hyperspace"};
    ImGui::Spacing();
    dimCombo(c, "##sl4ddim", s.dim, 80.0f, ImVec4(0.4f, 0.8f, 1.0f, 1.0f),
             "2D: flat spirolattice\n3D: adds Z sinusoid + rotation\n4D: full hyperspace projection + color");
    ImGui::SameLine(0.0f, 8.0f);
    // Here the flag is an int, so the byte slot is null and the int slot carries it, the reverse
    // of the Maurer rose.
    snapBox("SNAP##sl4d", L.spiro4dSnapRot != 0, ImVec4(0.1f, 0.4f, 0.6f, 0.5f), "Hold rotation at 0 -- face-on view",
            nullptr, &L.spiro4dSnapRot);
    dimHint(*s.dim, HINTS, ImVec4(0.4f, 0.7f, 0.9f, 0.7f));
    // No test of the dimension is needed, as depthRow draws nothing in 2D.
    depthRow(c, s, "DEPTH EXP##sl4de", "DEPTH FLOOR##sl4df", "Near/far contrast exponent",
             "Minimum far-line brightness");
    tailRow(c, s, "PASSES##sl4dp", "1=single curve, high=ribbon", "SPREAD##sl4ds",
            "Phase arc across passes -- 0=stacked, 6.28=full cycle", "LINE W##sl4dl", "sl4dcm",
            ImVec4(0.1f, 0.4f, 0.6f, 0.6f));
}

// ---------------------------------------------------------------------------
// Harmonograph 4D (95)
// ---------------------------------------------------------------------------

static const ImVec4 LABEL(0.627f, 0.627f, 0.722f, 1.0f);
// The index is the stored configuration and also picks the row of SHOWN in drawHarmonograph, so
// the two lists must keep the same order.
static const char* const HARMO_CONFIGS[3] = {"Lateral 2P", "Rotary 3P", "Bilateral 4P"};
// The position in this list is what the wave fields of the layer store. Moving a name would
// relabel the waveforms of layers already set up, so a new one belongs at the end, with the count
// in the combo call raised to match.
static const char* const HARMO_WAVES[8] = {"Sine",  "Triangle", "Square",    "Sawtooth",
                                           "Pulse", "Abs Sine", "Half Rect", "Rounded Sq"};
// Indexed by pendulum, not by row on screen. With two pendulums the rows are P1(X) and P3(Y),
// since P2 shares the X axis with P1 and P4 shares Y with P3.
static const char* const PENDULUM_NAMES[4] = {"P1(X)", "P2(X)", "P3(Y)", "P4(Y)"};
// Holds a button label and one frequency for each of the four pendulums. In ratio mode the first
// is shown as a plain number and the other three as multipliers.
struct RatioPreset {
    const char* label;
    float f[4];
};
// Eight entries, which the range check in cardApplyHarmoRatioPreset and the button loop in
// drawHarmonograph both count on. "3:4", for instance, gives the pendulums 3, 4, 4 and 3, so the
// outer pair shares one number and the inner pair the other.
static const RatioPreset RATIO_PRESETS[8] = {
    {"1:1", {2, 1, 1, 1}}, {"2:3", {2, 3, 3, 2}},           {"3:2", {3, 2, 2, 3}},           {"3:4", {3, 4, 4, 3}},
    {"4:3", {4, 3, 3, 4}}, {"phi", {2, 1.618f, 1.618f, 2}}, {"rt2", {2, 1.414f, 1.414f, 2}}, {"5:4", {5, 4, 4, 5}},
};

// Writes a preset into the layer and nothing more. Undo and sync are left to the caller, which has
// to push undo before this call because six fields change at once.
void cardApplyHarmoRatioPreset(LayerState& L, int preset)
{
    // An index outside the table leaves the layer as it was, frequency mode included.
    if (preset < 0 || preset > 7)
        return;
    const float* f = RATIO_PRESETS[preset].f;
    // The presets are meant as ratios, so the mode is switched along with the numbers; in raw mode
    // the sliders would show the same figures as plain frequencies.
    L.harmoFreqMode = 1;
    L.harmoFreq0 = f[0];
    L.harmoFreq1 = f[1];
    L.harmoFreq2 = f[2];
    L.harmoFreq3 = f[3];
    // A quarter turn, shown as 90deg, on the third pendulum, which is the first of the Y axis. The
    // phases of the other three, the amplitudes and the waveforms are kept.
    L.harmoPhase2 = 1.5708f;
}

// A checkbox over an int or byte flag: undo, write 0 or 1; true on a change.
static bool flagBox(const char* label, bool on, int* intFlag, uint8_t* flag)
{
    bool v = on;
    // Both an untouched box and a click that leaves the value as it was return false, so a caller
    // that syncs on true does so for real changes alone.
    if (!KestaUI::uiKeptCheckbox(label, &v) || v == on)
        return false;
    // The undo entry is taken before the flag is written. Unlike snapBox, this helper reports the
    // change, which lets the caller sync.
    pushUndoStateImmediate();
    if (intFlag)
        *intFlag = v ? 1 : 0;
    if (flag)
        *flag = v ? 1 : 0;
    return true;
}

// The phase of pendulum i of a layer in whole degrees ("%.0fdeg"),
// formatted again only when the value changes.
static const char* phaseDegrees(int layer, int i, float phase)
{
    // One remembered text together with the phase it was made from. The flag tells an entry not
    // yet filled from one made for a phase of 0, whose bits are also all zero.
    struct Kept {
        uint32_t bits;
        bool set;
        char text[24];
    };
    // Static storage starts zeroed, so each slot is formatted on first use. Since the texts live
    // here, the returned pointer stays valid after the call and holds the same text until that
    // layer's pendulum changes phase.
    static Kept s_kept[MAX_LAYERS][4];
    // Indexes outside the table share this slot. It is formatted afresh on each call, because the
    // text in it may belong to another pendulum, and the next such call overwrites it.
    static Kept s_spare;
    Kept& k = (layer >= 0 && layer < MAX_LAYERS && i >= 0 && i < 4) ? s_kept[layer][i] : s_spare;
    uint32_t bits;
    // The bits are compared instead of the floats, so a NaN counts as unchanged, which a float
    // comparison would not allow. Copying the bytes is the legal way to read them; a pointer cast
    // would break the aliasing rules.
    std::memcpy(&bits, &phase, sizeof(bits));
    if (!k.set || k.bits != bits || &k == &s_spare) {
        // The factor turns radians into degrees: 3.1416 gives "180deg". The result is handed to
        // the slider as its format string, and it works as plain text because it contains no
        // percent sign.
        snprintf(k.text, sizeof(k.text), "%.0fdeg", phase * 57.296f);
        k.bits = bits;
        k.set = true;
    }
    return k.text;
}

// Draws the harmonograph rows from top to bottom: the dimension line, the pendulum setup and ratio
// presets, a block for each pendulum in use, damping per axis, time step and decay, then the
// shared depth and tail rows. Edits are written straight to the layer, and most of them sync at
// once.
static void drawHarmonograph(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    const LineScheme s{&L.harmo4dDimMode, &L.harmo4dDepthExp,  &L.harmo4dDepthFloor, &L.harmo4dNumPasses, 200,
                       &L.harmo4dSpread,  &L.harmo4dLineWidth, &L.harmo4dColorMode};
    static const char* const HINTS[3] = {"flat", "Z depth", "W hyperspace"};
    ImGui::Spacing();
    dimCombo(c, "##h4ddim", s.dim, 72.0f, ImVec4(0.5f, 0.9f, 1.0f, 1.0f),
             "2D: flat XY harmonograph\n3D: Z AMP lifts figure into depth (drift animates)\n"
             "4D: W AMP adds hyperspace projection");
    ImGui::SameLine(0.0f, 6.0f);
    snapBox("SNAP##h4d", L.harmo4dSnapRot != 0, ImVec4(0.1f, 0.4f, 0.6f, 0.5f), "Hold XZ rotation at 0",
            &L.harmo4dSnapRot, nullptr);
    dimHint(*s.dim, HINTS, ImVec4(0.4f, 0.7f, 0.9f, 0.7f));

    // Pendulum configuration, frequency mode and rotary direction.
    ImGui::Spacing();
    KestaUI::uiKeptTextItem("XY PENDULUMS", LABEL);
    ImGui::SameLine(0.0f, 6.0f);
    if (cardNameCombo("##h4dcfg", &L.harmoConfig, HARMO_CONFIGS, 3, cardFitCombo(100.0f, HARMO_CONFIGS, 3, true), 0,
                      "--"))
        syncLayerToUBO(layer);
    cardTooltip("P1(+P2)->X   P3(+P4)->Y");
    cardSameLineOrWrap(70.0f);
    // The label names the mode in force and changes with it. A mode other than 1 reads as Raw, and
    // ticking the box writes 1.
    if (flagBox(L.harmoFreqMode == 1 ? "Ratio##h4d" : "Raw##h4d", L.harmoFreqMode == 1, &L.harmoFreqMode, nullptr))
        syncLayerToUBO(layer);
    // The rotation sense is offered for the rotary configuration alone. Its flag is kept while
    // another configuration is chosen.
    if (L.harmoConfig == 1) {
        ImGui::SameLine(0.0f, 6.0f);
        if (flagBox(L.harmoCircular ? "Co##h4d" : "Ctr##h4d", L.harmoCircular != 0, nullptr, &L.harmoCircular))
            syncLayerToUBO(layer);
        cardTooltip("Co-rotate / Counter-rotate");
    }
    // Two rows of four: the fifth button, at index 4, skips the SameLine and so starts the second
    // row.
    for (int i = 0; i < 8; i++) {
        if (i % 4 != 0)
            ImGui::SameLine(0.0f, 4.0f);
        if (KestaUI::uiKeptSmallButton(RATIO_PRESETS[i].label)) {
            // cardApplyHarmoRatioPreset pushes no undo itself, so it is done here first, and one
            // entry brings back all the fields the preset overwrites.
            pushUndoStateImmediate();
            cardApplyHarmoRatioPreset(L, i);
            syncLayerToUBO(layer);
        }
    }

    // One row per pendulum the configuration uses: waveform, then FREQ,
    // AMP and PHASE on a row that keeps their labels whole.
    static const int SHOWN[3][4] = {{0, 2, -1, -1}, {0, 1, 2, -1}, {0, 1, 2, 3}};
    // The stored configuration is clamped for the table lookup without being changed: a 5 from a
    // damaged layer draws the rows of the four-pendulum setup.
    const int cfg = L.harmoConfig < 0 ? 0 : (L.harmoConfig > 2 ? 2 : L.harmoConfig);
    // These four arrays gather the numbered fields of the layer by pendulum, so that one loop can
    // draw any of them.
    int* waves[4] = {&L.harmoWave0, &L.harmoWave1, &L.harmoWave2, &L.harmoWave3};
    float* freqs[4] = {&L.harmoFreq0, &L.harmoFreq1, &L.harmoFreq2, &L.harmoFreq3};
    float* amps[4] = {&L.harmoAmp0, &L.harmoAmp1, &L.harmoAmp2, &L.harmoAmp3};
    float* phases[4] = {&L.harmoPhase0, &L.harmoPhase1, &L.harmoPhase2, &L.harmoPhase3};
    ImGui::Spacing();
    // The IDs go with the pendulum, not with the row. P3 keeps its widgets' identity whether it is
    // drawn second or third, so a change of configuration does not pass one pendulum's widget
    // state to another.
    static const char* const WAVE_IDS[4] = {"##h4wv0", "##h4wv1", "##h4wv2", "##h4wv3"};
    static const char* const FREQ_LABELS[4] = {"FREQ##h4f0", "FREQ##h4f1", "FREQ##h4f2", "FREQ##h4f3"};
    static const char* const AMP_LABELS[4] = {"AMP##h4a0", "AMP##h4a1", "AMP##h4a2", "AMP##h4a3"};
    static const char* const PHASE_LABELS[4] = {"PHASE##h4p0", "PHASE##h4p1", "PHASE##h4p2", "PHASE##h4p3"};
    for (int k = 0; k < 4; k++) {
        const int i = SHOWN[cfg][k];
        // The -1 entries fill the end of a configuration's list, so the first one means no more
        // pendulums follow.
        if (i < 0)
            break;
        const char* id = WAVE_IDS[i];
        const char* freqLabel = FREQ_LABELS[i];
        const char* ampLabel = AMP_LABELS[i];
        const char* phaseLabel = PHASE_LABELS[i];
        // The text is made from the phase as it stands before the slider runs, and is passed to
        // the slider below as its format.
        const char* phaseText = phaseDegrees(layer, i, *phases[i]);
        KestaUI::uiKeptTextItem(PENDULUM_NAMES[i], LABEL);
        ImGui::SameLine(0.0f, 6.0f);
        if (cardNameCombo(id, waves[i], HARMO_WAVES, 8, 72.0f, 0, "--"))
            syncLayerToUBO(layer);
        // In ratio mode the first pendulum is the base and the others carry an x. After the phi
        // preset, four pendulums read 2.000, x1.618, x1.618 and x2.000.
        const char* freqFmt = (L.harmoFreqMode == 1 && i > 0) ? "x%.3f" : "%.3f";
        CardRow row;
        // The phase cell is measured with the fixed text "360deg", which has as many digits as the
        // range can need, instead of the live text. Otherwise the minimum width would shift as a
        // drag goes from 9 to 10 or from 99 to 100 degrees.
        const float mins[3] = {cardFitSlider(0.0f, freqLabel, freqFmt, 0.01f, 50.0f),
                               cardFitSlider(0.0f, ampLabel, "%.2f", 0.0f, 5.0f),
                               cardFitSlider(0.0f, phaseLabel, "360deg", 0.0f, 6.2832f)};
        cardRowBegin(row, mins, 3, 0x7u);
        cardRowCell(row);
        if (JogSlider(freqLabel, freqs[i], 0.01f, 50.0f, freqFmt, RESET))
            syncLayerToUBO(layer);
        cardRowCell(row);
        if (JogSlider(ampLabel, amps[i], 0.0f, 5.0f, "%.2f", RESET))
            syncLayerToUBO(layer);
        cardRowCell(row);
        if (JogSlider(phaseLabel, phases[i], 0.0f, 6.2832f, phaseText, RESET))
            syncLayerToUBO(layer);
        ImGui::Spacing();
    }

    // Damping per axis; the spread runs up to the axis's centre.
    struct Axis {
        const char* title;
        const char* center;
        const char* spread;
        // Points at the damping centre of the axis. Its current value is also the upper end of the
        // spread slider.
        float* c;
        float* s;
    } axes[2] = {{"X AXIS DAMP", "CENTER##h4dcx", "SPREAD##h4dsx", &L.harmoDampCenterX, &L.harmoDampSpreadX},
                 {"Y AXIS DAMP", "CENTER##h4dcy", "SPREAD##h4dsy", &L.harmoDampCenterY, &L.harmoDampSpreadY}};
    for (const Axis& a : axes) {
        KestaUI::uiKeptTextItem(a.title, LABEL);
        CardRow row;
        const float mins[2] = {cardFitSlider(0.0f, a.center, "%.4f", 0.0001f, 0.5f),
                               cardFitSlider(0.0f, a.spread, "%.4f", 0.0f, 0.5f)};
        cardRowBegin(row, mins, 2, 0x3u);
        cardRowCell(row);
        // The range spans more than three powers of ten, so a logarithmic slider is used; on a
        // linear one the small values would be squeezed into the first few pixels.
        if (KestaUI::JogSliderLog(a.center, a.c, 0.0001f, 0.5f, "%.4f", RESET))
            syncLayerToUBO(layer);
        cardRowCell(row);
        // The centre is read after its own slider has run, so the limit is that of this frame.
        // With a centre of 0.02 the spread goes from 0 to 0.02, so centre minus spread does not
        // drop below zero within the slider's range.
        if (JogSlider(a.spread, a.s, 0.0f, *a.c, "%.4f", RESET))
            syncLayerToUBO(layer);
    }
    {
        CardRow row;
        // The decay needs five decimals, since its lowest value, 0.00001, would read as 0.0000
        // with the four used for the time step.
        const float mins[2] = {cardFitSlider(0.0f, "DT##h4dt", "%.4f", 0.001f, 0.1f),
                               cardFitSlider(0.0f, "DECAY##h4dc", "%.5f", 0.00001f, 0.1f)};
        cardRowBegin(row, mins, 2, 0x3u);
        cardRowCell(row);
        if (KestaUI::JogSliderLog("DT##h4dt", &L.harmoDt, 0.001f, 0.1f, "%.4f", RESET))
            syncLayerToUBO(layer);
        cardRowCell(row);
        if (KestaUI::JogSliderLog("DECAY##h4dc", &L.harmoDecayThresh, 0.00001f, 0.1f, "%.5f", RESET))
            syncLayerToUBO(layer);
    }
    // The gap belongs to the depth row, so it is left out when depthRow is going to draw nothing.
    if (*s.dim > 0)
        ImGui::Spacing();
    depthRow(c, s, "DEPTH EXP##h4de", "DEPTH FLOOR##h4df", "Near/far contrast exponent", "Minimum far-line brightness");
    ImGui::Spacing();
    tailRow(c, s, "PASSES##h4dp", "1=single curve, high=ribbon", "SPREAD##h4ds", "Phase arc across passes",
            "LINE W##h4dl", "h4dcm", ImVec4(0.1f, 0.4f, 0.6f, 0.6f));
}

// ---------------------------------------------------------------------------
// Guilloche 4D (98)
// ---------------------------------------------------------------------------

static const char* const GUILLO_ENGINES[3] = {"HYPOTROCHOID", "EPITROCHOID", "ROSE"};

// Switches the FM flag and, when turning it on, prepares the second ripple. It pushes no undo
// entry and does no sync, so the caller takes the undo state first.
void cardGuilloSetFM(LayerState& L, bool on)
{
    L.guillo4dFM = on ? 1 : 0;
    // Turning FM off leaves the second ripple as it is, including values that turning it on has
    // set.
    if (!on)
        return;
    // Half the first wave count, rounded down, and at least 1: 200 gives 100, 7 gives 3, and 1
    // gives 1. This replaces whatever WAVES 2 held before.
    L.guillo4dM2 = L.guilloM < 2 ? 1 : L.guilloM / 2;
    // An amplitude of practically zero would leave the second ripple with nothing to contribute,
    // so it is raised to 0.3. A larger one set by the user is kept.
    if (L.guillo4dP2 < 0.001f)
        L.guillo4dP2 = 0.3f;
}

// Draws the guilloche rows: curve type, ring and wheel, the two ripples, FM, and start phase with
// eccentricity. The dimension line comes near the end here, followed by the shared depth and tail
// rows.
static void drawGuilloche(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    const LineScheme s{&L.guillo4dDimMode, &L.guillo4dDepthExp,  &L.guillo4dDepthFloor, &L.guillo4dNumPasses, 200,
                       &L.guillo4dSpread,  &L.guillo4dLineWidth, &L.guillo4dColorMode};
    const ImVec4 text(0.9f, 0.6f, 1.0f, 1.0f);
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, text);
    // The pick is remembered and synced after the tooltip, so that the pop and the tooltip stay
    // directly behind the combo they belong to.
    const bool engine = cardNameCombo("##g4deng", &L.guillo4dEngine, GUILLO_ENGINES, 3,
                                      ImGui::GetContentRegionAvail().x, 0, "--");
    ImGui::PopStyleColor();
    cardTooltip("HYPOTROCHOID: wheel rolls inside ring -- classic engraving\n"
                "EPITROCHOID:  wheel rolls outside ring -- outward loops\n"
                "ROSE:         r=R*sin(lobes*t) petal carrier -- pure geometry");
    if (engine)
        syncLayerToUBO(layer);

    // Shape: the wheel stays within 0.95 of the ring.
    ImGui::Spacing();
    KestaUI::uiKeptTextItem("XY SHAPE", LABEL);
    CardRow row;
    pairRow(row, "R##g4d", 0.1f, 1.0f, "r##g4d", 0.01f, 1.0f);
    cardRowCell(row);
    // Shrinking the ring pulls the wheel along: with a wheel of 0.9, moving the ring from 1.0 to
    // 0.5 sets the wheel to 0.475. Widening the ring again does not bring the old wheel back.
    if (JogSlider("R##g4d", &L.guilloR, 0.1f, 1.0f, "%.3f", RESET) && L.guilloR2 > 0.95f * L.guilloR)
        L.guilloR2 = 0.95f * L.guilloR;
    cardTooltip("Outer ring radius");
    cardRowCell(row);
    {
        // The upper end follows the ring, so a ring of 0.1 allows a wheel of up to 0.095. The
        // floor of 0.02 matters for a stored ring below about 0.021, where the range would
        // otherwise shrink to nothing or turn round against its lower end of 0.01.
        const float rmax = 0.95f * L.guilloR > 0.02f ? 0.95f * L.guilloR : 0.02f;
        // The slider edits a limited copy, and the layer is written on a change alone. Merely
        // drawing the card therefore does not alter a stored wheel that is larger than the limit.
        float r = L.guilloR2 < rmax ? L.guilloR2 : rmax;
        if (JogSlider("r##g4d", &r, 0.01f, rmax, "%.3f", RESET))
            L.guilloR2 = r;
        cardTooltip("Inner wheel radius (must be < R)");
    }
    pairRow(row, "WAVES##g4d", 1.0f, 200.0f, "RIPPLE##g4d", 0.0f, 0.5f);
    cardRowCell(row);
    cardJogIntClamped(layer, "WAVES##g4d", &L.guilloM, 1.0f, 200.0f, "%d", true, false);
    cardTooltip("Ripple wave count");
    cardRowCell(row);
    JogSlider("RIPPLE##g4d", &L.guilloP, 0.0f, 0.5f, "%.3f", RESET);
    cardTooltip("Ripple amplitude");
    pairRow(row, "LOBES##g4d", 1.0f, 20.0f, "POINTS##g4d", 500.0f, 100000.0f);
    cardRowCell(row);
    cardJogIntClamped(layer, "LOBES##g4d", &L.guilloLobes, 1.0f, 20.0f, "%d", true, false);
    cardTooltip("Base carrier lobe count");
    cardRowCell(row);
    cardJogIntClamped(layer, "POINTS##g4d", &L.guilloPoints, 500.0f, 100000.0f, "%d", true, false);
    cardTooltip("Vertex resolution");

    ImGui::Spacing();
    KestaUI::uiKeptTextItem("RIPPLE 2", LABEL);
    pairRow(row, "WAVES 2##g4d", 0.0f, 200.0f, "RIPPLE 2##g4d", 0.0f, 0.5f);
    cardRowCell(row);
    // Unlike WAVES, this range starts at 0, which stands for no second ripple. Ticking FM below
    // overwrites the value through cardGuilloSetFM.
    cardJogIntClamped(layer, "WAVES 2##g4d", &L.guillo4dM2, 0.0f, 200.0f, "%d", true, false);
    cardTooltip("Second ripple frequency (0=off)");
    cardRowCell(row);
    JogSlider("RIPPLE 2##g4d", &L.guillo4dP2, 0.0f, 0.5f, "%.3f", RESET);
    cardTooltip("Second ripple amplitude");

    ImGui::PushStyleColor(ImGuiCol_FrameBg, L.guillo4dFM ? ImVec4(0.5f, 0.1f, 0.7f, 0.6f) : SNAP_OFF);
    bool fm = L.guillo4dFM != 0;
    // The undo state is pushed before cardGuilloSetFM, since ticking the box can change the second
    // wave count and amplitude as well as the flag, and one entry must restore all three.
    if (KestaUI::uiKeptCheckbox("FM##g4d", &fm) && fm != (L.guillo4dFM != 0)) {
        pushUndoStateImmediate();
        cardGuilloSetFM(L, fm);
    }
    ImGui::PopStyleColor();
    cardTooltip("FM mode: ripple 2 phase-modulates ripple 1\nEnabling auto-sets WAVES 2 to subharmonic of WAVES\n"
                "Off: additive  On: ripple 2 bends ripple 1 phase");
    ImGui::SameLine(0.0f, 6.0f);
    // A negative width makes the slider reach to the right edge, so it takes whatever the FM box
    // on the same line leaves over.
    ImGui::SetNextItemWidth(-1.0f);
    JogSlider("MESH##g4d", &L.guillo4dMesh, 0.0f, 10.0f, "%.2f", RESET);
    cardTooltip("FM modulation index\n0=flat  1=rich sidebands  5-10=dense interference");

    ImGui::Spacing();
    pairRow(row, "PHASE##g4d", 0.0f, 6.2832f, "ECCENTRIC##g4d", 0.0f, 1.0f);
    cardRowCell(row);
    JogSlider("PHASE##g4d", &L.guillo4dPhase0, 0.0f, 6.2832f, "%.3f", RESET);
    cardTooltip("Curve start offset");
    cardRowCell(row);
    JogSlider("ECCENTRIC##g4d", &L.guillo4dEccentric, 0.0f, 1.0f, "%.3f", RESET);
    cardTooltip("Eccentric cam: modulate ripple amplitude along curve");

    static const char* const HINTS[3] = {"flat guilloche", "Z lifts into 3D", "W into hyperspace"};
    ImGui::Spacing();
    dimCombo(c, "##g4ddim", s.dim, 80.0f, text,
             "2D: flat guilloche\n3D: adds Z sinusoid + rotation\n4D: full hyperspace projection");
    ImGui::SameLine(0.0f, 8.0f);
    snapBox("SNAP##g4d", L.guillo4dSnapRot != 0, ImVec4(0.5f, 0.1f, 0.6f, 0.5f), "Hold rotation at 0",
            &L.guillo4dSnapRot, nullptr);
    dimHint(*s.dim, HINTS, ImVec4(0.7f, 0.4f, 0.9f, 0.7f));
    // As for the harmonograph, the gap is added when a depth row follows, which is not the case in
    // 2D.
    if (*s.dim > 0)
        ImGui::Spacing();
    depthRow(c, s, "DEPTH EXP##g4de", "DEPTH FLOOR##g4df", "Near/far contrast exponent", "Minimum far-line brightness");
    ImGui::Spacing();
    tailRow(c, s, "PASSES##g4dp", "1=single curve, high=dense ribbon", "SPREAD##g4ds", "Phase arc across passes",
            "LINE W##g4dl", "g4dcm", ImVec4(0.5f, 0.1f, 0.6f, 0.6f));
}

// Draws the rows of the line engine the layer's type selects. Type 97 is missing from the run of
// numbers because DrawCardEngineOwnSection handles it; for that and other types nothing is drawn
// here.
void DrawCardLineEngineSection(CardContext& c)
{
    switch (c.L->type) {
    case 93: drawLissajous(c); break;
    case 94: drawMaurer(c); break;
    case 95: drawHarmonograph(c); break;
    case 96: drawSpiro(c); break;
    case 98: drawGuilloche(c); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Sierpinski (97)
// ---------------------------------------------------------------------------

static const char* const SIERP_SHAPES[12] = {"Triangle",       "Square", "Hexaflake",    "Pentagasket",
                                             "Right Tri",      "Star",   "Robinson",     "Vicsek Cross",
                                             "Ammann-Beenker", "Gosper", "Crystal Grid", "Hex Ring"};

// Rounds a slider value to a whole number from 0 to max. With a max of 60, 12.5 gives 13, -3 gives
// 0 and 61 gives 60.
float cardSierpWhole(float v, float max)
{
    // NaN is the one value not equal to itself. Without this test it would pass both comparisons
    // below as false and be returned unchanged into the layer.
    if (!(v == v))
        return 0.0f;
    const float r = std::round(v); // halves away from zero
    return r < 0.0f ? 0.0f : (r > max ? max : r);
}

// A row of n sliders (label, field, range) that keeps the labels whole;
// true when one of them changed.
struct RowSlider {
    // Also the ImGui ID, so it must be unique within the section. The part from ## on is not
    // displayed.
    const char* label;
    float* v;
    float min, max;
    // May be null, in which case sliderRow attaches no tooltip.
    const char* tip;
};
// The result is the index of the last slider that changed in this frame, or -1 if none did. Index
// 0 is a real change, so callers compare with >= 0 or with a given index and must not use the
// result as a bool.
static int sliderRow(const RowSlider* r, int n, const char* fmt = "%.2f")
{
    CardRow row;
    // Room for four cells, so n must not exceed 4. The first attractor row uses all of them.
    float mins[4];
    for (int i = 0; i < n; i++)
        mins[i] = cardFitSlider(0.0f, r[i].label, fmt, r[i].min, r[i].max);
    // Sets one bit for each cell: three sliders give binary 111, the 0x7 written out in the
    // hand-made rows.
    cardRowBegin(row, mins, n, (1u << n) - 1u);
    int changed = -1;
    for (int i = 0; i < n; i++) {
        cardRowCell(row);
        if (JogSlider(r[i].label, r[i].v, r[i].min, r[i].max, fmt, RESET))
            changed = i;
        if (r[i].tip)
            cardTooltip(r[i].tip);
    }
    return changed;
}

// Draws the Sierpinski controls as a series of slider rows. The rows gather their changes into one
// flag, so the layer is synced once at the end; the shape combo syncs separately at the top.
static void drawSierpinski(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.3f, 0.9f, 0.6f, 1.0f));
    const bool shape = cardNameCombo("##sierpshape", &L.sierpShape, SIERP_SHAPES, 12, ImGui::GetContentRegionAvail().x,
                                     0, "--");
    ImGui::PopStyleColor();
    cardTooltip("Triangle: gasket, 4 children\nSquare: carpet, 9\nHexaflake: 6-ring plus centre, 7\n"
                "Pentagasket: golden-ratio 5-fold, 6\nRight Tri: asymmetric chirality, 4\nStar: Star of David, 13\n"
                "Robinson: golden gnomon, Penrose family\nVicsek Cross: plus pattern, 5\n"
                "Ammann-Beenker: 8-fold octagon, square and rhombus\nGosper: hex variant scaled 1/sqrt(7)\n"
                "Crystal Grid: 5-child 2-over-3 lattice\nHex Ring: hexaflake without centre");
    if (shape)
        syncLayerToUBO(layer);

    // TESS and INV OFFSET snap to whole numbers (the slider pushed the
    // gesture's undo entry); every change syncs.
    ImGui::Spacing();
    // The position in this table matters: the rounding below identifies TESS as index 0 and INV
    // OFFSET as index 2, so reordering the rows means changing those tests.
    const RowSlider r1[3] = {
        {"TESS##sierp", &L.sierpTess, 0, 25,
         "Subdivision depth. Simple shapes reach 25, complex shapes cap at 20.\nGPU cost grows with depth."},
        {"DRIFT##sierp", &L.sierpDrift, 0, 1, "Generational hue spread"},
        {"INV OFFSET##sierp", &L.sierpInvOffset, 0, 60, "Value jump of the inverted child (default 20)"}};
    const int ch = sliderRow(r1, 3);
    // The slider moves in fractions and the value is rounded right after a change, so a drag to
    // 12.4 is stored as 12. This has to happen before the closing sync, which would otherwise
    // carry the fraction.
    if (ch == 0)
        L.sierpTess = cardSierpWhole(L.sierpTess, 25.0f);
    if (ch == 2)
        L.sierpInvOffset = cardSierpWhole(L.sierpInvOffset, 60.0f);
    bool sync = ch >= 0;
    ImGui::Spacing();
    const RowSlider r2[3] = {{"TOP L##sierp", &L.sierpTopL, 0, 100, "Lightness of the apex"},
                             {"BOT L##sierp", &L.sierpBotL, 0, 100, "Lightness of the base"},
                             {"DEPTH##sierp", &L.sierpDepth, 0, 1, "Darkening per generation"}};
    // The row call must be evaluated whatever the flag holds, because it also draws the sliders.
    // With a short-circuiting || the rows below a changed one would vanish for that frame.
    sync |= sliderRow(r2, 3) >= 0;
    ImGui::Spacing();
    const RowSlider r3[3] = {{"ROT##sierp", &L.sierpRot, -180, 180, "Rotation per depth level in degrees"},
                             {"ASYM A##sierp", &L.sierpAsymA, 0, 10, "Value offset of the A corner children"},
                             {"ASYM B##sierp", &L.sierpAsymB, 0, 10, "Value offset of the B corner children"}};
    sync |= sliderRow(r3, 3) >= 0;
    ImGui::Spacing();
    const RowSlider r4[2] = {{"ASYM C##sierp", &L.sierpAsymC, 0, 10, "Value offset of the C child"},
                             {"ASYM D##sierp", &L.sierpAsymD, 0, 10, "Value offset of the 4th and later children"}};
    sync |= sliderRow(r4, 2) >= 0;
    ImGui::Spacing();
    const RowSlider r5[1] = {{"TESS DECAY##sierp", &L.sierpDecay, 0, 1, "Per-level contribution decay, 1 = equal"}};
    sync |= sliderRow(r5, 1) >= 0;
    ImGui::Spacing();
    const RowSlider r6[2] = {{"SPLIT##sierp", &L.sierpSplit, -0.4f, 0.4f, "Golden-angle shift of edge split points"},
                             {"FOLD##sierp", &L.sierpFold, 0, 0.9f, "Centroid pull toward the chosen child"}};
    sync |= sliderRow(r6, 2) >= 0;

    ImGui::Spacing();
    // Taken once before the button, so that colours, label and the flipped value all start from
    // the same state even though the click changes the field.
    const bool hsl = L.sierpHSL != 0;
    ImGui::PushStyleColor(ImGuiCol_Button, hsl ? ImVec4(0.15f, 0.45f, 0.3f, 0.7f) : ImVec4(0.1f, 0.25f, 0.45f, 0.7f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                          hsl ? ImVec4(0.2f, 0.6f, 0.4f, 0.8f) : ImVec4(0.15f, 0.35f, 0.6f, 0.8f));
    const bool flip = ImGui::Button(hsl ? "HSL  OVERRIDE" : "PALETTE  MODE", ImVec2(-1.0f, 0.0f));
    // Two colours were pushed, the button's and its hovered shade, so two are popped, before the
    // tooltip is drawn.
    ImGui::PopStyleColor(2);
    cardTooltip("PALETTE: fractal palette drives color\n  DRIFT controls spread across palette\n\n"
                "HSL: direct hue math\n  BASE HUE: primary cell color\n  CHORD: alt cell hue offset");
    if (flip) {
        pushUndoStateImmediate();
        L.sierpHSL = hsl ? 0 : 1;
        sync = true;
    }
    // The field is read again here, not the copy from above, so the hue sliders appear or go in
    // the same frame as the click.
    if (L.sierpHSL) {
        ImGui::Spacing();
        const RowSlider r7[2] = {
            {"BASE HUE##sierp", &L.sierpBaseHue, 0, 360, "Primary cell hue (0-360)\nDRIFT shifts across generations"},
            {"CHORD##sierp", &L.sierpColorChord, 0, 360,
             "Hue offset for alt/inverted cells\n120=triadic  150=classic split\n180=complementary  210=Sierpinski default"}};
        sync |= sliderRow(r7, 2) >= 0;
    }
    // One sync covers all the slider rows and the mode button, after the rounding has been done.
    if (sync)
        syncLayerToUBO(layer);
}

// ---------------------------------------------------------------------------
// 4D attractor (99)
// ---------------------------------------------------------------------------

static const char* const ATTR_FAMILIES[4] = {"Thomas (3D)", "Lorenz (3D)", "Rossler (3D)", "Rossler 4D"};
static const char* const ATTR_COLOURS[3] = {"Velocity Hue", "Palette", "Strand Hue"};
// One entry per family in the order of ATTR_FAMILIES: label, lowest value, highest value and
// default. The ranges differ widely, from 0.01 to 0.1 for the last family up to 20 to 60 for
// Lorenz.
static const CardAttractorBif ATTR_BIF[4] = {{"B (DISSIP)", 0.1f, 0.35f, 0.208f},
                                             {"RHO", 20.0f, 60.0f, 28.0f},
                                             {"C (FOLD)", 2.5f, 7.0f, 5.7f},
                                             {"D (W-FEED)", 0.01f, 0.1f, 0.05f}};

// An index outside the table takes the nearest family, so -1 gives the Thomas entry and 9 the
// Rossler 4D one.
CardAttractorBif cardAttractorBif(int family) { return ATTR_BIF[family < 0 ? 0 : (family > 3 ? 3 : family)]; }

// Draws the attractor controls: family and its parameter, steps and starts, view and colour, line
// look, then the magnetic ring and its orbit. The values returned by the slider rows are mostly
// ignored here, since this function makes no sync call of its own.
static void drawAttractor(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    const ImVec4 teal(0.2f, 0.9f, 0.85f, 1.0f);
    // Combos push the state before the pick; the sliders push one entry
    // per gesture themselves. The card's closing sync carries every change.
    ImGui::PushStyleColor(ImGuiCol_Text, teal);
    const bool family = cardNameCombo("##attr4dfam", &L.attr4dFamily, ATTR_FAMILIES, 4,
                                      ImGui::GetContentRegionAvail().x, 0, "--");
    ImGui::PopStyleColor();
    // A value from one family means little in another: the Lorenz default of 28 lies far outside
    // the Thomas range of 0.1 to 0.35. The parameter therefore starts again from the new family's
    // default, and the undo entry of the pick covers both fields.
    if (family)
        L.attr4dBifParam = cardAttractorBif(L.attr4dFamily).def;
    cardTooltip("Thomas:     b=dissipation  [0.10-0.35]  chaos at b<0.33\n"
                "Lorenz:     rho=Rayleigh   [20-60]      chaos at rho>24.74\n"
                "Rossler:    c=fold depth   [2.5-7.0]    period-doubling cascade\n"
                "Rossler 4D: d=w-feedback   [0.01-0.10]  two positive Lyapunov exp");

    ImGui::Spacing();
    // Looked up after the combo, so label and range already belong to a family picked in this
    // frame and agree with the default just stored.
    const CardAttractorBif bif = cardAttractorBif(L.attr4dFamily);
    {
        CardRow row;
        const float mins[2] = {cardFitSlider(0.0f, bif.label, "%.2f", bif.min, bif.max),
                               cardFitSlider(0.0f, "STEPS", "%.0f", 10.0f, 2000.0f)};
        cardRowBegin(row, mins, 2, 0x3u);
        cardRowCell(row);
        JogSlider(bif.label, &L.attr4dBifParam, bif.min, bif.max, "%.2f", RESET);
        cardTooltip("Primary bifurcation parameter.\nAudio-reactive this to sweep order->chaos on the beat.");
        cardRowCell(row);
        cardJogInt(layer, "STEPS", &L.attr4dPoints, 10.0f, 2000.0f, "%d", true, false);
        cardTooltip("Steps per start. Short runs show the basin approach paths,\n"
                    "long runs the manifold. Independent of STARTS.");
    }
    ImGui::Spacing();
    ImGui::SetNextItemWidth((ImGui::GetContentRegionAvail().x - 8.0f) / 2.0f);
    cardJogIntClamped(layer, "STARTS", &L.attr4dSeeds, 1.0f, 512.0f, "%d", true, false);
    cardTooltip("Random starts per frame, placed in the bounding box.\n200-500 recommended, 512 full density.");

    ImGui::Spacing();
    // Half the width after a gap of 8, so 308 pixels give 150. The second combo on the line then
    // takes all that remains.
    const float half = (ImGui::GetContentRegionAvail().x - 8.0f) / 2.0f;
    ImGui::PushStyleColor(ImGuiCol_Text, teal);
    cardNameCombo("##attr4ddim", &L.attr4dDimMode, DIMS, 3, half, 0, "--");
    cardTooltip("2D: flat XY projection\n3D: XZ rotation reveals depth\n"
                "4D: W axis adds 4th dimensional structure (Rossler 4D only)");
    ImGui::SameLine(0.0f, 8.0f);
    cardNameCombo("##attr4dcm", &L.attr4dColorMode, ATTR_COLOURS, 3, ImGui::GetContentRegionAvail().x, 0, "--");
    ImGui::PopStyleColor();
    cardTooltip("Velocity Hue: slow near saddles bright and warm, fast transit dim and cool\n"
                "Palette: position along the trajectory through the KESTA palette\nStrand Hue: one hue per start");

    ImGui::Spacing();
    const RowSlider r1[4] = {
        {"LINE##attr4d", &L.attr4dLineWidth, 0.5f, 8, "Line width in pixels."},
        {"DEPTH##attr4d", &L.attr4dDepthExp, 0.1f, 8, "Near/far contrast exponent.\nHigher = sharper depth gradient."},
        {"FLOOR##attr4d", &L.attr4dDepthFloor, 0, 0.5f,
         "Minimum brightness for far lines.\nPrevents distant segments vanishing."},
        {"ROTATE##attr4d", &L.attr4dRotSpeed, -5, 5,
         "XZ rotation rate (rad/sec).\nReveals 3D/4D structure continuously."}};
    sliderRow(r1, 4);
    ImGui::Spacing();
    const char* focalTip = "Perspective depth of the projection.\nLow = dramatic, 8 and above nearly flat.";
    ImGui::PushStyleColor(ImGuiCol_Text, teal);
    const RowSlider focal[2] = {{"4D FOCAL##attr4d", &L.attr4dFocal4D, 1, 10, focalTip},
                                {"3D FOCAL##attr4d", &L.attr4dFocal3D, 1, 10, focalTip}};
    sliderRow(focal, 2);
    ImGui::PopStyleColor();
    const RowSlider r2[3] = {
        {"BASIN##attr4d", &L.attr4dBasinDepth, 0, 1,
         "0 = the manifold only, 1 = the full field from the raw seed positions."},
        {"THRESH##attr4d", &L.attr4dThreshold, 0, 0.9f, "Alpha threshold for line sharpening, 0 = off."},
        {"SOFT##attr4d", &L.attr4dLineSoft, 0.001f, 0.5f, "Softness around the threshold."}};
    // Index 0 is BASIN, the one slider of this row that changes where the trajectories begin;
    // THRESH and SOFT leave the flag alone. Moving BASIN in the table above would break this test.
    if (sliderRow(r2, 3) == 0)
        L.attr4dRebuild = true; // the trajectories start from new positions

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    KestaUI::uiKeptTextItem("MAGNETIC OBJECTS", ImVec4(1.0f, 0.75f, 0.2f, 1.0f));
    cardTooltip("Gaussian field sources that bend the trajectories.\nPositive strength attracts, negative repels.\n"
                "COUNT objects sit on a symmetric ring.");
    ImGui::Spacing();
    {
        // Built by hand because COUNT is an int, while sliderRow handles floats alone. The widths
        // follow the order in which the cells are filled.
        CardRow row;
        const float mins[4] = {
            cardFitSlider(0.0f, "COUNT##ring", "%.0f", 0, 8), cardFitSlider(0.0f, "RADIUS##ring", "%.2f", 0, 1.5f),
            cardFitSlider(0.0f, "STR##ring", "%.2f", -2, 2), cardFitSlider(0.0f, "FALL##ring", "%.2f", 0.05f, 1.5f)};
        cardRowBegin(row, mins, 4, 0xFu);
        cardRowCell(row);
        cardJogInt(layer, "COUNT##ring", &L.attr4dRingCount, 0.0f, 8.0f, "%d", true, false);
        cardRowCell(row);
        JogSlider("RADIUS##ring", &L.attr4dRingRadius, 0.0f, 1.5f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("STR##ring", &L.attr4dRingStr, -2.0f, 2.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("FALL##ring", &L.attr4dRingRad, 0.05f, 1.5f, "%.2f", RESET);
    }
    ImGui::Spacing();
    const RowSlider r3[2] = {{"RING Z##ring", &L.attr4dRingZ, -1, 1, nullptr},
                             {"RANDOM##ring", &L.attr4dRingRandom, 0, 1.5f, nullptr}};
    sliderRow(r3, 2);
    // The seed has a use only when the random amount is above nearly zero, so it is hidden
    // otherwise. Its stored value is kept.
    if (L.attr4dRingRandom > 0.01f) {
        ImGui::SetNextItemWidth(-1.0f);
        int seed = L.attr4dRandSeed;
        // The mask keeps the low eight bits, so the stored seed lies from 0 to 255 whatever was
        // typed: 300 wraps round to 44 and -1 to 255.
        if (cardJogInt(layer, "SEED##ring", &seed, 0.0f, 255.0f, "%d", true, false))
            L.attr4dRandSeed = seed & 255;
    }

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::Spacing();
    KestaUI::uiKeptTextItem("ORBIT AUTOMATION", ImVec4(1.0f, 0.75f, 0.2f, 0.7f));
    const RowSlider r4[2] = {{"ORB SPEED##attr4d", &L.attr4dMagOrbitSpeed, 0, 5, nullptr},
                             {"ORB RADIUS##attr4d", &L.attr4dMagOrbitRadius, 0, 1.5f, nullptr}};
    sliderRow(r4, 2);
}

// ---------------------------------------------------------------------------
// Monkey tree (100)
// ---------------------------------------------------------------------------

static const char* const MT_MODES[2] = {"Branching", "Subdivision"};
// The index is the stored shape, so the order is fixed by the layers already set up, and the count
// of 6 in the combo call must match this list.
static const char* const MT_SHAPES[6] = {"Solid Box", "Outline Box", "Circle", "Triangle", "Diamond", "Spline"};
static const char* const MT_CURL_MODES[3] = {"Bilateral", "One-Way", "Alternating"};

// The library's widgets straight on the record (no parameter path, no
// undo entry); typed values are held to the range.
static bool mtCombo(const char* label, int* v, const char* const* names, int n)
{
    ImGui::SetNextItemWidth(120.0f);
    bool changed = false;
    // A stored value outside the list shows "--" instead of reading past the names, and it stays
    // in the layer until an entry is picked.
    if (ImGui::BeginCombo(label, *v >= 0 && *v < n ? names[*v] : "--")) {
        // Clicking the entry already chosen is not counted as a change, so it causes no sync.
        for (int i = 0; i < n; i++)
            if (ImGui::Selectable(names[i], *v == i) && *v != i) {
                *v = i;
                changed = true;
            }
        // ImGui wants EndCombo exactly when BeginCombo returned true, so it stays inside the
        // branch.
        ImGui::EndCombo();
    }
    return changed;
}
static bool mtFloat(const char* label, float* v, float min, float max, const char* fmt, const char* tip)
{
    const bool changed = ImGui::SliderFloat(label, v, min, max, fmt, ImGuiSliderFlags_AlwaysClamp);
    cardTooltip(tip);
    return changed;
}
static bool mtInt(const char* label, int* v, int min, int max, const char* tip)
{
    const bool changed = ImGui::SliderInt(label, v, min, max, "%d", ImGuiSliderFlags_AlwaysClamp);
    cardTooltip(tip);
    return changed;
}

// Draws the monkey tree controls in titled groups. Several Sierpinski fields serve here under
// other labels and ranges: sierpTess is DEPTH, sierpRot is BEND, and sierpAsymA, B and C are
// ASYMMETRY, JITTER and TAPER. A change to one of those fields therefore touches both engines.
static void drawMonkeyTree(CardContext& c)
{
    LayerState& L = *c.L;
    // Read before the MODE combo, so a new mode changes the set of controls from the next frame
    // on, and all the rows of one frame agree with each other.
    const bool branching = L.branchMode == 0;
    const ImVec4 grey(0.6f, 0.6f, 0.6f, 1.0f);
    bool changed = false;
    // A negative width leaves 90 pixels to the right of the widgets for their labels. It holds
    // until the matching pop near the end, so no early return may be added in between.
    ImGui::PushItemWidth(-90.0f);

    KestaUI::uiKeptTextItem("LAYOUT", grey);
    // The non-short-circuiting |= matters here and in the lines below, as the calls draw their
    // widgets: each must run even when an earlier one has changed.
    changed |= mtCombo("MODE##mt", &L.branchMode, MT_MODES, 2);
    cardTooltip("Branching: bottom-up organic growth from roots.\n"
                "Subdivision: top-down recursive space partitioning.");
    changed |= mtCombo("SHAPE##mt", &L.branchShape, MT_SHAPES, 6);
    cardTooltip("Shape drawn at each node.\nSpline: quadratic bezier path, curl bends the arc.");

    ImGui::Separator();
    KestaUI::uiKeptTextItem("STRUCTURE", grey);
    // The depth is stored as a float, so it is rounded for the int slider: 7.6 shows as 8. The
    // stored value is replaced only when the slider changes, so a fraction survives being
    // displayed.
    int depth = (int)(L.sierpTess + 0.5f);
    if (mtInt("DEPTH##mt", &depth, 1, 25, "Recursion depth. Exponential cost -- use audio modulation on low values.")) {
        L.sierpTess = (float)depth;
        changed = true;
    }
    changed |= mtInt("CHILDREN##mt", &L.branchChildren, 2, 4, "Branches per node. 2=binary 3=ternary 4=quad.");
    // These controls shape growth from a trunk and are hidden in Subdivision mode, as is TAPER
    // below. Their values stay in the layer for a return to Branching.
    if (branching) {
        changed |= mtInt("TRUNKS##mt", &L.branchTrunks, 1, 4,
                         "Root trunk count. Multiple trunks overlap from center -- different from mirror symmetry.");
        changed |= mtFloat("SPREAD##mt", &L.branchSpread, 0.0f, 360.0f, "%.1f deg",
                           "Total arc across which children fan out.");
        changed |= mtFloat("BEND##mt", &L.sierpRot, -90.0f, 90.0f, "%.1f deg",
                           "Global directional lean applied at every node.");
    }
    // One slider and one field serve both modes; the tooltip alone changes, as the number is a
    // length ratio in one and a split ratio in the other. GAP works the same way.
    changed |= mtFloat("SCALE##mt", &L.branchScale, 0.1f, 0.95f, "%.3f",
                       branching ? "Child/parent length ratio. Lower = rapid taper."
                                 : "Base split ratio per subdivision level.");
    if (branching)
        changed |= mtFloat("TAPER##mt", &L.sierpAsymC, -1.0f, 1.0f, "%.3f",
                           "Scale gradient from trunk to tips.\n0 = uniform, negative = tips smaller, "
                           "positive = tips larger.");
    changed |= mtFloat("GAP##mt", &L.branchGap, 0.0f, 0.5f, "%.3f",
                       branching ? "Visible gap between parent tip and child root."
                                 : "Padding inside each terminal cell.");
    changed |= mtFloat("ASPECT##mt", &L.branchAspect, 0.05f, 4.0f, "%.3f",
                       "Shape width/height ratio. <1 = tall and narrow, >1 = short and wide.");
    changed |= mtFloat("ASYMMETRY##mt", &L.sierpAsymA, -1.0f, 1.0f, "%.3f",
                       "Scale bias between outer and inner children. Creates lopsided organic forms.");
    changed |= mtFloat("JITTER##mt", &L.sierpAsymB, 0.0f, 0.8f, "%.3f",
                       "Seeded random variance. Deterministic -- never flickers.");

    ImGui::Separator();
    KestaUI::uiKeptTextItem("CURL", grey);
    changed |= mtFloat("CURL##mt", &L.branchCurl, -3.0f, 3.0f, "%.2f",
                       "Bends bezier arcs (Spline shape) and biases branch angles.");
    changed |= mtCombo("CURL MODE##mt", &L.branchCurlMode, MT_CURL_MODES, 3);
    cardTooltip("Bilateral: outer children curl opposite directions.\nOne-Way: all children curl the same direction.\n"
                "Alternating: flip direction every depth level.");

    ImGui::Separator();
    KestaUI::uiKeptTextItem("BLENDING", grey);
    bool overlap = L.branchOverlap == 1;
    // A stored value other than 1 reads as off, and a click writes exactly 0 or 1.
    if (KestaUI::uiKeptCheckbox("OVERLAP##mt", &overlap)) {
        L.branchOverlap = overlap ? 1 : 0;
        changed = true;
    }
    cardTooltip("Off (territory): the closest surface wins, with ambient-occlusion shading at seams.\n"
                "On (overlap): the deepest branch wins, like canvas compositing.");

    ImGui::Separator();
    KestaUI::uiKeptTextItem("COLOR", grey);
    bool hsl = L.sierpHSL != 0;
    if (KestaUI::uiKeptCheckbox("HSL MODE##mt", &hsl)) {
        L.sierpHSL = hsl ? 1 : 0;
        if (!hsl)
            syncLayerToUBO(c.layer);
        changed = true;
    }
    // The field is read after the checkbox has written it, so the colour sliders follow the click
    // within the same frame.
    if (L.sierpHSL) {
        changed |= mtFloat("HUE##mt", &L.sierpBaseHue, 0.0f, 360.0f, "%.1f", nullptr);
        // The range ends at 180 here but at 360 in the Sierpinski card, although both edit the
        // same field.
        changed |= mtFloat("CHORD##mt", &L.sierpColorChord, 0.0f, 180.0f, "%.1f",
                           "Hue rotation per alternating branch depth.");
        changed |= mtFloat("DRIFT##mt", &L.sierpDrift, 0.0f, 1.0f, "%.3f", nullptr);
        changed |= mtFloat("TOP L##mt", &L.sierpTopL, 0.0f, 100.0f, "%.1f", nullptr);
        changed |= mtFloat("BOT L##mt", &L.sierpBotL, 0.0f, 100.0f, "%.1f", nullptr);
        changed |= mtFloat("DEPTH DK##mt", &L.sierpDepth, 0.0f, 1.0f, "%.3f",
                           "Luminance falloff toward deeper branches.");
    }
    ImGui::PopItemWidth();
    // One sync for the whole card, after the last widget, so that it carries every field changed
    // in this frame.
    if (changed)
        syncLayerToUBO(c.layer);
}

// Draws the controls of the engines that have no grid, chosen by the layer's type. The types
// handled by DrawCardLineEngineSection fall through to the default here, so a layer gets rows from
// at most one of the two functions.
void DrawCardEngineOwnSection(CardContext& c)
{
    switch (c.L->type) {
    case 97: drawSierpinski(c); break;
    case 99: drawAttractor(c); break;
    case 100: drawMonkeyTree(c); break;
    default: break;
    }
}
