#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>

#include "core/toast.h"
#include "engines/msdf_text.h"
#include "perform/morph.h"
#include "scene/settings.h"
#include "state/control_slots.h"
#include "ui/debug_overlay.h"
#include "support/settings_defaults.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> s_toasts;
void onToast(const char* text, NotifyType) { s_toasts.emplace_back(text); }

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string path;
    void SetUp() override
    {
        path = (dir.path() / "kesta_settings.json").string();
        resetGlobals();
        s_toasts.clear();
        ToastSetPostedHook(onToast);
    }
    void TearDown() override
    {
        ToastSetPostedHook(nullptr);
        ToastClear();
        g_settingsFile = (dir.path() / "none.json").string();
        loadAppSettings(); // no such file: nothing held for the next test
        g_settingsFile = "kesta_settings.json";
        resetGlobals();
    }
    static void resetGlobals() { resetAppSettingsForTest(); }
    void write(const std::string& text)
    {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    std::string read(const std::string& file = std::string())
    {
        std::ifstream f(file.empty() ? path : file, std::ios::binary);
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
    const char* why = nullptr;
    EXPECT_FALSE(loadAppSettingsFrom(path.c_str(), &why));
    EXPECT_STREQ(why, "is larger than 1 MiB");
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

TEST_F(SettingsFile, AFileThatDoesNotReadIsKeptAsideAndOnlyThenSaved)
{
    // What another editor saves or a crash leaves: the performer's values
    // must survive the save at quit. A byte order mark and a trailing comma
    // inside the object read; the others are moved aside with a toast,
    // nothing of them is taken, and the save writes a fresh file beside it.
    const std::string good = "{\"useMSDF\": true, \"morphDuration\": 7}";
    struct Case {
        std::string text;
        const char* why; // nullptr: it reads
    };
    const Case CASES[] = {
        {"\xEF\xBB\xBF" + good, nullptr},
        {"{\"useMSDF\": true, \"morphDuration\": 7,}", nullptr},
        {good.substr(0, 30), "is cut short"},
        {good + ",", "has text after its end"},
        {good + std::string("\0{}", 3), "has text after its end"},
        {"[" + good + "]", "is not a JSON object"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" + good, "is not a JSON object"},
        {good + std::string(1048577, ' '), "is larger than 1 MiB"},
    };
    g_settingsFile = path;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.why ? c.why : "reads");
        for (const auto& e : fs::directory_iterator(dir.path()))
            fs::remove(e.path());
        resetGlobals();
        s_toasts.clear();
        write(c.text);
        loadAppSettings();
        EXPECT_EQ(g_useMSDF, c.why == nullptr);
        EXPECT_EQ(g_morphDuration, c.why ? 2.0f : 7.0f);
        saveAppSettings();
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("kesta_settings.json.bad-", 0) == 0)
                aside.push_back(e.path());
        if (!c.why) {
            EXPECT_TRUE(aside.empty());
            EXPECT_TRUE(s_toasts.empty());
            continue;
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read(aside[0].string()), c.text) << "kept byte for byte";
        ASSERT_EQ(s_toasts.size(), 1u);
        EXPECT_EQ(s_toasts[0],
                  std::string("Settings file unreadable (") + c.why + "): kept as " + aside[0].filename().string());
        EXPECT_NE(read().find("\"useMSDF\": false"), std::string::npos) << "the save made a new file";
    }

    // Missing and empty files hold nothing to keep.
    fs::remove(path);
    s_toasts.clear();
    loadAppSettings();
    write("");
    loadAppSettings();
    EXPECT_TRUE(s_toasts.empty());
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(SettingsFile, AFileThatCannotBeMovedAsideIsNeverOverwritten)
{
    // A path whose file reads but cannot be renamed (a process's open file
    // named through /proc): the save must not replace what it cannot keep.
    write("{\"useMSDF\": true");
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    g_settingsFile = "/proc/self/fd/" + std::to_string(fd);
    loadAppSettings();
    EXPECT_FALSE(g_useMSDF);
    ASSERT_FALSE(s_toasts.empty());
    EXPECT_NE(s_toasts.back().find("could not be moved aside"), std::string::npos) << s_toasts.back();
    s_toasts.clear();
    saveAppSettings();
    ASSERT_EQ(s_toasts.size(), 1u);
    EXPECT_EQ(s_toasts[0], "Settings not saved: the unreadable settings file is kept");
    close(fd);
    EXPECT_EQ(read(), "{\"useMSDF\": true");
}
