// The benchmarks' entry: the process keeps the memory it frees, as the game's own start
// sets it, so that a load is timed as the game pays for it.
#include <benchmark/benchmark.h>

#include "engine/base/Heap.h"

int main(int argc, char** argv) {
    engine::keepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
