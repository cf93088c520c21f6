// Video fixtures for the tests: small clips rendered by the ffmpeg program
// into a temporary folder, and the main-thread step of a slot driven with
// injected ticks, waiting for the decode thread by what it did.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/audio_fixtures.h"
#include "input/video.h"

// Runs ffmpeg with `args` (inputs and codec options) writing dir/name.
// Returns the path, or "" when ffmpeg failed.
inline std::string makeClip(const TempDir& dir, const char* name, const std::string& args)
{
    std::string out = (dir.path() / name).string();
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? out : "";
}

// A grey ramp: frame N (at N / fps seconds) has the grey level 10 N, so a
// picture tells which frame it is. H.264 with a key frame every `gop`
// frames and B-frames; with `sound`, a 440 Hz sine at half scale in AAC.
inline std::string rampClip(const TempDir& dir, const char* name, double seconds = 2.0, int fps = 10, int gop = 5,
                            bool sound = true)
{
    char args[512];
    snprintf(args, sizeof args,
             "-f lavfi -i \"nullsrc=s=64x48:r=%d:d=%g,format=rgb24,geq=r='N*10':g='N*10':b='N*10'\" %s "
             "-c:v libx264 -preset ultrafast -g %d -bf 2 -pix_fmt yuv420p %s",
             fps, seconds, sound ? "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=10\"" : "", gop,
             sound ? "-c:a aac -b:a 96k -shortest" : "");
    return makeClip(dir, name, args);
}

// Frame number of a ramp picture from its grey level.
inline int rampFrame(const uint8_t* rgba) { return (int)std::lround(rgba[0] / 10.0); }

// What the main-thread step handed over.
struct TakenFrame {
    double pts = -1.0;
    int frame = -1; // ramp frame number from the pixels
};

inline void recordFrame(const VideoFrame& f, void* user)
{
    TakenFrame* t = static_cast<TakenFrame*>(user);
    t->pts = f.pts;
    // The middle pixel: the ramp is flat, so any pixel will do.
    t->frame = rampFrame(f.pixels + ((size_t)(f.height / 2) * f.width + f.width / 2) * 4);
}

// Runs step until it returns true, waiting for the slot's decode thread
// between tries: false when a try fails while the thread rests with nothing
// new since the try began (nothing more comes until the test acts) or has
// ended. No time limit: the decoder tells when it has nothing more to give,
// however slow the machine.
template <class Step> bool untilDecoded(int slot, Step step)
{
    for (;;) {
        const unsigned seen = videoDecoderProgress(slot);
        if (step())
            return true;
        if (!videoWaitForDecoder(slot, seen))
            return step();
    }
}

// Steps the slot's clock to nowMs and waits for the decode thread until a
// frame is taken; false when none will come at that time.
inline bool takeFrame(int slot, double nowMs, TakenFrame* out)
{
    return untilDecoded(slot, [&] { return videoTakeFrameAt(slot, nowMs, recordFrame, out); });
}
