// The storage thread: textures and pixel buffers made on a context shared
// with the test's, taken by ticket once made, dropped when cancelled at any
// point, and what was not taken deleted when it stops. Also built with
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>

#include <vector>

#include "platform/gl_storage.h"
#include "support/gl_context.h"

namespace {

class GlStorage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ok()); }
    void TearDown() override { glStorageStop(); }
    GlTestContext gl{64, 64};
};

} // namespace

TEST_F(GlStorage, TexturesAndBuffersAreMadeOnTheThreadAndTakenByTicket)
{
    EXPECT_EQ(glStorageRequestTexture(8, 8, 4), 0u) << "not started: the caller makes it";
    ASSERT_TRUE(glStorageStart(gl.window(), SDL_GL_GetCurrentContext()));
    EXPECT_TRUE(glStorageRunning());
    EXPECT_EQ(glStorageLevels(40, 24), 6);

    const unsigned tex = glStorageRequestTexture(40, 24, 6);
    const unsigned buf = glStorageRequestBuffer(40 * 24 * 4);
    ASSERT_NE(tex, 0u);
    ASSERT_NE(buf, 0u);
    unsigned t = 0, b = 0;
    ASSERT_EQ(glStorageTakeWaiting(tex, &t), GL_STORAGE_READY);
    ASSERT_EQ(glStorageTakeWaiting(buf, &b), GL_STORAGE_READY);
    unsigned again = 0;
    EXPECT_EQ(glStorageTake(tex, &again), GL_STORAGE_UNKNOWN) << "taken once";

    // The texture has every level and takes pixels on this context; the
    // buffer has its size.
    glBindTexture(GL_TEXTURE_2D, t);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 5, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 5, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    std::vector<unsigned char> px(40 * 24 * 4, 77), back(px.size());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 40, 24, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, b);
    GLint64 size = 0;
    glGetBufferParameteri64v(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    EXPECT_EQ(size, 40 * 24 * 4);
    glDeleteTextures(1, &t);
    glDeleteBuffers(1, &b);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlStorage, CancelsAtAnyPointAndAStopLeaveNothingBehind)
{
    ASSERT_TRUE(glStorageStart(gl.window(), SDL_GL_GetCurrentContext()));
    // Rounds of requests, half cancelled at once (waiting, being made or
    // made, whichever they are by then), the others taken.
    std::vector<unsigned> taken;
    for (int round = 0; round < 10; round++) {
        unsigned r[8];
        for (int k = 0; k < 8; k++)
            r[k] = k % 2 ? glStorageRequestBuffer(4096) : glStorageRequestTexture(256, 128, 9);
        for (int k = 0; k < 8; k += 2)
            glStorageCancel(r[k]);
        for (int k = 1; k < 8; k += 2) {
            unsigned name = 0;
            ASSERT_EQ(glStorageTakeWaiting(r[k], &name), GL_STORAGE_READY);
            taken.push_back(name);
        }
        for (int k = 0; k < 8; k += 2) {
            unsigned name = 0;
            EXPECT_EQ(glStorageTake(r[k], &name), GL_STORAGE_UNKNOWN);
        }
    }
    for (unsigned name : taken) {
        EXPECT_TRUE(glIsBuffer(name));
        glDeleteBuffers(1, &name);
    }

    // What is made and not taken goes with the thread; a request after the
    // stop is the caller's to make.
    const unsigned left = glStorageRequestTexture(64, 64, 7);
    ASSERT_NE(left, 0u);
    glStorageStop();
    EXPECT_FALSE(glStorageRunning());
    unsigned name = 0;
    EXPECT_EQ(glStorageTake(left, &name), GL_STORAGE_UNKNOWN);
    EXPECT_EQ(glStorageRequestBuffer(16), 0u);
    // Started again, it makes storage as before.
    ASSERT_TRUE(glStorageStart(gl.window(), SDL_GL_GetCurrentContext()));
    const unsigned again = glStorageRequestTexture(4, 4, 3);
    ASSERT_EQ(glStorageTakeWaiting(again, &name), GL_STORAGE_READY);
    EXPECT_TRUE(glIsTexture(name));
    glDeleteTextures(1, &name);
}
