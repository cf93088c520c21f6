// The reader of preset names: one thread, started when a read is asked for
// and none runs, that takes the waiting reads oldest first and ends when
// none is left.
#include "scene/preset_names.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/log.h"
#include "platform/platform.h"

const char* const PRESET_SCAN_KEYS[2] = {"name", "comment"};

namespace {

enum SlotState { SLOT_FREE, SLOT_WAITING, SLOT_READING, SLOT_DONE };

struct Slot {
    SlotState state = SLOT_FREE;
    unsigned long long order = 0; // when it was asked for
    PresetNameRead r;             // path and stamp from the asker; the rest from the reader once done
};

struct NameReader {
    std::mutex mutex;
    std::condition_variable settled; // a read is done, or the reader ended
    Slot slots[PRESET_NAME_READS];   // under mutex
    unsigned long long asked = 0;    // under mutex: reads asked for so far
    bool running = false;            // under mutex: the thread has not ended its loop
    bool stop = false;               // under mutex: end after the current file
    std::thread thread;              // the main thread's

    ~NameReader() { end(-1); }
    // False: the reader was still in a file after waitMs (negative: no
    // limit) and is left, with its slots.
    bool end(int waitMs)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            stop = true;
            if (waitMs >= 0 && !settled.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !running; }))
                return false;
        }
        if (thread.joinable())
            thread.join();
        std::lock_guard<std::mutex> lock(mutex);
        for (Slot& s : slots)
            s = Slot();
        stop = false;
        return true;
    }
};

NameReader s_reader;

// The oldest waiting read, or nullptr (under the mutex).
Slot* nextWaiting()
{
    Slot* next = nullptr;
    for (Slot& s : s_reader.slots)
        if (s.state == SLOT_WAITING && (!next || s.order < next->order))
            next = &s;
    return next;
}

void readerMain()
{
    for (;;) {
        PresetNameRead r;
        Slot* slot = nullptr;
        {
            std::lock_guard<std::mutex> lock(s_reader.mutex);
            slot = s_reader.stop ? nullptr : nextWaiting();
            if (!slot) {
                s_reader.running = false;
                s_reader.settled.notify_all();
                return;
            }
            slot->state = SLOT_READING;
            r.path = slot->r.path;
            r.stamp = slot->r.stamp;
        }
        // The file is read only if it is still the one the scan saw, and
        // counts only if it stayed so while it was read.
        FileStamp now;
        r.changed = !fileStampOf(r.path.c_str(), now) || !(now == r.stamp);
        if (!r.changed) {
            r.read = jsonFileRootStrings(r.path.c_str(), PRESET_SCAN_MAX_BYTES, PRESET_SCAN_HEAD_BYTES,
                                         PRESET_SCAN_KEYS, 2, r.found, r.text);
            if (!r.read)
                r.found[0] = r.found[1] = JSON_ROOT_ABSENT;
            r.changed = !fileStampOf(r.path.c_str(), now) || !(now == r.stamp);
        }
        std::lock_guard<std::mutex> lock(s_reader.mutex);
        slot->r = std::move(r);
        slot->state = SLOT_DONE;
        s_reader.settled.notify_all();
    }
}

} // namespace

bool presetNamesAsk(const std::string& path, const FileStamp& stamp)
{
    std::thread ended;
    {
        std::lock_guard<std::mutex> lock(s_reader.mutex);
        Slot* open = nullptr;
        for (Slot& s : s_reader.slots) {
            if (s.state != SLOT_FREE && s.r.path == path && s.r.stamp == stamp)
                return true;
            if (s.state == SLOT_FREE && !open)
                open = &s;
        }
        if (!open)
            return false;
        open->state = SLOT_WAITING;
        open->order = ++s_reader.asked;
        open->r = PresetNameRead();
        open->r.path = path;
        open->r.stamp = stamp;
        if (!s_reader.running) {
            // The thread that ended its loop is joined once the lock is let go.
            ended = std::move(s_reader.thread);
            s_reader.running = true;
            s_reader.thread = std::thread(readerMain);
        }
    }
    if (ended.joinable())
        ended.join();
    return true;
}

int presetNamesTake(std::vector<PresetNameRead>& out)
{
    std::lock_guard<std::mutex> lock(s_reader.mutex);
    int taken = 0;
    for (;;) {
        Slot* first = nullptr;
        for (Slot& s : s_reader.slots)
            if (s.state == SLOT_DONE && (!first || s.order < first->order))
                first = &s;
        if (!first)
            return taken;
        out.push_back(std::move(first->r));
        *first = Slot();
        taken++;
    }
}

int presetNamesPending()
{
    std::lock_guard<std::mutex> lock(s_reader.mutex);
    int n = 0;
    for (const Slot& s : s_reader.slots)
        n += s.state != SLOT_FREE;
    return n;
}

void presetNamesWait()
{
    std::unique_lock<std::mutex> lock(s_reader.mutex);
    s_reader.settled.wait(lock, [] {
        for (const Slot& s : s_reader.slots)
            if (s.state == SLOT_WAITING || s.state == SLOT_READING)
                return false;
        return true;
    });
}

bool presetNamesStop()
{
    if (s_reader.end(platformQuitWaitMs()))
        return true;
    logInfo(LOG_CH_SCENE, "[Preset] The reader of preset names is still in a file: left to the end of the program\n");
    platformQuitLeaveThread();
    return false;
}
