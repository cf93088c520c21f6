// File-dialog layer in a headless UI: window sizes, the live single-click
// selection, double clicks, OK/Cancel/Escape, overwrite confirmation, the
// side pane and the places pane.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <SDL.h>

#include "compat/filedialog/filedialog.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"

namespace fs = std::filesystem;

namespace {

// The content doesn't matter to these tests, only that the file exists.
void touch(const fs::path& p)
{
    FILE* f = fopen(p.c_str(), "wb");
    if (f) {
        fputs("x", f);
        fclose(f);
    }
}

ImVec2 center(ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); }

// Holds one dialog over a small folder tree. A test opens the dialog, clicks at places the dialog
// reports for its rows and buttons, and reads the outcome from `finished` and the dialog's
// getters.
class FileDialogUi : public ::testing::Test {
protected:
    TempDir dir;
    UiHarness ui{1280, 800};
    IGFD::FileDialog d;
    std::string key = "Test";
    ImVec2 minSize{400, 300}, maxSize{800, 600};
    // What Display returned in the latest frame, overwritten by each run of body().
    bool finished = false;

    void SetUp() override
    {
        for (const char* f : {"a.wav", "b.mp3", "notes.txt"})
            touch(dir.path() / f);
        fs::create_directory(dir.path() / "sub");
        touch(dir.path() / "sub" / "inner.wav");
    }

    // The lambda reads the fixture's members when it runs, so a test can change key or maxSize and
    // the next frame uses the new values.
    UiHarness::Body body()
    {
        return [this] { finished = d.Display(key, ImGuiWindowFlags_NoCollapse, minSize, maxSize); };
    }

    void open(const char* filters, IGFD::FileDialogConfig config = IGFD::FileDialogConfig())
    {
        if (config.path.empty())
            config.path = dir.str();
        d.OpenDialog(key, "Pick", filters, config);
        // One frame is drawn at once, so that the rows and buttons have rectangles to click on.
        ui.frame(body());
    }

    ImVec2 entry(const char* name)
    {
        ImVec2 a, b;
        // EXPECT and not ASSERT, because an ASSERT can't be used in a function that returns a
        // value. The rectangle is that of a drawn row, so a frame must have run first.
        EXPECT_TRUE(d.GetEntryRect(name, &a, &b)) << name;
        return center(a, b);
    }

    ImVec2 control(const char* name)
    {
        ImVec2 a, b;
        EXPECT_TRUE(d.GetControlRect(name, &a, &b)) << name;
        return center(a, b);
    }

    void doubleClick(ImVec2 p)
    {
        ui.frames(30, body()); // longer than the double-click time since any earlier click
        // The first click; the second press and its release follow by hand, each with its own
        // frame, so that ImGui sees both changes.
        ui.click(p, body());
        ui.mouseDown();
        ui.frame(body());
        ui.mouseUp();
        ui.frame(body());
    }
};

} // namespace

TEST_F(FileDialogUi, ModalWindowRespectsMinimumAndMaximumSizes)
{
    IGFD::FileDialogConfig config;
    config.flags = ImGuiFileDialogFlags_Modal;
    open("Audio{.wav,.mp3}", config);
    // The window's name is the title, then ## and the dialog's key.
    ImGuiWindow* w = ImGui::FindWindowByName("Pick##Test");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_Modal);
    // This size lies between both limits and is left alone; below, a maximum of 600 by 350 cuts
    // both sides.
    EXPECT_EQ(w->Size.x, 720.0f);
    EXPECT_EQ(w->Size.y, 440.0f);
    d.Close();

    key = "Small";
    maxSize = ImVec2(600, 350);
    open("Audio{.wav,.mp3}", config);
    w = ImGui::FindWindowByName("Pick##Small");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 600.0f);
    EXPECT_EQ(w->Size.y, 350.0f);
    // Display under another key draws nothing and reports nothing.
    EXPECT_FALSE(d.Display("Test"));
    d.Close();
    // Once closed, the dialog reports nothing under its own key either.
    EXPECT_FALSE(d.Display("Small"));
}

TEST_F(FileDialogUi, SingleClickSelectsAtOnceWhileTheDialogStaysOpen)
{
    IGFD::FileDialogConfig config;
    config.path = dir.str();
    config.flags = ImGuiFileDialogFlags_Modal;
    // Opened without the open() helper, which would already run the first frame and hide the state
    // checked next.
    d.OpenDialog(key, "Pick", "Audio{.wav,.mp3}", config);
    EXPECT_TRUE(d.WasOpenedThisFrame("Test")); // until its first frame is over
    bool firstFrame = false;
    ui.frame([&] {
        // The query comes after Display but still within the frame, where the dialog must count as
        // just opened.
        body()();
        firstFrame = d.WasOpenedThisFrame();
    });
    EXPECT_TRUE(firstFrame);
    ui.frame(body());
    EXPECT_FALSE(d.WasOpenedThisFrame());
    ASSERT_EQ(d.GetEntries().size(), 3u); // sub, a.wav, b.mp3
    ui.click(entry("b.mp3"), body());
    EXPECT_FALSE(finished);
    EXPECT_TRUE(d.IsOpened("Test"));
    std::map<std::string, std::string> sel = d.GetSelection();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel.begin()->second, (dir.path() / "b.mp3").string());

    // A double click on a folder enters it; on a file it confirms.
    doubleClick(entry("sub"));
    EXPECT_EQ(d.GetCurrentPath(), (dir.path() / "sub").string());
    EXPECT_TRUE(d.GetSelection().empty());
    doubleClick(entry("inner.wav"));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(d.IsOk());
    EXPECT_EQ(d.GetFilePathName(), (dir.path() / "sub" / "inner.wav").string());
    // It keeps reporting the result until closed, and draws nothing more.
    ui.frame(body());
    // The result holds in a frame without any input, so a caller that polls once a frame can't
    // miss it.
    EXPECT_TRUE(finished);
    d.Close();
    ui.frame(body());
    EXPECT_FALSE(finished);
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
}

TEST_F(FileDialogUi, UpCancelAndEscape)
{
    open("Audio{.wav,.mp3}");
    d.SetPath((dir.path() / "sub").string());
    ui.frame(body());
    ui.click(control("Up"), body());
    EXPECT_EQ(d.GetCurrentPath(), dir.str());

    ui.click(control("Cancel"), body());
    EXPECT_TRUE(finished);
    // Display returns true for a cancelled dialog as well; only IsOk tells the two apart.
    EXPECT_FALSE(d.IsOk());
    d.Close();

    open("Audio{.wav,.mp3}");
    ui.click(entry("a.wav"), body()); // focus the dialog
    ui.pressKey(SDL_SCANCODE_ESCAPE, body());
    EXPECT_TRUE(finished);
    EXPECT_FALSE(d.IsOk());
    d.Close();
}

TEST_F(FileDialogUi, SaveAsksBeforeReplacingAnExistingFile)
{
    IGFD::FileDialogConfig config;
    // The filter turns this into b.mp3, which SetUp has created, so OK runs into an existing file.
    config.fileName = "b";
    config.flags = ImGuiFileDialogFlags_Modal | ImGuiFileDialogFlags_ConfirmOverwrite;
    open("Sound{.mp3}", config);
    EXPECT_EQ(d.GetFilePathName(), (dir.path() / "b.mp3").string());
    ui.click(control("OK"), body());
    EXPECT_FALSE(finished); // asks first
    ui.frame(body());
    // Two open popups: the modal dialog and the question on top of it.
    ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 2);
    ui.pressKey(SDL_SCANCODE_ESCAPE, body()); // as Keep: the question goes, the dialog stays
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    EXPECT_FALSE(finished);
    ui.click(control("OK"), body());
    ui.frame(body());

    ui.click(control("Keep"), body());
    EXPECT_FALSE(finished);
    // A frame without the question has to pass before OK is pressed again.
    ui.frame(body());
    ui.click(control("OK"), body());
    ui.frame(body());
    ui.click(control("Replace"), body());
    EXPECT_TRUE(finished);
    EXPECT_TRUE(d.IsOk());
    // Closing is needed before the next open, because a dialog that is still open ignores it.
    d.Close();

    // A new name needs no question.
    config.fileName = "fresh";
    open("Sound{.mp3}", config);
    ui.click(control("OK"), body());
    EXPECT_TRUE(finished);
    EXPECT_EQ(d.GetFilePathName(), (dir.path() / "fresh.mp3").string());
    d.Close();
}

TEST_F(FileDialogUi, SidePaneCanHoldBackOk)
{
    struct PaneLog {
        int calls = 0;
        std::string filter;
        bool block = true;
    } log;
    IGFD::FileDialogConfig config;
    config.fileName = "x";
    config.userDatas = &log;
    config.sidePaneWidth = 200.0f;
    // The callback captures nothing and reaches the log through the user data pointer, so the log
    // has to outlive the frames drawn with it.
    config.sidePane = [](const char* filter, IGFD::UserDatas data, bool* cantContinue) {
        PaneLog* l = (PaneLog*)data;
        l->calls++;
        // The pane gets the label of the current filter, not its extensions.
        l->filter = filter;
        *cantContinue = l->block;
    };
    open("Images{.png},Audio{.wav}", config);
    EXPECT_GT(log.calls, 0);
    EXPECT_EQ(log.filter, "Images");
    ui.click(control("OK"), body());
    EXPECT_FALSE(finished);
    log.block = false;
    // The pane has to run once more to lift its hold before OK is clicked.
    ui.frame(body());
    ui.click(control("OK"), body());
    EXPECT_TRUE(finished);
    EXPECT_EQ(d.GetFilePathName(), (dir.path() / "x.png").string());
    d.Close();
}

TEST_F(FileDialogUi, PlacesMoveTheListing)
{
    d.AddPlacesGroup("Quick Access", 0, false, true);
    d.GetPlacesGroupPtr("Quick Access")->AddPlace("Sub", (dir.path() / "sub").string(), false);
    open("Audio{.wav}");
    ui.click(control("place:Sub"), body());
    EXPECT_EQ(d.GetCurrentPath(), (dir.path() / "sub").string());
    // Only inner.wav is in that folder, so the listing followed the place.
    ASSERT_EQ(d.GetEntries().size(), 1u);
    EXPECT_EQ(d.GetEntries()[0].name, "inner.wav");
    d.Close();

    // Without places mode the pane is not drawn.
    IGFD::FileDialogConfig config;
    config.flags = ImGuiFileDialogFlags_DisablePlaceMode;
    open("Audio{.wav}", config);
    // The group still exists, but a control that was not drawn has no rectangle; null outputs are
    // fine when only its presence matters.
    EXPECT_FALSE(d.GetControlRect("place:Sub", nullptr, nullptr));
    d.Close();
}
