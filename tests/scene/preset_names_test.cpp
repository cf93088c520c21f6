// Preset files whose name and comment lie beyond the head a scan reads:
// the scan lists them under their file names and reads no more than their
// heads, the reader of names brings the rest back through presetScanCollect,
// a file changed meanwhile is scanned again, and the reads waiting at once
// never pass their slots. Also run under ThreadSanitizer (the tsan label):
// the frames scan, collect and edit files while the reader reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json_scan.h"
#include "scene/preset_names.h"
#include "scene/presets.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string numbered(const char* prefix, int n)
{
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}

class PresetNames : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        g_presetDir = (dir.path() / "presets").string();
        g_quicksaveDir = (dir.path() / "presets" / "quicksaves").string();
        ensurePresetDir();
        g_userPresets.clear();
        g_quicksaves.clear();
        g_presetDirScanned = false;
    }
    void TearDown() override
    {
        presetNamesStop();
        g_presetDir = "presets";
        g_quicksaveDir = "presets/quicksaves";
        g_userPresets.clear();
        g_quicksaves.clear();
    }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // A scene file of another tool: its name and comment after `pad` bytes.
    static std::string late(const std::string& name, size_t pad)
    {
        return "{\"pad\": \"" + std::string(pad, 'x') + "\", \"name\": \"" + name +
               "\", \"comment\": \"from the end\"}";
    }
    std::string user(const std::string& file) const { return g_presetDir + "/" + file; }
    static std::vector<std::string> names(const std::vector<UserPreset>& list)
    {
        std::vector<std::string> v;
        for (const UserPreset& p : list)
            v.push_back(p.displayName);
        return v;
    }
    // What the frames do once the reader is done.
    static void readerDone()
    {
        presetNamesWait();
        presetScanCollect();
    }
};

} // namespace

TEST_F(PresetNames, AScanReadsOnlyHeadsAndTheNamesBeyondComeAfter)
{
    write(user("a.json"), late("Zeta", 300000));
    write(user("b.json"), "{\"name\": \"Beta\"}");
    write(user("c.json"), late("Alpha", 2 * PRESET_SCAN_HEAD_BYTES));
    write(user("nameless.json"), "{\"pad\": \"" + std::string(200000, 'y') + "\"}");
    write(g_quicksaveDir + "/QS_1.json", late("Quick", 100000));

    const unsigned long long before = jsonFileBytesReadHere();
    scanUserPresets();
    EXPECT_LE(jsonFileBytesReadHere() - before, 5u * PRESET_SCAN_HEAD_BYTES) << "heads only";
    EXPECT_EQ(names(g_userPresets), (std::vector<std::string>{"Beta", "a", "c", "nameless"}));
    EXPECT_EQ(g_quicksaves[0].displayName, "QS_1");
    const int generation = g_presetScanGeneration;

    readerDone();
    EXPECT_EQ(names(g_userPresets), (std::vector<std::string>{"Alpha", "Beta", "Zeta", "nameless"}));
    EXPECT_EQ(g_userPresets[0].fileName, "c.json");
    EXPECT_EQ(g_userPresets[0].comment, "from the end");
    EXPECT_EQ(g_quicksaves[0].displayName, "Quick");
    EXPECT_GT(g_presetScanGeneration, generation) << "the library's lists follow";
    EXPECT_TRUE(g_presetDirScanned);
    EXPECT_EQ(presetNamesPending(), 0);

    // What came back is kept like what a scan read: nothing is read again.
    const unsigned long long again = jsonFileBytesReadHere();
    scanUserPresets();
    EXPECT_EQ(jsonFileBytesReadHere(), again);
    EXPECT_EQ(names(g_userPresets), (std::vector<std::string>{"Alpha", "Beta", "Zeta", "nameless"}));
    EXPECT_EQ(presetNamesPending(), 0);
}

TEST_F(PresetNames, AFileChangedOrGoneMeanwhileIsScannedAgain)
{
    write(user("a.json"), late("Old", 100000));
    write(user("b.json"), late("Gone", 100000));
    scanUserPresets();
    presetNamesWait();
    write(user("a.json"), late("New name", 100001));
    fs::remove(user("b.json"));
    presetScanCollect();
    EXPECT_EQ(names(g_userPresets), (std::vector<std::string>{"a", "b"})) << "nothing read of another file";
    EXPECT_FALSE(g_presetDirScanned);
    scanUserPresets();
    readerDone();
    EXPECT_EQ(names(g_userPresets), (std::vector<std::string>{"New name"}));
}

TEST_F(PresetNames, ReadsWaitingAtOnceStayWithinTheirSlots)
{
    // More such files than slots: the rest are asked for by the scan that
    // follows once the first ones are back, and every file gets its name.
    const int files = PRESET_NAME_READS + 20;
    for (int i = 0; i < files; i++)
        write(user(numbered("f", i) + ".json"), late(numbered("Name ", i), PRESET_SCAN_HEAD_BYTES));
    scanUserPresets();
    EXPECT_EQ(presetNamesPending(), PRESET_NAME_READS);
    readerDone();
    EXPECT_FALSE(g_presetDirScanned) << "the rest wait for the next scan";
    scanUserPresets();
    EXPECT_EQ(presetNamesPending(), 20);
    readerDone();
    EXPECT_TRUE(g_presetDirScanned);
    ASSERT_EQ((int)g_userPresets.size(), files);
    for (const UserPreset& p : g_userPresets)
        EXPECT_EQ(p.displayName, "Name " + p.fileName.substr(1, p.fileName.size() - 6)) << p.fileName;
}

TEST_F(PresetNames, FramesGoOnWhileTheReaderReads)
{
    // The frames scan again (the same files are not asked twice), collect,
    // and write and remove other files; a stop drops what is still read.
    for (int i = 0; i < 24; i++)
        write(user(numbered("big", i) + ".json"), late(numbered("Big ", i), 150000));
    scanUserPresets();
    const int asked = presetNamesPending();
    EXPECT_EQ(asked, 24);
    for (int frame = 0; presetNamesPending() > 0 || !g_presetDirScanned; frame++) {
        write(user("small.json"), "{\"name\": \"" + numbered("Small ", frame % 5) + "\"}");
        if (frame % 3 == 0)
            scanUserPresets();
        EXPECT_LE(presetNamesPending(), asked);
        presetScanCollect();
        if (frame % 4 == 0)
            fs::remove(user("small.json"));
        if (!g_presetDirScanned)
            scanUserPresets();
    }
    int big = 0;
    for (const UserPreset& p : g_userPresets)
        big += p.displayName.rfind("Big ", 0) == 0;
    EXPECT_EQ(big, 24);

    // Shutdown with reads waiting: the reader ends after its file, nothing
    // comes back.
    for (int i = 0; i < 24; i++)
        write(user(numbered("big", i) + ".json"), late(numbered("Again ", i), 150001));
    scanUserPresets();
    presetNamesStop();
    EXPECT_EQ(presetNamesPending(), 0);
    presetScanCollect();
    for (const UserPreset& p : g_userPresets)
        EXPECT_NE(p.displayName.rfind("Again", 0), 0u) << p.fileName;
}
