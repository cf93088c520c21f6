// Helpers shared by the video files (not for other components).
#pragma once
#include <chrono>

#include "input/video.h"

struct AVChannelLayout;

inline bool videoSlotValid(int slot) { return slot >= 0 && slot < VIDEO_SLOTS; }

// (Re)creates *swr for input of this layout (stereo when it has no
// channels), sample format and rate to stereo float at 44100 Hz. False when
// it cannot be created or initialised (*swr is then null); `created` tells
// which step failed.
bool videoMakeResampler(SwrContext** swr, const AVChannelLayout* in, int sampleFormat, int sampleRate, bool* created);
// Creates the slot's texture and pixel buffers when it has none (needs a
// current GL context): asks the storage thread for them when it runs (and
// takes them in once made, on a later call), else makes them here.
void videoCreateGLResources(VideoDecoder& d);
// Waits up to ms milliseconds on the slot's condition variable (woken early
// by a seek, a play, a freed frame or the close).
void videoNap(VideoDecoder& d, int ms);
// Wakes the decode thread of a slot.
inline void videoWake(VideoDecoder& d) { d.cond.notify_all(); }
// Decode thread: rests while waiting() holds (checked under the slot's lock
// each time it is woken, at least every ms milliseconds) and the thread is
// to keep running, marked as resting for a main thread that waits for it.
template <class Waiting> void videoRest(VideoDecoder& d, int ms, Waiting waiting)
{
    std::unique_lock<std::mutex> lock(d.mutex);
    while (d.running && waiting()) {
        if (!d.resting) {
            d.resting = true;
            d.progress++;
            d.progressCond.notify_all();
        }
        d.cond.wait_for(lock, std::chrono::milliseconds(ms));
    }
    d.resting = false;
}
// The decode thread's first task on a slot that is opening: the file, its
// streams and decoders, the output size within the media budget, the
// scaler, the frame ring and the sound. STOPPED: the thread was stopped
// meanwhile (a close or a layer move) and what was made is gone again; the
// next thread of the slot opens it afresh.
enum VideoOpenOutcome { VIDEO_OPEN_DONE, VIDEO_OPEN_FAILED, VIDEO_OPEN_STOPPED };
VideoOpenOutcome videoOpenFile(int slot);
// Starts the decode thread of an open slot; false (logged) when it cannot.
bool videoStartThread(int slot);
// Stops the decode thread of a slot and waits for it.
void videoStopThread(VideoDecoder& d);
// Lets a running sound callback finish, so a ring can be freed or moved.
void videoAudioBarrier();
