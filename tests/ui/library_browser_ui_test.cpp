// The library browser in a headless UI: filters, packs and search give the
// right list and empty texts, a click loads, Shift+click morphs, a card
// dragged onto the timeline makes a block of its key, the rename and delete
// popups (the menu's Delete asks first), the pack menu and popups, and
// "+ Save Current" through Save As to a new card.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <SDL_scancode.h>

#include "compat/filedialog/filedialog.h"
#include "core/json_scan.h"
#include "library/browser.h"
#include "library/packs.h"
#include "library/thumbnails.h"
#include "library/library_fixture.h"
#include "perform/morph.h"
#include "perform/timeline.h"
#include "perform/timeline_fixture.h"
#include "scene/preset_names.h"
#include "scene/scene_file.h"
#include "scene/scene_fixture.h"
#include "state/undo.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/library_browser.h"
#include "ui/menu_bar.h"
#include "ui/timeline_panel.h"

using namespace libtest;
namespace fs = std::filesystem;

namespace {

ImVec2 in(ImVec2 topLeft) { return ImVec2(topLeft.x + 6, topLeft.y + 6); }

void body()
{
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    DrawLibraryBrowser();
}

float s_clock = 0.0f;
float testClock() { return s_clock; }

class LibraryUi : public LibraryTest {
protected:
    UiHarness ui{1000, 760};

    void SetUp() override
    {
        LibraryTest::SetUp();
        uiInstallAbortHandler();
        scenetest::resetScene();
        g_thumbDir = (dir.path() / "thumbnails").string();
        g_thumbnails.clear();
        g_thumbGenQueue.clear();
        g_thumbGenActive = false;
        g_showLibraryBrowser = true;
        g_showTimeline = false;
        g_libraryViewMode = 0;
        g_morphActive = false;
        g_showSaveAs = false;
        s_clock = 0.0f;
        morphSetClock(testClock);
        undoSetClock(testClock);
        fs::create_directories(g_quicksaveDir);
        g_presetDirScanned = false;
        libraryInvalidate();
        ui.frame(body);
    }
    void TearDown() override
    {
        g_showLibraryBrowser = false;
        g_morphActive = false;
        g_thumbGenQueue.clear();
        g_thumbGenActive = false;
        processThumbnails(1e6f);
        morphSetClock(nullptr);
        undoSetClock(nullptr);
        g_thumbDir = "thumbnails";
        scenetest::resetScene();
        LibraryTest::TearDown();
    }
    const LibraryBrowserFrame& f() const { return libraryLastFrame(); }
    const LibraryPopupFrame& pop() const { return libraryLastPopups(); }
    // A scene file with its name and a zoom that tells it apart.
    void scene(const std::string& folder, const std::string& file, const std::string& name, float z)
    {
        writeFile(fs::path(folder) / file, "{\"name\": \"" + name + "\", \"zoom\": " + std::to_string(z) +
                                               ", \"layerCount\": 1, \"layers\": [{\"type\": 2}]}");
        g_presetDirScanned = false;
    }
    void clickFilter(int i)
    {
        ui.click(in(f().filterButtons[i]), body);
        ui.frame(body);
    }
    void type(const char* text)
    {
        ui.typeText(text);
        ui.frame(body);
    }
    void rightClickCard(int i)
    {
        uiRightClick(ui, in(f().cardMin[i]), body);
        ui.frame(body);
    }
};

} // namespace

TEST_F(LibraryUi, FiltersPacksAndSearchGiveTheRightList)
{
    scene(g_presetDir, "neon.json", "Neon Tide", 2.0f);
    scene(g_presetDir, "calm.json", "calm water", 2.5f);
    scene(g_quicksaveDir, "QS_1.json", "QS one", 3.0f);
    ui.frame(body);
    ui.frame(body);
    ASSERT_TRUE(f().drawn);
    // All: 21 factory presets and the user presets, no quicksaves.
    EXPECT_STREQ(f().header, "23 presets");
    EXPECT_TRUE(f().filterHighlighted[0]);
    EXPECT_FALSE(f().saveCurrentShown);
    clickFilter(1);
    EXPECT_STREQ(f().header, "21 presets");
    clickFilter(2);
    EXPECT_STREQ(f().header, "2 presets");
    EXPECT_TRUE(f().saveCurrentShown);
    clickFilter(3);
    EXPECT_STREQ(f().header, "1 quicksaves");
    EXPECT_TRUE(f().clearQuicksavesShown);

    // Search: case of A..Z ignored, a part of a word matches, names only.
    clickFilter(2);
    ui.click(in(f().search), body);
    type("WAT");
    EXPECT_STREQ(f().header, "1 presets");
    type("zz");
    EXPECT_STREQ(f().header, "0 presets");
    EXPECT_STREQ(f().emptyText, "No matches for \"WATzz\"");
    ui.modifiers(true, false);
    ui.pressKey(SDL_SCANCODE_A, body);
    ui.modifiers(false, false);
    ui.pressKey(SDL_SCANCODE_BACKSPACE, body);
    EXPECT_EQ(g_librarySearchBuf[0], 0);

    // A pack shown alone; no filter lit; a filter button leaves it.
    g_presetPacks["Set"] = PresetPack{"Set", "", {"user:calm.json", "factory:2", "snapshot:9"}};
    g_packStoreGeneration++;
    ui.frame(body);
    ASSERT_EQ(f().packButtonCount, 1);
    ui.click(in(f().packButtons[0]), body);
    ui.frame(body);
    EXPECT_STREQ(f().header, "3 presets in Set");
    for (bool lit : f().filterHighlighted)
        EXPECT_FALSE(lit);
    // The pack is deleted: an empty list under no filter.
    deletePack("Set");
    ui.frame(body);
    EXPECT_STREQ(f().header, "0 presets");
    EXPECT_STREQ(f().emptyText, "");
    clickFilter(0);
    EXPECT_STREQ(f().header, "23 presets");

    // Empty-list texts of the sources.
    fs::remove_all(g_presetDir);
    fs::create_directories(g_quicksaveDir);
    g_presetDirScanned = false;
    clickFilter(2);
    EXPECT_STREQ(f().emptyText, "No user presets yet.");
    clickFilter(3);
    EXPECT_STREQ(f().emptyText, "No quicksaves yet.");
    EXPECT_FALSE(f().clearQuicksavesShown);
}

TEST_F(LibraryUi, OpensAtOnceWithLargeFilesOfOtherToolsAndTheirNamesFollow)
{
    // Scene files of another tool hold their name at the end of a megabyte:
    // the frame that opens the library reads no more than their heads and
    // lists them by file name; their names come in once read off the frame
    // loop (which collects them each frame).
    auto frame = [] {
        presetScanCollect();
        body();
    };
    const std::string pad(1 << 20, 'x');
    for (int i = 0; i < 4; i++)
        writeFile(fs::path(g_presetDir) / ("tool" + std::to_string(i) + ".json"),
                  "{\"pad\": \"" + pad + "\", \"name\": \"Scene " + std::to_string(3 - i) + "\"}");
    scene(g_presetDir, "neon.json", "Neon Tide", 2.0f);
    g_showLibraryBrowser = false;
    ui.frame(frame);
    g_showLibraryBrowser = true;
    g_libraryFilter = LIBRARY_FILTER_USER;
    const unsigned long long before = jsonFileBytesReadHere();
    ui.frame(frame);
    EXPECT_LE(jsonFileBytesReadHere() - before, 5 * PRESET_SCAN_HEAD_BYTES) << "heads only";
    EXPECT_STREQ(f().header, "5 presets");
    auto shownNames = [] {
        std::vector<std::string> v;
        for (const LibraryEntry& e : libraryShownEntries())
            v.push_back(e.name);
        return v;
    };
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Neon Tide", "tool0", "tool1", "tool2", "tool3"}));

    presetNamesWait();
    ui.frame(frame);
    EXPECT_STREQ(f().header, "5 presets");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Neon Tide", "Scene 0", "Scene 1", "Scene 2", "Scene 3"}));
    EXPECT_EQ(libraryShownEntries()[1].key, "user:tool3.json");
}

TEST_F(LibraryUi, ClickLoadsShiftClickMorphsListRowsToo)
{
    ui.frame(body);
    ui.frame(body);
    ASSERT_GE(f().cardCount, 3);
    ui.click(in(f().cardMin[2]), body);
    EXPECT_EQ(selectedPresetIdx, 2);
    EXPECT_EQ(g_undoStack.size(), 1u);
    EXPECT_FALSE(g_morphActive);

    // Shift: a morph at the press, and no load at the release.
    s_clock = 1.0f;
    uiDragWith(ui, in(f().cardMin[5]), in(f().cardMin[5]), 1, false, true, body);
    EXPECT_TRUE(g_morphActive);
    EXPECT_EQ(selectedPresetIdx, 2);
    EXPECT_EQ(g_undoStack.size(), 2u);
    morphStop();

    // A quicksave row in the list view loads from the quicksave folder.
    scene(g_quicksaveDir, "QS_1.json", "QS one", 3.25f);
    g_libraryViewMode = 1;
    clickFilter(3);
    ASSERT_EQ(f().cardCount, 1);
    ui.click(ImVec2(f().cardMin[0].x + 100, f().cardMin[0].y + 8), body);
    EXPECT_FLOAT_EQ(zoom, 3.25f);
    EXPECT_STREQ(g_presetNameBuf, "QS one");
}

TEST_F(LibraryUi, CardDraggedOntoTheTimelineMakesABlockOfItsKey)
{
    scene(g_quicksaveDir, "QS_7.json", "QS seven", 2.0f);
    g_showTimeline = true;
    auto both = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        DrawTimelinePanel();
        ImGui::SetNextWindowPos(ImVec2(0, 240));
        DrawLibraryBrowser();
    };
    g_libraryFilter = LIBRARY_FILTER_QUICKSAVES;
    ui.frame(both);
    ui.frame(both);
    ASSERT_EQ(f().cardCount, 1);
    const TimelinePanelFrame& t = tlPanelLastFrame();
    const ImVec2 drop(t.x0 + tlTimeToPixel(4.0f, t.w), (t.blockTop + t.blockBottom) * 0.5f);
    ui.drag(in(f().cardMin[0]), drop, 8, both);
    ASSERT_EQ(g_timelineBlockCount, 1);
    EXPECT_EQ(g_timelineBlocks[0].presetKey, "qs:QS_7.json");
    EXPECT_FLOAT_EQ(g_timelineBlocks[0].startTime, 4.0f);
    EXPECT_FLOAT_EQ(zoom, 1.0f); // a drag loads nothing
    tltest::resetTimeline();
}

TEST_F(LibraryUi, RenameAndDeleteAskFirst)
{
    scene(g_presetDir, "old.json", "Old Name", 2.0f);
    clickFilter(2);
    ASSERT_EQ(f().cardCount, 1);

    rightClickCard(0);
    ASSERT_TRUE(pop().cardMenuShown);
    ui.click(in(pop().menuRename), body);
    ui.frame(body);
    ASSERT_TRUE(pop().renameShown);
    ui.modifiers(true, false);
    ui.pressKey(SDL_SCANCODE_A, body);
    ui.modifiers(false, false);
    type("New Name");
    ui.click(in(pop().renameOk), body);
    ui.frame(body);
    EXPECT_FALSE(pop().renameShown);
    EXPECT_TRUE(fs::exists(fs::path(g_presetDir) / "New Name.json"));
    EXPECT_FALSE(fs::exists(fs::path(g_presetDir) / "old.json"));
    ASSERT_EQ(g_userPresets.size(), 1u);
    EXPECT_EQ(g_userPresets[0].displayName, "New Name");

    // The menu's Delete asks; Cancel keeps the file.
    rightClickCard(0);
    ui.click(in(pop().menuDelete), body);
    ui.frame(body);
    ASSERT_TRUE(pop().deleteShown);
    EXPECT_TRUE(fs::exists(fs::path(g_presetDir) / "New Name.json"));
    ui.click(in(pop().deleteCancel), body);
    ui.frame(body);
    EXPECT_FALSE(pop().deleteShown);
    EXPECT_TRUE(fs::exists(fs::path(g_presetDir) / "New Name.json"));

    // The delete box asks too, loads nothing, and Delete removes the file.
    ui.click(ImVec2(f().cardMin[0].x + 140 - 12, f().cardMin[0].y + 12), body);
    ui.frame(body);
    ASSERT_TRUE(pop().deleteShown);
    EXPECT_FLOAT_EQ(zoom, 1.0f);
    ui.click(in(pop().deleteYes), body);
    ui.frame(body);
    EXPECT_FALSE(fs::exists(fs::path(g_presetDir) / "New Name.json"));
    EXPECT_STREQ(f().emptyText, "No user presets yet.");
}

TEST_F(LibraryUi, PackMenuPopupsAndCardMembership)
{
    ui.frame(body);
    ui.frame(body);
    // Packs > New Pack..., typed name, Create: the pack is made and shown.
    ui.click(in(f().packsMenu), body);
    ui.frame(body);
    ASSERT_TRUE(pop().packsMenuShown);
    ui.click(in(pop().packsNewPack), body);
    ui.frame(body);
    ASSERT_TRUE(pop().newPackShown);
    type("a/b");
    ui.click(in(pop().newPackCreate), body);
    ui.frame(body);
    EXPECT_TRUE(pop().newPackShown) << "a name with a separator is not taken";
    EXPECT_TRUE(g_presetPacks.empty());
    ui.click(in(pop().newPackCancel), body);
    ui.click(in(f().packsMenu), body);
    ui.frame(body);
    ui.click(in(pop().packsNewPack), body);
    ui.frame(body);
    type("Live");
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    ui.frame(body);
    ASSERT_EQ(g_presetPacks.count("Live"), 1u);
    EXPECT_EQ(g_librarySelectedPack, "Live");
    EXPECT_STREQ(f().header, "0 presets in Live");
    EXPECT_TRUE(fs::exists(packFile()));

    // A factory card's menu adds it to the pack.
    clickFilter(1);
    rightClickCard(4);
    ui.mouseMove(in(pop().menuAddToPack));
    ui.frames(3, body);
    ASSERT_TRUE(pop().packSubmenuShown);
    ui.click(in(pop().menuPack0), body);
    EXPECT_EQ(g_presetPacks["Live"].presets, std::vector<std::string>{"factory:4"});
    ui.frame(body);
    ASSERT_EQ(f().packButtonCount, 1);
    ui.click(in(f().packButtons[0]), body);
    ui.frame(body);
    EXPECT_STREQ(f().header, "1 presets in Live");

    // "+ New Pack..." from a card: the popup names the key and adds it.
    clickFilter(1);
    rightClickCard(6);
    ui.mouseMove(in(pop().menuAddToPack));
    ui.frames(3, body);
    ui.click(in(pop().menuNewPack), body);
    ui.frame(body);
    ASSERT_TRUE(pop().newPackShown);
    type("Live"); // taken: the key goes to the existing pack
    ui.click(in(pop().newPackCreate), body);
    ui.frame(body);
    EXPECT_EQ(g_presetPacks["Live"].presets, (std::vector<std::string>{"factory:4", "factory:6"}));
    EXPECT_TRUE(g_libraryContextKey.empty());

    // Rename through the pack button's menu.
    uiRightClick(ui, in(f().packButtons[0]), body);
    ASSERT_TRUE(pop().packMenuShown);
    ui.click(in(pop().packMenuRename), body);
    ui.frame(body);
    ASSERT_TRUE(pop().renamePackShown);
    ui.modifiers(true, false);
    ui.pressKey(SDL_SCANCODE_A, body);
    ui.modifiers(false, false);
    type("Show");
    ui.click(in(pop().renamePackOk), body);
    ui.frame(body);
    EXPECT_EQ(g_presetPacks.count("Live"), 0u);
    EXPECT_EQ(g_presetPacks["Show"].presets.size(), 2u);
}

TEST_F(LibraryUi, SaveCurrentOpensSaveAsAndTheNewPresetIsListed)
{
    clickFilter(2);
    ASSERT_TRUE(f().saveCurrentShown);
    ui.click(in(f().saveCurrent), body);
    EXPECT_TRUE(g_showSaveAs);
    EXPECT_EQ(std::strncmp(g_presetNameBuf, "Untitled ", 9), 0);
    EXPECT_STREQ(g_presetFilenameBuf, safeFilename(g_presetNameBuf).c_str());
    // Save As writes it and asks for its thumbnail; the browser lists it.
    ASSERT_TRUE(menuSaveAsCommit());
    g_showSaveAs = false;
    const std::string key = std::string("user:") + g_presetFilenameBuf + ".json";
    EXPECT_TRUE(g_thumbCaptureRequested);
    EXPECT_EQ(g_thumbCaptureKey, key);
    ui.frame(body);
    ui.frame(body);
    EXPECT_STREQ(f().header, "1 presets");
}

TEST_F(LibraryUi, GenerateMissingStartsARunAndStopEndsIt)
{
    scene(g_presetDir, "a.json", "A", 2.0f);
    ui.frame(body);
    ui.frame(body);
    ASSERT_TRUE(f().genMissingShown);
    const std::vector<uint8_t> px(THUMB_WIDTH * THUMB_HEIGHT * 4, 9);
    ASSERT_TRUE(saveThumbnailPNG("factory:0", px.data(), THUMB_WIDTH, THUMB_HEIGHT));
    ui.click(in(f().genMissing), body);
    EXPECT_TRUE(g_thumbGenActive);
    EXPECT_EQ(g_thumbGenTotal, 21); // 20 factory presets and one user preset
    EXPECT_EQ(g_thumbGenQueue.front(), "factory:1");
    ui.frame(body);
    ASSERT_TRUE(f().stopShown);
    EXPECT_FALSE(f().genMissingShown);
    ui.click(in(f().stop), body);
    EXPECT_FALSE(g_thumbGenActive);
    EXPECT_TRUE(g_thumbGenQueue.empty());
    EXPECT_EQ(g_thumbGenTotal, 21);
}

TEST_F(LibraryUi, QuicksaveCardsMenuAndClearAll)
{
    scene(g_quicksaveDir, "QS_2.json", "QS two", 2.5f);
    scene(g_quicksaveDir, "QS_1.json", "QS one", 3.5f);
    g_showTimeline = true;
    clickFilter(3);
    ASSERT_EQ(f().cardCount, 2);
    EXPECT_STREQ(f().header, "2 quicksaves");

    // "Save to Library...": the quicksave is loaded and Save As opens with its name.
    rightClickCard(1);
    ASSERT_TRUE(pop().cardMenuShown);
    ui.click(in(pop().menuSaveToLibrary), body);
    EXPECT_FLOAT_EQ(zoom, 3.5f);
    EXPECT_TRUE(g_showSaveAs);
    EXPECT_STREQ(g_presetNameBuf, "QS one");
    EXPECT_STREQ(g_presetFilenameBuf, "QS one");
    g_showSaveAs = false;

    // No "Add to Pack" for quicksaves; "Generate Thumbnail" replaces the queue.
    g_thumbGenQueue = {"factory:1", "factory:2"};
    g_thumbGenIndex = 1;
    rightClickCard(0);
    EXPECT_FALSE(pop().packSubmenuShown);
    ui.click(in(pop().menuGenerate), body);
    EXPECT_EQ(g_thumbGenQueue, std::vector<std::string>{"qs:QS_2.json"});
    EXPECT_EQ(g_thumbGenIndex, 0);
    EXPECT_EQ(g_thumbGenTotal, 1);
    EXPECT_TRUE(g_thumbGenActive);
    g_thumbGenQueue.clear();
    g_thumbGenActive = false;

    // Clear All asks, then deletes every quicksave.
    ui.frame(body);
    ASSERT_TRUE(f().clearQuicksavesShown);
    ui.click(in(f().clearQuicksaves), body);
    ui.frame(body);
    ASSERT_TRUE(pop().clearQsShown);
    ui.click(in(pop().clearQsYes), body);
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(fs::is_empty(g_quicksaveDir));
    EXPECT_STREQ(f().emptyText, "No quicksaves yet.");
    g_showTimeline = false;
}

TEST_F(LibraryUi, ExportDialogProposesASafeFileName)
{
    g_presetPacks["Live: 1"] = PresetPack{"Live: 1", "", {"factory:1"}};
    g_packStoreGeneration++;
    ui.frame(body);
    ASSERT_EQ(f().packButtonCount, 1);
    uiRightClick(ui, in(f().packButtons[0]), body);
    ASSERT_TRUE(pop().packMenuShown);
    ui.click(in(pop().packMenuExport), body);
    ui.frame(body);
    EXPECT_EQ(g_librarySelectedPack, "Live: 1");
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    ASSERT_TRUE(dlg->IsOpened("ExportPackDlg"));
    EXPECT_EQ(dlg->GetCurrentFileName(), "Live 1.json");
    dlg->Close();
}

TEST_F(LibraryUi, RenamePopupOpensOnceAndAClickElsewhereClosesIt)
{
    // Enough user presets that the grid scrolls.
    for (int i = 0; i < 30; i++) {
        char file[32];
        std::snprintf(file, sizeof file, "p%02d.json", i);
        scene(g_presetDir, file, file, 2.0f);
    }
    clickFilter(2);
    ASSERT_GT(f().cardCount, 3);
    const ImVec2 outside(900, 700); // beside the Library window

    rightClickCard(0);
    ui.click(in(pop().menuRename), body);
    ui.frame(body);
    ASSERT_TRUE(pop().renameShown);
    ui.click(outside, body);
    ui.frames(3, body);
    EXPECT_FALSE(pop().renameShown) << "a click elsewhere closes it for good";

    // Open again, scroll its card out of sight, click elsewhere, scroll back:
    // it stays closed.
    rightClickCard(0);
    ui.click(in(pop().menuRename), body);
    ui.frame(body);
    ASSERT_TRUE(pop().renameShown);
    const float firstY = f().cardMin[0].y;
    ui.mouseMove(in(f().cardMin[f().cardCount - 1]));
    ui.wheel(-20);
    ui.frames(2, body);
    ASSERT_NE(f().cardMin[0].y, firstY) << "the grid scrolled";
    ui.click(outside, body);
    ui.frame(body);
    ui.mouseMove(in(f().cardMin[0]));
    ui.wheel(40);
    ui.frames(3, body);
    ASSERT_EQ(f().cardMin[0].y, firstY) << "back at the top";
    EXPECT_FALSE(pop().renameShown) << "it does not come back with its card";

    // It still renames: OK after typing.
    rightClickCard(0);
    ui.click(in(pop().menuRename), body);
    ui.frame(body);
    ASSERT_TRUE(pop().renameShown);
    ui.modifiers(true, false);
    ui.pressKey(SDL_SCANCODE_A, body);
    ui.modifiers(false, false);
    type("Renamed");
    ui.click(in(pop().renameOk), body);
    ui.frames(2, body);
    EXPECT_FALSE(pop().renameShown);
    EXPECT_TRUE(fs::exists(fs::path(g_presetDir) / "Renamed.json"));
}

TEST_F(LibraryUi, ExportWritesThePackTheDialogWasOpenedFor)
{
    g_presetPacks["A"] = PresetPack{"A", "", {"factory:1"}};
    g_presetPacks["B"] = PresetPack{"B", "", {"factory:2"}};
    g_packStoreGeneration++;
    ui.frame(body);
    ASSERT_EQ(f().packButtonCount, 2);
    uiRightClick(ui, in(f().packButtons[0]), body);
    ui.click(in(pop().packMenuExport), body);
    ui.frame(body);
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    ASSERT_TRUE(dlg->IsOpened("ExportPackDlg"));
    ASSERT_TRUE(dlg->SetPath(dir.path().string()));
    // The performer shows another pack while the dialog is open.
    librarySelectPack("B");
    ui.frame(body);
    ImVec2 a, b;
    ASSERT_TRUE(dlg->GetControlRect("OK", &a, &b));
    ui.click(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), body);
    ui.frame(body);
    EXPECT_FALSE(dlg->IsOpened());
    const std::string text = readFile(dir.path() / "A.json");
    EXPECT_NE(text.find("\"name\": \"A\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"key\": \"factory:1\""), std::string::npos) << text;
    EXPECT_EQ(text.find("factory:2"), std::string::npos) << text;
}
