// Rules of the simulation passes, without GL: which layers take part, when
// the advection re-seeds, the creature grid and its seeds, the infection
// grid and the fluid's pressure iterations.
#include <gtest/gtest.h>

#include <vector>

#include "render/sim_passes.h"
#include "state/layer_state.h"

namespace {

LayerState vectorField(float mode)
{
    LayerState l{};
    l.enabled = true;
    l.type = 45;
    l.shapeInner = mode;
    return l;
}

} // namespace

TEST(SimRules, TheFirstVectorFieldGivesTheFieldAndTheFirstAdvectLayerIsAdvected)
{
    LayerState ls[4] = {};
    ls[0].type = 11;
    ls[0].enabled = true;
    ls[1] = vectorField(1.0f); // Silk: the field
    ls[2] = vectorField(4.0f); // Advect: advected along layer 1's field
    ls[3] = vectorField(4.0f);
    EXPECT_EQ(simFieldLayer(ls, 4), 1);
    EXPECT_EQ(simAdvectLayer(ls, 4), 2);
    ls[2].enabled = false;
    EXPECT_EQ(simAdvectLayer(ls, 4), 3);
    EXPECT_EQ(simAdvectLayer(ls, 3), -1) << "only layers in use";
    ls[3].shapeInner = 4.5f; // the mode lies strictly between 3.5 and 4.5
    EXPECT_EQ(simAdvectLayer(ls, 4), -1);
}

TEST(SimRules, AdvectionReseedsOnZoomFieldTypeAndClosenessChanges)
{
    const struct {
        int type;
        float close, zoom;
        bool reset;
    } steps[] = {
        {0, 3.0f, 1.0f, false}, // first test: only stores
        {0, 3.0f, 2.9f, false}, // zoom x2.9
        {0, 3.0f, 1.0f, false}, // back by 2.9
        {0, 3.0f, 3.1f, true},  // zoom x3.1
        {0, 3.0f, 1.0f, true},  // and back
        {0, 3.4f, 1.0f, false}, // closeness by 0.4
        {0, 4.0f, 1.0f, true},  // by 0.6
        {2, 4.0f, 1.0f, true},  // another field type
        {2, 4.0f, 1.0f, false},
    };
    advectLastFieldType = -1;
    for (const auto& s : steps)
        EXPECT_EQ(advectResetTest(s.type, s.close, s.zoom), s.reset)
            << "type " << s.type << " close " << s.close << " zoom " << s.zoom;
    EXPECT_EQ(advectLastFieldType, 2);
    EXPECT_FLOAT_EQ(advectLastClose, 4.0f);
    EXPECT_FLOAT_EQ(advectLastZoom, 1.0f);
}

TEST(SimRules, SubStepsAndJacobiIterationsKeepTheirBounds)
{
    EXPECT_EQ(advectSubSteps(0), 1);
    EXPECT_EQ(advectSubSteps(3), 3);
    EXPECT_EQ(advectSubSteps(500), 128);
    EXPECT_EQ(fluidJacobiCount(0), 20);
    EXPECT_EQ(fluidJacobiCount(-4), 20);
    EXPECT_EQ(fluidJacobiCount(1), 1);
    EXPECT_EQ(fluidLastPressure(1), 1) << "one iteration reads A and writes B";
    EXPECT_EQ(fluidLastPressure(20), 0);
}

TEST(SimRules, AdvectionSeedIsGreyOpaqueNoise)
{
    std::vector<unsigned char> img(16 * 8 * 4);
    advectSeedNoise(img.data(), 16, 8, 7);
    bool varied = false;
    for (size_t k = 0; k < 16 * 8; k++) {
        EXPECT_EQ(img[4 * k], img[4 * k + 1]);
        EXPECT_EQ(img[4 * k], img[4 * k + 2]);
        EXPECT_EQ(img[4 * k + 3], 255);
        varied = varied || img[4 * k] != img[0];
    }
    EXPECT_TRUE(varied);
}

TEST(SimRules, CreatureGridScaleAndSize)
{
    EXPECT_FLOAT_EQ(creatureGridScale(0.25f), 2.0f);
    EXPECT_FLOAT_EQ(creatureGridScale(16.0f), 0.125f);
    EXPECT_FLOAT_EQ(creatureGridScale(2.0f), 0.5f);
    EXPECT_FLOAT_EQ(creatureGridScale(0.0f), 2.0f);
    int w = 0, h = 0;
    creatureGridSize(320, 200, 16.0f, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    creatureGridSize(320, 200, 0.25f, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
    creatureGridSize(1280, 720, 2.0f, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
}

TEST(SimRules, OnlyTheFirstFourCreatureLayersSimulate)
{
    LayerState ls[7] = {};
    for (auto& l : ls) {
        l.enabled = true;
        l.crEnabled = 1;
    }
    ls[1].enabled = false;
    int out[SIM_MAX_CREATURES];
    ASSERT_EQ(simCreatureLayers(ls, 7, out), 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[3], 4);
}

TEST(SimRules, SeedPatterns)
{
    SeedDisc d[SIM_MAX_SEED_DISCS];
    // Centre colony.
    ASSERT_EQ(creatureSeedDiscs(64, 40, 0, 1, d, SIM_MAX_SEED_DISCS), 1);
    EXPECT_EQ(d[0].x, 32);
    EXPECT_EQ(d[0].y, 20);
    EXPECT_EQ(d[0].r, 15);
    // Scattered spores on a 64 x 64 grid: 15..24 of them inside 20..43.
    const int n = creatureSeedDiscs(64, 64, 4, 12345, d, SIM_MAX_SEED_DISCS);
    EXPECT_GE(n, 15);
    EXPECT_LE(n, 24);
    for (int k = 0; k < n; k++) {
        EXPECT_GE(d[k].x, 20);
        EXPECT_LE(d[k].x, 43);
        EXPECT_GE(d[k].y, 20);
        EXPECT_LE(d[k].y, 43);
        EXPECT_GE(d[k].r, 4);
        EXPECT_LE(d[k].r, 11);
    }
    // The same seed gives the same spores.
    SeedDisc again[SIM_MAX_SEED_DISCS];
    ASSERT_EQ(creatureSeedDiscs(64, 64, 4, 12345, again, SIM_MAX_SEED_DISCS), n);
    EXPECT_EQ(again[n - 1].x, d[n - 1].x);
    // Wall from the left on a grid 64 high: y = 10, 30, 50.
    ASSERT_EQ(creatureSeedDiscs(80, 64, 5, 1, d, SIM_MAX_SEED_DISCS), 3);
    EXPECT_EQ(d[0].y, 10);
    EXPECT_EQ(d[1].y, 30);
    EXPECT_EQ(d[2].y, 50);
    EXPECT_EQ(d[2].x, 10);
    // Borders, corners, ring; nothing for an unknown pattern.
    EXPECT_EQ(creatureSeedDiscs(128, 64, 1, 1, d, SIM_MAX_SEED_DISCS), 2 * 3 + 2 * 2);
    EXPECT_EQ(creatureSeedDiscs(128, 64, 2, 1, d, SIM_MAX_SEED_DISCS), 4);
    EXPECT_EQ(d[3].x, 128 - 128 / 6);
    EXPECT_EQ(creatureSeedDiscs(128, 64, 3, 1, d, SIM_MAX_SEED_DISCS), 24);
    EXPECT_EQ(d[0].x, 64 + 16);
    EXPECT_EQ(creatureSeedDiscs(128, 64, 9, 1, d, SIM_MAX_SEED_DISCS), 0);
}

TEST(SimRules, StampedSeedsWriteTheSeedCellsClippedToTheGrid)
{
    const int W = 64, H = 64;
    std::vector<unsigned char> img((size_t)W * H * 4);
    creatureClearState(img.data(), W, H);
    EXPECT_EQ(img[0], 255);
    EXPECT_EQ(img[1], 0);
    EXPECT_EQ(img[3], 255);
    // Four corner colonies of radius 12 at 10 and 54: clipped by the edges.
    creatureStampSeeds(img.data(), W, H, 2, 0);
    int seeded = 0;
    for (size_t k = 0; k < (size_t)W * H; k++)
        if (img[4 * k] == 128 && img[4 * k + 1] == 64)
            seeded++;
    EXPECT_GT(seeded, 4 * 300);
    EXPECT_LT(seeded, 4 * 453); // a whole disc of radius 12 has 441..453 pixels
    const unsigned char* centre = &img[4 * ((size_t)10 * W + 10)];
    EXPECT_EQ(centre[0], 128);
    EXPECT_EQ(centre[1], 64);
    const unsigned char* middle = &img[4 * ((size_t)32 * W + 32)];
    EXPECT_EQ(middle[0], 255);
    EXPECT_EQ(middle[1], 0);
}

TEST(SimRules, InfectionStampsADenseGrid)
{
    int c[64];
    ASSERT_EQ(creatureInfectCorners(64, c, 64), 8); // 8 x 8 = 64 blocks on a 64 x 64 grid
    EXPECT_EQ(c[0], 2);
    EXPECT_EQ(c[7], 58);
    EXPECT_EQ(creatureInfectCorners(61, c, 64), 8); // 58 < 59
    EXPECT_EQ(creatureInfectCorners(60, c, 64), 7);
}
