// The pack store and its file: the golden layout, round trips, the
// operations, malformed files (moved aside, never lost), failed writes;
// export and import of single packs.
#include <gtest/gtest.h>

#include <unistd.h>

#include "library/preset_keys.h"
#include "library_fixture.h"

using namespace libtest;
namespace fs = std::filesystem;

namespace {

// Drives the pack store through g_presetPacks and the file that packFile() names. Tests fill the
// map directly or through the pack operations, save, and then compare the file's bytes or load
// them back. Those on bad input also count the files moved aside and the toasts posted, and the
// failed-write tests put a link to /dev/full where the temporary file goes. Export and import use
// separate files in the temporary folder, but a successful import also saves the store.
PresetPack pack(const char* name, const char* created, std::vector<std::string> keys)
{
    return PresetPack{name, created, std::move(keys)};
}

std::vector<fs::path> asideFiles(const fs::path& folder)
{
    // rfind with position 0 can match only at the start, so this is a prefix test and whatever
    // follows "bad-" is accepted. The folder must exist, or directory_iterator throws.
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("packs.json.bad-", 0) == 0)
            v.push_back(e.path());
    return v;
}

} // namespace

TEST_F(LibraryTest, StoreFileMatchesTheGoldenLayout)
{
    // The quote and the backslash in these keys make the golden file fix their escaping too, next
    // to the plain keys.
    g_presetPacks["Live"] = pack("Live", "2024-05-01T20:30:00", {"factory:3", "user:Deep \"Blue\".json", "qs:a\\b"});
    g_presetPacks["Empty"] = pack("Empty", "", {});
    ASSERT_TRUE(savePacksToFile());
    EXPECT_EQ(readFile(packFile()), readFile(fs::path(KESTA_SOURCE_DIR) / "tests/data/packs_golden.json"));

    g_presetPacks.clear();
    ASSERT_TRUE(savePacksToFile());
    // A store without packs is still a whole document with an empty list, fixed here to the byte,
    // with a newline at the front and none at the end.
    EXPECT_EQ(readFile(packFile()), "\n{\n  \"version\": 1,\n  \"packs\": [\n  ]\n}");
}

TEST_F(LibraryTest, StoreRoundTripKeepsOddBytes)
{
    g_presetPacks["a\"b\\c\nd\te"] = pack("a\"b\\c\nd\te", "t\"\\\n", {"k\"1", "k\\2", "k\n3", "k\t4", "\xc3\xa9"});
    g_presetPacks["\\u00e9\\r"] = pack("\\u00e9\\r", "\r\x1b\x7f", {"\\ud83d\\ude00", "\\"});
    // addPresetToPack refuses a repeated key, but the file's writer and reader must keep one that
    // is already in the list.
    g_presetPacks["B"] = pack("B", "x", {"factory:1", "factory:1"});
    // A copy, because loading refills the map that the loop below checks.
    const auto before = g_presetPacks;
    ASSERT_TRUE(savePacksToFile());
    for (char c : readFile(packFile()))
        EXPECT_TRUE((unsigned char)c >= 0x20 || c == '\n') << "JSON any tool reads: no raw control byte";
    ASSERT_TRUE(loadPacksFromFile());
    ASSERT_EQ(g_presetPacks.size(), before.size());
    for (const auto& e : before) {
        // Looked up with count first, since operator[] would add an empty pack for a missing name
        // and hide the loss.
        ASSERT_TRUE(g_presetPacks.count(e.first)) << e.first;
        EXPECT_EQ(g_presetPacks[e.first].created, e.second.created);
        EXPECT_EQ(g_presetPacks[e.first].presets, e.second.presets);
    }
}

TEST_F(LibraryTest, HandWrittenStoreIsReadLeniently)
{
    writeFile(packFile(), R"({"packs": [
        {"name": "Twin", "presets": ["a"]},
        7,
        {"name": "Mixed", "created": 5, "presets": ["x", 1, null, "y"]},
        {"name": "Twin", "created": "later", "presets": ["b"]},
        {"presets": "nope"},
        {"name": "Caf\u00e9\r\u001b", "presets": ["user:\ud83c\udfb5.json"]}]})");
    ASSERT_TRUE(loadPacksFromFile());
    // Six entries leave four packs: the bare 7 is skipped, the second "Twin" replaces the first
    // instead of adding to it, and the entry without a name becomes "Unnamed", its unusable preset
    // list read as empty.
    ASSERT_EQ(g_presetPacks.size(), 4u);
    // Escapes written by another tool read as that tool meant them.
    const std::string cafe = "Caf\xc3\xa9\r\x1b";
    EXPECT_EQ(g_presetPacks[cafe].presets, std::vector<std::string>{"user:\xf0\x9f\x8e\xb5.json"});
    EXPECT_EQ(g_presetPacks["Twin"].presets, std::vector<std::string>{"b"});
    EXPECT_EQ(g_presetPacks["Twin"].created, "later");
    EXPECT_EQ(g_presetPacks["Mixed"].presets, (std::vector<std::string>{"x", "y"}));
    // A date of the wrong type reads as empty and does not cost the pack its presets.
    EXPECT_EQ(g_presetPacks["Mixed"].created, "");
    EXPECT_TRUE(g_presetPacks["Unnamed"].presets.empty());
    EXPECT_TRUE(asideFiles(g_packDir).empty());
    EXPECT_FALSE(postedError());
}

TEST_F(LibraryTest, UnreadableStoreIsMovedAsideBeforeTheNextSave)
{
    const std::string big(PACK_FILE_MAX_BYTES + 1, ' ');
    std::string exact = R"({"packs":[{"name":"Edge","presets":[]}]})";
    // Trailing spaces keep the JSON valid, so this case loads only if a file of exactly the limit
    // is still accepted.
    exact.resize(PACK_FILE_MAX_BYTES, ' ');
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        // Also says whether an error toast is expected, as the two go together. The empty file
        // does neither: it fails to load, but quietly and in place.
        bool movedAside;
    } CASES[] = {
        {"not JSON", "packs? no", false, true},
        {"array root", "[1,2]", false, true},
        {"no packs", R"({"version": 1})", false, true},
        {"packs not a list", R"({"packs": {"a": 1}})", false, true},
        {"one byte too big", big, false, true},
        {"exactly 10 MiB", exact, true, false},
        {"empty", "", false, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        // Starts each case with a new folder, or the files moved aside by earlier cases would be
        // counted again.
        fs::remove_all(g_packDir);
        posted().clear();
        writeFile(packFile(), c.text);
        EXPECT_EQ(loadPacksFromFile(), c.loads);
        EXPECT_EQ(asideFiles(g_packDir).size(), c.movedAside ? 1u : 0u);
        EXPECT_EQ(postedError(), c.movedAside);
        if (c.movedAside) {
            // The bad file is kept byte for byte; a new pack starts a new store.
            EXPECT_EQ(readFile(asideFiles(g_packDir)[0]), c.text);
            // createPack saves the store, so this is the write that would destroy the bad file had
            // it stayed under its own name.
            createPack("Fresh");
            EXPECT_EQ(readFile(asideFiles(g_packDir)[0]), c.text);
            ASSERT_TRUE(loadPacksFromFile());
            EXPECT_EQ(g_presetPacks.size(), 1u);
        }
    }
    // The 10 MiB case loaded "Edge" and the empty file came after it, so a failed load also
    // empties the map and does not leave the packs from before.
    EXPECT_EQ(g_presetPacks.count("Edge"), 0u);
}

TEST_F(LibraryTest, StoreThatDoesNotEndWhereItsTextEndsIsMovedAside)
{
    g_presetPacks["Live"] = pack("Live", "2024-05-01T20:30:00", {"factory:3", "user:a\"b.json"});
    g_presetPacks["Show"] = pack("Show", "", {"qs:x.json"});
    ASSERT_TRUE(savePacksToFile());
    const std::string whole = readFile(packFile());

    // Cut short anywhere (a kill, a full disk, a copy that stopped): never
    // half loaded, where the next save would make the loss permanent.
    for (size_t len = 1; len < whole.size(); len++) {
        // The cuts start at 1 byte, because an empty file is not moved aside, and end one byte
        // short of the whole, where only the last brace is missing.
        SCOPED_TRACE("cut to " + std::to_string(len) + " bytes");
        fs::remove_all(g_packDir);
        posted().clear();
        writeFile(packFile(), whole.substr(0, len));
        EXPECT_FALSE(loadPacksFromFile());
        // A late cut still contains a complete first pack, so the empty map shows that packs
        // already parsed are dropped with the rest.
        EXPECT_TRUE(g_presetPacks.empty());
        ASSERT_EQ(asideFiles(g_packDir).size(), 1u);
        EXPECT_EQ(readFile(asideFiles(g_packDir)[0]), whole.substr(0, len));
        EXPECT_TRUE(postedError());
    }

    const struct {
        const char* what;
        // A std::string and not a C string, because one case has a zero byte in its middle and
        // must be written past it.
        std::string text;
        bool loads;
    } CASES[] = {
        {"text after its end", whole + "\n{\"packs\": []}", false},
        {"a stray bracket", whole + "}", false},
        {"a zero byte and more", whole + std::string(1, '\0') + "x", false},
        {"a pack list cut by garbage", R"({"packs": [{"name": "A"} x {"name": "B"}]})", false},
        {"white space after its end", whole + "\n \t\r\n", true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        fs::remove_all(g_packDir);
        posted().clear();
        writeFile(packFile(), c.text);
        EXPECT_EQ(loadPacksFromFile(), c.loads);
        // The case that loads holds "Live" and "Show", hence 2. In the garbage case pack "A" is
        // complete before the stray x and must still not be kept.
        EXPECT_EQ(g_presetPacks.size(), c.loads ? 2u : 0u);
        EXPECT_EQ(asideFiles(g_packDir).size(), c.loads ? 0u : 1u);
        EXPECT_EQ(postedError(), !c.loads);
    }
}

TEST_F(LibraryTest, StoreNeverGrowsPastWhatItsReaderTakes)
{
    // A valid pack file of about 4 MB: each import adds about 3.8 MB to the
    // store, so a third would take it past the reader's 10 MiB.
    std::string big = "{\"name\": \"Big\", \"presets\": [";
    const std::string longName(200, 'x');
    // Each round adds about 230 bytes, so the loop ends after some 17,400 keys; the counter makes
    // each key different.
    for (int i = 0; big.size() < 4000000; i++)
        big += (i ? ",\n  {\"key\": \"user:" : "\n  {\"key\": \"user:") + longName + std::to_string(i) + ".json\"}";
    big += "\n]}";
    const fs::path in = dir.path() / "big.json";
    writeFile(in, big);
    ASSERT_LT(big.size(), (size_t)PACK_FILE_MAX_BYTES);

    std::string name;
    ASSERT_TRUE(importPackFromFile(in.c_str(), &name));
    ASSERT_TRUE(importPackFromFile(in.c_str(), &name));
    EXPECT_EQ(name, "Big (1)");
    // The file with two packs is the reference: the refused import and the refused save below must
    // both leave exactly these bytes.
    const std::string two = readFile(packFile());
    posted().clear();
    EXPECT_FALSE(libraryImportPack(in.c_str()));
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].type, NOTIFY_ERROR);
    EXPECT_NE(posted()[0].text.find("10 MiB"), std::string::npos) << posted()[0].text;
    // The refused pack must leave the map as well. If it stayed in memory, each later save would
    // go past the limit too.
    EXPECT_EQ(g_presetPacks.size(), 2u);
    EXPECT_EQ(readFile(packFile()), two);

    // Whatever was saved loads back whole at the next start.
    ASSERT_TRUE(loadPacksFromFile());
    EXPECT_EQ(g_presetPacks.size(), 2u);
    EXPECT_TRUE(asideFiles(g_packDir).empty());

    // Keys added by hand stop there too: not written, and said so.
    posted().clear();
    for (int i = 0; i < 12000; i++)
        g_presetPacks["Big"].presets.push_back("user:" + longName + "-" + std::to_string(i));
    EXPECT_FALSE(savePacksToFile());
    EXPECT_TRUE(postedError());
    EXPECT_EQ(readFile(packFile()), two);
}

TEST_F(LibraryTest, FailedStoreWriteIsReportedAndKeepsTheOldFile)
{
    createPack("Old");
    const std::string old = readFile(packFile());
    posted().clear();
    // The temporary file is a full disk.
    ASSERT_EQ(symlink("/dev/full", (packFile().string() + ".tmp").c_str()), 0);
    // Writes through the link fail for lack of space. The store goes to the temporary name first,
    // so the failure comes before packs.json is touched.
    createPack("New");
    EXPECT_TRUE(postedError());
    EXPECT_EQ(readFile(packFile()), old);
    EXPECT_EQ(g_presetPacks.count("New"), 1u); // kept in memory
}

TEST_F(LibraryTest, PackOperations)
{
    createPack("Live");
    ASSERT_EQ(g_presetPacks.count("Live"), 1u);
    EXPECT_EQ(g_presetPacks["Live"].created.size(), 19u); // %Y-%m-%dT%H:%M:%S
    addPresetToPack("Live", "factory:1");
    addPresetToPack("Live", "user:a.json");
    addPresetToPack("Live", "factory:1");
    addPresetToPack("Nope", "factory:2");
    // Of the four calls only two add a key: the second "factory:1" is a repeat, and "Nope" names
    // no pack.
    EXPECT_EQ(g_presetPacks["Live"].presets, (std::vector<std::string>{"factory:1", "user:a.json"}));
    EXPECT_TRUE(isPresetInAnyPack("user:a.json"));
    // The whole key has to match; the start of one is not enough.
    EXPECT_FALSE(isPresetInAnyPack("user:a"));

    // A name taken: the existing pack and the file stay as they are.
    const std::string file = readFile(packFile());
    createPack("Live");
    EXPECT_EQ(g_presetPacks["Live"].presets.size(), 2u);
    EXPECT_EQ(readFile(packFile()), file);

    // Pushed straight into the list, since addPresetToPack would refuse it. The list is now
    // factory:1, user:a.json, factory:1, and the removal must take both copies.
    g_presetPacks["Live"].presets.push_back("factory:1"); // a repeat from a file
    removePresetFromPack("Live", "factory:1");
    EXPECT_EQ(g_presetPacks["Live"].presets, std::vector<std::string>{"user:a.json"});

    librarySelectPack("Live");
    renamePack("Live", "Show");
    // The selection is held by name, so a rename has to carry it along and deleting the pack has
    // to clear it.
    EXPECT_EQ(g_librarySelectedPack, "Show");
    EXPECT_EQ(g_presetPacks["Show"].presets, std::vector<std::string>{"user:a.json"});
    createPack("Other");
    renamePack("Show", "Other"); // taken
    EXPECT_EQ(g_presetPacks.count("Show"), 1u);
    deletePack("Show");
    EXPECT_TRUE(g_librarySelectedPack.empty());
    // Read back from the file to show that the rename, the refused rename and the deletion left
    // the right packs on disk and not only in memory.
    ASSERT_TRUE(loadPacksFromFile());
    EXPECT_EQ(g_presetPacks.size(), 1u);
    EXPECT_EQ(g_presetPacks.count("Other"), 1u);
}

TEST_F(LibraryTest, PackNamesMustBePlain)
{
    createPack("Set");
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/", "..\\x"}) {
        createPack(bad);
        EXPECT_EQ(g_presetPacks.count(bad), 0u) << bad;
        renamePack("Set", bad);
        EXPECT_EQ(g_presetPacks.count("Set"), 1u) << bad;
    }
    EXPECT_EQ(g_presetPacks.size(), 1u);
    // Dots are refused only as the whole name; at the start of a longer one they are accepted.
    EXPECT_TRUE(packNameIsValid("..a"));
    // The slash and the colon are dropped and the space is kept: "My/Set: 1" becomes "MySet 1",
    // then ".json" is added.
    EXPECT_EQ(packExportFileName("My/Set: 1"), "MySet 1.json");
    // Nothing usable is left of this name, so the fixed stem "preset" stands in for it.
    EXPECT_EQ(packExportFileName(".."), "preset.json");
}

TEST_F(LibraryTest, ExportImportRoundTrip)
{
    // "factory:7x" is read as index 7 and so comes back as "factory:7", while "factory:21", past
    // the last factory preset, and "snapshot:2" come back as they were written.
    g_presetPacks["Li\"ve\n"] = pack(
        "Li\"ve\n", "2024",
        {"factory:3", "factory:7x", "factory:21", "user:a b.json", "qs:QS_1.json", "snapshot:2", "user:"});
    const fs::path file = dir.path() / "out" / "live.json";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(exportPackToFile("Li\"ve\n", file.c_str()));
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\"type\": \"factory\",\n      \"index\": 3,\n      \"name\": \""), std::string::npos);
    EXPECT_NE(text.find("\"type\": \"user\",\n      \"filename\": \"a b.json\""), std::string::npos);

    // Without this the import would find the name taken and add " (1)", as the second import below
    // does.
    g_presetPacks.clear();
    std::string name;
    ASSERT_TRUE(importPackFromFile(file.c_str(), &name));
    EXPECT_EQ(name, "Li\"ve\n");
    // The typed "user:" entry with an empty file name is dropped.
    EXPECT_EQ(g_presetPacks[name].presets, (std::vector<std::string>{"factory:3", "factory:7", "factory:21",
                                                                     "user:a b.json", "qs:QS_1.json", "snapshot:2"}));
    EXPECT_EQ(g_presetPacks[name].created, "2024");
    ASSERT_TRUE(importPackFromFile(file.c_str(), &name));
    EXPECT_EQ(name, "Li\"ve\n (1)");
    // The store was saved with both.
    ASSERT_TRUE(loadPacksFromFile());
    EXPECT_EQ(g_presetPacks.size(), 2u);
}

TEST_F(LibraryTest, ImportReadsTypedEntries)
{
    writeFile(dir.path() / "in.json", R"({"name": "a/b", "presets": [
        {"type": "factory", "index": 3.9, "key": "junk"},
        {"type": "factory", "index": -0.5},
        {"type": "factory", "index": -1, "key": "factory:1"},
        {"type": "factory", "index": 21},
        {"type": "factory", "index": "2"},
        {"type": "user", "key": "user:k.json"},
        {"type": "user", "filename": ""},
        {"type": "user", "filename": "f.json"},
        {"type": "other", "key": "qs:q.json"},
        {"key": ""},
        "loose",
        {"key": "factory:2"}]})");
    std::string name;
    ASSERT_TRUE(importPackFromFile((dir.path() / "in.json").c_str(), &name));
    EXPECT_EQ(name, "Imported Pack"); // a name with a separator is not taken
    // Twelve entries give five keys. Index 3.9 is cut to 3 and -0.5 to 0, and the index wins over
    // "key". A factory entry with a bad index, or a user entry without a file name, is dropped
    // even if it has a usable "key"; an unknown type falls back to "key".
    EXPECT_EQ(g_presetPacks[name].presets,
              (std::vector<std::string>{"factory:3", "factory:0", "user:f.json", "qs:q.json", "factory:2"}));
}

TEST_F(LibraryTest, ImportAndExportFailures)
{
    const fs::path in = dir.path() / "in.json";
    const std::pair<const char*, std::string> NOT_PACKS[] = {
        {"not JSON", "hello"},
        {"array", "[{\"key\": \"factory:1\"}]"},
        {"no presets", "{\"name\": \"X\"}"},
        {"presets not a list", "{\"name\": \"X\", \"presets\": 3}"},
        {"empty", ""},
    };
    for (const auto& c : NOT_PACKS) {
        writeFile(in, c.second);
        EXPECT_FALSE(importPackFromFile(in.c_str())) << c.first;
    }
    EXPECT_FALSE(importPackFromFile((dir.path() / "missing.json").c_str()));
    EXPECT_TRUE(g_presetPacks.empty());
    // A refused import does not save the store, so no pack file has appeared.
    EXPECT_FALSE(fs::exists(packFile()));

    // Results reach the performer as toasts and the status line.
    posted().clear();
    // in.json still holds the last text of the loop above, the empty one.
    EXPECT_FALSE(libraryImportPack(in.c_str()));
    EXPECT_EQ(g_lastSaveMsg, "ERROR: Failed to import pack");
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].type, NOTIFY_ERROR);

    // Export: no such pack, and a full disk behind the temporary file.
    const fs::path out = dir.path() / "out.json";
    EXPECT_FALSE(exportPackToFile("Nope", out.c_str()));
    EXPECT_FALSE(fs::exists(out));
    g_presetPacks["P"] = pack("P", "", {"factory:1"});
    // An earlier export at the target, to show that a failed one does not damage it.
    writeFile(out, "old");
    ASSERT_EQ(symlink("/dev/full", (out.string() + ".tmp").c_str()), 0);
    posted().clear();
    EXPECT_FALSE(libraryExportPack("P", out.c_str()));
    EXPECT_EQ(readFile(out), "old");
    EXPECT_EQ(g_lastSaveMsg, "ERROR: Failed to export pack");
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].type, NOTIFY_ERROR);
    // Removes the link itself and not the device it points to, so the same export can now succeed.
    fs::remove(out.string() + ".tmp");
    posted().clear();
    EXPECT_TRUE(libraryExportPack("P", out.c_str()));
    EXPECT_EQ(g_lastSaveMsg, "Exported: P");
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].type, NOTIFY_SUCCESS);
}
