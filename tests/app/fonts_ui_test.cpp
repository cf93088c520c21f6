// The UI fonts on a headless UI context: the icon font merges its glyphs
// in; a missing, empty, cut or damaged icon font (and random damage to it)
// leaves the default font alone with a built atlas, never a crash.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/font_check.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string ICON_FONT = std::string(KESTA_SOURCE_DIR) + "/fa-solid-900.ttf";
const unsigned short ICON_RANGES[] = {0xE005, 0xF8FF, 0};

// A file that cannot be opened gives an empty vector, which the icon test takes as its cue to
// skip.
Bytes readFile(const std::string& path)
{
    Bytes b;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        b.resize(std::filesystem::file_size(path));
        // Trims to the count fread returned, so a short read leaves no zero padding that would
        // pass for font data.
        b.resize(fread(b.data(), 1, b.size(), f));
        fclose(f);
    }
    return b;
}

// Returns the path for setUp(), or "" when the file cannot be created. "wb" truncates, so a loop
// can reuse one name for each variant.
std::string writeFile(const TempDir& dir, const std::string& name, const Bytes& b)
{
    const std::string path = (dir.path() / name).string();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return "";
    // An empty vector's data() may be null; fopen has already made the zero-length file.
    if (!b.empty())
        fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return path;
}

// Font files are big-endian: bytes 0x01 0x02 read as 0x0102. There is no bounds check, so at + 1
// must lie inside b.
uint32_t get16(const Bytes& b, size_t at) { return (uint32_t)b[at] << 8 | b[at + 1]; }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) << 16 | get16(b, at + 2); }
void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = (unsigned char)(v >> 8);
    b[at + 1] = (unsigned char)v;
}
void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

// Offset of a table's directory record.
size_t recordOf(const Bytes& b, const char* tag)
{
    // The table count sits at byte 4, and 16-byte records follow the 12-byte header, so the third
    // record (i = 2) starts at 44.
    for (uint32_t i = 0; i < get16(b, 4); i++)
        if (memcmp(&b[12 + 16 * i], tag, 4) == 0)
            return 12 + 16 * i;
    // 0 can mean "absent" because no record starts before byte 12.
    return 0;
}
// A record holds the table's offset at +8 and its length at +12. The tag must be present: with
// recordOf() at 0 this would read header bytes as an offset.
uint32_t tableOf(const Bytes& b, const char* tag) { return get32(b, recordOf(b, tag) + 8); }

// The first glyph with contours: its offset in the file and its location
// entry's index (long locations assumed when head says so).
struct GlyphAt {
    size_t at = 0;
    uint32_t index = 0;
};
GlyphAt firstOutline(const Bytes& b)
{
    // Short locations store half the real offset, hence the doubling below.
    const bool longLoca = get16(b, tableOf(b, "head") + 50) == 1;
    const uint32_t loca = tableOf(b, "loca"), glyf = tableOf(b, "glyf");
    // Starts at 1 to pass over glyph 0, the missing-glyph shape.
    for (uint32_t g = 1; g < get16(b, tableOf(b, "maxp") + 4); g++) {
        uint32_t a = longLoca ? get32(b, loca + 4 * g) : 2 * get16(b, loca + 2 * g);
        uint32_t e = longLoca ? get32(b, loca + 4 * g + 4) : 2 * get16(b, loca + 2 * g + 2);
        // Equal offsets mean a glyph without data, and a negative contour count marks a composite,
        // so only simple outlines match.
        if (e > a && (int16_t)get16(b, glyf + a) > 0)
            return {glyf + a, g};
    }
    return {};
}

class UiFonts : public ::testing::Test {
protected:
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }

    // Sets the fonts up from the file; checks the atlas is built either way
    // and returns whether the icon glyphs are in it.
    bool setUp(const std::string& path)
    {
        const bool loaded = appSetupFonts(path.c_str());
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        // Has to come before GetTexDataAsAlpha8(), which builds an unbuilt atlas itself and would
        // hide the failure.
        EXPECT_TRUE(atlas->IsBuilt());
        // One font even with icons, since they merge into the default one; repeated calls in one
        // context must not pile fonts up.
        EXPECT_EQ(atlas->Fonts.Size, 1);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        atlas->GetTexDataAsAlpha8(&px, &w, &h);
        EXPECT_TRUE(px && w > 0 && h > 0);
        bool icons = false;
        for (const ImFontGlyph& g : atlas->Fonts[0]->Glyphs)
            icons = icons || (g.Codepoint >= ICON_RANGES[0] && g.Codepoint <= ICON_RANGES[1]);
        // The reported result has to agree with the glyphs really present.
        EXPECT_EQ(loaded, icons);
        return loaded;
    }
    TempDir dir;
};

} // namespace

TEST_F(UiFonts, WithoutAUsableIconFontTheDefaultFontStarts)
{
    EXPECT_FALSE(setUp((dir.path() / "fa-solid-900.ttf").string())) << "missing";
    EXPECT_FALSE(setUp(writeFile(dir, "empty.ttf", {}))) << "empty";
    // A directory that promises sixteen tables and holds none.
    EXPECT_FALSE(setUp(writeFile(dir, "twelve.ttf", {0, 1, 0, 0, 0, 16, 1, 0, 0, 4, 0, 0}))) << "12 bytes";
}

TEST_F(UiFonts, TheIconFontLoadsAndNoDamageToItReachesTheLoader)
{
    const Bytes good = readFile(ICON_FONT);
    if (good.empty())
        GTEST_SKIP() << ICON_FONT << " is not there (the setup script fetches it)";
    EXPECT_TRUE(setUp(ICON_FONT));
    // The damage functions below index through these lookups, so a failed one must stop the test
    // here.
    ASSERT_NE(recordOf(good, "cmap"), 0u);
    ASSERT_NE(firstOutline(good).at, 0u);

    struct Damage {
        const char* name;
        void (*apply)(Bytes&);
    } damages[] = {
        {"its first 12 bytes", [](Bytes& b) { b.resize(12); }},
        {"cut in half", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"cut inside the outlines",
         [](Bytes& b) { b.resize(tableOf(b, "glyf") + get32(b, recordOf(b, "glyf") + 12) / 2); }},
        {"character map beyond the end", [](Bytes& b) { put32(b, recordOf(b, "cmap") + 8, (uint32_t)b.size() + 64); }},
        {"no long metrics", [](Bytes& b) { put16(b, tableOf(b, "hhea") + 34, 0); }},
        {"more glyphs than locations", [](Bytes& b) { put16(b, tableOf(b, "maxp") + 4, 0xFFFF); }},
        {"an outline with far more points than bytes",
         [](Bytes& b) {
             const GlyphAt g = firstOutline(b);
             const uint32_t contours = get16(b, g.at);
             // The contour end points follow the 10-byte glyph header, two bytes each; with 3
             // contours the last is at +14. It holds the last point's index, so 0xFFF0 claims
             // 65521 points.
             put16(b, g.at + 10 + 2 * (contours - 1), 0xFFF0);
         }},
        {"a glyph that contains itself",
         [](Bytes& b) {
             const GlyphAt g = firstOutline(b);
             // Contour count -1 (composite), four zero bounds, flags 0x0002 (byte offsets, no
             // further component), the glyph's own index, then a zero x and y offset.
             const unsigned char part[] = {
                 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, (unsigned char)(g.index >> 8), (unsigned char)g.index,
                 0,    0};
             memcpy(&b[g.at], part, sizeof part);
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // A fresh copy each time, so damages do not add up.
        Bytes b = good;
        d.apply(b);
        EXPECT_FALSE(setUp(writeFile(dir, "damaged.ttf", b)));
    }

    // Random damage: a font the check passes must load in full.
    std::mt19937 rng(27);
    // The fixed seed gives the same byte sequence on each run, so a variant number in a failure
    // can be reproduced.
    for (int k = 0; k < 24; k++) {
        Bytes b = good;
        for (int n = 0; n < 16; n++)
            b[rng() % b.size()] = (unsigned char)rng();
        char why[128] = "";
        const bool passes = fontCheckBytes(b.data(), b.size(), ICON_RANGES, why, sizeof why);
        SCOPED_TRACE(testing::Message() << "variant " << k << ": " << why);
        const bool loaded = setUp(writeFile(dir, "shaken.ttf", b));
        // Rejected variants still go through setUp(), which checks that the atlas is built and
        // matches the result.
        if (passes) {
            EXPECT_TRUE(loaded);
        }
    }
}
