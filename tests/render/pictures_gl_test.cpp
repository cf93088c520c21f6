// Pictures of the real tool files: every pattern type of the core families
// rendered at 256x160 and kept as PNG files under the build folder
// ("test-pictures/render"), with checks that each picture has content,
// differs from the other types and answers its parameters; every blend mode
// changes a two-layer composite; the post pass answers brightness, invert
// and feedback; a video layer shows a frame of a generated clip.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>
#include <cmath>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "engines/code_layer.h"
#include "engines/flame.h"
#include "input/video_fixtures.h"
#include "render/picture_tools.h"
#include "render/render_fixture.h"
#include "state/pattern_types.h"
#include "state/post_params.h"

using namespace render_test;

namespace {

class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_ = std::make_unique<RenderEnv>(PW, PH);
        ASSERT_TRUE(env_->ok());
        env_->tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
        reloadShaders();
        ASSERT_FALSE(shaderError) << shaderErrorMsg;
        ASSERT_NE(g_programs.mainProgram, 0u);
        post = g_defaultPost;
    }
    void TearDown() override
    {
        post = g_defaultPost;
        env_.reset();
    }

    void single(int type) { singleLayer(type); }

    Picture render(float t = 1.0f)
    {
        pausedTime = t;
        renderToViewport(PW, PH);
        return grab();
    }

    std::unique_ptr<RenderEnv> env_;
};

const int CORE_TYPES[] = {0, 10, 11, 12, 13, 14, 32, 20, 21, 22, 23, 24, 25, 40, 41, 42, 43};

// The scene clock of a running frame in the tests: 2.5 s after a start at 0.
// (A running frame takes its time from the clock, not from pausedTime.)
uint32_t runningClockMs() { return 2500; }

} // namespace

TEST_F(Pictures, EveryCoreTypeHasItsOwnAnsweringPicture)
{
    std::vector<Picture> pics;
    for (int type : CORE_TYPES) {
        single(type);
        Picture p = render();
        char name[64];
        snprintf(name, sizeof(name), "type_%02d", type);
        savePng(p, name);
        EXPECT_GT(spread(p), 0.03f) << "type " << type << " is flat";

        // Frequency changes it.
        float f = layers[0].freq;
        layers[0].freq = f * 1.7f + 0.5f;
        syncLayerToUBO(0);
        Picture pf = render();
        EXPECT_GT(difference(p, pf), 0.01f) << "type " << type << " ignores freq";
        layers[0].freq = f;

        // The palette changes it.
        int pal = layers[0].fractalPalette;
        layers[0].fractalPalette = pal == 19 ? 7 : 19;
        syncLayerToUBO(0);
        Picture pp = render();
        snprintf(name, sizeof(name), "type_%02d_palette", type);
        savePng(pp, name);
        EXPECT_GT(difference(p, pp), 0.01f) << "type " << type << " ignores the palette";
        layers[0].fractalPalette = pal;
        syncLayerToUBO(0);

        // And it moves.
        Picture later = render(2.5f);
        EXPECT_GT(difference(p, later), 0.002f) << "type " << type << " does not animate";
        pics.push_back(p);
    }
    for (size_t a = 0; a < pics.size(); a++)
        for (size_t b = a + 1; b < pics.size(); b++)
            EXPECT_GT(difference(pics[a], pics[b]), 0.01f)
                << "types " << CORE_TYPES[a] << " and " << CORE_TYPES[b] << " look alike";
}

TEST_F(Pictures, EveryBlendModeChangesATwoLayerComposite)
{
    single(11);
    layerCount = 2;
    layers[1].enabled = true;
    layers[1].type = 10;
    applyTypeDefaults(1);
    layers[1].fractalPalette = 9;
    syncLayerToUBO(1);
    layers[1].enabled = false;
    syncLayerToUBO(1);
    Picture bottom = render();
    layers[1].enabled = true;
    std::vector<Picture> comps;
    for (int m = 0; m < BLEND_MODE_COUNT; m++) {
        layers[1].blendMode = m;
        syncLayerToUBO(1);
        Picture c = render();
        char name[64];
        snprintf(name, sizeof(name), "blend_%02d_%s", m, BLEND_MODES[m]);
        savePng(c, name);
        EXPECT_GT(difference(bottom, c), 0.01f) << BLEND_MODES[m] << " leaves the bottom layer as it was";
        comps.push_back(c);
    }
    for (int m = 1; m < BLEND_MODE_COUNT; m++)
        EXPECT_GT(difference(comps[0], comps[m]), 0.005f) << BLEND_MODES[m] << " composites like Add";
}

TEST_F(Pictures, PostBrightnessInvertAndFeedback)
{
    single(11);
    Picture base = render();
    savePng(base, "post_base");

    post.brightness = 0.4f;
    Picture dim = render();
    savePng(dim, "post_brightness");
    EXPECT_GT(difference(base, dim), 0.02f);
    post = g_defaultPost;

    post.invert = 1.0f;
    Picture inv = render();
    savePng(inv, "post_invert");
    EXPECT_GT(difference(base, inv), 0.1f);
    post = g_defaultPost;

    // Feedback: a moving scene leaves a trail that the plain frame lacks.
    post.feedback = 0.8f;
    post.feedbackZoom = 0.05f;
    for (int k = 0; k < 8; k++)
        render(1.0f + 0.1f * k);
    Picture trail = render(1.8f);
    savePng(trail, "post_feedback");
    post = g_defaultPost;
    Picture plain = render(1.8f);
    EXPECT_GT(difference(trail, plain), 0.02f);
}

TEST_F(Pictures, CodeLayerTemplates)
{
    // Each template as a code layer over a radial layer (the Post template
    // works on that layer's picture).
    for (int k = 0; k < ST_TEMPLATE_COUNT; k++) {
        single(11);
        layerCount = 2;
        layers[0].enabled = ST_TEMPLATES[k].mode == ST_MODE_POST;
        syncLayerToUBO(0);
        Picture under = render();
        layers[1].enabled = true;
        layers[1].type = 50;
        applyTypeDefaults(1);
        stApplyTemplate(1, k);
        syncLayerToUBO(1);
        Picture p = render();
        ASSERT_TRUE(g_shadertoy[1].compiled) << ST_TEMPLATES[k].name << ": " << g_shadertoy[1].errorText;
        char name[64];
        snprintf(name, sizeof(name), "code_%d", k);
        savePng(p, name);
        EXPECT_GT(spread(p), 0.03f) << ST_TEMPLATES[k].name << " is flat";
        EXPECT_GT(difference(under, p), 0.02f) << ST_TEMPLATES[k].name << " leaves the frame as it was";
        EXPECT_GT(difference(p, render(2.5f)), 0.002f) << ST_TEMPLATES[k].name << " does not move";
    }
    stCleanupAll();
    stInitAll();
}

// ---- engine types: the line and point engines ------------------------------------
//
// Each engine type at its type defaults through the real render graph, kept
// as "engine_NN.png" and gathered into "engine_contact_sheet.png" (a 4-wide
// grid). Curve layers draw the points their slot received from a
// spirolattice generation, so the slot is a spirolattice for one frame first.

TEST_F(Pictures, EngineTypesDrawLivingPictures)
{
    // All the light in the flame's accumulation.
    auto accumulation = [] {
        std::vector<float> px((size_t)g_flameW * g_flameH * 4);
        glBindTexture(GL_TEXTURE_2D, g_texFlameAccum);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data());
        double sum = 0;
        for (float v : px)
            sum += v;
        return sum;
    };
    const int ENGINE_TYPES[] = {51, 70, 71, 93, 94, 95, 96, 98, 99, 27};
    std::vector<Picture> pics;
    for (int type : ENGINE_TYPES) {
        single(type);
        if (type == 51 || type == 70 || type == 71) {
            layers[0].type = 96;
            applyTypeDefaults(0);
            syncLayerToUBO(0);
            render();
            layers[0].type = type;
            applyTypeDefaults(0);
            layers[0].size = 0.8f;
            syncLayerToUBO(0);
        }
        Picture p = render();
        char name[64];
        snprintf(name, sizeof(name), "engine_%02d", type);
        savePng(p, name);
        EXPECT_GT(spread(p), 0.03f) << "type " << type << " is flat";
        // The engines turn and drift by the frame step while the animation
        // runs: a long running frame moves them. (A flame refines instead:
        // every running frame adds points to its accumulation.) The running
        // frame is at scene time 2.5 s by an injected clock: the program's
        // own clock would put it wherever the set-up left it, and the curve
        // layers come back to their picture at 1 s every few seconds.
        const float frame = lastFrameTime, start = startTime;
        lastFrameTime = 400.0f;
        startTime = 0.0f;
        sceneSetClock(runningClockMs);
        paused = 0;
        const double before = type == 27 ? accumulation() : 0.0;
        Picture later = render(2.5f);
        paused = 1;
        sceneSetClock(nullptr);
        startTime = start;
        lastFrameTime = frame;
        if (type == 27)
            EXPECT_NE(accumulation(), before) << "the flame does not grow";
        else
            EXPECT_GT(difference(p, later), 0.002f) << "type " << type << " does not move";
        pics.push_back(p);
    }
    for (size_t a = 0; a < pics.size(); a++)
        for (size_t b = a + 1; b < pics.size(); b++)
            EXPECT_GT(difference(pics[a], pics[b]), 0.005f)
                << "types " << ENGINE_TYPES[a] << " and " << ENGINE_TYPES[b] << " look alike";
    std::vector<std::string> labels;
    for (int type : ENGINE_TYPES)
        labels.push_back(std::to_string(type));
    saveContactSheet(pics, labels, "engine_contact_sheet");
}

TEST_F(Pictures, AVideoLayerShowsItsClip)
{
    TempDir dir;
    std::string clip = makeClip(dir, "bars.mp4",
                                "-f lavfi -i testsrc2=s=160x100:r=10:d=1 -c:v libx264 -preset ultrafast");
    ASSERT_FALSE(clip.empty());
    single(33);
    Picture empty = render();
    videoSystemInit();
    ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
    EXPECT_FLOAT_EQ(layerUBOs[0].s[219].f, 1.6f) << "the clip's aspect";
    // The render pulls the frame in (the first one at once, whenever the
    // decode thread has it).
    ASSERT_TRUE(untilDecoded(0, [&] {
        render();
        return videoGetTexture(0) != 0;
    }));
    videoPause(0);
    render();
    Picture p = render();
    savePng(p, "type_33");
    EXPECT_GT(spread(p), 0.05f) << "the clip's colour bars";
    EXPECT_GT(difference(p, empty), 0.05f);

    // The chroma key on red takes the red bar out.
    auto meanRed = [](const Picture& q) {
        double r = 0;
        for (size_t k = 0; k < q.rgb.size(); k += 3)
            r += q.rgb[k];
        return r / (q.rgb.size() / 3);
    };
    layers[0].videoChromaOn = true;
    layers[0].videoChromaR = 1.0f;
    layers[0].videoChromaG = layers[0].videoChromaB = 0.0f;
    layers[0].videoChromaRange = 0.3f;
    syncLayerToUBO(0);
    Picture keyed = render();
    savePng(keyed, "type_33_chroma");
    EXPECT_LT(meanRed(keyed), meanRed(p) - 0.05);

    // Soft is the key's edge width: wider takes more of the colours near
    // the key out, 0 keys a hard edge. Its default (0.1) is the edge above.
    EXPECT_FLOAT_EQ(layers[0].videoChromaSoft, 0.1f);
    layers[0].videoChromaSoft = 0.8f;
    syncLayerToUBO(0);
    Picture wide = render();
    savePng(wide, "type_33_chroma_soft");
    EXPECT_GT(difference(wide, keyed), 0.01f);
    EXPECT_LT(meanLuma(wide), meanLuma(keyed) - 0.02f);
    layers[0].videoChromaSoft = 0.0f;
    syncLayerToUBO(0);
    Picture hard = render();
    EXPECT_EQ(nonFinitePixels(hard), 0);
    EXPECT_GT(meanLuma(hard), meanLuma(keyed));
    videoSystemShutdown();
}
