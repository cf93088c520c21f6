// MIDI benchmark: one frame of midiProcess draining a full queue (255
// controller messages, the most the ring holds; a 256th would be dropped)
// over 64 bindings on 16 layers, also as a fraction of a 16.7 ms frame (the
// "frame" counter).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "input/midi.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

const double FRAME_SECONDS = 1.0 / 60.0;

void BM_midiProcess(benchmark::State& state)
{
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = MAX_LAYERS;
    midiClearAllMappings();
    midiResetControlTables();
    g_midiControllerMode = 2;
    static const char* const NAMES[4] = {"AMP", "SIZE", "ROT", "FREQ"};
    // 64 bindings: four parameters of 16 layers, half relative, half absolute.
    for (int b = 0; b < 64; b++) {
        char path[16];
        snprintf(path, sizeof(path), "%d:%s", b % 16, NAMES[b / 16]);
        MidiParamRef r = resolveMidiParam(path);
        midiAddCC(b / 32, b % 32, path, r.min, r.max, (b & 1) != 0, 0.1f);
    }
    g_midiMonitorEnabled = true;
    g_midiInitialized = true;
    int tick = 0;
    for (auto _ : state) {
        for (int m = 0; m < MIDI_QUEUE_SIZE; m++) {
            const int b = (m + tick) % 64;
            midiQueuePush({MIDI_MSG_CC, b / 32, b % 32, (b & 1) ? (m & 1 ? 1 : 65) : (m * 7 + tick) % 128});
        }
        midiProcess();
        tick++;
    }
    state.counters["frame"] = benchmark::Counter((double)state.iterations() * FRAME_SECONDS,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["messages"] = 255;
}
BENCHMARK(BM_midiProcess);

} // namespace
