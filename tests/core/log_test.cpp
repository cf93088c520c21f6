// The log: exact text on standard output and to the sink, channels and the
// KESTA_LOG list, long lines, lines of many threads.
#include "core/log.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Restores KESTA_LOG's choice after each test.
class Log : public ::testing::Test {
protected:
    // The log's configuration outlives a test, so a list set here would otherwise decide what
    // later tests print. With KESTA_LOG unset, getenv gives null, which logConfigure takes as the
    // defaults.
    void TearDown() override { logConfigure(std::getenv("KESTA_LOG")); }
};

} // namespace

TEST_F(Log, ChannelNamesAreUniqueAndFound)
{
    std::set<std::string> names;
    for (int c = 0; c < LOG_CHANNEL_COUNT; c++) {
        const char* name = LOG_CHANNELS[c].name;
        ASSERT_TRUE(name && name[0]) << c;
        EXPECT_TRUE(names.insert(name).second) << name;
        // Looking the name up must give back the row's own index, so the rows of LOG_CHANNELS have
        // to stand in the order of the LogChannel values.
        EXPECT_EQ(logChannelByName(name), c);
        // Only a match at position 0 fails: a leading '-' would read as switching a channel off,
        // while one further in, as in vol-diag, is fine. A name with none of these characters
        // gives npos, which also passes.
        EXPECT_NE(std::string(name).find_first_of(", \t-"), 0u) << name << ": KESTA_LOG could not name it";
        EXPECT_EQ(std::string(name).find_first_of(", \t"), std::string::npos) << name;
    }
    EXPECT_EQ(logChannelByName("WARMUP"), LOG_CH_WARMUP);
    // "all" is a word of the list itself, so it must not resolve to a channel.
    EXPECT_EQ(logChannelByName("all"), -1);
    EXPECT_EQ(logChannelByName(nullptr), -1);
}

TEST_F(Log, StandardOutputAndTheSinkGetTheTextAsFormatted)
{
    logConfigure(nullptr);
    struct Case {
        const char* format;
        const char* out;  // on standard output
        const char* line; // to the sink
    };
    // Standard output gains a newline only where the text lacks one. The sink's line loses exactly
    // one, so a text ending in two newlines arrives there with one.
    const Case cases[] = {
        {"[warmup] done %d/%d: %s (%u ms)\n", "[warmup] done 2/9: Main (40 ms)\n", "[warmup] done 2/9: Main (40 ms)"},
        {"[warmup] done %d/%d: %s (%u ms)", "[warmup] done 2/9: Main (40 ms)\n", "[warmup] done 2/9: Main (40 ms)"},
        {"[MIDI]   (*) Verify with MIDI Monitor.\n\n", "[MIDI]   (*) Verify with MIDI Monitor.\n\n",
         "[MIDI]   (*) Verify with MIDI Monitor.\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        testing::internal::CaptureStdout();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
        // The third format has no directives, so all four arguments go unused there; this and the
        // format not being a literal are why the two warnings are silenced around the call.
        logWarn(LOG_CH_WARMUP, c.format, 2, 9, "Main", 40u);
#pragma GCC diagnostic pop
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.format;
        const std::vector<LogRecord> r = log.records();
        ASSERT_EQ(r.size(), 1u) << c.format;
        EXPECT_EQ(r[0].text, c.line);
        EXPECT_EQ(r[0].channel, LOG_CH_WARMUP);
        EXPECT_EQ(r[0].level, LOG_LEVEL_WARN);
    }
}

TEST_F(Log, ALineLongerThanTheBufferGoesOutWhole)
{
    logConfigure(nullptr);
    // Over three buffers long and not a whole multiple of one, so neither a cut at the buffer's
    // size nor a lost remainder could pass.
    const std::string body(3 * LOG_LINE_BYTES + 17, 'x');
    LogCapture log;
    testing::internal::CaptureStdout();
    logError(LOG_CH_CODE, "[Shadertoy %d] Compile error: %s\n", 3, body.c_str());
    fflush(stdout);
    const std::string line = "[Shadertoy 3] Compile error: " + body;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + "\n");
    EXPECT_EQ(log.text(), line + "\n");
}

TEST_F(Log, TheListNamesChannelsAndTheirDebugLines)
{
    struct Case {
        const char* list;
        LogChannel channel;
        bool info;  // info lines written
        bool debug; // debug lines written
    };
    // Entries apply from left to right: "none,spec" leaves spec on, while "spec,none" ends with it
    // off. Naming a channel adds its debug lines without silencing the others, and a leading '-'
    // takes away its info lines too. Case and blanks around a name do not matter.
    const Case cases[] = {
        {nullptr, LOG_CH_PENROSE, true, false},
        {"", LOG_CH_SPECIALISED, true, false},
        {"penrose", LOG_CH_PENROSE, true, true},
        {"penrose", LOG_CH_WARMUP, true, false},
        {" Penrose , warmup ", LOG_CH_WARMUP, true, true},
        {"-midi", LOG_CH_MIDI, false, false},
        {"-midi", LOG_CH_VIDEO, true, false},
        {"all", LOG_CH_SPECIALISED, true, true},
        {"all,-vol-diag", LOG_CH_VOL_DIAG, false, false},
        {"all,-vol-diag", LOG_CH_SHADER_CACHE, true, true},
        {"none,spec", LOG_CH_SPECIALISED, true, true},
        {"none,spec", LOG_CH_APP, false, false},
        {"spec,none", LOG_CH_SPECIALISED, false, false},
    };
    for (const Case& c : cases) {
        logConfigure(c.list);
        const char* shown = c.list ? c.list : "(defaults)";
        EXPECT_EQ(logEnabled(c.channel, LOG_LEVEL_INFO), c.info) << shown << " " << LOG_CHANNELS[c.channel].name;
        // Errors are held to the same expectation as info lines: a channel that is switched off
        // drops its errors as well.
        EXPECT_EQ(logEnabled(c.channel, LOG_LEVEL_ERROR), c.info) << shown << " " << LOG_CHANNELS[c.channel].name;
        EXPECT_EQ(logEnabled(c.channel, LOG_LEVEL_DEBUG), c.debug) << shown << " " << LOG_CHANNELS[c.channel].name;
    }

    // What is off reaches neither standard output nor the sink.
    logConfigure("-penrose");
    LogCapture log;
    testing::internal::CaptureStdout();
    // Of these three lines only the last gets through: the first is on the channel switched off,
    // the second is a debug line on a channel the list did not name.
    logInfo(LOG_CH_PENROSE, "[Penrose] Done: %d tiles\n", 12);
    logDebug(LOG_CH_MIDI, "[MIDI] chatter\n");
    logInfo(LOG_CH_MIDI, "[MIDI] Device closed\n");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MIDI] Device closed\n");
    EXPECT_EQ(log.text(), "[MIDI] Device closed\n");
}

TEST_F(Log, AListNamingNoChannelSaysSo)
{
    logConfigure(nullptr);
    // The capture has to be in place before the next logConfigure, because the complaint is logged
    // during that call.
    LogCapture log;
    // Two names are unknown but one line is expected, for the first of them.
    logConfigure("warmup,bogus,-alsobogus");
    EXPECT_EQ(log.text(), "[KESTA] KESTA_LOG names no channel \"bogus\"\n");
    EXPECT_TRUE(logEnabled(LOG_CH_WARMUP, LOG_LEVEL_DEBUG)) << "the known names still count";
}

TEST_F(Log, LinesOfManyThreadsArriveWhole)
{
    logConfigure(nullptr);
    constexpr int THREADS = 6;
    constexpr int LINES = 300;
    // The padding makes each line well over 150 bytes, so that pieces of two threads' lines mixing
    // would show up in the comparison.
    const std::string pad(150, '.');
    LogCapture log;
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([t, &pad] {
            for (int i = 0; i < LINES; i++)
                logInfo(LOG_CH_VIDEO, "[Video:%d] line %d %s end\n", t, i, pad.c_str());
        });
    for (std::thread& th : threads)
        th.join();
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();

    std::set<std::string> expected;
    for (int t = 0; t < THREADS; t++)
        for (int i = 0; i < LINES; i++)
            expected.insert("[Video:" + std::to_string(t) + "] line " + std::to_string(i) + " " + pad + " end");
    // A multiset keeps repeats, so a line printed twice fails against the 6 * 300 = 1800 distinct
    // lines expected; a plain set would hide it.
    std::multiset<std::string> printed;
    // The condition finds the next newline and the step moves just past it. Text after the last
    // newline would not be collected.
    for (size_t p = 0, nl; (nl = out.find('\n', p)) != std::string::npos; p = nl + 1)
        printed.insert(out.substr(p, nl - p));
    EXPECT_EQ(printed, std::multiset<std::string>(expected.begin(), expected.end()));

    const std::vector<LogRecord> r = log.records();
    std::multiset<std::string> sunk;
    for (const LogRecord& rec : r)
        sunk.insert(rec.text);
    EXPECT_EQ(sunk, printed);
    // Each thread's lines keep their order.
    std::vector<int> next(THREADS, 0);
    // Threads may interleave freely, but within one thread the numbers must run 0, 1, 2 and so on;
    // next[t] holds the number due from thread t.
    for (const LogRecord& rec : r) {
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(rec.text.c_str(), "[Video:%d] line %d", &t, &i), 2) << rec.text;
        EXPECT_EQ(i, next[(size_t)t]++);
    }
}

TEST_F(Log, ASinkThatLogsDoesNotHang)
{
    logConfigure(nullptr);
    // The sink is a lambda without captures, so its counter has to be static. It is reset on the
    // next line so that a repeated run in the same process starts from zero.
    static int calls = 0;
    calls = 0;
    logSetSink(
        [](void*, LogChannel, LogLevel, const char*) {
            calls++;
            // Logging from inside the sink must neither deadlock nor call the sink again, which is
            // why calls stays at 1.
            logInfo(LOG_CH_APP, "[KESTA] from the sink\n");
        },
        nullptr);
    testing::internal::CaptureStdout();
    logInfo(LOG_CH_APP, "[KESTA] Ready\n");
    fflush(stdout);
    // Taken out before the checks, so that lines logged later do not reach this sink.
    logSetSink(nullptr, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 1);
    // The outer line must come first on standard output; whether the sink's own line is printed is
    // left open.
    EXPECT_EQ(out.find("[KESTA] Ready\n"), 0u) << out;
}
