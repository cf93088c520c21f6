// Layer card: the physics section. Physics blends and the engine-drawn types
// (star field, lattices, galaxy, the 4D line engines, Sierpinski, the 4D
// attractor, the monkey tree) get a framed group with a coloured title, an
// optional hint, a grid of six sliders and the engine's own rows.
//
// The grid's labels, fields and ranges come from tables resolved by
// cardPhysicsSlot: the blend names the six physics parameters of ordinary
// types; the engine types keep their own fields and ranges and take the
// labels of LED, Rain and ASCII where those blends rename them.
#include <cstdio>

#include <imgui.h>

#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/shape_cache.h"

using KestaUI::JogSlider;
// Passed to each direct JogSlider call below; integer slots go through the cardJogInt helpers,
// which take no such argument.
static const float RESET = KestaUI::JOG_RESET_DEFAULT;

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

struct SlotName {
    // Null in the table's empty rows, which is how cardPhysicsSlot knows that a blend names no
    // parameters. Text after "##" is not displayed by ImGui but still counts for the widget's ID.
    const char* label;
    // Used only for types without a grid of their own. Of the engine types, just the star field's
    // range depends on the blend in every slot, and it comes from starFieldRange.
    float min, max;
};

// Labels and ranges of the six physics parameters by blend (ordinary types).
static const SlotName BLEND_SLOTS[18][6] = {
    {},
    {},
    {},
    /* 3 Shoal */
    {{"GRIP", 0, 1}, {"PERM", 0, 1}, {"REFRACT", 0, 5}, {"REFLECT", 0, 1}, {"DISP", 0, 10}, {"FADE", 0, 1}},
    /* 4 Fusion */
    {{"GRIP", 0, 1}, {"PERM", 0, 1}, {"STRENGTH", 0, 5}, {"REFLECT", 0, 1}, {"DISP", 0, 10}, {"FADE", 0, 1}},
    /* 5 Adjoint */
    {{"TENSION", 0, 1}, {"SHARP", 0, 1}, {"WARP", 0, 5}, {"ECHO", 0, 1}, {"DISP", 0, 10}, {"FADE", 0, 1}},
    /* 6 Caustics */
    {{"FOCUS", 0, 1}, {"DEPTH", 0, 1}, {"INTENS", 0, 5}, {"SHIMMER", 0, 1}, {"DISP", 0, 10}, {"FADE", 0, 1}},
    /* 7 Raymarch */
    {{"THICK", 0, 1}, {"IOR", 0, 1}, {"CAUSTIC", 0, 3}, {"FRESNEL", 0, 1}, {"PRISM", 0, 5}, {"TINT", 0, 1}},
    /* 8 Terrain */
    {{"HEIGHT", 0, 1}, {"ELEV", 0, 1}, {"LIGHT##terrain", 0, 1}, {"GLOSS", 0, 2}, {"AO", 0, 1}, {"SHADOW", 0, 1}},
    /* 9 Particle */
    {{"ORBIT", 0, 1}, {"DENSITY", 0, 1}, {"LENGTH", 0, 5}, {"THICK", 0, 1}, {"SCATTER", 0, 4}, {"BRIGHT", 0, 1}},
    /* 10 Smoke */
    {{"FLOW", 0, 1}, {"SCALE", 0, 2}, {"DETAIL", 0, 5}, {"WISP", 0, 1}, {"TURB", 0, 8}, {"BRIGHT", 0, 1}},
    /* 11 Glass */
    {{"CELLS", 0, 1}, {"MORTAR", 0, 1}, {"GLASS", 0, 1}, {"LEAD", 0, 1}, {"FACET", 0, 2}, {"BRIGHT", 0, 1}},
    /* 12 Diffract */
    {{"FILM", 0, 1}, {"LAYERS", 0, 1}, {"ANGLE", 0, 3}, {"WISP", 0, 1}, {"CHROMA", 0, 1}, {"BRIGHT", 0, 1}},
    {},
    {},
    /* 15 LED */
    {{"PITCH", 0, 1}, {"GATE", 0, 1}, {"BRIGHT", 0, 5}, {"RADIUS", 0, 1}, {"SOFT", 0, 10}, {"BLOOM", 0, 1}},
    /* 16 ASCII */
    {{"PITCH", 0, 1}, {"PERM", 0, 1}, {"REFRACT", 0, 5}, {"REFLECT", 0, 1}, {"DISP", 0, 10}, {"COLOR", 0, 1}},
    /* 17 Rain */
    {{"SCALE", 0, 1},
     {"AGITATE", 0, 5},
     {"REFRACT", 0.001f, 0.2f},
     {"SHARP", 0, 1},
     {"OCTAVES", 0, 1},
     {"GRAVITY", -4, 4}},
};

// The six physics parameters, slots 1..6 of every type without fields of its own.
static const size_t PHYSICS_FIELDS[6] = {offsetof(LayerState, friction),   offsetof(LayerState, threshold),
                                         offsetof(LayerState, refract),    offsetof(LayerState, reflect),
                                         offsetof(LayerState, dispersion), offsetof(LayerState, fade)};

// An engine type's own grid: labels, fields, which are integers, ranges.
struct EngineGrid {
    // The key engineGrid searches for, so the order of the rows is free. The sphere tunnel has no
    // row and is looked up as the laser lattice.
    int type;
    // The labels, fields, mask bits and ranges are matched by slot index, so moving a slot means
    // moving its entry in each of them.
    const char* label[6];
    // Byte offsets into LayerState, which fieldAt turns back into addresses. The offset carries no
    // type information.
    size_t field[6];
    // The bit must agree with the field's declared type, because drawGridRow chooses between an
    // int and a float pointer from it alone. 1u << 4 marks STEPS, stored in iter, and 3u marks the
    // first two slots.
    unsigned intMask; // bit k: slot k+1 is an int field
    // Starting values that cardPhysicsSlot may replace: all of them for the star field, and some
    // for slots 2 and 6 of the lattices and slot 6 of the galaxy.
    float min[6], max[6];
};
// Exists only while the table is being written and is undefined right after it.
#define LSO(f) offsetof(LayerState, f)
static const EngineGrid ENGINE_GRIDS[] = {
    {LT_STARFIELD,
     {"TWINKLE", "PARALLAX", "NEAR SIZE", "AUDIO BAND", "SHAPE", "BRIGHT"},
     {LSO(friction), LSO(threshold), LSO(refract), LSO(reflect), LSO(dispersion), LSO(fade)},
     0,
     {0, 0, 0, 0, 0, 0},
     {1, 1, 2, 1, 10, 1}},
    {LT_LASER_LATTICE,
     {"SPEED", "GLOW POW", "FOV", "DENSITY", "STEPS", "FADE"},
     {LSO(volSpeed), LSO(volGlowPow), LSO(volFOV), LSO(volFeatureN), LSO(iter), LSO(fade)},
     1u << 4,
     {0.1f, 0.5f, 0.1f, 0.01f, 20, 0},
     {5, 5, 10, 12, 200, 1}},
    {LT_GALAXY_LAYERS,
     {"SPEED", "GLOW POW", "FOV", "PETALS", "STEPS", "FADE"},
     {LSO(volSpeed), LSO(volGlowPow), LSO(volFOV), LSO(volFeatureN), LSO(iter), LSO(fade)},
     1u << 4,
     {0.1f, 0.5f, 0.1f, 0.01f, 20, 0},
     {5, 5, 10, 12, 200, 1}},
    {LT_LISSAJOUS_4D,
     {"FREQ X", "FREQ Y", "Z DEPTH", "W DEPTH", "DRIFT", "ROTATE"},
     {LSO(hyperFx), LSO(hyperFy), LSO(hyperZDepth), LSO(hyperWDepth), LSO(hyperDrift), LSO(hyperRotSpeed)},
     0,
     {1, 1, 0, 0, 0, -10},
     {500, 500, 1.5f, 1.5f, 5, 10}},
    {LT_MAURER_ROSE_4D,
     {"N", "D", "Z DEPTH", "W DEPTH", "DRIFT", "ROTATE"},
     {LSO(maurerN), LSO(maurerD), LSO(maurer4dZDepth), LSO(maurer4dWDepth), LSO(maurer4dDrift), LSO(maurer4dRotSpeed)},
     1u << 0,
     {1, 0, 0, 0, 0, -10},
     {100, 3600, 1.5f, 1.5f, 5, 10}},
    {LT_HARMONOGRAPH_4D,
     {"P1 FREQ", "P3 FREQ", "Z AMP", "W AMP", "DRIFT", "ROTATE"},
     {LSO(harmoFreq0), LSO(harmoFreq2), LSO(harmo4dZAmp), LSO(harmo4dWAmp), LSO(harmo4dDrift), LSO(harmo4dRotSpeed)},
     0,
     {0.01f, 0.01f, 0, 0, 0, -10},
     {50, 50, 2, 2, 5, 10}},
    {LT_SPIROLATTICE_4D,
     {"NZ", "NW", "Z DEPTH", "W DEPTH", "DRIFT", "ROTATE"},
     {LSO(spiro4dNz), LSO(spiro4dNw), LSO(spiro4dZDepth), LSO(spiro4dWDepth), LSO(spiro4dDrift), LSO(spiro4dRotSpeed)},
     3u,
     {1, 1, 0, 0, 0, -10},
     {20, 20, 1.5f, 1.5f, 5, 10}},
    {LT_GUILLOCHE_4D,
     {"MZ", "MW", "Z DEPTH", "W DEPTH", "DRIFT", "ROTATE"},
     {LSO(guillo4dMz), LSO(guillo4dMw), LSO(guillo4dZDepth), LSO(guillo4dWDepth), LSO(guillo4dDrift),
      LSO(guillo4dRotSpeed)},
     3u,
     {1, 1, 0, 0, 0, -10},
     {100, 100, 1.5f, 1.5f, 5, 10}},
};
#undef LSO

// Null means an ordinary type, whose slots are then named by the blend.
static const EngineGrid* engineGrid(int type)
{
    // The tunnel borrows the lattice row, so the row found carries LT_LASER_LATTICE as its type. A
    // test on g->type therefore covers both, while a test on the requested type must name both.
    if (type == LT_SPHERE_TUNNEL)
        type = LT_LASER_LATTICE;
    for (const EngineGrid& g : ENGINE_GRIDS)
        if (g.type == type)
            return &g;
    // Reached by any type without a row, including Sierpinski, the 4D attractor and the monkey
    // tree, which cardPhysicsSlot turns away before it searches.
    return nullptr;
}

// Star-field ranges by blend (slot 3 differs from the blends' own table).
static void starFieldRange(int blend, int slot, float* min, float* max)
{
    *min = 0.0f;
    // Relies on the caller having brought blend into 0..17 and slot into 0..5. Each case sets the
    // maximum, and the minimum stays 0 except in two slots under blend 17.
    switch (slot) {
    case 0: *max = 1.0f; break;
    // Follows the blends' own table where it goes past 1: 2 for blend 10 and 5 for blend 17.
    case 1: *max = blend == 10 ? 2.0f : (blend == 17 ? 5.0f : 1.0f); break;
    case 2:
        *max = blend == 12 ? 3.0f : blend == 15 ? 5.0f : blend == 17 ? 0.2f : 2.0f;
        // Keeps the same lower end above zero as the blend's own REFRACT entry, giving 0.001..0.2.
        if (blend == 17)
            *min = 0.001f;
        break;
    case 3: *max = blend == 8 ? 2.0f : 1.0f; break;
    case 4: {
        // Indexed directly by blend, so it needs one entry for each value 0..17. Blend 9 gives
        // 0..4 and blend 10 gives 0..8, while blends without a special range give 0..10.
        static const float BY_BLEND[18] = {10, 10, 10, 10, 10, 10, 10, 5, 1, 4, 8, 2, 1, 10, 10, 10, 10, 1};
        *max = BY_BLEND[blend];
        break;
    }
    default:
        // Blend 17 labels this slot GRAVITY, which is signed, so its range runs both ways from
        // zero.
        if (blend == 17)
            *min = -4.0f, *max = 4.0f;
        else
            *max = 1.0f;
        break;
    }
}

// An ordinary type takes label and range straight from the blend's row. An engine type starts from
// its own row and is then adjusted in order: lattice kernel, slot 6, star-field range, and finally
// the LED, Rain and ASCII labels, which win because they come last. Those labels leave field and
// range alone: under LED the harmonograph's first slot reads PITCH but still edits harmoFreq0 over
// 0.01..50. *out is written only when the result is true.
bool cardPhysicsSlot(int blend, int type, int kernel, int slot, CardPhysicsSlot* out)
{
    // The slot is checked before it indexes any table. The three types named here are drawn by
    // DrawCardEngineOwnSection instead of the grid.
    if (slot < 0 || slot > 5 || !out || type == LT_SIERPINSKI || type == LT_ATTRACTOR_4D || type == LT_MONKEY_TREE)
        return false;
    // Blend 0 has an empty row, so with a blend out of range an ordinary type gets no slot and an
    // engine type keeps its own labels. This also keeps the later lookups by blend inside their
    // tables.
    if (blend < 0 || blend > 17)
        blend = 0;
    const EngineGrid* g = engineGrid(type);
    if (!g) {
        // Ordinary type: the blend names the six physics parameters.
        const SlotName& s = BLEND_SLOTS[blend][slot];
        // Happens for blends 0, 1, 2, 13 and 14; drawGridRow then has nothing to lay out.
        if (!s.label)
            return false;
        *out = CardPhysicsSlot{s.label, PHYSICS_FIELDS[slot], false, false, s.min, s.max};
        return true;
    }
    CardPhysicsSlot r;
    r.label = g->label[slot];
    r.offset = g->field[slot];
    // With mask 3u, slots 0 and 1 give true and slot 2 gives false.
    r.isInt = (g->intMask >> slot) & 1u;
    // Testing the row's type includes the sphere tunnel, which uses the lattice row. The other
    // integer slots are rounded.
    r.truncate = (g->type == LT_LASER_LATTICE || g->type == LT_GALAXY_LAYERS) && slot == 4; // STEPS: truncated
    r.min = g->min[slot];
    r.max = g->max[slot];
    const bool lattice = type == LT_LASER_LATTICE || type == LT_SPHERE_TUNNEL;
    // GLOW POW is 0.5..5 for most kernels. Kernel 1 turns it into CHAOS over 0..5, and kernel 3
    // keeps the label but widens the range to 0.5..12.
    if (lattice && slot == 1) {
        if (kernel == 1)
            r.label = "CHAOS", r.min = 0.0f;
        else if (kernel == 3)
            r.max = 12.0f;
    }
    if ((lattice || type == LT_GALAXY_LAYERS) && slot == 5) {
        // The blend's own slot-6 label; FADE where it names none.
        const SlotName& s = BLEND_SLOTS[blend][5];
        // Blend 8 gives SHADOW here and blend 0 gives FADE; the field edited is fade in both
        // cases.
        r.label = s.label ? s.label : "FADE";
        // GRAVITY needs negative values, which the row's own 0..1 would not allow.
        if (blend == 17)
            r.min = -4.0f, r.max = 4.0f;
    }
    // Replaces both ends of the range taken from the row, so changing the star field's min and max
    // in ENGINE_GRIDS has no effect; starFieldRange is the place to edit.
    if (type == LT_STARFIELD)
        starFieldRange(blend, slot, &r.min, &r.max);
    // LED and Rain rename all six slots, ASCII the first and the last.
    if (blend == 15 || blend == 17 || (blend == 16 && (slot == 0 || slot == 5)))
        r.label = BLEND_SLOTS[blend][slot].label;
    *out = r;
    return true;
}

// Titles of the engine types and of the families that have one.
struct TypeTitle {
    // Points to a string literal, so it can be handed on without a copy.
    const char* title;
    // Title colour and frame colour. A blend can replace either one separately, as
    // cardPhysicsTitle does for blends 5 to 7.
    ImVec4 colour, border;
};
static const ImVec4 AMBER(0.961f, 0.62f, 0.043f, 1.0f);
static const ImVec4 VIOLET_BORDER(0.6f, 0.3f, 0.8f, 0.5f);

// Gives the look a type has when the blend does not impose its own. Types without a case get the
// general optics title, since an ordinary type can reach this section through its blend.
static TypeTitle typeTitle(int type, int kernel)
{
    // Kept in the order of the volKernel values, the same order as VOL_KERNELS and the kernel help
    // lines.
    static const char* const LATTICE[7] = {"SPHERE LATTICE", "FOLD LATTICE", "GYROID", "POWER LATTICE",
                                           "WOVEN",          "SCHERK",       "PRISM"};
    const ImVec4 blue(0.4f, 0.7f, 1.0f, 1.0f), blueBorder(0.3f, 0.5f, 0.9f, 0.5f);
    switch (type) {
    case LT_STARFIELD: return {"STAR FIELD", ImVec4(0.7f, 0.85f, 1.0f, 1.0f), ImVec4(0.6f, 0.7f, 1.0f, 0.5f)};
    case LT_LASER_LATTICE:
    // The kernel is held to 0..6 before indexing: -1 shows SPHERE LATTICE and 9 shows PRISM.
    case LT_SPHERE_TUNNEL: return {LATTICE[kernel < 0 ? 0 : (kernel > 6 ? 6 : kernel)], blue, blueBorder};
    case LT_GALAXY_LAYERS: return {"GALAXY LAYERS", blue, blueBorder};
    case LT_LISSAJOUS_4D: return {"LISSAJOUS 4D", ImVec4(0.8f, 0.3f, 1.0f, 1.0f), ImVec4(0.7f, 0.2f, 1.0f, 0.5f)};
    case LT_MAURER_ROSE_4D: return {"MAURER ROSE 4D", AMBER, VIOLET_BORDER};
    case LT_HARMONOGRAPH_4D: return {"HARMONOGRAPH 4D", AMBER, VIOLET_BORDER};
    case LT_SPIROLATTICE_4D: return {"SPIROLATTICE 4D", AMBER, VIOLET_BORDER};
    case LT_SIERPINSKI: return {"SIERPINSKI GASKET", ImVec4(0.3f, 0.9f, 0.6f, 1.0f), VIOLET_BORDER};
    case LT_GUILLOCHE_4D: return {"GUILLOCHE 4D", ImVec4(0.9f, 0.6f, 1.0f, 1.0f), VIOLET_BORDER};
    case LT_ATTRACTOR_4D: return {"ATTRACTOR 4D", ImVec4(0.2f, 0.9f, 0.85f, 1.0f), VIOLET_BORDER};
    case LT_MONKEY_TREE: return {"MONKEY TREE", ImVec4(0.3f, 0.9f, 0.3f, 1.0f), VIOLET_BORDER};
    case LT_POLAR_FIELD: return {"POLAR FIELD", AMBER, VIOLET_BORDER};
    case LT_PARAM_FIELD:
    case LT_PARAM_FIELD_2: return {"PARAM FIELD", AMBER, VIOLET_BORDER};
    default: return {"RAYMARCH OPTICS", AMBER, VIOLET_BORDER};
    }
}

// The blend decides first and the type fills in the rest. Blends 5 and 6 replace title and border
// but keep the type's colour, blend 7 replaces only the colour, and blend 14 keeps all three and
// adds a hint.
CardPhysicsTitle cardPhysicsTitle(int blend, int type, int kernel)
{
    const TypeTitle t = typeTitle(type, kernel);
    const char* stack = " * stack above other layers";
    auto own = [](const char* title, ImVec4 c, ImVec4 b, const char* hint) {
        return CardPhysicsTitle{title, c, b, hint};
    };
    switch (blend) {
    case 3:
        return own("SHOAL PHYSICS", ImVec4(0.204f, 0.827f, 0.6f, 1.0f), ImVec4(0.2f, 0.8f, 0.6f, 0.5f),
                   " * lower amplitude on layer below to see shoal");
    case 4: return own("FUSION OPTICS", ImVec4(0.4f, 0.6f, 0.8f, 1.0f), ImVec4(0.4f, 0.6f, 0.8f, 0.5f), nullptr);
    case 5: return own("TENSION FIELD", t.colour, ImVec4(0.8f, 0.6f, 0.2f, 0.5f), stack);
    case 6: return own("CAUSTICS", t.colour, ImVec4(0.2f, 0.6f, 0.8f, 0.5f), stack);
    case 7: return own(t.title, ImVec4(0.6f, 0.3f, 0.8f, 1.0f), t.border, stack);
    case 8: return own("TERRAIN LIGHTING", ImVec4(0.7f, 0.5f, 0.2f, 1.0f), ImVec4(0.7f, 0.5f, 0.2f, 0.5f), stack);
    case 9: return own("PARTICLE FIELD", ImVec4(0.8f, 0.3f, 0.6f, 1.0f), ImVec4(0.8f, 0.3f, 0.6f, 0.5f), nullptr);
    case 10: return own("SMOKE FIELD", ImVec4(0.4f, 0.6f, 0.9f, 1.0f), ImVec4(0.4f, 0.5f, 0.7f, 0.5f), nullptr);
    case 11: return own("STAINED GLASS", ImVec4(0.7f, 0.4f, 0.9f, 1.0f), ImVec4(0.6f, 0.3f, 0.8f, 0.5f), stack);
    case 12: return own("DIFFRACTION FILM", ImVec4(0.3f, 0.7f, 0.8f, 1.0f), ImVec4(0.3f, 0.6f, 0.7f, 0.5f), nullptr);
    case 15: return own("LED EMITTER FIELD", ImVec4(1.0f, 0.85f, 0.2f, 1.0f), ImVec4(0.9f, 0.7f, 0.1f, 0.5f), nullptr);
    case 16: return own("ASCII ART", ImVec4(0.2f, 1.0f, 0.5f, 1.0f), ImVec4(0.1f, 0.9f, 0.4f, 0.5f), nullptr);
    case 17:
        return own("RAIN SCREEN", ImVec4(0.3f, 0.75f, 1.0f, 1.0f), ImVec4(0.2f, 0.6f, 0.9f, 0.5f),
                   " * refracts layers below through rain droplets");
    case 14: return own(t.title, t.colour, t.border, " * spatial remap of layers below");
    // Covers the blends without a look of their own, so an engine type on an ordinary blend shows
    // its own name and no hint.
    default: return own(t.title, t.colour, t.border, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

static float* fieldAt(LayerState& L, size_t offset)
{
    // The step is taken on a char pointer because the offset counts bytes. The offset must come
    // from offsetof on LayerState, and for an integer slot the caller must cast the result to int*
    // before using it.
    return reinterpret_cast<float*>(reinterpret_cast<char*>(&L) + offset);
}

// Slots 1..3 and 4..6 each on a row of three that keeps every label whole
// (a slot that does not fit beside the others starts the next line).
static void drawGridRow(CardContext& c, int first)
{
    LayerState& L = *c.L;
    CardPhysicsSlot s[3];
    float mins[3];
    int n = 0;
    for (int i = 0; i < 3; i++) {
        // A refused slot leaves n where it is, so the next one reuses the entry and s and mins
        // stay packed. With the tables above, n ends as 0 or 3.
        if (!cardPhysicsSlot(L.blendMode, L.type, L.volKernel, first + i, &s[n]))
            continue;
        // A column width of 0 lets the label and range alone set the minimum. The range is held in
        // floats, so integer slots are measured with "%.0f", although the slider itself is given
        // "%d".
        mins[n] = cardFitSlider(0.0f, s[n].label, s[n].isInt ? "%.0f" : "%.2f", s[n].min, s[n].max);
        n++;
    }
    // An ordinary type on a blend that names no parameters leaves here, before any row is started.
    if (!n)
        return;
    CardRow row;
    // The mask sets one bit for each cell, 7 for three cells, so the spare width of a line is
    // shared by all its sliders.
    cardRowBegin(row, mins, n, (1u << n) - 1u);
    for (int i = 0; i < n; i++) {
        // Must come once before each widget and in layout order, since it places the cursor and
        // sets the item width for the next one.
        cardRowCell(row);
        if (s[i].isInt) {
            // The slider pushed the gesture's undo entry when it was taken
            // hold of. The rounded counts are held to the range; the march
            // steps (truncated) take a typed count as it is.
            int* field = reinterpret_cast<int*>(fieldAt(L, s[i].offset));
            // With truncation 57.9 is stored as 57, where rounding would give 58. This call also
            // syncs the layer on a change, while the clamped one passes false and leaves that to
            // the card's closing sync.
            if (s[i].truncate)
                cardJogInt(c.layer, s[i].label, field, s[i].min, s[i].max, "%d", false, true);
            else
                cardJogIntClamped(c.layer, s[i].label, field, s[i].min, s[i].max, "%d", true, false);
        } else {
            // A float slot is edited in place, so unlike the integer slots it needs no copy and no
            // write-back.
            JogSlider(s[i].label, fieldAt(L, s[i].offset), s[i].min, s[i].max, "%.2f", RESET);
        }
    }
}

static void drawGrid(CardContext& c)
{
    // Puts the sliders in an ID scope of their own, so a label such as FADE does not collide with
    // the same label elsewhere on the card. The matching PopID must be reached on every path.
    ImGui::PushID("##physics");
    drawGridRow(c, 0);
    drawGridRow(c, 3);
    ImGui::PopID();
}

static void drawStarRow(CardContext& c)
{
    LayerState& L = *c.L;
    ImGui::Spacing();
    CardRow row;
    {
        // Measured with the same labels, formats and ranges as the sliders below. If one side
        // changes, change the other too, or a cell may be too narrow for its text.
        const float mins[3] = {cardFitSlider(0.0f, "SEED##star", "%.2f", 0.0f, 1.0f),
                               cardFitSlider(0.0f, "FLICKER##star", "%.2f", 0.0f, 1.0f),
                               cardFitSlider(0.0f, "AUDIO DRV##star", "%.1f", 0.0f, 10.0f)};
        cardRowBegin(row, mins, 3, 0x7u);
    }
    cardRowCell(row);
    JogSlider("SEED##star", &L.starSeed, 0.0f, 1.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("FLICKER##star", &L.twinkAmp, 0.0f, 1.0f, "%.2f", RESET);
    cardRowCell(row);
    JogSlider("AUDIO DRV##star", &L.audioScale, 0.0f, 10.0f, "%.1f", RESET);
    ImGui::Spacing();
    // The helper handles the undo snapshot and reports a change, so the sync runs only when the
    // flag flips.
    if (cardCheckboxFlag("TRAVEL##star", &L.starTravel))
        syncLayerToUBO(c.layer);
    // What the sliders mean while travelling, beside the switch or wrapped.
    const char* travelHelp = "(TWINKLE=speed, ZOOM=velocity, SIZE=density)";
    cardHint(travelHelp, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
}

// The position is the value stored in volKernel, so a reordering would change what saved layers
// show.
static const char* const VOL_KERNELS[7] = {"SPHERE", "FOLD", "GYROID", "POWER", "WOVEN", "SCHERK", "PRISM"};

// Shared by the lattice, the sphere tunnel and the galaxy. All three get the colour switch; the
// galaxy then shows its help line and stops.
static void drawLatticeRows(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    const ImVec4 text(0.5f, 0.7f, 1.0f, 0.7f), help(0.5f, 0.7f, 1.0f, 0.5f);
    const bool galaxy = L.type == LT_GALAXY_LAYERS;
    ImGui::Spacing();
    KestaUI::uiKeptTextItem(galaxy ? "IQ PALETTE" : (L.volKernel == 0 ? "CELL COLOR" : "FIELD COLOR"), text);
    ImGui::SameLine();
    // The box has no visible label because the text item before it serves as one. Both the switch
    // and its caption work on the one field, fill, whatever the kernel.
    if (cardCheckbox("##colorvol", &L.fill))
        syncLayerToUBO(layer);
    // Applies to the last item drawn, so it has to stay directly after the checkbox.
    cardTooltip(galaxy             ? "On: built-in deep-space colour ramp\nOff: KESTA palette"
                : L.volKernel == 0 ? "On: colorize by lattice cell hue\nOff: KESTA palette"
                : L.volKernel == 1 ? "On: direct RGB from per-cell hash\nOff: KESTA palette"
                                   : "On: native RGB from depth-field channels\nOff: KESTA palette");
    if (galaxy) {
        KestaUI::uiKeptTextWrappedItem(
            "Galaxy Layers  |  FREQ=zoom speed  SIZE=rotation delta  ITER=layers  PETALS=star shape", help);
        // Leaves out the kernel, HASH AMT, ECHO and MOTION controls.
        return;
    }
    ImGui::SameLine(0.0f, 10.0f);
    KestaUI::uiKeptTextItem("KERNEL", text);
    ImGui::SameLine(0.0f, 4.0f);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Takes what is left of the line but at least 80: with 60 left it is 80 wide, with 200 left it
    // is 200. The floor also keeps the width above zero, where the helper would fall back to the
    // current item width.
    if (cardNameCombo("##vkernel", &L.volKernel, VOL_KERNELS, 7, avail > 80.0f ? avail : 80.0f, 0, "--"))
        syncLayerToUBO(layer);

    ImGui::Spacing();
    // In ImGui a negative width stretches the next item to the right edge of the content area. It
    // holds for one item only, so it is set again before ECHO.
    ImGui::SetNextItemWidth(-1.0f);
    JogSlider("HASH AMT", &L.volHashAmt, 0.0f, 1.0f, "%.2f", RESET);
    cardTooltip("Randomize cell positions (all kernels). 0=uniform lattice. 1=fully randomized.");
    ImGui::Spacing();
    ImGui::SetNextItemWidth(-1.0f);
    JogSlider("ECHO", &L.volEcho, 0.0f, 1.0f, "%.2f", RESET);
    cardTooltip("Temporal smear: each march step samples slightly earlier in time.\n"
                "0=solid geometry  1=full motion trails");
    // Runs each frame while ECHO is above 0.001, not just when the slider moves.
    if (L.volEcho > 0.001f)
        syncLayerToUBO(layer);

    ImGui::Spacing();
    KestaUI::uiKeptTextItem("MOTION", text);
    ImGui::SameLine();
    // The button is drawn first, and cardSetInt runs only on a click. It returns false when the
    // value is already set, so clicking the active choice adds no undo entry and no sync.
    if (ImGui::RadioButton("FLY##vm", L.volMotion == 0) && cardSetInt(&L.volMotion, 0))
        syncLayerToUBO(layer);
    ImGui::SameLine();
    if (ImGui::RadioButton("TUMBLE##vm", L.volMotion == 1) && cardSetInt(&L.volMotion, 1))
        syncLayerToUBO(layer);
    static const char* const KERNEL_HELP[7] = {
        "Sphere  GLOW=falloff   DENSITY=dot size    FLY:SIZE=twist  TUMBLE:SIZE=speed",
        "Fold    CHAOS=fold amp  DENSITY=hole size   FLY:SIZE=twist  TUMBLE:SIZE=speed",
        "Gyroid  GLOW=falloff   DENSITY=wall thick  FLY:SIZE=twist  TUMBLE:SIZE=speed",
        "Power   EXP=sharpness  DENSITY=fill amt    FLY:SIZE=twist  TUMBLE:SIZE=speed",
        "Woven   GLOW=falloff   DENSITY=ribbon width FLY:SIZE=twist  TUMBLE:SIZE=speed",
        "Scherk  GLOW=falloff   DENSITY=shaft size  FLY:SIZE=twist  TUMBLE:SIZE=speed",
        "Prism   GLOW=edge sharp DENSITY=wall thick  ECHO=trail depth  SIZE=osc speed"};
    // Any kernel outside 0..5 uses the last help line, which keeps both table lookups in bounds.
    const int k = L.volKernel >= 0 && L.volKernel <= 5 ? L.volKernel : 6;
    // Each kernel's help with each motion's, put together once.
    static char s_help[7][2][128];
    // Any motion other than 0 counts as TUMBLE. Static storage starts zeroed, so an empty first
    // character means this combination has not been built yet.
    char* shown = s_help[k][L.volMotion != 0 ? 1 : 0];
    // Text beyond 127 characters would be cut off, so a longer help line needs a larger buffer.
    if (!shown[0])
        snprintf(shown, sizeof(s_help[k][0]), "%s  |  %s", KERNEL_HELP[k],
                 L.volMotion != 0 ? "TUMBLE  SIZE=speed" : "FLY  SIZE=twist");
    KestaUI::uiKeptTextWrappedItem(shown, help);
}

static void drawParticleSweep(CardContext& c)
{
    static const char* const SWEEPS[4] = {"Contour", "Uniform", "Reverse", "Pulse"};
    ImGui::SetNextItemWidth(120.0f);
    // Colours the combo and the entries of its open list, so it is popped only after the combo has
    // ended.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.8f, 0.3f, 0.6f, 1.0f));
    // Written directly; the card's closing sync carries it.
    int& sweep = c.L->particleSweep;
    // A stored value outside 0..3 shows "--" and stays as it is until an entry is picked. ImGui
    // requires EndCombo only when BeginCombo returned true.
    if (ImGui::BeginCombo("Sweep##particle", sweep >= 0 && sweep < 4 ? SWEEPS[sweep] : "--")) {
        for (int i = 0; i < 4; i++)
            if (ImGui::Selectable(SWEEPS[i], sweep == i))
                sweep = i;
        ImGui::EndCombo();
    }
    ImGui::PopStyleColor();
    cardTooltip("Contour: opposite sides sweep opposite ways\nUniform: all sweep same direction\n"
                "Reverse: all sweep opposite direction\nPulse: streaks throb on/off");
}

// Draws from top to bottom inside one group: title and hint, then the grid or the engine's own
// section, then extra rows for the type, and last the sweep choice for blend 9.
void DrawCardPhysicsSection(CardContext& c)
{
    LayerState& L = *c.L;
    const int type = L.type;
    // Worked out before the controls are drawn, so a kernel picked further down changes the title
    // from the next frame on.
    const CardPhysicsTitle t = cardPhysicsTitle(L.blendMode, type, L.volKernel);
    ImGui::Spacing();
    // Stays in force for everything drawn in the group and is popped at the end, so an early
    // return in between would leave the style stack unbalanced.
    ImGui::PushStyleColor(ImGuiCol_Border, t.border);
    ImGui::BeginGroup();
    KestaUI::uiKeptTextItem(t.title, t.colour);
    if (t.hint) {
        // Beside the title where it fits, else wrapped below it.
        cardHint(t.hint, ImVec4(1.0f, 1.0f, 1.0f, 0.3f));
    }
    if (type == LT_SIERPINSKI || type == LT_ATTRACTOR_4D) {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }
    // These are the three types cardPhysicsSlot refuses, so the grid would come out empty for
    // them.
    if (type == LT_SIERPINSKI || type == LT_ATTRACTOR_4D || type == LT_MONKEY_TREE)
        DrawCardEngineOwnSection(c);
    else
        drawGrid(c);

    // The tests below lean on the numeric order of the types. The line engines are 93..96 and 98
    // with Sierpinski at 97 between them, which is why the guilloche is tested by itself.
    if (type == LT_STARFIELD)
        drawStarRow(c);
    else if (type >= LT_LASER_LATTICE && type <= LT_GALAXY_LAYERS)
        drawLatticeRows(c);
    else if ((type >= LT_LISSAJOUS_4D && type <= LT_SPIROLATTICE_4D) || type == LT_GUILLOCHE_4D)
        DrawCardLineEngineSection(c);

    // Stands apart from the chain above because it depends on the blend: a star field on blend 9
    // gets both its own row and this one.
    if (L.blendMode == 9)
        drawParticleSweep(c);
    ImGui::EndGroup();
    ImGui::PopStyleColor();
}
