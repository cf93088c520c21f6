// Timeline files read on threads of their own, installed by the main thread.
#include "perform/timeline_load.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "perform/timeline.h"
#include "platform/platform.h"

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
bool (*s_read)(const char*, TimelineFileData&, const TimelineReadSignals&) = tlReadTimelineFile; // tlLoadSetReader
// A reader that is done says so here too, for a stop that waits for it.
std::mutex s_doneMutex;
std::condition_variable s_doneChanged;

void readerMain(TlLoad* load)
{
    TimelineReadSignals signals;
    signals.progress = &load->progress;
    signals.stop = &load->stop;
    load->ok = s_read(load->path.c_str(), load->data, signals);
    std::lock_guard<std::mutex> lock(s_doneMutex);
    load->done.store(true, std::memory_order_release);
    s_doneChanged.notify_all();
}

bool readersRunning()
{
    for (const auto& load : s_loads)
        if (load->reader.joinable())
            return true;
    return false;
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
    platformExitGuard(readersRunning, "Timeline");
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

bool tlLoadStopAll()
{
    for (const auto& load : s_loads)
        load->stop.store(true, std::memory_order_relaxed);
    const int waitMs = platformQuitWaitMs();
    if (waitMs >= 0) {
        // A reader in a large file's parse looks at its stop only after it.
        auto allDone = [] {
            for (const auto& load : s_loads)
                if (!load->done.load(std::memory_order_acquire))
                    return false;
            return true;
        };
        std::unique_lock<std::mutex> lock(s_doneMutex);
        if (!s_doneChanged.wait_for(lock, std::chrono::milliseconds(waitMs), allDone)) {
            lock.unlock();
            logInfo(LOG_CH_TIMELINE, "[Timeline] A timeline still being read is left to the end of the program\n");
            platformQuitLeaveThread();
            return false;
        }
    }
    tlLoadWaitAll();
    s_loads.clear();
    return true;
}

void tlLoadSetReader(bool (*read)(const char* path, TimelineFileData& data, const TimelineReadSignals& signals))
{
    s_read = read ? read : tlReadTimelineFile;
}
