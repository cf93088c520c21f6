// The folder scans' reader of a file's head (core/json_scan.h): on any text,
// what jsonRootStrings finds of the root's keys is what the parsed tree's
// root holds; a head of the text, cut at any byte, either asks for more or
// finds the same; and jsonFileRootStrings, reading a file of those bytes
// with a head of any size, finds the same again.
//
// Input: one byte for the number of keys asked for (1 to 3), two bytes
// (little-endian) for the head's size, then the text.
#include <string>

#include "core/json_scan.h"
#include "fuzz_support.h"
#include "json/json.h"

namespace {

// The keys the preset and timeline scans ask for, and a short one the
// fuzzer finds easily.
const char* const KEYS[3] = {"name", "comment", "n"};

struct Finds {
    JsonRootFind found[3];
    std::string out[3];
};

std::string describe(const Finds& f, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(KEYS[i]) + "=" + std::to_string((int)f.found[i]) +
             (f.found[i] == JSON_ROOT_STRING ? ":\"" + f.out[i] + "\" " : " ");
    return s;
}

void expectSame(const Finds& got, const Finds& want, int n, const char* what)
{
    for (int i = 0; i < n; i++)
        if (got.found[i] != want.found[i] || (want.found[i] == JSON_ROOT_STRING && got.out[i] != want.out[i]))
            fuzzFail(what, "got " + describe(got, n) + "want " + describe(want, n));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int n = 1 + data[0] % 3;
    const size_t headAsked = (size_t)data[1] | (size_t)data[2] << 8;
    const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    // (Readers see the text up to its first zero byte, as the file reader
    // hands it over.)
    const char* text = bytes.c_str();

    // What the parsed root holds.
    Finds want;
    const JsonNode root = jsonParseText(text);
    for (int i = 0; i < n; i++) {
        const JsonNode* m = root.get(KEYS[i]);
        want.found[i] = !m ? JSON_ROOT_ABSENT : m->kind == JSON_STRING ? JSON_ROOT_STRING : JSON_ROOT_OTHER;
        if (m && m->kind == JSON_STRING)
            want.out[i] = std::string(m->text());
    }

    Finds whole;
    if (!jsonRootStrings(text, true, KEYS, n, whole.found, whole.out))
        fuzzFail("a whole text left a key unsettled");
    expectSame(whole, want, n, "the whole text's finds differ from the parsed root");

    const size_t cut = bytes.empty() ? 0 : headAsked % (bytes.size() + 1);
    const std::string head = bytes.substr(0, cut);
    Finds fromHead;
    if (jsonRootStrings(head.c_str(), false, KEYS, n, fromHead.found, fromHead.out))
        expectSame(fromHead, want, n, "a head settled a key otherwise than the whole text");

    const std::string path = fuzzWrite("scan.json", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (path.empty())
        fuzzFail("scratch file");
    Finds fromFile;
    const bool read = jsonFileRootStrings(path.c_str(), 1 << 20, headAsked ? headAsked : 1, KEYS, n, fromFile.found,
                                          fromFile.out);
    if (read != !bytes.empty())
        fuzzFail(bytes.empty() ? "an empty file was read" : "a file was not read");
    if (read)
        expectSame(fromFile, want, n, "the file reader's finds differ from the parsed root");
    return 0;
}
