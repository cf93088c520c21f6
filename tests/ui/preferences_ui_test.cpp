// The Preferences panel on a headless UI context: every preference of the
// settings file has its control there, the font folder is written to the
// file once when the field is left, the luma key writes exactly 0 or 1, and
// a reload with an empty font folder switches MSDF text off.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "engines/msdf_text.h"
#include "perform/morph.h"
#include "scene/settings.h"
#include "state/control_slots.h"
#include "state/post_params.h"
#include "support/settings_defaults.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/debug_overlay.h"
#include "ui/preferences.h"

namespace fs = std::filesystem;

namespace {

class PreferencesUi : public ::testing::Test {
protected:
    TempDir dir;
    fs::path oldCwd;
    UiHarness ui{700, 1100};
    UiHarness::Body body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 1100));
        ImGui::Begin("Prefs", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        DrawPreferencesPanel();
        ImGui::End();
    };

    void SetUp() override
    {
        uiInstallAbortHandler();
        oldCwd = fs::current_path();
        fs::current_path(dir.path()); // the settings file lands in the temp folder
        resetAppSettingsForTest();
        post = PostParams();
        ui.frames(2, body);
    }
    void TearDown() override
    {
        fs::current_path(oldCwd);
        resetAppSettingsForTest();
    }

    // Screen points of the controls that start at the window's left edge.
    std::map<ImGuiID, ImVec2> leftColumn() { return uiScanItems(ui, ImVec2(14, 0), ImVec2(14, 1090), 3.0f, body); }
    static ImGuiID idOf(const char* label) { return uiItemId(uiFindWindow("Prefs"), {label}); }
    static std::string settingsText()
    {
        std::ifstream f("kesta_settings.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

} // namespace

// Each preference of the settings file has a control in the panel, and
// using that control changes the preference.
TEST_F(PreferencesUi, EverySettingOfTheFileIsEditableThere)
{
    const std::map<ImGuiID, ImVec2> items = leftColumn();
    for (int i = 0; i < APP_SETTING_COUNT; i++) {
        const AppSettingDesc& d = APP_SETTINGS[i];
        SCOPED_TRACE(d.key);
        auto it = items.find(idOf(d.control));
        ASSERT_NE(it, items.end()) << "no control \"" << d.control << "\"";
        const ImVec2 p = it->second;
        if (d.kind == SETTING_BOOL) {
            const bool before = *static_cast<bool*>(d.value);
            ui.click(p, body);
            EXPECT_NE(*static_cast<bool*>(d.value), before);
        } else if (d.kind == SETTING_FLOAT) {
            float* v = static_cast<float*>(d.value);
            const float before = *v;
            ui.click(p, body); // near the slider's left end: its minimum
            EXPECT_NE(*v, before);
            EXPECT_GE(*v, 0.0f);
        } else {
            // Typing changes the folder at once; the file is written once,
            // when the field is left.
            ui.click(p, body);
            ui.keyDown(SDL_SCANCODE_END);
            ui.frame(body);
            ui.keyUp(SDL_SCANCODE_END);
            ui.typeText("2");
            ui.frame(body);
            EXPECT_EQ(*static_cast<std::string*>(d.value), "fonts2");
            EXPECT_FALSE(fs::exists("kesta_settings.json")) << "typing alone writes nothing";
            ui.click(ImVec2(600, 1080), body);
            EXPECT_NE(settingsText().find("\"fontDir\": \"fonts2\""), std::string::npos) << settingsText();
        }
    }
    EXPECT_GE(fineControlAmount, 0.001f) << "the fine factor never goes below its minimum";
}

TEST_F(PreferencesUi, LumaKeyWritesExactlyOneOrZero)
{
    post.alphaMode = 0.7f; // shown ticked
    const std::map<ImGuiID, ImVec2> items = leftColumn();
    auto it = items.find(idOf("Luma Key (black=transparent)"));
    ASSERT_NE(it, items.end());
    ui.click(it->second, body);
    EXPECT_EQ(post.alphaMode, 0.0f);
    ui.click(it->second, body);
    EXPECT_EQ(post.alphaMode, 1.0f);
}

TEST_F(PreferencesUi, ReloadWithAnEmptyFolderSwitchesMsdfOff)
{
    fs::create_directory("empty");
    g_fontDir = "empty";
    g_useMSDF = true;
    preferencesReloadFonts();
    EXPECT_FALSE(g_useMSDF);
    EXPECT_NE(settingsText().find("\"useMSDF\": false"), std::string::npos);
    ui.frames(2, body);
    g_fontDir = "fonts";
}
