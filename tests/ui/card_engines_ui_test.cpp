// The 4D line engines' rows of the physics section on a headless UI: which
// sliders each dimension shows and the fields and ranges they edit, the
// pass count (one undo entry per held drag, typed values held to the
// range), whole-number counts, the colour-mode button and the dimension's
// undo.
#include "state/undo.h"
#include "ui/card_section_test.h"

namespace {

using CardEnginesUi = CardSectionUi;

struct DimCase {
    CardSliderCase s;
    int dim;
    bool shown;
};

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
};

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

TEST_F(CardEnginesUi, EachDimensionShowsItsSlidersOnTheirFields)
{
    for (const DimCase& dc : LINE_SLIDERS) {
        const CardSliderCase& c = dc.s;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.label << " dim " << dc.dim);
        useType(c.type);
        *dimField(c.type) = dc.dim;
        KestaUI::JogProbe p = probe(c.label);
        ASSERT_EQ(p.seen, dc.shown ? 1 : 0);
        if (!dc.shown)
            continue;
        EXPECT_EQ(p.v, cardField(c.offset));
        EXPECT_FLOAT_EQ(p.min, c.min);
        EXPECT_FLOAT_EQ(p.max, c.max);
        dragTo(c.label, c.max + (c.max - c.min));
        EXPECT_FLOAT_EQ(*cardField(c.offset), c.max);
    }
}

TEST_F(CardEnginesUi, HeldPassesDragIsOneUndoEntryThatRestoresTheCount)
{
    struct Case {
        int type;
        const char* label;
        int LayerState::*field;
        int max;
    };
    const Case cases[] = {{93, "PASSES##hyper", &LayerState::hyperNumPasses, 200},
                          {94, "PASSES##mr4d", &LayerState::maurer4dNumPasses, 200},
                          {96, "PASSES##sl4dp", &LayerState::spiro4dNumPasses, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        useType(c.type);
        layers[0].*c.field = 2;
        KestaUI::JogProbe p = probe(c.label);
        ASSERT_EQ(p.seen, 1);
        EXPECT_FLOAT_EQ(p.max, (float)c.max);
        const size_t before = g_undoStack.size();
        ui.drag(barPoint(p, 2), barPoint(p, 0.8f * c.max), 60, body);
        EXPECT_GT(layers[0].*c.field, c.max / 2);
        EXPECT_EQ(g_undoStack.size(), before + 1) << "one entry for the held drag";
        ASSERT_TRUE(undo());
        EXPECT_EQ(layers[0].*c.field, 2);
    }
}

TEST_F(CardEnginesUi, TypedCountsAreHeldToTheirRange)
{
    struct Case {
        int type;
        const char* label;
        const char* typed;
        int LayerState::*field;
        int stored;
    };
    const Case cases[] = {
        {96, "PASSES##sl4dp", "30.7", &LayerState::spiro4dNumPasses, 24},
        {93, "PASSES##hyper", "12.9", &LayerState::hyperNumPasses, 12},
        {93, "PASSES##hyper", "-5", &LayerState::hyperNumPasses, 1},
        {94, "POINTS##mr4d", "5000", &LayerState::maurerPoints, 3600},
        {94, "POINTS##mr4d", "99.5", &LayerState::maurerPoints, 100},
        {94, "NZ##mr4d", "250", &LayerState::maurer4dNz, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " typed " << c.typed);
        useType(c.type);
        typeInto(c.label, c.typed);
        ui.frames(2, body);
        EXPECT_EQ(layers[0].*c.field, c.stored);
    }
}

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
    ASSERT_TRUE(clickItem({"PALETTE##mr4dcm"}));
    EXPECT_EQ(L.maurer4dColorMode, 0);
    ASSERT_TRUE(clickItem({"HSL##mr4dcm"}));
    EXPECT_EQ(L.maurer4dColorMode, 1);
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
    ASSERT_TRUE(clickItem({"SNAP##sl4d"}));
    EXPECT_EQ(layers[0].spiro4dSnapRot, 1);
    EXPECT_EQ(g_undoStack.size(), before + 1);
}

} // namespace
