// The layer card's param field, polar field, rose curve and spirolattice
// geometry sections on a headless UI: the param field's families, modes and
// value names, the polar forms and their rows, whole-number snapping, the
// rose's N/D and the spirolattice's fraction and ratio modes.
#include "ui/card_section_test.h"

namespace {

using CardCurvesUi = CardSectionUi;

// Joins a slider row to the variant that must be active for the slider to be drawn. Types 42 and
// 96 have no variant here, so their rows carry 0 and setVariant ignores it.
struct CurveCase {
    CardSliderCase s;
    int variant; // param field family; polar form
};

// One field can serve several families under other labels and limits: pfldScale is FOLD from 0 to
// 0.95 in family 4 and SCALE from -3 to 3 in family 5. The variant is thus part of what a row
// means, and a wrong one leaves the label undrawn.
const CurveCase CURVE_SLIDERS[] = {
    {{65, "SHAPE##pfsh", CARD_FIELD(pfldShape), 0.0f, 0.95f, false}, 0},
    {{65, "POWER##pfpw", CARD_FIELD(pfldPowerL), 0.5f, 3.0f, false}, 0},
    {{65, "WARP##pfwp", CARD_FIELD(pfldWarp), 0.0f, 1.0f, false}, 1},
    {{65, "SHAPE R##pfshR", CARD_FIELD(pfldShapeR), 0.0f, 0.95f, false}, 1},
    {{65, "POWER L##pfpwL", CARD_FIELD(pfldPowerL), 0.5f, 3.0f, false}, 2},
    {{65, "POWER R##pfpwR", CARD_FIELD(pfldPowerR), 0.5f, 3.0f, false}, 2},
    {{65, "CROSS##pfcr2", CARD_FIELD(pfldCross), -3.0f, 3.0f, false}, 2},
    {{65, "CROSS##pfcr3", CARD_FIELD(pfldCross), -3.0f, 3.0f, false}, 3},
    {{65, "RING-MOD##pfrm3", CARD_FIELD(pfldOuterFold), 0.0f, 1.0f, false}, 3},
    {{65, "RING-MOD##pfrm4", CARD_FIELD(pfldOuterFold), 0.0f, 1.0f, false}, 4},
    {{65, "FOLD##pfof4", CARD_FIELD(pfldScale), 0.0f, 0.95f, false}, 4},
    {{65, "SCALE##pfsc", CARD_FIELD(pfldScale), -3.0f, 3.0f, false}, 5},
    {{65, "OFFSET##pfos", CARD_FIELD(pfldOffset), -4.0f, 4.0f, false}, 1},
    {{65, "WIDTH##pflw", CARD_FIELD(pfldWidth), 0.001f, 0.3f, false}, 1},
    {{65, "GLOW##pfgw", CARD_FIELD(pfldGlow), 0.0f, 2.0f, false}, 1},
    {{64, "N##pfn", CARD_FIELD(polarN), 0.1f, 500.0f, false}, 0},
    {{64, "A##pfa", CARD_FIELD(polarA), 0.0f, 10.0f, false}, 0},
    {{64, "B##pfb", CARD_FIELD(polarB), -5.0f, 5.0f, false}, 1},
    {{64, "M##pfm", CARD_FIELD(polarM), 0.0f, 0.99f, false}, 5},
    {{64, "PHASE##pfph", CARD_FIELD(polarPhase), 0.0f, 6.2832f, false}, 0},
    {{64, "POWER##pfpw", CARD_FIELD(polarPower), 0.1f, 3.0f, false}, 0},
    {{64, "WARP##pfw", CARD_FIELD(polarWarp), 0.0f, 2.0f, false}, 0},
    {{64, "COPIES##pfcp", CARD_FIELD(polarCopies), 1.0f, 200.0f, false}, 0},
    {{64, "ANGLE##pfag", CARD_FIELD(polarAngle), 0.0f, 6.2832f, false}, 0},
    {{64, "WIDTH##pfwid", CARD_FIELD(polarWidth), 0.001f, 8.0f, false}, 3},
    {{64, "CLIP##pfcl", CARD_FIELD(polarClip), 0.0f, 1.0f, false}, 4},
    {{42, "N##roseN", CARD_FIELD(petals), 1.0f, 16.0f, false}, 0},
    {{42, "OFFSET##roseoff", CARD_FIELD(roseOffset), 0.0f, 6.2832f, false}, 0},
    {{96, "WHEEL", CARD_FIELD(petals), 0.001f, 0.999f, false}, 0},
    {{96, "PEN##sp", CARD_FIELD(trochoidD), 0.0f, 50.0f, false}, 0},
    {{96, "PHASE##sp", CARD_FIELD(spiroPhase), 0.0f, 6.2832f, false}, 0},
    {{96, "PEN 2##sp", CARD_FIELD(pen2), 0.0f, 50.0f, false}, 0},
};

// Writes the selector that belongs to the type and does nothing for types other than 64 and 65.
void setVariant(int type, int v)
{
    if (type == 65)
        layers[0].pfldFamily = v;
    if (type == 64)
        layers[0].polarMode = v;
}

TEST_F(CardCurvesUi, EverySliderEditsItsFieldOverItsRangeAndResetsToTheDefault)
{
    for (const CurveCase& cc : CURVE_SLIDERS) {
        const CardSliderCase& c = cc.s;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.label << " variant " << cc.variant);
        useType(c.type);
        // The variant is written after useType, so it is the last word on which rows the next
        // frame draws.
        setVariant(c.type, cc.variant);
        // petals is edited through WHEEL in fraction mode and through RATIO k in ratio mode. Mode
        // 0 is needed for the WHEEL row to be found.
        layers[0].spiroRatioMode = 0;
        // The target lies a whole range above the maximum, such as 0.95 + 0.95 = 1.9 for SHAPE,
        // and the field has to end at the maximum.
        ASSERT_NO_FATAL_FAILURE(
            checkSliderEditsAndResets(c.label, c.offset, c.min, c.max, c.max + (c.max - c.min), c.max));
    }
}

TEST_F(CardCurvesUi, ParamFieldFamiliesModesAndValueNames)
{
    useType(65);
    LayerState& L = layers[0];
    // The rows pair values near a named special case with values just outside it: 2.05 still reads
    // as the circle x2+y2, while 2.1 gets the general power text. Likewise -1.95 reads as -2, but
    // 0.15 keeps its own number.
    struct {
        int family;
        const char* label;
        float* field;
        float value;
        const char* text;
    } texts[] = {
        {2, "POWER L##pfpwL", &L.pfldPowerL, 2.05f, "2.0  x2+y2"},
        {2, "POWER L##pfpwL", &L.pfldPowerL, 2.1f, "2.10 |x|^A+|y|^A"},
        {2, "POWER R##pfpwR", &L.pfldPowerR, 1.3f, "1.30 |x|^B+|y|^B"},
        {2, "CROSS##pfcr2", &L.pfldCross, -1.95f, "-2   -2xy=(x-y)2"},
        {2, "CROSS##pfcr2", &L.pfldCross, 0.15f, "0.15 +C*xy"},
        {2, "SHAPE L##pfsh", &L.pfldShape, 0.5f, "0.500 sin~fold"},
        {1, "WARP##pfwp", &L.pfldWarp, 0.9f, "0.900 Sine-Mod"},
        {1, "WARP##pfwp", &L.pfldWarp, 0.1f, "0.100 Square"},
    };
    for (auto t : texts) {
        // The family comes first because it decides which of these labels exist in the frame that
        // probe draws.
        L.pfldFamily = t.family;
        *t.field = t.value;
        EXPECT_STREQ(probe(t.label).text, t.text) << t.label << " at " << t.value;
    }

    // OFFSET only for Sep Sum, Product, Wrapped and Exp Bridge.
    for (int f = 0; f < 6; f++) {
        L.pfldFamily = f;
        EXPECT_EQ(probe("OFFSET##pfos").seen, (f == 0 || f == 2) ? 0 : 1) << "family " << f;
    }

    // Mirror Law locks the right exponent to the left one when drawn.
    L.pfldFamily = 0;
    // The exponents start unequal, so the equality after one frame can only come from the drawing.
    L.pfldPowerL = 2.0f;
    L.pfldPowerR = 1.5f;
    ui.frame(body);
    EXPECT_EQ(L.pfldPowerR, 2.0f);

    // Sep Sum on Edges, then Product: the mode falls to Lines in the frame
    // of the change, and MODE then offers Lines and Contour only.
    L.pfldFamily = 1;
    L.pfldRenderMode = 2;
    // A maximum of 2 means three modes are on offer. It drops to 1 after the change of family,
    // which is why a stored 2 could not stay.
    EXPECT_FLOAT_EQ(probe("MODE##pfrm").max, 2.0f);
    EXPECT_STREQ(probe("MODE##pfrm").text, "Edges");
    const size_t undo = g_undoStack.size();
    dragTo("FAMILY##pffam", 3.0f);
    EXPECT_EQ(L.pfldFamily, 3);
    EXPECT_EQ(L.pfldRenderMode, 0);
    EXPECT_EQ(g_undoStack.size(), undo + 1) << "the family's drag is one entry; the mode's fall adds none";
    EXPECT_FLOAT_EQ(probe("MODE##pfrm").max, 1.0f);

    // A drag across FAMILY passes every family; a damaged family shows as
    // the nearest end and draws.
    L.pfldFamily = 0;
    KestaUI::JogProbe p = probe("FAMILY##pffam");
    // The drag is made by hand, frame by frame, because the families passed on the way matter here
    // and not just the last one.
    ui.mouseMove(barPoint(p, 0.0f));
    ui.frame(body);
    ui.mouseDown(0);
    bool seen[6] = {};
    // Fifty steps over a span of 5 move the pointer by a tenth of a family per frame, so none can
    // be jumped over.
    for (int i = 0; i <= 50; i++) {
        ui.mouseMove(barPoint(p, 5.0f * i / 50.0f));
        ui.frame(body);
        // The range is tested before the value is used as an index into seen.
        if (L.pfldFamily >= 0 && L.pfldFamily < 6)
            seen[L.pfldFamily] = true;
    }
    ui.mouseUp(0);
    ui.frame(body);
    for (int f = 0; f < 6; f++)
        EXPECT_TRUE(seen[f]) << "family " << f;
    EXPECT_FALSE(menuItem("FAMILY##pffam", "Control")) << "a slider over an index copy offers no slot";
    // Here 6 is the first number past the last family. Negative values show the first name and
    // large ones the last, while the field keeps the damaged number.
    for (int bad : {-9, 6, 1 << 30}) {
        L.pfldFamily = L.pfldRenderMode = bad;
        EXPECT_STREQ(probe("FAMILY##pffam").text, bad < 0 ? "Mirror Law" : "Exp Bridge");
        EXPECT_EQ(L.pfldFamily, bad);
    }
}

TEST_F(CardCurvesUi, PolarFormsSnapAndWholeCopies)
{
    useType(64);
    LayerState& L = layers[0];
    // Each row lists which optional sliders a form shows. The last two forms are out of range: 9
    // still shows POWER, as forms 0, 1 and 5 do, and -3 shows none of the four.
    struct {
        int form;
        bool b, m, power, clip;
    } forms[] = {{0, false, false, true, false}, {1, true, false, true, false},   {2, false, false, false, false},
                 {3, false, false, false, true}, {4, false, false, false, true},  {5, false, true, true, false},
                 {9, false, false, true, false}, {-3, false, false, false, false}};
    for (auto f : forms) {
        L.polarMode = f.form;
        // seen is a count compared with a bool, so true demands exactly one slider with that label
        // and false demands none.
        EXPECT_EQ(probe("B##pfb").seen, f.b) << "form " << f.form;
        EXPECT_EQ(probe("M##pfm").seen, f.m) << "form " << f.form;
        EXPECT_EQ(probe("POWER##pfpw").seen, f.power) << "form " << f.form;
        EXPECT_EQ(probe("CLIP##pfcl").seen, f.clip) << "form " << f.form;
    }
    L.polarMode = 0;
    L.polarWarp = 0.0f;
    EXPECT_EQ(probe("K##pfk").seen, 0);
    L.polarWarp = 0.5f;
    EXPECT_EQ(probe("K##pfk").seen, 1);

    // Snapping rounds N at once and keeps it whole while dragged.
    L.polarNSnap = 0;
    // Starting at 5.6 shows that the click itself rounds the value to 6, before any drag touches
    // the slider.
    L.polarN = 5.6f;
    ASSERT_TRUE(clickItem({"##pfsnap"}));
    EXPECT_EQ(L.polarNSnap, 1);
    EXPECT_EQ(L.polarN, 6.0f);
    EXPECT_STREQ(probe("N##pfn").text, "6");
    dragTo("N##pfn", 123.4f);
    // Only wholeness is checked, since the exact number reached depends on how bar positions map
    // to values.
    EXPECT_EQ(L.polarN, std::floor(L.polarN));

    // The two entries sit on either side of the rounding point: 7.4 goes down to 7 and 7.5 up to
    // 8.
    typeInto("COPIES##pfcp", "7.4");
    EXPECT_EQ(L.polarCopies, 7.0f);
    typeInto("COPIES##pfcp", "7.5");
    EXPECT_EQ(L.polarCopies, 8.0f);
    L.polarPhase = 3.14159265f;
    EXPECT_STREQ(probe("PHASE##pfph").text, "180deg");
}

TEST_F(CardCurvesUi, RoseRatioAndSpirolatticeModes)
{
    useType(42);
    LayerState& L = layers[0];
    L.petals = 5.0f;
    L.roseD = 3;
    EXPECT_STREQ(probe("N##roseN").text, "N=5");
    EXPECT_STREQ(probe("D##roseD").text, "D=3");
    // The N slider rounds only its text: 5.4 is stored in full and still shown as N=5. D, in
    // contrast, is limited on entry, so 40 becomes 16.
    typeInto("N##roseN", "5.4");
    EXPECT_FLOAT_EQ(L.petals, 5.4f);
    EXPECT_STREQ(probe("N##roseN").text, "N=5");
    typeInto("D##roseD", "40");
    EXPECT_EQ(L.roseD, 16);
    EXPECT_FALSE(menuItem("D##roseD", "Control"));
    EXPECT_TRUE(menuItem("N##roseN", "Control", true));
    // The count is a fatal check because the next line reads element 0.
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].target, &L.petals);
    L.curveType = 99;
    ui.frames(2, body);
    ASSERT_TRUE(pickCombo("##curvetype", "Maurer"));
    EXPECT_EQ(L.curveType, 8);

    // Spirolattice: fraction 0.25 <-> k 4; from k 1.2 back to 0.8333, from
    // k 0.6 back to 0.99.
    useType(96);
    L.spiroRatioMode = 0;
    // Switching the mode inverts the stored number, so the figure keeps its proportion: 1 / 0.25 =
    // 4, and back again to 0.25.
    L.petals = 0.25f;
    ASSERT_TRUE(clickItem({"Fraction##sp"}));
    EXPECT_EQ(L.spiroRatioMode, 1);
    EXPECT_FLOAT_EQ(L.petals, 4.0f);
    EXPECT_EQ(probe("RATIO k").seen, 1);
    ASSERT_TRUE(clickItem({"k-ratio##sp"}));
    EXPECT_EQ(L.spiroRatioMode, 0);
    EXPECT_FLOAT_EQ(L.petals, 0.25f);
    EXPECT_STREQ(probe("WHEEL").text, "25.0%");
    struct {
        float k, fraction;
    } back[] = {{1.2f, 1.0f / 1.2f}, {0.6f, 0.99f}};
    // These cases call the switch directly. 1 / 1.2 = 0.8333 is a valid fraction, but 1 / 0.6 =
    // 1.667 is above the wheel's range and is held at 0.99.
    for (auto b : back) {
        L.spiroRatioMode = 1;
        L.petals = b.k;
        cardSpiroSwitchRatioMode(L, false);
        EXPECT_FLOAT_EQ(L.petals, b.fraction) << b.k;
    }

    // A shape of 0 (Circle) hides its amount.
    L.wheelShape = 0;
    // One shape is zero and the other is not, so the two amount sliders are shown to be hidden
    // independently.
    L.ringShape = 2;
    EXPECT_EQ(probe("W.AMT##sp").seen, 0);
    EXPECT_EQ(probe("R.AMT##sp").seen, 1);
    L.pen2 = 0.0f;
    EXPECT_STREQ(probe("PEN 2##sp").text, "off");
    L.spiroSubOn = 0;
    ASSERT_TRUE(clickItem({"Sub-wheel##sp"}));
    EXPECT_EQ(L.spiroSubOn, 1);
    EXPECT_EQ(probe("SUB SIZE##sp").seen, 1);
}

} // namespace
