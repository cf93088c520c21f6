// Thumbnail textures: made once from the file, pixels dropped, replaced by a
// capture, all deleted at shutdown; a caller's slot follows every change.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <filesystem>

#include "library/thumbnails.h"
#include "support/gl_context.h"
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

} // namespace

TEST(ThumbnailTextures, LoadedOnceReplacedByACaptureDeletedAtShutdown)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    TempDir dir;
    g_thumbDir = (dir.path() / "thumbnails").string();
    g_thumbnails.clear();

    std::vector<uint8_t> px(320 * 200 * 4);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = (uint8_t)(i * 7);
    ASSERT_TRUE(saveThumbnailPNG("user:a.json", px.data(), 320, 200));
    const GLuint tex = getThumbnailTexture("user:a.json");
    ASSERT_NE(tex, 0u);
    EXPECT_TRUE(glIsTexture(tex));
    EXPECT_TRUE(g_thumbnails["user:a.json"].pixels.empty());
    EXPECT_EQ(textureBytes(tex, 320, 200), px); // any size, rows as stored
    std::filesystem::remove_all(g_thumbDir);
    EXPECT_EQ(getThumbnailTexture("user:a.json"), tex); // no second read

    // Two keys that share a file name keep their own entries.
    thumbSetFrameReader(greyFrame);
    captureCurrentFrameAsThumbnail("user:a.json");
    EXPECT_FALSE(glIsTexture(tex));
    const GLuint fresh = getThumbnailTexture("user:a.json");
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(textureBytes(fresh, THUMB_WIDTH, THUMB_HEIGHT)[0], 77);
    EXPECT_NE(getThumbnailTexture("user:a_json"), 0u); // "user_a_json.png" too
    EXPECT_EQ(g_thumbnails.size(), 2u);
    const GLuint other = g_thumbnails["user:a_json"].texture;

    shutdownLibrary();
    EXPECT_TRUE(g_thumbnails.empty());
    EXPECT_FALSE(glIsTexture(fresh));
    EXPECT_FALSE(glIsTexture(other));
    thumbSetFrameReader(nullptr);
    g_thumbDir = "thumbnails";
}

TEST(ThumbnailTextures, SlotFollowsCapturesShutdownAndAClearedStore)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    TempDir dir;
    g_thumbDir = (dir.path() / "thumbnails").string();
    g_thumbnails.clear();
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
    const GLuint reloaded = getThumbnailTextureCached("user:a.json", slot);
    EXPECT_TRUE(glIsTexture(reloaded));
    EXPECT_EQ(reloaded, getThumbnailTexture("user:a.json"));
    glDeleteTextures(1, &g_thumbnails["user:a.json"].texture);
    g_thumbnails.clear();
    const GLuint again = getThumbnailTextureCached("user:a.json", slot);
    EXPECT_TRUE(glIsTexture(again));
    EXPECT_EQ(again, getThumbnailTexture("user:a.json"));

    shutdownLibrary();
    thumbSetFrameReader(nullptr);
    g_thumbDir = "thumbnails";
}
