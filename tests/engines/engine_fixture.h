// GL test environment of the engine tests: the render fixture at a 64x40
// view with the small tool set built (the engines draw their own targets;
// the pattern programs only have to exist), and texture read-backs.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <memory>
#include <vector>

#include "render/render_fixture.h"

namespace engine_test {

constexpr int VW = 64, VH = 40;

class EngineGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_ = std::make_unique<render_test::RenderEnv>(VW, VH);
        ASSERT_TRUE(env_->ok());
        render_test::writeMiniTools(env_->tools);
        reloadShaders();
        ASSERT_NE(g_programs.mainProgram, 0u);
    }
    void TearDown() override { env_.reset(); }
    std::unique_ptr<render_test::RenderEnv> env_;
};

// Every texel of a texture as RGBA floats, rows bottom-up.
inline std::vector<float> textureTexels(GLuint tex)
{
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<float> px((size_t)w * h * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data());
    return px;
}

// All the light of RGBA texels (the sum of their colour channels).
inline double totalLight(const std::vector<float>& px)
{
    double s = 0;
    for (size_t k = 0; k < px.size(); k += 4)
        s += px[k] + px[k + 1] + px[k + 2];
    return s;
}

} // namespace engine_test
