// Layer card: the common sections of every card body: tessellation and
// mirror rows, the transform row, the colour block, the frequency bar and
// the iteration slider.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/file_dialogs.h"
#include "engines/images.h"
#include "state/ubo.h"
#include "scene/settings.h"
#include "state/control_slots.h"
#include "state/dance.h"
#include "state/layer_state.h"
#include "ui/palette_selector.h"
#include "state/param_paths.h"
#include "state/undo.h"
#include "ui/icons.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "input/midi.h"
#include "ui/panels.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
using KestaUI::JogSliderLog;
// The sections here hand this same value to their jog sliders as the last argument, so a change to
// the default reset reaches these rows together.
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);

// ---------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------

static const char* const GEOMETRY_NAMES[7] = {"Euclid", "Hyper", "Sphere", "Aperiod", "Droste", "LogPol", "ExpPol"};
// The lattice tables are indexed by the stored latticeType, and the geometry decides which one
// applies. A stored 2 reads "Spiral" under geometry 4, "Angular" under 5 or 6 and "Triangle" under
// the rest, so reordering a table changes what saved numbers are shown as.
static const char* const LATTICE_DROSTE[5] = {"Escher", "Branch", "Spiral", "Polar", "Julius"};
static const char* const LATTICE_LOGPOL[4] = {"Full", "Radial", "Angular", "Shear"};
static const char* const LATTICE_PLAIN[4] = {"Square", "Hex", "Triangle", "Diamond"};
// Pairs the number kept in symmetryType with its label. The two are listed together because the
// numbers have gaps: 1 and 5 have no entry, so a position in the list can't stand in for the
// value.
struct SymmetryName {
    int value;
    const char* name;
};
// "Mandala" sits at position 7 but is stored as 9, so lookups must compare `value`. The count of
// 12 is repeated in the geometry section, where the names are copied into a plain array for
// measuring; both have to change together.
static const SymmetryName SYMMETRIES[12] = {{0, "Kaleido"},  {2, "Corner"},   {3, "Edge"},      {4, "Glide"},
                                            {6, "BoxFold"},  {7, "LogPolar"}, {8, "OrbitTrap"}, {9, "Mandala"},
                                            {10, "Shatter"}, {11, "zPower"},  {12, "SDF"},      {13, "Architect"}};
// The position in this table is the number stored in mirrorFlip, and entry 0 doubles as the
// fallback for a stored number outside 0 to 4.
static const char* const FLIP_NAMES[5] = {"--", "Mir L", "Mir R", "Mir U", "Mir D"};
static const char* const ARCH_MODES[6] = {"Dendritic", "Burst", "Fibonacci", "Alternating", "Cascade", "Mirror"};

// Same line as the last item when `width` still fits, else a new line.
static void sameLineOrWrap(float width)
{
    // The item rectangle is in screen coordinates while the content limit is relative to the
    // window, so the window position is taken off before the two are compared. With the last item
    // ending at 200, a spacing of 8 and a limit of 260, a width of 52 still fits and 53 wraps.
    // Doing nothing means a new line, because ImGui has already moved the cursor down.
    const float right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    if (right + ImGui::GetStyle().ItemSpacing.x + width <= ImGui::GetWindowContentRegionMax().x)
        ImGui::SameLine();
}

// Follows ImGui's own checkbox layout: a square as high as a frame, the inner spacing, then the
// label. It has to agree with that layout, or the wrap decisions made from it are off.
static float checkboxWidth(const char* label)
{
    const ImGuiStyle& st = ImGui::GetStyle();
    return ImGui::GetFrameHeight() + st.ItemInnerSpacing.x + KestaUI::uiKeptTextSize(label, true).x;
}

// An ImGui small button drops the vertical frame padding but keeps the horizontal one, hence the
// padding on both sides of the text.
static float smallButtonW(const char* label)
{
    return KestaUI::uiKeptTextSize(label, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// Readouts kept per layer and place, formatted again only when the value
// changes (bit for bit): the same text every frame has the same address,
// so its measurements are kept too.
enum KeptReadout { READOUT_SPAN, READOUT_ROT, READOUT_COUNT };
// Returns text held in static storage, so the pointer outlives the call, but its contents change
// when the same layer and place get a new value. The format is not part of the comparison: a place
// must be used with one format throughout, or an unchanged value would come back in the old one.
static const char* keptReadout(int layer, KeptReadout place, float v, const char* fmt)
{
    struct Kept {
        uint32_t bits;
        bool set;
        char text[32];
    };
    static Kept s_kept[MAX_LAYERS][READOUT_COUNT];
    // Shared by calls whose layer is out of range. Since unrelated callers may meet here, it is
    // formatted again on each call, and its text holds only until the next such call.
    static Kept s_spare;
    Kept& k = layer >= 0 && layer < MAX_LAYERS ? s_kept[layer][place] : s_spare;
    uint32_t bits;
    // Comparing the bits instead of the floats lets a NaN match itself, so it isn't formatted
    // again every frame, and it keeps 0.0 and -0.0 apart, which may print differently.
    std::memcpy(&bits, &v, sizeof(bits));
    if (!k.set || k.bits != bits || &k == &s_spare) {
        KestaUI::jogFormatValue(k.text, sizeof(k.text), fmt, v);
        k.bits = bits;
        k.set = true;
    }
    return k.text;
}

// The helper above is static to this file; this gives it external linkage for callers elsewhere.
void cardSameLineOrWrap(float width) { sameLineOrWrap(width); }

// The text is measured unwrapped. If it fits whole it follows the last item; otherwise it starts
// on a fresh line, where it has the full width to wrap in.
void cardHint(const char* text, ImVec4 colour)
{
    sameLineOrWrap(KestaUI::uiKeptTextSize(text).x);
    KestaUI::uiKeptTextWrappedItem(text, colour);
}

float cardSmallButtonWidth(const char* label) { return smallButtonW(label); }

// Fills lines greedily from left to right and returns how many were needed, writing position,
// width and line number per cell. Take avail 100, gap 10, three minimums of 40 and growMask 0x1.
// Cells 0 and 1 use 90, and the third would need 140, so it wraps. The spare 10 goes to cell 0,
// now 50 wide, and moves cell 1 from 50 to 60. Cell 2 is alone with no growing cell and takes the
// full 100. The result is 2.
int cardRowLayout(const float* minWidths, int n, float avail, float gap, unsigned growMask, float* x, float* w,
                  int* line)
{
    // With no cells the output arrays are left untouched.
    if (n <= 0)
        return 0;
    // Cells beyond CARD_ROW_MAX are dropped, which keeps the writes inside the arrays of a
    // CardRow.
    n = n < CARD_ROW_MAX ? n : CARD_ROW_MAX;
    int lines = 0, first = 0; // first cell of the current line
    float used = 0.0f;        // width taken on the current line
    // Runs once per line, after its last cell is known, and works on cells `first` up to but not
    // including `end`. It reads `used` and `first`, so it has to be called before they are reset
    // for the next line.
    auto closeLine = [&](int end) {
        // The line's spare width: shared by its growing cells, else to its
        // last cell.
        const float spare = avail - used;
        if (spare <= 0.0f)
            return;
        int growing = 0;
        for (int i = first; i < end; i++)
            growing += (growMask >> i) & 1u;
        // A line without a growing cell still ends flush with the right edge, because its last
        // cell is stretched.
        if (growing == 0) {
            w[end - 1] += spare;
            return;
        }
        const float each = spare / (float)growing;
        float shift = 0.0f;
        // A cell is moved by the growth of the cells before it, then widened itself. Adding to
        // `shift` after the move is what keeps the gaps between cells unchanged.
        for (int i = first; i < end; i++) {
            x[i] += shift;
            if ((growMask >> i) & 1u) {
                w[i] += each;
                shift += each;
            }
        }
    };
    for (int i = 0; i < n; i++) {
        // A minimum wider than the whole row is cut to the row, so such a cell fills a line by
        // itself instead of running past the edge.
        const float need = minWidths[i] < avail ? minWidths[i] : avail;
        // Testing `i > first` keeps a line from being closed while empty; the first cell of a line
        // is placed whatever its width.
        if (i > first && used + gap + need > avail) {
            closeLine(i);
            lines++;
            first = i;
            used = 0.0f;
        }
        x[i] = i == first ? 0.0f : used + gap;
        w[i] = need;
        line[i] = lines;
        used = x[i] + need;
    }
    closeLine(n);
    return lines + 1;
}

// Measures the cursor and the free width at the moment of the call, so it belongs where the row
// should start, after the previous row's last item. The minimums are used only during the call;
// what the cells need later is copied into `row`. At least one cell is expected, since cardRowCell
// falls back to index n - 1.
void cardRowBegin(CardRow& row, const float* minWidths, int n, unsigned growMask)
{
    row.n = n < CARD_ROW_MAX ? n : CARD_ROW_MAX;
    row.next = 0;
    row.left = ImGui::GetCursorPosX();
    cardRowLayout(minWidths, row.n, ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x, growMask, row.x,
                  row.w, row.line);
}

// Moves the cursor to the next cell and sets the width of the next item, so one call goes directly
// before each widget, in the order of the minimums given to cardRowBegin. A call past the end
// reuses the last cell's place.
void cardRowCell(CardRow& row)
{
    const int i = row.next < row.n ? row.next++ : row.n - 1;
    // The first cell of a line skips this and stays on the new line ImGui has already begun. For
    // the others SameLine only brings the cursor back up; the horizontal place is set right after
    // it.
    if (i > 0 && row.line[i] == row.line[i - 1])
        ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(row.left + row.x[i]);
    ImGui::SetNextItemWidth(row.w[i]);
}

// The column width is a lower bound, not a fixed size. Passing 0 leaves the width to the label and
// the readouts of the range.
float cardFitSlider(float columnWidth, const char* label, const char* fmt, float min, float max)
{
    return ImMax(columnWidth, KestaUI::jogFitWidthRange(label, fmt, min, max));
}

// Measures the whole list and not the current pick, so choosing a longer or shorter name doesn't
// shift the row. The arrow button, when shown, is a square as wide as a frame is high.
float cardFitCombo(float columnWidth, const char* const* names, int count, bool arrow)
{
    float widest = 0.0f;
    for (int i = 0; i < count; i++)
        widest = ImMax(widest, KestaUI::uiKeptTextSize(names[i]).x);
    const float need = widest + ImGui::GetStyle().FramePadding.x * 2.0f + (arrow ? ImGui::GetFrameHeight() : 0.0f);
    return ImMax(columnWidth, need);
}

// Column widths below are the grid's own; a cell is never narrower than
// its column less the spacing between cells.
static float col(float columnWidth) { return columnWidth - ImGui::GetStyle().ItemSpacing.x; }

// Refers to the last item submitted, so it has to follow its widget directly. The text goes
// through "%s" so that a percent sign in it isn't read as a format.
static void tooltip(const char* text)
{
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

// ---------------------------------------------------------------------------
// Tessellation, mirror, Mandala, Architect
// ---------------------------------------------------------------------------

void DrawCardGeometrySection(CardContext& c)
{
    LayerState& L = *c.L;
    // Read once, before the geometry combo can change it. The minimums, names and widgets of this
    // frame then agree with each other, and a new geometry shows its own controls from the next
    // frame.
    const int geom = L.geometryType;
    ImGui::Separator();
    // This colour and the group opened next are closed at the end of the function. An early return
    // in between would leave ImGui's stacks unbalanced.
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.55f, 0.36f, 0.96f, 0.4f));
    ImGui::BeginGroup();

    // Geometries 4 to 6 share the SCALE and DEPTH controls, but 4 has its own lattice table with
    // five entries where the others have four, so the count must be chosen along with the table.
    const bool logPolar = geom >= 4 && geom <= 6;
    const char* const* latticeNames = geom == 4 ? LATTICE_DROSTE : (logPolar ? LATTICE_LOGPOL : LATTICE_PLAIN);
    const int latticeCount = geom == 4 ? 5 : 4;

    // Row 1: tiles / scale, geometry, lattice, lattice parameter.
    CardRow row;
    {
        // One minimum per cell, in drawing order. The labels, formats and ranges repeat those of
        // the sliders below; if only one side is changed, a cell may become too narrow for its
        // text.
        const float mins[4] = {
            logPolar ? cardFitSlider(col(80), "SCALE", "%.2f:1", 1.05f, 20.0f)
                     : cardFitSlider(col(80), "TILES", "%.0fx", 1.0f, 126.0f),
            cardFitCombo(col(80), GEOMETRY_NAMES, 7, false), cardFitCombo(col(80), latticeNames, latticeCount, true),
            logPolar ? cardFitSlider(0, "DEPTH", "%.2f", 0.0f, 1.0f) : cardFitSlider(0, "PARAM", "%.2f", 0.1f, 3.0f)};
        // 0x9 has bits 0 and 3 set, which are the first and the last cell; the two combos between
        // them keep their fitted width.
        cardRowBegin(row, mins, 4, 0x9u); // the sliders take the spare width
    }
    cardRowCell(row);
    if (logPolar)
        JogSliderLog("SCALE", &L.tiles, 1.05f, 20.0f, "%.2f:1", RESET);
    else
        JogSliderLog("TILES", &L.tiles, 1.0f, 126.0f, "%.0fx", RESET);
    cardRowCell(row);
    cardNameCombo("##geom", &L.geometryType, GEOMETRY_NAMES, 7, -1.0f,
                  ImGuiComboFlags_NoArrowButton | ImGuiComboFlags_HeightLargest, "Euclid");
    cardRowCell(row);
    {
        const char* preview;
        // The preview must cope with a number left over from another geometry. The first two cases
        // fall back to their first name, while the plain lattices wrap around: 5 shows "Hex" and
        // -1 shows "Diamond". Adding 4 before the second modulo is needed because % keeps the sign
        // of a negative number. The field itself changes only when an entry is picked.
        if (geom == 4)
            preview = (L.latticeType >= 0 && L.latticeType < 5) ? latticeNames[L.latticeType] : "Escher";
        else if (logPolar)
            preview = (L.latticeType >= 0 && L.latticeType < 4) ? latticeNames[L.latticeType] : "Full";
        else
            preview = latticeNames[((L.latticeType % 4) + 4) % 4];
        if (ImGui::BeginCombo("##lattice", preview, 0)) {
            for (int i = 0; i < latticeCount; i++)
                if (ImGui::Selectable(latticeNames[i], L.latticeType == i))
                    cardSetInt(&L.latticeType, i);
            ImGui::EndCombo();
        }
        if (geom == 6)
            tooltip("Full:    tile both axes -- rectangular grid of panels.\n"
                    "Radial:  tile vertical only -- stripes extend infinitely left-right.\n"
                    "Angular: tile horizontal only -- panel stacks vertically.\n"
                    "Shear:   diagonal coupling between radial and angular axes.");
    }
    cardRowCell(row);
    if (logPolar) {
        JogSlider("DEPTH", &L.latticeParam, 0.0f, 1.0f, "%.2f", RESET);
        if (geom == 6)
            tooltip("DEPTH -- radial phase offset.\nShifts which part of the pattern's zoom octave\n"
                    "fills the panel vertically.\nUse layer ROT to spin the circular output.");
    } else {
        JogSlider("PARAM", &L.latticeParam, 0.1f, 3.0f, "%.2f", RESET);
    }

    // Row 2: mirrors, symmetry, perturbation / twist, spin / angular scale, flip.
    {
        // cardFitCombo takes a plain array of strings, so the names are pulled out of the value
        // and name pairs first.
        const char* symNames[12];
        for (int i = 0; i < 12; i++)
            symNames[i] = SYMMETRIES[i].name;
        // Geometry 5 satisfies both conditions and gets TWIST as well as ASCALE; 4 gets only TWIST
        // and 6 only ASCALE. The widgets below repeat these tests and must stay in step with the
        // minimums.
        const bool twist = geom == 4 || geom == 5, angular = geom == 5 || geom == 6;
        const float mins[5] = {cardFitSlider(col(70), "MIRR", "%.0f", 1.0f, 126.0f),
                               cardFitCombo(col(80), symNames, 12, false),
                               twist ? cardFitSlider(col(70), "TWIST", "%.0f", 0.0f, 8.0f)
                                     : cardFitSlider(col(70), "PERTURB", "%.2f", 0.0f, 1.0f),
                               angular ? cardFitSlider(col(70), "ASCALE", "%.2f", 0.1f, 8.0f)
                                       : cardFitSlider(col(70), "SPIN", "%.2f", 0.0f, 0.2f),
                               cardFitCombo(0, FLIP_NAMES, 5, true)};
        // 0xD sets bits 0, 2 and 3. If the flip combo wraps onto a line by itself it still fills
        // that line, as no growing cell shares it.
        cardRowBegin(row, mins, 5, 0xDu); // the sliders take the spare width
    }
    cardRowCell(row);
    JogSliderLog("MIRR", &L.mirrors, 1.0f, 126.0f, "%.0f", RESET);
    cardRowCell(row);
    {
        // Stays in place when no entry has the stored value, for example 1 or 5; the list then
        // marks nothing as selected.
        const char* preview = "Kaleido";
        for (const SymmetryName& s : SYMMETRIES)
            if (s.value == L.symmetryType)
                preview = s.name;
        if (ImGui::BeginCombo("##sym", preview, ImGuiComboFlags_NoArrowButton | ImGuiComboFlags_HeightLargest)) {
            for (const SymmetryName& s : SYMMETRIES)
                if (ImGui::Selectable(s.name, s.value == L.symmetryType))
                    cardSetInt(&L.symmetryType, s.value);
            ImGui::EndCombo();
        }
    }
    cardRowCell(row);
    if (geom == 4 || geom == 5)
        JogSlider("TWIST", &L.perturbation, 0.0f, 8.0f, "%.0f", RESET);
    else
        JogSlider("PERTURB", &L.perturbation, 0.0f, 1.0f, "%.2f", RESET);
    cardRowCell(row);
    if (geom == 5 || geom == 6) {
        JogSlider("ASCALE", &L.lpAngularScale, 0.1f, 8.0f, "%.2f", RESET);
        if (geom == 6)
            tooltip("ASCALE -- angular scale.\nControls how many full angle sweeps fit across\n"
                    "the horizontal screen width.\n1.0 = one full rotation per panel width.\n"
                    "Higher values = more angular repeats per panel.");
        else
            tooltip("ASCALE -- angular repeats per 2*PI revolution.\n1.0 = one full rotation per "
                    "vertical strip.\nHigher values = more angular repeats per octave.");
    } else {
        JogSlider("SPIN", &L.mirrorSpin, 0.0f, 0.2f, "%.2f", RESET);
    }
    cardRowCell(row);
    {
        // The combo works on a copy, so the field changes only through cardSetInt, and a number
        // outside the table is shown as "--" without being overwritten.
        int pick = (L.mirrorFlip >= 0 && L.mirrorFlip < 5) ? L.mirrorFlip : 0;
        if (ImGui::Combo("##flip", &pick, FLIP_NAMES, 5))
            cardSetInt(&L.mirrorFlip, pick);
    }

    // Mandala row (Mandala and Architect symmetries).
    if (L.symmetryType == 9 || L.symmetryType == 13) {
        // SIDES is measured with the word "Circle" because its readout is text made by hand, not a
        // formatted number.
        const float mins[4] = {cardFitSlider(col(80), "ORBIT##mandala", "%.2f", 0.2f, 2.0f),
                               cardFitSlider(col(80), "SAT.R", "%.2f", 0.1f, 3.0f),
                               cardFitSlider(col(80), "DEPTH##mandala", "%.2f", 1.0f, 4.0f),
                               cardFitSlider(0, "SIDES##mandala", "Circle", 0.0f, 8.0f)};
        cardRowBegin(row, mins, 4, 0xFu);
        cardRowCell(row);
        JogSlider("ORBIT##mandala", &L.mandalaOrbit, 0.2f, 2.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("SAT.R", &L.mandalaSatR, 0.1f, 3.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("DEPTH##mandala", &L.mandalaDepth, 1.0f, 4.0f, "%.2f", RESET);
        cardRowCell(row);
        // The finished text is passed where the slider expects a format. It is built before the
        // slider runs, so it shows the value from before this frame's drag.
        char sides[16];
        int n = (int)L.mandalaSides;
        if (n <= 2)
            snprintf(sides, sizeof(sides), "Circle");
        else
            snprintf(sides, sizeof(sides), "%d-gon", n);
        if (JogSlider("SIDES##mandala", &L.mandalaSides, 0.0f, 8.0f, sides, RESET)) {
            float v = L.mandalaSides;
            // Snaps the dragged value to 0 or to whole numbers from 3 up, since one or two sides
            // make no polygon. 1.4 becomes 0, 2.0 becomes 3, 3.5 becomes 4 and 4.6 becomes 5.
            L.mandalaSides = v < 1.5f ? 0.0f : (v < 3.5f ? 3.0f : std::floor(v + 0.5f));
        }
    }

    // Architect rows.
    if (L.symmetryType == 13) {
        const float mins[3] = {cardFitSlider(col(107), "BLEED", "%.2f", -5.0f, 5.0f),
                               cardFitSlider(col(107), "COUPLE", "%.2f", 0.0f, 1.0f),
                               cardFitSlider(0, "VARY", "%.2f", 0.0f, 1.0f)};
        cardRowBegin(row, mins, 3, 0x7u);
        cardRowCell(row);
        JogSlider("BLEED", &L.archBleed, -5.0f, 5.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("COUPLE", &L.archCouple, 0.0f, 1.0f, "%.2f", RESET);
        cardRowCell(row);
        JogSlider("VARY", &L.archVary, 0.0f, 1.0f, "%.2f", RESET);
        // The same CardRow is used again once its three cells are placed; cardRowBegin restarts
        // the cell counter and measures from the new line.
        const float branchMins[2] = {cardFitSlider(col(160), "BRANCH", "%.2f", 0.0f, 1.0f),
                                     cardFitCombo(0, ARCH_MODES, 6, true)};
        cardRowBegin(row, branchMins, 2, 0x1u);
        cardRowCell(row);
        JogSlider("BRANCH", &L.archBranch, 0.0f, 1.0f, "%.2f", RESET);
        cardRowCell(row);
        // Clamps a copy for display, so a stored 9 shows as "Mirror" and stays 9 until another
        // mode is picked.
        int mode = L.archMode < 0 ? 0 : (L.archMode > 5 ? 5 : L.archMode);
        if (ImGui::Combo("##archMode", &mode, ARCH_MODES, 6))
            cardSetInt(&L.archMode, mode);
    }

    ImGui::EndGroup();
    ImGui::PopStyleColor();
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Transform row
// ---------------------------------------------------------------------------

void DrawCardTransformSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.96f, 0.62f, 0.04f, 0.4f));
    ImGui::BeginGroup();
    // Three equal cells, each wide enough for its label and value.
    CardRow row;
    {
        const float rotW = KestaUI::jogFitWidth("ROT", "360 deg");
        const float sizeW = cardFitSlider(0, "SIZE", "%.2f", 0.01f, 5.0f);
        const float ampW = cardFitSlider(0, "AMP", "%.2f", 0.0f, 3.0f);
        // Equal minimums with all three cells growing give equal widths while they share a line.
        // Three cells are reserved even for types that draw only two sliders, so ROT keeps its
        // width from one type to the next.
        const float widest = ImMax(rotW, ImMax(sizeW, ampW));
        const float mins[3] = {widest, widest, widest};
        cardRowBegin(row, mins, 3, 0x7u);
    }

    // These three lambdas each claim the next cell of the row when called, so the order of the
    // calls below is the order on screen. Each one reports to its cardDanceBase function only when
    // its slider has changed the value.
    auto rot = [&] {
        char text[16];
        // The field is in radians and 57.2958 is 180 divided by pi, so 1.5708 reads "90 deg". Only
        // the readout is converted; the slider moves the radians.
        snprintf(text, sizeof(text), "%.0f deg", L.rotation * 57.2958f);
        cardRowCell(row);
        if (JogSlider("ROT", &L.rotation, 0.0f, 6.28318f, text, RESET))
            cardDanceBaseRotation(layer);
    };
    auto size = [&] {
        cardRowCell(row);
        if (JogSlider("SIZE", &L.size, 0.01f, 5.0f, "%.2f", RESET))
            cardDanceBaseSize(layer);
    };
    auto amp = [&] {
        cardRowCell(row);
        if (JogSlider("AMP", &L.amp, 0.0f, 3.0f, "%.2f", RESET))
            cardDanceBaseAmp(layer);
    };

    // ROT comes first for all types. The next test relies on the order of the layer type enum: a
    // type inserted between LT_2D_SHAPE and LT_SINE is treated as a shape with SIZE but no AMP.
    rot();
    if (L.type >= LT_2D_SHAPE && L.type < LT_SINE) {
        size();
    } else if (L.type == LT_ROSE_CURVE || L.type == LT_VECTOR_FIELD) {
        size();
        amp();
    } else if (L.type == LT_DE_BRUIJN) {
        // De Bruijn sizes itself; the slider shows and keeps nothing.
        float unused = 0.0f;
        ImGui::BeginDisabled();
        cardRowCell(row);
        JogSlider("SIZE", &unused, 0.0f, 1.0f, "%.2f", RESET);
        ImGui::EndDisabled();
        amp();
    } else {
        amp();
        size();
    }
    ImGui::EndGroup();
    ImGui::PopStyleColor();
}

// ---------------------------------------------------------------------------
// Colour block
// ---------------------------------------------------------------------------

void layerSkinDialog(int layer)
{
    openPictureDialog(layer, SKIN_DIALOG_KEY, "Load Skin Texture", g_lastSkinSelection, g_lastSkinDir);
}

static void drawSkinRow(CardContext& c)
{
    LayerState& L = *c.L;
    // One line on a wide card; on a narrow one each item that no longer fits
    // starts the next line.
    const char* name = pathFileName(L.skinPath);
    char size[32];
    snprintf(size, sizeof(size), "(%dx%d)", L.skinWidth, L.skinHeight);
    // The width passed is that of the item about to be drawn. The first call measures from the
    // palette selector, which the colour section has drawn just before.
    sameLineOrWrap(ImGui::CalcTextSize(name).x);
    // A file name may contain percent signs, so it is passed as an argument and not as the format.
    ImGui::TextColored(ImVec4(0.6f, 0.4f, 1.0f, 1.0f), "%s", name);
    sameLineOrWrap(ImGui::CalcTextSize(size).x);
    ImGui::TextColored(GREY, "%s", size);
    sameLineOrWrap(smallButtonW("Replace##skin"));
    if (KestaUI::uiKeptSmallButton("Replace##skin"))
        layerSkinDialog(c.layer);
    sameLineOrWrap(smallButtonW("X##skin"));
    if (KestaUI::uiKeptSmallButton("X##skin")) {
        // Pushed before the cleanup, so the snapshot is taken while the layer still has its skin.
        pushUndoStateImmediate();
        layerSkinCleanup(c.layer);
    }
    // Placement sliders, wrap and filter, alpha: a row of their own whose
    // cells keep their labels whole and move down a line when they must.
    static const char* const WRAP[3] = {"Rpt", "Clp", "Mir"};
    static const char* const FILT[2] = {"Lin", "Pxl"};
    char rotText[16];
    // Turns the radians into degrees for the readout. The slider runs from minus pi to pi, which
    // is why the cell is measured with "-180 deg", the longest text it can show.
    snprintf(rotText, sizeof(rotText), "%.0f deg", L.skinRotation * 57.2958f);
    const float rowMins[7] = {cardFitSlider(50.0f, "Scale##sk", "%.2f", 0.1f, 10.0f),
                              cardFitSlider(50.0f, "X##skoff", "%.2f", -5.0f, 5.0f),
                              cardFitSlider(50.0f, "Y##skoff", "%.2f", -5.0f, 5.0f),
                              KestaUI::jogFitWidth("Rot##sk", "-180 deg"),
                              cardFitCombo(38.0f, WRAP, 3, false),
                              cardFitCombo(38.0f, FILT, 2, false),
                              cardFitSlider(60.0f, "A##skinA", "%.2f", 0.0f, 1.0f)};
    CardRow row;
    // 0xF marks the four placement sliders as growing. Wrap, filter and alpha keep their fitted
    // widths unless they end a line that holds none of those four.
    cardRowBegin(row, rowMins, 7, 0xFu);
    cardRowCell(row);
    JogSlider("Scale##sk", &L.skinScale, 0.1f, 10.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("X##skoff", &L.skinOffX, -5.0f, 5.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("Y##skoff", &L.skinOffY, -5.0f, 5.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("Rot##sk", &L.skinRotation, -3.14159f, 3.14159f, rotText, RESET);
    cardRowCell(row);
    // Wraps any stored number into 0 to 2 for the preview, negative ones included: -1 shows "Mir"
    // and 4 shows "Clp".
    if (ImGui::BeginCombo("##skwrap", WRAP[((L.skinWrap % 3) + 3) % 3], ImGuiComboFlags_NoArrowButton)) {
        for (int i = 0; i < 3; i++)
            if (ImGui::Selectable(WRAP[i], L.skinWrap == i))
                cardSetInt(&L.skinWrap, i);
        ImGui::EndCombo();
    }
    tooltip("Wrap: Repeat / Clamp / Mirror");
    cardRowCell(row);
    if (ImGui::BeginCombo("##skfilt", FILT[((L.skinFilter % 2) + 2) % 2], ImGuiComboFlags_NoArrowButton)) {
        for (int i = 0; i < 2; i++)
            if (ImGui::Selectable(FILT[i], L.skinFilter == i))
                cardSetInt(&L.skinFilter, i);
        ImGui::EndCombo();
    }
    tooltip("Filter: Linear (smooth) / Pixel (crisp)");
    cardRowCell(row);
    // Edits the same alpha field as A1 in the colour rows, so the opacity carries over when a skin
    // is loaded or removed.
    JogSlider("A##skinA", &L.alpha, 0.0f, 1.0f, "%.2f", RESET);
}

static void drawColourRows(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    if (L.fractalPalette > 0) {
        ImGui::SameLine();
        static const char* const MODES[3] = {"Norm", "Fill", "Span"};
        ImGui::SetNextItemWidth(45.0f);
        // A mode outside the table is previewed as "Norm", while the list compares the raw number
        // and so marks nothing.
        int shown = (L.paletteMode >= 0 && L.paletteMode < 3) ? L.paletteMode : 0;
        if (ImGui::BeginCombo("##palmode", MODES[shown], ImGuiComboFlags_NoArrowButton)) {
            for (int i = 0; i < 3; i++)
                if (ImGui::Selectable(MODES[i], L.paletteMode == i))
                    cardSetInt(&L.paletteMode, i);
            ImGui::EndCombo();
        }
        tooltip("Norm: respects Fill toggle\nFill: fills all space\nSpan: stretches palette across waves");
    }
    ImGui::SameLine();
    cardColorSwatch("##c1", &L.r, &L.g, &L.b);
    // The second colour and the mix appear when the gradient is on or when no palette is chosen;
    // with a palette and no gradient only the first swatch remains.
    if (L.useGradient || L.fractalPalette == 0) {
        ImGui::SameLine();
        cardColorSwatch("##c2", &L.r2, &L.g2, &L.b2);
        const float mixW = cardFitSlider(50.0f, "Mix", "%.2f", 0.0f, 1.0f);
        sameLineOrWrap(mixW);
        ImGui::SetNextItemWidth(mixW);
        JogSlider("Mix", &L.gradientMix, 0.0f, 1.0f, "%.2f", RESET);
    }
    // A1, A2 and "Soft" share the rest of the line; when too little is left
    // for the sliders to show their labels they start a new line.
    const float sp = ImGui::GetStyle().ItemSpacing.x;
    const float softW = checkboxWidth("Soft");
    const float fitA = cardFitSlider(0.0f, "A1", "%.2f", 0.0f, 1.0f);
    sameLineOrWrap(fitA * 2.0f + softW + 3.0f * sp);
    // The free width is read after the wrap decision, because a new line changes it. Soft and the
    // two gaps are taken off and the rest is halved: with 300 left, Soft 60 wide and a spacing of
    // 8, each slider gets (300 - 60 - 16) / 2 = 112. The fitted width is the lower limit.
    const float aw = ImMax(fitA, (ImGui::GetContentRegionAvail().x - softW - 2.0f * sp) * 0.5f);
    ImGui::SetNextItemWidth(aw);
    JogSlider("A1", &L.alpha, 0.0f, 1.0f, "%.2f", RESET);
    tooltip("Alpha start\nWith palette span: opacity at span beginning");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(aw);
    JogSlider("A2", &L.alpha2, 0.0f, 1.0f, "%.2f", RESET);
    tooltip("Alpha end\nWith palette span: opacity at span end\nEqual to A1 = uniform opacity");
    ImGui::SameLine();
    cardCheckbox("Soft", &L.alphaSoft);
    tooltip("Smooth alpha transition\nOFF: linear A1->A2\nON: gradual fade (smoothstep)");

    // The controls from here on act on a palette, so without one the rows end here.
    if (L.fractalPalette <= 0)
        return;
    // Palette span, cycle and direction on their own line, then the lock,
    // spiral and dither switches; what does not fit moves down a line.
    const char* spanText = keptReadout(layer, READOUT_SPAN, L.paletteSpan, "%.3f");
    const float rowMins[6] = {KestaUI::jogFitWidth("Span", spanText),
                              cardFitSlider(0.0f, "Cyc", "%.2f", -2.0f, 2.0f),
                              KestaUI::jogFitWidth("Rot", "360 deg"),
                              smallButtonW(ICON_LOCK "##protlk"),
                              checkboxWidth("Spi"),
                              checkboxWidth("Dith")};
    CardRow row;
    // Bits 0 to 2 are the three sliders; the lock and the two checkboxes stay at their natural
    // width when they share a line with one of them.
    cardRowBegin(row, rowMins, 6, 0x7u);
    cardRowCell(row);
    JogSliderLog("Span", &L.paletteSpan, 0.001f, 10000.0f, "%.3f", RESET);
    tooltip("Palette span\nSmall = rapid color change\nLarge = gradual gradient");
    cardRowCell(row);
    JogSlider("Cyc", &L.paletteCycle, -2.0f, 2.0f, "%.2f", RESET);
    tooltip("Cycle: animate palette\n0 = off, negative = reverse");
    cardRowCell(row);
    {
        // paletteRotate is stored in turns, and with the lock on the layer's rotation is added for
        // display. A stored 0.25 with the layer turned by half gives 0.75, shown as 270 degrees.
        const float lockTurn = L.paletteRotLock ? L.rotation / 6.28318f : 0.0f;
        float s = L.paletteRotate + lockTurn;
        float angle = (s - std::floor(s)) * 360.0f;
        const char* text = keptReadout(layer, READOUT_ROT, angle, "%.0f deg");
        // The angle is a temporary: the slider offers no "Control" for it.
        if (JogSlider("Rot", &angle, 0.0f, 360.0f, text, RESET)) {
            // Undoes the display step: degrees to turns, then the layer's share is taken off.
            // Dragging to 90 degrees with the layer turned by half gives 0.25 - 0.5 = -0.25, and
            // subtracting the floor brings it back into one turn as 0.75. For the same reason 360
            // is stored like 0.
            float x = angle / 360.0f - lockTurn;
            L.paletteRotate = x - std::floor(x);
        }
        tooltip(L.paletteSpiral ? "Spiral density\n0 = angular only\n360 = tight winding"
                                : "Span direction in degrees\n0 = default axis\n90 = perpendicular\n"
                                  "Match ROT value for alignment");
    }
    cardRowCell(row);
    {
        const bool on = L.paletteRotLock;
        int n = cardPushButtonColours(ImVec4(0, 0, 0, 0), ImVec4(0.3f, 0.3f, 0.3f, 0.4f),
                                      ImVec4(0.2f, 0.2f, 0.2f, 0.6f), on ? ImVec4(0.3f, 0.7f, 1.0f, 1.0f) : GREY);
        bool click = KestaUI::uiKeptSmallButton(on ? ICON_LOCK "##protlk" : ICON_LOCK_OPEN "##protlk");
        // Pops as many colours as cardPushButtonColours reported, so this line needn't change if
        // that helper pushes more or fewer.
        ImGui::PopStyleColor(n);
        if (click) {
            pushUndoStateImmediate();
            L.paletteRotLock = !L.paletteRotLock;
            float turn = L.rotation / 6.28318f;
            float x = L.paletteRotLock ? L.paletteRotate + turn : L.paletteRotate - turn;
            L.paletteRotate = x - std::floor(x);
            syncLayerToUBO(layer);
        }
        tooltip("Lock palette direction to layer rotation\nON: palette follows when you rotate the pattern");
    }
    cardRowCell(row);
    cardCheckbox("Spi", &L.paletteSpiral);
    tooltip("Spiral mode\nOFF: Rot = linear span direction\nON: Rot = radial spiral density");
    cardRowCell(row);
    cardCheckbox("Dith", &L.paletteDither);
    tooltip("Dither: reduces color banding");
}

void DrawCardColourSection(CardContext& c)
{
    LayerState& L = *c.L;
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.93f, 0.28f, 0.52f, 0.4f));
    ImGui::BeginGroup();
    // Decided before the picker runs and used both for the picker and for the choice of rows, so
    // the two agree within a frame. Image and text layers get the colour rows even when they have
    // a skin texture.
    const bool showsSkin = L.skinTexture != 0 && L.type != LT_IMAGE && L.type != LT_TEXT;

    // The picker writes the fields itself: put the old choice back, push, and
    // write the pick again, so the snapshot holds the state before the pick.
    const int oldPalette = L.fractalPalette;
    const bool oldGradient = L.useGradient;
    bool skinRequested = false;
    if (KestaUI::PaletteSelector("##pal", &L.fractalPalette, &L.useGradient, 70.0f, showsSkin, &skinRequested)) {
        const int newPalette = L.fractalPalette;
        const bool newGradient = L.useGradient;
        // Picking the entry that is already active changes nothing, so it leaves no undo step.
        if (newPalette != oldPalette || newGradient != oldGradient) {
            L.fractalPalette = oldPalette;
            L.useGradient = oldGradient;
            pushUndoStateImmediate();
            L.fractalPalette = newPalette;
            L.useGradient = newGradient;
            // Going from no palette to a palette starts in mode 2, "Span" in the mode list;
            // switching between palettes keeps the mode. It comes after the push, so the snapshot
            // still has the old mode.
            if (oldPalette == 0 && newPalette > 0)
                L.paletteMode = 2;
        }
    }
    if (skinRequested)
        layerSkinDialog(c.layer);

    if (showsSkin)
        drawSkinRow(c);
    else
        drawColourRows(c);
    ImGui::EndGroup();
    ImGui::PopStyleColor();
}

// ---------------------------------------------------------------------------
// Frequency bar
// ---------------------------------------------------------------------------

static ImGuiID s_freqEditingId = 0;
static char s_freqInputBuf[32];
// The bar last pressed and what the press may change (the frequency, or the
// home marker in the bar's lower half): a double-click puts them back before
// it opens the typed entry, as the jog sliders do.
static ImGuiID s_freqPressId = 0;
static float s_freqPressFreq = 0.0f, s_freqPressHome = 0.0f;

// Leaves the text buffer as it is, since the double-click that opens an entry fills it afresh.
void cardCloseEntries() { s_freqEditingId = 0; }

// Maps a frequency to its place on the bar, which spans 32 decades from 0.01 to 10^30 on a log
// scale. 1 Hz lies at (0 + 2) / 32 = 0.0625 and 10^14 in the middle. The lower limit keeps zero
// and negative numbers out of the logarithm; the upper end is open, so callers clamp the result.
static float freqToT(float f) { return (std::log10(std::fmax(f, 0.01f)) + 2.0f) / 32.0f; }
// The inverse of freqToT: 0 gives 0.01, 0.0625 gives 1 and 1 gives 10^30, which still fits in a
// float. The 32 and the 2 must match in both functions and in the fine drag below.
static float tToFreq(float t) { return std::pow(10.0f, 32.0f * t - 2.0f); }

// Tests from the largest unit down, so the first match wins. 2.5e9 becomes "10^9.4", 1234 becomes
// "1.2K" and 0.5 becomes "0.500 Hz".
void cardFormatFreq(char* out, size_t n, float f)
{
    if (f >= 1e9f)
        snprintf(out, n, "10^%.1f", std::log10(f));
    else if (f >= 1e6f)
        snprintf(out, n, "%.1fM", f / 1e6f);
    else if (f >= 1000.0f)
        snprintf(out, n, "%.1fK", f / 1000.0f);
    else if (f >= 1.0f)
        snprintf(out, n, "%.2f Hz", f);
    else
        snprintf(out, n, "%.3f Hz", f);
}

// Shifts the sine from -1..1 to 0..1 and scales it, so the result swings between base and base +
// amp. The callers' pairs give 25 to 45 and 140 to 255, which stay within a colour's alpha byte.
// The frequency is in radians per second: 4 means a cycle of about 1.6 seconds.
static ImU32 pulse(int base, float amp, float freq, float time)
{
    return (ImU32)(int)(base + (std::sin(freq * time) + 1.0f) * 0.5f * amp);
}

void DrawCardFrequencySection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    // A reference, so the buttons below write the layer's flag directly and later tests in this
    // function see the new state.
    bool& homeOn = layers[layer].homeEnabled;
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.1f, 0.73f, 0.5f, 0.4f));
    ImGui::BeginGroup();

    char valueText[32];
    cardFormatFreq(valueText, sizeof(valueText), L.freq);
    char path[PARAM_PATH_SIZE];
    // This path is the key under which the control slot, the lock and the MIDI binding of this
    // frequency are looked up below.
    paramPath(path, sizeof(path), layer, "FREQ");
    ControlSlot* slot = KestaUI::jogControllingSlot(path);
    const bool locked = g_lockedParams.find(std::string_view(path)) != g_lockedParams.end();
    // A controlling slot alone doesn't stop edits; it does so only while the control panel is
    // locked. The flag guards the drag, the typed value and the reset, while the other menu
    // entries stay usable.
    const bool blocked = locked || (slot && g_controlPanelLocked);
    const float T = (float)ImGui::GetTime();

    ImGui::PushID("freqslider");
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // Leaves 90 pixels for the three toggle buttons. The minimum of 20 also matters for the drag,
    // which divides by this width.
    const float w = ImMax(20.0f, ImGui::GetContentRegionAvail().x - 90.0f);
    // Taken inside the PushID above, so it equals the ID the invisible button gets from the same
    // label further down.
    const ImGuiID barId = ImGui::GetID("##freqslider");

    if (s_freqEditingId != 0 && s_freqEditingId == barId) {
        KestaUI::jogNoteTypedEntry();
        const ImGuiID inputId = ImGui::GetID("##freqinput");
        // Asks for focus for the next widget, so it has to come before the InputText, and stops
        // asking once the field is active.
        if (ImGui::GetActiveID() != inputId)
            ImGui::SetKeyboardFocusHere(0);
        ImGui::SetNextItemWidth(w);
        if (ImGui::InputText("##freqinput", s_freqInputBuf, sizeof(s_freqInputBuf),
                             ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
            // Checked again here because a lock may have been set since the entry was opened;
            // Enter still closes the entry. No undo push is needed, as the double-click made one
            // when it opened the field.
            if (!blocked) {
                // atof gives 0 for text that isn't a number, and the range test then rejects it.
                // The limits are the two ends of the bar; a value outside them leaves the
                // frequency as it was.
                double v = atof(s_freqInputBuf);
                if (v >= 0.01 && v <= 1e30) {
                    L.freq = (float)v;
                    if (L.freqLinked)
                        L.homeFreq = L.freq;
                    syncLayerToUBO(layer);
                }
            }
            s_freqEditingId = 0;
        }
        // A click elsewhere closes the entry and discards the text.
        if (s_freqEditingId != 0 && !ImGui::IsItemActive() && ImGui::IsMouseClicked(0) && !ImGui::IsItemHovered())
            s_freqEditingId = 0;
    } else {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float x = p0.x, y = p0.y;
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 18),
                          slot ? IM_COL32(15, 35, 20, 230) : IM_COL32(20, 20, 30, 230), 3.0f);
        dl->AddRect(ImVec2(x, y), ImVec2(x + w, y + 18),
                    slot ? IM_COL32(52, 211, 153, 200) : IM_COL32(26, 188, 128, 255), 3.0f, 0, 1.0f);
        const float ft = ImClamp(freqToT(L.freq), 0.0f, 1.0f);
        // Skips a fill narrower than half a pixel.
        if (ft * w > 0.5f)
            dl->AddRectFilled(ImVec2(x, y), ImVec2(x + ft * w, y + 18),
                              slot ? IM_COL32(52, 211, 153, 50) : IM_COL32(26, 188, 128, 50), 3.0f);
        // Only a slot whose sourceType is 0 gets the pulsing band between its two sweep limits.
        if (slot && slot->sourceType == 0) {
            float lo = ImClamp(freqToT(slot->sweepLow), 0.0f, 1.0f);
            float hi = ImClamp(freqToT(slot->sweepHigh), 0.0f, 1.0f);
            int a = (int)pulse(25, 20.0f, 4.0f, T);
            dl->AddRectFilled(ImVec2(x + lo * w, y), ImVec2(x + hi * w, y + 18), IM_COL32(52, 211, 153, a), 3.0f);
        }
        if (homeOn) {
            // The marker is drawn between y + 6 and y + 18, mostly in the lower half of the bar,
            // which is the part that drags it.
            float h = x + ImClamp(freqToT(L.homeFreq), 0.0f, 1.0f) * w;
            dl->AddCircleFilled(ImVec2(h, y + 14), 4.0f, IM_COL32(245, 158, 11, 230));
            dl->AddTriangleFilled(ImVec2(h, y + 6), ImVec2(h - 3, y + 11), ImVec2(h + 3, y + 11),
                                  IM_COL32(245, 158, 11, 230));
        }
        const float fx = x + ft * w;
        const ImVec2 dia[4] = {ImVec2(fx, y + 3), ImVec2(fx - 5, y + 9), ImVec2(fx, y + 15), ImVec2(fx + 5, y + 9)};
        dl->AddConvexPolyFilled(dia, 4, IM_COL32(26, 188, 128, 255));
        // Label and value on opaque backings over the handle, as on the jog
        // sliders; notches on the edges keep the handle's place visible.
        const float lw = ImGui::CalcTextSize("FREQ").x;
        dl->AddRectFilled(ImVec2(x + 2, y + 2), ImVec2(x + lw + 6, y + 16), JOG_TEXT_BACKING, 2.0f);
        dl->AddText(ImVec2(x + 4, y + 2), IM_COL32(180, 180, 200, 180), "FREQ");
        float r = w - 4.0f;
        if (slot) {
            // Moves the readout 12 pixels to the left to make room for the pulsing dot of a
            // controlled parameter.
            r -= 12.0f;
            int a = (int)pulse(140, 115.0f, 5.0f, T);
            dl->AddCircleFilled(ImVec2(x + r + 4, y + 9), 4.0f, IM_COL32(52, 211, 153, a));
        }
        const float vw = ImGui::CalcTextSize(valueText).x;
        const float vx = x + r - 4 - vw;
        dl->AddRectFilled(ImVec2(vx - 2, y + 2), ImVec2(vx + vw + 2, y + 16), JOG_TEXT_BACKING, 2.0f);
        dl->AddText(ImVec2(vx, y + 2), slot ? IM_COL32(52, 211, 153, 255) : IM_COL32(26, 188, 128, 255), valueText);
        // The limits come from the backings plus the handle's half width of 5: the label's backing
        // ends at lw + 6, hence 11, and the value's reaches 2 pixels past the text on both sides,
        // hence 7. Within them the backing covers part of the diamond, so the notches are drawn.
        if (fx < x + lw + 11 || (fx > vx - 7 && fx < vx + vw + 7)) {
            dl->AddTriangleFilled(ImVec2(fx - 3, y), ImVec2(fx + 3, y), ImVec2(fx, y + 3), IM_COL32(26, 188, 128, 255));
            dl->AddTriangleFilled(ImVec2(fx - 3, y + 18), ImVec2(fx + 3, y + 18), ImVec2(fx, y + 15),
                                  IM_COL32(26, 188, 128, 255));
        }

        // Drawing into the draw list doesn't move the cursor, so the button lands on the bar just
        // painted; it reserves the space and takes the mouse.
        ImGui::InvisibleButton("##freqslider", ImVec2(w, 18.0f));
        // These states are read before the popup, whose menu items would otherwise become the last
        // item that the queries refer to.
        const bool hovered = ImGui::IsItemHovered();
        const bool held = ImGui::IsItemActive();
        const bool activated = ImGui::IsItemActivated();
        const bool dbl = hovered && ImGui::IsMouseDoubleClicked(0);

        if (ImGui::BeginPopupContextItem("freq_context")) {
            if (ImGui::MenuItem("Reset to 5 Hz") && !blocked) {
                pushUndoStateImmediate();
                L.freq = 5.0f;
                if (L.freqLinked)
                    L.homeFreq = 5.0f;
                syncLayerToUBO(layer);
            }
            ImGui::Separator();
            // The entry is a switch: choosing it while this path is already the learning target
            // cancels learning, and otherwise the target moves here.
            const bool learning = g_midiLearnMode && g_midiLearnTarget == path;
            if (ImGui::MenuItem("MIDI Learn", nullptr, learning)) {
                if (learning) {
                    g_midiLearnMode = false;
                    g_midiLearnTarget.clear();
                } else {
                    g_midiLearnMode = true;
                    g_midiLearnTarget = path;
                }
            }
            auto cc = g_paramToMidiCC.find(std::string_view(path));
            if (cc != g_paramToMidiCC.end()) {
                ImGui::TextColored(GREY, "CC %d", cc->second);
                if (ImGui::MenuItem("Clear MIDI"))
                    clearMidiBinding(layer, "FREQ");
            }
            ImGui::Separator();
            if (slot) {
                if (ImGui::MenuItem("Remove Control")) {
                    pushUndoStateImmediate();
                    removeControlSlotByPath(path);
                    // Cleared so that nothing further down can use the slot just removed.
                    slot = nullptr;
                }
            } else if (ImGui::MenuItem("Control")) {
                pushUndoStateImmediate();
                addControlSlot(path, "FREQ", layer, &L.freq, 0.01f, 1e15f, true);
                // Without immediate start the new slot is looked up by its path and given speed 0;
                // the test covers the case where no slot is found.
                if (!g_controlImmediateStart)
                    if (ControlSlot* s = KestaUI::jogControllingSlot(path))
                        s->speed = 0.0f;
            }
            ImGui::Separator();
            if (ImGui::MenuItem(locked ? "Unlock" : "Lock", nullptr, locked))
                toggleParamLock(layer, "FREQ");
            ImGui::EndPopup();
        }

        // Pushes once, at the press, so a whole drag is a single undo step. The values saved here
        // are what a following double-click restores.
        if (activated && !blocked && !dbl) {
            pushUndoStateImmediate();
            s_freqPressId = barId;
            s_freqPressFreq = L.freq;
            s_freqPressHome = L.homeFreq;
        }
        if (dbl) {
            if (!blocked) {
                // A plain press moves the frequency to the mouse at once, so the first click of a
                // double-click has already changed it. The ID test makes sure the saved values
                // belong to this bar and not to another layer's.
                if (s_freqPressId == barId && (L.freq != s_freqPressFreq || L.homeFreq != s_freqPressHome)) {
                    L.freq = s_freqPressFreq;
                    L.homeFreq = s_freqPressHome;
                    syncLayerToUBO(layer);
                    cardDanceBaseFreq(layer);
                }
                pushUndoState();
                s_freqEditingId = barId;
                KestaUI::jogEntryText(s_freqInputBuf, sizeof(s_freqInputBuf), L.freq);
                KestaUI::jogNoteTypedEntry();
            }
        } else if (held && !blocked) {
            const ImGuiIO& io = ImGui::GetIO();
            float mx = (io.MousePos.x - x) / w;
            float my = io.MousePos.y - y;
            // The bar is 18 pixels high, so 9 is its middle. The target is chosen afresh each
            // frame from the mouse height, and while the two are linked the home marker can't be
            // dragged apart from the frequency.
            if (my > 9.0f && homeOn && !L.freqLinked) {
                L.homeFreq = tToFreq(ImClamp(mx, 0.0f, 1.0f));
            } else {
                if (io.KeyShift) {
                    // The fine drag is relative: it shifts the exponent by the mouse movement,
                    // scaled by fineControlAmount. With an amount of 0.1 and a bar 320 wide, 10
                    // pixels give 0.1 * 10 / 320 * 32 = 0.1 decade, a factor of about 1.26. The
                    // plain drag below jumps to the mouse position instead.
                    float lf = std::log10(std::fmax(L.freq, 0.01f)) + fineControlAmount * (io.MouseDelta.x / w) * 32.0f;
                    L.freq = std::pow(10.0f, ImClamp(lf, -2.0f, 30.0f));
                } else {
                    L.freq = tToFreq(ImClamp(mx, 0.0f, 1.0f));
                }
                if (L.freqLinked)
                    L.homeFreq = L.freq;
            }
            syncLayerToUBO(layer);
            cardDanceBaseFreq(layer);
        }
        if (hovered)
            ImGui::SetTooltip("%s", (homeOn && !L.freqLinked)
                                        ? "Drag=freq | Shift+drag=fine | Bottom half=home | Double-click=type value"
                                        : "Drag=freq | Shift+drag=fine | Double-click=type value");
    }
    ImGui::PopID();

    // Home, link, auto.
    struct Toggle {
        const char* label;
        ImVec4 on, onText;
        const char* tip;
    };
    static const Toggle TOGGLES[3] = {
        {ICON_HOUSE "##home", ImVec4(0.96f, 0.62f, 0.04f, 0.3f), ImVec4(0.96f, 0.62f, 0.04f, 1.0f),
         "Set home (where 1 Hz starts)"},
        {ICON_LINK "##link", ImVec4(0.1f, 0.73f, 0.5f, 0.3f), ImVec4(0.204f, 0.827f, 0.6f, 1.0f),
         "Link home+freq together"},
        {ICON_BOLT "##auto", ImVec4(0.55f, 0.36f, 0.96f, 0.3f), ImVec4(0.55f, 0.36f, 0.96f, 1.0f),
         "Auto-animate frequency"},
    };
    // Captured before the loop, so the colours show the state at the start of the toggles; a click
    // on Link that also turns home on shows on the home button in the next frame.
    const bool state[3] = {homeOn, L.freqLinked, L.autoFreq};
    for (int i = 0; i < 3; i++) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, state[i] ? TOGGLES[i].on : ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, state[i] ? TOGGLES[i].onText : GREY);
        bool click = KestaUI::uiKeptSmallButton(TOGGLES[i].label);
        ImGui::PopStyleColor(2);
        tooltip(TOGGLES[i].tip);
        if (!click)
            continue;
        // Comes before the changes below, so the snapshot holds the flags and the home frequency
        // as they were.
        pushUndoStateImmediate();
        if (i == 0) {
            // Turning home on places it at the current frequency; turning it off leaves homeFreq
            // as it is.
            if (!homeOn) {
                L.homeFreq = L.freq;
                syncLayerToUBO(layer);
            }
            homeOn = !homeOn;
        } else if (i == 1) {
            L.freqLinked = !L.freqLinked;
            // Linking needs a home to link to, so it turns home on and moves it to the frequency.
            // Unlinking leaves home on where it is.
            if (L.freqLinked) {
                homeOn = true;
                L.homeFreq = L.freq;
                syncLayerToUBO(layer);
            }
        } else {
            L.autoFreq = !L.autoFreq;
        }
    }
    ImGui::EndGroup();
    ImGui::PopStyleColor();
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Iteration
// ---------------------------------------------------------------------------

void DrawCardIterationSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int t = L.type;
    // The other layer types get no iteration row, not even the spacing.
    if (!(t == LT_MANDELBROT || t == LT_JULIA || t == LT_BURNING_SHIP || t == LT_ESCAPE_FRACTAL ||
          t == LT_FRACTAL_LAB || t == LT_IFS))
        return;
    char text[16];
    // Shortens large counts to fit the slider: 999 reads "999 cyc" and 1500 reads "1.5k". The text
    // shows the count from before this frame's drag.
    if (L.iter > 999)
        snprintf(text, sizeof(text), "%.1fk", L.iter / 1000.0f);
    else
        snprintf(text, sizeof(text), "%d cyc", L.iter);
    float copy = (float)L.iter;
    ImGui::SetNextItemWidth(-1.0f);
    // A copy of an integer field: no "Control" is offered for it.
    if (JogSlider("ITER", &copy, 16.0f, 16384.0f, text, RESET))
        L.iter = (int)copy;
    // Tested after the slider, so the warning follows this frame's value; it starts at 2001.
    if (L.iter > 2000)
        ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.2f, 1.0f), "High iter = slow");
    if (t == LT_MANDELBROT)
        ImGui::TextColored(ImVec4(0.5f, 0.7f, 1.0f, 0.6f), "deep zoom enabled");
    ImGui::Spacing();
}
