// Video layers: one decoder slot per layer (slot i for layer i). Opening a
// file starts a decode thread for the slot that demuxes it, decodes and
// scales its pictures into a ring of six RGBA frames and its sound into a
// stereo ring; the main thread takes the frames out on time and uploads
// them through two pixel buffers, and the SDL sound callback mixes the
// sound of every playing slot.
//
// A file is opened on its slot's decode thread (reading its header and
// stream information, opening its decoders, which can take a second for a
// large clip), so the frame that asks for it goes on at once; the main
// thread takes the outcome in once a frame (videoCollectOpens). An open clip
// holds its share of the media budget (core/media_budget.h): its frame ring,
// upload buffers and texture at the output size and the pictures its codec
// keeps. When the budget would be passed, the clip is decoded at half the
// output size, a quarter, down to a sixteenth of a side, and refused when
// even that does not fit. A stream whose size changes mid-way is charged
// again before its decoder makes a picture of the new size (on the
// decoder's own threads, under the slot's mutex), as an open of that size
// would be: its output size follows, or the clip is closed when even a
// sixteenth does not fit. A refusal is said by its own line and toast.
//
// Threads: every function here runs on the main thread (opening, closing
// and uploading need the GL context when there is one), except
// videoAudioCallback (SDL's audio thread) and the decode threads. The
// fields marked "shared" are atomics that those threads read or write; the
// fields of the file (contexts, sizes, rates, the ring's buffers) are the
// decode thread's while `opening` is set, and the main thread reads them
// only once it is clear.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "input/video_logic.h"

struct AVFormatContext;
struct AVCodecContext;
struct SwsContext;
struct SwrContext;
struct AVFrame;

struct VideoFrame {
    uint8_t* pixels = nullptr;      // width x height x 4 bytes, RGBA, top row first
    int width = 0, height = 0;      // output size
    double pts = 0.0;               // seconds; written before `ready` is published
    std::atomic<bool> ready{false}; // shared: the slot holds a decoded frame
};

struct VideoDecoder {
    AVFormatContext* formatCtx = nullptr;     // the open file
    AVCodecContext* videoCodecCtx = nullptr;  // picture decoder
    SwsContext* swsCtx = nullptr;             // stream format and size -> RGBA at the output size
    int videoStreamIndex = -1;                // picture stream, -1 none
    char path[512] = {};                      // the open file; empty when closed
    int srcWidth = 0, srcHeight = 0;          // size of the stream the clip is charged for (under mutex)
    std::atomic<int> width{0}, height{0};     // shared: output size that charge allows (changed under mutex)
    std::atomic<int>* codecSlot = nullptr;    // the slot its decoder's picture requests charge; moves with it
    int codecPictures = VIDEO_CODEC_PICTURES; // pictures its decoder keeps, as the media budget charges them
    double duration = 0.0;                    // seconds, 0 when the container gives none
    double fps = 0.0;                         // frames per second
    int64_t totalFrames = 0;                  // duration x fps, truncated
    double startTime = 0.0;                   // stream time of the first picture; frame times count from it
    VideoFrame frames[VIDEO_RING_SIZE];       // the frame ring
    std::atomic<int> writeIndex{0};           // shared: next slot the decode thread fills
    std::atomic<int> readIndex{0};            // shared: slot the main thread shows next
    std::mutex mutex;                         // ring resets, the decode thread's waits, the main thread's take
    std::condition_variable cond;             // a slot was freed, or the slot closes
    // What the decode thread has done, for a main thread that waits for it
    // (tests): a count of the frames it stored and the rests it began, and
    // whether it rests now, waiting for the main thread (paused, held at the
    // end, the ring full or draining, given up) with nothing asked of it
    // since. Guarded by mutex; progressCond is notified with each change.
    std::condition_variable progressCond;
    unsigned progress = 0;
    bool resting = false;
    std::thread thread;                         // the decode thread
    std::atomic<bool> running{false};           // shared: the decode thread keeps running
    std::atomic<bool> threadActive{false};      // shared: started and not yet exited
    std::atomic<bool> seekRequest{false};       // shared: a seek waits for the decode thread
    std::atomic<double> seekTarget{0.0};        // shared: seconds to seek to
    std::atomic<bool> clockResetPending{false}; // shared: the main thread must set clock = clockResetValue
    std::atomic<double> clockResetValue{0.0};   // shared: seconds
    std::atomic<double> decodeTarget{-1.0};     // shared: first frame time wanted after a seek or step; -1 none
    std::atomic<bool> playing{false};           // shared: the clock runs
    std::atomic<float> speed{1.0f};             // shared: clock rate, 1 normal
    std::atomic<int> loopMode{0};               // shared: 0 Loop, 1 Ping-Pong, 2 One-Shot, 3 Hold
    std::atomic<float> inPoint{0.0f};           // shared: seconds
    std::atomic<float> outPoint{0.0f};          // shared: seconds, 0 none
    unsigned int texture = 0;                   // RGBA8 texture the renderer samples
    unsigned int pbo[2] = {0, 0};               // pixel-unpack buffers
    long long pboBytes[2] = {0, 0};             // their storage
    int pboSize[2][2] = {};                     // size (width, height) of the frame each holds
    int pboIndex = 0;                           // buffer filled by the next update
    int texWidth = 0, texHeight = 0;            // size the texture was allocated with
    bool hasFrame = false;                      // at least one frame was uploaded
    std::atomic<double> position{0.0};          // shared: time of the shown frame, seconds
    double lastTicks = 0.0;                     // SDL milliseconds at the previous update, 0 none
    std::atomic<double> clock{0.0};             // shared: playback clock, seconds
    std::atomic<bool> open{false};              // shared: a file is open
    float luminance = 0.0f;                     // mean luminance of the shown frame, 0..1
    int audioStreamIndex = -1;                  // sound stream, -1 none
    AVCodecContext* audioCodecCtx = nullptr;    // sound decoder
    SwrContext* swrCtx = nullptr;               // resampler to stereo float at 44100 Hz
    std::atomic<bool> hasAudio{false};          // shared: the sound goes into audioRing
    float* audioRing = nullptr;                 // VIDEO_AUDIO_RING_FLOATS floats, interleaved L/R
    std::atomic<int> audioWritePos{0};          // shared: written by the decode thread
    std::atomic<int> audioReadPos{0};           // shared: written by the sound callback
    std::atomic<float> volume{0.8f};            // shared: 0..1
    std::atomic<double> audioFrac{0.0};         // shared: fractional read position of the callback
    std::atomic<bool> opening{false};           // shared: the decode thread is opening `path`
    std::atomic<bool> openFailed{false};        // shared: it could not (the main thread closes the slot)
    std::atomic<bool> overBudget{false};        // shared: the media budget refused it (the main thread closes it)
    bool openTaken = false;                     // the main thread has taken the open in (aspect, GL objects)
    void (*onOpenFailed)(int slot, const char* path) = nullptr; // told when the open fails
    unsigned storage[3] = {0, 0, 0};                            // storage thread's tickets: texture, two pixel buffers
    std::atomic<bool> endReached{false};                        // shared: stopped at the end (One-Shot, Hold)
    std::atomic<bool> readFailed{false};                        // shared: the decode thread gave up after read errors
    bool failReported = false;                                  // the performer was told about readFailed
    AVFrame* pendingPicture = nullptr;                          // decoded, not yet stored when the thread was stopped
    double pendingTime = 0.0;                                   // its time
    double nextTime = 0.0; // decode thread: time of the next picture without a timestamp

    VideoDecoder() = default;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;
    // Stops a decode thread still running at program exit (nothing else is
    // freed then).
    ~VideoDecoder();
};

extern VideoDecoder g_videoDecoders[VIDEO_SLOTS];
extern bool g_videoSystemInit;
extern unsigned int g_videoAudioDev; // SDL audio device of video sound, 0 none
extern bool g_videoAudioReady;

// ---- System and slots ------------------------------------------------------------
// Once: resets every slot and opens the sound output (44100 Hz float
// stereo, 1024-frame buffers); without one the videos play silently.
void videoSystemInit();
// Closes all slots and the sound output.
void videoSystemShutdown();
// The picture aspect (width / height) of video layer i's clip, negative while
// it has no picture size (the layer block's aspect slot reads it).
float videoLayerAspect(int i);
// Told on the main thread when a file could not be opened (the slot is
// closed by then; the reason was logged). A clip the media budget refused is
// not told here: it has its own line and toast.
typedef void (*VideoOpenFailed)(int slot, const char* path);
// Opens a regular local file into a slot and starts it playing; a slot that
// is open is closed first. The file is opened on the slot's decode thread:
// the slot is open (and "opening") at once, with the transport settings
// given meanwhile kept; a failure closes it later and goes to failed (may
// be null). False only when no decode thread can be started (logged, slot
// closed) or the slot is not one.
bool videoOpen(int slot, const char* path, VideoOpenFailed failed = nullptr);
// Waits for the outcome of the slot's open (tests, and callers that need it
// now): true when the file opened; on failure the slot is closed and told
// as videoCollectOpens does. False for a slot that is not open.
bool videoOpenWait(int slot);
// videoOpen, then videoOpenWait.
bool videoOpenNow(int slot, const char* path);
// Once a frame on the main thread: opens that failed are closed and told;
// opens that succeeded get their picture aspect and GL objects (made on the
// storage thread when it runs); clips the media budget refused, as they
// opened or as their stream grew, are closed with a toast.
void videoCollectOpens();
// Stops the decode thread and releases everything the open created.
void videoClose(int slot);
// Deletes the slot's texture and pixel buffers (when a GL context is current).
void videoDestroyGLResources(VideoDecoder* d);
// Body of a slot's decode thread.
void videoDecodeThreadFunc(int slot);

// Layer moves: the two slots trade everything, decode threads included
// (they are restarted on their new slot), so each layer keeps its video.
void videoSwapSlots(int a, int b);
// A duplicated layer: dst opens src's file with src's transport settings,
// position and play state (dst is closed when src is not open).
void videoCopySlot(int dst, int src);

// ---- Transport (a slot outside 0..15 does nothing) --------------------------------
void videoPreRender();                           // videoUpdateFrame for each open video layer in use
void videoUpdateFrame(int slot);                 // advance the clock, upload the due frame
void videoUpdateFrameAt(int slot, double nowMs); // the same at a given SDL tick
// The upload-free half of an update at nowMs: advances the clock and, when a
// frame is due, hands its pixels to sink (may be null) and consumes it.
// True when a frame was taken.
bool videoTakeFrameAt(int slot, double nowMs, void (*sink)(const VideoFrame& f, void* user), void* user);
// The decode thread's progress count (see VideoDecoder::progress); 0 for a
// slot outside 0..15.
unsigned videoDecoderProgress(int slot);
// Waits, without a time limit, until the slot's decode thread has made
// progress since `seen` (true), or rests with nothing new since (false:
// nothing more comes until the main thread acts), or has ended (false).
bool videoWaitForDecoder(int slot, unsigned seen);
void videoPlay(int slot);
void videoPause(int slot);
void videoTogglePlay(int slot);
void videoSeek(int slot, double seconds);
void videoStepFrame(int slot, int n);
void videoSetSpeed(int slot, float s);
void videoSetLoopMode(int slot, int m);
void videoSetInPoint(int slot, float s);
void videoSetOutPoint(int slot, float s);
void videoSetVolume(int slot, float v);
// Back to the in point on a beat. A One-Shot clip that has played to its end
// starts playing again.
void videoBeatTrigger(int slot);
// The frame loop's video step (unpaused frames, after the audio analysis):
// on a beat every beat-synced video layer in use goes back to its in point;
// a video layer whose scrub position moved by more than 0.005 since the last
// frame seeks to that share of its duration.
void videoBeatAndScrub(bool beat);

bool videoIsOpen(int slot);
bool videoIsOpening(int slot); // open, its file still being opened
bool videoIsPlaying(int slot);
unsigned int videoGetTexture(int slot); // 0 until a frame was uploaded
double videoGetPosition(int slot);
double videoGetDuration(int slot);
double videoGetFPS(int slot);
int videoGetWidth(int slot);        // 0 while opening
int videoGetHeight(int slot);       // 0 while opening
const char* videoGetPath(int slot); // "" when closed
bool videoHasAudio(int slot);
float videoGetVolume(int slot);
float videoGetLuminance(int slot);

// ---- Sound ------------------------------------------------------------------------
// SDL's callback of the video sound output: mixes every playing slot's ring.
void videoAudioCallback(void* userdata, uint8_t* stream, int len);
