// Timeline model and editing: the snap grid, growth, duplicate, copy and
// paste, delete, clear, the undo script with its base entry, the 50-entry
// limit, shared scenes in undo entries, and ids near the limit.
#include "perform/timeline_fixture.h"

#include <cstring>
#include <set>

#include "core/toast.h"

using namespace tltest;

namespace {

// What the panel does the first time it is drawn: the base entry.
void pushBase()
{
    if (g_tlUndoStack.empty())
        g_tlUndoStack.push_back(tlTakeSnapshot());
}

std::vector<std::string> keys()
{
    std::vector<std::string> out;
    for (const TimelineBlock& b : g_timelineBlocks)
        out.push_back(b.presetKey);
    return out;
}

} // namespace

TEST_F(TimelineTest, SnapGrid)
{
    struct Case {
        bool snap;
        float interval;
        bool tempo;
        float bpm;
        float t, expected;
    } const CASES[] = {
        {true, 1.0f, false, 120.0f, 12.3f, 12.0f},
        {true, 1.0f, false, 120.0f, 0.5f, 1.0f}, // halves away from zero
        {true, 1.0f, false, 120.0f, -0.5f, -1.0f},
        {true, 1.0f, false, 120.0f, 0.4f, 0.0f},  // never below zero from above it
        {true, 1.0f, true, 120.0f, 0.26f, 0.5f},  // one beat at 120 BPM
        {true, 1.0f, true, 20.0f, 0.26f, 0.0f},   // 20 BPM: the interval instead
        {true, 0.0f, true, 120.0f, 0.26f, 0.26f}, // interval 0: no snapping at all
        {true, -1.0f, false, 120.0f, 3.3f, 3.3f},
        {false, 1.0f, true, 120.0f, 0.26f, 0.26f},
        {true, 0.25f, false, 120.0f, 12.3f, 12.25f},
    };
    for (const Case& c : CASES) {
        g_timelineSnapToGrid = c.snap;
        g_timelineSnapInterval = c.interval;
        g_bpmEnabled = c.tempo;
        g_bpm = c.bpm;
        EXPECT_FLOAT_EQ(tlSnapTime(c.t), c.expected)
            << "t " << c.t << " interval " << c.interval << " bpm " << c.bpm << (c.tempo ? " on" : " off");
    }
}

TEST_F(TimelineTest, TimeAndPixels)
{
    g_timelineDuration = 60.0f;
    g_timelineZoom = 2.0f;
    g_timelineScrollX = 100.0f;
    EXPECT_FLOAT_EQ(tlTimeToPixel(30.0f, 600.0f), 500.0f);
    EXPECT_FLOAT_EQ(tlPixelToTime(500.0f, 600.0f), 30.0f);
    g_timelineDuration = 0.0f;
    EXPECT_EQ(tlTimeToPixel(30.0f, 600.0f), 0.0f);
    g_timelineDuration = 60.0f;
    EXPECT_EQ(tlPixelToTime(30.0f, 0.0f), 0.0f);
    g_timelineZoom = 0.0f;
    EXPECT_EQ(tlPixelToTime(30.0f, 600.0f), 0.0f);
}

TEST_F(TimelineTest, AddingGrowsTheTimelineNearItsEnd)
{
    tlAddBlock("factory:1", 23.0f, 5.0f); // ends at 28 = 30 - 2
    EXPECT_EQ(g_timelineDuration, 30.0f);
    tlAddBlock("factory:2", 29.0f, 5.0f);
    EXPECT_EQ(g_timelineDuration, 39.0f);
    ASSERT_EQ(g_timelineBlockCount, 2);
    const TimelineBlock& b = g_timelineBlocks[1];
    EXPECT_EQ(b.id, 2);
    EXPECT_EQ(g_timelineSelectedBlock, 2);
    EXPECT_EQ(g_timelineNextId, 3);
    EXPECT_EQ(b.morphIn, g_tlDefaultMorphEnabled);
    EXPECT_EQ(b.morphDuration, g_tlDefaultMorphDuration);
    EXPECT_FALSE(b.hasSnapshot);

    // A snapshot block holds the live scene under its own id's key.
    g_timelinePosition = 3.2f;
    layers[0].amp = 0.77f;
    tlAddCurrentSnapshot();
    const TimelineBlock& s = g_timelineBlocks.back();
    EXPECT_EQ(s.presetKey, "snapshot:3");
    EXPECT_EQ(s.startTime, 3.0f);
    EXPECT_EQ(s.duration, 5.0f);
    ASSERT_TRUE(s.hasSnapshot && s.snapshot);
    EXPECT_EQ(s.snapshot->layers[0].amp, 0.77f);
}

TEST_F(TimelineTest, DuplicateCopyPasteAndDelete)
{
    tlAddBlock("user:a.json", 4.0f, 3.0f);
    const int src = g_timelineSelectedBlock;
    tlDuplicateSelected();
    ASSERT_EQ(g_timelineBlockCount, 2);
    const TimelineBlock& dup = g_timelineBlocks[1];
    EXPECT_EQ(dup.startTime, 7.0f);
    EXPECT_EQ(dup.duration, 3.0f);
    EXPECT_EQ(dup.presetKey, "user:a.json");
    EXPECT_EQ(g_timelineSelectedBlock, dup.id);
    EXPECT_NE(dup.id, src);

    // Copy, delete the source, paste at the playhead: a fresh id.
    g_timelineSelectedBlock = src;
    tlCopySelected();
    EXPECT_TRUE(g_tlClipboardValid);
    tlDeleteSelected();
    EXPECT_EQ(g_timelineSelectedBlock, -1);
    EXPECT_EQ(tlFindBlock(src), nullptr);
    g_timelinePosition = 10.4f;
    tlPaste();
    const TimelineBlock& pasted = g_timelineBlocks.back();
    EXPECT_EQ(pasted.presetKey, "user:a.json");
    EXPECT_EQ(pasted.startTime, 10.0f);
    EXPECT_EQ(pasted.id, 3);

    // Deleting a selection that names no block still pushes an entry.
    size_t entries = g_tlUndoStack.size();
    g_timelineSelectedBlock = 99;
    tlDeleteSelected();
    EXPECT_EQ(g_timelineBlockCount, 2);
    EXPECT_EQ(g_tlUndoStack.size(), entries + 1);

    // Nothing selected or nothing copied: nothing happens, nothing pushed.
    entries = g_tlUndoStack.size();
    tlDeleteSelected();
    tlDuplicateSelected();
    g_tlClipboardValid = false;
    tlPaste();
    EXPECT_EQ(g_tlUndoStack.size(), entries);
    EXPECT_EQ(g_timelineBlockCount, 2);

    // Clear: no entry, the next id starts again at 1.
    tlClear();
    EXPECT_EQ(g_timelineBlockCount, 0);
    EXPECT_EQ(g_timelineDuration, 30.0f);
    EXPECT_EQ(g_tlUndoStack.size(), entries);
    tlAddBlock("factory:0", 0.0f, 5.0f);
    EXPECT_EQ(g_timelineBlocks[0].id, 1);
}

TEST_F(TimelineTest, UndoScriptWithItsBaseEntry)
{
    pushBase();
    EXPECT_EQ(g_tlUndoStack.size(), 1u);
    tlUndo(); // the base is never undone
    EXPECT_EQ(g_tlUndoStack.size(), 1u);

    tlAddBlock("factory:1", 0.0f, 5.0f); // A
    tlAddBlock("factory:2", 5.0f, 5.0f); // B
    tlUndo();
    EXPECT_EQ(keys(), std::vector<std::string>{"factory:1"});
    EXPECT_EQ(g_timelineSelectedBlock, -1);
    tlUndo();
    EXPECT_TRUE(keys().empty());
    EXPECT_EQ(g_timelineNextId, 1);
    tlUndo();
    EXPECT_TRUE(keys().empty());
    tlRedo();
    EXPECT_EQ(keys(), std::vector<std::string>{"factory:1"});
    tlRedo();
    EXPECT_EQ(keys(), (std::vector<std::string>{"factory:1", "factory:2"}));
    EXPECT_EQ(g_timelineNextId, 3);
    tlRedo(); // nothing left
    EXPECT_EQ(g_timelineBlockCount, 2);

    // A new edit after an undo empties the redo stack.
    tlUndo();
    EXPECT_FALSE(g_tlRedoStack.empty());
    tlAddBlock("factory:3", 9.0f, 5.0f);
    EXPECT_TRUE(g_tlRedoStack.empty());

    // Restoring leaves the playhead and the clipboard alone.
    g_timelinePosition = 4.0f;
    g_tlClipboardValid = true;
    tlUndo();
    EXPECT_EQ(g_timelinePosition, 4.0f);
    EXPECT_TRUE(g_tlClipboardValid);
}

TEST_F(TimelineTest, FiftyOnePushesDropTheOldest)
{
    pushBase();
    for (int i = 0; i < 51; i++)
        tlAddBlock("factory:" + std::to_string(i % 21), (float)i, 1.0f);
    EXPECT_EQ(g_tlUndoStack.size(), 50u);
    int undone = 0;
    for (int i = 0; i < 60; i++) {
        size_t before = g_tlUndoStack.size();
        tlUndo();
        if (g_tlUndoStack.size() < before)
            undone++;
    }
    EXPECT_EQ(undone, 49);
    // The live timeline is the state before the third push (two blocks); the
    // base left is the state before the second one (one block).
    EXPECT_EQ(g_timelineBlockCount, 2);
    ASSERT_EQ(g_tlUndoStack.size(), 1u);
    EXPECT_EQ(g_tlUndoStack.front().blocks.size(), 1u);
}

TEST_F(TimelineTest, UndoEntriesShareUnchangedScenes)
{
    pushBase();
    for (int i = 0; i < 40; i++) {
        g_timelinePosition = (float)i * 5.0f;
        tlAddCurrentSnapshot();
    }
    // 50 edits that move blocks: every entry refers to the same 40 scenes.
    for (int k = 0; k < 50; k++) {
        tlPushUndoImmediate();
        g_timelineBlocks[(size_t)k % 40].startTime += 0.5f;
    }
    std::set<const MorphSnapshot*> scenes;
    for (const TimelineSnapshot& e : g_tlUndoStack)
        for (const TimelineBlock& b : e.blocks)
            scenes.insert(b.snapshot.get());
    EXPECT_EQ(scenes.size(), 40u);
    // An undo brings back the scene objects themselves, not copies.
    const MorphSnapshot* first = g_timelineBlocks[0].snapshot.get();
    tlUndo();
    EXPECT_EQ(g_timelineBlocks[0].snapshot.get(), first);
}

TEST_F(TimelineTest, IdsNeverPassTheLimit)
{
    tlAddBlock("factory:1", 0.0f, 5.0f);
    tlAddBlock("factory:2", 5.0f, 5.0f);
    g_timelineBlocks[0].id = TL_MAX_BLOCK_ID - 2;
    g_timelineBlocks[1].id = TL_MAX_BLOCK_ID - 1;
    g_timelineNextId = TL_MAX_BLOCK_ID;
    g_timelineSelectedBlock = TL_MAX_BLOCK_ID - 1;
    tlAddBlock("factory:3", 10.0f, 5.0f);
    std::set<int> ids;
    for (const TimelineBlock& b : g_timelineBlocks) {
        EXPECT_GT(b.id, 0);
        EXPECT_LT(b.id, TL_MAX_BLOCK_ID);
        ids.insert(b.id);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(g_timelineSelectedBlock, g_timelineBlocks.back().id); // the new block
    EXPECT_GT(g_timelineNextId, *ids.rbegin());
}

TEST_F(TimelineTest, AddingStopsAtTheCapacity)
{
    static int s_fullToasts;
    s_fullToasts = 0;
    ToastSetPostedHook(
        [](const char* text, NotifyType) { s_fullToasts += std::strstr(text, "Timeline full") != nullptr; });
    auto scene = std::make_shared<MorphSnapshot>(performtest::liveSnapshot());
    for (int i = 0; i < TL_MAX_SCENES; i++) {
        TimelineBlock& b = block("", (float)i, 1.0f);
        b.presetKey = "snapshot:" + std::to_string(b.id);
        b.snapshot = scene;
        b.hasSnapshot = true;
    }
    g_timelineSelectedBlock = g_timelineBlocks[0].id;
    tlCopySelected();

    struct Case {
        const char* what;
        void (*op)();
        bool adds;
    };
    auto run = [](const Case& c) {
        const size_t blocks = g_timelineBlocks.size(), undo = g_tlUndoStack.size();
        c.op();
        EXPECT_EQ(g_timelineBlocks.size(), blocks + (c.adds ? 1 : 0)) << c.what;
        if (!c.adds) {
            EXPECT_EQ(g_tlUndoStack.size(), undo) << c.what << ": no undo entry for nothing";
        }
    };
    // Every block that may carry its own scene does.
    const Case FULL_OF_SCENES[] = {
        {"K", [] { tlAddCurrentSnapshot(); }, false},
        {"duplicate a scene block", [] { tlDuplicateSelected(); }, false},
        {"paste a scene block", [] { tlPaste(); }, false},
        {"a key too long", [] { tlAddBlock(std::string(TL_KEY_MAX_BYTES + 1, 'k'), 0.0f, 1.0f); }, false},
        {"a preset block", [] { tlAddBlock("factory:1", 0.0f, 1.0f); }, true},
        {"duplicate a preset block", [] { tlDuplicateSelected(); }, true},
    };
    for (const Case& c : FULL_OF_SCENES)
        run(c);
    EXPECT_EQ(s_fullToasts, 3);

    // Every block the timeline holds.
    while (g_timelineBlocks.size() < (size_t)TL_MAX_BLOCKS)
        block("factory:2", 0.0f, 1.0f);
    const Case FULL[] = {
        {"a preset block", [] { tlAddBlock("factory:1", 0.0f, 1.0f); }, false},
        {"duplicate a preset block", [] { tlDuplicateSelected(); }, false},
    };
    for (const Case& c : FULL)
        run(c);
    ToastSetPostedHook(nullptr);
}

TEST_F(TimelineTest, KeysFromOutsideAreChecked)
{
    struct Case {
        const char* key;
        bool safe;
    } const CASES[] = {
        {"factory:3", true},
        {"user:set one.json", true},
        {"qs:QS_2024-01-01_120000.json", true},
        {"snapshot:7", true},
        {"user:../../x.json", false},
        {"user:a/b.json", false},
        {"qs:a\\b.json", false},
        {"snapshot:\x01", false},
        {"user:", false},
        {"", false},
        {"factory:..", false},
    };
    for (const Case& c : CASES)
        EXPECT_EQ(tlKeyIsSafe(c.key), c.safe) << c.key;
    EXPECT_TRUE(tlKeyIsSafe("factory:" + std::string(TL_KEY_MAX_BYTES - 8, '1')));
    EXPECT_FALSE(tlKeyIsSafe("factory:" + std::string(TL_KEY_MAX_BYTES - 7, '1')));
}

TEST_F(TimelineTest, BlockNames)
{
    struct Case {
        const char* key;
        std::string name;
    } const CASES[] = {
        {"factory:0", FACTORY_PRESETS[0].name}, {"factory:20", FACTORY_PRESETS[20].name}, {"factory:21", "Factory ?"},
        {"factory:x", FACTORY_PRESETS[0].name}, {"user:Deep Blue.json", "Deep Blue"},     {"user:plain", "plain"},
        {"snapshot:4", "snapshot:4"},           {"qs:QS_1.json", "qs:QS_1.json"},
    };
    for (const Case& c : CASES) {
        TimelineBlock b;
        b.presetKey = c.key;
        EXPECT_EQ(tlBlockName(b), c.name) << c.key;
    }
}
