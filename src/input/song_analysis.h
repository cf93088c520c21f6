// Whole-song analysis: the loaded file's mono samples analysed ahead of time
// into curves sampled 60 times a second (bands, level, onsets) with a tempo
// estimate from the onset rate. Runs synchronously on the main thread.
#pragma once

#include <cstdint>

struct SongAnalysis {
    int frameCount;      // analysis frames: (int)(60 * duration) + 1; 0 when nothing is analysed
    int framesPerSecond; // 60
    float duration;      // file length in seconds
    float bpm;           // onsets per minute of the last analysis that found more than two
    float* bass;         // per-frame band sums, normalised to 0..1 (frameCount values each)
    float* mid;
    float* high;
    float* energy;  // per-frame level (RMS), normalised to 0..1
    uint8_t* beats; // 1 at frames with an onset
    int beatCount;  // number of onsets
    bool ready;     // a complete analysis is available
    bool analyzing; // an analysis is running
    float progress; // 0..1
};

extern SongAnalysis g_analysis;

// Analyses a mono buffer (frames samples at sampleRate): the engine's
// audioAnalyzeFile (audio.h) calls it with its decoded file. Nothing for an
// empty buffer or a rate below 1.
void audioAnalyzeBuffer(const float* mono, uint64_t frames, int sampleRate);
// Frees the curves; clears ready, frameCount and beatCount (duration, bpm
// and progress keep their values).
void audioAnalysisFree();
SongAnalysis* audioGetAnalysis();
