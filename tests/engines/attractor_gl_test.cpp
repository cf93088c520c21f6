// 4D attractor through the render graph (small tool set, 64x40 view): two
// layers of different families draw different strands, each always its own
// (also on frames that rebuild nothing), and a program that fails to link is
// never kept.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <cmath>
#include <vector>

#include "engine_fixture.h"
#include "engines/attractor.h"
#include "engines/engine_gl.h"

using namespace engine_test;

namespace {

std::vector<float> targetPixels(int layer) { return textureTexels(g_attr4dFBOs[layer].tex); }

double meanDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double d = 0;
    for (size_t k = 0; k < a.size(); k++)
        d += std::fabs(a[k] - b[k]);
    return d / (double)a.size();
}

class AttractorGl : public EngineGl {
protected:
    void SetUp() override
    {
        EngineGl::SetUp();
        ASSERT_TRUE(g_attr4dInitDone);
        ASSERT_NE(g_attr4dProgram, 0u);
    }
    static void attractor(int i, int family)
    {
        layers[i].enabled = true;
        layers[i].type = 99;
        applyTypeDefaults(i);
        layers[i].attr4dFamily = family;
        layers[i].attr4dBifParam = ATTR4D_SPECS[family].bifDefault;
        layers[i].attr4dSeeds = 40;
        layers[i].attr4dPoints = 200;
        syncLayerToUBO(i);
    }
};

} // namespace

TEST_F(AttractorGl, TwoFamiliesDrawTheirOwnStrandsEveryFrame)
{
    layerCount = 2;
    attractor(0, 0); // Thomas
    attractor(1, 1); // Lorenz
    renderToViewport(64, 40);
    ASSERT_TRUE(g_attr4dFBOs[0].valid && g_attr4dFBOs[1].valid);
    EXPECT_GT(g_attr4dFBOs[0].vertexCount, 1000);
    EXPECT_GT(g_attr4dFBOs[1].vertexCount, 1000);
    const std::vector<float> thomas = targetPixels(0), lorenz = targetPixels(1);
    EXPECT_GT(totalLight(thomas), 1.0);
    EXPECT_GT(totalLight(lorenz), 1.0);
    EXPECT_GT(meanDifference(thomas, lorenz), 0.2 * (totalLight(thomas) + totalLight(lorenz)) / (double)thomas.size())
        << "the two families look alike";

    // A frame that rebuilds nothing draws each layer's own strands again
    // (the animation is paused, so the very same pictures).
    renderToViewport(64, 40);
    EXPECT_EQ(targetPixels(0), thomas);
    EXPECT_EQ(targetPixels(1), lorenz);

    // Layer 1 alone (a fresh target) draws what it drew beside layer 0.
    layers[0].enabled = false;
    layers[1].enabled = false;
    renderToViewport(64, 40);
    EXPECT_FALSE(g_attr4dFBOs[0].valid);
    EXPECT_EQ(g_attr4dFBOs[1].vbo, 0u);
    layers[1].enabled = true;
    renderToViewport(64, 40);
    EXPECT_EQ(targetPixels(1), lorenz);
}

TEST_F(AttractorGl, AProgramThatFailsToLinkIsNotKept)
{
    const char* vs =
        "#version 330 core\nout vec2 vTone;\nvoid main() { vTone = vec2(1.0); gl_Position = vec4(0.0); }\n";
    const char* fs = "#version 330 core\nin vec3 vTone;\nout vec4 c;\nvoid main() { c = vec4(vTone, 1.0); }\n";
    GLuint v = engineCompileStage(GL_VERTEX_SHADER, vs, "v", "[test] %s compile FAIL: %s\n", 512);
    GLuint f = engineCompileStage(GL_FRAGMENT_SHADER, fs, "f", "[test] %s compile FAIL: %s\n", 512);
    ASSERT_NE(v, 0u);
    ASSERT_NE(f, 0u);
    EXPECT_EQ(engineLinkProgram(v, 0, f, "mismatch", "[test] %s link FAIL: %s\n", 512), 0u);
    // A stage that did not compile leaves no program either.
    EXPECT_EQ(engineCompileStage(GL_VERTEX_SHADER, "#version 330 core\nvoid main() { oops }\n", "bad",
                                 "[test] %s compile FAIL: %s\n", 512),
              0u);
    EXPECT_EQ(engineLinkProgram(0, 0, 0, "none", "[test] %s link FAIL: %s\n", 512), 0u);
}
