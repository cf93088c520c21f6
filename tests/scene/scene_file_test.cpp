// Whole scene files: the writer's layout, round trips, the full load and the
// load as a morph target, malformed and hostile input, failed writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/media_budget.h"
#include "core/toast.h"
#include "engines/code_layer.h"
#include "engines/images.h"
#include "input/video_fixtures.h"
#include "render/sim_passes.h"
#include "state/ubo.h"
#include "scene/scene_post.h"
#include "scene_fixture.h"
#include "state/layer_fields.h"
#include "state/pattern_types.h"
#include "support/log_capture.h"

using namespace scenetest;
namespace fs = std::filesystem;

namespace {

// A text shorter than n comes back whole, so a truncated save shows up as a failed comparison.
// Without that case s.size() - n would wrap round and substr would throw.
std::string tail(const std::string& s, size_t n) { return s.size() < n ? s : s.substr(s.size() - n); }

// Empties the slot list first, so the new slot is g_controlSlots[0] and nothing from an earlier
// step is left. A test that wants a second slot has to call addControlSlot after this, not before.
void addSlot(const char* path, float* target, float lo, float hi)
{
    g_controlSlots.clear();
    addControlSlot(path, "Slot", 0, target, lo, hi, false);
}

} // namespace

// ---- writer ------------------------------------------------------------------

TEST_F(SceneTest, WriterLayoutOfAnEmptyScene)
{
    layerCount = 0;
    centerX = 0.1;
    // One third has no finite decimal form, so the expected text below pins the number of digits
    // written: 15 of them. 0.1 shows that shorter values are not padded to that length.
    centerY = 1.0 / 3.0;
    std::string t = saveToText(file("a.json"), "n", "");
    // The expected head stops in the middle of the first key inside "post", which proves that
    // nothing comes between the opening brace and the first member. The keys of "post" themselves
    // are checked further down.
    std::string head = "\n{\n  \"version\": 1,\n  \"name\": \"n\",\n  \"comment\": \"\",\n  \"centerX\": 0.1,\n"
                       "  \"centerY\": 0.333333333333333,\n  \"zoom\": 1,\n  \"gain\": 1,\n  \"layerCount\": 0,\n"
                       "  \"post\": {\n    \"b";
    EXPECT_EQ(t.substr(0, head.size()), head);
    // Empty arrays, and "locked" absent without locked parameters.
    std::string end = "\n    \"rdVisMode\": 0\n  },\n  \"layers\": [\n  ],\n  \"controls\": [\n  ],\n"
                      "  \"macros\": {\n    \"A\": 0,\n    \"B\": 0,\n    \"C\": 0,\n    \"D\": 0\n  },\n"
                      "  \"bpm\": {\n    \"enabled\": false,\n    \"value\": 120\n  },\n  \"morphDuration\": 2\n}\n";
    EXPECT_EQ(tail(t, end.size()), end);

    // The head and tail comparisons skip the middle of the text, so the file is parsed again and
    // the order of its keys is compared as a whole.
    JsonNode root = jsonParseText(t.c_str());
    std::vector<std::string> want = {"version",    "name", "comment", "centerX",  "centerY", "zoom", "gain",
                                     "layerCount", "post", "layers",  "controls", "macros",  "bpm",  "morphDuration"};
    EXPECT_EQ(keysOf(root), want);
    std::vector<std::string> postKeys = keysOf(*root.get("post"));
    // An ASSERT, because the lines below index up to 74 and would read past the end of a shorter
    // list.
    ASSERT_EQ(postKeys.size(), 82u);
    // These spot checks name keys by position without using SCENE_POST_KEYS. The loop after them
    // only proves that writer and table agree; a key moved in both would pass there and is caught
    // here if it shifts one of these positions.
    EXPECT_EQ(postKeys[22], "feedbackLayer");
    EXPECT_EQ(postKeys[23], "fbTap2Zoom");
    EXPECT_EQ(postKeys[35], "alphaMode");
    EXPECT_EQ(postKeys[48], "fluidVorticity");
    EXPECT_EQ(postKeys[61], "zoneTintMode");
    EXPECT_EQ(postKeys[74], "rdEnabled");
    for (size_t i = 0; i < postKeys.size(); i++)
        EXPECT_EQ(postKeys[i], SCENE_POST_KEYS[i].key);
}

TEST_F(SceneTest, WriterNamesSlotsLocksAndLayerCount)
{
    // More than the 16 layers there are. The number is written as it stands, while the "layers"
    // array stops at 16 entries, as checked below.
    layerCount = 20;
    // The two limits are floats that test the number format: 0.01f has to come out as 0.01, not as
    // the longer digits of its nearest float, and 1e15f as 1e+15.
    addSlot("0:freq", &layers[0].freq, 0.01f, 1e15f);
    addControlSlot("-1:hueShift", "Hue", -1, &post.hueShift, 0.0f, 1.0f, false);
    // Given out of order on purpose. The locks are kept in a sorted set and the file lists them in
    // that order: '-' sorts before '0', so "-1:Hue" comes first, then "0:Amp", then "0:Freq".
    g_lockedParams = {"0:Freq", "-1:Hue", "0:Amp"};
    std::string t = saveToText(file("a.json"), "a\"b\\c\nd\te", "c");
    // The quote, backslash, newline and tab in the name each have to come out as a two-character
    // escape, or the file could not be parsed again.
    EXPECT_NE(t.find("\n  \"name\": \"a\\\"b\\\\c\\nd\\te\",\n"), std::string::npos);
    EXPECT_NE(t.find("\n  \"layerCount\": 20,\n"), std::string::npos);
    EXPECT_NE(
        t.find(
            "\n      \"isGlobal\": true,\n      \"target\": \"0:freq\",\n      \"hardMin\": 0.01,\n"
            "      \"hardMax\": 1e+15,\n      \"logScale\": false\n    },\n    {\n      \"paramId\": \"-1:hueShift\","),
        std::string::npos);
    std::string locked =
        "  \"morphDuration\": 2,\n  \"locked\": [\n    {\n      \"param\": \"-1:Hue\"\n    },\n"
        "    {\n      \"param\": \"0:Amp\"\n    },\n    {\n      \"param\": \"0:Freq\"\n    }\n  ]\n}\n";
    EXPECT_EQ(tail(t, locked.size()), locked);
    JsonNode root = jsonParseText(t.c_str());
    EXPECT_EQ(root.get("layers")->items().size(), 16u);
    const JsonNode& slot = root.get("controls")->items()[0];
    // Key order is part of the layout, so the names are compared as a sequence and not as a set.
    std::vector<std::string> slotKeys = {"paramId", "displayName", "layerIndex", "sourceType",    "easing",
                                         "speed",   "sweepLow",    "sweepHigh",  "spinDirection", "phaseOffset",
                                         "paused",  "bpmSync",     "beatDiv",    "isGlobal",      "target",
                                         "hardMin", "hardMax",     "logScale"};
    EXPECT_EQ(keysOf(slot), slotKeys);
}

// JSON has no notation for NaN or infinity, so one such number would make the whole file
// unreadable. The test puts them in every section that holds plain numbers: the view, the post
// settings, the macros, the tempo, the morph time and a layer.
TEST_F(SceneTest, WriterNeverPrintsNonFiniteNumbers)
{
    centerX = NAN;
    zoom = INFINITY;
    post.glow = NAN;
    post.brightness = -INFINITY;
    rdMotility = NAN;
    g_macroValues[1] = INFINITY;
    g_bpm = NAN;
    g_morphDuration = -INFINITY;
    layers[0].amp = NAN;
    std::string t = saveToText(file("a.json"));
    // The search covers the whole text, key names included. A new key containing "inf" or "nan"
    // would therefore fail here even though the numbers are right.
    EXPECT_EQ(t.find("inf"), std::string::npos);
    EXPECT_EQ(t.find("nan"), std::string::npos);
    // Each written as the value the reader restores as its default.
    JsonNode root = jsonParseText(t.c_str());
    EXPECT_EQ(root.get("centerX")->number, 0.0);
    // The fallback passed to f() differs from the expected value in this and the following checks,
    // so a key that is absent from the file fails as well. For "glow" the expected value is 0,
    // hence the 9.
    EXPECT_EQ(root.f("zoom", 0), 1.0f);
    EXPECT_EQ(root.get("post")->f("brightness", 0), 1.0f);
    EXPECT_EQ(root.get("post")->f("glow", 9), 0.0f);
    EXPECT_EQ(root.get("post")->f("rdMotility", 0), 0.3f);
    EXPECT_EQ(root.get("bpm")->f("value", 0), 120.0f);
    EXPECT_EQ(root.f("morphDuration", 0), 2.0f);
    EXPECT_EQ(root.get("layers")->at(0).f("amp", 0), 0.5f);
}

// ---- round trips ---------------------------------------------------------------

TEST_F(SceneTest, RoundTripOfTheDefaultSceneGivesIdenticalBytes)
{
    // Comparing the text of two saves covers every member the writer puts out, without listing
    // them here. What it can't show is a member the writer leaves out.
    std::string first = saveToText(file("a.json"));
    ASSERT_TRUE(loadStateFromJson(file("a.json").string().c_str()));
    EXPECT_EQ(saveToText(file("b.json")), first);
}

TEST_F(SceneTest, RoundTripOfEveryLayerTypeGivesIdenticalBytes)
{
    // Takes the pattern types in groups of at most MAX_LAYERS, one type to a layer, until each has
    // been through a save and a load. The last group may be smaller, hence the min below.
    for (int start = 0; start < PATTERN_TYPE_COUNT; start += MAX_LAYERS) {
        SCOPED_TRACE(start);
        resetScene();
        int n = std::min(MAX_LAYERS, PATTERN_TYPE_COUNT - start);
        for (int i = 0; i < n; i++) {
            layers[i].type = PATTERN_TYPES[start + i].id;
            applyTypeDefaults(i);
            // Disables layers 1, 4, 7 and so on, so that both values of the flag are written in
            // the same file.
            layers[i].enabled = i % 3 != 1;
            layers[i].blendMode = i % BLEND_MODE_COUNT;
            // Tenths have no exact binary form. The text has to hold enough digits for the reader
            // to get a float that prints the same again.
            layers[i].freq = 0.1f * (float)(i + 1);
            layers[i].sierpTess = 2.5f;
            layers[i].gyIso = 1;
            layers[i].paletteDither = true;
        }
        layerCount = n;
        for (int i = 0; i < n; i++)
            syncLayerToUBO(i); // the uniform-block sync applies the per-type corrections
        // None of these files exists. The loader has to keep such paths, or the second save would
        // lose them and differ from the first.
        std::snprintf(layers[0].imagePath, sizeof layers[0].imagePath, "missing/image.png");
        std::snprintf(layers[1].skinPath, sizeof layers[1].skinPath, "missing/skin.png");
        std::snprintf(layers[2].oscFilePath, sizeof layers[2].oscFilePath, "missing/a.wav");
        std::snprintf(layers[3].textContent, sizeof layers[3].textContent, "say \"hi\"\\\n");
        // Both coordinates fit in the 15 digits the writer prints, so reading them back and
        // writing them again gives the same text. A value with more digits would already be
        // rounded in the first file.
        centerX = -0.743643887037151;
        centerY = 0.131825904205330;
        zoom = 1234.5f;
        gain = 1.2f;
        post.glow = 0.25f;
        post.feedbackLayer = 2;
        post.fluidJacobi = 40;
        rdEnabled = true;
        rdVisMode = 2;
        addSlot("0:freq", &layers[0].freq, 0.01f, 1e15f);
        addControlSlot("-3:macroB", "Macro B", -3, &g_macroValues[1], 0.0f, 1.0f, false);
        // Index 0 is the "0:freq" slot, since addSlot emptied the list before adding it. The macro
        // slot behind it keeps its defaults.
        g_controlSlots[0].sourceType = 3;
        g_controlSlots[0].bpmSync = true;
        g_macroValues[2] = 0.75f;
        g_bpmEnabled = true;
        g_bpm = 128.0f;
        g_morphDuration = 3.5f;
        g_lockedParams = {"1:Amp", "-1:Glow"};

        std::string first = saveToText(file("a.json"), "Every \"type\"", "comment\twith tab");
        ASSERT_TRUE(loadStateFromJson(file("a.json").string().c_str()));
        EXPECT_EQ(layerCount, n);
        for (int i = 0; i < n; i++)
            EXPECT_EQ(layers[i].type, PATTERN_TYPES[start + i].id);
        // Both paths have to resolve while loading. A slot whose path finds no parameter is
        // dropped, and the count would fall below 2.
        EXPECT_EQ(g_controlSlots.size(), 2u);
        // The second save takes its name and comment from the buffers the load filled, so the byte
        // comparison also covers the unescaping of quotes and tabs in them.
        std::string second = saveToText(file("b.json"), g_presetNameBuf, g_presetCommentBuf);
        EXPECT_EQ(second, first);
    }
}

// ---- full load: malformed input ----------------------------------------------------

TEST_F(SceneTest, FullLoadRefusesUnreadableFilesAndChangesNothing)
{
    // Two marks that differ from the defaults. A refused load that had already reset something
    // would wipe them, which the comparisons in the loop then show.
    layers[0].freq = 7.0f;
    std::snprintf(g_presetNameBuf, sizeof g_presetNameBuf, "before");
    LayerState before[MAX_LAYERS];
    std::memcpy(static_cast<void*>(before), layers, sizeof before);

    writeFile(file("empty.json"), "");
    // One byte over the limit, the counterpart of the file of exactly SCENE_FILE_MAX_BYTES further
    // down. Together they pin the limit as inclusive.
    writeSizedFile(file("big.json"), "{}", SCENE_FILE_MAX_BYTES + 1);
    fs::create_directory(file("folder.json"));
    // The second member is the text to write. It is null for the files prepared above and for
    // "missing", which must not exist. "array", "number" and "string" are valid JSON and are
    // refused only because their root is not an object.
    const std::pair<const char*, const char*> CASES[] = {
        {"missing", nullptr},
        {"empty", nullptr},
        {"big", nullptr},
        {"folder", nullptr},
        {"array", "[{\"layerCount\": 3}]"},
        {"number", "5"},
        {"string", "\"{}\""},
        {"garbage", "}{"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.first);
        std::string path = (dir.path() / (std::string(c.first) + ".json")).string();
        if (c.second)
            writeFile(path, c.second);
        EXPECT_FALSE(loadStateFromJson(path.c_str()));
        // A successful load puts one step on the undo stack. A refused one must leave none, or
        // undo would spend a step on a load that changed nothing.
        EXPECT_TRUE(g_undoStack.empty());
        EXPECT_EQ(std::memcmp(static_cast<void*>(before), layers, sizeof before), 0);
        EXPECT_STREQ(g_presetNameBuf, "before");
        EXPECT_STREQ(g_currentPresetPath, "");
    }
    EXPECT_FALSE(loadStateFromJson(nullptr));

    // Exactly 50 MiB is still read.
    writeSizedFile(file("limit.json"), "{\"name\": \"big\"}", SCENE_FILE_MAX_BYTES);
    EXPECT_TRUE(loadStateFromJson(file("limit.json").string().c_str()));
    EXPECT_STREQ(g_presetNameBuf, "big");
}

// Separates what an absent key leaves alone from what a load clears in any case. View, post
// settings, tempo, macros, morph time and layers stay as they were; control slots, locks and the
// preset's name are emptied.
TEST_F(SceneTest, FullLoadOfAnEmptyObject)
{
    layerCount = 3;
    layers[1].freq = 4.0f;
    zoom = 8.0f;
    post.glow = 0.5f;
    g_bpm = 90.0f;
    g_macroValues[0] = 0.4f;
    g_morphDuration = 5.0f;
    g_lockedParams = {"0:Freq"};
    std::snprintf(layers[0].imagePath, sizeof layers[0].imagePath, "gone.png");
    addSlot("0:amp", &layers[0].amp, 0.0f, 3.0f);
    // The slot's base is 0.7 while the live value is driven to 2.9. The load drops the slot and
    // has to put 0.7 back first, or the layer would be stuck at whatever value the modulation had
    // reached.
    g_controlSlots[0].baseValue = 0.7f;
    layers[0].amp = 2.9f; // modulated away from its base

    ASSERT_TRUE(loadStateFromJson(scene("e.json", "{}").c_str()));
    EXPECT_EQ(g_undoStack.size(), 1u);
    // The undo step holds the scene as it was before the load, including layers beyond the first.
    EXPECT_EQ(g_undoStack.back().layers[1].freq, 4.0f);
    EXPECT_EQ(layerCount, 3);
    EXPECT_EQ(layers[1].freq, 4.0f);
    EXPECT_FALSE(layers[1].collapsed) << "layers not read from the file are kept as they were";
    EXPECT_EQ(layers[0].amp, 0.7f) << "the old slot gives its parameter back";
    EXPECT_STREQ(layers[0].imagePath, "gone.png");
    EXPECT_EQ(zoom, 8.0f);
    EXPECT_EQ(post.glow, 0.5f);
    EXPECT_EQ(g_bpm, 90.0f);
    EXPECT_EQ(g_macroValues[0], 0.4f);
    EXPECT_EQ(g_morphDuration, 5.0f);
    EXPECT_TRUE(g_controlSlots.empty());
    EXPECT_TRUE(g_lockedParams.empty());
    EXPECT_STREQ(g_presetNameBuf, "");
    EXPECT_STREQ(g_presetFilenameBuf, "e");
    EXPECT_EQ(std::string(g_currentPresetPath), file("e.json").string());
}

TEST_F(SceneTest, FullLoadLayerArrays)
{
    layers[5].freq = 9.0f;
    // When a "layers" array is there its length decides the layer count. The file says 4 and the
    // array is empty, so the count ends at 0.
    ASSERT_TRUE(loadStateFromJson(scene("a.json", "{\"layerCount\": 4, \"layers\": []}").c_str()));
    EXPECT_EQ(layerCount, 0);
    EXPECT_EQ(selectedLayer, 0);

    selectedLayer = 2;
    // Entries that are not objects still take up their place: null and 3 become layers with the
    // default settings, and the object behind them stays at index 2. Skipping them would shift the
    // layers that control slot paths refer to by index.
    ASSERT_TRUE(loadStateFromJson(scene("b.json", "{\"layers\": [null, 3, {\"type\": 12}]}").c_str()));
    EXPECT_EQ(layerCount, 3);
    EXPECT_EQ(selectedLayer, 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(layers[i].enabled);
        EXPECT_TRUE(layers[i].collapsed);
        EXPECT_TRUE(layers[i].textDirty);
        EXPECT_EQ(layers[i].gateTarget, 1);
        EXPECT_EQ(layers[i].amp, 0.5f);
    }
    EXPECT_EQ(layers[0].type, 10);
    EXPECT_EQ(layers[2].type, 12);
    EXPECT_EQ(layers[5].freq, 9.0f) << "layers after the array keep their contents";

    std::string many = "{\"layers\": [";
    // Entry i has type i, so layer 15 must end with type 15. Entries 16 to 19 have no layer to go
    // to and are dropped without failing the load.
    for (int i = 0; i < 20; i++)
        many += (i ? ", " : "") + std::string("{\"type\": ") + std::to_string(i) + "}";
    ASSERT_TRUE(loadStateFromJson(scene("c.json", many + "]}").c_str()));
    EXPECT_EQ(layerCount, 16);
    EXPECT_EQ(layers[15].type, 15);

    // Without a "layers" array the count is taken from "layerCount", in 0..16.
    const std::pair<const char*, int> COUNTS[] = {{"5", 5},     {"40", 16}, {"-3", 0},   {"1e40", 16},
                                                  {"-1e40", 0}, {"NaN", 5}, {"\"7\"", 5}};
    // "layers" is an object here, so it doesn't count as an array and "layerCount" is used. The
    // count is put back to 5 before each load: NaN and the string "7" are not numbers, so 5 stays,
    // while 40 and 1e40 are held to 16.
    for (const auto& c : COUNTS) {
        layerCount = 5;
        ASSERT_TRUE(loadStateFromJson(
            scene("d.json", std::string("{\"layerCount\": ") + c.first + ", \"layers\": {}}").c_str()));
        EXPECT_EQ(layerCount, c.second) << c.first;
    }
}

TEST_F(SceneTest, FullLoadPostAndItsLock)
{
    post.glow = 0.5f;
    rdMotility = 0.9f;
    g_lockPostFX = true;
    // Cleared so that the checks can tell whether the load raised it. It has to stay false while
    // the post settings are locked and become true once a load may replace them.
    fluidNeedsInit = false;
    ASSERT_TRUE(loadStateFromJson(scene("a.json", "{\"post\": {\"glow\": 0.1, \"rdMotility\": 0.2}}").c_str()));
    EXPECT_EQ(post.glow, 0.5f);
    EXPECT_EQ(rdMotility, 0.9f);

    EXPECT_FALSE(fluidNeedsInit);

    g_lockPostFX = false;
    // An unlocked "post" object replaces the whole set: members it names come from the file, the
    // others go to their defaults. rdMotility was 0.9 and isn't named, so it ends at 0.3.
    ASSERT_TRUE(loadStateFromJson(scene("b.json", "{\"post\": {\"glow\": 0.1, \"rdVisMode\": 2}}").c_str()));
    EXPECT_TRUE(fluidNeedsInit);
    EXPECT_EQ(post.glow, 0.1f);
    EXPECT_EQ(post.feedbackLayer, -1);
    EXPECT_EQ(post.halftonePitch, 40.0f);
    EXPECT_EQ(rdMotility, 0.3f);
    EXPECT_EQ(rdVisMode, 2);

    post.glow = 0.5f;
    // A "post" key that isn't an object still resets the settings to their defaults. This differs
    // from a file without the key, checked at the end of the test, which leaves them alone.
    ASSERT_TRUE(loadStateFromJson(scene("c.json", "{\"post\": 3}").c_str()));
    EXPECT_EQ(std::memcmp(&post, &g_defaultPost, sizeof post), 0);
    EXPECT_EQ(rdVisMode, 0);

    // The index is held to -1..15, where -1 is also the default. So 99 becomes 15, -7 becomes -1,
    // and 1e40 is clamped like any other large number.
    const std::pair<const char*, int> LAYER[] = {{"99", 15}, {"-7", -1}, {"1e40", 15}, {"4", 4}};
    for (const auto& c : LAYER) {
        ASSERT_TRUE(loadStateFromJson(
            scene("d.json", std::string("{\"post\": {\"feedbackLayer\": ") + c.first + "}}").c_str()));
        EXPECT_EQ(post.feedbackLayer, c.second) << c.first;
    }
    post.glow = 0.5f;
    ASSERT_TRUE(loadStateFromJson(scene("e.json", "{\"name\": \"no post\"}").c_str()));
    EXPECT_EQ(post.glow, 0.5f);
}

// A slot path is an index, a colon and a parameter name. Index 0 to 15 means a layer, -1 the post
// settings, -2 the view and -3 the macros. The name is case-sensitive and is looked up only in the
// group its index selects.
TEST_F(SceneTest, FullLoadControlSlotPaths)
{
    struct Case {
        const char* path;
        // Null means that the path must not resolve. In the table "abc:freq" counts as layer 0,
        // but an empty index, one outside -3..15 or one too long for an integer is refused.
        float* target;
    };
    const Case CASES[] = {
        {"0:freq", &layers[0].freq},
        {"abc:freq", &layers[0].freq},
        {"5:freq", &layers[5].freq},
        {"15:offY", &layers[15].offY},
        {"-1:hueShift", &post.hueShift},
        {"-1:sphere", &post.sphere},
        {"-2:zoom", &zoom},
        {"-3:macroC", &g_macroValues[2]},
        {"0:FREQ", nullptr},
        {"-1:zoom", nullptr},
        {":freq", nullptr},
        {"freq", nullptr},
        {"16:freq", nullptr},
        {"-4:zoom", nullptr},
        {"99999999999999999999:freq", nullptr},
        {"0:hueShift", nullptr},
        {"", nullptr},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sceneResolveSlotPath(c.path, nullptr, nullptr, nullptr), c.target);
        // The file has only two layers, yet "5:freq" and "15:offY" must still give a slot. Paths
        // are checked against the layers there is room for, not against the current layer count.
        std::string json = std::string("{\"layers\": [{}, {}], \"controls\": [{\"paramId\": \"") + c.path + "\"}]}";
        ASSERT_TRUE(loadStateFromJson(scene("a.json", json).c_str()));
        // A path that doesn't resolve drops its slot but doesn't fail the load. Being an ASSERT,
        // this also guards the access to element 0 below.
        ASSERT_EQ(g_controlSlots.size(), c.target ? 1u : 0u);
        if (c.target) {
            EXPECT_EQ(g_controlSlots[0].target, c.target);
        }
    }

    // A slot takes the loaded value as its base; unset members get defaults;
    // indices are clamped.
    addSlot("0:freq", &layers[0].freq, 0.01f, 1e15f);
    // Three different values tell the sources apart: the old base is 2, the live value 3, the
    // file's value 6. The old base has to be given back before the layers are read; done
    // afterwards, it would overwrite the 6 with 2.
    g_controlSlots[0].baseValue = 2.0f;
    layers[0].freq = 3.0f;
    // The leading 7 is no object and is skipped, so two slots remain. In the first one wrong types
    // fall back to defaults (displayName 4, speed "x"), while numbers out of range go to the
    // nearest end: easing -5 to 0, layerIndex 40 to 15.
    ASSERT_TRUE(loadStateFromJson(
        scene("b.json", "{\"layers\": [{\"freq\": 6}], \"controls\": [7, {\"paramId\": \"0:freq\", \"displayName\": 4,"
                        " \"sourceType\": 1e40, \"easing\": -5, \"beatDiv\": 99, \"layerIndex\": 40, \"speed\": \"x\"},"
                        " {\"paramId\": \"-3:macroA\", \"sweepHigh\": 0.5, \"isGlobal\": false}]}")
            .c_str()));
    ASSERT_EQ(g_controlSlots.size(), 2u);
    const ControlSlot& s = g_controlSlots[0];
    EXPECT_EQ(layers[0].freq, 6.0f);
    EXPECT_EQ(s.baseValue, 6.0f);
    EXPECT_EQ(s.lastValue, 6.0f);
    EXPECT_EQ(s.displayName, "");
    EXPECT_EQ(s.sourceType, CTRL_SOURCE_COUNT - 1);
    EXPECT_EQ(s.easing, 0);
    EXPECT_EQ(s.beatDiv, BEAT_DIV_COUNT - 1);
    EXPECT_EQ(s.layerIndex, 15);
    EXPECT_EQ(s.speed, 0.5f);
    // The file gives no range, so sweep and hard limits come from the parameter itself, 0.01 to
    // 1e15. logScale shows that they aren't carried over from the slot that was there before: that
    // one was added with false.
    EXPECT_EQ(s.sweepLow, 0.01f);
    EXPECT_EQ(s.sweepHigh, 1e15f);
    EXPECT_EQ(s.hardMax, 1e15f);
    EXPECT_TRUE(s.logScale);
    EXPECT_TRUE(s.active);
    EXPECT_TRUE(s.isGlobal);
    EXPECT_EQ(s.phase, 0.0f);
    EXPECT_EQ(g_controlSlots[1].sweepHigh, 0.5f);
    EXPECT_FALSE(g_controlSlots[1].isGlobal);
}

TEST_F(SceneTest, FullLoadTempoMacrosLocksAndIdentity)
{
    // Tempo is held to 20..300. A value that can't be used gives 120 instead of a limit: the
    // string "x", and also 1e40, which doesn't fit a float and so isn't treated as a very large
    // tempo.
    const std::pair<const char*, float> BPM[] = {
        {"1000", 300.0f}, {"-4", 20.0f}, {"\"x\"", 120.0f}, {"1e40", 120.0f}, {"128.5", 128.5f}};
    for (const auto& c : BPM) {
        ASSERT_TRUE(loadStateFromJson(
            scene("a.json", std::string("{\"bpm\": {\"enabled\": true, \"value\": ") + c.first + "}}").c_str()));
        EXPECT_EQ(g_bpm, c.second) << c.first;
        EXPECT_TRUE(g_bpmEnabled);
    }
    // Set away from 0 to show that a "macros" member of the wrong type resets the macros. The same
    // file has "bpm" as a plain number, which switches the tempo off and puts it back to 120.
    g_macroValues[3] = 0.5f;
    ASSERT_TRUE(loadStateFromJson(
        scene("b.json", "{\"bpm\": 1, \"macros\": [1], \"morphDuration\": -1, \"locked\": [{\"param\": \"\"}, "
                        "{\"param\": 3}, 5, {\"param\": \"0:Freq\"}], \"name\": 5, \"comment\": \"c\"}")
            .c_str()));
    EXPECT_FALSE(g_bpmEnabled);
    EXPECT_EQ(g_bpm, 120.0f);
    EXPECT_EQ(g_macroValues[3], 0.0f);
    // The morph time is taken as read, without a range, unlike the tempo.
    EXPECT_EQ(g_morphDuration, -1.0f);
    // Of the four entries only the last is used: an empty name, a number as the name and an entry
    // that isn't an object are each skipped without dropping the rest.
    EXPECT_EQ(g_lockedParams, (std::set<std::string, std::less<>>{"0:Freq"}));
    EXPECT_STREQ(g_presetNameBuf, "");
    EXPECT_STREQ(g_presetCommentBuf, "c");

    // The file name is the last part of the path without a final ".json".
    const std::pair<const char*, const char*> NAMES[] = {
        {"My Scene.json", "My Scene"}, {"a\\b.json", "b"}, {"x.JSON", "x.JSON"}, {"noext", "noext"}};
    // A backslash separates folders just as a slash does, so "a\b.json" gives "b". The ending is
    // matched in lower case only, which is why "x.JSON" keeps it.
    for (const auto& c : NAMES) {
        ASSERT_TRUE(loadStateFromJson(scene(c.first, "{}").c_str()));
        EXPECT_STREQ(g_presetFilenameBuf, c.second) << c.first;
    }
    fs::create_directory(file("sub"));
    // Here the name consists of nothing but the ending. Removing it would leave an empty file
    // name, so it is kept whole.
    ASSERT_TRUE(loadStateFromJson(scene("sub/.json", "{}").c_str()));
    EXPECT_STREQ(g_presetFilenameBuf, ".json");
    std::string longName(300, 'n');
    ASSERT_TRUE(loadStateFromJson(scene("l.json", "{\"name\": \"" + longName + "\"}").c_str()));
    // The 300 characters are cut to 127 and the text is still terminated, so a long name in a file
    // can't run past the buffer.
    EXPECT_EQ(std::strlen(g_presetNameBuf), 127u);
}

TEST_F(SceneTest, FullLoadKeepsMissingMediaPathsAndNamesEachFileAndLayer)
{
    ToastClear();
    LogCapture log;
    ASSERT_TRUE(loadStateFromJson(
        scene("a.json", "{\"layers\": [{\"type\": 30, \"imagePath\": \"no/such.png\", \"skinPath\": \"no/skin.png\"},"
                        " {\"type\": 33, \"videoPath\": \"no/clip.mp4\"}]}")
            .c_str()));
    // The video is opened and the pictures are decoded off the frame loop:
    // each is reported when it comes back.
    ASSERT_EQ(g_toastCount, 0);
    // Waiting for the video first fixes the order of the messages: its toast comes before those of
    // the pictures although it belongs to the second layer. The decoder slot counts from 0 and the
    // toast from 1, so slot 1 is "Layer 2".
    ASSERT_FALSE(videoOpenWait(1));
    ASSERT_EQ(g_toastCount, 1);
    ASSERT_TRUE(layerPicturesWait());
    const char* said[] = {"Layer 2: cannot open video clip.mp4", "Layer 1: cannot open image such.png (missing",
                          "Layer 1: cannot open skin skin.png"};
    ASSERT_EQ(g_toastCount, 3);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(g_toasts[k].type, NOTIFY_ERROR);
        EXPECT_NE(std::strstr(g_toasts[k].text, said[k]), nullptr) << g_toasts[k].text;
    }
    // The log has the path as written in the file, while the toasts above show only the file's
    // name. Each line must come exactly once, so a file must not be reported both by the load and
    // by the later decode.
    for (const char* line : {"[Preset] Image not found: no/such.png", "[Preset] Skin not found: no/skin.png",
                             "[Preset] Video not found: no/clip.mp4"})
        EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
    // The paths stay in the layer although no texture was made. Saving the scene on a machine that
    // lacks the files therefore doesn't lose them, as the save below shows.
    EXPECT_STREQ(layers[0].imagePath, "no/such.png");
    EXPECT_STREQ(layers[0].skinPath, "no/skin.png");
    EXPECT_EQ(layers[0].imageTexture, 0u);
    EXPECT_EQ(layers[0].skinTexture, 0u);
    std::string t = saveToText(file("b.json"));
    EXPECT_NE(t.find("\"imagePath\": \"no/such.png\""), std::string::npos);
    EXPECT_NE(t.find("\"skinPath\": \"no/skin.png\""), std::string::npos);
}

// A video that does not open says so: "not found" for a file that is not
// there and for one that is not a clip it can play (with the video layers'
// own line); one the media budget refused has only its own line and toast.
// An open that failed ends closed without a close's line.
TEST_F(SceneTest, FullLoadSaysWhyAVideoDidNotOpen)
{
    // The budget is a global and one case lowers it to 1024 bytes. A failed ASSERT returns from
    // the test at once, so it is put back in a destructor and not by a line at the end; otherwise
    // later tests would run with the small budget.
    struct Restore {
        long long budget = g_mediaMemoryBudget;
        ~Restore() { g_mediaMemoryBudget = budget; }
    } restore;
    const std::string clip = rampClip(dir, "ramp.mp4", 1.0, 10, 5, false);
    ASSERT_FALSE(clip.empty());
    // A file that exists but holds no clip. Next to the missing "gone.mp4" it shows that both
    // reasons lead to the same "not found" line and toast.
    const std::string text = scene("text.mp4", "just some words\n");
    // The third case uses a clip that can be played, so the budget is the only thing that can stop
    // it. Its 1024 bytes are the "1 KB" in the expected toast.
    const struct {
        std::string path;
        long long budget;
        bool notFound;     // the "not found" line
        const char* toast; // the one toast
        const char* line;  // a line of the video layers
    } cases[] = {
        {file("gone.mp4").string(), g_mediaMemoryBudget, true, "Layer 1: cannot open video gone.mp4",
         "[Video:0] Failed to open"},
        {text, g_mediaMemoryBudget, true, "Layer 1: cannot open video text.mp4", "[Video:0] Failed to open"},
        {clip, 1024, false, "Video 1: ramp.mp4 refused - it takes more than the 1 KB media budget leaves",
         "[Video:0] Refused: the clip takes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        g_mediaMemoryBudget = c.budget;
        ToastClear();
        LogCapture log;
        ASSERT_TRUE(loadStateFromJson(
            scene("v.json", "{\"layers\": [{\"type\": 33, \"videoPath\": \"" + c.path + "\"}]}").c_str()));
        EXPECT_FALSE(videoOpenWait(0));
        EXPECT_FALSE(videoIsOpen(0));
        // Compares the two truth values, so the line must be there in the first two cases and must
        // be missing in the third, where the file was found.
        EXPECT_EQ(log.has(("[Preset] Video not found: " + c.path).c_str()), c.notFound) << log.text();
        EXPECT_TRUE(log.has(c.line)) << log.text();
        EXPECT_FALSE(log.has("[Video:0] Closing")) << log.text();
        ASSERT_EQ(g_toastCount, 1);
        EXPECT_NE(std::strstr(g_toasts[0].text, c.toast), nullptr) << g_toasts[0].text;
    }
}

TEST_F(SceneTest, FullLoadClosesTheDecoderOfALayerThatStopsBeingVideo)
{
    // Only the flags are set; no clip is behind them. Slots 0 to 2 belong to layers the file
    // describes, slot 5 to a layer behind the end of its array.
    for (int i : {0, 1, 2, 5})
        g_videoDecoders[i].open = true;
    ASSERT_TRUE(loadStateFromJson(
        scene("a.json", "{\"layers\": [{\"type\": 5}, {\"type\": 33}, {\"type\": 33, \"videoPath\": \"no/such.mp4\"}]}")
            .c_str()));
    EXPECT_FALSE(g_videoDecoders[0].open) << "no longer a video layer";
    EXPECT_FALSE(g_videoDecoders[1].open) << "a video layer without a file";
    EXPECT_TRUE(g_videoDecoders[5].open) << "layers not read keep their decoder";
    EXPECT_EQ(layers[2].type, 33);
    EXPECT_EQ(layers[2].videoVolume, 0.8f) << "a missing video keeps the layer's settings";
}

// A video layer with every video member set comes back with its clip open
// in its decoder slot and the same settings in the layer and the slot.
TEST_F(SceneTest, VideoLayerRoundTripReopensItsClip)
{
    std::string clip = rampClip(dir, "ramp.mp4", 1.0, 10, 5, false);
    ASSERT_FALSE(clip.empty());
    layerCount = 2;
    LayerState& v = layers[1];
    v.type = 33;
    v.videoSpeed = 1.5f;
    v.videoLoopMode = 2;
    v.videoInPoint = 0.2f;
    v.videoOutPoint = 0.8f;
    v.videoVolume = 0.4f;
    v.videoChromaOn = true;
    v.videoChromaR = 0.1f;
    v.videoChromaG = 0.9f;
    v.videoChromaB = 0.2f;
    v.videoChromaRange = 0.25f;
    v.videoChromaSoft = 0.05f;
    v.videoBeatSync = 1;
    // The test doesn't write videoPath itself: opening the clip puts it in the layer. The copy is
    // therefore taken after this call, and the saved text must contain the path.
    ASSERT_TRUE(videoOpenNow(1, clip.c_str()));
    const LayerState saved = v;
    std::string text = saveToText(file("v.json"));
    EXPECT_NE(text.find("\"videoPath\": \"" + clip + "\""), std::string::npos);

    // Has to close the clip, which the next line confirms. Otherwise the decoder found open after
    // the load could be the one opened above.
    resetScene();
    ASSERT_FALSE(videoIsOpen(1));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loadStateFromJson(file("v.json").string().c_str()));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(videoIsOpen(1));
    EXPECT_STREQ(videoGetPath(1), clip.c_str());
    const VideoDecoder& d = g_videoDecoders[1];
    EXPECT_EQ(d.speed.load(), 1.5f);
    EXPECT_EQ(d.loopMode.load(), 2);
    EXPECT_EQ(d.inPoint.load(), 0.2f);
    EXPECT_EQ(d.outPoint.load(), 0.8f);
    EXPECT_EQ(videoGetVolume(1), 0.4f);
    const LayerState& l = layers[1];
    // Goes through the float members by member pointer and compares each with the copy taken
    // before the save. A new float setting of video layers has to be added to this list by hand;
    // the members of other types follow one by one.
    for (float LayerState::*f :
         {&LayerState::videoSpeed, &LayerState::videoInPoint, &LayerState::videoOutPoint, &LayerState::videoVolume,
          &LayerState::videoChromaR, &LayerState::videoChromaG, &LayerState::videoChromaB,
          &LayerState::videoChromaRange, &LayerState::videoChromaSoft})
        EXPECT_EQ(l.*f, saved.*f);
    EXPECT_EQ(l.videoLoopMode, 2);
    EXPECT_TRUE(l.videoChromaOn);
    EXPECT_EQ(l.videoBeatSync, 1);
    // And it plays the same clip.
    TakenFrame f;
    ASSERT_TRUE(takeFrame(1, 1000.0, &f));
    EXPECT_EQ(f.frame, 0);
    EXPECT_EQ(saveToText(file("w.json")), text) << "saved again, the same file";
}

// ---- morph target -------------------------------------------------------------------

TEST_F(SceneTest, CodeLayerKeepsItsCodeNameModeAndParameters)
{
    // The code contains quotes, backslashes, a tab, a carriage return and newlines, so each escape
    // is needed to bring it back unchanged. Its two defines are what stExtractParams turns into
    // the two parameters, with 2.0 and 64 as their values.
    const std::string code = "#define SPEED 2.0\n#define STEPS 64\n"
                             "void mainImage(out vec4 c, in vec2 p) { c = vec4(\"q\\\\\t\r\", SPEED); }\n";
    const std::string common = "float k() { return 1.0; } // \"common\"\n";
    layerCount = 2;
    layers[1].type = 50;
    layers[1].stZoom = 2.0f;
    stSetCode(1, code);
    stSetCommonCode(1, common);
    std::snprintf(g_shadertoy[1].shaderName, sizeof g_shadertoy[1].shaderName, "My \"Glow\"");
    g_shadertoy[1].shaderMode = ST_MODE_POST;
    stExtractParams(1);
    ASSERT_EQ(g_shadertoy[1].paramCount, 2);
    // Differs from the 2.0 in the code, so the checks after the load can tell a restored slider
    // from a value read out of the define again.
    g_shadertoy[1].params[0].value = 3.5f; // the performer's slider
    g_shadertoy[1].params[1].value = 100.0f;
    // Layer 0 doesn't have type 50, so its record must not get into the file. After the reset and
    // the load it is still empty.
    stSetCode(0, "not saved: layer 0 is no code layer");

    std::string first = saveToText(file("a.json"));
    resetScene(); // a restart: every record empty
    ASSERT_TRUE(loadStateFromJson(file("a.json").string().c_str()));
    const ShadertoyData& d = g_shadertoy[1];
    EXPECT_EQ(d.shaderCode, code);
    EXPECT_EQ(d.commonCode, common);
    EXPECT_STREQ(d.shaderName, "My \"Glow\"");
    EXPECT_EQ(d.shaderMode, ST_MODE_POST);
    // The load only asks for a compile and for the editor to reload. The parameters don't exist
    // until stExtractParams runs, so until then the file's values wait in the record.
    EXPECT_TRUE(d.compileRequested);
    EXPECT_TRUE(d.codeEditorReload);
    EXPECT_EQ(layers[1].stZoom, 2.0f);
    EXPECT_TRUE(g_shadertoy[0].shaderCode.empty());
    EXPECT_EQ(saveToText(file("b.json")), first) << "values not yet compiled in are saved as loaded";

    // The compile after the load takes the file's values; later compiles
    // reset them to the code's literals.
    stExtractParams(1);
    ASSERT_EQ(d.paramCount, 2);
    EXPECT_EQ(d.params[0].value, 3.5f);
    EXPECT_EQ(d.params[1].value, 100.0f);
    // The waiting values are used up by the first extraction. The second one finds none and SPEED
    // goes from 3.5 back to the 2.0 in the code.
    stExtractParams(1);
    EXPECT_EQ(d.params[0].value, 2.0f);

    // A file without the keys (older files, other types) leaves the record
    // as it was; damaged values are held to their ranges or skipped.
    struct Case {
        const char* layer;
        const char* wantCode;
        // A mode out of range goes to the nearest end: 9 becomes ST_MODE_POST and -3 becomes
        // ST_MODE_SIGNAL. Without the key, or in a layer of another type, the mode set before the
        // load stays.
        int wantMode;
        // Counts the values waiting for the next compile. In the last case there are five entries:
        // "A" has a value too large for a float, one name is empty, one is absent, and 7 is no
        // object, which leaves only "B".
        int wantPending;
    } const CASES[] = {
        {R"({"type": 50})", "kept", ST_MODE_BASE, 0},
        {R"({"type": 12, "shaderCode": "other"})", "kept", ST_MODE_BASE, 0},
        {R"({"type": 50, "shaderCode": 5, "shaderMode": 9, "shaderParams": {}})", "kept", ST_MODE_POST, 0},
        {R"({"type": 50, "shaderMode": -3, "shaderParams": [{"name": "A", "value": 1e300},)"
         R"( {"name": "", "value": 1}, {"value": 1}, 7, {"name": "B", "value": 0.5}]})",
         "kept", ST_MODE_SIGNAL, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.layer);
        resetScene();
        // Put in after the reset and before the load, so a load that cleared or replaced the code
        // would be seen.
        stSetCode(0, "kept");
        g_shadertoy[0].shaderMode = ST_MODE_BASE;
        ASSERT_TRUE(loadStateFromJson(scene("c.json", std::string("{\"layers\": [") + c.layer + "]}").c_str()));
        EXPECT_EQ(g_shadertoy[0].shaderCode, c.wantCode);
        EXPECT_EQ(g_shadertoy[0].shaderMode, c.wantMode);
        EXPECT_EQ(g_shadertoy[0].loadedParamCount, c.wantPending);
    }
}

TEST_F(SceneTest, MorphTargetOfAnEmptyObject)
{
    MorphSnapshot s;
    // Fills the snapshot with a pattern that is none of the defaults, so a member the loader
    // forgets to set fails the checks instead of passing by chance.
    std::memset(static_cast<void*>(&s), 0x5A, sizeof s);
    ASSERT_TRUE(loadMorphTarget(scene("a.json", "{}").c_str(), s));
    EXPECT_EQ(s.centerX, 0.0);
    EXPECT_EQ(s.centerY, 0.0);
    EXPECT_EQ(s.zoom, 1.0f);
    EXPECT_EQ(s.gain, 1.2f);
    EXPECT_EQ(s.layerCount, 1);
    EXPECT_EQ(std::memcmp(&s.post, &g_defaultPost, sizeof s.post), 0)
        << "the post record starts from the full load's defaults (feedback layer -1)";
    LayerState zero;
    // The comparison is by bytes, padding included, so both sides have to start from cleared
    // memory. A morph target has no earlier layers to keep: those the file doesn't describe are
    // zero, unlike in a load into the live scene.
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    for (const LayerState& l : s.layers)
        EXPECT_EQ(std::memcmp(&l, &zero, sizeof l), 0);
    EXPECT_TRUE(g_undoStack.empty());
}

TEST_F(SceneTest, MorphTargetReadsTheSceneWithoutTouchingTheLiveOne)
{
    // Copies of the live state, compared by bytes at the end. Loading a morph target writes to the
    // snapshot alone and adds no undo step.
    LayerState live = layers[0];
    PostParams livePost = post;
    MorphSnapshot s;
    ASSERT_TRUE(loadMorphTarget(
        scene(
            "a.json",
            "{\"centerX\": \"0.5\", \"centerY\": 0.25, \"zoom\": 3, \"gain\": 1e40, \"layerCount\": 3, "
            "\"post\": {\"glow\": 0.3, \"halftone\": 1, \"feedbackLayer\": 4, \"zoneTintTLr\": 0.2, \"fluidJacobi\": 7}, "
            "\"layers\": [{\"type\": 12, \"freq\": 2}], \"controls\": [{\"paramId\": \"0:freq\"}], \"bpm\": {\"value\": 90}}")
            .c_str(),
        s));
    EXPECT_EQ(s.centerX, 0.0) << "a string is not a number";
    EXPECT_EQ(s.centerY, 0.25);
    EXPECT_EQ(s.zoom, 3.0f);
    // 1e40 doesn't fit a float, so gain gets the morph target's default of 1.2 and isn't held to
    // some largest value.
    EXPECT_EQ(s.gain, 1.2f);
    EXPECT_EQ(s.layerCount, 3);
    EXPECT_EQ(s.post.glow, 0.3f);
    EXPECT_EQ(s.post.fluidJacobi, 7);
    // Not every post member is taken over for a morph. halftone, feedbackLayer and zoneTintTLr are
    // in the file with other values, yet the snapshot has their defaults, while glow and
    // fluidJacobi come from the file.
    EXPECT_EQ(s.post.halftone, 0.0f);
    EXPECT_EQ(s.post.feedbackLayer, -1);
    EXPECT_EQ(s.post.halftonePitch, 40.0f);
    EXPECT_EQ(s.post.zoneTintTLr, 1.0f);
    EXPECT_EQ(s.layers[0].type, 12);
    // homeFreq isn't in the file; it has to follow the freq that was read.
    EXPECT_EQ(s.layers[0].homeFreq, 2.0f);
    // The file says three layers but describes one. The two without an entry stay zeroed, which
    // also means disabled.
    EXPECT_FALSE(s.layers[1].enabled);
    EXPECT_EQ(std::memcmp(&live, &layers[0], sizeof live), 0);
    EXPECT_EQ(std::memcmp(&livePost, &post, sizeof post), 0);
    EXPECT_TRUE(g_controlSlots.empty());
    EXPECT_EQ(g_bpm, 120.0f);
    EXPECT_TRUE(g_undoStack.empty());

    // The range is 1..16 here, not 0..16 as in the full load: 0 and -3 both become 1, which is
    // also the value for a count that can't be read.
    const std::pair<const char*, int> COUNTS[] = {{"40", 16}, {"0", 1}, {"-3", 1}, {"1e40", 16}, {"NaN", 1}};
    for (const auto& c : COUNTS) {
        ASSERT_TRUE(loadMorphTarget(scene("b.json", std::string("{\"layerCount\": ") + c.first + "}").c_str(), s));
        EXPECT_EQ(s.layerCount, c.second) << c.first;
    }
    std::string many = "{\"layers\": [";
    // Types start at 1, so a zeroed layer can't pass for one that was read. Entry 15 has type 16,
    // and the four entries behind it are dropped.
    for (int i = 0; i < 20; i++)
        many += (i ? ", " : "") + std::string("{\"type\": ") + std::to_string(i + 1) + "}";
    ASSERT_TRUE(loadMorphTarget(scene("c.json", many + "]}").c_str(), s));
    EXPECT_EQ(s.layers[15].type, 16);
    EXPECT_EQ(s.layerCount, 1) << "the count does not follow the array";
}

TEST_F(SceneTest, EffectsSwitchedOffStayOffWithTheirAmountsKept)
{
    // Every per-cell effect unticked, each amount kept: the file says "no
    // effect on", and neither the full load nor a morph target turns one on
    // again from its amount. Presets and quicksaves are scene files of this
    // writer and reader.
    LayerState& l = layers[0];
    l.lfxSphere = 0.5f;
    l.lfxBarrel = 0.3f;
    l.lfxPinch = 0.2f;
    l.lfxTwist = 0.4f;
    l.lfxCurl = 0.6f;
    l.lfxGlass = 0.7f;
    l.lfxRipple = 0.8f;
    l.lfxEnabled = 0;
    const std::string text = saveToText(file("off.json"));
    // The live layer is set to the opposite before loading: seven bits on, one for each amount
    // above, and one amount cleared. Both can only come back to 0 and 0.4 by being read from the
    // file.
    l.lfxEnabled = 127;
    l.lfxTwist = 0.0f;
    ASSERT_TRUE(loadStateFromJson(file("off.json").string().c_str()));
    EXPECT_EQ(layers[0].lfxEnabled, 0);
    EXPECT_EQ(layers[0].lfxTwist, 0.4f) << "the amount is kept";
    MorphSnapshot s;
    ASSERT_TRUE(loadMorphTarget(file("off.json").string().c_str(), s));
    EXPECT_EQ(s.layers[0].lfxEnabled, 0);
    EXPECT_EQ(s.layers[0].lfxRipple, 0.8f);
    EXPECT_EQ(saveToText(file("again.json")), text);

    // Some on, some off: exactly those.
    layers[0].lfxEnabled = 8 | 64;
    // The snapshot still has the mask 0 from the load before, so finding 8 | 64 in it shows that
    // the mask was read and not worked out from the amounts, which are all above zero.
    saveToText(file("some.json"));
    ASSERT_TRUE(loadMorphTarget(file("some.json").string().c_str(), s));
    EXPECT_EQ(s.layers[0].lfxEnabled, 8 | 64);
}

TEST_F(SceneTest, MorphTargetFailuresLeaveTheSnapshotUntouched)
{
    MorphSnapshot s, before;
    // The pattern matches no default, and the copy below takes in the padding too. A loader that
    // cleared the snapshot before finding the file unusable would change these bytes.
    std::memset(static_cast<void*>(&s), 0x5A, sizeof s);
    std::memcpy(static_cast<void*>(&before), &s, sizeof s);
    writeFile(file("empty.json"), "");
    writeSizedFile(file("big.json"), "{}", SCENE_FILE_MAX_BYTES + 1);
    for (const char* name : {"empty.json", "big.json", "missing.json"}) {
        EXPECT_FALSE(loadMorphTarget(file(name).string().c_str(), s)) << name;
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << name;
    }
    EXPECT_FALSE(loadMorphTarget(scene("arr.json", "[{}]").c_str(), s));
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    writeSizedFile(file("limit.json"), "{\"zoom\": 2}", SCENE_FILE_MAX_BYTES);
    // The same inclusive size limit as in the full load: one byte more was refused above, exactly
    // the limit is read.
    EXPECT_TRUE(loadMorphTarget(file("limit.json").string().c_str(), s));
    EXPECT_EQ(s.zoom, 2.0f);
}

// ---- failed writes --------------------------------------------------------------

TEST_F(SceneTest, FailedSavesReturnFalseAndKeepTheOldFile)
{
    // A path under a regular file cannot be created (permissions do not stop
    // root, so the folder itself is made impossible).
    writeFile(file("plain"), "x");
    EXPECT_FALSE(saveStateToJson((file("plain") / "a.json").string().c_str(), "n", ""));

    // The temporary file's name is taken by a folder: the old file stays.
    std::string old = saveToText(file("keep.json"), "old", "");
    // Changes the scene, so that a save which reached the old file in spite of the failure would
    // leave different contents there.
    layers[0].freq = 42.0f;
    // A save goes to a file with ".tmp" added to its name first. A folder of that name makes this
    // step fail before the real file is touched, which is what keeps the old scene whole.
    fs::create_directory(file("keep.json.tmp"));
    EXPECT_FALSE(saveStateToJson(file("keep.json").string().c_str(), "new", ""));
    EXPECT_EQ(readFile(file("keep.json")), old);
    // The folder has to go before the next save, which needs the same temporary name and is
    // expected to succeed.
    fs::remove(file("keep.json.tmp"));

    // A successful save leaves no temporary file behind.
    EXPECT_TRUE(saveStateToJson(file("keep.json").string().c_str(), "new", ""));
    EXPECT_FALSE(fs::exists(file("keep.json.tmp")));
    EXPECT_NE(readFile(file("keep.json")), old);
    // An empty path and a null one are refused with false, like a path that can't be written.
    EXPECT_FALSE(saveStateToJson("", "n", ""));
    EXPECT_FALSE(saveStateToJson(nullptr, "n", ""));
}
