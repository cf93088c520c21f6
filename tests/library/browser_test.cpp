// Library browser logic that loads and saves scenes: "Save to Library" of a
// quicksave.
#include <gtest/gtest.h>

#include <cstring>

#include "library/browser.h"
#include "library_fixture.h"
#include "scene/scene_fixture.h"

using namespace libtest;
namespace fs = std::filesystem;

namespace {

class BrowserSaveTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        scenetest::resetScene();
        g_showSaveAs = false;
    }
    void TearDown() override
    {
        g_showSaveAs = false;
        scenetest::resetScene();
        LibraryTest::TearDown();
    }
};

} // namespace

TEST_F(BrowserSaveTest, SaveToLibraryOpensSaveAsOnlyForAQuicksaveThatLoads)
{
    writeFile(fs::path(g_quicksaveDir) / "QS_good.json",
              "{\"name\": \"Good Night\", \"zoom\": 2.5, \"layerCount\": 1}");
    writeFile(fs::path(g_quicksaveDir) / "QS_bad.json", "not a scene at all");
    addQuick("QS_good.json", "Good Night");
    addQuick("QS_bad.json", "Broken");
    std::snprintf(g_presetNameBuf, sizeof g_presetNameBuf, "%s", "On Screen");
    zoom = 1.5f;

    // One that does not load: nothing opens, the scene and its name stay,
    // and the performer is told.
    librarySaveQuicksaveToLibrary("qs:QS_bad.json");
    EXPECT_FALSE(g_showSaveAs);
    EXPECT_STREQ(g_presetNameBuf, "On Screen");
    EXPECT_FLOAT_EQ(zoom, 1.5f);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].type, NOTIFY_ERROR);
    EXPECT_NE(posted()[0].text.find("Broken"), std::string::npos) << posted()[0].text;

    // One that loads opens Save As with its name.
    librarySaveQuicksaveToLibrary("qs:QS_good.json");
    EXPECT_TRUE(g_showSaveAs);
    EXPECT_STREQ(g_presetNameBuf, "Good Night");
    EXPECT_STREQ(g_presetFilenameBuf, "Good Night");
    EXPECT_FLOAT_EQ(zoom, 2.5f);
}
