// Layer card: the param field (65), polar field (64), rose curve (42) and
// spirolattice 4D geometry (96) sections. The param field names the values
// of its sliders (operator shapes, exponents, cross terms); the polar field
// edits a polar equation in one of six forms; the rose picks a curve kind
// and its petal ratio N/D; the spirolattice block edits the trochoid
// generator of its engine.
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
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const ImVec4 LABEL(0.627f, 0.627f, 0.722f, 1.0f);
static const int NO_ARROW = ImGuiComboFlags_NoArrowButton;

// Nearest whole number of a float (halves up), safe for any value.
static int nearestWhole(float v, int lo, int hi)
{
    // Only NaN differs from itself. It would make the cast below undefined, so it is turned into
    // the lower limit here.
    if (!(v == v))
        return lo;
    // Clamping before the cast keeps huge values and infinities within reach of an int. The upper
    // limit carries the same added half: for 0..5, 4.5 becomes 5.0 and gives 5, while 9 is cut to
    // 5.5 and also gives 5.
    const float c = ImClamp(v + 0.5f, (float)lo, (float)hi + 0.5f);
    // Unlike a plain cast, floor also rounds negative values to the nearest: -2.7 becomes -2.2 and
    // then -3, where truncation would give -2.
    const int k = (int)std::floor(c);
    // Large limits can be rounded when turned into floats, so the result is checked once more as
    // an integer.
    return k < lo ? lo : (k > hi ? hi : k);
}

// A jog slider of a given width (<= 0: the rest of the row).
static bool jogW(float width, const char* label, float* v, float min, float max, const char* text)
{
    ImGui::SetNextItemWidth(width > 0.0f ? width : -1.0f);
    return JogSlider(label, v, min, max, text, RESET);
}

// Two sliders on one line sharing it with a gap of 6, or one per line
// when the card is too narrow for both labels.
struct HalfPair {
    // Width of the first slider, or -1 when the pair is split, which jogW takes as the rest of the
    // row.
    float H;
    bool split; // the second goes to the next line
};
// Must be called with the cursor at the start of a line, since it measures the room left there.
// With 206 available each half is 100; if one of the labels needs 110 with its text, the pair is
// split even though the other would fit.
static HalfPair halfPair(const char* a, const char* ta, const char* b, const char* tb)
{
    const float avail = ImGui::GetContentRegionAvail().x;
    HalfPair p;
    p.H = 0.5f * (avail - 6.0f);
    p.split = p.H < KestaUI::jogFitWidth(a, ta) || p.H < KestaUI::jogFitWidth(b, tb);
    if (p.split)
        p.H = -1.0f;
    return p;
}
// Goes between the two sliders of a pair. Its gap of 6 is the one halfPair has already taken off
// the width.
static void pairNext(const HalfPair& p)
{
    if (!p.split)
        ImGui::SameLine(0.0f, 6.0f);
}

// ---------------------------------------------------------------------------
// Param field (65)
// ---------------------------------------------------------------------------

static const char* const PF_FAMILIES[6] = {"Mirror Law", "Sep Sum", "Pool Bridge", "Product", "Wrapped", "Exp Bridge"};
// Indexed by family like PF_FAMILIES, so the two lists must keep the same order.
static const char* const PF_EQUATIONS[6] = {"F(phi(x)) = F(phi(y))",     "F(phi(x)) + G(phi(y)) = C",
                                            "F(pool_L) = G(pool_R)",     "mix(F+G, F*G, T) = C",
                                            "H( mix(F+G, F*G, T) ) = C", "S * (F(x) + G(y)) = C"};
// Edges has to stay last: it is withheld by lowering the highest index from 2 to 1.
static const char* const PF_MODES[3] = {"Lines", "Contour", "Edges"};

// The first bound above the value picks the name, so a value on a bound belongs to the next one:
// 0.29 reads sin~warm and 0.3 reads sin~fold. snprintf cuts the text to the caller's n bytes.
void cardParamShapeText(char* out, size_t n, float s)
{
    const char* name = s < 0.08f   ? "sin(x)"
                       : s < 0.3f  ? "sin~warm"
                       : s < 0.55f ? "sin~fold"
                       : s < 0.78f ? "sin~sharp"
                                   : "sin~tan";
    snprintf(out, n, "%.3f %s", s, name);
}

// Same scheme with two bounds: 0.19 reads Square, 0.2 reads Pulse and 0.8 reads Sine-Mod.
void cardParamWarpText(char* out, size_t n, float w)
{
    snprintf(out, n, "%.3f %s", w, w < 0.2f ? "Square" : (w < 0.8f ? "Pulse" : "Sine-Mod"));
}

// Names an exponent close to a half step and prints the number otherwise: 1.95 lies within 0.08 of
// 2.0 and reads "2.0  x2+y2", while 1.2 reads "1.20 |x|^A+|y|^A". `right` matters only in the
// second case, where it picks the letter. The text snaps, the stored exponent does not.
void cardParamPowerText(char* out, size_t n, float p, bool right)
{
    static const float AT[6] = {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f};
    static const char* const NAMES[6] = {"0.5  |x|^.5+|y|^.5", "1.0  |x|+|y|",         "1.5  |x|^1.5+|y|^1.5",
                                         "2.0  x2+y2",         "2.5  |x|^2.5+|y|^2.5", "3.0  |x|^3+|y|^3"};
    // The steps are 0.5 apart and each window is 0.16 wide, so at most one matches and the search
    // order does not matter.
    for (int i = 0; i < 6; i++)
        if (std::fabs(p - AT[i]) <= 0.08f) {
            snprintf(out, n, "%s", NAMES[i]);
            return;
        }
    snprintf(out, n, right ? "%.2f |x|^B+|y|^B" : "%.2f |x|^A+|y|^A", p);
}

// Works like the power text, with a tolerance of 0.1 around whole numbers: 1.05 reads "1    +xy"
// and -1.5 reads "-1.50 +C*xy". AT and NAMES are paired by position, so a new entry must go into
// both at the same place.
void cardParamCrossText(char* out, size_t n, float c)
{
    static const float AT[7] = {0.0f, 1.0f, 2.0f, 3.0f, -1.0f, -2.0f, -3.0f};
    static const char* const NAMES[7] = {"0    +0*xy", "1    +xy",         "2    +2xy=(x+y)2", "3    +3xy hyp",
                                         "-1   -xy",   "-2   -2xy=(x-y)2", "-3   -3xy hyp"};
    for (int i = 0; i < 7; i++)
        if (std::fabs(c - AT[i]) <= 0.1f) {
            snprintf(out, n, "%s", NAMES[i]);
            return;
        }
    snprintf(out, n, "%.2f +C*xy", c);
}

// Family and mode come first because the rest depends on them: f selects the operator controls and
// whether OFFSET is drawn, r whether WIDTH and GLOW are. Both locals are updated after an edit, so
// the controls below match the new choice within the same frame.
void DrawCardParamFieldSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    auto sync = [&] { syncLayerToUBO(layer); };

    // Family: a slider over a copy of the index, named by the family. The
    // slider pushed the gesture's undo entry when it was taken hold of.
    int f = L.pfldFamily < 0 ? 0 : (L.pfldFamily > 5 ? 5 : L.pfldFamily);
    {
        float copy = (float)f;
        ImGui::SetNextItemWidth(-1.0f);
        if (JogSlider("FAMILY##pffam", &copy, 0.0f, 5.0f, PF_FAMILIES[f], RESET)) {
            const int pick = nearestWhole(copy, 0, 5);
            // Compared with the stored number, not with f. A drag from 2.0 to 2.3 still rounds to
            // 2 and causes no sync, while a stored index out of range is replaced on the first
            // edit.
            if (pick != L.pfldFamily) {
                L.pfldFamily = pick;
                sync();
            }
            f = pick;
        }
        cardTooltip("Mirror:  F(phi(x))=F(phi(y))  bilateral symmetry\n"
                    "SepSum:  F(phi(x))+G(phi(y))=C  independent operators\n"
                    "Bridge:  F(pool_L)=G(pool_R)  topology per side\n"
                    "Product: mix(F+G,F*G,T)=C  ring modulator\n"
                    "Wrapped: H(mix(F+G,F*G,T))=C  outer fold\n"
                    "Exp:     S*(F(x)+G(y))=C  log-linear");
    }
    ImGui::TextDisabled("  %s", PF_EQUATIONS[f]);
    ImGui::Spacing();

    // Render mode; Edges is not offered for the last three families.
    const int maxMode = f > 2 ? 1 : 2;
    // Runs without a click on the mode: if Edges is stored when a family above 2 is drawn, the
    // layer falls back to Lines. This has to precede r, which would otherwise be capped to Contour
    // and differ from the stored mode.
    if (f > 2 && L.pfldRenderMode > 1) {
        L.pfldRenderMode = 0;
        sync();
    }
    int r = L.pfldRenderMode < 0 ? 0 : (L.pfldRenderMode > maxMode ? maxMode : L.pfldRenderMode);
    {
        float copy = (float)r;
        ImGui::SetNextItemWidth(-1.0f);
        if (JogSlider("MODE##pfrm", &copy, 0.0f, (float)maxMode, PF_MODES[r], RESET)) {
            // The upper bound follows the family, so a drag cannot store Edges where it is
            // withheld.
            const int pick = nearestWhole(copy, 0, maxMode);
            if (pick != L.pfldRenderMode) {
                L.pfldRenderMode = pick;
                sync();
            }
            r = pick;
        }
        cardTooltip(f > 2 ? "Lines:   single iso-contour (WIDTH/GLOW)\nContour: topographic -- lines at every cycle\n"
                            "(Edges not available for Product/Wrapped/Exp families)"
                          : "Lines:   single iso-contour (WIDTH/GLOW)\nContour: topographic -- lines at every cycle\n"
                            "Edges:   gradient magnitude (cymatic)");
    }
    ImGui::Spacing();

    // These texts serve twice, as the value shown and as what halfPair measures, so a longer name
    // can push a pair onto two lines.
    char shapeL[32], shapeR[32], powL[32], powR[32], warp[32], cross[32];
    cardParamShapeText(shapeL, sizeof(shapeL), L.pfldShape);
    cardParamShapeText(shapeR, sizeof(shapeR), L.pfldShapeR);
    cardParamPowerText(powL, sizeof(powL), L.pfldPowerL, false);
    cardParamPowerText(powR, sizeof(powR), L.pfldPowerR, true);
    cardParamWarpText(warp, sizeof(warp), L.pfldWarp);
    cardParamCrossText(cross, sizeof(cross), L.pfldCross);

    // Joins the edit, the sync and the tooltip. The tooltip call stays directly behind the slider
    // it belongs to.
    auto slider = [&](float w, const char* label, float* v, float lo, float hi, const char* text, const char* tip) {
        const bool changed = jogW(w, label, v, lo, hi, text);
        if (changed)
            sync();
        cardTooltip(tip);
        return changed;
    };
    static const char* const SHAPE_L_TIP = "Left operator shape";
    static const char* const SHAPE_R_TIP = "Right operator shape";
    static const char* const POW_L_TIP = "Left exponent A\n0.5=astroid  1=diamond  2=circle  3=squircle";
    static const char* const POW_R_TIP = "Right exponent B\n0.5=astroid  1=diamond  2=circle  3=squircle";
    static const char* const WARP_TIP = "Coord pre-warp\n0=t^2  1=t*sin(t)";
    // The id "SHAPE L##pfsh" is used both here and in shapesLR, so a family may call one of the
    // two but not both: ImGui needs distinct ids within a frame. The same holds for powerShapeR
    // and "SHAPE R##pfshR".
    auto powerShapeL = [&] {
        const HalfPair p = halfPair("POWER L##pfpwL", powL, "SHAPE L##pfsh", shapeL);
        slider(p.H, "POWER L##pfpwL", &L.pfldPowerL, 0.5f, 3.0f, powL, POW_L_TIP);
        pairNext(p);
        slider(-1.0f, "SHAPE L##pfsh", &L.pfldShape, 0.0f, 0.95f, shapeL, SHAPE_L_TIP);
    };
    auto powerShapeR = [&] {
        const HalfPair p = halfPair("POWER R##pfpwR", powR, "SHAPE R##pfshR", shapeR);
        slider(p.H, "POWER R##pfpwR", &L.pfldPowerR, 0.5f, 3.0f, powR, POW_R_TIP);
        pairNext(p);
        slider(-1.0f, "SHAPE R##pfshR", &L.pfldShapeR, 0.0f, 0.95f, shapeR, SHAPE_R_TIP);
    };
    // For the two families without exponent controls, Sep Sum and Exp Bridge.
    auto shapesLR = [&] {
        const HalfPair p = halfPair("SHAPE L##pfsh", shapeL, "SHAPE R##pfshR", shapeR);
        slider(p.H, "SHAPE L##pfsh", &L.pfldShape, 0.0f, 0.95f, shapeL, SHAPE_L_TIP);
        pairNext(p);
        slider(-1.0f, "SHAPE R##pfshR", &L.pfldShapeR, 0.0f, 0.95f, shapeR, SHAPE_R_TIP);
    };

    // Stays true for the families whose equation ends in "= C", where the level can be shifted.
    // Mirror Law and Pool Bridge set two sides equal without a C, so they clear it.
    bool offset = true;
    switch (f) {
    case 0:
        // Both sides share one exponent.
        if (L.pfldPowerR != L.pfldPowerL) {
            // The exponents can differ after a family that edits them separately. With 2.0 on the
            // left and 3.0 on the right, the right one becomes 2.0 once this family is drawn, and
            // its old value is not kept.
            L.pfldPowerR = L.pfldPowerL;
            sync();
        }
        slider(-1.0f, "SHAPE##pfsh", &L.pfldShape, 0.0f, 0.95f, shapeL,
               "Operator shape\n0=pure sin  0.95=pseudo-tan spikes");
        if (slider(-1.0f, "POWER##pfpw", &L.pfldPowerL, 0.5f, 3.0f, powL,
                   "Exponent (both sides locked)\n0.5=astroid  1=diamond  2=circle  3=squircle"))
            L.pfldPowerR = L.pfldPowerL;
        slider(-1.0f, "WARP##pfwp", &L.pfldWarp, 0.0f, 1.0f, warp, WARP_TIP);
        offset = false;
        break;
    case 1:
        shapesLR();
        slider(-1.0f, "WARP##pfwp", &L.pfldWarp, 0.0f, 1.0f, warp, WARP_TIP);
        break;
    case 2:
        powerShapeL();
        powerShapeR();
        slider(-1.0f, "CROSS##pfcr2", &L.pfldCross, -3.0f, 3.0f, cross,
               "Cross-coupling C\n0=pure power sum  1=ellipse  2=parallel lines  3=hyperbola\nneg: mirror of positive");
        offset = false;
        break;
    case 3:
    // Product and Wrapped share this block: they differ in their ids, one tooltip and the FOLD
    // slider that Wrapped adds.
    case 4: {
        const bool wrapped = f == 4;
        powerShapeL();
        slider(-1.0f, wrapped ? "CROSS##pfcr4" : "CROSS##pfcr3", &L.pfldCross, -3.0f, 3.0f, cross,
               "Cross-coupling C\n0=pure power sum  1=ellipse  2=parallel lines  3=hyperbola");
        // Despite its name, pfldOuterFold holds the blend between sum and product. The outer fold
        // of Wrapped is kept in pfldScale.
        slider(-1.0f, wrapped ? "RING-MOD##pfrm4" : "RING-MOD##pfrm3", &L.pfldOuterFold, 0.0f, 1.0f, "%.3f",
               wrapped ? "Inter-op blend\n0=add  1=ring-mod"
                       : "Inter-op blend\n0=add F(L)+G(R)  1=multiply F(L)*G(R) (ring-mod)");
        powerShapeR();
        if (wrapped)
            slider(-1.0f, "FOLD##pfof4", &L.pfldScale, 0.0f, 0.95f, "%.3f",
                   "Outer fold shape\n0=identity  0.95=pseudo-tan fold");
        break;
    }
    default:
        // pfldScale is shared: here it is a logarithm from -3 to 3, in Wrapped a fold from 0 to
        // 0.95, and the value carries over when the family changes. As f lies within 0..5, the
        // default case is family 5.
        slider(-1.0f, "SCALE##pfsc", &L.pfldScale, -3.0f, 3.0f, "%.4f",
               "ln(BASE) -- exponential density\nln(2)=0.693  ln(e)=1.0  neg=invert");
        shapesLR();
        break;
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    if (offset) {
        slider(-1.0f, "OFFSET##pfos", &L.pfldOffset, -4.0f, 4.0f, "%.4f",
               "Level set threshold\nTranslates which iso-contour renders");
        ImGui::Spacing();
    }
    // Width and glow are offered in Lines mode alone. The texts measured are fixed and the longest
    // in each range, so this pair does not change its layout during a drag.
    if (r == 0) {
        const HalfPair p = halfPair("WIDTH##pflw", "0.3000", "GLOW##pfgw", "2.000");
        slider(p.H, "WIDTH##pflw", &L.pfldWidth, 0.001f, 0.3f, "%.4f", "Line half-width");
        pairNext(p);
        slider(-1.0f, "GLOW##pfgw", &L.pfldGlow, 0.0f, 2.0f, "%.3f", "Soft bloom around curve");
    }
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Polar field (64)
// ---------------------------------------------------------------------------

static const char* const POLAR_FORMS[6] = {"Rose", "Ring", "Web", "Radial", "Tan", "Elliptic"};

// `form` is taken before the combo and decides which of B, M, POWER and CLIP appear, so a pick
// changes the layout from the next frame on.
void DrawCardPolarFieldSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    auto sync = [&] { syncLayerToUBO(layer); };
    // A stored form past the list shows as the first; a negative one as "--".
    const int form = L.polarMode < 0 ? -1 : (L.polarMode >= 6 ? 0 : L.polarMode);

    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##pfmode", form < 0 ? "--" : POLAR_FORMS[form], NO_ARROW)) {
        // The marks compare the raw field, not form: a stored 9 is previewed as Rose with no entry
        // marked, and clicking Rose then still hands 0 to cardSetInt.
        for (int i = 0; i < 6; i++)
            if (ImGui::Selectable(POLAR_FORMS[i], L.polarMode == i) && cardSetInt(&L.polarMode, i))
                sync();
        ImGui::EndCombo();
    }
    cardTooltip("Rose: r^P=A*sin(N*t), K copies\nRing: rose + DC offset B\nWeb: N rotated lines, true crossings\n"
                "Radial: r^P*sin(N*t)=A, spoke form\nTan: r^P*cos=sin pole sweep\nElliptic: bounded star polygon");
    ImGui::Spacing();

    // The snap switch, N and A on one line.
    if (cardCheckboxFlag("##pfsnap", &L.polarNSnap)) {
        // Switching snap on rounds N at once, 4.5 to 5. Switching it off again does not bring the
        // fraction back.
        if (L.polarNSnap)
            L.polarN = std::floor(L.polarN + 0.5f);
        sync();
    }
    cardTooltip("Snap N to integer");
    ImGui::SameLine(0.0f, 4.0f);
    // Measured behind the checkbox. N gets 60 percent of what is left after the gap of 10, so 210
    // gives it 120, and A takes the rest.
    const float after = ImGui::GetContentRegionAvail().x;
    const float S = 0.6f * (after - 10.0f);
    char ntext[16];
    // Shown whole even if a stored N is not, as N itself is rounded only when the switch or the
    // slider is used. The limits of a million are there for the conversion to int, not as a range
    // for N.
    if (L.polarNSnap)
        snprintf(ntext, sizeof(ntext), "%d", nearestWhole(L.polarN, -1000000, 1000000));
    else
        snprintf(ntext, sizeof(ntext), "%.3f", L.polarN);
    if (jogW(S, "N##pfn", &L.polarN, 0.1f, 500.0f, ntext)) {
        // Rounding comes before the sync, so a snapped drag to 7.6 is passed on as 8.
        if (L.polarNSnap)
            L.polarN = std::floor(L.polarN + 0.5f);
        sync();
    }
    cardTooltip("Symmetry / petal count\nCheckbox: snap to integer");
    ImGui::SameLine(0.0f, 10.0f);
    {
        char atext[16];
        snprintf(atext, sizeof(atext), "%.3f", L.polarA);
        if (jogW(-1.0f, "A##pfa", &L.polarA, 0.0f, 10.0f, atext))
            sync();
        cardTooltip("Amplitude / caustic radius");
    }

    // Measured again, because A ended the line and the room is now that of a full row. H serves
    // the first slider of the pairs below.
    const float W = ImGui::GetContentRegionAvail().x;
    const float H = 0.5f * (W - 6.0f);
    // B belongs to Ring and M to Elliptic; the other forms skip this row. A hidden value stays
    // stored.
    if (form == 1) {
        if (jogW(H, "B##pfb", &L.polarB, -5.0f, 5.0f, "%.3f"))
            sync();
        cardTooltip("DC offset: 0=petals at origin, >A=floating ring");
    } else if (form == 5) {
        if (jogW(H, "M##pfm", &L.polarM, 0.0f, 0.99f, "%.3f"))
            sync();
        cardTooltip("Elliptic modulus: 0=circle, 0.99=sharp cusps");
    }

    char phase[16], angle[16], copies[16];
    snprintf(phase, sizeof(phase), "%.0fdeg", L.polarPhase * 57.296f);
    snprintf(angle, sizeof(angle), "%.0fdeg", L.polarAngle * 57.296f);
    snprintf(copies, sizeof(copies), "%d", nearestWhole(L.polarCopies, -1000000, 1000000));
    // One flag sets the width of PHASE and whether POWER follows, so PHASE fills the row exactly
    // when nothing stands beside it.
    const bool power = form == 0 || form == 1 || form == 5;
    if (jogW(power ? H : -1.0f, "PHASE##pfph", &L.polarPhase, 0.0f, 6.2832f, phase))
        sync();
    cardTooltip("Angular rotation offset");
    if (power) {
        ImGui::SameLine(0.0f, 6.0f);
        if (jogW(-1.0f, "POWER##pfpw", &L.polarPower, 0.1f, 3.0f, "%.2f"))
            sync();
        cardTooltip("Radial exponent: r^P = f(theta)");
    }

    // Read before the WARP slider, so its width and the presence of K agree within the frame.
    // Raising WARP past 0.001 brings K in on the next one.
    const bool warped = L.polarWarp > 0.001f;
    if (jogW(warped ? H : -1.0f, "WARP##pfw", &L.polarWarp, 0.0f, 2.0f, "%.3f"))
        sync();
    cardTooltip("Angular FM depth: 0=off, folds and tears geometry");
    if (warped) {
        ImGui::SameLine(0.0f, 6.0f);
        if (jogW(-1.0f, "K##pfk", &L.polarK, 1.0f, 32.0f, "%.1f"))
            sync();
        cardTooltip("Warp harmonic multiplier");
    }

    if (jogW(H, "COPIES##pfcp", &L.polarCopies, 1.0f, 200.0f, copies)) {
        // A whole count in a float field: 12.6 becomes 13. The text above rounds within much wider
        // limits, so a stored 300 is printed as 300 until it is edited.
        L.polarCopies = (float)nearestWhole(L.polarCopies, 1, 200);
        sync();
    }
    cardTooltip(
        "Rotated copies around origin\nWeb: N lines forming crosshatch\nRose/Ring/Elliptic: stacked rotated copies");
    ImGui::SameLine(0.0f, 6.0f);
    if (jogW(-1.0f, "ANGLE##pfag", &L.polarAngle, 0.0f, 6.2832f, angle))
        sync();
    cardTooltip("Per-copy tilt: rotates evaluation axis\nWeb: tilts lines from tangent to radial\n"
                "Radial: oblique spoke crossing angle");

    // Forms 3 and 4 are Radial and Tan. A negative form matches none of these tests and gets just
    // the common sliders.
    const bool clip = form == 3 || form == 4;
    if (jogW(clip ? H : -1.0f, "WIDTH##pfwid", &L.polarWidth, 0.001f, 8.0f, "%.4f"))
        sync();
    cardTooltip("Isoline render thickness");
    if (clip) {
        ImGui::SameLine(0.0f, 6.0f);
        if (jogW(-1.0f, "CLIP##pfcl", &L.polarClip, 0.0f, 1.0f, "%.2f"))
            sync();
        cardTooltip("Arm length cutoff (0=full, 1=tight)");
    }
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Rose curve (42)
// ---------------------------------------------------------------------------

static const char* const ROSE_KINDS[17] = {"Rose",       "Cardioid",     "Limacon", "Lemniscate", "Rhodonea",
                                           "Butterfly",  "Star",         "Gear",    "Maurer",     "Harmonic",
                                           "Spiral",     "Superformula", "3D Rose", "Rose Field", "Morphing",
                                           "Epicycloid", "Hypocycloid"};

// petals and iter also serve other sections, the spirolattice block for its wheel and the Newton
// basin for ITER, so a value found here may lie outside the ranges of these controls.
void DrawCardRoseSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    // The colour and the group opened here are closed in reverse order at the end. A return in
    // between would leave ImGui's stacks unbalanced.
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.9f, 0.4f, 0.6f, 0.4f));
    ImGui::BeginGroup();

    // Guards the name lookup alone. The field is not rewritten, and the list marks its entry by
    // the raw value.
    const int kind = L.curveType < 0 ? 0 : (L.curveType > 16 ? 16 : L.curveType);
    char ntext[16], dtext[16];
    // The label rounds N while the field keeps its fraction, which shows up in k at the bottom:
    // 2.6 with D=1 reads "N=3" and "k = 3/1 = 2.6000".
    snprintf(ntext, sizeof(ntext), "N=%.0f", L.petals);
    snprintf(dtext, sizeof(dtext), "D=%d", L.roseD);
    CardRow row;
    {
        // Measured with two-digit values, so the row does not move when N or D goes from 9 to 10.
        const float mins[3] = {KestaUI::jogFitWidth("N##roseN", "N=16"), KestaUI::jogFitWidth("D##roseD", "D=16"),
                               cardFitCombo(0, ROSE_KINDS, 17, false)};
        cardRowBegin(row, mins, 3, 0x7u);
    }
    cardRowCell(row);
    // N is a float (fractions allowed): edited in place.
    JogSlider("N##roseN", &L.petals, 1.0f, 16.0f, ntext, RESET);
    cardTooltip("Numerator (k = N/D)");
    cardRowCell(row);
    {
        float copy = (float)L.roseD;
        // D must be whole, so a float copy is dragged and rounded: 2.6 is stored as 3. The lower
        // limit of 1 keeps an edit from storing a zero divisor.
        if (JogSlider("D##roseD", &copy, 1.0f, 16.0f, dtext, RESET)) {
            L.roseD = nearestWhole(copy, 1, 16);
            syncLayerToUBO(layer);
        }
        cardTooltip("Denominator (k = N/D)\nD=1: standard rose\nD=2: doubled petals\nD=3: trefoil ratios");
    }
    cardRowCell(row);
    if (ImGui::BeginCombo("##curvetype", ROSE_KINDS[kind], NO_ARROW | ImGuiComboFlags_HeightLargest)) {
        for (int i = 0; i < 17; i++)
            if (ImGui::Selectable(ROSE_KINDS[i], L.curveType == i))
                cardSetInt(&L.curveType, i);
        ImGui::EndCombo();
    }

    {
        const float mins[2] = {cardFitSlider(0, "OFFSET##roseoff", "%.2f", 0, 6.2832f),
                               ImGui::CalcTextSize("100 deg").x + 24.0f};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    JogSlider("OFFSET##roseoff", &L.roseOffset, 0.0f, 6.2832f, "%.2f", RESET);
    cardTooltip("Angular offset (radians)");
    cardRowCell(row);
    {
        int copy = L.iter;
        const bool maurer = L.curveType == 8;
        // DragInt must stay on the left of &&, as it also draws the control. A speed of 0.2 means
        // five pixels of drag per step, and AlwaysClamp holds typed numbers to 1..100 too.
        const bool changed = ImGui::DragInt("DETAIL##roseiter", &copy, 0.2f, 1, 100, maurer ? "%d deg" : "%d",
                                            ImGuiSliderFlags_AlwaysClamp) &&
                             copy != L.iter;
        // Called before the copy is written back, so the layer still holds the old value at this
        // point.
        cardGestureUndo(changed);
        if (changed)
            L.iter = copy;
        cardTooltip(maurer ? "Maurer rose angle step (degrees)"
                           : (L.curveType == 9 ? "Number of harmonic layers" : "Detail/complexity"));
    }
    // A stored D of 0 prints 0.0000 instead of dividing by it. N = 5 with D = 2 ends in 2.5000.
    ImGui::TextColored(ImVec4(0.9f, 0.4f, 0.6f, 0.7f), "k = %.0f/%d = %.4f", L.petals, L.roseD,
                       L.roseD != 0 ? L.petals / (float)L.roseD : 0.0f);
    ImGui::EndGroup();
    ImGui::PopStyleColor();
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Spirolattice 4D geometry (96)
// ---------------------------------------------------------------------------

static const char* const WHEEL_SHAPES[5] = {"Circle", "Ellipse", "Triangle", "Cross", "Bar"};
static const char* const RING_SHAPES[5] = {"Circle", "Ellipse", "Triangle", "Cross", "Bar"};

// fmt must take one number and spell the percent sign as %%: 0.25 with "%.0f%%" gives 25%.
static void percentText(char* out, size_t n, float v, const char* fmt) { snprintf(out, n, fmt, v * 100.0f); }

// petals is the wheel fraction in mode 0 and its inverse k in mode 1. The number is converted
// along with the mode so that it goes on describing the same wheel: 0.25 becomes k = 4, and 4
// becomes 0.25 again.
void cardSpiroSwitchRatioMode(LayerState& L, bool toRatio)
{
    // Testing the current mode makes a repeated call do nothing; a second inversion would undo the
    // first.
    if (toRatio && L.spiroRatioMode == 0) {
        // The clamp rules out a division by zero and holds k to about 1.01..100. A fraction
        // outside it is not restored by switching back: 0.005 gives k = 100, and that gives 0.01.
        L.petals = 1.0f / ImClamp(L.petals, 0.01f, 0.99f);
        L.spiroRatioMode = 1;
    } else if (!toRatio && L.spiroRatioMode == 1) {
        // k may go below 1, where its inverse is no longer a fraction of the ring, hence the cap:
        // k = 0.5 gives 2, stored as 0.99.
        L.petals = ImMin(1.0f / ImMax(L.petals, 0.5f), 0.99f);
        L.spiroRatioMode = 0;
    }
}

void DrawCardSpiroGeometrySection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    KestaUI::uiKeptTextItem("SPIROLATTICE 4D  GEOMETRY", LABEL);
    const float H = 0.5f * (ImGui::GetContentRegionAvail().x - 6.0f);

    char wheel[16], pen[16], phase[16];
    // Holds for the whole frame. The checkbox below can switch the mode and convert petals, but
    // the slider has been drawn by then, so its label and range change on the next frame.
    const bool ratio = L.spiroRatioMode == 1;
    if (ratio)
        snprintf(wheel, sizeof(wheel), "%.2f", L.petals);
    else
        percentText(wheel, sizeof(wheel), L.petals, "%.1f%%");
    percentText(pen, sizeof(pen), L.trochoidD, "%.0f%%");
    snprintf(phase, sizeof(phase), "%.0f deg", L.spiroPhase * 57.29578f);
    if (ratio)
        jogW(H, "RATIO k", &L.petals, 0.5f, 100.0f, wheel);
    else
        jogW(H, "WHEEL", &L.petals, 0.001f, 0.999f, wheel);
    ImGui::SameLine(0.0f, 6.0f);
    // Stored as a factor and shown as a percentage: the limit of 50 reads 5000%.
    jogW(-1.0f, "PEN##sp", &L.trochoidD, 0.0f, 50.0f, pen);
    jogW(H, "PHASE##sp", &L.spiroPhase, 0.0f, 6.2832f, phase);

    if (cardCheckboxFlag(L.trochoidEpi ? "Outside##sp" : "Inside##sp", &L.trochoidEpi))
        syncLayerToUBO(layer);
    ImGui::SameLine();
    // The checkbox flips a bool while the mode is a number, so it gets a copy and
    // cardSpiroSwitchRatioMode makes the real change.
    bool on = ratio;
    if (KestaUI::uiKeptCheckbox(ratio ? "k-ratio##sp" : "Fraction##sp", &on)) {
        // One snapshot ahead of the switch covers both petals and the mode, which only make sense
        // when undone together.
        pushUndoStateImmediate();
        cardSpiroSwitchRatioMode(L, on);
        syncLayerToUBO(layer);
    }

    ImGui::Spacing();
    // Draws a shape choice and its amount. `names` must hold five entries, matching the 5 given to
    // Combo and the clamp to 4.
    auto shapeRow = [&](const char* combo, int* shape, const char* const* names, const char* amtLabel, float* amt) {
        int pick = *shape < 0 ? 0 : (*shape > 4 ? 4 : *shape);
        // ImGui draws a combo's label to the right of the box and outside its width. Taking off
        // the label and the spacing makes both together fill H: 150 - 40 - 4 = 106. The `true`
        // leaves the part after ## out of the measurement.
        ImGui::SetNextItemWidth(H - ImGui::CalcTextSize(combo, nullptr, true).x - ImGui::GetStyle().ItemInnerSpacing.x);
        if (ImGui::Combo(combo, &pick, names, 5) && cardSetInt(shape, pick))
            syncLayerToUBO(layer);
        // Reads the field after the combo, so the amount slider follows a pick at once. Circle,
        // index 0, has no amount.
        if (*shape > 0) {
            char text[16];
            percentText(text, sizeof(text), *amt, "%.0f%%");
            ImGui::SameLine(0.0f, 6.0f);
            jogW(-1.0f, amtLabel, amt, 0.0f, 5.0f, text);
        }
    };
    shapeRow("WHEEL##shp", &L.wheelShape, WHEEL_SHAPES, "W.AMT##sp", &L.wheelShapeAmt);
    shapeRow("RING##shp", &L.ringShape, RING_SHAPES, "R.AMT##sp", &L.ringShapeAmt);

    char pen2[16];
    // Only the text says off; the field may still hold a tiny amount above zero.
    if (L.pen2 < 0.001f)
        snprintf(pen2, sizeof(pen2), "off");
    else
        percentText(pen2, sizeof(pen2), L.pen2, "%.0f%%");
    jogW(-1.0f, "PEN 2##sp", &L.pen2, 0.0f, 50.0f, pen2);

    ImGui::Spacing();
    if (cardCheckboxFlag("Sub-wheel##sp", &L.spiroSubOn))
        syncLayerToUBO(layer);
    // Tested after the checkbox, so the two sliders follow the click directly. Their values stay
    // stored while the sub-wheel is off.
    if (L.spiroSubOn) {
        char size[16], subPen[16];
        percentText(size, sizeof(size), L.subWheelRatio, "%.0f%%");
        percentText(subPen, sizeof(subPen), L.subWheelPen, "%.0f%%");
        jogW(H, "SUB SIZE##sp", &L.subWheelRatio, 0.001f, 0.999f, size);
        ImGui::SameLine(0.0f, 6.0f);
        jogW(-1.0f, "SUB PEN##sp", &L.subWheelPen, 0.0f, 50.0f, subPen);
    }
    ImGui::Spacing();
    ImGui::Spacing();
}
