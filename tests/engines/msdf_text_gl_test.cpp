// Text layers on the GPU: a hand-made distance atlas puts the outline at the
// 0.5 threshold where the layout says and leaves the margin empty; the font
// folder scan (missing pictures, a second scan, 33 fonts for 32 slots); the
// budget of all atlases together (an atlas loaded when a text needs it); a
// real atlas made by FreeType's distance-field renderer from DejaVu Sans; the
// TrueType fallback; the layer rebuild's choices; and a decoder program that
// does not build.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/msdf_text.h"
#include "platform/platform.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "support/gl_context.h"
#include "support/log_capture.h"
#include "support/msdf_atlas.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A 64 x 64 atlas with one distance field in all three channels: a square
// of half-side 16 around the centre, 4 pixels of range. Glyph 'O' is the
// whole picture; '-' its middle band of 8 rows.
void writeSquareFont(const fs::path& dir, const char* name)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const float dx = std::fabs(x + 0.5f - 32.0f), dy = std::fabs(y + 0.5f - 32.0f);
            const float inside = 16.0f - std::max(dx, dy); // > 0 inside the square
            const float v = std::min(1.0f, std::max(0.0f, 0.5f + inside / 4.0f));
            uint8_t* p = (uint8_t*)s->pixels + y * s->pitch + x * 4;
            p[0] = p[1] = p[2] = (uint8_t)std::lround(v * 255.0f);
            p[3] = 255;
        }
    IMG_SavePNG(s, (dir / (std::string(name) + ".png")).c_str());
    SDL_FreeSurface(s);
    FILE* f = fopen((dir / (std::string(name) + ".json")).c_str(), "wb");
    fputs("{\"chars\":[{\"id\":79,\"x\":0,\"y\":0,\"width\":64,\"height\":64,\"xoffset\":0,\"yoffset\":0,"
          "\"xadvance\":64},{\"id\":45,\"x\":0,\"y\":28,\"width\":64,\"height\":8,\"xoffset\":0,\"yoffset\":28,"
          "\"xadvance\":64}],\"distanceField\":{\"distanceRange\":4}}",
          f);
    fclose(f);
}

// Row y of a 2048 x 2048 texture as RGBA floats.
std::vector<float> textureRow(GLuint tex, int y)
{
    std::vector<float> all((size_t)MSDF_TARGET_SIZE * MSDF_TARGET_SIZE * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, all.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return std::vector<float>(all.begin() + (size_t)y * MSDF_TARGET_SIZE * 4,
                              all.begin() + (size_t)(y + 1) * MSDF_TARGET_SIZE * 4);
}

// Fraction of the texture whose first channel is above level, and the number
// of inside/outside changes along its middle row.
void coverage(GLuint tex, float level, float* fraction, int* crossings)
{
    std::vector<float> all((size_t)MSDF_TARGET_SIZE * MSDF_TARGET_SIZE * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, all.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    size_t in = 0;
    for (size_t k = 0; k < all.size(); k += 4)
        in += all[k] > level;
    *fraction = (float)in / (float)(all.size() / 4);
    *crossings = 0;
    const size_t row = (size_t)(MSDF_TARGET_SIZE / 2) * MSDF_TARGET_SIZE * 4;
    for (int x = 1; x < MSDF_TARGET_SIZE; x++)
        *crossings += (all[row + x * 4] > level) != (all[row + (x - 1) * 4] > level);
}

void clearFonts()
{
    for (MsdfFont& f : g_msdfFonts) {
        if (f.atlasTexture)
            glDeleteTextures(1, &f.atlasTexture);
        f = MsdfFont();
    }
    g_useMSDF = false;
}

class MsdfText : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_gl = new GlTestContext(64, 64);
        TTF_Init();
    }
    static void TearDownTestSuite()
    {
        msdfDeleteDecoder();
        if (g_defaultFont)
            TTF_CloseFont(g_defaultFont);
        g_defaultFont = nullptr;
        TTF_Quit();
        delete s_gl;
        s_gl = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gl && s_gl->ok());
        clearFonts();
        g_fontDir = (dir.path() / "fonts").string();
        fs::create_directories(g_fontDir);
    }
    void TearDown() override
    {
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        clearFonts();
        g_fontDir = "fonts";
        g_msdfAtlasBudget = MSDF_ATLAS_BUDGET_BYTES;
    }
    static GlTestContext* s_gl;
    TempDir dir;
};
GlTestContext* MsdfText::s_gl = nullptr;

} // namespace

TEST_F(MsdfText, TheOutlineLiesAtTheHalfLevelAndTheMarginStaysEmpty)
{
    writeSquareFont(g_fontDir, "Square");
    ASSERT_EQ(scanFontFolder(), 1);
    ASSERT_TRUE(g_useMSDF);
    EXPECT_STREQ(g_msdfFonts[0].name, "Square");
    EXPECT_FLOAT_EQ(g_msdfFonts[0].pxRange, 4.0f);

    // "O": the box fills 1843.2 pixels from 102.4; the square's edges, 16
    // atlas pixels in, land at 102.4 + 16 x 28.8 = 563.2 and 1484.8.
    GLuint tex = renderMSDFToFBO("O", 0);
    ASSERT_NE(tex, 0u);
    std::vector<float> row = textureRow(tex, 1024);
    auto sd = [&](int x) { return row[(size_t)x * 4]; };
    int first = -1, last = -1;
    for (int x = 0; x < MSDF_TARGET_SIZE; x++)
        if (sd(x) >= 0.5f) {
            if (first < 0)
                first = x;
            last = x;
        }
    EXPECT_NEAR(first, 563.2, 3.0);
    EXPECT_NEAR(last, 1484.8, 3.0);
    EXPECT_NEAR(sd(1024), 1.0f, 0.01f) << "deep inside";
    EXPECT_NEAR(sd(200), 0.0f, 0.01f) << "far outside, still in the glyph box";
    EXPECT_FLOAT_EQ(row[1024 * 4 + 3], 1.0f);
    glDeleteTextures(1, &tex);

    // "-": 230 pixels tall around the middle. Rows outside its quad and rows
    // of the quad's margin outside the glyph box stay (0, 0, 0, 0).
    tex = renderMSDFToFBO("-", 0);
    ASSERT_NE(tex, 0u);
    for (int y : {100, 850, 1200, 1900}) {
        std::vector<float> r = textureRow(tex, y);
        for (int x : {0, 700, 1024}) {
            SCOPED_TRACE(testing::Message() << "row " << y << " x " << x);
            EXPECT_EQ(r[(size_t)x * 4 + 0], 0.0f);
            EXPECT_EQ(r[(size_t)x * 4 + 3], 0.0f);
        }
    }
    std::vector<float> mid = textureRow(tex, 1024);
    EXPECT_GT(mid[1024 * 4], 0.9f);
    glDeleteTextures(1, &tex);
    EXPECT_EQ(renderMSDFToFBO("   ", 0), 0u) << "no quad, no texture";
    EXPECT_EQ(renderMSDFToFBO("O", 5), 0u) << "an empty slot";
}

TEST_F(MsdfText, TheFolderScanTakesPairsOnceAndStopsWhenTheSlotsAreFull)
{
    FILE* f = fopen((fs::path(g_fontDir) / "Lonely.json").c_str(), "wb");
    fputs("{\"chars\":[]}", f);
    fclose(f);
    EXPECT_EQ(scanFontFolder(), 0) << "a description without its picture";
    for (int k = 0; k < 33; k++) {
        char name[16];
        snprintf(name, sizeof name, "F%d", 100 + k);
        writeSquareFont(g_fontDir, name);
    }
    EXPECT_EQ(scanFontFolder(), 32);
    for (const MsdfFont& font : g_msdfFonts)
        EXPECT_TRUE(font.loaded);
    EXPECT_STREQ(g_msdfFonts[31].name, "F131") << "in name order; F132 found no slot";
    g_msdfFonts[3].loaded = false; // a slot comes free
    glDeleteTextures(1, &g_msdfFonts[3].atlasTexture);
    g_msdfFonts[3].atlasTexture = 0;
    EXPECT_EQ(scanFontFolder(), 1) << "only the font not yet loaded";
    EXPECT_STREQ(g_msdfFonts[3].name, "F103");
}

TEST_F(MsdfText, AtlasesPastTheirBudgetLoadWhenATextUsesThem)
{
    const long long atlas = 64 * 64 * 4;
    g_msdfAtlasBudget = 2 * atlas;
    for (const char* name : {"A", "B", "C"})
        writeSquareFont(g_fontDir, name);
    LogCapture log;
    ASSERT_EQ(scanFontFolder(), 3) << "every font is listed";
    EXPECT_NE(g_msdfFonts[0].atlasTexture, 0u);
    EXPECT_NE(g_msdfFonts[1].atlasTexture, 0u);
    EXPECT_EQ(g_msdfFonts[2].atlasTexture, 0u);
    EXPECT_EQ(msdfAtlasBytesHeld(), 2 * atlas);
    EXPECT_TRUE(log.has("[MSDF] Font 2 'C': atlas 64x64 (16 KB) left unloaded, the font atlases hold 32 KB of the "
                        "32 KB they may"))
        << log.text();

    // C's text: its atlas comes in, A's (used longest ago) goes, and the
    // text is the one B's atlas draws.
    const GLuint b = renderMSDFToFBO("O", 1);
    const GLuint c = renderMSDFToFBO("O", 2);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(textureRow(c, 1024), textureRow(b, 1024));
    EXPECT_EQ(g_msdfFonts[0].atlasTexture, 0u);
    EXPECT_NE(g_msdfFonts[1].atlasTexture, 0u);
    EXPECT_NE(g_msdfFonts[2].atlasTexture, 0u);
    EXPECT_EQ(msdfAtlasBytesHeld(), 2 * atlas);
    EXPECT_TRUE(log.has("[MSDF] Font 2 'C': atlas 64x64 (16 KB) loaded for a text, 1 other atlas(es) unloaded"))
        << log.text();
    glDeleteTextures(1, &b);
    glDeleteTextures(1, &c);

    // An atlas larger than the whole budget is refused, with its figures.
    g_msdfAtlasBudget = atlas - 1;
    EXPECT_EQ(renderMSDFToFBO("O", 0), 0u);
    EXPECT_EQ(g_msdfFonts[0].atlasTexture, 0u);
    EXPECT_TRUE(log.has("[MSDF] Font 0 'A': atlas 64x64 (16 KB) is larger than the 15 KB all font atlases may hold"))
        << log.text();
}

TEST_F(MsdfText, ARealAtlasRendersLegibleTextAndTheLayerPicksItsPath)
{
    std::string why;
    const std::string atlas = testMsdfAtlasDir(&why);
    if (atlas.empty())
        GTEST_SKIP() << why;
    fs::copy(fs::path(atlas) / "DejaVuSans.json", fs::path(g_fontDir) / "DejaVuSans.json");
    fs::copy(fs::path(atlas) / "DejaVuSans.png", fs::path(g_fontDir) / "DejaVuSans.png");
    ASSERT_EQ(scanFontFolder(), 1);
    const MsdfFont& font = g_msdfFonts[0];
    EXPECT_FLOAT_EQ(font.pxRange, 8.0f);
    for (int c = 33; c < 127; c++)
        EXPECT_TRUE(font.hasGlyph[c]) << (char)c;

    GLuint tex = renderMSDFToFBO("KESTA", 0);
    ASSERT_NE(tex, 0u);
    float inside = 0;
    int crossings = 0;
    coverage(tex, 0.5f, &inside, &crossings);
    EXPECT_GT(inside, 0.03f);
    EXPECT_LT(inside, 0.6f);
    EXPECT_GE(crossings, 10) << "five separate letters across the middle";
    glDeleteTextures(1, &tex);

    // The layer: MSDF with a loaded slot; TrueType with MSDF off, a slot
    // number beyond the slots, or an empty slot; nothing for an empty text.
    ASSERT_TRUE(g_defaultFont = TTF_OpenFont(PLATFORM_FONT_PATHS[1], 200));
    layerCount = 1;
    LayerState& L = layers[0];
    L.type = 31;
    snprintf(L.textContent, sizeof L.textContent, "Hi");
    L.textDirty = true;
    updateTextLayerTexture(0);
    ASSERT_NE(L.textTexture, 0u);
    EXPECT_FALSE(L.textDirty);
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, L.textTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA16F);
    const GLuint msdfTex = L.textTexture;
    struct {
        bool use;
        int slot;
    } ttfCases[] = {{false, 0}, {true, 40}, {true, 7}};
    for (const auto& c : ttfCases) {
        g_useMSDF = c.use;
        L.textFontIdx = c.slot;
        updateTextLayerTexture(0);
        ASSERT_NE(L.textTexture, 0u);
        glBindTexture(GL_TEXTURE_2D, L.textTexture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, GL_RGBA8) << "use " << c.use << " slot " << c.slot;
    }
    EXPECT_FALSE(glIsTexture(msdfTex)) << "each rebuild releases the texture it replaces";
    L.textContent[0] = 0;
    updateTextLayerTexture(0);
    EXPECT_EQ(L.textTexture, 0u);
}

TEST_F(MsdfText, TrueTypeTextRendersAtTheCardsSize)
{
    ASSERT_TRUE(g_defaultFont || (g_defaultFont = TTF_OpenFont(PLATFORM_FONT_PATHS[1], 200)));
    float big = 0, small = 0;
    int crossings = 0;
    GLuint a = renderTextToTexture("Hi", 200);
    GLuint b = renderTextToTexture("Hi", 100);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    coverage(a, 0.5f, &big, &crossings);
    EXPECT_GE(crossings, 4) << "H and i across the middle";
    coverage(b, 0.5f, &small, &crossings);
    EXPECT_GT(big, 0.002f);
    EXPECT_NEAR(small / big, 0.25f, 0.08f) << "half the size, a quarter of the ink";
    glDeleteTextures(1, &a);
    glDeleteTextures(1, &b);
    EXPECT_EQ(renderTextToTexture("", 200), 0u);
}

TEST_F(MsdfText, ADecoderThatDoesNotBuildIsReportedAndTextFallsBackToTrueType)
{
    writeSquareFont(g_fontDir, "Square");
    ASSERT_EQ(scanFontFolder(), 1);
    ASSERT_TRUE(g_defaultFont || (g_defaultFont = TTF_OpenFont(PLATFORM_FONT_PATHS[1], 200)));
    EXPECT_FALSE(msdfBuildDecoder("#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                  "#version 330 core\nout vec4 c;\nvoid main() { c = undefinedThing; }\n"));
    EXPECT_EQ(g_msdfDecoderProg, 0u);
    EXPECT_FALSE(initMSDFDecoder()) << "a failed build is not retried every call";
    EXPECT_EQ(renderMSDFToFBO("O", 0), 0u);
    layerCount = 1;
    layers[0].type = 31;
    snprintf(layers[0].textContent, sizeof layers[0].textContent, "O");
    updateTextLayerTexture(0);
    ASSERT_NE(layers[0].textTexture, 0u);
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, layers[0].textTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA8);
    msdfDeleteDecoder(); // the next test builds the real one again
    EXPECT_TRUE(initMSDFDecoder());
}
