// The layer card's sections of the basic wave patterns (radial, spiral,
// binary, truchet, gyroid, checker) on a headless UI: each slider edits its
// field over its range, the integer copies round or truncate as their
// section says, the combos and switches store what they show, and the
// rules of every section (no slot or binding on a copy, one undo entry per
// gesture, damaged enum values) hold.
#include "scene/scene_file.h"
#include "support/temp_dir.h"
#include "ui/card_section_test.h"

namespace {

using CardWavesUi = CardSectionUi;

const CardSliderCase WAVE_SLIDERS[] = {
    {11, "SEGS##rad11", CARD_FIELD(shapeSkew), 0.0f, 32.0f, false},
    {15, "STEP WIDTH", CARD_FIELD(size), 0.0f, 1.0f, false},
    {15, "SMOOTH", CARD_FIELD(softness), 0.0f, 5.0f, false},
    {15, "LAG", CARD_FIELD(spiralLag), 0.0f, 20.0f, false},
    {15, "WINGS", CARD_FIELD(spiralWings), 1.0f, 16.0f, false},
    {15, "TENSION", CARD_FIELD(spiralTension), 0.0f, 10.0f, false},
    {15, "TILT", CARD_FIELD(spiralTilt), -1.5708f, 1.5708f, false},
    {14, "MORPH", CARD_FIELD(shapeSquish), 0.0f, 1.0f, false},
    {14, "PHASE", CARD_FIELD(shapeSkew), 0.0f, 1.0f, false},
    {16, "THICK", CARD_FIELD(shapeSquish), 0.0f, 1.0f, false},
    {16, "MOTTLE", CARD_FIELD(trMottle), 0.0f, 1.0f, false},
    {16, "DEPTH HUE", CARD_FIELD(trDepthHue), 0.0f, 1.0f, false},
    {16, "RINGS", CARD_FIELD(trRings), 0.0f, 12.0f, false},
    {16, "SUBDIVIDE", CARD_FIELD(trSubdivide), 0.0f, 1.0f, false},
    {17, "MORPH", CARD_FIELD(shapeSquish), 0.0f, 1.0f, false},
    {17, "RINGS", CARD_FIELD(gyRings), 0.0f, 30.0f, false},
    {17, "DEPTH HUE", CARD_FIELD(gyDepthHue), 0.0f, 1.0f, false},
    {18, "RATIO", CARD_FIELD(ckRatio), 0.01f, 1.0f, false},
    {18, "BORDER", CARD_FIELD(ckBorder), 0.0f, 0.49f, false},
    {18, "WARP", CARD_FIELD(ckWarp), 0.0f, 1.0f, false},
};

TEST_F(CardWavesUi, EverySliderEditsItsFieldOverItsRangeAndResetsToTheDefault)
{
    for (const CardSliderCase& c : WAVE_SLIDERS) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.label);
        useType(c.type);
        if (c.type == 11)
            layers[0].shapeSkew = 3.0f; // SEGS shows at any value
        ASSERT_NO_FATAL_FAILURE(
            checkSliderEditsAndResets(c.label, c.offset, c.min, c.max, c.max + 1.0f, c.max, &c.log));
    }
}

TEST_F(CardWavesUi, ValueTextsAndTheRoundingOfWholeValues)
{
    // Radial SEGS: "off" below 0.005 (a typed 0.004 stores 0), "%.2f" below
    // 1 with SPIN shown, whole cuts from 1 on.
    useType(11);
    typeInto("SEGS##rad11", "0.004");
    EXPECT_EQ(layers[0].shapeSkew, 0.0f);
    EXPECT_STREQ(probe("SEGS##rad11").text, "off");
    EXPECT_EQ(probe("SPIN##rad11").seen, 0);
    layers[0].shapeSkew = 0.5f;
    EXPECT_STREQ(probe("SEGS##rad11").text, "0.50");
    EXPECT_EQ(probe("SPIN##rad11").seen, 1);
    layers[0].shapeSkew = 7.8f;
    EXPECT_STREQ(probe("SEGS##rad11").text, "7");

    // Spiral WINGS rounds halves away from zero, typed values beyond the
    // range too (the pattern draws 1 to 16).
    useType(15);
    struct {
        const char* typed;
        float stored;
    } wings[] = {{"3.4", 3.0f}, {"3.5", 4.0f}, {"40", 40.0f}, {"-3", -3.0f}};
    for (auto w : wings) {
        typeInto("WINGS", w.typed);
        EXPECT_EQ(layers[0].spiralWings, w.stored) << w.typed;
    }
    EXPECT_STREQ(probe("WINGS").text, "-3");

    // DEPTH truncates, checker STEPS rounds; typed values beyond the ranges
    // are stored (the patterns draw 1 to 8 or 15, and 2 to 32, steps).
    struct {
        int type;
        const char* label;
        const char* typed;
        int stored;
        const char* text;
    } ints[] = {
        {14, "DEPTH", "7.9", 7, "7"}, {14, "DEPTH", "99", 99, "99"},        {16, "DEPTH", "99", 99, "99"},
        {17, "DEPTH", "0", 0, "0"},   {18, "STEPS##ck18", "9.5", 10, "10"}, {18, "STEPS##ck18", "1", 1, "1"},
    };
    for (auto c : ints) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.label << " " << c.typed);
        useType(c.type);
        if (c.type == 18)
            layers[0].shapeVariant = 4; // recursive: STEPS shows
        typeInto(c.label, c.typed);
        EXPECT_EQ(layers[0].iter, c.stored);
        EXPECT_STREQ(probe(c.label).text, c.text);
    }
}

TEST_F(CardWavesUi, CombosAndSwitchesStoreWhatTheyShow)
{
    // A kernel value of 9 from a damaged scene shows the last entry; a pick
    // stores its index with one undo entry.
    useType(11);
    layers[0].shapeVariant = 9;
    ui.frame(body);
    EXPECT_EQ(layers[0].shapeVariant, 9);
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(pickCombo("##radkernel", "Gauss"));
    EXPECT_EQ(layers[0].shapeVariant, 1);
    EXPECT_EQ(g_undoStack.size(), undo + 1);

    // Checker: variant 6 is Brick, recursive; Diamond keeps recursion (5);
    // unticking RECURSE keeps the topology (1).
    useType(18);
    layers[0].shapeVariant = 6;
    ASSERT_TRUE(pickCombo("##cktopo_sel", "Diamond"));
    EXPECT_EQ(layers[0].shapeVariant, 5);
    ASSERT_TRUE(clickItem({"RECURSE##ck18"}));
    EXPECT_EQ(layers[0].shapeVariant, 1);
    // Ticking it again with iter 1 sets 8 steps; with 12 it keeps 12.
    for (int iter : {1, 12}) {
        layers[0].shapeVariant = 2;
        layers[0].iter = iter;
        undo = g_undoStack.size();
        ASSERT_TRUE(clickItem({"RECURSE##ck18"}));
        EXPECT_EQ(layers[0].shapeVariant, 6);
        EXPECT_EQ(layers[0].iter, iter == 1 ? 8 : 12);
        EXPECT_EQ(g_undoStack.size(), undo + 1);
    }
    // PAL TILES switches ckSoft between 0 and 1; SMOOTH shows only then.
    layers[0].ckSoft = 0.0f;
    ImVec2 p;
    EXPECT_FALSE(find({"SMOOTH##ck18"}, &p));
    ASSERT_TRUE(clickItem({"PAL TILES##ck18"}));
    EXPECT_EQ(layers[0].ckSoft, 1.0f);
    layers[0].ckOctaves = 0.3f;
    ASSERT_TRUE(clickItem({"SMOOTH##ck18"}));
    EXPECT_EQ(layers[0].ckOctaves, 1.0f);

    // The spiral's UNROLL checkbox: the snapshot holds the state before.
    useType(15);
    layers[0].spiralUnroll = 0;
    undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"UNROLL##sp15"}));
    EXPECT_EQ(layers[0].spiralUnroll, 1);
    ASSERT_EQ(g_undoStack.size(), undo + 1);
    ::undo();
    EXPECT_EQ(layers[0].spiralUnroll, 0);
}

TEST_F(CardWavesUi, CopiesOfferNoSlotWholeFloatsDriveTheRealFieldAndAGestureIsOneUndo)
{
    // Integer copies: neither Control nor MIDI Learn.
    for (auto c : {std::pair<int, const char*>{14, "DEPTH"}, {18, "STEPS##ck18"}}) {
        useType(c.first);
        layers[0].shapeVariant = c.first == 18 ? 4 : 0;
        EXPECT_FALSE(menuItem(c.second, "Control")) << c.second;
        EXPECT_FALSE(menuItem(c.second, "MIDI Learn")) << c.second;
        EXPECT_TRUE(menuItem(c.second, "Lock")) << c.second;
    }
    EXPECT_TRUE(g_controlSlots.empty());

    // WINGS shows a whole number but edits the float itself: its slot drives
    // the field and comes back from a scene file.
    useType(15);
    ASSERT_TRUE(menuItem("WINGS", "Control", true));
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].target, &layers[0].spiralWings);
    TempDir dir;
    const std::string path = dir.str() + "/wings.json";
    ASSERT_TRUE(saveStateToJson(path.c_str(), "wings", ""));
    g_controlSlots.clear();
    ASSERT_TRUE(loadStateFromJson(path.c_str()));
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].paramId, "0:WINGS");
    EXPECT_EQ(g_controlSlots[0].target, &layers[0].spiralWings);
    g_controlSlots.clear();

    // A held drag of 60 frames is one undo entry, for a field and a copy.
    for (auto c : {std::pair<int, const char*>{15, "LAG"}, {16, "DEPTH"}}) {
        useType(c.first);
        KestaUI::JogProbe p = probe(c.second);
        const size_t undo = g_undoStack.size();
        ui.drag(barPoint(p, p.min), barPoint(p, p.max), 60, body);
        EXPECT_EQ(g_undoStack.size(), undo + 1) << c.second;
    }
}

TEST_F(CardWavesUi, DamagedEnumValuesDrawWithoutReadingOutsideATable)
{
    for (int type : {11, 14, 15, 16, 17, 18}) {
        for (int bad : {-7, -1, 4, 9, 1 << 30, -(1 << 30)}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " value " << bad);
            useType(type);
            layers[0].shapeVariant = bad;
            layers[0].spiralMetric = bad;
            layers[0].iter = bad;
            ui.frames(2, body);
            EXPECT_EQ(layers[0].shapeVariant, bad) << "drawing stores nothing";
            EXPECT_EQ(layers[0].spiralMetric, bad);
        }
    }
}

} // namespace
