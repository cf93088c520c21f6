// The guard scale of the tests (KESTA_TEST_GUARD_SCALE): the tests' guards
// and CTest's limits read one text alike, scale with it, and fall back to
// the default on a text that is no factor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "scripts/run_command.h"
#include "support/runaway_guard.h"
#include "support/temp_dir.h"

namespace {

// Sets or clears the variable for one scope.
struct ScaleVariable {
    explicit ScaleVariable(const char* value)
    {
        if (value)
            setenv("KESTA_TEST_GUARD_SCALE", value, 1);
        else
            unsetenv("KESTA_TEST_GUARD_SCALE");
    }
    ~ScaleVariable() { unsetenv("KESTA_TEST_GUARD_SCALE"); }
};

// The limit CTest gives this very test with the variable set to value.
int ctestTimeoutOfThisTest(const char* value)
{
    const std::string env = value ? std::string("KESTA_TEST_GUARD_SCALE='") + value + "' " : "";
    const CommandResult r = runCommand("env -u KESTA_TEST_GUARD_SCALE " + env +
                                       "ctest --test-dir '" KESTA_BINARY_DIR
                                       "' --show-only=json-v1 -R '^GuardScale[.]CTestGivesEveryTest'");
    const std::string& out = r.output;
    EXPECT_EQ(r.status, 0) << out;
    const size_t at = out.find("\"TIMEOUT\"");
    const size_t valueAt = out.find("\"value\"", at);
    if (at == std::string::npos || valueAt == std::string::npos) {
        ADD_FAILURE() << "no TIMEOUT in\n" << out.substr(0, 2000);
        return -1;
    }
    return std::atoi(out.c_str() + out.find(':', valueAt) + 1);
}

} // namespace

TEST(GuardScale, TheGuardsAndCTestReadTheTextAlike)
{
    const struct {
        const char* text;
        int milli;
    } CASES[] = {
        {"1", 1000},      {"2.5", 2500},     {"0.25", 250},
        {"3.", 3000},     {"007", 7000},     {"1.0005", 1000},
        {"0.001", 1},     {"1000", 1000000}, {"", -1},
        {".5", -1},       {"0", -1},         {"0.0004", -1},
        {"-1", -1},       {"abc", -1},       {"1e3", -1},
        {" 2", -1},       {"2x", -1},        {"1,5", -1},
        {"1000.001", -1}, {"1001", -1},      {"99999999999999999999", -1},
    };
    // The CTest side: the same table through guard_scale.cmake.
    TempDir dir;
    std::string script = "include(\"" KESTA_SOURCE_DIR "/tests/guard_scale.cmake\")\n";
    for (const auto& c : CASES)
        script += "kesta_guard_scale_milli(\"" + std::string(c.text) + "\" m)\nmessage(\"[" + c.text + "] ${m}\")\n";
    std::ofstream(dir.path() / "cases.cmake") << script;
    const CommandResult r = runCommand("cmake -P '" + (dir.path() / "cases.cmake").string() + "'");
    const std::string& out = r.output;
    ASSERT_EQ(r.status, 0) << out;
    for (const auto& c : CASES) {
        EXPECT_EQ(runawayGuardScaleParse(c.text), c.milli) << "\"" << c.text << "\"";
        const std::string line = "[" + std::string(c.text) + "] " + std::to_string(c.milli) + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << "cmake: \"" << c.text << "\"\n" << out;
    }
    EXPECT_EQ(runawayGuardScaleParse(nullptr), -1);
}

TEST(GuardScale, EveryGuardScalesWithTheVariable)
{
    {
        ScaleVariable scale("3");
        EXPECT_EQ(runawayGuardSeconds(120), 360);
        EXPECT_EQ(RunawayGuard().seconds(), 3 * RUNAWAY_GUARD_SECONDS);
        EXPECT_EQ(RunawayGuard(10).seconds(), 30);
    }
    {
        ScaleVariable scale("0.5");
        EXPECT_EQ(runawayGuardSeconds(3), 2) << "rounded up";
        EXPECT_FALSE(RunawayGuard(1).expired());
    }
    for (const char* unset : {(const char*)nullptr, "", "fast"}) {
        ScaleVariable scale(unset);
        EXPECT_EQ(runawayGuardScaleMilli(), RUNAWAY_GUARD_SCALE_DEFAULT_MILLI);
        EXPECT_EQ(runawayGuardSeconds(1000), RUNAWAY_GUARD_SCALE_DEFAULT_MILLI);
    }
    EXPECT_GE(RUNAWAY_GUARD_SCALE_DEFAULT_MILLI, 1000) << "the default only ever lengthens the guards";
}

// CTest's limit of a test: two whole-program guards (a test of several
// phases has one for each), scaled by the variable CTest starts with, plus
// the margin that lets a guard stop a stuck run first.
TEST(GuardScale, CTestGivesEveryTestTheScaledGuardsAndAMargin)
{
    const int byDefault = ctestTimeoutOfThisTest(nullptr);
    const int margin = byDefault - 2 * RUNAWAY_GUARD_SECONDS * RUNAWAY_GUARD_SCALE_DEFAULT_MILLI / 1000;
    EXPECT_GE(margin, 60);
    EXPECT_EQ(ctestTimeoutOfThisTest("3"), 2 * 3 * RUNAWAY_GUARD_SECONDS + margin);
    EXPECT_EQ(ctestTimeoutOfThisTest("0.5"), RUNAWAY_GUARD_SECONDS + margin);
    EXPECT_EQ(ctestTimeoutOfThisTest("slow"), byDefault);
}
