// Layer card: the FX block every card ends with. Its header row counts the
// layer's six effect groups (tessellation, conformal map, overtones, per-cell
// warps, dance, creature), folds the block open or shut and carries Fill,
// Invert and the Offsets switch; open, it stacks five sub-sections. This file
// draws the header, the offsets, Fractal Tessellation with its transform
// chain and Spatial Transforms; the other sub-sections have files of their
// own (layer_card_fx_motion.cpp, layer_card_fx_creature.cpp).
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "state/ubo.h"
#include "state/dance.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/icons.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/sub_layer.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
// Each frame the block is drawn from the card's LayerState, and the widgets write straight back
// into its fields. DrawCardFxSection runs the header first, which may flip the fold flag, and goes
// on to the sub-sections only when that flag is set. Fill, Invert, the switches that enable an
// effect, the choice of conformal map and both resets follow their write with syncLayerToUBO for
// the layer. Both sub-sections drawn here share one shape: BeginSubLayer says whether to draw the
// body, and a reset it reports is carried out after the body. The per-cell warps come from a table
// whose row number is also the warp's bit in lfxEnabled.
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 FX_COLOUR(0.4f, 0.85f, 1.0f, 1.0f);
static const ImVec4 FT_COLOUR(0.6f, 0.9f, 0.4f, 1.0f);
static const ImVec4 SPATIAL_COLOUR(0.4f, 0.85f, 1.0f, 1.0f);
static const int NO_ARROW = ImGuiComboFlags_NoArrowButton;

#define ICON_TESSELLATION "\xef\x8b\x9c" // U+F2DC
#define ICON_SPATIAL "\xef\x82\xb2"      // U+F0B2

// The code below tests object types by their position in FT_OBJECT_NAMES: 0 is Field, 2 is Tile
// and 3 is Fuse. Reordering the names without changing those tests would attach the wrong controls
// to an object.
static const char* const FT_VIZ_NAMES[5] = {"Composite", "Location", "Direction", "Size", "Shape"};
static const char* const FT_OBJECT_NAMES[4] = {"Field", "Warp", "Tile", "Fuse"};
// Indexed by mobiusType, in step with MOBIUS_STRENGTH below: a map added or moved here needs its
// range at the same index there. Entry 0 must stay Off, because a map counts as active when its
// number is above 0.
static const char* const MOBIUS_NAMES[13] = {"Off",        "Inversion", "Spiral",  "Hyperbolic", "Parabolic",
                                             "Droste",     "Swirl",     "Fisheye", "Joukowsky",  "Exponential",
                                             "Sinusoidal", "Tangent",   "Power"};
// Range of STR##mob by map (index 0 stands for a damaged map number).
static const float MOBIUS_STRENGTH[13][2] = {{-100, 100}, {-100, 100}, {-50, 50},  {-20, 20}, {-50, 50},
                                             {-50, 50},   {-50, 50},   {-5, 30},   {-30, 30}, {-10, 10},
                                             {-30, 30},   {-20, 20},   {-0.9f, 50}};

// ---------------------------------------------------------------------------
// Counting the effect groups
// ---------------------------------------------------------------------------

static int perCellCount(int bits)
{
    int n = 0;
    // Looks at bits 0 to 6 only, one for each row of PER_CELL_ROWS, so stray higher bits are not
    // counted. For example 0x25 has bits 0, 2 and 5 set and gives 3.
    for (int b = 0; b < 7; b++)
        n += (bits >> b) & 1;
    return n;
}

// Gives 0 to 6. All per-cell warps together count as one group here, while drawSpatial counts them
// one by one: with Droste chosen and Sphere and Pinch ticked, this adds 2 to the header's total
// but the Spatial Transforms heading shows 3.
int cardFxActiveCount(const LayerState& L)
{
    return (L.ftEnabled ? 1 : 0) + (L.mobiusType > 0 ? 1 : 0) + (L.overtoneEnabled ? 1 : 0) +
           (L.lfxEnabled != 0 ? 1 : 0) + (L.dance ? 1 : 0) + (L.crEnabled ? 1 : 0);
}

// Appends the tags of the active groups in a fixed order. Each tag is exactly three characters
// with its trailing space, which the copy below relies on; a tag of another length would need both
// the copy and the room test changed.
void cardFxSummary(const LayerState& L, char* out, size_t n)
{
    if (!out || n == 0)
        return;
    // Terminated before the loop, so a layer with no active group, or a buffer too small for one
    // tag, yields an empty string.
    out[0] = '\0';
    const struct {
        bool on;
        const char* tag;
    } groups[6] = {{L.ftEnabled != 0, "FT "},  {L.mobiusType > 0, "Sp "}, {L.overtoneEnabled, "OT "},
                   {L.lfxEnabled != 0, "Wr "}, {L.dance != 0, "Da "},     {L.crEnabled != 0, "Cr "}};
    size_t len = 0;
    for (const auto& g : groups) {
        // A tag goes in whole or not at all, and one byte is kept for the terminator. With n = 8
        // the first two active tags fit (len 0, then 3), and a third is skipped because 6 + 3 >=
        // 8. All six need 19 bytes.
        if (!g.on || len + 3 >= n)
            continue;
        memcpy(out + len, g.tag, 3);
        len += 3;
        out[len] = '\0';
    }
}

// ---------------------------------------------------------------------------
// Small pieces
// ---------------------------------------------------------------------------

static void jogText(char* text, size_t n, const char* fmt, float v) { KestaUI::jogFormatValue(text, n, fmt, v); }

// A jog slider of the given width (-1: to the line's end) showing `text`.
static bool jog(const char* label, float* v, float min, float max, const char* text, float width)
{
    // ImGui applies this width to the next item only, so it has to be set right before the slider.
    ImGui::SetNextItemWidth(width);
    return JogSlider(label, v, min, max, text, RESET);
}

static bool fullJog(const char* label, float* v, float min, float max, const char* fmt)
{
    // The text is made from the value as it stands before the slider handles this frame's input,
    // so an edit shows up in the text on the next frame.
    char text[24];
    jogText(text, sizeof(text), fmt, *v);
    return jog(label, v, min, max, text, -1.0f);
}

// A conformal slider: its given width, or what its label and value need
// when more; on the line so far when it fits, else on the next.
static void mapJog(const char* label, float* v, float min, float max, const char* text, float width, bool first)
{
    const float fit = KestaUI::jogFitWidth(label, text);
    const float w = fit > width ? fit : width;
    // With `first` set the slider stays where the cursor already is, which after an ordinary item
    // is the start of a new line. That is how drawSpatial begins its second line of map sliders at
    // RADIUS.
    if (!first)
        cardSameLineOrWrap(w);
    jog(label, v, min, max, text, w);
}

// A caption, then the next item at x offset `at` from the caption's left
// edge (or just after the caption when it is wider).
static void captionAt(const char* text, ImVec4 colour, float at)
{
    // Read before the caption is drawn, since drawing it moves the cursor and the offset is
    // measured from the caption's left edge.
    const float x = ImGui::GetCursorPosX();
    ImGui::TextColored(colour, "%s", text);
    // With at = 42 and an inner spacing of 4, a caption 24 wide gives 28, so the next item starts
    // at 42; a caption 50 wide gives 54 and pushes the item there instead of being overlapped.
    const float after = ImGui::GetItemRectSize().x + ImGui::GetStyle().ItemInnerSpacing.x;
    // Returns to the caption's line first; without it the x position set next would apply to the
    // line below.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(x + (after > at ? after : at));
}

// Keeps the dance's stored base offset in step with a hand edit of OFF X or OFF Y. It copies from
// the layer, so it must run after the slider has written the new value. Only the edited axis is
// copied; the other base stays as it was.
static void moveDanceOffset(int layer, bool x)
{
    // The range test has to come first, because the two tests after it index layers and
    // g_danceState with the same number. A layer that is not dancing, or whose dance state is not
    // valid, has no base to move.
    if (layer < 0 || layer >= MAX_LAYERS || !layers[layer].dance || !g_danceState[layer].valid)
        return;
    if (x)
        g_danceState[layer].baseOffX = layers[layer].offX;
    else
        g_danceState[layer].baseOffY = layers[layer].offY;
}

// ---------------------------------------------------------------------------
// Header row and offsets
// ---------------------------------------------------------------------------

static void drawHeaderRow(CardContext& c)
{
    LayerState& L = *c.L;
    const int count = cardFxActiveCount(L);

    const char* chevron = L.fxOpen ? ICON_CHEVRON_DOWN "##fxtoggle" : ICON_CHEVRON_RIGHT "##fxtoggle";
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.4f, 0.85f, 1.0f, 0.2f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.4f, 0.85f, 1.0f, 0.3f));
    if (KestaUI::uiKeptSmallButton(chevron)) {
        // Called before the flip, so that the undo state is taken while fxOpen still has its old
        // value. The other handlers in this file keep the same order.
        pushUndoStateImmediate();
        L.fxOpen = !L.fxOpen;
    }
    // Must match the three colours pushed above, or the transparent button style would leak into
    // the widgets that follow.
    ImGui::PopStyleColor(3);

    ImGui::SameLine();
    if (count > 0) {
        ImGui::TextColored(FX_COLOUR, ICON_EFFECTS " FX (%d)", count);
        // The tags appear only while the block is folded, as a hint of what is active inside; once
        // open, the sub-section headings show it.
        if (!L.fxOpen) {
            char summary[128];
            cardFxSummary(L, summary, sizeof(summary));
            ImGui::SameLine();
            ImGui::TextColored(ImVec4(FX_COLOUR.x, FX_COLOUR.y, FX_COLOUR.z, 0.5f), "%s", summary);
        }
    } else {
        ImGui::TextColored(GREY, "%s", ICON_EFFECTS " FX");
    }

    // Fill, Invert and Offsets against the right edge (on a line of their
    // own when the title leaves no room).
    const ImGuiStyle& st = ImGui::GetStyle();
    const float labels = ImGui::CalcTextSize("Fill").x + ImGui::CalcTextSize("Invert").x +
                         ImGui::CalcTextSize("Offsets").x;
    // Works back from the right edge: the three label widths, a square box of frame height for
    // each, three item gaps and 12 pixels of slack. With a right edge of 400, labels of 110 in
    // total, a frame height of 20 and a spacing of 8, the group needs 206 and starts at 194.
    const float startX = ImGui::GetWindowContentRegionMax().x -
                         (labels + 3.0f * ImGui::GetFrameHeight() + 3.0f * st.ItemSpacing.x + 12.0f);
    ImGui::SameLine();
    // SameLine has put the cursor just after the title, so this compares the title's end with the
    // group's start. If the title ends at 240 and the group should start at 194, the group drops
    // to a new line, and the next test then moves it right to 194.
    if (ImGui::GetCursorPosX() > startX)
        ImGui::NewLine();
    // Only ever moves to the right. On a card so narrow that startX lies left of the line's start,
    // the checkboxes simply begin where the line does.
    if (ImGui::GetCursorPosX() < startX)
        ImGui::SetCursorPosX(startX);
    if (cardCheckbox("Fill", &L.fill))
        syncLayerToUBO(c.layer);
    ImGui::SameLine();
    if (cardCheckbox("Invert", &L.invert))
        syncLayerToUBO(c.layer);
    ImGui::SameLine();
    // Only decides whether the two offset sliders below are drawn; hiding them leaves offX and
    // offY as they are.
    cardCheckbox("Offsets", &L.showOffsets);

    if (L.showOffsets) {
        CardRow row;
        // One measurement serves both cells, since the two labels and their ranges are alike.
        const float w = cardFitSlider(0, "OFF X", "%.2f", -5.0f, 5.0f);
        const float mins[2] = {w, w};
        cardRowBegin(row, mins, 2, 0x3u);
        char text[16];
        cardRowCell(row);
        jogText(text, sizeof(text), "%.2f", L.offX);
        if (JogSlider("OFF X", &L.offX, -5.0f, 5.0f, text, RESET))
            moveDanceOffset(c.layer, true);
        cardRowCell(row);
        jogText(text, sizeof(text), "%.2f", L.offY);
        if (JogSlider("OFF Y", &L.offY, -5.0f, 5.0f, text, RESET))
            moveDanceOffset(c.layer, false);
    }
}

// ---------------------------------------------------------------------------
// Fractal Tessellation
// ---------------------------------------------------------------------------

static void drawTransformChain(LayerState& L)
{
    const ImVec4 CAPTION(0.5f, 0.5f, 0.5f, 1.0f);
    ImGui::Spacing();
    ImGui::TextColored(ImVec4(0.6f, 0.9f, 0.4f, 0.7f), "-- transform chain --");
    fullJog("POWER##ft", &L.flPower, 1.0f, 8.0f, "%.2f");

    const ImVec4 PRE(0.4f, 0.7f, 1.0f, 1.0f), POST(1.0f, 0.6f, 0.3f, 1.0f);
    captionAt("pre", CAPTION, 42.0f);
    // The pre and post toggles show the same words, so the ##ftp and ##ftq suffixes are what keep
    // their ImGui IDs apart. Without them a click on one could not be told from a click on its
    // twin.
    cardToggle("|x|##ftp", &L.flPreFoldX, PRE);
    ImGui::SameLine();
    cardToggle("|y|##ftp", &L.flPreFoldY, PRE);
    ImGui::SameLine();
    cardToggle("conj##ftp", &L.flPreConj, PRE);
    ImGui::SameLine();
    cardToggle("swap##ftp", &L.flPreSwap, PRE);
    captionAt("post", CAPTION, 42.0f);
    cardToggle("|x|##ftq", &L.flPostFoldX, POST);
    ImGui::SameLine();
    cardToggle("|y|##ftq", &L.flPostFoldY, POST);
    ImGui::SameLine();
    cardToggle("conj##ftq", &L.flPostConj, POST);
    ImGui::SameLine();
    cardToggle("swap##ftq", &L.flPostSwap, POST);

    // Half a turn either way, in radians. The value is shown in radians too, unlike PHASE in the
    // Spatial Transforms, which is converted to degrees for display.
    fullJog("ROT/ITER##ft", &L.flRotation, -3.14159f, 3.14159f, "%.3f");
    cardToggle("Julia##ft", &L.flJuliaMode, ImVec4(0.3f, 1.0f, 0.5f, 1.0f));
    if (L.flJuliaMode) {
        fullJog("C.re##ft", &L.flJuliaReal, -2.0f, 2.0f, "%.4f");
        fullJog("C.im##ft", &L.flJuliaImag, -2.0f, 2.0f, "%.4f");
    }
}

// Values under 0.5 count as no quantizing and get a word instead of a number, which for Tile is "8
// cells". So 0.4 reads "8 cells" on a Tile and "smooth" on the others, while 12.6 reads "13 cells"
// on a Tile and "13" elsewhere.
void cardFtQuantText(char* out, size_t n, int objectType, float q)
{
    const bool tile = objectType == 2;
    if (q < 0.5f)
        snprintf(out, n, "%s", tile ? "8 cells" : "smooth");
    else if (tile)
        snprintf(out, n, "%.0f cells", q);
    else
        snprintf(out, n, "%.0f", q);
}

void cardFuseMixText(char* out, size_t n, float mix)
{
    if (mix < 0.05f)
        snprintf(out, n, "filigree");
    else if (mix > 0.95f)
        snprintf(out, n, "objects");
    else
        snprintf(out, n, "%.0f%%", mix * 100.0f);
}

static void drawTessellation(CardContext& c)
{
    LayerState& L = *c.L;
    bool reset = false;
    // EndSubLayer is called only when this returned true, so a new early exit inside the body
    // would have to call it as well.
    if (BeginSubLayer(ICON_TESSELLATION " Fractal Tessellation", &L.fxTessellationOpen, L.ftEnabled ? 1 : 0, FT_COLOUR,
                      &reset)) {
        ImGui::PushStyleColor(ImGuiCol_CheckMark, FT_COLOUR);
        if (cardCheckboxFlag("FT##ftenable", &L.ftEnabled))
            syncLayerToUBO(c.layer);
        ImGui::PopStyleColor();

        // The view mode only means something for Field and Fuse objects.
        const bool dimViz = L.ftObjectType != 0 && L.ftObjectType != 3;
        cardSameLineOrWrap(100.0f);
        // Multiplies the current alpha instead of replacing it, so a card that is already faded
        // dims further: 1.0 becomes 0.35 and 0.5 becomes 0.175. This changes the look only; the
        // combo still takes input. Push and pop test the same constant, so they stay paired.
        if (dimViz)
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.35f);
        cardModCombo("##ftviz", &L.ftVizMode, FT_VIZ_NAMES, 5, 100.0f, NO_ARROW);
        if (dimViz)
            ImGui::PopStyleVar();
        cardSameLineOrWrap(80.0f);
        cardModCombo("##ftobj", &L.ftObjectType, FT_OBJECT_NAMES, 4, 80.0f, NO_ARROW);

        CardRow row;
        {
            // Measured with the text of the slider's top value on a Tile, so the cell does not
            // change width as the shown text grows or shrinks during a drag.
            const float mins[2] = {KestaUI::jogFitWidth("QUANT##ft", "64 cells"),
                                   cardFitSlider(0, "SCALE##ft", "%.2f", 0.1f, 10.0f)};
            cardRowBegin(row, mins, 2, 0x3u);
        }
        char text[24];
        cardFtQuantText(text, sizeof(text), L.ftObjectType, L.ftQuantize);
        cardRowCell(row);
        JogSlider("QUANT##ft", &L.ftQuantize, 0.0f, 64.0f, text, RESET);
        cardRowCell(row);
        // The buffer is shared with QUANT above and MIX below, so each text has to be written just
        // before its own slider and not earlier.
        jogText(text, sizeof(text), "%.2f", L.ftScale);
        JogSlider("SCALE##ft", &L.ftScale, 0.1f, 10.0f, text, RESET);

        if (L.ftObjectType == 3) {
            ImGui::Spacing();
            ImGui::TextColored(ImVec4(0.9f, 0.6f, 0.3f, 0.7f), "-- fuse controls --");
            fullJog("WIDTH##fuse", &L.fuseWidth, 0.05f, 2.0f, "%.2f");
            fullJog("CENTER##fuse", &L.fuseCenter, -2.0f, 2.0f, "%.2f");
            fullJog("OBJ SZ##fuse", &L.fuseObjSize, 0.0f, 2.0f, "%.2f");
            cardFuseMixText(text, sizeof(text), L.fuseMix);
            jog("MIX##fuse", &L.fuseMix, 0.0f, 1.0f, text, -1.0f);
        }
        // The fractal lab edits the same chain in its own section.
        if (L.type != LT_FRACTAL_LAB && L.ftEnabled)
            drawTransformChain(L);
        EndSubLayer();
    }
    // Tested outside the body, so a reset reported by the heading is carried out whether or not
    // the body was drawn.
    if (reset) {
        pushUndoStateImmediate();
        // Covers the switch, the object, the view and the two sliders beside them. The fuse values
        // and the transform chain keep their settings.
        L.ftEnabled = 0;
        L.ftQuantize = 0.0f;
        L.ftScale = 1.0f;
        L.ftObjectType = 0;
        L.ftVizMode = 0;
        syncLayerToUBO(c.layer);
    }
}

// ---------------------------------------------------------------------------
// Spatial Transforms
// ---------------------------------------------------------------------------

struct PerCellSlider {
    // Doubles as the slider's ImGui ID, so it must be unique among the rows. That is why Curl and
    // Glass have CurlScale and GlassScale instead of a shared name.
    const char* label;
    size_t offset; // of the float in LayerState
    float min, max;
    const char* tip; // null: none
};
struct PerCellRow {
    const char* checkbox;
    const char* tip;
    float start; // the first amount when ticked at exactly 0
    const char* name;
    // How many entries of s are in use, 2 or 3. Two-slider rows leave the last entry empty, and it
    // must not be drawn because it has no label.
    int sliders;
    // The first entry must be the warp's amount, since that is the field that receives `start`
    // when the warp is ticked.
    PerCellSlider s[3];
};
// Offsets instead of pointers let one constant table serve whichever layer is being drawn; fieldAt
// turns them back into fields.
#define LS(f) offsetof(LayerState, f)
// The row number is the bit number in lfxEnabled: Sphere is bit 0 (value 1), Twist bit 3 (value 8)
// and Ripple bit 6 (value 64). Reordering the rows would make an existing mask switch on other
// warps. A new row also needs the limit of 7 raised in perCellCount and drawPerCellRows.
static const PerCellRow PER_CELL_ROWS[7] = {
    {"##sph_on",
     "Poincare disk (+) / Inverse (-)\nBlack outside disk boundary",
     0.5f,
     "Sphere",
     2,
     {{"Sphere", LS(lfxSphere), -2, 2, nullptr},
      {"Depth", LS(lfxSphereDepth), 1, 20, "Hyperbolic compression\n1 = gentle, 20 = singularity"},
      {}}},
    {"##bar_on",
     "Fisheye (+) / Pincushion (-)\nCranked: looking through a marble",
     0.5f,
     "Barrel",
     2,
     {{"Barrel", LS(lfxBarrel), -20, 20, nullptr},
      {"Expo", LS(lfxBarrelExpo), 0.5f, 8, "Polynomial power\n0.5 = soft, 2 = standard, 8 = extreme"},
      {}}},
    {"##pnc_on",
     "Pull to center (+) / Push outward (-)\nCranked: space folds on itself",
     0.5f,
     "Pinch",
     2,
     {{"Pinch", LS(lfxPinch), -2, 2, nullptr}, {"Warp", LS(lfxPinchWarp), 0, 5, "Exaggeration / space folding"}, {}}},
    {"##twt_on",
     "Whirlpool rotation\nCranked: violent vortex",
     2.0f,
     "Twist",
     2,
     {{"Twist", LS(lfxTwist), -10, 10, nullptr},
      {"Tight", LS(lfxTwistTight), 0, 5, "Center tightness\n0 = uniform, 5 = tornado"},
      {}}},
    {"##curl_on",
     "Divergence-free swirl\nCranked: maelstrom",
     0.3f,
     "Curl",
     3,
     {{"Curl", LS(lfxCurl), 0, 2, nullptr},
      {"CurlScale", LS(lfxCurlScale), 0.5f, 20, "Noise frequency\nLow = broad, High = tight"},
      {"CurlChaos", LS(lfxCurlChaos), 0, 1, "Turbulent breakup"}}},
    {"##glass_on",
     "Organic noise displacement\nCranked: melting reality",
     0.3f,
     "Glass",
     3,
     {{"Glass", LS(lfxGlass), 0, 2, nullptr},
      {"GlassScale", LS(lfxGlassScale), 0.5f, 20, "Noise frequency\nLow = broad, High = fine"},
      {"GlassChaos", LS(lfxGlassChaos), 0, 1, "Turbulent breakup"}}},
    {"##rip_on",
     "Concentric rings from center\nCranked: shockwave",
     0.3f,
     "Ripple",
     3,
     {{"Ripple", LS(lfxRipple), 0, 2, nullptr},
      {"Rings", LS(lfxRippleRings), 1, 50, "Number of concentric rings"},
      {"RipChaos", LS(lfxRippleChaos), 0, 1, "Organic wobble"}}},
};
#undef LS

// The offset counts bytes, hence the step through char*. It must come from offsetof on a float
// member, because nothing here checks the type or the bounds.
static float* fieldAt(LayerState& L, size_t offset)
{
    return reinterpret_cast<float*>(reinterpret_cast<char*>(&L) + offset);
}

static void drawPerCellRows(CardContext& c)
{
    LayerState& L = *c.L;
    const float A = ImGui::GetContentRegionAvail().x;
    // Both sets of widths add up to A - 28, which leaves 28 pixels for the checkbox and the gaps.
    // With A = 300 the pair is 156 and 116 and the triple is 114, 96 and 62, each totalling 272. A
    // is read once, before the first checkbox takes part of its line.
    const float two[2] = {A * 0.6f - 24.0f, A - A * 0.6f - 4.0f};
    const float three[3] = {A * 0.38f, A * 0.32f, A - A * 0.38f - A * 0.32f - 28.0f};
    for (int r = 0; r < 7; r++) {
        const PerCellRow& row = PER_CELL_ROWS[r];
        const int bit = 1 << r;
        bool on = (L.lfxEnabled & bit) != 0;
        if (KestaUI::uiKeptCheckbox(row.checkbox, &on)) {
            // By now `on` holds the new state but the layer is still unchanged, so the undo state
            // is taken before the bit and the amount move.
            pushUndoStateImmediate();
            if (on) {
                L.lfxEnabled |= bit;
                float* amount = fieldAt(L, row.s[0].offset);
                // A warp ticked at zero would have no amount to work with, so it gets its starting
                // one: Twist at 0 starts at 2.0, but at -3 it stays at -3. Unticking leaves the
                // amount alone, so ticking again brings the former setting back.
                if (*amount == 0.0f)
                    *amount = row.start;
            } else {
                L.lfxEnabled &= ~bit;
            }
            syncLayerToUBO(c.layer);
        }
        cardTooltip(row.tip);
        ImGui::SameLine();
        // Reads the mask again after the click has been handled, so the sliders appear or vanish
        // in the same frame. A warp that is off shows just its name in grey.
        if (!(L.lfxEnabled & bit)) {
            ImGui::TextColored(GREY, "%s", row.name);
            continue;
        }
        const float* widths = row.sliders == 2 ? two : three;
        for (int k = 0; k < row.sliders; k++) {
            const PerCellSlider& s = row.s[k];
            float* v = fieldAt(L, s.offset);
            char text[16];
            jogText(text, sizeof(text), "%.2f", *v);
            if (k > 0)
                ImGui::SameLine();
            jog(s.label, v, s.min, s.max, text, widths[k]);
            if (s.tip)
                cardTooltip(s.tip);
        }
    }
}

// Numbers outside 1 to 12 fall back to the entry at index 0, so a damaged value never reads past
// the table: 7 (Fisheye) gives -5 to 30, while 15 gives -100 to 100. Both pointers are written
// without a check and must not be null.
void cardMobiusStrengthRange(int mobiusType, float* min, float* max)
{
    const int i = (mobiusType >= 1 && mobiusType <= 12) ? mobiusType : 0;
    *min = MOBIUS_STRENGTH[i][0];
    *max = MOBIUS_STRENGTH[i][1];
}

static void drawSpatial(CardContext& c)
{
    LayerState& L = *c.L;
    const int count = (L.mobiusType > 0 ? 1 : 0) + perCellCount(L.lfxEnabled);
    bool reset = false;
    if (BeginSubLayer(ICON_SPATIAL " Spatial Transforms", &L.fxSpatialOpen, count, SPATIAL_COLOUR, &reset)) {
        ImGui::TextColored(SPATIAL_COLOUR, "-- conformal --");
        if (cardModCombo("##mobtype", &L.mobiusType, MOBIUS_NAMES, 13, 100.0f,
                         ImGuiComboFlags_HeightLargest | NO_ARROW))
            syncLayerToUBO(c.layer);
        if (L.mobiusType > 0) {
            char text[24];
            float lo, hi;
            cardMobiusStrengthRange(L.mobiusType, &lo, &hi);
            jogText(text, sizeof(text), "%.2f", L.mobiusStrength);
            mapJog("STR##mob", &L.mobiusStrength, lo, hi, text, 90.0f, false);
            // The phase is stored in radians and shown in degrees (57.2958 is 180 / pi), so
            // 3.14159 reads "180 deg". The slider's top of 25.133 is about 8 pi, four full turns,
            // or 1440 degrees.
            snprintf(text, sizeof(text), "%.0f deg", L.mobiusPhase * 57.2958f);
            mapJog("PHASE##mob", &L.mobiusPhase, 0.0f, 25.133f, text, 100.0f, false);
            jogText(text, sizeof(text), "%.2f", L.mobiusSpeed);
            mapJog("SPEED##mob", &L.mobiusSpeed, -10.0f, 10.0f, text, 80.0f, false);
            cardTooltip("Animation speed\n0 = static\nNegative = reverse");

            jogText(text, sizeof(text), "%.2f", L.mobiusRadius);
            mapJog("RADIUS##mob", &L.mobiusRadius, 0.0f, 10.0f, text, 90.0f, true);
            cardTooltip("Influence radius\n0 = infinite (no limit)");
            jogText(text, sizeof(text), "%.2f", L.mobiusFalloff);
            mapJog("FALLOFF##mob", &L.mobiusFalloff, 0.1f, 5.0f, text, 90.0f, false);
            cardTooltip("Transition curve\n0.1 = sharp, 2+ = gradual");
            jogText(text, sizeof(text), "%.2f", L.mobiusCenterX);
            mapJog("CTR X##mob", &L.mobiusCenterX, -5.0f, 5.0f, text, 80.0f, false);
            jogText(text, sizeof(text), "%.2f", L.mobiusCenterY);
            mapJog("CTR Y##mob", &L.mobiusCenterY, -5.0f, 5.0f, text, 80.0f, false);
        }
        ImGui::Spacing();
        ImGui::TextColored(SPATIAL_COLOUR, "-- per-cell --");
        drawPerCellRows(c);
        EndSubLayer();
    }
    // Puts back neutral values, which are not all zero: falloff, Depth, Expo, the two noise scales
    // and Rings have slider minimums above 0, so a zero would lie outside their ranges. The seven
    // amounts do go to 0, so the next tick of a warp begins again at the table's `start`.
    if (reset) {
        pushUndoStateImmediate();
        L.mobiusType = 0;
        L.mobiusStrength = L.mobiusPhase = L.mobiusSpeed = 0.0f;
        L.mobiusCenterX = L.mobiusCenterY = L.mobiusRadius = 0.0f;
        L.mobiusFalloff = 1.0f;
        L.lfxEnabled = 0;
        L.lfxSphere = 0.0f;
        L.lfxSphereDepth = 3.0f;
        L.lfxBarrel = 0.0f;
        L.lfxBarrelExpo = 2.0f;
        L.lfxPinch = L.lfxPinchWarp = 0.0f;
        L.lfxTwist = L.lfxTwistTight = 0.0f;
        L.lfxCurl = 0.0f;
        L.lfxCurlScale = 3.0f;
        L.lfxCurlChaos = 0.0f;
        L.lfxGlass = 0.0f;
        L.lfxGlassScale = 3.0f;
        L.lfxGlassChaos = 0.0f;
        L.lfxRipple = 0.0f;
        L.lfxRippleRings = 10.0f;
        L.lfxRippleChaos = 0.0f;
        syncLayerToUBO(c.layer);
    }
}

// ---------------------------------------------------------------------------
// The block
// ---------------------------------------------------------------------------

void DrawCardFxSection(CardContext& c)
{
    ImGui::Spacing();
    drawHeaderRow(c);
    // Tested after the header has handled its click, so opening or folding takes effect in the
    // same frame.
    if (!c.L->fxOpen)
        return;
    ImGui::Spacing();
    drawTessellation(c);
    drawSpatial(c);
    DrawCardFxMotionSections(c);
    DrawCardFxCreatureSection(c);
}
