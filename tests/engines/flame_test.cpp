// Fractal flame without GL: the camera, point and warm-up counts, the
// transform-count clamp, the walks' transform weights, and the change
// detection that decides between a fresh image, a reprojection and nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engines/flame.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

LayerState& flameLayer()
{
    initDefaultLayer(0);
    LayerState& L = layers[0];
    L.type = 27;
    applyTypeDefaults(0);
    L.ifsFlame = 1;
    return L;
}

} // namespace

TEST(Flame, CameraCountsAndTransformClamp)
{
    LayerState& L = flameLayer();
    L.freq = 2.0f;
    L.homeFreq = 1.0f;
    L.offX = 0.1f;
    L.offY = -0.2f;
    // The Sierpinski translations: x -0.5..0.5, y -0.29..0.58; extent 1.
    FlameCamera c = flameCamera(L, 1.5f, 1.6f);
    EXPECT_NEAR(c.scale, 1.6f / 1.0f * 1.5f * 2.0f, 1e-5f);
    EXPECT_NEAR(c.offX, 0.0f - 0.1f, 1e-6f);
    EXPECT_NEAR(c.offY, 0.145f + 0.2f, 1e-6f);
    EXPECT_EQ(c.aspect, 1.6f);

    // One transform: its translation alone, extent 0.1; a home frequency of
    // 0 acts as 0.01.
    L.ifsNumT = 1;
    L.homeFreq = 0.0f;
    c = flameCamera(L, 1.0f, 1.0f);
    EXPECT_NEAR(c.scale, 1.6f / 0.1f * 2.0f / 0.01f, 1e-1f);
    EXPECT_NEAR(c.offX, -0.5f - 0.1f, 1e-6f);

    // A count from a file outside 1..3 is clamped before any use.
    for (auto [n, expect] : {std::pair{0, 1}, {-7, 1}, {2, 2}, {3, 3}, {9, 3}}) {
        L.ifsNumT = n;
        EXPECT_EQ(flameTransformCount(L), expect) << n;
    }
    L.ifsNumT = 9;
    L.ifsTx[2] = 5.0f; // within the three transforms: it counts
    EXPECT_NEAR(flameCamera(L, 1.0f, 1.0f).offX, 0.5f * (-0.5f + 5.0f) - 0.1f, 1e-5f);

    for (auto [zoomValue, expect] : {std::pair{1.0f, 100000}, {2.0f, 400000}, {0.5f, 100000}, {100.0f, 4000000}})
        EXPECT_EQ(flamePointCount(100, zoomValue), expect) << zoomValue;
    EXPECT_EQ(flamePointCount(0, 1.0f), 0);
    for (auto [iter, expect] : {std::pair{0, 20}, {-4, 20}, {3, 5}, {64, 64}, {1000, 200}})
        EXPECT_EQ(flameWarmup(iter), expect) << iter;
}

// A walk picks the first transform whose running weight sum reaches its
// random number: the sums are the normalised weights of the transforms in
// use (a weight at or below 0.001, or not a number, counts as 0.001), and
// no transform past the count can be picked.
TEST(Flame, TheWalksRunningWeightsCoverTheTransformsInUse)
{
    LayerState& L = flameLayer();
    struct Case {
        int count;
        float w[3];
        float want[3];
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case CASES[] = {
        {3, {1.0f, 1.0f, 2.0f}, {0.25f, 0.5f, 1.0f}},
        {2, {1.0f, 3.0f, 5.0f}, {0.25f, 1.0f, -1.0f}},
        {1, {4.0f, 3.0f, 5.0f}, {1.0f, -1.0f, -1.0f}},
        {3, {0.0f, -2.0f, nan}, {1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
    };
    for (const Case& c : CASES) {
        L.ifsNumT = c.count;
        std::copy(c.w, c.w + 3, L.ifsW);
        float got[3];
        flameCumulativeWeights(L, got);
        for (int t = 0; t < 3; t++)
            EXPECT_NEAR(got[t], c.want[t], 1e-6f) << c.count << " transforms, sum " << t;
    }
}

TEST(Flame, ChangeDetection)
{
    LayerState& L = flameLayer();
    flameResetChangeDetection();
    FlameCamera cam = flameCamera(L, 1.0f, 1.6f);
    EXPECT_EQ(flameDetectChange(L, cam), FLAME_STRUCTURE); // nothing before
    EXPECT_EQ(flameDetectChange(L, cam), FLAME_UNCHANGED);

    struct Case {
        void (*change)(LayerState&);
        FlameChange expect;
    } cases[] = {
        {[](LayerState& l) { l.ifsNgSides = l.ifsNgSides == 5 ? 6 : 5; }, FLAME_STRUCTURE},
        {[](LayerState& l) { l.ifsVar = 3; }, FLAME_STRUCTURE},
        {[](LayerState& l) { l.iter += 1; }, FLAME_STRUCTURE},
        {[](LayerState& l) { l.ifsRot[1] += 0.1f; }, FLAME_STRUCTURE},
        {[](LayerState& l) {
             l.dance = 1;
             l.ifsRot[1] += 0.1f;
         },
         FLAME_UNCHANGED},                                           // dancing transforms keep the image
        {[](LayerState& l) { l.ifsGamma = 3.0f; }, FLAME_UNCHANGED}, // tone only
    };
    for (const Case& c : cases) {
        c.change(L);
        EXPECT_EQ(flameDetectChange(L, cam), c.expect);
        EXPECT_EQ(flameDetectChange(L, cam), FLAME_UNCHANGED) << "the new values are kept";
    }
    // The camera: a move beyond the thresholds, and the aspect.
    cam.offX += 0.001f;
    EXPECT_EQ(flameDetectChange(L, cam), FLAME_CAMERA);
    cam.offX += 0.00005f;
    EXPECT_EQ(flameDetectChange(L, cam), FLAME_UNCHANGED);
    cam.aspect += 0.01f;
    EXPECT_EQ(flameDetectChange(L, cam), FLAME_CAMERA);
}
