// Video layers: the decode thread of a slot. It demuxes the file, decodes
// and scales pictures into the frame ring, decodes sound into the sound
// ring, and carries out seeks, loops, the out point and the end of the file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/log.h"
#include "input/video_internal.h"

namespace {

// What the decode thread keeps for itself while it runs.
struct Decoder {
    int slot;
    VideoDecoder& d;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* kept = nullptr; // the latest picture before a search target
    AVFrame* sound = nullptr;
    float* convert = nullptr;            // resampler output, interleaved stereo
    int convertFrames = 0;               // capacity in stereo frames
    double keptTime = 0.0;               // its time
    int readErrors = 0;                  // read errors in a row
    int picturesSinceStart = 0;          // pictures stored since the last seek or restart
    bool restarted = false;              // a restart at the in point happened
    int soundFormat = -1, soundRate = 0; // what the resampler was made for
    AVChannelLayout soundLayout{};

    Decoder(int s) : slot(s), d(g_videoDecoders[s]) {}
    ~Decoder()
    {
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&kept);
        av_frame_free(&sound);
        free(convert);
        av_channel_layout_uninit(&soundLayout);
    }
};

bool ringFull(const VideoDecoder& d) { return (d.writeIndex.load() + 1) % VIDEO_RING_SIZE == d.readIndex.load(); }

bool interrupted(const VideoDecoder& d) { return !d.running.load() || d.seekRequest.load(); }

// Rests while the frame ring is full; false when the thread stops or a
// seek comes in first.
bool waitForRoom(VideoDecoder& d)
{
    videoRest(d, 5, [&] { return ringFull(d) && !d.seekRequest; });
    return !interrupted(d);
}

// Waits until the main thread has shown every queued frame, so the end of
// a clip or the frames before its out point are not cut off; false when
// the thread stops or a seek comes in first.
bool waitForDrain(VideoDecoder& d)
{
    videoRest(d, 5, [&] { return d.writeIndex.load() != d.readIndex.load() && !d.seekRequest; });
    return !interrupted(d);
}

void resetFrameRing(VideoDecoder& d)
{
    std::lock_guard<std::mutex> lock(d.mutex);
    for (VideoFrame& f : d.frames)
        f.ready = false;
    d.writeIndex = 0;
    d.readIndex = 0;
}

// Empties the sound ring. Only this thread writes into it, and the sound
// callback, which alone moves the read position, is held off meanwhile.
void resetSoundRing(VideoDecoder& d)
{
    if (g_videoAudioDev)
        SDL_LockAudioDevice(g_videoAudioDev);
    d.audioWritePos = 0;
    d.audioReadPos = 0;
    d.audioFrac = 0.0;
    if (g_videoAudioDev)
        SDL_UnlockAudioDevice(g_videoAudioDev);
}

// Seconds of a decoded picture on the file's timeline (0 at the first
// picture). A picture without a timestamp follows the one before it.
double pictureTime(Decoder& s, const AVFrame* f)
{
    const AVStream* st = s.d.formatCtx->streams[s.d.videoStreamIndex];
    int64_t ts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    double t = ts != AV_NOPTS_VALUE ? (double)ts * av_q2d(st->time_base) - s.d.startTime : s.d.nextTime;
    s.d.nextTime = t + 1.0 / s.d.fps;
    return t;
}

// Moves the file to the key frame at or before t and empties both decoders
// and the sound ring.
void seekFile(Decoder& s, double t)
{
    VideoDecoder& d = s.d;
    AVFormatContext* fmt = d.formatCtx;
    const AVStream* st = fmt->streams[d.videoStreamIndex];
    int64_t ts = (int64_t)std::llround((t + d.startTime) / av_q2d(st->time_base));
    if (av_seek_frame(fmt, d.videoStreamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0 && t <= 0.0)
        av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE); // streams without an index start over by position
    avcodec_flush_buffers(d.videoCodecCtx);
    if (d.hasAudio) {
        avcodec_flush_buffers(d.audioCodecCtx);
        resetSoundRing(d);
    }
    if (fmt->pb)
        fmt->pb->error = 0;
    d.nextTime = t;
    s.picturesSinceStart = 0;
}

// The main thread sets the playback clock to t at its next frame take; a
// seek that came in meanwhile sets it instead. Only the main thread writes
// the clock itself, so neither side's update is lost.
void handOverClock(VideoDecoder& d, double t)
{
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.seekRequest) {
        d.clockResetValue = t;
        d.clockResetPending = true;
    }
}

// Restart at the in point (Loop, Ping-Pong, and a Loop layer's out point).
void restartAtInPoint(Decoder& s)
{
    VideoDecoder& d = s.d;
    double in = d.inPoint.load();
    seekFile(s, in);
    handOverClock(d, in);
    resetFrameRing(d);
    s.restarted = true;
}

// One-Shot and Hold (the queued frames are shown): the clock stops and the
// last frame stays until a seek.
void holdAtEnd(Decoder& s)
{
    VideoDecoder& d = s.d;
    d.playing = false;
    d.endReached = true;
    videoRest(d, 16, [&] { return !d.seekRequest; });
}

// Scales a picture into the next ring slot; false when it was not stored:
// a seek came in (it is dropped), or the thread stops (it is kept for the
// slot's next thread, which a layer move starts).
bool storePicture(Decoder& s, const AVFrame* f, double t)
{
    VideoDecoder& d = s.d;
    if (!waitForRoom(d)) {
        if (!d.running && !d.seekRequest) {
            if (!d.pendingPicture)
                d.pendingPicture = av_frame_alloc();
            if (d.pendingPicture && av_frame_ref(d.pendingPicture, f) >= 0)
                d.pendingTime = t;
        }
        return false;
    }
    // The output size the clip is charged for now: a stream whose size
    // changed mid-way was charged again, and its frames follow (each ring
    // slot takes the size as it is written; the main thread reads only the
    // slots written before it).
    int width, height;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        width = d.width;
        height = d.height;
    }
    // A stream that changes size or format mid-way is scaled from what it is now.
    d.swsCtx = sws_getCachedContext(d.swsCtx, f->width, f->height, (AVPixelFormat)f->format, width, height,
                                    AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d.swsCtx)
        return false;
    int w = d.writeIndex.load();
    VideoFrame& slot = d.frames[w];
    if (slot.width != width || slot.height != height) {
        uint8_t* pixels = static_cast<uint8_t*>(malloc((size_t)width * (size_t)height * 4));
        if (!pixels) {
            logError(LOG_CH_VIDEO, "[Video:%d] Out of memory for the frame ring\n", s.slot);
            return false;
        }
        free(slot.pixels);
        slot.pixels = pixels;
        slot.width = width;
        slot.height = height;
    }
    uint8_t* dst[4] = {slot.pixels, nullptr, nullptr, nullptr};
    int lines[4] = {width * 4, 0, 0, 0};
    sws_scale(d.swsCtx, f->data, f->linesize, 0, f->height, dst, lines);
    slot.pts = t;
    s.picturesSinceStart++;
    s.readErrors = 0; // progress: earlier read errors were passing ones
    slot.ready.store(true, std::memory_order_release);
    d.writeIndex.store((w + 1) % VIDEO_RING_SIZE, std::memory_order_release);
    {
        // Under the lock a seek sets its target with its request: a target
        // still waiting for its seek is not met by this older picture.
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.seekRequest && d.decodeTarget >= 0.0 && t >= d.decodeTarget - 0.001)
            d.decodeTarget = -1.0;
        d.progress++;
    }
    d.progressCond.notify_all();
    return true;
}

// A decoded picture in normal play: the out point, then the ring. False
// when the rest of the decoder's output is to be dropped.
bool takePicture(Decoder& s, const AVFrame* f)
{
    VideoDecoder& d = s.d;
    double t = pictureTime(s, f);
    float out = d.outPoint.load();
    if (out > 0.0f && t >= out) {
        // The frames before the out point are shown first.
        if (!waitForDrain(d))
            return false;
        int mode = d.loopMode.load();
        if (mode == 0 || mode == 1) {
            restartAtInPoint(s);
            return false;
        }
        // One-Shot and Hold keep this picture and stop once it is shown.
        if (!storePicture(s, f, t) || !waitForDrain(d))
            return false;
        d.playing = false;
        d.endReached = true;
        return true;
    }
    return storePicture(s, f, t);
}

// Every picture the decoder has ready.
void receivePictures(Decoder& s)
{
    while (avcodec_receive_frame(s.d.videoCodecCtx, s.picture) == 0) {
        bool go_on = takePicture(s, s.picture);
        av_frame_unref(s.picture);
        if (!go_on)
            break;
    }
}

// Appends interleaved stereo floats to the sound ring as far as there is room.
void appendSound(VideoDecoder& d, const float* src, int count)
{
    int w = d.audioWritePos.load(std::memory_order_relaxed);
    int r = d.audioReadPos.load(std::memory_order_acquire);
    int n = std::min(count, videoSoundFree(w, r)) & ~1;
    int first = std::min(n, VIDEO_AUDIO_RING_FLOATS - w);
    memcpy(d.audioRing + w, src, (size_t)first * sizeof(float));
    memcpy(d.audioRing, src + first, (size_t)(n - first) * sizeof(float));
    d.audioWritePos.store((w + n) & VIDEO_AUDIO_RING_MASK, std::memory_order_release);
}

void handleSoundPacket(Decoder& s)
{
    VideoDecoder& d = s.d;
    if (avcodec_send_packet(d.audioCodecCtx, s.packet) < 0)
        return;
    while (avcodec_receive_frame(d.audioCodecCtx, s.sound) == 0) {
        AVFrame* f = s.sound;
        // The resampler follows the sound if its format changes mid-way.
        if (f->format != s.soundFormat || f->sample_rate != s.soundRate ||
            av_channel_layout_compare(&f->ch_layout, &s.soundLayout) != 0) {
            bool created = false;
            bool ok = videoMakeResampler(&d.swrCtx, &f->ch_layout, f->format, f->sample_rate, &created);
            s.soundFormat = f->format;
            s.soundRate = f->sample_rate;
            av_channel_layout_uninit(&s.soundLayout);
            av_channel_layout_copy(&s.soundLayout, &f->ch_layout);
            if (!ok)
                logError(LOG_CH_VIDEO, "[Video:%d] Failed to init SwrContext\n", s.slot);
        }
        int want = d.swrCtx ? swr_get_out_samples(d.swrCtx, f->nb_samples) : 0;
        if (want > s.convertFrames) {
            int frames = want + 256;
            float* grown = static_cast<float*>(realloc(s.convert, (size_t)frames * 2 * sizeof(float)));
            if (grown) {
                s.convert = grown;
                s.convertFrames = frames;
            }
        }
        if (d.swrCtx && s.convert) {
            uint8_t* out = reinterpret_cast<uint8_t*>(s.convert);
            int got = swr_convert(d.swrCtx, &out, s.convertFrames, (const uint8_t**)f->extended_data, f->nb_samples);
            if (got > 0)
                appendSound(d, s.convert, 2 * got);
        }
        av_frame_unref(f);
    }
}

// The packet goes to the decoder at once (the waits for room are per
// picture), so a thread stopped for a layer move loses no packet.
void handlePicturePacket(Decoder& s)
{
    VideoDecoder& d = s.d;
    if (avcodec_send_packet(d.videoCodecCtx, s.packet) < 0)
        return;
    receivePictures(s);
    // Paused: rest once a picture since the last seek is stored (the decoder
    // may hold the first one back for a packet or two).
    videoRest(d, 16, [&] { return !d.playing && !d.seekRequest && d.decodeTarget < 0.0 && s.picturesSinceStart > 0; });
}

// End of the file: the pictures still inside the decoder, then loop or hold.
void atEnd(Decoder& s)
{
    VideoDecoder& d = s.d;
    s.restarted = false;
    if (avcodec_send_packet(d.videoCodecCtx, nullptr) >= 0)
        receivePictures(s);
    if (s.restarted || !waitForDrain(d))
        return; // the out point, a seek or the close came first
    int mode = d.loopMode.load();
    // A pass that stored no picture would loop without end: hold instead.
    if ((mode == 0 || mode == 1) && s.picturesSinceStart > 0) {
        // Paused on the last picture (a seek or a step there), the clip
        // stays on it until it plays again or seeks.
        videoRest(d, 16, [&] { return !d.playing && !d.seekRequest; });
        if (!interrupted(d))
            restartAtInPoint(s);
        return;
    }
    if (mode == 0 || mode == 1)
        logWarn(LOG_CH_VIDEO, "[Video:%d] No picture since the in point; holding\n", s.slot);
    holdAtEnd(s);
}

// After a seek: decode on until the picture at decodeTarget, dropping the
// ones before it and every other stream. At the end of the file the last
// picture stands in for a target beyond it.
void exactFrameSearch(Decoder& s)
{
    VideoDecoder& d = s.d;
    bool found = false, draining = false;
    av_frame_unref(s.kept);
    while (!found) {
        if (!d.running || d.seekRequest)
            return; // a newer seek owns decodeTarget now
        if (!draining) {
            int rc = av_read_frame(d.formatCtx, s.packet);
            if (rc < 0) {
                draining = true;
                if (avcodec_send_packet(d.videoCodecCtx, nullptr) < 0)
                    break;
            } else {
                bool mine = s.packet->stream_index == d.videoStreamIndex;
                if (mine)
                    rc = avcodec_send_packet(d.videoCodecCtx, s.packet);
                av_packet_unref(s.packet);
                if (!mine || rc < 0)
                    continue;
            }
        }
        double target = d.decodeTarget.load();
        int got = 0;
        while (!found && avcodec_receive_frame(d.videoCodecCtx, s.picture) == 0) {
            got++;
            double t = pictureTime(s, s.picture);
            if (t >= target - 0.001) {
                found = true;
                handOverClock(d, t);
                storePicture(s, s.picture, t);
            } else {
                av_frame_unref(s.kept);
                av_frame_move_ref(s.kept, s.picture);
                s.keptTime = t;
            }
            av_frame_unref(s.picture);
        }
        if (draining && !found && got == 0)
            break;
    }
    if (!found && s.kept->buf[0]) {
        handOverClock(d, s.keptTime);
        storePicture(s, s.kept, s.keptTime);
    }
    av_frame_unref(s.kept);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.seekRequest)
        d.decodeTarget = -1.0; // a newer seek keeps its own
}

void handleSeek(Decoder& s)
{
    VideoDecoder& d = s.d;
    // The ring is emptied and the request taken in one step under the lock
    // that the main thread's frame take and seeks also hold: no frame from
    // before the seek is shown, and a later request stays pending.
    double t;
    bool exact;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        for (VideoFrame& f : d.frames)
            f.ready = false;
        d.writeIndex = 0;
        d.readIndex = 0;
        d.clockResetPending = false; // the seek sets the clock, not an earlier restart
        d.seekRequest = false;
        t = d.seekTarget;
        exact = d.decodeTarget >= 0.0;
    }
    seekFile(s, t);
    d.readFailed = false;
    s.readErrors = 0;
    if (exact)
        exactFrameSearch(s);
}

// A read that failed without reaching the end: read again after a growing
// pause, and give the clip up when errors go on without a picture coming
// through (an end of file in between does not count as progress).
void readError(Decoder& s, int rc)
{
    VideoDecoder& d = s.d;
    int wait = videoReadErrorBackoffMs(++s.readErrors);
    if (wait > 0)
        videoNap(d, wait);
    if (wait >= 0)
        return;
    char text[128];
    av_strerror(rc, text, sizeof text);
    logError(LOG_CH_VIDEO, "[Video:%d] Giving up after %d read errors in a row: %s\n", s.slot, s.readErrors - 1, text);
    d.playing = false;
    d.readFailed = true;
    videoRest(d, 16, [&] { return !d.seekRequest; });
    s.readErrors = 0;
}

} // namespace

void videoDecodeThreadFunc(int slot)
{
    Decoder s(slot);
    VideoDecoder& d = s.d;
    if (d.opening) {
        const VideoOpenOutcome opened = videoOpenFile(slot);
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            if (opened == VIDEO_OPEN_FAILED)
                d.openFailed.store(true, std::memory_order_release);
            if (opened != VIDEO_OPEN_STOPPED)
                d.opening.store(false, std::memory_order_release);
            if (opened != VIDEO_OPEN_DONE) {
                d.threadActive = false;
                d.resting = false;
            }
            d.progress++;
        }
        d.progressCond.notify_all();
        if (opened != VIDEO_OPEN_DONE)
            return;
    }
    s.packet = av_packet_alloc();
    s.picture = av_frame_alloc();
    s.kept = av_frame_alloc();
    s.sound = av_frame_alloc();
    if (d.hasAudio) {
        s.convertFrames = 8192;
        s.convert = static_cast<float*>(malloc((size_t)s.convertFrames * 2 * sizeof(float)));
        AVCodecContext* a = d.audioCodecCtx;
        s.soundFormat = a->sample_fmt;
        s.soundRate = a->sample_rate;
        av_channel_layout_copy(&s.soundLayout, &a->ch_layout);
        if (s.soundLayout.nb_channels <= 0)
            av_channel_layout_default(&s.soundLayout, 2);
    }
    if (!s.packet || !s.picture || !s.kept || !s.sound || (d.hasAudio && !s.convert)) {
        logError(LOG_CH_VIDEO, "[Video:%d] Out of memory for the decode thread\n", slot);
        d.running = false;
    } else {
        logInfo(LOG_CH_VIDEO, "[Video:%d] Decode thread started (%dx%d%s)\n", slot, d.width.load(), d.height.load(),
                d.hasAudio ? ", +audio" : "");
    }
    // A picture the slot's previous thread could not store comes first.
    if (d.running && d.pendingPicture && d.pendingPicture->buf[0]) {
        av_frame_move_ref(s.picture, d.pendingPicture);
        storePicture(s, s.picture, d.pendingTime);
        av_frame_unref(s.picture);
    }
    AVFormatContext* fmt = d.formatCtx;
    while (d.running) {
        if (d.overBudget) {
            // Refused by the media budget as its stream grew: nothing more
            // is decoded until the main thread closes the slot.
            videoRest(d, 16, [] { return true; });
            continue;
        }
        if (d.seekRequest) {
            handleSeek(s);
            continue;
        }
        int rc = av_read_frame(fmt, s.packet);
        if (rc < 0) {
            // The reader sets its end flag on errors too: an error it recorded wins.
            bool ioError = fmt->pb && fmt->pb->error < 0 && fmt->pb->error != AVERROR_EOF;
            if (fmt->pb)
                fmt->pb->error = 0;
            if (!ioError && (rc == AVERROR_EOF || (fmt->pb && avio_feof(fmt->pb)))) {
                atEnd(s);
            } else {
                readError(s, ioError ? AVERROR(EIO) : rc);
            }
            continue;
        }
        if (s.packet->stream_index == d.videoStreamIndex)
            handlePicturePacket(s);
        else if (s.packet->stream_index == d.audioStreamIndex && d.hasAudio)
            handleSoundPacket(s);
        av_packet_unref(s.packet);
    }
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.threadActive = false;
        d.resting = false;
    }
    d.progressCond.notify_all();
    logInfo(LOG_CH_VIDEO, "[Video:%d] Decode thread exited\n", slot);
}
