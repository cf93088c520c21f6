#include "app/app.h"

#include <GL/glew.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/frame_loop.h"
#include "app/quit_signals.h"
#include "app/splash.h"
#include "app/theme.h"
#include "app/wiring.h"
#include "core/heap.h"
#include "core/log.h"
#include "core/toast.h"
#include "engines/code_layer.h"
#include "engines/code_layer_probe.h"
#include "engines/curves.h"
#include "engines/image_decoder.h"
#include "engines/milkdrop.h"
#include "engines/msdf_text.h"
#include "engines/scope.h"
#include "input/audio.h"
#include "input/midi.h"
#include "input/video.h"
#include "library/packs.h"
#include "library/thumbnails.h"
#include "perform/cues.h"
#include "perform/mutation_lab.h"
#include "perform/recorder.h"
#include "perform/screenshot.h"
#include "perform/timeline.h"
#include "perform/timeline_load.h"
#include "platform/font_check.h"
#include "platform/gl_storage.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "render/batching.h"
#include "render/build_host.h"
#include "render/compile_worker.h"
#include "render/gl_setup.h"
#include "render/palette_textures.h"
#include "render/program_cache.h"
#include "render/render_graph.h"
#include "render/shaders.h"
#include "render/tool_manager.h"
#include "render/warmup.h"
#include "scene/presets.h"
#include "scene/settings.h"
#include "state/engine_table.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/palettes.h"
#include "state/view_state.h"
#include "state/waveform_editor.h"

SDL_Window* window = nullptr;
SDL_GLContext glContext = nullptr;
void* g_hwnd = nullptr;

// ---------------------------------------------------------------------------
// Start-up pieces
// ---------------------------------------------------------------------------

// The fallback text font: the first system font that opens.
static void openDefaultFont()
{
    for (int i = 0; i < PLATFORM_FONT_PATH_COUNT && !g_defaultFont; i++)
        g_defaultFont = TTF_OpenFont(PLATFORM_FONT_PATHS[i], 200);
    if (g_defaultFont)
        logInfo(LOG_CH_APP, "[TTF] Loaded font successfully\n");
    else
        logWarn(LOG_CH_APP, "[TTF] No default font found - text layers disabled\n");
}

bool appSetupFonts(const char* iconFontPath)
{
    static_assert(sizeof(ImWchar) == sizeof(unsigned short), "the font check takes 16-bit code points");
    static const ImWchar ICON_RANGES[] = {0xE005, 0xF8FF, 0};
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    io.Fonts->AddFontDefault();
    // The loader trusts the file: it is checked first, and the bytes that
    // were checked are the ones it gets.
    std::vector<unsigned char> bytes;
    char why[128];
    if (!fontCheckFile(iconFontPath, ICON_RANGES, &bytes, why, sizeof why)) {
        io.Fonts->Build();
        logWarn(LOG_CH_APP, "[FONT] Icon font %s not used (%s) - icons disabled\n", iconFontPath, why);
        return false;
    }
    void* data = IM_ALLOC(bytes.size());
    memcpy(data, bytes.data(), bytes.size());
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.PixelSnapH = true;
    cfg.GlyphOffset = ImVec2(0.0f, 1.0f);
    cfg.GlyphMinAdvanceX = 14.0f;
    // The atlas owns and frees the data.
    bool loaded = io.Fonts->AddFontFromMemoryTTF(data, (int)bytes.size(), 14.0f, &cfg, ICON_RANGES) != nullptr &&
                  io.Fonts->Build();
    if (!loaded) {
        io.Fonts->Clear();
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        logWarn(LOG_CH_APP, "[FONT] Icon font %s not used (the font loader refused it) - icons disabled\n",
                iconFontPath);
        return false;
    }
    logInfo(LOG_CH_APP, "[FONT] FontAwesome icons loaded\n");
    return true;
}

// Where every file is read and written: the layout is chosen before
// anything reads a file, and each component gets its folders.
static void useFileLayout(const char* codeProbe, const char* buildHost)
{
    const PlatformPaths& paths = platformPathsInit();
    stProbeSetProgram(codeProbe ? codeProbe : paths.codeProbe.c_str());
    buildHostSetProgram(buildHost ? buildHost : paths.buildHost.c_str());
    g_settingsFile = paths.path[PLATFORM_PATH_SETTINGS];
    g_presetDir = paths.path[PLATFORM_PATH_PRESETS];
    g_quicksaveDir = paths.path[PLATFORM_PATH_QUICKSAVES];
    g_oscPresetDir = paths.path[PLATFORM_PATH_OSC_PRESETS];
    g_packDir = paths.path[PLATFORM_PATH_PACKS];
    g_timelineDir = paths.path[PLATFORM_PATH_TIMELINES];
    g_fontDir = paths.path[PLATFORM_PATH_FONTS];
    g_thumbDir = paths.path[PLATFORM_PATH_THUMBNAILS];
    SHADER_CACHE_DIR = platformPath(PLATFORM_PATH_SHADER_CACHE);
    g_screenshotDir = paths.path[PLATFORM_PATH_SCREENSHOTS];
    g_recordingsDir = paths.path[PLATFORM_PATH_RECORDINGS];
    midiSetProfileDir((paths.path[PLATFORM_PATH_CONTROLLERS] + "/").c_str());
}

// Undoes what start-up did before a fatal failure; every argument may be null.
static int failStartup(const char* what, const char* why)
{
    logError(LOG_CH_APP, "[KESTA] %s failed: %s\n", what, why && why[0] ? why : "unknown error");
    logError(LOG_CH_APP, "[KESTA] Cannot start without a window and an OpenGL 3.3 context - exiting\n");
    fflush(stdout);
    if (glContext)
        SDL_GL_DeleteContext(glContext);
    glContext = nullptr;
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
    if (g_defaultFont)
        TTF_CloseFont(g_defaultFont);
    g_defaultFont = nullptr;
    if (TTF_WasInit())
        TTF_Quit();
    IMG_Quit();
    SDL_Quit();
    quitSignalsRemove();
    return 1;
}

// ---------------------------------------------------------------------------
// Shutdown
// ---------------------------------------------------------------------------

// How long the quit waits for the program's threads, all together: one
// still busy then (a large timeline's parse, a picture's decode, a file's
// read, a texture the driver is making) is left to end with the process.
constexpr int QUIT_THREADS_WAIT_MS = 500;

static void shutdownAll(const AppRunOptions& options)
{
    // The window stays until the process is about to end, so the performer
    // does not start the program again meanwhile; the quit is short for
    // that. Nothing here waits long on a thread: each stop waits until
    // the quit's deadline at most and leaves a thread still busy then, and
    // nothing waits on the driver: a build still inside it is left there
    // (the worker's, its warm-up lane's). With a thread left, the process
    // ends without the destructors that would touch what it uses.
    platformQuitWaitBegin(QUIT_THREADS_WAIT_MS);
    logInfo(LOG_CH_APP, "[KESTA] Ending the threads (waited for %d ms at most)\n", QUIT_THREADS_WAIT_MS);
    // (the frame loop finished the take already; a quit it did not see)
    if (g_rec.active)
        recStop();
    tlLoadStopAll(); // a timeline still being read is dropped
    recFinish();     // the take's file is whole before the program ends
    engineShutdownAll();

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();

    if (g_defaultFont)
        TTF_CloseFont(g_defaultFont);
    g_defaultFont = nullptr;
    TTF_Quit();
    msdfShutdownAtlases();

    // Video layers and thumbnails hold GL textures: they go while the
    // context is still current.
    videoSystemShutdown();
    shutdownLibrary();
    // The picture decoder ends the decode it is in and drops what it holds;
    // the storage thread ends the storage it is making.
    imageDecoderShutdown();
    if (!glStorageStop())
        logInfo(LOG_CH_APP, "[KESTA] The storage thread is still making a texture: left to the end of the program\n");
    // False: the compile worker or its warm-up lane is still inside the
    // driver with a build (one can take minutes on a loaded machine), its
    // context current on the window; it is not waited for.
    const bool buildLeft = !programCacheShutdown(true);
    // What a thread left busy may still use stays: the decoder's image
    // library, the storage thread's context on the window.
    const bool threadsLeft = platformQuitThreadsLeft() > 0;

    if (!buildLeft && !threadsLeft) {
        IMG_Quit();
        SDL_GL_DeleteContext(glContext);
        glContext = nullptr;
        SDL_DestroyWindow(window);
        window = nullptr;
        logInfo(LOG_CH_APP, "[KESTA] Window closed\n");
    } else {
        logInfo(LOG_CH_APP, "[KESTA] The window stays to the end of the process\n");
    }
    recSetWindow(nullptr);

    audioShutdown();
    midiShutdown();
    saveAppSettings();
    platformComShutdown();
    const bool keeperLeft = !heapKeeperStop(platformQuitWaitMs());
    quitSignalsRemove();
    if (buildLeft || threadsLeft || keeperLeft) {
        // Everything is saved; the window, the contexts and the display
        // stay to the end of the process, which does not wait for them.
        const char* parts[3];
        int n = 0;
        if (buildLeft)
            parts[n++] = "a build in the driver";
        if (threadsLeft)
            parts[n++] = "a thread's work";
        if (keeperLeft)
            parts[n++] = "the heap keeper's give-back";
        char left[160] = "";
        for (int k = 0; k < n; k++)
            snprintf(left + strlen(left), sizeof left - strlen(left), "%s%s",
                     k == 0       ? ""
                     : k == n - 1 ? " and "
                                  : ", ",
                     parts[k]);
        logInfo(LOG_CH_APP, "[KESTA] Shutdown complete (%s left unfinished)\n", left);
        if (options.onEnd)
            options.onEnd(options.user);
        platformEndNow(0);
    }
    SDL_Quit();
    logInfo(LOG_CH_APP, "[KESTA] Shutdown complete\n");
    if (options.onEnd)
        options.onEnd(options.user);
}

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

int appMain(const AppRunOptions& options)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    appRegisterModules();
    sceneSetClock(options.clockMs);
    useFileLayout(options.codeProbe, options.buildHost);
    // SIGTERM and its kind are quits of our own (SDL's would wait for the
    // frame loop, which start-up can keep inside the driver for long).
    quitSignalsInstall();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // 1. SDL.
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    if (options.failAt == APP_FAIL_SDL_INIT || SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
        // Audio is optional: without a sound device run with video only.
        if (options.failAt == APP_FAIL_SDL_INIT)
            return failStartup("SDL_Init", "forced failure");
        logWarn(LOG_CH_APP, "[KESTA] SDL_Init with audio failed: %s - trying video only\n", SDL_GetError());
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return failStartup("SDL_Init", SDL_GetError());
    }

    // 2-4. Images, TrueType and the fallback text font.
    if (!(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG))
        logError(LOG_CH_APP, "[IMG] Init failed: %s\n", SDL_GetError());
    if (TTF_Init() < 0)
        logError(LOG_CH_APP, "[TTF] Init failed: %s\n", TTF_GetError());
    else
        openDefaultFont();

    // The driver's shader cache is read and written from the first context
    // on: a folder that cannot take its files (not writable, a full disk)
    // turns it off for this run.
    buildHostCheckDriverCache();

    // 5-6. GL attributes (after SDL_Init), the window and the context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    const bool sized = options.windowWidth > 0 && options.windowHeight > 0;
    if (options.failAt != APP_FAIL_WINDOW)
        window = SDL_CreateWindow("KESTA v1.1 beta", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  sized ? options.windowWidth : 1600, sized ? options.windowHeight : 900,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | (sized ? 0 : SDL_WINDOW_MAXIMIZED));
    if (!window)
        return failStartup("Window creation", options.failAt == APP_FAIL_WINDOW ? "forced failure" : SDL_GetError());
    if (options.failAt != APP_FAIL_GL_CONTEXT)
        glContext = SDL_GL_CreateContext(window);
    if (!glContext)
        return failStartup("OpenGL 3.3 context creation",
                           options.failAt == APP_FAIL_GL_CONTEXT ? "forced failure" : SDL_GetError());
    SDL_GL_MakeCurrent(window, glContext);
    SDL_GL_SetSwapInterval(1);

    // 7-8. Native handle, COM.
    g_hwnd = platformNativeWindowHandle(window);
    if (g_hwnd)
        logInfo(LOG_CH_APP, "Native HWND: %p\n", g_hwnd);
    platformComInit();

    // 9. GL entry points. Under EGL glewInit reports a missing GLX display
    // although everything loaded.
    glewExperimental = GL_TRUE;
    GLenum glewErr = options.failAt == APP_FAIL_GLEW ? GLEW_ERROR_NO_GL_VERSION : glewInit();
    if (glewErr != GLEW_OK && glewErr != GLEW_ERROR_NO_GLX_DISPLAY)
        return failStartup("GLEW", options.failAt == APP_FAIL_GLEW ? "forced failure"
                                                                   : (const char*)glewGetErrorString(glewErr));
    glGetError(); // glewInit may leave GL_INVALID_ENUM behind in a core profile
    const char* glVersion = (const char*)glGetString(GL_VERSION);
    const char* glRenderer = (const char*)glGetString(GL_RENDERER);
    logInfo(LOG_CH_APP, "OpenGL: %s\n", glVersion ? glVersion : "unknown");
    logInfo(LOG_CH_APP, "Renderer: %s\n", glRenderer ? glRenderer : "unknown");

    // Free heap goes back to the system while the program runs (the builds
    // of large programs free hundreds of megabytes at a time).
    heapKeeperStart();

    // 10-12. The UI: context, back ends, fonts, theme.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = platformPath(PLATFORM_PATH_LAYOUT);
    ImGui_ImplSDL2_InitForOpenGL(window, glContext);
    ImGui_ImplOpenGL3_Init("#version 330");
    appSetupFonts(platformPath(PLATFORM_PATH_ICON_FONT));
    SetupImGuiStyle();

    // 13. Splash.
    SplashBegin();
    g_shaderProgressFn = SplashShaderProgress;
    // The warm-up (on unless the settings turn it off) repaints the splash
    // once per program: counted at most now, exactly once the programs exist.
    const bool warmupCounted = g_warmupShadersOnStartup;
    if (warmupCounted)
        SplashAddSteps(WARMUP_MAX_PROGRAMS);

    // 14-17. GL objects, code layers, MilkDrop, layers.
    SplashStep("Setting up OpenGL...", window, glContext);
    setupGL();
    SplashStep("Initializing Shadertoy...", window, glContext);
    stInitAll();
    SplashStep("Initializing MilkDrop...", window, glContext);
    for (int i = 0; i < MAX_LAYERS; i++)
        mdInitData(i);
    SplashStep("Initializing layers...", window, glContext);
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    g_defaultLayerState = layers[0];
    for (int i = 0; i < 16; i++)
        g_labLocked[i] = 1;

    // 18-19. Settings, program cache.
    loadAppSettings();
    shaderCacheInit();
    // A CPU renderer builds programs out of the process; told once when it cannot.
    buildHostToast(buildHostStart(glRenderer));

    // 20-21. Tool files and the first shader build.
    if (g_toolManager.loadFromPak(platformPath(PLATFORM_PATH_TOOL_PACK)))
        logInfo(LOG_CH_APP, "[KESTA] Tools loaded from %s\n", platformPath(PLATFORM_PATH_TOOL_PACK));
    else
        g_toolManager.loadFromDirectory(platformPath(PLATFORM_PATH_TOOL_DIR));
    // Without them the picture stays black: the performer is told, not only the log.
    for (const char* name : PLATFORM_TOOL_FILES) {
        if (!g_toolManager.getFileContents(name).empty())
            continue;
        logError(LOG_CH_APP, "[KESTA] Cannot read the tool files (%s is not in %s or %s): nothing can be drawn\n", name,
                 platformPath(PLATFORM_PATH_TOOL_PACK), platformPath(PLATFORM_PATH_TOOL_DIR));
        NotifyF(NOTIFY_ERROR, "Tool files not found in %s: nothing can be drawn", platformPath(PLATFORM_PATH_TOOL_DIR));
        break;
    }
    g_shaderAssembler.tools = &g_toolManager;
    logInfo(LOG_CH_APP, "Loading shaders...\n");
    Uint32 shaderStart = SDL_GetTicks();
    // Only the family programs the start scene draws are built before the
    // first frame; the others build in the background after it, and a
    // layer that needs one meanwhile waits for it (or has it built at once).
    GLuint* firstPrograms[MAX_LAYERS];
    const int firstCount = sceneProgramGlobals(layers, layerCount, firstPrograms, MAX_LAYERS);
    // With specialised programs the main program too waits until after the
    // first frame (its layers draw with their own programs), unless a
    // creature layer draws its food with it.
    bool mainLater = g_specialisePrograms;
    for (int i = 0; i < layerCount; i++)
        if (layers[i].enabled && layers[i].crEnabled)
            mainLater = false;
    SplashAddSteps(-reloadShadersFirst(firstPrograms, firstCount, mainLater));
    logInfo(LOG_CH_APP, "Initial load: %u ms\n", (unsigned)(SDL_GetTicks() - shaderStart));
    g_shaderProgressFn = nullptr;
    // With specialised programs the first frame draws with the start
    // scene's own (built for it at that frame, a fraction of the generic
    // programs' code generation), and the start scene's family programs are
    // drawn once by the worker after it. Without them, only the family
    // programs the start scene draws are warmed before the first frame: the
    // frame would pay for their code at its first draw anyway, while every
    // other family waits for a layer that needs it.
    const bool warmBeforeFirstFrame = g_warmupShadersOnStartup && !g_specialisePrograms;
    GLuint startPrograms[MAX_LAYERS + 1];
    const int startCount = sceneFamilyPrograms(layers, layerCount, startPrograms, MAX_LAYERS + 1);
    SplashAddSteps((warmBeforeFirstFrame ? warmupProgramCount(startPrograms, startCount) : 0) -
                   (warmupCounted ? WARMUP_MAX_PROGRAMS : 0));
    if (warmBeforeFirstFrame)
        warmupShaders(window, startPrograms, startCount);
    // Specialised programs are built by a worker sharing this context; the
    // default scene's and the factory presets' are asked for in the first
    // frame, with the textures that frame binds, after the frame's own (the
    // worker builds those first), and go on building in the background (the
    // window's progress line counts only what the picture waits for).
    programCacheInit(window, glContext);
    programCacheHoldBuilds(true); // until the first frame is drawn
    // The storage of large textures and pixel buffers (pictures, video
    // frames) is made on a context of its own; without one, where it is
    // needed.
    if (!glStorageStart(window, glContext))
        logWarn(LOG_CH_APP, "[KESTA] No storage thread (%s): large textures are made on the frame loop\n",
                SDL_GetError());
    if (g_warmupShadersOnStartup && g_specialisePrograms) {
        WarmBindings frameTextures;
        renderFrameWarmBindings(frameTextures);
        programCacheWarmFamilies(firstPrograms, firstCount, frameTextures);
    }
    if (g_warmupShadersOnStartup)
        renderRequestSceneWarmUp();

    // 22-24. Palettes, custom waveform, fonts; the scene clock starts.
    SplashStep("Loading palettes...", window, glContext);
    scanUserPalettes(platformPath(PLATFORM_PATH_PALETTES));
    buildPaletteTexture();
    buildCustomWaveformTexture();
    SplashStep("Loading fonts...", window, glContext);
    scanFontFolder();
    startTime = sceneClockSeconds();

    // 25-28. Curves, audio and video, MIDI, cues and recorder.
    SplashStep("Initializing curves...", window, glContext);
    initCurveSystem();
    nvgSpiroInit();
    SplashStep("Initializing audio...", window, glContext);
    audioInit();
    videoSystemInit();
    SplashStep("Scanning MIDI devices...", window, glContext);
    midiInit();
    cueInit();
    recInit();
    recSetWindow(window);

    // 29. Ready.
    g_splash.active = false;
    Notify("KESTA ready", NOTIFY_SUCCESS);
    logInfo(LOG_CH_APP, "[KESTA] Ready\n");
    if (options.onStarted)
        options.onStarted(options.user);

    FrameLoopOptions loop;
    loop.frameLimit = options.frameLimit;
    loop.screenshotPath = options.screenshotPath;
    loop.onFrame = options.onFrame;
    loop.user = options.user;
    int frames = frameLoopRun(window, loop);
    logInfo(LOG_CH_APP, "[KESTA] Quit after %d frames\n", frames);

    shutdownAll(options);
    return 0;
}
