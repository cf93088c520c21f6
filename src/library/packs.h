// Preset packs: named, ordered lists of preset keys, all kept in
// "packs/packs.json" (read once, rewritten whole after every change), and
// single packs exchanged as export files (version 2).
#pragma once
#include <map>
#include <string>
#include <vector>

struct PresetPack {
    std::string name;                 // also its key in g_presetPacks
    std::string created;              // local time "%Y-%m-%dT%H:%M:%S", or what the file held
    std::vector<std::string> presets; // preset keys in the order they were added
};

extern std::map<std::string, PresetPack> g_presetPacks; // by name, byte order
extern std::string g_packDir;                           // "packs"
extern int g_packStoreGeneration;                       // counts changes and loads of the store

// Largest pack or export file read (10 MiB), and so the largest store
// written: a change that would make the store larger is not saved.
constexpr long long PACK_FILE_MAX_BYTES = 10485760;

// A name the performer may give a pack: not empty, not "." or "..", and
// without a path separator ("/" or "\\").
bool packNameIsValid(const std::string& name);

// The store file, "<g_packDir>/packs.json".
std::string packFilePath();
// Creates g_packDir when it is missing (failure shows as a failed write).
void ensurePackDir();
// Writes the whole store (temporary file renamed into place). A failure,
// or a store above PACK_FILE_MAX_BYTES (left unwritten, so the file stays
// readable), keeps the store in memory, is logged and shown, and returns
// false.
bool savePacksToFile();
// Replaces the store by the file's packs. A file that exists but cannot be
// read whole (too big, not JSON, no "packs" array, cut short, or with text
// or a zero byte after the end of its JSON) is moved aside as
// "packs.json.bad-<time>" (logged and shown) so the next save loses none of
// it; false then and when there is no file.
bool loadPacksFromFile();
// The file name loadPacksFromFile moved a bad store to, or empty.
extern std::string g_packFileMovedAside;

// The operations below save the store after a change, like the browser's
// buttons expect; none reports to its caller beyond the log and toasts.
// Adds an empty pack stamped with the local time; nothing when the name is
// not valid or is taken.
void createPack(const char* name);
// Moves a pack to a new valid, free name (the selection follows: the hook
// below is told before the store is saved).
void renamePack(const std::string& oldName, const std::string& newName);
// Removes a pack (the selection leaves it: the hook is told with an empty
// new name) and saves.
void deletePack(const std::string& name);
// Told of every pack renamed or deleted (newName empty), so the browser's
// shown pack follows. nullptr: none.
typedef void (*PackRenamedHook)(const std::string& oldName, const std::string& newName);
void packsSetRenamedHook(PackRenamedHook hook);
// Appends a key the pack does not hold yet, and saves.
void addPresetToPack(const std::string& packName, const std::string& key);
// Removes every occurrence of a key, and saves (also when it was not there).
void removePresetFromPack(const std::string& packName, const std::string& key);
bool isPresetInAnyPack(const std::string& key);

// Writes one pack as an export file (version 2) at path, through a temporary
// file; false (logged) when there is no such pack or the write or the close
// fails, with any old file at path untouched.
bool exportPackToFile(const std::string& packName, const char* path);
// Reads an export file and adds its pack under a free name ("Live", "Live
// (1)", ...), then saves the store. False (logged, the store unchanged) when
// the file cannot be read, is empty or above 10 MiB, or is not a pack: its
// root is not an object or has no "presets" array; and when the store with
// the pack would pass PACK_FILE_MAX_BYTES (the reason is in
// g_packImportFailure, for the caller's toast). outName gets the name the
// pack was added under.
bool importPackFromFile(const char* path, std::string* outName = nullptr);
// Why the last import failed, for the performer ("" after a success).
extern std::string g_packImportFailure;

// The texts the two writers produce (the store file; one export file).
std::string packStoreText();
std::string packExportText(const PresetPack& pack);

// The export dialog's proposed file name: safeFilename(name) + ".json".
std::string packExportFileName(const std::string& packName);
