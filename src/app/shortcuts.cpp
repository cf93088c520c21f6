// Keyboard shortcuts: production hot keys, Ctrl shortcuts, plain keys.
#include "app/shortcuts.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/log.h"
#include "core/toast.h"
#include "compat/filedialog/filedialog.h"
#include "library/browser.h"
#include "library/thumbnails.h"
#include "perform/hotkeys.h"
#include "perform/morph.h"
#include "perform/timeline.h"
#include "input/tempo.h"
#include "render/post.h"
#include "render/render_graph.h"
#include "render/shaders.h"
#include "state/ubo.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/post_params.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "ui/debug_overlay.h"
#include "ui/jog_slider.h"
#include "ui/panels.h"

// ---- clocks and the scene writer ------------------------------------------------

static uint32_t defaultTicks() { return sceneClockMs(); }
static void defaultLocalTime(struct tm* out)
{
    time_t t = time(nullptr);
    localtime_r(&t, out);
}

static ShortcutTicksFn s_ticks = defaultTicks;
static ShortcutLocalTimeFn s_localTime = defaultLocalTime;
static SceneWriterFn s_sceneWriter = saveStateToJson;

void shortcutsSetClock(ShortcutTicksFn ticksMs, ShortcutLocalTimeFn localTime)
{
    s_ticks = ticksMs ? ticksMs : defaultTicks;
    s_localTime = localTime ? localTime : defaultLocalTime;
}

void shortcutsSetSceneWriter(SceneWriterFn writer) { s_sceneWriter = writer ? writer : saveStateToJson; }

static float nowSeconds() { return (float)s_ticks() / 1000.0f; }

static struct tm localNow()
{
    // Zeroed first, so fields that a replacement clock leaves unset still have defined values.
    struct tm lt;
    memset(&lt, 0, sizeof(lt));
    s_localTime(&lt);
    return lt;
}

// ---- Ctrl shortcuts ----------------------------------------------------------------

bool shortcutsQuickSave() { return presetQuickSave(localNow(), s_sceneWriter, nowSeconds()).saved; }

void shortcutsSaveAs()
{
    presetsBeforeSave(); // the dialog names the performer's scene
    g_showSaveAs = true;
    if (!g_presetNameBuf[0]) {
        struct tm lt = localNow();
        // tm_year counts from 1900 and tm_mon from 0, hence the additions: year 125, month 2, day
        // 9 at 14:05 gives "Untitled 2025-03-09 1405".
        snprintf(g_presetNameBuf, sizeof(g_presetNameBuf), "Untitled %04d-%02d-%02d %02d%02d", lt.tm_year + 1900,
                 lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min);
        snprintf(g_presetFilenameBuf, sizeof(g_presetFilenameBuf), "%s", safeFilename(g_presetNameBuf).c_str());
    } else if (!g_presetFilenameBuf[0]) {
        // The scene already has a name, so only the missing file name is derived from it; a file
        // name already filled in is kept.
        snprintf(g_presetFilenameBuf, sizeof(g_presetFilenameBuf), "%s", safeFilename(g_presetNameBuf).c_str());
    }
}

void shortcutsOpenPreset()
{
    IGFD::FileDialogConfig config;
    config.path = g_presetDir;
    config.countSelectionMax = 1;
    ImGuiFileDialog::Instance()->OpenDialog(SHORTCUTS_OPEN_PRESET_DLG, "Open Preset", ".json", config);
}

void shortcutsNewScene()
{
    // The undo entry has to be taken before the layers are cleared, or it would record the empty
    // scene.
    pushUndoStateImmediate();
    // initDefaultLayer releases what each layer's engines hold before it
    // clears the record.
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    // All MAX_LAYERS records were reset above, but only the first one counts from here, so the
    // sync loop below uploads layer 0 alone.
    layerCount = 1;
    selectedLayer = 0;
    soloLayer = -1;
    zoom = 1.0f;
    centerX = centerY = 0.0;
    // With both name buffers empty, the next shortcutsSaveAs proposes a dated name again.
    g_presetNameBuf[0] = g_presetCommentBuf[0] = g_presetFilenameBuf[0] = g_currentPresetPath[0] = 0;
    post.brightness = post.contrast = post.saturation = 1.0f;
    post.temperature = post.hueShift = post.vignette = post.glow = post.chromaAb = 0.0f;
    post.sharpen = post.grain = post.scanlines = post.pixelate = post.posterize = 0.0f;
    post.glitch = post.invert = 0.0f;
    for (int i = 0; i < layerCount; i++)
        syncLayerToUBO(i);
    g_lastSaveMsg = "New scene";
    g_lastSaveMsgTime = nowSeconds();
}

// Appends with bounded formatting; *n never passes size - 1.
static void appendf(char* out, size_t size, size_t* n, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
static void appendf(char* out, size_t size, size_t* n, const char* fmt, ...)
{
    if (*n + 1 >= size)
        return;
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length the full text needs, not what it wrote. With size 10, *n 6 and
    // w 8, only 3 characters fit, so *n becomes 9, the index of the terminator; adding w would put
    // it past the buffer.
    int w = vsnprintf(out + *n, size - *n, fmt, ap);
    va_end(ap);
    if (w < 0)
        out[*n] = 0;
    else
        *n = (size_t)w < size - *n ? *n + (size_t)w : size - 1;
}

size_t shortcutsDebugDumpText(char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = 0;
    size_t n = 0;
    appendf(out, size, &n,
            "KESTA Debug Dump\n================\nPOSITION:\n  X: %.20f\n  Y: %.20f\n  Zoom: %.6e\n"
            "  Span: %.6e\nPRECISION:\n  Mode: %s\n  centerRadius: %.8f\n  centerDir: (%.6f, %.6f)\n",
            centerX, centerY, (double)zoom, 2.5 / (double)zoom, useDoubleSingle ? "DS" : "SP", (double)centerRadius,
            (double)centerDirX, (double)centerDirY);
    int count = layerCount < MAX_LAYERS ? layerCount : MAX_LAYERS;
    // No new layer block starts beyond 3799 characters. In the 4096-byte buffer of
    // shortcutsDebugDump that leaves a block at least 297 bytes; for smaller buffers appendf does
    // the bounding.
    for (int i = 0; i < count && n <= 3799; i++) {
        const LayerState& L = layers[i];
        if (!L.enabled)
            continue;
        // The floor of 0.01 applies only to the "eff" figure, while "home" prints the stored
        // value: freq 2 with homeFreq 0 shows home 0 and eff 1.99.
        float home = L.homeFreq > 0.01f ? L.homeFreq : 0.01f;
        appendf(out, size, &n,
                "LAYER %d [%s]:\n  freq: %.2e  home: %.2e  eff: %.2e\n  amp: %.2f  mir: %.0f\n"
                "  refPhase: X=%.4f Y=%.4f R=%.4f\n",
                i, getPatternName(L.type), (double)L.freq, (double)L.homeFreq, (double)(L.freq - home), (double)L.amp,
                (double)L.mirrors, (double)refPhaseX[i], (double)refPhaseY[i], (double)refPhaseRadial[i]);
    }
    return n;
}

void shortcutsDebugDump()
{
    char text[4096];
    shortcutsDebugDumpText(text, sizeof(text));
    SDL_SetClipboardText(text);
    logInfo(LOG_CH_APP, "Debug info copied to clipboard\n");
}

static bool timelineShown() { return g_showTimeline; }

// Ctrl shortcuts; true when the dispatch ends here.
static bool ctrlShortcut(int key, bool shift)
{
    // The timeline keeps its own undo and redo stacks. They take over Ctrl+Z and Ctrl+Y only while
    // the timeline is both shown and focused; otherwise the scene's history is used.
    bool timelineFocused = g_showTimeline && g_tlTimelineFocused;
    switch (key) {
    case SDLK_z:
        if (shift) {
            if (timelineFocused) {
                // With nothing to redo on the timeline the dispatch stops here; it does not fall
                // back to the scene's redo.
                if (g_tlRedoStack.empty())
                    return true;
                tlRedo();
            } else {
                redo();
            }
        } else {
            if (timelineFocused)
                tlUndo();
            else
                undo();
        }
        return false;
    case SDLK_y:
        if (timelineFocused) {
            if (g_tlRedoStack.empty())
                return true;
            tlRedo();
        } else {
            redo();
        }
        return false;
    case SDLK_s:
        if (shift)
            shortcutsSaveAs();
        else
            shortcutsQuickSave();
        return false;
    case SDLK_o: shortcutsOpenPreset(); return false;
    case SDLK_n: shortcutsNewScene(); return false;
    case SDLK_p: g_showLibraryBrowser = !g_showLibraryBrowser; return false;
    // Returning false lets the plain-key table see the key as well. Ctrl+C, Ctrl+D, Ctrl+V and
    // Ctrl+F3 depend on this, as they are handled there.
    default: return false;
    }
}

// Arrows pan the view, or move the camera of the selected layer when it is in
// perspective mode.
static void arrowKey(int key, bool shift, float p)
{
    // The index is checked against both layerCount and MAX_LAYERS before layers is read, so an
    // out-of-range selection falls through to panning.
    if (selectedLayer >= 0 && selectedLayer < layerCount && selectedLayer < MAX_LAYERS &&
        layers[selectedLayer].perspMode == 1) {
        LayerState& L = layers[selectedLayer];
        // Shift makes the camera steps finer, the reverse of panning, where it makes p larger.
        // Both steps scale with the layer's perspSpeed.
        float s = (shift ? 0.02f : 0.1f) * L.perspSpeed;
        float turn = (shift ? 0.01f : 0.04f) * L.perspSpeed;
        switch (key) {
        case SDLK_UP:
            // Up and Down move along the heading. At yaw 0 the sine is 0 and the cosine 1, so Up
            // only lowers perspPanY by s; at a quarter turn it only raises perspPanX.
            L.perspPanX += std::sin(L.perspYaw) * s;
            L.perspPanY -= std::cos(L.perspYaw) * s;
            break;
        case SDLK_DOWN:
            L.perspPanX -= std::sin(L.perspYaw) * s;
            L.perspPanY += std::cos(L.perspYaw) * s;
            break;
        case SDLK_LEFT: L.perspYaw -= turn; break;
        default: L.perspYaw += turn; break;
        }
        syncLayerToUBO(selectedLayer);
        return;
    }
    switch (key) {
    // 2.5 / zoom is the span the debug dump prints, so a press moves the view by the same share of
    // it at any depth: with p 0.05 that is 0.125 at zoom 1 and 0.0125 at zoom 10.
    case SDLK_RIGHT: centerX += p * 2.5 / zoom; break;
    case SDLK_LEFT: centerX -= p * 2.5 / zoom; break;
    case SDLK_UP: centerY += p * 2.5 / zoom; break;
    default: centerY -= p * 2.5 / zoom; break;
    }
}

// Indexed by the digit key minus one, the value being the bit toggled in debugSections: key 4
// reads entry 3, which is bit 5, and flips 32.
static const int DEBUG_KEY_BITS[9] = {0, 1, 2, 5, 6, 8, 9, 10, 13};

// The performer is typing: a text field has the keyboard, or a typed value
// entry is on screen about to take it. Digits and letters then belong to the
// field, never to the shortcuts (a "0" typed into a value must not reset
// the view).
static bool typingIntoAField()
{
    // ImGui refreshes WantTextInput when a frame begins. Comparing the active item with the text
    // input state also catches a field activated since then.
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g && (g->IO.WantTextInput || (g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID)))
        return true;
    return KestaUI::jogTypedEntryShown();
}

void shortcutsHandleKey(int key, bool ctrl, bool shift)
{
    // This comes before the production hot keys too, so they cannot fire while a value or name is
    // being typed.
    if (typingIntoAField())
        return;
    if (prodHandleKey(key, ctrl, shift, false))
        return;
    if (ctrl && ctrlShortcut(key, shift))
        return;

    float f = shift ? 1.5f : 1.1f;
    float p = shift ? 0.25f : 0.05f;
    switch (key) {
    case SDLK_TAB: g_uiCollapsed = !g_uiCollapsed; break;
    case SDLK_SPACE:
        if (!paused) {
            // While paused, pausedTime holds the elapsed seconds, and resuming moves startTime so
            // that they carry on. Started at 10 and paused at 25, it holds 15; resumed at 40,
            // startTime becomes 25 and the elapsed time is still 15.
            pausedTime = nowSeconds() - startTime;
            paused = 1;
        } else {
            startTime = nowSeconds() - pausedTime;
            paused = 0;
        }
        break;
    case SDLK_PLUS:
    case SDLK_EQUALS: zoom *= f; break;
    // Zooming out stops at 0.1, which also keeps the divisions by zoom away from zero.
    case SDLK_MINUS: zoom = zoom / f < 0.1f ? 0.1f : zoom / f; break;
    case SDLK_0:
        zoom = 1.0f;
        centerX = centerY = 0.0;
        break;
    case SDLK_1:
    case SDLK_2:
    case SDLK_3:
    case SDLK_4:
    case SDLK_5:
    case SDLK_6:
    case SDLK_7:
    case SDLK_8:
    case SDLK_9:
        // Digits flip sections only while the overlay is visible; otherwise they do nothing, so
        // hidden sections don't change unnoticed.
        if (debugOverlayVisible)
            debugSections ^= 1 << DEBUG_KEY_BITS[key - SDLK_1];
        break;
    // Both bracket keys step the gain by 0.1 and hold it between 0 and 10.
    case SDLK_LEFTBRACKET: gain = gain - 0.1f < 0.0f ? 0.0f : gain - 0.1f; break;
    case SDLK_RIGHTBRACKET: gain = gain + 0.1f > 10.0f ? 10.0f : gain + 0.1f; break;
    case SDLK_a: autoZooming = !autoZooming; break;
    case SDLK_b: g_bpmEnabled = !g_bpmEnabled; break;
    case SDLK_c:
        // Block 0 is a valid selection; a negative index means that none is selected.
        if (ctrl && timelineShown() && g_timelineSelectedBlock >= 0)
            tlCopySelected();
        break;
    case SDLK_d:
        if (ctrl && timelineShown() && g_timelineSelectedBlock >= 0)
            tlDuplicateSelected();
        break;
    case SDLK_k:
        if (timelineShown())
            tlAddCurrentSnapshot();
        break;
    case SDLK_l: g_showLibraryBrowser = !g_showLibraryBrowser; break;
    case SDLK_m:
        // One key starts and stops. During a morph, or with no earlier target, it only clears the
        // active flag; otherwise the undo entry is pushed before startMorph, so it holds the scene
        // as it was before the morph.
        if (g_hasLastMorphTarget && !g_morphActive) {
            pushUndoStateImmediate();
            startMorph(g_lastMorphTarget);
        } else {
            g_morphActive = false;
        }
        break;
    case SDLK_p: resolutionMultiplier = 1; break;
    case SDLK_q:
        autoQuality = !autoQuality;
        // Turning the automatic mode off also zeroes the limit, so that no value set under it
        // stays behind.
        if (!autoQuality)
            qualityIterLimit = 0;
        break;
    case SDLK_r:
        // Shift+R clears the cache before the reload; in the other order the reload could still be
        // served from cached programs.
        if (shift)
            shaderCacheClear();
        reloadShaders();
        if (shaderError) {
            if (shaderErrorMsg[0])
                Notify(shaderErrorMsg, NOTIFY_ERROR);
        } else {
            NotifyF(NOTIFY_SUCCESS, "Shaders reloaded (%ums, %d cached)", fragCompileTime + postCompileTime,
                    g_cacheHits);
        }
        break;
    case SDLK_t:
        // tapBPM is given raw milliseconds, unlike the other clock uses here, which go through
        // nowSeconds. Tapping also switches BPM on.
        tapBPM((float)s_ticks());
        g_bpmEnabled = true;
        break;
    case SDLK_v:
        if (ctrl && timelineShown() && g_tlClipboardValid)
            tlPaste();
        break;
    case SDLK_DELETE:
        if (timelineShown() && g_timelineSelectedBlock >= 0)
            tlDeleteSelected();
        break;
    case SDLK_F3:
        // Ctrl wins over Shift. Shift+F3 sets every section bit but leaves the overlay's
        // visibility as it is.
        if (ctrl)
            shortcutsDebugDump();
        else if (shift)
            debugSections = ~0;
        else
            debugOverlayVisible = !debugOverlayVisible;
        break;
    case SDLK_F5: g_showTimeline = !g_showTimeline; break;
    case SDLK_F6:
        if (timelineShown())
            tlTogglePlayback();
        break;
    case SDLK_RIGHT:
    case SDLK_LEFT:
    case SDLK_UP:
    case SDLK_DOWN: arrowKey(key, shift, p); break;
    default: break;
    }
}
