// The layer card's domain colouring, Newton basin and cymatic sections on a
// headless UI: sliders on their fields and ranges, threshold texts, the
// whole composition depth with one undo entry per drag, the function
// pickers, the degree slider, discrete and fluid mode numbers, and damaged
// enum values.
#include "ui/card_section_test.h"

namespace {

using CardComplexUi = CardSectionUi;

const CardSliderCase COMPLEX_SLIDERS[] = {
    {24, "COMPOSE##dc", CARD_FIELD(dcIter), 1.0f, 32.0f, false},
    {24, "C.re##dc", CARD_FIELD(dcCReal), -3.0f, 3.0f, false},
    {24, "C.im##dc", CARD_FIELD(dcCImag), -3.0f, 3.0f, false},
    {24, "DENSITY##dc", CARD_FIELD(dcGridDensity), 0.1f, 32.0f, false},
    {24, "MIX##dc", CARD_FIELD(dcGridMix), 0.0f, 1.0f, false},
    {25, "GAIN##nb", CARD_FIELD(nbGain), 0.1f, 2.0f, false},
    {25, "TWIST##nb", CARD_FIELD(nbAngle), 0.0f, 6.283185f, false},
    {25, "RAMP##nb", CARD_FIELD(nbGainRamp), 0.25f, 4.0f, false},
    {25, "EDGE##nb", CARD_FIELD(nbEdgeStrength), 0.0f, 20.0f, false},
    {25, "RADIUS##nb", CARD_FIELD(nbRadius), 0.1f, 3.0f, false},
    {25, "ECCENTRIC##nb", CARD_FIELD(nbEccentricity), 0.0f, 0.95f, false},
    {25, "ROTATE##nb", CARD_FIELD(nbRootRotation), 0.0f, 6.283185f, false},
    {25, "HARMONIC##nb", CARD_FIELD(nbHarmonic), 0.0f, 0.7f, false},
    {28, "NODAL FOCUS##cym", CARD_FIELD(cymSharpness), 0.001f, 100.0f, true},
    {28, "HARMONIC JUMP##cym", CARD_FIELD(cymFreqScale), 1.01f, 8.0f, true},
    {28, "TUNING##cym", CARD_FIELD(cymTuning), 0.01f, 3.0f, false},
    {28, "PINCH##cym", CARD_FIELD(cymFreqGain), 0.0f, 500.0f, false},
    {28, "DECAY##cym", CARD_FIELD(cymDecay), 0.001f, 0.99f, true},
    {28, "BREATHE##cym", CARD_FIELD(cymFadeEdges), 0.0f, 1.0f, false},
};

TEST_F(CardComplexUi, EverySliderEditsItsFieldOverItsRangeAndResetsToTheDefault)
{
    for (const CardSliderCase& c : COMPLEX_SLIDERS) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.label);
        useType(c.type);
        layers[0].dcGridOn = 1;
        KestaUI::JogProbe p = probe(c.label);
        ASSERT_EQ(p.seen, 1);
        EXPECT_EQ(p.v, cardField(c.offset));
        EXPECT_FLOAT_EQ(p.min, c.min);
        EXPECT_FLOAT_EQ(p.max, c.max);
        EXPECT_EQ(p.log, c.log);
        // Far past the top end (a logarithmic bar maps its whole width).
        const float u = 1.5f;
        const ImVec2 mid((p.barMin.x + p.barMax.x) / 2, (p.barMin.y + p.barMax.y) / 2);
        ui.drag(mid, ImVec2(p.barMin.x + u * (p.barMax.x - p.barMin.x), mid.y), 2, body);
        EXPECT_FLOAT_EQ(*cardField(c.offset), c.max);
        ASSERT_TRUE(menuItem(c.label, "Reset", true));
        const float def = cardDefault(c.offset);
        EXPECT_FLOAT_EQ(*cardField(c.offset), def);
    }
}

TEST_F(CardComplexUi, DomainDepthIsWholeWithOneUndoPerDragAndTheFunctionPickers)
{
    useType(24);
    LayerState& L = layers[0];
    L.dcIter = 1.0f;
    KestaUI::JogProbe p = probe("COMPOSE##dc");
    const size_t undo = g_undoStack.size();
    // A held drag from 1 to 4: every frame leaves a whole depth.
    const ImVec2 from = barPoint(p, 1.0f), to = barPoint(p, 4.2f);
    ui.mouseMove(from);
    ui.frame(body);
    ui.mouseDown(0);
    for (int i = 0; i <= 30; i++) {
        ui.mouseMove(from.x + (to.x - from.x) * i / 30.0f, from.y);
        ui.frame(body);
        EXPECT_EQ(L.dcIter, std::floor(L.dcIter)) << "frame " << i;
    }
    ui.mouseUp(0);
    ui.frame(body);
    EXPECT_EQ(L.dcIter, 4.0f);
    EXPECT_EQ(g_undoStack.size(), undo + 1) << "one entry for the gesture";
    typeInto("COMPOSE##dc", "99");
    EXPECT_EQ(L.dcIter, 32.0f);

    // Inner function: "none" 0, function k stores k + 1; a damaged value
    // draws and is kept until a pick.
    struct {
        const char* entry;
        int stored;
    } inner[] = {{"sin(z)", 1}, {"sqrt(z)", 10}, {"none", 0}};
    for (auto c : inner) {
        ASSERT_TRUE(pickCombo("##dominner", c.entry)) << c.entry;
        EXPECT_EQ(L.dcInnerFunc, c.stored) << c.entry;
    }
    ASSERT_TRUE(pickCombo("##domfunc", "1/z"));
    EXPECT_EQ(L.shapeVariant, 7);

    // The grid button flips the flag (a damaged 2 reads as on).
    L.dcGridOn = 2;
    ASSERT_TRUE(clickItem({"GRID  ON##dc"}));
    EXPECT_EQ(L.dcGridOn, 0);
    EXPECT_EQ(probe("DENSITY##dc").seen, 0);
    ASSERT_TRUE(clickItem({"GRID OFF##dc"}));
    EXPECT_EQ(L.dcGridOn, 1);
}

TEST_F(CardComplexUi, NewtonTextsDegreeAndIterationCopy)
{
    useType(25);
    LayerState& L = layers[0];
    struct {
        const char* label;
        float* field;
        float value;
        const char* text;
    } texts[] = {
        {"RAMP##nb", &L.nbGainRamp, 1.0f, "flat"},
        {"RAMP##nb", &L.nbGainRamp, 1.02f, "1.02"},
        {"ECCENTRIC##nb", &L.nbEccentricity, 0.005f, "circle"},
        {"HARMONIC##nb", &L.nbHarmonic, 0.005f, "off"},
        {"TWIST##nb", &L.nbAngle, 3.14159265f, "180.0"},
        {"ROTATE##nb", &L.nbRootRotation, 1.5707963f, "90.0"},
    };
    for (auto t : texts) {
        *t.field = t.value;
        EXPECT_STREQ(probe(t.label).text, t.text) << t.label << " at " << t.value;
    }
    ImVec2 p;
    EXPECT_FALSE(find({"##nbhord"}, &p)) << "harmonic off hides the order";
    L.nbHarmonic = 0.3f;
    EXPECT_TRUE(find({"##nbhord"}, &p));

    // The degree slider stores n - 3; its right end is n = 12.
    ASSERT_TRUE(find({"##nbdeg"}, &p));
    ui.drag(p, ImVec2(p.x + 300, p.y), 4, body);
    EXPECT_EQ(L.shapeVariant, 9);
    L.shapeVariant = -50; // damaged: shown as 3, kept until moved
    ui.frames(2, body);
    EXPECT_EQ(L.shapeVariant, -50);

    // ITER over a copy: "%d" of the stored count, typed values truncated
    // (beyond the slider's range too); no slot or binding on the copy.
    L.iter = 64;
    EXPECT_STREQ(probe("ITER##nb").text, "64");
    typeInto("ITER##nb", "300");
    EXPECT_EQ(L.iter, 300);
    typeInto("ITER##nb", "20.9");
    EXPECT_EQ(L.iter, 20);
    EXPECT_FALSE(menuItem("ITER##nb", "Control"));
    EXPECT_FALSE(menuItem("ITER##nb", "MIDI Learn"));
}

TEST_F(CardComplexUi, CymaticModesDiscreteAndFluid)
{
    useType(28);
    LayerState& L = layers[0];
    L.cymFluidMode = false;
    L.cymModeN = 2.7f;
    ui.frames(2, body);
    EXPECT_EQ(L.cymModeN, 2.7f) << "showing a whole number changes nothing";
    ImVec2 p;
    ASSERT_TRUE(find({"##cymN"}, &p));
    size_t undo = g_undoStack.size();
    ui.drag(p, ImVec2(p.x + 10, p.y), 10, body);
    EXPECT_EQ(L.cymModeN, std::floor(L.cymModeN));
    EXPECT_NE(L.cymModeN, 2.7f);
    EXPECT_EQ(g_undoStack.size(), undo + 1) << "one entry for the drag";

    ASSERT_TRUE(clickItem({"Discrete##cym"}));
    EXPECT_TRUE(L.cymFluidMode);
    ASSERT_TRUE(find({"##cymM"}, &p));
    ui.drag(p, ImVec2(p.x + 3, p.y), 3, body);
    ASSERT_TRUE(clickItem({"Fluid##cym"}));
    EXPECT_FALSE(L.cymFluidMode);

    // Z, A and B: the checkbox switches the mode; its slider works either way.
    L.cymEnableA = false;
    undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"##cymEA"}));
    EXPECT_TRUE(L.cymEnableA);
    EXPECT_EQ(g_undoStack.size(), undo + 1);
    ASSERT_TRUE(find({"##cymB"}, &p));
    const float before = L.cymModeB;
    ui.drag(p, ImVec2(p.x + 40, p.y), 4, body);
    EXPECT_NE(L.cymModeB, before) << "a mode out of use still edits";

    ASSERT_TRUE(pickCombo("##cymplate", "Skull"));
    EXPECT_EQ(L.cymBoundaryMode, 13);
    L.cymHierarchy = 0;
    ASSERT_TRUE(clickItem({"Dirichlet##cym"}));
    EXPECT_EQ(L.cymHierarchy, 1);
}

TEST_F(CardComplexUi, DamagedEnumValuesDrawWithoutReadingOutsideATable)
{
    for (int type : {24, 25, 28}) {
        for (int bad : {-7, -1, 10, 14, 1 << 30, -(1 << 30), 2147483647}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " value " << bad);
            useType(type);
            LayerState& L = layers[0];
            L.shapeVariant = L.dcInnerFunc = L.nbColorMode = L.nbHarmonicOrder = bad;
            L.cymLayers = L.cymColorMode = L.cymBoundaryMode = L.iter = bad;
            L.nbHarmonic = 0.5f;
            L.cymModeN = (float)bad;
            L.cymModeM = NAN;
            ui.frames(2, body);
            EXPECT_EQ(L.shapeVariant, bad) << "drawing stores nothing";
            EXPECT_EQ(L.cymBoundaryMode, bad);
        }
    }
}

} // namespace
