#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/splash.h"
#include "state/view_state.h"

TEST(Splash, StartupCountsToItsTotalWithAndWithoutWarmup)
{
    SplashBegin();
    EXPECT_EQ(g_splash.total, 39);
    EXPECT_EQ(g_splash.step, 0);
    EXPECT_STREQ(g_splash.msg, "Initializing...");
    // Four messages, the shader build's 29 programs, five more messages.
    const char* FIRST[] = {"Setting up OpenGL...", "Initializing Shadertoy...", "Initializing MilkDrop...",
                           "Initializing layers..."};
    for (const char* m : FIRST)
        SplashStep(m, nullptr, nullptr);
    EXPECT_EQ(g_splash.step, 4);
    for (int i = 1; i <= 29; i++)
        SplashShaderProgress("pat", i, 29);
    EXPECT_EQ(g_splash.step, 34);
    const char* LAST[] = {"Loading palettes...", "Loading fonts...", "Initializing curves...", "Initializing audio...",
                          "Scanning MIDI devices..."};
    for (const char* m : LAST)
        SplashStep(m, nullptr, nullptr);
    EXPECT_EQ(g_splash.step, 39);
    EXPECT_EQ(g_splash.total, 39) << "the counter and the bar end together";
    EXPECT_STREQ(g_splash.msg, "Scanning MIDI devices...");

    // Once inactive, repaint requests change nothing; the callback still
    // records its step.
    g_splash.active = false;
    SplashStep("late", nullptr, nullptr);
    EXPECT_EQ(g_splash.step, 39);
    EXPECT_STREQ(g_splash.msg, "Scanning MIDI devices...");
    SplashShaderProgress("again", 2, 29);
    EXPECT_EQ(g_splash.step, 6);
}

TEST(Splash, LongMessagesAreCutNotOverrun)
{
    SplashBegin();
    std::string longMsg(400, 'm');
    SplashStep(longMsg.c_str(), nullptr, nullptr);
    EXPECT_EQ(strlen(g_splash.msg), sizeof(g_splash.msg) - 1);
    g_splash.active = false;
}

TEST(Splash, WarmupStepsAreCountedBeforeTheyRun)
{
    // Start-up counts the most warm-up programs once the settings are read,
    // and the exact number once the programs are built; the total never
    // drops below the steps already made.
    SplashBegin();
    SplashAddSteps(26);
    EXPECT_EQ(g_splash.total, 65);
    for (int i = 0; i < 34; i++)
        SplashStep("x", nullptr, nullptr);
    SplashAddSteps(20 - 26);
    EXPECT_EQ(g_splash.total, 59);
    for (int i = 0; i < 25; i++)
        SplashStep("x", nullptr, nullptr);
    EXPECT_EQ(g_splash.step, g_splash.total);
    SplashAddSteps(-100);
    EXPECT_EQ(g_splash.total, g_splash.step);
}

namespace {
uint32_t s_fakeMs = 0;
uint32_t fakeClock() { return s_fakeMs; }
} // namespace

TEST(Splash, RepaintsOnlyANewTextAndAtMostEveryQuarterSecond)
{
    sceneSetClock(fakeClock);
    s_fakeMs = 1000;
    SplashBegin();
    struct {
        uint32_t atMs;
        const char* text;
        bool due;
    } const STEPS[] = {
        {1000, "Setting up OpenGL...", true},       // the first step always shows
        {1010, "Initializing Shadertoy...", false}, // too soon
        {1240, "Initializing MilkDrop...", false},  // still too soon
        {1250, "Initializing layers...", true},     // a quarter second on
        {1900, "Initializing layers...", false},    // the same text again
        {1900, "Compiling patterns...", true},
    };
    for (const auto& s : STEPS) {
        s_fakeMs = s.atMs;
        EXPECT_EQ(SplashRepaintDue(s.text, s_fakeMs), s.due) << s.text << " at " << s.atMs;
        SplashStep(s.text, nullptr, nullptr); // repaints (as far as a null window can) when due
    }
    // Every step still advances and logs.
    EXPECT_EQ(g_splash.step, 6);
    // A new splash shows its first step again.
    SplashBegin();
    EXPECT_TRUE(SplashRepaintDue("Initializing...", s_fakeMs));
    sceneSetClock(nullptr);
    g_splash.active = false;
}

TEST(Splash, TheBackgroundWarmUpShowsItsProgressOnlyWhileProgramsAreLeft)
{
    struct Case {
        int done, total;
        bool shown;
        const char* text;
        float share;
    };
    const Case CASES[] = {
        {0, 0, false, "", 0.0f},
        {0, 52, true, "Building programs 0/52", 0.0f},
        {13, 52, true, "Building programs 13/52", 0.25f},
        {52, 52, false, "", 0.0f},
    };
    for (const Case& c : CASES) {
        char text[64] = "";
        float share = -1.0f;
        EXPECT_EQ(SplashWarmUpProgress(c.done, c.total, text, sizeof(text), &share), c.shown) << c.done;
        if (!c.shown)
            continue;
        EXPECT_STREQ(text, c.text);
        EXPECT_FLOAT_EQ(share, c.share);
    }
}
