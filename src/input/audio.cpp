// Audio engine: sources (file playback and capture), the sample rings and
// the accessors of g_audio. The per-frame analysis is in audio_analysis.cpp.
#include "input/audio.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/toast.h"
#include "input/song_analysis.h"

// Two sources feed one pair of sample rings, and the readers at the end of the file take the
// newest samples from them. In file mode the main thread copies what has just played from the
// decoded buffers through tapPlaybackAudio; in capture mode the device thread writes through
// captureCallback. Starting either source goes through audioStop first, so the rings have one
// writer at a time and start empty. Everything lives in g_audio, which audioInit must fill before
// use and audioShutdown releases. File playback and capture fail independently: a missing output
// device still leaves capture usable.
AudioState g_audio;
bool g_showAudioPanel = false;
char g_audioPath[512] = {};

// ---------------------------------------------------------------------------
// Atomic access to the ring fields shared with the capture thread
// ---------------------------------------------------------------------------
template <typename T> static inline T ringLoad(const T& field, std::memory_order order = std::memory_order_acquire)
{
    // atomic_ref needs a non-const object, hence the cast; the load itself does not modify the
    // field. The default acquire order pairs with ringStore's release, so a reader that sees a new
    // position or count also sees the samples stored before it.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}

// Samples are stored relaxed, because the release stores of position and count that follow them do
// the publishing. Using the default order on those two and writing them last is what keeps a
// reader from being pointed at slots not yet filled.
template <typename T>
static inline void ringStore(T& field, T value, std::memory_order order = std::memory_order_release)
{
    std::atomic_ref<T>(field).store(value, order);
}

// The C++ remainder keeps the sign of the dividend, so a negative position needs the ring size
// added: -1 becomes AUDIO_RING_SIZE - 1. The result is always a valid slot.
static inline int ringIndex(int pos)
{
    pos %= AUDIO_RING_SIZE;
    return pos < 0 ? pos + AUDIO_RING_SIZE : pos;
}

// Appends n mono samples (src[i * stride]) to g_audio's mono ring.
static void monoRingWrite(const float* src, int n, int stride)
{
    if (n <= 0)
        return;
    // Relaxed is enough here, since the writer is reading back a position that only the writing
    // side changes.
    int pos = ringIndex(ringLoad(g_audio.monoWritePos, std::memory_order_relaxed));
    for (int i = 0; i < n; i++) {
        ringStore(g_audio.monoRing[pos], src[(size_t)i * (size_t)stride], std::memory_order_relaxed);
        pos = (pos + 1) % AUDIO_RING_SIZE;
    }
    // The count grows until the ring is full and then stays at AUDIO_RING_SIZE; from there on each
    // new sample replaces the oldest one. It is stored after the position so that a reader who
    // sees the new count cannot see an older position.
    int count = ringLoad(g_audio.monoCount, std::memory_order_relaxed) + n;
    ringStore(g_audio.monoWritePos, pos);
    ringStore(g_audio.monoCount, count < AUDIO_RING_SIZE ? count : AUDIO_RING_SIZE);
}

// Appends n frames to g_audio's stereo ring; left and right are read at
// src[i * stride] and src[i * stride + rightOffset].
static void stereoRingWrite(const float* src, int n, int stride, int rightOffset)
{
    if (n <= 0)
        return;
    // Same publishing order as the mono ring. Left and right share one position and one count, so
    // the two channels cannot drift apart.
    StereoRingBuffer& ring = g_audio.stereoRing;
    int pos = ringIndex(ringLoad(ring.writePos, std::memory_order_relaxed));
    for (int i = 0; i < n; i++) {
        const float* f = src + (size_t)i * (size_t)stride;
        ringStore(ring.left[pos], f[0], std::memory_order_relaxed);
        ringStore(ring.right[pos], f[rightOffset], std::memory_order_relaxed);
        pos = (pos + 1) % AUDIO_RING_SIZE;
    }
    int count = ringLoad(ring.available, std::memory_order_relaxed) + n;
    ringStore(ring.writePos, pos);
    ringStore(ring.available, count < AUDIO_RING_SIZE ? count : AUDIO_RING_SIZE);
}

// Only while no capture callback can run.
static void audioClearRings()
{
    // These are plain writes that bypass atomic_ref, so a callback running at the same time would
    // be a data race. audioInit gets here before a device is opened, audioStop after the device is
    // gone.
    memset(g_audio.monoRing, 0, sizeof(g_audio.monoRing));
    g_audio.monoWritePos = 0;
    g_audio.monoCount = 0;
    memset(&g_audio.stereoRing, 0, sizeof(g_audio.stereoRing));
}

// ---------------------------------------------------------------------------
// Capture callback (device thread)
// ---------------------------------------------------------------------------
void captureCallback(ma_device* device, void* output, const void* input, ma_uint32 frameCount)
{
    (void)output;
    // A callback without input or frames leaves both rings as they are instead of appending
    // silence.
    if (!input || frameCount == 0)
        return;
    const float* in = (const float*)input;
    // The channel count comes from the opened device, with mono as the fallback, because it sets
    // the stride through the interleaved input.
    int channels = device && device->capture.channels > 0 ? (int)device->capture.channels : 1;
    int n = (int)frameCount;
    // Mono ring: the mean of each frame's channels.
    if (channels == 1) {
        monoRingWrite(in, n, 1);
    } else {
        // monoRingWrite can only pick one value per frame, so the mixdown writes the ring itself
        // and must keep the same order: samples, position, count. A three-channel frame of 0.2,
        // 0.4 and 0.6 is stored as 0.4.
        int pos = ringIndex(ringLoad(g_audio.monoWritePos, std::memory_order_relaxed));
        for (int i = 0; i < n; i++) {
            const float* f = in + (size_t)i * (size_t)channels;
            float sum = 0.0f;
            for (int c = 0; c < channels; c++)
                sum += f[c];
            ringStore(g_audio.monoRing[pos], sum / (float)channels, std::memory_order_relaxed);
            pos = (pos + 1) % AUDIO_RING_SIZE;
        }
        int count = ringLoad(g_audio.monoCount, std::memory_order_relaxed) + n;
        ringStore(g_audio.monoWritePos, pos);
        ringStore(g_audio.monoCount, count < AUDIO_RING_SIZE ? count : AUDIO_RING_SIZE);
    }
    // Stereo ring: channels 0 and 1; one channel goes to both.
    stereoRingWrite(in, n, channels, channels > 1 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown
// ---------------------------------------------------------------------------
static void audioSetDefaults(AudioConfig* c)
{
    // The three bands meet edge to edge: 20 to 250, 250 to 2000 and 2000 to 8000 Hz. Moving one
    // edge without its neighbour opens a gap or an overlap.
    c->gain = 1.0f;
    c->bassLow = 20.0f;
    c->bassHigh = 250.0f;
    c->midLow = 250.0f;
    c->midHigh = 2000.0f;
    c->highLow = 2000.0f;
    c->highHigh = 8000.0f;
    c->attack = 0.7f;
    c->release = 0.15f;
    c->beatThreshold = 1.4f;
    c->beatDecay = 8.0f;
    c->volume = 0.8f;
}

// Neither a failed engine nor a failed context stops the start-up. Each has its own ready flag,
// which the load, capture and shutdown code checks, and the record still counts as initialized.
void audioInit()
{
    if (g_audio.initialized)
        audioShutdown(); // the record holds live devices: release them before zeroing
    memset(&g_audio, 0, sizeof(g_audio));
    audioSetDefaults(&g_audio.config);
    // -1 stands for "no file" in both position and duration; audioStop restores the same values.
    g_audio.playbackPosition = -1.0f;
    g_audio.duration = -1.0f;
    g_audio.decodedSampleRate = AUDIO_SAMPLE_RATE;

    audioClearRings();
    kestaFFTInit(&g_audio.fft, AUDIO_FFT_SIZE);
    audioBuildHannWindow();

    ma_engine_config engineConfig = ma_engine_config_init();
    engineConfig.channels = 2;
    engineConfig.sampleRate = AUDIO_SAMPLE_RATE;
    if (ma_engine_init(&engineConfig, &g_audio.engine) != MA_SUCCESS) {
        logError(LOG_CH_AUDIO, "[Audio] Failed to init engine\n");
        logWarn(LOG_CH_AUDIO, "[Audio] No audio output device: file playback is off\n");
    } else {
        g_audio.engineReady = true;
    }

    if (ma_context_init(nullptr, 0, nullptr, &g_audio.context) == MA_SUCCESS) {
        g_audio.contextReady = true;
        // Only the capture list is requested. The returned array belongs to the context, so it
        // must not be used once the context is uninitialized.
        ma_context_get_devices(&g_audio.context, nullptr, nullptr, &g_audio.captureDevices,
                               &g_audio.captureDeviceCount);
    }
    if (g_audio.captureDeviceCount == 0)
        logWarn(LOG_CH_AUDIO, "[Audio] No capture device listed\n");

    g_audio.initialized = true;
    logInfo(LOG_CH_AUDIO, "[Audio] Initialized (FFT %d)\n", AUDIO_FFT_SIZE);
}

// Teardown runs from users to owners: the sound before its engine, the capture device before its
// context. A second call returns at the first check.
void audioShutdown()
{
    if (!g_audio.initialized)
        return;
    if (g_audio.soundLoaded) {
        ma_sound_uninit(&g_audio.sound);
        // Clearing this flag, and micActive below, makes the later audioStop skip objects that are
        // already uninitialized.
        g_audio.soundLoaded = false;
    }
    if (g_audio.micActive) {
        ma_device_uninit(&g_audio.captureDevice);
        g_audio.micActive = false;
    }
    audioStop(); // frees the decoded buffers and the song analysis
    if (g_audio.engineReady) {
        ma_engine_uninit(&g_audio.engine);
        g_audio.engineReady = false;
    }
    if (g_audio.contextReady) {
        ma_context_uninit(&g_audio.context);
        g_audio.contextReady = false;
        // The device array went away with the context, so pointer and count are reset together;
        // the device accessors then answer as if nothing were listed.
        g_audio.captureDevices = nullptr;
        g_audio.captureDeviceCount = 0;
    }
    g_audio.initialized = false;
    logInfo(LOG_CH_AUDIO, "[Audio] Shutdown\n");
}

// Returns a string literal that the caller must not free, or nullptr when there is nothing to
// report. The combined case has to be tested first, or the output message would hide the missing
// input.
const char* audioDeviceStatus()
{
    bool noOutput = !g_audio.engineReady;
    bool noInput = g_audio.captureDeviceCount == 0;
    if (noOutput && noInput)
        return "No audio device: file playback and capture are off";
    if (noOutput)
        return "No audio output device: file playback is off";
    if (noInput)
        return "No capture device listed";
    return nullptr;
}

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------
void audioStop()
{
    // Returns to the no-source state from any state. The flags and null pointers make it harmless
    // to call when nothing is loaded, which is why audioLoadFile and audioStartMic both begin with
    // it.
    audioAnalysisFree();
    if (g_audio.soundLoaded) {
        ma_sound_stop(&g_audio.sound);
        ma_sound_uninit(&g_audio.sound);
        g_audio.soundLoaded = false;
    }
    free(g_audio.decodedMono);
    g_audio.decodedMono = nullptr;
    g_audio.decodedFrames = 0;
    free(g_audio.decodedStereo);
    g_audio.decodedStereo = nullptr;
    g_audio.decodedStereoFrames = 0;
    g_audio.tapCursor = 0;
    if (g_audio.micActive) {
        // Stopping waits for a running callback; afterwards this thread is
        // the rings' only user again.
        ma_device_stop(&g_audio.captureDevice);
        ma_device_uninit(&g_audio.captureDevice);
        g_audio.micActive = false;
    }
    g_audio.sourceMode = 0;
    g_audio.paused = false;
    g_audio.playbackPosition = -1.0f;
    g_audio.duration = -1.0f;
    audioClearRings();
}

// Decodes the whole file at 44100 Hz with the given channel count into a
// fresh heap block. A decoder that cannot tell the length gets the
// ten-minute buffer. Returns the decoder's result; *frames is what was read.
static ma_result audioDecodeWhole(const char* path, ma_uint32 channels, float** out, uint64_t* frames,
                                  bool* outOfMemory)
{
    *out = nullptr;
    *frames = 0;
    *outOfMemory = false;
    // The decoder converts to 32-bit float at the requested channel count and rate, so positions
    // in seconds map to frames the same way for every file.
    ma_decoder_config config = ma_decoder_config_init(ma_format_f32, channels, AUDIO_SAMPLE_RATE);
    ma_decoder decoder;
    ma_result result = ma_decoder_init_file(path, &config, &decoder);
    if (result != MA_SUCCESS)
        return result;
    ma_uint64 length = 0;
    ma_decoder_get_length_in_pcm_frames(&decoder, &length);
    // With the fallback length, anything longer than the buffer is cut off, and the frame count
    // the caller receives is what was actually read.
    if (length == 0)
        length = AUDIO_UNKNOWN_LENGTH_FRAMES;
    // The caller owns the block and releases it with free. Three minutes of stereo take 180 *
    // 44100 * 2 * 4 = 63,504,000 bytes.
    float* buffer = (float*)malloc((size_t)(length * channels * sizeof(float)));
    if (!buffer) {
        ma_decoder_uninit(&decoder);
        *outOfMemory = true;
        // The separate flag lets the caller tell a lack of memory from an unreadable file;
        // audioLoadFile logs them differently and skips its stereo fallback in the first case.
        return MA_OUT_OF_MEMORY;
    }
    ma_uint64 read = 0;
    ma_decoder_read_pcm_frames(&decoder, buffer, length, &read);
    ma_decoder_uninit(&decoder);
    *out = buffer;
    *frames = read;
    return MA_SUCCESS;
}

// Returns 1 when the file is playing, otherwise 0. Without an engine the current source is left
// alone; past that check the old source is dropped even if the new file then fails. The file is
// decoded separately for analysis, for the stereo trace and for playback.
int audioLoadFile(const char* path)
{
    if (!g_audio.engineReady)
        return 0;
    audioStop();
    if (!path || !path[0]) {
        logError(LOG_CH_AUDIO, "[Audio] Failed to decode: %s\n", path ? path : "");
        return 0;
    }

    // Mono copy for the analysis.
    float* mono = nullptr;
    uint64_t monoFrames = 0;
    bool outOfMemory = false;
    if (audioDecodeWhole(path, 1, &mono, &monoFrames, &outOfMemory) != MA_SUCCESS) {
        if (outOfMemory)
            logError(LOG_CH_AUDIO, "[Audio] Out of memory for decode buffer\n");
        else
            logError(LOG_CH_AUDIO, "[Audio] Failed to decode: %s\n", path);
        return 0;
    }
    // A decode can succeed and still deliver no frames, and tapPlaybackAudio relies on at least
    // one when it clamps to decodedFrames - 1.
    if (monoFrames == 0) {
        // Nothing to play or analyse: not a source.
        free(mono);
        logError(LOG_CH_AUDIO, "[Audio] Failed to decode: %s (no audio frames)\n", path);
        return 0;
    }
    g_audio.decodedMono = mono;
    g_audio.decodedFrames = monoFrames;
    g_audio.decodedSampleRate = AUDIO_SAMPLE_RATE;
    g_audio.tapCursor = 0;
    logInfo(LOG_CH_AUDIO, "[Audio] Decoded %llu frames for analysis\n", (unsigned long long)monoFrames);

    // Stereo copy for the oscilloscope.
    float* stereo = nullptr;
    uint64_t stereoFrames = 0;
    // Stereo is optional: a failure here does not fail the load. If no stereo buffer results, the
    // tap fills only the mono ring.
    ma_result stereoResult = audioDecodeWhole(path, 2, &stereo, &stereoFrames, &outOfMemory);
    if (stereoResult == MA_SUCCESS) {
        g_audio.decodedStereo = stereo;
        g_audio.decodedStereoFrames = stereoFrames;
        logInfo(LOG_CH_AUDIO, "[Audio] Stereo decoded %llu frames for oscilloscope\n",
                (unsigned long long)stereoFrames);
    } else if (!outOfMemory) {
        logWarn(LOG_CH_AUDIO, "[Audio] Stereo decode failed (mono-only file?), duplicating mono\n");
        stereo = (float*)malloc((size_t)(monoFrames * 2 * sizeof(float)));
        if (stereo) {
            // Each mono sample goes to both channels, so a, b becomes a, a, b, b, the interleaved
            // layout the tap expects.
            for (uint64_t i = 0; i < monoFrames; i++)
                stereo[2 * i] = stereo[2 * i + 1] = mono[i];
            g_audio.decodedStereo = stereo;
            g_audio.decodedStereoFrames = monoFrames;
        }
    }

    // The playing sound.
    if (ma_sound_init_from_file(&g_audio.engine, path, MA_SOUND_FLAG_DECODE, nullptr, nullptr, &g_audio.sound) !=
        MA_SUCCESS) {
        logError(LOG_CH_AUDIO, "[Audio] Failed to load for playback: %s\n", path);
        free(g_audio.decodedMono);
        g_audio.decodedMono = nullptr;
        g_audio.decodedFrames = 0;
        return 0;
    }
    // Set only once the sound exists, since audioStop uninitializes whatever this flag announces.
    g_audio.soundLoaded = true;
    g_audio.sourceMode = 1;
    g_audio.paused = false;
    float length = 0.0f;
    ma_data_source* source = ma_sound_get_data_source(&g_audio.sound);
    // A length that cannot be determined is reported as 0, which differs from the -1 of "no file".
    if (!source || ma_data_source_get_length_in_seconds(source, &length) != MA_SUCCESS)
        length = 0.0f;
    g_audio.duration = length;
    g_audio.playbackPosition = 0.0f;

    ma_sound_set_volume(&g_audio.sound, g_audio.config.volume);
    ma_sound_start(&g_audio.sound);
    logInfo(LOG_CH_AUDIO, "[Audio] Playing: %s (%.1fs)\n", path, g_audio.duration);
    return 1;
}

// The file name part of a path, for messages.
const char* audioDisplayName(const char* path)
{
    if (!path)
        return "";
    // The result points into the caller's string, so it lives only as long as that path.
    // "music\take1.wav" gives "take1.wav".
    if (const char* bs = strrchr(path, '\\'))
        return bs + 1;
    if (const char* sl = strrchr(path, '/'))
        return sl + 1;
    return path;
}

// Wraps audioLoadFile with a toast for every outcome and passes its result on. The engine flag
// separates a missing output device from a file that could not be loaded.
int audioLoadFileNotify(const char* path)
{
    if (!path)
        path = "";
    int ok = audioLoadFile(path);
    const char* name = audioDisplayName(path);
    if (ok)
        NotifyF(NOTIFY_INFO, "Audio: %s", name);
    else if (!g_audio.engineReady)
        NotifyF(NOTIFY_WARNING, "No audio output device: cannot play %s", name);
    else
        NotifyF(NOTIFY_WARNING, "Could not load audio: %s", name);
    return ok;
}

// On failure no source is active, because the previous one was already stopped. Once the device
// starts, captureCallback runs on the device's thread and becomes the rings' writer.
bool audioStartMic(int deviceIndex)
{
    audioStop();
    ma_device_config config = ma_device_config_init(ma_device_type_capture);
    config.capture.format = ma_format_f32;
    config.capture.channels = 1;
    config.sampleRate = AUDIO_SAMPLE_RATE;
    config.dataCallback = captureCallback;
    config.pUserData = &g_audio;
    // An index outside the list, such as -1, leaves the device id unset, which makes miniaudio
    // open the default capture device.
    if (deviceIndex >= 0 && (uint32_t)deviceIndex < g_audio.captureDeviceCount && g_audio.captureDevices)
        config.capture.pDeviceID = &g_audio.captureDevices[deviceIndex].id;
    // Without a context of our own, nullptr lets miniaudio create one for this device.
    if (ma_device_init(g_audio.contextReady ? &g_audio.context : nullptr, &config, &g_audio.captureDevice) !=
        MA_SUCCESS)
        return false;
    if (ma_device_start(&g_audio.captureDevice) != MA_SUCCESS) {
        ma_device_uninit(&g_audio.captureDevice);
        return false;
    }
    g_audio.micActive = true;
    g_audio.sourceMode = 2;
    logInfo(LOG_CH_AUDIO, "[Audio] Mic started\n");
    return true;
}

void audioSeek(float seconds)
{
    if (!g_audio.soundLoaded)
        return;
    if (!(seconds > 0.0f))
        seconds = 0.0f; // negative or NaN: the start
    // Seconds become frames in double precision: 1.5 s is frame 66150. tapCursor is left alone;
    // the next tap notices the jump and picks its start from it.
    ma_sound_seek_to_pcm_frame(&g_audio.sound, (ma_uint64)((double)AUDIO_SAMPLE_RATE * (double)seconds));
    // Stored at once so that the getter shows the new position even while paused, when the tap
    // does not update it.
    g_audio.playbackPosition = seconds;
}

// Stopping a sound keeps its cursor, so audioResume continues from the same place. The flag is set
// even without a sound, and it does not stop a running capture.
void audioPause()
{
    if (g_audio.soundLoaded)
        ma_sound_stop(&g_audio.sound);
    g_audio.paused = true;
}

void audioResume()
{
    if (g_audio.soundLoaded)
        ma_sound_start(&g_audio.sound);
    g_audio.paused = false;
}

// ---------------------------------------------------------------------------
// Playback tap (main thread)
// ---------------------------------------------------------------------------
void tapPlaybackAudio()
{
    // While paused, the rings and the reported position stay frozen at their last state.
    if (!g_audio.soundLoaded || g_audio.paused || !g_audio.decodedMono || g_audio.decodedFrames == 0)
        return;
    float position = 0.0f;
    ma_sound_get_cursor_in_seconds(&g_audio.sound, &position);
    g_audio.playbackPosition = position;
    // cur is the exclusive end of what to copy. At 60 calls per second a step covers about 735
    // frames: with tapCursor at 87465 and the sound at 2.0 s, cur is 88200 and frames 87465 to
    // 88199 are appended.
    uint64_t cur = (uint64_t)((double)g_audio.decodedSampleRate * (double)position);
    if (cur >= g_audio.decodedFrames)
        cur = g_audio.decodedFrames - 1;

    uint64_t start;
    if (g_audio.tapCursor < cur)
        start = g_audio.tapCursor; // what played since the last call
    else
        start = cur < (uint64_t)AUDIO_FFT_SIZE ? 0 : cur - AUDIO_FFT_SIZE; // no progress or moved back
    // After a long stall or a forward seek only the newest ring's worth matters. The cap also
    // keeps n within int and writes no slot twice in one call.
    if (cur - start > (uint64_t)AUDIO_RING_SIZE)
        start = cur - AUDIO_RING_SIZE;
    int n = (int)(cur - start);
    if (n > 0) {
        monoRingWrite(g_audio.decodedMono + start, n, 1);
        // The stereo decode may be shorter than the mono one, so it must reach cur before it is
        // read. The start is doubled because a frame is two floats.
        if (g_audio.decodedStereo && g_audio.decodedStereoFrames >= cur)
            stereoRingWrite(g_audio.decodedStereo + start * 2, n, 2, 1);
    }
    g_audio.tapCursor = cur;
    // Applied on each tap, so a volume changed through audioGetConfig is heard without reloading.
    ma_sound_set_volume(&g_audio.sound, g_audio.config.volume);
}

// ---------------------------------------------------------------------------
// Rings
// ---------------------------------------------------------------------------
void stereoRingRead(StereoRingBuffer* ring, float* left, float* right, int n)
{
    if (!ring || !left || !right || n <= 0)
        return;
    // The count is loaded before the position, the reverse of the writer's order, so the position
    // is at least as recent as the count.
    int avail = ringLoad(ring->available);
    int wp = ringIndex(ringLoad(ring->writePos));
    if (avail < 0)
        avail = 0;
    if (avail > AUDIO_RING_SIZE)
        avail = AUDIO_RING_SIZE;
    // Output is oldest first and right-aligned. Asking for 5 frames when 3 are available gives two
    // zeros and then the three newest.
    int copied = n < avail ? n : avail;
    int zeros = n - copied;
    for (int k = 0; k < zeros; k++) {
        left[k] = 0.0f;
        right[k] = 0.0f;
    }
    // Adding the ring size keeps the start non-negative when the span wraps: a write position of 2
    // and 5 frames to copy start at AUDIO_RING_SIZE - 3. Reading does not consume anything.
    int idx = (wp - copied + AUDIO_RING_SIZE) % AUDIO_RING_SIZE;
    for (int k = 0; k < copied; k++) {
        left[zeros + k] = ringLoad(ring->left[idx], std::memory_order_relaxed);
        right[zeros + k] = ringLoad(ring->right[idx], std::memory_order_relaxed);
        idx = (idx + 1) % AUDIO_RING_SIZE;
    }
}

void stereoRingRead(float* left, float* right, int count) { stereoRingRead(&g_audio.stereoRing, left, right, count); }

void audioMonoRingRead(float* out, int n)
{
    if (!out || n <= 0)
        return;
    // Works like stereoRingRead: count before position, leading zeros for what is not there yet,
    // newest sample last.
    int avail = ringLoad(g_audio.monoCount);
    int wp = ringIndex(ringLoad(g_audio.monoWritePos));
    if (avail < 0)
        avail = 0;
    if (avail > AUDIO_RING_SIZE)
        avail = AUDIO_RING_SIZE;
    int copied = n < avail ? n : avail;
    int zeros = n - copied;
    for (int k = 0; k < zeros; k++)
        out[k] = 0.0f;
    int idx = (wp - copied + AUDIO_RING_SIZE) % AUDIO_RING_SIZE;
    for (int k = 0; k < copied; k++) {
        out[zeros + k] = ringLoad(g_audio.monoRing[idx], std::memory_order_relaxed);
        idx = (idx + 1) % AUDIO_RING_SIZE;
    }
}

// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------
const float* audioGetBands() { return &g_audio.bass; }
AudioConfig* audioGetConfig() { return &g_audio.config; }
// 0 is no source, 1 a playing file, 2 capture.
int audioGetSourceMode() { return g_audio.sourceMode; }
bool audioIsActive() { return g_audio.sourceMode != 0; }
float audioGetPlaybackPosition() { return g_audio.playbackPosition; }
float audioGetDuration() { return g_audio.duration; }
bool audioIsPaused() { return g_audio.paused; }

// The buffer stays owned by g_audio and is freed by audioStop, so the pointer must not be kept
// across a load, a capture start or a shutdown. Without a file it returns nullptr with 0 frames,
// but still a usable sample rate.
const float* audioGetDecodedBuffer(int* frames, int* sampleRate)
{
    bool has = g_audio.decodedMono && g_audio.decodedFrames > 0;
    if (frames)
        *frames = has ? (int)g_audio.decodedFrames : 0;
    if (sampleRate)
        *sampleRate = has ? g_audio.decodedSampleRate : AUDIO_SAMPLE_RATE;
    return has ? g_audio.decodedMono : nullptr;
}

// Does nothing during capture, because audioStop has already released the decoded mono copy.
void audioAnalyzeFile()
{
    int frames = 0, rate = 0;
    const float* mono = audioGetDecodedBuffer(&frames, &rate);
    if (!mono || frames <= 0)
        return;
    audioAnalyzeBuffer(mono, (uint64_t)frames, rate);
}

void audioGetStereoSamples(float* left, float* right, int n) { stereoRingRead(left, right, n); }

// A fill level, not a count of unread frames: it stays at the ring size once full and drops to 0
// when the source is stopped.
int audioGetStereoAvailable() { return ringLoad(g_audio.stereoRing.available); }

// The list dates from audioInit; devices plugged in later do not appear.
int audioGetCaptureDeviceCount() { return (int)g_audio.captureDeviceCount; }

const char* audioGetCaptureDeviceName(int i)
{
    if (i < 0 || (uint32_t)i >= g_audio.captureDeviceCount || !g_audio.captureDevices)
        return "none";
    return g_audio.captureDevices[i].name;
}
