/*
 * Checks the lab's operations on the live layers: adding, randomising, mutating and shuffling.
 * g_labLocked decides which layers an operation may change, with 0 for open and any other value
 * for locked. Each test arranges layers and locks, runs operations, then compares layer records
 * and counts undo entries. The random results follow the scene clock, which the fixture replaces
 * with g_ms, so a test repeats a variation by holding the clock still and gets others by moving
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "perform/mutation_lab.h"
#include "perform/perform_fixture.h"
#include "state/pattern_types.h"
#include "state/view_state.h"

namespace {

uint32_t g_ms = 5000;
uint32_t fixedMs() { return g_ms; }

class MutationLab : public performtest::PerformTest {
protected:
    void SetUp() override
    {
        PerformTest::SetUp();
        sceneSetClock(fixedMs);
        g_ms = 5000;
        // Every layer starts locked, so a test opens just those it wants changed. The locks and
        // settings are globals, set here because other tests may have changed them.
        for (int& l : g_labLocked)
            l = 1;
        g_labNewCount = 3;
        g_mutateIntensity = 0.15f;
        g_labKeepTypes = g_labKeepBlends = g_labKeepPalettes = g_labKeepColors = false;
    }
    void TearDown() override
    {
        sceneSetClock(nullptr);
        for (int& l : g_labLocked)
            l = 1;
        PerformTest::TearDown();
    }
    // Gives each layer a type of its own, so a change or a mix-up between layers shows in the
    // comparison.
    void useLayers(int n)
    {
        layerCount = n;
        for (int i = 0; i < n; i++) {
            layers[i].enabled = true;
            layers[i].type = 10 + i;
        }
    }
};

// Compares raw bytes, so a change to any field counts, run-time fields included.
bool sameLayer(const LayerState& a, const LayerState& b) { return memcmp(&a, &b, sizeof(LayerState)) == 0; }

} // namespace

TEST_F(MutationLab, NewLayerCountFollowsTheFreeSlots)
{
    useLayers(14);
    g_labNewCount = 5;
    labClampNewCount();
    // Two of the 16 slots are free, so the 5 asked for becomes 2.
    EXPECT_EQ(g_labNewCount, 2);
    labAddRandomLayers();
    EXPECT_EQ(layerCount, 16);
    EXPECT_EQ(g_labLocked[14], 0); // the new layers are open
    EXPECT_EQ(g_labLocked[15], 0);
    EXPECT_TRUE(layers[15].enabled);
    EXPECT_EQ(g_undoStack.size(), 1u);

    g_labNewCount = 6; // no free slot: the count stays, the add does nothing
    labClampNewCount();
    EXPECT_EQ(g_labNewCount, 6);
    labAddRandomLayers();
    EXPECT_EQ(g_undoStack.size(), 1u);

    layerCount = 4;
    g_labNewCount = 0;
    labClampNewCount();
    // While there is room the count is at least 1.
    EXPECT_EQ(g_labNewCount, 1);
}

TEST_F(MutationLab, LockedLabDisablesEverythingButAddingLayers)
{
    useLayers(3);
    g_labLocked[1] = 2; // the card's full lock counts as locked
    EXPECT_TRUE(labAllLocked());
    LayerState before[3];
    memcpy(before, layers, sizeof(before));
    labRandomizeUnlocked();
    labMutateUnlocked();
    for (LabShuffle s : {LAB_SHUFFLE_PALETTES, LAB_SHUFFLE_BLENDS, LAB_SHUFFLE_FREQS, LAB_SHUFFLE_TYPES})
        labQuickShuffle(s);
    labRandomizeLayer(1);
    labMutateLayer(2);
    EXPECT_TRUE(g_undoStack.empty());
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(sameLayer(layers[i], before[i])) << i;

    labAddRandomLayers();
    EXPECT_EQ(layerCount, 6);
    // The three open layers are the new ones, from the count of 3 set in SetUp; the three old ones
    // stay locked.
    EXPECT_EQ(labOpenCount(), 3);
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(MutationLab, RandomizeTouchesOpenLayersOnlyAndEnablesThem)
{
    useLayers(4);
    g_labLocked[1] = 0;
    g_labLocked[3] = 0;
    layers[3].enabled = false;
    layers[1].blendMode = 5;
    // Taken before the randomising, as layers 0 and 2 must come out byte for byte the same.
    LayerState locked0 = layers[0], locked2 = layers[2];
    labRandomizeUnlocked();
    EXPECT_EQ(g_undoStack.size(), 1u);
    EXPECT_TRUE(sameLayer(layers[0], locked0));
    EXPECT_TRUE(sameLayer(layers[2], locked2));
    EXPECT_EQ(layers[1].blendMode, 0); // the first open layer blends with Add
    EXPECT_TRUE(layers[3].enabled);    // randomising enables a disabled open layer
    ASSERT_TRUE(undo());
    EXPECT_FALSE(layers[3].enabled);
    EXPECT_EQ(layers[1].blendMode, 5);

    // The same clock gives the same variation.
    labRandomizeUnlocked();
    LayerState first = layers[3];
    // Undo brings back the same starting scene. With the clock unchanged as well, the second run
    // has the same input and must give the same layer.
    ASSERT_TRUE(undo());
    labRandomizeUnlocked();
    EXPECT_TRUE(sameLayer(layers[3], first));
}

TEST_F(MutationLab, MutateAndShufflesSkipDisabledLayersAndPushOneEntryEach)
{
    useLayers(3);
    for (int& l : g_labLocked)
        l = 0;
    layers[1].enabled = false;
    layers[2].blendMode = 4;
    LayerState off = layers[1];
    int entries = 0;
    labMutateUnlocked();
    // entries goes up before the comparison, so each operation must have pushed exactly one entry,
    // however many layers it changed.
    EXPECT_EQ(g_undoStack.size(), (size_t)++entries);
    for (LabShuffle s : {LAB_SHUFFLE_PALETTES, LAB_SHUFFLE_BLENDS, LAB_SHUFFLE_FREQS, LAB_SHUFFLE_TYPES}) {
        // Moves the clock so that the shuffles do not all run at the same reading.
        g_ms += 17;
        labQuickShuffle(s);
        EXPECT_EQ(g_undoStack.size(), (size_t)++entries);
    }
    EXPECT_TRUE(sameLayer(layers[1], off));
    labMutateLayer(1); // a disabled layer: the entry, but no change
    EXPECT_EQ(g_undoStack.size(), (size_t)++entries);
    EXPECT_TRUE(sameLayer(layers[1], off));

    // With layer 0 the only open layer, the blend shuffle gives it Add.
    for (int& l : g_labLocked)
        l = 1;
    g_labLocked[0] = 0;
    layers[0].blendMode = 6;
    labQuickShuffle(LAB_SHUFFLE_BLENDS);
    EXPECT_EQ(layers[0].blendMode, 0);
}

TEST_F(MutationLab, EveryShuffledValueIsInItsRange)
{
    useLayers(16);
    for (int& l : g_labLocked)
        l = 0;
    for (int i = 0; i < 16; i++)
        layers[i].type = i < 6 ? 20 + i : 10; // fractal types take the narrower frequencies
    for (int round = 0; round < 40; round++) {
        // 40 clock readings from 1000 to 309841 give the ranges many different draws. A failure
        // can be repeated, since the readings are fixed.
        g_ms = 1000u + 7919u * (uint32_t)round;
        labQuickShuffle(LAB_SHUFFLE_PALETTES);
        labQuickShuffle(LAB_SHUFFLE_BLENDS);
        labQuickShuffle(LAB_SHUFFLE_FREQS);
        for (int i = 0; i < 16; i++) {
            const LayerState& L = layers[i];
            SCOPED_TRACE(i);
            ASSERT_GE(L.fractalPalette, 1);
            ASSERT_LE(L.fractalPalette, 52);
            ASSERT_GE(L.paletteSpan, 1.0f);
            ASSERT_LE(L.paletteSpan, 15.0f);
            ASSERT_GE(L.paletteCycle, -0.3f);
            // The small allowance is for float rounding at the upper end.
            ASSERT_LE(L.paletteCycle, 0.3f + 1e-6f);
            ASSERT_GE(L.blendMode, 0);
            ASSERT_LE(L.blendMode, 7);
            ASSERT_GE(L.freq, 1.0f);
            ASSERT_LE(L.freq, i < 6 ? 5.0f : 15.0f);
            ASSERT_GE(L.amp, 0.5f);
            ASSERT_LE(L.amp, 1.5f);
        }
        // Every layer is open, so layer 0 is the first open one and gets Add (0) in each round.
        EXPECT_EQ(layers[0].blendMode, 0);
    }
    g_ms = 42;
    labQuickShuffle(LAB_SHUFFLE_TYPES);
    for (int i = 0; i < 16; i++)
        EXPECT_NE(std::find(RAND_SAFE_TYPES, RAND_SAFE_TYPES + RAND_SAFE_TYPE_COUNT, layers[i].type),
                  RAND_SAFE_TYPES + RAND_SAFE_TYPE_COUNT)
            << i;
}
