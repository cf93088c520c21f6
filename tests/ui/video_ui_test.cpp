// The video section of the layer card and the "Load Video" dialog on a
// headless UI: a closed slot offers Load Video, a single click on a clip
// loads it into the layer, a folder or a removed layer loads nothing, a file
// that does not play is reported, the
// transport and loop mode reach the slot, the scrub modulation comes and
// goes, and Clear closes the slot with one undo entry.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <string>

#include "ui/file_dialogs.h"
#include "ui/load_dialogs.h"
#include "core/toast.h"
#include "compat/filedialog/filedialog.h"
#include "input/video_fixtures.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/icons.h"
#include "ui/ui_test_scene.h"
#include "ui/video_dialog.h"

namespace {

class VideoUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(2);
        layers[0].type = layers[1].type = 33;
        videoSystemInit();
        clip = rampClip(dir, "ramp.mp4", 1.0, 10, 5, false);
        writeRawFile(dir, "notes.txt", "x", 1); // filtered out
        std::filesystem::create_directory(dir.path() / "clips.mp4");
        snprintf(g_lastVideoDir, sizeof g_lastVideoDir, "%s", dir.str().c_str());
        ui.frames(2, body);
    }
    void TearDown() override
    {
        ImGuiFileDialog::Instance()->Close();
        videoSystemShutdown();
        g_dialogTargetLayer = -1;
    }

    TempDir dir;
    std::string clip;
    UiHarness ui{1000, 700};
    UiHarness::Body body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 240));
        ImGui::Begin("V", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        CardContext c{0, &layers[0], false, false, false};
        DrawCardVideoSection(c);
        ImGui::End();
        processFileDialogs();
    };

    // Screen point of an item of the section.
    ImVec2 item(const char* label)
    {
        ImGuiWindow* w = uiFindWindow("V");
        ImVec2 p(-1, -1);
        EXPECT_TRUE(w && uiLocate(ui, uiItemId(w, {label}), uiWindowMin(w), uiWindowMax(w), 4.0f, body, &p))
            << "no item " << label;
        return p;
    }
    bool found(const char* label)
    {
        ImGuiWindow* w = uiFindWindow("V");
        ImVec2 p;
        return w && uiLocate(ui, uiItemId(w, {label}), uiWindowMin(w), uiWindowMax(w), 4.0f, body, &p);
    }
    // Clicks a file-list entry of the open dialog.
    void clickEntry(const char* name)
    {
        ui.frame(body);
        ImVec2 a, b;
        ASSERT_TRUE(ImGuiFileDialog::Instance()->GetEntryRect(name, &a, &b)) << name;
        ui.click(ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), body);
        ui.frame(body); // the polling sees the selection of the last frame
    }
};

} // namespace

TEST_F(VideoUi, LoadVideoOpensTheDialogAndASingleClickLoadsTheClip)
{
    ui.click(item("Load Video"), body);
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    ASSERT_TRUE(dlg->IsOpened("LoadVideoDialog"));
    EXPECT_EQ(g_dialogTargetLayer, 0);
    EXPECT_EQ(dlg->GetCurrentPath(), dir.str()) << "the remembered folder";
    EXPECT_EQ(dlg->GetCurrentFilter(), "Video");
    ASSERT_EQ(dlg->GetEntries().size(), 2u) << "the folder and the clip; the text file is filtered out";

    clickEntry("clips.mp4");
    EXPECT_TRUE(dlg->IsOpened()) << "a folder loads nothing";
    EXPECT_FALSE(videoIsOpen(0));

    clickEntry("ramp.mp4");
    EXPECT_FALSE(dlg->IsOpened());
    EXPECT_EQ(g_dialogTargetLayer, -1);
    ASSERT_TRUE(videoIsOpen(0));
    EXPECT_STREQ(videoGetPath(0), clip.c_str());
    EXPECT_EQ(g_lastVideoSelection, clip);

    // Replace opens the dialog again with the last selection forgotten, so
    // the same clip loads again (a fresh open resets the slot's speed).
    videoSetSpeed(0, 3.0f);
    ui.frames(2, body);
    ui.click(item("Replace##vid"), body);
    EXPECT_TRUE(g_lastVideoSelection.empty());
    clickEntry("ramp.mp4");
    EXPECT_FALSE(dlg->IsOpened());
    EXPECT_EQ(g_videoDecoders[0].speed.load(), 1.0f) << "opened again";
}

TEST_F(VideoUi, ARemovedTargetLayerGetsNothingAndTheDialogCloses)
{
    videoLayerDialog(1);
    layerCount = 1; // layer 1 went while the dialog was open
    clickEntry("ramp.mp4");
    EXPECT_FALSE(ImGuiFileDialog::Instance()->IsOpened());
    EXPECT_FALSE(videoIsOpen(1));
    EXPECT_EQ(g_dialogTargetLayer, -1);
}

TEST_F(VideoUi, AFileThatDoesNotPlayIsReported)
{
    writeRawFile(dir, "fake.mp4", "not a video", 11);
    ToastClear();
    videoLayerDialog(0);
    clickEntry("fake.mp4");
    EXPECT_FALSE(ImGuiFileDialog::Instance()->IsOpened());
    EXPECT_EQ(g_toastCount, 0) << "the file is opened off the frame loop";
    EXPECT_FALSE(videoOpenWait(0));
    EXPECT_FALSE(videoIsOpen(0));
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_EQ(g_toasts[0].type, NOTIFY_ERROR);
    EXPECT_STREQ(g_toasts[0].text, "Video: cannot play fake.mp4");
}

TEST_F(VideoUi, TransportLoopScrubAndClear)
{
    ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
    ui.frames(2, body);
    EXPECT_FALSE(found("Load Video"));

    ui.click(item(ICON_PAUSE "##vidplay"), body);
    EXPECT_FALSE(videoIsPlaying(0));
    ui.click(item(ICON_PLAY "##vidplay"), body);
    EXPECT_TRUE(videoIsPlaying(0));
    ui.click(item(">##vidstepf"), body);
    EXPECT_FALSE(videoIsPlaying(0)) << "a step pauses";

    // The loop combo writes the layer and the slot, with one undo entry.
    const size_t undo = g_undoStack.size();
    ui.click(item("##vidloop"), body);
    ui.frame(body);
    ImGuiWindow* popup = uiFindWindow("##Combo");
    ASSERT_NE(popup, nullptr);
    ImVec2 p;
    ASSERT_TRUE(uiLocate(ui, uiItemId(popup, {"One-Shot"}), uiWindowMin(popup), uiWindowMax(popup), 3.0f, body, &p));
    ui.click(p, body);
    EXPECT_EQ(layers[0].videoLoopMode, 2);
    EXPECT_EQ(g_videoDecoders[0].loopMode.load(), 2);
    EXPECT_EQ(g_undoStack.size(), undo + 1);

    // Scrub modulation: one slot on the scrub position; taking it away puts
    // the position back where the slot found it.
    layers[0].videoScrubPos = 0.25f;
    ui.click(item("+ Scrub Mod##vid"), body);
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].paramId, "0:VidScrub");
    EXPECT_EQ(g_controlSlots[0].target, &layers[0].videoScrubPos);
    ui.frames(2, body);
    EXPECT_FALSE(found("+ Scrub Mod##vid"));
    layers[0].videoScrubPos = 0.8f; // as the slot moves it
    ui.click(item("X Scrub##vid"), body);
    EXPECT_TRUE(g_controlSlots.empty());
    EXPECT_EQ(layers[0].videoScrubPos, 0.25f);

    const size_t before = g_undoStack.size();
    ui.click(item("Clear##vid"), body);
    EXPECT_FALSE(videoIsOpen(0));
    EXPECT_EQ(g_undoStack.size(), before + 1);
    ui.frames(2, body);
    EXPECT_TRUE(found("Load Video"));
}
