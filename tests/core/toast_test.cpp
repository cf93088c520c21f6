// Toast queue and expiry, driven by an injected clock.
#include "core/toast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The time in seconds that the toast code sees; tests move it by hand, so nothing here waits.
float g_now = 0.0f;
float testClock() { return g_now; }

class ToastTest : public ::testing::Test {
protected:
    // The queue and its clock are global, so each test starts from an empty queue at a known time,
    // 100 s.
    void SetUp() override
    {
        g_now = 100.0f;
        ToastSetClock(testClock);
        ToastClear();
    }
    void TearDown() override
    {
        ToastClear();
        ToastSetClock(nullptr);
    }
};

} // namespace

// Nine posts into eight places: t1 goes and the rest move down one, so t2 is at index 0 and t9 at
// index 7.
TEST_F(ToastTest, NinthToastDropsTheOldest)
{
    for (int i = 1; i <= 9; ++i)
        NotifyF(NOTIFY_INFO, "t%d", i);
    ASSERT_EQ(g_toastCount, MAX_TOASTS);
    EXPECT_STREQ(g_toasts[0].text, "t2");
    EXPECT_STREQ(g_toasts[7].text, "t9");
    for (int i = 0; i < MAX_TOASTS; ++i)
        EXPECT_TRUE(g_toasts[i].active);
}

TEST_F(ToastTest, PostingSetsTypeDurationAndStart)
{
    struct Case {
        NotifyType type;
        NotifyType stored;
        float duration;
    };
    const Case cases[] = {
        {NOTIFY_INFO, NOTIFY_INFO, 3.0f},
        {NOTIFY_SUCCESS, NOTIFY_SUCCESS, 2.5f},
        {NOTIFY_WARNING, NOTIFY_WARNING, 4.0f},
        {NOTIFY_ERROR, NOTIFY_ERROR, 5.0f},
        {7, NOTIFY_INFO, 3.0f}, // unknown kinds post as info
        {-1, NOTIFY_INFO, 3.0f},
    };
    for (const Case& c : cases) {
        ToastClear();
        Notify("x", c.type);
        ASSERT_EQ(g_toastCount, 1);
        EXPECT_EQ(g_toasts[0].type, c.stored);
        EXPECT_FLOAT_EQ(g_toasts[0].duration, c.duration);
        EXPECT_FLOAT_EQ(g_toasts[0].startTime, 100.0f);
        EXPECT_EQ(g_toasts[0].alpha, 0.0f);
    }
}

TEST_F(ToastTest, EmptyTextsPostNothing)
{
    Notify("", NOTIFY_INFO);
    Notify(nullptr, NOTIFY_INFO);
    // The format is not empty but its result is, so emptiness has to be judged after formatting.
    NotifyF(NOTIFY_ERROR, "%s", "");
    EXPECT_EQ(g_toastCount, 0);
}

TEST_F(ToastTest, LongTextsAreCutAndPercentSignsKept)
{
    std::string longText(300, 'a');
    Notify(longText.c_str(), NOTIFY_INFO);
    NotifyF(NOTIFY_INFO, "%s", longText.c_str());
    // A text with format directives is shown as-is, never formatted.
    Notify("100% %s %n %d", NOTIFY_WARNING);
    ASSERT_EQ(g_toastCount, 3);
    // Both ways of posting cut 300 characters to 255, leaving room for the terminating zero.
    EXPECT_EQ(std::strlen(g_toasts[0].text), 255u);
    EXPECT_EQ(std::strlen(g_toasts[1].text), 255u);
    EXPECT_STREQ(g_toasts[2].text, "100% %s %n %d");
}

TEST_F(ToastTest, FadeAndExpiry)
{
    // Info: rises over 0.2 s, opaque to 3.0 s, gone by 3.4 s.
    EXPECT_FLOAT_EQ(ToastFade(0.1f, 3.0f), 0.5f);
    EXPECT_FLOAT_EQ(ToastFade(0.2f, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(ToastFade(3.0f, 3.0f), 1.0f);
    // The fall takes 0.4 s from the end of the duration: 0.2 s into it, half is left.
    EXPECT_NEAR(ToastFade(3.2f, 3.0f), 0.5f, 1e-5f);
    EXPECT_LE(ToastFade(3.4f, 3.0f), 1e-5f);
    // The fade is not clamped at zero: past its end the value goes negative.
    EXPECT_LT(ToastFade(3.45f, 3.0f), 0.0f);

    g_now = 10.0f;
    Notify("info", NOTIFY_INFO);   // lives 3.5 s
    Notify("error", NOTIFY_ERROR); // lives 5.5 s
    Notify("info2", NOTIFY_INFO);

    // The first info toast is exactly 3.5 s old here and still kept; only a greater age removes
    // it.
    g_now = 13.5f;
    ToastExpire();
    EXPECT_EQ(g_toastCount, 3);

    // Both info toasts go in one call although the error stands between them, and the error moves
    // to index 0.
    g_now = 13.51f;
    ToastExpire();
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_STREQ(g_toasts[0].text, "error");

    // The error is now 5.6 s old, past its 5.5 s.
    g_now = 15.6f;
    ToastExpire();
    EXPECT_EQ(g_toastCount, 0);
}
