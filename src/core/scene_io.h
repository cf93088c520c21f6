// Whole-file reads and safe writes of the program's files (scene files,
// presets, quicksaves, settings, oscilloscope presets, MIDI profiles), files
// that do not read moved aside, and the number conversions every JSON
// reader shares.
#pragma once
#include <cstdio>
#include <string>

struct JsonNode;

// ---- reading ------------------------------------------------------------------

enum FileReadResult {
    FILE_READ_OK = 0,
    FILE_READ_NO_FILE,  // cannot be opened (or is not a regular file)
    FILE_READ_BAD_SIZE, // empty or larger than the limit
    FILE_READ_FAILED,   // the read itself failed
};

// Reads a whole file of 1..maxBytes bytes into out (its previous contents
// replaced; out is unchanged unless the result is FILE_READ_OK).
FileReadResult fileReadWhole(const char* path, long long maxBytes, std::string& out);

// ---- safe writing -------------------------------------------------------------

// A write into path + ".tmp" that replaces path only once every byte reached
// the disk without an error. A failure removes the temporary file, leaves the
// old file as it was, and prints "[<tag>] ..." with the reason.
struct SafeFile {
    FILE* f = nullptr;    // the temporary file, open while writing
    std::string path;     // the file to replace
    std::string tmpPath;  // path + ".tmp"
    const char* tag = ""; // log tag, e.g. "Preset"
};

// Opens the temporary file for writing ("wb"); false (logged) when it cannot.
bool safeFileBegin(SafeFile& s, const char* path, const char* tag);
// Flushes, checks for write errors, closes and renames the temporary file
// over the target. With noReplace an existing target is never overwritten
// (false, logged). False on any failure, with the old file untouched.
bool safeFileCommit(SafeFile& s, bool noReplace = false);
// Closes and removes the temporary file (nothing is replaced).
void safeFileAbort(SafeFile& s);

// Moves a file of the performer's that does not read aside, so that the next
// save cannot replace it: to path + ".bad-<local time>" (with "-<n>" behind
// when that name is taken). Logged on `channel` as "[<tag>] <path> <why>: moved
// to ..." and shown as "<what> unreadable (<why>): kept as <name>"; a move
// that fails is logged and shown as well. Of the copies of that form beside
// path, the newest BAD_COPIES_KEPT stay and older ones are removed. The new
// path, or "" when the file could not be moved. `channel` is a LogChannel.
constexpr int BAD_COPIES_KEPT = 5;
std::string fileMoveAside(const std::string& path, const char* why, const char* what, int channel, const char* tag);

// ---- numbers ------------------------------------------------------------------

// A JSON number as an int: NaN and infinities give def; other values are
// truncated toward zero and saturated to the int range.
int sceneNumberToInt(double v, int def);
// A JSON number as a float: values that are not finite, or not finite once
// in single precision, give def.
float sceneNumberToFloat(double v, float def);
// float + 0.5 in single precision, truncated toward zero and saturated: the
// whole-number form of the file. A value that is not finite gives def.
int sceneFloatToWhole(float v, int def);
// v when finite, else def (the writer never prints "inf" or "nan").
inline float sceneFinite(float v, float def) { return v - v == 0.0f ? v : def; }
inline double sceneFinite(double v, double def) { return v - v == 0.0 ? v : def; }

// Typed reads of one member (nullptr: missing). A value of another JSON kind
// gives def.
bool sceneReadBool(const JsonNode* n, bool def);
int sceneReadInt(const JsonNode* n, int def);
float sceneReadFloat(const JsonNode* n, float def);
// A number at full double precision; def when missing, of another kind or
// not finite.
double sceneReadDouble(const JsonNode* n, double def);
// "flag" form: a number truncated toward zero; 1 when not 0, else 0.
int sceneReadFlag(const JsonNode* n, int def);
// true when n is a string (its text in out).
bool sceneReadText(const JsonNode* n, std::string& out);

// Copies text into a fixed buffer of size bytes, cut and terminated.
void sceneCopyText(char* dst, size_t size, const char* text);
// The text with control characters shown as '?', for log lines.
std::string scenePrintable(const char* text);
