// MSDF font descriptions in both layouts (with the fallbacks for missing
// keys) and the layout of a text into the 2048 x 2048 target.
#include <gtest/gtest.h>

#include <string>

#include "engines/msdf_text.h"

namespace {

// Layout A: an atlas object with its size, an em size, glyphs with plane and
// atlas bounds (a space without atlas bounds, a code point beyond ASCII).
const char* const LAYOUT_A =
    "{\"atlas\":{\"type\":\"msdf\",\"distanceRange\":4,\"size\":32,\"width\":256,\"height\":128,"
    "\"yOrigin\":\"bottom\"},\"metrics\":{\"emSize\":1,\"lineHeight\":1.2},\"glyphs\":["
    "{\"unicode\":32,\"advance\":0.3},"
    "{\"unicode\":65,\"advance\":0.7,\"planeBounds\":{\"left\":0.01,\"bottom\":-0.02,\"right\":0.69,\"top\":0.75},"
    "\"atlasBounds\":{\"left\":10,\"bottom\":20,\"right\":40,\"top\":60}},"
    "{\"unicode\":8364,\"advance\":0.6,\"atlasBounds\":{\"left\":50,\"bottom\":0,\"right\":70,\"top\":30}}]}";

// Layout B: flat records; one id outside ASCII, one record without offsets.
const char* const LAYOUT_B =
    "{\"pages\":[\"f.png\"],\"chars\":["
    "{\"id\":65,\"x\":2,\"y\":4,\"width\":20,\"height\":30,\"xoffset\":1,\"yoffset\":5,\"xadvance\":22},"
    "{\"id\":300,\"x\":0,\"y\":0,\"width\":9,\"height\":9,\"xoffset\":0,\"yoffset\":0,\"xadvance\":9},"
    "{\"id\":66, \"x\": 30, \"y\":4,\"width\":18,\"height\":30,\"xadvance\":20}],"
    "\"info\":{\"face\":\"F\"},\"distanceField\":{\"fieldType\":\"msdf\",\"distanceRange\":6}}";

} // namespace

TEST(MsdfDescription, LayoutAReadsBoundsScaledByTheEmSize)
{
    MsdfFont f;
    int n = 0;
    ASSERT_EQ(msdfParseDescription(LAYOUT_A, 512, 512, &f, &n), MSDF_LAYOUT_A);
    EXPECT_EQ(n, 2) << "the space counts, the euro sign does not";
    EXPECT_FLOAT_EQ(f.pxRange, 4.0f);
    EXPECT_TRUE(f.hasGlyph[32]);
    EXPECT_FLOAT_EQ(f.glyphs[32].xadvance, 0.3f * 32);
    EXPECT_EQ(f.glyphs[32].width, 0) << "no atlas bounds: nothing to draw";
    const MsdfGlyph& a = f.glyphs[65];
    EXPECT_TRUE(f.hasGlyph[65]);
    EXPECT_FLOAT_EQ(a.xadvance, 0.7f * 32);
    EXPECT_FLOAT_EQ(a.xoffset, 0.01f * 32);
    EXPECT_FLOAT_EQ(a.yoffset, -0.75f * 32);
    // The atlas object's 256 x 128 normalises, not the picture's 512 x 512.
    EXPECT_FLOAT_EQ(a.u, 10.0f / 256);
    EXPECT_FLOAT_EQ(a.v, (128.0f - 60) / 128);
    EXPECT_FLOAT_EQ(a.uw, 30.0f / 256);
    EXPECT_FLOAT_EQ(a.vh, 40.0f / 128);
    EXPECT_EQ(a.width, 30);
    EXPECT_EQ(a.height, 40);
    EXPECT_FLOAT_EQ(f.maxGlyphHeight, 40.0f);

    // Without an em size the scale is 48; without atlas dimensions the
    // picture's size normalises.
    std::string plain = LAYOUT_A;
    plain.replace(plain.find("\"size\":32,"), 10, "");
    plain.replace(plain.find("\"width\":256,\"height\":128,"), 25, "");
    MsdfFont g;
    ASSERT_EQ(msdfParseDescription(plain.c_str(), 512, 256, &g, &n), MSDF_LAYOUT_A);
    EXPECT_FLOAT_EQ(g.glyphs[65].xadvance, 0.7f * 48);
    EXPECT_FLOAT_EQ(g.glyphs[65].u, 10.0f / 512);
    EXPECT_FLOAT_EQ(g.glyphs[65].v, (256.0f - 60) / 256);
}

TEST(MsdfDescription, LayoutBReadsFlatRecordsAndMissingKeysReadZero)
{
    MsdfFont f;
    int n = 0;
    ASSERT_EQ(msdfParseDescription(LAYOUT_B, 100, 50, &f, &n), MSDF_LAYOUT_B);
    EXPECT_EQ(n, 2);
    EXPECT_FLOAT_EQ(f.pxRange, 6.0f);
    const MsdfGlyph& a = f.glyphs[65];
    EXPECT_FLOAT_EQ(a.u, 0.02f);
    EXPECT_FLOAT_EQ(a.v, 0.08f);
    EXPECT_FLOAT_EQ(a.uw, 0.2f);
    EXPECT_FLOAT_EQ(a.vh, 0.6f);
    EXPECT_FLOAT_EQ(a.xoffset, 1.0f);
    EXPECT_FLOAT_EQ(a.yoffset, 5.0f);
    EXPECT_FLOAT_EQ(a.xadvance, 22.0f);
    const MsdfGlyph& b = f.glyphs[66];
    EXPECT_FLOAT_EQ(b.u, 0.3f) << "spaces after the colon are skipped";
    EXPECT_FLOAT_EQ(b.xoffset, 0.0f);
    EXPECT_FLOAT_EQ(b.yoffset, 0.0f);
    EXPECT_FLOAT_EQ(f.maxGlyphHeight, 30.0f);

    // Neither layout: the record is left as it was.
    MsdfFont none;
    none.pxRange = 7.0f;
    EXPECT_EQ(msdfParseDescription("{\"characters\":[{\"id\":65}]}", 10, 10, &none, &n), MSDF_LAYOUT_NONE);
    EXPECT_EQ(n, 0);
    EXPECT_FLOAT_EQ(none.pxRange, 7.0f);
    EXPECT_FALSE(none.hasGlyph[65]);
}

TEST(MsdfLayout, TextFillsNinetyPercentInItsTighterDirection)
{
    MsdfFont f;
    auto glyph = [&](char c, int w, int h, float xoff, float yoff, float adv) {
        MsdfGlyph& g = f.glyphs[(int)c];
        g.code = c;
        g.ch = c;
        g.width = w;
        g.height = h;
        g.xoffset = xoff;
        g.yoffset = yoff;
        g.xadvance = adv;
        g.u = 0.1f;
        g.v = 0.2f;
        g.uw = 0.3f;
        g.vh = 0.4f;
        f.hasGlyph[(int)c] = true;
    };
    glyph('A', 20, 30, 1, 5, 22);
    glyph('B', 18, 30, 2, 5, 20);
    glyph('I', 4, 30, 1, 5, 6);
    glyph(' ', 0, 0, 0, 0, 99); // its own advance is never used
    f.maxGlyphHeight = 30;
    static float quads[MSDF_MAX_TEXT * MSDF_QUAD_FLOATS];
    MsdfLayoutInfo info;

    // "A B": A, a gap of 0.3 x 30, then B; the width (50) is the tighter side.
    ASSERT_EQ(msdfLayoutText(f, "A B", quads, &info), 2);
    EXPECT_FLOAT_EQ(info.textWidth, 50.0f);
    EXPECT_FLOAT_EQ(info.left, 1.0f);
    EXPECT_FLOAT_EQ(info.lineHeight, 30.0f);
    EXPECT_FLOAT_EQ(info.top, 5.0f);
    EXPECT_FLOAT_EQ(info.scale, 1843.2f / 50.0f);
    const float s = info.scale;
    const float bx0 = (2.0f + 22.0f + 9.0f) * s + info.ox;
    const float clipX = (bx0 - 128.0f) / 2048.0f * 2.0f - 1.0f;
    EXPECT_NEAR(quads[MSDF_QUAD_FLOATS + 0], clipX, 1e-5f) << "B's quad starts 128 pixels left of its box";
    EXPECT_NEAR(info.ox + info.left * s, (2048.0f - 50.0f * s) / 2.0f, 1e-3f) << "centred";
    // Every vertex carries the unwidened atlas box; u widens by 128 pixels.
    EXPECT_FLOAT_EQ(quads[4], 0.1f);
    EXPECT_FLOAT_EQ(quads[7], 0.2f + 0.4f);
    EXPECT_NEAR(quads[2], 0.1f - 128.0f * 0.3f / (20.0f * s), 1e-6f);

    // A narrow glyph: its height fills 1843.2 pixels; a long text its width.
    ASSERT_EQ(msdfLayoutText(f, "I", quads, &info), 1);
    EXPECT_FLOAT_EQ(info.scale * info.lineHeight, 1843.2f);
    ASSERT_EQ(msdfLayoutText(f, "ABABABAB", quads, &info), 8);
    EXPECT_FLOAT_EQ(info.scale * info.textWidth, 1843.2f);

    // Spaces only: no quad. Non-ASCII bytes and glyphs the font lacks are
    // skipped; at most 63 bytes are laid out.
    EXPECT_EQ(msdfLayoutText(f, "   ", quads, &info), 0);
    ASSERT_EQ(msdfLayoutText(f, "A\xE2\x82\xAC" "B", quads, &info), 2);
    EXPECT_FLOAT_EQ(info.textWidth, 22.0f + 2.0f + 18.0f - 1.0f);
    EXPECT_EQ(msdfLayoutText(f, "AzB", quads, nullptr), 2);
    EXPECT_EQ(msdfLayoutText(f, std::string(80, 'A').c_str(), quads, nullptr), MSDF_MAX_TEXT);
}
