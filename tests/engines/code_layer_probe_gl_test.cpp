// Code that passes the source check yet crashes the driver's compiler,
// runs it out of its limits, or would take minutes in one draw: the code
// host's child tries it while the frames go on showing the layer's previous
// picture; the layer is refused with the reason, a toast names it, it is
// switched off, and it is not tried again (the same text again is refused
// at once, from the verdict kept), though a verdict file that says it
// passed is never believed. Code the machine kept from being judged (a
// child that never answers or never ends its draws, stopped by the host's
// wall clocks; one ended from outside at every start) is not refused: the
// layer stays on and the code is tried again a minute later, or at its
// next edit. Without the child's program, code layers cannot run: said
// once, the layers left on. The sources are generated here.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/toast.h"
#include "engines/code_host.h"
#include "engines/code_layer.h"
#include "engines/code_layer_probe.h"
#include "engines/images.h"
#include "platform/paths.h"
#include "render/render_fixture.h"
#include "support/log_capture.h"
#include "support/picture_file.h"
#include "engines/code_layer_bombs.h"
#include "support/runaway_guard.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

using namespace render_test;

namespace {

// A loop of twenty sines whose count is the picture's width: a cheap
// compile, and a draw of minutes at the layer's size.
const char* WIDE_LOOP = "void mainImage(out vec4 c, in vec2 p) {\n"
                        "    float s = 0.0;\n"
                        "    for (int i = 0; i < int(iResolution.x); i++) {\n"
                        "        for (int k = 0; k < 20; k++) s += sin(s * (1.0 + 0.1 * float(k)) + p.x);\n"
                        "    }\n"
                        "    c = vec4(fract(s), 0.0, 0.0, 1.0);\n"
                        "}\n";

const char* PLAIN = "void mainImage(out vec4 c, in vec2 f) { c = vec4(0.0, 0.5, 1.0, 1.0); }\n";

// The probe's clock standing still: the host's wall clocks never run out.
double standingClock() { return 0.0; }

// The probe's clock, as a test moves it (the host's wall clocks, the time
// a try is asked again).
double s_probeNow = 0.0;
double movedClock() { return s_probeNow; }

class CodeLayerProbeGl : public ::testing::Test {
protected:
    static std::unique_ptr<RenderEnv> env;

    static void SetUpTestSuite()
    {
        env = std::make_unique<RenderEnv>(96, 64);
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
        layerCount = 1;
        ToastClear();
        stVerdictsClear();            // (each test's code is tried afresh)
        g_stBackgroundCompile = true; // (as in the program: the frames go on beside the tries)
    }
    void TearDown() override
    {
        stCleanupAll();
        stProbeSetProgram(KESTA_BINARY_DIR "/kesta-code-probe");
        g_stProbeCpuSeconds = ST_PROBE_CPU_SECONDS;
        g_stProbeWallSeconds = ST_PROBE_WALL_SECONDS;
        g_stProbeClock = nullptr;
        ToastClear();
    }
    void codeLayer(int i, const std::string& code)
    {
        layers[i].enabled = true;
        layers[i].type = 50;
        syncLayerToUBO(i);
        stSetCode(i, code);
        if (layerCount <= i)
            layerCount = i + 1;
    }
    // Frames at w x h until no layer is trying code any more (the host is
    // waited for between frames). Returns the frames drawn, each checked by
    // during.
    template <typename F> int settle(int w, int h, F during)
    {
        const RunawayGuard guard;
        int frames = 0;
        for (;;) {
            bool busy = false;
            for (int i = 0; i < 16; i++)
                busy = busy || g_shadertoy[i].compiling || (layers[i].enabled && g_shadertoy[i].compileRequested);
            if (!busy || guard.expired())
                return frames;
            stHostWait(1.0);
            stPreRender(w, h, 1.0f, 0.016f, frames);
            during();
            frames++;
        }
    }
    int settle(int w, int h)
    {
        return settle(w, h, [] {});
    }
};

std::unique_ptr<RenderEnv> CodeLayerProbeGl::env;

} // namespace

TEST_F(CodeLayerProbeGl, CodeThatCrashesOrRunsAwayInTheDriverIsRefusedAndNotTriedAgain)
{
    struct Case {
        const char* label;
        std::string code;
        int w, h;        // the layer's render size
        int cpuSeconds;  // the probe's CPU limit
        const char* why; // the start of the reason
    };
    const Case CASES[] = {
        {"const-parameter chain", constChain(20), 96, 64, 10, "the compiler needed more than "},
        {"12,000 statements", statements(120), 96, 64, 60, "the compiler crashed on this code"},
        {"a loop as long as the picture is wide", WIDE_LOOP, 1920, 1080, ST_PROBE_CPU_SECONDS, "its draw would take "},
    };
    // The host's wall clocks stand still: a busy machine cannot end a try
    // before the child's own measures judge the code (what it does to
    // those clocks is another test's).
    g_stProbeClock = standingClock;
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.label);
        stCleanupAll();
        stInitAll();
        ToastClear();
        g_stProbeCpuSeconds = k.cpuSeconds;
        // A layer drawing plain code, then the performer's code arrives.
        codeLayer(0, PLAIN);
        std::snprintf(g_shadertoy[0].shaderName, sizeof g_shadertoy[0].shaderName, "Hostile");
        settle(k.w, k.h);
        ShadertoyData& d = g_shadertoy[0];
        ASSERT_TRUE(d.compiled) << d.errorText;
        stSetCode(0, k.code);
        int drawnWhileTried = 0;
        const int frames = settle(k.w, k.h, [&] { drawnWhileTried += g_stPreRenderCount; });

        // Past the source check, refused by the probe; meanwhile the
        // previous program drew every frame.
        EXPECT_GT(frames, 0);
        EXPECT_EQ(drawnWhileTried, frames - 1) << "every frame but the last drew the previous program";
        const std::string said = std::string("Code refused: ") + k.why;
        EXPECT_EQ(std::string(d.errorText).rfind(said, 0), 0u) << d.errorText;
        EXPECT_FALSE(d.compiled);
        EXPECT_TRUE(d.compileFailed);
        EXPECT_FALSE(layers[0].enabled) << "switched off";
        ASSERT_EQ(g_toastCount, 1);
        EXPECT_EQ(std::string(g_toasts[0].text).rfind(std::string("Layer 1 'Hostile' refused: ") + k.why, 0), 0u)
            << g_toasts[0].text;

        // It stays off and is not tried again.
        const int compiles = g_stCompileCount;
        layers[0].enabled = true; // (the performer switches it on)
        for (int n = 0; n < 3; n++)
            stPreRender(k.w, k.h, 1.0f, 0.016f, n);
        EXPECT_EQ(g_stCompileCount, compiles);
        EXPECT_EQ(g_stPreRenderCount, 0);
        EXPECT_FALSE(d.compiling);

        // The same text again (a scene loaded anew): refused at once.
        ToastClear();
        stSetCode(0, k.code);
        stCompileLayer(0);
        EXPECT_FALSE(d.compiling) << "no child";
        EXPECT_EQ(std::string(d.errorText).rfind(said, 0), 0u) << d.errorText;
        EXPECT_FALSE(layers[0].enabled);
        EXPECT_EQ(g_toastCount, 1);
    }
}

namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

TEST_F(CodeLayerProbeGl, AChildKilledFromOutsideDuringATryIsTriedAgainUnlessItsMemoryWasNearItsLimit)
{
    // The child is killed (SIGKILL, as the system's memory killer or a
    // performer's script does) while it compiles; after that the build's
    // own probe runs, once the marker is there.
    TempDir dir;
    ASSERT_FALSE(dir.str().empty());
    const std::string marker = dir.str() + "/killed";
    const std::string probe = KESTA_BINARY_DIR "/kesta-code-probe";
    struct Case {
        const char* label;
        std::string script;
        bool compiled, on;
        const char* error;
    };
    const Case CASES[] = {
        {"once",
         "if [ ! -e " + marker + " ]; then : > " + marker +
             "; printf 'ready 2\\nstage compile\\n'; kill -9 $$; fi\nexec " + probe,
         true, true, ""},
        {"near its memory limit", "printf 'ready 2\\nstage compile\\npeak 1900000\\n'; kill -9 $$", false, false,
         "Code refused: the compiler needed more than 2048 MB"},
        {"every time", "printf 'ready 2\\nstage compile\\n'; kill -9 $$", false, true,
         "Code not checked: its checker was ended 3 times from outside (tried again in 60 s, or at its next edit)"},
    };
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.label);
        const std::string program = standInProgram(dir, k.label, k.script);
        ASSERT_FALSE(program.empty());
        stProbeSetProgram(program.c_str());
        stCleanupAll();
        stInitAll();
        std::remove(marker.c_str());
        codeLayer(0, std::string(PLAIN) + "// " + k.label + "\n");
        settle(96, 64);
        const ShadertoyData& d = g_shadertoy[0];
        EXPECT_EQ(d.compiled, k.compiled) << d.errorText;
        EXPECT_EQ(layers[0].enabled, k.on);
        EXPECT_STREQ(d.errorText, k.error);
    }
    ToastClear();
}

TEST_F(CodeLayerProbeGl, CodeTheMachineKeptFromBeingJudgedIsTriedAgainAMinuteLaterOrAtItsNextEdit)
{
    // Stand-ins for the probe's program that the machine keeps from
    // answering: ended from outside at every start (three times, then the
    // try is given up), or never ending the compile or the draws (the
    // host's wall clocks run out). Then the kills stop: the build's own
    // probe runs.
    TempDir dir;
    ASSERT_FALSE(dir.str().empty());
    const char* KILLED = "printf 'ready 2\\nstage compile\\n'; kill -9 $$";
    struct Case {
        const char* label;
        const char* script;
        double step;  // the probe's clock moves this much a frame
        bool drawing; // the layer drew the code before: its program is made again
        const char* reason;
    };
    const Case CASES[] = {
        {"killed from outside", KILLED, 0.0, false, "its checker was ended 3 times from outside"},
        {"killed while its program is made again", KILLED, 0.0, true, "its checker was ended 3 times from outside"},
        {"silent", "exec sleep 600", 1.0, false, "the compiler did not finish within 30 s"},
        {"inside its draws",
         "printf 'ready 2\\nstage compile\\nstage link\\nstage code\\nstage draw\\ndraw 40 22\\n'; "
         "exec sleep 600",
         1.0, false, "its draw did not end within 7 s at 40x22"},
    };
    const std::string code = "#define GAIN 0.5\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(GAIN); }\n";
    const std::string probe = KESTA_BINARY_DIR "/kesta-code-probe";
    g_stProbeWallSeconds = 30;
    g_stProbeClock = movedClock;
    ShadertoyData& d = g_shadertoy[0];
    // Frames until the layer no longer tries its code.
    auto run = [&](double step) {
        const RunawayGuard guard;
        for (int n = 0; (d.compileRequested || d.compiling) && !guard.expired(); n++) {
            stHostWait(0.02);
            s_probeNow += step;
            stPreRender(96, 64, 1.0f, 0.016f, n);
        }
    };
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.label);
        const std::string program = standInProgram(dir, k.label, k.script);
        ASSERT_FALSE(program.empty());
        stCleanupAll();
        stInitAll();
        ToastClear();
        s_probeNow = 1000.0;
        const std::string mine = code + "// " + k.label + "\n";
        if (k.drawing) {
            stProbeSetProgram(probe.c_str());
            codeLayer(0, mine);
            run(0.0);
            ASSERT_TRUE(d.compiled) << d.errorText;
            ASSERT_EQ(d.paramCount, 1);
            d.params[0].value = 0.75f; // (the performer's)
            stStopHost();              // (its checker ended: the program is made again)
        } else {
            codeLayer(0, mine);
        }
        stProbeSetProgram(program.c_str());
        stPreRender(96, 64, 1.0f, 0.016f, 0); // (the try asked)
        run(k.step);
        const std::string said = std::string("Code not checked: ") + k.reason +
                                 " (tried again in 60 s, or at its next edit)";
        EXPECT_EQ(std::string(d.errorText), said);
        EXPECT_FALSE(d.compiled);
        EXPECT_TRUE(layers[0].enabled) << "not the code's fault: the layer stays on";
        ASSERT_EQ(g_toastCount, 1);
        EXPECT_EQ(std::string(g_toasts[0].text),
                  std::string("Layer 1 'Code' not checked: ") + k.reason + " (tried again in 60 s)");
        EXPECT_EQ(g_toasts[0].type, NOTIFY_WARNING);
        StProbeResult kept;
        EXPECT_FALSE(stVerdictFind(d.tryKey, &kept)) << "nothing is kept of it, in memory or in a file";

        // Its next edit tries it again at once (the machine still as it was:
        // said again on the card, not in another toast).
        int tries = stHostTriesAsked();
        if (!k.drawing) {
            stSetCode(0, mine);
            run(k.step);
            EXPECT_EQ(stHostTriesAsked() - tries, 1);
            EXPECT_EQ(std::string(d.errorText), said);
            EXPECT_EQ(g_toastCount, 1);
            tries = stHostTriesAsked();
        }

        // The machine is itself again: not tried within the minute, tried
        // once it has passed, with the values the layer had.
        stProbeSetProgram(probe.c_str());
        s_probeNow += ST_PROBE_RETRY_SECONDS - 1;
        for (int n = 0; n < 3; n++)
            stPreRender(96, 64, 1.0f, 0.016f, n);
        EXPECT_EQ(stHostTriesAsked(), tries);
        EXPECT_FALSE(d.compiling);
        s_probeNow += 1.0;
        stPreRender(96, 64, 1.0f, 0.016f, 3);
        EXPECT_TRUE(d.compiling || d.compiled);
        run(0.0);
        EXPECT_EQ(stHostTriesAsked() - tries, 1);
        ASSERT_TRUE(d.compiled) << d.errorText;
        EXPECT_STREQ(d.errorText, "");
        ASSERT_EQ(d.paramCount, 1);
        EXPECT_EQ(d.params[0].value, k.drawing ? 0.75f : 0.5f);
        const RunawayGuard guard;
        for (int n = 4; g_stPreRenderCount == 0 && !guard.expired(); n++) {
            stHostWait(0.02);
            stPreRender(96, 64, 1.0f, 0.016f, n);
        }
        EXPECT_EQ(g_stPreRenderCount, 1) << "it draws again";
        EXPECT_EQ(g_toastCount, 1);
    }
}

TEST_F(CodeLayerProbeGl, AFrameDoesNotWaitForPicturesThatCannotComeWithinItsBudget)
{
    // Stand-ins that pass the try and then answer nothing more. The frames
    // go on without waiting their budget: for a host taking the layer's
    // image (sent before its draw, never taken), and for the first draw of
    // a program whose code took the driver longer than the budget (the
    // host's draws generate it again).
    TempDir dir;
    ASSERT_FALSE(dir.str().empty());
    const std::string picture = writePicture(dir, "picture.png", 64, 64, 255);
    ASSERT_FALSE(picture.empty());
    struct Case {
        const char* label;
        const char* codeSeconds; // as the stand-in says it
        bool image;
    } CASES[] = {{"taking an image", "0.001", true}, {"a first draw", "100", false}};
    const int saved = g_stPictureWaitMs;
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.label);
        const std::string program = standInProgram(
            dir, k.label,
            std::string("printf 'ready 2\\nstage compile\\nstage link\\nstage code"
                        "\\nstage draw ") +
                k.codeSeconds + "\\nok 1000 -1 0 0 0\\n'; exec sleep 600");
        ASSERT_FALSE(program.empty());
        stProbeSetProgram(program.c_str());
        stCleanupAll();
        stInitAll();
        if (k.image) {
            layerImageLoad(0, picture.c_str());
            ASSERT_TRUE(layerPicturesWait());
        }
        g_stBackgroundCompile = false;
        codeLayer(0, std::string("void mainImage(out vec4 c, in vec2 f) { c = texture(iChannel0, f / iResolution.xy); }"
                                 "\n// ") +
                         k.label + "\n");
        g_stPictureWaitMs = 60000;
        for (int frame = 0; frame < 3; frame++) {
            const double start = steadySeconds();
            stPreRender(96, 64, 1.0f, 0.016f, frame);
            EXPECT_LT(steadySeconds() - start, 30.0) << "frame " << frame;
            ASSERT_TRUE(g_shadertoy[0].compiled) << g_shadertoy[0].errorText;
        }
        EXPECT_EQ(stHostBatchState(ST_BATCH_PRE), ST_BATCH_BUSY);
        g_stPictureWaitMs = saved;
        layerImageCleanup(0);
    }
}

TEST_F(CodeLayerProbeGl, WithoutTheProbesProgramCodeIsNotCheckableAndSaidOnce)
{
    LogCapture log;
    stProbeSetProgram("/nonexistent/kesta-code-probe");
    codeLayer(0, PLAIN);
    codeLayer(1, std::string(PLAIN) + "// another\n");
    settle(96, 64);
    for (int i = 0; i < 2; i++) {
        EXPECT_FALSE(g_shadertoy[i].compiled);
        EXPECT_STREQ(g_shadertoy[i].errorText,
                     "Code refused: the code could not be checked (kesta-code-probe missing)");
        EXPECT_TRUE(layers[i].enabled) << "not the code's fault: the layer stays on";
    }
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_STREQ(g_toasts[0].text,
                 "Code layers cannot run: the code could not be checked (kesta-code-probe missing) (reinstall KESTA)");
    EXPECT_TRUE(log.has("/nonexistent/kesta-code-probe")) << log.text();

    // Nor do our own templates (said no more).
    stApplyTemplate(0, 0);
    settle(96, 64);
    EXPECT_FALSE(g_shadertoy[0].compiled);
    EXPECT_EQ(g_toastCount, 1);
}

TEST_F(CodeLayerProbeGl, AVerdictFileNeverLetsCodeSkipItsTry)
{
    // Code that crashes the driver is refused and the refusal kept; a file
    // whose line says it passed (written by hand) is read and not believed:
    // the code is tried again, in the child, and refused again.
    TempDir dir;
    ASSERT_FALSE(dir.str().empty());
    stVerdictsSetFolder(dir.str().c_str());
    g_stProbeCpuSeconds = 60;
    codeLayer(0, statements(120));
    settle(96, 64);
    ShadertoyData& d = g_shadertoy[0];
    ASSERT_STREQ(d.errorText, "Code refused: the compiler crashed on this code");
    const std::string store = dir.str() + "/code_verdicts";
    std::string text;
    {
        std::ifstream in(store);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = text.find(" refused ");
    ASSERT_NE(at, std::string::npos) << text;
    text = text.substr(0, at) + " ok 0.001\n";
    std::ofstream(store, std::ios::trunc) << text;

    stVerdictsClear();
    stVerdictsSetFolder(dir.str().c_str());
    const int tries = stHostTriesAsked();
    layers[0].enabled = true;
    stSetCode(0, statements(120));
    settle(96, 64);
    EXPECT_EQ(stHostTriesAsked() - tries, 1) << "tried again";
    EXPECT_STREQ(d.errorText, "Code refused: the compiler crashed on this code");
    EXPECT_FALSE(d.compiled);
    EXPECT_FALSE(layers[0].enabled);
    stVerdictsClear();
}
