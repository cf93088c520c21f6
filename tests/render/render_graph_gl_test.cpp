#include <gtest/gtest.h>

#include <GL/glew.h>
#include <vector>

#include "engines/code_layer.h"
#include "engines/curves.h"
#include "engines/flame.h"
#include "engines/msdf_text.h"
#include "engines/scope.h"
#include "render/gl_setup.h"
#include "render/render_graph.h"
#include "state/palettes.h"
#include "state/view_state.h"
#include "state/waveform_editor.h"
#include "support/gl_context.h"

namespace {

void texSize(GLuint tex, int* w, int* h)
{
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

TEST(RenderGraphStandIn, ViewportTargetFollowsRenderSizeAndIsDark)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    setupGL();
    ASSERT_NE(layerUBO, 0u);

    int frames = frameCount;
    resolutionMultiplier = 1;
    renderToViewport(64, 40);
    ASSERT_NE(texViewport, 0u);
    EXPECT_EQ(frameCount, frames + 1);
    int w = 0, h = 0;
    texSize(texViewport, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 40);

    glBindFramebuffer(GL_FRAMEBUFFER, fboViewport);
    float px[4] = {1, 1, 1, 0};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_FLOAT, px);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_LT(px[0], 0.2f);
    EXPECT_FLOAT_EQ(px[3], 1.0f);

    GLuint first = texViewport;
    renderToViewport(66, 41); // under 3 pixels: kept
    EXPECT_EQ(texViewport, first);
    resolutionMultiplier = 2;
    renderToViewport(66, 41); // a new multiplier re-makes the targets
    texSize(texViewport, &w, &h);
    EXPECT_EQ(w, 132);
    EXPECT_EQ(h, 82);
    EXPECT_EQ(currentRenderWidth, 132);
    resolutionMultiplier = 1;

    renderGraphShutdown();
    EXPECT_EQ(texViewport, 0u);
    renderGraphShutdown(); // twice is harmless
}

TEST(RenderGraphStandIn, StartUpTexturesAndShutdownWithNothingCreated)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    buildPaletteTexture();
    EXPECT_NE(texPalette, 0u);
    buildCustomWaveformTexture();
    ASSERT_NE(texCustomWaveform, 0u);
    EXPECT_EQ(customWaveformData[0], 0.0f);
    unsigned char bytes[256] = {};
    glBindTexture(GL_TEXTURE_2D, texCustomWaveform);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, bytes);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_GE(bytes[64], 254); // the sine peak

    // Shutdown steps must be safe when no engine created anything.
    stCleanupAll();
    flameCleanup();
    curvesShutdown();
    scopeShutdown();
    msdfShutdownAtlases();
    EXPECT_EQ(g_nvg, nullptr);
    texPalette = 0;
    texCustomWaveform = 0;
}
