// User presets and quicksaves in a temporary working folder: the file-name
// rule, scans and their orders, rename, delete, quick save, preset keys.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "library/thumbnails.h"
#include "scene/preset_names.h"
#include "scene/presets.h"
#include "scene_fixture.h"

using namespace scenetest;
namespace fs = std::filesystem;

namespace {

// Points the preset folders into the test's temporary folder and empties the lists and the
// thumbnail request, which are globals shared by all tests in the process. Tests that place files
// by hand call ensurePresetDir first; those that save leave creating the folders to the save.
class PresetsTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // Just the path is set, nothing is created: SavesIntoAnUnusableFolderFail depends on this
        // name being free so that it can put a plain file there.
        g_presetDir = (dir.path() / "presets").string();
        g_quicksaveDir = (dir.path() / "presets" / "quicksaves").string();
        g_userPresets.clear();
        g_quicksaves.clear();
        g_presetDirScanned = false;
        g_thumbCaptureRequested = false;
        g_thumbCaptureKey.clear();
    }
    void TearDown() override
    {
        // The globals outlive the fixture, so they go back to the relative defaults instead of
        // naming this test's temporary folder.
        g_presetDir = "presets";
        g_quicksaveDir = "presets/quicksaves";
        g_userPresets.clear();
        g_quicksaves.clear();
        SceneTest::TearDown();
    }
    fs::path presetPath(const std::string& name) const { return fs::path(g_presetDir) / name; }
    fs::path quickPath(const std::string& name) const { return fs::path(g_quicksaveDir) / name; }
    // Builds a clock value from calendar numbers. struct tm counts years from 1900 and months from
    // 0, so 2026-03-07 is stored as tm_year 126 and tm_mon 2. Weekday, day of the year and the
    // daylight flag stay zero.
    static struct tm at(int y, int mo, int d, int h, int mi, int s)
    {
        struct tm t = {};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        return t;
    }
};

// Keeps the order of the list, so comparing the result checks sorting as well as contents.
std::vector<std::string> displayNames(const std::vector<UserPreset>& list)
{
    std::vector<std::string> v;
    for (const UserPreset& p : list)
        v.push_back(p.displayName);
    return v;
}

} // namespace

TEST(SafeFilename, KeepsLettersDigitsSpacesDashUnderscore)
{
    // Characters outside the set are dropped, not replaced: "../../etc/passwd" loses its dots and
    // slashes and becomes "etcpasswd", and both UTF-8 bytes of an accented letter go. If nothing
    // is left, the result is "preset". Different names can therefore share one file name, which
    // renaming has to deal with.
    const std::pair<const char*, const char*> CASES[] = {
        {"My Scene_01-b", "My Scene_01-b"},
        {"a:b/c!d", "abcd"},
        {"../../etc/passwd", "etcpasswd"},
        {"a\\b/c:d*e?\"<>|", "abcde"},
        {"\xc3\xa9t\xc3\xa9 night", "t night"},
        {"line\nbreak\t", "linebreak"},
        {"", "preset"},
        {"///...", "preset"},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(safeFilename(c.first), c.second) << c.first;
}

TEST_F(PresetsTest, ScanListsEveryFileInItsOrder)
{
    ensurePresetDir();
    ASSERT_TRUE(fs::is_directory(g_quicksaveDir));
    writeFile(presetPath("b.json"), "{\"name\": \"beta\", \"comment\": \"c\"}");
    writeFile(presetPath("a.json"), "{\"name\": \"Beta\"}");
    // An empty name is still a name: it is listed as "" and does not fall back to the file's stem,
    // unlike a name that is a number.
    writeFile(presetPath("empty-name.json"), "{\"name\": \"\"}");
    writeFile(presetPath("number.json"), "{\"name\": 5, \"comment\": 3}");
    writeFile(presetPath("broken.json"), "[1, 2]");
    writeFile(presetPath("zero.json"), "");
    // 10485760 bytes are 10 MiB, so these two files lie one byte below it and exactly on it. Both
    // have to be listed; their names equal their stems, so the expected entries are the same
    // whether or not the text is read.
    writeSizedFile(presetPath("limit.json"), "{\"name\": \"limit\"}", 10485759);
    writeSizedFile(presetPath("over.json"), "{\"name\": \"over\"}", 10485760);
    // Not a .json file, so it is missing from the expected list.
    writeFile(presetPath("notes.txt"), "{\"name\": \"txt\"}");
    writeFile(quickPath("QS_2026-01-02_101010.json"), "{\"name\": \"early\"}");
    writeFile(quickPath("QS_2026-01-02_231500.json"), "{\"name\": \"late\"}");
    writeFile(quickPath("QS_2025-12-31_235959.json"), "{}");

    scanUserPresets();
    EXPECT_TRUE(g_presetDirScanned);
    // Byte order: "" first, upper case before lower case, stems of unread files.
    std::vector<std::string> want = {"", "Beta", "beta", "broken", "limit", "number", "over", "zero"};
    EXPECT_EQ(displayNames(g_userPresets), want);
    EXPECT_EQ(g_userPresets[2].comment, "c");
    EXPECT_EQ(g_userPresets[2].fileName, "b.json");
    // Entry 5 is number.json, whose comment is a number and counts as none.
    EXPECT_EQ(g_userPresets[5].comment, "");

    ASSERT_EQ(g_quicksaves.size(), 3u);
    // The latest stamp comes first, even though the 2025 file was written last: the order does not
    // follow the files' own times.
    EXPECT_EQ(g_quicksaves[0].fileName, "QS_2026-01-02_231500.json");
    EXPECT_EQ(g_quicksaves[1].displayName, "early");
    EXPECT_EQ(g_quicksaves[2].displayName, "QS_2025-12-31_235959");
}

TEST_F(PresetsTest, ScansReadAFileAgainOnlyWhenItChanged)
{
    ensurePresetDir();
    writeFile(presetPath("a.json"), "{\"name\": \"One\", \"comment\": \"c1\"}");
    writeFile(quickPath("QS_1.json"), "{\"name\": \"Q one\"}");
    // Name and comment far into a large file are found too (read off the
    // frame loop).
    writeFile(presetPath("late.json"),
              "{\"pad\": [" + std::string(300000, '0') + "], \"comment\": \"tail\", \"name\": \"Late\"}");
    scanUserPresets();
    // The scan by itself lists late.json under its stem. Waiting first and collecting second
    // matters, because a collect can take over only what the reader has finished.
    presetNamesWait();
    presetScanCollect();
    ASSERT_EQ(displayNames(g_userPresets), (std::vector<std::string>{"Late", "One"}));
    EXPECT_EQ(g_userPresets[0].comment, "tail");
    ASSERT_EQ(g_quicksaves.size(), 1u);

    // Files whose size, time and identity stay are not read again...
    rewriteKeepingStamp(presetPath("a.json"), "{\"name\": \"Two\", \"comment\": \"c2\"}");
    // The new texts are as long as the old ones ("One" and "Two", "c1" and "c2"), so the size does
    // not give the change away.
    rewriteKeepingStamp(quickPath("QS_1.json"), "{\"name\": \"Q two\"}");
    scanUserPresets();
    EXPECT_EQ(g_userPresets[1].displayName, "One");
    EXPECT_EQ(g_userPresets[1].comment, "c1");
    EXPECT_EQ(g_quicksaves[0].displayName, "Q one");
    // ...a changed one is.
    shiftFileTime(presetPath("a.json"), -5);
    // The shift is negative: a stamp that differs counts as a change, not just a newer one.
    shiftFileTime(quickPath("QS_1.json"), -5);
    scanUserPresets();
    EXPECT_EQ(g_userPresets[1].displayName, "Two");
    EXPECT_EQ(g_userPresets[1].comment, "c2");
    EXPECT_EQ(g_quicksaves[0].displayName, "Q two");
    // A file gone and another put under its name is read afresh.
    fs::remove(presetPath("a.json"));
    // This scan sees the folder without a.json and has to drop its entry, leaving late.json alone.
    scanUserPresets();
    EXPECT_EQ(g_userPresets.size(), 1u);
    writeFile(presetPath("a.json"), "{\"name\": \"Three\"}");
    // No wait for the reader here: the name of late.json was kept from the first round.
    scanUserPresets();
    EXPECT_EQ(displayNames(g_userPresets), (std::vector<std::string>{"Late", "Three"}));
}

TEST_F(PresetsTest, DeleteAtTheBounds)
{
    ensurePresetDir();
    // Without a name both files are listed by stem, which makes a.json entry 0 and b.json entry 1.
    writeFile(presetPath("a.json"), "{}");
    writeFile(presetPath("b.json"), "{}");
    scanUserPresets();
    ASSERT_EQ(g_userPresets.size(), 2u);
    EXPECT_FALSE(deleteUserPreset(-1));
    // With two entries, 2 is the first index past the end.
    EXPECT_FALSE(deleteUserPreset(2));
    EXPECT_EQ(g_userPresets.size(), 2u);
    EXPECT_TRUE(deleteUserPreset(0));
    EXPECT_FALSE(fs::exists(presetPath("a.json")));
    // The delete takes the entry out of the list itself, with no scan in between.
    ASSERT_EQ(g_userPresets.size(), 1u);
    EXPECT_EQ(g_userPresets[0].fileName, "b.json");

    // A file that is already gone keeps its entry.
    fs::remove(presetPath("b.json"));
    EXPECT_FALSE(deleteUserPreset(0));
    EXPECT_EQ(g_userPresets.size(), 1u);
    // No quicksave exists, so even index 0 is out of range.
    EXPECT_FALSE(deleteQuicksave(0));
}

TEST_F(PresetsTest, RenameRewritesTheNameAndMovesTheFile)
{
    // The quotes stay in the stored name but not in the file name, so the thumbnail key, built
    // from the file name, has none.
    ASSERT_TRUE(SavePresetWithThumbnail("Old \"quoted\" name", "note"));
    EXPECT_EQ(g_thumbCaptureKey, "user:Old quoted name.json");
    EXPECT_FALSE(g_presetDirScanned);
    // Entry 0 exists only after this scan; the save leaves the folder marked as unscanned.
    scanUserPresets();
    ASSERT_EQ(g_userPresets.size(), 1u);
    EXPECT_EQ(g_userPresets[0].displayName, "Old \"quoted\" name");
    std::string oldPath = presetPath("Old quoted name.json").string();
    // Makes this preset the current one, so that the rename has to carry the path along as well.
    std::snprintf(g_currentPresetPath, sizeof g_currentPresetPath, "%s", oldPath.c_str());

    // The whole old value is replaced, escapes included.
    ASSERT_TRUE(renameUserPreset(0, "New \"one\" \\ x"));
    EXPECT_FALSE(fs::exists(oldPath));
    // Quotes and backslash are dropped while the spaces on both sides of the backslash stay, hence
    // the two spaces.
    fs::path renamed = presetPath("New one  x.json");
    ASSERT_TRUE(fs::exists(renamed));
    // Reading the file back through the parser shows that the quotes and the backslash were
    // escaped correctly.
    JsonNode root = jsonParseText(readFile(renamed).c_str());
    ASSERT_TRUE(root.isObject());
    EXPECT_EQ(root.get("name")->text(), "New \"one\" \\ x");
    EXPECT_EQ(root.get("comment")->text(), "note");
    EXPECT_EQ(g_userPresets[0].fileName, "New one  x.json");
    EXPECT_EQ(g_userPresets[0].displayName, "New \"one\" \\ x");
    EXPECT_EQ(std::string(g_currentPresetPath), renamed.string());
    // One buffer takes the name as typed, the other the reduced file name without its extension.
    EXPECT_STREQ(g_presetNameBuf, "New \"one\" \\ x");
    EXPECT_STREQ(g_presetFilenameBuf, "New one  x");

    // A name with the same file name rewrites the file in place.
    ASSERT_TRUE(renameUserPreset(0, "New one  x!"));
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_EQ(jsonParseText(readFile(renamed).c_str()).get("name")->text(), "New one  x!");
    EXPECT_FALSE(fs::exists(renamed.string() + ".tmp"));

    // A control character in the name is escaped in the file.
    ASSERT_TRUE(renameUserPreset(0, "Tab\there"));
    const std::string text = readFile(presetPath("Tabhere.json"));
    for (char c : text)
        EXPECT_TRUE((unsigned char)c >= 0x20 || c == '\n') << (int)c;
    EXPECT_EQ(jsonParseText(text.c_str()).get("name")->text(), "Tab\there");

    // The list holds one entry, so index 1 is past the end.
    EXPECT_FALSE(renameUserPreset(1, "x"));
    EXPECT_FALSE(renameUserPreset(-1, "x"));
    // safeFilename turns an empty name into "preset", so the refusal has to rest on the name
    // itself and not on the file name made from it.
    EXPECT_FALSE(renameUserPreset(0, ""));
    EXPECT_FALSE(renameUserPreset(0, nullptr));
}

TEST_F(PresetsTest, RenameNeverOverwritesAnotherPreset)
{
    ensurePresetDir();
    writeFile(presetPath("a.json"), "{\"name\": \"a\"}");
    writeFile(presetPath("b.json"), "{\"name\": \"b\"}");
    scanUserPresets();
    // The target b.json belongs to the other entry, so the rename is refused, with both texts and
    // the list entry unchanged and no temporary file left.
    EXPECT_FALSE(renameUserPreset(0, "b"));
    EXPECT_EQ(readFile(presetPath("a.json")), "{\"name\": \"a\"}");
    EXPECT_EQ(readFile(presetPath("b.json")), "{\"name\": \"b\"}");
    EXPECT_EQ(g_userPresets[0].fileName, "a.json");
    EXPECT_FALSE(fs::exists(presetPath("b.json.tmp")));

    // A file whose text holds no "name" member is copied unchanged.
    writeFile(presetPath("a.json"), "{\"comment\": \"x\"}");
    // The list is not scanned again; entry 0 still stands for a.json, whose text has just been
    // replaced on disk.
    EXPECT_TRUE(renameUserPreset(0, "c"));
    EXPECT_EQ(readFile(presetPath("c.json")), "{\"comment\": \"x\"}");
    // An unreadable file cannot be renamed.
    fs::remove(presetPath("c.json"));
    // Entry 0 is the file renamed to c.json, although "c" sorts after "b": a rename keeps the
    // entry's place in the list. The failed attempt must not leave a d.json either.
    EXPECT_FALSE(renameUserPreset(0, "d"));
    EXPECT_FALSE(fs::exists(presetPath("d.json")));
}

TEST_F(PresetsTest, QuickSaveNamesComeFromTheClock)
{
    std::string qsFile, name;
    // Every part of the time is padded with zeros, 9:05:01 becoming 090501, so sorting by file
    // name is sorting by time.
    quicksaveNames(at(2026, 3, 7, 9, 5, 1), qsFile, name);
    EXPECT_EQ(qsFile, "QS_2026-03-07_090501.json");
    EXPECT_EQ(name, "QS 2026-03-07 090501");

    // This test has set no current preset yet, so the quicksave is the single file written and its
    // name comes from the clock.
    QuickSaveResult r = presetQuickSave(at(2026, 3, 7, 9, 5, 1));
    EXPECT_TRUE(r.saved);
    EXPECT_FALSE(r.currentSaved);
    EXPECT_EQ(r.key, "qs:QS_2026-03-07_090501.json");
    EXPECT_EQ(g_thumbCaptureKey, r.key);
    EXPECT_FALSE(g_presetDirScanned);
    EXPECT_EQ(jsonParseText(readFile(quickPath(r.fileName)).c_str()).get("name")->text(), "QS 2026-03-07 090501");

    // Within the same second the second save replaces the first; the
    // current preset is saved as well.
    std::snprintf(g_presetNameBuf, sizeof g_presetNameBuf, "Live");
    std::string current = file("current.json").string();
    std::snprintf(g_currentPresetPath, sizeof g_currentPresetPath, "%s", current.c_str());
    r = presetQuickSave(at(2026, 3, 7, 9, 5, 1));
    EXPECT_TRUE(r.saved);
    EXPECT_TRUE(r.currentSaved);
    // The typed name replaces the clock's as the stored name, while the file name still comes from
    // the clock.
    EXPECT_EQ(r.name, "Live");
    EXPECT_EQ(jsonParseText(readFile(quickPath(r.fileName)).c_str()).get("name")->text(), "Live");
    EXPECT_TRUE(fs::exists(current));
    r = presetQuickSave(at(2026, 3, 7, 9, 5, 2));
    scanUserPresets();
    // Three saves leave two files, as the first two fell into the same second.
    ASSERT_EQ(g_quicksaves.size(), 2u);
    EXPECT_EQ(g_quicksaves[0].fileName, "QS_2026-03-07_090502.json");
}

TEST_F(PresetsTest, SavesIntoAnUnusableFolderFail)
{
    // The preset folder's name is taken by a file: nothing can be saved.
    writeFile(g_presetDir, "not a folder");
    EXPECT_FALSE(SavePresetWithThumbnail("a", ""));
    QuickSaveResult r = presetQuickSave(at(2026, 1, 1, 0, 0, 0));
    EXPECT_FALSE(r.saved);
    // A failed save must not ask for a thumbnail, so the key is still empty from SetUp.
    EXPECT_TRUE(g_thumbCaptureKey.empty());
    // A scan of a path that is not a folder ends with an empty list and leaves the file in its
    // place untouched.
    scanUserPresets();
    EXPECT_TRUE(g_userPresets.empty());
    EXPECT_EQ(readFile(g_presetDir), "not a folder");
    EXPECT_FALSE(SavePresetWithThumbnail("", ""));
    EXPECT_FALSE(SavePresetWithThumbnail(nullptr, ""));
}

TEST_F(PresetsTest, PresetKeysResolveOnlyToSingleFileNames)
{
    // One key and what it has to resolve to. A factory key has an index and no file name, the user
    // and quicksave kinds have a file name and index -1, and a refused key has neither.
    struct Case {
        const char* key;
        PresetKeyKind kind;
        int factory;
        const char* file;
    };
    // Factory indices end at 20, and a number of twenty digits, too large for 64 bits, must be
    // refused and not wrap into the range. Prefixes are case-sensitive. File names may hold
    // neither slash nor backslash nor control characters, 0x7f included, and "." and ".." are
    // refused although they contain no separator. That keeps a key from reaching outside the two
    // preset folders.
    const Case CASES[] = {
        {"factory:0", PRESET_KEY_FACTORY, 0, ""},
        {"factory:20", PRESET_KEY_FACTORY, 20, ""},
        {"factory:21", PRESET_KEY_NONE, -1, ""},
        {"factory:-1", PRESET_KEY_NONE, -1, ""},
        {"factory:x", PRESET_KEY_NONE, -1, ""},
        {"factory:99999999999999999999", PRESET_KEY_NONE, -1, ""},
        {"Factory:1", PRESET_KEY_NONE, -1, ""},
        {"user:My Scene.json", PRESET_KEY_USER, -1, "My Scene.json"},
        {"qs:QS_2026-01-01_000000.json", PRESET_KEY_QUICKSAVE, -1, "QS_2026-01-01_000000.json"},
        {"user:", PRESET_KEY_NONE, -1, ""},
        {"user:../secret.json", PRESET_KEY_NONE, -1, ""},
        {"user:..", PRESET_KEY_NONE, -1, ""},
        {"user:.", PRESET_KEY_NONE, -1, ""},
        {"user:a/b.json", PRESET_KEY_NONE, -1, ""},
        {"qs:a\\b.json", PRESET_KEY_NONE, -1, ""},
        {"user:/etc/passwd", PRESET_KEY_NONE, -1, ""},
        {"user:a\nb.json", PRESET_KEY_NONE, -1, ""},
        {"user:a\x7f.json", PRESET_KEY_NONE, -1, ""},
        {"snapshot:3", PRESET_KEY_NONE, -1, ""},
        {"", PRESET_KEY_NONE, -1, ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.key);
        // A new reference for every key, so nothing from the previous case can pass for this one's
        // result.
        PresetKeyRef ref;
        EXPECT_EQ(presetKeyResolve(c.key, ref), c.kind != PRESET_KEY_NONE);
        EXPECT_EQ(ref.kind, c.kind);
        EXPECT_EQ(ref.factoryIndex, c.factory);
        EXPECT_EQ(ref.fileName, c.file);
    }
    PresetKeyRef ref;
    ASSERT_TRUE(presetKeyResolve("qs:x.json", ref));
    // The path is the quicksave folder's current value, here the temporary one, joined with the
    // file name; x.json does not have to exist.
    EXPECT_EQ(ref.path, g_quicksaveDir + "/x.json");
    EXPECT_FALSE(presetKeyResolve(nullptr, ref));
}
