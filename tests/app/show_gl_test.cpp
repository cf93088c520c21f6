// A short show played through the whole program, as a performer's evening
// goes: a scene with a layer of every engine and media kind over pattern
// families, blends, post effects and feedback; a controller moving faders,
// a learned knob and buttons; an LFO, the analysis of an audio file and
// dance moving parameters; a timeline of three blocks with morph windows, a
// cue recalled, an A/B switch; the whole show recorded, a screenshot, a
// quick save; then the files read back.
//
// The program runs in a child process on a clock the test moves by a fixed
// step after every frame that drew a complete picture. While the picture is
// held (a program still builds, as on a cold shader cache) the clock stands
// still, so the show waits for its pictures however slow the machine, and
// every time in the script is program time. Only a runaway (a wait that
// never ends) is stopped by the wall clock.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clock.h"
#include "engines/code_layer.h"
#include "engines/images.h"
#include "input/audio.h"
#include "input/audio_fixtures.h"
#include "input/midi.h"
#include "input/video.h"
#include "input/video_fixtures.h"
#include "library/browser.h"
#include "library/preset_keys.h"
#include "perform/ab.h"
#include "perform/cues.h"
#include "perform/morph.h"
#include "perform/recorder.h"
#include "perform/screenshot.h"
#include "perform/timeline.h"
#include "render/compile_worker.h"
#include "render/picture_tools.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "state/control_slots.h"
#include "state/layer_state.h"
#include "state/post_params.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/media_probe.h"
#include "support/picture_file.h"
#include "support/runaway_guard.h"
#include "support/temp_dir.h"
#include "ui/layer_card_parts.h"
#include "ui/layer_ops.h"

namespace fs = std::filesystem;
using namespace render_test;

namespace {

// ---------------------------------------------------------------------------
// The scene
// ---------------------------------------------------------------------------

struct PlannedLayer {
    int type;
    int blend;
};
const PlannedLayer SCENE[] = {
    {10, 0},  // 0 sine                (fader 1)
    {13, 0},  // 1 cellular            (fader 2)
    {20, 0},  // 2 mandelbrot
    {51, 0},  // 3 curve layer
    {94, 0},  // 4 maurer rose 4d
    {99, 0},  // 5 attractor 4d        (dances)
    {27, 0},  // 6 ifs, drawn by the flame
    {49, 0},  // 7 oscilloscope         (MIDI toggles it)
    {46, 0},  // 8 penrose              (LFO on its rotation)
    {63, 13}, // 9 de bruijn, Subtract
    {31, 0},  // 10 text                (dances)
    {30, 1},  // 11 image, Multiply
    {33, 0},  // 12 video
    {50, 0},  // 13 code layer
    {12, 11}, // 14 noise, Glass        (truchet in the third block)
    {17, 4},  // 15 gyroid, Fusion
};
constexpr int LAYERS = (int)(sizeof(SCENE) / sizeof(SCENE[0]));
constexpr int ATTRACTOR = 5, FLAME = 6, SCOPE = 7, PENROSE = 8, TEXT = 10, IMAGE = 11, VIDEO = 12, CODE = 13,
              CHANGING = 14;

// Program milliseconds a frame moves the clock by during the show, and the
// recording's rate (three recorded frames a frame).
constexpr uint32_t STEP_MS = 100;
constexpr int RECORD_FPS = 30;
// The child says where its script stands and ends a minute (scaled) before
// runInChild's guard would kill it: a wait that never ends.
const int SCRIPT_GUARD_SECONDS = RUNAWAY_GUARD_SECONDS - 60;

struct ShowFiles {
    std::string audio, video, image;
};
ShowFiles g_files;

// The variants of the scene that the timeline's second and third blocks
// hold: what a performer changes on the cards between two snapshots.
constexpr float HUE_1 = 0.0f, HUE_2 = 0.3f, HUE_3 = -0.2f;

void buildScene()
{
    for (int i = 1; i < LAYERS; i++)
        layerOpsAdd();
    for (int i = 0; i < LAYERS; i++) {
        layers[i].enabled = true;
        cardChangeType(i, SCENE[i].type);
        cardChangeBlend(i, SCENE[i].blend);
        layers[i].alpha = 0.35f;
    }
    // Light settings for a laptop: fewer flame points and attractor seeds.
    layers[FLAME].ifsFlame = 1;
    layers[FLAME].ifsPtsK = 10;
    layers[ATTRACTOR].attr4dSeeds = 60;
    snprintf(layers[TEXT].textContent, sizeof layers[TEXT].textContent, "%s", "SHOW");
    layers[TEXT].textDirty = true;
    // What the image and video dialogs do with the chosen files.
    layerImageLoad(IMAGE, g_files.image.c_str());
    videoOpenNow(VIDEO, g_files.video.c_str());
    for (int i = 0; i < LAYERS; i++)
        syncLayerToUBO(i);

    post.feedback = 0.3f;
    post.feedbackZoom = 0.02f;
    post.glow = 0.15f;
    post.brightness = 0.7f;
    post.contrast = 1.2f;
    post.vignette = 0.5f;
    post.hueShift = HUE_1;

    // An LFO on the tiling's rotation (the slider's "Control"), the bass
    // band on the glow (the control panel's source), and two dancers.
    addControlSlot("8:ROT", "ROT", PENROSE, &layers[PENROSE].rotation, -3.14159f, 3.14159f, false);
    addControlSlot("-1:Glow", "Glow", -1, &post.glow, 0.0f, 2.0f, false);
    for (ControlSlot& s : g_controlSlots)
        if (s.paramId == "-1:Glow") {
            s.sourceType = CTRL_SRC_BASS;
            s.sweepLow = 0.05f;
            s.sweepHigh = 0.8f;
        }
    cardSetDance(ATTRACTOR, true);
    cardSetDance(TEXT, true);
}

void variantTwo()
{
    post.hueShift = HUE_2;
    post.feedbackRotate = 0.2f;
    for (int i : {0, 2, 8})
        layers[i].freq *= 2.0f;
    layers[1].r = 0.2f;
    for (int i = 0; i < LAYERS; i++)
        syncLayerToUBO(i);
}

void variantThree()
{
    post.hueShift = HUE_3;
    post.kaleidoscope = 0.3f;
    cardChangeType(CHANGING, 16); // truchet
    cardChangeBlend(CHANGING, 0);
    layers[CHANGING].alpha = 0.35f;
    syncLayerToUBO(CHANGING);
}

// ---------------------------------------------------------------------------
// What the performer does: keys, a MIDI controller
// ---------------------------------------------------------------------------

void pushKey(SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = KMOD_NONE)
{
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
}

void dropFile(const std::string& path)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path.c_str());
    SDL_PushEvent(&e);
}

// The controller "Show Pad" (device 0 of the injection backend), with the
// Mackie layout the program gives a controller without a profile: pitch
// bend on channels 0..7 moves layer 0..7's AMP over 0..3, notes 16..23
// toggle layers 0..7, 91..94 are Rewind, Fast Forward, Stop, Play.
void midiBytes(std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> b(bytes);
    midiInInject(0, b.data(), b.size());
}
void midiButton(int note) { midiBytes({0x90, (uint8_t)note, 127, 0x80, (uint8_t)note, 0}); }
// Fader `ch` at v of 0..16383; returns the AMP it sets (min + (max - min)
// * v / 16383, in the program's own float steps, so it compares exactly).
float midiFader(int ch, int v)
{
    midiBytes({(uint8_t)(0xE0 | ch), (uint8_t)(v & 127), (uint8_t)(v >> 7)});
    const float min = 0.0f, max = 3.0f;
    return min + (max - min) * ((float)v / 16383.0f);
}
void midiKnob(int cc, int v) { midiBytes({0xB0, (uint8_t)cc, (uint8_t)v}); }
constexpr int NOTE_PLAY = 94, NOTE_STOP = 93, NOTE_FF = 92, NOTE_TOGGLE_SCOPE = 16 + SCOPE;
constexpr int KNOB_CC = 30;

// ---------------------------------------------------------------------------
// The script
// ---------------------------------------------------------------------------

int g_failures = 0;
void check(bool ok, const char* fmt, ...)
{
    if (ok)
        return;
    g_failures++;
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    printf("[Show] FAIL at %u ms: %s\n", runAppFrameMs(), text);
}

void quit() { runAppPostQuit(); }

// The programs, code, video, image and text of every layer in use have
// drawn: the picture is the whole scene.
bool sceneComplete()
{
    if (!appPictureSettled())
        return false;
    if (layers[CODE].enabled && !(g_shadertoy[CODE].compiled && g_shadertoy[CODE].program != 0))
        return false;
    return videoGetTexture(VIDEO) != 0 && layers[IMAGE].imageTexture != 0 && layers[TEXT].textTexture != 0;
}

// One step of the preparation: it runs once `ready` holds, then the next
// waits until `done` holds.
struct Prep {
    const char* what;
    std::function<bool()> ready;
    std::function<void()> act;
    std::function<bool()> done;
};

// One moment of the show, at `at` program milliseconds after its start.
struct Moment {
    uint32_t at;
    const char* what;
    std::function<void()> act;
};

struct Show {
    std::vector<Prep> prep;
    size_t prepNext = 0;
    bool prepActed = false;
    std::vector<Moment> moments;
    size_t next = 0;
    bool running = false;
    uint32_t startMs = 0; // program clock at the show's start

    // Measured along the way.
    std::vector<Picture> pictures; // the viewport every 500 ms of the show
    std::vector<float> spreads, means, changes;
    uint32_t lastPictureMs = 0;
    float lfoMin = 1e9f, lfoMax = -1e9f;     // the LFO's target
    float glowMin = 1e9f, glowMax = -1e9f;   // the bass band's target
    float danceMin = 1e9f, danceMax = -1e9f; // the text layer's rotation
    float bassMax = 0.0f;
    int heldFrames = 0;

    // Kept between moments.
    float expectedAmp = -1.0f;
    int expectedAmpLayer = -1;
    float rotateBefore = 0.0f;
    float ampA = 0.0f;
    bool recording = false; // between the two F9 presses
    uint32_t recordStartMs = 0, recordStopMs = 0;
};
Show g_show;

uint32_t showMs() { return runAppFrameMs() - g_show.startMs; }

// The middle PW x PH of the viewport's picture (the window's layout gives
// the viewport more than that).
void samplePicture()
{
    check(currentRenderWidth >= PW && currentRenderHeight >= PH, "the viewport renders %dx%d", currentRenderWidth,
          currentRenderHeight);
    Picture p = grabTarget(g_renderTargets.fboViewport, GL_COLOR_ATTACHMENT0, PW, PH,
                           std::max(0, (currentRenderWidth - PW) / 2), std::max(0, (currentRenderHeight - PH) / 2));
    g_show.spreads.push_back(spread(p));
    g_show.means.push_back(meanLuma(p));
    if (!g_show.pictures.empty())
        g_show.changes.push_back(difference(p, g_show.pictures.back()));
    g_show.pictures.push_back(std::move(p));
}

void measure()
{
    const ControlSlot* lfo = nullptr;
    for (const ControlSlot& s : g_controlSlots)
        if (s.active && s.paramId == "8:ROT")
            lfo = &s;
    if (lfo) {
        g_show.lfoMin = std::min(g_show.lfoMin, *lfo->target);
        g_show.lfoMax = std::max(g_show.lfoMax, *lfo->target);
    }
    g_show.glowMin = std::min(g_show.glowMin, post.glow);
    g_show.glowMax = std::max(g_show.glowMax, post.glow);
    g_show.danceMin = std::min(g_show.danceMin, layers[TEXT].rotation);
    g_show.danceMax = std::max(g_show.danceMax, layers[TEXT].rotation);
    g_show.bassMax = std::max(g_show.bassMax, g_audio.bassSmooth);
}

std::string newestFile(const std::string& dir, const char* ext)
{
    std::string best;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ext && e.path().filename().string() > best)
            best = e.path().filename().string();
    return best;
}

// The end: the quick save and the timeline read back, and what was measured.
void finish()
{
    // The timeline through the panel's Save and Load: what comes back is
    // what was saved, and saves as the same file.
    tlEnsureDir();
    const std::string tlFile = g_timelineDir + "/show.json";
    check(tlSaveTimeline(tlFile.c_str(), "Show"), "the timeline was not saved");
    const std::vector<TimelineBlock> before = g_timelineBlocks;
    check(tlLoadTimeline(tlFile.c_str()), "the timeline did not load");
    check(g_timelineBlocks.size() == before.size(), "%zu blocks loaded of %zu", g_timelineBlocks.size(), before.size());
    for (size_t i = 0; i < before.size() && i < g_timelineBlocks.size(); i++) {
        const TimelineBlock& a = before[i];
        const TimelineBlock& b = g_timelineBlocks[i];
        check(a.presetKey == b.presetKey && a.startTime == b.startTime && a.duration == b.duration &&
                  a.morphIn == b.morphIn && a.morphDuration == b.morphDuration && b.hasSnapshot &&
                  b.snapshot->layerCount == a.snapshot->layerCount,
              "block %zu came back as %s at %g for %g", i, b.presetKey.c_str(), b.startTime, b.duration);
    }
    check(tlSaveTimeline((g_timelineDir + "/show_read_back.json").c_str(), "Show"),
          "the timeline read back was not saved");

    // The quick save through the library, and saved again.
    const std::string qs = newestFile(g_quicksaveDir, ".json");
    check(!qs.empty(), "no quick save in %s", g_quicksaveDir.c_str());
    int types[LAYERS];
    for (int i = 0; i < LAYERS; i++)
        types[i] = layers[i].type;
    const int count = layerCount;
    scanPresetDirs();
    check(loadPresetKey("qs:" + qs), "the quick save %s did not load", qs.c_str());
    check(layerCount == count, "the quick save loads %d layers of %d", layerCount, count);
    for (int i = 0; i < LAYERS && i < layerCount; i++)
        check(layers[i].type == types[i], "layer %d loads as type %d, saved as %d", i, layers[i].type, types[i]);
    check(saveStateToJson((g_presetDir + "/quicksave_read_back.json").c_str(), g_presetNameBuf, g_presetCommentBuf),
          "the quick save read back was not saved");
    printf("[Show] quick save %s/%s\n", g_quicksaveDir.c_str(), qs.c_str());

    // What moved the parameters.
    check(g_show.lfoMax - g_show.lfoMin > 0.3f, "the LFO moved its rotation over %g..%g", g_show.lfoMin, g_show.lfoMax);
    check(g_show.bassMax > 0.05f, "the bass band stayed at %g", g_show.bassMax);
    check(g_show.glowMax - g_show.glowMin > 0.05f, "the bass moved the glow over %g..%g", g_show.glowMin,
          g_show.glowMax);
    check(g_show.danceMax - g_show.danceMin > 0.02f, "the text danced over %g..%g", g_show.danceMin, g_show.danceMax);

    // The pictures along the way.
    float minSpread = 1e9f, minMean = 1e9f;
    for (size_t i = 0; i < g_show.spreads.size(); i++) {
        minSpread = std::min(minSpread, g_show.spreads[i]);
        minMean = std::min(minMean, g_show.means[i]);
    }
    int changed = 0;
    for (float d : g_show.changes)
        changed += d > 0.005f ? 1 : 0;
    printf("[Show] pictures %zu spread >= %.3f mean >= %.3f changed %d of %zu, %d frames held\n",
           g_show.pictures.size(), minSpread, minMean, changed, g_show.changes.size(), g_show.heldFrames);
    check(g_show.pictures.size() >= 40, "only %zu pictures taken", g_show.pictures.size());
    check(minSpread > 0.03f, "a flat picture (spread %.3f)", minSpread);
    check(minMean > 0.03f, "a black picture (mean %.3f)", minMean);
    check(changed == (int)g_show.changes.size(), "only %d of %zu pictures changed from the one before", changed,
          g_show.changes.size());
    std::vector<Picture> sheet;
    std::vector<std::string> labels;
    for (size_t i = 0; i < g_show.pictures.size(); i += 4) {
        sheet.push_back(g_show.pictures[i]);
        labels.push_back(std::to_string(i / 2) + " s");
    }
    saveContactSheet(sheet, labels, "show_contact_sheet", "show", 6);
    printf("[Show] done: %d failures\n", g_failures);
}

void buildScript()
{
    Show& s = g_show;
    s = Show();
    auto always = [] { return true; };

    // ---- Before the audience: scene, cue, timeline ----------------------
    s.prep = {
        {"the scene draws whole, the audio file plays", [] { return sceneComplete() && g_audio.sourceMode == 1; },
         [] {}, always},
        {"Ctrl+Keypad 1 stores the scene as cue 1", always, [] { pushKey(SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_LCTRL); },
         [] { return g_cueSlots[1].occupied; }},
        {"F5 shows the timeline", always, [] { pushKey(SDLK_F5, SDL_SCANCODE_F5); }, [] { return g_showTimeline; }},
        {"K: block 1 at 0 s", always, [] { pushKey(SDLK_k, SDL_SCANCODE_K); },
         [] { return g_timelineBlockCount == 1; }},
        {"MIDI Fast Forward to 5 s", always, [] { midiButton(NOTE_FF); }, [] { return g_timelinePosition == 5.0f; }},
        {"K: block 2 at 5 s", always,
         [] {
             variantTwo();
             pushKey(SDLK_k, SDL_SCANCODE_K);
         },
         [] { return g_timelineBlockCount == 2; }},
        {"MIDI Fast Forward to 10 s", always, [] { midiButton(NOTE_FF); }, [] { return g_timelinePosition == 10.0f; }},
        {"K: block 3 at 10 s", always,
         [] {
             variantThree();
             pushKey(SDLK_k, SDL_SCANCODE_K);
         },
         [] { return g_timelineBlockCount == 3; }},
        {"MIDI Stop: the playhead back at 0 s", always,
         [] {
             midiButton(NOTE_STOP);
             g_timelineDuration = 16.0f; // the panel's length field
         },
         [] { return g_timelinePosition == 0.0f && !g_timelinePlaying; }},
        {"the third block's scene draws whole", sceneComplete, [] {}, always},
    };

    // ---- The show -----------------------------------------------------------
    s.moments = {
        {0, "F9 records, MIDI Play plays the timeline",
         [] {
             pushKey(SDLK_F9, SDL_SCANCODE_F9);
             midiButton(NOTE_PLAY);
         }},
        {300, "recording and playing",
         [] {
             check(g_rec.active, "not recording");
             check(g_rec.output == 1, "not recording through ffmpeg");
             check(g_timelinePlaying, "the timeline does not play");
             g_show.recording = true;
             g_show.recordStartMs = g_rec.startMs;
         }},
        {1000, "fader 1 up", [] { g_show.expectedAmp = midiFader(0, 4000), g_show.expectedAmpLayer = 0; }},
        {1100, "fader 1 moved AMP", [] {}},
        {1500, "fader 1 further", [] { g_show.expectedAmp = midiFader(0, 9000), g_show.expectedAmpLayer = 0; }},
        {1600, "fader 1 moved AMP", [] {}},
        {2000, "MIDI Learn on the feedback's Rotate, knob at 0",
         [] {
             g_midiLearnMode = true;
             g_midiLearnTarget = "-1:Rotate";
             midiKnob(KNOB_CC, 0);
         }},
        {2100, "the knob is learned",
         [] {
             check(g_paramToMidiCC.count(std::string("-1:Rotate")) == 1, "the knob was not learned");
             g_show.rotateBefore = post.feedbackRotate;
             midiKnob(KNOB_CC, 60);
         }},
        {2200, "the knob turned the feedback",
         [] {
             check(std::fabs(post.feedbackRotate - g_show.rotateBefore) > 0.05f, "Rotate stayed at %g",
                   post.feedbackRotate);
         }},
        {4000, "in the morph window into block 2",
         [] {
             check(post.hueShift > HUE_1 + 0.01f && post.hueShift < HUE_2 - 0.01f, "the hue is %g between %g and %g",
                   post.hueShift, HUE_1, HUE_2);
         }},
        {6000, "block 2; a button switches the oscilloscope off",
         [] {
             check(post.hueShift == HUE_2, "block 2's hue is %g", post.hueShift);
             midiButton(NOTE_TOGGLE_SCOPE);
         }},
        {6100, "the oscilloscope is off", [] { check(!layers[SCOPE].enabled, "the oscilloscope is still on"); }},
        {6500, "and on again", [] { midiButton(NOTE_TOGGLE_SCOPE); }},
        {6600, "the oscilloscope is on", [] { check(layers[SCOPE].enabled, "the oscilloscope stayed off"); }},
        {9000, "in the morph window into block 3",
         [] {
             check(post.hueShift < HUE_2 - 0.01f && post.hueShift > HUE_3 + 0.01f, "the hue is %g between %g and %g",
                   post.hueShift, HUE_2, HUE_3);
         }},
        {11000, "block 3",
         [] {
             check(post.hueShift == HUE_3, "block 3's hue is %g", post.hueShift);
             check(layers[CHANGING].type == 16, "block 3's layer %d is type %d", CHANGING, layers[CHANGING].type);
         }},
        {16500, "the timeline ended; Keypad 1 recalls the cue",
         [] {
             check(!g_timelinePlaying, "the timeline still plays at %g s", g_timelinePosition);
             pushKey(SDLK_KP_1, SDL_SCANCODE_KP_1);
         }},
        {16700, "the cue morphs", [] { check(g_morphActive, "no morph to the cue"); }},
        {19000, "the cue's scene",
         [] {
             check(!g_morphActive, "the morph to the cue still runs");
             check(post.hueShift == HUE_1, "the cue's hue is %g", post.hueShift);
             check(layers[CHANGING].type == SCENE[CHANGING].type, "the cue's layer %d is type %d", CHANGING,
                   layers[CHANGING].type);
         }},
        {19200, "F7 takes A", [] { pushKey(SDLK_F7, SDL_SCANCODE_F7); }},
        {19400, "fader 2 moves",
         [] {
             check(g_ab.hasA && g_ab.active == 'A', "A was not taken");
             g_show.ampA = layers[1].amp;
             g_show.expectedAmp = midiFader(1, 12000), g_show.expectedAmpLayer = 1;
         }},
        {19600, "F7 takes B", [] { pushKey(SDLK_F7, SDL_SCANCODE_F7); }},
        {19800, "F7 switches to A",
         [] {
             check(g_ab.hasB && g_ab.active == 'B', "B was not taken");
             pushKey(SDLK_F7, SDL_SCANCODE_F7);
         }},
        {20000, "A is back",
         [] {
             check(g_ab.active == 'A', "A/B shows %c", g_ab.active);
             check(layers[1].amp == g_show.ampA, "layer 1's AMP is %g, A had %g", layers[1].amp, g_show.ampA);
         }},
        {20500, "F12 takes a screenshot", [] { pushKey(SDLK_F12, SDL_SCANCODE_F12); }},
        {20700, "the screenshot was written", [] { check(g_lastScreenshotOk, "%s", g_lastScreenshotMsg.c_str()); }},
        {21000, "F9 stops the recording", [] { pushKey(SDLK_F9, SDL_SCANCODE_F9); }},
        {21100, "Ctrl+S saves",
         [] {
             check(!g_rec.active, "still recording");
             pushKey(SDLK_s, SDL_SCANCODE_S, KMOD_LCTRL);
         }},
        {21300, "the end",
         [] {
             recFinish(); // (the take is finished in the background)
             check(g_rec.lastResultOk && g_rec.lastResult.rfind("Video saved", 0) == 0, "the recording: %s",
                   g_rec.lastResult.c_str());
             finish();
             quit();
         }},
    };
}

// ---------------------------------------------------------------------------
// The frame hooks
// ---------------------------------------------------------------------------

void onStarted(void*)
{
    buildScript();
    runAppSetFrameStep(0);
    // The performer's settings: the recording at the viewport's size, the
    // timeline on its own clock (not the song's) and played once.
    g_rec.resolutionPreset = 0;
    g_rec.fps = RECORD_FPS;
    g_tlAudioSync = false;
    g_timelineLoop = false;
    buildScene();
    dropFile(g_files.audio);
}

void onFrame(int, void*)
{
    static const RunawayGuard guard(SCRIPT_GUARD_SECONDS);
    Show& s = g_show;
    if (guard.expired()) {
        printf("[Show] FAIL: runaway, stopped at %s\n",
               s.running ? (s.next < s.moments.size() ? s.moments[s.next].what : "the end")
                         : (s.prepNext < s.prep.size() ? s.prep[s.prepNext].what : "the start"));
        quit();
        return;
    }
    if (!s.running) {
        // Preparation: the clock stands still.
        if (!appPictureSettled() && compileWorkerPending() > 0)
            compileWorkerWaitDone(50);
        while (s.prepNext < s.prep.size()) {
            Prep& p = s.prep[s.prepNext];
            if (!s.prepActed) {
                if (!p.ready())
                    return;
                printf("[Show] prepare: %s\n", p.what);
                p.act();
                s.prepActed = true;
                return; // what it did shows from the next frame on
            }
            if (!p.done())
                return;
            s.prepNext++;
            s.prepActed = false;
        }
        s.running = true;
        s.startMs = runAppFrameMs();
        printf("[Show] starts\n");
    }

    // A MIDI fader's message reaches its parameter in the frame after it
    // was sent.
    if (s.expectedAmpLayer >= 0) {
        check(layers[s.expectedAmpLayer].amp == s.expectedAmp, "layer %d's AMP is %g, the fader set %g",
              s.expectedAmpLayer, layers[s.expectedAmpLayer].amp, s.expectedAmp);
        s.expectedAmpLayer = -1;
    }
    if (!appPictureSettled()) {
        s.heldFrames++;
        runAppSetFrameStep(0);
        // The next frame waits a little for the worker rather than taking
        // the CPU from its builds.
        if (compileWorkerPending() > 0)
            compileWorkerWaitDone(50);
        return;
    }
    runAppSetFrameStep(STEP_MS);
    const uint32_t now = showMs();
    measure();
    if (s.pictures.empty() || now - s.lastPictureMs >= 500) {
        samplePicture();
        s.lastPictureMs = now;
    }
    while (s.next < s.moments.size() && s.moments[s.next].at <= now) {
        printf("[Show] %5u ms: %s\n", now, s.moments[s.next].what);
        s.moments[s.next].act();
        s.next++;
    }
    // The recording stops in the frame that reads F9.
    if (!g_rec.active && s.recording) {
        s.recording = false;
        s.recordStopMs = runAppFrameMs();
        printf("[Show] recorded %u..%u ms\n", s.recordStartMs, s.recordStopMs);
    }
}

// ---------------------------------------------------------------------------
// The parent's checks
// ---------------------------------------------------------------------------

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines that report an error or a failure (the script's own are reported
// apart). Known lines that are not one: a code layer's "0 warnings", the
// tiling's search for its next tile, the folder with no pack (the tool
// files come from ./tools), a controller without a profile, the icon font
// fetched by the setup and not in the repository, and the video layers'
// sound output, which SDL's dummy driver cannot open beside the audio
// engine's (it has one output device).
std::vector<std::string> errorLines(const std::string& log)
{
    static const char* const WORDS[] = {"error",   "fail",        "cannot",    "could not", "refused", "warning",
                                        "corrupt", "unavailable", "not found", "invalid",   "missing"};
    static const char* const KNOWN[] = {
        "[Show] ",
        " Compiled OK (",
        "[Penrose] ",
        "[DIAG] ",
        "[ToolManager] .pak not found: assets.pak",
        "[MIDI] Profile not found: controllers/Show_Pad.json",
        "[FONT] Icon font fa-solid-900.ttf not used (not found)",
        "[Video Audio] Failed to open SDL audio device: Audio device already open",
    };
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        std::string lower = line;
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        bool bad = false;
        for (const char* w : WORDS)
            bad = bad || lower.find(w) != std::string::npos;
        for (const char* k : KNOWN)
            bad = bad && line.find(k) == std::string::npos;
        if (bad)
            out.push_back(line);
    }
    return out;
}

std::string linesWith(const std::string& log, const char* part)
{
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        if (log.substr(at, end - at).find(part) != std::string::npos)
            out += log.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out;
}

// "" when the texts are equal, else the first line where they differ.
std::string firstDifference(const std::string& a, const std::string& b)
{
    size_t at = 0, line = 1;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        line += a[at] == '\n' ? 1 : 0;
        at++;
    }
    if (at == a.size() && at == b.size())
        return "";
    auto lineAt = [at](const std::string& t) {
        const size_t from = t.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t start = from == std::string::npos ? 0 : from + 1;
        return t.substr(start, t.find('\n', start) - start);
    };
    return "line " + std::to_string(line) + ": \"" + lineAt(a) + "\" against \"" + lineAt(b) + "\"";
}

} // namespace

TEST(Show, AWholeShowOnTheProgramClock)
{
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    // The media of the show: a 120 BPM kick track (the player loops it), a
    // clip and a picture.
    g_files.audio = makeAudioFile(work, "show.wav", CLICK_TRACK_120, 44100, 20.0);
    g_files.video = makeClip(work, "show.mp4",
                             "-f lavfi -i testsrc2=s=160x90:r=25:d=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    g_files.image = writePicture(work, "show.png", 128, 96, 255);
    ASSERT_FALSE(g_files.audio.empty());
    ASSERT_FALSE(g_files.video.empty());
    ASSERT_FALSE(g_files.image.empty());

    AppRunOptions options;
    options.onStarted = onStarted;
    options.onFrame = onFrame;
    ChildResult r = runInChild(
        [&] {
            const char* pads[] = {"Show Pad"};
            midiInInjectEnable(pads, 1);
            return runAppHere(options, 0);
        },
        work.str().c_str());
    const std::string show = linesWith(r.output, "[Show]");
    printf("%s", show.c_str());
    ASSERT_EQ(r.signal, 0) << show;
    EXPECT_EQ(r.exitCode, 0) << show;
    EXPECT_NE(r.output.find("[Show] done: 0 failures"), std::string::npos) << show;

    const std::vector<std::string> errors = errorLines(r.output);
    std::string errorText;
    for (const std::string& e : errors)
        errorText += e + "\n";
    EXPECT_TRUE(errors.empty()) << errorText;
    // Toasts of types 2 (warning) and 3 (error).
    EXPECT_EQ(r.output.find(" (type 2)\n"), std::string::npos) << linesWith(r.output, "toast posted");
    EXPECT_EQ(r.output.find(" (type 3)\n"), std::string::npos) << linesWith(r.output, "toast posted");

    // The recording: as long as the show's program time between the two F9
    // presses, its pictures alive and changing.
    unsigned startMs = 0, stopMs = 0;
    const size_t rec = r.output.find("[Show] recorded ");
    ASSERT_NE(rec, std::string::npos) << show;
    ASSERT_EQ(sscanf(r.output.c_str() + rec, "[Show] recorded %u..%u ms", &startMs, &stopMs), 2);
    std::string video;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(work.path() / "recordings", ec))
        if (fs::exists(e.path() / "output.mp4"))
            video = (e.path() / "output.mp4").string();
    ASSERT_FALSE(video.empty()) << "no recording";
    auto info = probeVideo(video);
    EXPECT_EQ(info["r_frame_rate"], "30/1");
    const double seconds = (stopMs - startMs) / 1000.0;
    EXPECT_NEAR(atof(info["duration"].c_str()), seconds, 1.0 / RECORD_FPS) << "recorded " << seconds << " s";
    EXPECT_NEAR(atoi(info["nb_read_frames"].c_str()), seconds * RECORD_FPS, 1.0);
    const auto frames = decodePictures(video, 1.0, 64, 40);
    ASSERT_GE(frames.size(), 15u);
    for (size_t k = 1; k < frames.size(); k++) {
        long diff = 0;
        for (size_t i = 0; i < frames[k].size(); i++)
            diff += std::abs((int)frames[k][i] - (int)frames[k - 1][i]);
        EXPECT_GT((double)diff / frames[k].size(), 2.0) << "second " << k << " of the recording is second " << k - 1;
    }

    // The screenshot: the rendered frame, not flat.
    const std::string shot = newestFile((work.path() / "screenshots").string(), ".png");
    ASSERT_FALSE(shot.empty()) << "no screenshot";
    SDL_Surface* img = IMG_Load((work.path() / "screenshots" / shot).c_str());
    ASSERT_NE(img, nullptr) << IMG_GetError();
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ABGR8888, 0);
    ASSERT_NE(rgba, nullptr);
    const Uint32* px = (const Uint32*)rgba->pixels;
    int differing = 0;
    for (int i = 0; i < rgba->w * rgba->h; i += 37)
        differing += px[i] != px[0] ? 1 : 0;
    EXPECT_GT(differing, rgba->w * rgba->h / 37 / 2);
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(img);

    // The quick save and the timeline read back as they were written.
    const size_t qsAt = r.output.find("[Show] quick save ");
    ASSERT_NE(qsAt, std::string::npos) << show;
    char qsPath[512] = {};
    ASSERT_EQ(sscanf(r.output.c_str() + qsAt, "[Show] quick save %511s", qsPath), 1);
    const std::string saved = fileText(work.path() / qsPath);
    EXPECT_GT(saved.size(), 10000u);
    EXPECT_EQ(firstDifference(saved, fileText(work.path() / "presets" / "quicksave_read_back.json")), "");
    // The reader gives every block of a file a provisional id first, so the
    // next free id comes back raised by the number of blocks; all the rest
    // reads back as it was written.
    auto withoutNextId = [](std::string text) {
        const size_t at = text.find("\"nextId\": ");
        if (at != std::string::npos)
            text.erase(at, text.find('\n', at) - at);
        return text;
    };
    const std::string timeline = withoutNextId(fileText(work.path() / "timelines" / "show.json"));
    EXPECT_GT(timeline.size(), 10000u);
    EXPECT_EQ(firstDifference(timeline, withoutNextId(fileText(work.path() / "timelines" / "show_read_back.json"))),
              "");
}
