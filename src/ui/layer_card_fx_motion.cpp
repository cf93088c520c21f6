// Layer card: the FX block's Waveform Shaping (the overtone stage and the
// audio drive of the amplitude) and Motion Automation (dance around captured
// base values, and the perspective camera over the layer's plane).
#include <cstdio>

#include <imgui.h>

#include "engines/flame.h"
#include "state/ubo.h"
#include "state/dance.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "ui/icons.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/sub_layer.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const ImVec4 OT_COLOUR(0.9f, 0.75f, 0.3f, 1.0f);
static const ImVec4 MOTION_COLOUR(1.0f, 0.45f, 0.7f, 1.0f);
static const int NO_ARROW = ImGuiComboFlags_NoArrowButton;

// A macro rather than a constant, because the section title is built by joining adjacent string
// literals at compile time.
#define ICON_WAVE_SHAPING "\xef\xa0\xbe" // U+F83E

// The position in this list is the value stored in otShape, so reordering the names changes the
// meaning of saved layers. The tips below follow the same order.
static const char* const OT_SHAPES[2] = {"Harmonic", "Spectral"};
static const char* const OT_SHAPE_TIPS[2] = {"Additive sine harmonics with tanh saturation",
                                             "Live FFT spectrum drives harmonic amplitudes"};
// Keep one tip per pattern, in the order of DANCE_PATTERN_NAMES. pickCombo tests only whether
// there is a tips array, not its entries, and an array sized by the count would fill a forgotten
// tip with a null pointer.
static const char* const DANCE_TIPS[DANCE_PATTERN_NAME_COUNT] = {
    "Roam: Multi-timescale sine oscillators (Milkdrop-style drift)",
    "Wander: Pick targets, ease toward them (intentional poses)",
    "Breathe: Organic bounded motion (alive but stable)",
    "Pulse: Audio-reactive with beat accents",
    "Morph: Slow coordinated sweep through param space",
};
// Indexed by perspAutoMode; AUTO_TIPS must stay in step.
static const char* const AUTO_PATHS[4] = {"Fly", "Tumble", "Orbit", "Drift"};
static const char* const AUTO_TIPS[4] = {
    "FLY -- lateral sine drift across the plane.\nCamera looks straight down, rushes sideways.",
    "TUMBLE -- forward vector rotates around a\nslowly precessing axis. Non-repeating roll and tilt.",
    "ORBIT -- camera circles around the origin\nat a fixed altitude, pointing inward.",
    "DRIFT -- slow random Lissajous walk with\ngentle yaw variation. Dreamlike.",
};
// Indexed by perspSky. drawPerspective tests for MIRROR by its number, 2, so moving an entry means
// changing that test as well.
static const char* const SKIES[5] = {"VOID", "BLACK", "MIRROR", "CLAMP", "WRAP"};
static const char* const SKY_TIPS[5] = {
    "VOID -- sky is transparent. Layers below show through.",
    "BLACK -- hard cut to black above horizon.",
    "MIRROR -- ceiling carries the same pattern.\nSandwiched between two infinite planes.\nGAP controls ceiling separation.",
    "CLAMP -- horizon edge color stretches upward.\nSoft transition at sky boundary.",
    "WRAP -- ray hits the underside of the plane.\nPattern visible overhead. Tunnel effect.",
};

// The name of a stored value inside its list, "--" outside it (a damaged
// scene); `wrap` shows a value past the end by its remainder.
const char* cardListName(const char* const* names, int count, int value, bool wrap)
{
    // The test on count also keeps the remainder below from dividing by zero.
    if (value < 0 || count <= 0)
        return "--";
    // With two names, a stored 3 shows names[1] when wrapping (3 % 2 = 1) and "--" when not.
    if (value >= count)
        return wrap ? names[value % count] : "--";
    return names[value];
}

// A combo over names with a tooltip per item; returns the index picked this
// frame (the current one too), else -1.
static int pickCombo(const char* id, int value, const char* preview, const char* const* names, int count,
                     const char* const* tips, float width, int flags = NO_ARROW)
{
    ImGui::SetNextItemWidth(width);
    int picked = -1;
    // BeginCombo returns true only while the popup is open, and EndCombo may be called only in
    // that case.
    if (ImGui::BeginCombo(id, preview, flags)) {
        for (int i = 0; i < count; i++) {
            // Compares the raw value, so a stored value past the end can show a wrapped name in
            // the preview while no item in the list is highlighted.
            if (ImGui::Selectable(names[i], value == i))
                picked = i;
            if (tips)
                cardTooltip(tips[i]);
        }
        ImGui::EndCombo();
    }
    return picked;
}

// Formats the value first and hands the finished text to the slider in place of a format string. A
// width of -1 stretches the slider to the right edge. The result tells the caller that the value
// changed, which the perspective sliders use to decide when to sync.
static bool jog(const char* label, float* v, float min, float max, float width)
{
    char text[16];
    KestaUI::jogFormatValue(text, sizeof(text), "%.2f", *v);
    ImGui::SetNextItemWidth(width);
    return JogSlider(label, v, min, max, text, RESET);
}

// ---------------------------------------------------------------------------
// Waveform Shaping
// ---------------------------------------------------------------------------

static void drawWaveShaping(CardContext& c)
{
    LayerState& L = *c.L;
    bool reset = false;
    // The reset request comes back through a flag that is handled after the body, so it is
    // honoured whether or not the section is open.
    if (BeginSubLayer(ICON_WAVE_SHAPING " Waveform Shaping", &L.fxWaveShapingOpen, L.overtoneEnabled ? 1 : 0, OT_COLOUR,
                      &reset)) {
        ImGui::PushStyleColor(ImGuiCol_CheckMark, OT_COLOUR);
        if (cardCheckbox("OT##otenable", &L.overtoneEnabled))
            syncLayerToUBO(c.layer);
        ImGui::PopStyleColor();
        cardSameLineOrWrap(90.0f);
        const int shape = pickCombo("##otshape", L.otShape, cardListName(OT_SHAPES, 2, L.otShape, true), OT_SHAPES, 2,
                                    OT_SHAPE_TIPS, 90.0f);
        // A result of -1 means nothing was picked this frame and must not reach the setter, or it
        // would be stored as a shape.
        if (shape >= 0 && cardSetInt(&L.otShape, shape))
            syncLayerToUBO(c.layer);
        cardSameLineOrWrap(60.0f);
        // The drag edits a copy, so the layer still holds the old count when the undo helper runs;
        // the new count is written only after that.
        int harmonics = L.otHarmonics;
        ImGui::SetNextItemWidth(60.0f);
        // The speed of 0.1 makes ten pixels of travel one harmonic. AlwaysClamp holds a number
        // typed with Ctrl+click to 1-16 too, and the comparison drops frames in which the value
        // ends up unchanged.
        const bool changed = ImGui::DragInt("##otharmo", &harmonics, 0.1f, 1, 16, "%d", ImGuiSliderFlags_AlwaysClamp) &&
                             harmonics != L.otHarmonics;
        cardGestureUndo(changed); // one undo entry per drag
        if (changed) {
            L.otHarmonics = harmonics;
            syncLayerToUBO(c.layer);
        }
        cardTooltip("Harmonic count (1-16)");

        CardRow row;
        // Both columns take the width measured for SPREAD, and the second row reuses it, so the
        // four sliders line up in a grid.
        const float w = cardFitSlider(0, "SPREAD##ot", "%.2f", 0.1f, 10.0f);
        const float mins[2] = {w, w};
        cardRowBegin(row, mins, 2, 0x3u);
        cardRowCell(row);
        JogSlider("PURITY##ot", &L.otPurity, 0.0f, 1.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("SPREAD##ot", &L.otSpread, 0.1f, 10.0f, "%.2f", RESET);
        cardRowBegin(row, mins, 2, 0x3u);
        cardRowCell(row);
        JogSlider("DECAY##ot", &L.otDecay, 0.0f, 3.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("SPEED##ot", &L.otSpeed, 0.0f, 5.0f, "%.2f", RESET);
        jog("SOFTNESS##ot", &L.otSoftness, 0.0f, 1.0f, -1.0f);
        cardTooltip("Dampen higher harmonics\nSmoothes sharp tangents in field mode");
        jog("AUDIO DRIVE", &L.audioDrive, 0.0f, 1.0f, -1.0f);
        cardTooltip("Scale amplitude by audio RMS energy\n0 = manual (always on)\n1 = full audio control (silence = "
                    "dark)");
        EndSubLayer();
    }
    if (reset) {
        // The undo record is taken before the first default is written, so one undo step brings
        // back the whole block. The single sync at the end covers all the fields.
        pushUndoStateImmediate();
        L.overtoneEnabled = false;
        L.otShape = 0;
        L.otHarmonics = 4;
        L.otSpread = 1.0f;
        L.otDecay = 0.5f;
        L.otPurity = 0.0f;
        L.otSpeed = 0.0f;
        L.otSoftness = 0.0f;
        L.audioDrive = 0.0f;
        syncLayerToUBO(c.layer);
    }
}

// ---------------------------------------------------------------------------
// Motion Automation
// ---------------------------------------------------------------------------

static bool flameLayer(const LayerState& L) { return L.type == LT_IFS && L.ifsFlame; }

// Switches dance on or off for one layer. The flag is set first, then the base values are captured
// on the way in or put back on the way out, and the sync comes last so that it uploads the settled
// parameters.
void cardSetDance(int layer, bool on)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    // Any non-zero dance counts as on. Returning here when nothing changes avoids an empty undo
    // entry and keeps a running dance from being initialised again around values it has already
    // moved.
    if ((L.dance != 0) == on)
        return;
    pushUndoStateImmediate(); // the record before the switch: one step back
    L.dance = on ? 1 : 0;
    if (on) {
        danceInit(layer, L);
    } else {
        // Dance moves the layer's own parameters, so without this they would stay wherever the
        // last frame left them. A flame layer also has its clear flag raised, since its transforms
        // are among the values that jump back.
        danceRestoreBase(layer, L);
        if (flameLayer(L))
            g_flameNeedsClear = true;
    }
    syncLayerToUBO(layer);
}

// Masks to 15 bits, so the seed is 0 to 32767 and the cast to int is never negative; unsigned
// arithmetic makes overflow of a large clock value harmless. For ms 1000 and layer 2: 137000 + 62
// = 137062, which masks to 5990. The layer term keeps neighbouring layers apart when they are
// seeded in the same millisecond.
int cardDanceSeed(uint32_t ms, int layer) { return (int)((ms * 137u + (uint32_t)layer * 31u) & 0x7FFFu); }

static void drawDanceControls(CardContext& c)
{
    LayerState& L = *c.L;
    cardSameLineOrWrap(80.0f);
    const int pat = pickCombo("##dancePat", L.dancePat,
                              cardListName(DANCE_PATTERN_NAMES, DANCE_PATTERN_NAME_COUNT, L.dancePat, true),
                              DANCE_PATTERN_NAMES, DANCE_PATTERN_NAME_COUNT, DANCE_TIPS, 80.0f);
    if (pat >= 0) {
        // Picking the same pattern again restarts it.
        L.dancePat = pat;
        danceInit(c.layer, L);
    }
    cardSameLineOrWrap(cardSmallButtonWidth("Reseed##dance"));
    if (KestaUI::uiKeptSmallButton("Reseed##dance")) {
        // The old state is marked invalid and the new seed stored before danceInit runs, so the
        // restart sees both.
        g_danceState[c.layer].valid = false;
        L.danceSeed = cardDanceSeed(sceneClockMs(), c.layer);
        danceInit(c.layer, L);
    }
    cardTooltip("New random seed + re-capture current params as base");

    // Half the row less 4 pixels for the gap: 300 available gives 146. The right-hand slider takes
    // whatever remains.
    const float h = ImGui::GetContentRegionAvail().x * 0.5f - 4.0f;
    jog("Speed##dance", &L.danceSpd, 0.1f, 5.0f, h);
    ImGui::SameLine();
    jog("Amount##dance", &L.danceAmt, 0.0f, 1.0f, -1.0f);
    jog("Audio##dance", &L.danceAud, 0.0f, 1.0f, h);
    cardTooltip(
        "Audio influence: 0=pure pattern, 1=audio modulates amount.\nSilence dampens motion, loud amplifies it.");
    ImGui::SameLine();
    if (KestaUI::uiKeptSmallButton("Set Base##dance"))
        danceRecaptureBase(c.layer, L);
    cardTooltip("Capture current slider positions as new base values for dance");
    if (L.type == LT_IFS)
        ImGui::TextColored(ImVec4(0.6f, 0.8f, 1.0f, 0.6f), "+ IFS transforms");
}

// One button of the mode group. The undo record is taken before perspMode changes. OFF passes a
// null tip and so gets no tooltip.
static void radio(CardContext& c, const char* label, int value, const char* tip)
{
    LayerState& L = *c.L;
    if (ImGui::RadioButton(label, L.perspMode == value)) {
        pushUndoStateImmediate();
        L.perspMode = value;
        syncLayerToUBO(c.layer);
    }
    if (tip)
        cardTooltip(tip);
}

static void drawPerspective(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    ImGui::Spacing();
    ImGui::TextColored(MOTION_COLOUR, "PERSPECTIVE");
    radio(c, "OFF##pm", 0, nullptr);
    ImGui::SameLine();
    radio(c, "MANUAL##pm", 1,
          "MANUAL -- direct camera control.\nMouse left drag in viewport = look direction.\nArrow Up/Down = fly "
          "forward/back.\nArrow Left/Right = turn.");
    ImGui::SameLine();
    radio(c, "AUTO##pm", 2, "AUTO -- time-driven camera animation.\nSelect pattern from dropdown below.");
    // Nothing below applies without a camera, so the rest of the controls are left out. The test
    // also catches a negative stored mode.
    if (L.perspMode <= 0)
        return;

    if (jog("DEPTH##pm", &L.perspDepth, 0.3f, 12.0f, -1.0f))
        syncLayerToUBO(layer);
    cardTooltip("DEPTH -- reference camera altitude at zoom=1.\nZoom drives camera toward the plane "
                "asymptotically.\nLow=extreme foreshortening. High=near-orthographic.");
    // Both modes draw a slider with the same id, "SPEED##pm", on the same field. That works
    // because only one branch runs per frame. The ranges differ: automatic motion may be stopped
    // at 0, while manual speed bottoms out at 0.01.
    if (L.perspMode == 1) {
        if (jog("SPEED##pm", &L.perspSpeed, 0.01f, 5.0f, -1.0f))
            syncLayerToUBO(layer);
        cardTooltip("SPEED -- sensitivity of arrow key movement\nand mouse look drag.");
        if (KestaUI::uiKeptSmallButton("Reset Camera##pm")) {
            pushUndoStateImmediate();
            // Clears only position and look direction; depth, speed, mode and sky keep their
            // settings.
            L.perspPanX = L.perspPanY = L.perspYaw = L.perspPitch = 0.0f;
            syncLayerToUBO(layer);
        }
        cardTooltip("Reset camera position and orientation to default.\nPan and look direction return to zero.");
    } else if (L.perspMode == 2) {
        // No wrapping here: a damaged path shows "--" until a valid one is picked.
        const int path = pickCombo("##autopm", L.perspAutoMode, cardListName(AUTO_PATHS, 4, L.perspAutoMode, false),
                                   AUTO_PATHS, 4, AUTO_TIPS, -1.0f);
        if (path >= 0) {
            pushUndoStateImmediate();
            L.perspAutoMode = path;
            syncLayerToUBO(layer);
        }
        if (jog("SPEED##pm", &L.perspSpeed, 0.0f, 5.0f, -1.0f))
            syncLayerToUBO(layer);
        cardTooltip("SPEED -- animation rate for the selected auto pattern.");
    }
    ImGui::Spacing();
    // The combo draws its label to the right of its frame. A negative width ends the frame that
    // far from the right edge: a 24 pixel label with 4 pixels of spacing gives -28, leaving just
    // enough room for SKY.
    const float skyLabel = ImGui::CalcTextSize("SKY").x + ImGui::GetStyle().ItemInnerSpacing.x;
    const int sky = pickCombo("SKY##pm", L.perspSky, cardListName(SKIES, 5, L.perspSky, false), SKIES, 5, SKY_TIPS,
                              -skyLabel);
    if (sky >= 0) {
        pushUndoStateImmediate();
        L.perspSky = sky;
        syncLayerToUBO(layer);
    }
    // 2 is MIRROR, the one sky with a ceiling for the gap to move.
    if (L.perspSky == 2) {
        if (jog("GAP##pm", &L.perspGap, 0.0f, 20.0f, -1.0f))
            syncLayerToUBO(layer);
        cardTooltip("GAP -- ceiling separation beyond symmetric point.\n0 = ceiling same distance above as floor is "
                    "below.\nHigher = ceiling further away, more dark corridor.");
    }
}

static void drawMotion(CardContext& c)
{
    LayerState& L = *c.L;
    bool reset = false;
    if (BeginSubLayer(ICON_GEARS " Motion Automation", &L.fxMotionOpen, L.dance ? 1 : 0, MOTION_COLOUR, &reset)) {
        ImGui::PushStyleColor(ImGuiCol_CheckMark, MOTION_COLOUR);
        // The checkbox works on a copy because cardSetDance compares the request with L.dance.
        // Writing the field first would make the setter see no change and return without capturing
        // or restoring the base.
        bool on = L.dance != 0;
        if (KestaUI::uiKeptCheckbox("Dance##danceEnable", &on))
            cardSetDance(c.layer, on);
        ImGui::PopStyleColor();
        cardTooltip(L.type == LT_IFS
                        ? "Modulates rotation, position, amp, size, freq\nPLUS IFS transform params (rot, "
                          "scale, translate, weight)."
                        : "Modulates rotation, position, amp, size, freq.\nBounded and musical, not random "
                          "chaos.");
        // Read again after the checkbox, so the controls appear or vanish in the same frame as the
        // click.
        if (L.dance)
            drawDanceControls(c);
        drawPerspective(c);
        EndSubLayer();
    }
    if (reset) {
        // The base values go back while the dance flag is still set; once it is cleared below,
        // nothing here would know that the parameters had been moved.
        if (L.dance) {
            danceRestoreBase(c.layer, L);
            if (flameLayer(L))
                g_flameNeedsClear = true;
        }
        L.dance = 0;
        L.dancePat = 0;
        L.danceSpd = 1.0f;
        L.danceAmt = 0.5f;
        L.danceAud = 0.0f;
        L.perspMode = 0;
        L.perspDepth = 3.0f;
        L.perspAutoMode = 0;
        L.perspSpeed = 0.5f;
        L.perspSky = 0;
        L.perspGap = 6.0f;
        L.perspPanX = L.perspPanY = L.perspYaw = L.perspPitch = 0.0f;
        syncLayerToUBO(c.layer);
    }
}

void DrawCardFxMotionSections(CardContext& c)
{
    drawWaveShaping(c);
    drawMotion(c);
}
