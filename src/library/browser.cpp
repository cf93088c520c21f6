// Library browser logic: the shown list, load and morph by key, deleting,
// "+ Save Current" and the pack file results.
#include "library/browser.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/toast.h"
#include "library/packs.h"
#include "library/preset_keys.h"
#include "library/thumbnails.h"
#include "perform/morph.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "core/scene_io.h"
#include "state/undo.h"
#include "state/view_state.h"

// Turns the pack, filter and search globals into an ordered list of preset keys, and keeps that
// list as ready-to-draw entries between calls. A key is a prefix plus a name, such as "user:" plus
// a file name, and the delete and save functions read the prefix to choose the list they work on.
// The two caches hold copies of the inputs and generation numbers they were built from, so a
// changed input is noticed on the next call. Results of user actions are reported through toasts.
bool g_showLibraryBrowser = false;
int g_libraryFilter = LIBRARY_FILTER_ALL;
std::string g_librarySelectedPack;
int g_libraryViewMode = 0;
char g_librarySearchBuf[64] = "";
std::string g_libraryContextKey;

std::vector<std::string> collectAllPresetKeys()
{
    std::vector<std::string> keys;
    keys.reserve(FACTORY_PRESET_COUNT + g_userPresets.size() + g_quicksaves.size());
    for (int i = 0; i < FACTORY_PRESET_COUNT; i++)
        keys.push_back(libraryFactoryKey(i));
    for (const UserPreset& p : g_userPresets)
        keys.push_back("user:" + p.fileName);
    for (const UserPreset& p : g_quicksaves)
        keys.push_back("qs:" + p.fileName);
    return keys;
}

// Touches only the 26 ASCII capitals and ignores the locale, so bytes of other letters must match
// exactly.
static char lowerAZ(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Tries each start position in turn and compares byte by byte. With search "AR" and name "Stars",
// positions 0 and 1 fail at once and position 2 matches both bytes, so i reaches n = 2 and the
// result is true.
bool librarySearchMatches(const char* search, const std::string& name)
{
    const size_t n = std::strlen(search);
    if (n == 0)
        return true;
    if (name.size() < n)
        return false;
    for (size_t at = 0; at + n <= name.size(); at++) {
        size_t i = 0;
        while (i < n && lowerAZ(name[at + i]) == lowerAZ(search[i]))
            i++;
        if (i == n)
            return true;
    }
    return false;
}

void libraryShownKeys(std::vector<std::string>& out)
{
    out.clear();
    const char* search = g_librarySearchBuf;
    // A selected pack overrides the filter. The return stands outside the lookup, so a name that
    // is not in the store gives an empty list and does not fall through to the filters. Keys keep
    // the order stored in the pack.
    if (!g_librarySelectedPack.empty()) {
        auto it = g_presetPacks.find(g_librarySelectedPack);
        if (it != g_presetPacks.end())
            for (const std::string& k : it->second.presets)
                if (librarySearchMatches(search, getPresetDisplayName(k)))
                    out.push_back(k);
        return;
    }
    // Quicksaves are listed only under their own filter, not under LIBRARY_FILTER_ALL.
    // LIBRARY_FILTER_PACK with no pack selected matches none of the branches and leaves the list
    // empty.
    const int f = g_libraryFilter;
    if (f == LIBRARY_FILTER_ALL || f == LIBRARY_FILTER_FACTORY)
        for (int i = 0; i < FACTORY_PRESET_COUNT; i++)
            if (librarySearchMatches(search, FACTORY_PRESETS[i].name))
                out.push_back(libraryFactoryKey(i));
    if (f == LIBRARY_FILTER_ALL || f == LIBRARY_FILTER_USER)
        for (const UserPreset& p : g_userPresets)
            if (librarySearchMatches(search, p.displayName))
                out.push_back("user:" + p.fileName);
    if (f == LIBRARY_FILTER_QUICKSAVES)
        for (const UserPreset& p : g_quicksaves)
            if (librarySearchMatches(search, p.displayName))
                out.push_back("qs:" + p.fileName);
}

// ---- cached list -----------------------------------------------------------------------

static struct {
    // The fields down to packGeneration record what the entries were built from. A new input to
    // libraryShownKeys needs a copy here and a test in libraryShownEntries, or the list goes
    // stale.
    bool valid = false;
    int filter = -1;
    std::string pack;
    char search[sizeof g_librarySearchBuf] = "";
    int scanGeneration = -1, packGeneration = -1;
    std::vector<LibraryEntry> entries;
    std::vector<std::string> keys;
} s_shown;

static struct {
    bool valid = false;
    int scanGeneration = -1, thumbGeneration = -1;
    int count = 0;
} s_missing;

// Clears the flags only. The old entries stay in memory until the next libraryShownEntries call
// rebuilds them.
void libraryInvalidate()
{
    s_shown.valid = false;
    s_missing.valid = false;
}

// The reference points at static storage that a rebuild overwrites in place, so entries or
// pointers into it must not be held across another call that may rebuild.
const std::vector<LibraryEntry>& libraryShownEntries()
{
    if (s_shown.valid && s_shown.filter == g_libraryFilter && s_shown.pack == g_librarySelectedPack &&
        std::strcmp(s_shown.search, g_librarySearchBuf) == 0 && s_shown.scanGeneration == g_presetScanGeneration &&
        s_shown.packGeneration == g_packStoreGeneration)
        return s_shown.entries;
    // The inputs are recorded before the list is built. If a generation moved during the build,
    // the older number stored here would force another rebuild on the next call.
    s_shown.valid = true;
    s_shown.filter = g_libraryFilter;
    s_shown.pack = g_librarySelectedPack;
    std::memcpy(s_shown.search, g_librarySearchBuf, sizeof s_shown.search);
    s_shown.scanGeneration = g_presetScanGeneration;
    s_shown.packGeneration = g_packStoreGeneration;
    libraryShownKeys(s_shown.keys);
    s_shown.entries.resize(s_shown.keys.size());
    for (size_t i = 0; i < s_shown.keys.size(); i++) {
        LibraryEntry& e = s_shown.entries[i];
        e.key = s_shown.keys[i];
        e.name = getPresetDisplayName(e.key);
        // Both forms fit the 20 bytes: a name of 18 bytes takes 19 with its terminator, and a name
        // of 19 bytes becomes 16 bytes plus "..", again 19 with the terminator.
        if (e.name.size() > 18)
            std::snprintf(e.shortName, sizeof e.shortName, "%.16s..", e.name.c_str());
        else
            std::snprintf(e.shortName, sizeof e.shortName, "%s", e.name.c_str());
        e.inPack = isPresetInAnyPack(e.key);
        // Entries are reused by position, so slot i may now belong to another key and must not
        // keep the previous key's texture.
        e.thumb = ThumbSlot();
    }
    return s_shown.entries;
}

// A recount asks thumbnailExists once per known key, which is why the result is kept. Packs play
// no part in it, so their generation is not compared.
int libraryMissingThumbnailCount()
{
    if (s_missing.valid && s_missing.scanGeneration == g_presetScanGeneration &&
        s_missing.thumbGeneration == g_thumbStoreGeneration)
        return s_missing.count;
    s_missing.valid = true;
    s_missing.scanGeneration = g_presetScanGeneration;
    s_missing.thumbGeneration = g_thumbStoreGeneration;
    s_missing.count = 0;
    for (const std::string& k : collectAllPresetKeys())
        if (!thumbnailExists(k))
            s_missing.count++;
    return s_missing.count;
}

static int indexOfFile(const std::vector<UserPreset>& list, const std::string& file)
{
    for (size_t i = 0; i < list.size(); i++)
        if (list[i].fileName == file)
            return (int)i;
    return -1;
}

// The prefix is cut off to get the file name: "user:a.json" loses 5 characters and "qs:a.json"
// loses 3. Keys of other forms, factory ones included, return false without a toast.
bool libraryDeletePresetKey(const std::string& key)
{
    LibraryKeyForm form = libraryKeyForm(key);
    bool ok = false;
    if (form == LIBKEY_USER) {
        int i = indexOfFile(g_userPresets, key.substr(5));
        // The index test comes first, so a file name that is not in the list never reaches the
        // delete call with -1.
        ok = i >= 0 && deleteUserPreset(i);
    } else if (form == LIBKEY_QUICKSAVE) {
        int i = indexOfFile(g_quicksaves, key.substr(3));
        ok = i >= 0 && deleteQuicksave(i);
    } else {
        return false;
    }
    if (ok)
        g_presetDirScanned = false;
    else
        NotifyF(NOTIFY_ERROR, "Could not delete %s", getPresetDisplayName(key).c_str());
    return ok;
}

int libraryClearQuicksaves()
{
    int n = 0;
    // Index 0 is deleted again and again, so the loop depends on each successful delete shrinking
    // the list. The first failure stops it with the failed entry still in front, which is the one
    // the toast names.
    while (!g_quicksaves.empty() && deleteQuicksave(0))
        n++;
    if (!g_quicksaves.empty())
        NotifyF(NOTIFY_ERROR, "Could not delete %s", g_quicksaves[0].fileName.c_str());
    g_presetDirScanned = false;
    return n;
}

void librarySaveCurrent(const struct tm& now)
{
    presetsBeforeSave(); // the dialog names the performer's scene
    g_showSaveAs = true;
    // A file name already present is kept, and an empty one is derived from the preset name. This
    // runs before the default name is made, so it sees only a name that was already there.
    if (!g_presetFilenameBuf[0] && g_presetNameBuf[0])
        sceneCopyText(g_presetFilenameBuf, sizeof g_presetFilenameBuf, safeFilename(g_presetNameBuf).c_str());
    // Without a preset name both buffers are replaced, even a file name that was filled in. For 5
    // January 2031 at 09:07, tm_year 131 and tm_mon 0 give "Untitled 2031-01-05 0907".
    if (!g_presetNameBuf[0]) {
        std::snprintf(g_presetNameBuf, sizeof g_presetNameBuf, "Untitled %04d-%02d-%02d %02d%02d", now.tm_year + 1900,
                      now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
        sceneCopyText(g_presetFilenameBuf, sizeof g_presetFilenameBuf, safeFilename(g_presetNameBuf).c_str());
    }
}

void librarySaveQuicksaveToLibrary(const std::string& key)
{
    if (libraryKeyForm(key) != LIBKEY_QUICKSAVE)
        return;
    presetsBeforeSave();
    std::string name = getPresetDisplayName(key);
    // Save As would otherwise save the scene on screen under the
    // quicksave's name.
    if (!loadPresetKey(key)) {
        logWarn(LOG_CH_LIBRARY, "[Library] %s did not load: not saved to the library\n",
                scenePrintable(key.c_str()).c_str());
        NotifyF(NOTIFY_ERROR, "Cannot save %s to the library: it does not load", name.c_str());
        return;
    }
    // Unlike librarySaveCurrent, this overwrites both buffers whatever they held. It happens only
    // after the load worked, so a failed load leaves the dialog's text alone.
    sceneCopyText(g_presetNameBuf, sizeof g_presetNameBuf, name.c_str());
    sceneCopyText(g_presetFilenameBuf, sizeof g_presetFilenameBuf, safeFilename(name).c_str());
    g_showSaveAs = true;
}

bool libraryImportPack(const char* path)
{
    std::string name;
    // On success name receives the final pack name, which may carry a number added to avoid a
    // clash. On failure g_packImportFailure holds the reason used in the toast.
    bool ok = importPackFromFile(path, &name);
    g_lastSaveMsg = ok ? "Pack imported!" : "ERROR: Failed to import pack";
    g_lastSaveMsgTime = sceneClockSeconds();
    if (ok)
        NotifyF(NOTIFY_SUCCESS, "Pack imported: %s", name.c_str());
    else
        NotifyF(NOTIFY_ERROR, "Import failed: %s", g_packImportFailure.c_str());
    return ok;
}

bool libraryExportPack(const std::string& packName, const char* path)
{
    bool ok = exportPackToFile(packName, path);
    g_lastSaveMsg = ok ? "Exported: " + packName : "ERROR: Failed to export pack";
    g_lastSaveMsgTime = sceneClockSeconds();
    if (ok)
        NotifyF(NOTIFY_SUCCESS, "Exported: %s", packName.c_str());
    else
        NotifyF(NOTIFY_ERROR, "Export of %s failed", packName.c_str());
    return ok;
}

void librarySelectPack(const std::string& name)
{
    g_librarySelectedPack = name;
    g_libraryFilter = LIBRARY_FILTER_PACK;
}

// Both are reset together, because the pack filter without a selected pack would show nothing.
void libraryLeavePacks()
{
    g_librarySelectedPack.clear();
    g_libraryFilter = LIBRARY_FILTER_ALL;
}

void libraryPackRenamed(const std::string& oldName, const std::string& newName)
{
    // Only the selected name is changed; libraryShownEntries sees the difference from its stored
    // copy and rebuilds.
    if (g_librarySelectedPack == oldName)
        g_librarySelectedPack = newName;
}
