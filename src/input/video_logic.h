// Video layers: the rules that need neither FFmpeg, threads nor GL. The
// decoder, the main-thread transport and the sound mixer all go through
// these, so the tests check them with plain numbers.
#pragma once
#include <cstdint>

constexpr int VIDEO_SLOTS = 16;
constexpr int VIDEO_RING_SIZE = 6;    // frame ring: at most five frames wait
constexpr int VIDEO_MAX_WIDTH = 1920; // larger pictures are scaled down
constexpr int VIDEO_MAX_HEIGHT = 1080;
constexpr int VIDEO_AUDIO_RING_FLOATS = 262144; // 131,072 stereo frames
constexpr int VIDEO_AUDIO_RING_MASK = VIDEO_AUDIO_RING_FLOATS - 1;
constexpr int VIDEO_AUDIO_RATE = 44100;
constexpr double VIDEO_DEFAULT_FPS = 30.0;

// ---- Opening ------------------------------------------------------------------
// Output size of a stream: its own size up to 1920x1080; larger pictures are
// scaled by min(1920 / w, 1080 / h), each side truncated and made even.
void videoOutputSize(int srcWidth, int srcHeight, int* outWidth, int* outHeight);
// A clip kept smaller for the media budget: the output size halved n times,
// each side kept even and at least 2 (an odd side of 1 stays 1).
void videoReducedSize(int outWidth, int outHeight, int halvings, int* width, int* height);
// Halvings of the output size a clip may be kept at, at most (a sixteenth
// of each side).
constexpr int VIDEO_MAX_HALVINGS = 4;
// Pictures' worth of memory a clip's decoding keeps at the clip's own size
// (the codec's references and those its threads are decoding, the
// demuxer's and the scaler's buffers), as the media budget counts them: an
// H.264 clip of 4096 x 2160 takes about 130 MB beside its frame ring.
constexpr int VIDEO_CODEC_PICTURES = 10;
// What an open clip holds: its frame ring, the texture and the two upload
// buffers at the output size, and codecPictures pictures of
// codecPictureBytes each.
long long videoClipBytes(int outWidth, int outHeight, long long codecPictureBytes,
                         int codecPictures = VIDEO_CODEC_PICTURES);
// The reference pictures an H.264 stream says its decoder keeps
// (max_num_ref_frames of its first sequence parameter set), from the
// stream's extra data in either form (the MP4 configuration record, or NAL
// units after start codes); -1 when it holds none that reads.
int videoH264ReferenceFrames(const uint8_t* extradata, int size);
// Pictures a clip's decoding keeps, as the media budget charges them: its
// references, the pictures it holds back to reorder, one a decoder thread
// and two more (the one being decoded, the one being scaled); never fewer
// than VIDEO_CODEC_PICTURES, and at most VIDEO_MAX_CODEC_PICTURES.
// references < 0: not known (VIDEO_CODEC_PICTURES).
constexpr int VIDEO_MAX_CODEC_PICTURES = 40;
int videoCodecPictures(int references, int reorder, int threads);
// Frames per second: the average rate, else the real base rate (each only
// when numerator and denominator are positive), else 30.
double videoPickFps(int avgNum, int avgDen, int realNum, int realDen);
// Seconds from a container duration in microseconds; 0 below 1 (this covers
// an unknown duration, which FFmpeg reports as a large negative number).
double videoDurationSeconds(int64_t containerDurationUs);
// duration x fps, truncated.
int64_t videoTotalFrames(double duration, double fps);

// ---- Transport ---------------------------------------------------------------
// The playback clock after an update at nowMs: it runs at `speed` while
// playing once a previous tick exists; *lastTicks becomes nowMs.
double videoAdvanceClock(double clock, double* lastTicks, double nowMs, bool playing, float speed);
// Where a seek goes: not below 0, and not beyond the duration when one is
// known.
double videoSeekTarget(double seconds, double duration);
// Where a step of n frames from position goes (not below 0).
double videoStepTarget(double position, int n, double fps);

// A snapshot of the frame ring as the main thread sees it. Only the slots
// from `read` up to (not including) `write` are filled in.
struct VideoRingView {
    int read = 0, write = 0;
    bool ready[VIDEO_RING_SIZE] = {};
    double pts[VIDEO_RING_SIZE] = {};
};
// The frame to show now.
struct VideoFrameChoice {
    int slot = -1;           // ring slot of the frame to show, -1 for none
    int skipped = 0;         // older due frames consumed before it
    bool startClock = false; // first frame since opening: the clock jumps to its time
};
// Nothing when the ring is empty or its first slot is not ready. Before the
// first frame the oldest frame is taken at once (and starts the clock);
// after it, the newest frame whose time has come, or nothing while the
// oldest is still ahead of the clock.
VideoFrameChoice videoChooseFrame(const VideoRingView& ring, bool hasFrame, double clock);
// Mean luminance (0..1) of an RGBA picture, sampling every 64th pixel.
float videoFrameLuminance(const uint8_t* rgba, int width, int height);

// ---- Decode thread -------------------------------------------------------------
// Back-off after the n-th read error in a row (n >= 1): milliseconds to wait
// before reading again, or -1 when the clip is to be given up.
int videoReadErrorBackoffMs(int consecutiveErrors);
// Floats stored in and free in the sound ring for these positions.
int videoSoundStored(int writePos, int readPos);
int videoSoundFree(int writePos, int readPos);

// ---- Sound mixer ---------------------------------------------------------------
// Adds one slot's sound to `frames` interleaved stereo frames of out, at
// `step` (|speed|, at least 0.01) and volume, from the ring between *readPos
// and writePos: a stereo frame is repeated (step below 1) or skipped (above
// 1), without interpolation. Mixing stops early when the ring runs dry; a
// frame not yet written is never read. Updates *readPos and *frac and
// returns the number of output frames that got sound.
int videoMixSlot(const float* ring, int* readPos, int writePos, double* frac, float step, float volume, float* out,
                 int frames);
// Limits a mixed buffer in place so it never leaves -ceiling..ceiling: a
// stereo-linked gain that drops at once to what a louder frame needs and
// recovers over about 100 ms. Buffers that stay within the ceiling and a
// gain at rest (1) pass unchanged. *gain carries the state between calls
// (start at 1).
void videoLimitBuffer(float* out, int frames, float* gain);
constexpr float VIDEO_MIX_CEILING = 0.98f;
