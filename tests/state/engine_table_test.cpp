// The engine table: one row per engine type, and a layer's reset and release
// reach the engine of its type (and the owners of its media) and no other.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "app/wiring.h"
#include "state/engine_table.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

// Every layer type an engine draws: IFS flame, image, text, Penrose,
// oscilloscope, code layer, curves, MilkDrop, De Bruijn, the 4D lines and the
// attractor.
const int ENGINE_TYPES[] = {27, 30, 31, 46, 49, 50, 51, 53, 63, 70, 71, 93, 94, 95, 96, 98, 99};

TEST(EngineTable, EveryEngineTypeHasExactlyOneRow)
{
    std::set<std::string> names;
    for (int k = 0; k < engineCount(); k++) {
        ASSERT_NE(engineAt(k)->name, nullptr);
        EXPECT_TRUE(names.insert(engineAt(k)->name).second) << "two rows named " << engineAt(k)->name;
    }
    EXPECT_EQ(names.size(), 11u);
    std::set<int> engineTypes(std::begin(ENGINE_TYPES), std::end(ENGINE_TYPES));
    for (int type = 0; type < 256; type++) {
        int rows = 0;
        for (int k = 0; k < engineCount(); k++)
            for (int t = 0; t < engineAt(k)->typeCount; t++)
                rows += engineAt(k)->types[t] == type;
        EXPECT_EQ(rows, engineTypes.count(type) ? 1 : 0) << "type " << type;
        if (engineTypes.count(type)) {
            EXPECT_NE(engineForType(type), nullptr) << "type " << type;
        }
    }
    // A row registered twice is kept once.
    const int count = engineCount();
    EXPECT_FALSE(engineRegister(engineAt(0)));
    EXPECT_EQ(engineCount(), count);
}

// ---- stand-in rows that count what reaches them -----------------------------------

struct Counts {
    int fresh, reset, release, releasedParts;
};
Counts s_counts[4];
int s_video, s_creature;

template <int R> void countFresh(int) { s_counts[R].fresh++; }
template <int R> void countReset(int) { s_counts[R].reset++; }
template <int R> void countRelease(int, unsigned parts)
{
    s_counts[R].release++;
    s_counts[R].releasedParts |= (int)parts;
}
bool holdsSlot5(int layer) { return layer == 5; }

const int TYPES_A[] = {1, 2};
const int TYPES_B[] = {3};
const int TYPES_HOLDER[] = {4};
const int TYPES_MEDIA[] = {30};

const EngineModule ROW_A = {.name = "a",
                            .types = TYPES_A,
                            .typeCount = 2,
                            .freshLayer = countFresh<0>,
                            .resetLayer = countReset<0>,
                            .releaseParts = LAYER_RELEASE_ENGINES,
                            .releaseLayer = countRelease<0>};
const EngineModule ROW_B = {.name = "b",
                            .types = TYPES_B,
                            .typeCount = 1,
                            .freshLayer = countFresh<1>,
                            .resetLayer = countReset<1>,
                            .releaseParts = LAYER_RELEASE_ENGINES,
                            .releaseLayer = countRelease<1>};
// Keeps objects for slot 5 whatever the layer's type there.
const EngineModule ROW_HOLDER = {.name = "holder",
                                 .types = TYPES_HOLDER,
                                 .typeCount = 1,
                                 .resetLayer = countReset<2>,
                                 .releaseParts = LAYER_RELEASE_ENGINES,
                                 .releaseLayer = countRelease<2>,
                                 .holdsLayer = holdsSlot5};
// Owns the image part (any layer may hold an image).
const EngineModule ROW_MEDIA = {.name = "media",
                                .types = TYPES_MEDIA,
                                .typeCount = 1,
                                .releaseParts = LAYER_RELEASE_IMAGE,
                                .releaseLayer = countRelease<3>};

class EngineTableRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        engineTableClear();
        for (const EngineModule* row : {&ROW_A, &ROW_B, &ROW_HOLDER, &ROW_MEDIA})
            ASSERT_TRUE(engineRegister(row));
        layerDefaultsSetVideoReleaseHook([](int) { s_video++; });
        layerDefaultsSetCreatureReleaseHook([](int) { s_creature++; });
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        clearCounts();
    }
    void TearDown() override
    {
        for (int i = 0; i < MAX_LAYERS; i++)
            std::memset(&layers[i], 0, sizeof layers[i]);
        engineTableClear();
        appRegisterModules(); // the program's own rows and hooks again
    }
    static void clearCounts()
    {
        std::memset(s_counts, 0, sizeof s_counts);
        s_video = s_creature = 0;
    }
};

TEST_F(EngineTableRows, ReleaseAndResetReachTheEngineOfTheLayersTypeOnly)
{
    // Release of the engine part: the row of type 3 alone.
    layers[2].type = 3;
    layerReleaseResources(2, LAYER_RELEASE_ENGINES);
    EXPECT_EQ(s_counts[1].release, 1);
    EXPECT_EQ(s_counts[1].releasedParts, (int)LAYER_RELEASE_ENGINES);
    EXPECT_EQ(s_counts[0].release + s_counts[2].release + s_counts[3].release, 0);
    EXPECT_EQ(s_creature, 1);
    EXPECT_EQ(s_video, 0);

    // Reset keeping the type: the row of type 1 for reset and release, every
    // row for the fresh record, the video slot closed.
    clearCounts();
    layers[2].type = 1;
    resetLayerKeepType(2);
    EXPECT_EQ(layers[2].type, 1);
    EXPECT_EQ(s_counts[0].reset, 1);
    EXPECT_EQ(s_counts[0].release, 1);
    EXPECT_EQ(s_counts[1].reset + s_counts[1].release, 0);
    EXPECT_EQ(s_counts[2].reset + s_counts[2].release, 0);
    EXPECT_EQ(s_counts[3].release, 0);
    for (int r = 0; r < 2; r++)
        EXPECT_EQ(s_counts[r].fresh, 1) << "row " << r;
    EXPECT_EQ(s_video, 1);

    // A layer of a type no engine draws reaches none.
    clearCounts();
    layers[2].type = 11;
    layerReleaseResources(2, LAYER_RELEASE_ALL);
    resetLayerKeepType(2);
    for (const Counts& c : s_counts)
        EXPECT_EQ(c.reset + c.release, 0);
}

TEST_F(EngineTableRows, MediaReachTheirOwnerAndHeldSlotsTheirHolder)
{
    // An image on a layer of type 3: the image part goes to its owner, the
    // engine part to the type's row.
    layers[4].type = 3;
    layers[4].imageTexture = 77;
    layerReleaseResources(4, LAYER_RELEASE_ALL);
    EXPECT_EQ(layers[4].imageTexture, 0u);
    EXPECT_EQ(s_counts[3].release, 1);
    EXPECT_EQ(s_counts[3].releasedParts, (int)LAYER_RELEASE_IMAGE);
    EXPECT_EQ(s_counts[1].release, 1);
    EXPECT_EQ(s_counts[0].release + s_counts[2].release, 0);

    // An image name another record also holds is only dropped.
    clearCounts();
    layers[4].imageTexture = 78;
    layers[9].imageTexture = 78;
    layerReleaseResources(4, LAYER_RELEASE_IMAGE);
    EXPECT_EQ(layers[4].imageTexture, 0u);
    EXPECT_EQ(s_counts[3].release, 0);

    // A row that still keeps objects for slot 5 is reached although the
    // layer there is of another type; slot 6 of that type does not reach it.
    clearCounts();
    layers[5].type = 1;
    layers[6].type = 1;
    layerReleaseResources(5, LAYER_RELEASE_ENGINES);
    layerReleaseResources(6, LAYER_RELEASE_ENGINES);
    EXPECT_EQ(s_counts[2].release, 1);
    EXPECT_EQ(s_counts[0].release, 2);
    EXPECT_EQ(s_counts[1].release, 0);
}

// Each row's program binds get the locations of its own uniforms.
const char* const UNIFORMS_A[] = {"uA0", "uA1"};
const char* const UNIFORMS_B[] = {"uB0"};
const int* s_boundAt[2];
template <int R> void bindProgramAt(unsigned, int, const int* locations) { s_boundAt[R] = locations; }
const EngineModule UNIFORM_ROW_A = {
    .name = "ua", .bindProgram = bindProgramAt<0>, .uniforms = UNIFORMS_A, .uniformCount = 2};
const EngineModule UNIFORM_ROW_B = {
    .name = "ub", .bindProgram = bindProgramAt<1>, .uniforms = UNIFORMS_B, .uniformCount = 1};

TEST_F(EngineTableRows, ProgramBindsGetTheirOwnUniformLocations)
{
    engineTableClear();
    ASSERT_TRUE(engineRegister(&UNIFORM_ROW_A));
    ASSERT_TRUE(engineRegister(&UNIFORM_ROW_B));
    EXPECT_STREQ(engineUniformName(0), "uA0");
    EXPECT_STREQ(engineUniformName(1), "uA1");
    EXPECT_STREQ(engineUniformName(2), "uB0");
    EXPECT_EQ(engineUniformName(3), nullptr);
    const int locations[ENGINE_UNIFORM_CAPACITY] = {10, 11, 12};
    engineBindProgram(1, 1, locations);
    EXPECT_EQ(s_boundAt[0], locations);
    EXPECT_EQ(s_boundAt[1], locations + 2);
}

} // namespace
