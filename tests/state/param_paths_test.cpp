// Parameter paths, locks and modulation links.
#include "state/param_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// Locks and links are globals, so they are cleared before and after each test.
class ParamPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lockedParams.clear();
        g_modLinks.clear();
    }
    void TearDown() override
    {
        g_lockedParams.clear();
        g_modLinks.clear();
    }
};
} // namespace

TEST_F(ParamPathsTest, PathsAreCutTo63Characters)
{
    char path[PARAM_PATH_SIZE];
    paramPath(path, sizeof(path), 0, "FREQ");
    EXPECT_STREQ(path, "0:FREQ");
    paramPath(path, sizeof(path), PARAM_GROUP_POST, "Glow");
    EXPECT_STREQ(path, "-1:Glow");

    std::string longName(100, 'N');
    paramPath(path, sizeof(path), 12, longName.c_str());
    EXPECT_EQ(std::strlen(path), 63u);
    // "12:" takes three of the 63 characters, which leaves 60 for the name.
    EXPECT_EQ(std::string(path), "12:" + std::string(60, 'N'));

    // Two names that agree in the characters that fit share one lock.
    std::string a = std::string(61, 'x') + "A", b = std::string(61, 'x') + "B";
    // "0:" and the 61 x's fill all 63 characters, so the final A or B is cut off and both names
    // give the same key.
    toggleParamLock(0, a.c_str());
    EXPECT_TRUE(isParamLocked(0, b.c_str()));
}

TEST_F(ParamPathsTest, ToggleLock)
{
    toggleParamLock(1, "SIZE");
    // The key is the whole path, layer number included, which keeps equal names on different
    // layers apart.
    EXPECT_EQ(g_lockedParams.count("1:SIZE"), 1u);
    EXPECT_TRUE(isParamLocked(1, "SIZE"));
    EXPECT_FALSE(isParamLocked(10, "SIZE")); // layers 1 and 10 never collide
    EXPECT_FALSE(isParamLocked(11, "SIZE"));
    toggleParamLock(10, "SIZE");
    EXPECT_EQ(g_lockedParams.size(), 2u);

    toggleParamLock(1, "SIZE"); // twice: back to where it was
    EXPECT_FALSE(isParamLocked(1, "SIZE"));
    EXPECT_TRUE(isParamLocked(10, "SIZE"));
    EXPECT_EQ(g_lockedParams.size(), 1u);
}

TEST_F(ParamPathsTest, ModLinks)
{
    EXPECT_EQ(getModLink(0, "FREQ"), nullptr);
    setModLink(0, "FREQ", 2);
    ModLink* link = getModLink(0, "FREQ");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->source, 2);
    // A new link starts at half depth; the caller gives only the source.
    EXPECT_FLOAT_EQ(link->depth, 0.5f);
    EXPECT_EQ(g_modLinks.count("0:FREQ"), 1u);

    setModLink(0, "FREQ", 9); // not a source: unchanged
    // An invalid source neither replaces nor removes the link that is there.
    EXPECT_EQ(getModLink(0, "FREQ")->source, 2);
    EXPECT_EQ(getModLink(1, "FREQ"), nullptr);

    setModLink(0, "FREQ", 0); // none: removed
    EXPECT_EQ(getModLink(0, "FREQ"), nullptr);
    // Source 0 erases the entry instead of storing it, so the map holds no idle links.
    EXPECT_TRUE(g_modLinks.empty());
}
