// Code layers with GL, drawn by the code host's child: the templates
// compile and draw, broken code shows its markers and waits for an edit,
// code that needs its constants still compiles, parameters reach the
// shader, zoom and flip map the picture, and in the frame a Post layer
// replaces the composite (the later of two wins) while a Signal layer
// appears in the pattern pass at its place. A layer's image reaches its
// code whole, with its mip levels. New code is tried beside the frames,
// which keep the previous program and go on drawing meanwhile; a Post
// layer whose host ended is left out of the frame until its program is
// back; one child serves every text, and layers of one text share its try.
// Code whose cost grows once it runs (by the time, the frame count, a
// parameter, the window) is switched off with its reason while every frame
// goes on.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SDL_image.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "core/toast.h"
#include "engines/code_host.h"
#include "engines/code_layer.h"
#include "engines/code_layer_bombs.h"
#include "engines/code_layer_probe.h"
#include "engines/images.h"
#include "render/render_fixture.h"
#include "engines/texture_units.h"
#include "state/post_params.h"
#include "support/log_capture.h"
#include "support/runaway_guard.h"
#include "support/temp_dir.h"

using namespace render_test;

namespace {

constexpr int W = 96, H = 64;

struct Pixels {
    std::vector<float> rgba;
    const float* at(int x, int y) const { return &rgba[((size_t)y * W + x) * 4]; }
};

Pixels readTexture(GLuint tex)
{
    Pixels p;
    p.rgba.resize((size_t)W * H * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, p.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return p;
}

Pixels readViewport()
{
    Pixels p;
    p.rgba.resize((size_t)W * H * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_FLOAT, p.rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return p;
}

// Standard deviation of the luminance.
float spread(const Pixels& p)
{
    double s = 0, s2 = 0;
    const int n = W * H;
    for (int k = 0; k < n; k++) {
        const float* c = &p.rgba[(size_t)k * 4];
        double l = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
        s += l;
        s2 += l * l;
    }
    double m = s / n;
    return (float)std::sqrt(std::max(0.0, s2 / n - m * m));
}

float difference(const Pixels& a, const Pixels& b)
{
    double d = 0;
    for (size_t k = 0; k < a.rgba.size(); k++)
        d += std::fabs(a.rgba[k] - b.rgba[k]);
    return (float)(d / a.rgba.size());
}

// A shader whose colour is its own pixel position: red = x, green = y.
const char* POSITION_SHADER = "void mainImage(out vec4 c, in vec2 f) { c = vec4(f / iResolution.xy, 0.0, 1.0); }\n";

std::string solid(const char* rgb)
{
    return std::string("void mainImage(out vec4 c, in vec2 f) { c = vec4(") + rgb + ", 1.0); }\n";
}

class CodeLayerGl : public ::testing::Test {
protected:
    static std::unique_ptr<RenderEnv> env;

    static void SetUpTestSuite()
    {
        env = std::make_unique<RenderEnv>(W, H);
        if (!env->ok())
            return;
        writeMiniTools(env->tools);
        reloadShaders();
    }
    static void TearDownTestSuite()
    {
        if (env && env->ok())
            stCleanupAll();
        env.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(env->ok());
        stCleanupAll();
        stInitAll();
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        post = g_defaultPost;
        layerCount = 1;
        // The runaway limit off (a try draws nothing to judge), unless a test
        // about it sets one; each compile and each frame waits for the host
        // (however slow the machine), unless a test says otherwise.
        m_savedLimit = g_stRunawaySeconds;
        g_stRunawaySeconds = 0.0f;
        m_savedBackground = g_stBackgroundCompile;
        g_stBackgroundCompile = false;
        m_savedWait = g_stPictureWaitMs;
        g_stPictureWaitMs = runawayGuardSeconds(RUNAWAY_GUARD_SECONDS) * 1000;
    }
    void TearDown() override
    {
        g_stRunawaySeconds = m_savedLimit;
        g_stBackgroundCompile = m_savedBackground;
        g_stPictureWaitMs = m_savedWait;
        g_stProbeClock = nullptr;
    }
    float m_savedLimit = 1.0f;
    bool m_savedBackground = true;
    int m_savedWait = ST_PICTURE_WAIT_MS;
    // Layer i becomes an enabled code layer with this code and mode.
    void codeLayer(int i, const std::string& code, int mode = ST_MODE_SIGNAL)
    {
        layers[i].enabled = true;
        layers[i].type = 50;
        syncLayerToUBO(i);
        stSetCode(i, code);
        g_shadertoy[i].shaderMode = mode;
        if (layerCount <= i)
            layerCount = i + 1;
    }
    Pixels preRender(int layer, float t = 1.0f)
    {
        stPreRender(W, H, t, 1.0f / 60.0f, 1);
        return readTexture(g_shadertoy[layer].tex);
    }
};

std::unique_ptr<RenderEnv> CodeLayerGl::env;

} // namespace

TEST_F(CodeLayerGl, EveryTemplateCompilesAndDrawsAMovingPicture)
{
    for (int k = 0; k < ST_TEMPLATE_COUNT; k++) {
        layers[0].enabled = true;
        layers[0].type = 50;
        stApplyTemplate(0, k);
        ShadertoyData& d = g_shadertoy[0];
        EXPECT_EQ(d.shaderMode, ST_TEMPLATES[k].mode);
        EXPECT_STREQ(d.shaderName, ST_TEMPLATES[k].name);
        if (d.shaderMode == ST_MODE_POST) {
            stCompileLayer(0);
            EXPECT_TRUE(d.compiled) << ST_TEMPLATES[k].name << ": " << d.errorText;
            continue;
        }
        Pixels a = preRender(0, 1.0f);
        ASSERT_TRUE(d.compiled) << ST_TEMPLATES[k].name << ": " << d.errorText;
        EXPECT_EQ(g_stPreRenderCount, 1);
        EXPECT_GT(spread(a), 0.03f) << ST_TEMPLATES[k].name << " is flat";
        Pixels b = preRender(0, 2.0f);
        EXPECT_GT(difference(a, b), 0.005f) << ST_TEMPLATES[k].name << " does not move";
    }
}

TEST_F(CodeLayerGl, BrokenCodeShowsItsLineAndWaitsForAnEdit)
{
    codeLayer(0, solid("1.0, 0.0, 0.0"));
    preRender(0);
    ASSERT_TRUE(g_shadertoy[0].compiled);
    const uint64_t good = g_shadertoy[0].program;

    stSetCode(0, "void mainImage(out vec4 c, in vec2 f) {\n"
                 "    vec3 x = vec3(1.0);\n"
                 "    c = vec4(y, 1.0);\n"
                 "}\n");
    const int before = g_stCompileCount;
    for (int k = 0; k < 5; k++)
        stPreRender(W, H, 1.0f, 0.016f, k);
    ShadertoyData& d = g_shadertoy[0];
    EXPECT_EQ(g_stCompileCount, before + 1) << "a broken layer is compiled once per change, not every frame";
    EXPECT_FALSE(d.compiled);
    EXPECT_EQ(g_stPreRenderCount, 0) << "a broken layer is not drawn";
    EXPECT_EQ(d.program, good) << "the last good program is kept";
    EXPECT_EQ(std::string(d.errorText).rfind("Fragment: ", 0), 0u) << d.errorText;
    std::map<int, std::string> markers, common;
    stParseErrorMarkers(d.errorText, &markers, &common);
    ASSERT_EQ(markers.count(3), 1u) << "the marker is on the performer's line 3: " << d.errorText;
    EXPECT_TRUE(common.empty());

    // An error in the common code marks the common code's own line.
    stSetCommonCode(0, "float helper() {\n  return nope;\n}\n");
    stSetCode(0, solid("0.0, 1.0, 0.0"));
    stPreRender(W, H, 1.0f, 0.016f, 0);
    markers.clear();
    stParseErrorMarkers(d.errorText, &markers, &common);
    EXPECT_TRUE(markers.empty());
    EXPECT_EQ(common.count(2), 1u) << d.errorText;

    // The edit compiles once and draws again.
    stSetCommonCode(0, "");
    Pixels p = preRender(0);
    EXPECT_EQ(g_stCompileCount, before + 3);
    EXPECT_TRUE(d.compiled);
    EXPECT_NEAR(p.at(10, 10)[1], 1.0f, 1e-3f);
    EXPECT_EQ(d.errorText[0], '\0');

    // Empty code and code without mainImage fail without a GL compile.
    for (const char* bad : {"", "void main() {}"}) {
        stSetCode(0, bad);
        stPreRender(W, H, 1.0f, 0.016f, 0);
        EXPECT_FALSE(d.compiled);
        EXPECT_STREQ(d.errorText, bad[0] ? "No mainImage function found" : "No shader code");
    }

    // Common code past the budget is refused once, with a toast and a
    // marker on its line, and never compiled.
    std::string bomb = "#define B0 1.0\n";
    for (int k = 1; k <= 24; k++)
        bomb += "#define B" + std::to_string(k) + " B" + std::to_string(k - 1) + " B" + std::to_string(k - 1) + "\n";
    stSetCode(0, solid("0.0, 0.0, 1.0"));
    stSetCommonCode(0, bomb + "float b() { return B24; }\n");
    ToastClear();
    const int refusedFrom = g_stCompileCount;
    for (int k = 0; k < 5; k++)
        stPreRender(W, H, 1.0f, 0.016f, k);
    EXPECT_EQ(g_stCompileCount, refusedFrom + 1);
    EXPECT_FALSE(d.compiled);
    EXPECT_EQ(g_stPreRenderCount, 0);
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_NE(std::strstr(g_toasts[0].text, "refused: macro B18 expands to more than 131072 tokens (common "
                                            "code, line 19)"),
              nullptr)
        << g_toasts[0].text;
    markers.clear();
    common.clear();
    stParseErrorMarkers(d.errorText, &markers, &common);
    EXPECT_TRUE(markers.empty());
    EXPECT_EQ(common.count(19), 1u) << d.errorText;
    stSetCommonCode(0, "");

    // So is an array the driver's code generation would run out of memory
    // on (it ended the process).
    stSetCode(0, "void mainImage(out vec4 c, in vec2 f) {\n  float a[100000];\n"
                 "  a[int(f.x)] = f.y;\n  c = vec4(a[int(f.y)], 0.0, 0.0, 1.0);\n}\n");
    ToastClear();
    const int arrayFrom = g_stCompileCount;
    for (int k = 0; k < 3; k++)
        stPreRender(W, H, 1.0f, 0.016f, k);
    EXPECT_EQ(g_stCompileCount, arrayFrom + 1);
    EXPECT_FALSE(d.compiled);
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_NE(std::strstr(g_toasts[0].text, "refused: array a holds more than 4096 values (code, line 2)"), nullptr)
        << g_toasts[0].text;
    markers.clear();
    stParseErrorMarkers(d.errorText, &markers, &common);
    EXPECT_EQ(markers.count(2), 1u) << d.errorText;
    ToastClear();
}

TEST_F(CodeLayerGl, AFragmentErrorPrintsTheDriversWholeLogAndTheEditorItsStart)
{
    // Forty errors: a log of well over 900 characters.
    std::string code = "void mainImage(out vec4 c, in vec2 f) {\n";
    for (int k = 0; k < 40; k++)
        code += "    c.x += undeclared" + std::to_string(k) + ";\n";
    codeLayer(0, code + "}\n");
    LogCapture log;
    preRender(0);
    const ShadertoyData& d = g_shadertoy[0];
    ASSERT_FALSE(d.compiled);
    ASSERT_EQ(std::string(d.errorText).rfind("Fragment: ", 0), 0u) << d.errorText;
    EXPECT_EQ(std::strlen(d.errorText), 10u + 900u) << "the editor shows the start";
    const std::string text = log.text();
    const std::string said = "[Shadertoy 0] Compile error: ";
    const size_t at = text.find(said);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string logged = text.substr(at + said.size());
    EXPECT_EQ(logged.rfind(std::string(d.errorText + 10, 900), 0), 0u) << "the driver's log, as it stands";
    EXPECT_NE(logged.find("undeclared39"), std::string::npos) << "the whole of it";

    // A failure of the link says its reason in the editor only.
    LogCapture linkLog;
    stSetCode(0, "float missing(float x);\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(missing(f.x)); }\n");
    preRender(0);
    ASSERT_FALSE(d.compiled);
    EXPECT_EQ(std::string(d.errorText).rfind("Link: ", 0), 0u) << d.errorText;
    EXPECT_FALSE(linkLog.has("Compile error")) << linkLog.text();
}

TEST_F(CodeLayerGl, ParametersDriveTheShaderAndConstantsThatMustStayDo)
{
    codeLayer(0, "#define BRIGHT 0.25\n"
                 "const int steps = 3;\n"
                 "void mainImage(out vec4 c, in vec2 f) {\n"
                 "    float v = 0.0;\n"
                 "    for (int i = 0; i < steps; i++) v += BRIGHT / 3.0;\n"
                 "    c = vec4(v, 0.0, 0.0, 1.0);\n"
                 "}\n");
    Pixels p = preRender(0);
    ShadertoyData& d = g_shadertoy[0];
    ASSERT_TRUE(d.compiled) << d.errorText;
    ASSERT_EQ(d.paramCount, 1) << "the loop's const int stays a constant";
    EXPECT_STREQ(d.params[0].name, "BRIGHT");
    EXPECT_NEAR(p.at(5, 5)[0], 0.25f, 1e-3f);
    d.params[0].value = 0.75f;
    p = preRender(0);
    EXPECT_NEAR(p.at(5, 5)[0], 0.75f, 1e-3f) << "the slider's value reaches the shader";

    // Valid code that needs its constants compiles: array sizes, preprocessor
    // conditions, and (caught by the second try) a texel offset.
    const char* valid[] = {
        "const int N = 4;\nfloat w[N];\n#define AA 2\n"
        "void mainImage(out vec4 c, in vec2 f) {\n#if AA > 1\n  w[0] = 0.5;\n#endif\n  c = vec4(w[0]);\n}\n",
        "#define OFF 1\nvoid mainImage(out vec4 c, in vec2 f) {\n"
        "  c = textureOffset(iChannel0, f / iResolution.xy, ivec2(OFF, 0));\n}\n",
    };
    for (const char* code : valid) {
        stSetCode(0, code);
        preRender(0);
        EXPECT_TRUE(d.compiled) << code << "\n" << d.errorText;
        EXPECT_EQ(d.paramCount, 0);
    }
}

TEST_F(CodeLayerGl, ZoomAndFlipMapThePicture)
{
    codeLayer(0, POSITION_SHADER);
    Pixels plain = preRender(0);
    layers[0].stVFlip = 1.0f;
    Pixels flipped = preRender(0);
    for (int y : {3, 20, 50})
        EXPECT_NEAR(flipped.at(30, y)[1], plain.at(30, H - 1 - y)[1], 0.02f) << "row " << y;
    EXPECT_NEAR(flipped.at(30, 3)[0], plain.at(30, 3)[0], 1e-3f);

    layers[0].stVFlip = 0.0f;
    layers[0].stZoom = 2.0f;
    Pixels zoomed = preRender(0);
    EXPECT_NEAR(zoomed.at(W / 2, H / 2)[0], plain.at(W / 2, H / 2)[0], 0.02f) << "the centre stays";
    // x = 3/4 of the width shows what x = 5/8 showed.
    EXPECT_NEAR(zoomed.at(W * 3 / 4, 10)[0], plain.at(W * 5 / 8, 10)[0], 0.02f);
    layers[0].stZoom = 1.0f;

    // A render-size change makes the target anew before drawing.
    stPreRender(W / 2, H / 2, 1.0f, 0.016f, 0);
    EXPECT_EQ(g_shadertoy[0].width, W / 2);
    EXPECT_EQ(g_shadertoy[0].height, H / 2);
}

TEST_F(CodeLayerGl, PostLayersReplaceTheCompositeAndTheLaterOneWins)
{
    // The mini tool set paints every enabled layer in a known colour; the
    // post pass passes the frame through.
    layerCount = 2;
    layers[0].enabled = true;
    syncLayerToUBO(0);
    codeLayer(1, ST_TEMPLATES[3].code, ST_MODE_SIGNAL); // Chromatic Blur, not yet as Post
    renderToViewport(W, H);
    Pixels plain = readViewport();
    EXPECT_EQ(g_stPostLayer, -1);

    g_shadertoy[1].shaderMode = ST_MODE_POST;
    renderToViewport(W, H);
    EXPECT_EQ(g_stPostLayer, 1);
    Pixels blurred = readViewport();
    EXPECT_LT(blurred.at(1, 1)[0], plain.at(1, 1)[0] * 0.5f) << "the vignette darkens the corners";
    EXPECT_NEAR(blurred.at(W / 2, H / 2)[0], plain.at(W / 2, H / 2)[0], 0.05f);

    codeLayer(1, solid("1.0, 0.0, 0.0"), ST_MODE_POST);
    codeLayer(2, solid("0.0, 0.0, 1.0"), ST_MODE_POST);
    renderToViewport(W, H);
    Pixels two = readViewport();
    EXPECT_EQ(g_stPostLayer, 2);
    EXPECT_NEAR(two.at(40, 30)[2], 1.0f, 1e-3f);
    EXPECT_NEAR(two.at(40, 30)[0], 0.0f, 1e-3f) << "only the later Post layer runs";

    // Switched to Signal, it is pre-rendered and stops replacing the frame.
    g_shadertoy[2].shaderMode = ST_MODE_SIGNAL;
    layers[1].enabled = false;
    syncLayerToUBO(1);
    renderToViewport(W, H);
    EXPECT_EQ(g_stPostLayer, -1);
    EXPECT_EQ(g_stPreRenderCount, 1);
    EXPECT_EQ(layerUBOs[2].s[0].f, 50.0f) << "the marker of the first pre-rendered code layer";
    EXPECT_EQ(layerUBOs[2].s[149].i, 0);
    EXPECT_EQ(layerUBOs[1].s[149].i, -1) << "a code layer that did not render is marked so";
}

TEST_F(CodeLayerGl, ASignalLayerShowsInThePatternPassAtItsPlace)
{
    // The real tool files: the pattern pass samples the pre-rendered texture.
    env->tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
    reloadShaders();
    ASSERT_FALSE(shaderError) << shaderErrorMsg;

    // Below: a grey pattern layer; above it: a code layer red on the left
    // half, blue on the right.
    layerCount = 2;
    layers[0].enabled = true;
    layers[0].type = 11;
    applyTypeDefaults(0);
    syncLayerToUBO(0);
    renderToViewport(W, H);
    Pixels below = readViewport();
    codeLayer(1, "void mainImage(out vec4 c, in vec2 f) {\n"
                 "    c = f.x < 0.5 * iResolution.x ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0);\n"
                 "}\n");
    layers[1].blendMode = 2; // Replace
    syncLayerToUBO(1);
    renderToViewport(W, H);
    Pixels both = readViewport();
    EXPECT_EQ(g_stPreRenderCount, 1);
    EXPECT_GT(difference(below, both), 0.05f);
    const float* left = both.at(W / 4, H / 2);
    const float* right = both.at(W * 3 / 4, H / 2);
    EXPECT_GT(left[0], left[2] + 0.3f) << "red on the left";
    EXPECT_GT(right[2], right[0] + 0.3f) << "blue on the right";

    writeMiniTools(env->tools);
    reloadShaders();
}

namespace {

// A w x h picture of upright stripes a pixel wide, `even` on the even
// columns and `odd` on the others (RGB), written as PNG into dir.
std::string stripes(const TempDir& dir, const char* name, int w, int h, const uint8_t* even, const uint8_t* odd)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s)
        return "";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = (uint8_t*)s->pixels + (size_t)y * s->pitch + (size_t)x * 4;
            std::memcpy(p, x % 2 ? odd : even, 3);
            p[3] = 255;
        }
    const std::string path = (dir.path() / name).string();
    const int rc = IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return rc == 0 ? path : "";
}

// Frames until every code layer shows its picture with its image as it is
// now, then one more (the pictures asked after it).
Pixels settledPicture(int layer)
{
    const RunawayGuard guard;
    for (int frame = 0; !stSettled() && !guard.expired(); frame++) {
        stHostWait(0.25);
        stPreRender(W, H, 1.0f, 0.016f, frame);
    }
    stPreRender(W, H, 1.0f, 0.016f, 0);
    return readTexture(g_shadertoy[layer].tex);
}

} // namespace

TEST_F(CodeLayerGl, ALayersImageReachesItsCodeWholeWithItsMipLevels)
{
    // Black and white stripes a pixel wide across 4,096 columns: read a
    // texel a pixel (the lower half) they alternate; read whole across the
    // layer (the upper half) they are grey, as the mip levels give them.
    TempDir dir;
    const uint8_t BLACK[3] = {0, 0, 0}, WHITE[3] = {255, 255, 255};
    const std::string striped = stripes(dir, "striped.png", 4096, 64, BLACK, WHITE);
    ASSERT_FALSE(striped.empty());
    layerImageLoad(0, striped.c_str());
    ASSERT_TRUE(layerPicturesWait());
    ASSERT_NE(layers[0].imageTexture, 0u);
    codeLayer(0, "void mainImage(out vec4 c, in vec2 f) {\n"
                 "    vec2 uv = f.y < 32.0 ? vec2((f.x + 1000.0) / 4096.0, 0.5) : vec2(f.x / iResolution.x, 0.5);\n"
                 "    c = texture(iChannel0, uv);\n"
                 "}\n");
    Pixels p = settledPicture(0);
    ASSERT_TRUE(g_shadertoy[0].compiled) << g_shadertoy[0].errorText;
    for (int x = 10; x < 20; x++)
        EXPECT_GT(std::fabs(p.at(x + 1, 10)[0] - p.at(x, 10)[0]), 0.9f) << "column " << x << ": every texel there";
    for (int x = 10; x < 80; x += 7)
        EXPECT_NEAR(p.at(x, 50)[0], 0.5f, 0.03f) << "column " << x << ": its mip levels, no aliasing";

    layerImageCleanup(0);
}

namespace {

// Frames until no layer is trying code any more, each waiting as the
// program does (the picture budget the test set); returns the frames.
int framesUntilTried(int w, int h)
{
    const RunawayGuard guard;
    int frames = 0;
    for (;;) {
        bool busy = false;
        for (int i = 0; i < 16; i++)
            busy = busy || g_shadertoy[i].compiling || (layers[i].enabled && g_shadertoy[i].compileRequested);
        if (!busy || guard.expired())
            return frames;
        stHostWait(0.25);
        stPreRender(w, h, 1.0f, 0.016f, frames++);
    }
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

TEST_F(CodeLayerGl, NewCodeIsTriedBesideTheFramesWhichKeepThePreviousProgram)
{
    // The frames wait for nothing: a try answers in a later frame, and the
    // layer keeps the program it had, with that program's parameters, until
    // the new one has passed.
    g_stBackgroundCompile = true;
    ShadertoyData& d = g_shadertoy[0];
    codeLayer(0, "#define RED 1.0\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(RED, 0.0, 0.0, 1.0); }\n");
    g_stPictureWaitMs = 0;
    stPreRender(W, H, 1.0f, 0.016f, 0);
    EXPECT_TRUE(d.compiling);
    EXPECT_FALSE(d.compiled);
    EXPECT_EQ(g_stPreRenderCount, 0) << "nothing to draw before the first program";
    framesUntilTried(W, H);
    g_stPictureWaitMs = runawayGuardSeconds(RUNAWAY_GUARD_SECONDS) * 1000;
    Pixels red = preRender(0);
    EXPECT_TRUE(d.compiled) << d.errorText;
    EXPECT_EQ(g_stPreRenderCount, 1);
    EXPECT_NEAR(red.at(5, 5)[0], 1.0f, 1e-3f);
    ASSERT_EQ(d.paramCount, 1);
    d.params[0].value = 0.5f;

    stSetCode(0, "#define GREEN 0.5\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(0.0, GREEN, 0.0, 1.0); }\n");
    g_stPictureWaitMs = 0;
    stPreRender(W, H, 1.0f, 0.016f, 1);
    EXPECT_TRUE(d.compiling);
    EXPECT_EQ(g_stPreRenderCount, 1) << "the previous picture stays meanwhile";
    ASSERT_EQ(d.paramCount, 1);
    EXPECT_STREQ(d.params[0].name, "RED");
    // Two edits before the verdict: the last one is drawn.
    stSetCode(0, solid("1.0, 1.0, 1.0"));
    framesUntilTried(W, H);
    g_stPictureWaitMs = runawayGuardSeconds(RUNAWAY_GUARD_SECONDS) * 1000;
    Pixels white = preRender(0);
    EXPECT_FALSE(d.compiling);
    EXPECT_EQ(d.paramCount, 0);
    EXPECT_NEAR(white.at(5, 5)[0], 1.0f, 1e-3f);
    EXPECT_NEAR(white.at(5, 5)[2], 1.0f, 1e-3f);

    // Broken code is tried once and not drawn; code that needs its
    // constants is tried again with them kept.
    const int before = g_stCompileCount;
    stSetCode(0, "void mainImage(out vec4 c, in vec2 f) {\n    vec3 x = vec3(1.0);\n    c = vec4(y, 1.0);\n}\n");
    framesUntilTried(W, H);
    stPreRender(W, H, 1.0f, 0.016f, 0);
    EXPECT_EQ(g_stCompileCount, before + 1);
    EXPECT_FALSE(d.compiled);
    EXPECT_EQ(g_stPreRenderCount, 0);
    std::map<int, std::string> markers, common;
    stParseErrorMarkers(d.errorText, &markers, &common);
    EXPECT_EQ(markers.count(3), 1u) << d.errorText;
    stSetCode(0, "#define OFF 1\nvoid mainImage(out vec4 c, in vec2 f) {\n"
                 "  c = textureOffset(iChannel0, f / iResolution.xy, ivec2(OFF, 0));\n}\n");
    framesUntilTried(W, H);
    preRender(0);
    EXPECT_TRUE(d.compiled) << d.errorText;
    EXPECT_EQ(d.paramCount, 0);
    EXPECT_EQ(g_stPreRenderCount, 1);
}

namespace {

// The code host's child among this process's children, -1 when none runs.
int codeHostChild()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (int pid = 0; children >> pid;) {
            std::string name;
            std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
            if (name.rfind("kesta-code-pro", 0) == 0)
                return pid;
        }
    }
    return -1;
}

} // namespace

TEST_F(CodeLayerGl, FramesDrawBesideATry)
{
    // A layer's pictures keep coming while another layer's new text is tried
    // (3,000 statements: seconds in the driver's compiler).
    g_stBackgroundCompile = true;
    codeLayer(0, solid("0.0, 1.0, 0.0"));
    settledPicture(0);
    codeLayer(1, statements(30));
    g_stPictureWaitMs = 0;
    int beside = 0;
    {
        const RunawayGuard guard;
        for (int frame = 0; beside < 3 && !guard.expired(); frame++) {
            stHostWait(0.25);
            const int draws = g_stDrawCount;
            stPreRender(W, H, 1.0f, 0.016f, frame);
            if (!g_shadertoy[1].compiling)
                break;
            beside += g_stDrawCount > draws;
        }
    }
    EXPECT_GE(beside, 3) << "pictures drawn while the text was tried";
}

TEST_F(CodeLayerGl, APostLayerWhoseHostEndedIsLeftOutOfTheFrameUntilItsProgramIsBack)
{
    // A Post layer's picture replaces the frame; the host is ended from
    // outside: until the layer's program is made again the frame is shown
    // without it, and then with it again.
    layerCount = 2;
    layers[0].enabled = true;
    syncLayerToUBO(0);
    codeLayer(1, "void mainImage(out vec4 c, in vec2 f) { c = nothing; }\n", ST_MODE_POST);
    renderToViewport(W, H);
    const Pixels plain = readViewport(); // (a Post layer that does not run)
    codeLayer(1, solid("0.0, 0.0, 1.0"), ST_MODE_POST);
    renderToViewport(W, H);
    ASSERT_NEAR(readViewport().at(40, 30)[2], 1.0f, 1e-3f) << g_shadertoy[1].errorText;
    const int child = codeHostChild();
    ASSERT_GT(child, 0);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    g_stBackgroundCompile = true;
    g_stPictureWaitMs = 0;
    const RunawayGuard guard;
    for (const int generation = stHostGeneration(); stHostGeneration() == generation && !guard.expired();) {
        stHostWait(0.25);
        renderToViewport(W, H);
    }
    EXPECT_LT(difference(readViewport(), plain), 1e-3f) << "the frame without the Post layer";
    EXPECT_TRUE(layers[1].enabled) << "not the layer's doing";
    g_stPictureWaitMs = runawayGuardSeconds(RUNAWAY_GUARD_SECONDS) * 1000;
    while (!stSettled() && !guard.expired()) {
        stHostWait(0.25);
        renderToViewport(W, H);
    }
    renderToViewport(W, H);
    EXPECT_NEAR(readViewport().at(40, 30)[2], 1.0f, 1e-3f) << "the Post layer again";
}

TEST_F(CodeLayerGl, OneChildTriesEveryTextAndLayersOfOneTextShareTheirTry)
{
    // A new text costs its try in the child that runs already.
    codeLayer(0, solid("0.0, 0.0, 1.0"));
    preRender(0);
    const int starts = stHostStarts();
    for (int k = 1; k <= 4; k++) {
        const std::string level = std::to_string(k * 0.2f);
        Pixels p = preRender(0 * k);
        stSetCode(0, solid((level + ", 0.0, 0.0").c_str()));
        p = preRender(0);
        ASSERT_TRUE(g_shadertoy[0].compiled) << g_shadertoy[0].errorText;
        EXPECT_NEAR(p.at(3, 3)[0], k * 0.2f, 2e-3f);
    }
    EXPECT_EQ(stHostStarts(), starts) << "no child started for a new text";

    // Sixteen layers of one text (a scene of them): one try, one program.
    g_stBackgroundCompile = true;
    const int tries = stHostTriesAsked();
    const std::string one = "#define GLOW 0.5\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(GLOW); }\n";
    for (int i = 0; i < 16; i++)
        codeLayer(i, one);
    framesUntilTried(W, H);
    EXPECT_EQ(stHostTriesAsked() - tries, 1);
    for (int i = 0; i < 16; i++) {
        EXPECT_TRUE(g_shadertoy[i].compiled) << i << ": " << g_shadertoy[i].errorText;
        EXPECT_EQ(g_shadertoy[i].program, g_shadertoy[0].program) << i;
    }
    // Each draws it with its own values.
    g_shadertoy[1].params[0].value = 1.0f;
    preRender(0);
    const Pixels first = readTexture(g_shadertoy[0].tex), second = readTexture(g_shadertoy[1].tex);
    EXPECT_NEAR(first.at(3, 3)[0], 0.5f, 2e-3f);
    EXPECT_NEAR(second.at(3, 3)[0], 1.0f, 2e-3f);
}

namespace {

// Generated code light at first and ruinous later: HEAVY is the condition
// that makes it so. The driver here cuts a loop after a fixed count of
// turns, so the cost is in each turn: 256 sines written out, 4,000 turns a
// pixel (seconds of the renderer's work at 64 x 64).
const char* SINES = "float f16(float s) {\n"
                    "    s = sin(s + 0.1); s = sin(s + 0.2); s = sin(s + 0.3); s = sin(s + 0.4);\n"
                    "    s = sin(s + 0.5); s = sin(s + 0.6); s = sin(s + 0.7); s = sin(s + 0.8);\n"
                    "    s = sin(s + 0.9); s = sin(s + 1.0); s = sin(s + 1.1); s = sin(s + 1.2);\n"
                    "    s = sin(s + 1.3); s = sin(s + 1.4); s = sin(s + 1.5); s = sin(s + 1.6);\n"
                    "    return s;\n"
                    "}\n"
                    "float f256(float s) {\n"
                    "    for (int k = 0; k < 16; k++) s = f16(s);\n"
                    "    return s;\n"
                    "}\n";

std::string growing(const char* heavy, const char* defines = "")
{
    return std::string(defines) + SINES +
           "void mainImage(out vec4 c, in vec2 f) {\n"
           "    int turns = (" +
           heavy +
           ") ? 4000 : 0;\n"
           "    float s = f.x * 0.01;\n"
           "    for (int i = 0; i < turns; i++) s = f256(s + 0.001 * f.y);\n"
           "    c = vec4(fract(s), 0.5, 0.0, 1.0);\n"
           "}\n";
}

} // namespace

TEST_F(CodeLayerGl, CodeWhoseCostGrowsOnceItRunsIsSwitchedOffWhileEveryFrameGoesOn)
{
    // Each passes its try (time 1, frame 1, its values, a small window) and
    // grows later. A plain layer beside it keeps its pictures coming; no
    // frame waits longer than its budget; the grown layer is switched off
    // with its reason. The limit is the renderer's own work for one draw,
    // so a loaded machine changes nothing of it.
    // (the same cost at every size: a twentieth of a second's work at 64 x 64)
    const std::string PER_PIXEL = std::string(SINES) + "void mainImage(out vec4 c, in vec2 f) {\n"
                                                       "    float s = f.x * 0.01;\n"
                                                       "    for (int i = 0; i < 25; i++) s = f256(s + 0.001 * f.y);\n"
                                                       "    c = vec4(fract(s), 0.5, 0.0, 1.0);\n"
                                                       "}\n";
    struct Case {
        const char* label;
        std::string code;
        int mode;
        float param;     // a value the performer gives its parameter after the try (-1: none)
        int grownSide;   // the window it is drawn at once it grew (0: the same)
        float timeAfter; // the time from the third frame on
    } CASES[] = {
        {"a loop bound from the time", growing("iTime > 3.0"), ST_MODE_SIGNAL, -1.0f, 0, 5.0f},
        {"a loop bound from the frame count", growing("iFrame > 300"), ST_MODE_SIGNAL, -1.0f, 0, 1.0f},
        {"slow on two frames of three", growing("iFrame % 3 != 1"), ST_MODE_SIGNAL, -1.0f, 0, 1.0f},
        {"a parameter set high", growing("LOOPS > 1", "#define LOOPS 1\n"), ST_MODE_SIGNAL, 1e8f, 0, 1.0f},
        {"a bigger window", PER_PIXEL, ST_MODE_SIGNAL, -1.0f, 1024, 1.0f},
        {"a Post layer", growing("iTime > 3.0"), ST_MODE_POST, -1.0f, 0, 5.0f},
    };
    constexpr int S = 64;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.label);
        stCleanupAll();
        stInitAll();
        g_stRunawaySeconds = 0.2f;
        g_stBackgroundCompile = false;
        g_stPictureWaitMs = runawayGuardSeconds(RUNAWAY_GUARD_SECONDS) * 1000;
        codeLayer(0, solid("0.0, 1.0, 0.0"));
        codeLayer(1, c.code, c.mode);
        std::snprintf(g_shadertoy[1].shaderName, sizeof g_shadertoy[1].shaderName, "Grows");
        // The first frame tries both (its window small) and draws them light.
        stPreRender(S, S, 1.0f, 0.016f, 1);
        ASSERT_TRUE(g_shadertoy[1].compiled) << g_shadertoy[1].errorText;
        ASSERT_TRUE(layers[1].enabled);
        if (c.param >= 0.0f) {
            ASSERT_EQ(g_shadertoy[1].paramCount, 1);
            g_shadertoy[1].params[0].value = c.param;
        }
        // From here on the frames wait as the program's do.
        g_stBackgroundCompile = true;
        g_stPictureWaitMs = 200;
        ToastClear();
        const RunawayGuard guard;
        double longest = 0.0;
        int frame = 2, offAt = -1, plainDraws = 0;
        while (!guard.expired() && (offAt < 0 || plainDraws < 2)) {
            const int side = c.grownSide && frame > 2 ? c.grownSide : S;
            const float t = frame > 2 ? c.timeAfter : 1.0f;
            const int n = frame > 2 && c.code.find("iFrame > 300") != std::string::npos ? 300 + frame : frame;
            const int drawsBefore = g_stDrawCount;
            const double start = steadySeconds();
            stPreRender(side, side, t, 0.016f, n);
            stBindPreRenderTextures();
            stRenderPost(side, side, t, n);
            longest = std::max(longest, steadySeconds() - start);
            if (offAt < 0 && !layers[1].enabled)
                offAt = frame;
            else if (offAt >= 0 && g_stDrawCount > drawsBefore)
                plainDraws++; // (the plain layer alone draws now)
            frame++;
        }
        EXPECT_LT(longest, 3.0) << "the longest frame";
        ASSERT_GE(offAt, 0) << "still on after " << frame << " frames";
        EXPECT_GE(plainDraws, 2) << "the plain layer keeps drawing after";
        EXPECT_TRUE(layers[0].enabled);
        ASSERT_GE(g_toastCount, 1);
        const std::string said = g_toasts[0].text;
        EXPECT_EQ(said.rfind("Layer 2 'Grows' switched off: its draw took more than 0.", 0), 0u) << said;
        EXPECT_NE(said.find("(switch it on to run it again)"), std::string::npos) << said;
    }
    ToastClear();
}

TEST_F(CodeLayerGl, CodeLoadedWithAValueItWasNotTriedWithIsTriedAgain)
{
    // The same text tried with LOOPS 1, then loaded (a scene) with LOOPS at
    // 1e8: the try of the first does not stand for the second.
    const std::string code = growing("LOOPS > 1", "#define LOOPS 1\n");
    g_stRunawaySeconds = 0.2f;
    // (the host's wall clocks stand still: a busy machine cannot end the
    // try before the child's measure of the draw judges the code)
    g_stProbeClock = [] { return 0.0; };
    codeLayer(0, code);
    stPreRender(64, 64, 1.0f, 0.016f, 1);
    ASSERT_TRUE(g_shadertoy[0].compiled) << g_shadertoy[0].errorText;
    const int tries = stHostTriesAsked();
    ToastClear();
    ShadertoyData& d = g_shadertoy[1];
    std::snprintf(d.loadedParams[0].name, sizeof d.loadedParams[0].name, "LOOPS");
    d.loadedParams[0].value = 1e8f;
    d.loadedParamCount = 1;
    codeLayer(1, code);
    stPreRender(64, 64, 1.0f, 0.016f, 2);
    EXPECT_EQ(stHostTriesAsked() - tries, 1) << "tried with its own value";
    EXPECT_FALSE(d.compiled);
    EXPECT_FALSE(layers[1].enabled);
    EXPECT_EQ(std::string(d.errorText).rfind("Code refused: its draw", 0), 0u) << d.errorText;
    EXPECT_TRUE(layers[0].enabled);
    ToastClear();
}
