// Audio engine: one live source at a time (an audio file played through the
// default output, or a capture device), the sample rings the analysis and
// the oscilloscope read, and the state record g_audio that also holds the
// results of the live analysis (audio_analysis.h).
//
// Threads: everything runs on the main thread except captureCallback, which
// runs on the capture device's thread and is then the only writer of both
// rings. Ring samples, write positions and counts are written and read
// through atomic operations (writer: samples first, then position and count
// with release order; readers: position and count with acquire order), so a
// reader never races the writer and sees at worst a block that the writer
// has since lapped.
#pragma once

#include <cstdint>

#include "compat/audio/audio_compat.h"
#include "input/fft.h"

constexpr int AUDIO_RING_SIZE = 8192;
constexpr int AUDIO_SAMPLE_RATE = 44100; // playback, capture and analysis rate
constexpr int AUDIO_BEAT_HISTORY = 64;
constexpr int AUDIO_INTERVAL_HISTORY = 16;
// Frames assumed when a decoder cannot tell a file's length (ten minutes).
constexpr uint64_t AUDIO_UNKNOWN_LENGTH_FRAMES = 26460000;

// Tunable analysis and playback settings.
struct AudioConfig {
    float gain;              // multiplies band and level values
    float bassLow, bassHigh; // band edges in Hz, lower inclusive, upper exclusive
    float midLow, midHigh;
    float highLow, highHigh;
    float attack;        // smoothing factor while a level rises
    float release;       // smoothing factor while a level falls
    float beatThreshold; // a beat needs bass above the history mean times this
    float beatDecay;     // beat pulse decay rate per second
    float volume;        // playback volume of the file, 0..1
};

// Stereo sample ring. The capture callback writes it on the device thread;
// readers always take the newest samples.
struct StereoRingBuffer {
    float left[AUDIO_RING_SIZE];
    float right[AUDIO_RING_SIZE];
    int writePos;  // next write index
    int available; // frames stored, saturating at AUDIO_RING_SIZE
};

struct AudioState {
    int sourceMode; // 0 none, 1 audio file, 2 capture device
    AudioConfig config;
    // --- live analysis results ---
    float bass, mid, high;                                 // raw band levels 0..1 of the last analysis
    float volume;                                          // raw overall level 0..1
    float bassSmooth, midSmooth, highSmooth, volumeSmooth; // after attack/release smoothing
    bool beat;                                             // a beat was detected by the last analysis
    float beatPulse;                                       // 1 at a beat, decaying towards 0
    float bpm;                                             // tempo estimated from beat intervals, 0 until known
    float spectrum[AUDIO_SPECTRUM_BINS + 1];               // magnitude of FFT bin k at index k; index 0 stays 0
    int spectrumSize;                                      // 1024 once an analysis has run
    float spectrumMax;                                     // largest magnitude of the last analysis (at least 0.001)
    // --- sample rings (shared with the capture thread, see above) ---
    float monoRing[AUDIO_RING_SIZE];
    int monoWritePos; // next write index
    int monoCount;    // samples stored, saturating at AUDIO_RING_SIZE
    StereoRingBuffer stereoRing;
    // --- analysis state ---
    KestaFFT fft;                          // tables of the live analysis
    float beatHistory[AUDIO_BEAT_HISTORY]; // recent raw bass values
    int historyIndex, historyCount;
    float lastBeatTime;                          // clock at the last beat, seconds
    float beatIntervals[AUDIO_INTERVAL_HISTORY]; // recent beat intervals, seconds
    int intervalIndex, intervalCount;
    // --- engine ---
    bool initialized;               // audioInit has run
    bool paused;                    // file playback paused
    float clock;                    // analysis clock: sum of the frame steps while a source is active
    float playbackPosition;         // file position in seconds; -1 when no file
    float duration;                 // file length in seconds; -1 when no file
    float fftInput[AUDIO_FFT_SIZE]; // windowed block of the live analysis
    float fftReal[AUDIO_FFT_SIZE];
    float fftImag[AUDIO_FFT_SIZE];
    ma_engine engine; // playback engine, 44100 Hz, 2 channels
    ma_sound sound;   // the loaded file
    ma_device captureDevice;
    bool engineReady;   // engine initialised (an output device exists)
    bool soundLoaded;   // sound holds a file
    bool micActive;     // capture device running
    ma_context context; // device listing
    bool contextReady;
    ma_device_info* captureDevices; // listed at start-up, owned by context
    uint32_t captureDeviceCount;
    float* decodedMono; // the whole file, mono, 44100 Hz (heap, owned)
    uint64_t decodedFrames;
    int decodedSampleRate; // 44100
    uint64_t tapCursor;    // file frame up to which samples were copied into the rings
    float* decodedStereo;  // the whole file, interleaved left/right (heap, owned)
    uint64_t decodedStereoFrames;
};

extern AudioState g_audio;
extern bool g_showAudioPanel; // the Audio window is shown
extern char g_audioPath[512]; // the Audio window's path box

// ---------------------------------------------------------------------------
// Engine
// ---------------------------------------------------------------------------
// Start-up: defaults, FFT tables, the playback engine and the device list.
// Without an output device file playback stays off (logged); start-up goes on.
void audioInit();
// Stops every source and releases the engine, the device list and the buffers.
void audioShutdown();
// Non-zero when the file was decoded and is now the playing source. Fails
// (0, engine idle) without an output device, for a file that does not decode
// or decodes to no audio, and when memory runs out.
int audioLoadFile(const char* path);
// audioLoadFile, then tells the performer: the toast "Audio: <name>" on
// success, a warning toast on failure. For the drop handler and the dialogs.
int audioLoadFileNotify(const char* path);
// The name a toast shows for an audio path: the text after its last
// backslash, else after its last "/", else the whole path.
const char* audioDisplayName(const char* path);
// Starts capture from listed device deviceIndex, or the default device when
// the index is out of range (-1). False when the device cannot start.
bool audioStartMic(int deviceIndex);
// Ends any source; the analysis results keep their last values.
void audioStop();
void audioSeek(float seconds);
void audioPause();
void audioResume();
// Per-frame step (audio_analysis.cpp): playback tap in file mode, then the
// analysis of the newest 2048 samples. Not while the scene is paused.
void audioProcess(float dt);
// File mode: copies what the output played since the last call into the rings.
void tapPlaybackAudio();
// Capture device data callback (device thread).
void captureCallback(ma_device* device, void* output, const void* input, ma_uint32 frameCount);

// A line for the Audio window when audio hardware is missing ("no output
// device" / "no capture device"), or nullptr when both exist.
const char* audioDeviceStatus();

// ---------------------------------------------------------------------------
// Rings and accessors
// ---------------------------------------------------------------------------
// Newest n frames of ring into left/right, oldest first; leading zeros when
// the ring holds fewer than n. n <= 0 copies nothing.
void stereoRingRead(StereoRingBuffer* ring, float* left, float* right, int n);
// The same on the stereo ring of g_audio.
void stereoRingRead(float* left, float* right, int count);
// Newest n mono samples of g_audio's ring, oldest first, leading zeros when
// fewer are stored.
void audioMonoRingRead(float* out, int n);

// The eight level values in order: bass, mid, high, volume, then the four
// smoothed ones.
const float* audioGetBands();
AudioConfig* audioGetConfig();
int audioGetSourceMode();
bool audioIsActive();
float audioGetPlaybackPosition();
float audioGetDuration();
bool audioIsPaused();
// The decoded mono file, or nullptr with 0 frames and 44100 when none.
const float* audioGetDecodedBuffer(int* frames, int* sampleRate);
// Analyses the decoded file ahead of time into g_analysis (song_analysis.h);
// nothing when none is decoded.
void audioAnalyzeFile();
void audioGetStereoSamples(float* left, float* right, int n);
int audioGetStereoAvailable();
int audioGetCaptureDeviceCount();
// The listed capture device's name, or "none" when i is out of range.
const char* audioGetCaptureDeviceName(int i);

void DrawAudioPanel();
