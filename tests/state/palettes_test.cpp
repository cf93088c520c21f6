/*
 * Checks the palette rows and the texture image built from them, for the built-in palettes and for
 * palettes read from a folder. The built-in tests generate single rows and compare bytes at chosen
 * texels. The folder tests write small files into a temporary directory, scan it and look at what
 * the scan leaves in g_userPalettes and g_userPalInfos. Those two globals outlive a test, so a
 * test that fills them leaves them empty, and the one that needs an image without user rows clears
 * them first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "state/palettes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

struct Row {
    unsigned char b[PALETTE_ROW_BYTES];
    // Three bytes a texel, in the order red, green, blue: texel 255 starts at byte 765. The index
    // is not checked, so it must stay within 0..255.
    const unsigned char* texel(int i) const { return b + 3 * i; }
};

Row row(int id)
{
    Row r;
    generatePaletteRow(id, r.b);
    return r;
}

void expectTexel(const Row& r, int i, int red, int green, int blue)
{
    EXPECT_EQ(r.texel(i)[0], red) << "texel " << i;
    EXPECT_EQ(r.texel(i)[1], green) << "texel " << i;
    EXPECT_EQ(r.texel(i)[2], blue) << "texel " << i;
}

void writeFile(const std::filesystem::path& p, const std::string& text)
{
    // Binary mode keeps each "\n" one byte long, which the tests of exact file sizes depend on.
    FILE* f = fopen(p.c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test goes on without the file.
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
}

} // namespace

TEST(BuiltInPalettes, TableAndCategories)
{
    // Ids start at 1, so a palette sits one place before its id: PALETTES[44] has id 45.
    for (int k = 0; k < PALETTE_BUILTIN_COUNT; k++)
        EXPECT_EQ(PALETTES[k].id, k + 1);
    EXPECT_STREQ(PALETTES[44].name, "Maelstrm");
    EXPECT_STREQ(CAT_NAMES[PALETTES[14].category], "Banded");  // Spectral
    EXPECT_STREQ(CAT_NAMES[PALETTES[37].category], "Science"); // HSV
    EXPECT_STREQ(CAT_NAMES[PALETTES[26].category], "Algo");    // OrbTrap
    EXPECT_STREQ(CAT_NAMES[5], "User");
}

TEST(BuiltInPalettes, ByteChecks)
{
    expectTexel(row(1), 0, 255, 66, 66);
    Row viridis = row(17);
    expectTexel(viridis, 0, 68, 1, 83);
    expectTexel(viridis, 255, 255, 232, 34);

    Row zebra = row(25);
    // Sixteen bands, white first. Texel 15 gives 16 * 15 / 255 = 0.94, band 0, and texel 16 gives
    // 1.004, band 1. Texel 255 alone reaches band 16, which is even and so white again.
    for (int i = 0; i < 256; i++) {
        int band = (int)(16.0f * ((float)i / 255.0f));
        int v = band % 2 == 0 ? 255 : 0;
        expectTexel(zebra, i, v, v, v);
    }
    expectTexel(zebra, 15, 255, 255, 255);
    expectTexel(zebra, 16, 0, 0, 0);

    Row fork = row(40);
    // The last texel repeats the first. Texel 254 has to differ, so that the match is not just a
    // flat end of the row.
    expectTexel(fork, 255, fork.texel(0)[0], fork.texel(0)[1], fork.texel(0)[2]);
    // Packs the three channels into one number, so a difference in any of them counts.
    EXPECT_NE(fork.texel(254)[0] * 65536 + fork.texel(254)[1] * 256 + fork.texel(254)[2],
              fork.texel(0)[0] * 65536 + fork.texel(0)[1] * 256 + fork.texel(0)[2]);

    Row lava = row(6);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(lava.texel(i)[2], 0) << i;

    Row bone = row(35);
    // Red drops from 190 to 64 at texel 96 and from 254 to 192 at texel 192; a segment starting
    // one texel early or late would show here.
    expectTexel(bone, 95, 190, 190, 221);
    expectTexel(bone, 96, 64, 191, 223);
    EXPECT_EQ(bone.texel(191)[0], 254);
    EXPECT_EQ(bone.texel(192)[0], 192);

    // Ids on either side of the built-in range fall back to grey 127. Unused rows of the texture
    // image hold 128 instead, so the two fills are not interchangeable.
    for (int id : {0, 53, 127, -1}) {
        Row grey = row(id);
        for (int k = 0; k < PALETTE_ROW_BYTES; k++)
            ASSERT_EQ(grey.b[k], 127) << id;
    }

    // Every built-in palette varies along its row.
    for (int id = 1; id <= PALETTE_BUILTIN_COUNT; id++) {
        Row r = row(id);
        bool varies = false;
        // k % 3 is the same channel in texel 0, so a row of one constant colour does not count as
        // varying.
        for (int k = 3; k < PALETTE_ROW_BYTES && !varies; k++)
            varies = r.b[k] != r.b[k % 3];
        EXPECT_TRUE(varies) << id;
    }
}

TEST(BuiltInPalettes, TextureImageWithoutUserPalettes)
{
    g_userPalettes.clear();
    g_userPalInfos.clear();
    // The vector starts as zeros, so every 128 found below was written by buildPaletteImage.
    std::vector<unsigned char> img((size_t)PALETTE_ROW_BYTES * PALETTE_TEX_ROWS);
    buildPaletteImage(img.data());
    // Row 0 belongs to no palette, and without user palettes neither do the rows from 53 on.
    for (int k = 0; k < PALETTE_ROW_BYTES; k++)
        ASSERT_EQ(img[k], 128);
    for (size_t k = 53 * PALETTE_ROW_BYTES; k < img.size(); k++)
        ASSERT_EQ(img[k], 128);
    // A palette's id is also its row in the image, so id 2 starts at byte 2 * PALETTE_ROW_BYTES.
    Row fire = row(2);
    EXPECT_EQ(memcmp(img.data() + 2 * PALETTE_ROW_BYTES, fire.b, PALETTE_ROW_BYTES), 0);
}

TEST(UserPalettes, ParsersAndNames)
{
    RGB c;
    EXPECT_TRUE(parseHexColor("#FF0000", c));
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    // Leading blanks, a missing '#' and a trailing line end are all accepted.
    EXPECT_TRUE(parseHexColor("  0000FFAA\r\n", c)); // alpha dropped
    EXPECT_EQ(c.b, 1.0f);
    // The three-digit short form is not expanded but refused.
    EXPECT_FALSE(parseHexColor("ff0", c));
    EXPECT_FALSE(parseHexColor("; comment", c));
    EXPECT_FALSE(parseHexColor("", c));
    EXPECT_FALSE(parseHexColor("#12345G", c));

    EXPECT_EQ(filenameToName("presets/palettes/sunset_glow-2.hex"), "sunset glow 2");
    // Both kinds of slash end a folder name, and only the last extension is cut off.
    EXPECT_EQ(filenameToName("a\\b\\c.d.gpl"), "c.d");
    EXPECT_EQ(filenameToName("plain"), "plain");
}

TEST(UserPalettes, ScanOrderIdsAndRows)
{
    TempDir dir;
    const auto d = dir.path();
    // Three of the five lines are colours: "ff0" is too short and the semicolon line is no colour.
    writeFile(d / "b.hex", "#FF0000\n00ff00\nff0\n;semicolon line\n0000FFAA\n");
    writeFile(d / "A.gpl", "GIMP Palette\nName: Upper\nColumns: 4\n# comment\n10 20 30 first\n");
    writeFile(d / "a.gpl", "GIMP Palette\n300 -5 128\n0 0 0\n");
    // An upper-case extension and a missing header line are accepted, and the blanks around the
    // name are trimmed.
    writeFile(d / "X.GPL", "Name:  Shout  \n1 2 3\n");
    writeFile(d / "deep_sea-blues.gpl", "GIMP Palette\n0 0 255\n255 255 255\n");
    // This file has no colour, the next has another extension and "sub.gpl" is a directory; none
    // of the three takes a row.
    writeFile(d / "empty.hex", "not a colour\n");
    writeFile(d / "notes.txt", "#FFFFFF\n");
    std::filesystem::create_directory(d / "sub.gpl");
    scanUserPalettes(dir.str().c_str());

    ASSERT_EQ(g_userPalettes.size(), 5u);
    // Byte order: "A.gpl" < "X.GPL" < "a.gpl" < "b.hex" < "deep_sea-blues.gpl".
    const char* names[] = {"Upper", "Shout", "a", "b", "deep sea blues"};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(g_userPalettes[k].name, names[k]);
        // Rows are handed out in sorted order from 53 on, without gaps for the files that were
        // dropped.
        EXPECT_EQ(g_userPalettes[k].row, 53 + k);
        EXPECT_EQ(g_userPalInfos[k].id, 53 + k);
        EXPECT_STREQ(g_userPalInfos[k].name, g_userPalettes[k].name.c_str());
        EXPECT_EQ(g_userPalInfos[k].category, 5);
    }
    const UserPalette& hex = g_userPalettes[3];
    ASSERT_EQ(hex.colorCount, 3);
    EXPECT_EQ(hex.colors[1].g, 1.0f);
    EXPECT_EQ(hex.colors[2].b, 1.0f);
    EXPECT_EQ(hex.path, dir.str() + "/b.hex");

    // Unclamped on reading, clamped in the texture.
    const UserPalette& a = g_userPalettes[2];
    EXPECT_NEAR(a.colors[0].r, 300.0f / 255.0f, 1e-6);
    EXPECT_NEAR(a.colors[0].g, -5.0f / 255.0f, 1e-6);
    unsigned char r[PALETTE_ROW_BYTES];
    writeUserPaletteRow(a, r);
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 128);

    // One colour fills the row; black to white gives 128 at texel 128.
    UserPalette one;
    one.colors = {{0.5f, 0.25f, 1.0f}};
    one.colorCount = 1;
    writeUserPaletteRow(one, r);
    // 0.5 * 255 = 127.5 is cut to 127, not rounded up.
    EXPECT_EQ(r[3 * 200 + 0], 127);
    EXPECT_EQ(r[3 * 200 + 2], 255);
    UserPalette bw;
    bw.colors = {{0, 0, 0}, {1, 1, 1}};
    bw.colorCount = 2;
    writeUserPaletteRow(bw, r);
    EXPECT_EQ(r[3 * 128], 128);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[3 * 255], 255);
    UserPalette none;
    // A palette without colours leaves the buffer untouched, so the 9 survives.
    memset(r, 9, sizeof(r));
    writeUserPaletteRow(none, r);
    EXPECT_EQ(r[0], 9);

    // The texture image carries the user rows.
    std::vector<unsigned char> img((size_t)PALETTE_ROW_BYTES * PALETTE_TEX_ROWS);
    buildPaletteImage(img.data());
    // 10 is the red of the only colour in "A.gpl", which sorts first and so has row 53.
    EXPECT_EQ(img[53 * PALETTE_ROW_BYTES + 0], 10);
    EXPECT_EQ(img[58 * PALETTE_ROW_BYTES + 0], 128); // first unused row
    g_userPalettes.clear();
    g_userPalInfos.clear();
}

TEST(UserPalettes, SeventyFiveAtMostAndMissingFolder)
{
    TempDir dir;
    // Two digits make byte order equal to number order, so of the 80 files p00 to p74 are kept, in
    // rows 53 to 127.
    for (int k = 0; k < 80; k++) {
        char name[32];
        snprintf(name, sizeof(name), "p%02d.hex", k);
        writeFile(dir.path() / name, "#102030\n");
    }
    scanUserPalettes(dir.str().c_str());
    ASSERT_EQ(g_userPalettes.size(), 75u);
    EXPECT_EQ(g_userPalettes.back().row, 127);
    EXPECT_EQ(g_userPalettes.back().name, "p74");

    // Scanning a folder that does not exist still drops the 75 palettes of the scan before.
    scanUserPalettes((dir.str() + "/missing").c_str());
    EXPECT_TRUE(g_userPalettes.empty());
    EXPECT_TRUE(g_userPalInfos.empty());
}

TEST(UserPalettes, AFileLargerThanAPaletteMayHoldIsSkipped)
{
    // Lines of 8 bytes: a file of the largest size holds 131072 colours.
    const auto lines = [](const char* line, long long bytes) {
        std::string text;
        while ((long long)text.size() + 8 <= bytes)
            text += line;
        text.resize((size_t)bytes, ' '); // (a last partial line is no colour)
        return text;
    };
    const long long most = PALETTE_FILE_MAX_BYTES;
    const struct {
        const char* name;
        std::string text;
        int colors; // 0: skipped, with its line
    } cases[] = {
        {"a_largest.hex", lines("#ff8000\n", most), (int)(most / 8)},
        {"b_over.hex", lines("#ff8000\n", most + 1), 0},
        {"c_largest.gpl", lines("1 2 30\n\n", most), (int)(most / 8)},
        {"d_over.gpl", lines("1 2 30\n\n", most + 1), 0},
        {"e_small.hex", "#102030\n", 1},
    };
    TempDir dir;
    for (const auto& c : cases)
        writeFile(dir.path() / c.name, c.text);
    LogCapture log;
    scanUserPalettes(dir.str().c_str());
    size_t loaded = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string skipped = "skipping " + dir.str() + "/" + c.name + ": " + std::to_string(c.text.size()) +
                                    " bytes, more than the 1048576 a palette file may hold";
        EXPECT_EQ(log.has(skipped.c_str()), c.colors == 0) << log.text();
        if (!c.colors)
            continue;
        // The names begin with a to e, so the scan order is the table's order and this count is
        // the index of the next palette. The ASSERT keeps that index in range.
        ASSERT_LT(loaded, g_userPalettes.size());
        const UserPalette& p = g_userPalettes[loaded];
        EXPECT_EQ(p.path, dir.str() + "/" + c.name);
        EXPECT_EQ(p.colorCount, c.colors);
        // A skipped file uses up no row: "c_largest.gpl" directly follows "a_largest.hex".
        EXPECT_EQ(p.row, PALETTE_USER_FIRST + (int)loaded);
        loaded++;
    }
    EXPECT_EQ(g_userPalettes.size(), loaded);
    g_userPalettes.clear();
    g_userPalInfos.clear();
}

TEST(UserPalettes, AScanReadsAtMostItsFilesAndBytes)
{
    // Files holding no colour ahead of a palette: a folder of many, or of
    // large ones, is read only as far as one scan may go.
    const std::string large((size_t)PALETTE_FILE_MAX_BYTES, 'x'); // one line, no colour
    const int largeFiles = (int)(PALETTE_SCAN_MAX_BYTES / PALETTE_FILE_MAX_BYTES) + 1;
    const struct {
        const char* what;
        int files;
        const std::string* text;
        int unread; // files left unread, the palette among them
    } cases[] = {
        {"many small files", PALETTE_SCAN_MAX_FILES, nullptr, 2},
        {"large files", largeFiles, &large, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The first file's one line is read in pieces of 255 characters, the
        // last of them a colour.
        writeFile(dir.path() / "a.hex", std::string(255 * 4000, 'x') + "#102030");
        for (int k = 0; k < c.files; k++) {
            char name[32];
            snprintf(name, sizeof name, "b%04d.gpl", k);
            writeFile(dir.path() / name, c.text ? *c.text : "GIMP Palette\n");
        }
        writeFile(dir.path() / "c.hex", "#405060\n");
        LogCapture log;
        scanUserPalettes(dir.str().c_str());
        // "c.hex" sorts last and would be a second palette if it were read. It and the last b file
        // are the two left unread.
        ASSERT_EQ(g_userPalettes.size(), 1u) << log.text();
        EXPECT_EQ(g_userPalettes[0].name, "a");
        EXPECT_EQ(g_userPalettes[0].colorCount, 1);
        const std::string line = std::to_string(c.unread) + " file(s) left unread";
        EXPECT_TRUE(log.has(line.c_str())) << log.text();
    }
    g_userPalettes.clear();
    g_userPalInfos.clear();
}
