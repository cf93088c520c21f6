// The De Bruijn bake on the GPU: a small bake has tiles and gutters (alpha
// marks the gutters), fill off leaves the tile interiors black and clear, the
// grey rendition without a palette, it bakes only on change, and disabling
// the layer frees its target.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <vector>

#include "engines/debruijn.h"
#include "render/gl_setup.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "render/palette_textures.h"
#include "state/palettes.h"
#include "state/view_state.h"
#include "support/gl_context.h"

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
