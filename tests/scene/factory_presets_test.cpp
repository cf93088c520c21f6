/*
 * Checks the table of built-in presets, its conversion into a MorphSnapshot and its application to
 * the live scene. The tests work on the scene's globals (layers, layerCount, zoom, post, the undo
 * stack), so the fixture resets them around every test. Expected values are literals, so a change
 * to a checked table row needs the same change here. Whole records are compared byte by byte,
 * which also covers fields that no expectation names.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "state/ubo.h"
#include "scene/factory_presets.h"
#include "scene/presets.h"
#include "scene/scene_fixture.h"

namespace {

class FactoryPresets : public ::testing::Test {
protected:
    void SetUp() override
    {
        scenetest::resetScene();
        // The tests compare against these two starting values: -1 has to survive refused indices,
        // and the flag has to be turned on by an apply, not left over from an earlier test.
        selectedPresetIdx = -1;
        g_hasLastMorphTarget = false;
    }
    void TearDown() override { scenetest::resetScene(); }
};

// Padding bytes count too, so a zero record to compare with is made with memset, which clears the
// padding along with the fields.
bool sameBytes(const void* a, const void* b, size_t n) { return memcmp(a, b, n) == 0; }

} // namespace

TEST_F(FactoryPresets, TableHoldsTwentyOneScenesOfOneToThreeLayers)
{
    // In table order; the position is the index the other tests pass, such as 3 for Sparklers, 9
    // for Checkerboard and 14 for Rose Curve. A table count below 21 fails to compile here, and a
    // larger one leaves null names and zero layer counts for the added rows.
    const char* const names[FACTORY_PRESET_COUNT] = {
        "Chromatic Default", "Wreath",        "Tangent",      "Sparklers",    "Leopard",       "Fault Lines",
        "Plasma Ball",       "Topographic",   "Interference", "Checkerboard", "Radial Rings",  "Spiral",
        "Cellular",          "Strings",       "Rose Curve",   "Mandelbrot",   "Domain sin(z)", "Newton Basin",
        "Laser Lattice",     "Sphere Tunnel", "Galaxy Layers"};
    const int counts[FACTORY_PRESET_COUNT] = {3, 2, 3, 2, 2, 3, 3, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < FACTORY_PRESET_COUNT; i++) {
        const FactoryPreset& p = FACTORY_PRESETS[i];
        SCOPED_TRACE(i);
        EXPECT_STREQ(p.name, names[i]);
        EXPECT_TRUE(p.description && p.description[0]);
        EXPECT_EQ(p.layerCount, counts[i]);
        FactoryLayer zero;
        memset(&zero, 0, sizeof(zero));
        // Rows past layerCount have to be zero bytes: for Checkerboard, with one layer, that is
        // row 1 onwards.
        for (int j = p.layerCount; j < FACTORY_MAX_LAYERS; j++)
            EXPECT_TRUE(sameBytes(&p.layers[j], &zero, sizeof(zero))) << "row " << j;
    }
    // A few rows in full detail: the common values and the listed exceptions.
    const FactoryLayer& rose = FACTORY_PRESETS[0].layers[0];
    EXPECT_EQ(rose.type, 42);
    EXPECT_FLOAT_EQ(rose.tiles, 146.0f);
    EXPECT_TRUE(rose.invert);
    EXPECT_FLOAT_EQ(rose.petals, 4.0f);
    EXPECT_FLOAT_EQ(rose.threshold, 1.0f);
    EXPECT_FLOAT_EQ(rose.fade, 0.2f);
    const FactoryLayer& moire = FACTORY_PRESETS[2].layers[2];
    EXPECT_FLOAT_EQ(moire.rotation, -0.785f);
    EXPECT_EQ(moire.modMode, 2);
    EXPECT_FLOAT_EQ(moire.g2, 0.5f);
    EXPECT_EQ(FACTORY_PRESETS[5].layers[1].blendMode, 6);
}

TEST_F(FactoryPresets, SnapshotOfPresetZeroIsTheNeutralSceneOfItsRows)
{
    post.brightness = 2.0f; // the live post record plays no part
    MorphSnapshot s;
    ASSERT_TRUE(factoryPresetToSnapshot(0, s));
    EXPECT_EQ(s.layerCount, 3);
    EXPECT_FLOAT_EQ(s.zoom, 22.82f);
    EXPECT_FLOAT_EQ(s.gain, 1.4f);
    EXPECT_EQ(s.centerX, 0.0);
    EXPECT_EQ(s.centerY, 0.0);
    const int types[3] = {42, 10, 12};
    for (int j = 0; j < 3; j++) {
        const LayerState& L = s.layers[j];
        EXPECT_TRUE(L.enabled);
        EXPECT_EQ(L.type, types[j]);
        EXPECT_FLOAT_EQ(L.homeFreq, 1.0f); // whatever its freq
        EXPECT_FLOAT_EQ(L.alpha, 1.0f);
        EXPECT_FLOAT_EQ(L.alpha2, 0.0f);
        EXPECT_EQ(L.iter, 64);
        EXPECT_FLOAT_EQ(L.size, 0.5f);
        EXPECT_EQ(L.gateTarget, 1);
        EXPECT_FALSE(L.collapsed);
        EXPECT_FLOAT_EQ(L.offX, 0.0f);
        EXPECT_EQ(L.fractalPalette, 0);
    }
    LayerState zero;
    memset(&zero, 0, sizeof(zero));
    // Unused slots have to come out as zeros, so the comparison with g_lastMorphTarget further
    // down can run over all MAX_LAYERS slots.
    for (int j = 3; j < MAX_LAYERS; j++)
        EXPECT_TRUE(sameBytes(&s.layers[j], &zero, sizeof(zero))) << j;
    // The post record is the one a full scene load starts from: feedback on
    // the whole frame and a running fluid solver, not the live record.
    PostParams defaults{};
    EXPECT_TRUE(sameBytes(&s.post, &defaults, sizeof(PostParams)));
    EXPECT_EQ(s.post.feedbackLayer, -1);
    EXPECT_EQ(s.post.fluidJacobi, 20);
    EXPECT_FLOAT_EQ(s.post.fluidDissipation, 0.98f);
    EXPECT_FLOAT_EQ(s.post.feedbackDecay, 0.95f);

    // Applying the preset records the same scene as the last morph target,
    // neutral post record included, whatever the live post says.
    applyPreset(0);
    ASSERT_TRUE(g_hasLastMorphTarget);
    EXPECT_TRUE(sameBytes(&g_lastMorphTarget.post, &defaults, sizeof(PostParams)));
    EXPECT_EQ(g_lastMorphTarget.layerCount, 3);
    EXPECT_FLOAT_EQ(g_lastMorphTarget.zoom, 22.82f);
    for (int j = 0; j < MAX_LAYERS; j++)
        EXPECT_TRUE(sameBytes(&g_lastMorphTarget.layers[j], &s.layers[j], sizeof(LayerState))) << j;
    // The 2.0 set at the start is still there: the neutral post record went into the morph target,
    // not into the live scene.
    EXPECT_FLOAT_EQ(post.brightness, 2.0f);

    MorphSnapshot sparklers;
    ASSERT_TRUE(factoryPresetToSnapshot(3, sparklers));
    // The comparison allows four float steps, about 33000 at this size, so rounding passes but a
    // clamped frequency does not.
    EXPECT_FLOAT_EQ(sparklers.layers[0].freq, 1.18e11f);
    EXPECT_EQ(sparklers.layers[0].blendMode, 4);
}

TEST_F(FactoryPresets, IndicesOutsideTheTableChangeNothing)
{
    MorphSnapshot s;
    // Marker values that show whether a refused conversion wrote to the caller's snapshot.
    s.zoom = 7.0f;
    s.layerCount = 5;
    // 21 is the first index past the last row, 20. For -1 the selection check below cannot tell,
    // as -1 is also its starting value; the undo stack and the morph flag cover that case.
    for (int bad : {-1, 21, 1000}) {
        EXPECT_FALSE(factoryPresetToSnapshot(bad, s));
        applyPreset(bad);
    }
    EXPECT_FLOAT_EQ(s.zoom, 7.0f);
    EXPECT_EQ(s.layerCount, 5);
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_EQ(selectedPresetIdx, -1);
    EXPECT_FALSE(g_hasLastMorphTarget);
}

TEST_F(FactoryPresets, ApplyCheckerboardOverFiveLayersIsOneUndoStep)
{
    for (int i = 0; i < 5; i++) {
        layers[i].enabled = true;
        layers[i].freq = 2.0f + (float)i;
        syncLayerToUBO(i);
    }
    layerCount = 5;
    centerX = 0.25;
    zoom = 3.0f;
    post.glow = 0.6f;
    post.feedbackLayer = 2;
    LayerState before[MAX_LAYERS];
    memcpy(before, layers, sizeof(before));
    // Taken after the syncs above, so it holds layer 0 at frequency 2 and differs once the
    // preset's layer is uploaded.
    LayerBlock block0 = layerUBOs[0];

    applyPreset(9);
    EXPECT_EQ(g_undoStack.size(), 1u);
    EXPECT_EQ(layerCount, 1);
    EXPECT_EQ(layers[0].type, 18);
    EXPECT_FLOAT_EQ(layers[0].freq, 8.0f);
    EXPECT_EQ(centerX, 0.0);
    EXPECT_FLOAT_EQ(zoom, 1.0f);
    EXPECT_FLOAT_EQ(gain, 1.2f);
    EXPECT_FALSE(sameBytes(&block0, &layerUBOs[0], sizeof(LayerBlock))); // layer 0 synced
    // With layerCount at 1 these slots are out of use, yet their contents stay as they were.
    for (int i = 1; i < 5; i++)
        EXPECT_TRUE(sameBytes(&layers[i], &before[i], sizeof(LayerState))) << i;
    EXPECT_FLOAT_EQ(post.glow, 0.6f); // the post record is left alone
    EXPECT_EQ(post.feedbackLayer, 2);
    EXPECT_EQ(selectedPresetIdx, 9);
    ASSERT_TRUE(g_hasLastMorphTarget);
    EXPECT_EQ(g_lastMorphTarget.layers[0].type, 18);

    ASSERT_TRUE(undo());
    EXPECT_EQ(layerCount, 5);
    EXPECT_EQ(centerX, 0.25);
    EXPECT_FLOAT_EQ(zoom, 3.0f);
    // Layer 0 has to go from 8 back to 2; layers 1 to 4 were not changed by the apply and must not
    // be changed by the undo either.
    for (int i = 0; i < 5; i++)
        EXPECT_FLOAT_EQ(layers[i].freq, 2.0f + (float)i);
}

TEST_F(FactoryPresets, ApplyKeepsTheLiveLayersEngineObjects)
{
    // The live layer 0 holds objects its engines made; the preset row holds
    // none, and the live layer must neither lose them unreleased nor import
    // a name from anywhere else.
    layers[0].crRdTexA = 41;
    layers[0].db63Tex = 42;
    applyPreset(14);
    EXPECT_EQ(layers[0].crRdTexA, 41u);
    EXPECT_EQ(layers[0].db63Tex, 42u);
    // The row's own values did arrive, so the two names above survived a real apply and not a call
    // that did nothing.
    EXPECT_EQ(layers[0].type, 42);
    EXPECT_FLOAT_EQ(layers[0].petals, 5.0f);
}
