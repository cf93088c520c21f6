// Screenshots: the post-processed frame at render size as a PNG file.
#include "perform/screenshot.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "core/toast.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "core/scene_io.h"
#include "state/view_state.h"

// Reads the last rendered frame back from GL and saves it as a PNG named after the local time.
// takeScreenshot copies the viewport framebuffer into memory, looks for a name not yet taken and
// hands the pixels to pngWriteFrame, which flips them and encodes them through a SafeFile.
// pngWriteFrame makes no GL call and touches none of the globals here, so its outcome comes back
// as a bool; takeScreenshot turns that into the status globals, a log line and a toast.
std::string g_screenshotDir = "screenshots";
std::string g_lastScreenshotMsg;
float g_lastScreenshotMsgTime = 0.0f;
bool g_lastScreenshotOk = false;

namespace {

void defaultLocalTime(struct tm* out)
{
    time_t now = time(nullptr);
    localtime_r(&now, out);
}
ScreenshotLocalTimeFn s_localTime = defaultLocalTime;

// An error while looking, such as an unreadable folder, lands in ec and counts as "not there"
// instead of throwing.
bool fileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void setStatus(bool ok, const std::string& msg)
{
    g_lastScreenshotOk = ok;
    g_lastScreenshotMsg = msg;
    g_lastScreenshotMsgTime = sceneClockSeconds();
}

} // namespace

void screenshotSetClock(ScreenshotLocalTimeFn localTime) { s_localTime = localTime ? localTime : defaultLocalTime; }

std::string outputFileName(const struct tm& lt, int k, const char* ext)
{
    char name[96];
    int n = snprintf(name, sizeof(name), "KESTA_%04d%02d%02d_%02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1,
                     lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    // snprintf returns the length it wanted, not the length it wrote, so n is checked against the
    // buffer before it serves as an offset.
    if (k > 1 && n > 0 && n < (int)sizeof(name))
        n += snprintf(name + n, sizeof(name) - (size_t)n, "_%d", k);
    if (ext && n > 0 && n < (int)sizeof(name))
        snprintf(name + n, sizeof(name) - (size_t)n, "%s", ext);
    return name;
}

void ensureScreenshotDir()
{
    std::error_code ec;
    std::filesystem::create_directories(g_screenshotDir, ec);
}

bool pngWriteFrame(const char* path, const unsigned char* px, int w, int h, const char* tag)
{
    if (!path || !px || w <= 0 || h <= 0)
        return false;
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!surf) {
        logError(LOG_CH_SCREENSHOT, "[%s] Cannot make a %dx%d picture for %s: %s\n", tag, w, h, path, SDL_GetError());
        return false;
    }
    // Source rows are packed at w * 4 bytes while surface rows may be padded up to pitch, so each
    // side steps by its own stride.
    const size_t row = (size_t)w * 4;
    for (int k = 0; k < h; k++) {
        unsigned char* dst = static_cast<unsigned char*>(surf->pixels) + (size_t)k * (size_t)surf->pitch;
        // With h = 1080, k = 0 copies source row 1079, the top of the picture.
        memcpy(dst, px + (size_t)(h - 1 - k) * row, row);
        for (size_t a = 3; a < row; a += 4)
            dst[a] = 255; // the output's alpha is not part of the picture
    }
    SafeFile out;
    bool ok = safeFileBegin(out, path, tag);
    if (ok) {
        // SDL_FALSE keeps out.f open when the RWops is freed, which the 1 below makes
        // IMG_SavePNG_RW do; the abort or commit still needs that file.
        SDL_RWops* rw = SDL_RWFromFP(out.f, SDL_FALSE);
        ok = rw && IMG_SavePNG_RW(surf, rw, 1) == 0;
        if (!ok) {
            logError(LOG_CH_SCREENSHOT, "[%s] Failed to encode %s: %s\n", tag, path, SDL_GetError());
            safeFileAbort(out);
        } else {
            ok = safeFileCommit(out, true);
        }
    }
    SDL_FreeSurface(surf);
    return ok;
}

bool takeScreenshot()
{
    ensureScreenshotDir();
    const int w = currentRenderWidth, h = currentRenderHeight;
    if (w <= 0 || h <= 0 || !g_renderTargets.fboViewport)
        return false;
    std::vector<unsigned char> px((size_t)w * (size_t)h * 4, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
    // Alignment 1 means rows without padding, the layout pngWriteFrame steps through.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    struct tm lt = {};
    s_localTime(&lt);
    // Another screenshot in the same second gets the next free number.
    std::string name, path;
    for (int k = 1; k <= 1000; k++) {
        name = outputFileName(lt, k, ".png");
        path = g_screenshotDir + "/" + name;
        if (!fileExists(path))
            break;
    }
    if (!pngWriteFrame(path.c_str(), px.data(), w, h, "Screenshot")) {
        setStatus(false, "Screenshot failed: " + name);
        logError(LOG_CH_SCREENSHOT, "[Screenshot] Could not save %s\n", path.c_str());
        NotifyF(NOTIFY_ERROR, "Screenshot failed: could not write %s", path.c_str());
        return false;
    }
    char msg[160];
    snprintf(msg, sizeof(msg), "Screenshot: %s (%dx%d)", name.c_str(), w, h);
    setStatus(true, msg);
    logInfo(LOG_CH_SCREENSHOT, "Screenshot saved: %s (%dx%d)\n", path.c_str(), w, h);
    NotifyF(NOTIFY_SUCCESS, "Screenshot saved (%dx%d)", w, h);
    return true;
}
