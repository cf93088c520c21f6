// Moving a layer to another place in the stack: the layers in between shift,
// the solo stays on its layer, the selection and the lab lock follow.
#include <gtest/gtest.h>

#include <vector>

#include "ui/layer_ops.h"
#include "ui/ui_test_scene.h"

namespace {

// Five layers told apart by their type id (10 + index) and lab lock.
void fiveLayers()
{
    uiTestResetScene(5);
    for (int i = 0; i < 5; i++) {
        layers[i].type = 10 + i;
        g_labLocked[i] = i == 1 ? 0 : 1;
    }
}

std::vector<int> order()
{
    std::vector<int> o;
    for (int i = 0; i < layerCount; i++)
        o.push_back(layers[i].type - 10);
    return o;
}

} // namespace

TEST(LayerReorder, MovesShiftTheLayersBetweenAndCarryTheSolo)
{
    struct Case {
        int s, t;
        std::vector<int> order;
        int soloBefore, soloAfter;
    };
    const Case CASES[] = {
        {1, 3, {0, 2, 3, 1, 4}, 2, 1}, // the soloed layer 2 is now at 1
        {3, 1, {0, 3, 1, 2, 4}, 2, 3}, {0, 4, {1, 2, 3, 4, 0}, -1, -1},
        {1, 3, {0, 2, 3, 1, 4}, 1, 3}, // the soloed layer itself moves
        {1, 3, {0, 2, 3, 1, 4}, 4, 4}, // outside the moved range
        {4, 0, {4, 0, 1, 2, 3}, 0, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.s << " onto " << c.t << ", solo " << c.soloBefore);
        fiveLayers();
        soloLayer = c.soloBefore;
        ASSERT_TRUE(reorderLayers(c.s, c.t));
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(soloLayer, c.soloAfter);
        EXPECT_EQ(selectedLayer, c.t);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(g_labLocked[i], layers[i].type == 11 ? 0 : 1) << "the lab lock travels with layer 1";
    }
    EXPECT_EQ(reorderSoloIndex(-1, 0, 4), -1);
}

TEST(LayerReorder, RefusedMovesChangeNothing)
{
    fiveLayers();
    selectedLayer = 2;
    for (auto st : {std::pair{2, 2}, std::pair{-1, 2}, std::pair{1, 5}, std::pair{5, 1}}) {
        EXPECT_FALSE(reorderLayers(st.first, st.second));
        EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(selectedLayer, 2);
    }
}
