// 4D line engines without GL: vertex counts, the harmonograph's time span
// and envelope walk, the guilloche's closing turns, hue, frame step and pass
// phases, and the target side under the memory budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engines/line4d.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

constexpr float PI_F = 3.14159265f;

LayerState& fresh(int type)
{
    initDefaultLayer(0);
    layers[0].type = type;
    applyTypeDefaults(0);
    return layers[0];
}

} // namespace

TEST(Line4D, VertexCountsOfLissajousAndMaurer)
{
    LayerState& L = fresh(93);
    struct Case {
        float density, fx, fy, fz, fw;
        int dim, expect;
    } cases[] = {
        {0.0f, 3, 2, 1, 1, 0, 1000}, // no density: 200 x 3, raised to 1,000
        {-5.0f, 2, 2, 1, 1, 0, 1000},          {200.0f, 3, 2, 1, 1, 0, 1000},
        {4000.0f, 3, 4, 97, 100, 2, 400000},   // the fourth frequency counts in 4D
        {4000.0f, 3, 4, 97, 100, 1, 388000},   // ... and only the third in 3D
        {5000.0f, 3, 4, 1000, 10, 2, 2000000}, // capped
    };
    for (const Case& c : cases) {
        L.hyperDensity = c.density;
        L.hyperFx = c.fx;
        L.hyperFy = c.fy;
        L.hyperFz = c.fz;
        L.hyperFw = c.fw;
        L.hyperDimMode = c.dim;
        EXPECT_EQ(hyperVertexCount(L), c.expect) << c.density << " " << c.dim;
    }
    for (auto [points, expect] : {std::pair{0, 3}, {360, 361}, {50000, 36001}, {-9, 3}}) {
        L.maurerPoints = points;
        EXPECT_EQ(maurer4dVertexCount(L), expect) << points;
    }
    // Past the vertex budget each pass samples the whole curve more coarsely.
    EXPECT_EQ(line4dDrawCount(400000, 30), LINE4D_VERTEX_BUDGET / 30);
    EXPECT_EQ(line4dDrawCount(5000, 30), 5000);
    EXPECT_EQ(line4dDrawCount(2000000, 0), LINE4D_VERTEX_BUDGET);
    EXPECT_EQ(line4dDrawCount(100000, 10000), 2000);
}

TEST(Line4D, HarmonographSpanEnvelopeAndMixing)
{
    LayerState& L = fresh(95);
    // Defaults: rates 0.002 / 0.008 on both axes, threshold 0.001, dt 0.02.
    Harmo4DSetup h = harmo4dSetup(L);
    EXPECT_NEAR(h.tMax, std::min(-std::log(0.001f) / 0.002f, 2000.0f), 1e-2f);
    EXPECT_EQ(h.n, 18000); // the envelope outlives the cap
    EXPECT_EQ(h.bound, 1.5f);
    EXPECT_EQ(h.mx[1], 1.0f);
    EXPECT_EQ(h.my[3], 1.0f);
    EXPECT_NEAR(h.freq[1], 2.0f * 3.0f, 1e-6f); // ratio mode: f1 = f0 * f1

    // No damping: 200 s; the walk runs to the cap of samples.
    L.harmoDampCenterX = L.harmoDampCenterY = L.harmoDampSpreadX = L.harmoDampSpreadY = 0.0f;
    L.harmoDt = 0.05f;
    h = harmo4dSetup(L);
    EXPECT_EQ(h.tMax, 200.0f);
    EXPECT_EQ(h.n, std::min((int)(200.0f / 0.05f) + 1, 18000));

    // A threshold above 1: a negative span, 3 vertices.
    fresh(95);
    L.harmoDecayThresh = 2.0f;
    EXPECT_EQ(harmo4dSetup(L).n, 3);

    // Strong damping: the walk stops once the envelope falls under the
    // threshold after the first second.
    L = fresh(95);
    L.harmoDampCenterX = L.harmoDampCenterY = 2.0f;
    L.harmoDampSpreadX = L.harmoDampSpreadY = 0.0f;
    L.harmoDecayThresh = 0.01f;
    L.harmoDt = 0.01f;
    h = harmo4dSetup(L);
    const int expect = (int)std::ceil(std::log(1.0f / 0.01f) / 2.0f / 0.01f) + 1;
    EXPECT_NEAR(h.n, expect, 2);

    // One pendulum pair a side: the lateral mix, the second phase turned by
    // half a cycle when not circular.
    L = fresh(95);
    L.harmoConfig = 0;
    h = harmo4dSetup(L);
    EXPECT_EQ(h.mx[1], 0.0f);
    EXPECT_EQ(h.bound, std::max(L.harmoAmp0, L.harmoAmp2));
    L.harmoConfig = 1;
    L.harmoCircular = 0;
    h = harmo4dSetup(L);
    EXPECT_NEAR(h.phase[1], L.harmoPhase1 + PI_F, 1e-6f);
    EXPECT_EQ(h.my[3], 0.0f);
    L.harmoAmp0 = L.harmoAmp1 = L.harmoAmp2 = L.harmoAmp3 = 0.001f;
    EXPECT_EQ(harmo4dSetup(L).bound, 1.0f);

    struct Wave {
        int kind;
        float phase, value;
    } waves[] = {{0, 1.0f, std::sin(1.0f)}, {1, PI_F / 2, 0.0f}, {2, 4.0f, -1.0f},
                 {3, PI_F, 0.0f},           {4, 0.5f, 1.0f},     {4, 1.0f, -1.0f},
                 {5, -PI_F / 2, 1.0f},      {6, 4.0f, 0.0f},     {7, PI_F / 2, std::tanh(4.0f)},
                 {9, 0.3f, std::sin(0.3f)}, {2, -1.0f, -1.0f}};
    for (const Wave& w : waves)
        EXPECT_NEAR(harmo4dWave(w.kind, w.phase), w.value, 1e-5f) << w.kind << " " << w.phase;
}

TEST(Line4D, GuillocheClosingTurnsAndCarriers)
{
    LayerState& L = fresh(98);
    struct Case {
        float R, r;
        int engine;
        float tMax, rUsed;
    } cases[] = {
        {1.0f, 0.8f, 0, 8.0f * PI_F, 0.8f},     // R/r = 1.25: 1250/gcd 250 = 4 turns
        {1.001f, 1.0f, 0, 200.0f * PI_F, 1.0f}, // 1,000 turns, capped at 100
        {0.5f, 0.5f, 0, 0.0f, 0.475f},          // r = R: 0.95 R
        {0.6f, 0.3f, 1, 2.0f * PI_F, 0.3f},     // a whole ratio closes in one turn
        {0.6f, 0.25f, 2, 2.0f * PI_F, 0.25f},   // rose: one turn
    };
    for (const Case& c : cases) {
        L.guilloR = c.R;
        L.guilloR2 = c.r;
        L.guillo4dEngine = c.engine;
        const Guillo4DSetup g = guillo4dSetup(L);
        EXPECT_NEAR(g.r, c.rUsed, 1e-6f);
        if (c.tMax > 0.0f) {
            EXPECT_NEAR(g.tMax, c.tMax, 1e-3f) << c.R << "/" << c.r;
        }
    }
    L.guilloR = 0.5f;
    L.guilloR2 = 0.5f;
    L.guillo4dEngine = 0;
    Guillo4DSetup g = guillo4dSetup(L);
    EXPECT_NEAR(g.k, (0.5f - 0.475f) / 0.475f, 1e-5f);
    EXPECT_NEAR(g.Rr, 0.025f, 1e-6f);
    L.guillo4dEngine = 1;
    g = guillo4dSetup(L);
    EXPECT_NEAR(g.Rr, 0.975f, 1e-6f);
    EXPECT_NEAR(g.normScale, 0.5f + 0.475f + L.guilloP + L.guillo4dP2, 1e-5f);
    for (auto [points, expect] : {std::pair{0, 3}, {20000, 20001}, {500000, 100001}}) {
        L.guilloPoints = points;
        EXPECT_EQ(guillo4dSetup(L).n, expect);
    }
}

TEST(Line4D, HueStepPassesAndTargetSide)
{
    struct Hue {
        float r, g, b, h;
    } hues[] = {{0.5f, 0.5f, 0.5f, 0.0f}, {1, 0, 0, 0.0f},          {0, 1, 0, 1.0f / 3},
                {0, 0, 1, 2.0f / 3},      {1, 0, 0.5f, 11.0f / 12}, {0.2f, 0.5f, 1.0f, 3.625f / 6}};
    for (const Hue& h : hues)
        EXPECT_NEAR(line4dRGBtoHue(h.r, h.g, h.b), h.h, 1e-5f) << h.r << " " << h.g << " " << h.b;

    for (float dt : {0.0f, -1.0f, 0.5f, 3.0f})
        EXPECT_EQ(line4dStep(dt), 0.016f) << dt;
    EXPECT_EQ(line4dStep(0.02f), 0.02f);

    EXPECT_EQ(line4dPassPhase(1.0f, 0, 0, 2.0f), 1.0f);
    EXPECT_EQ(line4dPassPhase(1.0f, 1, 0, 2.0f), 1.0f);
    for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(line4dPassPhase(1.0f, 3, k, 2.0f), 1.0f + k);
    // Passes drawn of a count from a file or typed: 1 up to the engines' most.
    const int PASSES[][2] = {{-5, 1},
                             {0, 1},
                             {1, 1},
                             {30, 30},
                             {LINE4D_MAX_PASSES, LINE4D_MAX_PASSES},
                             {LINE4D_MAX_PASSES + 1, LINE4D_MAX_PASSES},
                             {1000000000, LINE4D_MAX_PASSES}};
    for (const auto& p : PASSES)
        EXPECT_EQ(line4dPassCount(p[0]), p[1]) << p[0];

    // 1.25 x the longer side in steps of 256; the budget caps many targets.
    EXPECT_EQ(line4dTargetSide(1280, 720, 1), 1792);
    EXPECT_EQ(line4dTargetSide(1280, 720, 16), 1792);
    EXPECT_EQ(line4dTargetSide(64, 40, 1), 256);
    EXPECT_EQ(line4dTargetSide(3840, 2160, 1), 4096);
    EXPECT_EQ(line4dTargetSide(3840, 2160, 16), 2048);
    for (int n : {1, 4, 16})
        for (int w : {320, 1280, 1920, 3840, 7680}) {
            const int side = line4dTargetSide(w, w / 2, n);
            EXPECT_LE((int64_t)n * side * side * 8, LINE4D_TARGET_BUDGET) << n << " at " << w;
            EXPECT_EQ(side % 256, 0);
        }
}

// Longest segment, in pixels of a target of `side`, between consecutive
// curve parameters (0..1 of the time span) of the guilloche's flat curve.
static double longestGuillocheSegment(const LayerState& L, const std::vector<float>& tt, int side)
{
    const Guillo4DSetup g = guillo4dSetup(L);
    double prev[2], cur[2], longest = 0.0;
    guillo4dFlatPoint(L, g, (double)tt[0] * g.tMax, prev);
    for (size_t j = 1; j < tt.size(); j++) {
        guillo4dFlatPoint(L, g, (double)tt[j] * g.tMax, cur);
        longest = std::max(longest, std::hypot(cur[0] - prev[0], cur[1] - prev[1]) * 0.5 * side);
        prev[0] = cur[0];
        prev[1] = cur[1];
    }
    return longest;
}

TEST(Line4D, GuillocheVerticesFollowTheCurveNotItsTime)
{
    // At its defaults the ripple turns about 1.3 rad between evenly spaced
    // curve times, so those vertices (guilloPoints + 1 of them) cross the
    // figure in chords of a hundred pixels and more. Spaced along the curve
    // they stay within a few pixels, within the guilloche's vertex cap.
    LayerState& L = fresh(98);
    const int side = 1600;
    const int even = guillo4dSetup(L).n;
    std::vector<float> tt((size_t)even);
    for (int j = 0; j < even; j++)
        tt[(size_t)j] = (float)j / (float)(even - 1);
    EXPECT_GT(longestGuillocheSegment(L, tt, side), 100.0) << "the even spacing no longer makes chords";

    const Guillo4DPlan plan = guillo4dPlan(L, side, L.guillo4dNumPasses);
    EXPECT_LE((long long)plan.n * plan.passes, GUILLO4D_VERTEX_CAP);
    EXPECT_GE(plan.passes, 1);
    tt.assign((size_t)plan.n, 0.0f);
    guillo4dSamples(L, plan.n, tt.data());
    EXPECT_EQ(tt.front(), 0.0f);
    EXPECT_EQ(tt.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(tt.begin(), tt.end()));
    EXPECT_LT(longestGuillocheSegment(L, tt, side), 12.0);

    // A plain rosette (no frequency modulation, one lobe) is short enough
    // to keep several passes, and never gets fewer vertices than its points.
    L.guillo4dFM = 0;
    L.guilloLobes = 1;
    L.guillo4dM2 = 0;
    const Guillo4DPlan plain = guillo4dPlan(L, side, L.guillo4dNumPasses);
    EXPECT_GT(plain.passes, 1);
    EXPECT_GE(plain.n, guillo4dSetup(L).n);
    tt.assign((size_t)plain.n, 0.0f);
    guillo4dSamples(L, plain.n, tt.data());
    EXPECT_LT(longestGuillocheSegment(L, tt, side), 6.0);
}
