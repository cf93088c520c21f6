// Thumbnail store, capture and generation queue.
#include "library/thumbnails.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>

#include "core/log.h"
#include "engines/image_decoder.h"
#include "engines/images.h"
#include "input/tempo.h"
#include "library/preset_keys.h"
#include "perform/morph.h"
#include "platform/image_probe.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "scene/preset_names.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "core/scene_io.h"
#include "core/toast.h"
#include "state/param_paths.h"
#include "state/undo.h"

std::map<std::string, PresetThumbnail> g_thumbnails;
std::string g_thumbDir = "thumbnails";
bool g_thumbCaptureRequested = false;
std::string g_thumbCaptureKey;
std::vector<std::string> g_thumbGenQueue;
bool g_thumbGenActive = false;
float g_thumbGenLastTime = 0.0f;
int g_thumbGenIndex = 0;
int g_thumbGenTotal = 0;
int g_thumbStoreGeneration = 0;
long long g_thumbMemoryBudget = THUMB_MEMORY_BUDGET;

// Generation hand-over between two frames: the key generation loaded and the
// capture of it that the next frame makes.
static std::string s_thumbCaptureKey;
static bool s_thumbNeedsCapture = false;

// ---- store --------------------------------------------------------------------------------

static char plainThumbChar(char c) { return c == ' ' || c == '.' || c == '/' || c == ':' || c == '\\' ? '_' : c; }

// The first rule's name without ".png": every blank, '.', '/', ':' and '\\'
// replaced by '_'.
static std::string plainThumbName(const std::string& key)
{
    std::string name = key;
    for (char& c : name)
        c = plainThumbChar(c);
    return name;
}

// Whether a key owns its plain name whatever else is listed: a factory key,
// a key of another form, or a preset whose file name (without ".json") holds
// nothing the plain rule replaces ("user:a_b.json", not "user:a b.json"); a
// listed key that shares such a name is the one that gets a unique name.
static bool plainNameIsOwn(const std::string& key)
{
    size_t from = 0;
    if (key.rfind("user:", 0) == 0)
        from = 5;
    else if (key.rfind("qs:", 0) == 0)
        from = 3;
    else
        return true;
    size_t to = key.size();
    if (to - from >= 5 && key.compare(to - 5, 5, ".json") == 0)
        to -= 5;
    for (size_t i = from; i < to; i++) {
        if (plainThumbChar(key[i]) != key[i])
            return false;
    }
    return true;
}

// The unique name: the plain name, cut to fit, "." (which no plain name
// holds) and a hash of the whole key (FNV-1a, 32 bits), + ".png".
static std::string thumbUniqueName(const std::string& key)
{
    std::string name = plainThumbName(key);
    const size_t maxStem = THUMB_NAME_MAX_BYTES - 4; // ".png"
    uint32_t h = 2166136261u;
    for (unsigned char c : key) {
        h ^= c;
        h *= 16777619u;
    }
    char hash[10];
    std::snprintf(hash, sizeof hash, ".%08x", h);
    const size_t keep = maxStem - 9;
    if (name.size() > keep) {
        name.resize(keep);
        // Never half a UTF-8 character: back to the start of the last one,
        // and drop it when its bytes were cut.
        size_t start = name.size();
        while (start > 0 && ((unsigned char)name[start - 1] & 0xC0) == 0x80)
            start--;
        if (start > 0) {
            const unsigned char lead = (unsigned char)name[start - 1];
            const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (name.size() - (start - 1) < need)
                name.resize(start - 1);
        }
    }
    return name + hash + ".png";
}

// Whether another listed preset or quicksave (key is one of the two forms)
// gives the same plain name, with the list as it is but without the key
// `ignore` and with the key `also` (either may be empty). Compared in place:
// nothing is allocated.
static bool plainNameShared(const std::string& key, const std::string& plain, const std::string& ignore = {},
                            const std::string& also = {})
{
    const bool user = key.rfind("user:", 0) == 0;
    const size_t prefix = user ? 5 : 3;
    const auto shares = [&](const std::string& f) {
        if (f.size() + prefix != plain.size() || key.compare(prefix, std::string::npos, f) == 0)
            return false;
        size_t i = 0;
        while (i < f.size() && plainThumbChar(f[i]) == plain[prefix + i])
            i++;
        return i == f.size();
    };
    const auto sameForm = [&](const std::string& k) { return k.compare(0, prefix, key, 0, prefix) == 0; };
    for (const UserPreset& p : user ? g_userPresets : g_quicksaves) {
        if (!ignore.empty() && sameForm(ignore) && ignore.compare(prefix, std::string::npos, p.fileName) == 0)
            continue;
        if (shares(p.fileName))
            return true;
    }
    return !also.empty() && sameForm(also) && shares(also.substr(prefix));
}

static bool fileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// thumbFilename with the list of presets changed as plainNameShared takes it.
static std::string thumbFilenameIn(const std::string& key, const std::string& ignore, const std::string& also)
{
    std::string name = plainThumbName(key);
    const size_t maxStem = THUMB_NAME_MAX_BYTES - 4; // ".png"
    bool plain = name.size() <= maxStem;
    if (plain && !plainNameIsOwn(key)) {
        // A preset whose plain name another takes, or took once: its
        // picture moved to the unique name then, and stays there.
        plain = !plainNameShared(key, name, ignore, also) && !fileExists(g_thumbDir + "/" + thumbUniqueName(key));
    }
    return plain ? name + ".png" : thumbUniqueName(key);
}

std::string thumbFilename(const std::string& key) { return thumbFilenameIn(key, {}, {}); }

std::string thumbPath(const std::string& key) { return g_thumbDir + "/" + thumbFilename(key); }

void ensureThumbDir()
{
    std::error_code ec;
    std::filesystem::create_directories(g_thumbDir, ec);
}

bool thumbnailExists(const std::string& key)
{
    FILE* f = std::fopen(thumbPath(key).c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

bool saveThumbnailPNG(const std::string& key, const uint8_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return false;
    ensureThumbDir();
    const std::string path = thumbPath(key);
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!surf) {
        logError(LOG_CH_LIBRARY, "[Thumbs] Cannot make a %dx%d picture for %s: %s\n", width, height, path.c_str(),
                 SDL_GetError());
        return false;
    }
    const size_t row = (size_t)width * 4;
    for (int i = 0; i < height; i++)
        std::memcpy(static_cast<uint8_t*>(surf->pixels) + (size_t)i * (size_t)surf->pitch,
                    pixels + (size_t)(height - 1 - i) * row, row);
    SafeFile out;
    bool ok = safeFileBegin(out, path.c_str(), "Thumbs");
    if (ok) {
        SDL_RWops* rw = SDL_RWFromFP(out.f, SDL_FALSE);
        ok = rw && IMG_SavePNG_RW(surf, rw, 1) == 0;
        if (!ok) {
            logError(LOG_CH_LIBRARY, "[Thumbs] Failed to encode %s: %s\n", path.c_str(), SDL_GetError());
            safeFileAbort(out);
        } else {
            ok = safeFileCommit(out);
        }
    }
    SDL_FreeSurface(surf);
    if (ok)
        g_thumbStoreGeneration++;
    return ok;
}

static const ImageBudget THUMB_IMAGE_BUDGET = {"a thumbnail", THUMB_MAX_SIDE, THUMB_MAX_PIXELS};

// A decoded picture into an entry: bottom row first, loaded, no texture.
static void thumbFromPicture(SDL_Surface* rgba, PresetThumbnail& t)
{
    const int w = rgba->w, h = rgba->h;
    const size_t row = (size_t)w * 4;
    t.pixels.assign(row * (size_t)h, 0);
    for (int i = 0; i < h; i++)
        std::memcpy(t.pixels.data() + (size_t)(h - 1 - i) * row,
                    static_cast<const uint8_t*>(rgba->pixels) + (size_t)i * (size_t)rgba->pitch, row);
    t.width = w;
    t.height = h;
    t.loaded = true;
    t.missing = false;
    t.texture = 0;
}

// Why a key's file gave no picture, unless it is simply not there (the
// common case, which says nothing).
static void thumbNotShown(const std::string& path, const char* why)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        logWarn(LOG_CH_LIBRARY, "[Thumbs] %s not shown: %s\n", scenePrintable(path.c_str()).c_str(), why);
}

bool loadThumbnailPNG(const std::string& key, PresetThumbnail& t)
{
    const std::string path = thumbPath(key);
    // The header's size decides before anything is decoded: a file of a few
    // bytes can declare gigabytes, and a card shows 160 x 100.
    char why[160];
    SDL_Surface* rgba = imageLoadRGBA(path.c_str(), why, sizeof why, &THUMB_IMAGE_BUDGET);
    if (!rgba) {
        thumbNotShown(path, why);
        return false;
    }
    thumbFromPicture(rgba, t);
    SDL_FreeSurface(rgba);
    return true;
}

void ensureThumbnailTexture(PresetThumbnail& t)
{
    if (t.texture || !t.loaded || t.pixels.empty())
        return;
    GLint oldTex = 0, oldAlign = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTex);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
    glBindTexture(GL_TEXTURE_2D, (GLuint)oldTex);
    std::vector<uint8_t>().swap(t.pixels);
}

// Changes whenever the store gains an entry or one of its entries a
// picture, a texture or its missing mark; never 0.
static unsigned int s_thumbStamp = 1;
static void bumpThumbStamp()
{
    if (++s_thumbStamp == 0)
        s_thumbStamp = 1;
}

// Frames begun (thumbnailsCollect); the stamp of the store the budget was
// last weighed at, and whether that left it past the budget (what it held
// was all shown lately); whether the budget made the cache let go of a
// picture yet (its log line is written once).
static unsigned s_shownFrame = 0;
static unsigned s_trimStamp = 0;
static bool s_trimLeftOver = false;
static bool s_budgetBit = false;

// Shown in this frame or the one before: a draw list not drawn yet may
// hold its texture, and a key still in view is asked for every frame.
static bool thumbShownLately(const PresetThumbnail& t) { return s_shownFrame - t.shown <= 1; }

// Bytes an entry's picture holds, in its texture or its pixels.
static long long thumbBytes(const PresetThumbnail& t)
{
    return t.loaded ? (long long)t.width * (long long)t.height * 4 : 0;
}

// "64 MB", or "320 KB" below a megabyte.
static void thumbBytesText(long long bytes, char* out, size_t size)
{
    if (bytes >= 1024 * 1024)
        std::snprintf(out, size, "%lld MB", bytes / (1024 * 1024));
    else
        std::snprintf(out, size, "%lld KB", bytes / 1024);
}

long long thumbnailsHeldBytes()
{
    long long held = 0;
    for (const auto& entry : g_thumbnails)
        held += thumbBytes(entry.second);
    return held;
}

// Past the budget, lets go of the pictures not shown lately, those not
// shown for longest first: the texture is deleted and the entry is as
// before it was read, so the next time it is shown its file is read again.
// Weighed when the store changed since the last time (a picture that came
// or a texture made changes it), or while it is past the budget.
static void thumbKeepToBudget()
{
    if (s_trimStamp == s_thumbStamp && !s_trimLeftOver)
        return;
    long long held = thumbnailsHeldBytes();
    while (held > g_thumbMemoryBudget) {
        PresetThumbnail* oldest = nullptr;
        for (auto& entry : g_thumbnails) {
            PresetThumbnail& t = entry.second;
            if (t.loaded && !thumbShownLately(t) && (!oldest || s_shownFrame - t.shown > s_shownFrame - oldest->shown))
                oldest = &t;
        }
        if (!oldest)
            break; // what is left is in view
        if (!s_budgetBit) {
            s_budgetBit = true;
            char heldText[32], budgetText[32];
            thumbBytesText(held, heldText, sizeof heldText);
            thumbBytesText(g_thumbMemoryBudget, budgetText, sizeof budgetText);
            logInfo(LOG_CH_LIBRARY,
                    "[Thumbs] Thumbnails hold %s, past their budget of %s: those not shown lately are let go and "
                    "read again when shown\n",
                    heldText, budgetText);
        }
        held -= thumbBytes(*oldest);
        if (oldest->texture) {
            glDeleteTextures(1, &oldest->texture);
            oldest->texture = 0;
        }
        std::vector<uint8_t>().swap(oldest->pixels);
        oldest->loaded = false;
        oldest->width = oldest->height = 0;
        bumpThumbStamp();
    }
    s_trimStamp = s_thumbStamp;
    s_trimLeftOver = held > g_thumbMemoryBudget;
}

// Keys whose files are to be read, oldest first (a key whose entry stopped
// reading is skipped), and the reads the decoder has.
static std::deque<std::string> s_thumbWaiting;
struct ThumbRead {
    std::string key;
    unsigned ticket = 0; // the decoder's request; 0: none
};
static ThumbRead s_thumbReads[IMAGE_DECODE_SLOTS];

// Hands waiting keys to the decoder while more than one slot is free: the
// last one stays for a layer's picture or the file dialog's preview.
static void thumbAsk()
{
    while (!s_thumbWaiting.empty() && imageDecodeFreeSlots() > 1) {
        ThumbRead* read = nullptr;
        for (ThumbRead& r : s_thumbReads)
            if (!r.ticket)
                read = &r;
        if (!read)
            return;
        auto it = g_thumbnails.find(s_thumbWaiting.front());
        if (it == g_thumbnails.end() || !it->second.reading) {
            s_thumbWaiting.pop_front();
            continue;
        }
        if (!thumbShownLately(it->second)) {
            // Out of view before its turn: read when it is shown again.
            it->second.reading = false;
            bumpThumbStamp();
            s_thumbWaiting.pop_front();
            continue;
        }
        // Kept halved, as a mip level, while it stays as large as a card
        // shows it: a picture of 1024 x 1024 costs 256 KB, not 4 MB.
        ImageDecodeOptions options;
        options.budget = &THUMB_IMAGE_BUDGET;
        options.maxSide = imageMaxSide();
        options.fitWidth = THUMB_WIDTH;
        options.fitHeight = THUMB_HEIGHT;
        read->ticket = imageDecodeRequestWith(thumbPath(it->first).c_str(), options);
        if (!read->ticket)
            return;
        read->key = it->first;
        s_thumbWaiting.pop_front();
    }
}

static void thumbRead(const std::string& key, PresetThumbnail& t)
{
    t.reading = true;
    s_thumbWaiting.push_back(key);
    bumpThumbStamp();
    thumbAsk();
}

unsigned int getThumbnailTexture(const std::string& presetKey)
{
    auto it = g_thumbnails.find(presetKey);
    if (it == g_thumbnails.end()) {
        it = g_thumbnails.emplace(presetKey, PresetThumbnail()).first;
        it->second.shown = s_shownFrame;
        thumbRead(presetKey, it->second);
        return 0;
    }
    PresetThumbnail& t = it->second;
    t.shown = s_shownFrame;
    if (t.missing || t.reading)
        return 0;
    if (t.texture)
        return t.texture;
    if (!t.loaded) {
        thumbRead(presetKey, t); // a capture let it look again, or the budget let its picture go
        return 0;
    }
    bumpThumbStamp();
    ensureThumbnailTexture(t);
    return t.texture;
}

// The pictures the decoder finished come in.
static void thumbTake()
{
    for (ThumbRead& r : s_thumbReads) {
        if (!r.ticket)
            continue;
        SDL_Surface* rgba = nullptr;
        char why[160];
        const ImageDecodeStatus status = imageDecodeTake(r.ticket, &rgba, why, sizeof why);
        if (status == IMAGE_DECODE_BUSY)
            continue;
        const std::string key = std::move(r.key);
        r = ThumbRead();
        // An entry cleared, or captured meanwhile, does not take the file.
        auto it = g_thumbnails.find(key);
        const bool wanted = it != g_thumbnails.end() && it->second.reading;
        if (wanted) {
            PresetThumbnail& t = it->second;
            t.reading = false;
            if (rgba)
                thumbFromPicture(rgba, t); // the next getThumbnailTexture makes its texture
            else
                t.missing = true;
            bumpThumbStamp();
            if (status == IMAGE_DECODE_FAILED)
                thumbNotShown(thumbPath(key), why);
        }
        if (rgba)
            SDL_FreeSurface(rgba);
    }
}

void thumbnailsCollect()
{
    s_shownFrame++;
    thumbTake();
    thumbKeepToBudget();
    thumbAsk();
}

// Files waiting or being read, counted.
static size_t thumbReadsOpen()
{
    size_t n = s_thumbWaiting.size();
    for (const ThumbRead& r : s_thumbReads)
        n += r.ticket != 0;
    return n;
}

bool thumbnailsReading() { return thumbReadsOpen() > 0; }

void thumbnailsWait()
{
    while (thumbnailsReading()) {
        const size_t before = thumbReadsOpen();
        imageDecodeWaitIdle();
        thumbTake();
        thumbKeepToBudget();
        thumbAsk();
        if (thumbReadsOpen() == before && imageDecodeFreeSlots() <= 1)
            return; // the slots are held by pictures others did not take
    }
}

unsigned int getThumbnailTextureCached(const std::string& presetKey, ThumbSlot& slot)
{
    if (slot.stamp == s_thumbStamp && slot.count == g_thumbnails.size()) {
        slot.entry->shown = s_shownFrame;
        return slot.texture;
    }
    slot.texture = getThumbnailTexture(presetKey);
    slot.entry = &g_thumbnails.find(presetKey)->second;
    slot.stamp = s_thumbStamp;
    slot.count = g_thumbnails.size();
    return slot.texture;
}

void shutdownLibrary()
{
    for (ThumbRead& r : s_thumbReads) {
        if (r.ticket)
            imageDecodeCancel(r.ticket);
        r = ThumbRead();
    }
    s_thumbWaiting.clear();
    for (auto& entry : g_thumbnails) {
        if (entry.second.texture != 0) {
            glDeleteTextures(1, &entry.second.texture);
            entry.second.texture = 0;
        }
    }
    g_thumbnails.clear();
    bumpThumbStamp();
    s_budgetBit = false;
    presetNamesStop(); // preset names still being read are dropped
}

// ---- presets saved and renamed ---------------------------------------------------------------

// Once `key` is listed (the list as it is, without `left`, with `key`),
// a listed preset that shares its plain name may have to take its unique
// name: its picture, kept under the plain name while it had it alone, moves
// there first. So a preset listed later never takes an earlier one's
// picture. `before` is the list as it was: without `key`, with `left`.
static void keepSharersPictures(const std::string& key, const std::string& left)
{
    if (key.rfind("user:", 0) != 0 && key.rfind("qs:", 0) != 0)
        return;
    const bool user = key[0] == 'u';
    const std::string prefix = user ? "user:" : "qs:";
    const std::string plain = plainThumbName(key);
    for (const UserPreset& p : user ? g_userPresets : g_quicksaves) {
        const std::string other = prefix + p.fileName;
        if (other == key || other == left || plainThumbName(other) != plain)
            continue;
        const std::string from = thumbFilenameIn(other, key, left), to = thumbFilenameIn(other, {}, key);
        if (from == to || !fileExists(g_thumbDir + "/" + from) || fileExists(g_thumbDir + "/" + to))
            continue;
        std::error_code ec;
        std::filesystem::rename(g_thumbDir + "/" + from, g_thumbDir + "/" + to, ec);
        if (ec) {
            logError(LOG_CH_LIBRARY, "[Thumbs] Cannot keep the thumbnail of %s apart: %s\n",
                     scenePrintable(other.c_str()).c_str(), ec.message().c_str());
            NotifyF(NOTIFY_WARNING, "Thumbnail of %s could not be kept apart", p.displayName.c_str());
        } else {
            logInfo(LOG_CH_LIBRARY, "[Thumbs] %s keeps its thumbnail as %s\n", scenePrintable(other.c_str()).c_str(),
                    to.c_str());
        }
    }
}

// Files changed under the cache: every key looks again.
static void thumbFilesMoved()
{
    for (auto& entry : g_thumbnails)
        entry.second.missing = false;
    bumpThumbStamp();
}

void thumbPresetSaved(const std::string& key)
{
    // The earlier presets this one may meet, as the folders hold them now;
    // the browser still scans again after the save, as it would.
    if (!g_presetDirScanned) {
        scanUserPresets();
        g_presetDirScanned = false;
    }
    keepSharersPictures(key, {});
    thumbFilesMoved();
    requestThumbnailCapture(key);
}

bool thumbPresetRenamed(const std::string& oldKey, const std::string& newKey)
{
    if (oldKey == newKey)
        return true;
    const std::string from = g_thumbDir + "/" + thumbFilenameIn(oldKey, newKey, {});
    keepSharersPictures(newKey, oldKey);
    const std::string to = thumbPath(newKey);
    bool ok = true;
    if (from != to && fileExists(from)) {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        if (ec) {
            ok = false;
            logError(LOG_CH_LIBRARY, "[Thumbs] Cannot move the thumbnail %s to %s: %s\n",
                     scenePrintable(from.c_str()).c_str(), scenePrintable(to.c_str()).c_str(), ec.message().c_str());
            NotifyF(NOTIFY_WARNING, "The thumbnail of the renamed preset could not be moved: %s", ec.message().c_str());
        }
    }
    // The picture in memory goes with it.
    auto stale = g_thumbnails.find(newKey);
    if (stale != g_thumbnails.end()) {
        if (stale->second.texture)
            glDeleteTextures(1, &stale->second.texture);
        g_thumbnails.erase(stale);
    }
    auto old = g_thumbnails.find(oldKey);
    if (old != g_thumbnails.end()) {
        PresetThumbnail moved = std::move(old->second);
        g_thumbnails.erase(old);
        g_thumbnails.emplace(newKey, std::move(moved));
    }
    thumbFilesMoved();
    return ok;
}

// ---- capture --------------------------------------------------------------------------------

void thumbSampleFrame(const uint8_t* frame, int w, int h, uint8_t* out)
{
    for (int i = 0; i < THUMB_HEIGHT; i++) {
        int y = (int)((float)h / (float)THUMB_HEIGHT * (float)i);
        for (int j = 0; j < THUMB_WIDTH; j++) {
            int x = (int)((float)w / (float)THUMB_WIDTH * (float)j);
            const uint8_t* s = frame + ((size_t)y * (size_t)w + (size_t)x) * 4;
            uint8_t* d = out + ((size_t)i * THUMB_WIDTH + (size_t)j) * 4;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
}

static bool readViewportFrame(std::vector<uint8_t>& rgba, int& w, int& h)
{
    w = currentRenderWidth;
    h = currentRenderHeight;
    if (w <= 0 || h <= 0 || !g_renderTargets.fboViewport)
        return false;
    rgba.assign((size_t)w * (size_t)h * 4, 0);
    GLint oldAlign = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlign);
    glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, oldAlign);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

static ThumbFrameReadFn s_frameReader = readViewportFrame;

void thumbSetFrameReader(ThumbFrameReadFn fn) { s_frameReader = fn ? fn : readViewportFrame; }

void requestThumbnailCapture(const std::string& key)
{
    g_thumbCaptureRequested = true;
    g_thumbCaptureKey = key;
}

void captureCurrentFrameAsThumbnail(const std::string& key)
{
    if (key.empty())
        return;
    static std::vector<uint8_t> frame;
    int w = 0, h = 0;
    if (!s_frameReader(frame, w, h) || w <= 0 || h <= 0 || frame.size() < (size_t)w * (size_t)h * 4)
        return;
    PresetThumbnail& t = g_thumbnails[key];
    bumpThumbStamp();
    t.reading = false; // a read of the file on its way is dropped
    if (t.texture) {
        glDeleteTextures(1, &t.texture);
        t.texture = 0;
    }
    t.width = THUMB_WIDTH;
    t.height = THUMB_HEIGHT;
    t.pixels.assign((size_t)THUMB_WIDTH * THUMB_HEIGHT * 4, 0);
    thumbSampleFrame(frame.data(), w, h, t.pixels.data());
    t.loaded = true;
    // Another key may share this file name: let every key look again.
    for (auto& entry : g_thumbnails)
        entry.second.missing = false;
    saveThumbnailPNG(key, t.pixels.data(), THUMB_WIDTH, THUMB_HEIGHT);
}

// ---- generation -------------------------------------------------------------------------------

// The performer's scene while a generation run loads presets over it.
struct HeldScene {
    bool held = false;
    AppSnapshot scene;
    std::deque<AppSnapshot> undo, redo;
    char name[sizeof g_presetNameBuf], comment[sizeof g_presetCommentBuf];
    char fileName[sizeof g_presetFilenameBuf], path[sizeof g_currentPresetPath];
    float bpm = 120.0f;
    bool bpmEnabled = false;
    float morphDuration = 2.0f;
    std::set<std::string, std::less<>> locked;
    MorphSnapshot lastMorphTarget;
    bool hasLastMorphTarget = false;
    int selectedPreset = -1;
};
static HeldScene s_held;

// processThumbnails calls so far, whether one is running, and the call at
// the end of whose frame the performer's scene given back is first drawn:
// a capture before the next call would take the borrowed scene's picture.
static unsigned s_thumbFrame = 0;
static bool s_inThumbFrame = false;
static unsigned s_restoredFrame = 0;

static void holdScene()
{
    HeldScene& h = s_held;
    takeSnapshotInto(h.scene);
    // The run's loads go on stacks of their own; the performer's come back whole.
    h.undo.swap(g_undoStack);
    h.redo.swap(g_redoStack);
    g_undoStack.clear();
    g_redoStack.clear();
    std::memcpy(h.name, g_presetNameBuf, sizeof h.name);
    std::memcpy(h.comment, g_presetCommentBuf, sizeof h.comment);
    std::memcpy(h.fileName, g_presetFilenameBuf, sizeof h.fileName);
    std::memcpy(h.path, g_currentPresetPath, sizeof h.path);
    h.bpm = g_bpm;
    h.bpmEnabled = g_bpmEnabled;
    h.morphDuration = g_morphDuration;
    h.locked = g_lockedParams;
    h.lastMorphTarget = g_lastMorphTarget;
    h.hasLastMorphTarget = g_hasLastMorphTarget;
    h.selectedPreset = selectedPresetIdx;
    h.held = true;
}

static void restoreHeldScene()
{
    HeldScene& h = s_held;
    if (!h.held)
        return;
    restoreSnapshot(h.scene);
    g_undoStack.swap(h.undo);
    g_redoStack.swap(h.redo);
    h.undo.clear();
    h.redo.clear();
    std::memcpy(g_presetNameBuf, h.name, sizeof h.name);
    std::memcpy(g_presetCommentBuf, h.comment, sizeof h.comment);
    std::memcpy(g_presetFilenameBuf, h.fileName, sizeof h.fileName);
    std::memcpy(g_currentPresetPath, h.path, sizeof h.path);
    g_bpm = h.bpm;
    g_bpmEnabled = h.bpmEnabled;
    g_morphDuration = h.morphDuration;
    g_lockedParams = h.locked;
    g_lastMorphTarget = h.lastMorphTarget;
    g_hasLastMorphTarget = h.hasLastMorphTarget;
    selectedPresetIdx = h.selectedPreset;
    h.held = false;
    s_restoredFrame = s_inThumbFrame ? s_thumbFrame : s_thumbFrame + 1;
}

bool thumbRunHoldsScene() { return s_held.held; }

bool thumbEndRun(const char* why)
{
    if (!g_thumbGenActive && !s_held.held)
        return false;
    const int done = g_thumbGenIndex - (s_thumbNeedsCapture ? 1 : 0), total = g_thumbGenTotal;
    g_thumbGenQueue.clear();
    g_thumbGenActive = false;
    s_thumbNeedsCapture = false;
    s_thumbCaptureKey.clear();
    restoreHeldScene();
    logWarn(LOG_CH_LIBRARY, "[Thumbs] Generation stopped at %d of %d: %s\n", done, total, why ? why : "");
    NotifyF(NOTIFY_INFO, "Thumbnails stopped at %d of %d: %s", done, total, why ? why : "");
    return true;
}

bool thumbEndRunOnInput(const SDL_Event& ev)
{
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
    case SDL_DROPFILE: return thumbEndRun("the scene is yours again");
    default: return false;
    }
}

void thumbEndRunOnMidi() { thumbEndRun("the scene is yours again"); }

void thumbEndRunBeforeSave() { thumbEndRun("saving your scene"); }

void queueThumbnailGeneration(const std::vector<std::string>& keys)
{
    for (const std::string& k : keys) {
        if (k.empty())
            continue;
        bool waiting = false;
        for (const std::string& q : g_thumbGenQueue)
            if (q == k) {
                waiting = true;
                break;
            }
        if (!waiting)
            g_thumbGenQueue.push_back(k);
    }
    g_thumbGenIndex = 0;
    g_thumbGenTotal = (int)g_thumbGenQueue.size();
}

bool processThumbnailQueue(float t)
{
    if (g_thumbGenQueue.empty()) {
        g_thumbGenActive = false;
        return false;
    }
    // (A clock that went back, as after a scene restart, does not stall the run.)
    const float since = t - g_thumbGenLastTime;
    if (since >= 0.0f && since < THUMB_GEN_INTERVAL)
        return false;
    g_thumbGenLastTime = t;
    const std::string key = g_thumbGenQueue.front();
    g_thumbGenQueue.erase(g_thumbGenQueue.begin());
    g_thumbGenIndex++;
    g_thumbGenActive = true;
    if (key.empty())
        return false;
    if (!s_held.held)
        holdScene();
    if (!loadPresetKey(key)) {
        logWarn(LOG_CH_LIBRARY, "[Thumbs] %s did not load: no thumbnail\n", scenePrintable(key.c_str()).c_str());
        return false;
    }
    return true;
}

void processThumbnails(float t)
{
    s_thumbFrame++;
    // A frame that kept the picture before it, or left a layer out (a program of the loaded scene
    // is still building) does not show the preset, nor one drawn before its
    // layers' pictures arrived (decoded off the frame loop; the frame after
    // the last arrival is the first to show them): captures and the next
    // load wait for a frame that drew it.
    static unsigned s_picturesSeen = 0;
    const unsigned arrived = layerPicturesArrived();
    const bool picturesDrawn = !layerPicturesLoading() && arrived == s_picturesSeen;
    s_picturesSeen = arrived;
    if ((g_renderStats.held || g_renderStats.leftOut > 0 || !picturesDrawn) &&
        (g_thumbGenActive || g_thumbCaptureRequested))
        return;
    s_inThumbFrame = true;
    if (g_thumbGenActive && s_thumbNeedsCapture) {
        captureCurrentFrameAsThumbnail(s_thumbCaptureKey);
        s_thumbNeedsCapture = false;
        s_thumbCaptureKey.clear();
    }
    if (g_thumbGenActive) {
        // Empty keys (never queued by the library, but the queue is open) are skipped.
        while (!g_thumbGenQueue.empty() && g_thumbGenQueue.front().empty()) {
            g_thumbGenQueue.erase(g_thumbGenQueue.begin());
            g_thumbGenIndex++;
        }
        if (g_thumbGenQueue.empty()) {
            g_thumbGenActive = false;
        } else {
            s_thumbCaptureKey = g_thumbGenQueue.front();
            if (processThumbnailQueue(t))
                s_thumbNeedsCapture = true;
        }
    }
    if (!g_thumbGenActive) {
        // The run ended or was stopped: a load without its capture is dropped,
        // and the performer gets the scene from before the run back.
        s_thumbNeedsCapture = false;
        s_thumbCaptureKey.clear();
        restoreHeldScene();
    }
    // A save that ended a run waits for a frame of the scene it saved.
    if (g_thumbCaptureRequested && !g_thumbCaptureKey.empty() && (int)(s_thumbFrame - s_restoredFrame) > 0) {
        captureCurrentFrameAsThumbnail(g_thumbCaptureKey);
        g_thumbCaptureRequested = false;
        g_thumbCaptureKey.clear();
    }
    s_inThumbFrame = false;
}
