// KESTA: the log. Every component writes its lines here, each on a channel
// of its own and at a level; a line goes to standard output as the caller
// wrote it, tag and all ("[Video:0] Opening: clip.mp4"), one line per call.
//
//   logInfo(LOG_CH_VIDEO, "[Video:%d] Opening: %s\n", slot, path);
//
// A trailing newline in the format is optional: each call is one line, and
// the log ends it. Lines of the debug level are for chatty diagnostics and
// are written only when their channel is asked for by name (KESTA_LOG).
//
// KESTA_LOG (read at the first line logged) is a list of channel names
// separated by commas or spaces: "name" turns that channel on with its debug
// lines, "-name" turns it off, "all" turns every channel on with its debug
// lines, "none" every channel off. Later words win: "all,-penrose".
//
// Thread-safe: the compile worker, the decoders and the recorder's writers
// log too. A line is formatted into a fixed buffer on the caller's stack (a
// longer one, rare, on the heap) and written whole under one lock, so lines
// of two threads never mix. The platform, json and compat folders lie below
// this one and print their few lines themselves.
#pragma once

#include <cstdarg>

// Levels: what kind of line it is. Debug lines are off unless their channel
// is named; the others are on while their channel is.
enum LogLevel {
    LOG_LEVEL_DEBUG = 0,
    LOG_LEVEL_INFO,
    LOG_LEVEL_WARN,
    LOG_LEVEL_ERROR,
};

// Channels, one per subsystem; index LOG_CHANNELS.
enum LogChannel {
    LOG_CH_APP = 0,      // start-up, the window, shutdown, the test drive
    LOG_CH_FILES,        // safe writes of every kind of file
    LOG_CH_PALETTES,     // user palettes
    LOG_CH_ENGINES,      // the engine table, engine shader builds
    LOG_CH_CONTROL,      // control slots
    LOG_CH_MIDI,         // devices, profiles, learn, mappings
    LOG_CH_AUDIO,        // the audio engine, song analysis
    LOG_CH_VIDEO,        // video files, decoders, video sound
    LOG_CH_FLAME,        // the flame engine
    LOG_CH_IMAGE,        // image layers
    LOG_CH_TEXT,         // text layers (MSDF and TrueType)
    LOG_CH_SCOPE,        // the oscilloscope and its presets
    LOG_CH_DEBRUIJN,     // De Bruijn bakes
    LOG_CH_PENROSE,      // Penrose tiling growth
    LOG_CH_ATTRACTOR,    // 4D attractors
    LOG_CH_CURVES,       // spirographs, the distance field, curve textures
    LOG_CH_CODE,         // code layers
    LOG_CH_MILKDROP,     // MilkDrop presets
    LOG_CH_LINE4D,       // the 4D line types
    LOG_CH_RENDER,       // render targets, textures, the simulations' set-up
    LOG_CH_CREATURE,     // the creature simulation
    LOG_CH_SHADERS,      // tool files and packs, assembly, builds, reloads
    LOG_CH_SHADER_CACHE, // the program binary cache
    LOG_CH_WARMUP,       // the warm-up of the programs
    LOG_CH_SPECIALISED,  // specialised programs
    LOG_CH_WORKER,       // the compile worker
    LOG_CH_VOL_DIAG,     // volumetric layer diagnostics
    LOG_CH_SCENE,        // scenes, presets, settings
    LOG_CH_TIMELINE,     // timelines
    LOG_CH_RECORDER,     // recordings
    LOG_CH_SCREENSHOT,   // screenshots
    LOG_CH_LIBRARY,      // packs, the browser, thumbnails
    LOG_CH_UI,           // panels and dialogs
    LOG_CH_FRAME,        // the passes of each frame and their times (debug lines only)
    LOG_CHANNEL_COUNT
};

struct LogChannelInfo {
    const char* name; // the name KESTA_LOG uses
    const char* tags; // the tags its lines start with (for readers of the log)
    bool on;          // written by default (debug lines only when named)
};
extern const LogChannelInfo LOG_CHANNELS[LOG_CHANNEL_COUNT];

// Longest line formatted without the heap (the terminator included).
constexpr int LOG_LINE_BYTES = 1024;

// One line on a channel at a level. The text goes out exactly as formatted
// (one trailing newline dropped, then the line ended).
void logWrite(LogChannel channel, LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logWriteV(LogChannel channel, LogLevel level, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

void logDebug(LogChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logInfo(LogChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logWarn(LogChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logError(LogChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether a line on this channel at this level would be written: callers
// whose arguments cost something to build ask first.
bool logEnabled(LogChannel channel, LogLevel level);

// Sets the channels from a KESTA_LOG-style list, starting from the table's
// defaults; nullptr: the defaults alone. The first line logged does this with
// getenv("KESTA_LOG") unless it was called before.
void logConfigure(const char* list);

// The channel of that name, or -1.
int logChannelByName(const char* name);
// "debug", "info", "warn", "error".
const char* logLevelName(LogLevel level);

// Called with every line written (after standard output took it), without
// its newline, under the log's lock: lines arrive whole and in order, from
// any thread. What a sink logs itself is dropped. nullptr: none (the default). Tests install
// one to check what was logged.
typedef void (*LogSinkFn)(void* user, LogChannel channel, LogLevel level, const char* line);
void logSetSink(LogSinkFn sink, void* user);
