// The De Bruijn bake on the GPU: a small bake has tiles and gutters (alpha
// marks the gutters), fill off leaves the tile interiors black and clear, the
// grey rendition without a palette, it bakes only on change, and disabling
// the layer frees its target; a failed link and a target the driver cannot
// make print their lines.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engines/debruijn.h"
#include "render/gl_setup.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "render/palette_textures.h"
#include "state/palettes.h"
#include "state/view_state.h"
#include "support/gl_context.h"
#include "support/log_capture.h"

namespace {

constexpr int W = 240, H = 160;

std::vector<unsigned char> readBake(const LayerState& L)
{
    std::vector<unsigned char> px((size_t)W * H * 4);
    glBindTexture(GL_TEXTURE_2D, L.db63Tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

} // namespace

TEST(DeBruijnGl, ASmallBakeHasTilesAndGuttersAndBakesOnlyOnChange)
{
    GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.ok());
    setupGL();
    buildPaletteTexture();
    ASSERT_NE(g_db63Program, 0u);
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    zoom = 1.0f;
    centerX = centerY = 0.0;
    LayerState& L = layers[0];
    L.type = 63;
    applyTypeDefaults(0);
    L.fractalPalette = 0;

    const int before = dbgBakeCount;
    db63PreRender(W, H, 1.0f, texPalette, 1.5f);
    ASSERT_TRUE(L.db63Valid);
    EXPECT_EQ(dbgBakeCount, before + 1);
    EXPECT_EQ(L.db63Width, W);
    std::vector<unsigned char> px = readBake(L);
    int gutters = 0, tiles = 0, grey = 0, empty = 0;
    for (size_t k = 0; k < px.size(); k += 4) {
        empty += px[k] + px[k + 1] + px[k + 2] + px[k + 3] == 0;
        if (px[k + 3] > 200)
            gutters++;
        else if (px[k + 3] == 0 && px[k] + px[k + 1] + px[k + 2] > 0) {
            tiles++;
            grey += px[k] == px[k + 1] && px[k + 1] == px[k + 2];
        }
    }
    EXPECT_GT(gutters, W * H / 50) << "gutter pixels carry alpha";
    EXPECT_GT(tiles, W * H / 4);
    EXPECT_LT(empty, W * H / 100) << "every pixel finds its rhombus";
    EXPECT_GT(grey, tiles * 95 / 100) << "no palette: the grey rendition (tinted only at the gutter edge)";

    // Nothing moved: no bake, whatever the time; the zoom moves: a bake.
    db63PreRender(W, H, 5.0f, texPalette, 1.5f);
    EXPECT_EQ(dbgBakeCount, before + 1);
    zoom = 1.5f;
    db63PreRender(W, H, 5.0f, texPalette, 1.5f);
    EXPECT_EQ(dbgBakeCount, before + 2);

    // A palette colours the tiles; fill off keeps only the gutters.
    L.fractalPalette = 9;
    L.fill = false;
    db63PreRender(W, H, 5.0f, texPalette, 1.5f);
    px = readBake(L);
    int colouredGutters = 0, clearInteriors = 0;
    for (size_t k = 0; k < px.size(); k += 4) {
        if (px[k + 3] == 0)
            clearInteriors += px[k] + px[k + 1] + px[k + 2] == 0;
        else if (px[k + 3] > 200)
            colouredGutters += !(px[k] == px[k + 1] && px[k + 1] == px[k + 2]);
    }
    EXPECT_GT(clearInteriors, W * H / 4);
    EXPECT_GT(colouredGutters, 0);

    // A new render size makes a new target; disabling the layer frees it.
    db63PreRender(W + 8, H, 5.0f, texPalette, 1.5f);
    EXPECT_EQ(L.db63Width, W + 8);
    L.enabled = false;
    const GLuint tex = L.db63Tex;
    db63PreRender(W, H, 5.0f, texPalette, 1.5f);
    EXPECT_FALSE(L.db63Valid);
    EXPECT_EQ(L.db63Tex, 0u);
    EXPECT_FALSE(glIsTexture(tex));

    db63Shutdown();
    shutdownGL();
    glDeleteTextures(1, &texPalette);
    texPalette = 0;
    glDeleteTextures(1, &texPaletteRows);
    texPaletteRows = 0;
    zoom = 1.0f;
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
}

TEST(DeBruijnGl, ALinkFailureAndAnIncompleteTargetPrintTheirLines)
{
    GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.ok());
    setupGL();
    ASSERT_NE(g_db63Program, 0u);
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    LogCapture log;

    // Stages whose varyings disagree: the line carries the driver's log
    // after the colon, and no program is kept.
    const unsigned v = db63Compile("#version 330 core\nout vec2 vUv;\nvoid main() { vUv = vec2(1.0); "
                                   "gl_Position = vec4(0.0); }\n",
                                   GL_VERTEX_SHADER, "db63V");
    const unsigned f = db63Compile("#version 330 core\nin vec3 vUv;\nout vec4 c;\nvoid main() { c = vec4(vUv, "
                                   "1.0); }\n",
                                   GL_FRAGMENT_SHADER, "db63F");
    ASSERT_NE(v, 0u);
    ASSERT_NE(f, 0u);
    EXPECT_EQ(db63Link(v, f), 0u);
    std::string line;
    for (const LogRecord& r : log.records())
        if (r.text.rfind("[DB63] link FAIL", 0) == 0)
            line = r.text;
    ASSERT_EQ(line.rfind("[DB63] link FAIL: ", 0), 0u) << log.text();
    EXPECT_GT(line.size(), std::string("[DB63] link FAIL: ").size()) << "the driver's log follows";

    // A target wider than the driver allows is not complete: the line
    // gives the framebuffer's status in hexadecimal.
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    layerCount = 1;
    layers[0].type = 63;
    applyTypeDefaults(0);
    log.clear();
    db63PreRender(maxSide + 1, 4, 0.0f, 0, 1.0f);
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_FALSE(layers[0].db63Valid);
    line.clear();
    for (const LogRecord& r : log.records())
        if (r.text.rfind("[DB63] ERROR: FBO incomplete for layer 0 (0x", 0) == 0)
            line = r.text;
    ASSERT_FALSE(line.empty()) << log.text();
    const unsigned status = (unsigned)strtoul(line.c_str() + line.find("(0x") + 3, nullptr, 16);
    EXPECT_NE(status, 0u) << line;
    EXPECT_NE(status, (unsigned)GL_FRAMEBUFFER_COMPLETE) << line;
    EXPECT_EQ(line.back(), ')') << line;

    db63Shutdown();
    shutdownGL();
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
}
