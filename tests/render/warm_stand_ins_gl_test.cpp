// The stand-in textures a warm-up draw binds read back as the textures they
// stand for, mip levels too: the driver makes a program's code for the
// textures bound at its draw, and a stand-in without the levels of the
// frame's picture left that code to the frame's first draw.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "render/compile_worker.h"
#include "support/gl_context.h"

TEST(WarmStandIns, EachReadsBackAsTheTextureItStandsFor)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    // A picture with its mip levels, as the image layers make them.
    GLuint picture = 0;
    glGenTextures(1, &picture);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexStorage2D(GL_TEXTURE_2D, 4, GL_RGBA8, 64, 32);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    WarmBindings frame;
    warmBindingsCapture(frame, 1ull << 3);
    ASSERT_TRUE(frame.unit[3].mipmapped);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &picture);

    const TextureSignature SIGNATURES[] = {
        frame.unit[3],
        {GL_RGBA8, false, true, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT, GL_TEXTURE_2D, true},
        {GL_RGBA16F, false, false, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_TEXTURE_2D, false},
        {GL_RGB8, true, true, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_REPEAT, GL_TEXTURE_1D_ARRAY, false},
    };
    for (const TextureSignature& sig : SIGNATURES) {
        char text[128];
        textureSignatureText(sig, text, sizeof text);
        WarmBindings warm;
        for (TextureSignature& u : warm.unit)
            u = TextureSignature{0, true, true, 0, 0, 0, 0, GL_TEXTURE_2D};
        warm.unit[3] = sig;
        warmBindStandIns(warm);
        WarmBindings bound;
        warmBindingsCapture(bound, 1ull << 3);
        EXPECT_EQ(warmBindingsFirstDifference(warm, bound, 1ull << 3), -1) << text;
        EXPECT_EQ(bound.unit[3].mipmapped, sig.mipmapped) << text;
        warmReleaseStandIns();
    }
}
