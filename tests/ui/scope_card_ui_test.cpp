// The oscilloscope section of the layer card on a headless UI: "Load" opens
// the scope-file dialog for the card's layer; picking a preset copies it into
// the layer with one undo entry; the generator shows its shape controls.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>

#include "ui/file_dialogs.h"
#include "compat/filedialog/filedialog.h"
#include "engines/scope.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/layer_card.h"
#include "ui/ui_test_scene.h"

namespace {

class ScopeCardUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(1);
        layers[0].type = 49;
        applyTypeDefaults(0);
        syncLayerToUBO(0);
        g_oscPresetDir = (dir.path() / "oscilloscope").string();
        std::filesystem::create_directories(g_oscPresetDir);
        FILE* f = fopen((g_oscPresetDir + "/ico.json").c_str(), "wb");
        fputs("{ \"oscWaveShape\": 15, \"oscGain\": 0.7 }", f);
        fclose(f);
        g_oscPresetsScanned = false;
        ui.frames(3, body);
    }
    void TearDown() override
    {
        ImGuiFileDialog::Instance()->Close();
        g_oscPresetDir = "presets/oscilloscope";
        g_oscPresetsScanned = false;
        g_oscPresets.clear();
        g_dialogTargetLayer = -1;
    }
    // A point over an item of the card, searched over the whole card.
    bool find(std::initializer_list<const char*> path, ImVec2* p)
    {
        ui.frame(body);
        ImGuiWindow* w = uiFindWindow("L/card_", 0);
        if (!w)
            return false;
        ImVec2 a = uiWindowMin(w), b = uiWindowMax(w);
        return uiLocate(ui, uiItemId(w, path), ImVec2(a.x + 4, a.y + 4), ImVec2(b.x - 4, b.y - 4), 4.0f, body, p);
    }
    TempDir dir;
    UiHarness ui{700, 900};
    UiHarness::Body body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 900));
        ImGui::Begin("L", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        DrawLayerCard(0);
        ImGui::End();
    };
};

} // namespace

TEST_F(ScopeCardUi, PresetPickAndFileLoadReachTheLayer)
{
    ASSERT_EQ(g_oscPresets.size(), 1u) << "the section scans the folder";
    // The generator (the type's default source) shows its shape combo.
    ImVec2 p;
    EXPECT_TRUE(find({"##waveShape"}, &p));

    ASSERT_TRUE(find({"##oscPreset"}, &p));
    ui.click(p, body);
    ui.frame(body);
    ImGuiWindow* combo = uiFindWindow("##Combo_");
    ASSERT_NE(combo, nullptr);
    ImVec2 a = uiWindowMin(combo), b = uiWindowMax(combo);
    ASSERT_TRUE(uiLocate(ui, uiItemId(combo, {"ico##0"}), ImVec2(a.x + 14, a.y + 2), ImVec2(a.x + 14, b.y - 2), 3.0f,
                         body, &p));
    const size_t undo = g_undoStack.size();
    ui.click(p, body);
    EXPECT_EQ(layers[0].oscWaveShape, 15);
    EXPECT_FLOAT_EQ(layers[0].oscGain, 0.7f);
    EXPECT_TRUE(layers[0].oscSeekRequest);
    EXPECT_EQ(g_undoStack.size(), undo + 1);

    // The File source: "Load" opens the dialog for this layer.
    layers[0].oscSource = 2;
    ASSERT_TRUE(find({"Load##oscFile"}, &p));
    ui.click(p, body);
    EXPECT_TRUE(ImGuiFileDialog::Instance()->IsOpened(SCOPE_FILE_DIALOG_KEY));
    EXPECT_EQ(g_dialogTargetLayer, 0);
}
