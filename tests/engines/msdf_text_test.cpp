// MSDF font descriptions in both layouts (with the fallbacks for missing
// keys) and the layout of a text into the 2048 x 2048 target.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engines/msdf_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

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
    ASSERT_EQ(msdfLayoutText(f,
                             "A\xE2\x82\xAC"
                             "B",
                             quads, &info),
              2);
    EXPECT_FLOAT_EQ(info.textWidth, 22.0f + 2.0f + 18.0f - 1.0f);
    EXPECT_EQ(msdfLayoutText(f, "AzB", quads, nullptr), 2);
    EXPECT_EQ(msdfLayoutText(f, std::string(80, 'A').c_str(), quads, nullptr), MSDF_MAX_TEXT);
}

namespace {

// Glyph 65 sound, glyph 66 as the row writes it.
std::string layoutBWith(const std::string& record66)
{
    return "{\"chars\":[{\"id\":65,\"x\":2,\"y\":4,\"width\":20,\"height\":30,\"xoffset\":1,\"yoffset\":5,"
           "\"xadvance\":22},{\"id\":66," +
           record66 + "}],\"distanceField\":{\"distanceRange\":6}}";
}

std::string layoutAWith(const std::string& entry66, const std::string& head = "\"size\":32,")
{
    return "{\"atlas\":{\"type\":\"msdf\"," + head +
           "\"width\":256,\"height\":128},\"glyphs\":[{\"unicode\":65,\"advance\":0.7,"
           "\"atlasBounds\":{\"left\":10,\"bottom\":20,\"right\":40,\"top\":60}},{\"unicode\":66," +
           entry66 + "}]}";
}

std::string repeated(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

} // namespace

// Damaged descriptions: a glyph with a number that is not finite or out of
// range, or with missing, inverted or out-of-atlas bounds, is left out and
// logged; an atlas or em size of that kind rejects the description. Every
// glyph that is read has a finite box inside the atlas and lays out unmirrored.
TEST(MsdfDescription, DamagedNumbersAndBoundsAreLeftOutNeverMirrored)
{
    const std::string B_RECORD = "\"x\":30,\"y\":4,\"width\":18,\"height\":30,\"xadvance\":20";
    struct Case {
        const char* what;
        std::string text;
        int atlasW, atlasH;
        MsdfLayout layout;
        int glyphs; // read; when 1, glyph 65 is read and 66 left out
        const char* log;
    };
    const Case cases[] = {
        {"100-digit x", layoutBWith("\"x\":1" + std::string(99, '0') + ",\"y\":4,\"width\":18,\"height\":30"), 100, 50,
         MSDF_LAYOUT_B, 1, "code 66, a number not finite or out of range"},
        {"offset past float range", layoutBWith(B_RECORD + ",\"xoffset\":1e39"), 100, 50, MSDF_LAYOUT_B, 1,
         "not finite or out of range"},
        {"nan", layoutBWith("\"x\":nan,\"y\":4,\"width\":18,\"height\":30"), 100, 50, MSDF_LAYOUT_B, 1,
         "not finite or out of range"},
        {"negative width", layoutBWith("\"x\":30,\"y\":4,\"width\":-18,\"height\":30"), 100, 50, MSDF_LAYOUT_B, 1,
         "negative size"},
        {"box past the atlas", layoutBWith("\"x\":90,\"y\":4,\"width\":18,\"height\":30"), 100, 50, MSDF_LAYOUT_B, 1,
         "box outside the atlas"},
        {"sound B", layoutBWith(B_RECORD), 100, 50, MSDF_LAYOUT_B, 2, nullptr},
        {"missing right", layoutAWith("\"atlasBounds\":{\"left\":50,\"bottom\":0,\"top\":30}}"), 512, 512,
         MSDF_LAYOUT_A, 1, "code 66, atlas bounds incomplete"},
        {"inverted", layoutAWith("\"atlasBounds\":{\"left\":50,\"bottom\":30,\"right\":70,\"top\":0}}"), 512, 512,
         MSDF_LAYOUT_A, 1, "atlas bounds inverted"},
        {"bounds past the atlas", layoutAWith("\"atlasBounds\":{\"left\":50,\"bottom\":0,\"right\":70,\"top\":200}}"),
         512, 512, MSDF_LAYOUT_A, 1, "atlas bounds outside the atlas"},
        {"huge advance", layoutAWith("\"advance\":1e300"), 512, 512, MSDF_LAYOUT_A, 1, "advance out of range"},
        {"huge plane left", layoutAWith("\"planeBounds\":{\"left\":1e308,\"top\":1}"), 512, 512, MSDF_LAYOUT_A, 1,
         "plane bounds out of range"},
        {"sound A", layoutAWith("\"atlasBounds\":{\"left\":50,\"bottom\":0,\"right\":70,\"top\":30}}"), 512, 512,
         MSDF_LAYOUT_A, 2, nullptr},
        // Sizes that would divide by zero or by infinity reject the whole file.
        {"em size", layoutAWith("\"advance\":1", "\"size\":1e300,"), 512, 512, MSDF_LAYOUT_NONE, 0, "em size"},
        {"atlas width", layoutAWith("\"advance\":1", "\"size\":32,\"width\":1e999,"), 512, 512, MSDF_LAYOUT_NONE, 0,
         "atlas width inf out of range"},
        {"empty picture B", layoutBWith(B_RECORD), 0, 0, MSDF_LAYOUT_NONE, 0, "atlas size 0x0"},
        {"empty picture A", "{\"glyphs\":[{\"unicode\":65,\"advance\":1}]}", 0, 64, MSDF_LAYOUT_NONE, 0,
         "atlas size 0x64"},
        // The text ends right after an id outside 0..127: nothing read past it.
        {"ends after a skipped id", "{\"chars\":[{\"x\":1},{\"id\":300", 100, 50, MSDF_LAYOUT_B, 0, nullptr},
        // Repeats count once; past 1024 entries the rest (here 66) is ignored.
        {"repeated entries",
         "{\"chars\":[" + repeated("{\"id\":65,\"x\":2,\"y\":4,\"width\":20,\"height\":30},", 1100) +
             "{\"id\":66,\"x\":2,\"y\":4,\"width\":20,\"height\":30}]}",
         100, 50, MSDF_LAYOUT_B, 1, "More than 1024 glyph entries"},
    };
    static float quads[MSDF_MAX_TEXT * MSDF_QUAD_FLOATS];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MsdfFont f;
        f.pxRange = 7.0f;
        int n = -1;
        LogCapture capture;
        const MsdfLayout layout = msdfParseDescription(c.text.c_str(), c.atlasW, c.atlasH, &f, &n);
        const std::string log = capture.text();
        EXPECT_EQ(layout, c.layout);
        EXPECT_EQ(n, c.glyphs);
        if (c.log)
            EXPECT_TRUE(log.rfind("[MSDF] ", 0) == 0 && log.find(c.log) != std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
        if (layout == MSDF_LAYOUT_NONE) {
            EXPECT_FLOAT_EQ(f.pxRange, 7.0f) << "a rejected description leaves the font untouched";
            EXPECT_FALSE(f.hasGlyph[65]);
            continue;
        }
        EXPECT_EQ(f.hasGlyph[65], c.glyphs >= 1);
        EXPECT_EQ(f.hasGlyph[66], c.glyphs == 2);
        for (int code = 0; code < 128; code++) {
            if (!f.hasGlyph[code])
                continue;
            const MsdfGlyph& g = f.glyphs[code];
            EXPECT_GE(g.width, 0);
            EXPECT_GE(g.height, 0);
            EXPECT_TRUE(g.u >= 0 && g.uw >= 0 && g.u + g.uw <= 1.0f) << code;
            EXPECT_TRUE(g.v >= 0 && g.vh >= 0 && g.v + g.vh <= 1.0f) << code;
            EXPECT_TRUE(std::isfinite(g.xoffset) && std::isfinite(g.yoffset) && std::isfinite(g.xadvance)) << code;
        }
        const int q = msdfLayoutText(f, "ABAB", quads, nullptr);
        for (int k = 0; k < q; k++) {
            const float* v = quads + k * MSDF_QUAD_FLOATS; // vertices 0 and 1 are (x0, y0) and (x1, y0)
            bool finite = true;
            for (int i = 0; i < MSDF_QUAD_FLOATS; i++)
                finite = finite && std::isfinite(v[i]);
            EXPECT_TRUE(finite) << "quad " << k;
            EXPECT_LT(v[0], v[MSDF_VERTEX_FLOATS]) << "quad " << k << " is not mirrored";
            EXPECT_LE(v[2], v[MSDF_VERTEX_FLOATS + 2]) << "quad " << k << " is not mirrored in the atlas";
        }
    }
}

TEST(MsdfFolder, TheScanMakesTheFontFolderButNeverAChainOfFolders)
{
    TempDir dir;
    const std::string saved = g_fontDir;
    g_fontDir = (dir.path() / "fonts").string();
    EXPECT_EQ(scanFontFolder(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "fonts"));
    // A folder whose parents are missing (from the settings file) is not made,
    // and neither are they.
    g_fontDir = (dir.path() / "a" / "b" / "fonts").string();
    EXPECT_EQ(scanFontFolder(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
    g_fontDir = saved;
}
