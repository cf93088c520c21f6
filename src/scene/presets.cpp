// User presets and quicksaves: the two folders, their lists, the file-name
// rule, preset keys, and saving, renaming and deleting presets.
#include "scene/presets.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "core/json_scan.h"
#include "core/log.h"
#include "core/toast.h"
#include "json/json.h"
#include "platform/platform.h"
#include "scene/preset_names.h"
#include "core/scene_io.h"
#include "state/view_state.h"

static PresetSavedHook s_savedHook = nullptr;

// There is room for one hook: a second call replaces the first, and null turns the notice off. The
// two setters below work the same way.
void presetsSetSavedHook(PresetSavedHook hook) { s_savedHook = hook; }
static PresetRenamedHook s_renamedHook = nullptr;
void presetsSetRenamedHook(PresetRenamedHook hook) { s_renamedHook = hook; }

static PresetBeforeSaveHook s_beforeSaveHook = nullptr;

void presetsSetBeforeSaveHook(PresetBeforeSaveHook hook) { s_beforeSaveHook = hook; }

// Both save functions call this before they write, so that whatever the hook brings up to date is
// part of the saved file. Renaming does not call it, since it edits the file's text and not the
// live scene.
void presetsBeforeSave()
{
    if (s_beforeSaveHook)
        s_beforeSaveHook();
}

// Called after a write has succeeded, so the hook can rely on the file named by the key being
// there.
static void presetSaved(const std::string& key)
{
    if (s_savedHook)
        s_savedHook(key);
}

std::string g_presetDir = "presets";
// By default this folder lies inside g_presetDir, which is why the preset folder is created first
// wherever both are made.
std::string g_quicksaveDir = "presets/quicksaves";
std::vector<UserPreset> g_userPresets;
std::vector<UserPreset> g_quicksaves;
bool g_presetDirScanned = false;
// Goes up when a scan rebuilds the lists or late names change them, so a reader can compare it
// with a remembered value. scanUserPresets raises it once, through scanQuickSaves.
int g_presetScanGeneration = 0;


// ---- file names ---------------------------------------------------------------

std::string safeFilename(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Works on bytes, so each byte of a non-ASCII character is dropped, and so are dots and
    // slashes: "a.b/c" gives "abc". Different names can therefore lead to the same file name.
    for (unsigned char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '-' || c == '_';
        if (keep)
            out.push_back((char)c);
    }
    // A name with nothing to keep, such as "***", still needs a file, and ".json" alone would have
    // no stem.
    if (out.empty())
        out = "preset";
    return out;
}

// Checks the file name taken from a key before it is joined to a folder. It is looser than
// safeFilename, because files put in the folder by hand may have other characters: "Wave (2).json"
// passes. Two dots in a row are refused anywhere, so "a..b.json" does not.
bool presetFileNameIsSafe(const char* name)
{
    const char* why = nullptr;
    if (!name || !name[0])
        why = "empty name";
    else if (std::strstr(name, "..") || std::strcmp(name, ".") == 0)
        why = "\"..\" in the name";
    else
        for (const char* p = name; *p && !why; ++p) {
            // The cast matters: where char is signed, the bytes of a UTF-8 letter would be
            // negative and count as control characters.
            unsigned char c = (unsigned char)*p;
            if (c == '/' || c == '\\')
                why = "path separator in the name";
            else if (c < 0x20 || c == 0x7f)
                why = "control character in the name";
        }
    if (why) {
        logWarn(LOG_CH_SCENE, "[Preset] Refused file name \"%s\": %s\n", scenePrintable(name).c_str(), why);
        return false;
    }
    return true;
}

// ---- folders and scans ----------------------------------------------------------

void ensurePresetDir()
{
    // An existing folder is not an error, and the error_code overloads do not throw on a failed
    // creation. The result is dropped, so a missing folder shows up later, when a save into it
    // fails.
    std::error_code ec;
    std::filesystem::create_directory(g_presetDir, ec);
    std::filesystem::create_directory(g_quicksaveDir, ec);
}

// What a scan read from one file, kept while the file stays as it was.
struct ScanMemo {
    FileStamp stamp;
    std::string displayName, comment;
};
// By path: the preset folder's files and the quicksave folder's.
static std::unordered_map<std::string, ScanMemo> s_userMemo, s_quickMemo;
// A file the reader of names could not take (all its slots busy): the
// folders are scanned again once it has given back what it holds.
static bool s_namesRefused = false;

// The indices follow PRESET_SCAN_KEYS: 0 is the name, 1 the comment. A member that is absent or
// not a string leaves the entry as it was, which for the name means the file name without its
// extension.
static void applyFound(UserPreset& e, const JsonRootFind* found, const std::string* text)
{
    if (found[0] == JSON_ROOT_STRING)
        e.displayName = text[0];
    if (found[1] == JSON_ROOT_STRING)
        e.comment = text[1];
}

static void scanFolder(const std::string& folder, std::vector<UserPreset>& list,
                       std::unordered_map<std::string, ScanMemo>& memo)
{
    list.clear();
    ensurePresetDir();
    // Only files met in this scan enter the new memo, and the swap at the end discards the old
    // one, so deleted files do not pile up in it.
    std::unordered_map<std::string, ScanMemo> seen;
    for (const std::string& name : platformScanFolder(folder, "*.json")) {
        UserPreset e;
        e.fileName = name;
        // Cuts at the last dot, so "a.b.json" is shown as "a.b".
        size_t dot = name.rfind('.');
        e.displayName = dot == std::string::npos ? name : name.substr(0, dot);
        std::string path = folder + "/" + name;
        // Only the head of a file is read for its name and comment (the
        // writer puts them first), and only when the file changed. A file
        // whose head does not hold them is read whole off the frame loop:
        // its file name stands until presetScanCollect brings them.
        FileStamp stamp;
        // The stamp is taken before the file is read. If the file changes in between, the memo
        // holds the older stamp and the next scan reads the file again.
        const bool stamped = fileStampOf(path.c_str(), stamp);
        auto it = memo.find(path);
        bool reading = false;
        if (stamped && it != memo.end() && it->second.stamp == stamp) {
            e.displayName = it->second.displayName;
            e.comment = it->second.comment;
        } else {
            JsonRootFind found[2];
            std::string text[2];
            bool beyondHead = false;
            if (jsonFileRootStrings(path.c_str(), PRESET_SCAN_MAX_BYTES, PRESET_SCAN_HEAD_BYTES, PRESET_SCAN_KEYS, 2,
                                    found, text, &beyondHead)) {
                applyFound(e, found, text);
            } else if (beyondHead && stamped) {
                // Keeps the file out of the memo until its real name arrives; otherwise the next
                // scan would take the file name for the answer. Asking again for the same path and
                // stamp uses no second slot.
                reading = true;
                if (!presetNamesAsk(path, stamp))
                    s_namesRefused = true;
            }
        }
        // A file that was stamped but gave no name is remembered too, with its file name, so it is
        // not read again until it changes.
        if (stamped && !reading)
            seen[path] = ScanMemo{stamp, e.displayName, e.comment};
        list.push_back(std::move(e));
    }
    memo.swap(seen);
}

// Upper case sorts before lower case, so "Zebra" comes before "apple". Entries with the same
// display name keep the order of the scan.
static void sortUserPresets()
{
    // std::string compares bytes as unsigned values, a prefix first.
    std::stable_sort(g_userPresets.begin(), g_userPresets.end(),
                     [](const UserPreset& a, const UserPreset& b) { return a.displayName < b.displayName; });
}

// Descending file names put the newest quicksave first, because quicksaveNames writes the time
// from year to second with leading zeros.
static void sortQuicksaves()
{
    std::stable_sort(g_quicksaves.begin(), g_quicksaves.end(),
                     [](const UserPreset& a, const UserPreset& b) { return a.fileName > b.fileName; });
}

void scanUserPresets()
{
    scanFolder(g_presetDir, g_userPresets, s_userMemo);
    sortUserPresets();
    g_presetDirScanned = true;
    scanQuickSaves();
}

// Can be called alone to refresh the quicksaves; it leaves g_presetDirScanned as it is.
void scanQuickSaves()
{
    g_presetScanGeneration++;
    scanFolder(g_quicksaveDir, g_quicksaves, s_quickMemo);
    sortQuicksaves();
}

// The entry of a list whose file is path, or nullptr.
static UserPreset* entryOf(std::vector<UserPreset>& list, const std::string& folder, const std::string& path)
{
    // The path must be the folder, a slash and the file name, as scanFolder builds it. The length
    // test comes first so that path[folder.size()] is in range. A quicksave path also begins with
    // "presets/", but the rest, "quicksaves/QS_...", equals no bare file name in that list.
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
        return nullptr;
    const char* file = path.c_str() + folder.size() + 1;
    for (UserPreset& e : list)
        if (e.fileName == file)
            return &e;
    return nullptr;
}

// Main thread only, like presetNamesTake. Puts the names that the reader has finished into the
// lists and the memos, then sorts once for the whole batch.
void presetScanCollect()
{
    static std::vector<PresetNameRead> reads; // kept: a frame with nothing to take allocates nothing
    reads.clear();
    if (presetNamesTake(reads) > 0) {
        bool user = false, quick = false;
        for (const PresetNameRead& r : reads) {
            // A file that changed since the scan saw it is scanned again;
            // one that could not be read keeps its file name.
            FileStamp now;
            // The file is stamped once more because it may have changed after the reader finished.
            // The result is then dropped and a new scan requested.
            if (r.changed || !fileStampOf(r.path.c_str(), now) || !(now == r.stamp)) {
                g_presetDirScanned = false;
                continue;
            }
            struct Folder {
                const std::string& dir;
                std::vector<UserPreset>& list;
                std::unordered_map<std::string, ScanMemo>& memo;
                bool& changed;
            };
            const Folder FOLDERS[2] = {{g_presetDir, g_userPresets, s_userMemo, user},
                                       {g_quicksaveDir, g_quicksaves, s_quickMemo, quick}};
            for (const Folder& f : FOLDERS) {
                UserPreset* e = entryOf(f.list, f.dir, r.path);
                if (!e)
                    continue; // no longer listed there
                applyFound(*e, r.found, r.text);
                // This is the memo entry that scanFolder left out; with it the next scan need not
                // read the file.
                f.memo[r.path] = ScanMemo{r.stamp, e->displayName, e->comment};
                f.changed = true;
            }
        }
        // Sorting waits until all the reads are applied, since it moves the entries that entryOf
        // points to.
        if (user)
            sortUserPresets();
        if (quick)
            sortQuicksaves();
        if (user || quick)
            g_presetScanGeneration++;
    }
    // A new scan is requested once no slot is in use. With 600 such files, the first scan gets 256
    // of them read, the second another 256, since the first are now in the memo, and the third the
    // last 88.
    if (s_namesRefused && presetNamesPending() == 0) {
        s_namesRefused = false;
        g_presetDirScanned = false;
    }
}

void scanPresetDirs() { scanUserPresets(); }

// ---- delete and rename --------------------------------------------------------------

static bool deleteEntry(std::vector<UserPreset>& list, const std::string& folder, int index)
{
    if (index < 0 || (size_t)index >= list.size())
        return false;
    std::string path = folder + "/" + list[(size_t)index].fileName;
    // The file goes first and the list entry second, so a failed delete leaves the preset listed.
    // After a success the later entries move down by one, and indices held by a caller must be
    // adjusted.
    if (std::remove(path.c_str()) != 0) {
        logError(LOG_CH_SCENE, "[Preset] Could not delete %s\n", path.c_str());
        return false;
    }
    list.erase(list.begin() + index);
    return true;
}

bool deleteUserPreset(int index) { return deleteEntry(g_userPresets, g_presetDir, index); }
bool deleteQuicksave(int index) { return deleteEntry(g_quicksaves, g_quicksaveDir, index); }

// Replaces the value of the first "name" member of a scene file's text.
static void replaceNameValue(std::string& text, const char* newName)
{
    // The text is edited in place, not parsed and written anew, so the rest of the file stays byte
    // for byte. When a piece of the member is not found, the text is left unchanged.
    size_t key = text.find("\"name\"");
    if (key == std::string::npos)
        return;
    size_t colon = text.find(':', key + 6);
    if (colon == std::string::npos)
        return;
    size_t open = text.find('"', colon + 1);
    if (open == std::string::npos)
        return;
    size_t close = std::string::npos;
    for (size_t p = open + 1; p < text.size(); ++p) {
        // A backslash skips the character after it, so an escaped quote inside the old name does
        // not end the value.
        if (text[p] == '\\') {
            ++p;
        } else if (text[p] == '"') {
            close = p;
            break;
        }
    }
    if (close == std::string::npos)
        return;
    std::string value;
    jsonAppendQuoted(value, newName);
    // Both quotes are replaced along with the value. In "name": "Old" the opening quote is at 8
    // and the closing one at 12, so five characters give way to the new quoted text.
    text.replace(open, close + 1 - open, value);
}

// Reads the old file, changes the name in memory, writes the result and removes the old file last,
// so a failure on the way leaves the old preset in place. The list entry is updated at its index
// without a scan.
bool renameUserPreset(int index, const char* newName)
{
    if (index < 0 || (size_t)index >= g_userPresets.size() || !newName || !newName[0])
        return false;
    UserPreset& e = g_userPresets[(size_t)index];
    std::string oldPath = g_presetDir + "/" + e.fileName;
    std::string newFile = safeFilename(newName) + ".json";
    std::string newPath = g_presetDir + "/" + newFile;

    std::string text;
    if (fileReadWhole(oldPath.c_str(), SCENE_FILE_MAX_BYTES, text) != FILE_READ_OK) {
        logError(LOG_CH_SCENE, "[Preset] Cannot rename: %s cannot be read\n", oldPath.c_str());
        NotifyF(NOTIFY_ERROR, "Rename failed: cannot read %s", e.fileName.c_str());
        return false;
    }
    replaceNameValue(text, newName);

    // Two display names can share a file name: going from "AB" to "A/B" stays in AB.json. The file
    // is then rewritten under its own path, and the checks against replacing another preset do not
    // apply.
    const bool moving = newPath != oldPath;
    std::error_code ec;
    // Finds the usual clash early, with a message that names it. The flag given to safeFileCommit
    // covers a file that appears after this test.
    if (moving && std::filesystem::exists(newPath, ec)) {
        logError(LOG_CH_SCENE, "[Preset] Cannot rename %s: %s already exists\n", e.fileName.c_str(), newFile.c_str());
        NotifyF(NOTIFY_ERROR, "Rename failed: %s already exists", newFile.c_str());
        return false;
    }
    SafeFile out;
    bool ok = safeFileBegin(out, newPath.c_str(), "Preset");
    if (ok) {
        std::fwrite(text.data(), 1, text.size(), out.f);
        // A new file name never replaces another preset.
        ok = safeFileCommit(out, moving);
    }
    if (!ok) {
        NotifyF(NOTIFY_ERROR, "Rename failed: could not write %s", newFile.c_str());
        return false;
    }
    if (moving)
        std::remove(oldPath.c_str());
    g_sceneSaveGeneration++;

    // Copied before the entry is overwritten, because the hook needs the old key as well as the
    // new one.
    const std::string oldFile = e.fileName;
    e.displayName = newName;
    e.fileName = newFile;
    if (moving && s_renamedHook)
        s_renamedHook("user:" + oldFile, "user:" + newFile);
    // When the renamed file is the loaded scene, its path must follow. Otherwise the next quick
    // save, which also writes g_currentPresetPath, would create the old file again.
    if (oldPath == g_currentPresetPath) {
        sceneCopyText(g_currentPresetPath, sizeof g_currentPresetPath, newPath.c_str());
        sceneCopyText(g_presetNameBuf, sizeof g_presetNameBuf, newName);
        sceneCopyText(g_presetFilenameBuf, sizeof g_presetFilenameBuf, safeFilename(newName).c_str());
    }
    return true;
}

// ---- saving ------------------------------------------------------------------------

bool SavePresetWithThumbnail(const char* name, const char* comment)
{
    if (!name || !name[0])
        return false;
    // Comes after the name check, so a refused call does not run the hook.
    presetsBeforeSave();
    ensurePresetDir();
    std::string fileName = safeFilename(name) + ".json";
    std::string path = g_presetDir + "/" + fileName;
    if (!saveStateToJson(path.c_str(), name, comment ? comment : "")) {
        NotifyF(NOTIFY_ERROR, "Could not save preset %s", fileName.c_str());
        return false;
    }
    presetSaved("user:" + fileName);
    g_presetDirScanned = false;
    return true;
}

void quicksaveNames(const struct tm& t, std::string& fileName, std::string& sceneName)
{
    char file[96], name[96];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give 2024 and 01.
    std::snprintf(file, sizeof file, "QS_%04d-%02d-%02d_%02d%02d%02d.json", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::snprintf(name, sizeof name, "QS %04d-%02d-%02d %02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    fileName = file;
    sceneName = name;
}

QuickSaveResult presetQuickSave(const struct tm& local, SceneWriterFn writer, float nowSeconds)
{
    // A null writer means the normal one; passing another lets a caller replace the file writing.
    // In the same way a negative nowSeconds means the scene clock.
    if (!writer)
        writer = saveStateToJson;
    presetsBeforeSave();
    if (nowSeconds < 0.0f)
        nowSeconds = sceneClockSeconds();
    for (const std::string* dir : {&g_presetDir, &g_quicksaveDir}) {
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        // A failure here is logged and does not end the save; the writer's own result decides.
        if (ec)
            logError(LOG_CH_SCENE, "[Preset] Cannot create %s: %s\n", dir->c_str(), ec.message().c_str());
    }
    QuickSaveResult r;
    std::string defaultName;
    quicksaveNames(local, r.fileName, defaultName);
    r.key = "qs:" + r.fileName;
    // The scene keeps its current name if it has one, while the file is named by the time alone.
    r.name = g_presetNameBuf[0] ? std::string(g_presetNameBuf) : defaultName;
    std::string path = g_quicksaveDir + "/" + r.fileName;
    r.saved = writer(path.c_str(), r.name.c_str(), g_presetCommentBuf);
    g_lastSaveMsgTime = nowSeconds;
    if (r.saved) {
        g_presetDirScanned = false;
        presetSaved(r.key);
        g_lastSaveMsg = "Quick saved: " + r.name;
        NotifyF(NOTIFY_SUCCESS, "Saved: %s", r.name.c_str());
    } else {
        logError(LOG_CH_SCENE, "[Preset] Quick save to %s failed\n", path.c_str());
        g_lastSaveMsg = "ERROR: Quick save failed! Check " + g_quicksaveDir + "/ folder";
        Notify("Quick save failed", NOTIFY_ERROR);
    }
    // The loaded scene file follows only a successful quick save, so a failed
    // write never leaves both files in doubt.
    if (r.saved && g_currentPresetPath[0]) {
        // The second write has its own result: if it fails, saved stays true, currentSaved is
        // false and the error replaces the success message.
        r.currentSaved = writer(g_currentPresetPath, g_presetNameBuf, g_presetCommentBuf);
        if (!r.currentSaved) {
            logError(LOG_CH_SCENE, "[Preset] Saving %s failed\n", g_currentPresetPath);
            g_lastSaveMsg = std::string("ERROR: Could not save ") + g_currentPresetPath;
            NotifyF(NOTIFY_ERROR, "Could not save %s", g_currentPresetPath);
        }
    }
    return r;
}

// ---- preset keys ---------------------------------------------------------------------

bool presetKeyResolve(const char* key, PresetKeyRef& out)
{
    // Reset first, and filled in only after the last check, so a false result always leaves an
    // empty reference.
    out = PresetKeyRef();
    if (!key)
        return false;
    if (std::strncmp(key, "factory:", 8) == 0) {
        const char* p = key + 8;
        bool neg = *p == '-';
        // One sign is accepted and anything after the digits is ignored: "factory:+7x" gives 7,
        // while "factory:x" has no digit and fails.
        if (*p == '+' || *p == '-')
            ++p;
        if (*p < '0' || *p > '9')
            return false;
        long v = 0;
        // Digits stop counting once v reaches 1000, so a long number cannot overflow: "99999999"
        // stops at 9999, which the range check below refuses.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (v < 1000)
                v = v * 10 + (*p - '0');
        if (neg)
            v = -v;
        if (v < 0 || v >= FACTORY_PRESET_COUNT)
            return false;
        out.kind = PRESET_KEY_FACTORY;
        out.factoryIndex = (int)v;
        return true;
    }
    const std::string* folder = nullptr;
    const char* name = nullptr;
    PresetKeyKind kind = PRESET_KEY_NONE;
    if (std::strncmp(key, "user:", 5) == 0) {
        folder = &g_presetDir;
        name = key + 5;
        kind = PRESET_KEY_USER;
    } else if (std::strncmp(key, "qs:", 3) == 0) {
        folder = &g_quicksaveDir;
        name = key + 3;
        kind = PRESET_KEY_QUICKSAVE;
    } else {
        return false;
    }
    // The name is checked before it is joined to the folder. Whether the file exists is not
    // tested, so opening it can still fail.
    if (!presetFileNameIsSafe(name))
        return false;
    out.kind = kind;
    out.fileName = name;
    out.path = *folder + "/" + name;
    return true;
}
