// Layer card: the domain colouring (24), Newton basin (25) and cymatic (28)
// sections. Domain colouring iterates z = f(g(z)) + C; the Newton basin's
// polynomial has its roots on an ellipse; the cymatic plate stacks standing
// waves of whole (discrete) or fractional (fluid) mode numbers.
#include <cmath>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
using KestaUI::JogSliderLog;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const ImVec4 LABEL(0.627f, 0.627f, 0.722f, 1.0f);
static const int NO_ARROW = ImGuiComboFlags_NoArrowButton;

static const char* const DOMAIN_FUNCTIONS[10] = {"sin(z)", "cos(z)", "exp(z)", "log(z)",  "tan(z)",
                                                 "z^2",    "z^3",    "1/z",    "sinh(z)", "sqrt(z)"};
static const char* const NEWTON_COLOURS[4] = {"Root", "Smooth", "Boundary", "Energy"};
static const char* const CYM_COLOURS[6] = {"Depth", "Palette", "Energy", "Angle", "Interference", "Layer"};
static const char* const CYM_PLATES[14] = {"Infinite", "Circle", "Square", "Triangle", "Hexagon",  "Diamond", "Ellipse",
                                           "Star",     "Ring",   "Cross",  "Heart",    "Figure-8", "Petal",   "Skull"};

// A row of two cells: the first at least `first` wide (0: as its content
// needs), the second taking the rest.
static void twoCells(CardRow& row, float first, float second, float firstFixed = 0.0f)
{
    // A fixed width wins over the first minimum when it is larger: with an item spacing of 8, a
    // caller passing 120 - 8 and a fixed 120 gets max(112, 120) = 120.
    const float mins[2] = {ImMax(first, firstFixed), second};
    // The mask has one bit per cell. 0x3 covers both, while 0x2 leaves out the first, so that a
    // fixed first cell keeps its width and the second takes what is left.
    cardRowBegin(row, mins, 2, firstFixed > 0.0f ? 0x2u : 0x3u);
}

// ---------------------------------------------------------------------------
// Domain colouring (24)
// ---------------------------------------------------------------------------

void cardStoreComposeDepth(float* dcIter)
{
    // NaN and infinity are replaced before the cast below, because converting them to int is
    // undefined in C++. Such a value ends up as depth 1.
    float v = std::isfinite(*dcIter) ? *dcIter : 1.0f;
    // Adding a half and truncating rounds to the nearest whole: 2.4 becomes 2.9 and then 2, 2.6
    // becomes 3.1 and then 3. The limits come after the rounding, so 0.2 goes to 0 and is raised
    // to 1. The value has to fit an int.
    v = (float)(int)(v + 0.5f);
    *dcIter = v < 1.0f ? 1.0f : (v > 32.0f ? 32.0f : v);
}

// The controls edit the layer in place, and a reported change is followed by syncLayerToUBO, so a
// field must hold its final value before that call.
void DrawCardDomainSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    // Half the card after a gap of 6: with 306 available, V is 150. It is a minimum, which ImMax
    // raises where a label and its value need more room.
    const float V = 0.5f * (ImGui::GetContentRegionAvail().x - 6.0f);

    // The slider pushed its own snapshot when it was taken hold of; the card
    // only keeps the depth whole.
    ImGui::SetNextItemWidth(ImMax(V, cardFitSlider(0, "COMPOSE##dc", "%.2f", 1, 32)));
    // The slider writes a float straight into the field, so a drag can leave 3.4 there. Rounding
    // it to 3 before the sync keeps fractional depths from being passed on.
    if (JogSlider("COMPOSE##dc", &L.dcIter, 1.0f, 32.0f, "%.2f", RESET)) {
        cardStoreComposeDepth(&L.dcIter);
        syncLayerToUBO(layer);
    }
    cardTooltip("COMPOSE -- self-composition depth N: z = f(z) + C, repeated N times.\n"
                "1 = single evaluation, 2 = f(f(z)), 4 = f(f(f(f(z)))).\n"
                "C compounds through each step (Julia-like dynamics).\n"
                "Values above 1 with C other than 0 create fractal boundaries.\n"
                "exp(z) diverges fast -- use low values.\n"
                "Whole numbers only.");
    ImGui::Spacing();

    CardRow row;
    // Both cells are measured over the whole list of names, not the current choice, so the row
    // keeps its layout when another function is picked.
    twoCells(row, ImMax(V, cardFitCombo(0, DOMAIN_FUNCTIONS, 10, false)),
             ImMax(V, cardFitCombo(0, DOMAIN_FUNCTIONS, 10, false)));
    cardRowCell(row);
    if (cardModCombo("##domfunc", &L.shapeVariant, DOMAIN_FUNCTIONS, 10, 0.0f,
                     NO_ARROW | ImGuiComboFlags_HeightLargest))
        syncLayerToUBO(layer);
    cardTooltip("Outer function f(z)\nApplied last: output is f(g(z)) when inner is set");
    cardRowCell(row);
    {
        // dcInnerFunc is shifted by one against DOMAIN_FUNCTIONS: 0 means no inner function, 3
        // means entry 2, exp(z). A negative value is shown as "--" and stays stored until an entry
        // is picked.
        const char* preview = L.dcInnerFunc == 0
                                  ? "none"
                                  : (L.dcInnerFunc > 0 ? cardModName(DOMAIN_FUNCTIONS, 10, L.dcInnerFunc - 1) : "--");
        if (ImGui::BeginCombo("##dominner", preview, NO_ARROW | ImGuiComboFlags_HeightLargest)) {
            // Selectable also reports a click on the entry already chosen, so the sync waits for
            // cardSetInt to return true as well.
            if (ImGui::Selectable("none", L.dcInnerFunc == 0) && cardSetInt(&L.dcInnerFunc, 0))
                syncLayerToUBO(layer);
            for (int k = 0; k < 10; k++)
                if (ImGui::Selectable(DOMAIN_FUNCTIONS[k], L.dcInnerFunc == k + 1) && cardSetInt(&L.dcInnerFunc, k + 1))
                    syncLayerToUBO(layer);
            // ImGui allows EndCombo only after BeginCombo has returned true, so this must stay
            // inside the block.
            ImGui::EndCombo();
        }
        cardTooltip("Inner function g(z)\nApplied first: output is f(g(z))\nnone = f(z) only");
    }

    // The text measured is the longest the range can show, minus sign included, so the layout
    // holds still while C crosses zero.
    twoCells(row, ImMax(V, cardFitSlider(0, "C.re##dc", "-3.00", -3, 3)),
             ImMax(V, cardFitSlider(0, "C.im##dc", "-3.00", -3, 3)));
    cardRowCell(row);
    if (JogSlider("C.re##dc", &L.dcCReal, -3.0f, 3.0f, "%.2f", RESET))
        syncLayerToUBO(layer);
    cardTooltip("Complex constant real part -- added after each iteration\nz = f(z) + C, repeated ITER times\n"
                "iter=1: domain offset  iter>1: Julia-like dynamics");
    cardRowCell(row);
    if (JogSlider("C.im##dc", &L.dcCImag, -3.0f, 3.0f, "%.2f", RESET))
        syncLayerToUBO(layer);
    cardTooltip("Complex constant imaginary part -- added after each iteration\nz = f(z) + C, repeated ITER times\n"
                "iter=1: domain offset  iter>1: Julia-like dynamics");
    ImGui::Spacing();

    // Read once before the button, so that the label, the colours and the flipped value derive
    // from the same old state.
    const bool on = L.dcGridOn != 0;
    // Two colours go on the style stack, and PopStyleColor(2) after the button takes both off. The
    // counts must match, or the tint would spread to later controls.
    ImGui::PushStyleColor(ImGuiCol_Button, on ? ImVec4(0.15f, 0.4f, 0.5f, 0.8f) : ImVec4(0.18f, 0.18f, 0.22f, 0.8f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                          on ? ImVec4(0.2f, 0.55f, 0.65f, 0.9f) : ImVec4(0.25f, 0.25f, 0.3f, 0.9f));
    if (ImGui::Button(on ? "GRID  ON##dc" : "GRID OFF##dc", ImVec2(-1.0f, 0.0f))) {
        // The snapshot comes before the flag changes, since undo has to return to the old setting.
        pushUndoStateImmediate();
        L.dcGridOn = on ? 0 : 1;
        syncLayerToUBO(layer);
    }
    ImGui::PopStyleColor(2);
    cardTooltip(
        "Cartesian white grid drawn in f(z) output space\nLines appear where Re(f(z)) or Im(f(z)) hit integers\n"
        "Reveals the conformal structure of the function");
    // Tests the field rather than the copy, so the sliders appear or vanish in the frame of the
    // click. Density and mix keep their values while hidden.
    if (L.dcGridOn) {
        twoCells(row, ImMax(V, cardFitSlider(0, "DENSITY##dc", "%.2f", 0.1f, 32)),
                 ImMax(V, cardFitSlider(0, "MIX##dc", "%.2f", 0, 1)));
        cardRowCell(row);
        if (JogSlider("DENSITY##dc", &L.dcGridDensity, 0.1f, 32.0f, "%.2f", RESET))
            syncLayerToUBO(layer);
        cardTooltip("Grid spatial frequency\n0.25 = coarse  1.0 = default  8.0 = fine");
        cardRowCell(row);
        if (JogSlider("MIX##dc", &L.dcGridMix, 0.0f, 1.0f, "%.2f", RESET))
            syncLayerToUBO(layer);
        cardTooltip("Grid opacity over phase color\n0 = invisible  0.5 = default  1.0 = fully white");
    }
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Newton basin (25)
// ---------------------------------------------------------------------------

static void degreesText(char* out, size_t n, float radians) { snprintf(out, n, "%.1f", radians * 57.29578f); }

// The value texts are built before the sliders run, so they show the values from before this
// frame's drag. shapeVariant holds the degree here and the outer function index in the domain
// section; both uses run from 0 to 9.
void DrawCardNewtonSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    CardRow row;

    twoCells(row, 120.0f - ImGui::GetStyle().ItemSpacing.x, cardFitCombo(0, NEWTON_COLOURS, 4, false), 120.0f);
    cardRowCell(row);
    {
        // Degree n = shapeVariant + 3, shown within 3..12 whatever is stored.
        int n = L.shapeVariant < 0 ? 3 : (L.shapeVariant > 9 ? 12 : L.shapeVariant + 3);
        // Stored back only on an edit: degree 5 becomes 2, while an out-of-range 20 is shown as
        // degree 12 and left alone until the slider moves.
        if (cardPlainSliderInt("##nbdeg", &n, 3, 12, "n=%d"))
            L.shapeVariant = n - 3;
    }
    cardRowCell(row);
    cardModCombo("##nbcolor", &L.nbColorMode, NEWTON_COLOURS, 4, 0.0f, NO_ARROW);

    ImGui::SetNextItemWidth(-1.0f);
    cardJogInt(layer, "ITER##nb", &L.iter, 8.0f, 256.0f, "%d", false, false);

    char twist[16], ramp[16], ecc[16], rot[16], harm[16];
    // The field stays in radians and only the text is in degrees: 1.5708 is shown as 90.0.
    degreesText(twist, sizeof(twist), L.nbAngle);
    // Within 0.01 of 1 the ramp is named instead of numbered. Only the text changes, not the
    // stored factor.
    if (L.nbGainRamp > 0.99f && L.nbGainRamp < 1.01f)
        snprintf(ramp, sizeof(ramp), "flat");
    else
        snprintf(ramp, sizeof(ramp), "%.2f", L.nbGainRamp);
    if (L.nbEccentricity < 0.01f)
        snprintf(ecc, sizeof(ecc), "circle");
    else
        snprintf(ecc, sizeof(ecc), "%.2f", L.nbEccentricity);
    degreesText(rot, sizeof(rot), L.nbRootRotation);
    if (L.nbHarmonic < 0.01f)
        snprintf(harm, sizeof(harm), "off");
    else
        snprintf(harm, sizeof(harm), "%.2f", L.nbHarmonic);

    // TWIST prints a ready-made degree text, so its cell is measured with "360.0", the widest one,
    // and not with the radian range.
    twoCells(row, cardFitSlider(0, "GAIN##nb", "%.2f", 0.1f, 2), KestaUI::jogFitWidth("TWIST##nb", "360.0"));
    cardRowCell(row);
    JogSlider("GAIN##nb", &L.nbGain, 0.1f, 2.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("TWIST##nb", &L.nbAngle, 0.0f, 6.283185f, twist, RESET);

    twoCells(row, cardFitSlider(0, "RAMP##nb", "%.2f", 0.25f, 4), cardFitSlider(0, "EDGE##nb", "%.1f", 0, 20));
    cardRowCell(row);
    JogSlider("RAMP##nb", &L.nbGainRamp, 0.25f, 4.0f, ramp, RESET);
    cardRowCell(row);
    JogSlider("EDGE##nb", &L.nbEdgeStrength, 0.0f, 20.0f, "%.1f", RESET);

    KestaUI::uiKeptTextItem("root layout", LABEL);
    twoCells(row, cardFitSlider(0, "RADIUS##nb", "%.2f", 0.1f, 3), KestaUI::jogFitWidth("ECCENTRIC##nb", "circle"));
    cardRowCell(row);
    JogSlider("RADIUS##nb", &L.nbRadius, 0.1f, 3.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("ECCENTRIC##nb", &L.nbEccentricity, 0.0f, 0.95f, ecc, RESET);

    twoCells(row, KestaUI::jogFitWidth("ROTATE##nb", "360.0"), cardFitSlider(0, "HARMONIC##nb", "%.2f", 0, 0.7f));
    cardRowCell(row);
    JogSlider("ROTATE##nb", &L.nbRootRotation, 0.0f, 6.283185f, rot, RESET);
    cardRowCell(row);
    JogSlider("HARMONIC##nb", &L.nbHarmonic, 0.0f, 0.7f, harm, RESET);

    // Tested after the HARMONIC slider, so the order control shows up as soon as the strength
    // passes 0.01. The order is kept while hidden.
    if (L.nbHarmonic > 0.01f) {
        ImGui::SetNextItemWidth(80.0f);
        cardPlainSliderInt("##nbhord", &L.nbHarmonicOrder, 1, 6, "m=%d");
        ImGui::SameLine();
        KestaUI::uiKeptTextItem("harm order", LABEL);
    }
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Cymatic (28)
// ---------------------------------------------------------------------------

// A mode number: fractional in fluid mode, whole (the stored value
// truncated, stored back as a float) in discrete mode.
static bool modeSlider(const char* id, float* field, bool fluid, const char* fluidFmt, const char* wholeFmt)
{
    if (fluid)
        return cardPlainSliderFloat(id, field, 1.0f, 1024.0f, fluidFmt);
    // A NaN or infinity becomes mode 1, and the clamp keeps the cast below defined for huge stored
    // values.
    const float v = std::isfinite(*field) ? ImClamp(*field, -1.0e6f, 1.0e6f) : 1.0f;
    int whole = (int)v;
    // Without an edit the field is left untouched: a mode of 3.7 shows as 3 here and is 3.7 again
    // in fluid mode, unless it was changed in between.
    if (!cardPlainSliderInt(id, &whole, 1, 1024, wholeFmt))
        return false;
    *field = (float)whole;
    return true;
}

void DrawCardCymaticSection(CardContext& c)
{
    LayerState& L = *c.L;
    // The button in the middle of the section can flip the mode. Working from this copy, the five
    // mode sliders of one frame agree on the kind of number, and the switch shows from the next
    // frame on.
    const bool fluid = L.cymFluidMode;
    CardRow row;

    twoCells(row, 120.0f - ImGui::GetStyle().ItemSpacing.x, cardFitCombo(0, CYM_COLOURS, 6, false), 120.0f);
    cardRowCell(row);
    cardPlainSliderInt("##cymlayers", &L.cymLayers, 1, 30, "depth=%d");
    cardRowCell(row);
    cardModCombo("##cymcolor", &L.cymColorMode, CYM_COLOURS, 6, 0.0f, NO_ARROW);

    ImGui::SetNextItemWidth(-1.0f);
    // Logarithmic, as the range spans five powers of ten: on a linear scale the values below 1
    // would get a hundredth of the travel. The lower limit stays above zero because zero has no
    // logarithm.
    JogSliderLog("NODAL FOCUS##cym", &L.cymSharpness, 0.001f, 100.0f, "%.3f", RESET);

    twoCells(row, cardFitSlider(0, "HARMONIC JUMP##cym", "%.3f", 1.01f, 8),
             cardFitSlider(0, "TUNING##cym", "%.3f", 0.01f, 3));
    cardRowCell(row);
    JogSliderLog("HARMONIC JUMP##cym", &L.cymFreqScale, 1.01f, 8.0f, "%.3f", RESET);
    cardRowCell(row);
    JogSlider("TUNING##cym", &L.cymTuning, 0.01f, 3.0f, "%.3f", RESET);

    {
        const char* button = fluid ? "Fluid##cym" : "Discrete##cym";
        // The button cell is sized for the longer label in both modes, so the sliders beside it do
        // not shift on a switch. Its bit is missing from the mask 0x3, which names the two
        // sliders.
        const float mins[3] = {60.0f, 60.0f, cardSmallButtonWidth("Discrete##cym")};
        cardRowBegin(row, mins, 3, 0x3u);
        cardRowCell(row);
        modeSlider("##cymN", &L.cymModeN, fluid, "X=%.2f", "X=%d");
        cardRowCell(row);
        modeSlider("##cymM", &L.cymModeM, fluid, "Y=%.2f", "Y=%d");
        cardRowCell(row);
        ImGui::PushStyleColor(ImGuiCol_Button,
                              fluid ? ImVec4(0.2f, 0.8f, 1.0f, 1.0f) : ImVec4(0.3f, 0.3f, 0.35f, 1.0f));
        if (KestaUI::uiKeptSmallButton(button)) {
            pushUndoStateImmediate();
            L.cymFluidMode = !L.cymFluidMode;
        }
        ImGui::PopStyleColor();
    }

    {
        // One table drives the three optional axes. It is rebuilt each frame and its pointers lead
        // into the layer, so edits land there directly. A further row needs ids of its own, since
        // ImGui tells controls apart by them.
        struct Extra {
            const char *check, *slider, *fluidFmt, *wholeFmt;
            bool* enabled;
            float* mode;
        } extras[3] = {
            {"##cymEZ", "##cymZ", "Z=%.2f", "Z=%d", &L.cymEnableZ, &L.cymModeZ},
            {"##cymEA", "##cymA", "A=%.2f", "A=%d", &L.cymEnableA, &L.cymModeA},
            {"##cymEB", "##cymB", "B=%.2f", "B=%d", &L.cymEnableB, &L.cymModeB},
        };
        // Room for a checkbox, a gap and a slider of 50: a frame height of 19 and a spacing of 8
        // give 77.
        const float cell = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x + 50.0f;
        const float mins[3] = {cell, cell, cell};
        cardRowBegin(row, mins, 3, 0x7u);
        for (const Extra& e : extras) {
            cardRowCell(row);
            // The width must be read before the checkbox, because submitting an item uses up the
            // width set for the next one.
            const float w = ImGui::CalcItemWidth();
            cardCheckbox(e.check, e.enabled);
            ImGui::SameLine();
            // What the checkbox and the gap leave of the cell: 100 - 19 - 8 = 73. The floor of 20
            // keeps a slider visible in a narrow card.
            ImGui::SetNextItemWidth(ImMax(20.0f, w - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.x));
            // A mode out of use is drawn faint and still works.
            if (!*e.enabled)
                ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.4f);
            // The call gets the mode value and not the flag, so the tests before and after it
            // agree and the style stack stays balanced. The checkbox, which can change the flag,
            // has to come before both.
            modeSlider(e.slider, e.mode, fluid, e.fluidFmt, e.wholeFmt);
            if (!*e.enabled)
                ImGui::PopStyleVar();
        }
    }

    twoCells(row, cardFitSlider(0, "PINCH##cym", "%.0f", 0, 500),
             cardFitSlider(0, "DECAY##cym", "%.3f", 0.001f, 0.99f));
    cardRowCell(row);
    JogSlider("PINCH##cym", &L.cymFreqGain, 0.0f, 500.0f, "%.0f", RESET);
    cardRowCell(row);
    JogSliderLog("DECAY##cym", &L.cymDecay, 0.001f, 0.99f, "%.3f", RESET);

    ImGui::SetNextItemWidth(-1.0f);
    JogSlider("BREATHE##cym", &L.cymFadeEdges, 0.0f, 1.0f, "%.2f", RESET);

    // The tallest popup is requested so that as many of the fourteen plates as fit show without
    // scrolling.
    cardModCombo("##cymplate", &L.cymBoundaryMode, CYM_PLATES, 14, 100.0f, NO_ARROW | ImGuiComboFlags_HeightLargest);
    ImGui::SameLine();
    cardToggle("Dirichlet##cym", &L.cymHierarchy, ImVec4(0.3f, 1.0f, 0.5f, 1.0f));
    // Chosen after the toggle, so the wording follows a click at once. Its measured width then
    // decides whether it stays on the line.
    const char* note = L.cymHierarchy ? "strict harmonic" : "mutation mode";
    cardSameLineOrWrap(ImGui::CalcTextSize(note).x);
    KestaUI::uiKeptTextItem(note, LABEL);
    ImGui::Spacing();
}
