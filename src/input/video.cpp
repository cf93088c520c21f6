// Video layers: the system, opening and closing slots, layer moves, the
// transport operations and the queries. The decode thread is in
// video_decode.cpp, the frame upload in video_upload.cpp and the sound
// mixer in video_mixer.cpp.
#include "input/video.h"

#include <GL/glew.h>
#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "compat/audio/ff_input.h"
#include "core/log.h"
#include "core/media_budget.h"
#include "core/toast.h"
#include "input/video_internal.h"
#include "platform/gl_storage.h"
#include "platform/image_probe.h"
#include "platform/platform.h"
#include "state/layer_state.h"
#include "state/ubo.h"

VideoDecoder g_videoDecoders[VIDEO_SLOTS];
bool g_videoSystemInit = false;
unsigned int g_videoAudioDev = 0;
bool g_videoAudioReady = false;

VideoDecoder::~VideoDecoder()
{
    running = false;
    cond.notify_all();
    if (thread.joinable())
        thread.join();
}

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

bool videoMakeResampler(SwrContext** swr, const AVChannelLayout* in, int sampleFormat, int sampleRate, bool* created)
{
    swr_free(swr);
    *created = false;
    AVChannelLayout inLayout{};
    if (!in || in->nb_channels <= 0)
        av_channel_layout_default(&inLayout, 2);
    else if (in->order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, in->nb_channels);
    else
        av_channel_layout_copy(&inLayout, in);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, 2);
    int rc = swr_alloc_set_opts2(swr, &outLayout, AV_SAMPLE_FMT_FLT, VIDEO_AUDIO_RATE, &inLayout,
                                 (AVSampleFormat)sampleFormat, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !*swr || sampleRate <= 0) {
        swr_free(swr);
        return false;
    }
    *created = true;
    if (swr_init(*swr) < 0) {
        swr_free(swr);
        return false;
    }
    return true;
}

void videoNap(VideoDecoder& d, int ms)
{
    std::unique_lock<std::mutex> lock(d.mutex);
    d.cond.wait_for(lock, std::chrono::milliseconds(ms));
}

bool videoStartThread(int slot)
{
    VideoDecoder& d = g_videoDecoders[slot];
    d.running = true;
    d.threadActive = true;
    d.resting = false;
    try {
        d.thread = std::thread(videoDecodeThreadFunc, slot);
        platformExitGuard(
            [] {
                for (const VideoDecoder& v : g_videoDecoders)
                    if (v.thread.joinable())
                        return true;
                return false;
            },
            "Video");
    } catch (const std::system_error& e) {
        logError(LOG_CH_VIDEO, "[Video:%d] Failed to start the decode thread: %s\n", slot, e.what());
        d.running = false;
        d.threadActive = false;
        return false;
    }
    return true;
}

void videoStopThread(VideoDecoder& d)
{
    d.running = false;
    videoWake(d);
    if (d.thread.joinable())
        d.thread.join();
}

void videoAudioBarrier()
{
    if (g_videoAudioDev) {
        SDL_LockAudioDevice(g_videoAudioDev);
        SDL_UnlockAudioDevice(g_videoAudioDev);
    }
}

// Everything but the synchronisation objects back to a closed slot's values.
static void resetSlot(VideoDecoder& d)
{
    d.formatCtx = nullptr;
    d.videoCodecCtx = nullptr;
    d.swsCtx = nullptr;
    d.videoStreamIndex = -1;
    d.path[0] = '\0';
    d.srcWidth = d.srcHeight = 0;
    d.width = 0;
    d.height = 0;
    d.codecSlot = nullptr;
    d.duration = d.fps = 0.0;
    d.totalFrames = 0;
    d.startTime = 0.0;
    for (VideoFrame& f : d.frames) {
        f.pixels = nullptr;
        f.width = f.height = 0;
        f.pts = 0.0;
        f.ready = false;
    }
    d.writeIndex = 0;
    d.readIndex = 0;
    d.running = d.threadActive = d.seekRequest = d.clockResetPending = false;
    d.seekTarget = 0.0;
    d.clockResetValue = 0.0;
    d.decodeTarget = -1.0;
    d.playing = false;
    d.speed = 1.0f;
    d.loopMode = 0;
    d.inPoint = 0.0f;
    d.outPoint = 0.0f;
    d.texture = 0;
    d.pbo[0] = d.pbo[1] = 0;
    d.pboBytes[0] = d.pboBytes[1] = 0;
    memset(d.pboSize, 0, sizeof d.pboSize);
    d.pboIndex = 0;
    d.texWidth = d.texHeight = 0;
    d.hasFrame = false;
    d.position = 0.0;
    d.lastTicks = 0.0;
    d.clock = 0.0;
    d.open = false;
    d.luminance = 0.0f;
    d.audioStreamIndex = -1;
    d.audioCodecCtx = nullptr;
    d.swrCtx = nullptr;
    d.hasAudio = false;
    d.audioRing = nullptr;
    d.audioWritePos = 0;
    d.audioReadPos = 0;
    d.volume = 0.8f;
    d.audioFrac = 0.0;
    d.endReached = false;
    d.readFailed = false;
    d.failReported = false;
    d.pendingPicture = nullptr;
    d.pendingTime = d.nextTime = 0.0;
    d.opening = false;
    d.openFailed = false;
    d.overBudget = false;
    d.openTaken = false;
    d.codecPictures = VIDEO_CODEC_PICTURES;
    d.onOpenFailed = nullptr;
    d.storage[0] = d.storage[1] = d.storage[2] = 0;
}

// ---------------------------------------------------------------------------
// System
// ---------------------------------------------------------------------------

float videoLayerAspect(int i)
{
    const VideoDecoder& d = g_videoDecoders[i];
    if (d.opening.load(std::memory_order_acquire))
        return -1.0f;
    return d.height > 0 ? (float)d.width / (float)d.height : -1.0f;
}

void videoSystemInit()
{
    if (g_videoSystemInit)
        return;
    for (int i = 0; i < VIDEO_SLOTS; i++) {
        VideoDecoder& d = g_videoDecoders[i];
        if (d.open || d.threadActive || d.thread.joinable())
            videoClose(i);
        resetSlot(d);
    }
    if (!g_videoAudioReady) {
        SDL_AudioSpec want{}, have{};
        want.freq = VIDEO_AUDIO_RATE;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = videoAudioCallback;
        SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (dev == 0) {
            logError(LOG_CH_VIDEO, "[Video Audio] Failed to open SDL audio device: %s\n", SDL_GetError());
        } else {
            logInfo(LOG_CH_VIDEO, "[Video Audio] Opened SDL audio: %dHz, %dch, %d samples/buf\n", have.freq,
                    (int)have.channels, (int)have.samples);
            SDL_PauseAudioDevice(dev, 0);
            g_videoAudioDev = dev;
            g_videoAudioReady = true;
        }
    }
    g_videoSystemInit = true;
    logInfo(LOG_CH_VIDEO, "[Video] System initialized\n");
}

void videoSystemShutdown()
{
    if (!g_videoSystemInit)
        return;
    for (int i = 0; i < VIDEO_SLOTS; i++)
        videoClose(i);
    if (g_videoAudioDev) {
        SDL_CloseAudioDevice(g_videoAudioDev);
        g_videoAudioDev = 0;
    }
    g_videoAudioReady = false;
    g_videoSystemInit = false;
    logInfo(LOG_CH_VIDEO, "[Video] System shutdown\n");
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

// The optional sound stream; every failure only leaves the layer silent.
static void openSound(int slot, VideoDecoder& d)
{
    AVFormatContext* fmt = d.formatCtx;
    int index = -1;
    for (unsigned k = 0; k < fmt->nb_streams; k++)
        if (fmt->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            index = (int)k;
            break;
        }
    if (index < 0) {
        logInfo(LOG_CH_VIDEO, "[Video:%d] No audio stream (video-only playback)\n", slot);
        return;
    }
    AVCodecParameters* par = fmt->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        logError(LOG_CH_VIDEO, "[Video:%d] No decoder for audio codec %d\n", slot, (int)par->codec_id);
    } else {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        bool opened = ctx && avcodec_parameters_to_context(ctx, par) >= 0;
        if (opened) {
            ctx->pkt_timebase = fmt->streams[index]->time_base;
            opened = avcodec_open2(ctx, codec, nullptr) >= 0;
        }
        bool created = false;
        if (!opened) {
            logError(LOG_CH_VIDEO, "[Video:%d] Failed to open audio codec\n", slot);
        } else if (!videoMakeResampler(&d.swrCtx, &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate, &created)) {
            if (!created)
                logError(LOG_CH_VIDEO, "[Video:%d] Failed to create SwrContext (new API)\n", slot);
            logError(LOG_CH_VIDEO, "[Video:%d] Failed to init SwrContext\n", slot);
        } else {
            if (!d.audioRing)
                d.audioRing = static_cast<float*>(calloc(VIDEO_AUDIO_RING_FLOATS, sizeof(float)));
            if (!d.audioRing) {
                logError(LOG_CH_VIDEO, "[Video:%d] Out of memory for the sound ring\n", slot);
                swr_free(&d.swrCtx);
            } else {
                d.audioStreamIndex = index;
                d.audioCodecCtx = ctx;
                ctx = nullptr;
                d.audioWritePos = 0;
                d.audioReadPos = 0;
                d.audioFrac = 0.0;
                d.hasAudio = true;
                logInfo(LOG_CH_VIDEO, "[Video:%d] Audio stream: ch=%d, rate=%d, fmt=%d -> stereo float32 44100\n", slot,
                        d.audioCodecCtx->ch_layout.nb_channels, d.audioCodecCtx->sample_rate,
                        (int)d.audioCodecCtx->sample_fmt);
            }
        }
        avcodec_free_context(&ctx);
    }
    if (!d.hasAudio)
        logInfo(LOG_CH_VIDEO, "[Video:%d] No audio stream (video-only playback)\n", slot);
}

// Frees what opening the file made (no GL, no layer record): any thread
// that owns the slot's file (the decode thread while it opens, the main
// thread with the decode thread stopped).
static void releaseFile(VideoDecoder& d)
{
    // The sound callback lets go of the ring before it is freed.
    if (d.hasAudio) {
        d.hasAudio = false;
        videoAudioBarrier();
    }
    sws_freeContext(d.swsCtx);
    d.swsCtx = nullptr;
    avcodec_free_context(&d.videoCodecCtx); // (its threads end with it)
    delete d.codecSlot;
    d.codecSlot = nullptr;
    swr_free(&d.swrCtx);
    avcodec_free_context(&d.audioCodecCtx);
    free(d.audioRing);
    d.audioRing = nullptr;
    d.audioStreamIndex = -1;
    d.videoStreamIndex = -1;
    ffCloseLocalInput(&d.formatCtx);
    av_frame_free(&d.pendingPicture);
    d.nextTime = 0.0;
    for (VideoFrame& f : d.frames) {
        free(f.pixels);
        f.pixels = nullptr;
        f.ready = false;
    }
    d.srcWidth = d.srcHeight = 0;
    d.width = 0;
    d.height = 0;
    d.duration = d.fps = 0.0;
    d.totalFrames = 0;
}

// Releases everything an open made (the decode thread already stopped);
// the slot ends closed.
static void releaseSlot(int slot)
{
    VideoDecoder& d = g_videoDecoders[slot];
    d.open = false;
    videoAudioBarrier();
    releaseFile(d);
    for (unsigned& ticket : d.storage) {
        glStorageCancel(ticket);
        ticket = 0;
    }
    videoDestroyGLResources(&d);
    mediaBudgetSet(mediaClipOwner(slot), 0);
    d.path[0] = '\0';
    d.playing = false;
    d.opening = false;
    d.openFailed = false;
    d.overBudget = false;
    d.openTaken = false;
    d.codecPictures = VIDEO_CODEC_PICTURES;
    d.onOpenFailed = nullptr;
    d.luminance = 0.0f;
    syncLayerToUBO(slot);
}

namespace {

// The decode thread's open stops early when the slot closes or moves.
int openInterrupted(void* slot) { return !g_videoDecoders[(intptr_t)slot].running.load(); }

// The output size (*width x *height) of a clip of srcWidth x srcHeight
// pictures in pixelFormat within the media budget, the budget's share
// taken: the largest of its output size and its halvings that fits beside
// the other media. False (logged, the slot marked refused) when none does;
// a smaller size is logged unless quiet. Any thread.
bool fitClip(int slot, VideoDecoder& d, int srcWidth, int srcHeight, int pixelFormat, bool quiet, int* width,
             int* height)
{
    int w = 0, h = 0;
    videoOutputSize(srcWidth, srcHeight, &w, &h);
    const int picture = av_image_get_buffer_size((AVPixelFormat)pixelFormat, srcWidth, srcHeight, 1);
    const long long codecPicture = picture > 0 ? picture : (long long)srcWidth * srcHeight * 4;
    long long costs[VIDEO_MAX_HALVINGS + 1];
    int sizes[VIDEO_MAX_HALVINGS + 1][2];
    for (int k = 0; k <= VIDEO_MAX_HALVINGS; k++) {
        videoReducedSize(w, h, k, &sizes[k][0], &sizes[k][1]);
        costs[k] = videoClipBytes(sizes[k][0], sizes[k][1], codecPicture, d.codecPictures);
    }
    long long left = 0;
    const int k = mediaBudgetFit(mediaClipOwner(slot), costs, VIDEO_MAX_HALVINGS + 1, &left);
    char budget[32];
    mediaBudgetText(budget, sizeof budget);
    if (k < 0) {
        // (the cost rounded up, what is left down: the two never read alike)
        logWarn(LOG_CH_VIDEO,
                "[Video:%d] Refused: the clip takes %lld KB even at %dx%d, more than the %s media budget leaves "
                "(%lld KB)\n",
                slot, (costs[VIDEO_MAX_HALVINGS] + 1023) / 1024, sizes[VIDEO_MAX_HALVINGS][0],
                sizes[VIDEO_MAX_HALVINGS][1], budget, left > 0 ? left / 1024 : 0);
        d.overBudget = true;
        return false;
    }
    if (k > 0 && !quiet)
        logWarn(LOG_CH_VIDEO,
                "[Video:%d] Decoded at %dx%d, not %dx%d: the scene's media would take more than the %s media "
                "budget\n",
                slot, sizes[k][0], sizes[k][1], w, h, budget);
    *width = sizes[k][0];
    *height = sizes[k][1];
    return true;
}

// Charges the clip for pictures of width x height in pixelFormat (its
// slot's lock held): at once when that is what it is charged for; a size
// that changed is charged again as an open of that size would be, and the
// output size follows. False when the media budget refused the clip.
bool chargePictures(int slot, VideoDecoder& d, int width, int height, int pixelFormat)
{
    if (d.overBudget)
        return false;
    if (width == d.srcWidth && height == d.srcHeight)
        return true;
    logInfo(LOG_CH_VIDEO, "[Video:%d] The stream's pictures are %dx%d now, not %dx%d\n", slot, width, height,
            d.srcWidth, d.srcHeight);
    int w = 0, h = 0;
    if (!fitClip(slot, d, width, height, pixelFormat, false, &w, &h))
        return false;
    d.srcWidth = width;
    d.srcHeight = height;
    d.width = w;
    d.height = h;
    return true;
}

// The decoder's request for a picture's memory, on one of its threads (one
// request at a time). A stream that changed size mid-way is charged again
// before the decoder makes any picture of the new size; a clip refused gets
// no picture, and the main thread closes it.
int clipGetBuffer(AVCodecContext* c, AVFrame* f, int flags)
{
    const std::atomic<int>* owner = static_cast<const std::atomic<int>*>(c->opaque);
    while (owner && c->width > 0 && c->height > 0) {
        // The slot the decoder is in, held still: a layer move changes it
        // under both slots' locks.
        const int slot = owner->load();
        if (!videoSlotValid(slot))
            break;
        VideoDecoder& d = g_videoDecoders[slot];
        std::lock_guard<std::mutex> lock(d.mutex);
        if (owner->load() != slot)
            continue;
        if (!chargePictures(slot, d, c->width, c->height, f->format >= 0 ? f->format : c->pix_fmt))
            return AVERROR(ENOMEM);
        break;
    }
    return avcodec_default_get_buffer2(c, f, flags);
}

// Streams a file may have for its stream information to be read with one
// decoder thread each (a file with more is read as FFmpeg chooses).
constexpr unsigned VIDEO_MAX_STREAMS_READ = 64;

// Files being opened at once, at most: reading a large clip's stream
// information decodes some of its pictures, which takes memory and time;
// a scene of many clips opens them a few at a time.
constexpr int VIDEO_OPENS_AT_ONCE = 2;
std::mutex s_openLock;
std::condition_variable s_openDone;
int s_opening = 0;

// Holds one of the places for the scope; acquired() is false when the
// slot's thread was stopped while it waited.
class OpenPlace {
public:
    explicit OpenPlace(const VideoDecoder& d)
    {
        std::unique_lock<std::mutex> lock(s_openLock);
        while (s_opening >= VIDEO_OPENS_AT_ONCE && d.running)
            s_openDone.wait_for(lock, std::chrono::milliseconds(10));
        if (d.running) {
            s_opening++;
            held = true;
        }
    }
    ~OpenPlace()
    {
        if (!held)
            return;
        {
            std::lock_guard<std::mutex> lock(s_openLock);
            s_opening--;
        }
        s_openDone.notify_one();
    }
    OpenPlace(const OpenPlace&) = delete;
    OpenPlace& operator=(const OpenPlace&) = delete;
    bool acquired() const { return held; }

private:
    bool held = false;
};

} // namespace

VideoOpenOutcome videoOpenFile(int slot)
{
    VideoDecoder& d = g_videoDecoders[slot];
    const char* path = d.path;
    auto fail = [&]() {
        const bool stopped = !d.running;
        releaseFile(d);
        mediaBudgetSet(mediaClipOwner(slot), 0);
        return stopped ? VIDEO_OPEN_STOPPED : VIDEO_OPEN_FAILED;
    };

    OpenPlace place(d);
    if (!place.acquired())
        return fail();
    FfOpenResult opened = ffOpenLocalInput(path, &d.formatCtx, FF_VIDEO_FORMATS);
    if (opened != FF_OPEN_OK) {
        logError(LOG_CH_VIDEO, "[Video:%d] Failed to open: %s\n", slot, path);
        logError(LOG_CH_VIDEO, "[Video:%d] %s\n", slot, ffOpenResultText(opened));
        return fail();
    }
    AVFormatContext* fmt = d.formatCtx;
    // A container that gives the picture size in its header is weighed
    // against the budget before anything is decoded.
    for (unsigned k = 0; k < fmt->nb_streams; k++) {
        const AVCodecParameters* par = fmt->streams[k]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        int w = 0, h = 0;
        if (par->width > 0 && par->height > 0 && imageSizeAllowed(par->width, par->height, 0, nullptr, 0) &&
            !fitClip(slot, d, par->width, par->height, par->format >= 0 ? par->format : AV_PIX_FMT_YUV420P, true, &w,
                     &h))
            return fail();
        break;
    }
    // Reading the stream information decodes pictures (a second for a large
    // clip): a close or a layer move meanwhile cuts it short. Its decoders
    // run on one thread each (by default a decoder of a large clip starts a
    // thread per core, each with pictures of its own).
    fmt->interrupt_callback.callback = openInterrupted;
    fmt->interrupt_callback.opaque = (void*)(intptr_t)slot;
    AVDictionary* streamOptions[VIDEO_MAX_STREAMS_READ] = {};
    const unsigned optionCount = fmt->nb_streams < VIDEO_MAX_STREAMS_READ ? fmt->nb_streams : 0;
    for (unsigned k = 0; k < optionCount; k++)
        av_dict_set(&streamOptions[k], "threads", "1", 0);
    const int found = avformat_find_stream_info(fmt, optionCount ? streamOptions : nullptr);
    for (unsigned k = 0; k < optionCount; k++)
        av_dict_free(&streamOptions[k]);
    fmt->interrupt_callback.callback = nullptr;
    if (!d.running)
        return fail();
    if (found < 0) {
        logError(LOG_CH_VIDEO, "[Video:%d] Failed to find stream info\n", slot);
        return fail();
    }

    // Picture stream and decoder.
    for (unsigned k = 0; k < fmt->nb_streams; k++)
        if (fmt->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            d.videoStreamIndex = (int)k;
            break;
        }
    if (d.videoStreamIndex < 0) {
        logError(LOG_CH_VIDEO, "[Video:%d] No video stream found\n", slot);
        return fail();
    }
    AVStream* stream = fmt->streams[d.videoStreamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        logError(LOG_CH_VIDEO, "[Video:%d] Unsupported codec: %d\n", slot, (int)stream->codecpar->codec_id);
        return fail();
    }
    // A clip's frames are pictures too: a stream that declares more pixels
    // than a picture may have is refused before a frame is decoded (a GIF of
    // a few bytes can declare a 16000 x 16000 screen, a gigabyte a frame),
    // and the decoder refuses a later frame that grows beyond them.
    char why[160];
    if (stream->codecpar->width > 0 && stream->codecpar->height > 0 &&
        !imageSizeAllowed(stream->codecpar->width, stream->codecpar->height, 0, why, sizeof why)) {
        logWarn(LOG_CH_VIDEO, "[Video:%d] Refused: %s\n", slot, why);
        return fail();
    }
    d.videoCodecCtx = avcodec_alloc_context3(codec);
    if (!d.videoCodecCtx || avcodec_parameters_to_context(d.videoCodecCtx, stream->codecpar) < 0) {
        logError(LOG_CH_VIDEO, "[Video:%d] Failed to open codec\n", slot);
        return fail();
    }
    d.videoCodecCtx->max_pixels = IMAGE_PIXEL_BUDGET;
    d.videoCodecCtx->thread_count = 2;
    d.videoCodecCtx->pkt_timebase = stream->time_base;
    d.codecSlot = new (std::nothrow) std::atomic<int>(slot);
    if (!d.codecSlot) {
        logError(LOG_CH_VIDEO, "[Video:%d] Failed to open codec\n", slot);
        return fail();
    }
    d.videoCodecCtx->opaque = d.codecSlot;
    d.videoCodecCtx->get_buffer2 = clipGetBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
    // (it is: the decoder's threads call it themselves, as later versions always do)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    d.videoCodecCtx->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    if (avcodec_open2(d.videoCodecCtx, codec, nullptr) < 0) {
        logError(LOG_CH_VIDEO, "[Video:%d] Failed to open codec\n", slot);
        return fail();
    }

    // The pictures its decoder keeps: an H.264 stream says how many it
    // refers back to (up to 16, each a picture at the clip's size).
    const AVCodecContext* cc = d.videoCodecCtx;
    const int references = cc->codec_id == AV_CODEC_ID_H264
                               ? videoH264ReferenceFrames(cc->extradata, cc->extradata_size)
                               : -1;
    d.codecPictures = videoCodecPictures(references, cc->has_b_frames, cc->thread_count);
    if (d.codecPictures > VIDEO_CODEC_PICTURES)
        logInfo(LOG_CH_VIDEO, "[Video:%d] Its decoder keeps %d pictures (%d references)\n", slot, d.codecPictures,
                references);

    // Output size within the media budget, and the scaler.
    d.srcWidth = d.videoCodecCtx->width;
    d.srcHeight = d.videoCodecCtx->height;
    if (d.srcWidth <= 0 || d.srcHeight <= 0) {
        logError(LOG_CH_VIDEO, "[Video:%d] Failed to create SWS context\n", slot);
        return fail();
    }
    int w = 0, h = 0;
    if (!fitClip(slot, d, d.srcWidth, d.srcHeight, d.videoCodecCtx->pix_fmt, false, &w, &h))
        return fail();
    d.width = w;
    d.height = h;
    d.swsCtx = sws_getContext(d.srcWidth, d.srcHeight, d.videoCodecCtx->pix_fmt, w, h, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    if (!d.swsCtx) {
        logError(LOG_CH_VIDEO, "[Video:%d] Failed to create SWS context\n", slot);
        return fail();
    }

    // The frame ring.
    const size_t bytes = (size_t)w * (size_t)h * 4;
    for (VideoFrame& f : d.frames) {
        f.pixels = static_cast<uint8_t*>(malloc(bytes));
        if (!f.pixels) {
            logError(LOG_CH_VIDEO, "[Video:%d] Out of memory for the frame ring\n", slot);
            return fail();
        }
        f.width = w;
        f.height = h;
        f.pts = 0.0;
        f.ready = false;
    }

    openSound(slot, d);

    d.duration = videoDurationSeconds(fmt->duration);
    d.fps = videoPickFps(stream->avg_frame_rate.num, stream->avg_frame_rate.den, stream->r_frame_rate.num,
                         stream->r_frame_rate.den);
    d.totalFrames = videoTotalFrames(d.duration, d.fps);
    d.startTime = stream->start_time != AV_NOPTS_VALUE ? (double)stream->start_time * av_q2d(stream->time_base) : 0.0;
    logInfo(LOG_CH_VIDEO, "[Video:%d] Opened: %dx%d -> %dx%d, %.1fs, %.1ffps, %lld frames\n", slot, d.srcWidth,
            d.srcHeight, w, h, d.duration, d.fps, (long long)d.totalFrames);
    return VIDEO_OPEN_DONE;
}

bool videoOpen(int slot, const char* path, VideoOpenFailed failed)
{
    if (!videoSlotValid(slot))
        return false;
    VideoDecoder& d = g_videoDecoders[slot];
    if (d.open || d.threadActive || d.thread.joinable())
        videoClose(slot);
    if (!path)
        path = "";
    logInfo(LOG_CH_VIDEO, "[Video:%d] Opening: %s\n", slot, path);
    snprintf(d.path, sizeof d.path, "%s", path);

    // Transport: what is set while the file opens is kept.
    d.playing = false;
    d.speed = 1.0f;
    d.loopMode = 0;
    d.inPoint = 0.0f;
    d.outPoint = 0.0f;
    d.position = 0.0;
    d.lastTicks = 0.0;
    d.clock = 0.0;
    d.clockResetPending = false;
    d.clockResetValue = 0.0;
    d.seekRequest = false;
    d.decodeTarget = -1.0;
    d.endReached = false;
    d.readFailed = false;
    d.failReported = false;
    d.writeIndex = 0;
    d.readIndex = 0;
    d.openFailed = false;
    d.overBudget = false;
    d.openTaken = false;
    d.codecPictures = VIDEO_CODEC_PICTURES;
    d.onOpenFailed = failed;
    d.opening = true;

    if (!videoStartThread(slot)) {
        releaseSlot(slot);
        return false;
    }
    d.open = true;
    d.playing = true;
    return true;
}

bool videoOpenWait(int slot)
{
    if (!videoIsOpen(slot))
        return false;
    VideoDecoder& d = g_videoDecoders[slot];
    {
        std::unique_lock<std::mutex> lock(d.mutex);
        d.progressCond.wait(lock, [&] { return !d.opening || !d.threadActive; });
    }
    videoCollectOpens();
    return d.open && !d.opening;
}

bool videoOpenNow(int slot, const char* path) { return videoOpen(slot, path) && videoOpenWait(slot); }

// A clip the media budget refused (the reason was logged), told to the
// performer: as it opened, or once it played and its stream grew.
static void tellRefused(int slot, const char* path, bool playing)
{
    char budget[32];
    mediaBudgetText(budget, sizeof budget);
    NotifyF(NOTIFY_ERROR, "Video %d: %s %s - it takes more than the %s media budget leaves", slot + 1,
            pathFileName(path), playing ? "closed" : "refused", budget);
}

void videoCollectOpens()
{
    for (int slot = 0; slot < VIDEO_SLOTS; slot++) {
        VideoDecoder& d = g_videoDecoders[slot];
        if (!d.open)
            continue;
        if (d.openFailed.load(std::memory_order_acquire)) {
            char path[sizeof d.path];
            memcpy(path, d.path, sizeof path);
            VideoOpenFailed failed = d.onOpenFailed;
            const bool refused = d.overBudget;
            // The open never finished: the slot ends closed, with nothing to
            // say of a close.
            videoStopThread(d);
            releaseSlot(slot);
            if (refused)
                tellRefused(slot, path, false);
            else if (failed)
                failed(slot, path);
            continue;
        }
        if (d.opening.load(std::memory_order_acquire))
            continue;
        if (d.overBudget) {
            char path[sizeof d.path];
            memcpy(path, d.path, sizeof path);
            videoClose(slot);
            tellRefused(slot, path, true);
            continue;
        }
        if (!d.openTaken) {
            d.openTaken = true;
            syncLayerToUBO(slot); // the picture aspect
            if (SDL_GL_GetCurrentContext())
                videoCreateGLResources(d);
        }
        if (d.storage[0] || d.storage[1] || d.storage[2])
            videoCreateGLResources(d);
    }
}

void videoDestroyGLResources(VideoDecoder* d)
{
    // Without a context the objects went with it; only the names are dropped.
    if (SDL_GL_GetCurrentContext()) {
        if (d->texture)
            glDeleteTextures(1, &d->texture);
        if (d->pbo[0] || d->pbo[1])
            glDeleteBuffers(2, d->pbo);
    }
    d->texture = 0;
    d->pbo[0] = d->pbo[1] = 0;
    d->pboBytes[0] = d->pboBytes[1] = 0;
    memset(d->pboSize, 0, sizeof d->pboSize);
    d->hasFrame = false;
    d->texWidth = d->texHeight = 0;
}

void videoClose(int slot)
{
    if (!videoSlotValid(slot))
        return;
    VideoDecoder& d = g_videoDecoders[slot];
    if (!d.open && !d.threadActive && !d.thread.joinable()) {
        videoDestroyGLResources(&d);
        return;
    }
    logInfo(LOG_CH_VIDEO, "[Video:%d] Closing\n", slot);
    videoStopThread(d);
    releaseSlot(slot);
}

// ---------------------------------------------------------------------------
// Layer moves
// ---------------------------------------------------------------------------

template <class T> static void swapAtomic(std::atomic<T>& a, std::atomic<T>& b)
{
    T t = a.load();
    a.store(b.load());
    b.store(t);
}

void videoSwapSlots(int a, int b)
{
    if (a == b || !videoSlotValid(a) || !videoSlotValid(b))
        return;
    VideoDecoder& x = g_videoDecoders[a];
    VideoDecoder& y = g_videoDecoders[b];
    if (!x.open && !y.open && !x.texture && !y.texture)
        return;
    // A seek the stopped thread had not finished is asked again afterwards.
    const double targetX = x.decodeTarget, targetY = y.decodeTarget;
    videoStopThread(x);
    videoStopThread(y);
    if (g_videoAudioDev)
        SDL_LockAudioDevice(g_videoAudioDev);

    std::swap(x.formatCtx, y.formatCtx);
    std::swap(x.videoCodecCtx, y.videoCodecCtx);
    std::swap(x.swsCtx, y.swsCtx);
    std::swap(x.videoStreamIndex, y.videoStreamIndex);
    std::swap(x.path, y.path);
    {
        // What the decoders' threads may charge meanwhile (they can still
        // be decoding what they were given).
        std::scoped_lock charges(x.mutex, y.mutex);
        std::swap(x.srcWidth, y.srcWidth);
        std::swap(x.srcHeight, y.srcHeight);
        swapAtomic(x.width, y.width);
        swapAtomic(x.height, y.height);
        swapAtomic(x.overBudget, y.overBudget);
        std::swap(x.codecSlot, y.codecSlot);
        if (x.codecSlot)
            *x.codecSlot = a;
        if (y.codecSlot)
            *y.codecSlot = b;
        const long long heldX = mediaBudgetHeld(mediaClipOwner(a)), heldY = mediaBudgetHeld(mediaClipOwner(b));
        mediaBudgetSet(mediaClipOwner(a), heldY);
        mediaBudgetSet(mediaClipOwner(b), heldX);
    }
    std::swap(x.duration, y.duration);
    std::swap(x.fps, y.fps);
    std::swap(x.totalFrames, y.totalFrames);
    std::swap(x.startTime, y.startTime);
    for (int k = 0; k < VIDEO_RING_SIZE; k++) {
        std::swap(x.frames[k].pixels, y.frames[k].pixels);
        std::swap(x.frames[k].width, y.frames[k].width);
        std::swap(x.frames[k].height, y.frames[k].height);
        std::swap(x.frames[k].pts, y.frames[k].pts);
        swapAtomic(x.frames[k].ready, y.frames[k].ready);
    }
    swapAtomic(x.writeIndex, y.writeIndex);
    swapAtomic(x.readIndex, y.readIndex);
    swapAtomic(x.seekRequest, y.seekRequest);
    swapAtomic(x.seekTarget, y.seekTarget);
    swapAtomic(x.clockResetPending, y.clockResetPending);
    swapAtomic(x.clockResetValue, y.clockResetValue);
    swapAtomic(x.playing, y.playing);
    swapAtomic(x.speed, y.speed);
    swapAtomic(x.loopMode, y.loopMode);
    swapAtomic(x.inPoint, y.inPoint);
    swapAtomic(x.outPoint, y.outPoint);
    std::swap(x.texture, y.texture);
    std::swap(x.pbo, y.pbo);
    std::swap(x.pboBytes, y.pboBytes);
    std::swap(x.pboSize, y.pboSize);
    std::swap(x.pboIndex, y.pboIndex);
    std::swap(x.texWidth, y.texWidth);
    std::swap(x.texHeight, y.texHeight);
    std::swap(x.hasFrame, y.hasFrame);
    swapAtomic(x.position, y.position);
    std::swap(x.lastTicks, y.lastTicks);
    swapAtomic(x.clock, y.clock);
    swapAtomic(x.open, y.open);
    std::swap(x.luminance, y.luminance);
    std::swap(x.audioStreamIndex, y.audioStreamIndex);
    std::swap(x.audioCodecCtx, y.audioCodecCtx);
    std::swap(x.swrCtx, y.swrCtx);
    swapAtomic(x.hasAudio, y.hasAudio);
    std::swap(x.audioRing, y.audioRing);
    swapAtomic(x.audioWritePos, y.audioWritePos);
    swapAtomic(x.audioReadPos, y.audioReadPos);
    swapAtomic(x.volume, y.volume);
    swapAtomic(x.audioFrac, y.audioFrac);
    swapAtomic(x.endReached, y.endReached);
    swapAtomic(x.readFailed, y.readFailed);
    std::swap(x.failReported, y.failReported);
    std::swap(x.pendingPicture, y.pendingPicture);
    std::swap(x.pendingTime, y.pendingTime);
    std::swap(x.nextTime, y.nextTime);
    swapAtomic(x.opening, y.opening);
    swapAtomic(x.openFailed, y.openFailed);
    std::swap(x.openTaken, y.openTaken);
    std::swap(x.onOpenFailed, y.onOpenFailed);
    std::swap(x.storage, y.storage);

    if (g_videoAudioDev)
        SDL_UnlockAudioDevice(g_videoAudioDev);
    const int slots[2] = {a, b};
    const double targets[2] = {targetY, targetX}; // they moved with their decoders
    for (int k = 0; k < 2; k++) {
        VideoDecoder& d = g_videoDecoders[slots[k]];
        if (!d.open)
            continue;
        if (targets[k] >= 0.0 && !d.seekRequest) {
            d.decodeTarget = targets[k];
            d.seekTarget = targets[k];
            d.seekRequest = true;
        }
        if (!videoStartThread(slots[k]))
            videoClose(slots[k]);
    }
    syncLayerToUBO(a);
    syncLayerToUBO(b);
}

void videoCopySlot(int dst, int src)
{
    if (dst == src || !videoSlotValid(dst) || !videoSlotValid(src))
        return;
    VideoDecoder& s = g_videoDecoders[src];
    if (!s.open) {
        videoClose(dst);
        return;
    }
    char path[sizeof s.path];
    memcpy(path, s.path, sizeof path);
    if (!videoOpen(dst, path))
        return;
    VideoDecoder& d = g_videoDecoders[dst];
    d.speed = s.speed.load();
    d.loopMode = s.loopMode.load();
    d.inPoint = s.inPoint.load();
    d.outPoint = s.outPoint.load();
    d.volume = s.volume.load();
    videoSeek(dst, s.position);
    if (!s.playing)
        videoPause(dst);
}

// ---------------------------------------------------------------------------
// Transport
// ---------------------------------------------------------------------------

static VideoDecoder* openSlot(int slot)
{
    if (!videoSlotValid(slot) || !g_videoDecoders[slot].open)
        return nullptr;
    return &g_videoDecoders[slot];
}

// The file's figures, once the decode thread has opened it.
static const VideoDecoder* openedSlot(int slot)
{
    if (!videoSlotValid(slot) || g_videoDecoders[slot].opening.load(std::memory_order_acquire))
        return nullptr;
    return &g_videoDecoders[slot];
}

void videoPlay(int slot)
{
    VideoDecoder* d = openSlot(slot);
    if (!d)
        return;
    // A clip that played to its end starts again from its in point.
    if (d->endReached)
        videoSeek(slot, d->inPoint);
    d->playing = true;
    d->lastTicks = (double)SDL_GetTicks();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->resting = false;
    }
    videoWake(*d);
}

void videoPause(int slot)
{
    if (videoSlotValid(slot))
        g_videoDecoders[slot].playing = false;
}

void videoTogglePlay(int slot)
{
    VideoDecoder* d = openSlot(slot);
    if (!d)
        return;
    if (d->playing)
        videoPause(slot);
    else
        videoPlay(slot);
}

void videoSeek(int slot, double seconds)
{
    VideoDecoder* d = openSlot(slot);
    if (!d)
        return;
    double t = videoSeekTarget(seconds, videoGetDuration(slot));
    {
        // Target and request change together: the decode thread never takes
        // a frame from before this seek as the one it asks for.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->decodeTarget = t;
        d->seekTarget = t;
        d->endReached = false;
        d->clockResetPending = false;
        d->seekRequest = true;
        d->resting = false;
    }
    d->position = t;
    d->clock = t;
    // The sound from before the seek is muted at once (the mixer skips a
    // slot with a seek pending) and dropped by the decode thread.
    videoWake(*d);
}

void videoStepFrame(int slot, int n)
{
    VideoDecoder* d = openSlot(slot);
    const double fps = videoGetFPS(slot);
    if (!d || fps <= 0.0)
        return;
    d->playing = false;
    double t = videoStepTarget(d->position, n, fps);
    if (n <= 0) {
        videoSeek(slot, t); // sets decodeTarget with the request
    } else {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->clock = t;
        d->decodeTarget = t;
        d->resting = false;
        videoWake(*d);
    }
}

void videoSetSpeed(int slot, float s)
{
    if (videoSlotValid(slot))
        g_videoDecoders[slot].speed = s;
}

void videoSetLoopMode(int slot, int m)
{
    if (videoSlotValid(slot))
        g_videoDecoders[slot].loopMode = m;
}

void videoSetInPoint(int slot, float s)
{
    if (videoSlotValid(slot))
        g_videoDecoders[slot].inPoint = s;
}

void videoSetOutPoint(int slot, float s)
{
    if (videoSlotValid(slot))
        g_videoDecoders[slot].outPoint = s;
}

void videoSetVolume(int slot, float v)
{
    if (videoSlotValid(slot))
        g_videoDecoders[slot].volume = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void videoBeatTrigger(int slot)
{
    VideoDecoder* d = openSlot(slot);
    if (!d)
        return;
    const bool ended = d->endReached;
    videoSeek(slot, d->inPoint);
    if (ended)
        videoPlay(slot);
}

void videoBeatAndScrub(bool beat)
{
    for (int i = 0; i < layerCount && i < VIDEO_SLOTS; i++) {
        LayerState& L = layers[i];
        if (L.type != LT_VIDEO || !g_videoDecoders[i].open)
            continue;
        if (beat && L.videoBeatSync == 1)
            videoBeatTrigger(i);
        const double duration = videoGetDuration(i);
        if (L.videoScrubLast >= 0.0f && std::fabs(L.videoScrubPos - L.videoScrubLast) > 0.005f && duration > 0.0)
            videoSeek(i, L.videoScrubPos * duration);
        L.videoScrubLast = L.videoScrubPos;
    }
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

bool videoIsOpen(int slot) { return videoSlotValid(slot) && g_videoDecoders[slot].open; }

bool videoIsOpening(int slot) { return videoIsOpen(slot) && g_videoDecoders[slot].opening; }

bool videoIsPlaying(int slot) { return videoSlotValid(slot) && g_videoDecoders[slot].playing; }

unsigned int videoGetTexture(int slot)
{
    const VideoDecoder* d = openSlot(slot);
    return d && d->hasFrame ? d->texture : 0;
}

double videoGetPosition(int slot) { return videoSlotValid(slot) ? g_videoDecoders[slot].position.load() : 0.0; }

double videoGetDuration(int slot)
{
    const VideoDecoder* d = openedSlot(slot);
    return d ? d->duration : 0.0;
}

double videoGetFPS(int slot)
{
    const VideoDecoder* d = openedSlot(slot);
    return d ? d->fps : 0.0;
}

int videoGetWidth(int slot)
{
    const VideoDecoder* d = openedSlot(slot);
    return d ? d->width.load() : 0;
}

int videoGetHeight(int slot)
{
    const VideoDecoder* d = openedSlot(slot);
    return d ? d->height.load() : 0;
}

const char* videoGetPath(int slot) { return videoSlotValid(slot) ? g_videoDecoders[slot].path : ""; }

bool videoHasAudio(int slot) { return videoSlotValid(slot) && g_videoDecoders[slot].hasAudio; }

float videoGetVolume(int slot) { return videoSlotValid(slot) ? g_videoDecoders[slot].volume.load() : 0.0f; }

float videoGetLuminance(int slot) { return videoSlotValid(slot) ? g_videoDecoders[slot].luminance : 0.0f; }
