// Layer card: the sections of the basic wave patterns: radial (11), binary
// (14), spiral (15), truchet (16), gyroid (17) and checker (18). Several of
// them reuse general fields (shapeVariant, shapeSkew, shapeSquish, size,
// softness, iter) with a meaning of their own.
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
// Draws the card sections of six basic patterns. DrawCardWaveSections picks a section from the
// layer type; binary, truchet and gyroid share one. Most widgets edit LayerState fields directly,
// and because general fields such as shapeVariant, shapeSkew and iter are reused, the same number
// means something else in each section. Rows follow a fixed order: measure the least width of each
// cell, begin the row, then step to a cell before drawing its widget. Where a handler takes a
// snapshot it does so before the store, and where it syncs it does so after.
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const ImVec4 TITLE(0.627f, 0.627f, 0.722f, 1.0f);
static const int NO_ARROW = ImGuiComboFlags_NoArrowButton;

// Position is the stored shapeVariant of a radial layer. The checker section reads the same field
// as topology and recursion.
static const char* const RADIAL_KERNELS[6] = {"Sine", "Gauss", "Mitchell", "Poly3", "Square", "Saw"};
static const char* const RADIAL_METRICS[4] = {"Circle", "Square", "Diamond", "Squircle"};
// The first three entries of RADIAL_METRICS, in the same order, because both sections store into
// spiralMetric. Keep the two lists aligned.
static const char* const SPIRAL_METRICS[3] = {"Circle", "Square", "Diamond"};
// Position is shapeVariant modulo 4; drawChecker adds 4 to it for the recursive form.
static const char* const CHECKER_TOPOLOGIES[4] = {"Checker", "Diamond", "Brick", "Halftone"};

// A combo whose preview is the name of the value held to 0..count-1 and
// whose entries are marked only when they equal the stored value; a new
// pick pushes a snapshot, stores and syncs.
static void clampedCombo(int layer, const char* id, int* field, const char* const* names, int count)
{
    // Only the preview is held in range. With six names a stored 9 shows the last one, no entry is
    // marked, and the 9 stays until the user picks something.
    const int shown = *field < 0 ? 0 : (*field >= count ? count - 1 : *field);
    if (ImGui::BeginCombo(id, names[shown], NO_ARROW)) {
        for (int i = 0; i < count; i++)
            if (ImGui::Selectable(names[i], *field == i) && cardSetInt(field, i))
                syncLayerToUBO(layer);
        ImGui::EndCombo();
    }
}

// Checkbox on a copy of a byte flag: snapshot before the store, sync.
static void flagCheckbox(int layer, const char* label, uint8_t* flag)
{
    if (cardCheckboxFlag(label, flag))
        syncLayerToUBO(layer);
}

// Checkbox on a float used as a 0/1 switch (on above 0.5).
static bool floatSwitch(int layer, const char* label, float* field)
{
    // Anything up to 0.5 reads as off. A stored 0.7 shows as on and stays 0.7 until a click, after
    // which the field is exactly 0 or 1.
    bool on = *field > 0.5f;
    if (!KestaUI::uiKeptCheckbox(label, &on))
        return false;
    // Must precede the store, since the snapshot records the layer as it is at this moment.
    pushUndoStateImmediate();
    *field = on ? 1.0f : 0.0f;
    syncLayerToUBO(layer);
    return true;
}

static void title(const char* text) { KestaUI::uiKeptTextItem(text, TITLE); }

static void endSection() { ImGui::Spacing(); }

// ---------------------------------------------------------------------------
// Radial (11)
// ---------------------------------------------------------------------------

static void drawRadial(CardContext& c)
{
    LayerState& L = *c.L;
    title("RADIAL");
    CardRow row;
    {
        // One least width per cell, in the order in which the cells are drawn below; the two
        // orders have to agree.
        const float mins[2] = {cardFitCombo(0, RADIAL_KERNELS, 6, false), cardFitCombo(0, RADIAL_METRICS, 4, false)};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    clampedCombo(c.layer, "##radkernel", &L.shapeVariant, RADIAL_KERNELS, 6);
    cardTooltip("KERNEL -- ring cross-section waveform.\n"
                "Sine:    Smooth sinusoidal (overtone chain applies).\n"
                "Gauss:   Soft bell peaks, always positive.\n"
                "Mitchell:Cubic with negative lobes -- interference halos.\n"
                "Poly3:   Rounded cubic falloff, softer than Sine.\n"
                "Square:  Hard band edges.\n"
                "Saw:     Asymmetric ramp -- one face bright, one dark.");
    cardRowCell(row);
    clampedCombo(c.layer, "##radmetric", &L.spiralMetric, RADIAL_METRICS, 4);
    cardTooltip("METRIC -- ring shape.\n"
                "Circle:   Concentric circles (Euclidean).\n"
                "Square:   Concentric squares (Chebyshev max).\n"
                "Diamond:  Concentric diamonds (Manhattan).\n"
                "Squircle: Circles at center, squaring out\n"
                "          ring by ring as you move away.\n"
                "          Transition spans ~30 ring periods.");

    // Ready-made text for the slider: 0.003 reads "off", 0.4 reads "0.40" and 4.7 reads "4". Only
    // the text is cut to a whole number; the field keeps its fraction.
    char segs[16];
    if (L.shapeSkew < 0.005f)
        snprintf(segs, sizeof(segs), "off");
    else if (L.shapeSkew < 1.0f)
        snprintf(segs, sizeof(segs), "%.2f", L.shapeSkew);
    else
        snprintf(segs, sizeof(segs), "%d", (int)L.shapeSkew);
    ImGui::SetNextItemWidth(-1.0f);
    if (JogSlider("SEGS##rad11", &L.shapeSkew, 0.0f, 32.0f, segs, RESET)) {
        // Snaps the bottom of the range to a true zero, so that a value shown as "off" is also
        // stored as none, before the sync passes it on.
        if (L.shapeSkew < 0.005f)
            L.shapeSkew = 0.0f;
        syncLayerToUBO(c.layer);
    }
    cardTooltip("SEGS -- angular cuts through the rings.\n"
                "0      = off, pure concentric rings.\n"
                "0-1    = one cut fading in from invisible to full.\n"
                "1+     = integer number of cuts at full strength.\n"
                "Lines stay the same width at any ring density\n"
                "so this works consistently at any frequency.\n"
                "Combine with SPIN for interlocking rotating sectors.");
    // Spin turns the sectors made by the cuts, so it is offered only when there are some. Its
    // value is kept while the slider is hidden.
    if (L.shapeSkew > 0.001f) {
        ImGui::SetNextItemWidth(-1.0f);
        if (JogSlider("SPIN##rad11", &L.shapeSquish, 0.0f, 5.0f, "%.2f", RESET))
            syncLayerToUBO(c.layer);
        cardTooltip("SPIN -- per-ring-band rotation speed.\n"
                    "Each band spins at a unique random rate.\n"
                    "Alternating bands spin in opposite directions.\n"
                    "0 = static. 5 = fast. Rates are deterministic.");
    }
    endSection();
}

// ---------------------------------------------------------------------------
// Spiral (15)
// ---------------------------------------------------------------------------

static void drawSpiral(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    title("SPIRAL");
    CardRow row;
    {
        const float mins[2] = {cardFitSlider(0, "STEP WIDTH", "%.2f", 0.0f, 1.0f),
                               cardFitSlider(0, "SMOOTH", "%.2f", 0.0f, 5.0f)};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    // This reuses the general size field, which is why this slider, unlike the others here, also
    // calls cardDanceBaseSize, and does so before the sync.
    if (JogSlider("STEP WIDTH", &L.size, 0.0f, 1.0f, "%.2f", RESET)) {
        cardDanceBaseSize(layer);
        syncLayerToUBO(layer);
    }
    cardTooltip("Log step size: 0=smooth spiral, >0=discrete gear rings");
    cardRowCell(row);
    if (JogSlider("SMOOTH", &L.softness, 0.0f, 5.0f, "%.2f", RESET))
        syncLayerToUBO(layer);
    cardTooltip("0=hard gear rings, 1=fluid log spiral, >1=over-smooth dissolve");

    {
        // The sample text for WINGS is its largest value, so the width asked for does not vary
        // with the current arm count.
        const float mins[2] = {cardFitSlider(0, "LAG", "%.2f", 0.0f, 20.0f), cardFitSlider(0, "WINGS", "16", 1, 16)};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    if (JogSlider("LAG", &L.spiralLag, 0.0f, 20.0f, "%.2f", RESET))
        syncLayerToUBO(layer);
    cardTooltip("Dragon tail lag: inner rings lead, outer rings trail");
    cardRowCell(row);
    {
        // The field is a float holding a whole arm count: the slider works
        // on it directly (so a control slot or MIDI drives the real field)
        // and the card rounds what the slider wrote.
        char text[16];
        // The text is rounded like the field: a stored 2.6 reads "3", even before the slider is
        // touched.
        snprintf(text, sizeof(text), "%d", (int)std::lround(L.spiralWings));
        if (JogSlider("WINGS", &L.spiralWings, 1.0f, 16.0f, text, RESET)) {
            // Only a change by this slider is rounded, 3.4 to 3 and 3.5 to 4; a fraction written
            // by something else stays in the field.
            L.spiralWings = std::round(L.spiralWings);
            syncLayerToUBO(layer);
        }
        cardTooltip("Arm count: 1=yin-yang, 2=4-arm, 3=6-arm, etc.");
    }

    ImGui::SetNextItemWidth(-1.0f);
    if (JogSlider("TENSION", &L.spiralTension, 0.0f, 10.0f, "%.2f", RESET))
        syncLayerToUBO(layer);
    cardTooltip("Torsional tension: static phase offset per ring -- creates resonance/staircase alignment");

    {
        // The checkbox's words, then its note, which moves to the next line
        // on a card too narrow for both.
        static const char* const UNROLL_TIP =
            "Unroll: redefines palette position as arc-length along the spiral lane\n"
            "Combine with palette span + cycle for colour that scrolls along the path";
        flagCheckbox(layer, "UNROLL##sp15", &L.spiralUnroll);
        cardTooltip(UNROLL_TIP);
        const char* note = "(palette flows along spiral path)";
        // The note's width is measured first, because the choice between same line and next line
        // has to be made before it is drawn.
        cardSameLineOrWrap(ImGui::CalcTextSize(note).x);
        KestaUI::uiKeptTextItem(note, TITLE);
        // The same tip is attached twice, as the checkbox and its note are separate items.
        cardTooltip(UNROLL_TIP);
    }

    {
        // The combo's label stands to the right of its frame, so the label's width and a gap of 8
        // are added to what the cell needs.
        const float mins[2] = {cardFitCombo(0, SPIRAL_METRICS, 3, true) + ImGui::CalcTextSize("METRIC").x + 8.0f,
                               cardFitSlider(0, "TILT", "%.2f", -1.5708f, 1.5708f)};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    {
        // The library's own combo (no parameter path), on a held copy.
        int pick = L.spiralMetric < 0 ? 0 : (L.spiralMetric > 2 ? 2 : L.spiralMetric);
        // Takes the label and its gap back out of the cell: with a cell of 180 and a label of 42
        // the frame becomes 130. At full width the label would run into the TILT cell.
        ImGui::SetNextItemWidth(ImGui::CalcItemWidth() - ImGui::CalcTextSize("METRIC").x - 8.0f);
        if (ImGui::Combo("METRIC##sp15", &pick, SPIRAL_METRICS, 3) && cardSetInt(&L.spiralMetric, pick))
            syncLayerToUBO(layer);
        cardTooltip("Radial distance metric:\nCircle = smooth log spiral\nSquare = Chebyshev square rings\n"
                    "Diamond = Manhattan diamond rings");
    }
    cardRowCell(row);
    // The limits are a quarter turn either way, in radians.
    if (JogSlider("TILT", &L.spiralTilt, -1.5708f, 1.5708f, "%.2f", RESET))
        syncLayerToUBO(layer);
    cardTooltip("Rotate metric axes (Square/Diamond only) -- creates angular twist");
    endSection();
}

// ---------------------------------------------------------------------------
// Binary (14), truchet (16), gyroid (17)
// ---------------------------------------------------------------------------

static void drawRecursive(CardContext& c)
{
    LayerState& L = *c.L;
    // The three types share DEPTH, a second slider and PHASE, stored in iter, shapeSquish and
    // shapeSkew. Truchet and gyroid then add a row of their own.
    const int t = L.type;
    const bool truchet = t == LT_TRUCHET, gyroid = t == LT_GYROID;
    title(t == LT_BINARY ? "BINARY" : (truchet ? "TRUCHET" : "GYROID"));
    // Binary stops at 8 levels, the other two at 15. The limit is used both to measure the cell
    // and to bound the slider.
    const float depthMax = t == LT_BINARY ? 8.0f : 15.0f;
    // Only the label differs; both names edit shapeSquish.
    const char* morph = truchet ? "THICK" : "MORPH";
    CardRow row;
    {
        const float mins[3] = {cardFitSlider(0, "DEPTH", "15", 1.0f, depthMax),
                               cardFitSlider(0, morph, "%.2f", 0.0f, 1.0f),
                               cardFitSlider(0, "PHASE", "%.2f", 0.0f, 1.0f)};
        cardRowBegin(row, mins, 3, 0x7u);
    }
    cardRowCell(row);
    cardJogInt(c.layer, "DEPTH", &L.iter, 1.0f, depthMax, "%d", false, false);
    cardRowCell(row);
    JogSlider(morph, &L.shapeSquish, 0.0f, 1.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("PHASE", &L.shapeSkew, 0.0f, 1.0f, "%.2f", RESET);

    if (truchet) {
        const float mins[4] = {cardFitSlider(0, "MOTTLE", "%.2f", 0, 1), cardFitSlider(0, "DEPTH HUE", "%.2f", 0, 1),
                               cardFitSlider(0, "RINGS", "%.2f", 0, 12), cardFitSlider(0, "SUBDIVIDE", "%.2f", 0, 1)};
        // Beginning again on the same CardRow starts a new row, so the cells that follow belong to
        // these four widths.
        cardRowBegin(row, mins, 4, 0xFu);
        cardRowCell(row);
        JogSlider("MOTTLE", &L.trMottle, 0.0f, 1.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("DEPTH HUE", &L.trDepthHue, 0.0f, 1.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("RINGS", &L.trRings, 0.0f, 12.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("SUBDIVIDE", &L.trSubdivide, 0.0f, 1.0f, "%.2f", RESET);
    }
    if (gyroid) {
        // The third cell holds a checkbox instead of a slider, so its width is worked out by hand
        // from the box and its text.
        const float mins[3] = {cardFitSlider(0, "RINGS", "%.2f", 0, 30), cardFitSlider(0, "DEPTH HUE", "%.2f", 0, 1),
                               ImGui::GetFrameHeight() * 2.0f + ImGui::CalcTextSize("ISO").x};
        cardRowBegin(row, mins, 3, 0x3u);
        cardRowCell(row);
        JogSlider("RINGS", &L.gyRings, 0.0f, 30.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("DEPTH HUE", &L.gyDepthHue, 0.0f, 1.0f, "%.2f", RESET);
        cardRowCell(row);
        flagCheckbox(c.layer, "ISO##gy17", &L.gyIso);
    }
    endSection();
}

// ---------------------------------------------------------------------------
// Checker (18)
// ---------------------------------------------------------------------------

static void drawChecker(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    // A damaged negative variant reads as plain Checker.
    const int variant = L.shapeVariant < 0 ? 0 : L.shapeVariant;
    // One number carries two choices: the remainder by 4 is the topology, and anything above 3 is
    // recursive. So 2 is plain Brick and 6 is recursive Brick. Holding negatives to 0 above
    // matters here, as -1 % 4 is -1 in C++ and would index before the names.
    const int topology = variant % 4;
    const bool recursive = variant > 3;

    CardRow row;
    {
        // The second cell asks for room for the STEPS slider only while recursion is on.
        const float mins[2] = {cardFitCombo(0, CHECKER_TOPOLOGIES, 4, false),
                               ImGui::GetFrameHeight() + ImGui::CalcTextSize("RECURSE").x + 8.0f +
                                   (recursive ? cardFitSlider(0, "STEPS##ck18", "32", 2, 32) : 0.0f)};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    if (ImGui::BeginCombo("##cktopo_sel", CHECKER_TOPOLOGIES[topology], NO_ARROW)) {
        // A pick keeps the recursion: choosing Diamond stores 1 on a plain grid and 5 on a
        // recursive one. Picking the topology already shown does nothing.
        for (int i = 0; i < 4; i++)
            if (ImGui::Selectable(CHECKER_TOPOLOGIES[i], i == topology) && i != topology &&
                cardSetInt(&L.shapeVariant, recursive ? i + 4 : i))
                syncLayerToUBO(layer);
        ImGui::EndCombo();
    }
    cardTooltip("TOPOLOGY -- grid geometry.\n"
                "Checker:  Axis-aligned square grid.\n"
                "Diamond:  45-degree rotated squares.\n"
                "Brick:    Offset row tiling. Classic running bond.\n"
                "          RATIO controls brick aspect (wide vs tall).\n"
                "Halftone: Staggered circular dots on brick layout.\n"
                "          BORDER controls dot radius.\n"
                "All topologies are fully bipartite -- recurse works on all.");
    cardRowCell(row);
    // The right edge of the cell, taken while the cursor is still at its left; once the checkbox
    // is drawn this can no longer be read off. STEPS uses it to fill what remains.
    const float cellRight = ImGui::GetCursorPosX() + ImGui::CalcItemWidth();
    bool rec = recursive;
    if (KestaUI::uiKeptCheckbox("RECURSE##ck18", &rec)) {
        pushUndoStateImmediate();
        if (rec) {
            L.shapeVariant = topology + 4;
            // A depth of 1 or less would leave the recursion with next to nothing to show, and
            // lies below the 2 where STEPS begins, so it starts at 8. A larger depth is kept.
            if (L.iter <= 1)
                L.iter = 8;
        } else {
            L.shapeVariant = topology;
        }
        syncLayerToUBO(layer);
    }
    cardTooltip("RECURSE -- self-similar octave domain coloring.\n"
                "Works with all four topologies.\n"
                "STEPS controls recursion depth (2-32).");
    // Both states are needed. On the frame recursion is switched on, the row was measured without
    // STEPS, so the slider waits for the next frame; when switched off it goes at once.
    if (rec && recursive) {
        ImGui::SameLine();
        // What is left of the cell after the checkbox, but at least 40: an edge at 300 with the
        // cursor at 180 gives 120, and with the cursor at 280 gives 40.
        const float w = cellRight - ImGui::GetCursorPosX();
        ImGui::SetNextItemWidth(w > 40.0f ? w : 40.0f);
        cardJogInt(layer, "STEPS##ck18", &L.iter, 2.0f, 32.0f, "%d", true, true);
    }

    {
        const float mins[3] = {cardFitSlider(0, "RATIO", "%.2f", 0.01f, 1.0f),
                               cardFitSlider(0, "BORDER", "%.2f", 0.0f, 0.49f),
                               cardFitSlider(0, "WARP", "%.2f", 0.0f, 1.0f)};
        cardRowBegin(row, mins, 3, 0x7u);
    }
    cardRowCell(row);
    JogSlider("RATIO", &L.ckRatio, 0.01f, 1.0f, "%.2f", RESET);
    cardTooltip("RATIO -- cell aspect ratio.");
    cardRowCell(row);
    // The limit stays just under 0.5, half a cell.
    JogSlider("BORDER", &L.ckBorder, 0.0f, 0.49f, "%.2f", RESET);
    cardTooltip("BORDER -- grout line width / Halftone dot radius.\n"
                "Checker/Diamond/Brick: grout line at cell edges.\n"
                "Halftone: dot radius (0.05=tiny dots, 0.49=dense screen).");
    cardRowCell(row);
    JogSlider("WARP", &L.ckWarp, 0.0f, 1.0f, "%.2f", RESET);
    cardTooltip("WARP -- self-warp bends the grid organically.");

    // The field names do not follow the labels: ckSoft holds PAL TILES and ckOctaves holds SMOOTH,
    // each as a float switch.
    floatSwitch(layer, "PAL TILES##ck18", &L.ckSoft);
    // Read after the switch has stored, so SMOOTH appears in the same frame. Hiding it leaves
    // ckOctaves as it was.
    if (L.ckSoft > 0.5f) {
        ImGui::SameLine();
        floatSwitch(layer, "SMOOTH##ck18", &L.ckOctaves);
    }
    endSection();
}

void DrawCardWaveSections(CardContext& c)
{
    // DrawCardTypeSections sends the same six types here, so a further wave type needs a case in
    // both switches; with one only there, nothing would be drawn.
    switch (c.L->type) {
    case 11: drawRadial(c); break;
    case 15: drawSpiral(c); break;
    case 14:
    case 16:
    case 17: drawRecursive(c); break;
    case 18: drawChecker(c); break;
    default: break;
    }
}
