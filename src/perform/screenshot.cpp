// Screenshots stand-in: says that screenshots are not available yet.
#include "perform/screenshot.h"

#include "app/toast.h"

std::string g_screenshotDir = "screenshots";
std::string g_lastScreenshotMsg;

bool takeScreenshot()
{
    g_lastScreenshotMsg = "Screenshots are not available in this build yet";
    Notify(g_lastScreenshotMsg.c_str(), NOTIFY_WARNING);
    return false;
}
