// Layer card: the implicit (60), optics (61), tonal topography (62) and De
// Bruijn (63) sections. The four share the imp and opt fields under their
// own meanings; the De Bruijn section also keeps its symmetry order in
// `size` and asks its engine for a new bake when the order, the border or
// the corner softening changes.
#include <cmath>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const int NO_ARROW = ImGuiComboFlags_NoArrowButton;

// The name tables are indexed from 0, and their sizes are repeated as literals in the fit and
// combo calls below. Adding or removing an entry means changing those counts too.
static const char* const IMP_CURVES[5] = {"Figure-8", "Trefoil", "Cassini", "Cross", "Heart"};
static const char* const IMP_MODES[5] = {"Zero-set", "Bands", "Ripples", "Glow", "Curvature"};
static const char* const OPT_MODES[3] = {"Interferogram", "Wavefront", "Phase Contrast"};
static const char* const TON_SHAPES[5] = {"Lemniscate", "Trefoil", "Cassini", "Cross", "Heart"};
static const char* const TON_MAPS[4] = {"Tanh", "Sqrt", "Linear", "Clamp"};
static const char* const DB_SYMMETRIES[11] = {"Tri (3)",      "Rhombic (4)",  "Penrose (5)", "6-fold (6)",
                                              "7-fold (7)",   "Ammann (8)",   "9-fold (9)",  "10-fold (10)",
                                              "11-fold (11)", "12-fold (12)", "13-fold (13)"};

// Order 3 maps to entry 0 and order 13 to entry 10; anything outside gives "?" instead of reading
// past the table. The result points at a string literal, so the caller keeps it without freeing
// it.
const char* cardDeBruijnName(int order) { return (order >= 3 && order <= 13) ? DB_SYMMETRIES[order - 3] : "?"; }

// Turns the order kept as a float in `size` into a whole number from 3 to 13, which is also the
// range cardDeBruijnName has names for.
int cardDeBruijnOrder(float size)
{
    // Only NaN differs from itself. It has to be caught here, because converting NaN to int below
    // would be undefined.
    if (!(size == size))
        return 3;
    // Adding a half before the floor rounds to nearest: 4.5 becomes 5.0 and gives 5, while 4.4
    // becomes 4.9 and gives 4. The clamp comes before the int conversion, so huge or infinite
    // sizes end at 3 or 13 and the cast stays defined.
    const float k = std::floor(ImClamp(size + 0.5f, 3.0f, 13.0f));
    return (int)k;
}

// Two cells that share the row: each at least as wide as it needs.
static void pair(CardRow& row, float a, float b)
{
    const float mins[2] = {a, b};
    cardRowBegin(row, mins, 2, 0x3u);
}

// Builds the text a slider shows: the word while v is under the limit, the formatted number from
// the limit upwards. Only the text changes; the stored value keeps its small amount, unlike in
// aberration(), which writes zero back. The text is handed to JogSlider where other calls pass a
// format, so the word must hold no "%".
static void thresholdText(char* out, size_t n, float v, float below, const char* word, const char* fmt)
{
    if (v < below)
        snprintf(out, n, "%s", word);
    else
        KestaUI::jogFormatValue(out, n, fmt, v);
}

// ---------------------------------------------------------------------------
// Implicit (60)
// ---------------------------------------------------------------------------

void DrawCardImplicitSection(CardContext& c)
{
    // Each widget below gets the address of a layer field and edits it in place, so nothing is
    // copied back at the end. c.L must point to a layer, as it is used without a check.
    LayerState& L = *c.L;
    CardRow row;
    // The widths are given in the order the cells are then drawn: equation first, render mode
    // second.
    pair(row, cardFitCombo(0, IMP_CURVES, 5, false), cardFitCombo(0, IMP_MODES, 5, false));
    cardRowCell(row);
    cardModCombo("##impeq", &L.impEquation, IMP_CURVES, 5, 0.0f, NO_ARROW);
    cardRowCell(row);
    cardModCombo("##imprm", &L.impRenderMode, IMP_MODES, 5, 0.0f, NO_ARROW);

    // The fit calls repeat the label, format and range of the sliders that follow. Change both
    // together, or the cell is measured for a different slider than the one drawn.
    pair(row, cardFitSlider(0, "PARAM A##imp", "%.2f", -20, 20), cardFitSlider(0, "PARAM B##imp", "%.2f", -20, 20));
    cardRowCell(row);
    JogSlider("PARAM A##imp", &L.impParamA, -20.0f, 20.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("PARAM B##imp", &L.impParamB, -20.0f, 20.0f, "%.2f", RESET);

    pair(row, cardFitSlider(0, "WIDTH##imp", "%.3f", 0.0001f, 2), cardFitSlider(0, "BANDS##imp", "%.1f", 0.1f, 500));
    cardRowCell(row);
    JogSlider("WIDTH##imp", &L.impLineWidth, 0.0001f, 2.0f, "%.3f", RESET);
    cardRowCell(row);
    JogSlider("BANDS##imp", &L.impBands, 0.1f, 500.0f, "%.1f", RESET);

    // A negative width makes the item reach to the right edge of the content region, so GLOW takes
    // a whole row.
    ImGui::SetNextItemWidth(-1.0f);
    JogSlider("GLOW##imp", &L.impGlow, 0.0f, 100.0f, "%.1f", RESET);
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Optics (61)
// ---------------------------------------------------------------------------

// An aberration term: values within 0.05 of zero are held at exactly 0 (a
// dead zone around the centre of the bar), shown as "0".
static void aberration(const char* label, float* v)
{
    // Runs on each draw, before the slider, so a stored 0.03 becomes 0 even if nobody touches the
    // bar. The limits are exclusive: 0.05 itself is kept.
    if (*v > -0.05f && *v < 0.05f)
        *v = 0.0f;
    char text[16];
    // The exact comparison works because the dead zone above has just stored a true 0, which also
    // turns what would print as "-0.00" into a plain "0".
    if (*v == 0.0f)
        snprintf(text, sizeof(text), "0");
    else
        snprintf(text, sizeof(text), "%.2f", *v);
    JogSlider(label, v, -50.0f, 50.0f, text, RESET);
}

void DrawCardOpticsSection(CardContext& c)
{
    LayerState& L = *c.L;
    CardRow row;
    pair(row, cardFitCombo(0, OPT_MODES, 3, false), cardFitSlider(0, "FRINGES##opt", "%.1f", 0.1f, 500));
    cardRowCell(row);
    cardModCombo("##optrm", &L.optRenderMode, OPT_MODES, 3, 0.0f, NO_ARROW);
    cardRowCell(row);
    JogSlider("FRINGES##opt", &L.optFringes, 0.1f, 500.0f, "%.1f", RESET);

    // The longest text of the range, "-50.00", stands in for the format, so the cell has room for
    // the sign and both digits. All five aberration bars share this one width.
    const float ab = cardFitSlider(0, "SPHERICAL##opt", "-50.00", -50, 50);
    pair(row, ab, ab);
    cardRowCell(row);
    aberration("DEFOCUS##opt", &L.optDefocus);
    cardRowCell(row);
    aberration("ASTIG##opt", &L.optAstig);
    pair(row, ab, ab);
    cardRowCell(row);
    aberration("COMA##opt", &L.optComa);
    cardRowCell(row);
    aberration("TREFOIL##opt", &L.optTrefoil);

    // The four texts are made before any of their sliders is drawn, so they show the values held
    // at the start of this draw.
    char shape[16], petals[16], gx[16], gy[16];
    thresholdText(shape, sizeof(shape), L.optShape, 0.01f, "off", "%.2f");
    thresholdText(petals, sizeof(petals), L.optPetals, 0.01f, "off", "%.2f");
    thresholdText(gx, sizeof(gx), L.optGridX, 0.01f, "off", "%.1f");
    thresholdText(gy, sizeof(gy), L.optGridY, 0.01f, "off", "%.1f");
    pair(row, ab, cardFitSlider(0, "SHAPE##opt", "%.2f", 0, 5));
    cardRowCell(row);
    aberration("SPHERICAL##opt", &L.optSpherical);
    cardRowCell(row);
    JogSlider("SHAPE##opt", &L.optShape, 0.0f, 5.0f, shape, RESET);

    // The count cell is sized from "n=12", the longest text its range of 1 to 12 can give, plus 40
    // pixels.
    pair(row, cardFitSlider(0, "PETALS##opt", "%.2f", 0, 20), ImGui::CalcTextSize("n=12").x + 40.0f);
    cardRowCell(row);
    JogSlider("PETALS##opt", &L.optPetals, 0.0f, 20.0f, petals, RESET);
    cardRowCell(row);
    cardPlainSliderInt("##optpn", &L.optPetalsN, 1, 12, "n=%d");

    pair(row, cardFitSlider(0, "GRID X##opt", "%.1f", 0, 100), cardFitSlider(0, "GRID Y##opt", "%.1f", 0, 100));
    cardRowCell(row);
    JogSlider("GRID X##opt", &L.optGridX, 0.0f, 100.0f, gx, RESET);
    cardRowCell(row);
    JogSlider("GRID Y##opt", &L.optGridY, 0.0f, 100.0f, gy, RESET);
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Tonal topography (62)
// ---------------------------------------------------------------------------

void DrawCardTonalSection(CardContext& c)
{
    LayerState& L = *c.L;
    CardRow row;
    pair(row, cardFitCombo(0, TON_SHAPES, 5, false), cardFitCombo(0, TON_MAPS, 4, false));
    cardRowCell(row);
    // Same fields as the implicit section, read through other tables: entry 1 of the render mode
    // is "Bands" there and "Sqrt" here.
    cardModCombo("##tonsk", &L.impEquation, TON_SHAPES, 5, 0.0f, NO_ARROW);
    cardRowCell(row);
    cardModCombo("##tonom", &L.impRenderMode, TON_MAPS, 4, 0.0f, NO_ARROW);

    pair(row, cardFitSlider(0, "PARAM A##ton", "%.2f", -10, 10), cardFitSlider(0, "PARAM B##ton", "%.2f", -10, 10));
    cardRowCell(row);
    JogSlider("PARAM A##ton", &L.impParamA, -10.0f, 10.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("PARAM B##ton", &L.impParamB, -10.0f, 10.0f, "%.2f", RESET);

    pair(row, cardFitSlider(0, "RESONATORS##ton", "8", 1, 8), cardFitSlider(0, "FREQUENCY##ton", "%.1f", 0.1f, 200));
    cardRowCell(row);
    {
        // A float holding a whole count: edited in place (a slot drives the
        // field itself), then held to the nearest whole number.
        char text[16];
        // The field may hold a value outside this slider's range, since the implicit section lets
        // it go up to 500. Non-finite values become 0 and the rest are limited to a million either
        // way, so the int conversion stays defined and the text fits its 16 bytes.
        const float shown = std::isfinite(L.impBands) ? ImClamp(L.impBands, -1.0e6f, 1.0e6f) : 0.0f;
        snprintf(text, sizeof(text), "%d", (int)shown);
        // Rounding happens only when the slider reports a change: 3.5 is stored as 4 and 2.4 as 2.
        if (JogSlider("RESONATORS##ton", &L.impBands, 1.0f, 8.0f, text, RESET))
            L.impBands = std::floor(L.impBands + 0.5f);
    }
    cardRowCell(row);
    // This is the field the optics section shows as FRINGES, there with a top of 500.
    JogSlider("FREQUENCY##ton", &L.optFringes, 0.1f, 200.0f, "%.1f", RESET);

    pair(row, cardFitSlider(0, "DRIVE##ton", "%.2f", 0, 20), cardFitSlider(0, "SPREAD##ton", "%.2f", 0, 6.2832f));
    cardRowCell(row);
    JogSlider("DRIVE##ton", &L.impLineWidth, 0.0f, 20.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("SPREAD##ton", &L.impGlow, 0.0f, 6.2832f, "%.2f", RESET);
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// De Bruijn (63)
// ---------------------------------------------------------------------------

void DrawCardDeBruijnSection(CardContext& c)
{
    LayerState& L = *c.L;
    // The slider edits this whole-number copy. L.size is written only when the slider reports a
    // change, so merely drawing the card never alters the stored size.
    int k = cardDeBruijnOrder(L.size);

    KestaUI::uiKeptTextItem("PERMUT", ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::SameLine(0.0f, 4.0f);
    // What the row has left after the checkbox (one frame height), the swatch when the border is
    // on, and the gaps. With 300 available and a frame height of 20, that is 242 with the border
    // and 264 without.
    const float w = ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - (L.db63BorderEnabled ? 22.0f : 0.0f) -
                    16.0f;
    // The floor of 40 matters in narrow panels: ImGui reads a negative width as an offset from the
    // right edge and zero as the default width.
    ImGui::SetNextItemWidth(w > 40.0f ? w : 40.0f);
    // The order's name is the slider's text (it holds no "%").
    if (cardPlainSliderInt("##dbperm", &k, 3, 13, cardDeBruijnName(k))) {
        L.size = (float)k;
        // This section only ever raises the flag and never lowers it, so a control left alone
        // cannot cancel a request made by another one in the same draw.
        L.db63Rebake = true;
    }
    ImGui::SameLine(0.0f, 4.0f);
    if (cardCheckboxFlag("##dbBdrEn", &L.db63BorderEnabled))
        L.db63Rebake = true;
    cardTooltip("Enable custom border color");
    // Tested after the checkbox is drawn, so the swatch appears or goes in the same draw as the
    // click.
    if (L.db63BorderEnabled) {
        ImGui::SameLine(0.0f, 4.0f);
        if (cardColorSwatch("##dbBorderCol", &L.db63BorderR, &L.db63BorderG, &L.db63BorderB))
            L.db63Rebake = true;
        cardTooltip("Border color");
    }

    CardRow row;
    pair(row, cardFitSlider(0, "LEAD##db", "%.3f", 0, 1), cardFitSlider(0, "PHASE##db", "%.3f", 0, 1));
    cardRowCell(row);
    // LEAD, PHASE, BEVEL and WEAVE change their fields without asking for a new bake.
    JogSlider("LEAD##db", &L.impLineWidth, 0.0f, 1.0f, "%.3f", RESET);
    cardRowCell(row);
    JogSlider("PHASE##db", &L.impBands, 0.0f, 1.0f, "%.3f", RESET);
    pair(row, cardFitSlider(0, "BEVEL##db", "%.2f", 0, 1), cardFitSlider(0, "WEAVE##db", "%.3f", 0, 1));
    cardRowCell(row);
    JogSlider("BEVEL##db", &L.impGlow, 0.0f, 1.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("WEAVE##db", &L.impParamB, 0.0f, 1.0f, "%.3f", RESET);

    char round[16], speed[16];
    // 0.005 is where two decimals start to round up to 0.01; a smaller value such as 0.004 would
    // print as "0.00", so it reads "off" instead.
    thresholdText(round, sizeof(round), L.softness, 0.005f, "off", "%.2f");
    thresholdText(speed, sizeof(speed), L.impParamA, 0.005f, "off", "%.2f");
    ImGui::SetNextItemWidth(-1.0f);
    // Softness needs a new bake on change, while SPEED below does not.
    if (JogSlider("ROUND##db", &L.softness, 0.0f, 1.0f, round, RESET))
        L.db63Rebake = true;
    ImGui::SetNextItemWidth(-1.0f);
    JogSlider("SPEED##db", &L.impParamA, 0.0f, 2.0f, speed, RESET);
    ImGui::Spacing();
}
