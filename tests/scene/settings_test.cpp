#include <gtest/gtest.h>

#include <algorithm>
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
    // inside the object read; the others are moved aside with a toast and
    // the save writes a fresh file beside it. What reads of a file cut short
    // or with text after its object is taken; nothing of the others.
    const std::string good = "{\"useMSDF\": true, \"morphDuration\": 7}";
    struct Case {
        std::string text;
        const char* why; // nullptr: it reads
        bool msdf;       // what the file gave
        float morph;
    };
    const Case CASES[] = {
        {"\xEF\xBB\xBF" + good, nullptr, true, 7.0f},
        {"{\"useMSDF\": true, \"morphDuration\": 7,}", nullptr, true, 7.0f},
        {good.substr(0, 30), "is cut short", true, 2.0f},
        {good.substr(0, 36), "is cut short", true, 2.0f}, // "7" may have been "75"
        {good + ",", "has text after its end", true, 7.0f},
        {good + std::string("\0{}", 3), "has text after its end", true, 7.0f},
        {"[" + good + "]", "is not a JSON object", false, 2.0f},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" + good, "is not a JSON object", false, 2.0f},
        {good + std::string(1048577, ' '), "is larger than 1 MiB", false, 2.0f},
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
        EXPECT_EQ(g_useMSDF, c.msdf);
        EXPECT_EQ(g_morphDuration, c.morph);
        if (c.why) {
            EXPECT_NE(read().find(c.msdf ? "\"useMSDF\": true" : "\"useMSDF\": false"), std::string::npos)
                << "what was taken is written at once, before any save";
        }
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
        EXPECT_NE(read().find(c.msdf ? "\"useMSDF\": true" : "\"useMSDF\": false"), std::string::npos)
            << "the save made a new file of what was taken";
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

TEST_F(SettingsFile, AFileCutAnywhereGivesTheMembersBeforeTheCut)
{
    // A file of every kind of value, cut after each of its bytes: a member
    // counts once its value is whole, a number once a byte follows it (the
    // cut may have shortened it), and the file is moved aside each time,
    // a whole one of what was taken written in its place.
    struct Member {
        const char* text;
        bool number;
    };
    const Member MEMBERS[] = {
        {"\"useMSDF\": true", false},      {"\"fontDir\": \"my fonts\"", false}, {"\"fineControlAmount\": 0.25", true},
        {"\"morphDuration\": -7.5", true}, {"\"lockPostFX\": true", false},
    };
    std::string text = "\n{";
    size_t ends[5];
    for (int m = 0; m < 5; m++) {
        text += m ? ",\n  " : "\n  ";
        text += MEMBERS[m].text;
        ends[m] = text.size() + (MEMBERS[m].number ? 1 : 0);
    }
    text += "\n}";
    g_settingsFile = path;
    for (size_t cut = 1; cut < text.size(); cut++) {
        SCOPED_TRACE(testing::Message() << "cut after " << cut << " bytes: " << text.substr(0, cut));
        resetGlobals();
        s_toasts.clear();
        write(text.substr(0, cut));
        auto expectTaken = [&] {
            EXPECT_EQ(g_useMSDF, cut >= ends[0]);
            EXPECT_EQ(g_fontDir, cut >= ends[1] ? "my fonts" : "fonts");
            EXPECT_EQ(fineControlAmount, cut >= ends[2] ? 0.25f : 0.1f);
            EXPECT_EQ(g_morphDuration, cut >= ends[3] ? -7.5f : 2.0f);
            EXPECT_EQ(g_lockPostFX, cut >= ends[4]);
        };
        loadAppSettings();
        expectTaken();
        resetGlobals();
        EXPECT_TRUE(loadAppSettingsFrom(path.c_str())) << "the file in its place reads whole";
        expectTaken();
        ASSERT_EQ(s_toasts.size(), 1u);
        EXPECT_EQ(s_toasts[0].rfind("Settings file unreadable (", 0), 0u) << s_toasts[0];
        EXPECT_NE(s_toasts[0].find("): kept as kesta_settings.json.bad-"), std::string::npos) << s_toasts[0];
    }
    // Whole, it stays where it is.
    resetGlobals();
    s_toasts.clear();
    write(text);
    loadAppSettings();
    EXPECT_TRUE(g_lockPostFX);
    EXPECT_EQ(read(), text);
    EXPECT_TRUE(s_toasts.empty());
}

TEST_F(SettingsFile, OnlyTheNewestFiveDamagedCopiesAreKept)
{
    // Copies of the same form from earlier runs: "-10" came after "-9" that
    // second. Files of other names beside them are not ours to remove.
    const std::string older = path + ".bad-20000101-000000";
    const char* const OTHERS[] = {"kesta_settings.json.bad-notes", "kesta_settings.json.bad-20000101-000000-x",
                                  "other.json.bad-20000101-000000", "kesta_settings.json.bad-2000010-000000"};
    write("");
    for (const char* name : OTHERS)
        std::ofstream((dir.path() / name).string()) << "keep";
    std::ofstream(older + "-9") << "9";
    std::ofstream(older + "-10") << "10";
    auto copies = [&] {
        std::vector<std::string> texts;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("kesta_settings.json.bad-", 0) == 0 && read(e.path().string()) != "keep")
                texts.push_back(read(e.path().string()));
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    g_settingsFile = path;
    auto badStart = [&](int k) {
        write("{\"morphDuration\": " + std::to_string(k) + ",");
        loadAppSettings();
        EXPECT_FLOAT_EQ(g_morphDuration, (float)k);
    };
    for (int k = 1; k <= 4; k++)
        badStart(k);
    EXPECT_EQ(copies(), (std::vector<std::string>{"10", "{\"morphDuration\": 1,", "{\"morphDuration\": 2,",
                                                  "{\"morphDuration\": 3,", "{\"morphDuration\": 4,"}));
    for (int k = 5; k <= 7; k++)
        badStart(k);
    EXPECT_EQ(copies(),
              (std::vector<std::string>{"{\"morphDuration\": 3,", "{\"morphDuration\": 4,", "{\"morphDuration\": 5,",
                                        "{\"morphDuration\": 6,", "{\"morphDuration\": 7,"}));
    for (const char* name : OTHERS)
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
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
    EXPECT_TRUE(g_useMSDF) << "what reads is taken all the same";
    ASSERT_FALSE(s_toasts.empty());
    EXPECT_NE(s_toasts.back().find("could not be moved aside"), std::string::npos) << s_toasts.back();
    s_toasts.clear();
    saveAppSettings();
    ASSERT_EQ(s_toasts.size(), 1u);
    EXPECT_EQ(s_toasts[0], "Settings not saved: the unreadable settings file is kept");
    close(fd);
    EXPECT_EQ(read(), "{\"useMSDF\": true");
}
