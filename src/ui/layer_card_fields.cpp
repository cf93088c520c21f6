// Layer card: the static (48), 2D shape (0) and vector field (45) sections.
// The static noise picks a hash engine, a distribution and a grid, then
// drifts, stretches, glitches and splits it; the 2D shape picks one of
// twelve distance shapes; the vector field draws one of eight field kinds in
// one of six styles, the last of which feeds the advection simulation.
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include <imgui.h>
#include <imgui_internal.h>

#include "render/sim_passes.h"
#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const ImVec4 LABEL(0.627f, 0.627f, 0.722f, 1.0f);
static const int NO_ARROW = ImGuiComboFlags_NoArrowButton;
// The 8 and 12 entry lists use this one: HeightLargest lets the popup grow as tall as fits, so
// long lists scroll as little as possible.
static const int LARGE = ImGuiComboFlags_NoArrowButton | ImGuiComboFlags_HeightLargest;

static const char* const ST_ENGINES[4] = {"Sine Hash", "Hoskins", "Gold Noise", "PCG"};
// The order is part of the stored value: the static section shows SAMPLES for index 1 and LAMBDA
// for index 2, so reordering the names would detach them from their sliders.
static const char* const ST_DISTS[3] = {"Uniform", "Gaussian", "Exponential"};
// As with the distributions, the index selects the sliders: 1 gives the single RESOLUTION, 2 gives
// GRID X and Y, 3 gives CELL X and Y, and 0 gives none.
static const char* const ST_GRIDS[4] = {"Continuous", "Discrete", "Anisotropic", "Pmod"};
static const char* const SHAPES_2D[12] = {"Circle",       "Polygon", "Star", "Linear", "Spokes", "Heart",
                                          "Superellipse", "Spiral",  "Moon", "Vesica", "Egg",    "Superformula"};
static const char* const FIELD_KINDS[8] = {"Dipole",      "Quadrupole", "Vortex",  "Curl Noise",
                                           "Sink/Source", "Lorenz",     "Rossler", "Thomas"};
// Entry i goes with entry i of FIELD_STYLE_VALUES, and the index is what cardFieldStyle returns,
// so the three must change together.
static const char* const FIELD_STYLES[6] = {"Flow", "Silk", "Fur", "Radial", "Hair", "Advect"};
// The style is kept as a float in shapeInner, and these are the values written for it.
// cardFieldStyle must map each one back to its own index: 0.5 gives 1, 1.0 gives 2, 4.0 gives 5.
static const float FIELD_STYLE_VALUES[6] = {0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f};

// One jog slider of a row: label, field, range, value text (a format or a
// text made by the card), tooltip (or null).
struct JogCell {
    const char* label;
    float* v;
    float min, max;
    // The same text is used to measure the cell and to draw the slider. A text made by the card
    // must stay alive until the row is drawn and must hold no percent sign, since it is passed
    // where a format goes.
    const char* text;
    const char* tip;
};

// A row of jog sliders, each cell wide enough for its label and text; the
// cells share the spare width. Bit i of the result: slider i changed.
static unsigned jogRow(std::initializer_list<JogCell> cells)
{
    // All cells are measured before the row begins. Cells past CARD_ROW_MAX are dropped here, and
    // the drawing loop stops at the same count.
    float mins[CARD_ROW_MAX] = {};
    int n = 0;
    for (const JogCell& c : cells)
        if (n < CARD_ROW_MAX)
            mins[n++] = cardFitSlider(0, c.label, c.text, c.min, c.max);
    CardRow row;
    // The mask has one bit per cell, so two cells give 0x3 and four give 0xF, which lets each of
    // them take part of the spare width.
    cardRowBegin(row, mins, n, (1u << n) - 1u);
    unsigned changed = 0;
    int i = 0;
    for (const JogCell& c : cells) {
        if (i >= n)
            break;
        cardRowCell(row);
        // The text is the one the cell was measured with, so the drawn slider matches its fitted
        // width.
        if (JogSlider(c.label, c.v, c.min, c.max, c.text, RESET))
            changed |= 1u << i;
        if (c.tip)
            cardTooltip(c.tip);
        i++;
    }
    return changed;
}

// Writes the word for a value under the limit and the formatted number otherwise. The limit itself
// counts as a number: with a limit of 0.001, a glitch of 0.0005 reads "off" and 0.001 is
// formatted.
static void thresholdText(char* out, size_t n, float v, float below, const char* word, const char* fmt)
{
    if (v < below)
        snprintf(out, n, "%s", word);
    else
        KestaUI::jogFormatValue(out, n, fmt, v);
}

// ---------------------------------------------------------------------------
// Static (48)
// ---------------------------------------------------------------------------

void DrawCardStaticSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    CardRow row;
    {
        const float mins[2] = {cardFitCombo(0, ST_ENGINES, 4, false), cardFitCombo(0, ST_DISTS, 3, false)};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    cardModCombo("##st_eng", &L.stEngine, ST_ENGINES, 4, 0.0f, NO_ARROW);
    cardTooltip("HASH ENGINE\nSine Hash: Classic, hardware-dependent.\nHoskins: Stable cross-platform (recommended).\n"
                "Gold Noise: Golden ratio, warm character.\nPCG: Integer hash, coldest distribution.");
    cardRowCell(row);
    cardModCombo("##st_dist", &L.stDist, ST_DISTS, 3, 0.0f, NO_ARROW);
    cardTooltip(
        "DISTRIBUTION\nUniform: Equal probability, classic static.\nGaussian: Clusters at 0.5, soft film grain.\n"
        "Exponential: Sparse spikes, cosmic ray / sparks.");

    // Wraps the stored index into the list, so 4 reads as 1, Gaussian. Negatives are set apart
    // first because the C++ remainder would turn -3 into 0; they become -1, which matches no
    // special case below and falls to the uniform text.
    const int dist = L.stDist < 0 ? -1 : L.stDist % 3;
    // Taken before the grid combo is drawn, so a new grid choice changes the sliders below from
    // the next frame on.
    const int grid = L.stGrid < 0 ? -1 : L.stGrid % 4;
    {
        // The second cell is measured for LAMBDA whatever the distribution, so the row keeps its
        // layout when the cell switches to SAMPLES or to the plain text.
        const float mins[2] = {cardFitCombo(0, ST_GRIDS, 4, false), cardFitSlider(0, "LAMBDA##st", "%.2f", 0.1f, 50)};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    cardModCombo("##st_grid", &L.stGrid, ST_GRIDS, 4, 0.0f, NO_ARROW);
    cardTooltip("GRID MODE\nContinuous: Pixel-exact, max resolution.\nDiscrete: Floor-quantized blocks.\n"
                "Anisotropic: Independent X/Y -- drop Y to 1 for scanlines.\n"
                "Pmod: Centered modulo, bilateral interference topology.");
    cardRowCell(row);
    if (dist == 1) {
        cardJogInt(layer, "SAMPLES##st", &L.stGaussSamples, 2.0f, 8.0f, "%d", true, false);
        cardTooltip("SAMPLES\n2=grainy, 8=very soft grain.");
    } else if (dist == 2) {
        JogSlider("LAMBDA##st", &L.stLambda, 0.1f, 50.0f, "%.2f", RESET);
        cardTooltip("LAMBDA\nLow=gentle, High=ultra-rare spikes.");
    } else {
        // Uniform has no parameter, but the cell was already counted in the row, so a dimmed text
        // fills it.
        KestaUI::uiKeptTextItem("(uniform)", ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    }

    if (grid == 1) {
        ImGui::SetNextItemWidth(-1.0f);
        // One slider drives both axes. Y is copied only when X changes, so a separate Y set in
        // another grid mode survives until this slider is moved.
        if (JogSlider("RESOLUTION##st", &L.stGridX, 0.001f, 10000.0f, "%.1f", RESET))
            L.stGridY = L.stGridX;
        cardTooltip("RESOLUTION\n<1: Macro strobe.  1-256: Pixel blocks.\n>1000: Sub-pixel aliasing, moire.");
    } else if (grid == 2) {
        jogRow({{"GRID X##st", &L.stGridX, 0.001f, 10000.0f, "%.1f", "GRID X\n1.0=pure columns. High=moire aliasing."},
                {"GRID Y##st", &L.stGridY, 0.001f, 10000.0f, "%.1f", "GRID Y\n1.0=pure scanlines."}});
    } else if (grid == 3) {
        jogRow({{"CELL X##st", &L.stGridX, 0.001f, 10000.0f, "%.1f", "CELL X\nHigh=dense bilateral interference."},
                {"CELL Y##st", &L.stGridY, 0.001f, 10000.0f, "%.1f", "CELL Y\nEqual to X=diamond symmetry."}});
    }

    char quant[16], gamma[16];
    // Up to 1 step reads "off", above 1 and up to 2 reads "1-bit", and anything higher is rounded:
    // 16 gives "16 steps".
    if (L.stQuantSteps <= 1.0f)
        snprintf(quant, sizeof(quant), "off");
    else if (L.stQuantSteps <= 2.0f)
        snprintf(quant, sizeof(quant), "1-bit");
    else
        snprintf(quant, sizeof(quant), "%.0f steps", L.stQuantSteps);
    // Values within about 0.01 of 1 read as "linear", so 1.005 does and 1.05 is shown as a number.
    // Only the text is affected; the field keeps its value.
    if (std::fabs(L.stPalGamma - 1.0f) <= 0.01f)
        snprintf(gamma, sizeof(gamma), "linear");
    else
        snprintf(gamma, sizeof(gamma), "%.2f", L.stPalGamma);
    ImGui::SetNextItemWidth(-1.0f);
    JogSlider("QUANTIZE##st", &L.stQuantSteps, 0.0f, 256.0f, quant, RESET);
    cardTooltip("QUANTIZE\nOff=continuous. 2=1-bit binary. 256=8-bit posterized.");
    ImGui::SetNextItemWidth(-1.0f);
    JogSlider("PAL GAMMA##st", &L.stPalGamma, 0.1f, 20.0f, gamma, RESET);
    cardTooltip("PAL GAMMA\nPower curve before the palette lookup.\n1.0 = linear.\n"
                "8-14 = crush the midtones: colour pops on black.\n<1 = expand the shadows: pastel.");

    ImGui::Spacing();
    KestaUI::uiKeptTextItem("MOTION", ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    jogRow({{"DRIFT X##st", &L.stAdvectX, -500.0f, 500.0f, "%.2f",
             "DRIFT X\nSmooth horizontal UV drift.\nHigh (100+): temporal aliasing strobe."},
            {"DRIFT Y##st", &L.stAdvectY, -500.0f, 500.0f, "%.2f", "DRIFT Y\nVertical drift. Negative=reverse."}});

    char ax[16], ay[16];
    thresholdText(ax, sizeof(ax), L.stStretchX, 0.005f, "lock", "%.2f");
    thresholdText(ay, sizeof(ay), L.stStretchY, 0.005f, "lock", "%.2f");
    KestaUI::uiKeptTextItem("LOCK", ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    jogRow({{"AXIS X##st", &L.stStretchX, -1000.0f, 1000.0f, ax,
             "AXIS X\n0=scanlines. Neg=invert X space.\nHigh=spatial aliasing moire."},
            {"AXIS Y##st", &L.stStretchY, -1000.0f, 1000.0f, ay, "AXIS Y\n0=columns. Neg=invert Y space."}});

    char glitch[16], prism[16];
    thresholdText(glitch, sizeof(glitch), L.stGlitch, 0.001f, "off", "%.2f");
    thresholdText(prism, sizeof(prism), L.stPrism, 0.001f, "off", "%.2f");
    ImGui::Spacing();
    KestaUI::uiKeptTextItem("CHARACTER", ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    jogRow({{"GLITCH##st", &L.stGlitch, 0.0f, 50.0f, glitch,
             "GLITCH\nDomain slicing displacement.\nLow=subtle tearing. High=crystalline fractal folds."},
            {"SLICE##st", &L.stGlitchSlice, 0.001f, 2.0f, "%.3f", "SLICE\nBand height. Large=coarse, small=fine."}});

    // Decided once, before the slider is drawn, because both the slider's width and the note after
    // it depend on it and must agree within the frame.
    const bool needsPalette = L.stPrism > 0.001f && L.fractalPalette == 0;
    const char* note = "(needs palette)";
    // With the note, the slider gives up the note's width and one spacing: 300 available, a note
    // of 100 and a spacing of 8 leave 192. It never goes below its own fitted width, and then
    // cardSameLineOrWrap can move the note to the next line.
    ImGui::SetNextItemWidth(needsPalette ? ImMax(KestaUI::jogFitWidth("PRISM##st", "100.00"),
                                                 ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(note).x -
                                                     ImGui::GetStyle().ItemSpacing.x)
                                         : -1.0f);
    JogSlider("PRISM##st", &L.stPrism, 0.0f, 100.0f, prism, RESET);
    cardTooltip("PRISM\nChromatic dispersion (needs a palette).\nLow: subtle fringes.\n"
                "Mid: red, green and blue separate.\nHigh: three independent oscillators collide.");
    if (needsPalette) {
        cardSameLineOrWrap(ImGui::CalcTextSize(note).x);
        KestaUI::uiKeptTextItem(note, ImVec4(1.0f, 0.6f, 0.2f, 0.8f));
    }
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// 2D shape (0)
// ---------------------------------------------------------------------------

void DrawCardShapeSection(CardContext& c)
{
    LayerState& L = *c.L;
    CardRow row;
    {
        // SIDES is measured with "24", the widest text its range can give.
        const float mins[4] = {cardFitCombo(0, SHAPES_2D, 12, false), cardFitSlider(0, "SIDES", "24", 1, 24),
                               cardFitSlider(0, "INNER", "%.2f", 0, 1), cardFitSlider(0, "SQUISH", "%.2f", 0.1f, 3)};
        cardRowBegin(row, mins, 4, 0xFu);
    }
    cardRowCell(row);
    cardModCombo("##shapevar", &L.shapeVariant, SHAPES_2D, 12, 0.0f, LARGE);
    cardRowCell(row);
    cardJogInt(c.layer, "SIDES", &L.shapeSides, 1.0f, 24.0f, "%d", false, false);
    cardRowCell(row);
    // This field also holds the vector field's style, so a value set here is read by
    // cardFieldStyle if the layer is drawn by that section: 0.5 would be Silk.
    JogSlider("INNER", &L.shapeInner, 0.0f, 1.0f, "%.2f", RESET);
    cardRowCell(row);
    // The vector field section edits the same field as WIND, with a range of -20 to 20 instead of
    // 0.1 to 3.
    JogSlider("SQUISH", &L.shapeSquish, 0.1f, 3.0f, "%.2f", RESET);
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Vector field (45)
// ---------------------------------------------------------------------------

int cardFieldStyle(float inner)
{
    // Only a NaN differs from itself. It is caught first because it would fail the comparisons
    // below and converting it to int is undefined.
    if (!(inner == inner))
        return 0;
    // The limits 3.5, 2.5 and 1.5 lie halfway between the stored values 4, 3, 2 and 1, so a
    // slightly shifted value still finds its style.
    if (inner > 3.5f)
        return 5;
    if (inner > 2.5f)
        return 4;
    if (inner > 1.5f)
        return 3;
    // Covers the three styles stored from 0 to 1: 0.5 gives 1.495, cut to 1, and 1.0 gives 2.99,
    // cut to 2. A factor of 3 would turn 1.0 into 3, which is Radial. A negative result is raised
    // to 0.
    const int s = (int)(inner * 2.99f);
    return s < 0 ? 0 : (s > 5 ? 5 : s);
}

// Makes the STREAK text and its colour from the iteration count. The colour is always written,
// starting from the theme's text colour, so the caller need not set it.
void cardStreakText(char* out, size_t n, int style, int iter, ImVec4* colour)
{
    // Half the iterations, held between 4 and 256: 8 gives 4, 300 gives 150, and 513 or more gives
    // 256.
    const int steps = iter <= 7 ? 4 : (iter > 513 ? 256 : iter / 2);
    *colour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    // Radial and Hair show a multiplier and return here, so they never get a warning colour or the
    // word SLOW.
    if (style == 3 || style == 4) {
        snprintf(out, n, "%dx", steps);
        return;
    }
    // Above 257 the text is red and says SLOW, so 300 gives "150 SLOW". From 130 to 257 it is
    // yellow, and lower counts keep the normal colour.
    if (iter > 257) {
        snprintf(out, n, "%d SLOW", steps);
        *colour = ImVec4(1.0f, 0.3f, 0.3f, 1.0f);
    } else {
        snprintf(out, n, "%d steps", steps);
        if (iter >= 130)
            *colour = ImVec4(1.0f, 0.8f, 0.2f, 1.0f);
    }
}

void DrawCardVectorFieldSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    // Read once for the whole section. A style picked below changes the layer at once, but the
    // labels and the advection controls follow on the next frame, which keeps this frame's layout
    // consistent.
    const int style = cardFieldStyle(L.shapeInner);
    CardRow row;
    {
        const float mins[2] = {cardFitCombo(0, FIELD_KINDS, 8, false), cardFitCombo(0, FIELD_STYLES, 6, false)};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    cardModCombo("##fieldtype", &L.attractorType, FIELD_KINDS, 8, 0.0f, LARGE);
    cardRowCell(row);
    // Built directly on ImGui because the field holds uneven float values rather than a list
    // index.
    if (ImGui::BeginCombo("##fieldmode", FIELD_STYLES[style], LARGE)) {
        for (int i = 0; i < 6; i++)
            if (ImGui::Selectable(FIELD_STYLES[i], i == style) && i != style) {
                // The undo entry must be pushed before the field is written, so that it holds the
                // old style. Picking the current style again is filtered out above and leaves no
                // entry.
                pushUndoStateImmediate();
                L.shapeInner = FIELD_STYLE_VALUES[i];
                if (i == 5)
                    advectNeedsInit = true;
            }
        ImGui::EndCombo();
    }

    char streak[16];
    ImVec4 streakColour;
    cardStreakText(streak, sizeof(streak), style, L.iter, &streakColour);
    const bool hair = style == 4;
    {
        // STREAK is measured with its longest text, so the row does not shift when the warning
        // word appears. The third cell is measured with whichever label will be drawn.
        const float mins[4] = {KestaUI::jogFitWidth("STREAK", "256 SLOW"), cardFitSlider(0, "CLOSE", "%.2f", 0.05f, 20),
                               cardFitSlider(0, hair ? "CURL" : "CHAOS", "%.2f", 0, 10),
                               cardFitSlider(0, "WIND", "%.2f", -20, 20)};
        cardRowBegin(row, mins, 4, 0xFu);
    }
    cardRowCell(row);
    cardJogInt(layer, "STREAK", &L.iter, 8.0f, 512.0f, streak, false, false);
    if (streakColour.x != ImGui::GetStyleColorVec4(ImGuiCol_Text).x) {
        // The bar keeps its own value colours: a warning stripe under the
        // value says the streak is slow.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        // The corners come from the last item, so they must be read before another widget follows
        // STREAK. The stripe is 2 pixels high and starts 2 pixels in from each side.
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(a.x + 2, b.y - 3), ImVec2(b.x - 2, b.y - 1),
                                                  ImGui::ColorConvertFloat4ToU32(streakColour));
    }
    cardRowCell(row);
    if (L.shapeSkew < 0.01f) {
        // A closeness below 0.01 reads as 1: the slider starts from there
        // (a copy, so it offers no slot until a value is stored).
        float copy = 1.0f;
        if (JogSlider("CLOSE", &copy, 0.05f, 20.0f, "%.2f", RESET))
            L.shapeSkew = copy;
    } else {
        JogSlider("CLOSE", &L.shapeSkew, 0.05f, 20.0f, "%.2f", RESET);
    }
    cardRowCell(row);
    // Both labels edit softness; only the upper limit differs, 5 for CURL and 10 for CHAOS.
    if (hair)
        JogSlider("CURL", &L.softness, 0.0f, 5.0f, "%.2f", RESET);
    else
        JogSlider("CHAOS", &L.softness, 0.0f, 10.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("WIND", &L.shapeSquish, -20.0f, 20.0f, "%.2f", RESET);

    if (style == 5) {
        ImGui::Spacing();
        KestaUI::uiKeptTextItem("Advection", LABEL);
        jogRow({{"PERSIST", &L.advPersist, 0.9f, 0.999f, "%.3f", nullptr},
                {"TEXTURE", &L.advInject, 0.01f, 0.5f, "%.3f", nullptr},
                {"SPEED", &L.advSpeed, 0.1f, 20.0f, "%.1f", nullptr},
                {"SCALE", &L.advNoiseScale, 0.1f, 50.0f, "%.1f", nullptr}});
        char blur[16];
        // The sign selects the form: -4 reads "X4", 4 reads "4" and 0 reads "off". The smallest
        // int is handled apart because negating it would overflow.
        if (L.advBlur < 0)
            snprintf(blur, sizeof(blur), "X%d", L.advBlur == (-2147483647 - 1) ? 2147483647 : -L.advBlur);
        else if (L.advBlur > 0)
            snprintf(blur, sizeof(blur), "%d", L.advBlur);
        else
            snprintf(blur, sizeof(blur), "off");
        const float mins[4] = {cardFitSlider(0, "CURL", "%.2f", 0, 20), KestaUI::jogFitWidth("BLUR", "X32"),
                               cardFitSlider(0, "STEPS", "128", 1, 128), cardSmallButtonWidth("Reset##adv")};
        // Mask 0x7 leaves out the fourth cell, so the three sliders take the spare width and the
        // button keeps its own.
        cardRowBegin(row, mins, 4, 0x7u);
        cardRowCell(row);
        JogSlider("CURL", &L.advCurl, 0.0f, 20.0f, "%.2f", RESET);
        cardRowCell(row);
        cardJogInt(layer, "BLUR", &L.advBlur, -32.0f, 32.0f, blur, false, false);
        cardRowCell(row);
        cardJogInt(layer, "STEPS", &L.advSubSteps, 1.0f, 128.0f, "%d", false, false);
        cardRowCell(row);
        // Only requests a new start of the simulation, as picking the Advect style does; the
        // sliders' values stay as they are.
        if (KestaUI::uiKeptSmallButton("Reset##adv"))
            advectNeedsInit = true;
    }
    ImGui::Spacing();
}
