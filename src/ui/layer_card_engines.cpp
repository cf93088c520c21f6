// Layer card: the engine types' own rows in the physics section. The 4D
// line engines (Lissajous, Maurer rose, harmonograph, spirolattice,
// guilloche) share one scheme after the grid: dimension, snap, hint, depth
// shading, passes and spread, line width and the colour-mode button.
// Sierpinski, the 4D attractor and the monkey tree have no grid; their
// controls follow the title.
#include <cstdio>

#include <imgui.h>

#include "render/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"

using KestaUI::JogSlider;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const char* const DIMS[3] = {"2D", "3D", "4D"};
static const ImVec4 SNAP_OFF(0.15f, 0.15f, 0.2f, 0.5f);

// ---------------------------------------------------------------------------
// The shared scheme
// ---------------------------------------------------------------------------

// Dimension combo in the member's text colour: undo with the state before
// the pick, then sync.
static void dimCombo(CardContext& c, const char* id, int* dim, float width, ImVec4 text, const char* tip)
{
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
    ImGui::PushStyleColor(ImGuiCol_FrameBg, on ? colour : SNAP_OFF);
    bool v = on;
    if (ImGui::Checkbox(label, &v) && v != on) {
        pushUndoStateImmediate();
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
    const char* h = hints[dim < 0 ? 0 : (dim > 2 ? 2 : dim)];
    cardSameLineOrWrap(ImGui::CalcTextSize(h).x);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", h);
    ImGui::PopStyleColor();
}

// HSL / PALETTE: a click switches between 0 and 1 (a damaged value from a
// file reads as PALETTE and turns to HSL), pushing undo first, then syncs.
static void colourButton(CardContext& c, const char* id, int* mode, ImVec4 palette, const char* tip)
{
    char label[48];
    snprintf(label, sizeof(label), "%s##%s", *mode == 0 ? "HSL" : "PALETTE", id);
    ImGui::PushStyleColor(ImGuiCol_Button, *mode == 1 ? palette : ImVec4(0.2f, 0.2f, 0.3f, 0.6f));
    const bool pressed = ImGui::Button(label, ImVec2(ImGui::CalcItemWidth(), 0.0f));
    ImGui::PopStyleColor();
    cardTooltip(tip);
    if (pressed) {
        pushUndoStateImmediate();
        *mode = *mode == 0 ? 1 : 0;
        syncLayerToUBO(c.layer);
    }
}

// A slider whose change syncs the layer at once.
static void syncSlider(CardContext& c, const char* label, float* v, float min, float max, const char* tip)
{
    if (JogSlider(label, v, min, max, "%.2f", RESET))
        syncLayerToUBO(c.layer);
    if (tip)
        cardTooltip(tip);
}

// Two cells on a row that keeps both labels whole.
static void pairRow(CardRow& row, const char* a, float aMin, float aMax, const char* b, float bMin, float bMax)
{
    const float mins[2] = {cardFitSlider(0.0f, a, "%.2f", aMin, aMax), cardFitSlider(0.0f, b, "%.2f", bMin, bMax)};
    cardRowBegin(row, mins, 2, 0x3u);
}

// The member's fields of the scheme.
struct LineScheme {
    int* dim;
    float* depthExp;
    float* depthFloor;
    int* passes;
    int maxPasses;
    float* spread;
    float* lineWidth;
    int* colourMode;
};

// Depth shading (3D and 4D only): two sliders that sync.
static void depthRow(CardContext& c, const LineScheme& s, const char* expLabel, const char* floorLabel,
                     const char* expTip, const char* floorTip)
{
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
// when taken hold of and holds typed values to the range; the count is the
// copy truncated.
static void passesSlider(CardContext& c, const LineScheme& s, const char* label, const char* tip)
{
    cardJogInt(c.layer, label, s.passes, 1.0f, (float)s.maxPasses, "%d", false, false);
    cardTooltip(tip);
}

// ---------------------------------------------------------------------------
// Lissajous 4D (93), Maurer rose 4D (94), spirolattice 4D (96)
// ---------------------------------------------------------------------------

static void drawLissajous(CardContext& c)
{
    LayerState& L = *c.L;
    const LineScheme s{&L.hyperDimMode, &L.hyperDepthExp, &L.hyperDepthFloor, &L.hyperNumPasses, 200,
                       &L.hyperSpread,  &L.hyperLineWidth, &L.hyperColorMode};
    static const char* const HINTS[3] = {"X:Y defines the figure", "Z adds depth  |  ROTATE tumbles",
                                         "W projects hyperspace  |  color from 4th axis"};
    ImGui::Spacing();
    dimCombo(c, "##hyperdim", s.dim, 80.0f, ImVec4(0.8f, 0.4f, 1.0f, 1.0f),
             "2D: classical flat Lissajous\n3D: adds Z depth + rotation\n4D: full hyperspace projection + color");
    dimHint(*s.dim, HINTS, ImVec4(0.6f, 0.4f, 0.8f, 0.7f));
    const int dim = *s.dim;
    const char* qualityTip = "Samples per cycle of highest freq -- figure always complete, low=segmented, high=smooth";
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
        if (dim == 1)
            ImGui::TextDisabled("FREQ W");
        else
            syncSlider(c, "FREQ W##hyper", &L.hyperFw, 1.0f, 1000.0f,
                       "W-axis freq -- 4th dimensional oscillator, drives color spread");
        cardRowCell(row);
        syncSlider(c, "QUALITY##hyper", &L.hyperDensity, 10.0f, 5000.0f, qualityTip);
        depthRow(c, s, "DEPTH EXP##hyper", "DEPTH FLOOR##hyper",
                 "Near/far contrast exponent -- low=subtle depth, high=foreground blazes",
                 "Min far-line brightness -- 0=vanish at distance, 0.5=uniform glow");
    } else {
        ImGui::SetNextItemWidth(160.0f);
        syncSlider(c, "QUALITY##hyper2d", &L.hyperDensity, 10.0f, 5000.0f, nullptr);
    }
    CardRow row;
    pairRow(row, "PASSES##hyper", 1.0f, 200.0f, "SPREAD##hyper", 0.0f, 6.28f);
    cardRowCell(row);
    passesSlider(c, s, "PASSES##hyper", "Number of phase-offset passes -- 1=single curve, 200=dense ribbon");
    cardRowCell(row);
    JogSlider("SPREAD##hyper", s.spread, 0.0f, 6.28f, "%.2f", RESET);
    cardTooltip("Phase arc across all passes -- 0=stacked, 6.28=full cycle");
    pairRow(row, "LINE W##hyper", 0.5f, 8.0f, "PALETTE", 0.0f, 1.0f);
    cardRowCell(row);
    syncSlider(c, "LINE W##hyper", s.lineWidth, 0.5f, 8.0f, "Line width in pixels");
    cardRowCell(row);
    colourButton(c, "hypercm", s.colourMode, ImVec4(0.5f, 0.1f, 0.7f, 0.6f),
                 "HSL: layer color + W shift\nPALETTE: KESTA palette along curve");
}

static void drawMaurer(CardContext& c)
{
    LayerState& L = *c.L;
    const LineScheme s{&L.maurer4dDimMode, &L.maurer4dDepthExp, &L.maurer4dDepthFloor, &L.maurer4dNumPasses, 200,
                       &L.maurer4dSpread,  &L.maurer4dLineWidth, &L.maurer4dColorMode};
    static const char* const HINTS[3] = {"flat rose", "Z lifts into 3D", "W into hyperspace"};
    ImGui::Spacing();
    dimCombo(c, "##maurer4ddim", s.dim, 80.0f, ImVec4(1.0f, 0.5f, 0.8f, 1.0f),
             "2D: flat Maurer Rose\n3D: adds Z depth + rotation\n4D: full hyperspace projection + color");
    ImGui::SameLine(0.0f, 8.0f);
    snapBox("SNAP##mr4d", L.maurer4dSnapRot != 0, ImVec4(0.6f, 0.1f, 0.4f, 0.5f), "Hold rotation at 0 -- face-on view",
            &L.maurer4dSnapRot, nullptr);
    dimHint(*s.dim, HINTS, ImVec4(0.8f, 0.4f, 0.6f, 0.7f));
    const int dim = *s.dim;
    ImGui::SetNextItemWidth((ImGui::GetContentRegionAvail().x - 6.0f) / 2.0f);
    {
        int v = L.maurerPoints;
        if (cardJogInt(c.layer, "POINTS##mr4d", &v, 36.0f, 3600.0f, "%d", true, false))
            L.maurerPoints = v < 36 ? 36 : (v > 3600 ? 3600 : v);
        cardTooltip("Step count -- vertex count of the 4D figure");
    }
    if (dim > 0) {
        CardRow row;
        pairRow(row, "NZ##mr4d", 1.0f, 100.0f, "NW##mr4d", 1.0f, 100.0f);
        cardRowCell(row);
        cardJogInt(c.layer, "NZ##mr4d", &L.maurer4dNz, 1.0f, 100.0f, "%d", true, false);
        cardTooltip("Z sinusoid count 1-100 -- high values weave dense 3D structure");
        cardRowCell(row);
        if (dim == 1) {
            ImGui::TextDisabled("NW");
        } else {
            cardJogInt(c.layer, "NW##mr4d", &L.maurer4dNw, 1.0f, 100.0f, "%d", true, false);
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

static void drawSpiro(CardContext& c)
{
    LayerState& L = *c.L;
    const LineScheme s{&L.spiro4dDimMode, &L.spiro4dDepthExp, &L.spiro4dDepthFloor, &L.spiro4dNumPasses, 24,
                       &L.spiro4dSpread,  &L.spiro4dLineWidth, &L.spiro4dColorMode};
    static const char* const HINTS[3] = {"flat lattice", "Z lifts into 3D", "W into hyperspace"};
    ImGui::Spacing();
    dimCombo(c, "##sl4ddim", s.dim, 80.0f, ImVec4(0.4f, 0.8f, 1.0f, 1.0f),
             "2D: flat spirolattice\n3D: adds Z sinusoid + rotation\n4D: full hyperspace projection + color");
    ImGui::SameLine(0.0f, 8.0f);
    snapBox("SNAP##sl4d", L.spiro4dSnapRot != 0, ImVec4(0.1f, 0.4f, 0.6f, 0.5f), "Hold rotation at 0 -- face-on view",
            nullptr, &L.spiro4dSnapRot);
    dimHint(*s.dim, HINTS, ImVec4(0.4f, 0.7f, 0.9f, 0.7f));
    depthRow(c, s, "DEPTH EXP##sl4de", "DEPTH FLOOR##sl4df", "Near/far contrast exponent",
             "Minimum far-line brightness");
    CardRow row;
    const float mins[4] = {cardFitSlider(0.0f, "PASSES##sl4dp", "%.0f", 1.0f, 24.0f),
                           cardFitSlider(0.0f, "SPREAD##sl4ds", "%.2f", 0.0f, 6.28f),
                           cardFitSlider(0.0f, "LINE W##sl4dl", "%.2f", 0.5f, 8.0f),
                           ImGui::CalcTextSize("PALETTE").x + 2.0f * ImGui::GetStyle().FramePadding.x};
    cardRowBegin(row, mins, 4, 0xFu);
    cardRowCell(row);
    passesSlider(c, s, "PASSES##sl4dp", "1=single curve, high=ribbon");
    cardRowCell(row);
    JogSlider("SPREAD##sl4ds", s.spread, 0.0f, 6.28f, "%.2f", RESET);
    cardTooltip("Phase arc across passes -- 0=stacked, 6.28=full cycle");
    cardRowCell(row);
    syncSlider(c, "LINE W##sl4dl", s.lineWidth, 0.5f, 8.0f, "Line width in pixels");
    cardRowCell(row);
    colourButton(c, "sl4dcm", s.colourMode, ImVec4(0.1f, 0.4f, 0.6f, 0.6f),
                 "HSL: layer color + W hue shift\nPALETTE: KESTA palette along curve");
}

void DrawCardLineEngineSection(CardContext& c)
{
    switch (c.L->type) {
    case 93: drawLissajous(c); break;
    case 94: drawMaurer(c); break;
    case 96: drawSpiro(c); break;
    default: break;
    }
}

void DrawCardEngineOwnSection(CardContext& c)
{
    (void)c;
}
