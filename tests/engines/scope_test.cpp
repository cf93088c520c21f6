// The oscilloscope without GL: windows and decimation, the generator shapes
// (the solids' point counts and pen lifts), the trigger on a 440 Hz signal,
// file playback (end, loop, seek, the start of a file), decoding WAV, FLAC
// and MP3 written by the ffmpeg program off the main thread with damaged
// files reported, and the preset files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/toast.h"
#include "engines/scope.h"
#include "input/audio_fixtures.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "support/temp_dir.h"

namespace {

class Scope : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = 1;
        L().type = 49;
        applyTypeDefaults(0);
        g_scopeFBOs[0] = ScopeTarget();
        g_scopeFBOs[0].valid = true; // stands for a target; nothing is drawn here
        g_scopeFBOs[0].triggerArmed = true;
        ToastClear();
    }
    void TearDown() override
    {
        scopeWaitLoads();
        scopePollLoads();
        scopeLayerCleanup(0);
        g_scopeFBOs[0] = ScopeTarget();
        initDefaultLayer(0);
    }
    static LayerState& L() { return layers[0]; }
    static const ScopePoints& points() { return g_scopePoints[0]; }
    static float px(int i) { return points().points[2 * i]; }
    static float py(int i) { return points().points[2 * i + 1]; }
    // A file of F frames whose left channel is its frame number / F.
    static void fakeFile(uint64_t F)
    {
        ScopeTarget& T = g_scopeFBOs[0];
        free(T.fileSamples);
        T.fileSamples = (float*)malloc(F * 2 * sizeof(float));
        for (uint64_t k = 0; k < F; k++) {
            T.fileSamples[2 * k] = (float)k / (float)F;
            T.fileSamples[2 * k + 1] = -(float)k / (float)F;
        }
        T.fileFrameCount = F;
        T.fileLoaded = true;
        T.filePosition = 0;
    }
};

} // namespace

TEST_F(Scope, WindowsAreDecimatedToAtMost4096Points)
{
    const struct {
        float seconds;
        int N, W, step, n;
    } cases[] = {
        {0.001f, 44, 44, 1, 44},
        {1.0f, 44100, 44100, 11, 4009},
        {0.0001f, 4, 16, 1, 16},
        {4096.5f / 44100, 4096, 4096, 1, 4096},
        {4097.5f / 44100, 4097, 4097, 2, 2048},
        {50.0f, 44100, 44100, 11, 4009},
    };
    for (const auto& c : cases) {
        const ScopeWindow w = scopeWindowOf(c.seconds);
        EXPECT_EQ(w.N, c.N) << c.seconds;
        EXPECT_EQ(w.W, c.W) << c.seconds;
        EXPECT_EQ(w.step, c.step) << c.seconds;
        EXPECT_EQ(w.n, c.n) << c.seconds;
    }
}

TEST_F(Scope, SolidsLiftThePenBetweenEdgesAndShapesStayInRange)
{
    L().oscSource = 1;
    L().oscGain = 1.0f;
    struct Case {
        int shape;
        float seconds;
        int count;
        int lifts;
    } cases[] = {
        {15, 0.001f, 89, 29},            // icosahedron, n = 44: k = 2, 30 edges
        {12, 4096.5f / 44100, 4091, 11}, // cube, n = 4096: k = 340
        {13, 0.02f, 6 * 145 + 5, 5},     // tetrahedron, n = 881: k = 145
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        L().oscWaveShape = c.shape;
        L().oscTimeWindow = c.seconds;
        generateScopePoints(0, 1.0f / 60);
        ASSERT_TRUE(points().valid);
        EXPECT_EQ(points().count, c.count);
        int lifts = 0, segments = 0;
        bool inSegment = false;
        for (int i = 0; i < points().count; i++) {
            const bool lift = std::isnan(px(i));
            lifts += lift;
            if (!lift && !inSegment)
                segments++;
            inSegment = !lift;
            if (!lift) {
                EXPECT_LE(std::fabs(px(i)), 0.85f + 1e-4f);
                EXPECT_LE(std::fabs(py(i)), 0.85f + 1e-4f);
            }
        }
        EXPECT_EQ(lifts, c.lifts);
        EXPECT_EQ(segments, c.lifts + 1);
    }

    // Every 2D shape and the torus knot keep their points in -1..1 at gain 3.
    L().oscGain = 3.0f;
    L().oscTimeWindow = 0.02f;
    L().oscShapeA = 5.0f;
    L().oscShapeB = 3.0f;
    for (int shape = 0; shape <= 17; shape++) {
        L().oscWaveShape = shape;
        for (int mode = 0; mode < 2; mode++) {
            L().oscMode = mode;
            generateScopePoints(0, 1.0f / 60);
            ASSERT_TRUE(points().valid) << shape;
            for (int i = 0; i < points().count; i++)
                if (!std::isnan(px(i))) {
                    ASSERT_LE(std::fabs(px(i)), 1.0f) << shape;
                    ASSERT_LE(std::fabs(py(i)), 1.0f) << shape;
                }
        }
    }
    // A negative shape: flat in Time mode; in XY, x = 0 and y = gain * cos.
    L().oscGain = 0.5f;
    L().oscWaveShape = -3;
    L().oscMode = 0;
    generateScopePoints(0, 0.0f);
    EXPECT_EQ(py(7), 0.0f);
    L().oscMode = 1;
    g_scopeFBOs[0].genPhase = 0.0;
    generateScopePoints(0, 0.0f);
    EXPECT_EQ(px(0), 0.0f);
    EXPECT_NEAR(py(0), 0.5f, 1e-6f);
    // A shape beyond the table writes nothing.
    L().oscWaveShape = 18;
    generateScopePoints(0, 0.0f);
    EXPECT_FALSE(points().valid);
}

// A damaged preset's shape parameters (huge, infinite, NaN) draw as the
// nearest count the shape takes, never through an overflowing cast.
TEST_F(Scope, DamagedShapeParametersAreHeldToTheShapesRange)
{
    L().oscTimeWindow = 0.005f;
    L().oscMode = 1;
    auto trace = [](int shape, float a, float b) {
        L().oscWaveShape = shape;
        L().oscShapeA = a;
        L().oscShapeB = b;
        g_scopeFBOs[0] = ScopeTarget();
        generateScopePoints(0, 0.0f);
        return std::vector<float>(points().points, points().points + 2 * points().count);
    };
    const float inf = INFINITY, nan = NAN;
    const struct {
        int shape;
        float a, b, heldA, heldB;
    } cases[] = {
        {7, 1e36f, 0, 24, 0},   {7, -1e36f, 0, 3, 0},    {7, nan, 0, 3, 0}, // star: 3..24 points
        {17, inf, -inf, 12, 1}, {17, nan, 1e30f, 1, 12},                    // torus knot: 1..12
        {5, -1e36f, nan, 1, 1},                                             // Lissajous: 1 and up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape << " " << c.a << " " << c.b);
        const std::vector<float> damaged = trace(c.shape, c.a, c.b);
        ASSERT_FALSE(damaged.empty());
        const std::vector<float> held = trace(c.shape, c.heldA, c.heldB);
        ASSERT_EQ(damaged.size(), held.size());
        for (size_t k = 0; k < damaged.size(); k++) {
            const bool bothLifted = std::isnan(damaged[k]) && std::isnan(held[k]);
            ASSERT_TRUE(bothLifted || damaged[k] == held[k]) << k << ": " << damaged[k] << " vs " << held[k];
        }
    }
    // A huge Lissajous ratio stays finite.
    for (float v : trace(5, 1e36f, 3.0f))
        ASSERT_FALSE(std::isinf(v));
}

TEST_F(Scope, TheGeneratorContinuesSeamlesslyFromFrameToFrame)
{
    L().oscSource = 1;
    L().oscMode = 0;
    L().oscWaveShape = 0;
    L().oscWaveFreq = 441.0f;
    L().oscGain = 1.0f;
    L().oscTimeWindow = 0.001f; // 44 samples
    generateScopePoints(0, 0.001f);
    const double inc = 441.0 / 44100 * 6.283185307179586;
    EXPECT_NEAR(g_scopeFBOs[0].genPhase, 44 * inc, 1e-9) << "the phase goes on where the frame ended";
    EXPECT_NEAR(py(43), (float)std::sin(43 * inc), 1e-5f);
    generateScopePoints(0, 0.001f);
    EXPECT_NEAR(py(0), (float)std::sin(44 * inc), 1e-5f) << "the next frame starts one step on";
}

TEST_F(Scope, TheTriggerHoldsA440HzCrossingAtAQuarterOfTheWidth)
{
    L().oscTrigger = 1;
    L().oscThreshold = 0.0f;
    L().oscTriggerEdge = 0;
    const int W = 882; // 20 ms
    std::vector<float> left((size_t)W);
    for (int frame = 0; frame < 12; frame++) {
        const double start = frame * 0.0173; // the ring moves on by an odd amount each frame
        for (int k = 0; k < W; k++)
            left[(size_t)k] = (float)std::sin(6.283185307179586 * 440.0 * (start + (double)k / 44100));
        const int o = scopeTriggerOffset(left.data(), W, L(), g_scopeFBOs[0]);
        const int j = o + W / 4; // the sample drawn at the quarter point
        ASSERT_LT(j + 1, W);
        EXPECT_LE(left[(size_t)j], 0.0f) << frame;
        EXPECT_GT(left[(size_t)j + 1], 0.0f) << frame;
        EXPECT_FALSE(g_scopeFBOs[0].triggerArmed);
    }
    // The falling edge finds the downward crossing.
    L().oscTriggerEdge = 1;
    const int o = scopeTriggerOffset(left.data(), W, L(), g_scopeFBOs[0]);
    EXPECT_GE(left[(size_t)(o + W / 4)], 0.0f);
    EXPECT_LT(left[(size_t)(o + W / 4) + 1], 0.0f);
    // No crossing: free-running, and the armed state carries over.
    std::fill(left.begin(), left.end(), -0.5f);
    L().oscTriggerEdge = 0;
    g_scopeFBOs[0].triggerArmed = false;
    EXPECT_EQ(scopeTriggerOffset(left.data(), W, L(), g_scopeFBOs[0]), 0);
    EXPECT_TRUE(g_scopeFBOs[0].triggerArmed) << "the signal sat in the arming zone";
}

TEST_F(Scope, FilePlaybackStopsOrLoopsAtTheEndAndSeeksPastATenth)
{
    fakeFile(44100); // one second
    L().oscSource = 2;
    L().oscMode = 0;
    L().oscGain = 1.0f;
    L().oscTimeWindow = 0.001f; // 44 samples
    L().oscPlaying = true;
    L().oscLoop = 0;
    // Near the start the first half of the window repeats frame 0.
    generateScopePoints(0, 0.0f);
    EXPECT_EQ(py(0), 0.0f);
    EXPECT_EQ(py(21), 0.0f);
    EXPECT_GT(py(43), 0.0f);

    generateScopePoints(0, 1.5f);
    EXPECT_FALSE(L().oscPlaying) << "the end stops playback";
    EXPECT_EQ(g_scopeFBOs[0].filePosition, 44099.0);
    EXPECT_FLOAT_EQ(L().oscSeekPos, 44099.0f / 44100);

    L().oscLoop = 1;
    L().oscPlaying = true;
    g_scopeFBOs[0].filePosition = 44000;
    generateScopePoints(0, 0.01f); // 441 frames on: past the end by 341
    EXPECT_TRUE(L().oscPlaying);
    EXPECT_NEAR(g_scopeFBOs[0].filePosition, 341.0, 1e-4);

    // Seeks: 0.05 s away is ignored, 0.2 s moves the playhead; a seek far
    // past the end rests on the last frame.
    L().oscPlaying = false;
    g_scopeFBOs[0].filePosition = 4410;
    struct {
        float to;
        double at;
    } seeks[] = {{0.15f, 4410.0}, {0.3f, 0.3 * 44100}, {9.0f, 44099.0}, {-4.0f, 0.0}};
    for (const auto& s : seeks) {
        L().oscSeekPos = s.to;
        L().oscSeekRequest = true;
        scopeApplySeek(0);
        EXPECT_FALSE(L().oscSeekRequest);
        EXPECT_NEAR(g_scopeFBOs[0].filePosition, s.at, 1.0) << s.to;
    }
    // Without a file the File source draws a flat line.
    scopeLayerCleanup(0);
    L().oscMode = 1;
    generateScopePoints(0, 0.1f);
    EXPECT_EQ(px(3), 0.0f);
    EXPECT_EQ(py(3), 0.0f);
}

TEST_F(Scope, FilesDecodeOffTheMainThreadAndDamagedOnesAreReported)
{
    TempDir dir;
    const struct {
        const char* name;
        const char* extra;
        bool mono;
    } files[] = {{"tone.wav", "-ac 2", false}, {"tone.flac", "-ac 1", true}, {"tone.mp3", "-ac 2 -b:a 128k", false}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = makeAudioFile(dir, f.name, "aevalsrc=exprs=0.5*sin(2*PI*440*t)", 22050, 1.5, f.extra);
        ASSERT_FALSE(path.empty());
        scopeLoadFile(0, path.c_str());
        EXPECT_FALSE(g_scopeFBOs[0].fileLoaded) << "installed only by the frame's poll";
        scopeWaitLoads();
        ASSERT_EQ(scopePollLoads(), 1);
        ASSERT_TRUE(g_scopeFBOs[0].fileLoaded);
        const uint64_t F = g_scopeFBOs[0].fileFrameCount;
        EXPECT_NEAR((double)F, 1.5 * 44100, 0.03 * 44100) << "resampled to 44100 Hz";
        EXPECT_NEAR(L().oscFileDuration, 1.5f, 0.03f);
        const float* s = g_scopeFBOs[0].fileSamples;
        float peak = 0;
        for (uint64_t k = F / 4; k < F / 2; k++) {
            peak = std::max(peak, std::fabs(s[2 * k]));
            if (f.mono) {
                ASSERT_EQ(s[2 * k], s[2 * k + 1]) << "a mono file plays on both channels";
            }
        }
        EXPECT_GT(peak, 0.3f) << "the tone is there (an upmix to stereo may lower it by 3 dB)";
        EXPECT_LT(peak, 0.55f);
        EXPECT_EQ(g_toastCount, 0);
    }

    // A text file named .wav, a FIFO and a missing file are reported; the
    // FIFO does not block the decoder.
    const std::string fake = writeRawFile(dir, "fake.wav", "not a sound at all", 18);
    const std::string fifo = (dir.path() / "pipe.wav").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& bad : {fake, fifo, (dir.path() / "gone.flac").string()}) {
        SCOPED_TRACE(bad);
        ToastClear();
        scopeLoadFile(0, bad.c_str());
        scopeWaitLoads();
        ASSERT_EQ(scopePollLoads(), 1);
        EXPECT_FALSE(g_scopeFBOs[0].fileLoaded);
        ASSERT_EQ(g_toastCount, 1);
        EXPECT_EQ(g_toasts[0].type, NOTIFY_ERROR);
        EXPECT_NE(strstr(g_toasts[0].text, "Oscilloscope: cannot decode"), nullptr) << g_toasts[0].text;
    }

    // A load replaced before it finished is dropped; so is one whose target
    // went away meanwhile.
    const std::string wav = (dir.path() / "tone.wav").string();
    scopeLoadFile(0, fake.c_str());
    scopeLoadFile(0, wav.c_str());
    scopeWaitLoads();
    scopePollLoads();
    EXPECT_TRUE(g_scopeFBOs[0].fileLoaded);
    scopeLoadFile(0, wav.c_str());
    g_scopeFBOs[0].valid = false;
    scopeWaitLoads();
    scopePollLoads();
    EXPECT_FALSE(g_scopeFBOs[0].fileLoaded);

    // Layers swapped while a decode runs: the file reaches the layer that
    // asked for it, now in the other slot.
    g_scopeFBOs[0].valid = true;
    g_scopeFBOs[1] = ScopeTarget();
    scopeLoadFile(0, wav.c_str());
    EXPECT_TRUE(scopeLoadPending(0));
    scopeSwapSlots(0, 1);
    EXPECT_TRUE(scopeLoadPending(1));
    EXPECT_TRUE(g_scopeFBOs[1].valid) << "the target moved with its layer";
    scopeWaitLoads();
    scopePollLoads();
    EXPECT_TRUE(g_scopeFBOs[1].fileLoaded);
    EXPECT_FALSE(g_scopeFBOs[0].fileLoaded);
    scopeLayerCleanup(1);
    g_scopeFBOs[1] = ScopeTarget();
}

// ---- presets -------------------------------------------------------------------------

namespace {

class OscPresets : public Scope {
protected:
    void SetUp() override
    {
        Scope::SetUp();
        g_oscPresetDir = (dir.path() / "oscilloscope").string();
        g_oscPresetsScanned = false;
    }
    void TearDown() override
    {
        g_oscPresetDir = "presets/oscilloscope";
        g_oscPresetsScanned = false;
        g_oscPresets.clear();
        Scope::TearDown();
    }
    void write(const char* name, const char* text)
    {
        std::filesystem::create_directories(g_oscPresetDir);
        FILE* f = fopen((g_oscPresetDir + "/" + name).c_str(), "wb");
        fputs(text, f);
        fclose(f);
    }
    const OscFilePreset* find(const char* name)
    {
        for (const OscFilePreset& p : g_oscPresets)
            if (strcmp(p.name, name) == 0)
                return &p;
        return nullptr;
    }
    TempDir dir;
};

} // namespace

TEST_F(OscPresets, SavedNamesAreSanitisedEscapedAndReadBack)
{
    const struct {
        const char* typed;
        const char* file;
    } names[] = {{"My Scope #1", "My_Scope_1"}, {"###", "pres"}, {"../../etc/x", "etcx"}, {"a-b_c 9", "a-b_c_9"}};
    for (const auto& n : names)
        EXPECT_EQ(oscPresetFileName(n.typed), n.file) << n.typed;

    L().oscWaveShape = 7;
    L().oscShapeA = 5.0f;
    L().oscCycleLen = 321;
    L().overtoneEnabled = true;
    L().otHarmonics = 5;
    ASSERT_TRUE(oscSavePreset(0, "My Scope #1"));
    ASSERT_TRUE(oscSavePreset(0, "Say \"hi\" \\ there"));
    EXPECT_TRUE(std::filesystem::exists(g_oscPresetDir + "/My_Scope_1.json"));
    oscScanPresets();
    ASSERT_EQ(g_oscPresets.size(), 2u);
    const OscFilePreset* p = find("My Scope #1");
    ASSERT_NE(p, nullptr) << "the name line holds the name as typed";
    EXPECT_EQ(p->oscWaveShape, 7);
    EXPECT_FLOAT_EQ(p->oscShapeA, 5.0f);
    EXPECT_EQ(p->oscCycleLen, 321);
    EXPECT_EQ(p->overtoneEnabled, 1);
    EXPECT_EQ(p->otHarmonics, 5);
    EXPECT_NE(find("Say \"hi\" \\ there"), nullptr) << "quotes and backslashes survive the round trip";

    // Two names that sanitise alike write one file; the second replaces it.
    L().oscWaveShape = 2;
    ASSERT_TRUE(oscSavePreset(0, "My_Scope 1"));
    EXPECT_FALSE(g_oscPresetsScanned) << "a save asks for a rescan";
    oscScanPresets();
    EXPECT_EQ(g_oscPresets.size(), 2u);
    EXPECT_NE(find("My_Scope 1"), nullptr);

    // A folder that cannot be written: reported, not dropped silently.
    g_oscPresetDir = writeRawFile(dir, "file-not-folder", "x", 1);
    ToastClear();
    EXPECT_FALSE(oscSavePreset(0, "Lost"));
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_EQ(g_toasts[0].type, NOTIFY_ERROR);
}

TEST_F(OscPresets, HandWrittenFilesBundlesDefaultsAndRounding)
{
    write("ico.json", "{ \"oscWaveShape\": 15 }");
    write("bundle.json",
          "{\"presets\": [ {\"name\": \"A\", \"oscGain\": 2.5}, {\"name\": \"B\", \"overtoneEnabled\": false,"
          " \"otHarmonics\": 3} ]}");
    write("round.json", "{\"name\": \"R\", \"oscCycleLen\": 12.6, \"oscPaletteIdx\": -2.6, \"oscMode\": true,"
                        " \"oscColorMode\": -1, \"otShape\": -3, \"otHarmonics\": -0.5, \"oscSource\": 2.5}");
    write("empty.json", "");
    oscScanPresets();
    ASSERT_EQ(g_oscPresets.size(), 4u);
    EXPECT_STREQ(g_oscPresets[0].name, "A") << "bundle.json first, A before B";
    EXPECT_STREQ(g_oscPresets[1].name, "B");
    EXPECT_FLOAT_EQ(g_oscPresets[0].oscGain, 2.5f);
    const OscFilePreset* ico = find("ico");
    ASSERT_NE(ico, nullptr) << "named after its file";
    EXPECT_EQ(ico->oscWaveShape, 15);
    EXPECT_EQ(ico->oscMode, 1);
    EXPECT_EQ(ico->oscSource, 1);
    EXPECT_FLOAT_EQ(ico->oscWaveFreq, 440.0f);
    EXPECT_EQ(ico->oscCycleLen, 1000);
    EXPECT_EQ(ico->overtoneEnabled, -1);
    const OscFilePreset* r = find("R");
    ASSERT_NE(r, nullptr);
    // Whole numbers read as written, negative ones too; others go to the
    // nearest, halves upward.
    EXPECT_EQ(r->oscCycleLen, 13);
    EXPECT_EQ(r->oscPaletteIdx, -3);
    EXPECT_EQ(r->oscMode, 1);
    EXPECT_EQ(r->oscColorMode, -1);
    EXPECT_EQ(r->otShape, -3);
    EXPECT_EQ(r->otHarmonics, 0);
    EXPECT_EQ(r->oscSource, 3);

    // Applying: without the overtone key the layer's overtones stay; with
    // false they switch off and the ot values come along.
    L().overtoneEnabled = true;
    L().otHarmonics = 9;
    oscApplyPreset(L(), *ico);
    EXPECT_EQ(L().oscWaveShape, 15);
    EXPECT_TRUE(L().overtoneEnabled);
    EXPECT_EQ(L().otHarmonics, 9);
    EXPECT_TRUE(L().oscSeekRequest);
    oscApplyPreset(L(), g_oscPresets[1]);
    EXPECT_FALSE(L().overtoneEnabled);
    EXPECT_EQ(L().otHarmonics, 3);
}
