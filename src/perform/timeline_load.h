// Timeline files read off the frame loop. A reader thread per load turns the
// file into a TimelineFileData (its text, parse and block scenes: the work
// of a large file, seconds of it); the main thread installs the result once
// the reader is done. A newer load supersedes one still running: the older
// reader is told to stop and its result is dropped.
#pragma once
#include <string>

struct TimelineFileData;
struct TimelineReadSignals;

// Starts reading the timeline file at path; name is what the caller calls
// it (given back by tlLoadPoll).
void tlLoadBegin(const std::string& path, const std::string& name);

enum TlLoadOutcome {
    TL_LOAD_NONE = 0,  // no load ended
    TL_LOAD_INSTALLED, // the newest load's timeline is the live one now
    TL_LOAD_FAILED,    // the newest load's file did not read (logged)
};
// Main thread, once a frame: joins the readers that are done and installs
// the newest load's result (tlInstallTimeline). name and path, when given,
// get that load's.
TlLoadOutcome tlLoadPoll(std::string* name = nullptr, std::string* path = nullptr);
// The newest load has not been installed (or dropped) by tlLoadPoll yet.
bool tlLoadRunning();
// How far the newest load is, 0..1 (0 when none runs).
float tlLoadProgress();
// Waits until every reader has ended; their results wait for tlLoadPoll.
void tlLoadWaitAll();
// Shutdown: tells every reader to stop, waits for them and drops what
// they read. In a quit (platformQuitWaitMs) it waits that long at most and
// then leaves the readers still busy (false), to end with the process.
bool tlLoadStopAll();
// The readers' work (tests: one that takes its time); nullptr:
// tlReadTimelineFile. Set while no reader runs.
void tlLoadSetReader(bool (*read)(const char* path, TimelineFileData& data, const TimelineReadSignals& signals));
