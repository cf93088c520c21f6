// Timeline of scene blocks: the model and its editing with an undo stack of
// its own, playback into the live scene, the snapshot form of a scene inside
// a timeline file, and the timeline files. The panel that edits it is in
// ui/timeline_panel.h.
//
// A block names its scene by a preset key ("factory:%d", "user:" or "qs:"
// and a file name) or carries it ("snapshot:%d"). Its resolved or captured
// scene is shared, never changed in place: copies of a block (clipboard,
// undo entries) share the scene, so an undo step costs the block list, not
// the scenes in it.
#pragma once
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include "scene/morph_snapshot.h"

struct Jw;
struct JsonNode;

struct TimelineBlock {
    int id = 0;                                    // unique in a run (g_timelineNextId)
    std::string presetKey;                         // the block's scene (see above)
    float startTime = 0.0f;                        // seconds from the start of the timeline
    float duration = 5.0f;                         // seconds
    bool morphIn = true;                           // playback morphs from the preceding block into this one
    float morphDuration = 2.0f;                    // seconds of that morph
    std::shared_ptr<const MorphSnapshot> snapshot; // the scene once resolved or captured
    bool hasSnapshot = false;                      // snapshot holds the block's scene
    // The key whose scene could not be read, and the preset-folder scan and
    // scene save it failed at: it is not opened again until the key
    // changes, the preset folders are scanned again or a scene is saved.
    std::string failedKey;
    int failedScan = -1;
    int failedSave = -1;
};

// One timeline undo entry: the block list (scenes shared), the length and
// the next id at the time of the push.
struct TimelineSnapshot {
    std::vector<TimelineBlock> blocks;
    float duration = 30.0f;
    int nextId = 1;
};

// Ids stay below this; the next id wraps the list's ids back to 1..n
// before it would pass it.
constexpr int TL_MAX_BLOCK_ID = 1000000000;
constexpr int TL_MAX_UNDO = 50;
// The most blocks a timeline holds, and of those the most that carry their
// own scene ("snapshot:" blocks; a scene takes some 90 KB in memory). The
// adding operations refuse a block beyond them (a log line and a toast),
// and a file brings no more.
constexpr int TL_MAX_BLOCKS = 1000;
constexpr int TL_MAX_SCENES = 400;
// The longest preset key a block takes.
constexpr int TL_KEY_MAX_BYTES = 1024;

// ---- model ------------------------------------------------------------------------
extern std::vector<TimelineBlock> g_timelineBlocks; // appended; sorted by start for playback and drawing
extern int g_timelineBlockCount;                    // blocks in the list
extern int g_timelineSelectedBlock;                 // id, -1 none
extern int g_timelineNextId;                        // id of the next new block
extern float g_timelineDuration;                    // seconds
extern float g_timelinePosition;                    // playhead, seconds
extern bool g_timelinePlaying;
extern bool g_timelineLoop;    // restart at 0 at the end
extern int g_tlCurrentBlockId; // block last applied by a hard cut, -1 none
extern bool g_tlAudioSync;     // the playhead follows the audio file
extern bool g_timelineSnapToGrid;
extern float g_timelineSnapInterval; // seconds
extern float g_timelineZoom;         // horizontal zoom of the track, 1 shows it all
extern float g_timelineScrollX;      // horizontal scroll of the track, pixels
extern bool g_tlDefaultMorphEnabled; // morphIn of new blocks
extern float g_tlDefaultMorphDuration;
extern bool g_tlShowAnalysisBass, g_tlShowAnalysisMid, g_tlShowAnalysisHigh, g_tlShowAnalysisBeats;
extern float g_tlAnalysisHeight; // pixels of the song-analysis lane
extern TimelineBlock g_tlClipboard;
extern bool g_tlClipboardValid;
extern std::deque<TimelineSnapshot> g_tlUndoStack; // oldest first, at most 50
extern std::deque<TimelineSnapshot> g_tlRedoStack;
extern bool g_tlTimelineFocused; // the Timeline window has keyboard focus
extern bool g_showTimeline;      // the Timeline window is shown
extern bool g_tlWaveformDirty;   // the waveform lane must be rebuilt

// t on the snap grid (one beat while the tempo runs above 20 BPM, else the
// snap interval), halves away from zero; t itself when snapping is off.
float tlSnapTime(float t);
// Offset of time t inside a track `width` pixels wide (zoomed and scrolled),
// and back; 0 when the duration, the width or the zoom is not positive.
float tlTimeToPixel(float t, float width);
float tlPixelToTime(float x, float width);
TimelineBlock* tlFindBlock(int id);
void tlSortBlocks();
// Whether the block carries its own scene, which a file keeps with it.
bool tlCarriesScene(const TimelineBlock& b);
// Appends a block of `key` at the snapped time, growing the timeline when it
// ends within 2 s of the end; selects it. Pushes an undo entry first.
// The four adding operations do nothing (but say so) when the block would
// pass TL_MAX_BLOCKS or TL_MAX_SCENES, or its key TL_KEY_MAX_BYTES.
void tlAddBlock(const std::string& presetKey, float time, float duration);
// Appends a 5-second block holding the live scene at the playhead.
void tlAddCurrentSnapshot();
// Appends a copy of the selected block right after it.
void tlDuplicateSelected();
// Appends the clipboard's block at the playhead.
void tlPaste();
void tlCopySelected();
void tlDeleteSelected();
// Empties the timeline (no undo entry; the stacks and the clipboard stay).
void tlClear();
TimelineSnapshot tlTakeSnapshot();
void tlRestoreSnapshot(const TimelineSnapshot& s);
void tlPushUndoImmediate();
void tlUndo();
void tlRedo();
// Gives a block another preset key; its scene is resolved again when needed.
void tlSetBlockPreset(TimelineBlock& b, const std::string& presetKey);
// Whether a key read from a file or a drop may name a block's scene: not
// empty, at most TL_KEY_MAX_BYTES, no "/", "\\", "..", or control
// characters, and a "user:" or "qs:" key names a plain file.
bool tlKeyIsSafe(const std::string& key);

// ---- playback ---------------------------------------------------------------------
// One playback step of dt seconds: moves the playhead (or follows the audio
// file), ends or loops, and cuts or morphs to the block under it. Nothing
// unless playing with blocks.
void processTimeline(float dt);
// Play/pause of the timeline (F6, the panel's play button, MIDI Play/Pause):
// starting resets the current block and stops a running morph; an audio
// file that follows the timeline is sought to the playhead and resumed, and
// paused when playback stops.
void tlTogglePlayback();
// The MIDI transport buttons (registered with midiSetTransportHook): Play/
// Pause toggles as F6 does, Stop stops at 0 s, Rewind and Fast Forward move
// the playhead 5 s within 0..duration.
void tlMidiTransport(int action);
// Resolves the block's key into its scene once ("factory:%d" 0..20, "user:"
// from the preset folder, "qs:" from the quicksave folder). A key that fails
// is not tried again until it changes, the preset folders are rescanned or
// a scene is saved (g_sceneSaveGeneration).
void tlEnsureSnapshot(TimelineBlock& block);
// Hard cut: the whole scene into the live state (post record included); the
// live layers keep their own engine objects.
void tlApplySnapshot(const MorphSnapshot& s);
// The live scene at progress t (0..1) of the timeline's own morph between
// two scenes: view, 37 post fields (whatever the post lock says), and per
// layer the frequency in log space, the amplitude with a dip through a type
// or blend change, 26 floats, 10 switched settings at the middle, and a
// fade for a layer leaving or joining. Every other field keeps its live
// value. Never starts, stops or steps the morph engine.
void tlInterpolateAndApply(const MorphSnapshot& from, const MorphSnapshot& to, float t);
// The name a block shows: a factory preset's name, a user preset's file
// name without ".json", else the key.
std::string tlBlockName(const TimelineBlock& b);
// The same into a buffer (cut to size - 1 bytes), for drawing without
// allocating; returns out.
const char* tlBlockNameInto(const TimelineBlock& b, char* out, size_t size);

// ---- snapshot JSON and files --------------------------------------------------------
struct TimelineFileEntry {
    std::string fileName;    // with ".json"
    std::string displayName; // the file's "name", else the stem
};

extern std::string g_timelineDir;                // "timelines"
extern std::vector<TimelineFileEntry> g_tlFiles; // by display name
extern char g_tlNameBuf[128];                    // the save popup's name

// The most bytes a block's scene takes in a file (16 layers with every value
// in its longest form and every text full of escaped characters; about 450
// KB), and a block's own members with its key. The reader takes any file up
// to the largest timeline that can be written, TL_MAX_SCENES scenes in
// TL_MAX_BLOCKS blocks (about 204 MiB); the scan reads names from files up
// to TL_SCAN_MAX_BYTES, from their head (the whole file only when its name
// is not there), and again only when a file changed.
constexpr long long TL_SCENE_MAX_BYTES = 512 * 1024;
constexpr long long TL_BLOCK_MAX_BYTES = 4096;
constexpr long long TL_FILE_MAX_BYTES = TL_MAX_SCENES * TL_SCENE_MAX_BYTES + TL_MAX_BLOCKS * TL_BLOCK_MAX_BYTES + 65536;
constexpr long long TL_SCAN_MAX_BYTES = 10485759;
// The head of a file the scan reads first for its name.
constexpr size_t TL_SCAN_HEAD_BYTES = 65536;

// The most values a block's scene may hold: every member a scene object,
// its post object and 16 layer objects can have, with some to spare (a
// scene as written holds about 21,000). With TL_SCENE_MAX_BYTES it bounds
// what one scene in a file may make the reader build.
extern const size_t TL_SCENE_MAX_NODES;

// What tlTrimText left out of a timeline's text.
struct TlTrimCounts {
    int blocksOver = 0;          // blocks beyond TL_MAX_BLOCKS
    int scenesOver = 0;          // scenes beyond TL_MAX_SCENES
    int scenesTooLarge = 0;      // scenes above TL_SCENE_MAX_BYTES or TL_SCENE_MAX_NODES
    int valuesTooLarge = 0;      // other values the reader reads, above TL_BLOCK_MAX_BYTES
    int firstTooLargeBlock = -1; // index of the first block whose scene was too large
};
// Makes a timeline's text (zero-terminated, changed in place) hold no more
// than the model can use, before it is parsed, walking it as the JSON reader
// reads it: blocks beyond TL_MAX_BLOCKS and members the reader never reads
// become blanks, and a scene beyond TL_MAX_SCENES or too large for one, or
// another value the reader reads above TL_BLOCK_MAX_BYTES, becomes null.
// Every value left reads as it did. False when the text holds no object.
bool tlTrimText(char* text, TlTrimCounts& counts);

// Writes a scene as members of the object w has open: view, layer count,
// "post" and "layers" in the scene file's own layer and post forms.
void tlWriteSnapshot(Jw& w, const MorphSnapshot& s);
// Reads such members into s (zeroed first); also reads the shorter form of
// older files. Layer counts are limited to 1..16.
void tlReadSnapshot(const JsonNode& obj, MorphSnapshot& s);

void tlEnsureDir();
// The file name a typed name saves under: letters, digits, space, '-' and
// '_' kept; "timeline" when nothing is left.
std::string tlFileNameFor(const char* typedName);
// Writes the live timeline to path (through a temporary file renamed into
// place) with `name` as its display name. False (logged, the old file
// untouched) when it cannot be written.
bool tlSaveTimeline(const char* path, const char* name);
// A timeline file read into memory apart from the live timeline: what
// tlInstallTimeline puts in place.
struct TimelineFileData {
    float duration = 30.0f;
    int nextId = 1; // beyond every block's id
    bool loop = true, audioSync = true;
    bool showBass = true, showMid = false, showHigh = false, showBeats = true;
    bool defaultMorphEnabled = true;
    float defaultMorphDuration = 2.0f;
    float analysisHeight = 40.0f;
    std::vector<TimelineBlock> blocks; // ids unique; keys not checked against the folders yet
    int dropped = 0;                   // blocks and scenes over the limits left out
    int renumbered = 0;                // ids renumbered
    TlTrimCounts trim;                 // what the text held beyond the model
};
// What a read on another thread tells and is told (either may be null).
struct TimelineReadSignals {
    std::atomic<float>* progress = nullptr;  // 0..1 as the read goes
    const std::atomic<bool>* stop = nullptr; // once set, the read gives up (false)
};
// Reads a timeline file into d: the file's text, its parse and the scenes
// of its blocks, touching nothing live (so any thread may run it; it logs
// only). False (logged) when the file cannot be read, is empty or above
// TL_FILE_MAX_BYTES, or is not an object. Duplicate or out-of-range ids are
// renumbered, times and settings limited to their ranges.
bool tlReadTimelineFile(const char* path, TimelineFileData& d, const TimelineReadSignals& signals = {});
// Main thread: replaces the live timeline with what was read from path.
// Keys that could leave their folder are dropped (tlKeyIsSafe). Logs what
// was left out, with a toast for scenes too large to be scenes.
void tlInstallTimeline(TimelineFileData&& d, const char* path);
// Both on the calling thread. False (logged, nothing changed) when the read
// fails.
bool tlLoadTimeline(const char* path);
void tlScanFiles();
// Removes a listed file from the timeline folder; false (logged) when the
// name is not a plain file name or the file could not be removed.
bool tlDeleteFile(const std::string& fileName);
