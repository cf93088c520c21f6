#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engines/msdf_text.h"
#include "perform/morph.h"
#include "scene/settings.h"
#include "state/control_slots.h"
#include "ui/debug_overlay.h"
#include "support/settings_defaults.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string path;
    void SetUp() override
    {
        path = (dir.path() / "kesta_settings.json").string();
        resetGlobals();
    }
    void TearDown() override { resetGlobals(); }
    static void resetGlobals() { resetAppSettingsForTest(); }
    void write(const std::string& text)
    {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    std::string read()
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

} // namespace

TEST_F(SettingsFile, RoundTripsEveryPreference)
{
    g_warmupShadersOnStartup = false;
    autoQuality = false;
    g_useMSDF = true;
    g_fontDir = "my \"fonts\"\\dir\nx";
    fineControlAmount = 0.25f;
    g_controlImmediateStart = false;
    g_controlPanelLocked = true;
    g_morphDuration = -1.0f;
    g_lockPostFX = true;
    ASSERT_TRUE(saveAppSettingsTo(path.c_str()));
    std::string text = read();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '}');
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    resetGlobals();
    ASSERT_TRUE(loadAppSettingsFrom(path.c_str()));
    EXPECT_FALSE(g_warmupShadersOnStartup);
    EXPECT_FALSE(autoQuality);
    EXPECT_TRUE(g_useMSDF);
    EXPECT_EQ(g_fontDir, "my \"fonts\"\\dir\nx");
    EXPECT_FLOAT_EQ(fineControlAmount, 0.25f);
    EXPECT_FALSE(g_controlImmediateStart);
    EXPECT_TRUE(g_controlPanelLocked);
    EXPECT_FLOAT_EQ(g_morphDuration, -1.0f);
    EXPECT_TRUE(g_lockPostFX);
}

TEST_F(SettingsFile, WrongKindsAndEmptyFontDirAreIgnored)
{
    write("{\"useMSDF\": 1, \"fontDir\": \"\", \"morphDuration\": \"x\", \"morphDuration\": 5,"
          " \"autoQuality\": false}");
    ASSERT_TRUE(loadAppSettingsFrom(path.c_str()));
    EXPECT_FALSE(g_useMSDF);
    EXPECT_EQ(g_fontDir, "fonts");
    EXPECT_FLOAT_EQ(g_morphDuration, 2.0f); // the first member counts
    EXPECT_FALSE(autoQuality);
}

TEST_F(SettingsFile, MissingEmptyOversizedOrNonObjectFilesChangeNothing)
{
    EXPECT_FALSE(loadAppSettingsFrom(path.c_str()));
    write("");
    EXPECT_FALSE(loadAppSettingsFrom(path.c_str()));
    write("[true]");
    EXPECT_FALSE(loadAppSettingsFrom(path.c_str()));
    std::string big = "{\"useMSDF\": true}";
    big.resize(1048577, ' ');
    write(big);
    EXPECT_FALSE(loadAppSettingsFrom(path.c_str()));
    EXPECT_FALSE(g_useMSDF);
    big.resize(1048576);
    write(big);
    EXPECT_TRUE(loadAppSettingsFrom(path.c_str()));
    EXPECT_TRUE(g_useMSDF);
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFileIntact)
{
    write("{\"useMSDF\": true}");
    // The temporary file cannot be created when its name is taken by a folder.
    fs::create_directories(path + ".tmp");
    EXPECT_FALSE(saveAppSettingsTo(path.c_str()));
    EXPECT_EQ(read(), "{\"useMSDF\": true}");
}

TEST_F(SettingsFile, ShutdownWritesTheFileInTheWorkingFolder)
{
    // Start-up without a file keeps the initial values; the save (at
    // shutdown, or after a font-folder edit) creates the file.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    loadAppSettings();
    EXPECT_TRUE(g_warmupShadersOnStartup);
    EXPECT_EQ(g_fontDir, "fonts");
    EXPECT_FLOAT_EQ(g_morphDuration, 2.0f);
    g_lockPostFX = true;
    fineControlAmount = NAN; // never written as "nan"
    g_morphDuration = INFINITY;
    saveAppSettings();
    std::string text = read();
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);

    EXPECT_EQ(text, "\n{\n  \"version\": 1,\n  \"warmupShaders\": true,\n  \"autoQuality\": true,\n"
                    "  \"useMSDF\": false,\n  \"fontDir\": \"fonts\",\n  \"fineControlAmount\": 0.1,\n"
                    "  \"controlImmediateStart\": true,\n  \"controlPanelLocked\": false,\n"
                    "  \"morphDuration\": 2,\n  \"lockPostFX\": true\n}");
}
