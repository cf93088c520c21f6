// Timeline files read on threads of their own, installed by the main thread.
#include "perform/timeline_load.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "perform/timeline.h"

namespace {

// One load. The reader writes ok and data, then sets done (release); the
// main thread reads them only after it saw done (acquire) and joined.
struct TlLoad {
    std::thread reader;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};     // set by the main thread: a newer load, or shutdown
    std::atomic<float> progress{0.0f}; // set by the reader
    unsigned ticket = 0;               // s_newest when it began
    std::string path, name;            // the main thread's, copied for the reader
    TimelineFileData data;             // the reader's until done
    bool ok = false;                   // the reader's until done
};

std::vector<std::unique_ptr<TlLoad>> s_loads; // loads not joined yet, oldest first
unsigned s_newest = 0;                        // ticket of the newest load

void readerMain(TlLoad* load)
{
    TimelineReadSignals signals;
    signals.progress = &load->progress;
    signals.stop = &load->stop;
    load->ok = tlReadTimelineFile(load->path.c_str(), load->data, signals);
    load->done.store(true, std::memory_order_release);
}

TlLoad* newest() { return !s_loads.empty() && s_loads.back()->ticket == s_newest ? s_loads.back().get() : nullptr; }

} // namespace

void tlLoadBegin(const std::string& path, const std::string& name)
{
    for (const auto& load : s_loads)
        load->stop.store(true, std::memory_order_relaxed);
    auto load = std::make_unique<TlLoad>();
    load->ticket = ++s_newest;
    load->path = path;
    load->name = name;
    load->reader = std::thread(readerMain, load.get());
    s_loads.push_back(std::move(load));
}

TlLoadOutcome tlLoadPoll(std::string* name, std::string* path)
{
    TlLoadOutcome outcome = TL_LOAD_NONE;
    for (size_t i = 0; i < s_loads.size();) {
        TlLoad& load = *s_loads[i];
        if (!load.done.load(std::memory_order_acquire)) {
            i++;
            continue;
        }
        if (load.reader.joinable())
            load.reader.join();
        if (load.ticket == s_newest && !load.stop.load(std::memory_order_relaxed)) {
            if (load.ok) {
                tlInstallTimeline(std::move(load.data), load.path.c_str());
                outcome = TL_LOAD_INSTALLED;
            } else {
                outcome = TL_LOAD_FAILED;
            }
            if (name)
                *name = load.name;
            if (path)
                *path = load.path;
        }
        s_loads.erase(s_loads.begin() + (long)i);
    }
    return outcome;
}

bool tlLoadRunning() { return newest() != nullptr; }

float tlLoadProgress()
{
    const TlLoad* load = newest();
    return load ? load->progress.load(std::memory_order_relaxed) : 0.0f;
}

void tlLoadWaitAll()
{
    for (const auto& load : s_loads)
        if (load->reader.joinable())
            load->reader.join();
}

void tlLoadStopAll()
{
    for (const auto& load : s_loads)
        load->stop.store(true, std::memory_order_relaxed);
    tlLoadWaitAll();
    s_loads.clear();
}
