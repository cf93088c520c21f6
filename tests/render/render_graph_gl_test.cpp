/*
 * Draws small frames into a real GL context and checks what the render graph leaves behind:
 * pixels, texture sizes, uniform block slots, pass timings and log lines. A test builds a
 * RenderEnv, usually loads the mini tool set and reloads the shaders, then edits the global
 * layers, syncs them to their blocks and calls renderToViewport before reading results back. The
 * last test needs only a bare context. Layers, post settings and view values are globals shared by
 * the tests, so values that RenderEnv doesn't reset are mostly put back by the test that changed
 * them.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engines/code_layer.h"
#include "engines/curves.h"
#include "engines/flame.h"
#include "engines/msdf_text.h"
#include "engines/scope.h"
#include "input/audio.h"
#include "render/post.h"
#include "render/render_fixture.h"
#include "state/post_params.h"
#include "render/palette_textures.h"
#include "state/waveform_editor.h"
#include "support/log_capture.h"

using namespace render_test;

namespace {

// Asks GL for the size of level 0, so the tests compare the real allocation and not the renderer's
// own bookkeeping. It leaves no 2D texture bound on the active unit.
void texSize(GLuint tex, int* w, int* h)
{
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Makes a single white texel, enough for a layer to count as having a texture. The caller owns the
// name and must delete it while the context lives.
GLuint smallTexture()
{
    GLuint t = 0;
    unsigned char px[4] = {255, 255, 255, 255};
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

} // namespace

TEST(RenderGraph, TargetsFollowTheViewportWithTheThreePixelRule)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    // frameCount runs on from earlier tests, so the check is relative: one call adds exactly one.
    int frames = frameCount;
    resolutionMultiplier = 1;
    renderToViewport(64, 40);
    ASSERT_NE(g_renderTargets.texViewport, 0u);
    EXPECT_EQ(frameCount, frames + 1);
    int w = 0, h = 0;
    texSize(g_renderTargets.texViewport, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(g_renderTargets.texFluidVA, 0u) << "the fluid's grids come with the fluid";

    // Without any program the viewport shows the cleared target.
    float px[4] = {1, 1, 1, 1};
    glClearColor(0, 0, 0, 1);
    renderToViewport(64, 40);
    // px starts at 1, so a read that writes nothing can't pass for the cleared black.
    viewportPixel(10, 10, px);
    EXPECT_EQ(px[0], 0.0f);

    GLuint first = g_renderTargets.texViewport;
    renderToViewport(66, 41); // under 3 pixels: kept, but the render size follows
    EXPECT_EQ(g_renderTargets.texViewport, first);
    EXPECT_EQ(currentRenderWidth, 66);
    // The frame before was 66 wide, only 1 pixel away. The target is re-made because the distance
    // counts from 64, the width it was last made with: 67 - 64 = 3.
    renderToViewport(67, 41); // 3 pixels from the last re-make
    // The new name isn't compared with the old one, because GL may hand out a deleted name again;
    // the width of 67 below is the proof of the re-make.
    EXPECT_NE(g_renderTargets.texViewport, 0u);
    texSize(g_renderTargets.texViewport, &w, &h);
    EXPECT_EQ(w, 67);
    // The multiplier scales both sides of the target: 67 x 41 becomes 134 x 82.
    resolutionMultiplier = 2;
    renderToViewport(67, 41);
    texSize(g_renderTargets.texViewport, &w, &h);
    EXPECT_EQ(w, 134);
    EXPECT_EQ(h, 82);
    EXPECT_EQ(currentRenderWidth, 134);
    resolutionMultiplier = 1;
}

// A frame runs its passes in order and times each; the "frame" channel's
// debug line (off unless asked for) names the passes that ran.
TEST(RenderGraph, AFrameTimesItsPassesAndLogsThemWhenAsked)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    // One bit per pass, bit p standing for pass p, as in passesRun.
    const unsigned all = (1u << RENDER_PASS_COUNT) - 1;
    const unsigned drawing = (1u << RENDER_PASS_MAIN) | (1u << RENDER_PASS_SIMULATION) | (1u << RENDER_PASS_PATTERNS);
    const unsigned held = 1u << RENDER_PASS_HELD;
    // The run without programs has to come first: once reloadShaders has succeeded, the programs
    // stay for the rest of this environment.
    for (const bool programs : {false, true}) {
        SCOPED_TRACE(programs ? "with programs" : "without programs");
        if (programs) {
            writeMiniTools(env.tools);
            reloadShaders();
            ASSERT_FALSE(shaderError);
        }
        {
            LogCapture quiet;
            renderToViewport(32, 20);
            EXPECT_EQ(quiet.count("[frame]"), 0);
        }
        LogCapture log("frame");
        // Taken before the call, since the log line carries the count the frame started with and
        // rendering raises it by one.
        const int number = frameCount;
        renderToViewport(32, 20);
        // Without a main program the frame only clears: no pattern passes.
        const unsigned ran = programs ? all & ~held : all & ~held & ~drawing;
        EXPECT_EQ(g_renderStats.passesRun, ran);
        float sum = 0.0f;
        for (int p = 0; p < RENDER_PASS_COUNT; p++) {
            EXPECT_GE(g_renderStats.passMs[p], 0.0f) << RENDER_PASS_NAMES[p];
            if (!((ran >> p) & 1)) {
                // A skipped pass must report exactly zero, not a time left from an earlier frame.
                EXPECT_EQ(g_renderStats.passMs[p], 0.0f) << RENDER_PASS_NAMES[p];
            }
            sum += g_renderStats.passMs[p];
        }
        EXPECT_NEAR(g_renderStats.passTotalMs, sum, 1e-3f);
        ASSERT_EQ(log.count("[frame] "), 1) << log.text();
        const std::string line = log.text();
        // rfind from position 0 is a starts-with test; the colon keeps frame 1 from matching frame
        // 12.
        EXPECT_EQ(line.rfind("[frame] " + std::to_string(number) + ":", 0), 0u) << line;
        for (int p = 0; p < RENDER_PASS_COUNT; p++)
            EXPECT_EQ(line.find(std::string(" ") + RENDER_PASS_NAMES[p] + " ") != std::string::npos, (ran >> p) & 1)
                << RENDER_PASS_NAMES[p] << ": " << line;
    }
}

// The mini blend simply adds, so the sum shows whether each batch kept what came before: red .5 +
// .5 = 1 from main and polar, green .5 + .5 = 1 from frac and polar, blue .5 from fx alone.
TEST(RenderGraph, FourBatchesAccumulateIntoTheMainTarget)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    ASSERT_FALSE(shaderError);
    // frac (0, .5, 0), main (.5, 0, 0), fx (0, 0, .5), polar (.5, .5, 0):
    // every batch adds its colour over the accumulation of the previous ones.
    const int types[4] = {20, 11, 40, 64};
    layerCount = 4;
    for (int i = 0; i < 4; i++) {
        layers[i].enabled = true;
        layers[i].type = types[i];
        syncLayerToUBO(i);
    }
    glClearColor(0, 0, 0, 1);
    renderToViewport(48, 30);
    EXPECT_TRUE(g_renderStats.batched);
    EXPECT_EQ(g_renderStats.batches, 4);
    float px[4];
    viewportPixel(3, 3, px);
    EXPECT_NEAR(px[0], 1.0f, 0.01f);
    EXPECT_NEAR(px[1], 1.0f, 0.01f);
    EXPECT_NEAR(px[2], 0.5f, 0.01f);

    // Solo on the fx layer: only its colour remains.
    soloLayer = 2;
    // The mini template draws a layer only if slot 1 of its block is above 0.5, so the blocks are
    // synced again after soloLayer changes.
    for (int i = 0; i < 4; i++)
        syncLayerToUBO(i);
    renderToViewport(48, 30);
    viewportPixel(3, 3, px);
    // Red is the telling channel: it falls from 1 to 0 without main and polar, while blue is .5
    // either way.
    EXPECT_NEAR(px[0], 0.0f, 0.01f);
    EXPECT_NEAR(px[2], 0.5f, 0.01f);
    soloLayer = -1;

    // Brightness reaches the post program.
    for (int i = 0; i < 4; i++)
        syncLayerToUBO(i);
    post.brightness = 0.5f;
    renderToViewport(48, 30);
    viewportPixel(3, 3, px);
    // Green was 1.0 with all four layers, so half brightness gives 0.5.
    EXPECT_NEAR(px[1], 0.5f, 0.01f);
    post = g_defaultPost;
}

TEST(RenderGraph, MediaAndSkinSlotsAndFeedbackCopy)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    GLuint tex = smallTexture();
    layerCount = 7;
    layers[0].type = 31; // a text layer without its texture
    // Without a texture this layer must take no unit; otherwise the first image would get index 1
    // instead of 0.
    layers[0].textTexture = 0;
    for (int i = 1; i < 6; i++) {
        layers[i].type = 30;
        layers[i].imageTexture = tex;
    }
    layers[6].type = 11;
    layers[6].skinTexture = tex;
    for (int i = 0; i < 7; i++)
        syncLayerToUBO(i);
    renderToViewport(32, 20);
    EXPECT_EQ(layerUBOs[0].s[149].i, -1);
    // Slot 149 holds the media unit index, handed out in layer order: layers 1 to 4 get 0 to 3.
    for (int i = 1; i < 5; i++)
        EXPECT_EQ(layerUBOs[i].s[149].i, i - 1);
    EXPECT_EQ(layerUBOs[5].s[149].i, -1); // the fifth image finds no unit
    // Skins are counted apart from media: this layer gets index 0 in slot 154 although the images
    // have used up their four units.
    EXPECT_EQ(layerUBOs[6].s[154].i, 0);
    EXPECT_EQ(layerUBOs[1].s[154].i, -1);
    // The patched blocks reached the buffer.
    int onGpu = 99;
    glBindBuffer(GL_UNIFORM_BUFFER, layerUBO);
    // Byte offset of slot 149 in layer 1's block, at 4 bytes a slot. The expected 0 differs from
    // the starting 99, so a failed read shows.
    glGetBufferSubData(GL_UNIFORM_BUFFER, 4 * LAYER_BLOCK_SLOTS + 4 * 149, 4, &onGpu);
    EXPECT_EQ(onGpu, 0);

    // Feedback: the copy flips currentPrev only while a source is active.
    int prev = g_renderTargets.currentPrev;
    renderToViewport(32, 20);
    EXPECT_EQ(g_renderTargets.currentPrev, prev);
    post.feedback = 0.5f;
    renderToViewport(32, 20);
    EXPECT_EQ(g_renderTargets.currentPrev, 1 - prev);
    // ... and the previous frame is this frame's output.
    std::vector<float> out(32 * 20 * 4), kept(32 * 20 * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
    glReadPixels(0, 0, 32, 20, GL_RGBA, GL_FLOAT, out.data());
    // After the flip, currentPrev names the target just written, so this reads the fresh copy.
    // Exact equality is fair because the pixels are copied, not drawn anew.
    glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboPrev[g_renderTargets.currentPrev]);
    glReadPixels(0, 0, 32, 20, GL_RGBA, GL_FLOAT, kept.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(out, kept);
    EXPECT_NE(*std::max_element(out.begin(), out.end()), 0.0f);
    post = g_defaultPost;
    // Five images and one skin share this one texture, so the layers let go of its name before it
    // is deleted.
    for (int i = 0; i < 7; i++) {
        layers[i].imageTexture = 0;
        layers[i].skinTexture = 0;
    }
    glDeleteTextures(1, &tex);
}

TEST(RenderGraph, DeepZoomOrbitFollowsTheMandelbrotLayer)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    layers[0].type = 20;
    layers[0].freq = 1.0f;
    layers[0].iter = 200;
    syncLayerToUBO(0);
    useDoubleSingle = true;
    // Set after RenderEnv is built, because its constructor puts the centre back to 0.
    centerX = -0.75;
    centerY = 0.1;
    // Cleared so that a length above zero can only come from the frame below.
    orbitLength = 0;
    renderToViewport(32, 20);
    EXPECT_GT(orbitLength, 0);
    ASSERT_NE(texOrbit, 0u);
    EXPECT_DOUBLE_EQ(orbitCenterX, -0.75);
    int w = 0, h = 0;
    texSize(texOrbit, &w, &h);
    // The orbit texture is one texel wide per orbit entry.
    EXPECT_EQ(w, orbitLength);

    // No Mandelbrot layer: the orbit stays as it was.
    int kept = orbitLength;
    layers[0].type = 11;
    syncLayerToUBO(0);
    renderToViewport(32, 20);
    EXPECT_EQ(orbitLength, kept);
    centerX = centerY = 0.0;
}

TEST(RenderGraph, SpectrumAndWaveformTextures)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    // The frame only refreshes this texture, so it is made first; the dirty flag then asks for
    // layer 0's samples to be uploaded.
    buildCustomWaveformTexture();
    layers[0].traceShape = 99;
    layers[0].customWaveformDirty = true;
    for (int k = 0; k < 256; k++)
        layers[0].customWaveform[k] = k < 128 ? -1.0f : 1.0f;
    g_audio.sourceMode = 0;
    renderToViewport(32, 20);
    ASSERT_NE(texAudioSpectrum, 0u);
    unsigned char bytes[512] = {};
    // GL pads rows to 4 bytes by default; 1 packs them tightly, so the byte index equals the texel
    // index.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texCustomWaveform);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, bytes);
    // Samples from -1 to 1 map to bytes 0 to 255: entry 0 lies in the low half, entry 200 in the
    // high half.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[200], 255);
    glBindTexture(GL_TEXTURE_2D, texAudioSpectrum);
    // Filled with 7 so that the zero checked below must come from the texture.
    memset(bytes, 7, sizeof(bytes));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, bytes);
    EXPECT_EQ(bytes[100], 0); // no source: still the initial zeros
    glDeleteTextures(1, &texCustomWaveform);
    // Zeroed so that no later context takes the deleted name for a live texture.
    texCustomWaveform = 0;
}

// Uses a bare context instead of RenderEnv, so no GL setup or shader load comes first. Apart from
// the final check, the test passes by getting through the calls, which must cope with handles that
// were never made.
TEST(RenderGraph, ShutdownStepsAreSafeWithNothingCreated)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    stCleanupAll();
    flameCleanup();
    curvesShutdown();
    scopeShutdown();
    msdfShutdownAtlases();
    renderGraphShutdown();
    renderGraphShutdown(); // twice is harmless
    EXPECT_EQ(g_renderTargets.texViewport, 0u);
}
