// Video layer benchmarks with a 1920x1080 H.264 clip at 30 fps (made with
// the ffmpeg program in a temporary folder), for 1 and 4 clips at once:
//  - BM_VideoDecode/N: N slots play the clip as fast as their decode threads
//    go (the main-thread step takes each frame as soon as it is stored, one
//    frame time on). "x_realtime": seconds of video decoded per second, per
//    clip; "cpu_ms_per_frame": CPU time of the whole process (the decode
//    threads and FFmpeg's own) per decoded frame.
//  - BM_VideoUpload/N: the main thread's work per rendered frame with a new
//    frame waiting in every slot (take, copy into the pixel buffer, texture
//    update, luminance; glFinish included, so the driver's copy counts).
//    "share_of_60hz": that time as a share of a 16.7 ms frame;
//    "cpu_share_of_60hz": the main thread's CPU time likewise.
//
//   xvfb-run -a kesta_bench --benchmark_filter=Video
//
// The machine may be shared: figures are medians of repetitions, and the
// CPU-time counters show the work apart from the waiting.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_gl.h"
#include "input/video.h"

namespace {

constexpr double FRAME_MS = 1000.0 / 30.0;

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuMs(clockid_t id)
{
    timespec ts;
    clock_gettime(id, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The 1080p clip, made once per run and removed at exit.
struct Clip {
    std::string dir, path;
    Clip()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kesta-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        dir = tmpl;
        std::string out = dir + "/clip1080.mp4";
        std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                          "testsrc2=s=1920x1080:r=30:d=4 -c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
                          out + "'";
        if (std::system(cmd.c_str()) == 0)
            path = out;
    }
    ~Clip()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

Clip& clip()
{
    static Clip c;
    return c;
}

bool openClips(int n)
{
    videoSystemInit();
    for (int s = 0; s < n; s++)
        if (clip().path.empty() || !videoOpenNow(s, clip().path.c_str()))
            return false;
    return true;
}

void closeClips() { videoSystemShutdown(); }

// Takes the next frame of slot s, one frame time after the last; false
// while the decode thread has none ready.
bool takeNext(int s, double* now)
{
    if (!videoTakeFrameAt(s, *now, nullptr, nullptr))
        return false;
    *now += FRAME_MS;
    return true;
}

void BM_VideoDecode(benchmark::State& state)
{
    const int n = (int)state.range(0);
    if (!openClips(n)) {
        state.SkipWithError("no clip");
        closeClips();
        return;
    }
    double now[VIDEO_SLOTS];
    for (int s = 0; s < n; s++)
        now[s] = 1000.0;
    long long frames = 0;
    double wall = 0.0, cpu = 0.0;
    for (auto _ : state) {
        const double w0 = wallMs(), c0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        int got = 0;
        while (got < 30 * n) { // a second of video per clip
            bool any = false;
            for (int s = 0; s < n; s++)
                if (takeNext(s, &now[s])) {
                    got++;
                    any = true;
                }
            if (!any)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        wall += wallMs() - w0;
        cpu += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - c0;
        frames += got;
    }
    const double seconds = (double)frames / n / 30.0;
    state.counters["x_realtime"] = seconds / (wall / 1000.0);
    state.counters["cpu_ms_per_frame"] = cpu / (double)frames;
    closeClips();
}
BENCHMARK(BM_VideoDecode)->Arg(1)->Arg(4)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

void BM_VideoUpload(benchmark::State& state)
{
    const int n = (int)state.range(0);
    if (!benchGlContext() || !openClips(n)) {
        state.SkipWithError("no GL context or no clip");
        closeClips();
        return;
    }
    double now[VIDEO_SLOTS];
    for (int s = 0; s < n; s++)
        now[s] = 1000.0;
    double wall = 0.0, cpu = 0.0;
    long long rendered = 0;
    for (auto _ : state) {
        // Outside the measurement: wait until every slot has a frame ready.
        state.PauseTiming();
        for (int s = 0; s < n; s++) {
            VideoDecoder& d = g_videoDecoders[s];
            while (d.writeIndex.load() == d.readIndex.load() || d.seekRequest || d.clockResetPending)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.ResumeTiming();
        const double w0 = wallMs(), c0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        for (int s = 0; s < n; s++) {
            videoUpdateFrameAt(s, now[s]);
            now[s] += FRAME_MS;
        }
        glFinish();
        wall += wallMs() - w0;
        cpu += cpuMs(CLOCK_THREAD_CPUTIME_ID) - c0;
        rendered++;
    }
    state.counters["ms_per_frame"] = wall / (double)rendered;
    state.counters["share_of_60hz"] = wall / (double)rendered / (1000.0 / 60.0);
    state.counters["cpu_share_of_60hz"] = cpu / (double)rendered / (1000.0 / 60.0);
    closeClips();
}
BENCHMARK(BM_VideoUpload)->Arg(1)->Arg(4)->Iterations(60)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace
