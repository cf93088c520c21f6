// Names and comments of preset files read off the frame loop. A folder scan
// reads the head of each file it has not seen as it is (the writer puts
// "name" and "comment" first); a file whose head does not settle them
// (other tools put them anywhere, the end of a large file too) is read
// whole here, by a thread of its own, and what it holds comes back through
// presetNamesTake on the main thread.
//
// Threads: the reader touches only the reads it was asked for (a fixed set
// of PRESET_NAME_READS slots under the reader's mutex) and the files they
// name; no preset list, no memo, no GL.
#pragma once
#include <string>
#include <vector>

#include "core/json_scan.h"

// The preset files the scans read for their name and comment (one byte
// under 10 MiB; larger ones keep their file name), and the head a scan
// reads of them on the frame: the writer's "version", "name" and "comment"
// come first and take at most about 2.4 KB (a name of 127 bytes and a
// comment of 255, each byte escaped as six at worst).
constexpr long long PRESET_SCAN_MAX_BYTES = 10485759;
constexpr size_t PRESET_SCAN_HEAD_BYTES = 4096;
// The members a scan reads: "name", then "comment".
extern const char* const PRESET_SCAN_KEYS[2];

// Reads asked for and not taken back (waiting, being read or done), at
// most: one more is refused until presetNamesTake frees a slot.
constexpr int PRESET_NAME_READS = 256;

// One file read whole for its name and comment.
struct PresetNameRead {
    std::string path;           // the file
    FileStamp stamp;            // the file as the scan saw it
    bool changed = false;       // it was not as the scan saw it, before or after the read
    bool read = false;          // it was read (else found[] is all absent)
    JsonRootFind found[2] = {}; // of PRESET_SCAN_KEYS
    std::string text[2];        // their texts, when strings
};

// Main thread. Asks for the name and comment of the file at path, as the
// scan saw it (stamp). True when it is asked for now or was already (the
// same path and stamp, not taken back yet); false when every slot is taken.
bool presetNamesAsk(const std::string& path, const FileStamp& stamp);
// Main thread. Moves the reads that are done to the end of out (in the order
// they were asked for) and frees their slots; how many. Allocates nothing
// when none is done.
int presetNamesTake(std::vector<PresetNameRead>& out);
// Reads asked for and not taken back.
int presetNamesPending();
// Main thread. Waits until no read is waiting or being read (tests and
// benchmarks; the frame never waits).
void presetNamesWait();
// Main thread. Ends the reader once the file it is in is read and drops
// every read (shutdown; asking again starts afresh). In a quit
// (platformQuitWaitMs) a file that takes longer is left to the reader, which
// ends with the process (false).
bool presetNamesStop();
