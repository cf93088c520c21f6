// Building programs in a child process ("kesta-build-host"). A CPU
// renderer generates a program's code inside its first draw, on the thread
// that draws, with hundreds of megabytes for a moment for a large program;
// in this process that memory would add to the program's, and the renderer
// would do that work beside the frame's. A child compiles and links the
// program of a compile job (into the program-binary cache), draws it once
// with the job's textures (the driver keeps the code it generated in its
// own shader cache) and ends, which writes the driver's cache out. The
// compile worker then builds the job in this process from both caches: a
// load and a draw of a few milliseconds, with little memory.
//
// Threads: buildHostBuild is for the compile worker and its warm-up lane
// (each waits for its own child); the rest for the main thread.
#pragma once

#include <string>
#include <vector>

#include "render/compile_worker.h"

// The child's program (nullptr or "": none; builds stay in this process).
void buildHostSetProgram(const char* path);
std::string buildHostProgram();

// A build in the child runs at most this long (wall clock); past it the
// child is killed and the job is built here as before.
constexpr double BUILD_HOST_WALL_SECONDS = 600.0;

// Builds job in a child and waits for it to end (at most
// BUILD_HOST_WALL_SECONDS): OUTSIDE_BUILT when the program is in the caches,
// OUTSIDE_FAILED when it does not compile or link (it would not here
// either), OUTSIDE_CACHED when the program-binary cache holds it already,
// OUTSIDE_NOT_RUN when there is no child program or program-binary cache, or
// the child ended without an answer (it could not start or make a context,
// crashed or ran out of time): the caller builds it here. ms: the time it
// took.
OutsideBuild buildHostBuild(const CompileJob& job, unsigned* ms);
// Whether the driver keeps a shader cache on disk (MESA_SHADER_CACHE_DISABLE
// not set): without one the child's code generation would not reach this
// process, and every job is built here.
bool buildHostDriverCacheOn();
// Builds the child ended with OUTSIDE_BUILT, and children started (tests).
int buildHostBuilt();
int buildHostStarted();

// A compile job as the child reads it, with the folder of the
// program-binary cache (no GL). The decoded job's samplers point into
// `names` and `units`, which live as long as the job is used.
std::string buildHostEncode(const CompileJob& job, const char* cacheDir);
struct BuildHostRequest {
    CompileJob job;
    std::string cacheDir;
    std::vector<std::string> names;
    std::vector<ProgramSamplerUnit> units;
};
bool buildHostDecode(const std::string& text, BuildHostRequest& out);
