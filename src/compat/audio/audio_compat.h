// Audio layer: playback of decoded files, whole-file decoding, capture
// devices and device listing, in the shape of the small audio API the audio
// engine and the oscilloscope were written against. Devices are SDL2 audio
// devices; files are decoded by FFmpeg (WAV, FLAC, MP3, OGG and anything else
// FFmpeg reads) to 32-bit float at the requested rate and channel count.
//
// What differs from a full implementation of that API:
// - Only 32-bit float decoding; files are decoded whole at init (a decoder and
//   a sound both hold the complete file in memory), so lengths are exact.
// - A sound's cursor moves as the engine's device mixes it; seeks, starts and
//   stops take effect at once (they hold the device lock briefly).
// - Output channels: mono is the mean of the source channels, a mono source
//   plays on both stereo channels at full level.
// - No resource manager, groups, fences, spatialisation or pitch.
//
// Threads: every call here belongs to one thread (the main thread), except
// the device data callback, which SDL runs on its audio thread. The cursor,
// playing, at-end and volume fields of a sound are touched atomically, so the
// main thread may read them while the engine mixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---------------------------------------------------------------------------
// Basic types and results
// ---------------------------------------------------------------------------
typedef uint8_t ma_uint8;
typedef int16_t ma_int16;
typedef int32_t ma_int32;
typedef uint32_t ma_uint32;
typedef int64_t ma_int64;
typedef uint64_t ma_uint64;
typedef ma_uint32 ma_bool32;
#define MA_TRUE 1
#define MA_FALSE 0

typedef int ma_result;
#define MA_SUCCESS 0
#define MA_ERROR -1
#define MA_INVALID_ARGS -2
#define MA_INVALID_OPERATION -3
#define MA_OUT_OF_MEMORY -4
#define MA_DOES_NOT_EXIST -7
#define MA_INVALID_FILE -10
#define MA_TOO_BIG -11
#define MA_AT_END -17
#define MA_NO_DATA_AVAILABLE -32
#define MA_FORMAT_NOT_SUPPORTED -200
#define MA_DEVICE_TYPE_NOT_SUPPORTED -201
#define MA_NO_BACKEND -203
#define MA_NO_DEVICE -204
#define MA_DEVICE_NOT_INITIALIZED -300
#define MA_FAILED_TO_OPEN_BACKEND_DEVICE -401

// A short English description of a result code, never null.
const char* ma_result_description(ma_result result);

enum ma_format {
    ma_format_unknown = 0, // device: 32-bit float
    ma_format_u8 = 1,
    ma_format_s16 = 2,
    ma_format_s24 = 3, // not supported
    ma_format_s32 = 4,
    ma_format_f32 = 5
};

enum ma_device_type {
    ma_device_type_playback = 1,
    ma_device_type_capture = 2,
    ma_device_type_duplex = 3,  // not supported
    ma_device_type_loopback = 4 // not supported
};

// Backends exist only so the context call keeps its shape; SDL picks the
// real driver (SDL_AUDIODRIVER chooses one explicitly).
enum ma_backend { ma_backend_sdl = 0, ma_backend_null = 1 };

// Longest decoded file: one hour at the requested rate. Longer files fail
// with MA_TOO_BIG instead of exhausting memory.
#define MA_DECODE_MAX_SECONDS 3600

#define MA_MAX_DEVICE_NAME_LENGTH 255
#define MA_CONTEXT_MAX_DEVICES 32 // devices listed per direction
#define MA_ENGINE_MAX_SOUNDS 16   // sounds attached to one engine at once

// ---------------------------------------------------------------------------
// Context and device listing
// ---------------------------------------------------------------------------
union ma_device_id {
    char sdl[MA_MAX_DEVICE_NAME_LENGTH + 1]; // SDL device name; empty = default
};

struct ma_device_info {
    ma_device_id id;
    char name[MA_MAX_DEVICE_NAME_LENGTH + 1];
    ma_bool32 isDefault;
};

struct ma_context_config {
    void* pUserData;
};
ma_context_config ma_context_config_init(void);

struct ma_context {
    bool sdlAudio; // holds a reference on SDL's audio subsystem
    ma_device_info playbackInfos[MA_CONTEXT_MAX_DEVICES];
    ma_uint32 playbackCount;
    ma_device_info captureInfos[MA_CONTEXT_MAX_DEVICES];
    ma_uint32 captureCount;
    void* pUserData;
};

// Brings up SDL audio. backends and pConfig may be null. Fails (MA_NO_BACKEND)
// when SDL has no usable audio driver; a driver without devices succeeds and
// lists none.
ma_result ma_context_init(const ma_backend backends[], ma_uint32 backendCount, const ma_context_config* pConfig,
                          ma_context* pContext);
ma_result ma_context_uninit(ma_context* pContext);
// Lists the devices now (at most MA_CONTEXT_MAX_DEVICES each). The arrays are
// owned by the context and stay valid until the next call or uninit. Any
// out-pointer may be null.
ma_result ma_context_get_devices(ma_context* pContext, ma_device_info** ppPlaybackDeviceInfos,
                                 ma_uint32* pPlaybackDeviceCount, ma_device_info** ppCaptureDeviceInfos,
                                 ma_uint32* pCaptureDeviceCount);

// ---------------------------------------------------------------------------
// Devices (playback or capture) with a data callback
// ---------------------------------------------------------------------------
struct ma_device;
// Runs on SDL's audio thread. Capture: pOutput is null and pInput holds
// frameCount frames. Playback: pInput is null and pOutput (silence on entry)
// takes frameCount frames.
typedef void (*ma_device_data_proc)(ma_device* pDevice, void* pOutput, const void* pInput, ma_uint32 frameCount);

struct ma_device_config {
    ma_device_type deviceType;
    ma_uint32 sampleRate;         // 0: 44100
    ma_uint32 periodSizeInFrames; // 0: 512
    ma_device_data_proc dataCallback;
    void* pUserData;
    struct {
        const ma_device_id* pDeviceID; // null: system default
        ma_format format;              // unknown: f32
        ma_uint32 channels;            // 0: 2
    } playback, capture;
};
ma_device_config ma_device_config_init(ma_device_type deviceType);

struct ma_device {
    ma_device_type type;
    ma_uint32 sampleRate;
    void* pUserData;
    ma_device_data_proc onData;
    struct {
        ma_format format;
        ma_uint32 channels;
    } playback, capture;
    ma_uint32 sdlDevice;     // SDL audio device id, 0 when closed
    ma_uint32 bytesPerFrame; // of the open direction
    ma_uint8 silence;        // byte value of silence for the format
    bool started;
};

// Opens the device (stopped). pContext may be null. The device must not move
// in memory while open. The format is exactly as configured: SDL converts.
ma_result ma_device_init(ma_context* pContext, const ma_device_config* pConfig, ma_device* pDevice);
// Stops the device, waits for a running callback and closes it. Safe on a
// zero-filled or already closed device.
void ma_device_uninit(ma_device* pDevice);
ma_result ma_device_start(ma_device* pDevice);
// Returns after the callback has finished; it is not called again until start.
ma_result ma_device_stop(ma_device* pDevice);
ma_bool32 ma_device_is_started(const ma_device* pDevice);

// ---------------------------------------------------------------------------
// Decoder: a file decoded whole to 32-bit float
// ---------------------------------------------------------------------------
struct ma_decoder_config {
    ma_format format;     // only f32 (unknown means f32)
    ma_uint32 channels;   // 1, 2, or 0 for the file's own (more than 2 become 2)
    ma_uint32 sampleRate; // 0 for the file's own
};
ma_decoder_config ma_decoder_config_init(ma_format outputFormat, ma_uint32 outputChannels, ma_uint32 outputSampleRate);

struct ma_decoder {
    ma_format outputFormat;
    ma_uint32 outputChannels;
    ma_uint32 outputSampleRate;
    float* pFrames; // interleaved, owned
    ma_uint64 frameCount;
    ma_uint64 cursor; // next frame to read
};

// Decodes the whole file. Fails cleanly for a missing file, something that is
// not audio, or audio that decodes to no frames (MA_NO_DATA_AVAILABLE).
// pConfig null: f32 at the file's own channels and rate.
ma_result ma_decoder_init_file(const char* pFilePath, const ma_decoder_config* pConfig, ma_decoder* pDecoder);
ma_result ma_decoder_uninit(ma_decoder* pDecoder);
// Exact length in output frames.
ma_result ma_decoder_get_length_in_pcm_frames(ma_decoder* pDecoder, ma_uint64* pLength);
// Copies up to frameCount frames; MA_AT_END when none was left.
ma_result ma_decoder_read_pcm_frames(ma_decoder* pDecoder, void* pFramesOut, ma_uint64 frameCount,
                                     ma_uint64* pFramesRead);
ma_result ma_decoder_seek_to_pcm_frame(ma_decoder* pDecoder, ma_uint64 frameIndex);
ma_result ma_decoder_get_cursor_in_pcm_frames(ma_decoder* pDecoder, ma_uint64* pCursor);

// ---------------------------------------------------------------------------
// Engine and sounds: one output device mixing decoded files
// ---------------------------------------------------------------------------
struct ma_sound;

struct ma_engine_config {
    ma_uint32 channels;           // 0: 2
    ma_uint32 sampleRate;         // 0: 44100
    ma_uint32 periodSizeInFrames; // 0: 1024
    ma_bool32 noDevice;           // no output device: mix with ma_engine_read_pcm_frames
};
ma_engine_config ma_engine_config_init(void);

struct ma_engine {
    ma_uint32 channels;
    ma_uint32 sampleRate;
    ma_uint32 sdlDevice; // 0 without a device
    bool sdlAudio;       // holds a reference on SDL's audio subsystem
    bool ready;
    ma_sound* sounds[MA_ENGINE_MAX_SOUNDS]; // attached sounds; guarded by the device lock
    ma_uint32 soundCount;
};

// Opens the default output device and starts it (silence until a sound
// plays). pConfig may be null. Fails cleanly without an output device.
// The engine must not move in memory while initialised.
ma_result ma_engine_init(const ma_engine_config* pConfig, ma_engine* pEngine);
// Closes the device. Sounds still attached are detached (not freed).
void ma_engine_uninit(ma_engine* pEngine);
ma_uint32 ma_engine_get_channels(const ma_engine* pEngine);
ma_uint32 ma_engine_get_sample_rate(const ma_engine* pEngine);
// Mixes the next frameCount frames of all playing sounds into pFramesOut
// (interleaved float, engine channels). Only for an engine without a device;
// with a device the device calls this itself.
ma_result ma_engine_read_pcm_frames(ma_engine* pEngine, void* pFramesOut, ma_uint64 frameCount, ma_uint64* pFramesRead);

// Sound flags. Every sound is decoded whole; the streaming and asynchronous
// flags are accepted and behave like MA_SOUND_FLAG_DECODE.
#define MA_SOUND_FLAG_STREAM 0x00000001
#define MA_SOUND_FLAG_DECODE 0x00000002
#define MA_SOUND_FLAG_ASYNC 0x00000004
#define MA_SOUND_FLAG_WAIT_INIT 0x00000008
#define MA_SOUND_FLAG_LOOPING 0x00000020
#define MA_SOUND_FLAG_NO_PITCH 0x00002000
#define MA_SOUND_FLAG_NO_SPATIALIZATION 0x00004000

typedef ma_sound ma_sound_group; // groups are not supported: pass null
struct ma_fence;                 // fences are not supported: pass null
typedef void ma_data_source;     // a sound is its own data source

struct ma_sound {
    ma_engine* pEngine;
    float* pFrames; // interleaved at the engine's channels and rate, owned
    ma_uint64 frameCount;
    ma_uint32 channels;
    ma_uint32 sampleRate;
    // Shared with the mixing thread (touched atomically):
    ma_uint64 cursor;  // next frame to mix
    ma_uint32 playing; // mixing
    ma_uint32 atEnd;   // the last frame was mixed without looping
    ma_uint32 looping; // wrap to frame 0 at the end
    float volume;      // linear gain, 1 at init
};

// Decodes the file to the engine's format and attaches it, stopped, at
// frame 0. pGroup and pDoneFence must be null.
ma_result ma_sound_init_from_file(ma_engine* pEngine, const char* pFilePath, ma_uint32 flags, ma_sound_group* pGroup,
                                  ma_fence* pDoneFence, ma_sound* pSound);
// Detaches (waiting for a running mix) and frees. Safe on a zero-filled sound.
void ma_sound_uninit(ma_sound* pSound);
// Starts mixing; a sound at its end starts again from frame 0.
ma_result ma_sound_start(ma_sound* pSound);
ma_result ma_sound_stop(ma_sound* pSound);
// Moves the cursor (clamped to the length) and clears the at-end flag.
ma_result ma_sound_seek_to_pcm_frame(ma_sound* pSound, ma_uint64 frameIndex);
ma_result ma_sound_get_cursor_in_pcm_frames(ma_sound* pSound, ma_uint64* pCursor);
ma_result ma_sound_get_cursor_in_seconds(ma_sound* pSound, float* pCursor);
ma_result ma_sound_get_length_in_pcm_frames(ma_sound* pSound, ma_uint64* pLength);
ma_result ma_sound_get_length_in_seconds(ma_sound* pSound, float* pLength);
void ma_sound_set_volume(ma_sound* pSound, float volume);
float ma_sound_get_volume(const ma_sound* pSound);
void ma_sound_set_looping(ma_sound* pSound, ma_bool32 isLooping);
ma_bool32 ma_sound_is_looping(const ma_sound* pSound);
ma_bool32 ma_sound_is_playing(const ma_sound* pSound);
// True once the sound played its last frame without looping; cleared by a
// seek or a start.
ma_bool32 ma_sound_at_end(const ma_sound* pSound);
// The sound's data (null for a sound that holds none) and its length.
ma_data_source* ma_sound_get_data_source(const ma_sound* pSound);
ma_result ma_data_source_get_length_in_pcm_frames(ma_data_source* pDataSource, ma_uint64* pLength);
ma_result ma_data_source_get_length_in_seconds(ma_data_source* pDataSource, float* pLength);

// Records holding these objects are zero-filled and copied as plain memory.
static_assert(std::is_trivially_copyable_v<ma_context> && std::is_trivially_copyable_v<ma_device> &&
              std::is_trivially_copyable_v<ma_decoder> && std::is_trivially_copyable_v<ma_engine> &&
              std::is_trivially_copyable_v<ma_sound>);
