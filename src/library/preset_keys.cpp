// Preset keys: form, factory index, resolution, display names, and loading
// or morphing by key.
#include "library/preset_keys.h"

#include <climits>
#include <cstring>

#include "perform/morph.h"
#include "scene/factory_presets.h"
#include "scene/scene_file.h"
#include "state/undo.h"

// Turns preset key strings into presets: the prefix picks the form, the rest is read as a factory
// index or a file name, and the result is loaded, morphed to or shown as a name. Loading and
// morphing both go through libraryResolveKey, so they accept the same keys and stop before
// touching the scene when a key names nothing. Display names take a separate path through the
// scanned lists and fall back to text cut from the key itself.
LibraryKeyForm libraryKeyForm(const std::string& key)
{
    if (key.compare(0, 8, "factory:") == 0)
        return LIBKEY_FACTORY;
    if (key.compare(0, 5, "user:") == 0)
        return LIBKEY_USER;
    if (key.compare(0, 3, "qs:") == 0)
        return LIBKEY_QUICKSAVE;
    return LIBKEY_OTHER;
}

std::string libraryKeyRest(const std::string& key)
{
    switch (libraryKeyForm(key)) {
    case LIBKEY_FACTORY: return key.substr(8);
    case LIBKEY_USER: return key.substr(5);
    case LIBKEY_QUICKSAVE: return key.substr(3);
    default: return key;
    }
}

int libraryFactoryIndex(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Tested after each digit, so v stays far below the long long limit however long the run
        // is. The bound is one above INT_MAX because "-2147483648" is still a valid int; the
        // unsigned "2147483648" passes here and is refused after the sign is applied.
        if (v > (long long)INT_MAX + 1)
            return -1;
    }
    if (neg)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return -1;
    return (int)v;
}

int libraryKeyFactoryPreset(const std::string& key)
{
    if (libraryKeyForm(key) != LIBKEY_FACTORY)
        return -1;
    int i = libraryFactoryIndex(key.c_str() + 8);
    // Text without digits reads as 0, so "factory:" alone names preset 0, and "factory:7x" names
    // preset 7.
    return i >= 0 && i < FACTORY_PRESET_COUNT ? i : -1;
}

bool libraryKeyDeletable(const std::string& key)
{
    LibraryKeyForm f = libraryKeyForm(key);
    return f == LIBKEY_USER || f == LIBKEY_QUICKSAVE;
}

bool libraryResolveKey(const std::string& key, PresetKeyRef& out)
{
    // Cleared first, so a refused factory key or unknown form leaves no earlier result in out.
    out = PresetKeyRef();
    switch (libraryKeyForm(key)) {
    case LIBKEY_FACTORY: {
        int i = libraryKeyFactoryPreset(key);
        if (i < 0)
            return false;
        out.kind = PRESET_KEY_FACTORY;
        out.factoryIndex = i;
        return true;
    }
    case LIBKEY_USER:
    case LIBKEY_QUICKSAVE:
        // A key holding a NUL names nothing (its C form would be shorter).
        if (std::strlen(key.c_str()) != key.size())
            return false;
        return presetKeyResolve(key.c_str(), out);
    default: return false;
    }
}

static std::string displayFromList(const std::vector<UserPreset>& list, const std::string& file)
{
    for (const UserPreset& p : list)
        if (p.fileName == file)
            return p.displayName;
    // Not in the scanned list: only the last extension is cut, so "a.b.json" shows as "a.b".
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string getPresetDisplayName(const std::string& key)
{
    switch (libraryKeyForm(key)) {
    case LIBKEY_FACTORY: {
        int i = libraryKeyFactoryPreset(key);
        return i >= 0 ? std::string(FACTORY_PRESETS[i].name) : key;
    }
    case LIBKEY_USER: return displayFromList(g_userPresets, key.substr(5));
    case LIBKEY_QUICKSAVE: return displayFromList(g_quicksaves, key.substr(3));
    default: return key;
    }
}

std::string libraryFactoryKey(int index) { return "factory:" + std::to_string(index); }

// The thumbnail run also loads its queued presets through here, and skips a key's capture on
// false.
bool loadPresetKey(const std::string& key)
{
    PresetKeyRef ref;
    if (!libraryResolveKey(key, ref))
        return false;
    if (ref.kind == PRESET_KEY_FACTORY) {
        applyPreset(ref.factoryIndex);
        return true;
    }
    return loadStateFromJson(ref.path.c_str());
}

bool morphToPresetKey(const std::string& key)
{
    PresetKeyRef ref;
    if (!libraryResolveKey(key, ref))
        return false;
    // Whole scenes are large: the target lives here, not on the stack.
    static MorphSnapshot target;
    bool ok = ref.kind == PRESET_KEY_FACTORY ? factoryPresetToSnapshot(ref.factoryIndex, target)
                                             : loadMorphTarget(ref.path.c_str(), target);
    if (!ok)
        return false;
    // Comes after the target is built, so a failed read adds no undo entry, and before startMorph,
    // so the entry precedes the morph.
    pushUndoStateImmediate();
    startMorph(target);
    g_lastMorphTarget = target;
    g_hasLastMorphTarget = true;
    return true;
}
