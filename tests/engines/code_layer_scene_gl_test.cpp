// Scenes whose code layer holds a macro bomb, loaded into the running
// program as File > Open, a preset, the timeline or a cue load them: the
// frames keep coming, the layer is refused with a toast and its message in
// the editor, and nothing reaches the driver (which froze the program for
// minutes at gigabytes, or crashed, on these few lines). Code that passes
// the check yet crashes the driver's compiler is refused by the code host's
// child, and the program lives on. A quit while a code layer's draw is
// still inside the driver in the child, or its code still being tried
// there, does not wait for it. A layer's image made anew under the name
// the driver gave back reaches the code.
// Each run waits on what it checks; only runInChild's wall clock ends one
// that never gets there.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <GL/glew.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/toast.h"
#include "engines/code_host.h"
#include "engines/code_layer.h"
#include "engines/code_layer_probe.h"
#include "engines/images.h"
#include "scene/scene_file.h"
#include "state/layer_state.h"
#include "engines/code_layer_bombs.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

// "#define B0 1.0" and count more, each naming the one before twice.
std::string doublingDefines(int count, const char* join)
{
    std::string s = "#define B0 1.0\n";
    for (int k = 1; k <= count; k++)
        s += "#define B" + std::to_string(k) + " B" + std::to_string(k - 1) + join + "B" + std::to_string(k - 1) + "\n";
    return s + "float bomb() { return B" + std::to_string(count) + "; }\n";
}

std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

const char* MAIN = "void mainImage(out vec4 c, in vec2 f) { c = vec4(1.0, 0.0, 0.0, 1.0); }\n";

void writeScene(const std::string& path, const std::string& name, const std::string& code, const std::string& common)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = "{\"layerCount\": 1, \"layers\": [{\"type\": 50, \"enabled\": true, \"shaderName\": " +
                             jsonText(name) + ", \"shaderCode\": " + jsonText(code) +
                             ", \"commonCode\": " + jsonText(common) + "}]}\n";
    fputs(text.c_str(), f);
    fclose(f);
}

// The run: the first scene is loaded at start-up, the second a few frames
// after the first was refused, and the program quits a few frames after
// the second was.
struct SceneRun {
    const char* scenes[2];
    int loaded = 0;     // scenes loaded so far
    int refusedAt = -1; // the frame the last loaded scene's layer was refused
    int frames = 0;     // frames drawn since the first load
    bool quitting = false;
};

bool refused() { return std::strncmp(g_shadertoy[0].errorText, "Source refused: ", 16) == 0; }

void load(SceneRun& run)
{
    std::memset(g_shadertoy[0].errorText, 0, sizeof g_shadertoy[0].errorText);
    const bool ok = loadStateFromJson(run.scenes[run.loaded]);
    printf("[Test] scene %d loaded: %d\n", run.loaded + 1, ok ? 1 : 0);
    run.loaded++;
    run.refusedAt = -1;
}

void started(void* user) { load(*(SceneRun*)user); }

void frame(int n, void* user)
{
    SceneRun& run = *(SceneRun*)user;
    run.frames++;
    if (run.refusedAt < 0 && refused()) {
        run.refusedAt = n;
        printf("[Test] scene %d refused at frame %d: %s\n", run.loaded, n, g_shadertoy[0].errorText);
    }
    if (run.refusedAt < 0 || n < run.refusedAt + 3 || run.quitting)
        return;
    if (run.loaded < 2) {
        load(run);
        return;
    }
    printf("[Test] frames after the first load: %d\n", run.frames);
    run.quitting = true;
    runAppPostQuit();
}

} // namespace

TEST(CodeLayerScene, MacroBombsInCommonCodeAndCodeAreRefusedWhileFramesGoOn)
{
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    const std::string a = (work.path() / "common_bomb.json").string();
    const std::string b = (work.path() / "code_bomb.json").string();
    writeScene(a, "Common Bomb", MAIN, doublingDefines(40, " "));
    writeScene(b, "Code Bomb", doublingDefines(20, "+") + MAIN, "");

    SceneRun run;
    run.scenes[0] = a.c_str();
    run.scenes[1] = b.c_str();
    AppRunOptions options;
    options.onStarted = started;
    options.onFrame = frame;
    options.user = &run;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());

    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string error = " (type " + std::to_string(NOTIFY_ERROR) + ")";
    for (const std::string& said : {
             std::string("[Test] scene 1 loaded: 1"),
             "[Test] toast posted: Layer 1 'Common Bomb' refused: macro B18 expands to more than 131072 "
             "tokens (common code, line 19)" +
                 error,
             std::string("[Test] scene 1 refused at frame"),
             std::string("Source refused: 0:100019: macro B18"),
             std::string("[Test] scene 2 loaded: 1"),
             "[Test] toast posted: Layer 1 'Code Bomb' refused: macro B17 expands to more than 131072 "
             "tokens (code, line 18)" +
                 error,
             std::string("[Test] scene 2 refused at frame"),
             std::string("Source refused: 0:18: macro B17"),
             std::string("[Test] frames after the first load: "),
             std::string("[KESTA] Shutdown complete"),
         })
        EXPECT_NE(r.output.find(said), std::string::npos) << said << "\n--- output ---\n" << r.output;
    EXPECT_EQ(r.output.find("Compile error"), std::string::npos) << "nothing reached the driver";
}

namespace {

// A draw that takes the driver minutes: nested loops of sines.
const char* ENDLESS = "void mainImage(out vec4 c, in vec2 f) {\n"
                      "    float s = f.x;\n"
                      "    for (int i = 0; i < 60000; i++)\n"
                      "        for (int k = 0; k < 60000; k++) s = sin(s + 0.001);\n"
                      "    c = vec4(fract(s));\n"
                      "}\n";

// The scene at start-up; the quit once the child has been inside its draw
// for a few frames.
void quitOnceInside(int, void*)
{
    static int inside = 0;
    if (stHostBatchState(ST_BATCH_PRE) != ST_BATCH_BUSY || ++inside != 5)
        return;
    printf("[Test] the child is inside the layer's draw: quit\n");
    runAppPostQuit();
}

void loadStuck(void* scene) { printf("[Test] scene loaded: %d\n", loadStateFromJson((const char*)scene) ? 1 : 0); }

} // namespace

TEST(CodeLayerScene, AQuitDoesNotWaitForADrawStuckInTheChild)
{
    // (the runaway limit is off in these runs: the draw is never stopped)
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    const std::string scene = (work.path() / "stuck.json").string();
    writeScene(scene, "Stuck", ENDLESS, "");
    AppRunOptions options;
    options.onStarted = loadStuck;
    options.onFrame = quitOnceInside;
    options.user = (void*)scene.c_str();
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());

    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* said : {
             "[Test] scene loaded: 1",
             "[Test] the child is inside the layer's draw: quit",
             "[KESTA] Shutdown complete",
         })
        EXPECT_NE(r.output.find(said), std::string::npos) << said << "\n--- output ---\n" << r.output;
}

namespace {

// The run: the crashing scene at start-up; a few frames after its refusal
// the runaway one, and a quit a few frames after its probe began.
struct ProbeRun {
    const char* scenes[2];
    int step = 0;  // 0: the first scene tried, 1: refused, 2: the second tried, 3: quitting
    int since = 0; // the frame of the last step
};

void probeStarted(void* user)
{
    g_stProbeCpuSeconds = 60; // (the crash comes first on a slow machine too)
    printf("[Test] scene 1 loaded: %d\n", loadStateFromJson(((ProbeRun*)user)->scenes[0]) ? 1 : 0);
}

void probeFrame(int n, void* user)
{
    ProbeRun& run = *(ProbeRun*)user;
    const ShadertoyData& d = g_shadertoy[0];
    if (run.step == 0 && !std::strncmp(d.errorText, "Code refused: ", 14)) {
        printf("[Test] scene 1 refused at frame %d: %s (layer on: %d)\n", n, d.errorText, layers[0].enabled ? 1 : 0);
        run.step = 1;
        run.since = n;
    } else if (run.step == 1 && n >= run.since + 3) {
        printf("[Test] scene 2 loaded: %d\n", loadStateFromJson(run.scenes[1]) ? 1 : 0);
        run.step = 2;
        run.since = n;
    } else if (run.step == 2 && d.compiling && n >= run.since + 3) {
        printf("[Test] scene 2 in the probe at frame %d: quit\n", n);
        run.step = 3;
        runAppPostQuit();
    }
}

} // namespace

TEST(CodeLayerScene, CodeThatCrashesTheCompilerIsRefusedAndAQuitDoesNotWaitForTheProbe)
{
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    const std::string a = (work.path() / "crash.json").string();
    const std::string b = (work.path() / "chain.json").string();
    writeScene(a, "Crash", statements(120), "");
    writeScene(b, "Chain", constChain(20), "");

    ProbeRun run;
    run.scenes[0] = a.c_str();
    run.scenes[1] = b.c_str();
    AppRunOptions options;
    options.onStarted = probeStarted;
    options.onFrame = probeFrame;
    options.user = &run;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());

    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string error = " (type " + std::to_string(NOTIFY_ERROR) + ")";
    for (const std::string& said : {
             std::string("[Test] scene 1 loaded: 1"),
             std::string("[Shadertoy 0] Trying the code in a separate process"),
             "[Test] toast posted: Layer 1 'Crash' refused: the compiler crashed on this code" + error,
             std::string("[Test] scene 1 refused at frame"),
             std::string("Code refused: the compiler crashed on this code (layer on: 0)"),
             std::string("[Test] scene 2 loaded: 1"),
             std::string("[Test] scene 2 in the probe at frame"),
             std::string("[KESTA] Shutdown complete"),
         })
        EXPECT_NE(r.output.find(said), std::string::npos) << said << "\n--- output ---\n" << r.output;
    EXPECT_EQ(r.output.find("Compile error"), std::string::npos) << "nothing reached the program's own compile";
    EXPECT_EQ(r.output.find("Code checked in a separate process", r.output.find("[Test] scene 2 loaded")),
              std::string::npos)
        << "the quit did not wait for the second probe\n"
        << r.output;
}

namespace {

// A w x h picture of one colour, written as PNG.
bool writeSolid(const std::string& path, uint8_t r, uint8_t g, uint8_t b)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s)
        return false;
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, 255));
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

// The run: the code layer draws its image (the first picture); once its
// picture shows it, the image is replaced (the texture deleted, the second
// picture made); once that is in and two more pictures are drawn, the quit.
struct ImageRun {
    const char* scene;
    const char* pictures[2];
    int step = 0;
    int drawsFrom = 0;
};

void imageStarted(void* user)
{
    ImageRun& run = *(ImageRun*)user;
    printf("[Test] scene loaded: %d\n", loadStateFromJson(run.scene) ? 1 : 0);
    layerImageLoad(0, run.pictures[0]);
}

// The code layer's picture shows its image and two more were drawn since.
bool imageShown(ImageRun& run)
{
    if (!layers[0].imageTexture || layerPicturesLoading() || !stSettled())
        return false;
    if (run.drawsFrom < 0)
        run.drawsFrom = g_stDrawCount;
    return g_stDrawCount >= run.drawsFrom + 2;
}

void sayPicture(int n)
{
    const ShadertoyData& d = g_shadertoy[0];
    std::vector<float> px((size_t)d.width * d.height * 4);
    glBindTexture(GL_TEXTURE_2D, d.tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const float* c = &px[((size_t)(d.height / 2) * d.width + d.width / 2) * 4];
    printf("[Test] picture %d: texture %u, colour %.2f %.2f %.2f\n", n, layers[0].imageTexture, c[0], c[1], c[2]);
}

void imageFrame(int, void* user)
{
    ImageRun& run = *(ImageRun*)user;
    if (run.step > 1 || !imageShown(run))
        return;
    sayPicture(run.step + 1);
    if (run.step++ == 0) {
        layerImageCleanup(0);
        layerImageLoad(0, run.pictures[1]);
        run.drawsFrom = -1;
    } else {
        runAppPostQuit();
    }
}

} // namespace

TEST(CodeLayerScene, AnImageMadeAnewUnderTheNameTheDriverGaveBackReachesTheCode)
{
    // A driver that gives the names of deleted textures back (Mesa when
    // asked to): the second picture's texture has the first one's name.
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    const std::string scene = (work.path() / "image.json").string();
    const std::string green = (work.path() / "green.png").string(), blue = (work.path() / "blue.png").string();
    writeScene(scene, "Image", "void mainImage(out vec4 c, in vec2 f) { c = texture(iChannel0, vec2(0.5)); }\n", "");
    ASSERT_TRUE(writeSolid(green, 0, 255, 0));
    ASSERT_TRUE(writeSolid(blue, 0, 0, 255));
    ImageRun run;
    run.scene = scene.c_str();
    run.pictures[0] = green.c_str();
    run.pictures[1] = blue.c_str();
    run.drawsFrom = -1;
    AppRunOptions options;
    options.onStarted = imageStarted;
    options.onFrame = imageFrame;
    options.user = &run;
    ChildResult r = runInChild(
        [&] {
            setenv("force_gl_names_reuse", "true", 1);
            return runAppHere(options);
        },
        work.str().c_str());

    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    unsigned first = 0, second = 0;
    float c1[3] = {}, c2[3] = {};
    const size_t at1 = r.output.find("[Test] picture 1: "), at2 = r.output.find("[Test] picture 2: ");
    ASSERT_NE(at1, std::string::npos) << r.output;
    ASSERT_NE(at2, std::string::npos) << r.output;
    ASSERT_EQ(
        sscanf(r.output.c_str() + at1, "[Test] picture 1: texture %u, colour %f %f %f", &first, &c1[0], &c1[1], &c1[2]),
        4);
    ASSERT_EQ(sscanf(r.output.c_str() + at2, "[Test] picture 2: texture %u, colour %f %f %f", &second, &c2[0], &c2[1],
                     &c2[2]),
              4);
    ASSERT_EQ(second, first) << "(the driver gave the name back)";
    EXPECT_NEAR(c1[1], 1.0f, 0.02f);
    EXPECT_NEAR(c2[1], 0.0f, 0.02f) << "the second picture, not the first";
    EXPECT_NEAR(c2[2], 1.0f, 0.02f);
}
