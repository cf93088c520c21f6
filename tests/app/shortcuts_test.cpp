// Keyboard shortcuts: the dispatcher, quick save, save as, new scene and the
// debug dump.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/shortcuts.h"
#include "core/toast.h"
#include "compat/filedialog/filedialog.h"
#include "input/tempo.h"
#include "json/json.h"
#include "library/browser.h"
#include "library/thumbnails.h"
#include "perform/cues.h"
#include "perform/morph.h"
#include "perform/timeline.h"
#include "render/render_graph.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/post_params.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "support/temp_dir.h"
#include "ui/debug_overlay.h"
#include "ui/panels.h"

namespace {

// Milliseconds, moved by hand. SetUp puts it at 10000, so a moment the code keeps in seconds reads
// 10.0 and one kept in ticks reads 10000.
uint32_t g_ticks = 0;
uint32_t fakeTicks() { return g_ticks; }
// A fixed moment, 2026-03-04 05:06:07. Each part below the year has a different one-digit value,
// so a swapped field or a missing leading zero shows in the names built from it.
void fakeLocalTime(struct tm* out)
{
    memset(out, 0, sizeof(*out));
    // struct tm counts years from 1900 and months from 0, hence the subtraction and the 2 that
    // stands for March.
    out->tm_year = 2026 - 1900;
    out->tm_mon = 2; // March
    out->tm_mday = 4;
    out->tm_hour = 5;
    out->tm_min = 6;
    out->tm_sec = 7;
}
// The toast clock stands still, so no time passes between the posting of a toast and the check
// that reads it.
float fakeToastClock() { return 1.0f; }

// Scene writer that records its calls and answers from a script.
struct WriteCall {
    // Strings rather than the pointers handed in: the record keeps its text when the caller's
    // buffers are changed or go away.
    std::string path, name, comment;
};
std::vector<WriteCall> g_writes;
std::vector<bool> g_writeResults; // one per call; missing: true
bool recordingWriter(const char* path, const char* name, const char* comment)
{
    g_writes.push_back({path, name, comment});
    // The call is recorded first, so its own index is the size less one. With the script {true,
    // false} the first call succeeds, the second fails and a third would succeed again. Clearing
    // g_writes therefore also starts the script from its first answer.
    size_t k = g_writes.size() - 1;
    return k < g_writeResults.size() ? g_writeResults[k] : true;
}

// The newest toast is the last in the array. With none posted this gives an empty text, and
// lastToastType gives -1, so a check fails instead of reading before the array.
std::string lastToast() { return g_toastCount > 0 ? g_toasts[g_toastCount - 1].text : ""; }
int lastToastType() { return g_toastCount > 0 ? g_toasts[g_toastCount - 1].type : -1; }

// The shortcuts work on global state, so the fixture's job is to bring those globals to known
// values before a test and again after it, and to put fakes where the clock and the scene writer
// are read.
class Shortcuts : public ::testing::Test {
protected:
    // Runs more than once per test: DispatchTable calls it before each row and TearDown calls it
    // too. A global that a new row changes has to be reset here, or the change leaks into the rows
    // below it. The temporary folder is not renewed, so files written to it outlast a repeated
    // call.
    void SetUp() override
    {
        g_ticks = 10000;
        shortcutsSetClock(fakeTicks, fakeLocalTime);
        shortcutsSetSceneWriter(recordingWriter);
        undoSetClock(nullptr);
        ToastSetClock(fakeToastClock);
        ToastClear();
        g_writes.clear();
        g_writeResults.clear();
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = 1;
        selectedLayer = 0;
        soloLayer = -1;
        viewStateReset();
        gain = 1.0f;
        post = g_defaultPost;
        g_undoStack.clear();
        g_redoStack.clear();
        g_uiCollapsed = false;
        g_showLibraryBrowser = false;
        g_showTimeline = false;
        g_tlTimelineFocused = false;
        g_timelinePlaying = false;
        // Any value but -1 would do: the F6 row expects -1, and this start value proves that
        // playback set it.
        g_tlCurrentBlockId = 5;
        g_morphActive = false;
        g_hasLastMorphTarget = false;
        g_bpmEnabled = false;
        g_tapCount = 0;
        resolutionMultiplier = 1;
        autoQuality = true;
        qualityIterLimit = 0;
        debugOverlayVisible = false;
        // All bits set means every section is shown; the digit rows compare against this value
        // with one bit cleared.
        debugSections = ~0;
        g_presetNameBuf[0] = g_presetCommentBuf[0] = g_presetFilenameBuf[0] = g_currentPresetPath[0] = 0;
        g_showSaveAs = false;
        g_lastSaveMsg.clear();
        g_thumbCaptureRequested = false;
        g_thumbCaptureKey.clear();
        // Starts true so that QuickSaveNamesAndMessages can see a quick save clear it.
        g_presetDirScanned = true;
        // Both folders lie under the test's own temporary folder, so a test that uses the real
        // scene writer leaves the program's presets folder alone.
        g_presetDir = tmp.str() + "/presets";
        g_quicksaveDir = tmp.str() + "/presets/quicksaves";
    }
    void TearDown() override
    {
        // Has to come first: SetUp installs the fakes and the temporary paths again, and the lines
        // below then take them out. In the other order the fakes would stay in place for the tests
        // that follow.
        SetUp();
        shortcutsSetClock(nullptr, nullptr);
        shortcutsSetSceneWriter(nullptr);
        ToastSetClock(nullptr);
        // Cue slots are cleared here and not in SetUp, so the cue stored by the keypad row stays
        // occupied for the rows after it and goes only at the end of the test.
        cueClearAll();
        g_presetDir = "presets";
        g_quicksaveDir = "presets/quicksaves";
    }

    TempDir tmp;
};

// One row of the dispatch table. The order is SetUp, setup, the key, then check, so setup only has
// to state what differs from the fixture's defaults. The lambdas capture nothing because all they
// touch is global.
struct KeyCase {
    const char* what;
    int key;
    bool ctrl, shift;
    std::function<void()> setup;
    std::function<void()> check;
};

} // namespace

TEST_F(Shortcuts, DispatchTable)
{
    // Expected pans are written as a share of the view's width, 2.5 divided by the zoom. Right at
    // zoom 2 moves 0.05 * 2.5 / 2 = 0.0625; Shift+Down at zoom 1 moves 0.25 * 2.5 = 0.625,
    // downwards being negative.
    const KeyCase cases[] = {
        {"Tab collapses the UI", SDLK_TAB, false, false, [] {}, [] { EXPECT_TRUE(g_uiCollapsed); }},
        {"+ zooms in", SDLK_PLUS, false, false, [] {}, [] { EXPECT_FLOAT_EQ(zoom, 1.1f); }},
        {"Shift = zooms in more", SDLK_EQUALS, false, true, [] {}, [] { EXPECT_FLOAT_EQ(zoom, 1.5f); }},
        {"- zooms out", SDLK_MINUS, false, false, [] { zoom = 1.1f; }, [] { EXPECT_FLOAT_EQ(zoom, 1.0f); }},
        {"- keeps 0.1", SDLK_MINUS, false, false, [] { zoom = 0.1f; }, [] { EXPECT_FLOAT_EQ(zoom, 0.1f); }},
        {"0 resets the view", SDLK_0, false, false,
         [] {
             // All three start away from their defaults, so a reset that misses one of them is
             // caught.
             zoom = 7.0f;
             centerX = 2.0;
             centerY = -1.0;
         },
         [] {
             EXPECT_FLOAT_EQ(zoom, 1.0f);
             EXPECT_EQ(centerX, 0.0);
             EXPECT_EQ(centerY, 0.0);
         }},
        {"1 with the overlay hidden does nothing", SDLK_1, false, false, [] {}, [] { EXPECT_EQ(debugSections, ~0); }},
        {"3 with the overlay shown toggles bit 2", SDLK_3, false, false, [] { debugOverlayVisible = true; },
         [] { EXPECT_EQ(debugSections, ~(1 << 2)); }},
        {"9 toggles bit 13", SDLK_9, false, false, [] { debugOverlayVisible = true; },
         [] { EXPECT_EQ(debugSections, ~(1 << 13)); }},
        {"] stops at 10", SDLK_RIGHTBRACKET, false, false, [] { gain = 9.95f; }, [] { EXPECT_FLOAT_EQ(gain, 10.0f); }},
        {"[ stops at 0", SDLK_LEFTBRACKET, false, false, [] { gain = 0.05f; }, [] { EXPECT_FLOAT_EQ(gain, 0.0f); }},
        {"A toggles the automatic zoom", SDLK_a, false, false, [] {}, [] { EXPECT_TRUE(autoZooming); }},
        {"Ctrl+A does too", SDLK_a, true, false, [] {}, [] { EXPECT_TRUE(autoZooming); }},
        {"B toggles tempo sync", SDLK_b, false, false, [] {}, [] { EXPECT_TRUE(g_bpmEnabled); }},
        {"L toggles the library", SDLK_l, false, false, [] {}, [] { EXPECT_TRUE(g_showLibraryBrowser); }},
        {"Ctrl+P toggles the library and resets the resolution", SDLK_p, true, false, [] { resolutionMultiplier = 3; },
         [] {
             EXPECT_TRUE(g_showLibraryBrowser);
             EXPECT_EQ(resolutionMultiplier, 1);
         }},
        {"P resets the resolution only", SDLK_p, false, false, [] { resolutionMultiplier = 2; },
         [] {
             // The same key with Ctrl opens the library as well; this half checks that the plain
             // key does not.
             EXPECT_FALSE(g_showLibraryBrowser);
             EXPECT_EQ(resolutionMultiplier, 1);
         }},
        {"Q turns automatic quality off and lifts the cap", SDLK_q, false, false, [] { qualityIterLimit = 50; },
         [] {
             EXPECT_FALSE(autoQuality);
             EXPECT_EQ(qualityIterLimit, 0);
         }},
        {"T taps the tempo and turns sync on", SDLK_t, false, false, [] {},
         [] {
             EXPECT_TRUE(g_bpmEnabled);
             EXPECT_EQ(g_tapCount, 1);
             // The tap is kept in milliseconds as the fake clock gave it, not in seconds.
             EXPECT_FLOAT_EQ(g_tapTimes[0], 10000.0f);
         }},
        {"F3 toggles the overlay", SDLK_F3, false, false, [] {}, [] { EXPECT_TRUE(debugOverlayVisible); }},
        {"Shift+F3 shows every section", SDLK_F3, false, true, [] { debugSections = 3; },
         [] {
             EXPECT_EQ(debugSections, ~0);
             // Shift+F3 changes which sections are shown and leaves the overlay hidden; only the
             // plain key toggles it.
             EXPECT_FALSE(debugOverlayVisible);
         }},
        {"F5 toggles the timeline", SDLK_F5, false, false, [] {}, [] { EXPECT_TRUE(g_showTimeline); }},
        {"F6 starts playback of a shown timeline", SDLK_F6, false, false,
         [] {
             g_showTimeline = true;
             // A morph is left running so the check can see that starting playback ends it.
             g_morphActive = true;
         },
         [] {
             EXPECT_TRUE(g_timelinePlaying);
             EXPECT_EQ(g_tlCurrentBlockId, -1);
             EXPECT_FALSE(g_morphActive);
         }},
        {"F6 with the timeline hidden does nothing", SDLK_F6, false, false, [] {},
         [] { EXPECT_FALSE(g_timelinePlaying); }},
        {"Right pans", SDLK_RIGHT, false, false, [] { zoom = 2.0f; },
         [] { EXPECT_NEAR(centerX, 0.05 * 2.5 / 2.0, 1e-9); }},
        {"Shift+Down pans further", SDLK_DOWN, false, true, [] {}, [] { EXPECT_NEAR(centerY, -0.25 * 2.5, 1e-9); }},
        {"Up in perspective mode moves the camera", SDLK_UP, false, false,
         [] {
             layers[0].perspMode = 1;
             // A yaw other than zero makes both axes move, which would expose a swapped sine and
             // cosine: the step of 0.2 splits into about 0.096 along X and -0.176 along Y. The
             // view's centre must stay where it was, since the arrow now drives the camera.
             layers[0].perspYaw = 0.5f;
             layers[0].perspSpeed = 2.0f;
         },
         [] {
             EXPECT_NEAR(layers[0].perspPanX, std::sin(0.5f) * 0.2f, 1e-6f);
             EXPECT_NEAR(layers[0].perspPanY, -std::cos(0.5f) * 0.2f, 1e-6f);
             EXPECT_EQ(centerY, 0.0);
         }},
        {"Shift+Left turns the camera slowly", SDLK_LEFT, false, true,
         [] {
             layers[0].perspMode = 1;
             layers[0].perspSpeed = 2.0f;
         },
         [] { EXPECT_NEAR(layers[0].perspYaw, -0.02f, 1e-6f); }},
        {"Ctrl+Z undoes the scene", SDLK_z, true, false,
         [] {
             // The state is pushed before the change, so the stack holds zoom 1. Undo brings that
             // back and moves the state with zoom 4 to the redo stack, which is why one entry is
             // expected there.
             pushUndoStateImmediate();
             zoom = 4.0f;
         },
         [] {
             EXPECT_FLOAT_EQ(zoom, 1.0f);
             EXPECT_EQ(g_redoStack.size(), 1u);
         }},
        {"Ctrl+Z with the timeline hidden ignores its old focus", SDLK_z, true, false,
         [] {
             pushUndoStateImmediate();
             zoom = 4.0f;
             // The focus flag can outlive the panel. Undo must look at whether the timeline is
             // shown too, or the key would go to a panel nobody sees.
             g_tlTimelineFocused = true;
         },
         [] { EXPECT_FLOAT_EQ(zoom, 1.0f); }},
        {"Ctrl+Z with the timeline focused leaves the scene", SDLK_z, true, false,
         [] {
             pushUndoStateImmediate();
             zoom = 4.0f;
             g_showTimeline = true;
             g_tlTimelineFocused = true;
         },
         [] {
             EXPECT_FLOAT_EQ(zoom, 4.0f);
             // The entry is still there: the key was not passed on to the scene once the timeline
             // had the focus.
             EXPECT_EQ(g_undoStack.size(), 1u);
         }},
        {"Ctrl+Shift+Z redoes the scene", SDLK_z, true, true,
         [] {
             pushUndoStateImmediate();
             zoom = 4.0f;
             // Gives the redo stack its entry; without this call the key would have nothing to
             // redo.
             undo();
         },
         [] { EXPECT_FLOAT_EQ(zoom, 4.0f); }},
        {"Ctrl+Shift+Z focused on an empty timeline history does nothing", SDLK_z, true, true,
         [] {
             pushUndoStateImmediate();
             zoom = 4.0f;
             undo();
             g_showTimeline = true;
             g_tlTimelineFocused = true;
         },
         [] {
             EXPECT_FLOAT_EQ(zoom, 1.0f);
             // The scene's redo entry is still waiting. An empty timeline history does not make
             // the key fall back to the scene.
             EXPECT_EQ(g_redoStack.size(), 1u);
         }},
        {"Ctrl+Y redoes the scene", SDLK_y, true, false,
         [] {
             pushUndoStateImmediate();
             zoom = 4.0f;
             undo();
         },
         [] { EXPECT_FLOAT_EQ(zoom, 4.0f); }},
        {"Ctrl+Shift+S opens save as with a dated name", SDLK_s, true, true, [] {},
         [] {
             EXPECT_TRUE(g_showSaveAs);
             // This name stops at the minute, while a quick save's name goes down to the second.
             EXPECT_STREQ(g_presetNameBuf, "Untitled 2026-03-04 0506");
             EXPECT_STREQ(g_presetFilenameBuf, "Untitled 2026-03-04 0506");
             // The shortcut only opens the dialog with its fields filled in; nothing is written
             // yet.
             EXPECT_TRUE(g_writes.empty());
         }},
        {"Ctrl+S quick saves", SDLK_s, true, false, [] {}, [] { EXPECT_EQ(g_writes.size(), 1u); }},
        {"M replays the last morph target", SDLK_m, false, false,
         [] {
             g_hasLastMorphTarget = true;
             g_lastMorphTarget = MorphSnapshot();
             // Differs from the live count of 1, so the check can tell that the morph runs towards
             // this target and not towards the present scene.
             g_lastMorphTarget.layerCount = 3;
             for (int i = 0; i < MAX_LAYERS; i++)
                 g_lastMorphTarget.layers[i] = layers[i];
         },
         [] {
             // The replay changes the scene, so it leaves an undo entry; the row below shows that
             // stopping a morph leaves none.
             EXPECT_EQ(g_undoStack.size(), 1u);
             EXPECT_TRUE(g_morphActive);
             EXPECT_EQ(g_morphTarget.layerCount, 3);
             morphStop();
         }},
        {"M stops a running morph", SDLK_m, false, false,
         [] {
             // Both conditions hold at once here: a running morph is stopped even though there is
             // a target that could be replayed.
             g_hasLastMorphTarget = true;
             g_morphActive = true;
         },
         [] {
             EXPECT_FALSE(g_morphActive);
             EXPECT_TRUE(g_undoStack.empty());
         }},
        {"M without a target stops a morph", SDLK_m, false, false, [] { g_morphActive = true; },
         [] { EXPECT_FALSE(g_morphActive); }},
        {"Ctrl+keypad 1 stores a cue before any other table", SDLK_KP_1, true, false, [] {},
         [] { EXPECT_TRUE(g_cueSlots[1].occupied); }},
        {"X is not a shortcut", SDLK_x, false, false, [] {},
         [] {
             EXPECT_FLOAT_EQ(zoom, 1.0f);
             EXPECT_FALSE(g_uiCollapsed);
             EXPECT_TRUE(g_undoStack.empty());
         }},
    };
    for (const KeyCase& c : cases) {
        SetUp();
        c.setup();
        shortcutsHandleKey(c.key, c.ctrl, c.shift);
        // Lives until the end of the loop body, so a failure inside check() names the row it came
        // from.
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST_F(Shortcuts, SpaceTwiceKeepsTheSceneTime)
{
    // Scene time is the clock less startTime: at 5 s with a start of 1 s the pause keeps 4 s.
    startTime = 1.0f;
    g_ticks = 5000;
    shortcutsHandleKey(SDLK_SPACE, false, false);
    EXPECT_TRUE(paused);
    EXPECT_FLOAT_EQ(pausedTime, 4.0f);
    g_ticks = 9000;
    shortcutsHandleKey(SDLK_SPACE, false, false);
    EXPECT_FALSE(paused);
    EXPECT_FLOAT_EQ(startTime, 5.0f); // 9 s - 5 s = the 4 s it was paused at
}

TEST_F(Shortcuts, CtrlOOpensThePresetDialog)
{
    shortcutsHandleKey(SDLK_o, true, false);
    EXPECT_TRUE(ImGuiFileDialog::Instance()->IsOpened(SHORTCUTS_OPEN_PRESET_DLG));
    // The dialog is one instance for the whole process and would still be open in the tests that
    // run after this one.
    ImGuiFileDialog::Instance()->Close();
}

TEST_F(Shortcuts, NewSceneResetsLayersViewAndFirstPostFields)
{
    layerCount = 4;
    selectedLayer = 3;
    soloLayer = 2;
    // Layer 2 lies beyond the single layer a new scene has. It must be reset all the same, or its
    // old settings would come back when layers are added again.
    layers[2].enabled = true;
    layers[2].type = 20;
    layers[2].freq = 30.0f;
    zoom = 8.0f;
    centerX = 3.0;
    gain = 2.5f;
    post.brightness = 2.0f;
    post.invert = 1.0f;
    post.feedback = 0.7f;
    snprintf(g_presetNameBuf, sizeof(g_presetNameBuf), "%s", "Mine");
    snprintf(g_currentPresetPath, sizeof(g_currentPresetPath), "%s", "presets/Mine.json");

    shortcutsHandleKey(SDLK_n, true, false);
    // Exactly one entry, pushed before anything is reset; the undo at the end of the test depends
    // on it.
    EXPECT_EQ(g_undoStack.size(), 1u);
    EXPECT_EQ(layerCount, 1);
    EXPECT_EQ(selectedLayer, 0);
    EXPECT_EQ(soloLayer, -1);
    EXPECT_EQ(layers[2].type, 11);
    EXPECT_FALSE(layers[2].enabled);
    EXPECT_FLOAT_EQ(zoom, 1.0f);
    EXPECT_EQ(centerX, 0.0);
    EXPECT_FLOAT_EQ(gain, 2.5f); // kept
    EXPECT_FLOAT_EQ(post.brightness, 1.0f);
    EXPECT_FLOAT_EQ(post.invert, 0.0f);
    EXPECT_FLOAT_EQ(post.feedback, 0.7f); // kept
    EXPECT_STREQ(g_presetNameBuf, "");
    EXPECT_STREQ(g_currentPresetPath, "");
    EXPECT_EQ(g_lastSaveMsg, "New scene");

    // Undo brings the old scene back.
    ASSERT_TRUE(undo());
    EXPECT_EQ(layerCount, 4);
    EXPECT_FLOAT_EQ(layers[2].freq, 30.0f);
}

TEST_F(Shortcuts, QuickSaveNamesAndMessages)
{
    ASSERT_TRUE(shortcutsQuickSave());
    ASSERT_EQ(g_writes.size(), 1u); // no scene file loaded: exactly one write
    // File name and scene name come from the same moment but differ in form: the file name has
    // underscores where the scene name has spaces.
    EXPECT_EQ(g_writes[0].path, g_quicksaveDir + "/QS_2026-03-04_050607.json");
    EXPECT_EQ(g_writes[0].name, "QS 2026-03-04 050607");
    EXPECT_TRUE(std::filesystem::is_directory(g_quicksaveDir));
    EXPECT_EQ(g_lastSaveMsg, "Quick saved: QS 2026-03-04 050607");
    EXPECT_FLOAT_EQ(g_lastSaveMsgTime, 10.0f);
    // The folder now holds a file the last scan did not see, so the scan has to be done again.
    EXPECT_FALSE(g_presetDirScanned);
    EXPECT_TRUE(g_thumbCaptureRequested);
    // The key is a prefix and the bare file name, without the folder.
    EXPECT_EQ(g_thumbCaptureKey, "qs:QS_2026-03-04_050607.json");
    EXPECT_EQ(lastToast(), "Saved: QS 2026-03-04 050607");
    EXPECT_EQ(lastToastType(), NOTIFY_SUCCESS);

    // A named scene with a loaded file: the quick save carries the name and
    // the loaded file is written again.
    g_writes.clear();
    // Percent signs in the name check that it is only ever used as text: taken as a format string,
    // %s and %n would read or write through arguments that do not exist.
    snprintf(g_presetNameBuf, sizeof(g_presetNameBuf), "%s", "100%s %n sure");
    snprintf(g_presetCommentBuf, sizeof(g_presetCommentBuf), "%s", "note");
    snprintf(g_currentPresetPath, sizeof(g_currentPresetPath), "%s", "/somewhere/scene.json");
    ASSERT_TRUE(shortcutsQuickSave());
    // The order counts: the quick save is written first and the loaded file second, so a failure
    // of the first can stop the second.
    ASSERT_EQ(g_writes.size(), 2u);
    EXPECT_EQ(g_writes[0].name, "100%s %n sure");
    EXPECT_EQ(g_writes[0].comment, "note");
    EXPECT_EQ(g_writes[1].path, "/somewhere/scene.json");
    EXPECT_EQ(g_writes[1].name, "100%s %n sure");
    EXPECT_EQ(lastToast(), "Saved: 100%s %n sure");
}

TEST_F(Shortcuts, FailedQuickSaveLeavesTheLoadedFileAlone)
{
    snprintf(g_currentPresetPath, sizeof(g_currentPresetPath), "%s", "/somewhere/scene.json");
    // Only the first write is scripted to fail. A second one would succeed, so the count of 1
    // below shows that it was never tried.
    g_writeResults = {false};
    EXPECT_FALSE(shortcutsQuickSave());
    EXPECT_EQ(g_writes.size(), 1u); // the loaded file is not touched
    EXPECT_EQ(g_lastSaveMsg,
              "ERROR: Quick save failed! Check " + g_quicksaveDir + "/ folder"); // the folder it saves to
    EXPECT_EQ(lastToast(), "Quick save failed");
    EXPECT_EQ(lastToastType(), NOTIFY_ERROR);
    EXPECT_FALSE(g_thumbCaptureRequested);

    // The quick save lands, the loaded file does not: that is reported too.
    g_writes.clear();
    // The first answer is for the quick save, the second for the loaded file. The function still
    // returns true, because its result speaks for the quick save alone; the other failure reaches
    // the user through the toast.
    g_writeResults = {true, false};
    EXPECT_TRUE(shortcutsQuickSave());
    EXPECT_EQ(g_writes.size(), 2u);
    EXPECT_EQ(lastToast(), "Could not save /somewhere/scene.json");
    EXPECT_EQ(lastToastType(), NOTIFY_ERROR);
}

TEST_F(Shortcuts, QuickSaveWritesARealFileIntoTheFolder)
{
    shortcutsSetSceneWriter(nullptr); // the scene file writer itself
    // 6.5 has an exact binary form, so it can go through the file's text and come back equal.
    layers[0].freq = 6.5f;
    ASSERT_TRUE(shortcutsQuickSave());
    std::string path = g_quicksaveDir + "/QS_2026-03-04_050607.json";
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string text;
    {
        FILE* in = fopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof(buf), in)) > 0)
            text.append(buf, got);
        fclose(in);
    }
    JsonNode root = jsonParseText(text.c_str());
    // Stops the test here when the text did not parse, before the lookups that need an object.
    ASSERT_TRUE(root.isObject());
    const JsonNode* name = root.get("name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "QS 2026-03-04 050607");
    // A missing "layers" gives 0, which fails the comparison instead of following a null pointer.
    EXPECT_FLOAT_EQ(root.get("layers") ? root.get("layers")->at(0).f("freq", 0.0f) : 0.0f, 6.5f);
    // Nothing but the quick save is left in the folder (no temporary file).
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(g_quicksaveDir)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, 1);

    // A folder that cannot be made: the save fails and says so.
    std::filesystem::remove_all(tmp.path() / "presets");
    // The quick save folder lies below this path, and a directory cannot be made under a plain
    // file. The real folder has to be removed first, or this open would fail on a directory.
    FILE* f = fopen((tmp.str() + "/presets").c_str(), "w"); // a file where the folder should be
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_FALSE(shortcutsQuickSave());
    EXPECT_EQ(lastToast(), "Quick save failed");
}

TEST_F(Shortcuts, DebugDumpText)
{
    // The inputs are exact binary fractions, so the long decimals in the expected text are exact
    // and do not depend on rounding.
    centerX = 0.5;
    centerY = -0.25;
    zoom = 2.0f;
    useDoubleSingle = true;
    centerRadius = 0.125f;
    centerDirX = 1.0f;
    centerDirY = 0.0f;
    layerCount = 2;
    layers[0].enabled = true;
    layers[0].type = 11;
    layers[0].freq = 5.0f;
    layers[0].homeFreq = 1.0f;
    layers[0].amp = 1.0f;
    layers[0].mirrors = 3.0f;
    refPhaseX[0] = 0.5f;
    refPhaseY[0] = 0.25f;
    refPhaseRadial[0] = 0.125f;
    // Counted by layerCount but disabled: the expected text has no LAYER 1 block.
    layers[1].enabled = false;

    char text[4096];
    size_t n = shortcutsDebugDumpText(text, sizeof(text));
    // Two figures are derived: the span is 2.5 / zoom = 2.5 / 2 = 1.25, and eff is freq less
    // homeFreq, 5 - 1 = 4. Mirrors, a float, is printed without decimals.
    std::string expected = std::string("KESTA Debug Dump\n================\nPOSITION:\n") +
                           "  X: 0.50000000000000000000\n  Y: -0.25000000000000000000\n  Zoom: 2.000000e+00\n" +
                           "  Span: 1.250000e+00\nPRECISION:\n  Mode: DS\n  centerRadius: 0.12500000\n" +
                           "  centerDir: (1.000000, 0.000000)\n" + "LAYER 0 [" + getPatternName(11) + "]:\n" +
                           "  freq: 5.00e+00  home: 1.00e+00  eff: 4.00e+00\n  amp: 1.00  mir: 3\n" +
                           "  refPhase: X=0.5000 Y=0.2500 R=0.1250\n";
    EXPECT_EQ(std::string(text), expected);
    // The result is the length of the text without its terminating zero.
    EXPECT_EQ(n, expected.size());

    // Huge values stay inside the buffer: the dump is cut, never overrun.
    centerX = 1e300;
    centerY = -1e300;
    layerCount = 16;
    for (int i = 0; i < 16; i++) {
        layers[i].enabled = true;
        // Printed without an exponent this takes 39 digits, and 1e300 above takes 301 before its
        // decimal point, far more than ordinary values need.
        layers[i].mirrors = 3e38f;
        layers[i].type = 12345; // not in the table
    }
    // The buffer is 16 bytes longer than the size passed on, and filled with a marker. Byte 4096
    // is the first one past the limit, so a write that runs over changes it.
    char big[4096 + 16];
    memset(big, 'Z', sizeof(big));
    n = shortcutsDebugDumpText(big, 4096);
    EXPECT_LT(n, 4096u);
    // Holds only if the text is terminated and the result counts what was written, not what
    // snprintf would have liked to write.
    EXPECT_EQ(strlen(big), n);
    EXPECT_EQ(big[4096], 'Z');
    EXPECT_NE(std::string(big).find("LAYER 0 [unknown]"), std::string::npos);

    // SetUp does not assign these globals itself, so the test puts them back to zero by hand.
    refPhaseX[0] = refPhaseY[0] = refPhaseRadial[0] = 0.0f;
    centerRadius = centerDirX = centerDirY = 0.0f;
}
