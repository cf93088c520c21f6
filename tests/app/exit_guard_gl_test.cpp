// The whole program ended by exit() from inside a frame, as Xlib ends it when
// the display connection is lost, with the compile worker's thread running:
// the process leaves with status 1 instead of aborting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

void exitInFrameTwo(int frame, void*)
{
    if (frame == 2)
        std::exit(1);
}

TEST(ExitGuard, TheProgramEndedFromAFrameLeavesWithoutAnAbort)
{
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    AppRunOptions options;
    options.frameLimit = 10;
    options.onFrame = exitInFrameTwo;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    if (r.output.find("programs are built on the main thread") != std::string::npos)
        GTEST_SKIP() << "no compile worker on this driver";
    EXPECT_NE(r.output.find("[compile-worker] The process is ending with its thread still running"), std::string::npos)
        << r.output;
}

} // namespace
