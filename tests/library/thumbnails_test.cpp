// Thumbnail files and the generation queue without GL: file names, PNG
// write and read back, the nearest sampling, the queue on the program clock
// with a stand-in frame, failing presets, and the performer's scene kept
// across a run.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <unistd.h>

#include "app/shortcuts.h"
#include "input/midi.h"
#include "library/preset_keys.h"
#include "library/thumbnails.h"
#include "platform/image_probe.h"
#include "render/render_graph.h"
#include "library_fixture.h"
#include "scene/scene_fixture.h"
#include "support/picture_file.h"
#include "ui/menu_bar.h"

using namespace libtest;
namespace fs = std::filesystem;

namespace {

// The stand-in for the last rendered frame: 32 x 20, every pixel the grey
// level s_frameLevel (none while it is below 0).
int s_frameLevel = 0;
int s_frameReads = 0;
bool fakeFrame(std::vector<uint8_t>& rgba, int& w, int& h)
{
    s_frameReads++;
    if (s_frameLevel < 0)
        return false;
    w = 32;
    h = 20;
    rgba.assign((size_t)w * h * 4, (uint8_t)s_frameLevel);
    return true;
}

class ThumbTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        scenetest::resetScene();
        g_thumbDir = (dir.path() / "thumbnails").string();
        g_thumbnails.clear();
        g_thumbGenQueue.clear();
        g_thumbGenActive = false;
        g_thumbGenLastTime = 0.0f;
        g_thumbGenIndex = g_thumbGenTotal = 0;
        g_thumbCaptureRequested = false;
        g_thumbCaptureKey.clear();
        s_frameLevel = 0;
        s_frameReads = 0;
        thumbSetFrameReader(fakeFrame);
        fs::create_directories(g_presetDir);
    }
    void TearDown() override
    {
        g_thumbGenQueue.clear();
        g_thumbGenActive = false;
        processThumbnails(1e6f); // gives back any scene still held
        thumbSetFrameReader(nullptr);
        g_thumbnails.clear();
        g_thumbDir = "thumbnails";
        scenetest::resetScene();
        LibraryTest::TearDown();
    }
    // A user preset file whose zoom tells it apart.
    void userPreset(const std::string& file, float zoomValue)
    {
        writeFile(fs::path(g_presetDir) / file,
                  "{\"name\": \"" + file + "\", \"zoom\": " + std::to_string(zoomValue) + ", \"layerCount\": 1}");
    }
    // Frames at 0.1 s of scene time each until the run ends; the number run.
    int runFrames(float& t, int limit = 10000)
    {
        int n = 0;
        while ((g_thumbGenActive || thumbRunHoldsScene()) && n < limit) {
            t += 0.1f;
            processThumbnails(t);
            n++;
        }
        return n;
    }
};

// A picture whose every byte tells its place, bottom row first.
std::vector<uint8_t> pattern(int w, int h)
{
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &px[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)x;
            p[1] = (uint8_t)y;
            p[2] = (uint8_t)(x ^ y);
            p[3] = 255;
        }
    return px;
}

} // namespace

TEST(ThumbNames, FileNamesFromKeys)
{
    const std::pair<const char*, const char*> CASES[] = {
        {"factory:3", "factory_3.png"},
        {"user:Deep Blue.json", "user_Deep_Blue_json.png"},
        {"qs:QS_2024-05-01_203000.json", "qs_QS_2024-05-01_203000_json.png"},
        {"user:a b.json", "user_a_b_json.png"},
        {"user:a_b.json", "user_a_b_json.png"},
        {"x/../y\\z", "x____y_z.png"},
        {"", ".png"},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(thumbFilename(c.first), c.second) << c.first;
}

TEST_F(ThumbTest, KeysThatWouldShareANameOrPassItsLengthGetUniqueNames)
{
    // Listed presets whose names the first rule gives one file.
    for (const char* f : {"a b.json", "a_b.json", " .json", "_.json", "x.y.json", "x y.json", "Deep Blue.json"})
        addUser(f, f);
    addQuick("QS_2024-05-01_203000.json", "QS");
    const std::string ab = thumbFilename("user:a b.json"), blank = thumbFilename("user: .json");
    const std::string xy1 = thumbFilename("user:x.y.json"), xy2 = thumbFilename("user:x y.json");
    // What holds nothing the rule replaces, and what nothing else shares,
    // keeps its name.
    EXPECT_EQ(thumbFilename("user:a_b.json"), "user_a_b_json.png");
    EXPECT_EQ(thumbFilename("user:_.json"), "user___json.png");
    EXPECT_EQ(thumbFilename("user:Deep Blue.json"), "user_Deep_Blue_json.png");
    EXPECT_EQ(thumbFilename("qs:QS_2024-05-01_203000.json"), "qs_QS_2024-05-01_203000_json.png");
    EXPECT_EQ(thumbFilename("factory:3"), "factory_3.png");
    // The others get the same name and a hash of their key; it does not
    // change from call to call.
    EXPECT_EQ(ab.rfind("user_a_b_json.", 0), 0u) << ab;
    EXPECT_EQ(ab.size(), std::string("user_a_b_json.12345678.png").size()) << ab;
    EXPECT_EQ(thumbFilename("user:a b.json"), ab);
    EXPECT_NE(blank, "user___json.png");
    EXPECT_NE(xy1, xy2);
    EXPECT_NE(xy1, "user_x_y_json.png");

    // Each shows its own picture.
    const std::vector<uint8_t> one = pattern(4, 2), two = pattern(2, 4);
    ASSERT_TRUE(saveThumbnailPNG("user:a b.json", one.data(), 4, 2));
    ASSERT_TRUE(saveThumbnailPNG("user:a_b.json", two.data(), 2, 4));
    PresetThumbnail t1, t2;
    ASSERT_TRUE(loadThumbnailPNG("user:a b.json", t1));
    ASSERT_TRUE(loadThumbnailPNG("user:a_b.json", t2));
    EXPECT_EQ(t1.pixels, one);
    EXPECT_EQ(t2.pixels, two);

    // Names of 251..255 bytes (and longer keys from elsewhere) fit a file,
    // the one saved first (".tmp") included; two that differ only at their
    // end stay apart, and UTF-8 is never cut inside a character.
    for (size_t n : {240u, 246u, 251u, 255u}) {
        const std::string stem(n - 5, 'n');
        const std::string key = "user:" + stem + ".json", other = "user:" + stem.substr(1) + "m.json";
        const std::string name = thumbFilename(key);
        EXPECT_LE(name.size(), THUMB_NAME_MAX_BYTES) << n;
        EXPECT_NE(name, thumbFilename(other)) << n;
        const std::vector<uint8_t> px = pattern(3, 3);
        ASSERT_TRUE(saveThumbnailPNG(key, px.data(), 3, 3)) << n;
        PresetThumbnail t;
        EXPECT_TRUE(loadThumbnailPNG(key, t)) << n;
    }
    EXPECT_EQ(thumbFilename("user:" + std::string(236, 'n') + ".json"), "user_" + std::string(236, 'n') + "_json.png")
        << "a name that fits stays";
    const std::string wide = thumbFilename("user:" + std::string(300, 'x') + "\xC3\xA9\xC3\xA9.json");
    const std::string accents = thumbFilename("user:" + std::string(232, 'x') + "\xC3\xA9\xC3\xA9.json");
    for (const std::string& n : {wide, accents}) {
        const std::string stem = n.substr(0, n.size() - 13);
        EXPECT_NE((unsigned char)stem.back(), 0xC3u) << "no half character";
    }
}

TEST_F(ThumbTest, APresetSavedLaterNeverTakesAnEarlierOnesThumbnail)
{
    // Two presets whose names meet under the plain rule, saved in either
    // order: each keeps its own picture, and keeps it after a restart.
    const std::pair<const char*, const char*> ORDERS[] = {{"a b", "a_b"}, {"a_b", "a b"}};
    for (const auto& order : ORDERS) {
        SCOPED_TRACE(std::string(order.first) + " then " + order.second);
        float t = 1.0f;
        const auto saveAt = [&](const char* name, int level) {
            s_frameLevel = level;
            ASSERT_TRUE(SavePresetWithThumbnail(name, ""));
            processThumbnails(t += 0.1f);
        };
        const auto levelOf = [](const char* name) {
            PresetThumbnail pic;
            const std::string key = "user:" + std::string(name) + ".json";
            return loadThumbnailPNG(key, pic) ? (int)pic.pixels[0] : -1;
        };
        saveAt(order.first, 40);
        scanUserPresets(); // the library looks at the folder between the saves
        ASSERT_EQ(levelOf(order.first), 40);
        saveAt(order.second, 200);
        EXPECT_EQ(levelOf(order.first), 40) << "the earlier picture is kept";
        EXPECT_EQ(levelOf(order.second), 200);
        scanUserPresets();
        EXPECT_EQ(levelOf(order.first), 40);
        EXPECT_EQ(levelOf(order.second), 200);
        // The next start: nothing in memory, the folders read afresh.
        g_thumbnails.clear();
        g_userPresets.clear();
        g_presetDirScanned = false;
        scanUserPresets();
        EXPECT_EQ(levelOf(order.first), 40);
        EXPECT_EQ(levelOf(order.second), 200);
        // Either saved again keeps to its own file.
        saveAt(order.first, 90);
        EXPECT_EQ(levelOf(order.first), 90);
        EXPECT_EQ(levelOf(order.second), 200);
        fs::remove_all(g_presetDir);
        fs::remove_all(g_thumbDir);
        fs::create_directories(g_presetDir);
        g_userPresets.clear();
        g_thumbnails.clear();
    }
}

TEST_F(ThumbTest, RenamingAPresetTakesItsThumbnailAlong)
{
    float t = 1.0f;
    s_frameLevel = 70;
    ASSERT_TRUE(SavePresetWithThumbnail("Deep Blue", ""));
    processThumbnails(t += 0.1f);
    scanUserPresets();
    const fs::path before = thumbPath("user:Deep Blue.json");
    ASSERT_TRUE(fs::exists(before));
    ASSERT_TRUE(renameUserPreset(0, "Deep Sea"));
    EXPECT_FALSE(fs::exists(before));
    PresetThumbnail pic;
    ASSERT_TRUE(loadThumbnailPNG("user:Deep Sea.json", pic));
    EXPECT_EQ(pic.pixels[0], 70);
    EXPECT_EQ(g_thumbnails.count("user:Deep Blue.json"), 0u);
    EXPECT_EQ(g_thumbnails.count("user:Deep Sea.json"), 1u) << "the picture in memory went along";

    // Into a name that meets another preset's: that one keeps its picture.
    s_frameLevel = 150;
    ASSERT_TRUE(SavePresetWithThumbnail("x y", ""));
    processThumbnails(t += 0.1f);
    scanUserPresets();
    int deepSea = -1;
    for (size_t i = 0; i < g_userPresets.size(); i++)
        if (g_userPresets[i].fileName == "Deep Sea.json")
            deepSea = (int)i;
    ASSERT_GE(deepSea, 0);
    ASSERT_TRUE(renameUserPreset(deepSea, "x_y"));
    g_thumbnails.clear();
    ASSERT_TRUE(loadThumbnailPNG("user:x_y.json", pic));
    EXPECT_EQ(pic.pixels[0], 70);
    ASSERT_TRUE(loadThumbnailPNG("user:x y.json", pic));
    EXPECT_EQ(pic.pixels[0], 150);

    // A move that fails is said, and the rename itself stands.
    posted().clear();
    int xy = -1;
    for (size_t i = 0; i < g_userPresets.size(); i++)
        if (g_userPresets[i].fileName == "x_y.json")
            xy = (int)i;
    ASSERT_GE(xy, 0);
    fs::create_directories(fs::path(g_thumbDir) / "user_Blocked_json.png" / "inside");
    EXPECT_TRUE(renameUserPreset(xy, "Blocked"));
    EXPECT_TRUE(fs::exists(fs::path(g_presetDir) / "Blocked.json"));
    EXPECT_TRUE(postedError());
}

TEST_F(ThumbTest, PngWriteAndReadBack)
{
    for (auto [w, h] : {std::pair{160, 100}, std::pair{320, 200}, std::pair{3, 1}}) {
        const std::vector<uint8_t> px = pattern(w, h);
        ASSERT_TRUE(saveThumbnailPNG("user:p.json", px.data(), w, h));
        EXPECT_TRUE(thumbnailExists("user:p.json"));
        PresetThumbnail t;
        ASSERT_TRUE(loadThumbnailPNG("user:p.json", t));
        EXPECT_EQ(t.width, w);
        EXPECT_EQ(t.height, h);
        EXPECT_TRUE(t.loaded);
        EXPECT_EQ(t.pixels, px); // bottom row first both ways
    }
    // A file that is not a picture exists but does not load.
    writeFile(fs::path(g_thumbDir) / "factory_1.png", "not a png");
    EXPECT_TRUE(thumbnailExists("factory:1"));
    PresetThumbnail t;
    EXPECT_FALSE(loadThumbnailPNG("factory:1", t));
    EXPECT_FALSE(t.loaded);
    EXPECT_FALSE(thumbnailExists("factory:2"));

    // A full disk keeps the old picture.
    const std::string before = readFile(thumbPath("user:p.json"));
    ASSERT_EQ(symlink("/dev/full", (thumbPath("user:p.json") + ".tmp").c_str()), 0);
    const std::vector<uint8_t> px = pattern(160, 100);
    EXPECT_FALSE(saveThumbnailPNG("user:p.json", px.data(), 160, 100));
    EXPECT_EQ(readFile(thumbPath("user:p.json")), before);
}

TEST_F(ThumbTest, PicturesBeyondTheThumbnailBudgetAreRefusedBeforeDecoding)
{
    // Real pictures: the largest side a thumbnail may have reads, one more
    // does not.
    const std::vector<uint8_t> edge = pattern(THUMB_MAX_SIDE, 2), wide = pattern(THUMB_MAX_SIDE + 1, 2);
    ASSERT_TRUE(saveThumbnailPNG("user:edge.json", edge.data(), THUMB_MAX_SIDE, 2));
    ASSERT_TRUE(saveThumbnailPNG("user:wide.json", wide.data(), THUMB_MAX_SIDE + 1, 2));
    PresetThumbnail t;
    ASSERT_TRUE(loadThumbnailPNG("user:edge.json", t));
    EXPECT_EQ(t.width, THUMB_MAX_SIDE);
    PresetThumbnail w;
    ASSERT_FALSE(loadThumbnailPNG("user:wide.json", w));
    EXPECT_FALSE(w.loaded);
    EXPECT_TRUE(w.pixels.empty());

    // A few dozen bytes declaring 30000 x 30000 (3.6 GB to decode) or 65535
    // x 65535: refused from the header, and the card's key is remembered as
    // having no picture.
    for (auto [key, side] : {std::pair{"factory:0", 30000u}, std::pair{"factory:1", 65535u}}) {
        const std::vector<unsigned char> png = declaredPngBytes(side, side);
        writeFile(thumbPath(key), std::string(png.begin(), png.end()));
        PresetThumbnail huge;
        EXPECT_FALSE(loadThumbnailPNG(key, huge)) << key;
        EXPECT_EQ(getThumbnailTexture(key), 0u);
        thumbnailsWait();
        EXPECT_TRUE(g_thumbnails[key].missing);
    }
    const ImageBudget budget = {"a thumbnail", THUMB_MAX_SIDE, THUMB_MAX_PIXELS};
    char why[128];
    EXPECT_FALSE(
        imageFitsBudget(THUMB_MAX_SIDE, THUMB_MAX_SIDE + 0, {"a thumbnail", THUMB_MAX_SIDE, 1000}, why, sizeof why));
    EXPECT_STREQ(why, "1024x1024 is more than the 1000 pixels a thumbnail may have");
    EXPECT_FALSE(imageFitsBudget(30000, 30000, budget, why, sizeof why));
    EXPECT_STREQ(why, "30000x30000 is larger than the 1024 pixels a thumbnail may have");
}

TEST(ThumbSampling, NearestPixelsOfA1080pFrame)
{
    const int W = 1920, H = 1080;
    std::vector<uint8_t> frame((size_t)W * H * 4);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint8_t* p = &frame[((size_t)y * W + x) * 4];
            p[0] = (uint8_t)(x / 12); // 0..159 for the sampled columns
            p[1] = (uint8_t)(y % 256);
            p[2] = (uint8_t)(y / 256);
            p[3] = 7;
        }
    std::vector<uint8_t> out((size_t)THUMB_WIDTH * THUMB_HEIGHT * 4);
    thumbSampleFrame(frame.data(), W, H, out.data());
    auto at = [&](int i, int j) { return &out[((size_t)i * THUMB_WIDTH + j) * 4]; };
    for (int j : {0, 1, 2, 159})
        EXPECT_EQ(at(0, j)[0], j);
    const int ROWS[] = {0, 10, 21, 32, 43};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(at(i, 0)[1] + 256 * at(i, 0)[2], ROWS[i]) << i;
    EXPECT_EQ(at(99, 0)[1] + 256 * at(99, 0)[2], 1069);
    EXPECT_EQ(at(50, 80)[3], 255);
}

TEST_F(ThumbTest, QueueKeepsOrderSkipsRepeatsAndEmptyKeys)
{
    queueThumbnailGeneration({"factory:1", "", "factory:2", "factory:1"});
    EXPECT_EQ(g_thumbGenQueue, (std::vector<std::string>{"factory:1", "factory:2"}));
    g_thumbGenIndex = 1;
    queueThumbnailGeneration({"factory:2", "factory:3"});
    EXPECT_EQ(g_thumbGenQueue, (std::vector<std::string>{"factory:1", "factory:2", "factory:3"}));
    EXPECT_EQ(g_thumbGenIndex, 0);
    EXPECT_EQ(g_thumbGenTotal, 3);
    EXPECT_FALSE(g_thumbGenActive); // queueing does not start a run
}

TEST_F(ThumbTest, RunOnTheSceneClockCapturesEachLoadedPresetOnce)
{
    userPreset("good.json", 2.0f);
    // An empty key left at the front by hand, presets that cannot load, and good ones.
    g_thumbGenQueue = {"", "factory:4", "user:missing.json", "factory:21", "user:good.json", "snapshot:1"};
    g_thumbGenTotal = (int)g_thumbGenQueue.size();
    g_thumbGenActive = true;
    // The frame on screen under the failing keys is grey 200.
    s_frameLevel = 200;
    float t = 0.5f;
    std::vector<float> takes;
    int lastIndex = 0, frames = 0;
    while ((g_thumbGenActive || thumbRunHoldsScene()) && frames < 200) {
        processThumbnails(t);
        if (g_thumbGenIndex != lastIndex) {
            takes.push_back(t);
            lastIndex = g_thumbGenIndex;
        }
        t += 0.05f;
        frames++;
    }
    ASSERT_FALSE(g_thumbGenActive);
    EXPECT_EQ(g_thumbGenIndex, 6);
    // Takes at least 0.3 s of scene time apart (the empty key goes with the first).
    for (size_t i = 1; i < takes.size(); i++)
        EXPECT_GE(takes[i] - takes[i - 1], 0.3f - 1e-4f) << i;
    for (const char* k : {"factory:4", "user:good.json"}) {
        EXPECT_TRUE(thumbnailExists(k)) << k;
        EXPECT_TRUE(g_thumbnails[k].loaded) << k;
    }
    for (const char* k : {"user:missing.json", "factory:21", "snapshot:1", ""}) {
        EXPECT_FALSE(thumbnailExists(k)) << k;
        EXPECT_EQ(g_thumbnails.count(k), 0u) << k;
    }
    EXPECT_EQ(s_frameReads, 2);
}

TEST_F(ThumbTest, OneShotCaptureWaitsForAKeyAndAFrame)
{
    g_thumbCaptureRequested = true; // no key yet: stays pending
    processThumbnails(1.0f);
    EXPECT_TRUE(g_thumbCaptureRequested);
    s_frameLevel = -1; // nothing rendered yet: served, nothing stored
    requestThumbnailCapture("qs:QS_1.json");
    processThumbnails(1.1f);
    EXPECT_FALSE(g_thumbCaptureRequested);
    EXPECT_FALSE(thumbnailExists("qs:QS_1.json"));
    s_frameLevel = 90;
    requestThumbnailCapture("qs:QS_1.json");
    processThumbnails(1.2f);
    ASSERT_TRUE(thumbnailExists("qs:QS_1.json"));
    PresetThumbnail t;
    ASSERT_TRUE(loadThumbnailPNG("qs:QS_1.json", t));
    EXPECT_EQ(t.width, THUMB_WIDTH);
    EXPECT_EQ(t.pixels[0], 90);
    EXPECT_EQ(t.pixels[3], 255);
}

// While the frame keeps the picture before it (a program of the loaded scene
// is still building), neither the one-shot capture nor a run's capture reads
// it, and the run loads nothing further: the old picture would be filed under
// the new preset's name.
TEST_F(ThumbTest, HeldFramesAreNeverCapturedAndHoldTheRun)
{
    s_frameLevel = 70;
    requestThumbnailCapture("qs:QS_2.json");
    g_renderStats.held = true;
    processThumbnails(1.0f);
    EXPECT_TRUE(g_thumbCaptureRequested);
    EXPECT_FALSE(thumbnailExists("qs:QS_2.json"));

    g_thumbGenQueue = {"factory:4", "factory:5"};
    g_thumbGenTotal = 2;
    g_thumbGenActive = true;
    g_renderStats.held = false;
    processThumbnails(1.1f); // serves the one-shot capture, loads factory:4
    EXPECT_TRUE(thumbnailExists("qs:QS_2.json"));
    const int index = g_thumbGenIndex;
    g_renderStats.held = true;
    for (float t = 1.2f; t < 3.0f; t += 0.1f)
        processThumbnails(t);
    EXPECT_FALSE(thumbnailExists("factory:4"));
    EXPECT_EQ(g_thumbGenIndex, index);
    g_renderStats.held = false;
    processThumbnails(3.0f);
    EXPECT_TRUE(thumbnailExists("factory:4"));
}

TEST_F(ThumbTest, LongRunGivesThePerformerTheirSceneBack)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 120; i++) {
        char file[32];
        std::snprintf(file, sizeof file, "p%d.json", i);
        userPreset(file, 1.0f + (float)i * 0.01f);
        keys.push_back(std::string("user:") + file);
    }
    // The performer's scene: its own zoom, layer and name, and an undo history.
    zoom = 3.5f;
    layers[0].freq = 7.25f;
    std::strcpy(g_presetNameBuf, "Mine");
    std::strcpy(g_currentPresetPath, "presets/mine.json");
    pushUndoStateImmediate();
    pushUndoStateImmediate();
    const size_t undoDepth = g_undoStack.size();

    queueThumbnailGeneration(keys);
    g_thumbGenActive = true;
    float t = 1.0f;
    runFrames(t);
    EXPECT_FALSE(g_thumbGenActive);
    EXPECT_EQ(g_thumbGenIndex, 120);
    for (const std::string& k : keys)
        EXPECT_TRUE(thumbnailExists(k)) << k;
    EXPECT_FLOAT_EQ(zoom, 3.5f);
    EXPECT_FLOAT_EQ(layers[0].freq, 7.25f);
    EXPECT_STREQ(g_presetNameBuf, "Mine");
    EXPECT_STREQ(g_currentPresetPath, "presets/mine.json");
    EXPECT_EQ(g_undoStack.size(), undoDepth);

    // Stopped half way (the browser's Stop), the scene comes back too, and a
    // load that was not captured yet is dropped.
    g_thumbnails.clear();
    fs::remove_all(g_thumbDir);
    queueThumbnailGeneration(keys);
    g_thumbGenActive = true;
    for (int i = 0; i < 10; i++)
        processThumbnails(t += 0.1f);
    EXPECT_NE(zoom, 3.5f);
    g_thumbGenQueue.clear();
    g_thumbGenActive = false;
    processThumbnails(t += 0.1f);
    EXPECT_FALSE(thumbRunHoldsScene());
    EXPECT_FLOAT_EQ(zoom, 3.5f);
    EXPECT_EQ(g_undoStack.size(), undoDepth);
}

TEST_F(ThumbTest, MissingThumbnailIsRememberedUntilACapture)
{
    EXPECT_EQ(getThumbnailTexture("factory:5"), 0u);
    thumbnailsWait();
    ASSERT_EQ(g_thumbnails.count("factory:5"), 1u);
    EXPECT_TRUE(g_thumbnails["factory:5"].missing);
    // The file is not opened again on the next frames, even once it appears...
    const std::vector<uint8_t> px = pattern(8, 8);
    ASSERT_TRUE(saveThumbnailPNG("factory:5", px.data(), 8, 8));
    EXPECT_EQ(getThumbnailTexture("factory:5"), 0u);
    EXPECT_FALSE(g_thumbnails["factory:5"].loaded);
    // ...until a capture (which may have written it) lets every key look again.
    requestThumbnailCapture("factory:6");
    processThumbnails(1.0f);
    EXPECT_FALSE(g_thumbnails["factory:5"].missing);
}

TEST_F(ThumbTest, KeyStillMissingAfterACaptureIsRememberedAgain)
{
    EXPECT_EQ(getThumbnailTexture("factory:5"), 0u);
    thumbnailsWait();
    requestThumbnailCapture("factory:6");
    processThumbnails(1.0f);
    ASSERT_FALSE(g_thumbnails["factory:5"].missing);
    // It looks once more; its file is still not there, so it stays missing
    // instead of being opened on every later frame.
    EXPECT_EQ(getThumbnailTexture("factory:5"), 0u);
    thumbnailsWait();
    EXPECT_TRUE(g_thumbnails["factory:5"].missing);
    const std::vector<uint8_t> px = pattern(8, 8);
    ASSERT_TRUE(saveThumbnailPNG("factory:5", px.data(), 8, 8));
    EXPECT_EQ(getThumbnailTexture("factory:5"), 0u);
    EXPECT_FALSE(g_thumbnails["factory:5"].loaded);
}

TEST_F(ThumbTest, SavesDuringARunWriteThePerformersScene)
{
    userPreset("p1.json", 1.25f);
    userPreset("p2.json", 1.75f);
    userPreset("p3.json", 2.25f);
    const std::string mine = (fs::path(g_presetDir) / "Mine.json").string();
    zoom = 3.5f;
    ASSERT_TRUE(saveStateToJson(mine.c_str(), "Mine", ""));
    std::snprintf(g_presetNameBuf, sizeof g_presetNameBuf, "%s", "Mine");
    std::snprintf(g_currentPresetPath, sizeof g_currentPresetPath, "%s", mine.c_str());
    const std::string p1 = readFile(fs::path(g_presetDir) / "p1.json");
    struct tm at = {};
    at.tm_year = 124;
    at.tm_mday = 1;

    // A quick save, a preset save, Save As opened and Save As committed in
    // the middle of a run: each ends it first and writes the performer's
    // scene under its own name (Save As: the name typed).
    for (int which = 0; which < 4; which++) {
        SCOPED_TRACE(which);
        queueThumbnailGeneration({"user:p1.json", "user:p2.json", "user:p3.json"});
        g_thumbGenActive = true;
        float t = 1.0f;
        for (int i = 0; i < 8 && zoom == 3.5f; i++)
            processThumbnails(t += 0.1f);
        ASSERT_TRUE(thumbRunHoldsScene());
        ASSERT_NE(zoom, 3.5f) << "a preset of the run is on screen";
        posted().clear();
        std::string written;
        if (which == 0) {
            // The frame on screen shows the borrowed preset (grey 100).
            s_frameLevel = 100;
            at.tm_sec = 10;
            const QuickSaveResult r = presetQuickSave(at, nullptr, 1.0f);
            ASSERT_TRUE(r.saved);
            EXPECT_EQ(r.name, "Mine");
            written = readFile(fs::path(g_quicksaveDir) / r.fileName);
            // Its thumbnail waits for a frame of the performer's scene (200).
            ASSERT_TRUE(g_thumbCaptureRequested);
            processThumbnails(t += 0.1f);
            EXPECT_FALSE(thumbnailExists(r.key)) << "not the borrowed preset's picture";
            s_frameLevel = 200;
            processThumbnails(t += 0.1f);
            PresetThumbnail shot;
            ASSERT_TRUE(loadThumbnailPNG(r.key, shot));
            EXPECT_EQ(shot.pixels[0], 200);
        } else if (which == 1) {
            ASSERT_TRUE(SavePresetWithThumbnail("Mine too", ""));
            written = readFile(fs::path(g_presetDir) / "Mine too.json");
        } else {
            if (which == 2) {
                shortcutsSaveAs();
                EXPECT_STREQ(g_presetNameBuf, "Mine") << "the dialog names the performer's scene";
                EXPECT_FALSE(thumbRunHoldsScene());
            }
            std::snprintf(g_presetNameBuf, sizeof g_presetNameBuf, "%s", "Typed");
            std::snprintf(g_presetFilenameBuf, sizeof g_presetFilenameBuf, "Typed %d", which);
            ASSERT_TRUE(menuSaveAsCommit());
            g_showSaveAs = false;
            EXPECT_STREQ(g_presetNameBuf, "Typed");
            written = readFile(fs::path(g_presetDir) / ("Typed " + std::to_string(which) + ".json"));
            EXPECT_NE(written.find("\"name\": \"Typed\""), std::string::npos);
            // Save As makes the new file the performer's.
            std::snprintf(g_presetNameBuf, sizeof g_presetNameBuf, "%s", "Mine");
            std::snprintf(g_currentPresetPath, sizeof g_currentPresetPath, "%s", mine.c_str());
        }
        EXPECT_FALSE(thumbRunHoldsScene());
        EXPECT_FALSE(g_thumbGenActive);
        EXPECT_TRUE(g_thumbGenQueue.empty());
        EXPECT_FLOAT_EQ(zoom, 3.5f);
        EXPECT_NE(written.find("\"zoom\": 3.5"), std::string::npos) << written.substr(0, 300);
        EXPECT_NE(readFile(mine).find("\"zoom\": 3.5"), std::string::npos);
        EXPECT_EQ(readFile(fs::path(g_presetDir) / "p1.json"), p1) << "the borrowed preset is never written";
        ASSERT_FALSE(posted().empty());
        EXPECT_NE(posted()[0].text.find("Thumbnails stopped"), std::string::npos) << posted()[0].text;
    }
}

TEST_F(ThumbTest, ThePerformersFirstActionEndsARunAndIsKept)
{
    userPreset("p1.json", 1.25f);
    userPreset("p2.json", 1.75f);
    zoom = 3.5f;
    layers[0].amp = 0.5f;
    auto startRun = [&](float& t) {
        queueThumbnailGeneration({"user:p1.json", "user:p2.json"});
        g_thumbGenActive = true;
        for (int i = 0; i < 8 && zoom == 3.5f; i++)
            processThumbnails(t += 0.1f);
        ASSERT_TRUE(thumbRunHoldsScene());
    };
    float t = 1.0f;
    startRun(t);
    // Pointer moves and releases are not actions; a press, a key, the wheel,
    // typed text and a dropped file are.
    SDL_Event ev;
    std::memset(&ev, 0, sizeof ev);
    for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP, SDL_KEYUP, SDL_WINDOWEVENT}) {
        ev.type = type;
        EXPECT_FALSE(thumbEndRunOnInput(ev)) << type;
        EXPECT_TRUE(thumbRunHoldsScene());
    }
    for (Uint32 type : {SDL_KEYDOWN, SDL_MOUSEBUTTONDOWN, SDL_MOUSEWHEEL, SDL_TEXTINPUT, SDL_DROPFILE}) {
        if (!thumbRunHoldsScene())
            startRun(t);
        ev.type = type;
        EXPECT_TRUE(thumbEndRunOnInput(ev)) << type;
        EXPECT_FALSE(thumbRunHoldsScene());
        EXPECT_FALSE(g_thumbGenActive);
        EXPECT_FLOAT_EQ(zoom, 3.5f) << "what the action does applies to the performer's scene";
        EXPECT_FALSE(thumbEndRunOnInput(ev)) << "no run: nothing to end";
    }

    // A MIDI move during a run: the run ends, then the move applies to the
    // performer's scene and stays.
    startRun(t);
    const bool wasInitialized = g_midiInitialized;
    g_midiInitialized = true;
    midiAddCC(0, 20, "0:AMP", 0.0f, 3.0f, false, 1.0f);
    midiQueuePush({MIDI_MSG_CC, 0, 20, 127});
    midiProcess();
    EXPECT_FALSE(thumbRunHoldsScene());
    EXPECT_FLOAT_EQ(zoom, 3.5f);
    EXPECT_FLOAT_EQ(layers[0].amp, 3.0f);
    for (int i = 0; i < 5; i++)
        processThumbnails(t += 0.1f);
    EXPECT_FLOAT_EQ(layers[0].amp, 3.0f) << "nothing gives a held scene back over it";
    midiClearAllMappings();
    g_midiInitialized = wasInitialized;
}
