// The engines draw what the physics section edits on the next frame: a grid
// slot or a line width of each 4D line engine changes its target, and the
// attractor's rebuild request (raised by BASIN) is taken and redraws.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <cmath>
#include <vector>

#include "app/frame_loop.h"
#include "engines/attractor.h"
#include "engines/engine_fixture.h"
#include "engines/line4d.h"
#include "state/layer_defaults.h"
#include "ui/layer_card_parts.h"

using namespace engine_test;

namespace {

double meanDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double d = 0;
    for (size_t k = 0; k < a.size(); k++)
        d += std::fabs(a[k] - b[k]);
    return d / (double)a.size();
}

void engineLayer(int type)
{
    layerCount = 1;
    layers[0].enabled = true;
    layers[0].type = type;
    applyTypeDefaults(0);
    // Few passes and vertices: the software renderer draws every one.
    layers[0].hyperNumPasses = layers[0].maurer4dNumPasses = layers[0].guillo4dNumPasses = 2;
    layers[0].hyperDensity = 100.0f;
    layers[0].attr4dSeeds = 40;
    layers[0].attr4dPoints = 200;
    syncLayerToUBO(0);
}

} // namespace

using CardEnginesGl = EngineGl;

TEST_F(CardEnginesGl, LineEnginesRedrawAGridOrWidthChangeOnTheNextFrame)
{
    struct Case {
        int type;
        Line4DTarget* targets;
        float LayerState::*width;
    };
    const Case cases[] = {{93, g_hyperFBOs, &LayerState::hyperLineWidth},
                          {94, g_maurer4dFBOs, &LayerState::maurer4dLineWidth},
                          {95, g_harmo4dFBOs, &LayerState::harmo4dLineWidth},
                          {96, g_spiro4dFBOs, &LayerState::spiro4dLineWidth},
                          {98, g_guillo4dFBOs, &LayerState::guillo4dLineWidth}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        engineLayer(c.type);
        renderToViewport(VW, VH);
        ASSERT_TRUE(c.targets[0].valid);
        const std::vector<float> before = textureTexels(c.targets[0].tex);
        ASSERT_GT(totalLight(before), 1.0);
        renderToViewport(VW, VH);
        EXPECT_EQ(textureTexels(c.targets[0].tex), before) << "a still frame draws the same figure";

        // Slot 1 of the grid (the figure's first number) to another value.
        CardPhysicsSlot s;
        ASSERT_TRUE(cardPhysicsSlot(0, c.type, 0, 0, &s));
        char* base = reinterpret_cast<char*>(&layers[0]);
        if (s.isInt) {
            int* f = reinterpret_cast<int*>(base + s.offset);
            *f = *f + 1 <= (int)s.max ? *f + 1 : *f - 1;
        } else {
            float* f = reinterpret_cast<float*>(base + s.offset);
            *f = *f + 1.0f <= s.max ? *f + 1.0f : *f - 1.0f;
        }
        syncLayerToUBO(0);
        renderToViewport(VW, VH);
        const std::vector<float> slot = textureTexels(c.targets[0].tex);
        EXPECT_GT(meanDifference(slot, before), 1e-4) << s.label << " changed nothing";

        layers[0].*c.width = 6.0f;
        syncLayerToUBO(0);
        renderToViewport(VW, VH);
        EXPECT_GT(totalLight(textureTexels(c.targets[0].tex)), totalLight(slot)) << "wider lines, more light";
    }
}

TEST_F(CardEnginesGl, AttractorTakesTheRebuildRequestAndRedraws)
{
    ASSERT_TRUE(g_attr4dInitDone);
    engineLayer(99);
    layers[0].attr4dBasinDepth = 1.0f;
    renderToViewport(VW, VH);
    ASSERT_TRUE(g_attr4dFBOs[0].valid);
    const std::vector<float> before = textureTexels(g_attr4dFBOs[0].tex);
    ASSERT_GT(totalLight(before), 1.0);
    // What BASIN does: a new depth and the request for new trajectories.
    layers[0].attr4dBasinDepth = 0.0f;
    layers[0].attr4dRebuild = true;
    renderToViewport(VW, VH);
    EXPECT_FALSE(layers[0].attr4dRebuild) << "the engine takes the request";
    EXPECT_GT(meanDifference(textureTexels(g_attr4dFBOs[0].tex), before), 1e-4);
}
