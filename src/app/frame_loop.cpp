#include "app/frame_loop.h"

#include <GL/glew.h>
#include <SDL_image.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/log.h"
#include "ui/load_dialogs.h"
#include "app/input_queue.h"
#include "app/quit_signals.h"
#include "app/shortcuts.h"
#include "app/splash.h"
#include "core/toast.h"
#include "app/viewport.h"
#include "compat/dock/dock.h"
#include "engines/images.h"
#include "input/audio.h"
#include "input/midi.h"
#include "ui/debug_overlay.h"
#include "ui/midi_panel.h"
#include "input/tempo.h"
#include "input/video.h"
#include "library/browser.h"
#include "library/thumbnails.h"
#include "ui/library_browser.h"
#include "perform/ab.h"
#include "perform/cues.h"
#include "perform/morph.h"
#include "perform/mutation_lab.h"
#include "perform/recorder.h"
#include "perform/timeline.h"
#include "scene/presets.h"
#include "ui/timeline_panel.h"
#include "ui/waveform_editor.h"
#include "ui/desk.h"
#include "state/ubo.h"
#include "state/control_slots.h"
#include "state/dance.h"
#include "state/layer_state.h"
#include "state/view_state.h"
#include "state/waveform_editor.h"
#include "ui/ab_indicator.h"
#include "ui/control_panel.h"
#include "ui/cue_panel.h"
#include "ui/help.h"
#include "ui/layers_panel.h"
#include "ui/menu_bar.h"
#include "ui/mutation_lab_window.h"
#include "ui/panels.h"
#include "ui/post_fx_panel.h"
#include "ui/preferences.h"
#include "ui/record_panel.h"


// ---------------------------------------------------------------------------
// Automatic zoom, fractal iterations, frequency sweep, scene step
// ---------------------------------------------------------------------------

float autoZoomAdvance(float zoom, float dt, int mode, float rate, float zoomMin, float zoomMax, float* phase,
                      int easing)
{
    if (mode == 0) {
        // Free zoom never runs past the top of the Max slider's range: the
        // zoom would otherwise reach infinity after a few minutes (at once
        // with a large typed rate). A zoom already beyond it stays.
        const float FREE_TOP = 1e30f;
        float factor = (float)std::pow(10.0, (double)(dt * rate));
        float next = std::max(1.0f, zoom * factor);
        return std::isfinite(next) ? std::min(next, std::max(zoom, FREE_TOP)) : std::max(zoom, FREE_TOP);
    }
    float lo = std::log10(std::max(zoomMin, 1.0f));
    float hi = std::log10(std::max(zoomMax, lo + 0.001f));
    float range = hi - lo;
    *phase += std::fabs(rate) * dt;
    float p = std::fmod(*phase, 1.0f);
    if (p < 0.0f)
        p += 1.0f;
    float s = mode == 1 ? (p < 0.5f ? 2.0f * p : 2.0f * (1.0f - p)) : p;
    s = std::min(s, 0.9999f);
    float e = applyControlEasing(s, easing);
    return (float)std::pow(10.0, (double)(lo + e * range));
}

float freqSweepAdvance(float freq, float dt)
{
    float x = std::log10(std::max(freq, 0.01f)) + 0.5f * dt;
    if (x > 30.0f)
        x = -2.0f;
    return std::pow(10.0f, x);
}

float sceneStepDt(float t, float lastT) { return clockSceneStep(t, lastT); }

float sceneShowStepDt(float t, float lastT) { return clockShowStep(t, lastT); }

// ---------------------------------------------------------------------------
// Dropped files
// ---------------------------------------------------------------------------

bool isAudioFileName(const char* path)
{
    if (!path)
        return false;
    const char* dot = strrchr(path, '.');
    if (!dot)
        return false;
    static const char* const EXTS[] = {".mp3", ".wav", ".flac", ".ogg"};
    for (const char* ext : EXTS)
        if (strcasecmp(dot, ext) == 0)
            return true;
    return false;
}

bool frameHandleDroppedFile(const char* path)
{
    if (!isAudioFileName(path))
        return false;
    snprintf(g_audioPath, sizeof(g_audioPath), "%s", path);
    // The toast tells the truth: "Audio: name" only when the file loaded,
    // a warning otherwise.
    audioLoadFileNotify(path);
    g_showAudioPanel = true;
    g_tlWaveformDirty = true;
    return true;
}

// ---------------------------------------------------------------------------
// Dock layout
// ---------------------------------------------------------------------------

static bool first_time = true; // the layout is built on the next call

void frameDockSpaceRebuild()
{
    first_time = true;
    deskReset();
}

void frameDockSpace()
{
    ImGuiID space = ImGui::DockSpaceOverViewport(0, nullptr);
    DockWindowFill(KESTA_WIN_VIEWPORT, g_uiCollapsed);
    if (!first_time)
        return;
    first_time = false;
    ImGui::DockBuilderRemoveNode(space);
    ImGui::DockBuilderAddNode(space, ImGuiDockNodeFlags_DockSpace);
    ImGui::DockBuilderSetNodeSize(space, ImGui::GetMainViewport()->Size);
    ImGuiID rest = 0, middle = 0, centre = 0;
    ImGuiID left = ImGui::DockBuilderSplitNode(space, ImGuiDir_Left, 0.11f, nullptr, &rest);
    ImGuiID right = ImGui::DockBuilderSplitNode(rest, ImGuiDir_Right, 0.25f, nullptr, &middle);
    ImGuiID bottom = ImGui::DockBuilderSplitNode(middle, ImGuiDir_Down, 0.25f, nullptr, &centre);
    ImGui::DockBuilderDockWindow(KESTA_WIN_VIEWPORT, centre);
    ImGui::DockBuilderDockWindow(KESTA_WIN_LAYERS, right);
    ImGui::DockBuilderDockWindow(KESTA_WIN_POSTFX, left);
    ImGui::DockBuilderDockWindow(KESTA_WIN_CUES, bottom); // its row of ten slots needs the width
    ImGui::DockBuilderDockWindow(KESTA_WIN_TIMELINE, bottom);
    ImGui::DockBuilderFinish(space);

    // The secondary panels, the help windows and the A/B banner float over
    // the viewport: a column too narrow for them beside Post FX would cut
    // their text.
    DockRect c;
    if (!DockGetNodeRect(centre, &c))
        return;
    static const DeskWindow DESK_WINDOWS[] = {
        {KESTA_WIN_LIBRARY, &g_showLibraryBrowser}, {KESTA_WIN_CONTROL, &g_showControlPanel},
        {KESTA_WIN_AUDIO, &g_showAudioPanel},       {KESTA_WIN_MIDI, &g_showMidiPanel},
        {KESTA_WIN_RECORDING, &g_showRecordPanel},  {KESTA_WIN_LAB, &g_showMutationLab},
        {KESTA_WIN_PREFS, &g_showPreferencesPanel},
    };
    static const DeskWindow HELP_WINDOWS[3] = {{KESTA_WIN_KEYS, &g_showKeyboardRef},
                                               {KESTA_WIN_ABOUT, &g_showAbout},
                                               {KESTA_WIN_OVERVIEW, &g_showQuickOverview}};
    deskLayout(c, KESTA_WIN_VIEWPORT, DESK_WINDOWS, (int)(sizeof(DESK_WINDOWS) / sizeof(DESK_WINDOWS[0])), HELP_WINDOWS,
               AB_BANNER_WINDOW);
}

// ---------------------------------------------------------------------------
// Screenshot of the window (test drivers)
// ---------------------------------------------------------------------------

static void saveWindowPng(SDL_Window* win, const char* path)
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(win, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!surf) {
        logError(LOG_CH_APP, "[KESTA] Screenshot failed: %s\n", SDL_GetError());
        return;
    }
    std::vector<unsigned char> rows((size_t)w * (size_t)h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL rows run bottom-up.
    for (int y = 0; y < h; y++)
        memcpy((unsigned char*)surf->pixels + (size_t)y * surf->pitch, rows.data() + (size_t)(h - 1 - y) * w * 4,
               (size_t)w * 4);
    if (IMG_SavePNG(surf, path) == 0)
        logInfo(LOG_CH_APP, "[KESTA] Window saved to %s\n", path);
    else
        logError(LOG_CH_APP, "[KESTA] Screenshot failed: %s\n", IMG_GetError());
    SDL_FreeSurface(surf);
}

// ---------------------------------------------------------------------------
// One frame
// ---------------------------------------------------------------------------

// Mouse, keys and text go through the input queue (app/input_queue.h), which
// feeds them to the UI a transition at a time and hands the key presses the
// UI does not want to the shortcuts; the rest goes to the back end directly.
static void handleEvent(const SDL_Event& ev, bool* running)
{
    // A thumbnail run that borrowed the live scene ends before the
    // performer's action, so the action applies to their own scene.
    thumbEndRunOnInput(ev);
    if (inputQueuePush(ev))
        return;
    ImGui_ImplSDL2_ProcessEvent(&ev);
    switch (ev.type) {
    case SDL_QUIT: *running = false; break;
    case SDL_DROPFILE:
        if (ev.drop.file) {
            frameHandleDroppedFile(ev.drop.file);
            SDL_free(ev.drop.file);
        }
        break;
    default: break;
    }
}

void frameDanceAudio(DanceAudio& out)
{
    out.active = g_audio.sourceMode != 0;
    out.bass = g_audio.bassSmooth;
    out.mid = g_audio.midSmooth;
    out.high = g_audio.highSmooth;
    out.beat = g_audio.beatPulse;
    out.rms = g_audio.volumeSmooth;
}

void frameControlSlotInputs(ControlSlotInputs& out)
{
    out.audioActive = g_audio.sourceMode != 0;
    out.bass = g_audio.bassSmooth;
    out.mid = g_audio.midSmooth;
    out.high = g_audio.highSmooth;
    out.rms = g_audio.volumeSmooth;
    out.beatPulse = g_audio.beatPulse;
    out.bpmEnabled = g_bpmEnabled;
    out.bpm = g_bpm;
    out.timelinePlaying = g_timelinePlaying;
    for (int i = 0; i < 16 && i < VIDEO_SLOTS; i++)
        out.videoLuminance[i] = g_videoDecoders[i].luminance;
}

// The time-driven parts of the scene (unpaused frames only).
static void advanceScene(float t, float dt, float showDt)
{
    processBPM((float)sceneClockMs());
    if (g_morphActive)
        processMorph();
    if (g_timelinePlaying && !g_timelineBlocks.empty())
        processTimeline(showDt);
    audioProcess(dt);

    videoBeatAndScrub(g_audio.beat);
    // Dance.
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++) {
        if (!layers[i].enabled || !layers[i].dance)
            continue;
        danceProcess(i, &layers[i], t, dt);
        syncLayerToUBO(i);
    }
    // Control slots, then the layers they drive.
    processControlSlots(t, dt);
    for (const ControlSlot& slot : g_controlSlots)
        if (slot.active && slot.layerIndex >= 0 && slot.layerIndex < layerCount)
            syncLayerToUBO(slot.layerIndex);
    // Thumbnail generation hand-over and one-shot capture.
    processThumbnails(t);
}

void frameDrawPanels()
{
    if (!g_rec.ghostActive && !g_uiCollapsed) {
        ImGui::Begin(KESTA_WIN_LAYERS);
        DrawLayersPanel();
        ImGui::End();
        if (g_showPostFXPanel) {
            ImGui::Begin(KESTA_WIN_POSTFX, &g_showPostFXPanel);
            DrawPostFXPanel();
            ImGui::End();
        }
        if (g_showMidiPanel) {
            // Its tables and 200-pixel fields need more than a narrow column.
            ImGui::SetNextWindowSizeConstraints(ImVec2(440.0f, 200.0f), ImVec2(FLT_MAX, FLT_MAX));
            ImGui::Begin(KESTA_WIN_MIDI, &g_showMidiPanel);
            if (g_showMidiPanel)
                DrawMidiSettings();
            ImGui::End();
        }
        if (g_showPreferencesPanel) {
            ImGui::Begin(KESTA_WIN_PREFS, &g_showPreferencesPanel);
            DrawPreferencesPanel();
            ImGui::End();
        }
    }
    if (showWaveformEditor && waveformEditingLayer >= 0 && waveformEditingLayer < layerCount)
        DrawWaveformEditor();
    if (!g_uiCollapsed)
        DrawControlPanel();
    if (!g_uiCollapsed)
        DrawAudioPanel();
    if (!g_uiCollapsed)
        DrawLibraryBrowser();
    if (!g_uiCollapsed)
        DrawTimelinePanel();
    if (!g_uiCollapsed && g_showCuePanel)
        DrawCuePanel();
    if (!g_uiCollapsed && g_showRecordPanel)
        DrawRecordPanel();
    if (!g_uiCollapsed && g_ab.hasA)
        DrawABIndicator();
}

// The frame's UI drawn over the window's background (not yet shown).
static void drawUiToWindow(SDL_Window* win)
{
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(win, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.027f, 0.027f, 0.039f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// A frame after the quit while the take is being finished: only the
// window's notice, and a short wait, so the loop leaves the cores to ffmpeg.
constexpr int QUIT_WAIT_FRAME_MS = 50;
static void drawQuitWaitFrame(SDL_Window* win)
{
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    DrawRecordFinishingAtQuit();
    drawUiToWindow(win);
    SDL_GL_SwapWindow(win);
    recWaitFinished(QUIT_WAIT_FRAME_MS);
}

// The quit frame's key presses: the shortcuts, but for a shader reload,
// which would build every program on this thread for nothing.
static void quitFrameKey(int key, bool ctrl, bool shift)
{
    if (key == SDLK_r) {
        logInfo(LOG_CH_APP, "[KESTA] Quit: the shader reload asked in the same frame is not made\n");
        return;
    }
    shortcutsHandleKey(key, ctrl, shift);
}

// The frame that reads a quit delivers what came with it: the keys the UI
// does not want go to the shortcuts (all of them: what the queue would feed
// over the next frames is fed in passes of the UI alone), and a file chosen
// in a file dialog is applied. It draws nothing: its render could build
// programs on this thread for seconds.
static void deliverQuitFrameInput()
{
    for (int pass = 0; pass == 0 || (inputQueuePending() > 0 && pass < INPUT_QUEUE_CAPACITY); pass++) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        inputQueueApply(quitFrameKey);
        ImGui::NewFrame();
        processFileDialogs();
        ImGui::EndFrame();
    }
}

int frameLoopRun(SDL_Window* win, const FrameLoopOptions& options)
{
    static float lastControlTime = 0.0f;
    clockSceneStepReset();
    Uint32 previous = sceneClockMs();
    int frames = 0;
    bool running = true;
    bool quitting = false; // a quit came while a take was recording or being finished
    do {
        // 1. Timing.
        Uint32 now = sceneClockMs();
        frameCount++;
        lastFrameTime = (float)(now - previous);
        previous = now;
        running = true;
        frames++;

        // 2. Events, stamped with the time they are read. The UI finds what
        // lies under the mouse in the windows of the frame before: the first
        // frame's are the splash's, and the second frame's are the panels
        // still hidden while they take their places. Input waits for the
        // third frame.
        inputQueueBeginRead(now);
        if (frames <= 2)
            inputQueueHoldFrame();
        else
            quitSignalsTakingInput();
        SDL_Event ev;
        while (SDL_PollEvent(&ev))
            handleEvent(ev, &running);
        if (!running || quitting) {
            if (!quitting && !options.screenshotPath)
                deliverQuitFrameInput();
            // The take's file is whole before the program ends: a running
            // take stops, and the loop waits for its finish with a notice
            // (within a bound: past it the take is left, and may be short).
            if (!quitting && (g_rec.active || g_rec.finishing))
                logInfo(LOG_CH_APP, "[KESTA] Quit: finishing the take first\n");
            quitting = true;
            if (g_rec.active)
                recStop();
            if (recQuitWaiting()) {
                running = true;
                drawQuitWaitFrame(win);
                continue;
            }
            running = false;
            if (!options.screenshotPath)
                break;
        }

        // 3. Automatic zoom; 4. frequency sweep (unclamped frame time).
        float dtf = lastFrameTime / 1000.0f;
        if (autoZooming && !paused) {
            zoom = autoZoomAdvance(zoom, dtf, autoZoomMode, autoZoomRate, autoZoomMin, autoZoomMax, &autoZoomPhase,
                                   autoZoomEasing);
            raiseFractalIterations(zoom);
        }
        if (!paused) {
            for (int i = 0; i < layerCount && i < MAX_LAYERS; i++) {
                if (!layers[i].enabled || !layers[i].autoFreq)
                    continue;
                layers[i].freq = freqSweepAdvance(layers[i].freq, dtf);
                syncLayerToUBO(i);
            }
        }

        // 5. UI frame.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        inputQueueApply(shortcutsHandleKey);
        ImGui::NewFrame();

        // 6. Scene time and step.
        float t = sceneTimeNow();
        float dt = sceneStepDt(t, lastControlTime);
        float showDt = sceneShowStepDt(t, lastControlTime);
        lastControlTime = t;

        // 7. MIDI, also while paused; pictures decoded off the loop come
        // in (layers', then thumbnails'), preset names read off it, and
        // video files opened off it; 8. the time-driven parts.
        midiProcess();
        layerPicturesCollect();
        thumbnailsCollect();
        presetScanCollect();
        videoCollectOpens();
        if (!paused)
            advanceScene(t, dt, showDt);

        // 9. Menu bar and help windows.
        DrawMainMenuBar();
        deskUpdate(); // windows opened by the menu or a key go to their places
        if (g_showKeyboardRef)
            DrawKeyboardReference();
        if (g_showAbout)
            DrawAboutWindow();
        if (g_showQuickOverview)
            DrawQuickOverview();
        if (g_showMutationLab)
            DrawMutationLab();

        // 10. Dock space; 11. viewport; 12-14. panels.
        frameDockSpace();
        DrawViewportWindow();
        frameDrawPanels();

        // 15. Recording indicator (a stopped take tells its result once
        // finished); 16. toasts; 17. file dialogs.
        recPoll();
        if (g_rec.active || g_rec.finishing)
            DrawRecordIndicator();
        DrawToasts();
        SplashDrawWarmUpProgress();
        processFileDialogs();
        if (options.onFrame)
            options.onFrame(frames, options.user);

        // 18. Render and present.
        drawUiToWindow(win);
        if (!running && options.screenshotPath)
            saveWindowPng(win, options.screenshotPath);
        SDL_GL_SwapWindow(win);
        debugFramePresented((double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency());

        if (options.frameLimit > 0 && frames == options.frameLimit) {
            SDL_Event quit;
            memset(&quit, 0, sizeof(quit));
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    } while (running);
    return frames;
}
