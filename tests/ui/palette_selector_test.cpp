// Palette selector: strip sampling and chip names.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/palette_selector.h"
#include "state/palettes.h"

namespace {

class PaletteSelectorData : public ::testing::Test {
protected:
    void SetUp() override { clearUser(); }
    void TearDown() override { clearUser(); }
    static void clearUser()
    {
        g_userPalInfos.clear();
        g_userPalettes.clear();
    }
    // One user palette with row id and the given colours.
    static void addUser(int id, const char* name, std::vector<RGB> colors)
    {
        UserPalette p;
        p.name = name;
        p.path = std::string("presets/palettes/") + name + ".hex";
        p.colors = std::move(colors);
        p.colorCount = (int)p.colors.size();
        p.row = id;
        g_userPalettes.push_back(p);
        g_userPalInfos.clear(); // names point into g_userPalettes
        for (const UserPalette& u : g_userPalettes)
            g_userPalInfos.push_back({u.row, u.name.c_str(), 5});
    }
};

const int STRIP_TEXELS[8] = {0, 36, 72, 109, 145, 182, 218, 255};

} // namespace

TEST_F(PaletteSelectorData, BuiltInStripsSampleEightTexels)
{
    for (int id : {1, 17, 30, 52}) {
        unsigned char row[PALETTE_ROW_BYTES];
        generatePaletteRow(id, row);
        unsigned char c[8][3];
        paletteStripColors(id, c);
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(memcmp(c[k], row + STRIP_TEXELS[k] * 3, 3), 0) << "id " << id << " box " << k;
    }
    // Ids without a rule, including 0 and negative ids, are grey.
    for (int id : {0, -3}) {
        unsigned char c[8][3];
        paletteStripColors(id, c);
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(c[k][1], 127) << id;
    }
}

// Built-in strips are kept after their first use: asked for again, in any
// order, each is still its own palette's.
TEST_F(PaletteSelectorData, KeptBuiltInStripsStayTheirPalettes)
{
    for (int pass = 0; pass < 2; pass++)
        for (int id : {52, 1, 30, 17, 1}) {
            unsigned char row[PALETTE_ROW_BYTES];
            generatePaletteRow(id, row);
            unsigned char c[8][3];
            paletteStripColors(id, c);
            for (int k = 0; k < 8; k++)
                EXPECT_EQ(memcmp(c[k], row + STRIP_TEXELS[k] * 3, 3), 0) << "id " << id << " pass " << pass;
        }
}

TEST_F(PaletteSelectorData, UserStripsBlendTheirColours)
{
    addUser(53, "Ramp", {{0, 0, 0}, {1, 1, 1}});
    addUser(54, "Single", {{0.25f, 0.5f, 2.0f}});
    addUser(55, "Empty", {});
    unsigned char c[8][3];
    paletteStripColors(53, c);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(c[k][0], STRIP_TEXELS[k]) << k; // k/7 of the way, truncated
        EXPECT_EQ(c[k][2], STRIP_TEXELS[k]) << k;
    }
    paletteStripColors(54, c);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(c[k][0], 63);
        EXPECT_EQ(c[k][1], 127);
        EXPECT_EQ(c[k][2], 255); // clamped
    }
    for (int id : {55, 60, 200}) { // no colours, not loaded, out of range
        paletteStripColors(id, c);
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(c[k][0], 127) << id;
    }
    EXPECT_EQ(userPaletteColorCount(53), 2);
    EXPECT_EQ(userPaletteColorCount(60), 0);
}

TEST_F(PaletteSelectorData, ChipNames)
{
    addUser(53, "Evening over the harbour lights", {{1, 0.5f, 0}});
    struct Case {
        int id;
        bool gradient, skin;
        const char* expect;
    };
    const Case cases[] = {
        {0, false, false, "Solid"},    {17, true, false, "Grad"}, // gradient wins over the id
        {17, false, true, "Skin"},                                // so does a skin
        {0, true, true, "Skin"},       {1, false, false, "Rainbow"}, {17, false, false, "Viridis"},
        {53, false, false, "Evening"}, {200, false, false, "?"},     {60, false, false, "?"},
        {-1, false, false, "?"},
    };
    for (const Case& c : cases) {
        char name[8];
        paletteChipName(c.id, c.gradient, c.skin, name, sizeof(name));
        EXPECT_STREQ(name, c.expect) << c.id;
    }
    EXPECT_STREQ(paletteNameForId(53), "Evening over the harbour lights");
    EXPECT_EQ(paletteNameForId(99), nullptr);
}
