// Layer card: the fractal lab (type 26) and IFS (type 27) sections. The
// fractal lab builds its iteration from a power, folds before and after it,
// a rotation per iteration, Julia mode and a three-state Markov switch; the
// IFS edits two or three affine transforms and their variation, drawn by the
// fold shader or by the flame engine, whose accumulation a change clears.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "engines/flame.h"
#include "state/ubo.h"
#include "state/dance.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
static const ImVec4 LABEL(0.627f, 0.627f, 0.722f, 1.0f);
static const int NO_ARROW = ImGuiComboFlags_NoArrowButton;

// Shared by both Markov operation combos, so a new entry here shows up in S1 and S2 alike and the
// count of 8 must change in both calls.
static const char* const FL_OPERATIONS[8] = {"foldX", "foldY", "foldXY", "conj", "swap", "cube", "negX", "negY"};
// The index is stored in ifsVar, and the switch in DrawCardIfsSection tests it by number: 9 and 10
// are Julian and Juliascope, 12 Curl, 13 Rings2, 14 Fan2, 15 Ngon. Inserting a name earlier in the
// list would shift those sliders and the variation stored in the presets.
static const char* const IFS_VARIATIONS[17] = {"Linear", "Sinusoidal", "Spherical", "Swirl",  "Horseshoe",  "Polar",
                                               "Heart",  "Disc",       "Spiral",    "Julian", "Juliascope", "Bubble",
                                               "Curl",   "Rings2",     "Fan2",      "Ngon",   "Elliptic"};
static const char* const IFS_COLOUR_MODES[3] = {"Distance", "Stripe", "Trap"};

// ---------------------------------------------------------------------------
// Plain sliders (the library's own; no parameter path)
// ---------------------------------------------------------------------------

// The plain slider whose gesture has pushed its undo entry.
static ImGuiID s_plainGesture = 0;

// One undo entry per gesture: on the first frame of a gesture in which the
// value changes, while the field still holds the value from before.
void cardGestureUndo(bool changed)
{
    // Refers to the last item submitted, so this must be called right after the slider, before any
    // other widget.
    const ImGuiID id = ImGui::GetItemID();
    // The first changed frame of a drag finds another id here and pushes; later frames of the same
    // drag find their own id and do not.
    if (changed && s_plainGesture != id) {
        pushUndoStateImmediate();
        // A change that arrives while the item is not active has no gesture to remember, so 0 is
        // kept and the next change pushes its own entry.
        s_plainGesture = ImGui::IsItemActive() ? id : 0;
    }
    // Forgetting the slider when it is released lets a second drag of the same slider push a new
    // entry.
    if (ImGui::IsItemDeactivated() && s_plainGesture == id)
        s_plainGesture = 0;
}

bool cardPlainSliderInt(const char* id, int* field, int min, int max, const char* fmt)
{
    // The slider edits a copy, so the layer still holds the old value when cardGestureUndo saves
    // it.
    int copy = *field;
    // AlwaysClamp holds typed input to the range as well as dragging. The comparison drops edits
    // that end on the same value, so they cost no undo entry.
    bool changed = ImGui::SliderInt(id, &copy, min, max, fmt, ImGuiSliderFlags_AlwaysClamp) && copy != *field;
    cardGestureUndo(changed);
    if (changed)
        *field = copy;
    return changed;
}

bool cardPlainSliderFloat(const char* id, float* field, float min, float max, const char* fmt)
{
    // Same order as the int version: edit a copy, push the undo entry, then write the field.
    float copy = *field;
    bool changed = ImGui::SliderFloat(id, &copy, min, max, fmt, ImGuiSliderFlags_AlwaysClamp) && copy != *field;
    cardGestureUndo(changed);
    if (changed)
        *field = copy;
    return changed;
}

// ---------------------------------------------------------------------------
// Fractal lab (26)
// ---------------------------------------------------------------------------

struct FlPreset {
    const char* name;
    // The order must match the pointer array in cardApplyFractalLabPreset, which copies the flags
    // by position.
    uint8_t flags[8]; // pre |x| |y| conj swap, post |x| |y| conj swap
    float power;
};
// The table's position is also the button's index. For example, Ship takes |x| and |y| before the
// power of 2, and Buffalo adds |x| after it.
static const FlPreset FL_PRESETS[8] = {
    {"Mand", {0, 0, 0, 0, 0, 0, 0, 0}, 2.0f},    {"Ship", {1, 1, 0, 0, 0, 0, 0, 0}, 2.0f},
    {"Celtic", {0, 0, 0, 0, 1, 0, 0, 0}, 2.0f},  {"Buffalo", {1, 1, 0, 0, 1, 0, 0, 0}, 2.0f},
    {"Tricorn", {0, 0, 1, 0, 0, 0, 0, 0}, 2.0f}, {"Perp", {1, 0, 0, 0, 0, 0, 0, 0}, 2.0f},
    {"Heart", {1, 0, 0, 1, 0, 0, 0, 0}, 2.0f},   {"Cubic", {0, 0, 0, 0, 0, 0, 0, 0}, 3.0f},
};

struct MkvPreset {
    const char* name;
    // Two weights per state; the third is what is left of 1. Rare's state 0 has 0.95 and 0.04,
    // leaving 0.01. Each pair here sums to at most 1, which matters because the preset buttons
    // copy them without balancing.
    float w[6]; // 00 01 10 11 20 21
};
static const MkvPreset MKV_PRESETS[4] = {
    {"Rare", {0.95f, 0.04f, 0.8f, 0.15f, 0.8f, 0.1f}},
    {"Burst", {0.7f, 0.25f, 0.2f, 0.5f, 0.2f, 0.3f}},
    {"Chaos", {0.33f, 0.33f, 0.33f, 0.33f, 0.33f, 0.33f}},
    {"Ping", {0.6f, 0.4f, 0.0f, 0.0f, 1.0f, 0.0f}},
};

// Writes the eight fold flags and the power, sets the rotation to 0 and turns Julia mode off; the
// Julia constant and the Markov settings stay. An index outside 0 to 7 does nothing. It pushes no
// undo entry, so a caller that wants one must push it first, as the preset buttons do.
void cardApplyFractalLabPreset(LayerState& L, int preset)
{
    if (preset < 0 || preset >= 8)
        return;
    const FlPreset& p = FL_PRESETS[preset];
    // Pointers in the order of FlPreset's flags, so that one loop can copy them.
    uint8_t* flags[8] = {&L.flPreFoldX,  &L.flPreFoldY,  &L.flPreConj,  &L.flPreSwap,
                         &L.flPostFoldX, &L.flPostFoldY, &L.flPostConj, &L.flPostSwap};
    for (int i = 0; i < 8; i++)
        *flags[i] = p.flags[i];
    L.flPower = p.power;
    L.flRotation = 0.0f;
    L.flJuliaMode = 0;
}

// Keeps a row's two weights from summing above 1, so the remainder is not negative. The first
// weight wins: 0.7 and 0.5 become 0.7 and 0.3. It expects the first to be at most 1, which is its
// slider's upper limit.
void cardBalanceMarkovRow(float* first, float* second)
{
    if (*first < 0.0f)
        *first = 0.0f;
    if (*second < 0.0f)
        *second = 0.0f;
    if (*first + *second > 1.0f)
        *second = 1.0f - *first;
}

// A row's caption, then the row's first item at x offset `at` from the
// caption's left edge, or just after the caption when it is wider.
static void captionThenAt(const char* text, ImVec4 colour, float at)
{
    // Remembered before the caption is drawn, because the offset is counted from the caption's
    // left edge.
    const float x = ImGui::GetCursorPosX();
    KestaUI::uiKeptTextItem(text, colour);
    const float after = ImGui::GetItemRectSize().x + ImGui::GetStyle().ItemInnerSpacing.x;
    // Returns to the caption's line without spacing; the next line then sets the exact place. With
    // an offset of 42, a caption and gap of 24 put the item at 42, and one of 54 puts it at 54.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(x + (after > at ? after : at));
}

// A value's text kept per layer and place, formatted again only when the
// value changes (bit for bit, so a NaN is formatted once too).
static const char* keptValueText(int layer, int place, float v, const char* fmt, float scale)
{
    struct Kept {
        uint32_t bits;
        bool set;
        char text[16];
    };
    // Only the value's bits are compared, not the format or scale, so a place must always be used
    // with the same pair. Places 0 to 2 hold decay, gamma and bright, and 3 to 5 hold the
    // rotations.
    static Kept s_kept[MAX_LAYERS][8];
    // Serves a layer or place outside the table. It is formatted on every call, and its text lasts
    // only until the next such call.
    static Kept s_spare;
    Kept& k = (layer >= 0 && layer < MAX_LAYERS && place >= 0 && place < 8) ? s_kept[layer][place] : s_spare;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    // The set flag starts false, so a first value of 0, whose bits equal the zeroed storage, is
    // still formatted.
    if (!k.set || k.bits != bits || &k == &s_spare) {
        // The scale changes only the text: a rotation of 0.785 times 57.2958 is 44.98 and reads
        // "45 deg".
        snprintf(k.text, sizeof(k.text), fmt, v * scale);
        k.bits = bits;
        k.set = true;
    }
    return k.text;
}

// A title that wraps on a narrow card: measured once per font, drawn as one
// plain line while it fits (the same look as the wrapped text, without the
// wrapping pass).
static void wrappedTitle(const char* text)
{
    struct Measured {
        const char* text;
        const ImFont* font;
        float size;
        float width;
    };
    // Two places, one for each of the IFS section's titles. Entries are matched by the text's
    // address, so callers must pass string literals or other texts that stay in place unchanged.
    static Measured s_measured[2];
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    Measured* m = nullptr;
    for (Measured& e : s_measured)
        if (e.text == text && e.font == font && e.size == size)
            m = &e;
    if (!m) {
        // Reached when the text is new or the font changed. A text that already has a place reuses
        // it; otherwise the first place is taken if empty, else the second. The flame and fold
        // titles therefore never push each other out, but a third title would keep replacing the
        // second place.
        m = &s_measured[s_measured[0].text == text ? 0
                                                   : (s_measured[1].text == text ? 1 : (s_measured[0].text ? 1 : 0))];
        m->text = text;
        m->font = font;
        m->size = size;
        m->width = ImGui::CalcTextSize(text).x;
    }
    if (m->width <= ImGui::GetContentRegionAvail().x)
        ImGui::TextUnformatted(text);
    else
        ImGui::TextWrapped("%s", text);
}

// The IFS section's fitted widths: they follow only the texts, ranges, font
// and frame padding, so they are measured once for each of those.
struct IfsFits {
    // These first four fields are the key; the widths after them are valid only while all four
    // match the current state.
    const ImGuiContext* context;
    const ImFont* font;
    float fontSize;
    float framePadding;
    float points, decay, gamma, bright, colour, symmetry;
    // One entry per transform row, since each row's labels differ.
    float rot[3], scale[3], weight[3], tx[3], ty[3];
};

// Returns the kept widths, measuring again only when the key differs. The labels are not part of
// the key, so every call must pass the same ones.
static const IfsFits& ifsFits(const char* const* rotLabels, const char* const* scaleLabels,
                              const char* const* weightLabels, const char* const* txLabels, const char* const* tyLabels)
{
    // Starts zeroed, so its null context cannot match the current one and the first call measures.
    static IfsFits s_fits;
    IfsFits& f = s_fits;
    const ImGuiContext* context = ImGui::GetCurrentContext();
    const ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float pad = ImGui::GetStyle().FramePadding.x;
    if (f.context == context && f.font == font && f.fontSize == size && f.framePadding == pad)
        return f;
    f.context = context;
    f.font = font;
    f.fontSize = size;
    f.framePadding = pad;
    // The sample texts are the widest the ranges can give, such as "1000K pts" and "8x", so a
    // slider does not outgrow its cell as its value changes.
    f.points = cardFitSlider(0, "Points", "1000K pts", 1, 1000);
    f.decay = cardFitSlider(0, "Decay", "%.2f", 0.8f, 0.999f);
    f.gamma = cardFitSlider(0, "Gamma", "%.2f", 0.5f, 4.0f);
    f.bright = cardFitSlider(0, "Bright", "%.2f", 0.1f, 20.0f);
    f.colour = cardFitCombo(0, IFS_COLOUR_MODES, 3, false);
    f.symmetry = cardFitSlider(0, "Symmetry", "8x", 1, 8);
    // Measures all three rows even when only two transforms are in use, because the transform
    // count is not part of the key.
    for (int t = 0; t < 3; t++) {
        f.rot[t] = KestaUI::jogFitWidth(rotLabels[t], "360 deg");
        f.scale[t] = cardFitSlider(0, scaleLabels[t], "%.2f", 0.01f, 0.99f);
        f.weight[t] = cardFitSlider(0, weightLabels[t], "%.2f", 0.01f, 1.0f);
        f.tx[t] = cardFitSlider(0, txLabels[t], "%.2f", -2, 2);
        f.ty[t] = cardFitSlider(0, tyLabels[t], "%.2f", -2, 2);
    }
    return f;
}

// A slider over the whole remaining width. The text is formatted first, from the value before this
// frame's edit.
static void fullWidthJog(const char* label, float* v, float min, float max, const char* fmt)
{
    char text[16];
    KestaUI::jogFormatValue(text, sizeof(text), fmt, *v);
    ImGui::SetNextItemWidth(-1.0f);
    JogSlider(label, v, min, max, text, RESET);
}

void DrawCardFractalLabSection(CardContext& c)
{
    LayerState& L = *c.L;
    // The two colours tell folds before the power from folds after it, and are used again for the
    // Markov rows S1 and S2.
    const ImVec4 PRE(0.4f, 0.7f, 1.0f, 1.0f), POST(1.0f, 0.6f, 0.3f, 1.0f);

    fullWidthJog("POWER", &L.flPower, 1.0f, 8.0f, "%.2f");

    // Both fold rows use the offset 42, so their toggles line up although the captions differ in
    // width.
    captionThenAt("pre", LABEL, 42.0f);
    // The part after ## is not shown but keeps the ids apart; without it the pre and post toggles
    // of the same name would clash.
    cardToggle("|x|##pre", &L.flPreFoldX, PRE);
    ImGui::SameLine();
    cardToggle("|y|##pre", &L.flPreFoldY, PRE);
    ImGui::SameLine();
    cardToggle("conj##pre", &L.flPreConj, PRE);
    ImGui::SameLine();
    cardToggle("swap##pre", &L.flPreSwap, PRE);

    captionThenAt("post", LABEL, 42.0f);
    cardToggle("|x|##post", &L.flPostFoldX, POST);
    ImGui::SameLine();
    cardToggle("|y|##post", &L.flPostFoldY, POST);
    ImGui::SameLine();
    cardToggle("conj##post", &L.flPostConj, POST);
    ImGui::SameLine();
    cardToggle("swap##post", &L.flPostSwap, POST);

    fullWidthJog("ROT/ITER", &L.flRotation, -3.14159f, 3.14159f, "%.3f");

    cardToggle("Julia", &L.flJuliaMode, ImVec4(0.3f, 1.0f, 0.5f, 1.0f));
    // The constant is shown only in Julia mode. Turning the mode off hides the sliders and leaves
    // the two values in the layer.
    if (L.flJuliaMode) {
        fullWidthJog("C.re", &L.flJuliaReal, -2.0f, 2.0f, "%.4f");
        fullWidthJog("C.im", &L.flJuliaImag, -2.0f, 2.0f, "%.4f");
    }

    captionThenAt("presets", LABEL, 52.0f);
    // The cursor now stands where the first button goes, and the second line starts at the same
    // place.
    const float presetsAt = ImGui::GetCursorPosX();
    for (int i = 0; i < 8; i++) {
        // Without a SameLine call the fifth button falls to a new line, giving two lines of four.
        if (i == 4) // the second line of presets, under the first
            ImGui::SetCursorPosX(presetsAt);
        else if (i > 0)
            ImGui::SameLine();
        if (KestaUI::uiKeptSmallButton(FL_PRESETS[i].name)) {
            // Pushed before the preset overwrites the layer, so one undo brings back all the
            // fields it changes.
            pushUndoStateImmediate();
            cardApplyFractalLabPreset(L, i);
        }
    }

    ImGui::Spacing();
    cardToggle("Markov", &L.flMarkovEnabled, ImVec4(0.9f, 0.3f, 0.6f, 1.0f));
    if (L.flMarkovEnabled) {
        captionThenAt("S1", LABEL, 28.0f);
        cardModCombo("##mkvop1", &L.flMkvOp1, FL_OPERATIONS, 8, 70.0f, NO_ARROW);
        ImGui::SameLine();
        KestaUI::uiKeptTextItem("S2", LABEL);
        ImGui::SameLine();
        cardModCombo("##mkvop2", &L.flMkvOp2, FL_OPERATIONS, 8, 70.0f, NO_ARROW);

        // Each row ties a state's caption to the two weights it edits; the third weight has no
        // field and is only displayed.
        struct Row {
            const char* name;
            ImVec4 colour;
            const char *a, *b;
            float *first, *second;
        } rows[3] = {
            {"S0", ImVec4(0.5f, 0.7f, 0.5f, 1.0f), "##mkv00", "##mkv01", &L.flMkv00, &L.flMkv01},
            {"S1", PRE, "##mkv10", "##mkv11", &L.flMkv10, &L.flMkv11},
            {"S2", POST, "##mkv20", "##mkv21", &L.flMkv20, &L.flMkv21},
        };
        const float w = KestaUI::jogFitWidth("", "0.00");
        for (const Row& r : rows) {
            captionThenAt(r.name, r.colour, 22.0f);
            ImGui::SetNextItemWidth(w > 60.0f ? w : 60.0f);
            // The two results are joined in separate statements, so the second slider is drawn
            // even when the first has changed.
            bool changed = JogSlider(r.a, r.first, 0.0f, 1.0f, "%.2f", RESET);
            ImGui::SameLine();
            ImGui::SetNextItemWidth(w > 60.0f ? w : 60.0f);
            changed |= JogSlider(r.b, r.second, 0.0f, 1.0f, "%.2f", RESET);
            // Balanced only after an edit, so merely showing the card never alters stored weights.
            if (changed)
                cardBalanceMarkovRow(r.first, r.second);
            // Computed after balancing: 0.7 and 0.25 leave 0.05. Unedited weights may sum above 1,
            // and rounding can give a tiny negative, so the display stops at 0.
            float rest = 1.0f - *r.first - *r.second;
            ImGui::SameLine();
            ImGui::Text("%.2f", rest < 0.0f ? 0.0f : rest);
        }
        // Names the columns above: the first weight, the second, and the remainder shown as text.
        KestaUI::uiKeptTextItem("      cont  S1    S2", LABEL);
        for (int i = 0; i < 4; i++) {
            if (i)
                ImGui::SameLine();
            if (KestaUI::uiKeptSmallButton(MKV_PRESETS[i].name)) {
                pushUndoStateImmediate();
                // Same order as MkvPreset's weights, 00 to 21, because the copy goes by position.
                float* w6[6] = {&L.flMkv00, &L.flMkv01, &L.flMkv10, &L.flMkv11, &L.flMkv20, &L.flMkv21};
                for (int k = 0; k < 6; k++)
                    *w6[k] = MKV_PRESETS[i].w[k];
            }
        }
    }
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// IFS (27)
// ---------------------------------------------------------------------------

struct IfsPreset {
    const char* name;
    int numT, var;
    // The rotations are radians, the unit of ifsRot; only the slider's text turns them into
    // degrees.
    float rot[3], scl[3], tx[3], ty[3];
};
// Dragon has two transforms, so its third values are fillers that cardApplyIfsPreset does not
// copy. Its 0.785 is shown as 45 degrees.
static const IfsPreset IFS_PRESETS[4] = {
    {"Sierpinski", 3, 0, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0}, {-0.29f, -0.29f, 0.58f}},
    {"Fern", 3, 0, {0.05f, -0.7f, 0.7f}, {0.85f, 0.35f, 0.35f}, {0, -0.15f, 0.15f}, {0.8f, 0.4f, 0.2f}},
    {"Dragon", 2, 0, {0.785f, -0.785f, 0}, {0.707f, 0.707f, 0}, {-0.3f, 0.3f, 0}, {0, 0, 0}},
    {"Flame", 3, 3, {0.3f, 2.1f, 4.2f}, {0.6f, 0.5f, 0.55f}, {-0.4f, 0.3f, 0}, {0, 0.3f, -0.4f}},
};

// Sets the transform count, the variation and each used transform's rotation, scale and offset.
// Weights, colours, variation parameters and the flame switch stay as they are. An index outside 0
// to 3 does nothing. Undo, clearing the flame and the dance base are left to the caller.
void cardApplyIfsPreset(LayerState& L, int preset)
{
    if (preset < 0 || preset >= 4)
        return;
    const IfsPreset& p = IFS_PRESETS[preset];
    L.ifsNumT = p.numT;
    L.ifsVar = p.var;
    // Transforms past the preset's count keep their values.
    for (int t = 0; t < p.numT; t++) {
        L.ifsRot[t] = p.rot[t];
        L.ifsScl[t] = p.scl[t];
        L.ifsTx[t] = p.tx[t];
        L.ifsTy[t] = p.ty[t];
    }
}

void DrawCardIfsSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    // A change that restarts the flame's accumulation (only when drawing
    // the flame; the fold shader keeps nothing).
    auto clearFlame = [&] {
        // The flag is read when the lambda is called, so a mode switched by the checkbox below
        // counts for the later controls of the same frame.
        if (L.ifsFlame)
            g_flameNeedsClear = true;
    };

    // The title wraps on a narrow card rather than run off its edge.
    ImGui::PushStyleColor(ImGuiCol_Text, L.ifsFlame ? ImVec4(1.0f, 0.6f, 0.2f, 1.0f) : ImVec4(0.4f, 0.9f, 0.6f, 1.0f));
    wrappedTitle(L.ifsFlame ? "IFS TRANSFORMS [FLAME - GPU intensive]" : "IFS TRANSFORMS [FOLD]");
    ImGui::PopStyleColor();
    // Measured at the start of a line, where it is the card's full width; after a SameLine call it
    // would be only what is left of the line.
    const float W = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;

    // Sets the flag directly instead of calling clearFlame, which would skip it when the box has
    // just been switched off.
    if (cardCheckboxFlag("Flame Mode##ifsFlame", &L.ifsFlame))
        g_flameNeedsClear = true;
    cardTooltip("Flame: GPU chaos game with density accumulation.\nFold: lightweight fragment shader folding.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    if (cardPlainSliderInt("##ifsNT", &L.ifsNumT, 2, 3, "%d xfm"))
        clearFlame();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    if (cardModCombo("##ifsVar", &L.ifsVar, IFS_VARIATIONS, 17, 0.0f, NO_ARROW | ImGuiComboFlags_HeightLargest))
        clearFlame();

    // Variation parameters, each only for its variation.
    const float half = (W - spacing) * 0.5f;
    // The numbers are positions in IFS_VARIATIONS; a variation without parameters draws nothing
    // here.
    switch (L.ifsVar) {
    case 9:
    // Julian and Juliascope share one power field, so the value carries over between them.
    case 10:
        ImGui::SetNextItemWidth(-1.0f);
        if (cardPlainSliderInt("##ifsJPow", &L.ifsJPow, 2, 10, "power %d"))
            clearFlame();
        break;
    case 12:
        // The first slider of a pair takes half the width less the spacing, and the second, with
        // -1, takes whatever is left of the line.
        ImGui::SetNextItemWidth(half);
        if (cardPlainSliderFloat("##ifsCurlC1", &L.ifsCurlC1, -1.0f, 1.0f, "c1 %.2f"))
            clearFlame();
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        if (cardPlainSliderFloat("##ifsCurlC2", &L.ifsCurlC2, -1.0f, 1.0f, "c2 %.2f"))
            clearFlame();
        break;
    case 13:
        ImGui::SetNextItemWidth(-1.0f);
        if (cardPlainSliderFloat("##ifsR2Val", &L.ifsR2Val, 0.01f, 2.0f, "val %.3f"))
            clearFlame();
        break;
    case 14:
        ImGui::SetNextItemWidth(-1.0f);
        if (cardPlainSliderFloat("##ifsF2Size", &L.ifsF2Size, 0.01f, 2.0f, "size %.3f"))
            clearFlame();
        break;
    case 15:
        ImGui::SetNextItemWidth(half);
        if (cardPlainSliderInt("##ifsNgSides", &L.ifsNgSides, 3, 12, "sides %d"))
            clearFlame();
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        if (cardPlainSliderFloat("##ifsNgPower", &L.ifsNgPower, 0.1f, 5.0f, "power %.2f"))
            clearFlame();
        ImGui::SetNextItemWidth(half);
        if (cardPlainSliderFloat("##ifsNgCircle", &L.ifsNgCircle, 0.0f, 2.0f, "circle %.2f"))
            clearFlame();
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        if (cardPlainSliderFloat("##ifsNgCorners", &L.ifsNgCorners, 0.0f, 10.0f, "corners %.2f"))
            clearFlame();
        break;
    default: break;
    }

    // The transform rows' labels (the same texts as "Rot %d" and so on,
    // without formatting them every frame).
    static const char* const ROT[3] = {"Rot 0", "Rot 1", "Rot 2"};
    static const char* const SCALE[3] = {"Scale 0", "Scale 1", "Scale 2"};
    static const char* const WT[3] = {"Wt 0", "Wt 1", "Wt 2"};
    static const char* const TX[3] = {"Tx 0", "Tx 1", "Tx 2"};
    static const char* const TY[3] = {"Ty 0", "Ty 1", "Ty 2"};
    const IfsFits& fits = ifsFits(ROT, SCALE, WT, TX, TY);

    CardRow row;
    if (L.ifsFlame) {
        // Made before the sliders run, so the texts show the values from the start of the frame.
        // Each value has its own place in the kept texts.
        const char* decayText = keptValueText(layer, 0, L.ifsDecay, "%.2f", 1.0f);
        const char* gammaText = keptValueText(layer, 1, L.ifsGamma, "%.2f", 1.0f);
        const char* brightText = keptValueText(layer, 2, L.ifsBright, "%.2f", 1.0f);
        const float mins[4] = {ImMax(half, fits.points), fits.decay, ImMax(half, fits.gamma), fits.bright};
        // Mask 0xA marks cells 1 and 3, so Decay and Bright take the spare width, while Points and
        // Gamma keep the half width they ask for.
        cardRowBegin(row, mins, 4, 0xAu);
        cardRowCell(row);
        // None of the four sliders in this row requests a clear; changing them leaves the flame's
        // accumulation running.
        cardJogInt(layer, "Points", &L.ifsPtsK, 1.0f, 1000.0f, "%dK pts", false, false);
        cardRowCell(row);
        JogSlider("Decay", &L.ifsDecay, 0.8f, 0.999f, decayText, RESET);
        cardRowCell(row);
        JogSlider("Gamma", &L.ifsGamma, 0.5f, 4.0f, gammaText, RESET);
        cardRowCell(row);
        JogSlider("Bright", &L.ifsBright, 0.1f, 20.0f, brightText, RESET);
    } else {
        const float mins[2] = {ImMax(W * 0.55f - spacing, fits.colour), fits.symmetry};
        cardRowBegin(row, mins, 2, 0x2u);
        cardRowCell(row);
        // Colour mode and symmetry are offered only for the fold shader, in place of the flame's
        // four sliders.
        cardModCombo("##ifsCol", &L.ifsColMode, IFS_COLOUR_MODES, 3, 0.0f, NO_ARROW);
        cardRowCell(row);
        cardJogInt(layer, "Symmetry", &L.ifsSym, 1.0f, 8.0f, "%dx", false, false);
    }

    ImGui::Spacing();
    static const ImVec4 ROW_COLOURS[3] = {ImVec4(1.0f, 0.4f, 0.4f, 1.0f), ImVec4(0.4f, 0.8f, 1.0f, 1.0f),
                                          ImVec4(0.4f, 1.0f, 0.6f, 1.0f)};
    // A stored count above 3 would index past the arrays and labels. A count of 0 or less simply
    // draws no rows.
    const int rows = L.ifsNumT < 3 ? L.ifsNumT : 3; // the arrays hold three transforms
    for (int t = 0; t < rows; t++) {
        static const char* const COL[3] = {"##col0", "##col1", "##col2"};
        static const char* const NAME[3] = {"T0", "T1", "T2"};
        const char* rotLabel = ROT[t];
        const char* sclLabel = SCALE[t];
        const char* wtLabel = WT[t];
        const char* txLabel = TX[t];
        const char* tyLabel = TY[t];
        const char* colId = COL[t];
        // Places 3 to 5, after the three flame values. The field stays in radians: 2.1 is shown as
        // "120 deg".
        const char* deg = keptValueText(layer, 3 + t, L.ifsRot[t], "%.0f deg", 57.2958f);

        captionThenAt(NAME[t], ROW_COLOURS[t], 30.0f);
        // The group fixes the left edge behind the caption, so the Tx and Ty row starts under the
        // rotation slider and not under the caption.
        ImGui::BeginGroup();
        const float rowW = W - 30.0f;
        if (L.ifsFlame) {
            // A third of the width left after 60 for the caption and swatch: a card of 360 gives
            // 100 for rotation and scale and 60 for the weight, each raised to its fitted width if
            // that is larger.
            const float V = (W - 60.0f) / 3.0f;
            const float mins[4] = {ImMax(V, fits.rot[t]), ImMax(V, fits.scale[t]), ImMax(0.6f * V, fits.weight[t]),
                                   ImGui::GetFrameHeight()};
            // Mask 0x7 lets the three sliders take the spare width; the colour swatch stays as
            // wide as a frame is high.
            cardRowBegin(row, mins, 4, 0x7u);
            cardRowCell(row);
            if (JogSlider(rotLabel, &L.ifsRot[t], 0.0f, 6.2832f, deg, RESET))
                g_flameNeedsClear = true;
            cardRowCell(row);
            if (JogSlider(sclLabel, &L.ifsScl[t], 0.01f, 0.99f, "%.2f", RESET))
                g_flameNeedsClear = true;
            cardRowCell(row);
            // Weights and colours have controls only in flame mode, so this branch can set the
            // clear flag without testing the mode.
            if (JogSlider(wtLabel, &L.ifsW[t], 0.01f, 1.0f, "%.2f", RESET))
                g_flameNeedsClear = true;
            cardRowCell(row);
            if (cardColorSwatch(colId, &L.ifsCR[t], &L.ifsCG[t], &L.ifsCB[t]))
                g_flameNeedsClear = true;
        } else {
            const float mins[2] = {ImMax(0.5f * rowW - 4.0f - spacing, fits.rot[t]), fits.scale[t]};
            cardRowBegin(row, mins, 2, 0x2u);
            cardRowCell(row);
            JogSlider(rotLabel, &L.ifsRot[t], 0.0f, 6.2832f, deg, RESET);
            cardRowCell(row);
            JogSlider(sclLabel, &L.ifsScl[t], 0.01f, 0.99f, "%.2f", RESET);
        }
        {
            const float mins[2] = {ImMax(0.5f * rowW - 4.0f - spacing, fits.tx[t]), fits.ty[t]};
            cardRowBegin(row, mins, 2, 0x2u);
            cardRowCell(row);
            // This row is drawn in both modes, so it goes through clearFlame, which does nothing
            // for the fold shader.
            if (JogSlider(txLabel, &L.ifsTx[t], -2.0f, 2.0f, "%.2f", RESET))
                clearFlame();
            cardRowCell(row);
            if (JogSlider(tyLabel, &L.ifsTy[t], -2.0f, 2.0f, "%.2f", RESET))
                clearFlame();
        }
        ImGui::EndGroup();
    }

    ImGui::Spacing();
    captionThenAt("presets", ImVec4(0.5f, 0.5f, 0.5f, 1.0f), 50.0f);
    for (int i = 0; i < 4; i++) {
        // Measures the next button before drawing it, so the presets run on to another line when a
        // narrow card has no room.
        if (i > 0)
            cardSameLineOrWrap(cardSmallButtonWidth(IFS_PRESETS[i].name));
        if (KestaUI::uiKeptSmallButton(IFS_PRESETS[i].name)) {
            // The order matters: the undo entry needs the old values, so it comes before the
            // preset is applied.
            pushUndoStateImmediate();
            cardApplyIfsPreset(L, i);
            clearFlame();
            // While the layer dances, its base is captured again, after the preset is written so
            // that the capture gets the new values.
            if (L.dance)
                danceRecaptureBase(layer, L);
        }
    }
    ImGui::Spacing();
}
