// Screenshots of the rendered output.
#pragma once
#include <string>

extern std::string g_screenshotDir;     // "screenshots"
extern std::string g_lastScreenshotMsg;

// Save the last rendered frame as a PNG; true on success.
bool takeScreenshot();
