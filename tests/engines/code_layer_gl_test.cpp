// Code layers with GL: the templates compile and draw, broken code shows
// its markers and waits for an edit, code that needs its constants still
// compiles, parameters reach the shader, zoom and flip map the picture, and
// in the frame a Post layer replaces the composite (the later of two wins)
// while a Signal layer appears in the pattern pass at its place; with the
// compile worker no compile holds up a frame; a layer whose loop never ends
// is switched off and left undrawn, and so are layers slow together and a
// new program whose first draw on the worker is slow (all on a clock the
// test sets).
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

#include "core/toast.h"
#include "engines/code_layer.h"
#include "engines/code_layer_probe.h"
#include "render/compile_worker.h"
#include "render/render_fixture.h"
#include "engines/texture_units.h"
#include "state/post_params.h"
#include "support/log_capture.h"
#include "support/runaway_guard.h"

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
        // The runaway watch on real time would make a test depend on how
        // fast the machine is: off, unless a test about it sets a limit
        // (and its own clock).
        m_savedLimit = g_stRunawaySeconds;
        g_stRunawaySeconds = 0.0f;
    }
    void TearDown() override { g_stRunawaySeconds = m_savedLimit; }
    float m_savedLimit = 1.0f;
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
    const GLuint good = g_shadertoy[0].program;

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
    EXPECT_GE(d.params[0].location, 0);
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

// A build that holds the compile worker until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
} s_gate;

GLuint heldBuild(const CompileJob&, std::string*)
{
    std::unique_lock<std::mutex> lock(s_gate.mutex);
    s_gate.cv.wait(lock, [] { return s_gate.open; });
    return 0;
}

void holdTheWorker()
{
    {
        std::lock_guard<std::mutex> lock(s_gate.mutex);
        s_gate.open = false;
    }
    CompileJob job;
    job.ticket = 1; // (one of the program cache's, which the code layers do not collect)
    job.build = heldBuild;
    compileWorkerSubmit(std::move(job));
}

// New code is tried by the code probe's child before the worker builds
// it: waits for every verdict (those the worker then builds are queued).
void waitForProbes()
{
    const RunawayGuard guard;
    for (;;) {
        bool probing = false;
        for (const ShadertoyData& d : g_shadertoy)
            probing = probing || d.probing;
        if (!probing || guard.expired())
            return;
        stProbeWait(1000);
        stCollectBuilds();
    }
}

void releaseTheWorker()
{
    {
        std::lock_guard<std::mutex> lock(s_gate.mutex);
        s_gate.open = true;
    }
    s_gate.cv.notify_all();
    compileWorkerWaitIdle();
    CompileResult held[4];
    compileWorkerCollect(held, 4);
}

} // namespace

TEST_F(CodeLayerGl, WithTheCompileWorkerNoCompileHoldsUpTheFrame)
{
    // The worker compiles, links and draws each new program once; the frame
    // never waits for it and the layer keeps the program it had, with that
    // program's parameters, until the new one is in.
    ASSERT_TRUE(compileWorkerStart(env->window(), SDL_GL_GetCurrentContext()));
    ShadertoyData& d = g_shadertoy[0];
    codeLayer(0, "#define RED 1.0\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(RED, 0.0, 0.0, 1.0); }\n");
    stPreRender(W, H, 1.0f, 0.016f, 0);
    EXPECT_TRUE(d.compiling);
    EXPECT_FALSE(d.compiled);
    EXPECT_EQ(g_stPreRenderCount, 0) << "nothing to draw before the first program";
    waitForProbes();
    compileWorkerWaitIdle();
    Pixels red = preRender(0);
    EXPECT_TRUE(d.compiled) << d.errorText;
    EXPECT_EQ(g_stPreRenderCount, 1);
    EXPECT_NEAR(red.at(5, 5)[0], 1.0f, 1e-3f);
    ASSERT_EQ(d.paramCount, 1);
    d.params[0].value = 0.5f;

    // The worker held up by a long build: frames go on with the program
    // the layer had.
    holdTheWorker();
    stSetCode(0, "#define GREEN 0.5\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(0.0, GREEN, 0.0, 1.0); }\n");
    for (int k = 0; k < 3; k++) {
        Pixels still = preRender(0);
        EXPECT_TRUE(d.compiling);
        EXPECT_EQ(g_stPreRenderCount, 1);
        EXPECT_NEAR(still.at(5, 5)[0], 0.5f, 1e-3f) << "the previous program draws, with its parameter";
        ASSERT_EQ(d.paramCount, 1);
        EXPECT_STREQ(d.params[0].name, "RED");
    }
    waitForProbes();
    releaseTheWorker();
    Pixels green = preRender(0);
    EXPECT_FALSE(d.compiling);
    EXPECT_NEAR(green.at(5, 5)[1], 0.5f, 1e-3f);
    EXPECT_NEAR(green.at(5, 5)[0], 0.0f, 1e-3f);
    ASSERT_EQ(d.paramCount, 1);
    EXPECT_STREQ(d.params[0].name, "GREEN");
    EXPECT_GE(d.params[0].location, 0) << "the parameters reach the new program";

    // Two edits before the worker is done: only the last one is installed.
    holdTheWorker();
    stSetCode(0, solid("0.0, 0.0, 1.0"));
    preRender(0);
    stSetCode(0, solid("1.0, 1.0, 1.0"));
    preRender(0);
    waitForProbes();
    releaseTheWorker();
    Pixels white = preRender(0);
    EXPECT_NEAR(white.at(5, 5)[2], 1.0f, 1e-3f);
    EXPECT_NEAR(white.at(5, 5)[0], 1.0f, 1e-3f);
    EXPECT_EQ(d.pendingTicket, 0u);

    // Broken code: the worker's outcome marks its line; it is compiled once
    // and not drawn. Code that needs its constants builds again on the
    // worker with them kept.
    const int before = g_stCompileCount;
    stSetCode(0, "void mainImage(out vec4 c, in vec2 f) {\n    vec3 x = vec3(1.0);\n    c = vec4(y, 1.0);\n}\n");
    for (int k = 0; k < 3; k++) {
        waitForProbes();
        compileWorkerWaitIdle();
        stPreRender(W, H, 1.0f, 0.016f, k);
    }
    EXPECT_EQ(g_stCompileCount, before + 1);
    EXPECT_FALSE(d.compiled);
    EXPECT_EQ(g_stPreRenderCount, 0);
    std::map<int, std::string> markers, common;
    stParseErrorMarkers(d.errorText, &markers, &common);
    EXPECT_EQ(markers.count(3), 1u) << d.errorText;
    stSetCode(0, "#define OFF 1\nvoid mainImage(out vec4 c, in vec2 f) {\n"
                 "  c = textureOffset(iChannel0, f / iResolution.xy, ivec2(OFF, 0));\n}\n");
    for (int k = 0; k < 3; k++) {
        waitForProbes();
        compileWorkerWaitIdle();
        stPreRender(W, H, 1.0f, 0.016f, k);
    }
    EXPECT_TRUE(d.compiled) << d.errorText;
    EXPECT_EQ(d.paramCount, 0);
    EXPECT_EQ(g_stPreRenderCount, 1);
    compileWorkerStop();
}

namespace {

// The watch's clock for the tests: every draw (a start and an end reading)
// takes the next of the costs, in the order the frame draws.
std::vector<double> s_costs;
std::atomic<int> s_readings{0};
std::atomic<long long> s_nowMicros{0};

double scriptedClock()
{
    const int k = s_readings++;
    if (k % 2 == 1 && !s_costs.empty())
        s_nowMicros += (long long)(s_costs[(size_t)(k / 2) % s_costs.size()] * 1e6);
    return (double)s_nowMicros.load() * 1e-6;
}

// Every reading is five seconds after the one before (any thread).
double slowClock() { return (double)(s_nowMicros += 5000000) * 1e-6; }

} // namespace

TEST_F(CodeLayerGl, LayersSlowTogetherAreSwitchedOffSlowestFirst)
{
    // Three code layers of 0.5, 0.6 and 0.56 s a draw (the last one a Post
    // layer), each under the limit: every frame takes 1.66 s of them.
    const float savedLimit = g_stRunawaySeconds;
    double (*const savedClock)() = g_stWatchClock;
    g_stRunawaySeconds = 1.0f;
    g_stWatchClock = scriptedClock;
    codeLayer(0, solid("1.0, 0.0, 0.0"));
    codeLayer(1, solid("0.0, 1.0, 0.0"));
    codeLayer(2, solid("0.0, 0.0, 1.0"), ST_MODE_POST);
    std::snprintf(g_shadertoy[1].shaderName, sizeof g_shadertoy[1].shaderName, "Clouds");
    std::snprintf(g_shadertoy[2].shaderName, sizeof g_shadertoy[2].shaderName, "Grain");
    const double cost[3] = {0.5, 0.6, 0.56};
    ToastClear();
    int offAt[3] = {-1, -1, -1};
    for (int n = 0; n < 9; n++) {
        s_costs.clear();
        for (int i = 0; i < 3; i++)
            if (layers[i].enabled)
                s_costs.push_back(cost[i]);
        s_readings = 0;
        const int drawsBefore = g_stDrawCount;
        stPreRender(W, H, 1.0f, 0.016f, n);
        stBindPreRenderTextures();
        stRenderPost(W, H, 1.0f, n);
        EXPECT_EQ(g_stDrawCount - drawsBefore, (int)s_costs.size()) << "frame " << n;
        for (int i = 0; i < 3; i++)
            if (!layers[i].enabled && offAt[i] < 0)
                offAt[i] = n;
    }
    EXPECT_EQ(offAt[1], 2) << "the slowest, after three frames";
    EXPECT_EQ(offAt[2], 5) << "the next, while the two left pass the limit together";
    EXPECT_TRUE(layers[0].enabled) << "the last one alone is under the limit";
    ASSERT_EQ(g_toastCount, 2);
    EXPECT_STREQ(g_toasts[0].text, "Layer 2 'Clouds' switched off: its draw took 0.6 s (switch it on to run it again)");
    EXPECT_STREQ(g_toasts[1].text, "Layer 3 'Grain' switched off: its draw took 0.6 s (switch it on to run it again)");
    EXPECT_EQ(g_stPostLayer, -1);
    EXPECT_EQ(g_stPreRenderCount, 1);

    g_stWatchClock = savedClock;
    g_stRunawaySeconds = savedLimit;
    ToastClear();
}

TEST_F(CodeLayerGl, ANewProgramSlowInItsFirstDrawOnTheWorkerIsSwitchedOff)
{
    // The worker's draw of a new program is timed on the clock of the time
    // it was asked for: here every draw takes 5 s.
    const float savedLimit = g_stRunawaySeconds;
    double (*const savedClock)() = g_stWatchClock;
    g_stRunawaySeconds = 1.0f;
    ASSERT_TRUE(compileWorkerStart(env->window(), SDL_GL_GetCurrentContext()));
    g_stWatchClock = slowClock;
    codeLayer(0, solid("1.0, 0.0, 0.0"));
    std::snprintf(g_shadertoy[0].shaderName, sizeof g_shadertoy[0].shaderName, "Heavy");
    ToastClear();
    stPreRender(W, H, 1.0f, 0.016f, 0);
    waitForProbes();
    compileWorkerWaitIdle();
    stCollectBuilds();
    g_stWatchClock = savedClock;
    EXPECT_TRUE(g_shadertoy[0].compiled) << g_shadertoy[0].errorText;
    EXPECT_FALSE(layers[0].enabled);
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_STREQ(g_toasts[0].text, "Layer 1 'Heavy' switched off: its draw took 5.0 s (switch it on to run it again)");

    // Switched on again, it runs.
    layers[0].enabled = true;
    Pixels red = preRender(0);
    EXPECT_EQ(g_stPreRenderCount, 1);
    EXPECT_NEAR(red.at(5, 5)[0], 1.0f, 1e-3f);
    compileWorkerStop();
    g_stRunawaySeconds = savedLimit;
    ToastClear();
}

TEST_F(CodeLayerGl, ARunawayLayerIsSwitchedOffWithinAFewFramesAndIsNotDrawnAfter)
{
    // A loop that never ends, beside a plain layer. The driver here cuts
    // every loop after a fixed count of turns, so a draw of it ends; what
    // the watch measures comes from its clock, which says how slow (so a
    // slow or loaded machine changes nothing): a little over the limit in
    // every frame, and far over it.
    const char* RUNAWAY = "void mainImage(out vec4 c, in vec2 f) {\n"
                          "    float s = 0.0;\n"
                          "    for (;;) { s += 0.001 * sin(s + f.x); if (s > 1e30) break; }\n"
                          "    c = vec4(fract(s), 0.0, 0.0, 1.0);\n"
                          "}\n";
    const float savedLimit = g_stRunawaySeconds;
    double (*const savedClock)() = g_stWatchClock;
    g_stRunawaySeconds = 1.0f;
    g_stWatchClock = scriptedClock;
    constexpr int S = 32;
    struct Case {
        double seconds; // each draw of the runaway, on the watch's clock
        int frames;     // frames until it is off
    } cases[] = {{1.5, ST_RUNAWAY_DRAWS},
                 {ST_RUNAWAY_AT_ONCE * 2.0, 2}}; // (its first draw, maybe the driver's code generation, not alone)
    for (const Case& c : cases)
        for (int mode : {ST_MODE_SIGNAL, ST_MODE_POST}) {
            SCOPED_TRACE(std::string(ST_MODE_NAMES[mode]) + ", " + std::to_string(c.seconds) + " s a draw");
            stCleanupAll();
            stInitAll();
            codeLayer(0, solid("0.0, 0.0, 1.0"));
            codeLayer(1, RUNAWAY, mode);
            std::snprintf(g_shadertoy[1].shaderName, sizeof g_shadertoy[1].shaderName, "Endless");
            ToastClear();
            // (the plain layer draws first in either mode: a pre-render
            // before the Post pass)
            auto frame = [&](int n) {
                s_costs = layers[1].enabled ? std::vector<double>{0.01, c.seconds} : std::vector<double>{0.01};
                s_readings = 0;
                stPreRender(S, S, 1.0f, 0.016f, n);
                stBindPreRenderTextures();
                stRenderPost(S, S, 1.0f, n);
            };
            int frames = 0;
            while (layers[1].enabled && frames < 2 * ST_RUNAWAY_WINDOW)
                frame(frames++);
            EXPECT_TRUE(g_shadertoy[1].compiled) << g_shadertoy[1].errorText;
            ASSERT_FALSE(layers[1].enabled) << "still on after " << frames << " frames";
            EXPECT_EQ(frames, c.frames);
            EXPECT_TRUE(layers[0].enabled) << "the plain layer stays on";
            ASSERT_EQ(g_toastCount, 1);
            char said[96];
            std::snprintf(said, sizeof said, "Layer 2 'Endless' switched off: its draw took %.1f s", c.seconds);
            EXPECT_EQ(std::strncmp(g_toasts[0].text, said, std::strlen(said)), 0) << g_toasts[0].text;

            // The frames after it draw the plain layer only.
            const int before = g_stDrawCount;
            for (int k = 0; k < 3; k++)
                frame(frames++);
            EXPECT_EQ(g_stDrawCount - before, 3);
            EXPECT_EQ(g_stPreRenderCount, 1);
            EXPECT_EQ(g_stPreRenderUnits[0], 0);
            EXPECT_EQ(g_stPostLayer, -1);

            // Switched on again, it runs again.
            layers[1].enabled = true;
            syncLayerToUBO(1);
            frame(frames++);
            EXPECT_EQ(g_stDrawCount - before, 5);
        }
    g_stWatchClock = savedClock;
    g_stRunawaySeconds = savedLimit;
    ToastClear();
}
