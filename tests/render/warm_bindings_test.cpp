// Whether a frame's textures are those a program was warmed with, unit by
// unit, over the units the program samples.
#include <gtest/gtest.h>

#include "render/compile_worker.h"

namespace {

const TextureSignature NONE_2D = {0, true, true, 0, 0, 0, 0, GL_TEXTURE_2D};
// (an empty unit as a capture finds it: its 1D-array binding looked at last)
const TextureSignature NONE_ARRAY = {0, false, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT, GL_TEXTURE_1D_ARRAY};
const TextureSignature TARGET = {GL_RGBA16F,       false,        false, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
                                 GL_CLAMP_TO_EDGE, GL_TEXTURE_2D};

TextureSignature with(TextureSignature s, void (*change)(TextureSignature&))
{
    change(s);
    return s;
}

} // namespace

TEST(WarmBindings, TheFirstUnitWhoseTexturesDifferAmongTheSampledOnes)
{
    struct Case {
        const char* what;
        TextureSignature warmed, bound;
        int expected; // with the unit sampled
    } cases[] = {
        {"the same texture", TARGET, TARGET, -1},
        {"empty both, fields apart", NONE_2D, NONE_ARRAY, -1},
        {"a texture where the warm-up had none", NONE_2D, TARGET, 5},
        {"none where the warm-up had one", TARGET, NONE_2D, 5},
        {"another format", TARGET, with(TARGET, [](TextureSignature& s) { s.internalFormat = GL_RG32F; }), 5},
        {"another filter", TARGET, with(TARGET, [](TextureSignature& s) { s.minFilter = GL_LINEAR; }), 5},
        {"another wrap", TARGET, with(TARGET, [](TextureSignature& s) { s.wrapT = GL_REPEAT; }), 5},
        {"power-of-two sides", TARGET, with(TARGET, [](TextureSignature& s) { s.potWidth = true; }), 5},
        {"another target", TARGET, with(TARGET, [](TextureSignature& s) { s.target = GL_TEXTURE_1D_ARRAY; }), 5},
        {"mip levels", TARGET, with(TARGET, [](TextureSignature& s) { s.mipmapped = true; }), 5},
    };
    for (const Case& c : cases) {
        WarmBindings warmed, bound;
        for (int u = 0; u < WARM_UNIT_COUNT; u++)
            warmed.unit[u] = bound.unit[u] = NONE_2D;
        warmed.unit[5] = c.warmed;
        bound.unit[5] = c.bound;
        EXPECT_EQ(warmBindingsFirstDifference(warmed, bound, 1ull << 5), c.expected) << c.what;
        // A unit the program does not sample does not count.
        EXPECT_EQ(warmBindingsFirstDifference(warmed, bound, (1ull << 4) | (1ull << 6)), -1) << c.what;
        EXPECT_EQ(warmBindingsFirstDifference(warmed, bound, 0), -1) << c.what;
    }
    // The first of several that differ; the last unit counts too.
    WarmBindings warmed, bound;
    for (int u = 0; u < WARM_UNIT_COUNT; u++) {
        warmed.unit[u] = TARGET;
        bound.unit[u] = NONE_2D;
    }
    EXPECT_EQ(warmBindingsFirstDifference(warmed, bound, (1ull << 9) | (1ull << 30)), 9);
    EXPECT_EQ(warmBindingsFirstDifference(warmed, bound, 1ull << (WARM_UNIT_COUNT - 1)), WARM_UNIT_COUNT - 1);
}
