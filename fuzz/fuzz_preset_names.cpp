// Preset keys and file names from any text: a key that resolves names one
// plain file inside its own folder (or a factory preset that exists), a name
// judged safe holds no separator, ".." or control character, and
// safeFilename always makes a name judged safe.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "scene/factory_presets.h"
#include "scene/presets.h"
#include "scene/scene_file.h"

namespace {

bool plainName(const std::string& n)
{
    if (n.empty() || n == "." || n.find("..") != std::string::npos)
        return false;
    for (unsigned char c : n)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* key = text.c_str(); // up to the first zero, as a C string arrives

    if (presetFileNameIsSafe(key) != plainName(key))
        fuzzFail("file name judged wrongly", key);

    PresetKeyRef ref;
    if (presetKeyResolve(key, ref)) {
        switch (ref.kind) {
        case PRESET_KEY_FACTORY:
            if (ref.factoryIndex < 0 || ref.factoryIndex >= FACTORY_PRESET_COUNT)
                fuzzFail("factory index out of range", key);
            break;
        case PRESET_KEY_USER:
        case PRESET_KEY_QUICKSAVE: {
            const std::string& folder = ref.kind == PRESET_KEY_USER ? g_presetDir : g_quicksaveDir;
            if (!plainName(ref.fileName) || ref.path != folder + "/" + ref.fileName)
                fuzzFail("a key resolved outside its folder", key);
            break;
        }
        default: fuzzFail("a resolved key of no kind", key);
        }
    } else if (ref.kind != PRESET_KEY_NONE) {
        fuzzFail("a refused key left a kind behind", key);
    }

    const std::string safe = safeFilename(text);
    if (!plainName(safe) || !presetFileNameIsSafe((safe + ".json").c_str()))
        fuzzFail("safeFilename made an unsafe name", safe);
    for (unsigned char c : safe)
        if (!std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_", c))
            fuzzFail("safeFilename kept a character it should drop", safe);
    return 0;
}
