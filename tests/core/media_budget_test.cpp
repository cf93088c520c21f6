// The media budget: what a picture with its mip levels takes, the plan that
// halves the largest pictures until they fit (and leaves a scene within the
// budget as it is), and the ledger clips take their share from.
#include "core/media_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 256 x 128 down to 1 x 1: 43,691 pixels of 4 bytes.
constexpr long long WIDE = 174764;
constexpr long long SQUARE128 = 87380; // 128 x 128 and its levels
constexpr long long SQUARE64 = 21844;  // 64 x 64 and its levels

class MediaBudget : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override
    {
        clear();
        g_mediaMemoryBudget = saved;
    }
    static void clear()
    {
        for (int i = 0; i < MEDIA_OWNERS; i++)
            mediaBudgetSet(i, 0);
    }
    const long long saved = g_mediaMemoryBudget;
};

} // namespace

TEST_F(MediaBudget, APictureTakesItsMipChain)
{
    EXPECT_EQ(mediaPictureBytes(1, 1), 4);
    EXPECT_EQ(mediaPictureBytes(2, 1), 12) << "2 x 1, then 1 x 1";
    EXPECT_EQ(mediaPictureBytes(256, 128), WIDE);
    EXPECT_EQ(mediaPictureBytes(0, 5), 0);
    EXPECT_EQ(mediaHalved(37, 1), 18);
    EXPECT_EQ(mediaHalved(3, 5), 1) << "never below 1";
}

TEST_F(MediaBudget, TheLargestPicturesAreHalvedUntilTheyFit)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> sizes;
        long long available;
        std::vector<int> halvings;
    } cases[] = {
        {"within the budget: as they are", {{256, 128}, {64, 64}}, WIDE + SQUARE64, {0, 0}},
        {"the largest once", {{256, 128}, {128, 128}, {64, 64}}, 200000, {1, 0, 0}},
        {"then the next largest", {{256, 128}, {128, 128}, {64, 64}}, 100000, {1, 1, 0}},
        {"of equals, the first", {{64, 64}, {64, 64}}, 30000, {1, 0}},
        {"a size not known costs nothing", {{0, 0}, {64, 64}}, SQUARE64, {0, 0}},
        {"down to 1 x 1 at most", {{4, 4}}, 0, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MediaPicture> plan(c.sizes.size());
        for (size_t i = 0; i < plan.size(); i++) {
            plan[i].width = c.sizes[i].first;
            plan[i].height = c.sizes[i].second;
            plan[i].halvings = 7; // (ignored: a plan starts from the files' sizes)
        }
        mediaPlanPictures(plan.data(), (int)plan.size(), c.available);
        for (size_t i = 0; i < plan.size(); i++)
            EXPECT_EQ(plan[i].halvings, c.halvings[i]) << "picture " << i;
    }
}

TEST_F(MediaBudget, PicturesAndClipsShareTheBudget)
{
    g_mediaMemoryBudget = WIDE + SQUARE64;
    // A clip holds a square's worth: the pictures plan within the rest.
    mediaBudgetSet(mediaClipOwner(3), SQUARE64);
    MediaPicture plan[MEDIA_PICTURE_OWNERS];
    plan[mediaPictureOwner(0, false)] = {256, 128, 0};
    plan[mediaPictureOwner(5, true)] = {64, 64, 0};
    mediaBudgetPlanPictures(plan);
    EXPECT_EQ(plan[mediaPictureOwner(0, false)].halvings, 1);
    EXPECT_EQ(plan[mediaPictureOwner(5, true)].halvings, 0);
    EXPECT_EQ(mediaBudgetHeld(mediaPictureOwner(0, false)), mediaPictureBytes(128, 64));
    EXPECT_EQ(mediaBudgetHeldAll(), mediaPictureBytes(128, 64) + 2 * SQUARE64);

    // A clip opening takes the first of its sizes that fits beside the rest,
    // or nothing.
    const long long left = g_mediaMemoryBudget - mediaBudgetHeldAll();
    const long long sizes[] = {left + 1, left, 1};
    EXPECT_EQ(mediaBudgetFit(mediaClipOwner(7), sizes, 3), 1);
    EXPECT_EQ(mediaBudgetHeld(mediaClipOwner(7)), left);
    const long long more[] = {2, 1};
    long long leftThen = -1;
    EXPECT_EQ(mediaBudgetFit(mediaClipOwner(8), more, 2, &leftThen), -1);
    EXPECT_EQ(mediaBudgetHeld(mediaClipOwner(8)), 0);
    EXPECT_EQ(leftThen, 0) << "what the refusal met";
    // What an owner holds itself does not stand in its own way.
    EXPECT_EQ(mediaBudgetFit(mediaClipOwner(7), sizes + 1, 1, &leftThen), 0);
    EXPECT_EQ(leftThen, left);
}
