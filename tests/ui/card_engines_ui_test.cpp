// The 4D line engines' rows of the physics section on a headless UI: which
// sliders each dimension shows and the fields and ranges they edit, the
// pass count (one undo entry per held drag, typed values as their rows store
// them), whole-number counts, the colour-mode button and the dimension's
// undo.
#include <algorithm>

#include "engines/line4d.h"
#include "state/undo.h"
#include "ui/card_section_test.h"

namespace {

using CardEnginesUi = CardSectionUi;

// Adds to a slider row the dimension mode to draw it in and whether it should appear. A row with
// shown false uses only its type, label and dimension; its field and range are not compared.
struct DimCase {
    CardSliderCase s;
    int dim;
    bool shown;
};

// Several labels appear twice with opposite expectations, which pins the condition from both
// sides: FREQ W is absent in mode 1 and present in mode 2. QUALITY has two labels on the same
// field, one for mode 0 and one for the higher modes, and the rows require that only the matching
// one is drawn.
const DimCase LINE_SLIDERS[] = {
    {{93, "QUALITY##hyper2d", CARD_FIELD(hyperDensity), 10, 5000, false}, 0, true},
    {{93, "QUALITY##hyper", CARD_FIELD(hyperDensity), 10, 5000, false}, 0, false},
    {{93, "FREQ Z##hyper", CARD_FIELD(hyperFz), 1, 1000, false}, 0, false},
    {{93, "DEPTH EXP##hyper", CARD_FIELD(hyperDepthExp), 0.5f, 8, false}, 0, false},
    {{93, "FREQ Z##hyper", CARD_FIELD(hyperFz), 1, 1000, false}, 1, true},
    {{93, "FREQ W##hyper", CARD_FIELD(hyperFw), 1, 1000, false}, 1, false},
    {{93, "QUALITY##hyper", CARD_FIELD(hyperDensity), 10, 5000, false}, 1, true},
    {{93, "QUALITY##hyper2d", CARD_FIELD(hyperDensity), 10, 5000, false}, 1, false},
    {{93, "FREQ W##hyper", CARD_FIELD(hyperFw), 1, 1000, false}, 2, true},
    {{93, "DEPTH FLOOR##hyper", CARD_FIELD(hyperDepthFloor), 0, 0.5f, false}, 2, true},
    {{93, "SPREAD##hyper", CARD_FIELD(hyperSpread), 0, 6.28f, false}, 0, true},
    {{93, "LINE W##hyper", CARD_FIELD(hyperLineWidth), 0.5f, 8, false}, 0, true},
    {{94, "DEPTH EXP##mr4d", CARD_FIELD(maurer4dDepthExp), 0.5f, 8, false}, 0, false},
    {{94, "DEPTH EXP##mr4d", CARD_FIELD(maurer4dDepthExp), 0.5f, 8, false}, 1, true},
    {{94, "DEPTH FLOOR##mr4d", CARD_FIELD(maurer4dDepthFloor), 0, 0.5f, false}, 2, true},
    {{94, "SPREAD##mr4d", CARD_FIELD(maurer4dSpread), 0, 6.28f, false}, 0, true},
    {{94, "LINE W##mr4d", CARD_FIELD(maurer4dLineWidth), 0.5f, 8, false}, 0, true},
    {{96, "DEPTH EXP##sl4de", CARD_FIELD(spiro4dDepthExp), 0.5f, 8, false}, 0, false},
    {{96, "DEPTH FLOOR##sl4df", CARD_FIELD(spiro4dDepthFloor), 0, 0.5f, false}, 1, true},
    {{96, "SPREAD##sl4ds", CARD_FIELD(spiro4dSpread), 0, 6.28f, false}, 0, true},
    {{96, "LINE W##sl4dl", CARD_FIELD(spiro4dLineWidth), 0.5f, 8, false}, 2, true},
    {{95, "FREQ##h4f0", CARD_FIELD(harmoFreq0), 0.01f, 50, false}, 0, true},
    {{95, "AMP##h4a3", CARD_FIELD(harmoAmp3), 0, 5, false}, 0, true},
    {{95, "PHASE##h4p2", CARD_FIELD(harmoPhase2), 0, 6.2832f, false}, 0, true},
    {{95, "CENTER##h4dcy", CARD_FIELD(harmoDampCenterY), 0.0001f, 0.5f, true}, 0, true},
    {{95, "DT##h4dt", CARD_FIELD(harmoDt), 0.001f, 0.1f, true}, 0, true},
    {{95, "DECAY##h4dc", CARD_FIELD(harmoDecayThresh), 0.00001f, 0.1f, true}, 0, true},
    {{95, "DEPTH EXP##h4de", CARD_FIELD(harmo4dDepthExp), 0.5f, 8, false}, 0, false},
    {{95, "DEPTH FLOOR##h4df", CARD_FIELD(harmo4dDepthFloor), 0, 0.5f, false}, 1, true},
    {{95, "LINE W##h4dl", CARD_FIELD(harmo4dLineWidth), 0.5f, 8, false}, 0, true},
    {{98, "R##g4d", CARD_FIELD(guilloR), 0.1f, 1, false}, 0, true},
    {{98, "RIPPLE##g4d", CARD_FIELD(guilloP), 0, 0.5f, false}, 0, true},
    {{98, "RIPPLE 2##g4d", CARD_FIELD(guillo4dP2), 0, 0.5f, false}, 0, true},
    {{98, "MESH##g4d", CARD_FIELD(guillo4dMesh), 0, 10, false}, 0, true},
    {{98, "PHASE##g4d", CARD_FIELD(guillo4dPhase0), 0, 6.2832f, false}, 0, true},
    {{98, "ECCENTRIC##g4d", CARD_FIELD(guillo4dEccentric), 0, 1, false}, 0, true},
    {{98, "DEPTH EXP##g4de", CARD_FIELD(guillo4dDepthExp), 0.5f, 8, false}, 2, true},
    {{98, "DEPTH FLOOR##g4df", CARD_FIELD(guillo4dDepthFloor), 0, 0.5f, false}, 0, false},
    {{98, "SPREAD##g4ds", CARD_FIELD(guillo4dSpread), 0, 6.28f, false}, 0, true},
};

// Maps a layer type to its own dimension field in layer 0, as each engine stores the mode
// separately. The default branch serves type 98, so a new type added to the table needs a case
// here or it would set the guilloche's mode instead.
int* dimField(int type)
{
    LayerState& L = layers[0];
    switch (type) {
    case 93: return &L.hyperDimMode;
    case 94: return &L.maurer4dDimMode;
    case 95: return &L.harmo4dDimMode;
    case 96: return &L.spiro4dDimMode;
    default: return &L.guillo4dDimMode;
    }
}

// For a visible slider this compares the address it edits, its limits and its scale, then drags it
// past the end. Checking the address catches a label wired to a neighbouring field with the same
// range.
TEST_F(CardEnginesUi, EachDimensionShowsItsSlidersOnTheirFields)
{
    for (const DimCase& dc : LINE_SLIDERS) {
        const CardSliderCase& c = dc.s;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.label << " dim " << dc.dim);
        useType(c.type);
        *dimField(c.type) = dc.dim;
        KestaUI::JogProbe p = probe(c.label);
        // The check is fatal because the probe's pointer and limits mean something only when the
        // slider was drawn.
        ASSERT_EQ(p.seen, dc.shown ? 1 : 0);
        // A hidden slider has nothing to drag, so its row ends here.
        if (!dc.shown)
            continue;
        EXPECT_EQ(p.v, cardField(c.offset));
        EXPECT_FLOAT_EQ(p.min, c.min);
        EXPECT_FLOAT_EQ(p.max, c.max);
        EXPECT_EQ(p.log, c.log);
        dragTo(c.label, c.max + (c.max - c.min));
        // The tolerance scales with the maximum: 0.05 for a maximum of 5000, but 0.000001 for 0.1.
        // A fixed one would be too strict for the first or too loose for the second.
        EXPECT_NEAR(*cardField(c.offset), c.max, c.max * 1e-5f); // a log bar maps back through exp
    }
}

// The pass count is an int behind a float slider, so a held drag could easily record an entry per
// frame. The test counts the entries and then undoes once, which must bring back the count from
// before the press and not one from the middle of the drag.
TEST_F(CardEnginesUi, HeldPassesDragIsOneUndoEntryThatRestoresTheCount)
{
    struct Case {
        int type;
        const char* label;
        int LayerState::*field;
        int max;
    };
    // The spirolattice slider ends at 24 and the others at 200, so the drag and the check below
    // scale with max instead of using one fixed number.
    const Case cases[] = {{93, "PASSES##hyper", &LayerState::hyperNumPasses, 200},
                          {94, "PASSES##mr4d", &LayerState::maurer4dNumPasses, 200},
                          {96, "PASSES##sl4dp", &LayerState::spiro4dNumPasses, 24},
                          {95, "PASSES##h4dp", &LayerState::harmo4dNumPasses, 200},
                          {98, "PASSES##g4dp", &LayerState::guillo4dNumPasses, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        useType(c.type);
        // The start value is written directly, before the undo count is taken, so it is the state
        // that undo has to return to.
        layers[0].*c.field = 2;
        KestaUI::JogProbe p = probe(c.label);
        ASSERT_EQ(p.seen, 1);
        EXPECT_FLOAT_EQ(p.max, (float)c.max);
        const size_t before = g_undoStack.size();
        // The drag aims at 80 percent of the range, 160 of 200 or 19.2 of 24, and the check asks
        // only for more than half. That leaves room for the mapping from bar position to count.
        ui.drag(barPoint(p, 2), barPoint(p, 0.8f * c.max), 60, body);
        EXPECT_GT(layers[0].*c.field, c.max / 2);
        EXPECT_EQ(g_undoStack.size(), before + 1) << "one entry for the held drag";
        ASSERT_TRUE(undo());
        EXPECT_EQ(layers[0].*c.field, 2);
    }
}

TEST_F(CardEnginesUi, TypedCountsFollowTheirRowsWithinTheEnginesLimits)
{
    // A typed pass count is stored truncated beyond the slider's range (up
    // to the most passes an engine draws); the rows that clamp their
    // write-back hold typed values to their range.
    struct Case {
        int type;
        const char* label;
        const char* typed;
        int LayerState::*field;
        int stored;
    };
    // The table sets the two rules side by side. Pass counts are cut, 12.9 to 12, and may even go
    // negative; the other counts are rounded and limited, 99.5 to 100 and 250 to 100 for NZ. The
    // entry 1e30 does not fit an int, so it has to be limited before the conversion.
    const Case cases[] = {
        {96, "PASSES##sl4dp", "30.7", &LayerState::spiro4dNumPasses, 30},
        {93, "PASSES##hyper", "12.9", &LayerState::hyperNumPasses, 12},
        {93, "PASSES##hyper", "-5", &LayerState::hyperNumPasses, -5},
        {95, "PASSES##h4dp", "5000", &LayerState::harmo4dNumPasses, LINE4D_MAX_PASSES},
        {98, "PASSES##g4dp", "1e30", &LayerState::guillo4dNumPasses, LINE4D_MAX_PASSES},
        {94, "POINTS##mr4d", "5000", &LayerState::maurerPoints, 3600},
        {94, "POINTS##mr4d", "99.5", &LayerState::maurerPoints, 100},
        {94, "NZ##mr4d", "250", &LayerState::maurer4dNz, 100},
        {94, "NZ##mr4d", "-3", &LayerState::maurer4dNz, 1},
        {98, "WAVES##g4d", "250", &LayerState::guilloM, 200},
        {98, "POINTS##g4d", "50", &LayerState::guilloPoints, 500},
        {98, "WAVES 2##g4d", "6.5", &LayerState::guillo4dM2, 7},
        {98, "LOBES##g4d", "25", &LayerState::guilloLobes, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " typed " << c.typed);
        useType(c.type);
        typeInto(c.label, c.typed);
        // Two further frames run before the comparison, so a row that rewrites its value while
        // drawing would show up.
        ui.frames(2, body);
        EXPECT_EQ(layers[0].*c.field, c.stored);
    }
}

// Covers the controls that depend on the dimension, then the colour button, the dimension picker
// and the snap switch, each with its effect on undo.
TEST_F(CardEnginesUi, FourDOnlyControlsAndTheColourButton)
{
    useType(94);
    LayerState& L = layers[0];
    L.maurer4dDimMode = 1;
    EXPECT_EQ(probe("NZ##mr4d").seen, 1);
    EXPECT_EQ(probe("NW##mr4d").seen, 0) << "NW is grey text in 3D";
    L.maurer4dDimMode = 2;
    EXPECT_EQ(probe("NW##mr4d").seen, 1);
    L.maurer4dDimMode = 0;
    EXPECT_EQ(probe("NZ##mr4d").seen, 0);

    // The colour mode flips between 0 and 1; a damaged 2 reads PALETTE and
    // turns to HSL, never to -1.
    L.maurer4dColorMode = 2;
    // Clicking by the visible label checks the text as well: the button can be found only if the
    // damaged 2 is shown as PALETTE.
    ASSERT_TRUE(clickItem({"PALETTE##mr4dcm"}));
    EXPECT_EQ(L.maurer4dColorMode, 0);
    ASSERT_TRUE(clickItem({"HSL##mr4dcm"}));
    EXPECT_EQ(L.maurer4dColorMode, 1);
    // One undo takes back only the latest click, so the mode returns to 0 and not to the damaged 2
    // that came before both.
    ASSERT_TRUE(undo());
    EXPECT_EQ(L.maurer4dColorMode, 0);

    // A dimension pick is one undo entry back to the old dimension.
    useType(96);
    layers[0].spiro4dDimMode = 2;
    ASSERT_TRUE(pickCombo("##sl4ddim", "2D"));
    EXPECT_EQ(layers[0].spiro4dDimMode, 0);
    ASSERT_TRUE(undo());
    EXPECT_EQ(layers[0].spiro4dDimMode, 2);

    // The snap switch (an int flag on the spirolattice) by the checkbox rule.
    const size_t before = g_undoStack.size();
    // The undo count is taken right before the click because the steps above have already pushed
    // and undone entries.
    ASSERT_TRUE(clickItem({"SNAP##sl4d"}));
    EXPECT_EQ(layers[0].spiro4dSnapRot, 1);
    EXPECT_EQ(g_undoStack.size(), before + 1);
}

TEST_F(CardEnginesUi, HarmonographPendulumsPresetsAndDamping)
{
    useType(95);
    LayerState& L = layers[0];
    // The rows array says which of the four FREQ sliders exist: pendulums 0 and 2 in the first
    // configuration, 0 to 2 in the second and all four in the third. Only the second also has the
    // rotary control.
    struct {
        int config;
        bool rows[4];
        bool rotary;
    } configs[] = {{0, {true, false, true, false}, false},
                   {1, {true, true, true, false}, true},
                   {2, {true, true, true, true}, false}};
    for (auto cfg : configs) {
        L.harmoConfig = cfg.config;
        L.harmoCircular = 0;
        for (int i = 0; i < 4; i++) {
            char label[32];
            // The label is built from the pendulum's index, FREQ##h4f0 to FREQ##h4f3, and must
            // match the card's own spelling; a mismatch would look the same as a hidden slider.
            snprintf(label, sizeof(label), "FREQ##h4f%d", i);
            EXPECT_EQ(probe(label).seen, cfg.rows[i] ? 1 : 0) << "config " << cfg.config << " " << label;
        }
        ImVec2 at;
        EXPECT_EQ(find({"Ctr##h4d"}, &at), cfg.rotary) << "config " << cfg.config;
    }

    // phi: ratio mode, the four frequencies and the third phase; the
    // multipliers are shown with an x.
    L.harmoFreqMode = 0;
    // The mode and the phase start away from the preset's values, so finding 1 and 1.5708
    // afterwards proves that the click wrote them.
    L.harmoPhase2 = 0.0f;
    const size_t before = g_undoStack.size();
    ASSERT_TRUE(clickItem({"phi"}));
    // The preset changes the mode, four frequencies and a phase, yet undo has to treat them as one
    // step.
    EXPECT_EQ(g_undoStack.size(), before + 1);
    EXPECT_EQ(L.harmoFreqMode, 1);
    EXPECT_FLOAT_EQ(L.harmoFreq0, 2.0f);
    EXPECT_FLOAT_EQ(L.harmoFreq1, 1.618f);
    EXPECT_FLOAT_EQ(L.harmoFreq2, 1.618f);
    EXPECT_FLOAT_EQ(L.harmoFreq3, 2.0f);
    EXPECT_FLOAT_EQ(L.harmoPhase2, 1.5708f);
    // The first frequency is the base and has no x; the others are multipliers of it. The phase
    // text is in degrees, so 1.5708 radians reads as 90deg.
    EXPECT_STREQ(probe("FREQ##h4f0").text, "2.000");
    EXPECT_STREQ(probe("FREQ##h4f1").text, "x1.618");
    EXPECT_STREQ(probe("FREQ##h4f3").text, "x2.000");
    EXPECT_STREQ(probe("PHASE##h4p2").text, "90deg");

    // The spread cannot pass its axis's centre.
    L.harmoDampCenterX = 0.01f;
    // The slider's upper limit is the current centre and not a constant. With the centre at 0.01,
    // a drag towards 1.0 stops at 0.01.
    KestaUI::JogProbe p = probe("SPREAD##h4dsx");
    ASSERT_EQ(p.seen, 1);
    EXPECT_FLOAT_EQ(p.max, 0.01f);
    dragTo("SPREAD##h4dsx", 1.0f);
    EXPECT_FLOAT_EQ(L.harmoDampSpreadX, 0.01f);
}

// The wheel depends on the ring, so an edit to one can move the other. The test also covers what
// the FM switch fills in when it is turned on.
TEST_F(CardEnginesUi, GuillocheWheelWithinTheRingAndTheFmSwitch)
{
    useType(98);
    LayerState& L = layers[0];
    L.guilloR = 0.8f;
    L.guilloR2 = 0.7f;
    // Shrinking the ring to 0.5 pulls the wheel down from 0.7 to 0.475, which is 0.95 of the new
    // ring.
    typeInto("R##g4d", "0.5");
    ui.frames(2, body);
    EXPECT_FLOAT_EQ(L.guilloR, 0.5f);
    EXPECT_FLOAT_EQ(L.guilloR2, 0.475f);
    L.guilloR = 0.01f; // from a file
    KestaUI::JogProbe p = probe("r##g4d");
    // For a ring of 0.01 that same 0.95 would give 0.0095, below the slider's minimum of 0.01. The
    // maximum is held at 0.02, so the range never turns upside down.
    EXPECT_FLOAT_EQ(p.max, 0.02f);
    EXPECT_FLOAT_EQ(p.min, 0.01f);

    // Turning FM on derives the second wave count from the first, 7 giving 3 and 1 giving 1
    // instead of 0. The second ripple is filled with 0.3 only where it was 0; an existing 0.2 is
    // kept.
    struct {
        int waves;
        float ripple2;
        int waves2;
        float ripple2After;
    } fm[] = {{7, 0.0f, 3, 0.3f}, {1, 0.2f, 1, 0.2f}};
    for (auto f : fm) {
        L.guillo4dFM = 0;
        L.guilloM = f.waves;
        L.guillo4dP2 = f.ripple2;
        ASSERT_TRUE(clickItem({"FM##g4d"}));
        EXPECT_EQ(L.guillo4dFM, 1);
        EXPECT_EQ(L.guillo4dM2, f.waves2) << "WAVES " << f.waves;
        EXPECT_FLOAT_EQ(L.guillo4dP2, f.ripple2After) << "WAVES " << f.waves;
    }
    // This takes back the click of the last loop pass only, which is enough to show that the
    // switch is undoable.
    ASSERT_TRUE(undo());
    EXPECT_EQ(L.guillo4dFM, 0);

    ASSERT_TRUE(pickCombo("##g4deng", "ROSE"));
    EXPECT_EQ(L.guillo4dEngine, 2);
}

TEST_F(CardEnginesUi, SierpinskiAndAttractorTypedValuesFollowTheirRows)
{
    // A row names either a float field or an int field and leaves the other pointer null. The
    // non-null one selects the comparison below, and stored is a float that serves both.
    struct Case {
        int type;
        const char* label;
        const char* typed;
        float LayerState::*ffield;
        int LayerState::*ifield;
        float stored;
    };
    // TESS is rounded and limited, 6.5 to 7 and 30 to 25, although its field is a float. STARTS is
    // held between 1 and 512, while STEPS and COUNT are rounded but may exceed what the engine
    // uses.
    const Case cases[] = {
        {97, "TESS##sierp", "7.6", &LayerState::sierpTess, nullptr, 8},
        {97, "TESS##sierp", "6.5", &LayerState::sierpTess, nullptr, 7},
        {97, "TESS##sierp", "30", &LayerState::sierpTess, nullptr, 25},
        {97, "INV OFFSET##sierp", "61.4", &LayerState::sierpInvOffset, nullptr, 60},
        {99, "STARTS", "600", nullptr, &LayerState::attr4dSeeds, 512},
        {99, "STARTS", "0.2", nullptr, &LayerState::attr4dSeeds, 1},
        {99, "STEPS", "99.5", nullptr, &LayerState::attr4dPoints, 100},
        {99, "STEPS", "5000", nullptr, &LayerState::attr4dPoints, 5000}, // the engine runs 2000 at most
        {99, "COUNT##ring", "3.4", nullptr, &LayerState::attr4dRingCount, 3},
        {99, "COUNT##ring", "12", nullptr, &LayerState::attr4dRingCount, 12}, // 8 objects at most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " typed " << c.typed);
        useType(c.type);
        typeInto(c.label, c.typed);
        ui.frames(2, body);
        // The float pointer is tested first; when it is null the row must have set the int
        // pointer, which is then read without a further check.
        if (c.ffield) {
            EXPECT_FLOAT_EQ(layers[0].*c.ffield, c.stored);
        } else {
            EXPECT_EQ(layers[0].*c.ifield, (int)c.stored);
        }
    }
}

// The family decides the name and the range of the bifurcation slider, so a pick must also replace
// the parameter with a value that suits the new family. The second half separates edits that need
// new trajectories from those that do not.
TEST_F(CardEnginesUi, AttractorFamilyBifurcationSeedAndRebuild)
{
    useType(99);
    LayerState& L = layers[0];
    L.attr4dFamily = 0;
    // The label is the evidence here: family 0 calls the slider B (DISSIP) and the Lorenz family
    // calls it RHO, both drawn for the bifurcation parameter.
    EXPECT_EQ(probe("B (DISSIP)").seen, 1);
    ASSERT_TRUE(pickCombo("##attr4dfam", "Lorenz (3D)"));
    EXPECT_EQ(L.attr4dFamily, 1);
    // The pick stores 28, which lies inside the new slider's range of 20 to 60.
    EXPECT_FLOAT_EQ(L.attr4dBifParam, 28.0f);
    KestaUI::JogProbe p = probe("RHO");
    ASSERT_EQ(p.seen, 1);
    EXPECT_EQ(p.v, &L.attr4dBifParam);
    EXPECT_FLOAT_EQ(p.min, 20.0f);
    EXPECT_FLOAT_EQ(p.max, 60.0f);
    ASSERT_TRUE(undo());
    EXPECT_EQ(L.attr4dFamily, 0) << "the pick is one undo entry";

    // A held drag on an attractor slider is one undo entry.
    p = probe("ROTATE##attr4d");
    ASSERT_EQ(p.seen, 1);
    // The field is reset after the probe, which is used just for the bar's position and limits, so
    // undo has a known 0 to return to.
    L.attr4dRotSpeed = 0.0f;
    const size_t before = g_undoStack.size();
    ui.drag(barPoint(p, 0.0f), barPoint(p, 4.0f), 60, body);
    EXPECT_GT(L.attr4dRotSpeed, 3.0f);
    EXPECT_EQ(g_undoStack.size(), before + 1);
    ASSERT_TRUE(undo());
    EXPECT_FLOAT_EQ(L.attr4dRotSpeed, 0.0f);

    // BASIN asks the engine for new trajectories; other sliders do not.
    L.attr4dRebuild = false;
    // THRESH is dragged first, with the flag cleared, as the counter-example; if every slider
    // raised the request, this check would fail before BASIN is reached.
    dragTo("THRESH##attr4d", 0.5f);
    EXPECT_FALSE(L.attr4dRebuild);
    dragTo("BASIN##attr4d", 0.2f);
    EXPECT_TRUE(L.attr4dRebuild);

    // SEED only while RANDOM is above 0.01.
    L.attr4dRingRandom = 0.01f;
    EXPECT_EQ(probe("SEED##ring").seen, 0);
    L.attr4dRingRandom = 0.02f;
    EXPECT_EQ(probe("SEED##ring").seen, 1);
    // The typed number is rounded to 300 and then only its low eight bits are kept: 300 - 256 =
    // 44.
    typeInto("SEED##ring", "300.4");
    ui.frames(2, body);
    EXPECT_EQ(L.attr4dRandSeed, 44) << "its low eight bits";
}

// The mode picker swaps one group of controls for another, and unlike the other engines' controls
// these leave the undo stack alone.
TEST_F(CardEnginesUi, MonkeyTreeModesAndNoUndoEntries)
{
    useType(100);
    LayerState& L = layers[0];
    L.branchMode = 0;
    // The same list is used twice, present in mode 0 and absent after the switch to Subdivision,
    // so a label misspelt here fails the first loop instead of passing the second by accident.
    const char* branchOnly[] = {"TRUNKS##mt", "SPREAD##mt", "BEND##mt", "TAPER##mt"};
    ImVec2 at;
    for (const char* label : branchOnly)
        EXPECT_TRUE(find({label}, &at)) << label;
    ASSERT_TRUE(find({"DEPTH##mt"}, &at));
    const size_t before = g_undoStack.size();
    ASSERT_TRUE(pickCombo("MODE##mt", "Subdivision"));
    EXPECT_EQ(L.branchMode, 1);
    for (const char* label : branchOnly)
        EXPECT_FALSE(find({label}, &at)) << label;
    EXPECT_TRUE(find({"GAP##mt"}, &at));
    ASSERT_TRUE(clickItem({"OVERLAP##mt"}));
    EXPECT_EQ(L.branchOverlap, 1);
    EXPECT_EQ(g_undoStack.size(), before) << "the tree's controls push no undo entry";
    L.sierpHSL = 0;
    EXPECT_FALSE(find({"HUE##mt"}, &at));
    // HUE is looked up before and after the click because it is drawn only while the HSL flag is
    // set.
    ASSERT_TRUE(clickItem({"HSL MODE##mt"}));
    EXPECT_EQ(L.sierpHSL, 1);
    EXPECT_TRUE(find({"HUE##mt"}, &at));
}

// The MilkDrop section's two lines fit a narrow card: every letter of each
// is drawn, none past the card's edge, the first on more than one line.
// A line's glyphs are one run of vertices of its colour in the card's draw
// list (the section title and other grey texts are runs of their own).
TEST_F(CardEnginesUi, MilkDropNoticeWrapsInsideTheCard)
{
    // The width is narrower than the longer sentence needs, and it is set before the card is drawn
    // so that the recorded vertices reflect it.
    cardWidth = 300.0f;
    useType(53);
    ImGuiWindow* w = uiFindWindow("L/card_", 0);
    ASSERT_NE(w, nullptr);
    const struct {
        const char* text;
        ImVec4 colour;
    } LINES[] = {{"MilkDrop requires -DKESTA_HAS_MILKDROP build flag", ImVec4(1.0f, 0.5f, 0.2f, 1.0f)},
                 {"Install the projectM library (Debian: libprojectm-dev) and rebuild with it to see MilkDrop "
                  "presets.",
                  ImVec4(0.627f, 0.627f, 0.722f, 1.0f)}};
    // The vertices are read straight from the window's draw list and belong to the last frame, so
    // no further frame may be drawn while this reference is in use.
    const ImVector<ImDrawVert>& vtx = w->DrawList->VtxBuffer;
    for (const auto& line : LINES) {
        SCOPED_TRACE(line.text);
        int letters = 0;
        // Spaces are left out because they add no vertices; each visible glyph is a quad of four.
        for (const char* c = line.text; *c; c++)
            letters += *c != ' ';
        const ImU32 col = ImGui::ColorConvertFloat4ToU32(line.colour);
        int best = 0, bestEnd = 0;
        // Finds the longest unbroken run of vertices in the line's colour. Any other colour resets
        // the count, and bestEnd is one past the run's last vertex, so the run starts at bestEnd -
        // best.
        for (int k = 0, run = 0; k < vtx.Size; k++) {
            run = vtx[k].col == col ? run + 1 : 0;
            if (run > best) {
                best = run;
                bestEnd = k + 1;
            }
        }
        EXPECT_EQ(best, 4 * letters) << "every letter is drawn";
        // The extremes start beyond any screen position, so the first vertex replaces them. If no
        // run was found the loop below is skipped and the height check fails.
        float right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (int k = bestEnd - best; k < bestEnd; k++) {
            right = std::max(right, vtx[k].pos.x);
            top = std::min(top, vtx[k].pos.y);
            bottom = std::max(bottom, vtx[k].pos.y);
        }
        EXPECT_LE(right, w->InnerClipRect.Max.x) << "nothing past the card's edge";
        // Text on a single line is about one font size high, so a run taller than one and a half
        // must span at least two lines. Screen y grows downwards, hence bottom minus top.
        EXPECT_GT(bottom - top, 1.5f * ImGui::GetFontSize()) << "wrapped onto a second line";
    }
}

// Choices are indices into name tables, and a file can hold any number. Odd types get 40 in every
// listed field and even ones get -7, so both directions are covered without running each type
// twice.
TEST_F(CardEnginesUi, DamagedChoicesFromAFileDrawAndShowAPlaceholder)
{
    for (int type : {83, 90, 92, 93, 94, 95, 96, 97, 98, 99, 100}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        useType(type);
        LayerState& L = layers[0];
        // Every type gets all the fields damaged, not just its own, so the list need not be
        // matched to the types.
        for (int* f : {&L.volKernel, &L.volMotion, &L.hyperDimMode, &L.maurer4dDimMode, &L.harmo4dDimMode,
                       &L.spiro4dDimMode, &L.guillo4dDimMode, &L.harmoConfig, &L.harmoWave0, &L.harmoWave2,
                       &L.guillo4dEngine, &L.sierpShape, &L.attr4dFamily, &L.attr4dDimMode, &L.attr4dColorMode,
                       &L.branchMode, &L.branchShape, &L.branchCurlMode, &L.particleSweep})
            *f = (type & 1) ? 40 : -7;
        L.blendMode = 9; // the sweep too
        ui.frames(3, body);
        // The attractor's bifurcation slider takes the nearest family's.
        if (type == 99) {
            // Type 99 is odd, so its family is 40; finding this label once shows that the slider
            // fell back to a family's name instead of vanishing.
            EXPECT_EQ(probe("D (W-FEED)").seen, 1);
        }
    }
    CardPhysicsSlot s;
    // The lookup is also called directly with a blend of -4. Its label is compared as well as its
    // result, because success alone would not show which set of slots was chosen.
    EXPECT_TRUE(cardPhysicsSlot(99, 83, -4, 2, &s)) << "a damaged blend reads as the first";
    EXPECT_STREQ(s.label, "NEAR SIZE");
}

} // namespace
