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
// record above, and a window of 480 x 300 unless the options name a size.
// Returns appMain's result.
int runAppHere(AppRunOptions options, uint32_t msPerFrame = 16);
