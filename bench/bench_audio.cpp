// Audio benchmarks, each as a multiple of real time (the counter
// "x_realtime": seconds of audio handled per second of work):
//  - BM_AudioProcess: one per-frame analysis step (FFT of 2048 samples,
//    bands, smoothing, beat) against the 1/60 s of audio it covers.
//  - BM_AudioSongAnalysis3Min: the whole-song analysis of a 3-minute file.
//  - BM_AudioLoadFile3Min: loading that file (three whole decodes).
// The 3-minute file is made with the ffmpeg program in a temporary folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "input/audio.h"
#include "input/song_analysis.h"

namespace {

const double SONG_SECONDS = 180.0;

// The song file, made once per run and removed at exit.
struct SongFile {
    std::string dir, path;
    SongFile()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kesta-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        dir = tmpl;
        std::string out = dir + "/song.mp3";
        std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                          "'aevalsrc=exprs=0.8*sin(2*PI*60*t)*exp(-30*mod(t\\,0.5))+0.2*sin(2*PI*440*t)+"
                          "0.05*sin(2*PI*3000*t):s=44100:d=180' '" +
                          out + "'";
        if (std::system(cmd.c_str()) == 0)
            path = out;
    }
    ~SongFile()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

SongFile& songFile()
{
    static SongFile f;
    return f;
}

void BM_AudioProcess(benchmark::State& state)
{
    // A capture source without a device: the rings hold noise over a tone.
    setenv("SDL_AUDIODRIVER", "dummy", 0); // keep a driver the caller chose
    audioInit();
    g_audio.sourceMode = 2;
    std::vector<float> block(AUDIO_RING_SIZE);
    unsigned seed = 1;
    for (size_t i = 0; i < block.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        block[i] = 0.3f * std::sin(0.05f * (float)i) + 0.1f * ((float)(seed >> 16 & 0x7fff) / 32768.0f - 0.5f);
    }
    ma_device dev{};
    dev.capture.channels = 1;
    captureCallback(&dev, nullptr, block.data(), (ma_uint32)block.size());
    for (auto _ : state) {
        audioProcess(1.0f / 60.0f);
        benchmark::DoNotOptimize(g_audio.bass);
    }
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() / 60.0, benchmark::Counter::kIsRate);
    g_audio.sourceMode = 0;
    audioShutdown();
}
BENCHMARK(BM_AudioProcess);

void BM_AudioSongAnalysis3Min(benchmark::State& state)
{
    const std::string& path = songFile().path;
    ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 1, 44100);
    ma_decoder dec;
    if (path.empty() || ma_decoder_init_file(path.c_str(), &config, &dec) != MA_SUCCESS) {
        state.SkipWithError("could not make or decode the 3-minute file (ffmpeg missing?)");
        return;
    }
    for (auto _ : state) {
        audioAnalyzeBuffer(dec.pFrames, dec.frameCount, 44100);
        benchmark::DoNotOptimize(g_analysis.beatCount);
    }
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() * SONG_SECONDS,
                                                      benchmark::Counter::kIsRate);
    state.counters["beats"] = g_analysis.beatCount;
    audioAnalysisFree();
    ma_decoder_uninit(&dec);
}
BENCHMARK(BM_AudioSongAnalysis3Min)->Unit(benchmark::kMillisecond);

void BM_AudioLoadFile3Min(benchmark::State& state)
{
    const std::string& path = songFile().path;
    setenv("SDL_AUDIODRIVER", "dummy", 0); // keep a driver the caller chose
    audioInit();
    if (path.empty() || !g_audio.engineReady) {
        audioShutdown();
        state.SkipWithError("no 3-minute file or no output device");
        return;
    }
    for (auto _ : state) {
        if (!audioLoadFile(path.c_str())) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() * SONG_SECONDS,
                                                      benchmark::Counter::kIsRate);
    audioShutdown();
}
BENCHMARK(BM_AudioLoadFile3Min)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
