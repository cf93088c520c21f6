// The main menu bar on a headless UI context: New keeps the gain, Quick Save
// and Save As write into a temporary preset folder, and Undo / Redo go to the
// timeline while it is shown and focused.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/shortcuts.h"
#include "library/thumbnails.h"
#include "perform/timeline.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/icons.h"
#include "ui/menu_bar.h"
#include "ui/timeline_panel.h"
#include "ui/ui_test_scene.h"

namespace fs = std::filesystem;

namespace {

// A path that cannot be opened gives an empty string, so a check that some text is absent passes
// on a missing file. Pair it with a check for text that must be there.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The menu works on globals, so SetUp points the preset folders into a fresh temporary directory
// and empties the name and path buffers, and TearDown puts the folder settings back. The tests
// then drive the bar through choose and dialogClick, which draw with the current body.
class MenuBarUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        // The File items reach the shortcut functions through these hooks, so they are set before
        // the first frame is drawn.
        menuSetFileHooks(shortcutsNewScene, shortcutsOpenPreset, shortcutsQuickSave, shortcutsSaveAs);
        uiTestResetScene(3);
        savedPresetDir = g_presetDir;
        savedQuickDir = g_quicksaveDir;
        // The path is set but no folder is created here; the empty-name test relies on that when
        // it checks that the folder does not exist.
        g_presetDir = (tmp.path() / "presets").string();
        g_quicksaveDir = (tmp.path() / "presets" / "quicksaves").string();
        g_presetNameBuf[0] = g_presetCommentBuf[0] = g_presetFilenameBuf[0] = 0;
        g_currentPresetPath[0] = 0;
        g_thumbCaptureRequested = false;
        g_thumbCaptureKey.clear();
        g_showTimeline = false;
        g_tlTimelineFocused = false;
        // choose looks up the bar's window before it draws a frame of its own, so the bar has to
        // have been drawn by then.
        ui.frames(2, body);
    }
    void TearDown() override
    {
        g_presetDir = savedPresetDir;
        g_quicksaveDir = savedQuickDir;
        g_currentPresetPath[0] = 0;
    }

    TempDir tmp;
    std::string savedPresetDir, savedQuickDir;
    UiHarness ui{1000, 700};
    // A member rather than a local, so a test can replace it and the click helpers draw the new
    // content too.
    UiHarness::Body body = [] { DrawMainMenuBar(); };

    // Opens a menu of the bar and clicks one of its items.
    bool choose(const char* menu, const char* item)
    {
        ImGuiWindow* bar = uiFindWindow("##MainMenuBar");
        if (!bar)
            return false;
        // ImGui hashes a menu's label under the "##menubar" level that the bar pushes, so the path
        // needs both parts.
        ImGuiID menuId = uiItemId(bar, {"##menubar", menu});
        ImVec2 p;
        if (!uiLocate(ui, menuId, ImVec2(4, bar->Pos.y + 8), ImVec2(500, bar->Pos.y + 8), 4.0f, body, &p))
            return false;
        ui.click(p, body);
        ui.frame(body);
        // ImGui names menu windows "##Menu_" plus a number for the depth, so this is just the
        // common start of the name.
        ImGuiWindow* pop = uiFindWindow("##Menu_");
        if (!pop)
            return false;
        ImVec2 a = uiWindowMin(pop), b = uiWindowMax(pop);
        // Goes down the popup 16 pixels in from its left edge, in 3 pixel steps, which is finer
        // than a row of text.
        if (!uiLocate(ui, uiItemId(pop, {item}), ImVec2(a.x + 16, a.y + 2), ImVec2(a.x + 16, b.y - 2), 3.0f, body, &p))
            return false;
        ui.click(p, body);
        // True means that the item was found and clicked, not that it did anything; the caller
        // checks the effect.
        return true;
    }

    // Clicks an item of the open Save As dialog.
    bool dialogClick(const char* id)
    {
        ImGuiWindow* w = uiFindWindow("SaveAsPopup");
        if (!w)
            return false;
        ImVec2 a = uiWindowMin(w), b = uiWindowMax(w), p;
        // The dialog's items lie side by side as well as in rows, so the search spans the window's
        // area, not a single line.
        if (!uiLocate(ui, uiItemId(w, {id}), ImVec2(a.x + 10, a.y + 4), ImVec2(b.x - 10, b.y - 4), 6.0f, body, &p))
            return false;
        ui.click(p, body);
        return true;
    }
};

TEST_F(MenuBarUi, NewResetsTheSceneButKeepsGainAndFeedback)
{
    gain = 2.0f;
    zoom = 50.0f;
    post.glow = 3.0f;
    post.invert = 1.0f;
    post.feedback = 0.4f;
    post.glassWarp = 0.2f;
    snprintf(g_presetNameBuf, sizeof(g_presetNameBuf), "Old");
    // The slot points at post.glow, a field that New sets back to 0; the slot itself has to
    // survive that.
    addControlSlot("-1:GLOW", "GLOW", -1, &post.glow, 0, 10, false);
    ASSERT_TRUE(choose(ICON_FILE " File", ICON_FILE " New"));
    EXPECT_EQ(layerCount, 1);
    EXPECT_TRUE(layers[0].enabled);
    EXPECT_FALSE(layers[1].enabled);
    EXPECT_FLOAT_EQ(gain, 2.0f);
    EXPECT_FLOAT_EQ(zoom, 1.0f);
    EXPECT_EQ(post.glow, 0.0f);
    EXPECT_EQ(post.invert, 0.0f);
    EXPECT_FLOAT_EQ(post.feedback, 0.4f);
    EXPECT_FLOAT_EQ(post.glassWarp, 0.2f);
    EXPECT_EQ(g_presetNameBuf[0], 0);
    EXPECT_EQ(g_controlSlots.size(), 1u) << "control slots stay";
    // New goes onto the scene history as one step.
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(MenuBarUi, QuickSaveWritesIntoTheQuicksaveFolderAndTheCurrentFile)
{
    // Placed beside the presets folder, not in it, so that it does not add to the count of quick
    // saves below.
    const fs::path current = tmp.path() / "current.json";
    snprintf(g_currentPresetPath, sizeof(g_currentPresetPath), "%s", current.string().c_str());
    ASSERT_TRUE(choose(ICON_FILE " File", ICON_SAVE " Quick Save"));
    int files = 0;
    std::string name;
    // The file's name is not known in advance, so the loop counts the entries and keeps the last
    // name; with a count of 1 that is the quick save. A missing folder makes the iterator throw,
    // which fails the test.
    for (const auto& e : fs::directory_iterator(g_quicksaveDir)) {
        files++;
        name = e.path().filename().string();
    }
    ASSERT_EQ(files, 1);
    // With a start position of 0, rfind can match at index 0 alone, so this tests the prefix.
    EXPECT_EQ(name.rfind("QS_", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 5), ".json");
    EXPECT_TRUE(g_thumbCaptureRequested);
    EXPECT_EQ(g_thumbCaptureKey, "qs:" + name);
    EXPECT_TRUE(fs::exists(current)) << "the current scene file is written too";
    EXPECT_NE(readAll(fs::path(g_quicksaveDir) / name).find("\"layerCount\""), std::string::npos);
}

TEST_F(MenuBarUi, SaveAsNamesUntitledScenesAndWritesThePresetFile)
{
    ASSERT_TRUE(choose(ICON_FILE " File", ICON_SAVE_AS " Save As..."));
    // Nine characters cover "Untitled " with its space; whatever follows is left open and checked
    // just through the derived file name.
    EXPECT_EQ(strncmp(g_presetNameBuf, "Untitled ", 9), 0);
    EXPECT_STREQ(g_presetFilenameBuf, safeFilename(g_presetNameBuf).c_str());
    ui.frames(2, body);
    ASSERT_NE(uiFindWindow("SaveAsPopup"), nullptr);

    // A typed name gives the file name without its symbols.
    ASSERT_TRUE(dialogClick("##savename"));
    // Selects the whole field, so the typed text replaces the "Untitled" name instead of being
    // added to it. The frame has to run while the key and the modifier are still down.
    ui.modifiers(true, false);
    ui.keyDown(SDL_SCANCODE_A);
    ui.frame(body);
    ui.keyUp(SDL_SCANCODE_A);
    ui.modifiers(false, false);
    ui.typeText("My Scene!");
    ui.frame(body);
    EXPECT_STREQ(g_presetNameBuf, "My Scene!");
    EXPECT_STREQ(g_presetFilenameBuf, "My Scene");
    // Written straight into the buffer as a marker to look for in the saved file; the second save
    // uses another word.
    snprintf(g_presetCommentBuf, sizeof(g_presetCommentBuf), "first");
    ASSERT_TRUE(dialogClick("Save"));
    ui.frame(body);
    const fs::path file = fs::path(g_presetDir) / "My Scene.json";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_STREQ(g_currentPresetPath, file.string().c_str());
    EXPECT_EQ(g_thumbCaptureKey, "user:My Scene.json");
    EXPECT_EQ(uiFindWindow("SaveAsPopup"), nullptr) << "the dialog closed";

    // Saving again over the same name replaces the file.
    snprintf(g_presetCommentBuf, sizeof(g_presetCommentBuf), "second");
    g_showSaveAs = true;
    ui.frames(2, body);
    ASSERT_TRUE(dialogClick("Save"));
    // Both checks are needed: an unreadable file gives empty text and would pass the second one
    // alone.
    EXPECT_NE(readAll(file).find("second"), std::string::npos);
    EXPECT_EQ(readAll(file).find("first"), std::string::npos);
}

TEST_F(MenuBarUi, EnterInTheSaveAsNameFieldSaves)
{
    // The name field takes the focus when the dialog opens: a name typed at
    // once and Enter save as the Save button does.
    g_showSaveAs = true;
    ui.frames(3, body);
    ui.typeText("Keyed");
    ui.frame(body);
    // Stops here if the field did not have the focus, since the Enter below would then prove
    // nothing.
    ASSERT_STREQ(g_presetNameBuf, "Keyed");
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    ui.frame(body);
    const fs::path file = fs::path(g_presetDir) / "Keyed.json";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_STREQ(g_currentPresetPath, file.string().c_str());
    EXPECT_EQ(uiFindWindow("SaveAsPopup"), nullptr) << "the dialog closed";

    // Enter with an empty name saves nothing and keeps the dialog open.
    fs::remove(file);
    g_presetNameBuf[0] = 0;
    g_showSaveAs = true;
    ui.frames(3, body);
    // Emptied again right before the key, so the name is empty at Enter whatever the frames since
    // opening left in the buffer.
    g_presetNameBuf[0] = 0;
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    ui.frame(body);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(uiFindWindow("SaveAsPopup"), nullptr);
}

TEST_F(MenuBarUi, SaveAsWithAnEmptyNameCannotSave)
{
    g_showSaveAs = true;
    ui.frames(2, body);
    g_presetNameBuf[0] = 0;
    ui.frame(body);
    dialogClick("Save"); // disabled: not hoverable, or a click that does nothing
    EXPECT_FALSE(fs::exists(g_presetDir)) << "nothing written";
    // This also shows that the click on Save left the dialog open, as dialogClick fails without
    // its window.
    ASSERT_TRUE(dialogClick("Cancel"));
    ui.frame(body);
    EXPECT_EQ(uiFindWindow("SaveAsPopup"), nullptr);
}

TEST_F(MenuBarUi, UndoAndRedoFollowTheFocusedTimeline)
{
    layers[0].amp = 1.0f;
    // Stores amp 1 before it becomes 2, so a scene undo shows as 2 going back to 1 and a redo as 1
    // going to 2.
    pushUndoStateImmediate();
    layers[0].amp = 2.0f;
    g_showTimeline = true;
    // Set by hand, because this body draws the bar without the timeline panel.
    g_tlTimelineFocused = true;
    g_tlUndoStack.assign(2, TimelineSnapshot()); // the base entry and one edit
    g_tlRedoStack.clear();
    ASSERT_TRUE(choose(ICON_PEN " Edit", ICON_UNDO " Undo"));
    EXPECT_EQ(g_undoStack.size(), 1u) << "the timeline's history took it";
    EXPECT_EQ(g_tlUndoStack.size(), 1u);
    EXPECT_FLOAT_EQ(layers[0].amp, 2.0f);

    g_tlTimelineFocused = false;
    ui.frames(20, body);
    ASSERT_TRUE(choose(ICON_PEN " Edit", ICON_UNDO " Undo"));
    // The one scene entry has moved over: undo goes from 1 to 0 and redo from 0 to 1.
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_EQ(g_redoStack.size(), 1u);
    EXPECT_FLOAT_EQ(layers[0].amp, 1.0f);

    g_tlTimelineFocused = true;
    ui.frames(20, body);
    ASSERT_TRUE(choose(ICON_PEN " Edit", ICON_REDO " Redo"));
    EXPECT_EQ(g_redoStack.size(), 1u) << "focused timeline: the scene redo stays";
    g_tlTimelineFocused = false;
    ui.frames(20, body);
    ASSERT_TRUE(choose(ICON_PEN " Edit", ICON_REDO " Redo"));
    EXPECT_TRUE(g_redoStack.empty());
    EXPECT_FLOAT_EQ(layers[0].amp, 2.0f);

    // With the timeline focused, Undo follows the timeline's history: an
    // empty scene stack does not disable it, a timeline with only its base
    // entry does.
    g_undoStack.clear();
    g_tlTimelineFocused = true;
    g_tlUndoStack.assign(2, TimelineSnapshot());
    // Called directly to see the return value: two entries allow one undo, which leaves the base
    // entry, and the next call has nothing to take back.
    EXPECT_TRUE(menuUndo());
    EXPECT_EQ(g_tlUndoStack.size(), 1u);
    EXPECT_FALSE(menuUndo());
    g_tlUndoStack.clear();
    g_tlRedoStack.clear();
}

TEST_F(MenuBarUi, ViewAndEditItems)
{
    soloLayer = 1;
    ASSERT_TRUE(choose(ICON_PEN " Edit", ICON_CIRCLE_XMARK " Clear Solo"));
    EXPECT_EQ(soloLayer, -1);
    ui.frames(20, body);
    // The item toggles the panel, so it starts out shown and one click hides it.
    g_showPostFXPanel = true;
    ASSERT_TRUE(choose(ICON_EYE " View", ICON_SLIDERS " Post FX Panel"));
    EXPECT_FALSE(g_showPostFXPanel);
    ui.frames(20, body);
    zoom = 8.0f;
    centerX = 1.0;
    ASSERT_TRUE(choose(ICON_EYE " View", ICON_ROTATE " Reset View"));
    EXPECT_EQ(zoom, 1.0f);
    EXPECT_EQ(centerX, 0.0);
    // Clear Solo, the panel toggle and Reset View have all run by now, and none of them left an
    // undo entry.
    EXPECT_TRUE(g_undoStack.empty());
    ui.frames(20, body);
    layers[1].amp = 2.5f;
    selectedLayer = 1;
    ASSERT_TRUE(choose(ICON_PEN " Edit", ICON_ROTATE " Reset Selected Layer"));
    EXPECT_FLOAT_EQ(layers[1].amp, g_defaultLayerState.amp);
    EXPECT_EQ(g_undoStack.size(), 1u);

    // With no layer in use the item is off.
    ui.frames(20, body);
    layerCount = 0;
    selectedLayer = 0;
    layers[0].amp = 2.5f;
    // The result is ignored because a disabled item may not be found at all. What counts is that
    // amp keeps 2.5 and the stack keeps the one entry from the reset above.
    choose(ICON_PEN " Edit", ICON_ROTATE " Reset Selected Layer");
    EXPECT_FLOAT_EQ(layers[0].amp, 2.5f);
    EXPECT_EQ(g_undoStack.size(), 1u);
}

} // namespace

// Here the focus flag comes from a real click into the panel. Opening the Edit menu then moves
// ImGui's focus to the menu, and Undo still has to reach the timeline.
TEST_F(MenuBarUi, EditUndoReachesTheTimelineWindowThatHadTheFocus)
{
    body = [] {
        DrawMainMenuBar();
        // Fixes the panel's top at y 300, so the click at y 330 below lands inside it.
        ImGui::SetNextWindowPos(ImVec2(0, 300));
        DrawTimelinePanel();
    };
    g_showTimeline = true;
    g_tlUndoStack.clear();
    g_tlRedoStack.clear();
    g_timelineBlocks.clear();
    ui.frames(2, body);
    tlAddBlock("factory:1", 0.0f, 5.0f);
    ui.click(ImVec2(400, 330), body); // a click into the timeline window gives it the focus
    ASSERT_TRUE(g_tlTimelineFocused);
    ASSERT_TRUE(choose(ICON_PEN " Edit", ICON_UNDO " Undo"));
    EXPECT_TRUE(g_timelineBlocks.empty()) << "the timeline's history took it";
    ui.frames(20, body);
    ASSERT_TRUE(choose(ICON_PEN " Edit", ICON_REDO " Redo"));
    EXPECT_EQ(g_timelineBlocks.size(), 1u);
    // TearDown does not touch the timeline's globals, so they are emptied here for later tests.
    g_showTimeline = false;
    g_tlUndoStack.clear();
    g_tlRedoStack.clear();
    g_timelineBlocks.clear();
}
