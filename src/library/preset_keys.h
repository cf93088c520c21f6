// Preset keys as the library reads them: the key's form, the factory index,
// resolution to a preset, the name shown to the performer, and loading or
// morphing to the preset a key names.
//   "factory:N"  a built-in preset, N read like atoi, valid 0..20
//   "user:F"     preset file F in g_presetDir
//   "qs:F"       quicksave file F in g_quicksaveDir
//   anything else is listed, dragged and packed, but loads nothing.
#pragma once
#include <string>
#include "scene/presets.h"

enum LibraryKeyForm {
    LIBKEY_OTHER,     // no known form
    LIBKEY_FACTORY,   // begins "factory:"
    LIBKEY_USER,      // begins "user:"
    LIBKEY_QUICKSAVE, // begins "qs:"
};

// The key's form by an exact, case-sensitive test of its first bytes.
LibraryKeyForm libraryKeyForm(const std::string& key);
// The text after the form's prefix (the whole key for LIBKEY_OTHER).
std::string libraryKeyRest(const std::string& key);
// The text after "factory:" read the way atoi reads (leading blanks, a sign,
// digits up to the first other byte; 0 without digits). A digit run beyond
// the int range gives -1, so it never wraps onto a valid index.
int libraryFactoryIndex(const char* text);
// The factory index of a factory key when it names a preset (0..20), else -1.
int libraryKeyFactoryPreset(const std::string& key);
// User and quicksave keys can be deleted (and renamed, for user keys).
bool libraryKeyDeletable(const std::string& key);
// Resolves a key to the preset it names: a factory key with a valid index,
// or a user or quicksave key whose file name is one plain name. False
// (out.kind PRESET_KEY_NONE) for anything else.
bool libraryResolveKey(const std::string& key, PresetKeyRef& out);

// The name shown for a key on cards, rows and pack lists (the scanned lists
// only; never the disk).
std::string getPresetDisplayName(const std::string& key);

// The key of factory preset i, of a user preset and of a quicksave entry.
std::string libraryFactoryKey(int index);

// Replace the live scene by a key's preset (undoable). False when the key
// does not resolve or the load failed (nothing changed then).
bool loadPresetKey(const std::string& key);
// Morph from the live scene to a key's preset. False when the key does not
// resolve or its file is not a scene (no undo entry, no morph).
bool morphToPresetKey(const std::string& key);
