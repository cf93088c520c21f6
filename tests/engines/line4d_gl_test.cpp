// 4D line engines through the render graph (small tool set, 64x40 view, so
// 256-texel targets): each engine draws its layer's figure into that layer's
// own target, targets exist only for enabled layers of the engine's type
// below the layer count, wide lines are geometry, and a spirolattice without
// points keeps what its target showed.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/frame_loop.h"
#include "engine_fixture.h"
#include "engines/curves.h"
#include "engines/line4d.h"

using namespace engine_test;

namespace {

struct TargetStats {
    int lit = 0;        // texels with any light
    double light = 0.0; // all the light laid down
    float maxLum = 0.0f;
    std::vector<float> px;
};

TargetStats readTarget(const Line4DTarget& t)
{
    TargetStats s;
    s.px = textureTexels(t.tex);
    for (size_t k = 0; k < s.px.size(); k += 4) {
        const float l = s.px[k] + s.px[k + 1] + s.px[k + 2];
        s.lit += l > 1e-4f;
        s.light += l;
        s.maxLum = std::max(s.maxLum, l);
    }
    return s;
}

class Line4DGl : public EngineGl {
protected:
    void SetUp() override
    {
        EngineGl::SetUp();
        ASSERT_TRUE(g_hyperInitDone && g_maurer4dInitDone && g_harmo4dInitDone && g_spiro4dInitDone &&
                    g_guillo4dInitDone);
    }
    void setType(int i, int type)
    {
        layers[i].enabled = true;
        layers[i].type = type;
        applyTypeDefaults(i);
        // Few passes and vertices: the software renderer draws every one.
        layers[i].hyperNumPasses = layers[i].maurer4dNumPasses = layers[i].guillo4dNumPasses = 2;
        layers[i].hyperDensity = 100.0f;
        syncLayerToUBO(i);
    }
};

const int TYPES[5] = {93, 94, 95, 96, 98};

// Bytes of every buffer the context holds.
double bufferBytes()
{
    double total = 0;
    for (GLuint b = 1; b < 4096; b++)
        if (glIsBuffer(b)) {
            GLint64 size = 0;
            glGetNamedBufferParameteri64v(b, GL_BUFFER_SIZE, &size);
            total += (double)size;
        }
    return total;
}
Line4DTarget* const SLOTS[5] = {g_hyperFBOs, g_maurer4dFBOs, g_harmo4dFBOs, g_spiro4dFBOs, g_guillo4dFBOs};

} // namespace

TEST_F(Line4DGl, EachEngineDrawsItsLayerIntoItsOwnTarget)
{
    paused = 0; // the figures move only while the animation runs
    layerCount = 5;
    for (int i = 0; i < 5; i++)
        setType(i, TYPES[i]);
    renderToViewport(VW, VH);
    for (int e = 0; e < 5; e++)
        for (int i = 0; i < 16; i++) {
            const Line4DTarget& t = SLOTS[e][i];
            if (i != e) {
                EXPECT_FALSE(t.valid) << "engine " << TYPES[e] << " holds a target for layer " << i;
                continue;
            }
            ASSERT_TRUE(t.valid) << TYPES[e];
            EXPECT_EQ(t.w, 256);
            TargetStats s = readTarget(t);
            EXPECT_GT(s.lit, 300) << TYPES[e] << " drew nothing";
            EXPECT_LT(s.lit, 256 * 256 * 3 / 4) << TYPES[e] << " is a flat wash";
            EXPECT_GT(t.phase, 0.0f) << TYPES[e] << " does not drift";
        }
    EXPECT_EQ(line4dLayersInUse(), 5);

    // A type change frees the target; back again, a fresh one from phase 0.
    layers[0].type = 11;
    renderToViewport(VW, VH);
    EXPECT_FALSE(g_hyperFBOs[0].valid);
    EXPECT_EQ(g_hyperFBOs[0].tex, 0u);
    layers[0].type = 93;
    renderToViewport(VW, VH);
    ASSERT_TRUE(g_hyperFBOs[0].valid);
    EXPECT_NEAR(g_hyperFBOs[0].phase, layers[0].hyperDrift * line4dStep(lastFrameTime / 1000.0f), 1e-5f);

    // Layers past the count keep no target; a reset layer lets go of its own.
    layerCount = 2;
    renderToViewport(VW, VH);
    for (int e = 2; e < 5; e++)
        EXPECT_FALSE(SLOTS[e][e].valid) << TYPES[e];
    initDefaultLayer(1);
    EXPECT_FALSE(g_maurer4dFBOs[1].valid);
    EXPECT_TRUE(g_hyperFBOs[0].valid);

    // Paused: the figure holds still.
    paused = 1;
    const float phase = g_hyperFBOs[0].phase, rot = g_hyperFBOs[0].rotAngle;
    renderToViewport(VW, VH);
    EXPECT_EQ(g_hyperFBOs[0].phase, phase);
    EXPECT_EQ(g_hyperFBOs[0].rotAngle, rot);
}

TEST_F(Line4DGl, WideLinesAreGeometryAndEmptySpiroKeepsItsPicture)
{
    layerCount = 1;
    setType(0, 94);
    layers[0].maurer4dNumPasses = 1;
    layers[0].maurer4dSnapRot = 1;
    layers[0].maurer4dDrift = 0.0f;
    layers[0].maurer4dLineWidth = 1.0f;
    renderToViewport(VW, VH);
    const double thin = readTarget(g_maurer4dFBOs[0]).light;
    layers[0].maurer4dLineWidth = 8.0f;
    renderToViewport(VW, VH);
    const double wide = readTarget(g_maurer4dFBOs[0]).light;
    EXPECT_GT(wide, thin * 3) << "line width 8 does not widen the lines";
    GLfloat lw = 0;
    glGetFloatv(GL_LINE_WIDTH, &lw);
    EXPECT_EQ(lw, 1.0f);

    // A spirolattice whose record lost its points keeps the last picture.
    setType(0, 96);
    renderToViewport(VW, VH);
    ASSERT_TRUE(g_spiro4dFBOs[0].valid);
    TargetStats before = readTarget(g_spiro4dFBOs[0]);
    EXPECT_GT(before.lit, 300);
    g_curveData[0].count = 1;
    layers[0].spiroGeomDirty = false;
    renderToViewport(VW, VH);
    TargetStats after = readTarget(g_spiro4dFBOs[0]);
    EXPECT_EQ(after.px, before.px);
}

// An engine's vertex buffer holds its storage only while a layer of its
// type is on: the Lissajous engine's curve parameters (2,000,000 floats)
// come with its first layer and go with its last.
TEST_F(Line4DGl, AnEngineHoldsItsVerticesOnlyWhileALayerUsesThem)
{
    layerCount = 1;
    setType(0, 11);
    renderToViewport(VW, VH);
    const double without = bufferBytes();
    setType(0, 93);
    renderToViewport(VW, VH);
    EXPECT_TRUE(g_hyperFBOs[0].valid);
    EXPECT_GE(bufferBytes() - without, 2000000.0 * sizeof(float));
    layers[0].enabled = false;
    renderToViewport(VW, VH);
    EXPECT_LE(bufferBytes(), without);
    // and again when it returns
    layers[0].enabled = true;
    renderToViewport(VW, VH);
    EXPECT_GE(bufferBytes() - without, 2000000.0 * sizeof(float));
    EXPECT_GT(readTarget(g_hyperFBOs[0]).lit, 300);
}

// The draw programs made for a colour mode lay down the same light as the
// generic one, in both colour modes of every engine (one palette of many
// hues, so a wrong palette row or coordinate shows).
TEST_F(Line4DGl, EachColourModesProgramDrawsWhatTheGenericOneDraws)
{
    paused = 1;
    layerCount = 5;
    for (int i = 0; i < 5; i++)
        setType(i, TYPES[i]);
    for (int mode = 0; mode < 2; mode++) {
        for (int i = 0; i < 5; i++) {
            LayerState& L = layers[i];
            L.hyperColorMode = L.maurer4dColorMode = L.harmo4dColorMode = L.spiro4dColorMode = L.guillo4dColorMode =
                mode;
            L.fractalPalette = 7;
            L.paletteSpan = 1.7f;
            L.r = 0.2f, L.g = 0.9f, L.b = 0.4f;
        }
        TargetStats ref[5];
        g_line4dGenericDraw = true;
        renderToViewport(VW, VH);
        for (int e = 0; e < 5; e++)
            ref[e] = readTarget(SLOTS[e][e]);
        g_line4dGenericDraw = false;
        renderToViewport(VW, VH);
        for (int e = 0; e < 5; e++) {
            const TargetStats s = readTarget(SLOTS[e][e]);
            EXPECT_GT(s.lit, 300) << TYPES[e] << " mode " << mode;
            ASSERT_EQ(s.px.size(), ref[e].px.size());
            float worst = 0.0f;
            for (size_t k = 0; k < s.px.size(); k++)
                worst = std::max(worst, std::fabs(s.px[k] - ref[e].px[k]));
            EXPECT_LE(worst, 1e-3f) << TYPES[e] << " mode " << mode;
        }
    }
}

// The Lissajous figure across its ranges (tight loops and the turns of
// high z and w frequencies, thin and wide lines, every dimension mode),
// drawn in one plain draw of all segments, against the reference draw (one
// instance a segment, the generic program): the same picture.
TEST_F(Line4DGl, LissajousPlainDrawMatchesTheInstancedDrawAcrossItsRanges)
{
    struct Case {
        float fx, fy, fz, fw, width, density;
        int dim, passes, colourMode;
    };
    const Case CASES[] = {
        {3, 4, 97, 100, 4.52f, 4000, 2, 3, 1},    // the defaults (600,000 vertices)
        {1, 13, 29, 31, 1.0f, 4000, 2, 2, 0},     // tight loop tips, thin lines
        {7.5f, 2.25f, 3, 5, 12.0f, 200, 1, 4, 1}, // wide lines, few vertices
        {3, 4, 97, 100, 6.0f, 40, 2, 8, 1},       // long segments, 32,000 vertices over the passes
        {5, 6, 1, 1, 2.0f, 1000, 0, 1, 0},        // flat
    };
    paused = 1;
    layerCount = 1;
    setType(0, 93);
    for (const Case& c : CASES) {
        LayerState& L = layers[0];
        L.hyperFx = c.fx, L.hyperFy = c.fy, L.hyperFz = c.fz, L.hyperFw = c.fw;
        L.hyperLineWidth = c.width;
        L.hyperDensity = c.density;
        L.hyperDimMode = c.dim;
        L.hyperNumPasses = c.passes;
        L.hyperColorMode = c.colourMode;
        L.fractalPalette = 7;
        L.paletteSpan = 1.7f;
        g_line4dGenericDraw = true;
        renderToViewport(VW, VH);
        const TargetStats ref = readTarget(g_hyperFBOs[0]);
        g_line4dGenericDraw = false;
        renderToViewport(VW, VH);
        const TargetStats s = readTarget(g_hyperFBOs[0]);
        EXPECT_GT(ref.lit, 300) << "fy " << c.fy;
        ASSERT_EQ(s.px.size(), ref.px.size());
        float worst = 0.0f;
        for (size_t k = 0; k < s.px.size(); k++)
            worst = std::max(worst, std::fabs(s.px[k] - ref.px[k]));
        EXPECT_LE(worst, 1e-3f) << "fx " << c.fx << " fy " << c.fy << " width " << c.width;
    }
}
