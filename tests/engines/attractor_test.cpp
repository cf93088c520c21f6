// 4D attractor without GL: the flows and their integration against a
// reference, the frame's clamps and rebuild triggers, seeding, warm-up and
// culling of the strands, and the magnets.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engines/attractor.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

LayerState& fresh()
{
    initDefaultLayer(0);
    layers[0].type = 99;
    applyTypeDefaults(0);
    return layers[0];
}

// Classic fourth-order Runge-Kutta in double precision, Lorenz with rho.
void lorenzReference(double s[3], double rho, double dt)
{
    auto f = [rho](const double* p, double* o) {
        o[0] = 10.0 * (p[1] - p[0]);
        o[1] = (rho - p[2]) * p[0] - p[1];
        o[2] = p[0] * p[1] - 8.0 / 3.0 * p[2];
    };
    double k1[3], k2[3], k3[3], k4[3], t[3];
    f(s, k1);
    for (int c = 0; c < 3; c++)
        t[c] = s[c] + 0.5 * dt * k1[c];
    f(t, k2);
    for (int c = 0; c < 3; c++)
        t[c] = s[c] + 0.5 * dt * k2[c];
    f(t, k3);
    for (int c = 0; c < 3; c++)
        t[c] = s[c] + dt * k3[c];
    f(t, k4);
    for (int c = 0; c < 3; c++)
        s[c] += dt * (k1[c] + 2 * k2[c] + 2 * k3[c] + k4[c]) / 6.0;
}

// Plans layer 0's frame on a fresh target (as on the frame its target is made).
Attr4DPlan plan(Attr4DTarget& T)
{
    T = Attr4DTarget();
    return attr4dPlanFrame(T, layers[0]);
}

} // namespace

TEST(Attractor, FlowsAndIntegration)
{
    // Lorenz: 50 steps of the engine's integrator follow a double-precision
    // reference closely.
    float s[4] = {1.0f, 1.0f, 20.0f, 0.0f};
    double r[3] = {1.0, 1.0, 20.0};
    for (int k = 0; k < 50; k++) {
        attr4dStep(1, 28.0f, s);
        lorenzReference(r, 28.0, ATTR4D_SPECS[1].dt);
    }
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(s[c], r[c], 1e-3 * (1.0 + std::fabs(r[c]))) << c;
    EXPECT_EQ(s[3], 0.0f);

    // The derivatives of each family at one state.
    const float p[4] = {1.0f, 2.0f, 3.0f, 0.5f};
    float d[4];
    attr4dDerivative(0, 0.2f, p, d);
    EXPECT_NEAR(d[0], std::sin(2.0f) - 0.2f, 1e-6f);
    EXPECT_NEAR(d[2], std::sin(1.0f) - 0.6f, 1e-6f);
    attr4dDerivative(2, 5.7f, p, d);
    EXPECT_NEAR(d[1], 1.0f + 0.4f, 1e-6f);
    EXPECT_NEAR(d[2], 0.2f + 3.0f * (1.0f - 5.7f), 1e-5f);
    attr4dDerivative(3, 0.05f, p, d);
    EXPECT_NEAR(d[1], 1.0f + 0.5f + 0.5f, 1e-6f);
    EXPECT_NEAR(d[3], -1.5f + 0.025f, 1e-6f);
    // Rossler 4D clamps every component to +-50.
    const float far[4] = {100.0f, -300.0f, 400.0f, 900.0f};
    attr4dDerivative(3, 0.1f, far, d);
    for (float v : d)
        EXPECT_LE(std::fabs(v), 50.0f);

    // Greys have hue 0; the hash stays in 0..1 and spreads.
    EXPECT_EQ(attr4dBaseHue(0.4f, 0.4f, 0.4f), 0.0f);
    EXPECT_NEAR(attr4dBaseHue(0.0f, 0.0f, 1.0f), 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(attr4dBaseHue(1.0f, 0.0f, 0.5f), 11.0f / 12.0f, 1e-6f);
    std::set<float> seen;
    for (uint32_t v = 0; v < 1000; v++) {
        const float h = attr4dHash(v * 0x9E37u);
        ASSERT_GE(h, 0.0f);
        ASSERT_LE(h, 1.0f);
        seen.insert(h);
    }
    EXPECT_GT(seen.size(), 900u);
}

TEST(Attractor, ClampsAndRebuildTriggers)
{
    LayerState& L = fresh();
    Attr4DTarget T;
    struct Clamp {
        int family, expectFamily;
        float bif, expectBif;
        int seeds, expectStarts, points, expectSteps;
    } cases[] = {
        {7, 3, 5.0f, 0.1f, 0, 1, 0, 300},
        {-2, 0, 0.0f, 0.1f, 1000, 512, 5, 10},
        {1, 1, 28.0f, 28.0f, 295, 295, 5000, 2000},
    };
    for (const Clamp& c : cases) {
        L.attr4dFamily = c.family;
        L.attr4dBifParam = c.bif;
        L.attr4dSeeds = c.seeds;
        L.attr4dPoints = c.points;
        const Attr4DPlan p = plan(T);
        EXPECT_EQ(p.family, c.expectFamily);
        EXPECT_FLOAT_EQ(p.bif, c.expectBif);
        EXPECT_EQ(p.starts, c.expectStarts);
        EXPECT_EQ(p.steps, c.expectSteps);
        EXPECT_TRUE(p.rebuild);
    }

    // After a build only a real change rebuilds: a bifurcation step within a
    // fifth of the family's range, a small move or zoom do not.
    L = fresh();
    Attr4DPlan p = plan(T);
    T.rebuild = false;
    T.builtSeed = T.seed;
    T.builtStarts = p.starts;
    T.builtSteps = p.steps;
    T.builtFreq = p.freq;
    T.builtSize = p.size;
    T.builtCenterX = p.centerX;
    T.builtCenterY = p.centerY;
    EXPECT_FALSE(attr4dPlanFrame(T, L).rebuild);
    L.attr4dBifParam += 0.04f; // tolerance 0.05 for Thomas
    L.freq *= 1.05f;
    L.offX = 0.1f * L.size / L.freq;
    EXPECT_FALSE(attr4dPlanFrame(T, L).rebuild);
    for (auto change : {+[](LayerState& l) { l.attr4dBifParam += 0.07f; }, +[](LayerState& l) { l.attr4dFamily = 2; },
                        +[](LayerState& l) { l.attr4dRebuild = true; }, +[](LayerState& l) { l.freq *= 1.2f; },
                        +[](LayerState& l) { l.attr4dSeeds += 1; }}) {
        LayerState saved = L;
        Attr4DTarget t = T;
        change(L);
        EXPECT_TRUE(attr4dPlanFrame(t, L).rebuild);
        EXPECT_FALSE(L.attr4dRebuild) << "the request flag is cleared";
        L = saved;
    }
}

TEST(Attractor, StrandsSeedingWarmUpAndCulling)
{
    LayerState& L = fresh();
    Attr4DTarget T;
    L.attr4dSeeds = 4;
    L.attr4dPoints = 100;
    L.size = 1.0f;
    L.freq = 0.001f; // a window far wider than the figure: nothing culled

    // Basin 0: no warm-up is stored; basin 1: all of it, speed fading in.
    L.attr4dBasinDepth = 0.0f;
    int indices = 0;
    int n = attr4dBuildStrands(plan(T), L, 0.0f, 1, &indices);
    EXPECT_EQ(n, 4 * 100);
    EXPECT_EQ(indices, n + 3); // a restart between starts
    L.attr4dBasinDepth = 1.0f;
    n = attr4dBuildStrands(plan(T), L, 0.0f, 1, &indices);
    EXPECT_EQ(n, 4 * (100 + 300));
    EXPECT_EQ(g_attr4dVBOBuf[0].velNorm, 0.0f);
    EXPECT_GT(g_attr4dVBOBuf[299].velNorm, 0.0f);

    // The same seed gives the same strands; another seed other ones.
    L.attr4dBasinDepth = 0.0f;
    attr4dBuildStrands(plan(T), L, 0.0f, 1, &indices);
    const float first = g_attr4dVBOBuf[0].norm4[0];
    attr4dBuildStrands(plan(T), L, 0.0f, 1, &indices);
    EXPECT_EQ(g_attr4dVBOBuf[0].norm4[0], first);
    attr4dBuildStrands(plan(T), L, 0.0f, 2, &indices);
    EXPECT_NE(g_attr4dVBOBuf[0].norm4[0], first);

    // A strand runs on only to the vertex the indices continue with; every
    // strip ends with a closed flag.
    auto strandsMatchIndices = [&](int verts, int count) {
        for (int k = 0; k + 1 < count; k++) {
            const uint32_t a = g_attr4dIBOBuf[k], b = g_attr4dIBOBuf[k + 1];
            if (a == ATTR4D_RESTART)
                continue;
            ASSERT_LT(a, (uint32_t)verts);
            EXPECT_EQ(g_attr4dVBOBuf[a].next, b == ATTR4D_RESTART ? 0.0f : 1.0f) << k;
            if (b != ATTR4D_RESTART) {
                EXPECT_EQ(b, a + 1);
            }
        }
        EXPECT_EQ(g_attr4dVBOBuf[verts - 1].next, 0.0f);
    };
    strandsMatchIndices(n, indices);

    // A narrow window: every stored vertex projects inside it, and culled
    // runs break the strips.
    L.freq = 4.0f; // half-size 0.3125
    L.attr4dDimMode = 0;
    const Attr4DPlan narrow = plan(T);
    int ni = 0;
    const int nv = attr4dBuildStrands(narrow, L, 0.0f, 1, &ni);
    ASSERT_GT(nv, 10);
    EXPECT_LT(nv, 400);
    EXPECT_GT(ni, nv);                                         // culled runs broke the strips
    const float f3 = L.attr4dFocal3D, norm = f3 / (f3 - 1.0f); // flat, unrotated: X = x / norm
    for (int k = 0; k < nv; k++) {
        const float* p = g_attr4dVBOBuf[k].norm4;
        EXPECT_LE(std::fabs(p[0] / norm), narrow.halfSize + 1e-4f);
        EXPECT_LE(std::fabs(p[1] / norm), narrow.halfSize + 1e-4f);
    }
    strandsMatchIndices(nv, ni);

    // 512 starts of 2,000 steps stop at 100,000 vertices.
    L = fresh();
    L.freq = 0.001f;
    L.attr4dSeeds = 512;
    L.attr4dPoints = 2000;
    EXPECT_EQ(attr4dBuildStrands(plan(T), L, 0.0f, 1, &ni), ATTR4D_MAX_VERTICES);
    EXPECT_LE(ni, ATTR4D_MAX_INDICES);
}

TEST(Attractor, MagnetsRingManualAndOrbits)
{
    LayerState& L = fresh();
    float pos[ATTR4D_MAX_MAGNETS][3], str[ATTR4D_MAX_MAGNETS], rad[ATTR4D_MAX_MAGNETS];
    // Ring of 12 asked: 8 placed on the circle, at their strength and radius.
    L.attr4dRingCount = 12;
    L.attr4dRingRadius = 0.5f;
    L.attr4dRingRandom = 0.0f;
    L.attr4dRingZ = 0.2f;
    L.attr4dRingStr = 1.5f;
    L.attr4dRingRad = 0.0f;
    L.attr4dMagOrbitSpeed = 0.0f;
    ASSERT_EQ(attr4dPackMagnets(L, 1.0f, pos, str, rad), 8);
    EXPECT_NEAR(pos[2][0], 0.0f, 1e-6f);
    EXPECT_NEAR(pos[2][1], 0.5f, 1e-6f);
    EXPECT_EQ(pos[2][2], 0.2f);
    EXPECT_EQ(str[7], 1.5f);
    EXPECT_EQ(rad[0], 0.01f); // a radius of 0 acts as 0.01

    // No ring: the active manual magnets only, in order.
    L.attr4dRingCount = 0;
    L.attr4dMagActive[0] = 0;
    L.attr4dMagActive[1] = 1;
    L.attr4dMagActive[3] = 1;
    L.attr4dMagX[3] = 0.7f;
    ASSERT_EQ(attr4dPackMagnets(L, 1.0f, pos, str, rad), 2);
    EXPECT_EQ(pos[1][0], 0.7f);

    // Orbits move active magnets with the rotation clock; a frozen rotation
    // (angle 0) leaves them at their phase offsets.
    L.attr4dMagOrbitSpeed = 1.0f;
    L.attr4dMagOrbitRadius = 0.3f;
    attr4dPackMagnets(L, 0.0f, pos, str, rad);
    EXPECT_NEAR(pos[0][0], L.attr4dMagX[1] + std::sin(0.785f) * 0.3f, 1e-5f);
    const float at0 = pos[0][0];
    attr4dPackMagnets(L, 2.0f, pos, str, rad);
    EXPECT_NE(pos[0][0], at0);
}
