// The Timeline window in a headless UI: the base undo entry and the undo
// buttons, adding blocks from the picker, moving and resizing blocks,
// stretching a morph, scrubbing, zooming and panning, saving, loading and
// deleting through the popups, and presets dropped from the library.
#include "perform/timeline_fixture.h"

#include <filesystem>

#include <SDL.h>

#include "perform/timeline_load.h"
#include "support/ui_harness.h"
#include "ui/timeline_panel.h"

using namespace tltest;
namespace fs = std::filesystem;

namespace {

void body()
{
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    DrawTimelinePanel();
}

class TimelinePanelUi : public TimelineTest {
protected:
    UiHarness ui{1000, 500};

    void SetUp() override
    {
        TimelineTest::SetUp();
        g_showTimeline = true;
        g_tlLastMsg.clear();
        g_tlLastMsgTime = 0.0f;
        ui.frame(body);
    }
    const TimelinePanelFrame& f() const { return tlPanelLastFrame(); }
    // A point in the block lane at time t.
    ImVec2 at(float t) const
    {
        return ImVec2(f().x0 + tlTimeToPixel(t, f().w), (f().blockTop + f().blockBottom) * 0.5f);
    }
    float timeAt(float x) const { return tlPixelToTime(x - f().x0, f().w); }
};

} // namespace

TEST_F(TimelinePanelUi, BaseEntryUndoButtonsAndTheKeyframeButton)
{
    EXPECT_TRUE(f().drawn);
    EXPECT_TRUE(f().hint);
    EXPECT_EQ(g_tlUndoStack.size(), 1u) << "the first frame pushes the base entry";
    EXPECT_FALSE(f().undoEnabled);
    EXPECT_FALSE(f().redoEnabled);

    g_timelinePosition = 6.2f;
    ui.click(f().keyframe, body);
    ui.frame(body);
    ASSERT_EQ(g_timelineBlockCount, 1);
    EXPECT_EQ(g_timelineBlocks[0].startTime, 6.0f);
    EXPECT_TRUE(g_timelineBlocks[0].hasSnapshot);
    EXPECT_TRUE(f().undoEnabled);
    EXPECT_FALSE(f().hint);

    ui.click(f().undo, body);
    ui.frame(body);
    EXPECT_EQ(g_timelineBlockCount, 0);
    EXPECT_FALSE(f().undoEnabled);
    EXPECT_TRUE(f().redoEnabled);
    ui.click(f().redo, body);
    EXPECT_EQ(g_timelineBlockCount, 1);
    EXPECT_TRUE(g_tlTimelineFocused) << "a click inside gives the window the focus";

    // Hidden: nothing drawn, nothing pushed.
    g_showTimeline = false;
    ui.frame(body);
    EXPECT_FALSE(f().drawn);
}

TEST_F(TimelinePanelUi, PresetPickerAddsAFiveSecondBlock)
{
    ui.click(f().addBlock, body);
    ui.frame(body);
    ui.mouseMove(f().pickerFactoryMenu);
    ui.frames(3, body);
    ASSERT_GT(f().pickerFactory0.x, 0.0f) << "the factory submenu is open";
    g_timelinePosition = 12.3f; // the picker adds at the playhead of the frame it was opened in
    ui.click(f().pickerFactory0, body);
    ASSERT_EQ(g_timelineBlockCount, 1);
    EXPECT_EQ(g_timelineBlocks[0].presetKey, "factory:0");
    EXPECT_EQ(g_timelineBlocks[0].startTime, 12.0f);
    EXPECT_EQ(g_timelineBlocks[0].duration, 5.0f);
}

TEST_F(TimelinePanelUi, MoveAndResizeBlocks)
{
    tlAddBlock("factory:1", 2.0f, 4.0f);
    const int id = g_timelineBlocks[0].id;
    g_timelineSelectedBlock = -1;
    ui.frame(body);
    const float pps = f().pps;
    TimelineBlock& b = g_timelineBlocks[0];

    // Move: 3.4 s to the right snaps to 5 s; far left stops at 0.
    size_t entries = g_tlUndoStack.size();
    ui.drag(at(4.0f), ImVec2(at(4.0f).x + 3.4f * pps, at(4.0f).y), 4, body);
    EXPECT_EQ(b.startTime, 5.0f);
    EXPECT_EQ(g_timelineSelectedBlock, id);
    EXPECT_EQ(g_tlUndoStack.size(), entries + 1) << "a drag is one undo entry";
    ui.drag(at(7.0f), ImVec2(at(7.0f).x - 20.0f * pps, at(7.0f).y), 4, body);
    EXPECT_EQ(b.startTime, 0.0f);
    EXPECT_EQ(b.duration, 4.0f);

    // The end edge: 1.6 s longer snaps the end to a whole second; it never
    // gets shorter than 0.5 s.
    ImVec2 end(at(4.0f).x - 3.0f, at(4.0f).y);
    ui.drag(end, ImVec2(end.x + 1.6f * pps, end.y), 4, body);
    EXPECT_EQ(b.startTime, 0.0f);
    EXPECT_EQ(b.duration, 6.0f);
    end = ImVec2(at(6.0f).x - 3.0f, at(6.0f).y);
    ui.drag(end, ImVec2(end.x - 10.0f * pps, end.y), 4, body);
    EXPECT_EQ(b.duration, 0.5f);

    // The start edge keeps the end in place and stops 0.5 s before it.
    b.startTime = 2.0f;
    b.duration = 4.0f;
    ui.frame(body);
    ImVec2 start(at(2.0f).x + 3.0f, at(2.0f).y);
    ui.drag(start, ImVec2(start.x + 10.0f * pps, start.y), 4, body);
    EXPECT_FLOAT_EQ(b.startTime, 5.5f);
    EXPECT_FLOAT_EQ(b.startTime + b.duration, 6.0f);
}

TEST_F(TimelinePanelUi, MorphHandleStretchesTheZoneAndLeavesTheBlock)
{
    tlAddBlock("factory:1", 0.0f, 4.0f);
    tlAddBlock("factory:2", 4.0f, 4.0f); // morphs in over 2 s, handles at 3 s and 5 s
    ui.frame(body);
    const float pps = f().pps;
    const ImVec2 handle = at(5.0f); // lies over the second block
    ui.drag(handle, ImVec2(handle.x + 50.0f, handle.y), 5, body);
    const TimelineBlock& next = g_timelineBlocks[1];
    EXPECT_NEAR(next.morphDuration, 2.0f + 100.0f / pps, 1e-3f);
    EXPECT_EQ(next.startTime, 4.0f) << "the block under the handle stays";
    EXPECT_EQ(g_tlMorphDragBlockId, -1);

    // Clamped to 0.1 .. 30 s; the left handle moves the other way.
    const ImVec2 left = at(4.0f - next.morphDuration * 0.5f);
    ui.drag(left, ImVec2(left.x + 40.0f * pps, left.y), 4, body);
    EXPECT_FLOAT_EQ(next.morphDuration, 0.1f);
    g_timelineBlocks[1].morphDuration = 2.0f;
    ui.frame(body);
    ui.drag(at(5.0f), ImVec2(at(5.0f).x + 400.0f * pps, at(5.0f).y), 4, body);
    EXPECT_FLOAT_EQ(next.morphDuration, 30.0f);

    // A double click on a block loads its scene as one scene undo entry.
    g_undoStack.clear();
    ui.click(at(1.0f), body);
    ui.click(at(1.0f), body);
    MorphSnapshot preset;
    ASSERT_TRUE(factoryPresetToSnapshot(1, preset));
    EXPECT_EQ(layers[0].type, preset.layers[0].type);
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(TimelinePanelUi, ScrubZoomAndPan)
{
    g_timelineSelectedBlock = 3;
    ui.click(at(10.0f), body);
    EXPECT_NEAR(g_timelinePosition, 10.0f, 1.0f / f().pps + 1e-4f);
    EXPECT_EQ(g_timelineSelectedBlock, -1);
    EXPECT_FALSE(g_tlScrubbing);
    ui.drag(at(10.0f), at(20.0f), 5, body);
    EXPECT_NEAR(g_timelinePosition, 20.0f, 1.0f / f().pps + 1e-4f);

    // The wheel zooms about the mouse: the time under it stays.
    ui.mouseMove(at(20.0f));
    ui.frame(body);
    const float under = timeAt(ui.io().MousePos.x); // the UI keeps whole-pixel mouse positions
    ui.wheel(1.0f);
    ui.frame(body);
    EXPECT_FLOAT_EQ(g_timelineZoom, 1.15f);
    EXPECT_NEAR(timeAt(ui.io().MousePos.x), under, 1e-3f);
    ui.wheel(-1.0f);
    ui.frame(body);
    EXPECT_NEAR(g_timelineZoom, 1.15f * 0.87f < 1.0f ? 1.0f : 1.15f * 0.87f, 1e-5f);

    g_timelineZoom = 3.0f;
    g_timelineScrollX = 100.0f;
    ui.frame(body);
    // Shift turns the wheel into a pan; the scroll stays inside the zoomed track.
    ui.modifiers(false, true);
    ui.wheel(-1.0f);
    ui.frame(body);
    ui.modifiers(false, false);
    EXPECT_FLOAT_EQ(g_timelineScrollX, 160.0f);
    // A middle-button drag pans.
    ImVec2 p(f().x0 + 300.0f, at(0.0f).y);
    ui.mouseMove(p);
    ui.mouseDown(2);
    ui.frame(body);
    ui.mouseMove(p.x - 40.0f, p.y);
    ui.frame(body);
    ui.mouseUp(2);
    ui.frame(body);
    EXPECT_FLOAT_EQ(g_timelineScrollX, 200.0f);
    EXPECT_FALSE(g_tlPanning);
    g_timelineScrollX = 1e6f;
    ui.frame(body);
    EXPECT_FLOAT_EQ(g_timelineScrollX, f().w * 3.0f - f().w);

    // While playing zoomed in, the view jumps to centre a playhead past 85 %.
    g_timelineScrollX = 0.0f;
    g_timelinePosition = tlPixelToTime(0.9f * f().w, f().w);
    g_timelinePlaying = true;
    ui.frame(body);
    EXPECT_NEAR(tlTimeToPixel(g_timelinePosition, f().w), 0.5f * f().w, 1.0f);
}

TEST_F(TimelinePanelUi, SaveLoadDeleteAndClearThroughThePopups)
{
    tlAddBlock("factory:4", 0.0f, 5.0f);
    std::snprintf(g_tlNameBuf, sizeof g_tlNameBuf, "%s", "My Set #2!");
    ui.click(f().save, body);
    ui.frame(body);
    ui.click(f().popupSave, body);
    const fs::path file = fs::path(g_timelineDir) / "My Set 2.json";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(g_tlLastMsg, "Saved: My Set 2");

    tlClear();
    g_tlNameBuf[0] = 0;
    ui.click(f().load, body);
    ui.frame(body);
    ui.click(f().loadRow0, body);
    tlLoadWaitAll(); // read on its own thread; the next frame puts it in place
    ui.frame(body);
    ASSERT_EQ(g_timelineBlockCount, 1);
    EXPECT_EQ(g_timelineBlocks[0].presetKey, "factory:4");
    EXPECT_STREQ(g_tlNameBuf, "My Set #2!");
    EXPECT_EQ(g_tlLastMsg, "Loaded: My Set #2!");

    // Deleting asks first; the file goes only once confirmed.
    ui.click(f().load, body);
    ui.frame(body);
    ui.click(f().loadDelete0, body);
    ui.frame(body);
    EXPECT_TRUE(fs::exists(file));
    ui.click(f().deleteConfirm, body);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(g_tlLastMsg, "Deleted timeline file");
    EXPECT_TRUE(g_tlFiles.empty());
    ui.click(ImVec2(400.0f, 8.0f), body); // the load popup stays open until a click outside it

    // A save that cannot be written says so.
    fs::create_directories(g_timelineDir + "/My Set 2.json.tmp");
    ui.click(f().save, body);
    ui.frame(body);
    ui.click(f().popupSave, body);
    EXPECT_EQ(g_tlLastMsg, "Save failed!");

    ui.click(f().clear, body);
    ui.frame(body);
    ui.click(f().clearYes, body);
    EXPECT_EQ(g_timelineBlockCount, 0);
    EXPECT_EQ(g_tlLastMsg, "Timeline cleared");
}

TEST_F(TimelinePanelUi, EnterInTheSavePopupsNameFieldSaves)
{
    // The name field takes the focus as the popup opens: a name typed at
    // once and Enter save as the Save button does, and close the popup.
    tlAddBlock("factory:4", 0.0f, 5.0f);
    g_tlNameBuf[0] = 0;
    ui.click(f().save, body);
    ui.frames(2, body);
    ui.typeText("Keyed Set");
    ui.frame(body);
    ASSERT_STREQ(g_tlNameBuf, "Keyed Set");
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    ui.frame(body);
    EXPECT_TRUE(fs::exists(fs::path(g_timelineDir) / "Keyed Set.json"));
    EXPECT_EQ(g_tlLastMsg, "Saved: Keyed Set");
    ui.frame(body);
    EXPECT_EQ(f().popupSave.x, 0.0f) << "the popup closed";
}

TEST_F(TimelinePanelUi, PresetsDroppedFromTheLibrary)
{
    // A stand-in for a library card: its payload is the key without a
    // terminating zero.
    std::string payload = "factory:5";
    ImVec2 source;
    auto withSource = [&] {
        body();
        ImGui::SetNextWindowPos(ImVec2(850, 300));
        ImGui::Begin("Source", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::Button("card");
        source = UiHarness::lastItemCenter();
        if (ImGui::BeginDragDropSource()) {
            ImGui::SetDragDropPayload("PRESET_KEY", payload.data(), payload.size());
            ImGui::EndDragDropSource();
        }
        ImGui::End();
    };
    ui.frame(withSource);
    const float y = (f().blockTop + f().blockBottom) * 0.5f;
    ui.drag(source, ImVec2(at(12.3f).x, y), 6, withSource);
    ASSERT_EQ(g_timelineBlockCount, 1);
    EXPECT_EQ(g_timelineBlocks[0].presetKey, "factory:5");
    EXPECT_EQ(g_timelineBlocks[0].startTime, 12.0f);
    EXPECT_EQ(g_timelineBlocks[0].duration, 5.0f);

    // Keys that could leave their folder, and bytes after a zero, are refused.
    for (std::string bad : {std::string("user:../../x.json"), std::string("factory:1\0tail", 14)}) {
        payload = bad;
        ui.drag(source, ImVec2(at(20.0f).x, y), 6, withSource);
        EXPECT_EQ(g_timelineBlockCount, 1);
    }
}
