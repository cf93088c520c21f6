// A FIFO (or any file that is not a regular file) where a scene, settings,
// preset, palette or tool-pack file is expected is refused at once instead
// of blocking the caller until something writes to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "render/tool_manager.h"
#include "scene/scene_file.h"
#include "core/scene_io.h"
#include "scene/settings.h"
#include "state/palettes.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

TEST(NonRegularFiles, EveryReaderRefusesAFifoWithoutWaiting)
{
    TempDir dir;
    const std::string fifo = dir.str() + "/scene.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir.str() + "/palettes").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir.str() + "/palettes/p.gpl").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir.str() + "/palettes/p.hex").c_str(), 0600), 0);

    // Nothing ever writes to the FIFOs, so a reader that opened one for
    // reading would wait forever: the child runs the readers under an alarm
    // that only a blocked reader reaches.
    ChildResult r = runInChild([&] {
        alarm((unsigned)runawayGuardSeconds(120));
        int failures = 0;
        auto expect = [&](bool refused, const char* what) {
            if (!refused) {
                std::printf("not refused: %s\n", what);
                failures++;
            }
        };
        std::string text;
        MorphSnapshot snapshot{};
        UserPalette palette;
        ToolManager tools;
        expect(platformOpenRegularFile(fifo.c_str()) == nullptr, "open");
        expect(platformOpenRegularFile(dir.str().c_str()) == nullptr, "open a folder");
        expect(platformOpenRegularFile("/dev/null") == nullptr, "open a device");
        expect(fileReadWhole(fifo.c_str(), 1 << 20, text) == FILE_READ_NO_FILE, "whole-file read");
        expect(!loadStateFromJson(fifo.c_str()), "scene load");
        expect(!loadMorphTarget(fifo.c_str(), snapshot), "morph target");
        expect(!loadAppSettingsFrom(fifo.c_str()), "settings");
        expect(!parseGPL((dir.str() + "/palettes/p.gpl").c_str(), palette), "palette");
        scanUserPalettes((dir.str() + "/palettes").c_str());
        expect(g_userPalettes.empty(), "palette scan");
        expect(tools.loadFromPak(fifo) == 0, "tool pack");
        return failures;
    });
    EXPECT_EQ(r.signal, 0) << "a reader blocked on the FIFO:\n" << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
}
