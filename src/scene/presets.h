// User presets, quicksaves, preset keys and the factory presets.
#pragma once
#include <ctime>
#include <string>
#include <vector>
#include "scene/factory_presets.h"
#include "scene/morph_snapshot.h"
#include "scene/scene_file.h"

struct UserPreset {
    std::string fileName;    // file name inside its folder, with ".json"
    std::string displayName; // the scene's "name", else the file stem
    std::string comment;     // the scene's "comment", possibly empty
};


extern std::string g_presetDir;               // "presets"
extern std::string g_quicksaveDir;            // "presets/quicksaves"
extern std::vector<UserPreset> g_userPresets; // by display name, ascending bytes
extern std::vector<UserPreset> g_quicksaves;  // by file name, descending (newest first)
extern bool g_presetDirScanned;               // the lists are current
extern int g_presetScanGeneration;            // counts the scans of the preset folders

// Told the key of every preset or quicksave written here (the library asks
// for its thumbnail). nullptr: none.
typedef void (*PresetSavedHook)(const std::string& key);
void presetsSetSavedHook(PresetSavedHook hook);

// Told of every user preset renamed, once the list holds its new name (the
// library moves its thumbnail). nullptr: none.
typedef bool (*PresetRenamedHook)(const std::string& oldKey, const std::string& newKey);
void presetsSetRenamedHook(PresetRenamedHook hook);

// Called when a save begins, before it reads the scene or its name (the
// library gives the performer's scene back when a thumbnail run borrowed
// the live one). nullptr: none.
typedef void (*PresetBeforeSaveHook)();
void presetsSetBeforeSaveHook(PresetBeforeSaveHook hook);
// Calls that hook. Every save of the scene calls it first (quick save,
// SavePresetWithThumbnail, the Save As dialog as it opens and commits).
void presetsBeforeSave();

// Creates the preset folder, then the quicksave folder, when missing.
void ensurePresetDir();
// Rebuilds g_userPresets, sets g_presetDirScanned, then scanQuickSaves().
// A scan reads no more than the head of a file (scene/preset_names.h): a
// file whose name and comment lie beyond it is listed under its file name
// until presetScanCollect brings them.
void scanUserPresets();
// Rebuilds g_quicksaves.
void scanQuickSaves();
// Same as scanUserPresets.
void scanPresetDirs();
// Main thread, once a frame: the names and comments read off the frame loop
// come into the lists (re-sorted; g_presetScanGeneration counts the
// change). A file that changed meanwhile, or that the reader had no room
// for, clears g_presetDirScanned so the folders are scanned again.
void presetScanCollect();

// Delete the file of entry index and, when that worked, the entry.
bool deleteUserPreset(int index);
bool deleteQuicksave(int index);
// Gives user preset index a new name and the file safeFilename(newName) +
// ".json" in the preset folder. Never overwrites another preset's file;
// false (logged and shown) when the name is taken or the file cannot be read
// or written, with the folder and the list as they were.
bool renameUserPreset(int index, const char* newName);
// Saves the current scene as the user preset safeFilename(name) + ".json"
// (replacing a preset of that file name) and asks for its thumbnail. False
// (logged and shown) when name is empty or the file cannot be written.
bool SavePresetWithThumbnail(const char* name, const char* comment);

// ---- preset keys ----------------------------------------------------------------

enum PresetKeyKind {
    PRESET_KEY_NONE,      // not a key of these forms, or refused
    PRESET_KEY_FACTORY,   // "factory:%d", 0..20
    PRESET_KEY_USER,      // "user:" + file name in g_presetDir
    PRESET_KEY_QUICKSAVE, // "qs:" + file name in g_quicksaveDir
};

struct PresetKeyRef {
    PresetKeyKind kind = PRESET_KEY_NONE;
    int factoryIndex = -1; // PRESET_KEY_FACTORY
    std::string fileName;  // user preset or quicksave file name
    std::string path;      // its path (folder + "/" + file name)
};

// True when name is one plain file name: not empty, not "." or "..", without
// "..", "/", "\\" or control characters. A refused name is logged.
bool presetFileNameIsSafe(const char* name);
// Resolves a preset key (from a drag payload, a timeline file, ...). Keys of
// other forms, factory indices outside 0..20 and unsafe file names give
// PRESET_KEY_NONE (false).
bool presetKeyResolve(const char* key, PresetKeyRef& out);

// ---- quick save ----------------------------------------------------------------

struct QuickSaveResult {
    bool saved = false;        // the quicksave file was written
    bool currentSaved = false; // the current preset path was saved as well
    std::string fileName;      // "QS_YYYY-MM-DD_HHMMSS.json"
    std::string key;           // "qs:" + fileName
    std::string name;          // the scene name written
};

// The quicksave file name and default scene name of a local time.
void quicksaveNames(const struct tm& local, std::string& fileName, std::string& sceneName);
// Writes a scene file (saveStateToJson's shape); tests pass a stand-in.
typedef bool (*SceneWriterFn)(const char* path, const char* name, const char* comment);
// Ctrl+S and the menu's Quick Save: writes the scene into the quicksave
// folder under the name of `local`, with the current name (else the default
// name) and comment; on success clears g_presetDirScanned, asks for the
// thumbnail of its key and shows "Saved: <name>", otherwise shows the
// failure. Only after a successful quick save is g_currentPresetPath (when
// set) written again, so a failing disk never touches the loaded file.
// nowSeconds stamps g_lastSaveMsgTime (below 0: the scene clock).
QuickSaveResult presetQuickSave(const struct tm& local, SceneWriterFn writer = nullptr, float nowSeconds = -1.0f);
