// Entry point of the benchmarks. With KESTA_BENCH_STARTUP_CHILD set the
// executable is the start-up child of the render benchmark instead: the
// whole program runs to its first frame and reports the time; with
// KESTA_BENCH_PROGRAM_CHILD set it is the running program of the program
// benchmarks (bench_program.cpp).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/wiring.h"

int benchStartupChildMain();
bool benchProgramChildWanted();
int benchProgramChildMain();

int main(int argc, char** argv)
{
    if (getenv("KESTA_BENCH_STARTUP_CHILD"))
        return benchStartupChildMain();
    if (benchProgramChildWanted())
        return benchProgramChildMain();
    appRegisterModules(); // the layers wired as the program's start-up does
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
