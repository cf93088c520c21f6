// The oscilloscope in the frame: an XY circle from the generator draws a ring
// of lit pixels in the layer's target; persistence keeps a fading copy of the
// previous picture; a file chosen for the layer is decoded while frames go
// on and then played; leaving the type frees the target.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include "engines/engine_fixture.h"
#include "engines/scope.h"
#include "input/audio_fixtures.h"

using namespace engine_test;

namespace {

class ScopeGl : public EngineGl {
protected:
    void SetUp() override
    {
        EngineGl::SetUp();
        L().type = 49;
        applyTypeDefaults(0);
        L().oscSource = 1;
        L().oscMode = 1;
        L().oscWaveShape = 4; // Circle
        L().oscGain = 1.0f;
        L().oscGlow = 0.0f;
        L().oscColorMode = 0;
        L().oscPersistence = 0.0f;
        L().oscPersistMode = 0;
        L().oscThickness = 2.0f;
        L().oscWaveFreq = 441.0f;
        L().oscTimeWindow = 0.01f; // 441 samples: 4.41 turns of the circle
        L().r = L().g = L().b = 1.0f;
        // A view radius of 3 (held to 1 by the engine): the neutral view.
        L().freq = 1.0f;
        L().homeFreq = 0.0f;
        L().size = 1.0f;
        syncLayerToUBO(0);
    }
    void TearDown() override
    {
        scopeShutdown();
        EngineGl::TearDown();
    }
    static LayerState& L() { return layers[0]; }
    // The target, 2048 x 2048, read back as grey levels.
    static std::vector<unsigned char> target()
    {
        const int S = SCOPE_TARGET_SIZE;
        std::vector<unsigned char> px((size_t)S * S * 4);
        glBindTexture(GL_TEXTURE_2D, g_scopeFBOs[0].tex);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<unsigned char> grey((size_t)S * S);
        for (size_t i = 0; i < grey.size(); i++)
            grey[i] = px[4 * i];
        return grey;
    }
    static int at(const std::vector<unsigned char>& g, float x, float y)
    {
        const int S = SCOPE_TARGET_SIZE;
        const int ix = std::clamp((int)x, 0, S - 1), iy = std::clamp((int)y, 0, S - 1);
        return g[(size_t)iy * S + ix];
    }
};

} // namespace

TEST_F(ScopeGl, AnXYCircleDrawsARingAndPersistenceFadesTheLastFrame)
{
    renderToViewport(VW, VH);
    ASSERT_TRUE(g_scopeFBOs[0].valid);
    ASSERT_TRUE(g_scopePoints[0].valid);
    std::vector<unsigned char> g;
    // At the neutral view the -1..1 square spans 90 % of the target: the
    // circle at gain 0.9 has a radius of 0.9 * 0.45 of the width.
    ASSERT_GE(L().curveViewRadius, 1.0f);
    const float c = SCOPE_TARGET_SIZE / 2.0f, R = 0.45f * SCOPE_TARGET_SIZE * 0.9f;
    L().oscGain = 0.9f;
    renderToViewport(VW, VH);
    g = target();
    int lit = 0;
    for (int k = 0; k < 16; k++) {
        const float a = (float)k * 0.3927f;
        lit += at(g, c + R * std::cos(a), c + R * std::sin(a)) > 200;
        EXPECT_EQ(at(g, c + 0.8f * R * std::cos(a), c + 0.8f * R * std::sin(a)), 0) << "inside the ring, " << k;
        EXPECT_EQ(at(g, c + 1.1f * R * std::cos(a), c + 1.1f * R * std::sin(a)), 0) << "outside the ring, " << k;
    }
    EXPECT_EQ(lit, 16) << "the whole ring is lit";

    // Persistence 0.5: the next frame (a smaller circle) keeps the ring at
    // about half its brightness.
    L().oscPersistence = 0.5f;
    L().oscGain = 0.45f;
    renderToViewport(VW, VH);
    g = target();
    const int old = at(g, c + R, c), now = at(g, c + 0.5f * R, c);
    EXPECT_GT(now, 200);
    EXPECT_GT(old, 90);
    EXPECT_LT(old, 165);
    // Feedback mode clears every frame.
    L().oscPersistMode = 1;
    renderToViewport(VW, VH);
    g = target();
    EXPECT_EQ(at(g, c + R, c), 0);
    EXPECT_GT(at(g, c + 0.5f * R, c), 200);

    // Another type frees the target and the point buffer.
    L().type = 11;
    renderToViewport(VW, VH);
    EXPECT_FALSE(g_scopeFBOs[0].valid);
    EXPECT_EQ(g_scopeFBOs[0].tex, 0u);
    EXPECT_EQ(g_scopePoints[0].points, nullptr);
}

TEST_F(ScopeGl, AChosenFileDecodesWhileFramesGoOnAndThenPlays)
{
    TempDir dir;
    const std::string path = makeAudioFile(dir, "tone.flac", "aevalsrc=exprs=0.8*sin(2*PI*220*t)", 44100, 2.0, "-ac 1");
    ASSERT_FALSE(path.empty());
    L().oscSource = 2;
    L().oscMode = 0;
    L().oscLoop = 0;
    snprintf(L().oscFilePath, sizeof L().oscFilePath, "%s", path.c_str());
    L().oscLoadRequest = true;
    L().oscPlaying = true;
    renderToViewport(VW, VH);
    EXPECT_FALSE(L().oscLoadRequest);
    // Frames go on while the decoder works; the file arrives at a later frame.
    for (int k = 0; k < 2000 && !g_scopeFBOs[0].fileLoaded; k++) {
        scopeWaitLoads();
        renderToViewport(VW, VH);
    }
    ASSERT_TRUE(g_scopeFBOs[0].fileLoaded);
    EXPECT_NEAR(L().oscFileDuration, 2.0f, 0.05f);
    renderToViewport(VW, VH);
    const ScopePoints& p = g_scopePoints[0];
    ASSERT_TRUE(p.valid);
    float peak = 0;
    for (int i = 0; i < p.count; i++)
        peak = std::max(peak, std::fabs(p.points[2 * i + 1]));
    EXPECT_GT(peak, 0.4f) << "the tone is on the trace";
}
