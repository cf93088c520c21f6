// The Penrose tiling in the frame: one step a call for the first enabled
// type-46 layer, a restart when that layer's variant or ring count changes
// (a second layer changes nothing), the lookup texture and its binding.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "engines/engine_gl.h"
#include "engines/penrose.h"
#include "engines/texture_units.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "support/gl_context.h"

// Runs one sequence on the global layer table and g_pen inside a single GL context, so each phase
// starts from the tiles the previous one left. The tile count tells the outcomes apart: exactly 5
// means a fresh seed, while a count that has not dropped means the same tiling carried on. A small
// linked program then shows which sampler unit and range penBindTexture writes.
TEST(PenroseGl, TheServingLayerDrivesTheTilingAndTheTextureIsBound)
{
    GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.ok());
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    // Layer 0 has another type, so the serving layer is not simply the first. Layers 1 and 2 ask
    // for 5 and 9 rings, so maxRings reveals which one was used.
    layerCount = 3;
    layers[0].type = 11;
    layers[1].enabled = layers[2].enabled = true;
    layers[1].type = layers[2].type = 46;
    layers[1].shapeVariant = 0;
    layers[1].shapeSides = 5;
    layers[2].shapeSides = 9;

    penCheckAndUpdate();
    ASSERT_TRUE(g_penReady);
    EXPECT_EQ(g_pen.tiles.size(), 5u) << "the first call seeds and bakes";
    EXPECT_EQ(g_pen.maxRings, 5) << "layer 1 serves, not layer 2";
    GLint w = 0, format = 0;
    glBindTexture(GL_TEXTURE_2D, g_pen.lookupTex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(w, PEN_TEX_SIZE);
    EXPECT_EQ(format, GL_RGBA16F);

    for (int k = 0; k < 4; k++)
        penCheckAndUpdate();
    const size_t grown = g_pen.tiles.size();
    EXPECT_GT(grown, 5u);
    layers[2].shapeSides = 12;
    penCheckAndUpdate();
    // A step may add no tile, hence not strictly greater; a restart would fall back to 5, below
    // the grown count.
    EXPECT_GE(g_pen.tiles.size(), grown) << "a second layer's rings change nothing";
    layers[1].shapeSides = 2; // clamped to 4: a new ring count
    penCheckAndUpdate();
    EXPECT_EQ(g_pen.tiles.size(), 5u) << "restarted from the seed";
    EXPECT_EQ(g_pen.maxRings, 4);
    layers[1].shapeVariant = 1;
    penCheckAndUpdate();
    EXPECT_EQ(g_pen.tiles[0].type, PEN_DART) << "a Star";

    // Without a type-46 layer the tiling and its texture stay.
    layers[1].enabled = layers[2].enabled = false;
    const size_t kept = g_pen.tiles.size();
    penCheckAndUpdate();
    EXPECT_EQ(g_pen.tiles.size(), kept);
    EXPECT_TRUE(g_penReady);

    // The output depends on both uniforms, because a linker may drop unused ones and their
    // location would then be -1.
    const char* fs = "#version 330 core\nuniform sampler2D uPenroseLookup;\nuniform float uPenroseRange;\n"
                     "out vec4 c;\nvoid main() { c = texture(uPenroseLookup, vec2(0.5)) * uPenroseRange; }\n";
    const char* vs = "#version 330 core\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
    GLuint p = engineLinkProgram(engineCompileStage(GL_VERTEX_SHADER, vs, "v", "%s %s\n", 512), 0,
                                 engineCompileStage(GL_FRAGMENT_SHADER, fs, "f", "%s %s\n", 512), "p", "%s %s\n", 512);
    ASSERT_NE(p, 0u);
    // glUniform calls write to the program in use, so p must be current before the binding.
    glUseProgram(p);
    penBindTexture(p);
    GLint unit = -1;
    GLfloat range = 0;
    glGetUniformiv(p, glGetUniformLocation(p, "uPenroseLookup"), &unit);
    glGetUniformfv(p, glGetUniformLocation(p, "uPenroseRange"), &range);
    EXPECT_EQ(unit, UNIT_PENROSE);
    EXPECT_EQ(range, 8.0f);
    GLint bound = 0;
    // GL_TEXTURE_BINDING_2D reports only the active unit, so that unit is selected for the query
    // and unit 0 afterwards.
    glActiveTexture(GL_TEXTURE0 + UNIT_PENROSE);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ((GLuint)bound, g_pen.lookupTex);
    glUseProgram(0);
    glDeleteProgram(p);
    penShutdown();
    EXPECT_FALSE(g_penReady);
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
}
