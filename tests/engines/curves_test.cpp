// Spirolattice generator and curve-layer decisions without GL: sample counts
// and the turn cap, closure, the second pen's seam, outline shapes, palette
// wrap, the reveal, the pens' draw counts and the redraw test.
#include <gtest/gtest.h>

#include <cmath>

#include "engines/curves.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

constexpr float PI_F = 3.14159265f;

// Layer 0 as a fresh spirolattice layer with the given wheel.
LayerState& spiroLayer(float petals, int ratioMode, float pen2 = 0.0f)
{
    initDefaultLayer(0);
    LayerState& L = layers[0];
    L.type = 96;
    L.petals = petals;
    L.spiroRatioMode = ratioMode;
    L.trochoidD = 0.75f;
    L.spiroPhase = 0.0f;
    L.pen2 = pen2;
    L.spiroSubOn = 0;
    L.wheelShape = L.ringShape = 0;
    return L;
}

const CurveLayerData& D0() { return g_curveData[0]; }

bool samePoint(int a, int b)
{
    return D0().points[a][0] == D0().points[b][0] && D0().points[a][1] == D0().points[b][1];
}

} // namespace

TEST(SpiroGenerator, SampleCountsStepAndTheSixtyTurnCap)
{
    // Wheel half the ring: 4 pi of span, 2514 samples; the last falls just
    // short of 4 pi, so the closure test never fires and a copy of the first
    // point closes the pen.
    LayerState& L = spiroLayer(0.5f, 0);
    generateSpirolatticePoints(0);
    EXPECT_NEAR(D0().span, 4.0f * PI_F, 1e-4f);
    EXPECT_EQ(D0().count, 2515);
    EXPECT_EQ(L.spiroPenCount, 2515);
    EXPECT_TRUE(samePoint(2514, 0));
    EXPECT_FALSE(samePoint(2513, 0));
    EXPECT_TRUE(D0().uploadPending);
    EXPECT_EQ(D0().reveal, 0.0f);

    // Ratio 100: wheel 0.01 and 60 turns (120 pi) at most; the step is the
    // span over the pen's budget less one (17,999 alone, 8,999 with a second
    // pen). The second sample shows the step.
    struct Case {
        float pen2;
        float budget;
    } cases[] = {{0.0f, 17999.0f}, {0.3f, 8999.0f}};
    for (const Case& c : cases) {
        LayerState& K = spiroLayer(100.0f, 1, c.pen2);
        generateSpirolatticePoints(0);
        EXPECT_NEAR(D0().span, 120.0f * PI_F, 1e-3f);
        const float t = 0.01f, h = 120.0f * PI_F / c.budget, d = 0.75f * t;
        const float al = h - h / t;
        EXPECT_NEAR(D0().points[1][0], (1.0f - t) * std::cos(h) + d * std::cos(al), 1e-4f) << c.pen2;
        EXPECT_NEAR(D0().points[1][1], (1.0f - t) * std::sin(h) + d * std::sin(al), 1e-4f) << c.pen2;
        EXPECT_LE(D0().count, CURVE_MAX_POINTS);
        EXPECT_LE(K.spiroPenCount, (int)c.budget + 2);
    }
}

TEST(SpiroGenerator, ClosureSecondPenSeamAndBadInput)
{
    // A quarter wheel closes after one ring turn; the test waits for 4 pi and
    // sample 600, then ends the pen on an exact copy of its first point.
    LayerState& L = spiroLayer(0.25f, 0);
    generateSpirolatticePoints(0);
    const int n = D0().count;
    EXPECT_LT(n, 3000); // far short of the 5,027 samples of the span
    EXPECT_GT(n, 2513);
    EXPECT_TRUE(samePoint(n - 1, 0));
    const float dx = D0().points[n - 2][0] - D0().points[0][0], dy = D0().points[n - 2][1] - D0().points[0][1];
    EXPECT_LT(dx * dx + dy * dy, 0.0004f);
    EXPECT_NEAR(L.spiroBoundR, 1.05f * (0.75f + 0.1875f), 1e-3f);

    // A second pen follows the first in the same record and starts from the
    // phase again at its own distance: the seam is spiroPenCount.
    spiroLayer(0.25f, 0, 0.5f);
    generateSpirolatticePoints(0);
    const int p1 = layers[0].spiroPenCount;
    EXPECT_EQ(p1, n);
    EXPECT_GT(D0().count, p1 + 2);
    EXPECT_NEAR(D0().points[0][0], 0.75f + 0.75f * 0.25f, 1e-5f);
    EXPECT_NEAR(D0().points[p1][0], 0.75f + 0.5f * 0.25f, 1e-5f);
    EXPECT_NEAR(D0().points[p1][1], 0.0f, 1e-6f);
    EXPECT_TRUE(samePoint(D0().count - 1, p1));

    // Non-finite input: an empty record, still uploaded, defaults published.
    LayerState& B = spiroLayer(NAN, 0);
    B.spiroBoundR = 3.0f;
    generateSpirolatticePoints(0);
    EXPECT_EQ(D0().count, 0);
    EXPECT_TRUE(D0().uploadPending);
    EXPECT_EQ(B.spiroPenCount, 0);
    EXPECT_EQ(B.spiroBoundR, 1.0f);
    EXPECT_TRUE(spiroGeometryChanged(0));
}

TEST(SpiroGenerator, ChangeTestFollowsTheThirteenInputs)
{
    LayerState& L = spiroLayer(0.4f, 0);
    g_curveData[0].count = 0;
    EXPECT_TRUE(spiroGeometryChanged(0)); // empty record
    generateSpirolatticePoints(0);
    g_curveData[0].cache = curveGenInputs(L);
    EXPECT_FALSE(spiroGeometryChanged(0));
    L.r = 0.1f; // not an input
    EXPECT_FALSE(spiroGeometryChanged(0));
    L.ringShape = 2;
    EXPECT_TRUE(spiroGeometryChanged(0));
    L.ringShape = 0;
    L.spiroRatioMode = 1;
    EXPECT_TRUE(spiroGeometryChanged(0));
}

TEST(SpiroShapes, OutlineRadiusAndPaletteWrap)
{
    const float a = 0.3f; // angle
    const float c2 = std::cos(2 * a);
    struct Case {
        int shape;
        float amount, expect;
    } cases[] = {
        {0, 1.0f, 2.0f},
        {1, 0.0005f, 2.0f}, // amount below 0.001: the plain radius
        {1, 1.0f, 2.0f * (1 + 0.38f * c2)},
        {2, 0.5f, 2.0f * (1 + 0.24f * 0.5f * std::cos(3 * a))},
        {3, 1.0f, 2.0f * (1 + 0.22f * c2 * c2)},
        {4, 1.0f, 2.0f * (1 + 0.42f * std::pow(c2 + 0.001f, 0.32f))},
        {9, 1.0f, 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(curveShapeR(c.shape, a, 2.0f, c.amount), c.expect, 1e-5f) << "shape " << c.shape;
    EXPECT_LT(curveShapeR(4, PI_F / 2, 1.0f, 1.0f), 1.0f);

    // Negative indices wrap to index + L; stops blend linearly; bad input is white.
    for (int idx : {-3, -33})
        for (int c = 0; c < 3; c++) {
            NVGcolor n = spiroCycleCol(idx, 1, 30, 0.5f), p = spiroCycleCol(idx + (idx < -30 ? 60 : 30), 1, 30, 0.5f);
            EXPECT_FLOAT_EQ((&n.r)[c], (&p.r)[c]);
        }
    NVGcolor first = spiroCycleCol(0, 2, 10, 1.0f);
    EXPECT_FLOAT_EQ(first.r, 1.0f);
    EXPECT_FLOAT_EQ(first.g, 0.0f);
    NVGcolor mid = spiroCycleCol(5, 2, 10, 0.25f); // x = 0.5 * 4 = 2: stop 2
    EXPECT_NEAR(mid.g, 0.533f, 1e-4f);
    EXPECT_FLOAT_EQ(mid.a, 0.25f);
    NVGcolor white = spiroCycleCol(3, 8, 10, 0.7f);
    EXPECT_FLOAT_EQ(white.r + white.g + white.b, 3.0f);
    EXPECT_FLOAT_EQ(spiroCycleCol(3, 1, 0, 0.7f).b, 1.0f);
}

TEST(CurveLayer, RevealShowsTheWholeCurveAndPenCounts)
{
    // Without a reveal speed a fresh generation shows at once; with one it
    // grows at that rate per second and stops at 1.
    EXPECT_EQ(curveAdvanceReveal(0.0f, 0.0f, 0.016f), 1.0f);
    EXPECT_NEAR(curveAdvanceReveal(0.0f, 0.5f, 0.1f), 0.05f, 1e-6f);
    EXPECT_NEAR(curveAdvanceReveal(0.0f, 0.5f, 3.0f), 0.5f * 0.016f, 1e-6f); // a stalled frame counts as 16 ms
    EXPECT_EQ(curveAdvanceReveal(0.99f, 2.0f, 0.1f), 1.0f);

    LayerState& L = spiroLayer(0.25f, 0, 0.5f);
    generateSpirolatticePoints(0);
    CurveLayerData& D = g_curveData[0];
    const int p1 = L.spiroPenCount, total = D.count;
    int a, b, first;
    D.reveal = 1.0f;
    spiroPenDrawCounts(L, D, &a, &b, &first);
    EXPECT_EQ(a, p1);
    EXPECT_EQ(b, total - p1);
    EXPECT_EQ(first, p1);
    D.reveal = 0.0f;
    spiroPenDrawCounts(L, D, &a, &b, &first);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    // A second pen of one point is skipped; without a pen count one pen.
    D.count = p1 + 1;
    D.reveal = 1.0f;
    spiroPenDrawCounts(L, D, &a, &b, &first);
    EXPECT_EQ(b, 0);
    L.spiroPenCount = 0;
    spiroPenDrawCounts(L, D, &a, &b, &first);
    EXPECT_EQ(a, p1 + 1);
    EXPECT_EQ(b, 0);
}

TEST(CurveLayer, RedrawOnlyWhenAnInputChanged)
{
    initDefaultLayer(0);
    LayerState& L = layers[0];
    L.type = 51;
    L.curveViewRadius = 0.0f; // no view: the bounding radius is shown
    L.spiroBoundR = 1.2f;
    CurveLayerData& D = g_curveData[0];
    D.count = 100;
    D.reveal = 1.0f;
    SpiroTarget T;
    T.nvgDirty = true;
    EXPECT_TRUE(spiroRedrawReasons(T, L, D) & SPIRO_REDRAW_NVG_DIRTY);
    EXPECT_TRUE(spiroRedrawReasons(T, L, D) & SPIRO_REDRAW_ZOOM); // nothing cached yet

    // The state after a redraw.
    spiroRememberRedraw(T, L, D);
    EXPECT_EQ(T.cachedViewR, 1.2f);
    EXPECT_EQ(spiroRedrawReasons(T, L, D), 0) << "a view radius of 0 must not redraw every frame";

    struct Case {
        void (*change)(LayerState&, CurveLayerData&);
        int reason;
    } cases[] = {
        {[](LayerState& l, CurveLayerData&) { l.renderDirty = true; }, SPIRO_REDRAW_RENDER_DIRTY},
        {[](LayerState& l, CurveLayerData&) { l.g += 0.1f; }, SPIRO_REDRAW_STYLE},
        {[](LayerState& l, CurveLayerData&) { l.spiroSym = 3; }, SPIRO_REDRAW_STYLE},
        {[](LayerState& l, CurveLayerData&) { l.spiroBoundR = 1.3f; }, SPIRO_REDRAW_ZOOM},
        {[](LayerState& l, CurveLayerData&) { l.curveViewCenterX = 0.2f; }, SPIRO_REDRAW_PAN},
        {[](LayerState&, CurveLayerData& d) { d.generation++; }, SPIRO_REDRAW_POINTS},
        {[](LayerState& l, CurveLayerData& d) {
             l.spiroSpeed = 1.0f;
             d.reveal = 0.5f;
         },
         SPIRO_REDRAW_REVEAL},
    };
    const LayerState saved = L;
    for (const Case& c : cases) {
        const unsigned gen = D.generation;
        const float reveal = D.reveal;
        c.change(L, D);
        EXPECT_EQ(spiroRedrawReasons(T, L, D), c.reason);
        L = saved;
        D.generation = gen;
        D.reveal = reveal;
    }
    // Small moves stay below the thresholds (0.5 % zoom, a tenth of the radius).
    L.spiroBoundR = 1.2f * 1.004f;
    L.curveViewCenterX = 0.1f;
    EXPECT_EQ(spiroRedrawReasons(T, L, D), 0);
}

TEST(CurveLayer, AnEmptySlotDrawsTheDefaultRouletteUntilASpirolatticeReplacesIt)
{
    // Layer 1 becomes a curve layer in a slot that never had points (layer 0
    // stays out of the way); layer 2 is the same layer but disabled.
    for (int i = 0; i < 3; i++) {
        initDefaultLayer(i);
        g_curveData[i].count = 0;
    }
    layers[0].type = 0;
    layers[1].type = 70;
    layers[1].enabled = true;
    layers[2].type = 71;
    layers[2].enabled = false;
    curvesUpdatePoints(3, 0.016f);
    const CurveLayerData& D = g_curveData[1];
    EXPECT_GT(D.count, 1000);
    EXPECT_EQ(D.reveal, 1.0f) << "the whole roulette shows at once";
    EXPECT_EQ(layers[1].spiroPenCount, D.count);
    EXPECT_GT(layers[1].spiroBoundR, 0.5f);
    EXPECT_EQ(g_curveData[0].count, 0) << "a pattern layer's slot stays empty";
    EXPECT_EQ(g_curveData[2].count, 0) << "a disabled curve layer's slot stays empty";

    // The same points as a default spirolattice layer's.
    spiroLayer(3.0f / 7.0f, 0);
    generateSpirolatticePoints(0);
    ASSERT_EQ(D0().count, D.count);
    EXPECT_EQ(D0().points[D.count / 2][0], D.points[D.count / 2][0]);

    // Steady frames keep them; a spirolattice with another wheel in the slot
    // regenerates over them.
    const unsigned gen = D.generation;
    curvesUpdatePoints(3, 0.016f);
    EXPECT_EQ(D.generation, gen);
    layers[1].type = 96;
    layers[1].petals = 0.3f;
    layers[1].spiroGeomDirty = true;
    curvesUpdatePoints(3, 0.016f);
    EXPECT_EQ(D.generation, gen + 1);
    EXPECT_EQ(D.cache.petals, 0.3f);
}
