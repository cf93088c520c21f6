// The layer card's implicit, optics, tonal topography and De Bruijn sections
// on a headless UI: the shared imp and opt fields under each section's
// labels, the optics dead zone, whole resonator counts, the De Bruijn order
// and the bake requests, and damaged enum values.
#include "ui/card_section_test.h"

namespace {

using CardAlgebraicUi = CardSectionUi;

// Rows are told apart by type and label, not by field, because the sections share storage:
// impParamA runs -20 to 20 under type 60, -10 to 10 under 62 and 0 to 2 under 63. Changing a range
// for one type therefore leaves the other rows on that field as they are.
const CardSliderCase ALGEBRAIC_SLIDERS[] = {
    {60, "PARAM A##imp", CARD_FIELD(impParamA), -20.0f, 20.0f, false},
    {60, "PARAM B##imp", CARD_FIELD(impParamB), -20.0f, 20.0f, false},
    {60, "WIDTH##imp", CARD_FIELD(impLineWidth), 0.0001f, 2.0f, false},
    {60, "BANDS##imp", CARD_FIELD(impBands), 0.1f, 500.0f, false},
    {60, "GLOW##imp", CARD_FIELD(impGlow), 0.0f, 100.0f, false},
    {61, "FRINGES##opt", CARD_FIELD(optFringes), 0.1f, 500.0f, false},
    {61, "DEFOCUS##opt", CARD_FIELD(optDefocus), -50.0f, 50.0f, false},
    {61, "ASTIG##opt", CARD_FIELD(optAstig), -50.0f, 50.0f, false},
    {61, "COMA##opt", CARD_FIELD(optComa), -50.0f, 50.0f, false},
    {61, "TREFOIL##opt", CARD_FIELD(optTrefoil), -50.0f, 50.0f, false},
    {61, "SPHERICAL##opt", CARD_FIELD(optSpherical), -50.0f, 50.0f, false},
    {61, "SHAPE##opt", CARD_FIELD(optShape), 0.0f, 5.0f, false},
    {61, "PETALS##opt", CARD_FIELD(optPetals), 0.0f, 20.0f, false},
    {61, "GRID X##opt", CARD_FIELD(optGridX), 0.0f, 100.0f, false},
    {61, "GRID Y##opt", CARD_FIELD(optGridY), 0.0f, 100.0f, false},
    {62, "PARAM A##ton", CARD_FIELD(impParamA), -10.0f, 10.0f, false},
    {62, "PARAM B##ton", CARD_FIELD(impParamB), -10.0f, 10.0f, false},
    {62, "RESONATORS##ton", CARD_FIELD(impBands), 1.0f, 8.0f, false},
    {62, "FREQUENCY##ton", CARD_FIELD(optFringes), 0.1f, 200.0f, false},
    {62, "DRIVE##ton", CARD_FIELD(impLineWidth), 0.0f, 20.0f, false},
    {62, "SPREAD##ton", CARD_FIELD(impGlow), 0.0f, 6.2832f, false},
    {63, "LEAD##db", CARD_FIELD(impLineWidth), 0.0f, 1.0f, false},
    {63, "PHASE##db", CARD_FIELD(impBands), 0.0f, 1.0f, false},
    {63, "BEVEL##db", CARD_FIELD(impGlow), 0.0f, 1.0f, false},
    {63, "WEAVE##db", CARD_FIELD(impParamB), 0.0f, 1.0f, false},
    {63, "ROUND##db", CARD_FIELD(softness), 0.0f, 1.0f, false},
    {63, "SPEED##db", CARD_FIELD(impParamA), 0.0f, 2.0f, false},
};

// Each row goes through the shared helper with a target one full range past the top and the
// maximum as the value to end on. PARAM A of type 60 is sent to 20 + 40 = 60 and has to stop at
// 20.
TEST_F(CardAlgebraicUi, EverySliderEditsItsFieldOverItsRangeAndResetsToTheDefault)
{
    for (const CardSliderCase& c : ALGEBRAIC_SLIDERS) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.label);
        useType(c.type);
        // A fatal failure inside a helper only returns from that helper. The macro turns it into a
        // stop of this test, so the loop does not go on with a half-finished gesture.
        ASSERT_NO_FATAL_FAILURE(
            checkSliderEditsAndResets(c.label, c.offset, c.min, c.max, c.max + (c.max - c.min), c.max));
    }
}

TEST_F(CardAlgebraicUi, OpticsDeadZoneThresholdTextsAndWholeResonators)
{
    useType(61);
    LayerState& L = layers[0];
    // The two values lie on either side of the dead zone's edge: 0.03 is pulled to 0, while -0.05
    // is kept with its sign.
    L.optComa = 0.03f;
    L.optTrefoil = -0.05f;
    EXPECT_STREQ(probe("COMA##opt").text, "0");
    // The comparison is exact because drawing has to store a true 0, not merely show one.
    EXPECT_EQ(L.optComa, 0.0f) << "held at exactly 0 once drawn";
    EXPECT_STREQ(probe("TREFOIL##opt").text, "-0.05");
    EXPECT_EQ(L.optTrefoil, -0.05f);
    struct {
        const char* label;
        float* field;
        float value;
        const char* text;
    } texts[] = {{"SHAPE##opt", &L.optShape, 0.005f, "off"},
                 {"SHAPE##opt", &L.optShape, 2.0f, "2.00"},
                 {"PETALS##opt", &L.optPetals, 0.0f, "off"},
                 {"GRID X##opt", &L.optGridX, 0.009f, "off"},
                 {"GRID Y##opt", &L.optGridY, 12.0f, "12.0"}};
    // Each row writes its field directly and then draws, so the text is judged for a value that no
    // slider gesture has rounded or clamped first.
    for (auto t : texts) {
        *t.field = t.value;
        EXPECT_STREQ(probe(t.label).text, t.text) << t.label;
    }

    useType(62);
    // Showing and typing treat fractions differently: a stored 2.9 is shown cut down to 2, but
    // typed values go to the nearest whole number, 3.5 to 4 and 3.4 to 3.
    L.impBands = 2.9f;
    EXPECT_STREQ(probe("RESONATORS##ton").text, "2");
    typeInto("RESONATORS##ton", "3.5");
    EXPECT_EQ(L.impBands, 4.0f);
    typeInto("RESONATORS##ton", "3.4");
    EXPECT_EQ(L.impBands, 3.0f);
}

TEST_F(CardAlgebraicUi, DeBruijnOrderBorderAndRoundAskForABake)
{
    // The sizes cover the nearest whole number and both ends: 4.49 gives 4, 7.5 gives 8, 1.2 is
    // raised to 3 and 40 is held at 13. NaN has to land on 3 as well, since it fails every ordered
    // comparison.
    struct {
        float size;
        int order;
        const char* name;
    } orders[] = {{1.2f, 3, "Tri (3)"},
                  {4.49f, 4, "Rhombic (4)"},
                  {7.5f, 8, "Ammann (8)"},
                  {40.0f, 13, "13-fold (13)"},
                  {NAN, 3, "Tri (3)"}};
    for (auto o : orders) {
        EXPECT_EQ(cardDeBruijnOrder(o.size), o.order) << o.size;
        EXPECT_STREQ(cardDeBruijnName(cardDeBruijnOrder(o.size)), o.name);
    }
    // An order of 2 is below the lowest one, so the name lookup has to answer with a placeholder.
    EXPECT_STREQ(cardDeBruijnName(2), "?");

    useType(63);
    LayerState& L = layers[0];
    L.size = 1.2f;
    // The request is cleared before each gesture in this test; otherwise a flag left by the
    // previous one would satisfy the check.
    L.db63Rebake = false;
    ImVec2 p;
    ASSERT_TRUE(find({"##dbperm"}, &p));
    size_t undo = g_undoStack.size();
    // The drag runs far enough to reach the right end, where the size is stored as a whole 13.
    ui.drag(p, ImVec2(p.x + 400, p.y), 6, body);
    EXPECT_EQ(L.size, 13.0f);
    EXPECT_TRUE(L.db63Rebake);
    EXPECT_EQ(g_undoStack.size(), undo + 1) << "one entry for the drag";

    L.db63Rebake = false;
    L.db63BorderEnabled = 0;
    // The colour swatch exists only while the border is enabled, so the same lookup fails here and
    // succeeds after the click.
    EXPECT_FALSE(find({"##dbBorderCol", "##ColorButton"}, &p));
    ASSERT_TRUE(clickItem({"##dbBdrEn"}));
    EXPECT_EQ(L.db63BorderEnabled, 1);
    EXPECT_TRUE(L.db63Rebake);
    EXPECT_TRUE(find({"##dbBorderCol", "##ColorButton"}, &p));

    L.db63Rebake = false;
    undo = g_undoStack.size();
    dragTo("ROUND##db", 0.5f);
    EXPECT_TRUE(L.db63Rebake);
    EXPECT_EQ(g_undoStack.size(), undo + 1);
    L.softness = 0.004f;
    EXPECT_STREQ(probe("ROUND##db").text, "off");
}

TEST_F(CardAlgebraicUi, DamagedEnumValuesDrawWithoutReadingOutsideATable)
{
    for (int type : {60, 61, 62, 63}) {
        // The values fall just outside a table at either end as well as far away, up to the
        // largest int.
        for (int bad : {-7, -1, 5, 1 << 30, -(1 << 30), 2147483647}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " value " << bad);
            useType(type);
            LayerState& L = layers[0];
            L.impEquation = L.impRenderMode = L.optRenderMode = L.optPetalsN = bad;
            // As a float, 2147483647 becomes 2147483648, which no longer fits an int, so the order
            // must be limited before it is converted.
            L.size = (float)bad;
            L.impBands = NAN;
            ui.frames(2, body);
            // The damaged number has to survive the drawing: a clamp may apply to what is shown,
            // but not be written back to the layer.
            EXPECT_EQ(L.impEquation, bad) << "drawing stores nothing";
            EXPECT_EQ(L.optRenderMode, bad);
        }
    }
}

} // namespace
