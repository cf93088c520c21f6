// Thumbnail textures: read off the frame loop, made once from the file,
// pixels dropped, replaced by a capture, all deleted at shutdown; a caller's
// slot follows every change; the cache keeps within its budget.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <filesystem>

#include "engines/image_decoder.h"
#include "input/audio_fixtures.h"
#include "library/thumbnails.h"
#include "support/gl_context.h"
#include "support/held_work.h"
#include "support/log_capture.h"
#include "support/picture_file.h"
#include "support/temp_dir.h"

namespace {

bool greyFrame(std::vector<uint8_t>& rgba, int& w, int& h)
{
    w = 16;
    h = 10;
    rgba.assign((size_t)w * h * 4, 77);
    return true;
}

std::vector<uint8_t> textureBytes(GLuint tex, int w, int h)
{
    std::vector<uint8_t> px((size_t)w * h * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// One frame of a library that shows keys [from, to): the textures it draws.
std::vector<GLuint> showFrame(const std::vector<std::string>& keys, size_t from, size_t to)
{
    thumbnailsCollect();
    std::vector<GLuint> tex;
    for (size_t i = from; i < to; i++)
        tex.push_back(getThumbnailTexture(keys[i]));
    return tex;
}

HeldWork s_decode; // a decode that lasts until the test lets it go
void heldDecode(const char*) { s_decode.hold(); }

// A GL context and a thumbnail folder of the test's own; the library shut
// down and its folder, frame reader and budget as they were afterwards.
class ThumbnailTextures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl_.ok());
        g_thumbDir = (dir_.path() / "thumbnails").string();
        g_thumbnails.clear();
    }
    void TearDown() override
    {
        shutdownLibrary();
        thumbSetFrameReader(nullptr);
        g_thumbMemoryBudget = THUMB_MEMORY_BUDGET;
        g_thumbDir = "thumbnails";
    }
    // count keys "user:p<i>.json" with pictures of w x h saved, every byte
    // of picture i first + step * i.
    std::vector<std::string> savedKeys(int count, int w, int h, int first, int step)
    {
        std::vector<std::string> keys;
        for (int i = 0; i < count; i++) {
            keys.push_back("user:p" + std::to_string(i) + ".json");
            const std::vector<uint8_t> px((size_t)w * h * 4, (uint8_t)(first + step * i));
            EXPECT_TRUE(saveThumbnailPNG(keys.back(), px.data(), w, h));
        }
        return keys;
    }

    GlTestContext gl_;
    TempDir dir_;
};

} // namespace

TEST_F(ThumbnailTextures, LoadedOnceReplacedByACaptureDeletedAtShutdown)
{
    std::vector<uint8_t> px(300 * 190 * 4);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = (uint8_t)(i * 7);
    ASSERT_TRUE(saveThumbnailPNG("user:a.json", px.data(), 300, 190));
    EXPECT_EQ(getThumbnailTexture("user:a.json"), 0u) << "read off the frame loop";
    thumbnailsWait();
    const GLuint tex = getThumbnailTexture("user:a.json");
    ASSERT_NE(tex, 0u);
    EXPECT_TRUE(glIsTexture(tex));
    EXPECT_TRUE(g_thumbnails["user:a.json"].pixels.empty());
    EXPECT_EQ(textureBytes(tex, 300, 190), px); // any size not twice a card's, rows as stored
    std::filesystem::remove_all(g_thumbDir);
    EXPECT_EQ(getThumbnailTexture("user:a.json"), tex); // no second read

    // Two keys that share a file name keep their own entries.
    thumbSetFrameReader(greyFrame);
    captureCurrentFrameAsThumbnail("user:a.json");
    EXPECT_FALSE(glIsTexture(tex));
    const GLuint fresh = getThumbnailTexture("user:a.json");
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(textureBytes(fresh, THUMB_WIDTH, THUMB_HEIGHT)[0], 77);
    EXPECT_EQ(getThumbnailTexture("user:a_json"), 0u); // "user_a_json.png" too, read off the frame loop
    thumbnailsWait();
    EXPECT_NE(getThumbnailTexture("user:a_json"), 0u);
    EXPECT_EQ(g_thumbnails.size(), 2u);
    const GLuint other = g_thumbnails["user:a_json"].texture;

    shutdownLibrary();
    EXPECT_TRUE(g_thumbnails.empty());
    EXPECT_FALSE(glIsTexture(fresh));
    EXPECT_FALSE(glIsTexture(other));
}

TEST_F(ThumbnailTextures, SlotFollowsCapturesShutdownAndAClearedStore)
{
    thumbSetFrameReader(greyFrame);

    ThumbSlot slot, other;
    EXPECT_EQ(getThumbnailTextureCached("user:a.json", slot), 0u); // no file yet
    EXPECT_EQ(getThumbnailTextureCached("user:b.json", other), 0u);
    captureCurrentFrameAsThumbnail("user:a.json");
    const GLuint tex = getThumbnailTextureCached("user:a.json", slot);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(tex, getThumbnailTexture("user:a.json"));
    EXPECT_EQ(getThumbnailTextureCached("user:a.json", slot), tex);
    EXPECT_EQ(getThumbnailTextureCached("user:b.json", other), 0u);

    // A capture replaces the texture; a slot filled before sees the new one.
    captureCurrentFrameAsThumbnail("user:a.json");
    const GLuint fresh = getThumbnailTextureCached("user:a.json", slot);
    EXPECT_NE(fresh, 0u);
    EXPECT_EQ(fresh, getThumbnailTexture("user:a.json"));
    EXPECT_TRUE(glIsTexture(fresh));

    // Shutdown and a store emptied by hand drop what the slot held.
    shutdownLibrary();
    EXPECT_EQ(getThumbnailTextureCached("user:a.json", slot), 0u);
    thumbnailsWait();
    const GLuint reloaded = getThumbnailTextureCached("user:a.json", slot);
    EXPECT_TRUE(glIsTexture(reloaded));
    EXPECT_EQ(reloaded, getThumbnailTexture("user:a.json"));
    glDeleteTextures(1, &g_thumbnails["user:a.json"].texture);
    g_thumbnails.clear();
    EXPECT_EQ(getThumbnailTextureCached("user:a.json", slot), 0u);
    thumbnailsWait();
    const GLuint again = getThumbnailTextureCached("user:a.json", slot);
    EXPECT_TRUE(glIsTexture(again));
    EXPECT_EQ(again, getThumbnailTexture("user:a.json"));
}

// The library's first frame asks for every card's picture: nothing is
// decoded then (the cards draw their placeholders), one decoder slot stays
// free for a layer's picture, and the pictures come in on later frames.
// Files that would cost a decoder minutes are refused there, not on the
// frame loop.
TEST_F(ThumbnailTextures, TheFirstLookupsDecodeNothingAndThePicturesComeInLater)
{
    std::vector<std::string> keys = savedKeys(7, 160, 100, 90, 0);
    const std::vector<unsigned char> bomb = withLastScanRepeated(progressiveJpegBytes(160, 100), 16000);
    const std::vector<unsigned char> zeros = pngBytes(160, 100, 6, 8, false, 64 << 20);
    writeRawFile(dir_, "thumbnails/user_bomb_json.png", bomb.data(), bomb.size());
    writeRawFile(dir_, "thumbnails/user_zeros_json.png", zeros.data(), zeros.size());
    keys.push_back("user:bomb.json");
    keys.push_back("user:zeros.json");

    LogCapture log;
    std::vector<ThumbSlot> slots(keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        EXPECT_EQ(getThumbnailTextureCached(keys[i], slots[i]), 0u) << keys[i];
        EXPECT_TRUE(g_thumbnails[keys[i]].reading);
        EXPECT_FALSE(g_thumbnails[keys[i]].loaded);
    }
    EXPECT_GE(imageDecodeFreeSlots(), 1) << "a slot stays for the layers' pictures";
    thumbnailsWait();
    for (size_t i = 0; i < keys.size(); i++) {
        const GLuint tex = getThumbnailTextureCached(keys[i], slots[i]);
        if (i < 7)
            EXPECT_TRUE(glIsTexture(tex)) << keys[i];
        else
            EXPECT_EQ(tex, 0u) << keys[i];
    }
    EXPECT_TRUE(g_thumbnails["user:bomb.json"].missing);
    EXPECT_TRUE(g_thumbnails["user:zeros.json"].missing);
    EXPECT_TRUE(log.has("user_bomb_json.png not shown: more than 64 scans")) << log.text();
    EXPECT_TRUE(log.has("user_zeros_json.png not shown: its image data unpacks to more than")) << log.text();
}

// Past the budget the cache lets go of the pictures not shown lately, those
// not shown for longest first, and says so once; what is in view stays, and
// a picture let go is read again when it is shown. A picture far larger
// than a card comes in halved, as a mip level, while it stays as large.
TEST_F(ThumbnailTextures, KeptWithinTheBudgetWhatIsShownStaysTheRestIsReadAgain)
{
    const std::vector<std::string> keys = savedKeys(10, 1024, 1024, 20, 20);
    const long long one = 256 * 256 * 4; // halved twice: once more is narrower than 160
    g_thumbMemoryBudget = 4 * one;
    LogCapture log;

    showFrame(keys, 0, 10);
    thumbnailsWait();
    const std::vector<GLuint> first = showFrame(keys, 0, 10);
    for (size_t i = 0; i < keys.size(); i++)
        EXPECT_TRUE(glIsTexture(first[i])) << keys[i];
    EXPECT_EQ(g_thumbnails[keys[0]].width, 256);
    EXPECT_EQ(thumbnailsHeldBytes(), 10 * one) << "what is in view stays";

    // Scrolled down: 4 to 9 in view, then 8 and 9.
    showFrame(keys, 4, 10);
    showFrame(keys, 8, 10);
    const std::vector<GLuint> last = showFrame(keys, 8, 10);
    EXPECT_LE(thumbnailsHeldBytes(), g_thumbMemoryBudget);
    EXPECT_EQ(last, std::vector<GLuint>(first.begin() + 8, first.end()));
    for (size_t i = 0; i < 4; i++) {
        EXPECT_FALSE(g_thumbnails[keys[i]].loaded) << keys[i] << " was not shown for longest";
        EXPECT_FALSE(glIsTexture(first[i])) << keys[i];
    }

    // Scrolled back up: the first comes again from its file.
    EXPECT_EQ(showFrame(keys, 0, 1)[0], 0u);
    thumbnailsWait();
    const GLuint again = showFrame(keys, 0, 1)[0];
    ASSERT_TRUE(glIsTexture(again));
    EXPECT_EQ(textureBytes(again, 256, 256)[0], 20);
    EXPECT_LE(thumbnailsHeldBytes(), g_thumbMemoryBudget);
    EXPECT_EQ(log.count("past their budget of 1 MB"), 1) << log.text();
}

// A key scrolled out of view before the decoder got to it is not read; it
// is asked for again when it is shown.
TEST_F(ThumbnailTextures, AKeyOutOfViewBeforeItsTurnIsReadWhenShownAgain)
{
    const std::vector<std::string> keys = savedKeys(6, THUMB_WIDTH, THUMB_HEIGHT, 90, 0);
    imageDecoderSetDecodeHook(heldDecode);
    showFrame(keys, 0, 6); // three go to the decoder, three wait
    ASSERT_TRUE(s_decode.waitHeld());
    showFrame(keys, 5, 6);
    showFrame(keys, 5, 6);
    imageDecoderSetDecodeHook(nullptr);
    s_decode.letGo();
    thumbnailsWait();
    for (size_t i = 0; i < keys.size(); i++) {
        EXPECT_EQ(g_thumbnails[keys[i]].loaded, i != 3 && i != 4) << keys[i];
        EXPECT_FALSE(g_thumbnails[keys[i]].reading) << keys[i];
    }
    EXPECT_EQ(showFrame(keys, 3, 4)[0], 0u);
    thumbnailsWait();
    EXPECT_TRUE(glIsTexture(showFrame(keys, 3, 4)[0]));
}
