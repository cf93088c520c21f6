// MilkDrop layers without a renderer: the folder scan, the notice once per
// record life, and the scene keys through a whole save and load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engines/milkdrop.h"
#include "scene/scene_fixture.h"
#include "support/log_capture.h"
#include "ui/layer_card_parts.h"

using namespace scenetest;
namespace fs = std::filesystem;

namespace {

class MilkdropTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        for (int i = 0; i < 16; i++)
            mdInitData(i);
    }
    void TearDown() override
    {
        for (int i = 0; i < 16; i++)
            mdInitData(i);
        SceneTest::TearDown();
    }
    void milkdropLayer(int i)
    {
        layers[i].type = 53;
        layers[i].enabled = true;
        if (layerCount <= i)
            layerCount = i + 1;
    }
    void setDir(int i, const std::string& dir)
    {
        snprintf(g_milkdrop[i].mdPresetDir, sizeof g_milkdrop[i].mdPresetDir, "%s", dir.c_str());
    }
    // Notices printed by one frame of the engine.
    int noticesOfOneFrame()
    {
        LogCapture log;
        mdPreRender(64, 40, 0.0f, 0.016f, 0);
        return log.count("projectM not available");
    }
};

void touch(const fs::path& p) { writeFile(p, "[preset00]\n"); }

} // namespace

TEST_F(MilkdropTest, FolderScanListsMilkFilesInByteOrder)
{
    const fs::path d = dir.path() / "presets";
    fs::create_directories(d / "folder.milk");
    for (const char* n : {"b.milk", "A.milk", "a.milk", "C.MILK", "notes.txt", "milk"})
        touch(d / n);
    setDir(0, d.string());
    mdScanPresets(0);
    const MilkdropData& m = g_milkdrop[0];
    EXPECT_TRUE(m.scanned);
    EXPECT_EQ(m.presetFiles, (std::vector<std::string>{"A.milk", "C.MILK", "a.milk", "b.milk"}))
        << "upper case first, the extension matched ignoring case, folders left out";
    EXPECT_TRUE(m.refilter);

    // A missing folder: an empty list, but scanned, so it is not tried every frame.
    setDir(0, (dir.path() / "nowhere").string());
    mdScanPresets(0);
    EXPECT_TRUE(m.presetFiles.empty());
    EXPECT_TRUE(m.scanned);
    // No folder: nothing to scan.
    setDir(0, "");
    mdScanPresets(0);
    EXPECT_FALSE(m.scanned);
}

TEST_F(MilkdropTest, NoticeOncePerRecordLife)
{
    const fs::path d = dir.path() / "p";
    fs::create_directories(d);
    touch(d / "one.milk");
    milkdropLayer(0);
    milkdropLayer(1);
    setDir(1, d.string());
    layers[2].type = 53; // switched off: says nothing yet
    layerCount = 3;

    EXPECT_EQ(noticesOfOneFrame(), 2) << "each enabled layer says it once";
    EXPECT_TRUE(g_milkdrop[1].scanned) << "its folder is scanned on that first frame";
    EXPECT_EQ(g_milkdrop[1].presetFiles.size(), 1u);
    EXPECT_EQ(noticesOfOneFrame(), 0);
    EXPECT_EQ(g_mdPreRenderCount, 0);

    layers[0].enabled = false;
    noticesOfOneFrame();
    layers[0].enabled = true;
    EXPECT_EQ(noticesOfOneFrame(), 0) << "switching off and on does not repeat it";
    layers[2].enabled = true;
    EXPECT_EQ(noticesOfOneFrame(), 1);

    // Leaving the type and coming back starts a new record life.
    cardChangeType(0, 10);
    cardChangeType(0, 53);
    layers[0].enabled = true;
    EXPECT_EQ(noticesOfOneFrame(), 1);
}

TEST_F(MilkdropTest, SceneKeysRoundTripWithEscapes)
{
    // A folder whose name holds a double quote and a backslash.
    const fs::path d = dir.path() / "odd \"name\\ here";
    fs::create_directories(d);
    touch(d / "x.milk");
    touch(d / "y.milk");
    milkdropLayer(0);
    setDir(0, d.string());
    const std::string path = (d / "y.milk").string();
    snprintf(g_milkdrop[0].mdPresetPath, sizeof g_milkdrop[0].mdPresetPath, "%s", path.c_str());
    g_milkdrop[0].mdPresetIndex = 1;

    const std::string text = saveToText(file("md.json"));
    EXPECT_NE(text.find("\"mdPresetDir\": \"" + dir.path().string() + "/odd \\\"name\\\\ here\""), std::string::npos)
        << text;
    const size_t frozen = text.find("\"mdTimeFrozen\"");
    const size_t pathKey = text.find("\"mdPresetPath\""), index = text.find("\"mdPresetIndex\": 1");
    ASSERT_NE(frozen, std::string::npos);
    EXPECT_LT(frozen, pathKey) << "the keys follow mdTimeFrozen";
    EXPECT_LT(pathKey, text.find("\"mdPresetDir\""));
    EXPECT_LT(text.find("\"mdPresetDir\""), index);

    mdInitData(0);
    ASSERT_TRUE(loadStateFromJson(file("md.json").string().c_str()));
    const MilkdropData& m = g_milkdrop[0];
    EXPECT_EQ(std::string(m.mdPresetDir), d.string());
    EXPECT_EQ(std::string(m.mdPresetPath), path);
    EXPECT_EQ(m.mdPresetIndex, 1);
    EXPECT_TRUE(m.scanned) << "the folder is scanned at once";
    EXPECT_EQ(m.presetFiles, (std::vector<std::string>{"x.milk", "y.milk"}));
    EXPECT_EQ(saveToText(file("md2.json")), text) << "a second save writes the same bytes";

    // An empty folder is neither scanned nor saved; the index is always saved.
    mdInitData(0);
    const std::string bare = saveToText(file("bare.json"));
    EXPECT_EQ(bare.find("mdPresetDir"), std::string::npos);
    EXPECT_EQ(bare.find("mdPresetPath"), std::string::npos);
    EXPECT_NE(bare.find("\"mdPresetIndex\": -1"), std::string::npos);
    ASSERT_TRUE(loadStateFromJson(file("bare.json").string().c_str()));
    EXPECT_FALSE(m.scanned);

    // Ill-typed keys leave the fields empty and the index at -1; another
    // type's layer writes none of them.
    const std::string bad = "{\"layerCount\": 1, \"layers\": [{\"type\": 53, \"mdPresetDir\": 5, "
                            "\"mdPresetPath\": \"\", \"mdPresetIndex\": \"3\"}]}";
    ASSERT_TRUE(loadStateFromJson(scene("bad.json", bad).c_str()));
    EXPECT_EQ(m.mdPresetDir[0], '\0');
    EXPECT_EQ(m.mdPresetPath[0], '\0');
    EXPECT_EQ(m.mdPresetIndex, -1);
    ASSERT_TRUE(
        loadStateFromJson(scene("neg.json", "{\"layers\": [{\"type\": 53, \"mdPresetIndex\": -7e30}]}").c_str()));
    EXPECT_EQ(m.mdPresetIndex, -1);
    layers[0].type = 10;
    EXPECT_EQ(saveToText(file("sine.json")).find("mdPresetIndex"), std::string::npos);
}
