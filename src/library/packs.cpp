// Preset pack store, its file, and single-pack export and import.
#include "library/packs.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/log.h"
#include "core/toast.h"
#include "json/json.h"
#include "library/preset_keys.h"
#include "scene/scene_file.h"
#include "core/scene_io.h"

// Holds the packs in a map keyed by name and writes the whole map to one JSON file after a change.
// The functions that edit packs change the map first and save afterwards, so when a save fails the
// change stays in memory and a toast reports it. Loads and save attempts raise
// g_packStoreGeneration, which tells caches built from the packs that they are out of date. Single
// packs travel in a separate text form, written by packExportText and read by importPackFromFile,
// which finds a free name before adding the pack to the map.
std::map<std::string, PresetPack> g_presetPacks;
std::string g_packDir = "packs";
int g_packStoreGeneration = 0;
std::string g_packFileMovedAside;
std::string g_packImportFailure;

// There is one slot: setting a hook replaces the one before it, and null turns the calls off.
static PackRenamedHook s_renamedHook = nullptr;
void packsSetRenamedHook(PackRenamedHook hook) { s_renamedHook = hook; }

// Refuses empty names, the two dot directory names and names with either slash. "a/b" is refused,
// while "a.b" and "..." pass.
bool packNameIsValid(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\')
            return false;
    return true;
}

std::string packFilePath() { return g_packDir + "/packs.json"; }

void ensurePackDir()
{
    std::error_code ec;
    // The error_code form does not throw. The code is not looked at, since a folder that could not
    // be made shows up when the file in it is written.
    std::filesystem::create_directories(g_packDir, ec);
}

// Writes one quoted member without a comma or line end, which the callers add. The key is copied
// as it is, so it must not contain characters that JSON needs escaped.
static void appendMember(std::string& out, const char* indent, const char* key, const std::string& value)
{
    out += indent;
    out += '"';
    out += key;
    out += "\": ";
    jsonAppendQuoted(out, value);
}

// Packs come out in the map's sorted name order. The name written is p.name and not the map key,
// so the two must stay equal or a pack would return under another name after a reload.
std::string packStoreText()
{
    std::string t = "\n{\n  \"version\": 1,\n  \"packs\": [";
    bool firstPack = true;
    for (const auto& entry : g_presetPacks) {
        const PresetPack& p = entry.second;
        // The comma goes before each pack except the first, because JSON allows none after the
        // last element.
        if (!firstPack)
            t += ',';
        firstPack = false;
        t += "\n    {\n";
        appendMember(t, "      ", "name", p.name);
        t += ",\n";
        appendMember(t, "      ", "created", p.created);
        t += ",\n      \"presets\": [";
        for (size_t i = 0; i < p.presets.size(); i++) {
            if (i)
                t += ',';
            t += "\n        ";
            jsonAppendQuoted(t, p.presets[i]);
        }
        t += "\n      ]\n    }";
    }
    t += "\n  ]\n}";
    return t;
}

// Writes text to path through a temporary file; false (logged) on failure.
static bool writeWhole(const std::string& path, const std::string& text, const char* tag)
{
    SafeFile out;
    if (!safeFileBegin(out, path.c_str(), tag))
        return false;
    if (std::fwrite(text.data(), 1, text.size(), out.f) != text.size()) {
        // safeFileCommit reports the stream's error.
    }
    return safeFileCommit(out);
}

// Writes the store's text. A text its reader would refuse (above
// PACK_FILE_MAX_BYTES) is not written, so the file on disk stays readable.
static bool saveStoreText(const std::string& text)
{
    // Raised before anything can fail: the map in memory has already changed, whether or not the
    // file gets written.
    g_packStoreGeneration++;
    ensurePackDir();
    const std::string path = packFilePath();
    if (text.size() > (size_t)PACK_FILE_MAX_BYTES) {
        logWarn(LOG_CH_LIBRARY,
                "[Packs] Not saved: the store would take %zu bytes, above the 10 MiB its reader takes\n", text.size());
        NotifyF(NOTIFY_ERROR, "Packs not saved: they would pass 10 MiB");
        return false;
    }
    if (writeWhole(path, text, "Packs"))
        return true;
    NotifyF(NOTIFY_ERROR, "Packs could not be saved to %s", path.c_str());
    return false;
}

bool savePacksToFile() { return saveStoreText(packStoreText()); }

// Moves an unreadable store aside so that the next save does not replace it.
static void moveStoreAside(const std::string& path, const char* why)
{
    // loadPacksFromFile clears this at its start, so a value in it always comes from the latest
    // load.
    g_packFileMovedAside = fileMoveAside(path, why, "Packs file", LOG_CH_LIBRARY, "Packs");
}

// Accepts null, so the result of a lookup can be passed straight in. A member of another type
// counts as absent: a numeric "name" gives def.
static std::string readString(const JsonNode* n, const std::string& def)
{
    return n && n->kind == JSON_STRING ? std::string(n->text()) : def;
}

// The map is emptied before the file is looked at, so every false return leaves an empty store. A
// valid file with an empty list returns true.
bool loadPacksFromFile()
{
    g_presetPacks.clear();
    g_packFileMovedAside.clear();
    g_packStoreGeneration++;
    ensurePackDir();
    const std::string path = packFilePath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return false;
    std::string text;
    FileReadResult r = fileReadWhole(path.c_str(), PACK_FILE_MAX_BYTES, text);
    // FILE_READ_BAD_SIZE stands for an empty file as well as one that is too large, so the size is
    // asked again to tell them apart. If that query fails, the file is not taken for empty and is
    // moved aside.
    if (r == FILE_READ_BAD_SIZE && std::filesystem::file_size(path, ec) == 0 && !ec)
        return false; // an empty file holds no packs to keep
    if (r != FILE_READ_OK) {
        moveStoreAside(path, r == FILE_READ_BAD_SIZE ? "is larger than 10 MiB" : "cannot be read");
        return false;
    }
    JsonParser jp(text.c_str());
    JsonNode root = jp.parse();
    const JsonNode* packs = root.get("packs");
    if (!root.isObject() || !packs || !packs->isArray()) {
        // cutShort is tested first because a truncated text can also lack its list, and the
        // truncation is the more useful reason to report.
        moveStoreAside(path, jp.cutShort ? "is cut short" : root.isObject() ? "has no \"packs\" list" : "is not JSON");
        return false;
    }
    // A store that does not end where its text ends lost its tail (cut
    // short) or holds more than the reader saw (text or a zero byte behind
    // its end): loading part of it would let the next save drop the rest.
    if (!jsonParsedWhole(jp, text.c_str(), text.size())) {
        moveStoreAside(path, jp.cutShort ? "is cut short" : "has text after its end");
        return false;
    }
    // Items without a usable name become "Unnamed", and when two items share a name the later one
    // takes the place of the earlier. Keys are kept as written, without a check that their presets
    // exist.
    for (const JsonNode& item : packs->items()) {
        PresetPack p;
        p.name = readString(item.get("name"), "Unnamed");
        p.created = readString(item.get("created"), "");
        const JsonNode* keys = item.get("presets");
        if (keys && keys->isArray())
            for (const JsonNode& k : keys->items())
                if (k.kind == JSON_STRING)
                    p.presets.emplace_back(k.text());
        // The name is copied out first so that the map key does not depend on the object being
        // moved from.
        std::string name = p.name;
        g_presetPacks[name] = std::move(p);
    }
    return true;
}

void createPack(const char* name)
{
    // The null test must come first, since packNameIsValid would build a std::string from the
    // pointer. A refused name returns silently and saves nothing.
    if (!name || !packNameIsValid(name) || g_presetPacks.count(name))
        return;
    PresetPack p;
    p.name = name;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Local time without a zone offset, for example "2031-01-05T09:07:00": 19 characters plus the
    // terminator, well inside the 32 bytes.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    p.created = stamp;
    g_presetPacks[p.name] = p;
    savePacksToFile();
}

void renamePack(const std::string& oldName, const std::string& newName)
{
    // A name already in use is refused, so a rename cannot overwrite another pack.
    if (oldName == newName || !packNameIsValid(newName) || g_presetPacks.count(newName))
        return;
    auto it = g_presetPacks.find(oldName);
    if (it == g_presetPacks.end())
        return;
    // The pack is copied before the erase, which makes the iterator invalid.
    PresetPack p = it->second;
    p.name = newName;
    g_presetPacks.erase(it);
    g_presetPacks[newName] = std::move(p);
    // Called when the map already holds the new name, so the hook can look the pack up under it.
    if (s_renamedHook)
        s_renamedHook(oldName, newName);
    savePacksToFile();
}

// An unknown name erases nothing, but the hook and the save still run. The empty second argument
// is how the hook tells a deletion from a rename.
void deletePack(const std::string& name)
{
    g_presetPacks.erase(name);
    if (s_renamedHook)
        s_renamedHook(name, std::string());
    savePacksToFile();
}

void addPresetToPack(const std::string& packName, const std::string& key)
{
    auto it = g_presetPacks.find(packName);
    if (it == g_presetPacks.end())
        return;
    std::vector<std::string>& keys = it->second.presets;
    // A key is added to a pack at most once; a repeat returns before the save and leaves the
    // generation alone.
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
        return;
    keys.push_back(key);
    savePacksToFile();
}

void removePresetFromPack(const std::string& packName, const std::string& key)
{
    auto it = g_presetPacks.find(packName);
    if (it == g_presetPacks.end())
        return;
    std::vector<std::string>& keys = it->second.presets;
    // Removes every copy of the key and keeps the order of the rest. Repeats can occur because
    // loading and importing do not filter them.
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    savePacksToFile();
}

// Scans the packs key by key. The browser calls it while rebuilding its list and keeps the answer
// in each entry, so the cost is not paid on every draw.
bool isPresetInAnyPack(const std::string& key)
{
    for (const auto& entry : g_presetPacks)
        for (const std::string& k : entry.second.presets)
            if (k == key)
                return true;
    return false;
}

// ---- export and import --------------------------------------------------------------

std::string packExportText(const PresetPack& p)
{
    // Each preset becomes an object here, while packStoreText writes plain key strings, so neither
    // text can stand in for the other.
    std::string t = "\n{\n  \"version\": 2,\n";
    appendMember(t, "  ", "name", p.name);
    t += ",\n";
    appendMember(t, "  ", "created", p.created);
    t += ",\n  \"presets\": [";
    for (size_t i = 0; i < p.presets.size(); i++) {
        const std::string& key = p.presets[i];
        if (i)
            t += ',';
        t += "\n    {\n";
        appendMember(t, "      ", "key", key);
        LibraryKeyForm form = libraryKeyForm(key);
        // The -1 for other key forms fails the range test below. Quicksave keys and factory keys
        // with an index out of range are therefore written with "key" alone, which
        // importPackFromFile takes over unchanged.
        int index = form == LIBKEY_FACTORY ? libraryFactoryIndex(key.c_str() + 8) : -1;
        if (index >= 0 && index < FACTORY_PRESET_COUNT) {
            t += ",\n";
            appendMember(t, "      ", "type", "factory");
            t += ",\n      \"index\": " + std::to_string(index) + ",\n";
            appendMember(t, "      ", "name", FACTORY_PRESETS[index].name);
        } else if (form == LIBKEY_USER) {
            t += ",\n";
            appendMember(t, "      ", "type", "user");
            t += ",\n";
            appendMember(t, "      ", "filename", key.substr(5));
        }
        t += "\n    }";
    }
    t += "\n  ]\n}";
    return t;
}

bool exportPackToFile(const std::string& packName, const char* path)
{
    auto it = g_presetPacks.find(packName);
    if (it == g_presetPacks.end() || !path || !path[0]) {
        logWarn(LOG_CH_LIBRARY, "[Packs] Nothing to export: no pack \"%s\"\n",
                scenePrintable(packName.c_str()).c_str());
        return false;
    }
    return writeWhole(path, packExportText(it->second), "Packs");
}

// The pack is added only after the whole text has been read and checked, and outName is written
// only on success.
bool importPackFromFile(const char* path, std::string* outName)
{
    // Set in advance as the reason for the early returns; the size check replaces it and success
    // clears it.
    g_packImportFailure = "not a readable pack file";
    std::string text;
    FileReadResult r = fileReadWhole(path ? path : "", PACK_FILE_MAX_BYTES, text);
    if (r != FILE_READ_OK) {
        logError(LOG_CH_LIBRARY, "[Packs] Cannot import %s: %s\n", path ? path : "",
                 r == FILE_READ_BAD_SIZE ? "empty or larger than 10 MiB" : "cannot be read");
        return false;
    }
    JsonNode root = jsonParseText(text.c_str());
    const JsonNode* presets = root.get("presets");
    if (!root.isObject() || !presets || !presets->isArray()) {
        logError(LOG_CH_LIBRARY, "[Packs] Cannot import %s: not a pack file (%s)\n", path,
                 root.isObject() ? "no \"presets\" list" : "not a JSON object");
        return false;
    }
    std::string base = readString(root.get("name"), "Imported Pack");
    if (!packNameIsValid(base))
        base = "Imported Pack";
    std::string name = base;
    // Each try starts again from base, so suffixes do not pile up. With "Live" and "Live (1)" in
    // the store, n = 1 gives the taken "Live (1)" and n = 2 gives "Live (2)", which ends the loop.
    for (int n = 1; g_presetPacks.count(name); n++) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, " (%d)", n);
        name = base + suffix;
    }
    PresetPack p;
    p.name = name;
    p.created = readString(root.get("created"), "");
    // Unusable items are skipped one by one and do not fail the import, so the result can be a
    // pack with fewer presets or none.
    for (const JsonNode& item : presets->items()) {
        if (!item.isObject())
            continue;
        std::string key = readString(item.get("key"), "");
        std::string type = readString(item.get("type"), "");
        if (type == "factory") {
            const JsonNode* index = item.get("index");
            if (!index || index->kind != JSON_NUMBER)
                continue;
            double v = index->number;
            // The range is tested before the cast, because converting a double that does not fit
            // an int is undefined. Written as a negated test, it also refuses NaN. Fractions are
            // cut toward zero, so 3.7 gives index 3.
            if (!(v > -1.0 && v < (double)FACTORY_PRESET_COUNT))
                continue;
            // For the factory and user types the key is built anew from the index or file name,
            // and the item's own "key" is ignored.
            p.presets.push_back(libraryFactoryKey((int)v));
        } else if (type == "user") {
            std::string file = readString(item.get("filename"), "");
            if (!file.empty())
                p.presets.push_back("user:" + file);
        } else if (!key.empty()) {
            // Items of another type, or of none, keep their key as it stands.
            p.presets.push_back(key);
        }
    }
    // The store must stay within what its reader takes: an import that
    // would pass it is refused, and the store stays as it was.
    g_presetPacks[name] = std::move(p);
    // The pack is put into the map first so that the size measured is that of the exact text to be
    // saved, which is then handed to saveStoreText without being built twice.
    std::string store = packStoreText();
    if (store.size() > (size_t)PACK_FILE_MAX_BYTES) {
        // Erasing is enough to restore the store, because the name was free before the pack was
        // added and no other pack was replaced.
        g_presetPacks.erase(name);
        logError(LOG_CH_LIBRARY, "[Packs] Cannot import %s: the pack store would take %zu bytes, above 10 MiB\n", path,
                 store.size());
        g_packImportFailure = "the packs would pass 10 MiB";
        return false;
    }
    if (outName)
        *outName = name;
    g_packImportFailure.clear();
    // The result is not passed on: true means the pack is in the store in memory, and a failed
    // write shows its own toast.
    saveStoreText(store);
    return true;
}

// Pack names may hold characters other than slashes that do not suit a file name, so the name goes
// through safeFilename first.
std::string packExportFileName(const std::string& packName) { return safeFilename(packName) + ".json"; }
