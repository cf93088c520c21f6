// Timeline files and the scene form inside them: the golden file, a round
// trip of scenes with layers of many engine types in which every saved field
// comes back, the shorter scene form of older files, malformed and hostile
// files, the size bounds, failed saves and deletes, and the folder scan.
#include "perform/timeline_fixture.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <set>

#include "core/json_scan.h"
#include "core/toast.h"
#include "json/json.h"
#include "perform/timeline_load.h"
#include "platform/platform.h"
#include "scene/scene_post.h"
#include "state/layer_fields.h"
#include "support/log_capture.h"
#include "support/held_work.h"

using namespace tltest;
namespace fs = std::filesystem;

namespace {

// Every layer key the writer puts down for this record gets a value other
// than its default; the video keys need a decoder and are left out.
bool keyWritten(const LayerSceneKey& k, int type)
{
    // A negative offset means the key has no bytes in LayerState to fill or compare. The type is
    // left out because fillLayer sets it from its argument and the round trip compares it
    // separately.
    if (k.offset < 0 || std::strcmp(k.key, "type") == 0)
        return false;
    switch (k.when) {
    case LKW_ALWAYS:
    case LKW_OSCFILE:
    case LKW_IMAGE:
    case LKW_SKIN: return true;
    // These keys count for type 80 alone. For another type they are neither filled nor compared,
    // so a layer of type 31 is not expected to bring them back.
    case LKW_TYPE80: return type == 80;
    default: return false;
    }
}

// Walks the key table and gives each written key that is not text a value made from a running
// counter and the salt. Neighbouring keys therefore differ, and so do layers with different salts,
// which lets a key read into the wrong field or layer show up. firstDifference goes through the
// same keyWritten filter, so what is skipped there is not compared either.
void fillLayer(LayerState& l, int type, int salt)
{
    // The zeroes come first so that bytes no default reaches have a known value; the defaults then
    // go on top, and the loop below replaces the written keys.
    std::memset(static_cast<void*>(&l), 0, sizeof l);
    layerApplyFieldDefaults(l);
    l.type = type;
    int n = 0;
    for (const LayerSceneKey& k : LAYER_SCENE_KEYS) {
        if (!keyWritten(k, type) || k.kind == LFK_TEXT)
            continue;
        unsigned char* p = reinterpret_cast<unsigned char*>(&l) + k.offset;
        // The counter moves only for keys that are filled. With salt 11 the first key gets 11, the
        // next 12, and after 36 the values start again at 0.
        int v = (n++ + salt) % 37;
        switch (k.kind) {
        case LFK_BOOL:
        // A switch has only two values, so it takes the opposite of its default; a value from the
        // counter could land on the default and hide a key that was never read.
        case LFK_FLAG: *p = k.def != 0.0 ? 0 : 1; break;
        case LFK_INT: {
            int i = 1 + v % 5;
            std::memcpy(p, &i, 4);
            break;
        }
        case LFK_WHOLE: {
            float f = (float)(1 + v % 9);
            std::memcpy(p, &f, 4);
            break;
        }
        case LFK_FLOAT: {
            // Gives 0.125 to 9.125 in quarter steps. These values are exact in binary, so text and
            // back must return the very same four bytes, which firstDifference compares.
            float f = 0.25f * (float)v + 0.125f;
            std::memcpy(p, &f, 4);
            break;
        }
        default: break;
        }
    }
    l.perspSky = 2; // older files' sky numbers are moved on reading from 3 up
    // The text holds quotes, a backslash and a line break, the characters a JSON writer has to
    // escape and the reader has to turn back.
    std::snprintf(l.textContent, sizeof l.textContent, "say \"hi\"\\\nline %d", salt);
    std::snprintf(l.imagePath, sizeof l.imagePath, "images/pic %d.png", salt);
    std::snprintf(l.skinPath, sizeof l.skinPath, "skins/wood.png");
    std::snprintf(l.oscFilePath, sizeof l.oscFilePath, "audio/scope %d.wav", salt);
}

// Which written key of layer `layer` came back different, or "".
std::string firstDifference(const LayerState& a, const LayerState& b)
{
    for (const LayerSceneKey& k : LAYER_SCENE_KEYS) {
        if (!keyWritten(k, a.type))
            continue;
        // The size follows the storage, not the kind: a whole number kept in a float takes 4 bytes
        // like other floats, a bool or flag takes 1, and a text may use up to its capacity.
        size_t bytes = k.kind == LFK_TEXT ? k.capacity : (k.store == LFK_BOOL || k.store == LFK_FLAG ? 1 : 4);
        const unsigned char* pa = reinterpret_cast<const unsigned char*>(&a) + k.offset;
        const unsigned char* pb = reinterpret_cast<const unsigned char*>(&b) + k.offset;
        // Texts are compared up to their terminator, so leftover bytes behind it do not matter.
        // Everything else is compared bit for bit, with no tolerance.
        if (k.kind == LFK_TEXT ? std::strncmp((const char*)pa, (const char*)pb, bytes) != 0
                               : std::memcmp(pa, pb, bytes) != 0)
            return k.key;
    }
    return "";
}

// A scene of eight layers of different engines, every saved field set.
MorphSnapshot manyEngineScene()
{
    // Type 80 is among them so that the keys written for that type alone are covered as well.
    const int TYPES[] = {80, 31, 100, 49, 93, 27, 63, 50};
    MorphSnapshot s = performtest::liveSnapshot();
    s.layerCount = 8;
    // The salts 0, 11, 22 up to 77 give eight different starting values modulo 37 (77 gives 3), so
    // two layers swapped on reading would be noticed.
    for (int i = 0; i < 8; i++)
        fillLayer(s.layers[i], TYPES[i], i * 11);
    int n = 0;
    for (const ScenePostKey& k : SCENE_POST_KEYS) {
        unsigned char* p = reinterpret_cast<unsigned char*>(&s.post) + (k.offset < 0 ? 0 : k.offset);
        if (k.kind == SPK_FLOAT) {
            // Runs from 0.5 to 3.5 in quarters, all exact in a float. The round trip compares the
            // whole PostParams with memcmp and would fail on the smallest rounding.
            float f = 0.5f + 0.25f * (float)(n++ % 13);
            std::memcpy(p, &f, 4);
        } else if (k.kind == SPK_INT) {
            int v = 3 + n++ % 5;
            std::memcpy(p, &v, 4);
        }
    }
    // Many significant digits here and a negative exponent below: the round trip asks for
    // equality, so it fails if the writer puts down fewer digits than the fields need.
    s.centerX = 0.123456789012345;
    s.centerY = -1.5e-7;
    s.zoom = 2.5f;
    s.gain = 0.75f;
    return s;
}

std::string tlPath(const char* name) { return g_timelineDir + "/" + name; }

// The written file with the scene file's own post and layer objects inside
// snapshots replaced by "...", so the golden file holds what this writer
// decides and stays valid when the scene file's key tables grow.
std::string withSceneObjectsElided(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out, closing;
    // Matches a line that holds only the key and its opening bracket, and captures the indent and
    // the key. An object or array closed on the same line does not match and stays in the text.
    std::regex open(R"re(^(\s+)"(post|layers)": [\{\[]$)re");
    std::smatch m;
    while (std::getline(in, line)) {
        // While closing is set, lines are dropped until the bracket appears at the same indent,
        // with or without a comma. For "layers" at eight spaces that is eight spaces and "]"; the
        // brackets of the layers inside stand deeper and do not end the skip.
        if (!closing.empty()) {
            if (line == closing || line == closing + ",") {
                out += line + "\n";
                closing.clear();
            }
            continue;
        }
        out += line + "\n";
        // Eight spaces is the depth of a snapshot's members, four levels of two. A "post" or
        // "layers" key nearer the root is kept whole.
        if (std::regex_match(line, m, open) && m[1].length() >= 8) {
            out += m[1].str() + "  ...\n";
            closing = m[1].str() + (m[2] == "post" ? "}" : "]");
        }
    }
    return out;
}

// The order of the steps counts. The default morph switch changes between the first two blocks,
// and the position, centre and zoom are set before tlAddCurrentSnapshot, which captures the live
// scene. GoldenFile relies on that snapshot being the third block.
void buildGoldenTimeline()
{
    g_timelineDuration = 64.0f;
    g_timelineLoop = false;
    g_tlAudioSync = false;
    g_tlShowAnalysisMid = true;
    g_tlDefaultMorphDuration = 1.5f;
    g_tlAnalysisHeight = 55.0f;
    tlAddBlock("factory:2", 0.0f, 5.0f);
    g_tlDefaultMorphEnabled = false;
    tlAddBlock("user:Night \"Set\".json", 5.0f, 7.5f);
    g_timelinePosition = 12.0f;
    scenetest::resetScene();
    centerX = 0.123456789012345;
    zoom = 2.5f;
    tlAddCurrentSnapshot();
    g_timelineBlocks.back().morphDuration = 0.25f;
    tlAddBlock("snapshot:40", 20.0f, 3.0f); // a snapshot key whose scene never came
}

} // namespace

TEST_F(TimelineTest, GoldenFile)
{
    buildGoldenTimeline();
    ASSERT_TRUE(tlSaveTimeline(tlPath("golden.json").c_str(), "My \"Set\" \\ 2"));
    const std::string text = scenetest::readFile(tlPath("golden.json"));
    const fs::path goldenPath = fs::path(KESTA_SOURCE_DIR) / "tests/data/timeline_golden.json";
    const std::string elided = withSceneObjectsElided(text);
    // With the variable set, the golden file is written first and then read back for the
    // comparison, so that comparison passes in such a run. The checks below it still test the
    // writer.
    if (std::getenv("KESTA_UPDATE_GOLDEN")) {
        fs::create_directories(goldenPath.parent_path());
        scenetest::writeFile(goldenPath, elided);
    }
    EXPECT_EQ(elided, scenetest::readFile(goldenPath)) << "rewrite with KESTA_UPDATE_GOLDEN=1 when the change is meant";
    EXPECT_FALSE(fs::exists(tlPath("golden.json.tmp")));

    // The snapshot's layer object is the scene file's, written whole.
    JsonNode root = jsonParseText(text.c_str());
    // Index 2 is the block tlAddCurrentSnapshot made. The golden text leaves out its post and
    // layer objects, so their contents are checked here.
    const JsonNode& snap = *root.get("blocks")->items()[2].get("snapshot");
    const JsonNode& layer0 = snap.get("layers")->items()[0];
    EXPECT_GT(layer0.members().size(), 89u);
    EXPECT_NE(layer0.get("paletteRotate"), nullptr);
    // The post count is exact, while the layer count above is a lower bound: a new layer key
    // passes unnoticed, but a new post key needs this number raised.
    EXPECT_EQ(snap.get("post")->members().size(), 74u);

    // An empty timeline: the bracket of "blocks" closes on the next line.
    tlClear();
    ASSERT_TRUE(tlSaveTimeline(tlPath("empty.json").c_str(), "e"));
    EXPECT_NE(scenetest::readFile(tlPath("empty.json")).find("\"blocks\": [\n  ]\n}\n"), std::string::npos);
    // Switched on after the save, so that the false expected below can only come from the file.
    g_timelineLoop = true;
    ASSERT_TRUE(tlLoadTimeline(tlPath("empty.json").c_str()));
    EXPECT_EQ(g_timelineBlockCount, 0);
    EXPECT_FALSE(g_timelineLoop);
}

TEST_F(TimelineTest, RoundTripOfScenesWithManyEngines)
{
    const MorphSnapshot scene = manyEngineScene();
    sceneBlock(scene, 0.0f, 5.0f);
    block("factory:4", 5.0f, 5.0f, false, 0.5f);
    block("qs:QS_2024-05-01_101010.json", 10.0f, 2.5f);
    const std::string path = tlPath("round.json");
    ASSERT_TRUE(tlSaveTimeline(path.c_str(), "round"));
    // A copy of the live list, because the list is emptied and then filled again from the file
    // before the two are compared.
    const std::vector<TimelineBlock> saved = g_timelineBlocks;
    const int savedNext = g_timelineNextId;

    tlClear();
    // Playback and a selection are switched on so that the load has something to reset. Index 2
    // would otherwise go on pointing at a block of the new timeline; -1 means nothing is selected.
    g_timelinePlaying = true;
    g_timelineSelectedBlock = 2;
    ASSERT_TRUE(tlLoadTimeline(path.c_str()));
    EXPECT_FALSE(g_timelinePlaying);
    EXPECT_EQ(g_timelineSelectedBlock, -1);
    // The saved nextId is read first, and each of the three blocks then moves it on by one,
    // although each keeps the id it was saved with. A saved 4 would come back as 7.
    EXPECT_EQ(g_timelineNextId, savedNext + 3) << "each block of a file takes a provisional id";
    ASSERT_EQ(g_timelineBlockCount, 3);
    for (size_t i = 0; i < saved.size(); i++) {
        const TimelineBlock& a = saved[i];
        const TimelineBlock& b = g_timelineBlocks[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.presetKey, a.presetKey);
        EXPECT_EQ(b.startTime, a.startTime);
        EXPECT_EQ(b.duration, a.duration);
        EXPECT_EQ(b.morphIn, a.morphIn);
        EXPECT_EQ(b.morphDuration, a.morphDuration);
        EXPECT_EQ(b.hasSnapshot, i == 0) << "only snapshot blocks carry their scene";
    }
    const MorphSnapshot& back = *g_timelineBlocks[0].snapshot;
    EXPECT_EQ(back.layerCount, 8);
    EXPECT_EQ(back.centerX, scene.centerX);
    EXPECT_EQ(back.centerY, scene.centerY);
    EXPECT_EQ(back.zoom, scene.zoom);
    EXPECT_EQ(back.gain, scene.gain);
    EXPECT_EQ(std::memcmp(&back.post, &scene.post, sizeof(PostParams)), 0) << "every post field comes back";
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(back.layers[i].type, scene.layers[i].type);
        // firstDifference leaves the type out and looks only at keys written for that type, which
        // is why the types are compared on the line before.
        EXPECT_EQ(firstDifference(scene.layers[i], back.layers[i]), "") << "layer " << i;
    }
    EXPECT_STREQ(back.layers[1].textContent, scene.layers[1].textContent);
}

TEST_F(TimelineTest, OlderShortSceneFormStillReads)
{
    // The shorter scene form of older timelines: 38 post keys, a few dozen
    // layer keys, text included.
    const char* TEXT = R"({
      "centerX": 0.25, "centerY": -0.5, "zoom": 2, "gain": 1.1, "layerCount": 3,
      "post": {"brightness": 1.3, "feedback": 0.4, "feedbackLayer": 2},
      "layers": [
        {"enabled": true, "type": 31, "blendMode": 2, "freq": 3, "amp": 0.7, "fill": 1,
         "iter": 2.9, "textContent": "two\nlines", "imagePath": "a.png"},
        {}
      ]})";
    JsonNode obj = jsonParseText(TEXT);
    MorphSnapshot s;
    tlReadSnapshot(obj, s);
    EXPECT_EQ(s.centerX, 0.25);
    EXPECT_EQ(s.zoom, 2.0f);
    EXPECT_EQ(s.layerCount, 3);
    EXPECT_FLOAT_EQ(s.post.brightness, 1.3f);
    EXPECT_FLOAT_EQ(s.post.feedback, 0.4f);
    // Contrast and feedbackDecay are not in the text. A post key left out takes its own default,
    // which need not be zero.
    EXPECT_EQ(s.post.contrast, 1.0f);
    EXPECT_FLOAT_EQ(s.post.feedbackDecay, 0.95f);
    const LayerState& a = s.layers[0];
    EXPECT_EQ(a.type, 31);
    EXPECT_EQ(a.blendMode, 2);
    EXPECT_EQ(a.homeFreq, 3.0f) << "homeFreq follows freq";
    EXPECT_FALSE(a.fill) << "a bool given as a number reads as the default";
    // 2.9 is cut to 2, not rounded to 3.
    EXPECT_EQ(a.iter, 2);
    EXPECT_STREQ(a.textContent, "two\nlines");
    EXPECT_STREQ(a.imagePath, "a.png");
    // An empty layer object: the defaults of a morph target.
    const LayerState& e = s.layers[1];
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.amp, 1.0f);
    EXPECT_EQ(e.size, 0.5f);
    EXPECT_EQ(e.iter, 64);
    EXPECT_EQ(e.traceShape, -1);
    EXPECT_EQ(e.shapeSides, 6);
    EXPECT_EQ(e.petals, 3.0f);
    EXPECT_EQ(e.gateTarget, 1);
    EXPECT_EQ(e.otHarmonics, 8);
    // Layers past the objects stay empty and disabled.
    EXPECT_FALSE(s.layers[2].enabled);

    // Layer counts are limited; an empty object has the documented view.
    for (auto [text, count] : {std::pair{"{\"layerCount\": 0}", 1}, {"{\"layerCount\": 40}", 16}, {"{}", 1}}) {
        // The same snapshot is read into again and again. The count is held between 1 and 16: 0
        // becomes 1, 40 becomes 16, and a missing count gives 1.
        tlReadSnapshot(jsonParseText(text), s);
        EXPECT_EQ(s.layerCount, count) << text;
    }
    // The first text had left gain at 1.1 and zoom at 2. The last read was of an empty object, so
    // both must have been set back to their defaults and not merely left alone.
    EXPECT_EQ(s.gain, 1.2f);
    EXPECT_EQ(s.zoom, 1.0f);
}

TEST_F(TimelineTest, MalformedFiles)
{
    fs::create_directories(g_timelineDir);
    struct Case {
        const char* name;
        const char* text;
        bool loads;
        int blocks;
    } const CASES[] = {
        {"array root", "[1, 2]", false, -1},
        {"string root", "\"x\"", false, -1},
        {"garbage", "not json at all", false, -1},
        {"empty object", "{}", true, 0},
        {"blocks not an array", R"({"blocks": {"id": 1}})", true, 0},
        {"odd elements", R"({"blocks": [1, "x", null, {}, []]})", true, 5},
    };
    // Each case starts from one block and a loop switched off, neither of which is what a load of
    // these texts gives. A refused file shows by leaving both as they are, an accepted one by
    // replacing both.
    for (const Case& c : CASES) {
        tlClear();
        tlAddBlock("factory:1", 0.0f, 5.0f);
        g_timelineLoop = false;
        scenetest::writeFile(tlPath("bad.json"), c.text);
        EXPECT_EQ(tlLoadTimeline(tlPath("bad.json").c_str()), c.loads) << c.name;
        if (c.loads) {
            // The odd elements give five blocks: a number, a string, a null, an object and an
            // array each take a place, so a damaged element does not shift the ones after it.
            EXPECT_EQ(g_timelineBlockCount, c.blocks) << c.name;
            EXPECT_TRUE(g_timelineLoop) << c.name << ": settings take their defaults";
            EXPECT_EQ(g_timelineDuration, 30.0f) << c.name;
        } else {
            EXPECT_EQ(g_timelineBlockCount, 1) << c.name << ": nothing changes";
            EXPECT_FALSE(g_timelineLoop) << c.name;
        }
    }

    // Ids, times, keys and settings from a hostile file.
    const std::string hostile = R"({
      "duration": -5, "nextId": 2147483647, "analysisHeight": 1e30, "defaultMorphDuration": "2",
      "blocks": [
        {"id": 3, "presetKey": "factory:1"},
        {"id": 3, "presetKey": "factory:2"},
        {"id": 2147483647, "presetKey": "user:../../x.json"},
        {"id": -4, "presetKey": 17, "startTime": -3, "duration": -1, "morphDuration": -2},
        {"id": 1e300, "presetKey": "qs:a\\b.json"},
        {"id": 5, "presetKey": "snapshot:#", "startTime": 1e39},
        {"presetKey": "snapshot:8", "snapshot": {"layerCount": 2, "layers": [{"type": 11}]}}
      ]})";
    std::string withControl = hostile;
    // "snapshot:" has nine characters, so this replaces the # behind it with the control byte. The
    // raw string keeps a visible mark there until now.
    withControl[withControl.find("snapshot:#") + 9] = '\x01'; // a raw control character in the key
    scenetest::writeFile(tlPath("hostile.json"), withControl);
    ASSERT_TRUE(tlLoadTimeline(tlPath("hostile.json").c_str()));
    ASSERT_EQ(g_timelineBlockCount, 7);
    std::set<int> ids;
    for (const TimelineBlock& b : g_timelineBlocks) {
        EXPECT_GE(b.id, 1);
        EXPECT_LT(b.id, TL_MAX_BLOCK_ID);
        ids.insert(b.id);
        // Negative times must not get through: the file gives a start of -3, a duration of -1 and
        // a morph of -2. A start may be 0, but a duration has to stay above 0.
        EXPECT_GE(b.startTime, 0.0f);
        EXPECT_GT(b.duration, 0.0f);
        EXPECT_GE(b.morphDuration, 0.0f);
        // The 1e39 in the file is beyond what a float can hold and would become infinity if it
        // were simply converted.
        EXPECT_TRUE(std::isfinite(b.startTime));
    }
    EXPECT_EQ(ids.size(), 7u) << "every id names one block";
    // A std::set is ordered, so rbegin is the largest id in use. The next id has to lie above it,
    // and may equal TL_MAX_BLOCK_ID, while a block's own id must stay below that.
    EXPECT_GT(g_timelineNextId, *ids.rbegin());
    EXPECT_LE(g_timelineNextId, TL_MAX_BLOCK_ID);
    // Two blocks claim id 3. The first keeps it and the second has to take another one, with its
    // key untouched.
    EXPECT_EQ(g_timelineBlocks[0].id, 3);
    EXPECT_EQ(g_timelineBlocks[1].presetKey, "factory:2");
    // In order: a path that climbs out of its folder, a number in place of a text, a name with a
    // backslash, and a key with a control character. The blocks stay, with an empty key.
    for (int i : {2, 3, 4, 5})
        EXPECT_EQ(g_timelineBlocks[(size_t)i].presetKey, "") << "block " << i << ": refused or not a string";
    EXPECT_TRUE(g_timelineBlocks[6].hasSnapshot);
    EXPECT_EQ(g_timelineBlocks[6].snapshot->layers[0].type, 11);
    EXPECT_GE(g_timelineDuration, 1.0f);
    EXPECT_LE(g_tlAnalysisHeight, 2000.0f);
    // The file gives this number as the text "2", which is read as a number. The duration of -5
    // and the height of 1e30 are brought into range instead.
    EXPECT_EQ(g_tlDefaultMorphDuration, 2.0f);
    tlAddBlock("factory:3", 0.0f, 1.0f); // and the next id is still sound
    EXPECT_EQ(ids.count(g_timelineBlocks.back().id), 0u);

    // Every block read takes a provisional id from nextId, even one with an
    // id of its own: nextId 3 with blocks 1 and 2 leaves the next id at 5.
    scenetest::writeFile(tlPath("ids.json"), R"({"nextId": 3, "blocks": [{"id": 1}, {"id": 2}]})");
    ASSERT_TRUE(tlLoadTimeline(tlPath("ids.json").c_str()));
    EXPECT_EQ(g_timelineNextId, 5);

    // A file of many blocks is cut at the limit.
    std::string many = "{\"blocks\": [";
    for (int i = 0; i < TL_MAX_BLOCKS + 5; i++)
        many += "{\"snapshot\": {}},";
    // The empty object closes the list after the last comma, so the file holds TL_MAX_BLOCKS + 6
    // blocks, all but the last with a snapshot.
    many += "{}]}";
    scenetest::writeFile(tlPath("many.json"), many);
    ASSERT_TRUE(tlLoadTimeline(tlPath("many.json").c_str()));
    EXPECT_EQ(g_timelineBlockCount, TL_MAX_BLOCKS);
    int scenes = 0;
    for (const TimelineBlock& b : g_timelineBlocks)
        scenes += b.hasSnapshot ? 1 : 0;
    // Scenes have a limit of their own. Blocks past it are kept, but without a scene.
    EXPECT_EQ(scenes, TL_MAX_SCENES);
}

TEST_F(TimelineTest, ASavedTimelineReloadsToTheSameIds)
{
    fs::create_directories(g_timelineDir);
    const auto idsOf = [] {
        std::vector<int> ids;
        for (const TimelineBlock& b : g_timelineBlocks)
            ids.push_back(b.id);
        return ids;
    };
    const struct {
        const char* what;
        std::function<void()> make; // the live timeline
    } cases[] = {
        {"ids a load handed out under a next id past what the file may give",
         [] {
             // The second 7 and the block without an id both need new ids from the load, while the
             // nextId in the file is very high. Those new ids must still survive being saved and
             // read again.
             scenetest::writeFile(tlPath("in.json"), R"({"nextId": 999999999, "blocks": [{"id": 7}, {"id": 7}, {}]})");
             ASSERT_TRUE(tlLoadTimeline(tlPath("in.json").c_str()));
         }},
        {"ids added up to the ceiling",
         [] {
             // The three blocks take the last ids allowed, up to TL_MAX_BLOCK_ID - 1. The next id
             // then stands at the ceiling itself, which a saved file has to be able to carry.
             g_timelineNextId = TL_MAX_BLOCK_ID - 3;
             for (int k = 0; k < 3; k++)
                 tlAddBlock("factory:1", 5.0f * (float)k, 5.0f);
         }},
        {"ids far apart below the ceiling",
         [] {
             // The low id comes between two high ones, so a reader that took the last block's id
             // for the highest, or expected ids in rising order, would fail here.
             for (int id : {TL_MAX_BLOCK_ID - 5000, 3, TL_MAX_BLOCK_ID - 1000}) {
                 g_timelineNextId = id;
                 tlAddBlock("factory:2", 0.0f, 5.0f);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tlClear();
        c.make();
        const std::vector<int> ids = idsOf();
        // An ASSERT inside make leaves only the lambda, not the test. If its load failed, the
        // timeline is still empty after tlClear and this check stops the test.
        ASSERT_EQ(ids.size(), 3u);
        // b.json is saved from what loading a.json gave, so the ids must hold over two rounds and
        // not just one.
        for (const char* name : {"a.json", "b.json"}) {
            ASSERT_TRUE(tlSaveTimeline(tlPath(name).c_str(), "ids"));
            ASSERT_TRUE(tlLoadTimeline(tlPath(name).c_str()));
            EXPECT_EQ(idsOf(), ids) << name;
            EXPECT_GT(g_timelineNextId, *std::max_element(ids.begin(), ids.end()));
            EXPECT_LE(g_timelineNextId, TL_MAX_BLOCK_ID);
        }
        // The next block takes an id no other holds.
        tlAddBlock("factory:3", 0.0f, 1.0f);
        std::set<int> all;
        for (const TimelineBlock& b : g_timelineBlocks)
            EXPECT_TRUE(all.insert(b.id).second && b.id >= 1 && b.id < TL_MAX_BLOCK_ID) << b.id;
    }
}

namespace {

// What the reader reads of a parsed timeline: its settings and, per block,
// its members, written out whole (a scene included).
void describe(const JsonNode* n, std::string& out)
{
    // A missing member prints as "-" and a JSON null as "null", so trimming that turned one into
    // the other would change the description.
    if (!n) {
        out += "-";
        return;
    }
    switch (n->kind) {
    case JSON_NULL: out += "null"; break;
    case JSON_BOOL: out += n->boolean ? "true" : "false"; break;
    case JSON_NUMBER: out += std::to_string(n->number); break;
    case JSON_STRING: out += "\"" + std::string(n->text()) + "\""; break;
    case JSON_ARRAY:
        out += "[";
        for (const JsonNode& item : n->items()) {
            describe(&item, out);
            out += ",";
        }
        out += "]";
        break;
    default:
        out += "{";
        // Members are written in file order, repeated names included, so inside a described value
        // even a dropped duplicate shows.
        for (const JsonMember& m : n->members()) {
            out += std::string(m.first) + ":";
            describe(&m.second, out);
            out += ",";
        }
        out += "}";
        break;
    }
}

// Lists only the keys the reader looks up. Trimming is free to remove the rest, such as a member
// "x" at the root, without changing the result; inside a value that is read, everything is
// described. The first word, object or none, is what the trimming test counts.
std::string whatTheReaderReads(const JsonNode& root)
{
    std::string out = root.isObject() ? "object " : "none ";
    for (const char* k : {"duration", "nextId", "loop", "audioSync", "showBass", "showMid", "showHigh", "showBeats",
                          "defaultMorphEnabled", "defaultMorphDuration", "analysisHeight"}) {
        describe(root.get(k), out);
        out += " ";
    }
    const JsonNode* blocks = root.get("blocks");
    // Blocks that are missing and blocks that are not an array read alike, so both give the same
    // description.
    if (!blocks || !blocks->isArray())
        return out + "no blocks";
    for (const JsonNode& b : blocks->items()) {
        out += b.isObject() ? "\n{" : "\nitem";
        for (const char* k : {"id", "presetKey", "startTime", "duration", "morphIn", "morphDuration", "snapshot"}) {
            out += " ";
            describe(b.get(k), out);
        }
    }
    return out;
}

} // namespace

TEST_F(TimelineTest, TrimmingLeavesEveryValueTheReaderReadsAsItWas)
{
    // Texts stitched at random from a timeline's pieces, most of them
    // damaged, all within the limits: the reader reads the same from the
    // trimmed text as from the whole one.
    const char* const PIECES[] = {"{",
                                  "}",
                                  "[",
                                  "]",
                                  ",",
                                  ":",
                                  " ",
                                  "\"blocks\"",
                                  "\"snapshot\"",
                                  "\"id\"",
                                  "\"presetKey\"",
                                  "\"duration\"",
                                  "\"loop\"",
                                  "\"layers\"",
                                  "\"x\"",
                                  "\"bl\\u006fcks\"",
                                  "\"v\\\"w\"",
                                  "1",
                                  "-2.5",
                                  "true",
                                  "n",
                                  "z",
                                  "\""};
    // The seed is fixed, so each run checks the same 3000 texts and the count expected at the end
    // cannot vary from run to run.
    std::mt19937 rng(38);
    int objects = 0;
    for (int i = 0; i < 3000; i++) {
        std::string text = "{";
        const int n = (int)(rng() % 48);
        for (int k = 0; k < n; k++)
            text += PIECES[rng() % (sizeof PIECES / sizeof PIECES[0])];
        const std::string before = whatTheReaderReads(jsonParseText(text.c_str()));
        TlTrimCounts counts;
        // tlTrimText edits its text in place, so it works on a copy, and the whole text is kept
        // for the failure message.
        std::string trimmed = text;
        ASSERT_TRUE(tlTrimText(trimmed.data(), counts)) << text;
        EXPECT_EQ(trimmed.size(), text.size());
        EXPECT_EQ(whatTheReaderReads(jsonParseText(trimmed.c_str())), before) << text << "\n" << trimmed;
        objects += before.rfind("object", 0) == 0;
    }
    // Guards the test itself: if most of the texts did not parse as an object, the comparison
    // would be between two empty descriptions and prove nothing.
    EXPECT_GT(objects, 2000);

    // The files of the other tests read the same too.
    TlTrimCounts counts;
    for (const char* text : {"[1, 2]", "\"x\"", "not json"}) {
        std::string t = text;
        // A root that is not an object is refused, whereas each text above begins with a brace and
        // must be accepted, however damaged it is further on.
        EXPECT_FALSE(tlTrimText(t.data(), counts)) << text;
    }
}

TEST_F(TimelineTest, NoPartOfAFileMakesTheReaderBuildMoreThanATimelineHolds)
{
    fs::create_directories(g_timelineDir);
    const std::string sceneOk = R"({"layerCount": 1, "layers": [{"type": 11}]})";
    auto zeros = [](size_t n) {
        std::string s = "[";
        // Two bytes per element, a digit and a comma or the opening bracket, plus the closing one.
        // 300000 zeros thus take 600001 bytes and 100000 take 200001, which puts the two scenes on
        // either side of the byte bound.
        s.reserve(2 * n + 2);
        for (size_t i = 0; i < n; i++)
            s += i ? ",0" : "0";
        return s + "]";
    };
    // A scene of a few bytes over the bound, and one under it in bytes but
    // with far more values than a scene has: both left out, their blocks
    // kept, the other scenes read.
    const std::string huge = R"({"layerCount": 1, "layers": )" + zeros(300000) + "}";
    const std::string dense = R"({"layerCount": 1, "junk": )" + zeros(100000) + R"(, "layers": [{"type": 12}]})";
    ASSERT_GT((long long)huge.size(), TL_SCENE_MAX_BYTES);
    ASSERT_LT((long long)dense.size(), TL_SCENE_MAX_BYTES);
    const std::string text = R"({"name": "t", "loop": false, "blocks": [)"
                             R"({"presetKey": "snapshot:1", "startTime": 0, "snapshot": )" +
                             sceneOk + "}," + R"({"presetKey": "snapshot:2", "startTime": 5, "snapshot": )" + huge +
                             "}," + R"({"presetKey": "snapshot:3", "startTime": 9, "snapshot": )" + dense + "}," +
                             R"({"presetKey": "factory:2", "startTime": 12}]})";
    scenetest::writeFile(tlPath("huge.json"), text);
    // Old toasts are dropped first, because the test expects exactly one after the load, covering
    // both scenes together.
    ToastClear();
    LogCapture log;
    ASSERT_TRUE(tlLoadTimeline(tlPath("huge.json").c_str()));
    const std::string out = log.text();
    ASSERT_EQ(g_timelineBlockCount, 4);
    EXPECT_TRUE(g_timelineBlocks[0].hasSnapshot);
    EXPECT_EQ(g_timelineBlocks[0].snapshot->layers[0].type, 11);
    for (int i : {1, 2}) {
        EXPECT_FALSE(g_timelineBlocks[(size_t)i].hasSnapshot) << i;
        // Leaving out a scene keeps the block's key and start time, and the block behind it is
        // still read from the right place.
        EXPECT_EQ(g_timelineBlocks[(size_t)i].presetKey, "snapshot:" + std::to_string(i + 1));
    }
    EXPECT_EQ(g_timelineBlocks[2].startTime, 9.0f);
    EXPECT_EQ(g_timelineBlocks[3].presetKey, "factory:2");
    EXPECT_FALSE(g_timelineLoop);
    EXPECT_NE(out.find("2 block scenes larger than a scene can be"), std::string::npos) << out;
    // The message counts blocks from 1: index 1 in the list is block 2 here.
    EXPECT_NE(out.find("the first in block 2"), std::string::npos) << out;
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_NE(std::strstr(g_toasts[0].text, "2 block scenes too large"), nullptr) << g_toasts[0].text;

    // Members never read, values above a block's bound, blocks and scenes
    // beyond the limits: whatever a file holds, the tree the reader builds
    // stays within what the model can use.
    std::string hostile = R"({"junk": )" + zeros(200000) + R"(, "loop": )" + zeros(3000) + R"(, "blocks": [)";
    for (int i = 0; i < TL_MAX_BLOCKS + 300; i++) {
        hostile += R"({"presetKey": "factory:1", "x": [0,0,0,0,0,0,0,0], "id": )" + std::to_string(i + 1);
        // The snapshot member comes twice, first as a scene and then as an array of 50 zeros.
        // Block 0 is expected to have a scene after the load, so the first of the two is the one
        // that counts.
        hostile += R"(, "snapshot": {"layerCount": 1, "pad": [0,0,0,0]}, "snapshot": )" + zeros(50) + "},";
    }
    hostile += zeros(100000) + "]}";
    TlTrimCounts counts;
    ASSERT_TRUE(tlTrimText(hostile.data(), counts));
    // The loop adds 300 blocks beyond the limit, and the array of 100000 zeros at the end of the
    // list is one element more, which makes 301.
    EXPECT_EQ(counts.blocksOver, 301);
    EXPECT_EQ(counts.scenesOver, TL_MAX_BLOCKS - TL_MAX_SCENES);
    // This is the "loop" value of 3000 zeros. The larger "junk" is not counted, since the reader
    // has no use for that name at all.
    EXPECT_EQ(counts.valuesTooLarge, 1);
    size_t nodes = 0;
    // Counts the values left in the trimmed text, without building a tree.
    jsonSkipValue(hostile.c_str(), 0, &nodes);
    // Allows 16 values for each block, 12 more for each scene and 64 for the rest. The junk member
    // alone had 200000, so even a small part of it left behind would break the bound.
    EXPECT_LE(nodes, (size_t)TL_MAX_BLOCKS * 16 + (size_t)TL_MAX_SCENES * 12 + 64) << "no junk, no blocks beyond";
    scenetest::writeFile(tlPath("hostile.json"), hostile);
    ASSERT_TRUE(tlLoadTimeline(tlPath("hostile.json").c_str()));
    EXPECT_EQ(g_timelineBlockCount, TL_MAX_BLOCKS);
    EXPECT_TRUE(g_timelineBlocks[0].hasSnapshot);
    EXPECT_FALSE(g_timelineBlocks[TL_MAX_SCENES].hasSnapshot);
    EXPECT_TRUE(g_timelineLoop) << "a value above a block's bound reads as missing";

    // The bound on values covers every scene the writer makes.
    MorphSnapshot full;
    std::memset(static_cast<void*>(&full), 0, sizeof full);
    full.layerCount = MAX_LAYERS;
    for (int i = 0; i < MAX_LAYERS; i++) {
        // Each layer is of type 80, so the keys that exist for that type alone are counted in each
        // of them.
        fillLayer(full.layers[i], 80, i);
        snprintf(full.layers[i].imagePath, sizeof full.layers[i].imagePath, "i%d.png", i);
        snprintf(full.layers[i].skinPath, sizeof full.layers[i].skinPath, "s%d.png", i);
    }
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    ASSERT_NE(f, nullptr);
    // tlWriteSnapshot writes only the members of an object. The braces around them make it one
    // whole value, which jsonSkipValue needs to count it.
    std::fputs("{", f);
    Jw w(f, 4);
    tlWriteSnapshot(w, full);
    std::fputs("}", f);
    // The buffer and length of open_memstream can be relied on only after a flush or close. The
    // buffer then belongs to the caller, who frees it.
    std::fclose(f);
    size_t written = 0;
    jsonSkipValue(buf, 0, &written);
    std::free(buf);
    // The lower bound shows that the scene really was full; without it, a writer that left out
    // most keys would pass the check below.
    EXPECT_GT(written, 20000u);
    EXPECT_LE(written, TL_SCENE_MAX_NODES);
}

TEST_F(TimelineTest, TheLargestTimelineSavesAndLoads)
{
    // Every block the model holds, as many as may carry a 16-layer scene of
    // engines with every saved field set, the rest preset blocks.
    const int TYPES[] = {80, 31, 100, 49, 93, 27, 63, 50, 12, 3, 44, 71, 88, 20, 57, 95};
    // All scene blocks share this one snapshot, so the test holds it in memory once, while the
    // file gets a full copy for each block.
    auto scene = std::make_shared<MorphSnapshot>(performtest::liveSnapshot());
    scene->layerCount = MAX_LAYERS;
    for (int i = 0; i < MAX_LAYERS; i++)
        fillLayer(scene->layers[i], TYPES[i], i * 7);
    for (int i = 0; i < TL_MAX_BLOCKS; i++) {
        // The reference is used only within this round, as the next block added may move the
        // list's elements. The blocks with scenes come first and get their key from the id they
        // were just given.
        TimelineBlock& b = block(i < TL_MAX_SCENES ? "" : "factory:" + std::to_string(i % 21), (float)i, 1.0f);
        if (i < TL_MAX_SCENES) {
            b.presetKey = "snapshot:" + std::to_string(b.id);
            b.snapshot = scene;
            b.hasSnapshot = true;
        }
    }
    g_timelineDuration = (float)TL_MAX_BLOCKS;
    const std::string path = tlPath("largest.json");
    ASSERT_TRUE(tlSaveTimeline(path.c_str(), "largest"));
    EXPECT_GT(fs::file_size(path), 50ull << 20) << "larger than a scene file may be";

    tlClear();
    ASSERT_TRUE(tlLoadTimeline(path.c_str()));
    ASSERT_EQ(g_timelineBlockCount, TL_MAX_BLOCKS);
    for (int i = 0; i < TL_MAX_BLOCKS; i++) {
        const TimelineBlock& b = g_timelineBlocks[(size_t)i];
        ASSERT_EQ(b.hasSnapshot, i < TL_MAX_SCENES) << i;
        if (!b.hasSnapshot)
            continue;
        ASSERT_EQ(b.snapshot->layerCount, MAX_LAYERS) << i;
        // Comparing key by key is done for the first and the last scene. For the ones between,
        // having a scene with the full number of layers is enough.
        if (i == 0 || i == TL_MAX_SCENES - 1) {
            for (int l = 0; l < MAX_LAYERS; l++)
                EXPECT_EQ(firstDifference(scene->layers[l], b.snapshot->layers[l]), "") << i << " layer " << l;
        }
    }
}

TEST_F(TimelineTest, TheReadersCapCoversTheLongestBlocks)
{
    // A scene with every value in its longest written form and every text
    // full of characters the writer escapes, within the per-scene bound the
    // cap is made of.
    MorphSnapshot s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.layerCount = MAX_LAYERS;
    s.centerX = -1.23456789012345e-300;
    s.centerY = -1.23456789012345e-300;
    s.zoom = s.gain = -1.17549e-38f;
    for (const ScenePostKey& k : SCENE_POST_KEYS) {
        if (k.offset < 0)
            continue; // the reaction-diffusion globals
        unsigned char* p = reinterpret_cast<unsigned char*>(&s.post) + k.offset;
        if (k.kind == SPK_FLOAT) {
            float f = -1.17549e-38f;
            std::memcpy(p, &f, 4);
        } else if (k.kind == SPK_INT) {
            // INT_MIN is the longest an int gets in decimal: eleven characters with the sign.
            int v = INT_MIN;
            std::memcpy(p, &v, 4);
        }
    }
    for (LayerState& l : s.layers) {
        for (const LayerSceneKey& k : LAYER_SCENE_KEYS) {
            if (k.offset < 0)
                continue;
            unsigned char* p = reinterpret_cast<unsigned char*>(&l) + k.offset;
            const float f = k.kind == LFK_WHOLE ? -3e9f : -1.17549e-38f;
            const int v = INT_MIN;
            // Goes by the storage because it writes raw bytes. "false" is a letter longer than
            // "true", so bools are 0, and 255 is the byte value with the most digits.
            switch (k.store) {
            case LFK_BOOL: *p = 0; break;
            case LFK_FLAG: *p = 255; break;
            case LFK_INT: std::memcpy(p, &v, 4); break;
            case LFK_FLOAT: std::memcpy(p, &f, 4); break;
            case LFK_TEXT:
                // A quote takes two bytes once escaped, so a text filled to its capacity doubles
                // in the file. The last byte stays free for the terminator.
                std::memset(p, '"', k.capacity - 1u);
                p[k.capacity - 1u] = 0;
                break;
            default: break;
            }
        }
        // Set after the loop, so that no fill value from the key table can replace it.
        l.type = 80; // its own keys too
    }
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    ASSERT_NE(f, nullptr);
    // The depth matters to the result, because the indent of every line counts towards the length.
    // No braces are added here, as only the length is used and nothing is parsed.
    Jw w(f, 4); // the depth of a block's snapshot members in a file
    tlWriteSnapshot(w, s);
    std::fclose(f);
    std::free(buf);
    // Makes sure the scene came out long. If the filling had missed most fields, the upper bound
    // below would hold without showing anything.
    EXPECT_GT(len, 400u * 1024u);
    EXPECT_LE((long long)len, TL_SCENE_MAX_BYTES) << len;

    // A block with the longest key, over a file holding no block.
    std::memset(g_tlNameBuf, '"', sizeof g_tlNameBuf - 1);
    g_tlNameBuf[sizeof g_tlNameBuf - 1] = 0;
    g_timelineDuration = g_tlDefaultMorphDuration = g_tlAnalysisHeight = -1.17549e-38f;
    g_timelineNextId = INT_MIN;
    ASSERT_TRUE(tlSaveTimeline(tlPath("none.json").c_str(), g_tlNameBuf));
    TimelineBlock& b = block(std::string(TL_KEY_MAX_BYTES, '"'), -1.17549e-38f, -1.17549e-38f, false, -1.17549e-38f);
    // Replaces the id that block gave it. The key is at its full length too, so this block is as
    // long as one without a scene can get.
    b.id = INT_MIN;
    ASSERT_TRUE(tlSaveTimeline(tlPath("one.json").c_str(), g_tlNameBuf));
    const long long head = (long long)fs::file_size(tlPath("none.json"));
    EXPECT_LE(head, 65536);
    // Two files with the same name and settings, one with no block and one with a single block:
    // the difference is what that block adds to the file.
    EXPECT_LE((long long)fs::file_size(tlPath("one.json")) - head, TL_BLOCK_MAX_BYTES);
}

TEST_F(TimelineTest, SizeBounds)
{
    fs::create_directories(g_timelineDir);
    const std::string head = R"({"name": "big", "blocks": [{"presetKey": "factory:1"}]})";
    scenetest::writeSizedFile(tlPath("exact.json"), head, TL_FILE_MAX_BYTES);
    scenetest::writeSizedFile(tlPath("over.json"), head, TL_FILE_MAX_BYTES + 1);
    scenetest::writeFile(tlPath("zero.json"), "");
    // The limit itself is still allowed; one byte more is refused.
    EXPECT_TRUE(tlLoadTimeline(tlPath("exact.json").c_str()));
    EXPECT_EQ(g_timelineBlockCount, 1);
    EXPECT_FALSE(tlLoadTimeline(tlPath("over.json").c_str()));
    EXPECT_FALSE(tlLoadTimeline(tlPath("zero.json").c_str()));
    EXPECT_FALSE(tlLoadTimeline(tlPath("missing.json").c_str()));
    EXPECT_FALSE(tlLoadTimeline(g_timelineDir.c_str())) << "a folder is not a file";
    // Still the one block of exact.json: none of the five refused loads before this touched the
    // live timeline.
    EXPECT_EQ(g_timelineBlockCount, 1);

    // The scan reads names only from files under 10 MiB.
    scenetest::writeSizedFile(tlPath("scan-small.json"), R"({"name": "Small Set"})", TL_SCAN_MAX_BYTES);
    // A file of exactly TL_SCAN_MAX_BYTES still has its name read. This one is a byte larger, so
    // its name inside the file is ignored and the stem stands in for it.
    scenetest::writeSizedFile(tlPath("scan-large.json"), R"({"name": "Large Set"})", TL_SCAN_MAX_BYTES + 1);
    tlScanFiles();
    std::set<std::string> names;
    for (const TimelineFileEntry& e : g_tlFiles)
        names.insert(e.displayName);
    EXPECT_TRUE(names.count("Small Set"));
    EXPECT_TRUE(names.count("scan-large"));
    EXPECT_TRUE(names.count("exact")) << "over 10 MiB: listed under its stem";
}

TEST_F(TimelineTest, TheScanReadsNamesFromTheHeadAndOnlyOfChangedFiles)
{
    fs::create_directories(g_timelineDir);
    tlAddBlock("factory:1", 0.0f, 5.0f);
    ASSERT_TRUE(tlSaveTimeline(tlPath("set.json").c_str(), "Set One"));
    // The name stands behind 300000 digits, so the scan has to get past a long value to find it.
    // The stem would give "late" in lower case, which tells the two apart.
    scenetest::writeFile(tlPath("late.json"), "{\"blocks\": [" + std::string(300000, '0') + "], \"name\": \"Late\"}");
    tlScanFiles();
    ASSERT_EQ(g_tlFiles.size(), 2u);
    EXPECT_EQ(g_tlFiles[0].displayName, "Late");
    EXPECT_EQ(g_tlFiles[1].displayName, "Set One");

    // A file whose size, time and identity stay is not read again; one that
    // changed is.
    std::string text = scenetest::readFile(tlPath("set.json"));
    const size_t at = text.find("Set One");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 7, "Set Two");
    // "Set Two" is as long as "Set One", so the size does not change either. The old name expected
    // after this scan proves that the file was not opened again.
    scenetest::rewriteKeepingStamp(tlPath("set.json"), text);
    tlScanFiles();
    EXPECT_EQ(g_tlFiles[1].displayName, "Set One");
    // The time moves back, not forward: any difference counts as a change, not only a newer file,
    // as when an older copy is put back in place.
    scenetest::shiftFileTime(tlPath("set.json"), -5);
    tlScanFiles();
    EXPECT_EQ(g_tlFiles[1].displayName, "Set Two");
}

TEST_F(TimelineTest, SavesDeletesAndTheScan)
{
    // Names typed in the save popup.
    EXPECT_EQ(tlFileNameFor("My Set #2!"), "My Set 2");
    EXPECT_EQ(tlFileNameFor("!!!"), "timeline");
    EXPECT_EQ(tlFileNameFor("../up"), "up");

    tlAddBlock("factory:1", 0.0f, 5.0f);
    const std::string path = tlPath("set.json");
    ASSERT_TRUE(tlSaveTimeline(path.c_str(), "Set \"one\" \\ b"));
    const std::string before = scenetest::readFile(path);

    // A save that cannot be written fails and leaves the file as it was.
    fs::create_directories(path + ".tmp");
    tlAddBlock("factory:2", 5.0f, 5.0f);
    EXPECT_FALSE(tlSaveTimeline(path.c_str(), "changed"));
    EXPECT_EQ(scenetest::readFile(path), before);
    fs::remove(path + ".tmp");

    // The scan shows the unescaped name, sorted by display name.
    ASSERT_TRUE(tlSaveTimeline(tlPath("b.json").c_str(), "Alpha"));
    scenetest::writeFile(tlPath("c.json"), "[]");
    scenetest::writeFile(tlPath("notes.txt"), "{}");
    tlScanFiles();
    // The text file is not listed. The JSON file with an array for a root is, under its stem,
    // since it has no name to read.
    ASSERT_EQ(g_tlFiles.size(), 3u);
    EXPECT_EQ(g_tlFiles[0].displayName, "Alpha");
    EXPECT_EQ(g_tlFiles[1].displayName, "Set \"one\" \\ b");
    EXPECT_EQ(g_tlFiles[1].fileName, "set.json");
    // Capitals sort before small letters here, so "c" comes after "Set"; the order is by character
    // value and not alphabetical.
    EXPECT_EQ(g_tlFiles[2].displayName, "c");

    // Deleting reports what happened; names that leave the folder are refused.
    EXPECT_TRUE(tlDeleteFile("c.json"));
    EXPECT_FALSE(fs::exists(tlPath("c.json")));
    EXPECT_FALSE(tlDeleteFile("c.json"));
    EXPECT_FALSE(tlDeleteFile("../timelines/set.json"));
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(TimelineTest, AFileAnotherEditorSavedWithAByteOrderMarkLoads)
{
    fs::create_directories(g_timelineDir);
    tlAddBlock("factory:3", 2.0f, 4.0f);
    ASSERT_TRUE(tlSaveTimeline(tlPath("set.json").c_str(), "Marked"));
    // The three bytes are the UTF-8 byte order mark. The old contents are read in full before
    // writeFile runs, so writing to the same path is fine.
    scenetest::writeFile(tlPath("set.json"), "\xEF\xBB\xBF" + scenetest::readFile(tlPath("set.json")));
    tlClear();
    ASSERT_TRUE(tlLoadTimeline(tlPath("set.json").c_str()));
    ASSERT_EQ(g_timelineBlockCount, 1);
    EXPECT_EQ(g_timelineBlocks[0].presetKey, "factory:3");
    // The scan reads names separately from the load, so it has to get past the mark on its own;
    // otherwise the stem "set" would be shown.
    tlScanFiles();
    ASSERT_EQ(g_tlFiles.size(), 1u);
    EXPECT_EQ(g_tlFiles[0].displayName, "Marked");
}

TEST_F(TimelineTest, SceneBlocksKeepEffectsSwitchedOff)
{
    // Every per-cell effect unticked with its amount kept comes back off.
    MorphSnapshot s = oneLayerScene(1, 0, 1.0f);
    s.layers[0].lfxTwist = 0.4f;
    s.layers[0].lfxGlass = 0.9f;
    // Both amounts are above 0 while the switches are all off. A reader that worked out the
    // switches from the amounts would turn the effects back on.
    s.layers[0].lfxEnabled = 0;
    sceneBlock(s, 0.0f, 5.0f);
    // The scene is changed after the first block took it. That block must still hold 0, so each
    // block needs its own copy.
    s.layers[0].lfxEnabled = 32;
    sceneBlock(s, 5.0f, 5.0f);
    ASSERT_TRUE(tlSaveTimeline(tlPath("fx.json").c_str(), "fx"));
    tlClear();
    ASSERT_TRUE(tlLoadTimeline(tlPath("fx.json").c_str()));
    ASSERT_EQ(g_timelineBlockCount, 2);
    EXPECT_EQ(g_timelineBlocks[0].snapshot->layers[0].lfxEnabled, 0);
    EXPECT_EQ(g_timelineBlocks[0].snapshot->layers[0].lfxTwist, 0.4f);
    EXPECT_EQ(g_timelineBlocks[1].snapshot->layers[0].lfxEnabled, 32);
}

TEST_F(TimelineTest, FilesReadOnAThreadLandOnlyWhenPolled)
{
    fs::create_directories(g_timelineDir);
    for (int i = 0; i < 3; i++)
        sceneBlock(oneLayerScene(1 + i, 0, 1.0f), 5.0f * (float)i, 5.0f);
    ASSERT_TRUE(tlSaveTimeline(tlPath("three.json").c_str(), "Three"));
    tlClear();
    tlAddBlock("factory:2", 0.0f, 5.0f);
    ASSERT_TRUE(tlSaveTimeline(tlPath("one.json").c_str(), "One"));
    scenetest::writeFile(tlPath("bad.json"), "[]");

    // The live timeline stays as it is until the main thread polls.
    tlLoadBegin(tlPath("three.json"), "Three");
    EXPECT_TRUE(tlLoadRunning());
    // Waits for the reading thread to end, so the checks below see a finished load that has not
    // been installed yet: progress is 1, but the old block is still there.
    tlLoadWaitAll();
    ASSERT_EQ(g_timelineBlockCount, 1);
    EXPECT_EQ(g_timelineBlocks[0].presetKey, "factory:2");
    EXPECT_FLOAT_EQ(tlLoadProgress(), 1.0f);
    std::string name, path;
    EXPECT_EQ(tlLoadPoll(&name, &path), TL_LOAD_INSTALLED);
    EXPECT_EQ(name, "Three");
    EXPECT_EQ(path, tlPath("three.json"));
    ASSERT_EQ(g_timelineBlockCount, 3);
    // The scenes were made with types 1, 2 and 3, so type 3 in the last block shows that the order
    // was kept.
    EXPECT_EQ(g_timelineBlocks[2].snapshot->layers[0].type, 3);
    EXPECT_FALSE(tlLoadRunning());
    EXPECT_EQ(tlLoadPoll(), TL_LOAD_NONE);

    // A newer load supersedes an older one, whatever ends first; a file
    // that does not read changes nothing.
    tlLoadBegin(tlPath("one.json"), "One");
    // Begun before the first load was polled, so a single poll answers for both, and only for the
    // newer one: it reports the failure of "Bad" and does not install "One".
    tlLoadBegin(tlPath("bad.json"), "Bad");
    tlLoadWaitAll();
    EXPECT_EQ(tlLoadPoll(&name), TL_LOAD_FAILED);
    EXPECT_EQ(name, "Bad");
    EXPECT_EQ(g_timelineBlockCount, 3);
    // The other way round: the failure of an older load must not hide a newer one that worked.
    tlLoadBegin(tlPath("bad.json"), "Bad");
    tlLoadBegin(tlPath("one.json"), "One");
    tlLoadWaitAll();
    EXPECT_EQ(tlLoadPoll(&name), TL_LOAD_INSTALLED);
    EXPECT_EQ(name, "One");
    ASSERT_EQ(g_timelineBlockCount, 1);

    // Shutdown drops a load not installed.
    tlLoadBegin(tlPath("three.json"), "Three");
    tlLoadStopAll();
    EXPECT_FALSE(tlLoadRunning());
    EXPECT_EQ(tlLoadPoll(), TL_LOAD_NONE);
    EXPECT_EQ(g_timelineBlockCount, 1);
}

namespace {

// A reader in a large file's parse: it looks at no stop until let go.
HeldWork s_parse;
// Stands in for the file reader. It blocks in hold until the test calls letGo and ignores the
// signals it is given, so a stop request cannot end it early. It then returns false, so there is
// nothing to install.
bool longParse(const char*, TimelineFileData&, const TimelineReadSignals&)
{
    s_parse.hold();
    return false;
}

} // namespace

TEST_F(TimelineTest, AQuitLeavesAReaderStillInItsFile)
{
    // The reader has to be set before the load begins, since that is when the thread starts.
    tlLoadSetReader(longParse);
    tlLoadBegin(tlPath("long.json"), "Long");
    // Waits until the thread is inside longParse. Without this the stop below might come before
    // the reader had started and would test nothing.
    ASSERT_TRUE(s_parse.waitHeld());
    const int leftBefore = platformQuitThreadsLeft();
    // Begins a quit with no time left for waiting. The stop then returns false at once, and the
    // thread still running is counted as left behind.
    platformQuitWaitBegin(0);
    EXPECT_FALSE(tlLoadStopAll()) << "the stop waited for the parse";
    EXPECT_EQ(platformQuitThreadsLeft(), leftBefore + 1);
    platformQuitWaitBegin(-1);
    // Has to come before the second stop: with the quit ended by -1, that stop waits for the
    // thread, which would stay in hold forever.
    s_parse.letGo();
    EXPECT_TRUE(tlLoadStopAll()) << "outside a quit it waits";
    EXPECT_EQ(tlLoadPoll(), TL_LOAD_NONE);
    // The reader is shared by the whole process, so it is reset here; loads in later tests would
    // otherwise block in longParse.
    tlLoadSetReader(nullptr);
}
