// De Bruijn layer logic: the number of grid families and the re-bake
// decision against the cached inputs of the last bake.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engines/debruijn.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

// The expected counts pin a range of 3 to 13, with rounding to the nearest whole number in
// between: 4.49 gives 4, while 5.5 goes up to 6. NaN has to land on 3 and infinity on 13, so a
// broken size still yields a usable count.
TEST(DeBruijn, GridCountRoundsAndClamps)
{
    const struct {
        float size;
        int n;
    } cases[] = {{2.4f, 3}, {20.0f, 13}, {5.5f, 6}, {5.0f, 5}, {4.49f, 4}, {-3.0f, 3}, {NAN, 3}, {INFINITY, 13}};
    for (const auto& c : cases)
        EXPECT_EQ(db63GridCount(c.size), c.n) << c.size;
}

TEST(DeBruijn, ABakeIsRedoneOnlyWhenAnInputMoves)
{
    initDefaultLayer(0);
    LayerState& L = layers[0];
    L.type = 63;
    applyTypeDefaults(0);
    // Before the first store there is nothing to compare with, so even plain inputs must ask for a
    // bake.
    EXPECT_TRUE(db63NeedsBake(L, 1.0f, 0.0, 0.0)) << "never baked";
    // Storing records these inputs as the last bake and clears the request flag. The span's height
    // is 2.5 at zoom 1, and its width is that times the aspect: 1.6 * 2.5 = 4.
    db63StoreBake(L, 1.0f, 0.25, -0.5, 1.6f);
    EXPECT_FALSE(L.db63Rebake);
    EXPECT_FLOAT_EQ(L.db63BakeSpan[0], 1.6f * 2.5f);
    EXPECT_FLOAT_EQ(L.db63BakeSpan[1], 2.5f);
    EXPECT_FLOAT_EQ(L.db63BakeCenter[1], -0.5f);
    EXPECT_FALSE(db63NeedsBake(L, 1.0f, 0.25, -0.5)) << "a still scene: the scene time and aspect are no inputs";

    // Zoom and centre are passed as arguments, so their rows leave the layer alone. The pairs of
    // small and large steps bracket the tolerances: a centre shift of 1e-5 counts, 1e-8 does not.
    // Size is compared by its rounded count, so 5.2 still means 5.
    const struct {
        const char* what;
        std::function<void(LayerState&)> change;
        float zoom;
        double cx;
        bool bake;
    } cases[] = {
        {"zoom", [](LayerState&) {}, 1.001f, 0.25, true},
        {"centre by 1e-5", [](LayerState&) {}, 1.0f, 0.25001, true},
        {"centre by 1e-8", [](LayerState&) {}, 1.0f, 0.25000001, false},
        {"freq", [](LayerState& l) { l.freq += 0.01f; }, 1.0f, 0.25, true},
        {"rotation", [](LayerState& l) { l.rotation += 0.01f; }, 1.0f, 0.25, true},
        {"offX", [](LayerState& l) { l.offX += 0.01f; }, 1.0f, 0.25, true},
        {"phase", [](LayerState& l) { l.impBands += 0.01f; }, 1.0f, 0.25, true},
        {"lead", [](LayerState& l) { l.impLineWidth += 0.01f; }, 1.0f, 0.25, true},
        {"style", [](LayerState& l) { l.impParamB += 0.01f; }, 1.0f, 0.25, true},
        {"contrast", [](LayerState& l) { l.fade += 0.01f; }, 1.0f, 0.25, true},
        {"amp", [](LayerState& l) { l.amp += 0.01f; }, 1.0f, 0.25, true},
        {"order", [](LayerState& l) { l.size = 8.0f; }, 1.0f, 0.25, true},
        {"size inside the same order", [](LayerState& l) { l.size = 5.2f; }, 1.0f, 0.25, false},
        {"palette", [](LayerState& l) { l.fractalPalette = 7; }, 1.0f, 0.25, true},
        {"fill", [](LayerState& l) { l.fill = false; }, 1.0f, 0.25, true},
        {"border colour", [](LayerState& l) { l.db63BorderR += 0.01f; }, 1.0f, 0.25, true},
        {"border colour by 5e-5", [](LayerState& l) { l.db63BorderR += 0.00005f; }, 1.0f, 0.25, false},
        {"border switch", [](LayerState& l) { l.db63BorderEnabled = 1; }, 1.0f, 0.25, true},
        {"drift on", [](LayerState& l) { l.impParamA = 0.2f; }, 1.0f, 0.25, true},
        {"a request", [](LayerState& l) { l.db63Rebake = true; }, 1.0f, 0.25, true},
        {"something else", [](LayerState& l) { l.inverseGlow = 2.0f; }, 1.0f, 0.25, false},
    };
    for (const auto& c : cases) {
        LayerState copy;
        // Each case starts from a copy that includes the stored bake, so changes never add up and
        // L stays as baked.
        memcpy(&copy, &L, sizeof copy);
        c.change(copy);
        EXPECT_EQ(db63NeedsBake(copy, c.zoom, c.cx, -0.5), c.bake) << c.what;
    }
    // A drifting layer bakes every frame, also right after a bake.
    L.impParamA = 0.2f;
    // The store leaves inputs equal and no request pending, so only the drift can make the next
    // check true.
    db63StoreBake(L, 1.0f, 0.25, -0.5, 1.6f);
    EXPECT_TRUE(db63NeedsBake(L, 1.0f, 0.25, -0.5));
    // The layers are global, so the drift must not leak into later tests.
    initDefaultLayer(0);
}
