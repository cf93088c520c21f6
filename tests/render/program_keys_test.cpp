// Program keys without GL: a layer's key from its packed block, the runs of
// a frame, key joins and define lines, and the post key.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/batching.h"
#include "render/program_keys.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/post_params.h"
#include "state/post_params.h"

namespace {

class Keys : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        composite = false;
        soloLayer = -1;
        for (int i = 0; i < 16; i++) {
            initDefaultLayer(i);
            syncLayerToUBO(i);
        }
        layerCount = 1;
    }
    static ProgramKey keyOf(int i, ProgramFrameInputs frame = {})
    {
        syncLayerToUBO(i);
        return programKeyOfLayer(layerUBOs[i], i, ShaderKey{0, false}, frame);
    }
    // The runs of layers 0..count-1 as the render graph builds them.
    // (composite: the runs of a batch drawn as one composite run.)
    static int runs(int count, ProgramRun* out, ProgramFrameInputs frame = {})
    {
        LayerBatch batches[16];
        for (int i = 0; i < count; i++)
            syncLayerToUBO(i);
        const int nb = buildLayerBatches(layers, count, batches);
        ShaderKey fam[PASS_COUNT];
        for (int p = 0; p < PASS_COUNT; p++)
            fam[p] = familyOfPass(p);
        return buildProgramRuns(layerUBOs, batches, nb, frame, fam, out, composite);
    }
    static bool composite;
};

bool Keys::composite = false;

} // namespace

TEST_F(Keys, DefaultLayerFixesEverySwitchAndNeedsNoFeature)
{
    const ProgramKey k = keyOf(0);
    EXPECT_EQ(k.value[PS_TYPE], layers[0].type);
    EXPECT_EQ(k.value[PS_BLEND], 0);
    EXPECT_EQ(k.value[PS_MEDIA], -1);
    EXPECT_EQ(k.value[PS_SKIN], -1);
    EXPECT_EQ(k.features, 0u);
    const std::string d = programKeyDefines(k);
    EXPECT_EQ(d.rfind("#define KS_SPEC\n", 0), 0u);
    EXPECT_NE(d.find("#define KS_TYPE " + std::to_string(layers[0].type) + "\n"), std::string::npos);
    EXPECT_NE(d.find("#define KS_MEDIA -1\n"), std::string::npos);
    EXPECT_NE(d.find("#define KS_FEATURES 0x000000\n"), std::string::npos);

    // The generic key emits no switch at all and turns every feature on.
    const ProgramKey g = programKeyGeneric(k.family);
    EXPECT_TRUE(programKeyIsGeneric(g));
    EXPECT_FALSE(programKeyIsGeneric(k));
    EXPECT_EQ(programKeyDefines(g).find("KS_TYPE"), std::string::npos);
    EXPECT_EQ(programKeyJoin(k, g), g);
}

TEST_F(Keys, EachSettingReachesItsSwitchThroughThePackedBlock)
{
    // One setting changed from the defaults: the switch or feature it must
    // move, and nothing else.
    struct Case {
        const char* what;
        std::function<void(LayerState&)> set;
        int sw;           // switch that changes, or -1
        int value;        // its expected value
        uint32_t feature; // feature bit that turns on, or 0
    };
    const Case CASES[] = {
        {"blend", [](LayerState& L) { L.blendMode = 6; }, PS_BLEND, 6, 0},
        {"modulation", [](LayerState& L) { L.modMode = 3; }, PS_MOD, 3, 0},
        {"gate mode, target kept apart",
         [](LayerState& L) {
             L.gateMode = 5;
             L.gateTarget = 2;
         },
         PS_GATE, 5, 0},
        {"ghost", [](LayerState& L) { L.ghostFeed = 2; }, PS_GHOST, 2, 0},
        {"invert", [](LayerState& L) { L.invert = true; }, PS_INVERT, 1, 0},
        {"geometry", [](LayerState& L) { L.geometryType = 4; }, PS_GEOMETRY, 4, 0},
        {"symmetry", [](LayerState& L) { L.symmetryType = 7; }, PS_SYMMETRY, 7, 0},
        {"conformal map", [](LayerState& L) { L.mobiusType = 3; }, PS_MOBIUS, 3, 0},
        {"perspective", [](LayerState& L) { L.perspMode = 2; }, PS_PERSP, 2, 0},
        {"trace", [](LayerState& L) { L.traceMode = 1; }, PS_TRACE, 1, 0},
        {"waveform", [](LayerState& L) { L.traceShape = 99; }, PS_WAVE, 99, 0},
        {"fractal tessellation",
         [](LayerState& L) {
             L.ftEnabled = true;
             L.ftObjectType = 3;
             L.ftVizMode = 4;
         },
         PS_FT, 1 | 3 << 1 | 4 << 4, 0},
        {"tiles", [](LayerState& L) { L.tiles = 1.0011f; }, -1, 0, KF_TILES},
        {"mirrors", [](LayerState& L) { L.mirrors = 1.5f; }, -1, 0, KF_MIRRORS},
        {"sphere warp",
         [](LayerState& L) {
             L.lfxEnabled = 1;
             L.lfxSphere = 0.5f;
         },
         -1, 0, KF_SPHERE},
        {"ripple warp",
         [](LayerState& L) {
             L.lfxEnabled = 64;
             L.lfxRipple = 0.5f;
         },
         -1, 0, KF_RIPPLE},
        {"overtones", [](LayerState& L) { L.overtoneEnabled = true; }, -1, 0, KF_OVERTONES},
        {"palette", [](LayerState& L) { L.fractalPalette = 7; }, PS_PALETTE, 1, KF_PALETTE},
        {"gradient", [](LayerState& L) { L.useGradient = true; }, -1, 0, KF_GRADIENT},
        {"glow", [](LayerState& L) { L.inverseGlow = 0.0011f; }, -1, 0, KF_GLOW},
        {"audio drive", [](LayerState& L) { L.audioDrive = 0.2f; }, -1, 0, KF_AUDIO},
        {"reflect", [](LayerState& L) { L.reflect = 0.01f; }, -1, 0, KF_REFLECT},
        {"dispersion", [](LayerState& L) { L.dispersion = -0.5f; }, -1, 0, KF_DISPERSION},
        {"refract", [](LayerState& L) { L.refract = 0.3f; }, -1, 0, KF_REFRACT},
        {"narrow sine crests",
         [](LayerState& L) {
             L.type = 10;
             L.size = 0.3f;
         },
         PS_TYPE, 10, KF_NARROW},
        {"rotation", [](LayerState& L) { L.rotation = -0.01f; }, -1, 0, KF_TURN},
        {"palette cycling", [](LayerState& L) { L.paletteCycle = 0.5f; }, -1, 0, KF_CYCLE},
        // Values on the off side of a threshold change nothing.
        {"tiles at 1.001", [](LayerState& L) { L.tiles = 1.001f; }, -1, 0, 0},
        {"mirrors 1.49", [](LayerState& L) { L.mirrors = 1.49f; }, -1, 0, 0},
        {"glow at 0.001", [](LayerState& L) { L.inverseGlow = 0.001f; }, -1, 0, 0},
        {"sphere amount with the warp off", [](LayerState& L) { L.lfxSphere = 0.5f; }, -1, 0, 0},
        {"tessellation object and view with it off",
         [](LayerState& L) {
             L.ftObjectType = 2;
             L.ftVizMode = 3;
         },
         -1, 0, 0},
        {"palette id below 0", [](LayerState& L) { L.fractalPalette = -2; }, -1, 0, 0},
        {"sine of size 0.49",
         [](LayerState& L) {
             L.type = 10;
             L.size = 0.49f;
         },
         PS_TYPE, 10, 0},
        {"small rings (only the sine narrows)", [](LayerState& L) { L.size = 0.3f; }, -1, 0, 0},
    };
    const ProgramKey base = keyOf(0);
    for (const Case& c : CASES) {
        reset();
        c.set(layers[0]);
        const ProgramKey k = keyOf(0);
        EXPECT_EQ(k.features, base.features | c.feature) << c.what;
        for (int s = 0; s < PS_COUNT; s++) {
            if (s == c.sw)
                EXPECT_EQ(k.value[s], c.value) << c.what;
            else
                EXPECT_EQ(k.value[s], base.value[s]) << c.what << " moved switch " << PROGRAM_SWITCHES[s].define;
        }
    }
    // The creature bit belongs to the layer the frame's creature eats.
    ProgramFrameInputs frame;
    frame.creatureLayer = 0;
    frame.creatureMask = true;
    EXPECT_EQ(keyOf(0, frame).features, KF_CREATURE);
    frame.creatureMask = false;
    EXPECT_EQ(keyOf(0, frame).features, 0u);
}

// The mode choices of single families are switches of those families only:
// another family's key keeps 0 whatever the setting holds.
TEST_F(Keys, FamilyModesAreSwitchesOfTheirOwnFamilies)
{
    struct Case {
        const char* what;
        std::function<void(LayerState&)> set;
        int sw, value, family;
    };
    const Case CASES[] = {
        {"volumetric kernel", [](LayerState& L) { L.volKernel = 3; }, PS_VOLKERNEL, 3, 9},
        {"Sierpinski shape", [](LayerState& L) { L.sierpShape = 7; }, PS_SIERSHAPE, 7, 20},
        {"polar mode", [](LayerState& L) { L.polarMode = 2; }, PS_POLARMODE, 2, 23},
        {"parameter-field family", [](LayerState& L) { L.pfldFamily = 4; }, PS_FIELDFAM, 4, 25},
        {"3D solid",
         [](LayerState& L) {
             L.type = 80;
             L.shapeParam3 = 4.2f;
         },
         PS_SOLID, 4, 6},
        {"rose curve type",
         [](LayerState& L) {
             L.type = 42;
             L.curveType = 13;
             L.roseD = 3;
         },
         PS_CURVE, 13, 2},
        {"rose field curve",
         [](LayerState& L) {
             L.type = 43;
             L.curveType = 4;
         },
         PS_CURVE, 4, 2},
        {"domain inner function and grid",
         [](LayerState& L) {
             L.type = 24;
             L.dcInnerFunc = 9;
             L.dcGridOn = 1;
         },
         PS_DOMAIN, 25, 1},
        // The same parameter is free in the family's other types.
        {"a curve's third parameter",
         [](LayerState& L) {
             L.type = 48;
             L.shapeParam3 = 4.2f;
         },
         PS_SOLID, 0, 6},
        {"a string layer's curve type",
         [](LayerState& L) {
             L.type = 41;
             L.curveType = 13;
         },
         PS_CURVE, 0, 2},
        {"a Newton layer's inner function",
         [](LayerState& L) {
             L.type = 25;
             L.dcInnerFunc = 9;
         },
         PS_DOMAIN, 0, 1},
    };
    for (const Case& c : CASES) {
        reset();
        c.set(layers[0]);
        syncLayerToUBO(0);
        EXPECT_EQ(programKeyOfLayer(layerUBOs[0], 0, ShaderKey{c.family, false}, {}).value[c.sw], c.value) << c.what;
        EXPECT_EQ(keyOf(0).value[c.sw], 0) << c.what << " in the main family";
    }
}

// The loop counts of the noise and binary types are a switch of theirs
// alone: the noise's octaves 3 to 7 by its size (as the shader counted them
// from the size), 2 for contour lines; the binary's bit planes its
// iterations, 1 to 8.
TEST_F(Keys, PatternLevelsFollowTheirSettingsAndOnlyNoiseAndBinaryHaveThem)
{
    struct Case {
        int type;
        float size;
        bool fill;
        int iter, levels;
    };
    const Case CASES[] = {
        {12, 0.0f, true, 64, 3},  {12, 0.2499f, true, 64, 3}, {12, 0.25f, true, 64, 4}, {12, 0.5f, true, 64, 5},
        {12, 0.99f, true, 64, 6}, {12, 1.0f, true, 64, 7},    {12, 4.5f, true, 64, 7},  {12, -1.0f, true, 64, 3},
        {12, 1.0f, false, 64, 2}, {14, 0.5f, true, 64, 8},    {14, 0.5f, true, 3, 3},   {14, 0.5f, false, 0, 1},
        {13, 1.0f, true, 5, 0},   {10, 0.5f, true, 5, 0},
    };
    for (const Case& c : CASES) {
        reset();
        layers[0].type = c.type;
        layers[0].size = c.size;
        layers[0].fill = c.fill;
        layers[0].iter = c.iter;
        const ProgramKey k = keyOf(0);
        EXPECT_EQ(k.value[PS_LEVELS], c.levels)
            << "type " << c.type << " size " << c.size << " fill " << c.fill << " iterations " << c.iter;
        EXPECT_EQ(layerUBOs[0].s[UBO_SLOT_LEVELS].i, c.levels);
    }
}

TEST_F(Keys, JoinKeepsWhatBothShareAndNamesDifferOnlyWhereKeysDo)
{
    layers[1].type = 12;
    layers[1].fractalPalette = 3;
    const ProgramKey a = keyOf(0), b = keyOf(1);
    const ProgramKey j = programKeyJoin(a, b);
    EXPECT_EQ(j.value[PS_TYPE], KS_RUNTIME);
    EXPECT_EQ(j.value[PS_BLEND], 0);
    EXPECT_EQ(j.features, KF_PALETTE);
    EXPECT_EQ(programKeyDefines(j).find("KS_TYPE"), std::string::npos);
    EXPECT_NE(programKeyHash(a), programKeyHash(b));
    EXPECT_NE(programKeyName(a), programKeyName(b));
    EXPECT_EQ(programKeyHash(a), programKeyHash(keyOf(0)));

    // The graded program of a key (the frame's picture drawn by its last
    // pass) is another program: another entry, cache file and define block.
    // Its grade and alpha are compiled in only when the post record needs
    // them.
    PostParams p = g_defaultPost;
    ProgramKey g = a;
    g.graded = gradedBitsOf(p);
    EXPECT_EQ(g.graded, GRADED_PICTURE | GRADED_COLOUR);
    EXPECT_NE(g, a);
    EXPECT_NE(programKeyHash(g), programKeyHash(a));
    EXPECT_NE(programKeyName(g), programKeyName(a));
    EXPECT_NE(programKeyDefines(g).find("#define KS_GRADED\n#define KS_GRADE_COLOUR\n"), std::string::npos);
    EXPECT_EQ(programKeyDefines(g).find("KS_GRADE_ALPHA"), std::string::npos);
    EXPECT_EQ(programKeyDefines(a).find("KS_GRADED"), std::string::npos);
    const struct {
        const char* what;
        void (*set)(PostParams&);
        uint8_t bits;
    } GRADES[] = {
        // A grade slider leaving its neutral value keeps the key (no program
        // to build at the first touch); only the alpha mode changes it.
        {"brightness", [](PostParams& q) { q.brightness = 1.2f; }, GRADED_PICTURE | GRADED_COLOUR},
        {"contrast", [](PostParams& q) { q.contrast = 0.9f; }, GRADED_PICTURE | GRADED_COLOUR},
        {"saturation", [](PostParams& q) { q.saturation = 0.0f; }, GRADED_PICTURE | GRADED_COLOUR},
        {"temperature", [](PostParams& q) { q.temperature = -0.3f; }, GRADED_PICTURE | GRADED_COLOUR},
        {"invert", [](PostParams& q) { q.invert = 0.1f; }, GRADED_PICTURE | GRADED_COLOUR},
        {"an invert below 0", [](PostParams& q) { q.invert = -1.0f; }, GRADED_PICTURE | GRADED_COLOUR},
        {"alpha mode", [](PostParams& q) { q.alphaMode = 1.0f; }, GRADED_PICTURE | GRADED_COLOUR | GRADED_ALPHA},
    };
    for (const auto& c : GRADES) {
        p = g_defaultPost;
        c.set(p);
        EXPECT_EQ(gradedBitsOf(p), c.bits) << c.what;
    }
    g.graded = GRADED_PICTURE | GRADED_COLOUR | GRADED_ALPHA;
    EXPECT_NE(programKeyDefines(g).find("#define KS_GRADE_COLOUR\n#define KS_GRADE_ALPHA\n"), std::string::npos);
    EXPECT_NE(programKeyHash(g), programKeyHash(a));
}

TEST_F(Keys, RunsFollowKeysInsideTheGenericBatches)
{
    ProgramRun r[16];
    // Three equal layers share one run; a different one starts another.
    layerCount = 4;
    for (int i = 0; i < 4; i++) {
        layers[i].enabled = true;
        layers[i].type = 11;
    }
    layers[3].type = 12;
    ASSERT_EQ(runs(4, r), 2);
    EXPECT_EQ(r[0].start, 0);
    EXPECT_EQ(r[0].end, 2);
    EXPECT_EQ(r[1].start, 3);
    EXPECT_EQ(r[1].key.value[PS_TYPE], 12);
    // A run of one layer names its layer, so its program reads the block at
    // a constant index; a run of several draws uLayerStart..uLayerEnd.
    EXPECT_EQ(r[0].key.drawn, 0u);
    EXPECT_EQ(programKeyDefines(r[0].key).find("KS_LAYERS"), std::string::npos);
    EXPECT_EQ(r[1].key.drawn, 1u << 3);
    EXPECT_EQ(r[1].key.layerValue[3][PS_TYPE], 12);
    EXPECT_FALSE(programKeyIsComposite(r[1].key));
    const std::string one = programKeyDefines(r[1].key);
    EXPECT_NE(one.find("#define KS_TYPE 12\n"), std::string::npos) << one;
    EXPECT_EQ(one.find("_OF("), std::string::npos) << one;
    EXPECT_EQ(one.substr(one.size() - 29), "#define KS_LAYERS KS_DRAW(3)\n") << one;

    // A hidden layer is left out and splits the run; a soloed-out one too.
    layers[1].enabled = false;
    ASSERT_EQ(runs(4, r), 3);
    EXPECT_EQ(r[0].end, 0);
    EXPECT_EQ(r[1].start, 2);
    EXPECT_EQ(r[1].end, 2);
    // The same layer at another index is another program.
    EXPECT_EQ(r[0].key.value[PS_TYPE], r[1].key.value[PS_TYPE]);
    EXPECT_NE(r[0].key, r[1].key);
    EXPECT_NE(programKeyHash(r[0].key), programKeyHash(r[1].key));
    EXPECT_NE(programKeyName(r[0].key), programKeyName(r[1].key));
    layers[1].enabled = true;
    soloLayer = 3;
    ASSERT_EQ(runs(4, r), 1);
    EXPECT_EQ(r[0].start, 3);
    soloLayer = -1;

    // Runs never span two generic batches: a fractal layer between main
    // layers makes three runs with the fractal family in the middle.
    layers[1].type = 20;
    layers[3].type = 11;
    ASSERT_EQ(runs(4, r), 3);
    EXPECT_EQ(r[1].pass, 1);
    EXPECT_EQ(r[1].key.family.type, 1);
    EXPECT_EQ(r[2].start, 2);
    EXPECT_EQ(r[2].end, 3);
}

TEST_F(Keys, StencilsKeepTheirBatchInOneJoinedRunAndFusionCarriesUp)
{
    ProgramRun r[16];
    layerCount = 5;
    const int types[] = {11, 10, 12, 13, 11};
    for (int i = 0; i < 5; i++) {
        layers[i].enabled = true;
        layers[i].type = types[i];
    }
    // Layer 1 is a stencil, layer 3 hidden, layer 4 gated by the stencil: one
    // run from the stencil to the end, the hidden layer inside it, the type
    // read at run time.
    layers[1].gateMode = 2;
    layers[3].enabled = false;
    layers[4].gateMode = 4;
    ASSERT_EQ(runs(5, r), 2);
    EXPECT_EQ(r[0].end, 0);
    EXPECT_EQ(r[1].start, 1);
    EXPECT_EQ(r[1].end, 4);
    EXPECT_EQ(r[1].key.value[PS_TYPE], KS_RUNTIME);
    EXPECT_EQ(r[1].key.value[PS_GATE], KS_RUNTIME);

    // Fusion: the runs above it read the carried state, the Fusion layer's
    // own run does not, and equal Fusion layers still share a run.
    reset();
    layerCount = 4;
    for (int i = 0; i < 4; i++) {
        layers[i].enabled = true;
        layers[i].type = 11;
    }
    layers[1].blendMode = 4;
    layers[2].blendMode = 4;
    ASSERT_EQ(runs(4, r), 3);
    EXPECT_EQ(r[0].key.features & KF_CARRY, 0u);
    EXPECT_EQ(r[1].start, 1);
    EXPECT_EQ(r[1].end, 2);
    EXPECT_EQ(r[1].key.features & KF_CARRY, 0u);
    EXPECT_NE(r[2].key.features & KF_CARRY, 0u);
    // Every run but the first reads the batches below; a run leaves the
    // frame state only when the run right above reads it: not under the
    // Fusion layer's own run, which starts from none.
    EXPECT_EQ(r[0].key.features & KF_BELOW, 0u);
    EXPECT_NE(r[1].key.features & KF_BELOW, 0u);
    EXPECT_NE(r[2].key.features & KF_BELOW, 0u);
    EXPECT_EQ(r[0].key.features & KF_STATE, 0u);
    EXPECT_NE(r[1].key.features & KF_STATE, 0u);
    EXPECT_EQ(r[2].key.features & KF_STATE, 0u);
    // Without a Fusion layer nobody reads the state.
    layers[1].blendMode = 0;
    layers[2].blendMode = 0;
    layers[2].type = 12;
    ASSERT_EQ(runs(4, r), 3);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(r[k].key.features & (KF_CARRY | KF_STATE), 0u);
}

TEST_F(Keys, CompositeRunsDrawEachBatchInOnePassWithEveryLayersOwnValues)
{
    composite = true;
    ProgramRun r[16];
    layerCount = 6;
    // main: 11, 12 (Fusion), hidden 13, 10; fractal 20; main 11 (Multiply).
    const int types[] = {11, 12, 13, 10, 20, 11};
    for (int i = 0; i < 6; i++) {
        layers[i].enabled = true;
        layers[i].type = types[i];
    }
    layers[1].blendMode = 4;
    layers[2].enabled = false;
    layers[5].blendMode = 1;
    ASSERT_EQ(runs(6, r), 3);
    // The first batch: one composite of the visible layers 0, 1 and 3.
    EXPECT_EQ(r[0].start, 0);
    EXPECT_EQ(r[0].end, 3);
    EXPECT_TRUE(programKeyIsComposite(r[0].key));
    EXPECT_EQ(r[0].key.drawn, 0x000bu);
    EXPECT_EQ(r[0].key.layerValue[1][PS_TYPE], 12);
    EXPECT_EQ(r[0].key.layerValue[3][PS_TYPE], 10);
    EXPECT_EQ(r[0].key.value[PS_TYPE], KS_RUNTIME);
    EXPECT_EQ(r[0].key.value[PS_FILL], 1); // what all share stays fixed
    // It draws the Fusion lens and leaves its warp for the batches above,
    // which carry it.
    EXPECT_EQ(r[0].key.features & (KF_CARRY | KF_BELOW), 0u);
    EXPECT_NE(r[0].key.features & (KF_STATE | KF_MULTI), 0u);
    EXPECT_FALSE(programKeyIsComposite(r[1].key)); // one layer
    EXPECT_EQ(r[1].key.drawn, 1u << 4);
    EXPECT_NE(r[2].key.features & KF_CARRY, 0u);
    EXPECT_FALSE(programKeyIsComposite(r[2].key));

    const std::string d = programKeyDefines(r[0].key);
    EXPECT_NE(d.find("#define KS_TYPE_OF(i) ((i) == 0 ? 11 : (i) == 1 ? 12 : 10)\n"), std::string::npos) << d;
    EXPECT_NE(d.find("#define KS_BLEND_OF(i) ((i) == 0 ? 0 : (i) == 1 ? 4 : 0)\n"), std::string::npos) << d;
    EXPECT_EQ(d.find("KS_FILL_OF"), std::string::npos);
    EXPECT_NE(d.find("#define KS_LAYERS KS_DRAW(0) KS_DRAW(1) KS_DRAW(3)\n"), std::string::npos) << d;
    // Its layers' hot slots come from the vertex stage: the view's from the
    // first drawn layer, and two of each layer's own (rings: the view
    // origin; noise under Fusion: its threshold; sine: the wave gain).
    char extra[200];
    snprintf(extra, sizeof(extra), "#define KS_FLAT 0\n#define KS_FLAT_EXTRAS %d, %d, %d, -1, -1, -1, %d, -1, -1, -1,",
             LB_VIEW_ORIGIN_X, LB_VIEW_ORIGIN_Y, LB_THRESHOLD, LB_VIEW_WAVE_GAIN);
    EXPECT_NE(d.find(extra), std::string::npos) << d;
    const std::string alone = programKeyDefines(r[1].key); // a fractal alone: layer 4, nothing of its own
    EXPECT_NE(alone.find("#define KS_FLAT 4\n#define KS_FLAT_EXTRAS -1, -1,"), std::string::npos) << alone;
    // A driver that carries fewer varying components reads them all from
    // the block (the program would not link), the rest of its key alike.
    const int carried = g_varyingComponents;
    g_varyingComponents = 64;
    const std::string narrow = programKeyDefines(r[0].key);
    g_varyingComponents = carried;
    EXPECT_EQ(narrow.find("KS_FLAT"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("#define KS_LAYERS KS_DRAW(0) KS_DRAW(1) KS_DRAW(3)\n"), std::string::npos) << narrow;

    // The per-layer values are part of the key: swapping two layers' types
    // is another program.
    const ProgramKey before = r[0].key;
    layers[0].type = 10;
    layers[3].type = 11;
    ASSERT_EQ(runs(6, r), 3);
    EXPECT_NE(r[0].key, before);
    EXPECT_NE(programKeyHash(r[0].key), programKeyHash(before));
    EXPECT_NE(programKeyName(r[0].key), programKeyName(before));

    // A stencil's joined run becomes a composite too; equal layers keep
    // their plain key.
    reset();
    composite = true;
    layerCount = 3;
    for (int i = 0; i < 3; i++)
        layers[i].enabled = true;
    ASSERT_EQ(runs(3, r), 1);
    EXPECT_FALSE(programKeyIsComposite(r[0].key));
    layers[0].gateMode = 1;
    ASSERT_EQ(runs(3, r), 1);
    EXPECT_TRUE(programKeyIsComposite(r[0].key));
    EXPECT_EQ(r[0].key.layerValue[0][PS_GATE], 1);
    EXPECT_EQ(r[0].key.layerValue[2][PS_GATE], 0);
}

// A composite or cross-family program names at most COMPOSITE_MAX_LAYERS
// layers (the driver's code generation of a larger one takes gigabytes):
// a batch of more visible layers is cut between its runs into composites
// of at most that many, each a pass over the ones below; a stencil's run of
// more keeps its joined key, drawn at run time.
TEST_F(Keys, CompositesAndCrossFamilyRunsNameAtMostEightLayers)
{
    static_assert(COMPOSITE_MAX_LAYERS == 8 && CROSS_RUN_MAX_LAYERS == 8);
    auto scene = [](int count, int otherFamilyEvery) {
        reset();
        composite = true;
        layerCount = count;
        static const int BASE[] = {11, 10, 12, 13, 14, 32, 0, 11};
        for (int i = 0; i < count; i++) {
            layers[i].enabled = true;
            layers[i].type = otherFamilyEvery && i % otherFamilyEvery == 1 ? 20 : BASE[i % 8];
            layers[i].blendMode = i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 2);
        }
    };
    ProgramRun r[16];
    struct Case {
        const char* what;
        int count;
        std::function<void()> set;
        std::vector<uint16_t> drawn; // each run's named layers
    };
    const Case CASES[] = {
        {"16 layers of one batch: two composites of 8", 16, [] {}, {0x00ff, 0xff00}},
        {"10 layers: 8 and 2", 10, [] {}, {0x00ff, 0x0300}},
        {"a hidden layer does not count", 9, [] { layers[4].enabled = false; }, {0x01ef}},
        {"8 layers: one composite", 8, [] {}, {0x00ff}},
    };
    for (const Case& c : CASES) {
        scene(c.count, 0);
        c.set();
        const int n = runs(c.count, r);
        std::vector<uint16_t> drawn;
        for (int k = 0; k < n; k++)
            drawn.push_back(r[k].key.drawn);
        EXPECT_EQ(drawn, c.drawn) << c.what;
        for (int k = 1; k < n; k++)
            EXPECT_NE(r[k].key.features & KF_BELOW, 0u) << c.what << ": run " << k << " composites over the ones below";
    }
    // A stencil keeps the rest of its batch in one pass: 12 layers in one
    // joined run, its values read at run time rather than named.
    scene(12, 0);
    layers[0].gateMode = 1;
    ASSERT_EQ(runs(12, r), 1);
    EXPECT_EQ(r[0].start, 0);
    EXPECT_EQ(r[0].end, 11);
    EXPECT_EQ(r[0].key.drawn, 0u);
    EXPECT_EQ(r[0].key.value[PS_TYPE], KS_RUNTIME);

    // 16 layers, every other one of another family (a batch each): the
    // cross-family runs merge at most 8 layers.
    scene(16, 2);
    const int n = runs(16, r);
    ProgramRun out[16];
    int covered[16];
    const int m = buildCrossFamilyRuns(layerUBOs, r, n, ProgramFrameInputs(), out, covered);
    ASSERT_EQ(m, 2);
    EXPECT_EQ(out[0].key.drawn, 0x00ffu);
    EXPECT_EQ(out[1].key.drawn, 0xff00u);
    EXPECT_EQ(covered[0] + covered[1], n);
}

// Consecutive batches of the main, fractal and effect families draw in one
// pass where every layer can; what breaks a cross-family run.
TEST_F(Keys, CrossFamilyRunsMergeBatchesOfDifferentFamiliesIntoOnePass)
{
    composite = true;
    // main, frac, main (Fusion), fx, main, frac (hidden), main, fx
    const int TYPES[] = {11, 20, 10, 40, 12, 24, 13, 41};
    auto scene = [&] {
        reset();
        composite = true;
        layerCount = 8;
        for (int i = 0; i < 8; i++) {
            layers[i].enabled = true;
            layers[i].type = TYPES[i];
            layers[i].blendMode = i % 3 == 2 ? 4 : i % 3;
        }
        layers[5].enabled = false;
    };
    auto cross = [&](ProgramRun* out, int* covered) {
        ProgramRun r[16];
        const int n = runs(layerCount, r);
        return buildCrossFamilyRuns(layerUBOs, r, n, ProgramFrameInputs(), out, covered);
    };
    ProgramRun out[16];
    int covered[16];
    scene();
    ASSERT_EQ(cross(out, covered), 1);
    EXPECT_EQ(covered[0], 6); // every batch (the hidden layer is in layer 6's)
    const ProgramKey& k = out[0].key;
    EXPECT_EQ(out[0].start, 0);
    EXPECT_EQ(out[0].end, 7);
    EXPECT_EQ(k.families, 0x7u);
    EXPECT_EQ(k.drawn, 0xdfu); // the hidden layer is not drawn
    EXPECT_EQ(k.layerFamily[1], 1);
    EXPECT_EQ(k.layerFamily[3], 2);
    EXPECT_EQ(k.layerFamily[6], 0);
    EXPECT_EQ(k.layerValue[2][PS_BLEND], 4);
    EXPECT_EQ(k.features & (KF_CARRY | KF_BELOW | KF_STATE), 0u); // over nothing, nothing above
    EXPECT_NE(k.features & KF_MULTI, 0u);
    const std::string d = programKeyDefines(k);
    EXPECT_NE(d.find("#define KS_FAMILY_OF(i) ((i) == 0 ? 0 : (i) == 1 ? 1 : (i) == 2 ? 0 : (i) == 3 ? 2 : "
                     "(i) == 4 ? 0 : (i) == 6 ? 0 : 2)\n"),
              std::string::npos)
        << d;
    // where a pass per batch would start the next pass, the accumulation is
    // rounded as its targets would, the lens state only after the batch of
    // the Fusion layer (which changes it)
    EXPECT_EQ(k.cuts, 0x9eu);
    EXPECT_NE(d.find("#define KS_LAYERS KS_DRAW(0) KS_CUT KS_DRAW(1) KS_CUT KS_DRAW(2) KS_CUT_LENS KS_DRAW(3) KS_CUT "
                     "KS_DRAW(4) KS_DRAW(6) KS_CUT KS_DRAW(7)\n"),
              std::string::npos)
        << d;
    EXPECT_EQ(programKeyName(k).rfind("pat+frac+fx:", 0), 0u);
    // The layers' families are part of the key.
    ProgramKey other = k;
    other.layerFamily[3] = 0;
    EXPECT_NE(other, k);
    EXPECT_NE(programKeyHash(other), programKeyHash(k));

    // What starts a new run (cases on the scene above): runs and how many
    // batches each covers.
    struct Case {
        const char* what;
        std::function<void()> set;
        std::vector<int> covered;
    };
    const Case CASES[] = {
        {"a Shoal layer reads the batches below its own", [] { layers[3].blendMode = 3; }, {3, 3}},
        {"an Adjoint layer too", [] { layers[4].blendMode = 5; }, {4, 2}},
        {"but at the bottom of the pass it may", [] { layers[0].blendMode = 3; }, {6}},
        {"a gated layer (stencils stay in one pass)", [] { layers[2].gateMode = 4; }, {2, 4}},
        {"a fractal layer with a blend the main family leaves out", [] { layers[1].blendMode = 10; }, {1, 1, 4}},
        {"a fractal layer on a Droste geometry", [] { layers[1].geometryType = 4; }, {1, 1, 4}},
        {"a fractal layer with a conformal map", [] { layers[1].mobiusType = 2; }, {1, 1, 4}},
        {"a main layer may use one", [] { layers[2].geometryType = 4; }, {6}},
        {"a family that binds engine targets per batch", [] { layers[4].type = 80; }, {4, 1, 2}},
        {"a blend of the extended program", [] { layers[4].blendMode = 11; }, {4, 1, 2}},
    };
    for (const Case& c : CASES) {
        scene();
        c.set();
        const int m = cross(out, covered);
        EXPECT_EQ(std::vector<int>(covered, covered + m), c.covered) << c.what;
    }

    // A run merged above a Fusion layer carries its warp; the one below it
    // leaves the state for it.
    scene();
    layers[4].blendMode = 11; // splits: [0..3] [4] [5..7]
    ASSERT_EQ(cross(out, covered), 3);
    EXPECT_NE(out[0].key.features & KF_STATE, 0u);
    EXPECT_NE(out[2].key.features & (KF_CARRY | KF_BELOW), 0u);
    EXPECT_EQ(out[2].key.families, 0x5u); // frac (hidden) is not drawn: main and fx
}

TEST(ProgramFamilies, PassesMapToTheFamilyThatDrawsThem)
{
    struct {
        int pass, type;
        bool ext;
    } const CASES[] = {{0, 0, false},   {1, 1, false},   {3, 0, false},   {11, 0, false},
                       {15, 14, false}, {16, 0, true},   {18, 16, false}, {19, 17, false},
                       {23, 21, false}, {28, 12, false}, {29, 26, false}};
    for (const auto& c : CASES) {
        ShaderKey k = familyOfPass(c.pass);
        EXPECT_EQ(k.type, c.type) << c.pass;
        EXPECT_EQ(k.ext, c.ext) << c.pass;
    }
}

TEST(PostKey, DefaultsNeedNothingAndEachEffectTurnsOnItsBit)
{
    EXPECT_EQ(postKeyOf(g_defaultPost, 0), 0u);
    EXPECT_EQ(postKeyOf(g_defaultPost, 2), (uint64_t)KP_CREATURES);
    struct Case {
        std::function<void(PostParams&)> set;
        uint64_t bit;
    };
    const Case CASES[] = {
        {[](PostParams& p) { p.mirrorY = 1.0f; }, KP_MIRROR},
        {[](PostParams& p) { p.kaleidoscope = 1.0f; }, KP_KALEIDO},
        {[](PostParams& p) { p.barrel = -0.2f; }, KP_BARREL},
        {[](PostParams& p) { p.sphere = -0.5f; }, KP_SPHERE},
        {[](PostParams& p) { p.fluidMix = 0.0011f; }, KP_FLUID},
        {[](PostParams& p) { p.audioGlitch = 0.5f; }, KP_GLITCH},
        {[](PostParams& p) { p.audioChromaAb = 0.1f; }, KP_CHROMA},
        {[](PostParams& p) { p.highpass = 0.1f; }, KP_SHARPEN},
        {[](PostParams& p) { p.audioFeedback = 0.3f; }, KP_FEEDBACK},
        {[](PostParams& p) { p.audioHueShift = -0.1f; }, KP_HUE},
        {[](PostParams& p) { p.vignette = 0.3f; }, KP_VIGNETTE},
        // Parts of an effect come with their effect only.
        {[](PostParams& p) { p.glow = 0.99f; }, KP_GLOW},
        {[](PostParams& p) { p.glow = 1.0f; }, KP_GLOW | KP_GLOW_WIDE},
        {[](PostParams& p) { p.audioGlow = 0.2f; }, KP_GLOW | KP_GLOW_WIDE},
        {[](PostParams& p) {
             p.feedback = 0.5f;
             p.fbTap3Rotate = -0.1f;
         },
         KP_FEEDBACK | KP_FB_TAPS | KP_FB_TURN},
        {[](PostParams& p) {
             p.audioFeedback = 0.5f;
             p.feedbackDisplace = 0.2f;
             p.feedbackBlur = 0.1f;
         },
         KP_FEEDBACK | KP_FB_DISPLACE | KP_FB_BLUR},
        {[](PostParams& p) {
             p.feedback = 0.5f;
             p.feedbackHue = -0.3f;
         },
         KP_FEEDBACK | KP_FB_HUE},
        {[](PostParams& p) {
             p.feedbackHue = 0.3f;
             p.fbTap2Zoom = 0.1f;
             p.feedbackBlur = 0.5f;
         },
         0},
        // The second word: the feedback's turn (any tap's) and isolation, the alpha mode.
        {[](PostParams& p) {
             p.feedback = 0.5f;
             p.feedbackRotate = -0.01f;
         },
         KP_FEEDBACK | KP_FB_TURN},
        {[](PostParams& p) {
             p.audioFeedback = 0.5f;
             p.fbTap2Rotate = 0.2f;
         },
         KP_FEEDBACK | KP_FB_TAPS | KP_FB_TURN},
        {[](PostParams& p) {
             p.feedback = 0.5f;
             p.feedbackRotate = -0.0f;
             p.fbTap2Zoom = 0.1f;
         },
         KP_FEEDBACK | KP_FB_TAPS},
        {[](PostParams& p) {
             p.feedback = 0.5f;
             p.feedbackLayer = 0;
         },
         KP_FEEDBACK | KP_FB_ISOLATE},
        {[](PostParams& p) {
             p.feedbackRotate = 0.3f;
             p.feedbackLayer = 2;
         },
         0},
        {[](PostParams& p) { p.alphaMode = 1.0f; }, KP_ALPHA},
        {[](PostParams& p) { p.alphaMode = 0.5f; }, 0},
        // Settings on the off side of the shader's own tests.
        {[](PostParams& p) { p.kaleidoscope = 0.99f; }, 0},
        {[](PostParams& p) { p.fluidMix = 0.001f; }, 0},
        {[](PostParams& p) { p.mirrorX = 0.5f; }, 0},
    };
    for (const Case& c : CASES) {
        PostParams p = g_defaultPost;
        c.set(p);
        EXPECT_EQ(postKeyOf(p, 0), c.bit);
    }
    EXPECT_EQ(postKeyDefines(KP_GLOW | KP_VIGNETTE),
              "#define KS_SPEC\n#define KS_POST 0x4020000\n#define KS_POST_HI 0x0\n");
    EXPECT_EQ(postKeyDefines(KP_GLOW | KP_GLOW_WIDE | KP_FEEDBACK | KP_FB_ISOLATE | KP_ALPHA),
              "#define KS_SPEC\n#define KS_POST 0x800a0000\n#define KS_POST_HI 0x6\n");
    EXPECT_EQ(postKeyName(KP_GLOW | KP_ALPHA), "post:400020000");
    // The alpha mode alone leaves the picture to the graded direct pass.
    EXPECT_FALSE(postKeyNeedsPass(KP_ALPHA));
    EXPECT_TRUE(postKeyNeedsPass(KP_ALPHA | KP_VIGNETTE));
}

namespace {

std::string readTool(const char* name)
{
    std::string path = std::string(KESTA_SOURCE_DIR) + "/tools/" + name;
    FILE* f = fopen(path.c_str(), "rb");
    std::string text;
    if (!f)
        return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

// The text with the layer block's slot names (LB_<NAME>) given as the slots
// they name, as the table has them.
std::string withSlotNumbers(const std::string& text)
{
    std::string out;
    size_t at = 0;
    for (size_t k = text.find("LB_"); k != std::string::npos; k = text.find("LB_", k + 1)) {
        if (k > 0 && (isalnum((unsigned char)text[k - 1]) || text[k - 1] == '_'))
            continue;
        size_t end = k + 3;
        while (end < text.size() && (isalnum((unsigned char)text[end]) || text[end] == '_'))
            end++;
        const std::string name = text.substr(k + 3, end - k - 3);
        for (const LayerBlockRow& r : LAYER_BLOCK_TABLE)
            if (name == r.name) {
                out.append(text, at, k - at);
                out += std::to_string(r.index);
                at = end;
                break;
            }
    }
    out.append(text, at, std::string::npos);
    return out;
}

} // namespace

// The GLSL side of the switches: every switch has its accessor with the
// run-time read the key mirrors, and the bit values agree.
TEST(SwitchContract, ToolFilesDeclareEverySwitchAndBitAsTheKeysDo)
{
    const std::string core = withSlotNumbers(readTool("common_core.glsl"));
    ASSERT_FALSE(core.empty());
    for (const ProgramSwitchInfo& sw : PROGRAM_SWITCHES) {
        const std::string fixed = std::string("#ifdef ") + sw.define + "\n#define " + sw.accessor + " " + sw.define;
        EXPECT_NE(core.find(fixed), std::string::npos) << sw.define;
        char read[96];
        if (sw.read == SLOT_INT)
            snprintf(read, sizeof(read), "slotI(i, %d)", sw.slot);
        else if (sw.read == SLOT_BITS)
            snprintf(read, sizeof(read), "slotBits(i, %d, %d, %d)", sw.slot, sw.shift, sw.bits);
        else if (sw.read == SLOT_POSITIVE)
            snprintf(read, sizeof(read), "(slotI(i, %d) > 0 ? 1 : 0)", sw.slot);
        else if (sw.bits > 0)
            snprintf(read, sizeof(read), "(slotFI(i, %d) & %d)", sw.slot, (1 << sw.bits) - 1);
        else
            snprintf(read, sizeof(read), "slotFI(i, %d)", sw.slot);
        const std::string runtime = std::string("#else\n#define ") + sw.accessor + " " + read + "\n";
        EXPECT_NE(core.find(fixed + "\n" + runtime), std::string::npos) << sw.define << " reads " << read;
        // A composite program's per-layer values.
        const std::string name = std::string(sw.accessor).substr(0, std::string(sw.accessor).find('('));
        const std::string perLayer = std::string("#ifdef ") + sw.define + "_OF\n#undef " + name + "\n#define " +
                                     sw.accessor + " " + sw.define + "_OF(i)\n#endif\n";
        EXPECT_NE(core.find(perLayer), std::string::npos) << sw.define;
    }
    for (int k = 0; k < PROGRAM_FEATURE_COUNT; k++) {
        char line[64];
        snprintf(line, sizeof(line), "#define %s ", PROGRAM_FEATURE_NAMES[k]);
        const size_t at = core.find(line);
        ASSERT_NE(at, std::string::npos) << PROGRAM_FEATURE_NAMES[k];
        EXPECT_EQ(std::stoul(core.substr(at + strlen(line)), nullptr, 16), 1ul << k) << PROGRAM_FEATURE_NAMES[k];
    }
    // The post key's bits: the second word's names hold their value in that
    // word and are tested with ksPostHi only (the first word's with ksPost).
    const std::string post = readTool("post.glsl");
    for (int k = 0; k < POST_FEATURE_COUNT; k++) {
        const std::string name = POST_FEATURE_NAMES[k];
        const std::string line = "#define " + name + " ";
        const size_t at = post.find(line);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_EQ(std::stoul(post.substr(at + line.size()), nullptr, 16), 1ul << (k % 32)) << name;
        const std::string wrongTest = (k < 32 ? "ksPostHi(" : "ksPost(") + name + ")";
        EXPECT_EQ(post.find(wrongTest), std::string::npos) << name << " tested in the other word";
    }
}
