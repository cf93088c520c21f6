// A MIDI controller profile from any text, with a round trip: a profile
// that loads is written out as text, that text loaded, and written again;
// the two texts must be identical.
#include <string>

#include "fuzz_support.h"
#include "input/midi.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Files are read whole and parsed as a zero-terminated text.
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!midiLoadProfileText(text.c_str(), "fuzz.json"))
        return 0;
    const std::string name = g_midiProfileName;
    const std::string first = midiProfileText(name.c_str());
    if (!midiLoadProfileText(first.c_str(), "fuzz.json"))
        fuzzFail("a written profile does not load", first);
    const std::string second = midiProfileText(g_midiProfileName);
    if (first != second)
        fuzzFail("write, load and write again changed the profile", "--- first\n" + first + "\n--- second\n" + second);
    return 0;
}
