// The library browser's state and the logic behind its window (the window
// itself is drawn by the UI): which keys are shown, loading and morphing
// by key, clearing quicksaves, and the import and export results.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "library/thumbnails.h"

extern bool g_showLibraryBrowser;
extern int g_libraryFilter;               // LIBRARY_FILTER_*
extern std::string g_librarySelectedPack; // pack shown; empty: none (it alone decides the list)
extern int g_libraryViewMode;             // 0 grid, 1 list
extern char g_librarySearchBuf[64];       // search text
extern std::string g_libraryContextKey;   // key waiting for a new pack, or "pack_rename:" + name

enum {
    LIBRARY_FILTER_ALL = 0,
    LIBRARY_FILTER_FACTORY = 1,
    LIBRARY_FILTER_USER = 2,
    LIBRARY_FILTER_PACK = 3,
    LIBRARY_FILTER_QUICKSAVES = 4,
};

// Every key the system knows: the 21 factory keys, then "user:" + each user
// preset's file name, then "qs:" + each quicksave's, in list order.
std::vector<std::string> collectAllPresetKeys();
// True when the search is empty or the name, lowered A..Z only, holds the
// lowered search as a contiguous run.
bool librarySearchMatches(const char* search, const std::string& name);
// The keys the browser shows now (pack, filter and search), into out.
void libraryShownKeys(std::vector<std::string>& out);

// One shown preset with what its card draws, kept between frames.
struct LibraryEntry {
    std::string key;
    std::string name;        // getPresetDisplayName(key)
    char shortName[20];      // the name cut to 16 bytes + ".." when above 18
    bool inPack = false;     // isPresetInAnyPack(key)
    mutable ThumbSlot thumb; // its texture, for getThumbnailTextureCached
};
// The shown list as entries, rebuilt only when the pack, filter, search,
// preset lists or packs changed (so a steady frame allocates nothing).
const std::vector<LibraryEntry>& libraryShownEntries();
// Keys of collectAllPresetKeys without a thumbnail file, counted again only
// when the preset lists or the thumbnail store changed.
int libraryMissingThumbnailCount();
// Forgets the cached list and count (the next call rebuilds them).
void libraryInvalidate();

// (Loading and morphing by key: loadPresetKey, morphToPresetKey in
// library/preset_keys.h.)

// Deletes the user preset or quicksave a key names (the first list entry of
// that file name). False when there is none or the file cannot be removed.
bool libraryDeletePresetKey(const std::string& key);
// Deletes quicksaves from the first while that works; the number deleted.
int libraryClearQuicksaves();
// Prepares the Save As dialog for "+ Save Current" (the name buffers as the
// browser fills them, at local time `now`) and opens it.
void librarySaveCurrent(const struct tm& now);
// Loads a quicksave and opens Save As with its name, for "Save to Library...".
// A quicksave that does not load opens nothing and says so (a toast).
void librarySaveQuicksaveToLibrary(const std::string& key);

// Import and export through the dialogs: the result goes to the last-save
// status and a toast. True on success.
bool libraryImportPack(const char* path);
bool libraryExportPack(const std::string& packName, const char* path);

// Selecting a pack (filter 3) or leaving packs (filter 0).
void librarySelectPack(const std::string& name);
void libraryLeavePacks();
// The shown pack follows a pack renamed to newName, or deleted (newName
// empty): the hook of the pack store (packsSetRenamedHook).
void libraryPackRenamed(const std::string& oldName, const std::string& newName);
