/*
 * Builds small pack files in memory, writes them to a temporary folder and checks what ToolManager
 * reads back from them, or from a plain folder of tool files. buildPak lays out header, key, table
 * and data, with overrides that let a test state false offsets and lengths; writeFile puts the
 * bytes on disk and loadFromPak or loadFromDirectory reads them. The damaged-pack test relies on a
 * failed pack load leaving the manager empty, so that the folder can be loaded after it. The last
 * test also calls toolFileWithoutIndex directly, then checks that both loaders apply the same
 * stripping to .glsl files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "render/tool_manager.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A pack builder of the tests' own (the program has no writer).
struct PakEntry {
    std::string name;
    std::string data;
    // Zero is a usable offset, so only a negative value means "not set". An entry with an override
    // here gets a table record but adds no bytes to the data area.
    int64_t offsetOverride = -1; // absolute offset, or -1 for "next free"
    // Changes only the number written in the table; the bytes of data are still stored in full, so
    // the record can claim more than exists.
    int64_t lengthOverride = -1; // stated length, or -1 for data.size()
};

void putU32(std::string& out, uint32_t v)
{
    // Low byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
    for (int k = 0; k < 4; k++)
        out.push_back((char)(v >> (8 * k)));
}

void putU64(std::string& out, uint64_t v)
{
    for (int k = 0; k < 8; k++)
        out.push_back((char)(v >> (8 * k)));
}

// Layout: magic, version, entry count and key length take 16 bytes, then the key, then one record
// per entry (name length, name, 8-byte offset, 8-byte length), then the data. The tests below that
// patch bytes or compute offsets depend on this order.
std::string buildPak(const std::vector<PakEntry>& entries, const std::string& key, uint32_t version = 1,
                     const char* magic = "KPAK")
{
    // Exactly four bytes are copied, without a terminator, so magic must have at least four
    // characters.
    std::string out(magic, 4);
    putU32(out, version);
    putU32(out, (uint32_t)entries.size());
    putU32(out, (uint32_t)key.size());
    out += key;
    size_t table = 0;
    for (const PakEntry& e : entries)
        table += 4 + e.name.size() + 16;
    // Offsets count from the start of the file, so the table's size has to be known before its
    // first record is written. With no key and two six-letter names, the table takes 2 * 26 = 52
    // bytes and data starts at 16 + 52 = 68.
    uint64_t offset = out.size() + table;
    std::string data;
    for (const PakEntry& e : entries) {
        putU32(out, (uint32_t)e.name.size());
        out += e.name;
        putU64(out, e.offsetOverride >= 0 ? (uint64_t)e.offsetOverride : offset);
        putU64(out, e.lengthOverride >= 0 ? (uint64_t)e.lengthOverride : e.data.size());
        if (e.offsetOverride < 0) {
            // The key index is j, the position within this entry, not within the whole data area.
            // The empty-key test also keeps the modulo from dividing by zero.
            for (size_t j = 0; j < e.data.size(); j++)
                data.push_back((char)(e.data[j] ^ (key.empty() ? 0 : key[j % key.size()])));
            // Advances by the real size, not the stated one, so a false length does not shift the
            // entries after it.
            offset += e.data.size();
        }
    }
    return out + data;
}

// Replaces an existing file, which lets loops reuse one path. A failed ASSERT returns from this
// helper only; the calling test carries on.
void writeFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    FILE* f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

} // namespace

TEST(ToolManagerPak, PlainAndScrambledEntriesReadBack)
{
    TempDir dir;
    // The explicit length 3 fixes the key's size. The first entry has 10 bytes and 10 % 3 = 1, so
    // a key that ran on across entries would garble the second one.
    for (const std::string& key : {std::string(), std::string("\x11\x22\x33", 3)}) {
        std::string path = dir.str() + "/a.pak";
        writeFile(path, buildPak({{"common_core.glsl", "0123456789"}, {"families/pat_fx.glsl", "abcdefg"}}, key));
        ToolManager tm;
        EXPECT_EQ(tm.loadFromPak(path), 2);
        // Each entry restarts the key at byte 0: both read back exactly.
        EXPECT_EQ(tm.getFileContents("common_core.glsl"), "0123456789");
        EXPECT_EQ(tm.getFileContents("families/pat_fx.glsl"), "abcdefg");
        // An unknown name gives an empty string, the same as an empty file; only fileCount tells
        // them apart.
        EXPECT_EQ(tm.getFileContents("missing.glsl"), "");
    }
}

TEST(ToolManagerPak, DuplicateNamesKeepTheLaterAndCountBoth)
{
    TempDir dir;
    std::string path = dir.str() + "/a.pak";
    writeFile(path, buildPak({{"x.glsl", "first"}, {"x.glsl", "second"}}, "k"));
    ToolManager tm;
    // The return value counts table records, while fileCount counts distinct names, hence 2 and 1.
    EXPECT_EQ(tm.loadFromPak(path), 2);
    EXPECT_EQ(tm.fileCount(), 1u);
    EXPECT_EQ(tm.getFileContents("x.glsl"), "second");
}

TEST(ToolManagerPak, AdjacentAndEmptyEntriesLoad)
{
    TempDir dir;
    std::string path = dir.str() + "/a.pak";
    // Empty entries may sit anywhere inside the file, even on another
    // entry's bytes; the last entry ends exactly at the end of the file.
    std::string pak = buildPak({{"a.glsl", "aaaa"}, {"b.glsl", "bb"}, {"e1.glsl", "", 0, 0}, {"e2.glsl", "", 0, 0}},
                               "");
    // The table ends at byte 122, so a.glsl fills 122 to 125 and b.glsl 126 to 127 of a 128-byte
    // file. The bounds and overlap checks must accept ranges that merely touch.
    writeFile(path, pak);
    ToolManager tm;
    EXPECT_EQ(tm.loadFromPak(path), 4);
    EXPECT_EQ(tm.getFileContents("a.glsl"), "aaaa");
    EXPECT_EQ(tm.getFileContents("b.glsl"), "bb");
    EXPECT_EQ(tm.getFileContents("e1.glsl"), "");
}

TEST(ToolManagerPak, DamagedPacksAreRejectedAndTheFolderIsUsed)
{
    TempDir dir;
    writeFile(dir.path() / "tools" / "pat_main.glsl", "folder text");
    // The sound pack that the next three cases copy; each copy has a single header or table field
    // damaged, little-endian, so byte 11 is the top byte of the entry count.
    const std::string good = buildPak({{"pat_main.glsl", "pack text"}}, "");

    std::string hugeTable = good;
    hugeTable[8] = (char)0xff; // entry count 0x...ff: more records than bytes
    hugeTable[9] = (char)0xff;
    hugeTable[10] = (char)0xff;
    hugeTable[11] = (char)0x7f;
    std::string hugeKey = good;
    hugeKey[12] = (char)0xff; // key length far past the end
    hugeKey[15] = (char)0x7f;
    std::string hugeName = good;
    hugeName[16] = (char)0xf0; // first name length past the end
    hugeName[19] = (char)0x7f;

    // 64 entries on the same 2 KB: a small file claiming 64 times its size.
    std::vector<PakEntry> stacked;
    // Bytes 16 to 2063 lie inside the finished file, so each record passes a bounds check alone;
    // the pack has to be refused for what the records claim together.
    for (int k = 0; k < 64; k++)
        stacked.push_back({std::to_string(k) + ".glsl", "", 16, 2048});
    std::string stackedPak = buildPak(stacked, "") + std::string(2048, 'x');
    // The second entry starts inside the first one's data.
    const int64_t dataStart = 16 + (4 + 13 + 16) + (4 + 6 + 16);

    // The overlap case has dataStart = 75, so its second entry claims byte 80, the last byte of
    // "abcdef", and is otherwise in bounds. The huge length added to offset 30 exceeds INT64_MAX,
    // which a signed sum could not hold. The cut at 24 bytes falls four letters into the first
    // name.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"entry runs past the end", buildPak({{"pat_main.glsl", "hello", -1, 100}}, "")},
        {"entry starts past the end", buildPak({{"pat_main.glsl", "x"}, {"gone.glsl", "", 1 << 20, 50}}, "")},
        {"huge length", buildPak({{"pat_main.glsl", "x"}, {"w.glsl", "", 30, INT64_MAX}}, "")},
        {"two entries overlap", buildPak({{"pat_main.glsl", "abcdef"}, {"o.glsl", "", dataStart + 5, 1}}, "")},
        {"64 entries on one range", stackedPak},
        {"bad magic", buildPak({{"pat_main.glsl", "x"}}, "", 1, "KPAX")},
        {"version 2", buildPak({{"pat_main.glsl", "x"}}, "", 2)},
        {"empty table", buildPak({}, "")},
        {"three bytes", std::string("KPA")},
        {"magic only", std::string("KPAK")},
        {"table larger than the file", hugeTable},
        {"key past the end", hugeKey},
        {"name past the end", hugeName},
        {"table cut short", good.substr(0, 24)},
    };
    for (const Case& c : cases) {
        std::string path = dir.str() + "/assets.pak";
        writeFile(path, c.bytes);
        ToolManager tm;
        // Gives the failed load something to clear, so a count of zero means more than "nothing
        // was added".
        tm.setFileContents("stale.glsl", "left over");
        EXPECT_EQ(tm.loadFromPak(path), 0) << c.what;
        // Must come before the folder load, which empties the manager itself and would hide
        // entries left from a half-read pack.
        EXPECT_EQ(tm.fileCount(), 0u) << c.what;
        tm.loadFromDirectory((dir.path() / "tools").string());
        EXPECT_EQ(tm.getFileContents("pat_main.glsl"), "folder text") << c.what;
    }
    ToolManager tm;
    EXPECT_EQ(tm.loadFromPak(dir.str() + "/nothing.pak"), 0);
}

TEST(ToolManagerFolder, NamesCategoriesAndFilters)
{
    TempDir dir;
    fs::path tools = dir.path() / "tools";
    writeFile(tools / "x.glsl", "root file");
    writeFile(tools / "a" / "b" / "x.glsl", "nested");
    writeFile(tools / "empty.glsl", "");
    writeFile(tools / "data.json", "{}");
    writeFile(tools / "shape.nvg", "n");
    writeFile(tools / "UPPER.GLSL", "no");
    writeFile(tools / "old.glsl.bak", "no");
    writeFile(tools / "notes.txt", "no");
    ToolManager tm;
    tm.loadFromPak((dir.path() / "none.pak").string()); // clears, fails
    tm.loadFromDirectory(tools.string());
    // Counts the two x.glsl files, empty.glsl, data.json and shape.nvg. This also proves the empty
    // file was loaded, which its empty contents cannot show.
    EXPECT_EQ(tm.fileCount(), 5u);
    EXPECT_EQ(tm.getFileContents("x.glsl"), "root file");
    // Names are paths relative to the loaded folder with forward slashes, so equal file names in
    // different folders stay apart.
    EXPECT_EQ(tm.getFileContents("a/b/x.glsl"), "nested");
    EXPECT_EQ(tm.getFileContents("empty.glsl"), "");
    EXPECT_EQ(tm.getFileContents("data.json"), "{}");
    EXPECT_EQ(tm.getFileContents("UPPER.GLSL"), "");
    EXPECT_EQ(tm.getFileContents("old.glsl.bak"), "");

    ToolManager none;
    none.setFileContents("kept.glsl", "x");
    none.loadFromDirectory((dir.path() / "missing").string());
    // A missing folder still clears what was there before.
    EXPECT_EQ(none.fileCount(), 0u);
}

TEST(ToolManagerPak, PackerOutputLoads)
{
    // The build's own packer, when built, round-trips the tools folder.
    const fs::path packer = fs::path(KESTA_BINARY_DIR) / "kesta_pack";
    if (!fs::exists(packer))
        GTEST_SKIP() << "kesta_pack not built";
    TempDir dir;
    writeFile(dir.path() / "src" / "one.glsl", "first file");
    writeFile(dir.path() / "src" / "sub" / "two.glsl", std::string(300, 'z'));
    // The loader is given no key or mode, so it must learn how to read each variant from the pack
    // alone. The 300-byte file makes the three-byte key repeat many times.
    for (const char* mode : {"", " --plain", " --key 0a0b0c"}) {
        std::string out = dir.str() + "/assets.pak";
        std::string cmd = packer.string() + " " + out + " " + (dir.path() / "src").string() + mode + " > /dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        ToolManager tm;
        EXPECT_EQ(tm.loadFromPak(out), 2) << mode;
        EXPECT_EQ(tm.getFileContents("one.glsl"), "first file") << mode;
        EXPECT_EQ(tm.getFileContents("sub/two.glsl"), std::string(300, 'z')) << mode;
    }
}

// A long tool file may open with an index of its sections; the programs get
// the file without it, byte for byte, and any other text as it is.
TEST(ToolManagerIndex, TheIndexIsLeftOutAndNothingElse)
{
    // Starts with a comment of its own, so stripping that ran on through all leading comment lines
    // would be caught.
    const std::string body = "// the file's own first comment\nfloat f() { return 1.0; }\n";
    const std::string index = "// [INDEX]\n//   ---- one section\n//\n// [END INDEX]\n";
    struct Case {
        std::string text, loaded;
    };
    // Near misses that must come back unchanged; each breaks one condition for an index, such as
    // its place, its exact opening line or its comment-only lines.
    const std::string notIndex[] = {
        body,
        "// [INDEX]\n//   ---- one section\n" + body,       // no closing line
        "// [INDEX]\nfloat g;\n// [END INDEX]\n" + body,    // code inside
        "\n" + index + body,                                // not at the top
        "#version 330 core\n\n" + index + body,             // not right after the version line
        "// [INDEX] of this file\n// [END INDEX]\n" + body, // another opening line
        "// [INDEX]\r\n// [END INDEX]\r\n" + body,          // CRLF lines
    };
    std::vector<Case> cases = {
        {index + body, body},
        {"#version 330 core\n" + index + body, "#version 330 core\n" + body},
        {index, ""},
    };
    for (const std::string& text : notIndex)
        cases.push_back({text, text});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toolFileWithoutIndex(c.text), c.loaded);
    }

    // The folder and the pack give .glsl files without their index.
    TempDir dir;
    const fs::path tools = dir.path() / "tools";
    writeFile(tools / "long.glsl", index + body);
    // The same index text under another extension is kept, since only .glsl files are stripped.
    writeFile(tools / "data.json", index);
    ToolManager tm;
    tm.loadFromDirectory(tools.string());
    EXPECT_EQ(tm.getFileContents("long.glsl"), body);
    EXPECT_EQ(tm.getFileContents("data.json"), index);
    const std::string pak = (dir.path() / "tools.pak").string();
    // The key scrambles the index too, so the loader has to unscramble the entry before looking
    // for it.
    writeFile(pak, buildPak({{"long.glsl", index + body}}, "k"));
    ASSERT_EQ(tm.loadFromPak(pak), 1);
    EXPECT_EQ(tm.getFileContents("long.glsl"), body);
}
