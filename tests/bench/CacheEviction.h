// Pushing what a benchmark built out of every cache before a timed step, so that a small
// room and a large one are both timed from memory.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// Reads a buffer larger than every cache: what was cached before is gone after. Read,
// not written: a written buffer leaves the caches full of dirty lines whose write-back
// would be timed with the step, and more of it for a small room than a large one.
inline void evictCaches() {
    static const std::vector<uint64_t> buffer = [] {
        std::vector<uint64_t> b((96u << 20) / sizeof(uint64_t));
        for (size_t i = 0; i < b.size(); ++i) b[i] = i;
        return b;
    }();
    uint64_t sum = 0;
    for (size_t i = 0; i < buffer.size(); i += 64 / sizeof(uint64_t)) sum += buffer[i];
    benchmark::DoNotOptimize(sum);
}
