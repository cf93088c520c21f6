// Randomize, mutate and the visibility guard, with a fixed seed.
#include <gtest/gtest.h>

#include <cstring>

#include "perform/mutation_lab.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/random.h"
#include "state/randomize.h"

namespace {

// One bit for each flag: 1 types, 2 blends, 4 palettes, 8 colours. Mask 5 keeps types and
// palettes, and 0 keeps nothing.
void setKeepFlags(int mask)
{
    g_labKeepTypes = (mask & 1) != 0;
    g_labKeepBlends = (mask & 2) != 0;
    g_labKeepPalettes = (mask & 4) != 0;
    g_labKeepColors = (mask & 8) != 0;
}

bool isSafeType(int type)
{
    for (int t : RAND_SAFE_TYPES)
        if (t == type)
            return true;
    return false;
}

// Layers, layer count, keep flags and intensity are globals. The fixture sets them before each
// test and puts them back afterwards, so a test may change them freely.
class Randomize : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets all the layers, not just the four in use, so nothing is left over from an earlier
        // test.
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = 4;
        setKeepFlags(0);
        g_mutateIntensity = 0.15f;
    }
    void TearDown() override
    {
        setKeepFlags(0);
        g_mutateIntensity = 0.15f;
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = 1;
    }

    // A layer whose kept values differ from anything the defaults give.
    static void dressLayer(LayerState& L)
    {
        // Several of these lie outside what a roll can give, so a kept value cannot be mistaken
        // for a rolled one: blend 9 is above 7, span 21 above 15 and red 0.11 below 0.2.
        L.type = 93;
        L.blendMode = 9;
        L.fractalPalette = 17;
        L.paletteSpan = 21.0f;
        L.paletteCycle = 0.7f;
        L.r = 0.11f;
        L.g = 0.22f;
        L.b = 0.33f;
        L.r2 = 0.44f;
        L.g2 = 0.55f;
        L.b2 = 0.66f;
        L.useGradient = true;
        L.gradientMix = 0.05f;
    }
};

} // namespace

TEST_F(Randomize, KeepFlagMatrix)
{
    // The 16 masks are all the combinations of the four flags. Each has its own fixed seed, so a
    // failure can be repeated.
    for (int mask = 0; mask < 16; mask++) {
        setKeepFlags(mask);
        LayerState& L = layers[1];
        dressLayer(L);
        // Switched off first, so the check below shows that randomizeLayer enables the layer.
        L.enabled = false;
        kestaSrand(1000 + mask);
        randomizeLayer(1, false);

        EXPECT_TRUE(L.enabled);
        if (g_labKeepTypes)
            EXPECT_EQ(L.type, 93) << mask;
        else
            EXPECT_TRUE(isSafeType(L.type)) << mask;
        if (g_labKeepBlends)
            EXPECT_EQ(L.blendMode, 9) << mask;
        else
            EXPECT_LE(L.blendMode, 7) << mask;
        if (g_labKeepPalettes) {
            EXPECT_EQ(L.fractalPalette, 17) << mask;
            EXPECT_FLOAT_EQ(L.paletteSpan, 21.0f) << mask;
            EXPECT_FLOAT_EQ(L.paletteCycle, 0.7f) << mask;
        } else {
            EXPECT_GE(L.fractalPalette, 1);
            EXPECT_LE(L.fractalPalette, 52);
            EXPECT_GE(L.paletteSpan, 1.0f);
            EXPECT_LE(L.paletteSpan, 15.0f);
        }
        if (g_labKeepColors) {
            EXPECT_FLOAT_EQ(L.r, 0.11f) << mask;
            EXPECT_FLOAT_EQ(L.b2, 0.66f) << mask;
            EXPECT_TRUE(L.useGradient) << mask;
            EXPECT_FLOAT_EQ(L.gradientMix, 0.05f) << mask;
        } else {
            // Only the first colour is rolled, and no channel falls below 0.2.
            for (float c : {L.r, L.g, L.b}) {
                EXPECT_GE(c, 0.2f) << mask;
                EXPECT_LE(c, 1.0f) << mask;
            }
            EXPECT_FLOAT_EQ(L.r2, 1.0f) << mask; // second colour back to its default
        }
        // Rolled whatever is kept.
        EXPECT_GE(L.freq, 1.0f);
        EXPECT_LE(L.freq, 15.0f);
        EXPECT_GE(L.amp, 0.5f);
        EXPECT_LE(L.amp, 1.5f);
        EXPECT_GE(L.size, 0.2f);
        EXPECT_LE(L.size, 0.8f);
        EXPECT_GE(L.alpha, 0.5f);
        EXPECT_LE(L.alpha, 1.0f);
    }
}

TEST_F(Randomize, SameSeedSameLayerAndAPinnedSequence)
{
    kestaSrand(4242);
    randomizeLayer(2, false);
    LayerState first;
    // Copies the raw bytes, padding included, since the memcmp below compares those too.
    memcpy(&first, &layers[2], sizeof(LayerState));
    // The second run has to start from the same layer as the first, because some fields are not
    // rolled and keep what they held.
    initDefaultLayer(2);
    kestaSrand(4242);
    randomizeLayer(2, false);
    EXPECT_EQ(memcmp(&first, &layers[2], sizeof(LayerState)), 0);

    // The draws of the portable generator for seed 1: 16838 % 32 = 6 picks
    // type RAND_SAFE_TYPES[6] = 15; 5758 % 10 = 8 is a mode from 3..7 with
    // 10113 % 5 = 3, so blend 6; frequency 1 + 14 * 17515 / 32767.
    initDefaultLayer(3);
    // The draws are used in a fixed order: type, two for the blend, then frequency. An extra draw
    // before any of them shifts all that follow and changes what a seed gives.
    kestaSrand(1);
    randomizeLayer(3, false);
    EXPECT_EQ(layers[3].type, 15);
    EXPECT_EQ(layers[3].blendMode, 6);
    // 1 + 14 * 0.5345 is about 8.48.
    EXPECT_FLOAT_EQ(layers[3].freq, 1.0f + 14.0f * (17515.0f / 32767.0f));
}

TEST_F(Randomize, BaseLayerBlendsAddUnlessBlendsAreKept)
{
    // A single seed might roll blend 0 by chance; forty of them, each starting from 5, show that
    // the base layer is set to it.
    for (int seed = 1; seed <= 40; seed++) {
        layers[0].blendMode = 5;
        kestaSrand(seed);
        randomizeLayer(0, true);
        EXPECT_EQ(layers[0].blendMode, 0) << seed;
    }
    // The keep flag outranks the rule for the base layer, so the 5 stays.
    g_labKeepBlends = true;
    layers[0].blendMode = 5;
    randomizeLayer(0, true);
    EXPECT_EQ(layers[0].blendMode, 5);
}

TEST_F(Randomize, LoadedMediaSurvive)
{
    LayerState& L = layers[2];
    L.type = 30;
    // The texture numbers are made up and only have to come through unchanged.
    L.imageTexture = 77;
    L.imageWidth = 64;
    snprintf(L.imagePath, sizeof(L.imagePath), "%s", "pictures/a.png");
    L.skinTexture = 78;
    snprintf(L.skinPath, sizeof(L.skinPath), "%s", "skins/b.png");
    L.textTexture = 79;
    // Without this flag the type would be rolled, and the check for 30 could fail.
    g_labKeepTypes = true;
    kestaSrand(7);
    randomizeLayer(2, false);
    EXPECT_EQ(L.type, 30);
    EXPECT_EQ(L.imageTexture, 77u);
    EXPECT_EQ(L.imageWidth, 64);
    EXPECT_STREQ(L.imagePath, "pictures/a.png");
    EXPECT_EQ(L.skinTexture, 78u);
    EXPECT_STREQ(L.skinPath, "skins/b.png");
    EXPECT_EQ(L.textTexture, 79u);
    // The names belong to the engines; the test hands them back.
    L.imageTexture = L.skinTexture = L.textTexture = 0;
}

TEST_F(Randomize, MutationAtIntensityZeroMovesOnlyThePaletteIndex)
{
    g_mutateIntensity = 0.0f;
    LayerState& L = layers[1];
    L.enabled = true;
    L.fractalPalette = 10;
    L.useGradient = true;
    L.gradientMix = 0.5f;
    L.mobiusType = 2;
    bool paletteMoved = false;
    // Every seed starts from the same layer, since the palette index is put back at the end of
    // each round.
    for (int seed = 1; seed <= 30; seed++) {
        LayerState before;
        memcpy(&before, &L, sizeof(LayerState));
        kestaSrand(seed);
        mutateLayer(1);
        // One mutation moves the index by at most three either way, here from 10 to 7..13, even at
        // intensity 0.
        EXPECT_GE(L.fractalPalette, 7);
        EXPECT_LE(L.fractalPalette, 13);
        // A single mutation may leave the index where it was, so it is enough that one of the 30
        // moves it.
        paletteMoved |= L.fractalPalette != 10;
        // Put back before the memcmp, so that a difference in any other field fails the test.
        L.fractalPalette = 10;
        EXPECT_EQ(memcmp(&before, &L, sizeof(LayerState)), 0) << seed;
    }
    EXPECT_TRUE(paletteMoved);
}

TEST_F(Randomize, MutationStaysInsideItsRanges)
{
    // At full intensity 300 mutations pile up on the same layer, so a value without a limit has
    // room to drift out of its range.
    g_mutateIntensity = 1.0f;
    const int types[] = {11, 22, 0, 43, 98};
    for (int type : types) {
        LayerState& L = layers[1];
        L.type = type;
        // Close to the upper end of 52: a step of three from 50 would give 53, which is no
        // built-in palette.
        L.fractalPalette = 50;
        L.mobiusType = 1;
        kestaSrand(99 + type);
        for (int k = 0; k < 300; k++) {
            mutateLayer(1);
            // ASSERT ends the test at the first bad step instead of repeating the failure up to
            // 300 times.
            ASSERT_GE(L.freq, 0.5f);
            ASSERT_LE(L.freq, 50.0f);
            ASSERT_GE(L.amp, 0.1f);
            ASSERT_LE(L.amp, 2.0f);
            ASSERT_GE(L.size, 0.05f);
            ASSERT_LE(L.size, 1.0f);
            ASSERT_GE(L.alpha, 0.3f);
            ASSERT_LE(L.alpha, 1.0f);
            ASSERT_GE(L.fractalPalette, 1);
            ASSERT_LE(L.fractalPalette, 52);
            ASSERT_GE(L.paletteSpan, 1.0f);
            ASSERT_LE(L.paletteSpan, 30.0f);
            ASSERT_GE(L.mobiusStrength, 0.1f);
            ASSERT_LE(L.mobiusStrength, 3.0f);
            // Of the types listed above only 22 falls into this range.
            if (type >= 20 && type <= 25) {
                ASSERT_GE(L.iter, 16);
                ASSERT_LE(L.iter, 256);
            }
            // The checks from here on concern fields tested for one type only; those above hold
            // for every type in the list.
            if (type == 0) {
                ASSERT_LE(L.shapeInner, 0.9f);
                ASSERT_GE(L.shapeSquish, 0.3f);
            }
            if (type == 43) {
                ASSERT_GE(L.petals, 1.0f);
                ASSERT_LE(L.petals, 12.0f);
            }
            if (type == 98) {
                ASSERT_GE(L.guilloR, 0.1f);
                ASSERT_LE(L.guilloR, 1.0f);
                ASSERT_GE(L.guilloR2, 0.01f);
                ASSERT_GE(L.guilloM, 1);
                ASSERT_LE(L.guilloM, 200);
                ASSERT_GE(L.guillo4dMz, 1);
                ASSERT_LE(L.guillo4dMw, 100);
                ASSERT_LE(L.guillo4dSpread, 6.28f);
            }
        }
    }
}

TEST_F(Randomize, VisibilityGuard)
{
    // All enabled layers multiply: layer 0 is switched to "Add" even though
    // it is disabled.
    layerCount = 3;
    // Disabled, with a blend other than "Add", to show that its blend is corrected without the
    // layer being switched on.
    layers[0].enabled = false;
    layers[0].blendMode = 1;
    layers[1].enabled = true;
    layers[1].blendMode = 1;
    layers[1].alpha = 0.1f;
    layers[2].enabled = true;
    layers[2].blendMode = 1;
    layers[2].alpha = 0.2f;
    ensureVisibility();
    EXPECT_FALSE(layers[0].enabled);
    EXPECT_EQ(layers[0].blendMode, 0);
    // The first enabled layer is raised from 0.1 to 0.4, while layer 2 keeps its 0.2.
    EXPECT_FLOAT_EQ(layers[1].alpha, 0.4f);
    EXPECT_FLOAT_EQ(layers[2].alpha, 0.2f);

    // Nothing enabled: layer 0 is enabled with "Add".
    for (int i = 0; i < 3; i++) {
        layers[i].enabled = false;
        layers[i].blendMode = 2;
    }
    // With no layer enabled, the guard switches layer 0 on, which it did not do above while others
    // were enabled.
    ensureVisibility();
    EXPECT_TRUE(layers[0].enabled);
    EXPECT_EQ(layers[0].blendMode, 0);
    // The blends of the other layers are left alone.
    EXPECT_EQ(layers[1].blendMode, 2);
}
