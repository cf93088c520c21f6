// Audio layer over SDL2 audio devices and FFmpeg decoding. See the header
// for what it provides and how it differs from the API whose shape it keeps.
#include "compat/audio/audio_compat.h"
#include "compat/audio/ff_input.h"

#include <SDL2/SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}


#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------
const char* ma_result_description(ma_result result)
{
    // Returns string literals, so there is nothing to free. A code without a case of its own reads
    // the same as MA_ERROR.
    switch (result) {
    case MA_SUCCESS: return "No error";
    case MA_ERROR: return "Unknown error";
    case MA_INVALID_ARGS: return "Invalid argument";
    case MA_INVALID_OPERATION: return "Invalid operation";
    case MA_OUT_OF_MEMORY: return "Out of memory";
    case MA_DOES_NOT_EXIST: return "Resource does not exist";
    case MA_INVALID_FILE: return "Invalid file";
    case MA_TOO_BIG: return "Too large";
    case MA_AT_END: return "Reached end of collection";
    case MA_NO_DATA_AVAILABLE: return "No data available";
    case MA_FORMAT_NOT_SUPPORTED: return "Format not supported";
    case MA_DEVICE_TYPE_NOT_SUPPORTED: return "Device type not supported";
    case MA_NO_BACKEND: return "No backend";
    case MA_NO_DEVICE: return "No device";
    case MA_DEVICE_NOT_INITIALIZED: return "Device not initialized";
    case MA_FAILED_TO_OPEN_BACKEND_DEVICE: return "Failed to open backend device";
    default: return "Unknown error";
    }
}

// ---------------------------------------------------------------------------
// Atomic access to plain fields shared with the mixing thread
// ---------------------------------------------------------------------------
template <typename T> static T AtomicLoad(const T& field)
{
    // The fields stay plain members so that the structs can be copied and reset by assignment;
    // atomic_ref makes just this access atomic. The const_cast is there because it wraps a
    // non-const T. Acquire pairs with the release in AtomicStore: a thread that sees the stored
    // value also sees what was written before it.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}

// T is deduced from both arguments and has to match exactly, which is why callers cast literals,
// as in (ma_uint32)1.
template <typename T> static void AtomicStore(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// SDL audio subsystem (reference counted by SDL)
// ---------------------------------------------------------------------------
static bool AudioSubsystemUp() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

// Each successful AudioSubsystemUp needs exactly one call of this. A context, a device and an
// engine each hold their own count, so closing one leaves audio running for the others.
static void AudioSubsystemDown() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

// SDL format for a sample format; 0 when SDL has none.
static SDL_AudioFormat SdlFormat(ma_format format)
{
    // An unset format becomes float. ma_format_s24 falls to the default, and ma_device_init turns
    // that 0 into MA_FORMAT_NOT_SUPPORTED.
    switch (format) {
    case ma_format_u8: return AUDIO_U8;
    case ma_format_s16: return AUDIO_S16SYS;
    case ma_format_s32: return AUDIO_S32SYS;
    case ma_format_unknown:
    case ma_format_f32: return AUDIO_F32SYS;
    default: return 0;
    }
}

// The default of 4 covers the 32-bit integer and float formats.
static ma_uint32 BytesPerSample(ma_format format)
{
    switch (format) {
    case ma_format_u8: return 1;
    case ma_format_s16: return 2;
    case ma_format_s24: return 3;
    default: return 4;
    }
}

// ---------------------------------------------------------------------------
// Whole-file decoding (FFmpeg)
// ---------------------------------------------------------------------------
namespace {

// Collects decoded audio as interleaved float at the output rate and channel
// count. The resampler converts sample format and rate and keeps the source
// channels (more than two are first mixed to stereo); the final channel
// mapping is done here so mono is the plain mean and a mono source is copied
// to both stereo channels at full level.
struct DecodeSink {
    // DecodeFile sets these three before the first frame arrives; outChannels is then 1 or 2.
    int outChannels = 0;
    int outRate = 0;
    // Limit on count, in frames at outRate. Going past it fails the whole decode with MA_TOO_BIG
    // instead of cutting the sound short.
    ma_uint64 maxFrames = 0;

    // Null until the first usable frame and again after a failed Configure; Flush and Configure
    // both test for that.
    SwrContext* swr = nullptr;
    AVChannelLayout inLayout{}; // what the resampler is configured for
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    int inRate = 0;
    // 1 or 2, and possibly different from outChannels; Append bridges the difference.
    int midChannels = 0; // channels the resampler delivers
    std::vector<float> scratch;

    // Grown with realloc rather than held in a vector, because DecodeFile passes the block on to a
    // caller who releases it with free.
    float* frames = nullptr;
    // Counted in frames, like capacity; the number of floats is this times outChannels.
    ma_uint64 count = 0;
    ma_uint64 capacity = 0;
    // The first failure sticks: Append and Convert then do nothing and the read loop in DecodeFile
    // ends.
    ma_result error = MA_SUCCESS;

    // Every call here accepts null, so the sink can be destroyed at any stage. After a successful
    // decode frames has been set to null, so the result survives.
    ~DecodeSink()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        free(frames);
    }

    // Adds n frames of midChannels samples to the end, mapped to outChannels. A negative n, which
    // is how swr_convert reports an error, is ignored like 0.
    void Append(const float* mid, int n)
    {
        if (n <= 0 || error != MA_SUCCESS)
            return;
        // Checked before growing, so capping the new capacity at maxFrames below cannot leave it
        // too small for these n frames.
        if (count + (ma_uint64)n > maxFrames) {
            error = MA_TOO_BIG;
            return;
        }
        if (count + (ma_uint64)n > capacity) {
            // Doubling keeps the number of reallocations low. A full block of 65536 frames that
            // needs 1000 more grows to 131072, or to maxFrames if that is less.
            ma_uint64 want = std::max<ma_uint64>(capacity * 2, 65536);
            want = std::max<ma_uint64>(want, count + (ma_uint64)n);
            want = std::min<ma_uint64>(want, maxFrames);
            float* grown = (float*)realloc(frames, (size_t)(want * (ma_uint64)outChannels * sizeof(float)));
            // A failed realloc leaves the old block intact; frames still points to it, so the
            // destructor frees it.
            if (!grown) {
                error = MA_OUT_OF_MEMORY;
                return;
            }
            frames = grown;
            capacity = want;
        }
        float* dst = frames + count * (ma_uint64)outChannels;
        // Both counts are 1 or 2, so once they differ just two cases remain.
        if (midChannels == outChannels) {
            memcpy(dst, mid, (size_t)n * (size_t)outChannels * sizeof(float));
        } else if (midChannels == 1) { // mono to stereo
            for (int i = 0; i < n; ++i)
                dst[2 * i] = dst[2 * i + 1] = mid[i];
        } else { // stereo to mono
            // The mean cannot exceed the louder channel: 0.8 and 0.4 give 0.6.
            for (int i = 0; i < n; ++i)
                dst[i] = 0.5f * (mid[2 * i] + mid[2 * i + 1]);
        }
        count += (ma_uint64)n;
    }

    // Drains what the resampler still holds.
    void Flush()
    {
        if (!swr)
            return;
        // A null input asks the resampler for its buffered tail. room is an upper bound and got
        // the real number, so the loop goes on until nothing more comes out.
        for (;;) {
            int room = swr_get_out_samples(swr, 0);
            if (room <= 0)
                break;
            scratch.resize((size_t)room * (size_t)midChannels);
            uint8_t* out = (uint8_t*)scratch.data();
            int got = swr_convert(swr, &out, room, nullptr, 0);
            if (got <= 0)
                break;
            Append(scratch.data(), got);
        }
    }

    // Makes the resampler match this frame. An unchanged format keeps the existing one, since it
    // carries samples over from one frame to the next and a rebuild for each frame would break the
    // sound at the joins.
    bool Configure(const AVFrame* frame)
    {
        AVChannelLayout in{};
        // A frame that gives just a channel count gets the usual layout for that count, and one
        // without a count is taken as mono.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
        else
            av_channel_layout_copy(&in, &frame->ch_layout);

        bool same = swr && inFormat == (AVSampleFormat)frame->format && inRate == frame->sample_rate &&
                    av_channel_layout_compare(&inLayout, &in) == 0;
        if (same) {
            av_channel_layout_uninit(&in);
            return true;
        }

        Flush(); // keep what the old configuration still holds
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        // The struct copy takes over whatever in has allocated, so in is not released on this
        // path; the next change of format or the destructor does it through inLayout.
        inLayout = in;
        inFormat = (AVSampleFormat)frame->format;
        inRate = frame->sample_rate;

        AVChannelLayout mid{};
        // Mono and stereo pass unchanged. A 5.1 source, for example, is mixed down to stereo by
        // the resampler, and Append then averages it if mono is wanted.
        if (in.nb_channels <= 2)
            av_channel_layout_copy(&mid, &in);
        else
            av_channel_layout_default(&mid, 2);
        // Has to come after the Flush above, which still sizes its buffer and appends with the old
        // channel count.
        midChannels = mid.nb_channels;
        int rc = swr_alloc_set_opts2(&swr, &mid, AV_SAMPLE_FMT_FLT, outRate, &in, inFormat, inRate, 0, nullptr);
        av_channel_layout_uninit(&mid);
        if (rc < 0 || !swr || swr_init(swr) < 0) {
            // Leaves swr null, so a later Flush returns at once and no frame can match this broken
            // set-up.
            swr_free(&swr);
            error = MA_INVALID_FILE;
            return false;
        }
        return true;
    }

    // Converts one decoded frame and appends the result. A frame without samples or without a rate
    // is skipped and sets no error.
    void Convert(const AVFrame* frame)
    {
        if (error != MA_SUCCESS || frame->nb_samples <= 0 || frame->sample_rate <= 0)
            return;
        if (!Configure(frame))
            return;
        // An upper bound that includes samples held back from earlier frames, so it can be more
        // than this frame alone would give.
        int room = swr_get_out_samples(swr, frame->nb_samples);
        if (room <= 0)
            return;
        scratch.resize((size_t)room * (size_t)midChannels);
        uint8_t* out = (uint8_t*)scratch.data();
        // extended_data has a pointer for each plane, so planar sources with many channels work as
        // well as interleaved ones.
        int got = swr_convert(swr, &out, room, (const uint8_t**)frame->extended_data, frame->nb_samples);
        Append(scratch.data(), got);
    }
};

// Owns the FFmpeg objects of one decode, so each early return in DecodeFile releases whatever had
// been set up by then.
struct DecodeInput {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~DecodeInput()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        ffCloseLocalInput(&format);
    }
};

// Receives every frame the decoder has ready.
static void DrainDecoder(DecodeInput& in, DecodeSink& sink)
{
    // One packet may yield no frame or several. Any non-zero result ends the loop, whether the
    // decoder wants more input, is finished or failed; the caller goes on with the next packet.
    while (sink.error == MA_SUCCESS && avcodec_receive_frame(in.codec, in.frame) == 0) {
        sink.Convert(in.frame);
        av_frame_unref(in.frame);
    }
}

} // namespace

// Decodes the whole file to interleaved float. channels 0 keeps the file's
// (at most 2), sampleRate 0 keeps the file's. On success *ppFrames is a
// malloc'ed block the caller frees.
static ma_result DecodeFile(const char* path, ma_uint32 channels, ma_uint32 sampleRate, float** ppFrames,
                            ma_uint64* pFrameCount, ma_uint32* pChannels, ma_uint32* pSampleRate)
{
    *ppFrames = nullptr;
    *pFrameCount = 0;
    if (!path || !path[0] || channels > 2)
        return MA_INVALID_ARGS;

    // Only regular local files: a folder or a pipe would fail late or block.
    DecodeInput in;
    switch (ffOpenLocalInput(path, &in.format, FF_AUDIO_FORMATS)) {
    case FF_OPEN_OK: break;
    case FF_OPEN_MISSING: return MA_DOES_NOT_EXIST;
    case FF_OPEN_NO_MEMORY: return MA_OUT_OF_MEMORY;
    default: return MA_INVALID_FILE;
    }
    if (avformat_find_stream_info(in.format, nullptr) < 0)
        return MA_INVALID_FILE;

    const AVCodec* decoder = nullptr;
    // The two -1 values ask for no particular stream, so FFmpeg picks the best audio stream and
    // returns its decoder. Video streams, such as cover art, are passed over.
    int stream = av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return MA_INVALID_FILE;
    in.codec = avcodec_alloc_context3(decoder);
    if (!in.codec)
        return MA_OUT_OF_MEMORY;
    // The decoder needs the stream's parameters before it is opened, so this must precede
    // avcodec_open2.
    if (avcodec_parameters_to_context(in.codec, in.format->streams[stream]->codecpar) < 0)
        return MA_INVALID_FILE;
    in.codec->pkt_timebase = in.format->streams[stream]->time_base; // lets the decoder trim priming samples
    if (avcodec_open2(in.codec, decoder, nullptr) < 0)
        return MA_INVALID_FILE;
    // Read after opening, because a decoder may fill in or correct these values while it opens.
    int fileChannels = in.codec->ch_layout.nb_channels;
    int fileRate = in.codec->sample_rate;
    if (fileChannels <= 0 || fileRate <= 0)
        return MA_INVALID_FILE;

    in.packet = av_packet_alloc();
    in.frame = av_frame_alloc();
    if (!in.packet || !in.frame)
        return MA_OUT_OF_MEMORY;

    DecodeSink sink;
    // With channels 0 a mono file stays mono, and a file with six channels comes out as stereo.
    sink.outChannels = channels ? (int)channels : std::min(fileChannels, 2);
    sink.outRate = sampleRate ? (int)sampleRate : fileRate;
    // Taken from the output rate, so the limit is the same playing time whatever rate is asked
    // for.
    sink.maxFrames = (ma_uint64)MA_DECODE_MAX_SECONDS * (ma_uint64)sink.outRate;

    // A read error ends the loop just like the end of the file, and what was decoded up to there
    // is kept.
    while (sink.error == MA_SUCCESS && av_read_frame(in.format, in.packet) >= 0) {
        if (in.packet->stream_index == stream) {
            // A damaged packet is skipped; the rest of the file still plays.
            if (avcodec_send_packet(in.codec, in.packet) == 0)
                DrainDecoder(in, sink);
        }
        // Needed for packets of other streams too, since av_read_frame hands over a reference each
        // time.
        av_packet_unref(in.packet);
    }
    if (sink.error == MA_SUCCESS) {
        // A null packet tells the decoder to give out its delayed frames. It is drained before the
        // resampler, because those last frames still have to pass through it.
        avcodec_send_packet(in.codec, nullptr);
        DrainDecoder(in, sink);
        sink.Flush();
    }

    if (sink.error == MA_TOO_BIG)
        printf("[Audio] %s is longer than %d minutes, not decoded\n", path, MA_DECODE_MAX_SECONDS / 60);
    if (sink.error != MA_SUCCESS)
        return sink.error;
    // Reached when a file opens normally but yields no samples. It also guarantees that a
    // successful result holds at least one frame, which MixSound relies on.
    if (sink.count == 0)
        return MA_NO_DATA_AVAILABLE;

    // Gives back the unused capacity. If shrinking fails the larger block is still valid and is
    // returned instead.
    float* fitted = (float*)realloc(sink.frames, (size_t)(sink.count * (ma_uint64)sink.outChannels * sizeof(float)));
    *ppFrames = fitted ? fitted : sink.frames;
    // The caller owns the block now; without this the sink's destructor would free it.
    sink.frames = nullptr;
    *pFrameCount = sink.count;
    if (pChannels)
        *pChannels = (ma_uint32)sink.outChannels;
    if (pSampleRate)
        *pSampleRate = (ma_uint32)sink.outRate;
    return MA_SUCCESS;
}

// ---------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------
ma_decoder_config ma_decoder_config_init(ma_format outputFormat, ma_uint32 outputChannels, ma_uint32 outputSampleRate)
{
    ma_decoder_config config{};
    config.format = outputFormat;
    config.channels = outputChannels;
    config.sampleRate = outputSampleRate;
    return config;
}

// Decodes the whole file at once, so later reads and seeks just move a cursor in memory. One
// minute of stereo at 44100 Hz takes 44100 * 60 * 2 * 4 bytes, about 21 MB. The struct is
// overwritten without freeing anything, so a decoder that holds a file must go through
// ma_decoder_uninit first.
ma_result ma_decoder_init_file(const char* pFilePath, const ma_decoder_config* pConfig, ma_decoder* pDecoder)
{
    if (!pDecoder)
        return MA_INVALID_ARGS;
    *pDecoder = ma_decoder{};
    ma_decoder_config config = pConfig ? *pConfig : ma_decoder_config_init(ma_format_f32, 0, 0);
    if (config.format != ma_format_f32 && config.format != ma_format_unknown)
        return MA_FORMAT_NOT_SUPPORTED;

    ma_uint32 channels = 0, rate = 0;
    ma_result result = DecodeFile(pFilePath, config.channels, config.sampleRate, &pDecoder->pFrames,
                                  &pDecoder->frameCount, &channels, &rate);
    if (result != MA_SUCCESS)
        return result;
    pDecoder->outputFormat = ma_format_f32;
    pDecoder->outputChannels = channels;
    pDecoder->outputSampleRate = rate;
    return MA_SUCCESS;
}

// The reset leaves a null frame pointer, so a second call has nothing left to free.
ma_result ma_decoder_uninit(ma_decoder* pDecoder)
{
    if (!pDecoder)
        return MA_INVALID_ARGS;
    free(pDecoder->pFrames);
    *pDecoder = ma_decoder{};
    return MA_SUCCESS;
}

ma_result ma_decoder_get_length_in_pcm_frames(ma_decoder* pDecoder, ma_uint64* pLength)
{
    if (!pLength)
        return MA_INVALID_ARGS;
    *pLength = 0;
    if (!pDecoder)
        return MA_INVALID_ARGS;
    *pLength = pDecoder->frameCount;
    return MA_SUCCESS;
}

ma_result ma_decoder_read_pcm_frames(ma_decoder* pDecoder, void* pFramesOut, ma_uint64 frameCount,
                                     ma_uint64* pFramesRead)
{
    if (pFramesRead)
        *pFramesRead = 0;
    if (!pDecoder || !pDecoder->pFrames)
        return MA_INVALID_ARGS;
    // The inner min keeps the unsigned subtraction from wrapping. With 1000 frames and the cursor
    // at 900, a request for 256 returns 100 and MA_SUCCESS, and the next one returns 0 and
    // MA_AT_END.
    ma_uint64 left = pDecoder->frameCount - std::min(pDecoder->cursor, pDecoder->frameCount);
    ma_uint64 n = std::min(frameCount, left);
    if (n == 0)
        return frameCount == 0 ? MA_SUCCESS : MA_AT_END;
    // With a null buffer the cursor still advances, so a caller can skip frames this way.
    if (pFramesOut) {
        memcpy(pFramesOut, pDecoder->pFrames + pDecoder->cursor * pDecoder->outputChannels,
               (size_t)(n * pDecoder->outputChannels * sizeof(float)));
    }
    pDecoder->cursor += n;
    if (pFramesRead)
        *pFramesRead = n;
    return MA_SUCCESS;
}

// The position just after the last frame is allowed, and a read there reports MA_AT_END. Anything
// beyond is refused, whereas ma_sound_seek_to_pcm_frame clamps it.
ma_result ma_decoder_seek_to_pcm_frame(ma_decoder* pDecoder, ma_uint64 frameIndex)
{
    if (!pDecoder || !pDecoder->pFrames)
        return MA_INVALID_ARGS;
    if (frameIndex > pDecoder->frameCount)
        return MA_INVALID_ARGS;
    pDecoder->cursor = frameIndex;
    return MA_SUCCESS;
}

ma_result ma_decoder_get_cursor_in_pcm_frames(ma_decoder* pDecoder, ma_uint64* pCursor)
{
    if (!pCursor)
        return MA_INVALID_ARGS;
    *pCursor = 0;
    if (!pDecoder)
        return MA_INVALID_ARGS;
    *pCursor = pDecoder->cursor;
    return MA_SUCCESS;
}

// ---------------------------------------------------------------------------
// Context and device listing
// ---------------------------------------------------------------------------
ma_context_config ma_context_config_init(void) { return ma_context_config{}; }

ma_result ma_context_init(const ma_backend backends[], ma_uint32 backendCount, const ma_context_config* pConfig,
                          ma_context* pContext)
{
    (void)backends;
    (void)backendCount;
    if (!pContext)
        return MA_INVALID_ARGS;
    *pContext = ma_context{};
    if (!AudioSubsystemUp())
        return MA_NO_BACKEND;
    pContext->sdlAudio = true;
    pContext->pUserData = pConfig ? pConfig->pUserData : nullptr;
    // Fills the device lists right away. It has to follow the sdlAudio assignment, because the
    // call refuses a context without that flag.
    ma_context_get_devices(pContext, nullptr, nullptr, nullptr, nullptr);
    return MA_SUCCESS;
}

ma_result ma_context_uninit(ma_context* pContext)
{
    if (!pContext)
        return MA_INVALID_ARGS;
    // The flag keeps a context that was never set up, or is already closed, from giving back a
    // count it does not hold.
    if (pContext->sdlAudio)
        AudioSubsystemDown();
    *pContext = ma_context{};
    return MA_SUCCESS;
}

// Fills infos and returns how many entries were written. SDL opens a device by its name, so the
// name also serves as the id that ma_device_init later passes to SDL.
static ma_uint32 ListDevices(int capture, ma_device_info* infos)
{
    char* defaultName = nullptr;
    SDL_AudioSpec spec;
    // SDL allocates the name, hence the SDL_free at the end. If the query fails, no device is
    // marked as the default.
    if (SDL_GetDefaultAudioInfo(&defaultName, &spec, capture) != 0)
        defaultName = nullptr;

    int n = SDL_GetNumAudioDevices(capture);
    ma_uint32 count = 0;
    for (int i = 0; i < n && count < MA_CONTEXT_MAX_DEVICES; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, capture);
        if (!name)
            continue;
        // count moves on only for devices that have a name, so skipped ones leave no gaps.
        ma_device_info& info = infos[count++];
        info = ma_device_info{};
        snprintf(info.name, sizeof info.name, "%s", name);
        snprintf(info.id.sdl, sizeof info.id.sdl, "%s", name);
        info.isDefault = defaultName && strcmp(defaultName, name) == 0;
    }
    SDL_free(defaultName);
    return count;
}

// Lists the devices afresh on each call. The returned pointers lead into pContext itself, so the
// next call rewrites what they show and ma_context_uninit clears it. The outputs are zeroed first,
// so a failed call leaves no stale lists behind.
ma_result ma_context_get_devices(ma_context* pContext, ma_device_info** ppPlaybackDeviceInfos,
                                 ma_uint32* pPlaybackDeviceCount, ma_device_info** ppCaptureDeviceInfos,
                                 ma_uint32* pCaptureDeviceCount)
{
    if (ppPlaybackDeviceInfos)
        *ppPlaybackDeviceInfos = nullptr;
    if (pPlaybackDeviceCount)
        *pPlaybackDeviceCount = 0;
    if (ppCaptureDeviceInfos)
        *ppCaptureDeviceInfos = nullptr;
    if (pCaptureDeviceCount)
        *pCaptureDeviceCount = 0;
    if (!pContext || !pContext->sdlAudio)
        return MA_INVALID_OPERATION;

    pContext->playbackCount = ListDevices(0, pContext->playbackInfos);
    pContext->captureCount = ListDevices(1, pContext->captureInfos);
    if (ppPlaybackDeviceInfos)
        *ppPlaybackDeviceInfos = pContext->playbackInfos;
    if (pPlaybackDeviceCount)
        *pPlaybackDeviceCount = pContext->playbackCount;
    if (ppCaptureDeviceInfos)
        *ppCaptureDeviceInfos = pContext->captureInfos;
    if (pCaptureDeviceCount)
        *pCaptureDeviceCount = pContext->captureCount;
    return MA_SUCCESS;
}

// ---------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------
ma_device_config ma_device_config_init(ma_device_type deviceType)
{
    // Zero fields stand for the defaults that ma_device_init fills in; dataCallback has no default
    // and must be set.
    ma_device_config config{};
    config.deviceType = deviceType;
    return config;
}

// SDL's audio thread: hands the buffer to the data callback.
static void DeviceSdlCallback(void* userdata, Uint8* stream, int len)
{
    ma_device* device = (ma_device*)userdata;
    // len is in bytes: 4096 bytes of stereo float, at 8 bytes a frame, are 512 frames.
    ma_uint32 frames = device->bytesPerFrame ? (ma_uint32)len / device->bytesPerFrame : 0;
    if (device->type == ma_device_type_capture) {
        device->onData(device, nullptr, stream, frames);
    } else {
        // The buffer starts out silent, so frames the callback leaves unwritten are not heard as
        // noise.
        memset(stream, device->silence, (size_t)len);
        device->onData(device, stream, nullptr, frames);
    }
}

// SDL keeps pDevice as the callback's argument, so the struct must stay at the same address until
// ma_device_uninit. The device is opened paused and plays or records after ma_device_start.
ma_result ma_device_init(ma_context* pContext, const ma_device_config* pConfig, ma_device* pDevice)
{
    (void)pContext;
    if (!pDevice)
        return MA_INVALID_ARGS;
    *pDevice = ma_device{};
    if (!pConfig || !pConfig->dataCallback)
        return MA_INVALID_ARGS;
    bool capture = pConfig->deviceType == ma_device_type_capture;
    if (!capture && pConfig->deviceType != ma_device_type_playback)
        return MA_DEVICE_TYPE_NOT_SUPPORTED;

    const auto& side = capture ? pConfig->capture : pConfig->playback;
    ma_format format = side.format == ma_format_unknown ? ma_format_f32 : side.format;
    SDL_AudioFormat sdlFormat = SdlFormat(format);
    if (!sdlFormat)
        return MA_FORMAT_NOT_SUPPORTED;
    // Zero fields fall back to stereo, 44100 Hz and 512 frames, which is about 11.6 ms per
    // callback.
    ma_uint32 channels = side.channels ? side.channels : 2;
    if (channels > 8)
        return MA_INVALID_ARGS;
    ma_uint32 rate = pConfig->sampleRate ? pConfig->sampleRate : 44100;
    ma_uint32 period = pConfig->periodSizeInFrames ? pConfig->periodSizeInFrames : 512;
    // SDL takes the buffer size as a 16-bit number, and 32768 is the largest power of two that
    // fits.
    if (period > 32768)
        period = 32768;

    pDevice->type = pConfig->deviceType;
    pDevice->sampleRate = rate;
    pDevice->pUserData = pConfig->pUserData;
    pDevice->onData = pConfig->dataCallback;
    if (capture) {
        pDevice->capture.format = format;
        pDevice->capture.channels = channels;
    } else {
        pDevice->playback.format = format;
        pDevice->playback.channels = channels;
    }
    pDevice->bytesPerFrame = BytesPerSample(format) * channels;

    if (!AudioSubsystemUp()) {
        *pDevice = ma_device{};
        return MA_NO_BACKEND;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = (int)rate;
    want.format = sdlFormat;
    want.channels = (Uint8)channels;
    want.samples = (Uint16)period;
    want.callback = DeviceSdlCallback;
    want.userdata = pDevice;
    // A null name makes SDL open the system's default device.
    const char* name = side.pDeviceID && side.pDeviceID->sdl[0] ? side.pDeviceID->sdl : nullptr;
    // The final 0 allows no deviation from want, so SDL converts where the hardware differs, and
    // the rate, format and channels stored above hold for the callback.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, capture ? 1 : 0, &want, &have, 0);
    if (id == 0) {
        AudioSubsystemDown();
        *pDevice = ma_device{};
        return MA_FAILED_TO_OPEN_BACKEND_DEVICE;
    }
    // The callback reads silence, which is known only now. It cannot have run yet, because SDL
    // opens devices paused.
    pDevice->silence = have.silence;
    pDevice->sdlDevice = id;
    return MA_SUCCESS;
}

void ma_device_uninit(ma_device* pDevice)
{
    if (!pDevice)
        return;
    // sdlDevice is set only when ma_device_init has succeeded, so this gives back exactly the
    // count taken there. Closing waits for the audio thread, so do not call this from the data
    // callback.
    if (pDevice->sdlDevice) {
        SDL_CloseAudioDevice(pDevice->sdlDevice); // joins the audio thread
        AudioSubsystemDown();
    }
    *pDevice = ma_device{};
}

ma_result ma_device_start(ma_device* pDevice)
{
    if (!pDevice)
        return MA_INVALID_ARGS;
    if (!pDevice->sdlDevice)
        return MA_DEVICE_NOT_INITIALIZED;
    SDL_PauseAudioDevice(pDevice->sdlDevice, 0);
    pDevice->started = true;
    return MA_SUCCESS;
}

ma_result ma_device_stop(ma_device* pDevice)
{
    if (!pDevice)
        return MA_INVALID_ARGS;
    if (!pDevice->sdlDevice)
        return MA_DEVICE_NOT_INITIALIZED;
    // Pausing takes the device lock, which the audio thread holds while the
    // callback runs: once this returns the callback is idle.
    SDL_PauseAudioDevice(pDevice->sdlDevice, 1);
    pDevice->started = false;
    return MA_SUCCESS;
}

ma_bool32 ma_device_is_started(const ma_device* pDevice)
{
    // Tells which of start and stop was called last; the hardware itself is not asked.
    return pDevice && pDevice->sdlDevice && pDevice->started ? MA_TRUE : MA_FALSE;
}

// ---------------------------------------------------------------------------
// Engine
// ---------------------------------------------------------------------------
ma_engine_config ma_engine_config_init(void) { return ma_engine_config{}; }

// Serialises attach/detach/start/stop/seek with the mixing thread.
static void EngineLock(ma_engine* engine)
{
    // An engine without a device has no mixing thread, so there is nothing to lock.
    if (engine && engine->sdlDevice)
        SDL_LockAudioDevice(engine->sdlDevice);
}

static void EngineUnlock(ma_engine* engine)
{
    if (engine && engine->sdlDevice)
        SDL_UnlockAudioDevice(engine->sdlDevice);
}

// Adds one sound's next frames into out (engine channels).
static void MixSound(ma_sound* sound, float* out, ma_uint64 frames)
{
    // A stopped sound is skipped with its cursor untouched, which lets ma_sound_start resume where
    // it left off.
    if (!AtomicLoad(sound->playing))
        return;
    // Read once per block, so a change made during the mix is heard from the next block on.
    const float volume = AtomicLoad(sound->volume);
    const bool looping = AtomicLoad(sound->looping) != 0;
    const ma_uint32 ch = sound->channels;
    const ma_uint64 length = sound->frameCount;
    ma_uint64 cursor = std::min(AtomicLoad(sound->cursor), length);
    ma_uint64 done = 0;
    while (done < frames) {
        // A looping sound of length 0 would never leave this loop; DecodeFile rules that out by
        // refusing an empty result.
        if (cursor >= length) {
            if (!looping)
                break;
            cursor = 0;
        }
        // Copies up to the end of the block or of the sound, whichever is nearer. A looping sound
        // of 1000 frames at cursor 900 fills a block of 256 with 100 frames, wraps, adds 156 and
        // stops at cursor 156.
        ma_uint64 n = std::min(frames - done, length - cursor);
        const float* src = sound->pFrames + cursor * ch;
        float* dst = out + done * ch;
        // Adds to what earlier sounds left in the buffer. Samples match one to one because the
        // sound was decoded at the engine's rate and channel count.
        for (ma_uint64 i = 0; i < n * ch; ++i)
            dst[i] += src[i] * volume;
        cursor += n;
        done += n;
    }
    // Also catches a sound that ends exactly with the block, so its end is reported now and not
    // one block later.
    if (cursor >= length) {
        if (looping) {
            cursor = 0;
        } else {
            // atEnd is stored before playing is cleared, so a thread that sees the sound stopped
            // by the mixer also sees that it reached its end.
            AtomicStore(sound->atEnd, (ma_uint32)1);
            AtomicStore(sound->playing, (ma_uint32)0);
        }
    }
    // Stored once per block, so other threads see the position move in steps of up to a whole
    // block.
    AtomicStore(sound->cursor, cursor);
}

static void EngineMix(ma_engine* engine, float* out, ma_uint64 frames)
{
    // MixSound adds to the buffer, so it must start at zero; with no sounds playing this is the
    // silence that is heard.
    memset(out, 0, (size_t)(frames * engine->channels * sizeof(float)));
    for (ma_uint32 i = 0; i < engine->soundCount; ++i)
        MixSound(engine->sounds[i], out, frames);
}

// SDL's audio thread (SDL holds the device lock around this call).
static void EngineSdlCallback(void* userdata, Uint8* stream, int len)
{
    ma_engine* engine = (ma_engine*)userdata;
    ma_uint64 frames = (ma_uint64)len / (engine->channels * sizeof(float));
    EngineMix(engine, (float*)stream, frames);
}

// SDL and the attached sounds keep pEngine's address, so the struct must not move until
// ma_engine_uninit. Playback starts here, with silence until a sound is started.
ma_result ma_engine_init(const ma_engine_config* pConfig, ma_engine* pEngine)
{
    if (!pEngine)
        return MA_INVALID_ARGS;
    *pEngine = ma_engine{};
    ma_engine_config config = pConfig ? *pConfig : ma_engine_config_init();
    if (config.channels > 2)
        return MA_INVALID_ARGS;
    pEngine->channels = config.channels ? config.channels : 2;
    pEngine->sampleRate = config.sampleRate ? config.sampleRate : 44100;
    // Without a device nothing pulls audio by itself; the caller mixes through
    // ma_engine_read_pcm_frames.
    if (config.noDevice) {
        pEngine->ready = true;
        return MA_SUCCESS;
    }

    if (!AudioSubsystemUp()) {
        *pEngine = ma_engine{};
        return MA_NO_BACKEND;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = (int)pEngine->sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = (Uint8)pEngine->channels;
    want.samples = (Uint16)std::min<ma_uint32>(config.periodSizeInFrames ? config.periodSizeInFrames : 1024, 32768);
    want.callback = EngineSdlCallback;
    want.userdata = pEngine;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        AudioSubsystemDown();
        *pEngine = ma_engine{};
        return MA_FAILED_TO_OPEN_BACKEND_DEVICE;
    }
    pEngine->sdlAudio = true;
    pEngine->sdlDevice = id;
    pEngine->ready = true;
    // Comes last, because from here on the audio thread may use the engine.
    SDL_PauseAudioDevice(id, 0);
    return MA_SUCCESS;
}

void ma_engine_uninit(ma_engine* pEngine)
{
    if (!pEngine)
        return;
    // Closed before the sounds are detached, so no mix can still be walking through the list.
    if (pEngine->sdlDevice)
        SDL_CloseAudioDevice(pEngine->sdlDevice); // joins the audio thread
    if (pEngine->sdlAudio)
        AudioSubsystemDown();
    for (ma_uint32 i = 0; i < pEngine->soundCount; ++i) {
        // The sounds keep their samples and can still report their length. Without an engine,
        // starting, stopping or seeking them returns MA_INVALID_OPERATION, and ma_sound_uninit
        // just frees the memory.
        AtomicStore(pEngine->sounds[i]->playing, (ma_uint32)0);
        pEngine->sounds[i]->pEngine = nullptr;
    }
    *pEngine = ma_engine{};
}

ma_uint32 ma_engine_get_channels(const ma_engine* pEngine) { return pEngine ? pEngine->channels : 0; }

ma_uint32 ma_engine_get_sample_rate(const ma_engine* pEngine) { return pEngine ? pEngine->sampleRate : 0; }

ma_result ma_engine_read_pcm_frames(ma_engine* pEngine, void* pFramesOut, ma_uint64 frameCount, ma_uint64* pFramesRead)
{
    if (pFramesRead)
        *pFramesRead = 0;
    if (!pEngine || !pEngine->ready || !pFramesOut)
        return MA_INVALID_ARGS;
    if (pEngine->sdlDevice)
        return MA_INVALID_OPERATION; // the device reads it
    // Advances the cursors of the playing sounds just as a device would. The buffer must hold
    // frameCount * channels floats.
    EngineMix(pEngine, (float*)pFramesOut, frameCount);
    if (pFramesRead)
        *pFramesRead = frameCount;
    return MA_SUCCESS;
}

// ---------------------------------------------------------------------------
// Sounds
// ---------------------------------------------------------------------------
ma_result ma_sound_init_from_file(ma_engine* pEngine, const char* pFilePath, ma_uint32 flags, ma_sound_group* pGroup,
                                  ma_fence* pDoneFence, ma_sound* pSound)
{
    if (!pSound)
        return MA_INVALID_ARGS;
    *pSound = ma_sound{};
    // Groups and fences are not supported, and passing one is refused rather than ignored.
    if (!pEngine || !pEngine->ready || pGroup || pDoneFence)
        return MA_INVALID_ARGS;
    // Tested before decoding, so a full engine does not cost the time of reading the file.
    if (pEngine->soundCount >= MA_ENGINE_MAX_SOUNDS)
        return MA_INVALID_OPERATION;

    ma_sound sound{};
    ma_uint32 channels = 0, rate = 0;
    // Asks for the engine's own channels and rate, so the mixer needs no conversion. It runs
    // without the lock, so other sounds play on while the file loads.
    ma_result result = DecodeFile(pFilePath, pEngine->channels, pEngine->sampleRate, &sound.pFrames, &sound.frameCount,
                                  &channels, &rate);
    if (result != MA_SUCCESS)
        return result;
    sound.pEngine = pEngine;
    sound.channels = channels;
    sound.sampleRate = rate;
    sound.volume = 1.0f;
    sound.looping = (flags & MA_SOUND_FLAG_LOOPING) ? 1 : 0;
    *pSound = sound; // complete before the mixer can see it

    EngineLock(pEngine);
    // The engine stores the address and not a copy, so pSound must stay in place until
    // ma_sound_uninit. The sound is silent until ma_sound_start sets playing.
    pEngine->sounds[pEngine->soundCount++] = pSound;
    EngineUnlock(pEngine);
    return MA_SUCCESS;
}

void ma_sound_uninit(ma_sound* pSound)
{
    if (!pSound)
        return;
    ma_engine* engine = pSound->pEngine;
    if (engine) {
        EngineLock(engine);
        for (ma_uint32 i = 0; i < engine->soundCount; ++i) {
            if (engine->sounds[i] == pSound) {
                // The last entry fills the gap, as order does not matter to a sum: removing A from
                // A, B, C leaves C, B. If the removed sound is itself the last one, its slot is
                // simply cleared.
                engine->sounds[i] = engine->sounds[--engine->soundCount];
                engine->sounds[engine->soundCount] = nullptr;
                break;
            }
        }
        EngineUnlock(engine);
    }
    // Freed after the sound has left the list, so the mixer can no longer read these samples.
    free(pSound->pFrames);
    *pSound = ma_sound{};
}

ma_result ma_sound_start(ma_sound* pSound)
{
    if (!pSound || !pSound->pEngine)
        return MA_INVALID_OPERATION;
    // MixSound writes its cursor at the end of a block. Without the lock, a block in progress
    // could overwrite the reset to 0 below.
    EngineLock(pSound->pEngine);
    // Only a sound that has played out starts again from the beginning; one that was stopped goes
    // on from its cursor.
    if (AtomicLoad(pSound->atEnd)) {
        AtomicStore(pSound->cursor, (ma_uint64)0);
        AtomicStore(pSound->atEnd, (ma_uint32)0);
    }
    AtomicStore(pSound->playing, (ma_uint32)1);
    EngineUnlock(pSound->pEngine);
    return MA_SUCCESS;
}

ma_result ma_sound_stop(ma_sound* pSound)
{
    if (!pSound || !pSound->pEngine)
        return MA_INVALID_OPERATION;
    // Waits for a mix in progress, so once this returns the sound adds nothing more to the output.
    EngineLock(pSound->pEngine);
    AtomicStore(pSound->playing, (ma_uint32)0);
    EngineUnlock(pSound->pEngine);
    return MA_SUCCESS;
}

ma_result ma_sound_seek_to_pcm_frame(ma_sound* pSound, ma_uint64 frameIndex)
{
    if (!pSound || !pSound->pEngine)
        return MA_INVALID_OPERATION;
    EngineLock(pSound->pEngine);
    // A position past the end becomes the end, where a playing sound without looping finishes in
    // its next block.
    AtomicStore(pSound->cursor, std::min(frameIndex, pSound->frameCount));
    // Cleared so that ma_sound_start keeps the new position instead of going back to 0.
    AtomicStore(pSound->atEnd, (ma_uint32)0);
    EngineUnlock(pSound->pEngine);
    return MA_SUCCESS;
}

// Reads the cursor without the lock. It counts frames already mixed, which can be slightly ahead
// of what is heard.
ma_result ma_sound_get_cursor_in_pcm_frames(ma_sound* pSound, ma_uint64* pCursor)
{
    if (!pCursor)
        return MA_INVALID_ARGS;
    *pCursor = 0;
    if (!pSound || !pSound->pFrames)
        return MA_INVALID_OPERATION;
    *pCursor = AtomicLoad(pSound->cursor);
    return MA_SUCCESS;
}

ma_result ma_sound_get_cursor_in_seconds(ma_sound* pSound, float* pCursor)
{
    if (!pCursor)
        return MA_INVALID_ARGS;
    *pCursor = 0;
    // The division is done in double because a float holds whole numbers exactly only up to
    // 16777216, about 380 seconds of frames at 44100 Hz.
    ma_uint64 frames = 0;
    ma_result result = ma_sound_get_cursor_in_pcm_frames(pSound, &frames);
    if (result != MA_SUCCESS)
        return result;
    *pCursor = (float)((double)frames / (double)pSound->sampleRate);
    return MA_SUCCESS;
}

// Needs just the decoded samples, so it still works after the engine has been closed.
ma_result ma_sound_get_length_in_pcm_frames(ma_sound* pSound, ma_uint64* pLength)
{
    if (!pLength)
        return MA_INVALID_ARGS;
    *pLength = 0;
    if (!pSound || !pSound->pFrames)
        return MA_INVALID_OPERATION;
    *pLength = pSound->frameCount;
    return MA_SUCCESS;
}

ma_result ma_sound_get_length_in_seconds(ma_sound* pSound, float* pLength)
{
    if (!pLength)
        return MA_INVALID_ARGS;
    *pLength = 0;
    if (!pSound || !pSound->pFrames)
        return MA_INVALID_OPERATION;
    *pLength = (float)((double)pSound->frameCount / (double)pSound->sampleRate);
    return MA_SUCCESS;
}

// A single atomic store, so no lock is needed. The value is used as it is given, with 1 as the
// file's own level.
void ma_sound_set_volume(ma_sound* pSound, float volume)
{
    if (pSound)
        AtomicStore(pSound->volume, volume);
}

float ma_sound_get_volume(const ma_sound* pSound) { return pSound ? AtomicLoad(pSound->volume) : 0.0f; }

// Can be changed during playback: once cleared, the sound plays on to its end and stops there.
void ma_sound_set_looping(ma_sound* pSound, ma_bool32 isLooping)
{
    if (pSound)
        AtomicStore(pSound->looping, (ma_uint32)(isLooping ? 1 : 0));
}

ma_bool32 ma_sound_is_looping(const ma_sound* pSound)
{
    return pSound && AtomicLoad(pSound->looping) ? MA_TRUE : MA_FALSE;
}

ma_bool32 ma_sound_is_playing(const ma_sound* pSound)
{
    return pSound && AtomicLoad(pSound->playing) ? MA_TRUE : MA_FALSE;
}

// Set by the mixer when a sound without looping runs out, and cleared by starting or seeking it.
ma_bool32 ma_sound_at_end(const ma_sound* pSound) { return pSound && AtomicLoad(pSound->atEnd) ? MA_TRUE : MA_FALSE; }

// The data source is the sound itself under another type, so it is valid as long as the sound is.
// The two functions below cast it back and must be given a pointer from here.
ma_data_source* ma_sound_get_data_source(const ma_sound* pSound)
{
    return pSound && pSound->pFrames ? (ma_data_source*)pSound : nullptr;
}

// A null source ends as MA_INVALID_OPERATION with a length of 0, through the checks of the sound
// function.
ma_result ma_data_source_get_length_in_pcm_frames(ma_data_source* pDataSource, ma_uint64* pLength)
{
    return ma_sound_get_length_in_pcm_frames((ma_sound*)pDataSource, pLength);
}

ma_result ma_data_source_get_length_in_seconds(ma_data_source* pDataSource, float* pLength)
{
    return ma_sound_get_length_in_seconds((ma_sound*)pDataSource, pLength);
}
