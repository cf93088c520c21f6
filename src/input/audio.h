// Audio engine: capture or file playback, live analysis (bands, spectrum,
// beat) and the sample rings that the oscilloscope reads.
#pragma once

constexpr int AUDIO_FFT_SIZE = 2048;
constexpr int AUDIO_SPECTRUM_BINS = 1023;
constexpr int AUDIO_RING_SIZE = 8192;

// Stereo sample ring. The capture callback writes it on the device thread;
// readers always take the newest samples.
struct StereoRingBuffer {
    float left[AUDIO_RING_SIZE];
    float right[AUDIO_RING_SIZE];
    int writePos;  // next write index
    int available; // frames stored, saturating at AUDIO_RING_SIZE
};

struct AudioState {
    int sourceMode;      // 0 none, 1 audio file, 2 capture device
    bool paused;         // file playback paused
    double playbackPosition; // seconds, -1 when nothing plays
    double duration;         // seconds, -1 when nothing plays
    // live analysis
    float bass, mid, high, volume;
    float bassSmooth, midSmooth, highSmooth, volumeSmooth;
    bool beat;       // a beat was detected in this frame
    float beatPulse; // 1 on a beat, decaying afterwards
    float bpm;       // tempo estimated from beat intervals
    float spectrum[AUDIO_SPECTRUM_BINS + 1];
    int spectrumSize;  // valid bins
    float spectrumMax; // largest magnitude of the frame
    // rings
    float monoRing[AUDIO_RING_SIZE];
    int monoWritePos;
    int monoCount;
    StereoRingBuffer stereoRing;
    // engine
    bool initialized;    // audioInit ran
    bool engineReady;    // file playback engine available
};

extern AudioState g_audio;
extern bool g_showAudioPanel;
extern char g_audioPath[512];

void audioInit();
void audioShutdown();
// Non-zero when the file was decoded and is now the playing source.
int audioLoadFile(const char* path);
void audioStop();
void audioProcess(float dt);
bool audioIsActive();

// Newest n frames of ring into left/right, oldest first; leading zeros when
// the ring holds fewer than n. n <= 0 copies nothing.
void stereoRingRead(StereoRingBuffer* ring, float* left, float* right, int n);
// The same on the stereo ring of g_audio.
void stereoRingRead(float* left, float* right, int count);
void audioGetStereoSamples(float* left, float* right, int n);
int audioGetStereoAvailable();

void DrawAudioPanel();
