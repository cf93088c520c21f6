// A steady frame of the control panels allocates nothing through operator
// new (strings, vectors and maps of the panels' code; the UI library's own
// buffers use its allocator and are not counted).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "app/frame_loop.h"
#include "engines/code_layer.h"
#include "input/audio.h"
#include "input/song_analysis.h"
#include "perform/timeline.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "input/tempo.h"
#include "ui/code_layer_card.h"
#include "ui/control_panel.h"
#include "ui/layers_panel.h"
#include "ui/post_fx_panel.h"
#include "ui/timeline_panel.h"
#include "library/browser.h"
#include "library/packs.h"
#include "library/thumbnails.h"
#include "scene/presets.h"
#include "support/temp_dir.h"
#include "ui/library_browser.h"
#include "ui/ui_test_scene.h"

// Every plain form of new and delete is replaced, throwing and nothrow,
// single and array, so each allocation and its release go through the same
// malloc and free (a sanitizer checks that they pair up). Each thread
// counts its own, and a test reads the frames' thread's count: the
// program's workers (the picture decoder reading the thumbnails a card
// asked for, say) keep their own time, later still on a loaded machine.
static thread_local long t_newCount = 0;

// Counts the call before malloc runs, so a failed allocation counts too. It hands back null on
// failure and leaves the reaction to the caller: the throwing forms turn null into bad_alloc, the
// nothrow forms return it as it is.
static void* countedAlloc(std::size_t n) noexcept
{
    t_newCount++;
    // malloc(0) may return null, which operator new would then report as out of memory. Asking for
    // one byte gives a zero-size new the non-null pointer the language promises.
    return std::malloc(n ? n : 1);
}

void* operator new(std::size_t n)
{
    if (void* p = countedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    if (void* p = countedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
// Not inlined: the compiler would otherwise see a pointer from new reach free.
__attribute__((noinline)) static void countedFree(void* p) noexcept { std::free(p); }

void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
// The sized forms drop the size because free needs only the pointer. They are replaced as well,
// since compilers may call them instead of the plain forms.
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

// Sixteen cards and the post FX panel share each frame. After ten frames to settle, each of the
// three post pages gets its own warm-up and its own count.
TEST(PanelsAlloc, SteadyFrameOfSixteenCardsAllocatesNothing)
{
    uiInstallAbortHandler();
    uiTestResetScene(16);
    // Entry i becomes the type of layers[i], so the table must keep sixteen entries to match the
    // loop.
    static const int TYPES[] = {11, 10, 20, 12, 13, 24, 26, 27, 42, 45, 63, 0, 80, 60, 61, 97};
    for (int i = 0; i < 16; i++) {
        layers[i].type = TYPES[i];
        // 5 and 18 share no factor, so the sixteen cards get sixteen different modes: 0, 5, 10,
        // 15, 2, 7 and so on.
        layers[i].blendMode = (i * 5) % 18;
        // Cards 0, 3, 6, 9, 12 and 15 get palette 0 and the others their own index, so the frame
        // holds both cases.
        layers[i].fractalPalette = (i % 3 == 0) ? 0 : i;
        layers[i].symmetryType = (i % 4 == 0) ? 13 : 0;
    }
    // Locks, links, slots and bindings present, so every lookup runs.
    toggleParamLock(0, "AMP");
    setModLink(1, "SIZE", 2);
    addControlSlot("2:ROT", "ROT", 2, &layers[2].rotation, 0, 6.28318f, false);
    g_paramToMidiCC["3:AMP"] = 12;
    post.feedback = 0.5f;
    autoZooming = true;
    autoZoomMode = 1;
    showGlobalOffsets = true;

    // The display is as tall as the Layers window, which leaves room for a long column of cards.
    // ImGui skips much of the work for widgets outside the visible area, and skipped work would
    // not be measured.
    UiHarness ui(900, 6000);
    // The two windows stand side by side, x 0 to 480 and 500 to 800, so the mouse at (100, 300) is
    // over the Layers window alone.
    auto body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(480, 6000));
        ImGui::Begin("Layers", nullptr, ImGuiWindowFlags_NoSavedSettings);
        DrawLayersPanel();
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(500, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 1400));
        ImGui::Begin("Post FX", nullptr, ImGuiWindowFlags_NoSavedSettings);
        DrawPostFXPanel();
        ImGui::End();
    };
    ui.mouseMove(100, 300); // hovering a card
    // The first frames may allocate while caches and strings grow to their working size. Only the
    // state after that has to be free of allocations.
    ui.frames(10, body);
    for (int tab = 0; tab < 3; tab++) {
        postFxTab = tab;
        // A page change draws widgets that were not there before, so three frames pass uncounted
        // after each switch.
        ui.frames(3, body);
        // The test's own setup allocates as well, so the counter is never compared with zero. Only
        // the difference over the next five frames matters.
        const long before = t_newCount;
        ui.frames(5, body);
        EXPECT_EQ(t_newCount - before, 0) << "post page " << tab;
    }
}

// The same measurement for a card of type 50 with a code section and one of type 53. The code slot
// is filled by hand, so no shader has to be compiled.
TEST(PanelsAlloc, SteadyFrameOfCodeAndMilkDropCardsAllocatesNothing)
{
    uiInstallAbortHandler();
    uiTestResetScene(2);
    stInitAll();
    cardChangeType(0, 50);
    // Parameters, a warning and an error on show, as after a failed compile.
    stSetCode(0, std::string("#define SPEED 2.0\nconst int count = 4;\n// fft\n") + ST_TEMPLATES[0].code);
    // Parameters and warnings are taken from the code set just above, so both calls have to follow
    // stSetCode.
    stExtractParams(0);
    stDetectWarnings(0);
    snprintf(g_shadertoy[0].errorText, sizeof g_shadertoy[0].errorText, "Fragment: 0:3(1): error: x");
    layers[1].type = 53;
    UiHarness ui(900, 1400);
    auto body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(480, 1400));
        ImGui::Begin("Layers", nullptr, ImGuiWindowFlags_NoSavedSettings);
        DrawLayersPanel();
        ImGui::End();
    };
    ui.mouseMove(100, 300);
    ui.frames(10, body);
    const long before = t_newCount;
    ui.frames(5, body);
    EXPECT_EQ(t_newCount - before, 0);
    // A count of zero would also come from a section that was never drawn. The editor holding more
    // than ten lines rules that out.
    EXPECT_GT(g_stEditors[0].GetTotalLines(), 10) << "the code section was drawn";
    stInitAll();
}

// Eight slots are bound to layer, post, gain and macro values, then given different sources by
// index. The panel is drawn with the mouse on the first row's sweep bar.
TEST(PanelsAlloc, SteadyFrameOfTheControlPanelAllocatesNothing)
{
    uiInstallAbortHandler();
    uiTestResetScene(2);
    // A row of every kind: LFO free and tempo-synced, spin, a band, a macro,
    // luminance, a paused one, a long name, and a controlled macro.
    addControlSlot("0:AMP", "AMP", 0, &layers[0].amp, 0, 2, false);
    // The number before the colon in the path is repeated as the third argument: 0 and 1 for
    // layers, -1 for a post value, -2 for the gain, -3 for a macro.
    addControlSlot("0:SIZE", "SIZE", 0, &layers[0].size, 0, 2, false);
    addControlSlot("0:ROT", "ROT", 0, &layers[0].rotation, 0, 6.28318f, false);
    addControlSlot("1:FREQ", "FREQ", 1, &layers[1].freq, 0.01f, 100, true);
    // ImGui shows only the part before ## but hashes the whole label into the ID, so this row
    // covers a label with a hidden part.
    addControlSlot("1:DEPTH##mandala", "DEPTH##mandala", 1, &layers[1].mandalaDepth, 0, 1, false);
    addControlSlot("-1:BRIGHT", "BRIGHT", -1, &post.brightness, 0, 2, false);
    addControlSlot("-2:GAIN", "GAIN", -2, &gain, 0, 4, false);
    addControlSlot("-3:macroA", "Macro A", -3, &g_macroValues[0], 0, 1, false);
    // The indices follow the order of the calls above, with 0 for AMP, 1 for SIZE and 6 for GAIN.
    // Adding or moving a call shifts the sources to other rows.
    g_controlSlots[1].bpmSync = true;
    g_controlSlots[2].sourceType = CTRL_SRC_SPIN;
    g_controlSlots[3].sourceType = CTRL_SRC_BASS;
    // One past macro A, because the last slot drives macro A itself.
    g_controlSlots[4].sourceType = CTRL_SRC_MACRO_A + 1;
    g_controlSlots[5].sourceType = CTRL_SRC_VIDLUM;
    g_controlSlots[6].paused = true;
    g_controlSlots[6].phaseOffset = 0.25f;
    g_bpmEnabled = true;
    g_showControlPanel = true;
    UiHarness ui(700, 900);
    auto body = [] {
        ImGui::SetNextWindowSize(ImVec2(480, 800));
        DrawControlPanel();
    };
    // A reference taken before the first frame. The reads below see what the latest frame
    // recorded, not the state at this point.
    const ControlPanelFrame& f = ctrlPanelLastFrame();
    ui.frames(3, body);
    // Must stop the test on failure, since the next step reads row 0. The eight rows are the eight
    // slots added above.
    ASSERT_EQ(f.rows, 8);
    ui.mouseMove(f.row[0].sweepMin.x + 30, f.row[0].sweepMin.y + 8); // the sweep bar's tooltip
    ui.frames(10, body);
    const long before = t_newCount;
    ui.frames(5, body);
    EXPECT_EQ(t_newCount - before, 0);

    // These globals outlive the test, and a later test in the same process would start with the
    // panel open and the rows in place.
    g_bpmEnabled = false;
    g_showControlPanel = false;
    g_controlSlots.clear();
}

TEST(PanelsAlloc, SteadyFrameOfTheTimelineWithLanesAllocatesNothing)
{
    uiInstallAbortHandler();
    tlClear();
    // Forty blocks of length 4 start at 0, 4, 8 up to 156, so they fill the duration of 160
    // exactly. Every third one, from block 0, has a user path with a long name, too long for the
    // small buffer of common string implementations.
    for (int b = 0; b < 40; b++)
        tlAddBlock(b % 3 ? "factory:" + std::to_string(b % 21) : "user:a set with a long name.json", 4.0f * (float)b,
                   4.0f);
    g_timelineDuration = 160.0f;
    g_timelineZoom = 2.0f;
    g_timelinePlaying = true; // the current-block outline and the follow step
    g_tlAudioSync = false;
    // Static because g_audio keeps a bare pointer to it, and because 176400 floats are a lot for a
    // stack. At 44100 samples a second this is the 4 seconds given as the duration.
    static float mono[44100 * 4];
    // A square wave that flips every 300 samples: 0 to 299 are -0.5, 300 to 599 are 0.5. The
    // waveform lane so has something other than a flat line to draw.
    for (size_t k = 0; k < sizeof mono / sizeof mono[0]; k++)
        mono[k] = (k / 300) % 2 ? 0.5f : -0.5f;
    g_audio.decodedMono = mono;
    g_audio.decodedFrames = sizeof mono / sizeof mono[0];
    g_audio.decodedSampleRate = 44100;
    g_audio.sourceMode = 1;
    g_audio.duration = 4.0f;
    // 160 seconds at 60 frames a second plus one closing frame, 9601 values. The array sizes, the
    // fill loop and frameCount have to stay equal.
    static float curve[60 * 160 + 1];
    static uint8_t beats[60 * 160 + 1];
    for (int i = 0; i < 60 * 160 + 1; i++) {
        // A ramp that restarts every second, from 0 up to 59/60, with a beat on every 30th frame,
        // two a second.
        curve[i] = (float)(i % 60) / 60.0f;
        beats[i] = i % 30 == 0;
    }
    g_analysis.frameCount = 60 * 160 + 1;
    g_analysis.framesPerSecond = 60;
    // The three bands share one array, which does for a test that only draws them.
    g_analysis.bass = g_analysis.mid = g_analysis.high = curve;
    g_analysis.beats = beats;
    g_analysis.ready = true;
    g_tlShowAnalysisMid = g_tlShowAnalysisHigh = true;
    g_showTimeline = true;
    UiHarness ui(1200, 400);
    auto body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        DrawTimelinePanel();
    };
    ui.frames(3, body);
    // SetWindowSize by name does nothing for a window that does not exist yet, so it has to come
    // after the first frames.
    ImGui::SetWindowSize(KESTA_WIN_TIMELINE, ImVec2(1200, 300));
    ui.mouseMove(200, 150); // hovering a block: its tooltip
    ui.frames(10, body);
    const long before = t_newCount;
    ui.frames(5, body);
    EXPECT_EQ(t_newCount - before, 0);
    // Shows that the waveform and analysis lanes were really drawn, as empty lanes would pass the
    // count too.
    EXPECT_GT(tlPanelLastFrame().waveformLines, 0);
    EXPECT_GT(tlPanelLastFrame().analysisBars, 0);

    g_timelinePlaying = false;
    g_showTimeline = false;
    // Takes the test's static buffer out of the global audio state, together with its frame count,
    // so no later reader pairs one with the other.
    g_audio.decodedMono = nullptr;
    g_audio.decodedFrames = 0;
    g_audio.sourceMode = 0;
    g_analysis = SongAnalysis();
    g_tlShowAnalysisMid = g_tlShowAnalysisHigh = false;
    g_tlAudioSync = true;
    g_timelineZoom = 1.0f;
    tlClear();
    g_tlUndoStack.clear();
}

// Sixty made-up user presets fill the grid, and one of them is also put in a pack. Pack and
// thumbnail folders point into a temporary directory, away from the working folder's own.
TEST(PanelsAlloc, SteadyFrameOfTheLibraryGridAllocatesNothing)
{
    uiInstallAbortHandler();
    TempDir dir;
    g_packDir = (dir.path() / "packs").string();
    g_thumbDir = (dir.path() / "thumbnails").string();
    g_userPresets.clear();
    for (int i = 0; i < 60; i++)
        g_userPresets.push_back(UserPreset{"A user preset with a long name " + std::to_string(i) + ".json",
                                           "A user preset with a long name " + std::to_string(i), ""});
    // Presents the list filled by hand as the result of a folder scan, and the raised generation
    // marks it as a new one.
    g_presetDirScanned = true;
    g_presetScanGeneration++;
    g_showLibraryBrowser = true;
    UiHarness ui(900, 700);
    auto body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        DrawLibraryBrowser();
    };
    ui.frames(3, body);
    // The name has to match the panel's window title byte for byte, icon included. With another
    // name the call would silently do nothing.
    ImGui::SetWindowSize("\xef\x94\x98 Library Browser", ImVec2(800, 680));
    createPack("Set");
    addPresetToPack("Set", "user:" + g_userPresets[3].fileName);
    ui.mouseMove(libraryLastFrame().cardMin[3].x + 30, libraryLastFrame().cardMin[3].y + 30); // a card's tooltip
    ui.frames(10, body);
    const long before = t_newCount;
    ui.frames(5, body);
    EXPECT_EQ(t_newCount - before, 0);
    // Guards against a pass with an almost empty grid, where few cards would have had a chance to
    // allocate.
    EXPECT_GT(libraryLastFrame().cardCount, 20);

    g_showLibraryBrowser = false;
    g_userPresets.clear();
    g_presetPacks.clear();
    g_thumbnails.clear();
    g_packDir = "packs";
    g_thumbDir = "thumbnails";
}

// Four cards with their effect blocks unfolded and the effects inside switched on, since a folded
// block or a disabled effect may leave its controls undrawn. The last card differs in type and
// blend mode.
TEST(PanelsAlloc, SteadyFrameOfCardsWithOpenEffectBlocksAllocatesNothing)
{
    uiInstallAbortHandler();
    uiTestResetScene(4);
    for (int i = 0; i < 4; i++) {
        LayerState& L = layers[i];
        L.type = i == 3 ? 80 : 11;
        L.blendMode = i == 3 ? 14 : 0;
        L.fxOpen = L.fxTessellationOpen = L.fxSpatialOpen = true;
        L.fxWaveShapingOpen = L.fxMotionOpen = L.fxCreatureOpen = true;
        L.ftEnabled = 1;
        L.ftObjectType = 3;
        L.mobiusType = 6;
        // Sets the low seven bits, so seven effects are on at once.
        L.lfxEnabled = 0x7f;
        L.dance = 1;
        L.perspMode = 2;
        L.perspSky = 2;
        L.crEnabled = 1;
        L.traceMode = 1;
        L.traceShape = 99;
        L.showOffsets = true;
        L.modMode = 2;
        L.collapsed = false;
    }
    UiHarness ui(900, 6000);
    auto body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(480, 6000));
        ImGui::Begin("Layers", nullptr, ImGuiWindowFlags_NoSavedSettings);
        DrawLayersPanel();
        ImGui::End();
    };
    ui.mouseMove(100, 300);
    ui.frames(10, body);
    const long before = t_newCount;
    ui.frames(5, body);
    EXPECT_EQ(t_newCount - before, 0);
}

} // namespace
