// Curve engine through the render graph (small tool set, small viewport):
// a spirolattice generation reaches the curve-point texture, a curve layer
// draws those points once and redraws only when an input changes, the jump
// flood holds each stroke texel's own uv and the nearest stroke elsewhere,
// and the sentinel where nothing is drawn.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <cmath>
#include <vector>

#include "engine_fixture.h"
#include "engines/curves.h"

using namespace engine_test;

namespace {

class CurveGl : public EngineGl {
protected:
    void SetUp() override
    {
        EngineGl::SetUp();
        // Layer 0: a spirolattice (3/7 wheel) whose points a curve layer draws.
        layers[0].type = 96;
        applyTypeDefaults(0);
        syncLayerToUBO(0);
        renderToViewport(64, 40);
    }

    static std::vector<unsigned char> spiroPixels(int layer)
    {
        std::vector<unsigned char> px((size_t)SPIRO_TARGET_SIZE * SPIRO_TARGET_SIZE * 4);
        glBindTexture(GL_TEXTURE_2D, g_spiroFBOs[layer].tex);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static std::vector<float> jfaTexels(int layer) { return textureTexels(g_spiroFBOs[layer].jfaTex); }
};

} // namespace

TEST_F(CurveGl, GenerationUploadsRowsAndACurveLayerRedrawsOnlyOnChange)
{
    const CurveLayerData& D = g_curveData[0];
    ASSERT_GT(D.count, 1000);
    EXPECT_FALSE(layers[0].spiroGeomDirty);
    EXPECT_FALSE(D.uploadPending);
    EXPECT_EQ(D.reveal, 1.0f); // no reveal speed: the whole curve at once
    std::vector<float> row((size_t)CURVE_TEX_WIDTH * CURVE_TEX_ROWS_PER_LAYER * CURVE_LAYERS * 2);
    glBindTexture(GL_TEXTURE_2D, g_texCurveData);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, row.data());
    for (int k : {0, 1, 777, D.count - 1}) {
        EXPECT_EQ(row[2 * k], D.points[k][0]) << k;
        EXPECT_EQ(row[2 * k + 1], D.points[k][1]) << k;
    }
    EXPECT_FALSE(g_spiroFBOs[0].valid) << "a spirolattice layer has no curve target";

    // The same slot as a curve layer draws its points.
    layers[0].type = 51;
    syncLayerToUBO(0);
    const int before = dbgRedrawCount;
    renderToViewport(64, 40);
    ASSERT_TRUE(g_spiroFBOs[0].valid);
    EXPECT_EQ(dbgRedrawCount, before + 1);
    std::vector<unsigned char> px = spiroPixels(0);
    size_t solid = 0;
    for (size_t k = 3; k < px.size(); k += 4)
        solid += px[k] > 200;
    EXPECT_GT(solid, 20000u);
    EXPECT_LT(solid, px.size() / 4 / 4);

    // Unchanged inputs: no redraw over later frames, even with no view radius.
    layers[0].curveViewRadius = 0.0f;
    renderToViewport(64, 40);
    const int settled = dbgRedrawCount;
    for (int f = 0; f < 3; f++)
        renderToViewport(64, 40);
    EXPECT_EQ(dbgRedrawCount, settled);
    // A colour change redraws once.
    layers[0].g = 0.9f;
    renderToViewport(64, 40);
    renderToViewport(64, 40);
    EXPECT_EQ(dbgRedrawCount, settled + 1);

    // Disabled: the target goes.
    layers[0].enabled = false;
    renderToViewport(64, 40);
    EXPECT_FALSE(g_spiroFBOs[0].valid);
    EXPECT_EQ(g_spiroFBOs[0].tex, 0u);
}

TEST_F(CurveGl, JumpFloodHoldsNearestStrokeAndSentinelWithoutStrokes)
{
    layers[0].type = 70;
    layers[0].spiroSym = 2;
    syncLayerToUBO(0);
    renderToViewport(64, 40);
    ASSERT_NE(g_spiroFBOs[0].jfaTex, 0u);
    std::vector<unsigned char> px = spiroPixels(0);
    std::vector<float> jfa = jfaTexels(0);

    // Seeds as the seed pass sees them: the stroke texture, filtered, at each
    // field texel's centre (the average of a 2x2 block) with alpha above 0.8.
    const int S = SPIRO_TARGET_SIZE, J = JFA_SIZE;
    // (A texel within a rounding step of the threshold may go either way.)
    std::vector<int> seeds, nearSeeds;
    std::vector<unsigned char> isSeed((size_t)J * J, 0);
    for (int y = 0; y < J; y++)
        for (int x = 0; x < J; x++) {
            int a = 0;
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++)
                    a += px[4 * ((size_t)(2 * y + dy) * S + 2 * x + dx) + 3];
            const float alpha = a / 4.0f / 255.0f;
            if (alpha > 0.81f)
                seeds.push_back(y * J + x);
            if (alpha > 0.79f) {
                isSeed[(size_t)y * J + x] = 1;
                nearSeeds.push_back(y * J + x);
            }
        }
    ASSERT_GT(seeds.size(), 1000u);

    const float tex = 1.0f / J;
    // A stroke texel holds its own uv.
    for (size_t k = 0; k < seeds.size(); k += 97) {
        const int x = seeds[k] % J, y = seeds[k] / J;
        const float* v = &jfa[4 * (size_t)seeds[k]];
        EXPECT_NEAR(v[0], (x + 0.5f) * tex, 0.5f * tex);
        EXPECT_NEAR(v[1], (y + 0.5f) * tex, 0.5f * tex);
    }
    int checkedFar = 0;
    for (int y = 3; y < J; y += 37)
        for (int x = 5; x < J; x += 41) {
            const float* v = &jfa[4 * ((size_t)y * J + x)];
            const float u = (x + 0.5f) * tex, w = (y + 0.5f) * tex;
            ASSERT_GT(v[0], -100.0f) << "every texel finds a stroke";
            EXPECT_EQ(v[3], 1.0f);
            if (isSeed[(size_t)y * J + x])
                continue;
            // The stored uv is a seed's, and about as near as the nearest.
            int sx = (int)(v[0] * J), sy = (int)(v[1] * J);
            ASSERT_TRUE(sx >= 0 && sx < J && sy >= 0 && sy < J);
            EXPECT_TRUE(isSeed[(size_t)sy * J + sx]) << "not a stroke texel: " << sx << "," << sy;
            float best = 1e9f;
            for (int s : nearSeeds) {
                float dx = (s % J + 0.5f) * tex - u, dy = (s / J + 0.5f) * tex - w;
                best = std::min(best, dx * dx + dy * dy);
            }
            const float got = std::hypot(v[0] - u, v[1] - w);
            EXPECT_LE(got, std::sqrt(best) + 2.0f * tex) << x << "," << y;
            checkedFar++;
        }
    EXPECT_GT(checkedFar, 100);

    // The view moved far off the curve: nothing drawn, the sentinel everywhere.
    layers[0].curveViewCenterX = 50.0f;
    renderToViewport(64, 40);
    jfa = jfaTexels(0);
    for (size_t k = 0; k < jfa.size(); k += 4 * 997) {
        ASSERT_EQ(jfa[k], -999.0f);
        ASSERT_EQ(jfa[k + 3], 0.0f);
    }
}
