// Audio fixtures for the input tests: files rendered by the ffmpeg program
// into a temporary folder, raw float files for the disk capture driver, and
// a bounded wait for things the audio thread does.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/runaway_guard.h"
#include "support/temp_dir.h"

// Renders a lavfi audio source (an "aevalsrc=..." expression) of `seconds`
// at `rate` into dir/name; the encoder follows from the extension. Returns
// the path, or "" when ffmpeg failed.
inline std::string makeAudioFile(const TempDir& dir, const char* name, const std::string& expr, int rate,
                                 double seconds, const char* extraArgs = "")
{
    std::string out = (dir.path() / name).string();
    char cmd[2048];
    snprintf(cmd, sizeof cmd, "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '%s:s=%d:d=%g' %s '%s'",
             expr.c_str(), rate, seconds, extraArgs, out.c_str());
    if (std::system(cmd) != 0)
        return "";
    return out;
}

// Writes raw bytes to dir/name.
inline std::string writeRawFile(const TempDir& dir, const char* name, const void* data, size_t size)
{
    std::string path = (dir.path() / name).string();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return "";
    fwrite(data, 1, size, f);
    fclose(f);
    return path;
}

// Polls cond every 5 ms for up to limitMs, scaled as every guard is (a
// bound for a hung device on a loaded machine, not a timing assertion).
inline bool waitUntil(const std::function<bool()>& cond, int limitMs = 30000)
{
    const long long limit = (long long)limitMs * runawayGuardScaleMilli() / 1000;
    for (long long waited = 0; waited < limit; waited += 5) {
        if (cond())
            return true;
        SDL_Delay(5);
    }
    return cond();
}

// A 120 BPM kick (a 60 Hz thump decaying fast) over a quiet 3 kHz hum; the
// kicks fall at 0.25 s + k * 0.5 s.
inline const char* CLICK_TRACK_120 =
    "aevalsrc=exprs=0.8*sin(2*PI*60*t)*exp(-40*mod(t+0.25\\,0.5))+0.05*sin(2*PI*3000*t)";
