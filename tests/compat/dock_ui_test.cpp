/*
 * Runs a dock layout through whole UI frames and compares the windows' positions and sizes with
 * the node rectangles that DockGetNodeRect reports. The tests hand body() to the harness; it draws
 * a menu bar, the dock space and the windows, and on the first frame it also builds the layout
 * whose node ids the later queries use. A change of focus, display size or shown windows takes
 * effect in the frames run after it, so a test acts, runs frames and then measures. The dock
 * layout lives outside the fixture and is reset around each test.
 */
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "compat/dock/dock.h"
#include "support/ui_harness.h"

// The frame loop's layout: left 0.11 of the width, right 0.25 of the rest,
// bottom 0.25 of the middle, the centre left over.
struct TestLayout {
    ImGuiID left = 0, right = 0, bottom = 0, centre = 0;
};

// Each split divides what the previous one left over, so the order of the calls decides the
// ratios: at a width of 1000 the left part gets 109 pixels and the right part a quarter of the
// remaining 889, less the splitter. The old node is removed first, so the same id can be built
// again.
static TestLayout buildLayout(ImGuiID space)
{
    TestLayout l;
    ImGui::DockBuilderRemoveNode(space);
    ImGui::DockBuilderAddNode(space, ImGuiDockNodeFlags_DockSpace);
    // This is the whole display, menu bar included; the tests still expect the nodes to end up
    // below the menu bar.
    ImGui::DockBuilderSetNodeSize(space, ImGui::GetMainViewport()->Size);
    ImGuiID rest = 0, middle = 0;
    l.left = ImGui::DockBuilderSplitNode(space, ImGuiDir_Left, 0.11f, nullptr, &rest);
    l.right = ImGui::DockBuilderSplitNode(rest, ImGuiDir_Right, 0.25f, nullptr, &middle);
    // The centre is not split off itself: it is the remainder of this last split.
    l.bottom = ImGui::DockBuilderSplitNode(middle, ImGuiDir_Down, 0.25f, nullptr, &l.centre);
    ImGui::DockBuilderDockWindow("Viewport", l.centre);
    ImGui::DockBuilderDockWindow("Layers", l.right);
    ImGui::DockBuilderDockWindow("Post FX", l.left);
    // Audio shares the left node with Post FX, which the turn-taking test relies on.
    ImGui::DockBuilderDockWindow("Audio", l.left);
    ImGui::DockBuilderDockWindow("Timeline", l.bottom);
    ImGui::DockBuilderFinish(space);
    return l;
}

class DockUi : public testing::Test {
protected:
    void SetUp() override { DockLayoutReset(); }
    // TearDown runs before the members are destroyed, so the layout is reset while the harness
    // still exists.
    void TearDown() override { DockLayoutReset(); }

    UiHarness ui{1000, 600};
    // Set to true again, it makes the next body() call rebuild the layout and overwrite the ids in
    // `layout`.
    bool firstTime = true;
    bool showAudio = false;
    bool showTimeline = false;
    // The ids are 0 until the first frame has run body().
    TestLayout layout;

    void body()
    {
        if (ImGui::BeginMainMenuBar()) {
            ImGui::MenuItem("File");
            ImGui::EndMainMenuBar();
        }
        ImGuiID space = ImGui::DockSpaceOverViewport();
        // The layout needs the id the dock space returns, and it is built before the windows it
        // places are begun in this frame.
        if (firstTime) {
            firstTime = false;
            layout = buildLayout(space);
        }
        ImGui::Begin("Viewport", nullptr, ImGuiWindowFlags_NoTitleBar);
        ImGui::End();
        ImGui::Begin("Layers");
        ImGui::End();
        // Its own first-use placement loses against the dock layout.
        ImGui::SetNextWindowPos(ImVec2(500, 500), ImGuiCond_FirstUseEver);
        ImGui::Begin("Post FX");
        ImGui::End();
        // A window that is not begun counts as closed, so these flags open and close windows
        // between frames.
        if (showAudio) {
            ImGui::Begin("Audio");
            ImGui::End();
        }
        if (showTimeline) {
            ImGui::Begin("Timeline");
            ImGui::End();
        }
    }

    // Uses SizeFull, which keeps the expanded size while a window is collapsed; Size would shrink
    // to the title bar. An unknown name gives an all-zero rectangle.
    static ImRect windowRect(const char* name)
    {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w ? ImRect(w->Pos.x, w->Pos.y, w->Pos.x + w->SizeFull.x, w->Pos.y + w->SizeFull.y) : ImRect();
    }
};

TEST_F(DockUi, WindowsAppearOnTheirNodesBelowTheMenuBar)
{
    ui.frames(2, [&] { body(); });
    const float menu = ImGui::GetFrameHeight();

    DockRect left, right, bottom, centre;
    ASSERT_TRUE(DockGetNodeRect(layout.left, &left));
    ASSERT_TRUE(DockGetNodeRect(layout.right, &right));
    ASSERT_TRUE(DockGetNodeRect(layout.bottom, &bottom));
    ASSERT_TRUE(DockGetNodeRect(layout.centre, &centre));
    EXPECT_FLOAT_EQ(left.x, 0);
    EXPECT_FLOAT_EQ(left.y, menu);
    EXPECT_FLOAT_EQ(left.w, 109); // floor(0.11 * 998)
    EXPECT_FLOAT_EQ(left.h, 600 - menu);
    EXPECT_FLOAT_EQ(right.x + right.w, 1000);
    EXPECT_FLOAT_EQ(bottom.y + bottom.h, 600);
    // Both comparisons are strict because a splitter lies between neighbouring parts.
    EXPECT_LT(centre.x, right.x);
    EXPECT_GT(centre.x, left.x + left.w);

    ImRect vp = windowRect("Viewport");
    EXPECT_FLOAT_EQ(vp.Min.x, centre.x);
    EXPECT_FLOAT_EQ(vp.Min.y, centre.y);
    EXPECT_FLOAT_EQ(vp.GetWidth(), centre.w);
    EXPECT_FLOAT_EQ(vp.GetHeight(), centre.h);
    EXPECT_FLOAT_EQ(windowRect("Layers").Min.x, right.x);
    EXPECT_FLOAT_EQ(windowRect("Post FX").Min.x, left.x);
    EXPECT_FLOAT_EQ(windowRect("Post FX").Min.y, left.y);
}

TEST_F(DockUi, WindowsSharingANodeTakeTurns)
{
    ui.frames(2, [&] { body(); });
    showAudio = true;
    ui.frames(3, [&] { body(); });
    DockRect left;
    ASSERT_TRUE(DockGetNodeRect(layout.left, &left));
    const float title = ImGui::GetFrameHeight() + DOCK_SPLITTER_SIZE; // a title bar's slot
    ImGuiWindow* audio = ImGui::FindWindowByName("Audio");
    ImGuiWindow* post = ImGui::FindWindowByName("Post FX");
    // ImGui keeps a window for the life of its context, so these pointers stay good in the later
    // frames, even when Audio is no longer drawn.
    ASSERT_TRUE(audio && post);
    // The newly opened window is expanded below the other's title bar.
    EXPECT_FALSE(audio->Collapsed);
    EXPECT_TRUE(post->Collapsed);
    EXPECT_FLOAT_EQ(post->Pos.y, left.y);
    EXPECT_FLOAT_EQ(audio->Pos.x, left.x);
    EXPECT_FLOAT_EQ(audio->Pos.y, left.y + title);
    EXPECT_FLOAT_EQ(audio->Pos.y + audio->SizeFull.y, left.y + left.h);

    // Focusing the other one turns them round; each title keeps its place.
    ImGui::FocusWindow(post);
    ui.frames(2, [&] { body(); });
    EXPECT_FALSE(post->Collapsed);
    EXPECT_TRUE(audio->Collapsed);
    EXPECT_FLOAT_EQ(post->Pos.y, left.y);
    // Post FX comes first in the node, so its body now fills the node from the top and Audio's
    // title bar drops to the last slot.
    EXPECT_FLOAT_EQ(post->SizeFull.y, left.h - title);
    EXPECT_FLOAT_EQ(audio->Pos.y, left.y + left.h - title);

    // Closing one gives the other the whole node again.
    showAudio = false;
    ui.frames(2, [&] { body(); });
    EXPECT_FALSE(post->Collapsed);
    EXPECT_FLOAT_EQ(post->Pos.y, left.y);
    EXPECT_FLOAT_EQ(post->SizeFull.y, left.h);
}

TEST_F(DockUi, AFillingWindowCoversTheDockSpaceAndGoesBack)
{
    ui.frames(2, [&] { body(); });
    // Read before filling, as the place the window has to come back to.
    DockRect centre;
    ASSERT_TRUE(DockGetNodeRect(layout.centre, &centre));
    DockWindowFill("Viewport", true);
    ui.frames(2, [&] { body(); });
    const float menu = ImGui::GetFrameHeight();
    ImRect vp = windowRect("Viewport");
    EXPECT_FLOAT_EQ(vp.Min.x, 0);
    // Filling covers the dock space only; the menu bar stays visible above it.
    EXPECT_FLOAT_EQ(vp.Min.y, menu);
    EXPECT_FLOAT_EQ(vp.Max.x, 1000);
    EXPECT_FLOAT_EQ(vp.Max.y, 600);
    DockWindowFill("Viewport", false);
    ui.frames(2, [&] { body(); });
    vp = windowRect("Viewport");
    EXPECT_FLOAT_EQ(vp.Min.x, centre.x);
    EXPECT_FLOAT_EQ(vp.Min.y, centre.y);
    EXPECT_FLOAT_EQ(vp.GetWidth(), centre.w);
    EXPECT_FLOAT_EQ(vp.GetHeight(), centre.h);
}

TEST_F(DockUi, UntouchedWindowsFollowAResizeMovedOnesStay)
{
    ui.frames(2, [&] { body(); });
    // The performer moves the layers window away.
    ImGui::SetWindowPos("Layers", ImVec2(300, 200), ImGuiCond_Always);
    // A frame runs between the move and the resize, so the layers window already stands at its own
    // place when the nodes change size.
    ui.frame([&] { body(); });

    ui.io().DisplaySize = ImVec2(1200, 700);
    ui.frames(2, [&] { body(); });
    DockRect centre, left;
    ASSERT_TRUE(DockGetNodeRect(layout.centre, &centre));
    ASSERT_TRUE(DockGetNodeRect(layout.left, &left));
    EXPECT_FLOAT_EQ(left.w, 131); // floor(0.11 * 1198)
    EXPECT_FLOAT_EQ(windowRect("Viewport").GetWidth(), centre.w);
    EXPECT_FLOAT_EQ(windowRect("Viewport").GetHeight(), centre.h);
    EXPECT_FLOAT_EQ(windowRect("Post FX").GetWidth(), 131);
    EXPECT_FLOAT_EQ(windowRect("Layers").Min.x, 300);
    EXPECT_FLOAT_EQ(windowRect("Layers").Min.y, 200);
}

TEST_F(DockUi, RebuildingTheLayoutReplacesItAndPlatformCallsAreHarmless)
{
    ui.frames(2, [&] { body(); });
    ImGui::SetWindowPos("Layers", ImVec2(300, 200), ImGuiCond_Always);
    firstTime = true; // a new run builds the layout again
    ui.frame([&] {
        body();
        ImGui::UpdatePlatformWindows();
        ImGui::RenderPlatformWindowsDefault();
    });
    DockRect right;
    ASSERT_TRUE(DockGetNodeRect(layout.right, &right));
    // Although it had been moved by hand, the window is back on its node: a rebuild places every
    // docked window anew, unlike a resize.
    EXPECT_FLOAT_EQ(windowRect("Layers").Min.x, right.x);
    // No node has this id, so the split reports 0; the null output pointers are accepted.
    EXPECT_EQ(ImGui::DockBuilderSplitNode(0xdeadbeef, ImGuiDir_Left, 0.5f, nullptr, nullptr), 0u);
}

TEST_F(DockUi, APartWithNothingShownGivesItsRoomAway)
{
    ui.frames(3, [&] { body(); });
    const float menu = ImGui::GetFrameHeight();
    // No timeline: the viewport takes the bottom part's height too.
    ImRect vp = windowRect("Viewport");
    EXPECT_FLOAT_EQ(vp.Min.y, menu);
    EXPECT_FLOAT_EQ(vp.Max.y, 600);

    // Opened, the timeline gets its part back and the viewport ends above it.
    showTimeline = true;
    ui.frames(3, [&] { body(); });
    DockRect bottom;
    ASSERT_TRUE(DockGetNodeRect(layout.bottom, &bottom));
    const ImRect tl = windowRect("Timeline");
    EXPECT_FLOAT_EQ(tl.Min.y, bottom.y);
    EXPECT_FLOAT_EQ(tl.Max.y, 600);
    vp = windowRect("Viewport");
    EXPECT_LT(vp.Max.y, tl.Min.y);
    // With a 20-pixel menu bar, for example, 578 pixels remain to be split and the viewport gets
    // 433 of them, so 300 leaves room for other font sizes.
    EXPECT_GT(vp.GetHeight(), 300);

    // Closed again, the room goes back to the viewport.
    showTimeline = false;
    ui.frames(3, [&] { body(); });
    EXPECT_FLOAT_EQ(windowRect("Viewport").Max.y, 600);
}

TEST_F(DockUi, ACollapsedPartAcrossKeepsItsTitleBarAndGivesTheRestAway)
{
    showTimeline = true;
    ui.frames(3, [&] { body(); });
    // Both rectangles are taken while everything is open, to compare with after the part has
    // folded and opened again.
    const ImRect open = windowRect("Timeline");
    const ImRect docked = windowRect("Viewport");
    ImGuiWindow* tl = ImGui::FindWindowByName("Timeline");
    ASSERT_NE(tl, nullptr);
    const float title = tl->TitleBarHeight();
    // Its collapse arrow, at the title bar's left end.
    const ImVec2 arrow(tl->Pos.x + ImGui::GetStyle().FramePadding.x + ImGui::GetFontSize() * 0.5f,
                       tl->Pos.y + title * 0.5f);
    ui.click(arrow, [&] { body(); });
    ui.frames(2, [&] { body(); });
    ASSERT_TRUE(tl->Collapsed);
    // The title bar at the bottom of the dock space, the viewport down to it.
    EXPECT_FLOAT_EQ(tl->Pos.y + title, 600.0f);
    const ImRect vp = windowRect("Viewport");
    EXPECT_FLOAT_EQ(vp.Min.y, docked.Min.y);
    EXPECT_LE(vp.Max.y, tl->Pos.y);
    // The gap may be the splitter plus one pixel of rounding: with a 19-pixel title bar at 581,
    // the viewport must end between 578 and 581.
    EXPECT_GE(vp.Max.y, tl->Pos.y - DOCK_SPLITTER_SIZE - 1.0f);
    EXPECT_FLOAT_EQ(tl->SizeFull.y, open.GetHeight()) << "its open size kept";

    // Opened again: back on its part, the viewport above it as before.
    const ImVec2 arrow2(arrow.x, tl->Pos.y + title * 0.5f);
    // The arrow moved down with the title bar, so the click point takes its height from the
    // collapsed window.
    ui.click(arrow2, [&] { body(); });
    ui.frames(2, [&] { body(); });
    ASSERT_FALSE(tl->Collapsed);
    EXPECT_FLOAT_EQ(windowRect("Timeline").Min.y, open.Min.y);
    EXPECT_FLOAT_EQ(windowRect("Timeline").Max.y, open.Max.y);
    EXPECT_FLOAT_EQ(windowRect("Viewport").Max.y, docked.Max.y);

    // A collapsed side column keeps its width: only a part across folds.
    const ImRect layers = windowRect("Layers");
    ImGuiWindow* lw = ImGui::FindWindowByName("Layers");
    // The title height measured on the timeline serves here too, as both windows use the same font
    // and padding.
    ui.click(
        ImVec2(lw->Pos.x + ImGui::GetStyle().FramePadding.x + ImGui::GetFontSize() * 0.5f, lw->Pos.y + title * 0.5f),
        [&] { body(); });
    ui.frames(2, [&] { body(); });
    ASSERT_TRUE(lw->Collapsed);
    EXPECT_FLOAT_EQ(lw->Pos.x, layers.Min.x);
    // The viewport's right edge has not moved, so the folded column gave no width away.
    EXPECT_FLOAT_EQ(windowRect("Viewport").Max.x, docked.Max.x);
}
