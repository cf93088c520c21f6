// Live and whole-song analysis: the FFT, band assignment and levels, silence,
// smoothing, beat detection (refractory period, interval window, pulse
// decay), synthetic bass bursts through the per-frame step, and a 120 BPM
// click track made with ffmpeg in both analyses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/audio.h"
#include "input/audio_analysis.h"
#include "input/audio_fixtures.h"
#include "input/song_analysis.h"

namespace {

const float BIN_HZ = 44100.0f / 2048.0f;
const int HOP = 735; // samples per 1/60 s

// A fresh record for the step functions (large: static storage).
AudioState& freshState()
{
    static AudioState a;
    memset(&a, 0, sizeof(a));
    a.config.gain = 1.0f;
    a.config.bassLow = 20.0f;
    a.config.bassHigh = 250.0f;
    a.config.midLow = 250.0f;
    a.config.midHigh = 2000.0f;
    a.config.highLow = 2000.0f;
    a.config.highHigh = 8000.0f;
    a.config.attack = 0.7f;
    a.config.release = 0.15f;
    a.config.beatThreshold = 1.4f;
    a.config.beatDecay = 8.0f;
    kestaFFTInit(&a.fft, 2048);
    return a;
}

// g_audio as a capture source without a device: samples go in through the
// capture callback, the per-frame step analyses them.
void startFakeCapture()
{
    audioStop();
    AudioConfig config = freshState().config;
    memset(&g_audio, 0, sizeof(g_audio));
    g_audio.config = config;
    g_audio.playbackPosition = g_audio.duration = -1.0f;
    kestaFFTInit(&g_audio.fft, 2048);
    audioBuildHannWindow();
    g_audio.initialized = true;
    g_audio.sourceMode = 2;
}

void stopFakeCapture()
{
    g_audio.sourceMode = 0;
    g_audio.initialized = false;
}

// Feeds `frames` frames of 735 samples from src (zeros past its end) at 60
// frames per second; counts the beat frames.
int feedFrames(const float* src, size_t count, int frames, std::vector<int>* beatFrames = nullptr)
{
    ma_device dev{};
    dev.capture.channels = 1;
    static float zeros[HOP];
    int beats = 0;
    for (int f = 0; f < frames; f++) {
        size_t at = (size_t)f * HOP;
        if (at + HOP <= count)
            captureCallback(&dev, nullptr, src + at, HOP);
        else
            captureCallback(&dev, nullptr, zeros, HOP);
        audioProcess(1.0f / 60.0f);
        if (g_audio.beat) {
            beats++;
            if (beatFrames)
                beatFrames->push_back(f);
        }
    }
    return beats;
}

std::vector<float> decodeMono(const std::string& path)
{
    ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 1, 44100);
    ma_decoder dec;
    std::vector<float> out;
    if (ma_decoder_init_file(path.c_str(), &config, &dec) != MA_SUCCESS)
        return out;
    out.assign(dec.pFrames, dec.pFrames + dec.frameCount);
    ma_decoder_uninit(&dec);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// FFT
// ---------------------------------------------------------------------------
TEST(KestaFFT, ImpulseConstantAndSine)
{
    static KestaFFT fft;
    kestaFFTInit(&fft, 2048);
    ASSERT_TRUE(fft.ready);
    static float in[2048], re[2048], im[2048];

    memset(in, 0, sizeof(in));
    in[0] = 1.0f;
    kestaFFTForward(&fft, in, re, im, 2048);
    for (int k = 0; k < 2048; k++) {
        ASSERT_NEAR(re[k], 1.0f, 1e-6f) << k;
        ASSERT_NEAR(im[k], 0.0f, 1e-6f) << k;
    }

    for (float& v : in)
        v = 0.5f;
    kestaFFTForward(&fft, in, re, im, 2048);
    EXPECT_NEAR(re[0], 1024.0f, 1e-3f);
    for (int k = 1; k < 2048; k++)
        ASSERT_LT(std::hypot(re[k], im[k]), 1e-3f) << k;

    // A sine of 37 whole periods: all energy in bins 37 and 2048 - 37.
    for (int i = 0; i < 2048; i++)
        in[i] = std::sin(2.0 * M_PI * 37.0 * i / 2048.0);
    kestaFFTForward(&fft, in, re, im, 2048);
    EXPECT_NEAR(std::hypot(re[37], im[37]), 1024.0f, 0.05f);
    EXPECT_NEAR(im[37], -1024.0f, 0.05f); // sin -> -i n/2
    for (int k = 0; k < 1024; k++) {
        if (k != 37) {
            ASSERT_LT(std::hypot(re[k], im[k]), 0.05f) << k;
        }
    }
}

TEST(KestaFFT, MatchesTheDirectTransformAndRefusesBadSizes)
{
    static KestaFFT fft;
    const int n = 64;
    kestaFFTInit(&fft, n);
    float in[n], re[n], im[n];
    for (int i = 0; i < n; i++)
        in[i] = std::sin(0.37f * (float)i * (float)i) + 0.1f * (float)(i % 5);
    kestaFFTForward(&fft, in, re, im, n);
    for (int k = 0; k < n; k++) {
        double sr = 0, si = 0;
        for (int j = 0; j < n; j++) {
            sr += in[j] * std::cos(-2.0 * M_PI * j * k / n);
            si += in[j] * std::sin(-2.0 * M_PI * j * k / n);
        }
        EXPECT_NEAR(re[k], sr, 1e-3) << k;
        EXPECT_NEAR(im[k], si, 1e-3) << k;
    }
    // One point: the sample itself.
    kestaFFTInit(&fft, 1);
    float one = 3.0f, r1 = 0, i1 = 1;
    kestaFFTForward(&fft, &one, &r1, &i1, 1);
    EXPECT_EQ(r1, 3.0f);
    EXPECT_EQ(i1, 0.0f);
    // Sizes that are not a power of two, or too large, are refused.
    for (int bad : {0, -4, 3, 1000, 4096}) {
        kestaFFTInit(&fft, bad);
        EXPECT_FALSE(fft.ready) << bad;
    }
    re[0] = 42.0f;
    kestaFFTForward(&fft, in, re, im, 64); // tables not ready: nothing
    EXPECT_EQ(re[0], 42.0f);
}

// ---------------------------------------------------------------------------
// Bands and levels
// ---------------------------------------------------------------------------
TEST(AudioBands, EdgesBelongToTheUpperBandAndOverlapsToTheFirst)
{
    AudioState& a = freshState();
    struct Case {
        float hz;
        int band;
    };
    const Case cases[] = {
        {19.9f, -1},  {20.0f, 0},   {249.9f, 0},   {250.0f, 1},    {1999.0f, 1},
        {2000.0f, 2}, {7999.0f, 2}, {8000.0f, -1}, {20000.0f, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audioBandForFrequency(&a.config, c.hz), c.band) << c.hz;
    // Overlapping edges: the first band in the order bass, mid, high wins.
    a.config.bassHigh = 500.0f;
    a.config.highLow = 1000.0f;
    EXPECT_EQ(audioBandForFrequency(&a.config, 300.0f), 0);
    EXPECT_EQ(audioBandForFrequency(&a.config, 1500.0f), 1);
}

TEST(AudioBands, SilenceAndASineInTheHighBand)
{
    AudioState& a = freshState();
    static float block[2048];
    memset(block, 0, sizeof(block));
    a.bass = a.mid = a.high = a.volume = 0.5f;
    audioAnalyzeBlock(&a, block);
    EXPECT_EQ(a.spectrumSize, 1024);
    EXPECT_EQ(a.spectrumMax, 0.001f);
    EXPECT_EQ(a.bass, 0.0f);
    EXPECT_EQ(a.mid, 0.0f);
    EXPECT_EQ(a.high, 0.0f);
    EXPECT_EQ(a.volume, 0.0f);
    EXPECT_EQ(a.spectrum[0], 0.0f);

    // A sine exactly on bin 100 (2153 Hz): the windowed peak is in bin 100
    // with half-height neighbours, so the high band (bins 93..371, 279 of
    // them) reads 2 / 279 of the maximum.
    for (int i = 0; i < 2048; i++)
        block[i] = 0.5f * (float)std::sin(2.0 * M_PI * 100.0 * i / 2048.0);
    audioAnalyzeBlock(&a, block);
    EXPECT_NEAR(a.spectrumMax, 0.5f * 2048.0f / 4.0f, 1.0f);
    EXPECT_EQ(a.spectrum[100], a.spectrumMax);
    EXPECT_NEAR(a.high, 2.0f / 279.0f, 1e-4f);
    EXPECT_LT(a.bass, 1e-5f);
    EXPECT_LT(a.mid, 1e-5f);
    // Gain scales every level, clamped at 1.
    a.config.gain = 100.0f;
    audioAnalyzeBlock(&a, block);
    EXPECT_NEAR(a.high, 200.0f / 279.0f, 1e-2f);
    a.config.gain = 200.0f;
    audioAnalyzeBlock(&a, block);
    EXPECT_EQ(a.high, 1.0f);
    EXPECT_EQ(a.volume, 1.0f);
}

TEST(AudioBands, SmoothingRisesWithAttackFallsWithReleaseAndFloorsToZero)
{
    AudioState& a = freshState();
    a.bass = 1.0f;
    audioSmoothLevels(&a);
    EXPECT_FLOAT_EQ(a.bassSmooth, 0.7f);
    a.bass = 0.0f;
    audioSmoothLevels(&a);
    EXPECT_FLOAT_EQ(a.bassSmooth, 0.7f * 0.85f);
    a.midSmooth = 0.0011f;
    a.mid = 0.0f;
    audioSmoothLevels(&a);
    EXPECT_EQ(a.midSmooth, 0.0f); // 0.000935 is below the floor
}

// ---------------------------------------------------------------------------
// Beats
// ---------------------------------------------------------------------------
TEST(AudioBeats, RefractoryPeriodAndIntervalWindow)
{
    AudioState& a = freshState();
    // Quiet history.
    for (int i = 0; i < 40; i++) {
        a.bass = 0.1f;
        a.clock = 0.01f * (float)i;
        audioDetectBeat(&a);
        ASSERT_FALSE(a.beat) << i;
    }
    struct Step {
        float clock;
        bool beat;
        int intervals; // stored afterwards
    };
    const Step steps[] = {
        {10.0f, true, 0},   // 10 s since clock 0: too long for the tempo
        {10.1f, false, 0},  // within 0.15 s of the last beat
        {10.15f, false, 0}, // 0.15 s exactly: still refractory
        {10.2f, true, 0},   // 0.2 s: a beat, but not a tempo interval
        {10.7f, true, 1},   // 0.5 s: enters the tempo
        {12.7f, true, 1},   // 2.0 s exactly: does not
        {13.2f, true, 2},
    };
    for (const Step& s : steps) {
        a.clock = s.clock;
        a.bass = 1.0f;
        audioDetectBeat(&a);
        EXPECT_EQ(a.beat, s.beat) << s.clock;
        EXPECT_EQ(a.intervalCount, s.intervals) << s.clock;
        // Keep the history's mean low so every candidate passes the threshold.
        for (int i = 0; i < 64; i++)
            a.beatHistory[i] = 0.1f;
    }
    EXPECT_FLOAT_EQ(a.lastBeatTime, 13.2f);
    EXPECT_NEAR(a.bpm, 120.0f, 0.01f); // intervals 0.5 and 0.5
}

TEST(AudioBeats, ThresholdAgainstTheHistoryMean)
{
    AudioState& a = freshState();
    a.clock = 5.0f;
    a.bass = 0.5f;
    audioDetectBeat(&a); // the first value is its own mean: 0.5 > 0.7 fails
    EXPECT_FALSE(a.beat);
    a.clock = 6.0f;
    a.bass = 0.69f; // mean (0.5 + 0.69) / 2 = 0.595; 0.69 < 0.833
    audioDetectBeat(&a);
    EXPECT_FALSE(a.beat);
    a.clock = 7.0f;
    a.bass = 2.0f; // mean 1.063; 2.0 > 1.488
    audioDetectBeat(&a);
    EXPECT_TRUE(a.beat);
    EXPECT_EQ(a.beatPulse, 1.0f);
}

TEST(AudioBeats, PulseDecaysAtTheConfiguredRate)
{
    AudioState& a = freshState();
    a.beatPulse = 1.0f;
    audioDecayPulse(&a, 0.1f);
    EXPECT_NEAR(a.beatPulse, std::exp(-0.8f), 1e-6f);
    a.config.beatDecay = 2.0f;
    audioDecayPulse(&a, 0.5f);
    EXPECT_NEAR(a.beatPulse, std::exp(-0.8f) * std::exp(-1.0f), 1e-6f);
    a.beatPulse = 0.0011f;
    audioDecayPulse(&a, 0.1f);
    EXPECT_EQ(a.beatPulse, 0.0f);
}

// Bass bursts over a quiet hum, every 30 frames at 60 frames per second,
// through the whole per-frame step.
TEST(AudioBeats, SyntheticBurstsGiveOneBeatEachAnd120Bpm)
{
    // Hum alone for 2 s (so the first beat's interval, measured from clock 0,
    // stays out of the tempo), then bursts at 2.25 s + k * 0.5 s.
    const int frames = 420;
    std::vector<float> sig((size_t)frames * HOP);
    for (size_t i = 0; i < sig.size(); i++) {
        double t = (double)i / 44100.0;
        double since = std::fmod(t + 0.25, 0.5);
        double kick = t < 2.25 ? 0.0 : 0.8 * std::sin(2 * M_PI * 60 * t) * std::exp(-40 * since);
        sig[i] = (float)(kick + 0.05 * std::sin(2 * M_PI * 3000 * t));
    }
    startFakeCapture();
    std::vector<int> beats;
    feedFrames(sig.data(), sig.size(), frames, &beats);
    ASSERT_EQ(beats.size(), 10u);
    for (size_t i = 1; i < beats.size(); i++)
        EXPECT_EQ(beats[i] - beats[i - 1], 30) << i;
    EXPECT_NEAR(g_audio.bpm, 120.0f, 0.5f);
    EXPECT_EQ(g_audio.intervalCount, 9);
    // On a beat frame the pulse already decayed by one frame step.
    startFakeCapture();
    ma_device dev{};
    dev.capture.channels = 1;
    bool sawBeat = false;
    for (int f = 120; f < 160 && !sawBeat; f++) {
        captureCallback(&dev, nullptr, sig.data() + (size_t)f * HOP, HOP);
        audioProcess(1.0f / 60.0f);
        sawBeat = g_audio.beat;
    }
    ASSERT_TRUE(sawBeat);
    EXPECT_NEAR(g_audio.beatPulse, std::exp(-8.0f / 60.0f), 1e-5f);
    stopFakeCapture();
}

TEST(AudioBeats, StateKeepsItsValuesWhileNoSourceIsActive)
{
    startFakeCapture();
    g_audio.bpm = 97.0f;
    g_audio.bassSmooth = 0.4f;
    g_audio.sourceMode = 0;
    float clock = g_audio.clock;
    audioProcess(0.5f);
    EXPECT_EQ(g_audio.clock, clock);
    EXPECT_EQ(g_audio.bpm, 97.0f);
    EXPECT_EQ(g_audio.bassSmooth, 0.4f);
    // Fewer than 2048 samples: the clock runs, nothing is analysed.
    g_audio.sourceMode = 2;
    ma_device dev{};
    static float few[1000];
    captureCallback(&dev, nullptr, few, 1000);
    audioProcess(0.5f);
    EXPECT_EQ(g_audio.clock, clock + 0.5f);
    EXPECT_EQ(g_audio.spectrumSize, 0);
    stopFakeCapture();
}

// ---------------------------------------------------------------------------
// Whole-song analysis
// ---------------------------------------------------------------------------
TEST(SongAnalysis, SixtySecondsGive3601FramesAndSilenceNothing)
{
    std::vector<float> silence(60 * 44100, 0.0f);
    g_analysis.bpm = 77.0f;
    audioAnalyzeBuffer(silence.data(), silence.size(), 44100);
    ASSERT_TRUE(g_analysis.ready);
    EXPECT_FALSE(g_analysis.analyzing);
    EXPECT_EQ(g_analysis.frameCount, 3601);
    EXPECT_EQ(g_analysis.framesPerSecond, 60);
    EXPECT_FLOAT_EQ(g_analysis.duration, 60.0f);
    EXPECT_EQ(g_analysis.beatCount, 0);
    EXPECT_EQ(g_analysis.bpm, 77.0f); // unchanged
    EXPECT_EQ(g_analysis.progress, 1.0f);
    for (int f = 0; f < g_analysis.frameCount; f++) {
        ASSERT_EQ(g_analysis.bass[f], 0.0f);
        ASSERT_EQ(g_analysis.energy[f], 0.0f);
        ASSERT_EQ(g_analysis.beats[f], 0);
    }
    audioAnalysisFree();
    EXPECT_FALSE(g_analysis.ready);
    EXPECT_EQ(g_analysis.frameCount, 0);
    EXPECT_EQ(g_analysis.bass, nullptr);
    EXPECT_FLOAT_EQ(g_analysis.duration, 60.0f); // kept
    EXPECT_EQ(g_analysis.bpm, 77.0f);
}

TEST(SongAnalysis, ShortFilesAndCloseHits)
{
    // Shorter than one block: padded with zeros; the level counts only the
    // samples that exist.
    std::vector<float> shortBuf(1000, 0.5f);
    audioAnalyzeBuffer(shortBuf.data(), shortBuf.size(), 44100);
    ASSERT_TRUE(g_analysis.ready);
    EXPECT_EQ(g_analysis.frameCount, 2);   // (int)(60 * 0.0227) + 1
    EXPECT_EQ(g_analysis.energy[0], 1.0f); // RMS 0.5, normalised
    EXPECT_GT(g_analysis.energy[1], 0.0f); // samples 735..999 remain
    EXPECT_GT(g_analysis.bass[1], 0.0f);

    // Two loud hits 10 frames apart after a quiet second: one onset.
    std::vector<float> buf(44100 * 2, 0.0f);
    for (int hit : {60, 70})
        for (int i = 0; i < HOP; i++)
            buf[(size_t)hit * HOP + i] = 0.9f * (float)std::sin(2 * M_PI * 60 * i / 44100.0);
    audioAnalyzeBuffer(buf.data(), buf.size(), 44100);
    EXPECT_EQ(g_analysis.beatCount, 1);
    audioAnalysisFree();

    // Nothing for an empty buffer.
    audioAnalyzeBuffer(nullptr, 0, 44100);
    EXPECT_FALSE(g_analysis.ready);
}

// A 120 BPM click track made with ffmpeg: the live analysis (fed frame by
// frame as a capture source would) and the whole-song analysis of the loaded
// file both find 120 BPM.
TEST(SongAnalysis, ClickTrackAt120BpmInBothAnalyses)
{
    TempDir dir;
    std::string path = makeAudioFile(dir, "click.wav", CLICK_TRACK_120, 44100, 10.0);
    ASSERT_FALSE(path.empty());

    std::vector<float> mono = decodeMono(path);
    ASSERT_EQ(mono.size(), 441000u);
    startFakeCapture();
    int beats = feedFrames(mono.data(), mono.size(), 600);
    EXPECT_GE(beats, 19);
    EXPECT_NEAR(g_audio.bpm, 120.0f, 2.0f);
    stopFakeCapture();

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audioInit();
    ASSERT_EQ(audioLoadFile(path.c_str()), 1);
    audioAnalyzeFile();
    ASSERT_TRUE(g_analysis.ready);
    EXPECT_EQ(g_analysis.frameCount, 601);
    EXPECT_EQ(g_analysis.beatCount, 20);
    EXPECT_NEAR(g_analysis.bpm, 120.0f, 2.0f);
    // A new load discards the analysis.
    ASSERT_EQ(audioLoadFile(path.c_str()), 1);
    EXPECT_FALSE(g_analysis.ready);
    audioShutdown();
}
