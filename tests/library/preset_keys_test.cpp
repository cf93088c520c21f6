// Preset keys: forms, the factory index as atoi reads it (overflow never an
// alias of preset 0), resolution with unsafe file names, display names.
#include <gtest/gtest.h>

#include "library/preset_keys.h"
#include "library_fixture.h"

using namespace libtest;

// Checks how a key's text becomes a name to show and a preset to load. Tables of keys go through
// getPresetDisplayName, libraryFactoryIndex and libraryResolveKey. Display and resolution agree on
// the index: "factory:x" means preset 0 in both, and "factory:21" is out of range in both, where
// it is shown as its own text but does not resolve.
TEST_F(LibraryTest, DisplayNamesOfEveryKeyForm)
{
    // These are the only scanned entries, so other user and quicksave keys show their file name
    // without its last extension: "Night.drive.json" gives "Night.drive".
    addUser("Night.json", "Night Drive");
    addQuick("QS_2024-05-01_203000.json", "QS 2024-05-01 203000");
    const std::string f0 = FACTORY_PRESETS[0].name, f3 = FACTORY_PRESETS[3].name;
    const std::pair<std::string, std::string> CASES[] = {
        {"factory:3", f3},
        {"factory:3abc", f3},
        {"factory: +3", f3},
        {"factory:x21", f0}, // no digits: index 0
        {"factory:", f0},
        {"factory:21", "factory:21"},
        {"factory:-1", "factory:-1"},
        {"factory:4294967296", "factory:4294967296"}, // would wrap to 0 as an int
        {"factory:99999999999999999999", "factory:99999999999999999999"},
        {"user:Night.json", "Night Drive"},
        {"user:Night.drive.json", "Night.drive"}, // not scanned: file stem
        {"user:README", "README"},
        {"user:", ""},
        {"qs:QS_2024-05-01_203000.json", "QS 2024-05-01 203000"},
        {"qs:gone.json", "gone"},
        {"snapshot:2", "snapshot:2"},
        {"User:x.json", "User:x.json"}, // case-sensitive
        {"", ""},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(getPresetDisplayName(c.first), c.second) << c.first;
}

TEST(PresetKeys, FactoryIndexReadsLikeAtoiWithoutWrapping)
{
    // A number that does not fit an int gives -1, which is no valid index. The limit is on the
    // value and not on the digits, so a long run of zeros before a 3 still gives 3.
    const std::pair<const char*, int> CASES[] = {
        {"7", 7},
        {"7x", 7},
        {"  12", 12},
        {"+5", 5},
        {"-3", -3},
        {"x", 0},
        {"", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -1},
        {"4294967296", -1},
        {"00000000000000000003", 3},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(libraryFactoryIndex(c.first), c.second) << c.first;
}

TEST_F(LibraryTest, ResolutionOfEveryKeyForm)
{
    struct Case {
        const char* key;
        PresetKeyKind kind;
        // Stays -1 for each key that is not a factory preset in range.
        int index;
        const char* file;
    } CASES[] = {
        {"factory:0", PRESET_KEY_FACTORY, 0, ""},
        {"factory:20", PRESET_KEY_FACTORY, 20, ""},
        {"factory:x", PRESET_KEY_FACTORY, 0, ""},
        {"factory:21", PRESET_KEY_NONE, -1, ""},
        {"factory:4294967296", PRESET_KEY_NONE, -1, ""},
        {"user:a b.json", PRESET_KEY_USER, -1, "a b.json"},
        {"qs:QS_1.json", PRESET_KEY_QUICKSAVE, -1, "QS_1.json"},
        {"user:../x.json", PRESET_KEY_NONE, -1, ""},
        {"user:a/b.json", PRESET_KEY_NONE, -1, ""},
        {"qs:a\\b.json", PRESET_KEY_NONE, -1, ""},
        {"user:..", PRESET_KEY_NONE, -1, ""},
        {"user:", PRESET_KEY_NONE, -1, ""},
        {"user:a\nb", PRESET_KEY_NONE, -1, ""},
        {"snapshot:2", PRESET_KEY_NONE, -1, ""},
    };
    for (const Case& c : CASES) {
        // A new one for each key, so a value left by the key before cannot pass a check.
        PresetKeyRef ref;
        EXPECT_EQ(libraryResolveKey(c.key, ref), c.kind != PRESET_KEY_NONE) << c.key;
        // A refused key must also leave the kind at PRESET_KEY_NONE and the file name empty, so no
        // part of an unsafe name gets through.
        EXPECT_EQ(ref.kind, c.kind) << c.key;
        EXPECT_EQ(ref.factoryIndex, c.index) << c.key;
        EXPECT_EQ(ref.fileName, c.file) << c.key;
    }
    PresetKeyRef ref;
    ASSERT_TRUE(libraryResolveKey("qs:QS_1.json", ref));
    // The prefix chooses the folder: "qs:" files are looked for in the quicksave folder.
    EXPECT_EQ(ref.path, g_quicksaveDir + "/QS_1.json");
    // A NUL inside a key names nothing.
    EXPECT_FALSE(libraryResolveKey(std::string("user:a.json\0/x", 14), ref));
}
