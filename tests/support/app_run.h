// The whole program run by a test, in the calling process (meant for the
// child of runInChild): SDL's dummy audio, a clock that frames move rather
// than the wall, every toast posted printed as "[Test] toast posted: <text>
// (type <n>)", and the GL driver kept loaded so a sanitizer build can check
// the run for leaks.
#pragma once

#include <cstdint>

#include "app/app.h"
#include "support/temp_dir.h"

// Symbolic links in work to the repository's tool files, pack and icon font,
// so a run in that scratch folder sees them and writes nothing into the
// repository.
void linkRepoFiles(const TempDir& work);

// A settings file in work that turns off the start-up warm-up of every
// factory preset's programs, for runs that need only a few frames: the
// programs their layers use are built on the first frame that draws them.
void writeSettingsWithoutWarmup(const TempDir& work);

// Runs appMain(options) with the program's clock starting at 0 and moving
// msPerFrame after every frame (before the options' own onFrame), the toast
// record above, a window of 480 x 300 unless the options name a size, and
// the build's code probe unless they name one. The code layers' runaway
// limit is off (g_stRunawaySeconds 0); a test of it sets the limit in its
// onStarted.
// Returns appMain's result.
int runAppHere(AppRunOptions options, uint32_t msPerFrame = 16);

// True when the window shows the whole scene: the last frame drew it, with
// the programs of every layer it shows (it did not keep the picture before
// it while one was building), every code layer that runs shows its picture,
// and the start-up's builds are no longer held for the first frame. The compile worker may still be building programs
// that nothing on screen uses (the other families, a warm-up).
bool appPictureSettled();

// runAppHere until the run has drawn at least minFrames frames, the picture
// is settled (appPictureSettled) and, when given, done(options.user) holds
// at the end of a frame's UI: then a quit is posted, so the next frame is the
// last (and the one a screenshot shows). However long a cold shader cache
// holds frames back, the run waits for what it checks; a run that never gets
// there is for runInChild's wall clock to stop. options.frameLimit is not
// used. While the picture waits for builds, each frame first waits a little
// for one to finish, so the frames do not take the CPU from the builds.
int runAppUntilSettled(AppRunOptions options, uint32_t msPerFrame, int minFrames, bool (*done)(void* user) = nullptr);

// Posts a quit: the run ends after the frame that reads it.
void runAppPostQuit();

// While runAppHere runs: the step the clock moves by after each frame (0:
// it stands still, for a test that waits for something before its script
// goes on). Called from the options' onFrame, the step after that frame is
// this one already; from onStarted, the step after the first frame.
void runAppSetFrameStep(uint32_t msPerFrame);
// The clock the frame read, in its onFrame (before: the clock now).
uint32_t runAppFrameMs();
