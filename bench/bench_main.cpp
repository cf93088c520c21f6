// Entry point of the benchmarks. With KESTA_BENCH_STARTUP_CHILD set the
// executable is the start-up child of the render benchmark instead: the
// whole program runs to its first frame and reports the time.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/app.h"

int benchStartupChildMain();

int main(int argc, char** argv)
{
    if (getenv("KESTA_BENCH_STARTUP_CHILD"))
        return benchStartupChildMain();
    appRegisterModules(); // the layers wired as the program's start-up does
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
