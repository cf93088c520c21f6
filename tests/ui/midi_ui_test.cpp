// MIDI in a headless UI: learn from a slider's menu to a controller moving
// the slider's field, and the MIDI window's profile and button controls.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>

#include "core/toast.h"
#include "input/midi_fixture.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/midi_panel.h"
#include "ui/ui_test_scene.h"

using KestaUI::JogSlider;

namespace {

class MidiUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(1);
        midiTestReset(dir, 1);
        ToastClear();
    }
    void TearDown() override
    {
        midiCloseDevice();
        ToastClear();
    }
    TempDir dir;
    UiHarness ui{900, 900};

    static void window(const std::function<void()>& content)
    {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(880, 880));
        ImGui::Begin("MIDI test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        content();
        ImGui::End();
    }

    // Clicks the item labelled `item` in the open popup.
    bool clickMenuItem(const UiHarness::Body& body, const char* item)
    {
        ui.frame(body);
        ImGuiWindow* popup = uiFindWindow("##Popup_");
        if (!popup)
            return false;
        ImVec2 a = uiWindowMin(popup), b = uiWindowMax(popup), p;
        if (!uiLocate(ui, uiItemId(popup, {item}), ImVec2(a.x + 12, a.y + 4), ImVec2(a.x + 12, b.y - 2), 4.0f, body,
                      &p))
            return false;
        ui.click(p, body);
        return true;
    }
};

TEST_F(MidiUi, LearnFromTheSliderMenuThenTheControllerMovesTheField)
{
    const char* names[] = {"Pad"};
    midiInInjectEnable(names, 1);
    midiEnumerateDevices();
    ASSERT_TRUE(midiOpenDevice(0));

    ImVec2 barMin, barMax;
    auto body = [&] {
        window([&] {
            g_currentLayer = 0;
            ImGui::SetNextItemWidth(300);
            JogSlider("AMP", &layers[0].amp, 0.0f, 3.0f, "%.2f", -999.0f);
            barMin = ImGui::GetItemRectMin();
            barMax = ImGui::GetItemRectMax();
        });
        midiProcess(); // the frame loop drains MIDI once a frame
    };
    ui.frame(body);
    const ImVec2 mid((barMin.x + barMax.x) / 2, (barMin.y + barMax.y) / 2);
    uiRightClick(ui, mid, body);
    ASSERT_TRUE(clickMenuItem(body, "MIDI Learn"));
    ASSERT_TRUE(g_midiLearnMode);
    EXPECT_EQ(g_midiLearnTarget, "0:AMP");

    // The controller's first CC completes the learn and moves nothing.
    layers[0].amp = 1.0f;
    const uint8_t learn[] = {0xB0, 7, 64};
    midiInInject(0, learn, 3);
    ui.frame(body);
    EXPECT_FALSE(g_midiLearnMode);
    EXPECT_EQ(g_paramToMidiCC["0:AMP"], 7);
    EXPECT_FLOAT_EQ(layers[0].amp, 1.0f);

    // The next one moves the field: absolute, by the knob's change from 0.
    const uint8_t turn[] = {0xB0, 7, 127};
    midiInInject(0, turn, 3);
    ui.frame(body);
    EXPECT_NEAR(layers[0].amp, 1.3f, 1e-5f);

    // The slider's menu now offers to clear the binding.
    uiRightClick(ui, mid, body);
    ASSERT_TRUE(clickMenuItem(body, "Clear MIDI (CC7)"));
    EXPECT_TRUE(g_midiBindings.empty());
    midiInInject(0, learn, 3);
    ui.frame(body);
    EXPECT_NEAR(layers[0].amp, 1.3f, 1e-5f);
}

TEST_F(MidiUi, WindowProfilesAndButtons)
{
    auto body = [] { window([] { DrawMidiSettings(); }); };
    ui.frame(body);
    ui.frame(body);
    const MidiPanelFrame& f = midiPanelLastFrame();
    ASSERT_TRUE(f.drawn);
    EXPECT_STREQ(f.deviceLabel, "(none)");
    EXPECT_FALSE(f.saveForDevice) << "no device: no device profile";

    // An all-punctuation name saves nothing (not even a hidden ".json").
    ui.click(f.nameField, body);
    ui.modifiers(true, false);
    ui.pressKey(SDL_SCANCODE_A, body);
    ui.modifiers(false, false);
    ui.typeText("*?!");
    ui.frame(body);
    ui.click(f.saveButton, body);
    const std::string folder = midiGetProfileDir();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    ASSERT_GE(g_toastCount, 1);
    EXPECT_EQ(g_toasts[g_toastCount - 1].type, NOTIFY_ERROR);

    // A real name saves under its sanitised file name.
    ui.click(f.nameField, body);
    ui.modifiers(true, false);
    ui.pressKey(SDL_SCANCODE_A, body);
    ui.modifiers(false, false);
    ui.typeText("My Pad!");
    ui.frame(body);
    ui.click(f.saveButton, body);
    EXPECT_TRUE(std::filesystem::exists(folder + "My_Pad.json"));
    EXPECT_STREQ(g_midiProfileName, "My Pad!");

    // Apply a built-in layout (the first row), then remove the second of
    // three buttons: the first and third keep their order.
    ui.click(f.applyButton, body);
    EXPECT_STREQ(g_midiProfileName, "Vangoa 8K+8F");
    EXPECT_TRUE(g_midiProfileDirty);
    g_midiButtonCount = 3;
    ui.frame(body); // the layout settles after the apply
    ui.click(f.buttonsHeader, body);
    ui.frame(body);
    const MidiButton first = g_midiButtons[0], third = g_midiButtons[2];
    ui.click(f.removeButton[1], body);
    ASSERT_EQ(g_midiButtonCount, 2);
    EXPECT_EQ(g_midiButtons[0].note, first.note);
    EXPECT_EQ(g_midiButtons[1].note, third.note);
}

} // namespace
