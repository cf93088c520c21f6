// The layer card's physics section on a headless UI: which cards show it,
// the grid's sliders on the fields the table names, whole-number slots,
// the lattice kernel relabelling its slot, the star-field and lattice rows.
#include "state/undo.h"
#include "ui/card_section_test.h"

namespace {

using CardPhysicsUi = CardSectionUi;

// Draws the card for a type and blend and looks for one label that only the expected section would
// put there. The engine types are tried on blends 0, 1, 2, 13 and 14, which give an ordinary type
// no grid, so the type alone must bring it up.
TEST_F(CardPhysicsUi, ShownForPhysicsBlendsAndEngineTypesOnly)
{
    struct Case {
        int type, blend;
        const char* label;
        bool shown;
    };
    const Case cases[] = {
        {10, 3, "GRIP", true},  {10, 17, "GRAVITY", true},    {83, 0, "TWINKLE", true},  {93, 14, "FREQ X", true},
        {90, 1, "SPEED", true}, {10, 0, "SEED##star", false}, {95, 13, "P1 FREQ", true}, {98, 2, "MZ", true},
    };
    for (const Case& c : cases) {
        useType(c.type);
        // Written after the type is set, so the case's blend is the one in force when the card is
        // drawn.
        layers[0].blendMode = c.blend;
        EXPECT_EQ(probe(c.label).seen, c.shown ? 1 : 0) << "type " << c.type << " blend " << c.blend;
    }
    // An ordinary layer on Add draws no grid at all: none of the labels any
    // blend puts on its slots.
    useType(10);
    layers[0].blendMode = 0;
    for (const char* label : {"GRIP", "FADE", "BRIGHT", "GRAVITY", "TINT"})
        EXPECT_EQ(probe(label).seen, 0) << label;
}

// Checks that a slider is bound to the right field by comparing the value pointer it was given,
// then drags it to see that the field really changes. The cases favour labels that mean different
// fields on different types, such as GRAVITY on fade or on maurer4dRotSpeed.
TEST_F(CardPhysicsUi, GridSlidersEditTheFieldsTheBlendAndTypeName)
{
    struct Case {
        int type, blend;
        const char* label;
        size_t field;
        float min, max;
    };
    const Case cases[] = {
        {90, 17, "SCALE", CARD_FIELD(volSpeed), 0.1f, 5},
        {90, 17, "AGITATE", CARD_FIELD(volGlowPow), 0.5f, 5},
        {90, 17, "OCTAVES", CARD_FIELD(iter), 20, 200},
        {90, 17, "GRAVITY", CARD_FIELD(fade), -4, 4},
        {94, 17, "GRAVITY", CARD_FIELD(maurer4dRotSpeed), -10, 10},
        {10, 17, "GRAVITY", CARD_FIELD(fade), -4, 4},
        {83, 12, "NEAR SIZE", CARD_FIELD(refract), 0, 3},
        {93, 16, "PITCH", CARD_FIELD(hyperFx), 1, 500},
        {10, 8, "LIGHT##terrain", CARD_FIELD(refract), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " blend " << c.blend << " " << c.label);
        useType(c.type);
        layers[0].blendMode = c.blend;
        // The kernel changes the range of the volGlowPow slot, so the expected 0.5 to 5 for
        // AGITATE holds only with a kernel such as 0.
        layers[0].volKernel = 0;
        KestaUI::JogProbe p = probe(c.label);
        ASSERT_EQ(p.seen, 1);
        if (c.field != CARD_FIELD(iter)) {
            EXPECT_EQ(p.v, cardField(c.field)); // ints run on a copy
        }
        EXPECT_FLOAT_EQ(p.min, c.min);
        EXPECT_FLOAT_EQ(p.max, c.max);
        // The step count is an int behind a float copy, so the float comparison below does not
        // apply to it. Typing and dragging STEPS have their own tests.
        if (c.field == CARD_FIELD(iter))
            continue;
        // Aims one full range below the minimum, so the slider has to stop at its end. For GRAVITY
        // from -4 to 4 the target is -12 and the field must hold -4.
        dragTo(c.label, c.min - (c.max - c.min));
        EXPECT_FLOAT_EQ(*cardField(c.field), c.min);
    }
}

TEST_F(CardPhysicsUi, WholeNumberSlotsStoreTypedValuesWithinTheirRange)
{
    struct Case {
        int type;
        const char* label;
        const char* typed;
        int LayerState::*field;
        int stored;
    };
    // The slots differ in clamping as well as rounding. STEPS stores a typed 7 although its slider
    // starts at 20, while N cuts 250 to 100, NW cuts 30.7 to 20 and MZ lifts 0 to 1.
    const Case cases[] = {
        {90, "STEPS", "27.6", &LayerState::iter, 27}, // truncated
        {90, "STEPS", "7.6", &LayerState::iter, 7},   // beyond the range, as typed
        {94, "N", "7.6", &LayerState::maurerN, 8},    // rounded
        {94, "N", "250", &LayerState::maurerN, 100},  {96, "NW", "30.7", &LayerState::spiro4dNw, 20},
        {98, "MZ", "0", &LayerState::guillo4dMz, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " typed " << c.typed);
        useType(c.type);
        typeInto(c.label, c.typed);
        ui.frames(2, body);
        EXPECT_EQ(layers[0].*c.field, c.stored);
        // Succeeds only if there is an entry to take back, so typing must have pushed one.
        ASSERT_TRUE(undo());
        EXPECT_NE(layers[0].*c.field, c.stored) << "undo restores the old value";
    }
}

TEST_F(CardPhysicsUi, HeldStepsDragIsOneUndoEntry)
{
    useType(90);
    layers[0].iter = 64;
    KestaUI::JogProbe p = probe("STEPS");
    ASSERT_EQ(p.seen, 1);
    // Taken just before the drag, so the growth checked below belongs to the drag alone.
    const size_t before = g_undoStack.size();
    // Starts at the bar point for 64, the value the layer already has, and heads for 150. The
    // check asks only for more than 100, so it does not depend on the exact value reached.
    ui.drag(barPoint(p, 64), barPoint(p, 150), 30, body);
    EXPECT_GT(layers[0].iter, 100);
    EXPECT_EQ(g_undoStack.size(), before + 1);
    ASSERT_TRUE(undo());
    // Back to the value before the press, not to one passed on the way.
    EXPECT_EQ(layers[0].iter, 64);
}

TEST_F(CardPhysicsUi, LatticeKernelRelabelsItsSlotAndItsRows)
{
    useType(90);
    // A reference into the layer array, so the checks below see what the card and undo write to
    // the layer.
    LayerState& L = layers[0];
    L.volKernel = 1;
    KestaUI::JogProbe p = probe("CHAOS");
    ASSERT_EQ(p.seen, 1);
    EXPECT_FLOAT_EQ(p.max, 5.0f);
    // Moves from kernel 1 to 3, which must rename the same slot from CHAOS to GLOW POW and raise
    // its maximum from 5 to 12.
    ASSERT_TRUE(pickCombo("##vkernel", "POWER"));
    EXPECT_EQ(L.volKernel, 3);
    EXPECT_EQ(probe("CHAOS").seen, 0);
    p = probe("GLOW POW");
    ASSERT_EQ(p.seen, 1);
    EXPECT_FLOAT_EQ(p.max, 12.0f);
    ASSERT_TRUE(undo());
    EXPECT_EQ(L.volKernel, 1) << "the kernel pick is one undo entry";

    // Motion radio buttons and the colour switch push and write.
    const size_t before = g_undoStack.size();
    ASSERT_TRUE(clickItem({"TUMBLE##vm"}));
    EXPECT_EQ(L.volMotion, 1);
    // Remembered before the click because the switch flips the value, whichever way it stood.
    const bool fill = L.fill;
    ASSERT_TRUE(clickItem({"##colorvol"}));
    EXPECT_NE(L.fill, fill);
    EXPECT_EQ(g_undoStack.size(), before + 2);

    // The galaxy has no kernel or motion rows.
    useType(92);
    EXPECT_FALSE(clickItem({"##vkernel"}));
    EXPECT_EQ(probe("ECHO").seen, 0);
    // Shows that the grid was drawn, so the rows missed above are absent by choice and not because
    // the section is gone.
    EXPECT_EQ(probe("PETALS").seen, 1);
}

// The three sliders must point straight at their layer fields, and the travel switch must settle
// on 0 or 1 even from a value outside those.
TEST_F(CardPhysicsUi, StarFieldRowAndTravelSwitch)
{
    useType(83);
    LayerState& L = layers[0];
    struct {
        const char* label;
        float* field;
        float max;
    } rows[] = {
        {"SEED##star", &L.starSeed, 1}, {"FLICKER##star", &L.twinkAmp, 1}, {"AUDIO DRV##star", &L.audioScale, 10}};
    for (auto r : rows) {
        KestaUI::JogProbe p = probe(r.label);
        ASSERT_EQ(p.seen, 1) << r.label;
        EXPECT_EQ(p.v, r.field);
        EXPECT_FLOAT_EQ(p.max, r.max);
    }
    // The first click has to treat 2 as on and store 0; computing 1 - 2 would leave -1. The second
    // click then gives 1.
    L.starTravel = 2; // damaged
    ASSERT_TRUE(clickItem({"TRAVEL##star"}));
    EXPECT_EQ(L.starTravel, 0);
    ASSERT_TRUE(clickItem({"TRAVEL##star"}));
    EXPECT_EQ(L.starTravel, 1);
}

// The sweep choice belongs to blend 9. Picking Pulse stores 3, and moving to blend 10 takes the
// combo off the card, so the last click finds nothing.
TEST_F(CardPhysicsUi, ParticleSweepOnTheParticleBlendOnly)
{
    useType(10);
    cardChangeBlend(0, 9);
    ImVec2 at;
    ASSERT_TRUE(find({"Sweep##particle"}, &at));
    ASSERT_TRUE(pickCombo("Sweep##particle", "Pulse"));
    EXPECT_EQ(layers[0].particleSweep, 3);
    cardChangeBlend(0, 10);
    EXPECT_FALSE(clickItem({"Sweep##particle"}));
}

} // namespace
