// The code probe without a child: the job the child reads comes back as
// written and a bad one is refused, and so do a frame's draw lines; every
// way a try can end gives its verdict and the reason the performer reads;
// a draw's cost is judged at the layer's size; refusals are kept in a file
// that is read back (what passed never is), and a store that is not one is
// moved aside and not half read.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engines/code_host.h"
#include "engines/code_layer_probe.h"
#include "platform/limited_child.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(CodeProbeJob, ReadsBackAsWrittenAndRefusesWhatIsNotAJob)
{
    StProbeJob job;
    job.width = 1280;
    job.height = 720;
    job.drawLimit = 1.5f;
    job.cpuSeconds = 20;
    job.post = true;
    job.paramCount = 2;
    std::snprintf(job.params[0].name, sizeof job.params[0].name, "SPEED");
    job.params[0].value = 0.25f;
    std::snprintf(job.params[1].name, sizeof job.params[1].name, "steps");
    job.params[1].isInt = true;
    job.params[1].value = 64.0f;
    job.vertex = "#version 330 core\nvoid main() {}\n";
    job.fragment = std::string("#version 330 core\n// \r\n a line without its end") + '\0' + "after a NUL";
    const std::string text = stProbeJobText(job);

    StProbeJob back;
    ASSERT_TRUE(stProbeJobRead(text, &back));
    EXPECT_EQ(back.width, 1280);
    EXPECT_EQ(back.height, 720);
    EXPECT_FLOAT_EQ(back.drawLimit, 1.5f);
    EXPECT_EQ(back.cpuSeconds, 20);
    EXPECT_TRUE(back.post);
    ASSERT_EQ(back.paramCount, 2);
    EXPECT_STREQ(back.params[0].name, "SPEED");
    EXPECT_FALSE(back.params[0].isInt);
    EXPECT_FLOAT_EQ(back.params[0].value, 0.25f);
    EXPECT_TRUE(back.params[1].isInt);
    EXPECT_EQ(back.vertex, job.vertex);
    EXPECT_EQ(back.fragment, job.fragment);

    const std::string header = text.substr(0, text.find('\n') + 1);
    const std::string BAD_JOBS[] = {
        std::string(),
        text.substr(0, text.size() - 1),                          // cut short
        text + "x",                                               // longer than it says
        "kesta-code-probe 1" + text.substr(18),                   // another version
        "kesta-code-probe 2 0 720 1 20 0 0 1 1\nab",              // no width
        "kesta-code-probe 2 99999 720 1 20 0 0 1 1\nab",          // too wide
        "kesta-code-probe 2 64 64 1 20 0 33 1 1\nab",             // too many parameters
        "kesta-code-probe 2 64 64 1 20 2 0 1 1\nab",              // neither Post nor not
        "kesta-code-probe 2 64 64 1 20 0 1 1 1\nX float nan\nab", // a value that is not one
        "kesta-code-probe 2 64 64 1 20 0 0 1 99999999\nab",       // a source beyond the cap
    };
    for (const std::string& bad : BAD_JOBS)
        EXPECT_FALSE(stProbeJobRead(bad, &back)) << bad.substr(0, 60);
}

TEST(CodeProbeAnswer, EveryEndGivesItsVerdictAndReason)
{
    g_stProbeMemoryMb = 2048;
    g_stProbeCpuSeconds = 20;
    g_stProbeWallSeconds = 90;
    struct Case {
        const char* output;
        int state;
        int code; // exit code or signal
        double drawStopped;
        int verdict;
        bool keep;
        const char* reason; // REFUSED, UNCHECKED
        bool retry = false; // the machine's doing: tried again later
    };
    const Case CASES[] = {
        {"stage compile\nstage link\nstage code\nstage draw\ndraw 20 11\nok 900000 0.25 20 11 0.001\n",
         LIMITED_CHILD_EXITED, 0, 0.0, ST_PROBE_OK, true, ""},
        {"stage compile\nerror 800000 17\nFragment: 0:3: no", LIMITED_CHILD_EXITED, 0, 0.0, ST_PROBE_ERROR, false, ""},
        {"stage compile\nerror 1900000 18\nFragment: no room", LIMITED_CHILD_EXITED, 0, 0.0, ST_PROBE_REFUSED, true,
         "the compiler needed more than 2048 MB"},
        {"stage compile\ndied 11 900000\n", LIMITED_CHILD_SIGNALLED, SIGSEGV, 0.0, ST_PROBE_REFUSED, true,
         "the compiler crashed on this code"},
        {"stage compile\nstage link\ndied 6 2000000\n", LIMITED_CHILD_SIGNALLED, SIGABRT, 0.0, ST_PROBE_REFUSED, true,
         "the compiler needed more than 2048 MB"},
        {"stage compile\nstage link\nstage code\n", LIMITED_CHILD_SIGNALLED, SIGXCPU, 0.0, ST_PROBE_REFUSED, true,
         "the compiler needed more than 20 s"},
        {"stage compile\n", LIMITED_CHILD_SIGNALLED, SIGKILL, 0.0, ST_PROBE_REFUSED, false,
         "the compiler needed more memory than there is"},
        {"stage compile\n", LIMITED_CHILD_TIMED_OUT, 0, 0.0, ST_PROBE_UNCHECKED, false,
         "the compiler did not finish within 90 s", true},
        {"stage compile\nstage link\nstage code\nstage draw\ndied 11 900000\n", LIMITED_CHILD_SIGNALLED, SIGSEGV, 0.0,
         ST_PROBE_REFUSED, true, "the driver crashed drawing this code"},
        {"stage compile\nstage link\nstage code\nstage draw\ndraw 40 22\n", LIMITED_CHILD_KILLED, 0, 7.0,
         ST_PROBE_UNCHECKED, false, "its draw did not end within 7 s at 40x22", true},
        {"stage compile\nstage link\nstage code\nstage draw\n", LIMITED_CHILD_SIGNALLED, SIGKILL, 0.0, ST_PROBE_REFUSED,
         false, "its draw did not end within its CPU time at 0x0"},
        {"fail no GL context: no display\n", LIMITED_CHILD_EXITED, 3, 0.0, ST_PROBE_UNCHECKED, false,
         "the code could not be checked (no GL context: no display)"},
        {"", LIMITED_CHILD_EXITED, 127, 0.0, ST_PROBE_UNCHECKED, false,
         "the code could not be checked (the checker ended with code 127)"},
    };
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.output);
        StProbeAnswer answer;
        stProbeReadAnswer(k.output, &answer);
        StProbeResult r;
        stProbeJudge(answer, k.state, k.code, k.drawStopped, &r);
        EXPECT_EQ(r.verdict, k.verdict);
        EXPECT_EQ(r.keep, k.keep);
        EXPECT_STREQ(r.reason, k.reason);
        EXPECT_EQ(r.retry, k.retry);
        if (k.verdict == ST_PROBE_OK) {
            EXPECT_DOUBLE_EQ(r.secondsPerMegapixel, 0.25);
        }
        if (k.verdict == ST_PROBE_ERROR) {
            EXPECT_EQ(r.log, "Fragment: 0:3: no");
        }
    }
    g_stProbeMemoryMb = ST_PROBE_MEMORY_MB;
    g_stProbeCpuSeconds = ST_PROBE_CPU_SECONDS;
    g_stProbeWallSeconds = ST_PROBE_WALL_SECONDS;
}

TEST(CodeProbeAnswer, AProbeNoLongerThereIsAnsweredAtOnce)
{
    // (A layer waiting on it would wait for good.)
    StProbeResult r;
    ASSERT_TRUE(stHostTryPoll(987654321, &r));
    EXPECT_EQ(r.verdict, ST_PROBE_UNCHECKED);
    EXPECT_STREQ(r.reason, "the code could not be checked (no such check)");
}

TEST(CodeProbeAnswer, ADrawIsJudgedAtTheLayersSize)
{
    char reason[160] = {};
    EXPECT_TRUE(stProbeDrawFits(1.0, 1000, 1000, 1.0f, reason, sizeof reason));
    EXPECT_FALSE(stProbeDrawFits(1.0, 1280, 720, 0.5f, reason, sizeof reason));
    EXPECT_STREQ(reason, "its draw would take 0.9 s at 1280x720, over the runaway limit of 0.5 s");
    EXPECT_TRUE(stProbeDrawFits(1e6, 1280, 720, 0.0f, reason, sizeof reason)) << "the watch is off";
    EXPECT_TRUE(stProbeDrawFits(-1.0, 1280, 720, 1.0f, reason, sizeof reason)) << "no draw was timed";
}

TEST(CodeProbeVerdicts, RefusalsKeptInAFileThatIsReadBackAndAStoreThatIsNotOneIsMovedAside)
{
    TempDir dir;
    ASSERT_FALSE(dir.str().empty());
    stVerdictsClear();
    stVerdictsSetFolder(dir.str().c_str());
    StProbeResult ok;
    ok.verdict = ST_PROBE_OK;
    ok.keep = true;
    ok.secondsPerMegapixel = 0.125;
    StProbeResult crash;
    crash.verdict = ST_PROBE_REFUSED;
    crash.keep = true;
    std::snprintf(crash.reason, sizeof crash.reason, "the compiler crashed on this code");
    StProbeResult slow = crash;
    slow.keep = false; // (too slow at this window's size: this run only)
    std::snprintf(slow.reason, sizeof slow.reason, "its draw would take 2.0 s at 1280x720");
    stVerdictKeep(0x1111, ok);
    stVerdictKeep(0x2222, crash);
    stVerdictKeep(0x3333, slow);
    StProbeResult got;
    ASSERT_TRUE(stVerdictFind(0x3333, &got));
    EXPECT_STREQ(got.reason, "its draw would take 2.0 s at 1280x720");
    EXPECT_FALSE(stVerdictFind(0x1111, &got)) << "code that passed is tried every time";

    // Read back by a later run: what keeps, and nothing else.
    stVerdictsClear();
    stVerdictsSetFolder(dir.str().c_str());
    EXPECT_FALSE(stVerdictFind(0x1111, &got));
    ASSERT_TRUE(stVerdictFind(0x2222, &got));
    EXPECT_EQ(got.verdict, ST_PROBE_REFUSED);
    EXPECT_STREQ(got.reason, "the compiler crashed on this code");
    EXPECT_FALSE(stVerdictFind(0x3333, &got));
    EXPECT_FALSE(fs::exists(dir.path() / "code_verdicts.tmp"));

    // The store holds the newest ST_VERDICT_CAPACITY, and so does its file.
    for (uint64_t k = 0; k < ST_VERDICT_CAPACITY; k++)
        stVerdictKeep(0x10000 + k, crash);
    stVerdictsClear();
    stVerdictsSetFolder(dir.str().c_str());
    EXPECT_FALSE(stVerdictFind(0x2222, &got));
    EXPECT_TRUE(stVerdictFind(0x10000, &got));
    EXPECT_TRUE(stVerdictFind(0x10000 + ST_VERDICT_CAPACITY - 1, &got));

    // A store cut short or written by something else is not taken at all.
    const fs::path store = dir.path() / "code_verdicts";
    std::string good;
    {
        std::ifstream in(store);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string BAD_STORES[] = {
        good.substr(0, good.size() - 5),                      // cut inside a line
        "kesta-code-verdicts 1\n0000000000001111 ok fast\n",  // no cost (an older store's line)
        "kesta-code-verdicts 1\n0000000000001111 maybe\n",    // no such verdict
        "kesta-code-verdicts 1\n0000000000001111 refused \n", // no reason
        "{\"layers\": []}\n",                                 // not a store
    };
    for (const std::string& bad : BAD_STORES) {
        SCOPED_TRACE(bad.substr(0, 50));
        {
            std::ofstream out(store, std::ios::binary | std::ios::trunc);
            out << bad;
        }
        LogCapture log;
        stVerdictsClear();
        stVerdictsSetFolder(dir.str().c_str());
        EXPECT_FALSE(stVerdictFind(0x10000 + ST_VERDICT_CAPACITY - 1, &got)) << "none of it is taken";
        EXPECT_TRUE(log.has("are not readable")) << log.text();
        EXPECT_TRUE(fs::exists(dir.path() / "code_verdicts.bad"));
        EXPECT_FALSE(fs::exists(store));
    }
    // A line of an older store that says code passed is read and passed over.
    {
        std::ofstream out(store, std::ios::binary | std::ios::trunc);
        out << "kesta-code-verdicts 1\n0000000000001111 ok 0.25\n0000000000002222 refused the compiler crashed\n";
    }
    stVerdictsClear();
    stVerdictsSetFolder(dir.str().c_str());
    EXPECT_FALSE(stVerdictFind(0x1111, &got));
    EXPECT_TRUE(stVerdictFind(0x2222, &got));
    EXPECT_TRUE(fs::exists(store));
    stVerdictsClear();
}

TEST(CodeHostDraws, ADrawLineReadsBackAsWrittenAndABadOneIsRefused)
{
    StHostDraw d;
    d.program = 0x1234abcdull;
    d.picture = 2;
    d.channel = ST_CHANNEL_POST;
    d.time = 12.5f;
    d.timeDelta = 0.016f;
    d.frame = 77;
    d.mouse[0] = 320.0f;
    d.haveDate = true;
    d.date[3] = 43200.0f;
    d.zoom = 2.0f;
    d.panX = -3.5f;
    d.vflip = 1.0f;
    d.channelResolution = true;
    d.paramCount = 3;
    d.params[0] = 0.25f;
    d.params[1] = 1e8f;
    d.params[2] = -7.0f;
    char line[ST_DRAW_LINE_MAX];
    ASSERT_GT(stHostDrawLine(d, line, sizeof line), 0);
    StHostDraw back;
    ASSERT_TRUE(stHostDrawRead(line, &back)) << line;
    EXPECT_EQ(back.program, d.program);
    EXPECT_EQ(back.picture, 2);
    EXPECT_EQ(back.channel, ST_CHANNEL_POST);
    EXPECT_FLOAT_EQ(back.time, 12.5f);
    EXPECT_EQ(back.frame, 77);
    EXPECT_TRUE(back.haveDate);
    EXPECT_FLOAT_EQ(back.date[3], 43200.0f);
    EXPECT_FLOAT_EQ(back.panX, -3.5f);
    ASSERT_EQ(back.paramCount, 3);
    EXPECT_FLOAT_EQ(back.params[1], 1e8f);
    EXPECT_FLOAT_EQ(back.params[2], -7.0f);
    for (const char* bad : {"", "1 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0\n",  // no such picture
                            "1 0 17 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0\n",     // no such channel
                            "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 2 0.5\n"}) // a value short
        EXPECT_FALSE(stHostDrawRead(bad, &back)) << bad;
}
