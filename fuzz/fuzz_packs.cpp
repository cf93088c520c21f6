// The pack store and pack import from any bytes. The first byte picks the
// reader (even: the store "packs.json", odd: a pack export file to import);
// the rest is the file.
//
// Store: a store that loads is saved, loaded and saved again, and must come
// back the same packs and the same bytes; one that does not load is never
// lost: its bytes stay in the pack folder, as it was or moved aside.
// Import: into a store that holds two packs, an import that succeeds adds one
// pack under a new valid name and leaves the others alone, and the store it
// saved loads back the same; one that fails changes nothing. An exported
// pack imports back with the same keys once its keys went through one
// export (export writes factory keys in their plain form and drops a
// "user:" key without a file name).
// Either way nothing but the store is written: no other file in the pack
// folder, and the imported file is left as it was.
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"
#include "library/packs.h"

namespace fs = std::filesystem;

namespace {

using Store = std::map<std::string, PresetPack>;

bool same(const Store& a, const Store& b)
{
    if (a.size() != b.size())
        return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->first != ib->first || ia->second.name != ib->second.name || ia->second.created != ib->second.created ||
            ia->second.presets != ib->second.presets)
            return false;
    return true;
}

// The pack folder's files by name, with their bytes.
std::map<std::string, std::string> folder()
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(g_packDir, ec))
        files[e.path().filename().string()] = fuzzRead(e.path().string());
    return files;
}

// The store on disk loads back as the store in memory and writes the same
// bytes again.
void checkStoreLoadsBack(const char* when)
{
    const Store before = g_presetPacks;
    const std::string text = fuzzRead(packFilePath());
    if (text != packStoreText())
        fuzzFail("the store on disk is not the store in memory", when);
    if (!loadPacksFromFile())
        fuzzFail("a saved store does not load", std::string(when) + "\n" + text);
    if (!same(before, g_presetPacks))
        fuzzFail("a saved store loads back other packs", std::string(when) + "\n" + text);
    if (packStoreText() != text)
        fuzzFail("a reloaded store writes other bytes", when);
    if (!g_packFileMovedAside.empty())
        fuzzFail("a saved store was moved aside", when);
}

void onlyTheStore(const char* when)
{
    const auto files = folder();
    if (files.size() != 1 || !files.count("packs.json"))
        fuzzFail("the pack folder holds more than the store", when);
}

void store(const std::string& text)
{
    const std::string path = packFilePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        fuzzFail("cannot write the store", path);
    if (!loadPacksFromFile()) {
        // Nothing loaded, nothing lost: the bytes are still there (an empty
        // file where it was, any other moved aside), and the store is empty.
        if (!g_presetPacks.empty())
            fuzzFail("a store that did not load left packs");
        const auto files = folder();
        if (files.size() != 1)
            fuzzFail("a store that did not load left other files");
        const bool kept = text.empty() ? files.count("packs.json") != 0
                                       : files.begin()->first.rfind("packs.json.bad-", 0) == 0;
        if (!kept || files.begin()->second != text)
            fuzzFail("a store that did not load was not kept as it was");
        return;
    }
    if (!g_packFileMovedAside.empty())
        fuzzFail("a store that loaded was moved aside");
    onlyTheStore("load");
    if (packStoreText().size() > (size_t)PACK_FILE_MAX_BYTES)
        return; // not written, and said so
    if (!savePacksToFile())
        fuzzFail("a store that loaded cannot be saved");
    checkStoreLoadsBack("store");
    onlyTheStore("store");
}

void import(const std::string& text)
{
    g_presetPacks.clear();
    g_presetPacks["Imported Pack"] = PresetPack{"Imported Pack", "2024-05-01T20:30:00", {"factory:1"}};
    g_presetPacks["Live"] = PresetPack{"Live", "", {"user:a.json", "qs:b.json"}};
    if (!savePacksToFile())
        fuzzFail("cannot save the starting store");
    const Store before = g_presetPacks;
    const std::string beforeText = fuzzRead(packFilePath());
    const std::string in = fuzzWrite("in.json", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (in.empty())
        fuzzFail("cannot write the pack file");

    std::string name;
    const bool ok = importPackFromFile(in.c_str(), &name);
    if (fuzzRead(in) != text)
        fuzzFail("an import changed the file it read");
    onlyTheStore("import");
    if (!ok) {
        if (!same(before, g_presetPacks) || fuzzRead(packFilePath()) != beforeText)
            fuzzFail("a failed import changed the store");
        return;
    }
    if (g_presetPacks.size() != before.size() + 1 || before.count(name) || !g_presetPacks.count(name))
        fuzzFail("an import did not add one pack under a new name", name);
    if (!packNameIsValid(name) || g_presetPacks[name].name != name)
        fuzzFail("an imported pack's name is not a valid pack name", name);
    for (const auto& e : before)
        if (!same(Store{e}, Store{*g_presetPacks.find(e.first)}))
            fuzzFail("an import changed another pack", e.first);
    checkStoreLoadsBack("import");

    // Export and import twice: after one trip the keys come back as they
    // went out.
    const std::string out1 = fuzzDir() + "/out1.json", out2 = fuzzDir() + "/out2.json";
    std::string once, twice;
    if (!exportPackToFile(name, out1.c_str()) || !importPackFromFile(out1.c_str(), &once))
        fuzzFail("an imported pack does not export and import", name);
    if (!exportPackToFile(once, out2.c_str()) || !importPackFromFile(out2.c_str(), &twice))
        fuzzFail("an exported pack does not export and import again", once);
    if (g_presetPacks[once].presets != g_presetPacks[twice].presets ||
        g_presetPacks[once].created != g_presetPacks[twice].created)
        fuzzFail("an exported pack imports back with other keys", fuzzRead(out2));
    if (g_presetPacks[name].created != g_presetPacks[once].created)
        fuzzFail("an exported pack imports back with another time stamp", fuzzRead(out1));
    onlyTheStore("export");
    checkStoreLoadsBack("export");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    g_packDir = fuzzDir() + "/packs";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::error_code ec;
    fs::remove_all(g_packDir, ec);
    fs::create_directories(g_packDir, ec);
    g_presetPacks.clear();
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        import(text);
    else
        store(text);
    return 0;
}
