// Screenshots of the rendered output, and the PNG frame writer they share
// with the recorder.
#pragma once
#include <ctime>
#include <string>

extern std::string g_screenshotDir;     // "screenshots"
extern std::string g_lastScreenshotMsg; // status of the last screenshot, empty before the first
extern float g_lastScreenshotMsgTime;   // seconds (SDL ticks / 1000) when it was set
extern bool g_lastScreenshotOk;         // the last screenshot was written

// The local time that names screenshots (default: localtime of now). Tests
// install their own; nullptr restores the default.
typedef void (*ScreenshotLocalTimeFn)(struct tm* out);
void screenshotSetClock(ScreenshotLocalTimeFn localTime);

// "KESTA_YYYYMMDD_HHMMSS" of a local time, with "_<k>" for k above 1 and then
// ext (".png", or "" for a folder): the names of screenshots and recordings.
std::string outputFileName(const struct tm& local, int k, const char* ext);

// Creates g_screenshotDir when missing.
void ensureScreenshotDir();
// Saves the last rendered frame (render size, top row first, opaque) as
// "KESTA_YYYYMMDD_HHMMSS.png" in g_screenshotDir; a second one in the same
// second gets "_2", "_3", ... and never replaces a file. True when written;
// a failure is logged and shown. Nothing happens before the first frame.
bool takeScreenshot();

// Writes a w x h RGBA frame read back from GL (rows bottom-up) as an opaque
// PNG, top row first, through a temporary file; never replaces an existing
// file. Safe on any thread (it only logs under `tag`, no toasts).
bool pngWriteFrame(const char* path, const unsigned char* rgbaBottomUp, int w, int h, const char* tag);
