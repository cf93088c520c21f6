// The layer card's fractal lab and IFS sections on a headless UI: sliders on
// their fields and ranges, the fold toggles and presets, the Markov rows,
// the flame-clear requests, the integer copies and damaged counts.
#include "engines/flame.h"
#include "scene/scene_file.h"
#include "state/ubo.h"
#include "ui/layer_card_parts.h"
#include "support/temp_dir.h"
#include "ui/card_section_test.h"

namespace {

using CardFractalUi = CardSectionUi;

struct FractalCase {
    CardSliderCase s;
    bool flame; // IFS drawn in flame mode; fractal lab with Julia and Markov on
};

const FractalCase FRACTAL_SLIDERS[] = {
    {{26, "POWER", CARD_FIELD(flPower), 1.0f, 8.0f, false}, false},
    {{26, "ROT/ITER", CARD_FIELD(flRotation), -3.14159f, 3.14159f, false}, false},
    {{26, "C.re", CARD_FIELD(flJuliaReal), -2.0f, 2.0f, false}, true},
    {{26, "C.im", CARD_FIELD(flJuliaImag), -2.0f, 2.0f, false}, true},
    {{26, "##mkv10", CARD_FIELD(flMkv10), 0.0f, 1.0f, false}, true},
    {{26, "##mkv21", CARD_FIELD(flMkv21), 0.0f, 1.0f, false}, true},
    {{27, "Rot 0", CARD_FIELD(ifsRot), 0.0f, 6.2832f, false}, false},
    {{27, "Scale 1", CARD_FIELD(ifsScl) + sizeof(float), 0.01f, 0.99f, false}, false},
    {{27, "Tx 2", CARD_FIELD(ifsTx) + 2 * sizeof(float), -2.0f, 2.0f, false}, false},
    {{27, "Ty 0", CARD_FIELD(ifsTy), -2.0f, 2.0f, false}, true},
    {{27, "Wt 2", CARD_FIELD(ifsW) + 2 * sizeof(float), 0.01f, 1.0f, false}, true},
    {{27, "Decay", CARD_FIELD(ifsDecay), 0.8f, 0.999f, false}, true},
    {{27, "Gamma", CARD_FIELD(ifsGamma), 0.5f, 4.0f, false}, true},
    {{27, "Bright", CARD_FIELD(ifsBright), 0.1f, 20.0f, false}, true},
};

void setFlame(bool on)
{
    layers[0].ifsFlame = on;
    layers[0].flJuliaMode = on;
    layers[0].flMarkovEnabled = on;
}

TEST_F(CardFractalUi, EverySliderEditsItsFieldOverItsRangeAndResetsToTheDefault)
{
    for (const FractalCase& fc : FRACTAL_SLIDERS) {
        const CardSliderCase& c = fc.s;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.label);
        useType(c.type);
        setFlame(fc.flame);
        ASSERT_NO_FATAL_FAILURE(checkSliderEditsAndResets(c.label, c.offset, c.min, c.max, c.min - 1.0f, c.min));
    }
    // Transforms past the count have no row.
    useType(27);
    layers[0].ifsNumT = 2;
    EXPECT_EQ(probe("Rot 1").seen, 1);
    EXPECT_EQ(probe("Rot 2").seen, 0);
}

TEST_F(CardFractalUi, FoldTogglesPresetsAndTheMarkovRows)
{
    useType(26);
    LayerState& L = layers[0];
    // A toggle flips to 0 or 1, also from a damaged 2 (which reads as on).
    L.flPreFoldX = 2;
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"|x|##pre"}));
    EXPECT_EQ(L.flPreFoldX, 0);
    ASSERT_TRUE(clickItem({"|x|##pre"}));
    EXPECT_EQ(L.flPreFoldX, 1);
    EXPECT_EQ(g_undoStack.size(), undo + 2);

    // "Ship": both pre folds, all else clear, power 2, no rotation, no
    // Julia; the Markov settings stay.
    L.flPostConj = 1;
    L.flPower = 5.0f;
    L.flRotation = 1.0f;
    L.flJuliaMode = 1;
    L.flMarkovEnabled = 1;
    L.flMkv00 = 0.42f;
    L.flMkvOp2 = 6;
    ASSERT_TRUE(clickItem({"Ship"}));
    const uint8_t want[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    const uint8_t got[8] = {L.flPreFoldX,  L.flPreFoldY,  L.flPreConj,  L.flPreSwap,
                            L.flPostFoldX, L.flPostFoldY, L.flPostConj, L.flPostSwap};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(got[i], want[i]) << "flag " << i;
    EXPECT_EQ(L.flPower, 2.0f);
    EXPECT_EQ(L.flRotation, 0.0f);
    EXPECT_EQ(L.flJuliaMode, 0);
    EXPECT_EQ(L.flMarkovEnabled, 1);
    EXPECT_EQ(L.flMkv00, 0.42f);
    EXPECT_EQ(L.flMkvOp2, 6);
    ASSERT_TRUE(clickItem({"Cubic"}));
    EXPECT_EQ(L.flPower, 3.0f);

    // A Markov row never sums above 1: the second weight gives way.
    L.flMkv00 = 0.7f;
    dragTo("##mkv01", 1.5f);
    EXPECT_FLOAT_EQ(L.flMkv01, 0.3f);
    ASSERT_TRUE(clickItem({"Burst"}));
    EXPECT_EQ(L.flMkv10, 0.2f);
    EXPECT_EQ(L.flMkv11, 0.5f);
    // The operation combos show a damaged value by its remainder or "--".
    L.flMkvOp1 = -4;
    L.flMkvOp2 = 1 << 30;
    ui.frames(2, body);
    ASSERT_TRUE(pickCombo("##mkvop1", "conj"));
    EXPECT_EQ(L.flMkvOp1, 3);
}

TEST_F(CardFractalUi, IfsChangesAskForAFlameClearOnlyWhereTheyShould)
{
    useType(27);
    LayerState& L = layers[0];
    struct {
        bool flame;
        const char* label;
        bool clears;
    } cases[] = {
        {false, "Tx 0", false}, {true, "Tx 0", true}, {false, "Rot 1", false},
        {true, "Rot 1", true},  {true, "Wt 0", true}, {true, "Decay", false},
    };
    for (auto c : cases) {
        L.ifsFlame = c.flame;
        ui.frame(body);
        g_flameNeedsClear = false;
        dragTo(c.label, 0.9f);
        EXPECT_EQ(g_flameNeedsClear, c.clears) << c.label << (c.flame ? " (flame)" : " (fold)");
    }
    // The mode switch always asks for a clear, either way.
    for (bool from : {false, true}) {
        L.ifsFlame = from;
        g_flameNeedsClear = false;
        ASSERT_TRUE(clickItem({"Flame Mode##ifsFlame"}));
        EXPECT_EQ(L.ifsFlame, from ? 0 : 1);
        EXPECT_TRUE(g_flameNeedsClear);
    }

    // A variation shows its own parameters; a damaged one shows none.
    L.ifsVar = 15;
    ImVec2 p;
    EXPECT_TRUE(find({"##ifsNgSides"}, &p));
    L.ifsVar = -3;
    EXPECT_FALSE(find({"##ifsNgSides"}, &p));
    ASSERT_TRUE(pickCombo("##ifsVar", "Curl"));
    EXPECT_EQ(L.ifsVar, 12);
    EXPECT_TRUE(find({"##ifsCurlC2"}, &p));

    // "Dragon": two transforms, the third kept; on a dancing layer the
    // dance base follows the new transforms.
    L.ifsRot[2] = 1.25f;
    L.dance = true;
    g_danceState[0].valid = true;
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"Dragon"}));
    EXPECT_EQ(L.ifsNumT, 2);
    EXPECT_FLOAT_EQ(L.ifsRot[0], 0.785f);
    EXPECT_EQ(L.ifsRot[2], 1.25f);
    EXPECT_FLOAT_EQ(g_danceState[0].baseIfsRot[0], 0.785f);
    EXPECT_EQ(g_undoStack.size(), undo + 1);

    // A count from a damaged scene draws at most three rows.
    L.ifsNumT = 1 << 20;
    EXPECT_EQ(probe("Rot 2").seen, 1);
    L.ifsNumT = -5;
    EXPECT_EQ(probe("Rot 0").seen, 0);
}

TEST_F(CardFractalUi, IntegerCopiesAndThePlainCountSlider)
{
    useType(27);
    LayerState& L = layers[0];
    L.ifsFlame = 1;
    L.ifsPtsK = 250;
    EXPECT_STREQ(probe("Points").text, "250K pts");
    typeInto("Points", "12.9");
    EXPECT_EQ(L.ifsPtsK, 12);
    typeInto("Points", "5000");
    EXPECT_EQ(L.ifsPtsK, 5000) << "beyond the slider's range (the engine draws 4 million points at most)";
    typeInto("Points", "1e12");
    EXPECT_EQ(L.ifsPtsK, CARD_INT_LIMIT) << "an integer has no larger value";
    EXPECT_FALSE(menuItem("Points", "Control"));
    EXPECT_FALSE(menuItem("Points", "MIDI Learn"));
    L.ifsFlame = 0;
    L.ifsSym = 6;
    EXPECT_STREQ(probe("Symmetry").text, "6x");
    typeInto("Symmetry", "3.7");
    EXPECT_EQ(L.ifsSym, 3);
    // A count beyond the field's eight bits of the layer block stays out of
    // the flame flag beside them.
    typeInto("Symmetry", "300");
    EXPECT_EQ(L.ifsSym, 300);
    syncLayerToUBO(0);
    EXPECT_EQ(layerUBOs[0].s[175].i & 256, 0) << "fold mode stays fold mode";

    // The count slider: a drag across it is one undo entry and stays 2..3.
    L.ifsNumT = 3;
    ImVec2 p;
    ASSERT_TRUE(find({"##ifsNT"}, &p));
    const size_t undo = g_undoStack.size();
    ui.drag(p, ImVec2(p.x - 200, p.y), 30, body, false);
    ui.drag(ImVec2(p.x - 200, p.y), ImVec2(p.x + 200, p.y), 30, body);
    EXPECT_EQ(L.ifsNumT, 3);
    EXPECT_LE(g_undoStack.size(), undo + 1);
    ui.drag(p, ImVec2(p.x - 200, p.y), 30, body);
    EXPECT_EQ(L.ifsNumT, 2);
    EXPECT_LE(g_undoStack.size(), undo + 2);

    // A slot on a transform drives the array element and survives a save.
    ASSERT_TRUE(menuItem("Ty 1", "Control", true));
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].target, &L.ifsTy[1]);
    TempDir dir;
    const std::string path = dir.str() + "/ifs.json";
    ASSERT_TRUE(saveStateToJson(path.c_str(), "ifs", ""));
    g_controlSlots.clear();
    ASSERT_TRUE(loadStateFromJson(path.c_str()));
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].target, &layers[0].ifsTy[1]);
}

} // namespace
