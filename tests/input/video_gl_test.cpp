// Video frames into GL (under xvfb-run): the texture holds the frame's
// pixels, an upload shows the frame copied one update earlier (the first
// at once), the luminance of white and black frames, and the GL objects go
// with the slot.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include "input/video_fixtures.h"
#include "support/gl_context.h"

namespace {

class VideoUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ok());
        videoSystemInit();
    }
    void TearDown() override { videoSystemShutdown(); }

    // The texture's middle pixel (RGBA).
    std::vector<uint8_t> texel(unsigned tex, int w, int h)
    {
        std::vector<uint8_t> px((size_t)w * h * 4);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        size_t k = ((size_t)(h / 2) * w + w / 2) * 4;
        return {px[k], px[k + 1], px[k + 2], px[k + 3]};
    }

    // Updates at nowMs until the frame of that time has been taken.
    bool updateUntil(double nowMs, double position)
    {
        return untilDecoded(0, [&] {
            videoUpdateFrameAt(0, nowMs);
            return g_videoDecoders[0].hasFrame && std::fabs(videoGetPosition(0) - position) < 1e-6;
        });
    }

    GlTestContext gl{64, 64};
    TempDir dir;
};

} // namespace

TEST_F(VideoUpload, TextureFollowsOneUpdateBehind)
{
    ASSERT_TRUE(videoOpenNow(0, rampClip(dir, "ramp.mp4", 1.0, 10, 5, false).c_str()));
    ASSERT_NE(g_videoDecoders[0].texture, 0u) << "made at the open, with a context current";
    EXPECT_EQ(videoGetTexture(0), 0u) << "nothing shown before the first frame";

    ASSERT_TRUE(updateUntil(1000.0, 0.0));
    const unsigned tex = videoGetTexture(0);
    ASSERT_NE(tex, 0u);
    std::vector<uint8_t> p = texel(tex, 64, 48);
    EXPECT_EQ(rampFrame(p.data()), 0) << "the first frame shows at once";
    EXPECT_EQ(p[3], 255);

    // Each later update shows the frame of the update before it.
    for (int k = 1; k <= 3; k++) {
        ASSERT_TRUE(updateUntil(1000.0 + 100.0 * k, 0.1 * k));
        EXPECT_EQ(rampFrame(texel(tex, 64, 48).data()), k - 1) << "update " << k;
    }
    EXPECT_EQ(videoGetTexture(0), tex) << "the texture is kept, not re-made";

    GLuint pbo0 = g_videoDecoders[0].pbo[0];
    videoClose(0);
    EXPECT_FALSE(glIsTexture(tex));
    EXPECT_FALSE(glIsBuffer(pbo0));
    EXPECT_EQ(videoGetTexture(0), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(VideoUpload, LuminanceOfWhiteAndBlack)
{
    struct Case {
        const char* colour;
        float lum;
        int value;
    } cases[] = {{"white", 1.0f, 255}, {"black", 0.0f, 0}};
    for (const Case& c : cases) {
        std::string clip = makeClip(dir, (std::string(c.colour) + ".mp4").c_str(),
                                    std::string("-f lavfi -i color=c=") + c.colour +
                                        ":s=32x32:r=10:d=0.5 -c:v libx264 -preset ultrafast");
        ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
        ASSERT_TRUE(updateUntil(1000.0, 0.0));
        EXPECT_NEAR(videoGetLuminance(0), c.lum, 0.005f) << c.colour;
        EXPECT_NEAR(texel(videoGetTexture(0), 32, 32)[1], c.value, 1) << c.colour;
    }
}
