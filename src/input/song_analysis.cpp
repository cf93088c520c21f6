// Whole-song analysis: 60 analysis frames per second over the decoded file.
#include "input/song_analysis.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "input/fft.h"

// Turns a mono sample buffer into per-frame curves of level and of bass, mid and high content,
// marks onsets and derives a tempo from their count. audioAnalyzeBuffer drops the previous result,
// allocates the curves, fills them frame by frame, then scales them and sets ready near the end.
// Everything lives in the single g_analysis, so a new run replaces the curves reached through
// audioGetAnalysis.
SongAnalysis g_analysis = {0, 60, 0.0f, 0.0f, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false, 0.0f};

static const int SONG_FPS = 60;
static const int ONSET_HISTORY = 64;
static const float ONSET_THRESHOLD = 1.4f;
static const int ONSET_MIN_GAP = 12; // frames strictly more than this apart

// Works on an empty or half-allocated result too, since free ignores null and the pointers are
// cleared afterwards; the out-of-memory path relies on this.
void audioAnalysisFree()
{
    free(g_analysis.bass);
    free(g_analysis.mid);
    free(g_analysis.high);
    free(g_analysis.energy);
    free(g_analysis.beats);
    g_analysis.bass = g_analysis.mid = g_analysis.high = g_analysis.energy = nullptr;
    g_analysis.beats = nullptr;
    g_analysis.ready = false;
    g_analysis.frameCount = 0;
    g_analysis.beatCount = 0;
}

SongAnalysis* audioGetAnalysis() { return &g_analysis; }

// Divides by the curve's own peak, so the curves can't be compared with each other in strength. A
// silent curve keeps its zeros instead of being divided by 0.
static void normalise(float* v, int n)
{
    float mx = 0.0f;
    for (int i = 0; i < n; i++)
        if (v[i] > mx)
            mx = v[i];
    if (mx > 0.0f)
        for (int i = 0; i < n; i++)
            v[i] /= mx;
}

void audioAnalyzeBuffer(const float* mono, uint64_t frames, int sampleRate)
{
    // Rejected input returns before the old curves are freed, so the previous analysis survives.
    if (!mono || frames == 0 || sampleRate < 1)
        return;
    SongAnalysis& s = g_analysis;
    audioAnalysisFree();
    s.analyzing = true;
    s.progress = 0.0f;
    s.framesPerSecond = SONG_FPS;
    s.duration = (float)((double)frames / (double)sampleRate);
    s.frameCount = (int)(SONG_FPS * s.duration) + 1;

    size_t n = (size_t)s.frameCount;
    s.bass = (float*)calloc(n, sizeof(float));
    s.mid = (float*)calloc(n, sizeof(float));
    s.high = (float*)calloc(n, sizeof(float));
    s.energy = (float*)calloc(n, sizeof(float));
    // The zeros from calloc matter: the loop only writes ones, at onsets.
    s.beats = (uint8_t*)calloc(n, 1);
    if (!s.bass || !s.mid || !s.high || !s.energy || !s.beats) {
        audioAnalysisFree();
        s.analyzing = false;
        logError(LOG_CH_AUDIO, "[Audio] Analysis abandoned: out of memory\n");
        return;
    }

    // Tables of its own (the live analysis keeps using g_audio.fft); the
    // window is shared.
    KestaFFT fft;
    float block[AUDIO_FFT_SIZE], re[AUDIO_FFT_SIZE], im[AUDIO_FFT_SIZE];
    kestaFFTInit(&fft, AUDIO_FFT_SIZE);
    audioBuildHannWindow();

    // Samples per analysis frame: 735 at 44100 Hz, 800 at 48000 Hz.
    const uint64_t hop = (uint64_t)(sampleRate / SONG_FPS);
    const float binHz = (float)sampleRate / (float)AUDIO_FFT_SIZE;
    // The last bin of each band. Bins above highBin count for none, and the loop skips bin 0, the
    // constant offset.
    const int bassBin = (int)(250.0f / binHz);
    const int midBin = (int)(2000.0f / binHz);
    const int highBin = (int)(8000.0f / binHz);

    float history[ONSET_HISTORY] = {};
    int historyIndex = 0, historyCount = 0;
    float prevU = 0.0f;
    // Far enough back for the gap test to pass from frame 0 (0 + 15 > 12).
    int lastOnset = -15;
    int onsets = 0;

    for (int f = 0; f < s.frameCount; f++) {
        uint64_t start = (uint64_t)f * hop;
        // Level of the hop's samples that lie inside the file.
        double sq = 0.0;
        uint64_t got = 0;
        for (uint64_t i = start; i < start + hop && i < frames; i++, got++)
            sq += (double)mono[i] * (double)mono[i];
        // Divides by the samples actually read, so a short last hop isn't diluted. Ten seconds at
        // 44100 Hz make 601 frames; the last starts exactly at the end, reads nothing and gets 0.
        s.energy[f] = got > 0 ? (float)std::sqrt(sq / (double)got) : 0.0f;

        // Windowed block, zeros past the end.
        for (int i = 0; i < AUDIO_FFT_SIZE; i++) {
            uint64_t idx = start + (uint64_t)i;
            block[i] = idx < frames ? mono[idx] * g_hannWindow[i] : 0.0f;
        }
        kestaFFTForward(&fft, block, re, im, AUDIO_FFT_SIZE);
        float bands[3] = {0, 0, 0};
        for (int k = 1; k <= AUDIO_SPECTRUM_BINS; k++) {
            float m = std::sqrt(re[k] * re[k] + im[k] * im[k]);
            if (k <= bassBin)
                bands[0] += m;
            else if (k <= midBin)
                bands[1] += m;
            else if (k <= highBin)
                bands[2] += m;
        }
        s.bass[f] = bands[0];
        s.mid[f] = bands[1];
        s.high[f] = bands[2];

        // Onsets: a rising value well above its recent mean, 13 frames apart at least.
        float u = s.energy[f] * 1000.0f + 2.0f * s.bass[f];
        // The current value joins the history before the mean is taken, so it raises its own
        // threshold: with 63 earlier values averaging 100, u must pass about 141. Frame 0 is never
        // an onset, as its mean is u itself.
        history[historyIndex] = u;
        historyIndex = (historyIndex + 1) % ONSET_HISTORY;
        if (historyCount < ONSET_HISTORY)
            historyCount++;
        float sum = 0.0f;
        for (int i = 0; i < historyCount; i++)
            sum += history[i];
        float mean = sum / (float)historyCount;
        if (u > mean * ONSET_THRESHOLD && u > prevU && f - lastOnset > ONSET_MIN_GAP) {
            s.beats[f] = 1;
            onsets++;
            lastOnset = f;
        }
        prevU = u;
        s.progress = (float)f / (float)s.frameCount;
    }

    // Scaling waits until here because the peak is known only after the last frame and the onset
    // test uses raw bass and energy.
    normalise(s.bass, s.frameCount);
    normalise(s.mid, s.frameCount);
    normalise(s.high, s.frameCount);
    normalise(s.energy, s.frameCount);

    s.beatCount = onsets;
    // Each onset counts as one beat: 24 onsets in 12 s give 120.
    if (s.duration > 0.0f && s.beatCount > 2)
        s.bpm = (float)s.beatCount / s.duration * 60.0f;
    s.progress = 1.0f;
    s.ready = true;
    s.analyzing = false;
    logInfo(LOG_CH_AUDIO, "[Audio] Analysis complete: %d frames, %d beats (~%.0f BPM)\n", s.frameCount, s.beatCount,
            s.bpm);
}
