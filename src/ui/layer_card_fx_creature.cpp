// Layer card: the FX block's Creature sub-section (a reaction-diffusion
// organism over the layer: look, interaction, seeding, colour, biology), and
// the two rows every card has after the FX block: the trace row (field,
// trace or contour lines, fill, line shape with the custom waveform and its
// editor, stroke sizes) and GLOW.
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "state/waveform_editor.h"
#include "ui/icons.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/sub_layer.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
using KestaUI::JogSliderLog;
// Three separate entry points edit the layer's fields in place: the Creature section, the trace
// row and GLOW. The creature's sliders and combos write plain parameters, while its buttons raise
// request flags (crNeedsInit, crInfect) and do no seeding themselves. In the trace row, choosing
// Custom or pressing the pen goes through cardOpenWaveformEditor, which loads the layer's curve
// into the editor's shared buffer and notes which layer it belongs to. Of the three, only GLOW
// calls syncLayerToUBO from here.
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const int NO_ARROW = ImGuiComboFlags_NoArrowButton;

#define ICON_CREATURE "\xee\x81\x99" // U+E059

static const char* const CR_APPEARANCES[6] = {"Jelly", "Glow", "Plasma", "Ink", "Smoke", "Melt"};
static const char* const CR_APPEARANCE_TIPS[6] = {"Translucent body with specular highlights",
                                                  "Bioluminescent emission with pulsing growth",
                                                  "Electric arcs and sharp bright edges",
                                                  "Dark spreading liquid that absorbs light",
                                                  "Ethereal drifting wisps",
                                                  "Consumed areas melt and drip downward"};
static const char* const CR_INTERACTIONS[4] = {"Overlay", "Consume", "Transform", "Feedback"};
static const char* const CR_INTERACTION_TIPS[4] = {
    "Additive composite on scene", "Eats scene light, replaces with substance",
    "Warps and tints scene like liquid glass", "Steers feedback loop (needs Feedback > 0)"};
static const char* const CR_SEEDS[6] = {"Center", "Edges", "Corners", "Ring", "Scattered", "Invasion"};
static const char* const CR_SEED_TIPS[6] = {"Single colony at center",    "Creeping in from all borders",
                                            "Four colonies from corners", "Circular frontier ring",
                                            "Random spores scattered",    "Wall from left side"};
static const char* const TRACE_MODES[3] = {"Field", "Trace", "Contour"};
static const char* const TRACE_FILLS[4] = {"None", "Above", "Below", "Bands"};
static const char* const TRACE_SHAPES[5] = {"Sine", "Tri", "Square", "Saw", "Pulse"};
// The stored number for each name in TRACE_SHAPES, position by position. The numbers skip 1, so a
// list index must never be stored as the shape: Tri is index 1 but is stored as 2.
static const int TRACE_SHAPE_VALUES[5] = {0, 2, 3, 4, 5};
// Kept out of the table above and tested separately, since choosing it must also open the editor.
constexpr int TRACE_CUSTOM = 99;

static bool jog(const char* label, float* v, float min, float max, float width)
{
    char text[16];
    KestaUI::jogFormatValue(text, sizeof(text), "%.2f", *v);
    ImGui::SetNextItemWidth(width);
    return JogSlider(label, v, min, max, text, RESET);
}

// ---------------------------------------------------------------------------
// Creature
// ---------------------------------------------------------------------------

// A plain combo (no undo entry) whose tooltip describes the current value;
// a damaged value shows "--" and no description.
static void plainCombo(const char* id, int* field, const char* const* names, const char* const* tips, int count,
                       float width)
{
    // Guards both lookups, the name here and the tip below. It is worked out once, before the list
    // can change the field; a pick is always within 0 to count - 1, so the tip lookup stays in
    // bounds. After a damaged value is replaced, the description appears from the next frame.
    const bool inList = *field >= 0 && *field < count;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id, inList ? names[*field] : "--", NO_ARROW)) {
        for (int i = 0; i < count; i++)
            if (ImGui::Selectable(names[i], *field == i))
                *field = i;
        ImGui::EndCombo();
    }
    if (inList)
        cardTooltip(tips[*field]);
}

// Puts back the whole creature, its look and biology included, and switches it off. Only the fold
// state of the section is left alone.
void cardResetCreature(LayerState& L)
{
    L.crMotility = 0.25f;
    L.crConsumption = 0.29f;
    L.crMetabolism = 0.3f;
    L.crReproduction = 0.55f;
    L.crLifespan = 0.6f;
    L.crDensity = 0.45f;
    L.crEnabled = 0;
    // Asks for a fresh seeding, so that the old organism is not carried over under the new
    // settings.
    L.crNeedsInit = true;
    L.crVisMode = 0;
    L.crWormy = 0.0f;
    L.crAppearance = 0;
    L.crInteraction = 0;
    // 4 is Scattered in CR_SEEDS, so the default is not the first entry of the list.
    L.crSeedPattern = 4;
    L.crGlow = 0.5f;
    L.crSize = 2.0f;
    L.crColorR = 0.2f;
    L.crColorG = 0.8f;
    L.crColorB = 0.9f;
    L.crOpacity = 0.7f;
    // Drops an Infect request that may still be pending.
    L.crInfect = 0;
}

// Two sliders on one line: the first takes 48% of the width and the second runs to the line's end.
// Only the first has a range of its own and the second is fixed at 0 to 1, which is why SIZE, with
// 0.5 to 8, has to be the first of its pair. Null tips are skipped.
static void sliderPair(const char* a, float* va, float minA, float maxA, const char* tipA, const char* b, float* vb,
                       const char* tipB)
{
    const float A = ImGui::GetContentRegionAvail().x;
    jog(a, va, minA, maxA, A * 0.48f);
    if (tipA)
        cardTooltip(tipA);
    ImGui::SameLine();
    jog(b, vb, 0.0f, 1.0f, -1.0f);
    if (tipB)
        cardTooltip(tipB);
}

void DrawCardFxCreatureSection(CardContext& c)
{
    LayerState& L = *c.L;
    // Chosen before the checkbox is drawn, so on the frame of a click the section still has the
    // old colour and changes on the next one.
    const ImVec4 colour = L.crEnabled ? ImVec4(0.3f, 0.9f, 0.4f, 1.0f) : ImVec4(0.5f, 0.5f, 0.5f, 1.0f);
    bool reset = false;
    if (BeginSubLayer(ICON_CREATURE " Creature", &L.fxCreatureOpen, L.crEnabled ? 1 : 0, colour, &reset)) {
        ImGui::PushStyleColor(ImGuiCol_CheckMark, colour);
        bool on = L.crEnabled != 0;
        if (KestaUI::uiKeptCheckbox("Enable##creature", &on)) {
            L.crEnabled = on ? 1 : 0;
            // Only switching on asks for seeding, so the creature starts afresh each time it is
            // enabled; switching off just clears the flag.
            if (on)
                L.crNeedsInit = true;
        }
        ImGui::PopStyleColor();
        if (L.crEnabled) {
            ImGui::SameLine();
            if (KestaUI::uiKeptSmallButton("Reseed##cr"))
                L.crNeedsInit = true;
            cardTooltip("Clear and scatter new seeds");
        }

        // Uses the state after the checkbox, so the controls grey out or wake up in the frame of
        // the click. They stay visible while the creature is off. EndDisabled must be reached
        // before the section ends, so the body has no early return.
        ImGui::BeginDisabled(!L.crEnabled);
        ImGui::Spacing();
        float A = ImGui::GetContentRegionAvail().x;
        plainCombo("##crappearance", &L.crAppearance, CR_APPEARANCES, CR_APPEARANCE_TIPS, 6, A * 0.32f);
        ImGui::SameLine();
        plainCombo("##crinteraction", &L.crInteraction, CR_INTERACTIONS, CR_INTERACTION_TIPS, 4, A * 0.32f);
        ImGui::SameLine();
        plainCombo("##crseed", &L.crSeedPattern, CR_SEEDS, CR_SEED_TIPS, 6, -1.0f);

        cardColorSwatch("##crcolor", &L.crColorR, &L.crColorG, &L.crColorB);
        ImGui::SameLine();
        if (KestaUI::uiKeptSmallButton("Infect##cr"))
            L.crInfect = 1;
        cardTooltip("Seed dense organism grid (natural growth everywhere)");

        sliderPair("GLOW##cr", &L.crGlow, 0.0f, 1.0f, nullptr, "OPACITY##cr", &L.crOpacity, nullptr);
        sliderPair("SIZE##cr", &L.crSize, 0.5f, 8.0f, "Structure size: lower = finer, higher = bolder", "WORMY##cr",
                   &L.crWormy, "Interior decay: 0 = blobs, 1 = snake-like trails");
        ImGui::TextColored(colour, "%s", ICON_FLASK " BIOLOGY");
        sliderPair("MOTILITY##cr", &L.crMotility, 0.0f, 1.0f, nullptr, "CONSUME##cr", &L.crConsumption, nullptr);
        sliderPair("METABOL##cr", &L.crMetabolism, 0.0f, 1.0f, nullptr, "REPROD##cr", &L.crReproduction, nullptr);
        sliderPair("LIFESPAN##cr", &L.crLifespan, 0.0f, 1.0f, nullptr, "DENSITY##cr", &L.crDensity, nullptr);
        ImGui::EndDisabled();
        EndSubLayer();
    }
    if (reset)
        cardResetCreature(L);
}

// ---------------------------------------------------------------------------
// Trace row
// ---------------------------------------------------------------------------

void cardOpenWaveformEditor(int layer)
{
    // A bad layer number leaves the editor exactly as it was, open or shut.
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    showWaveformEditor = true;
    // Replaces whatever the editor's buffer held, for this or another layer. The size is that of
    // the editor's buffer, so a layer's customWaveform must be at least as large.
    memcpy(customWaveformData, layers[layer].customWaveform, sizeof(customWaveformData));
    waveformEditingLayer = layer;
}

// Searches by stored number, not by list position: 3 gives "Square". A number that is in neither
// the table nor Custom, such as 1, reads "Sine", so the combo always has a name to show.
const char* cardTraceShapeName(int shape)
{
    if (shape == TRACE_CUSTOM)
        return "Custom";
    for (int i = 0; i < 5; i++)
        if (TRACE_SHAPE_VALUES[i] == shape)
            return TRACE_SHAPES[i];
    return "Sine";
}

static void drawShapeCombo(CardContext& c, float width)
{
    LayerState& L = *c.L;
    ImGui::SetNextItemWidth(width);
    // ImGui wants EndCombo only after a BeginCombo that returned true, so leaving here while the
    // list is shut is correct.
    if (!ImGui::BeginCombo("##traceshape", cardTraceShapeName(L.traceShape), NO_ARROW))
        return;
    for (int i = 0; i < 5; i++)
        if (ImGui::Selectable(TRACE_SHAPES[i], L.traceShape == TRACE_SHAPE_VALUES[i]))
            cardSetInt(&L.traceShape, TRACE_SHAPE_VALUES[i]);
    ImGui::Separator();
    // A click also counts when Custom is already the current shape, so picking it again reopens
    // the editor with the layer's stored curve.
    if (ImGui::Selectable("Custom", L.traceShape == TRACE_CUSTOM)) {
        cardSetInt(&L.traceShape, TRACE_CUSTOM);
        L.customWaveformDirty = true;
        cardOpenWaveformEditor(c.layer);
    }
    ImGui::EndCombo();
}

void DrawCardTraceRow(CardContext& c)
{
    LayerState& L = *c.L;
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.06f, 0.71f, 0.82f, 0.4f));
    ImGui::BeginGroup();
    CardRow row;
    {
        const float w = ImGui::GetContentRegionAvail().x / 3.0f - ImGui::GetStyle().ItemSpacing.x;
        // The shape cell asks for 30 pixels more than its combo, as room for the pen button. The
        // same 30 is taken off the combo's width further down, so the two numbers must change
        // together.
        const float mins[3] = {cardFitCombo(w, TRACE_MODES, 3, false), cardFitCombo(w, TRACE_FILLS, 4, false),
                               cardFitCombo(w, TRACE_SHAPES, 5, false) + 30.0f};
        cardRowBegin(row, mins, L.traceMode > 0 ? 3 : 1, 0x7u);
    }
    cardRowCell(row);
    cardModCombo("##tracemode", &L.traceMode, TRACE_MODES, 3, 0.0f, NO_ARROW);
    if (L.traceMode > 0) {
        cardRowCell(row);
        cardModCombo("##tracefill", &L.traceFill, TRACE_FILLS, 4, 0.0f, NO_ARROW);
        cardRowCell(row);
        drawShapeCombo(c, ImGui::CalcItemWidth() - 30.0f);
        if (L.traceShape == TRACE_CUSTOM) {
            ImGui::SameLine();
            if (KestaUI::uiKeptSmallButton(ICON_PEN "##wedit"))
                cardOpenWaveformEditor(c.layer);
        }

        CardRow sizes;
        // SPACE has the highest top value of the three sliders, 100 with three decimals, so a
        // width that fits it is used for all of them.
        const float w = cardFitSlider(0, "SPACE", "%.3f", 0.001f, 100.0f);
        const float mins[3] = {w, w, w};
        cardRowBegin(sizes, mins, 3, 0x7u);
        cardRowCell(sizes);
        // The range covers more than four powers of ten, which a linear slider could not set
        // finely at the low end. A logarithmic scale has no zero, so the bottom is 0.001.
        JogSliderLog("STROKE", &L.stroke, 0.001f, 50.0f, "%.3f", RESET);
        cardRowCell(sizes);
        JogSliderLog("SOFT", &L.softness, 0.001f, 10.0f, "%.3f", RESET);
        cardRowCell(sizes);
        JogSliderLog("SPACE", &L.spacing, 0.001f, 100.0f, "%.3f", RESET);
        bool repeat = L.traceRepeat != 0;
        // The second test makes sure that the value really differs from the stored one, so no undo
        // entry is made for a change that changes nothing.
        if (KestaUI::uiKeptCheckbox("Repeat", &repeat) && repeat != (L.traceRepeat != 0)) {
            pushUndoStateImmediate();
            L.traceRepeat = repeat ? 1 : 0;
        }
    }
    ImGui::EndGroup();
    // Popped only after the group is closed, so the tinted border colour covers all the row's
    // widgets and does not reach GLOW below.
    ImGui::PopStyleColor();
}

// ---------------------------------------------------------------------------
// GLOW
// ---------------------------------------------------------------------------

void DrawCardGlowRow(CardContext& c)
{
    LayerState& L = *c.L;
    char text[16];
    // Values too small to matter read "off" instead of "0.00"; 0.5 reads "0.50".
    if (L.inverseGlow < 0.001f)
        snprintf(text, sizeof(text), "off");
    else
        snprintf(text, sizeof(text), "%.2f", L.inverseGlow);
    ImGui::SetNextItemWidth(-1.0f);
    if (JogSlider("GLOW", &L.inverseGlow, 0.0f, 5.0f, text, RESET))
        syncLayerToUBO(c.layer);
    cardTooltip("GLOW -- inverse-luminance glow on this layer's final colour\n"
                "(after palette and alpha): 1/(lum+eps) of the layer's brightness.\n"
                "Dark pixels next to bright structure rise toward the layer colour;\n"
                "bright pixels barely change; pure black stays black.\n"
                "~0.1 = soft halo, 1-2 = strong glow, 3-5 = dim pixels as bright as the brightest.");
}
