// A growth benchmark times its small and its large case in turns, inside every
// iteration. This machine's speed changes from one second to the next; two sizes
// timed seconds apart, as separate runs, could catch it in two states and their ratio
// would measure that. Timed a millisecond apart, both see the same machine.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace bench {

// The counter a size is reported under: "5k_ms" for 5000. scripts/bench reads it as
// the benchmark's run at that size.
inline std::string sizeCounter(int n) {
    return n % 1000 == 0 ? std::to_string(n / 1000) + "k_ms" : std::to_string(n) + "_ms";
}

// `seconds(which)` does the work once at sizes[which] (0 small, 1 large), untimed set-up
// and clean-up included, and returns the seconds its timed part took. Each iteration runs
// both, the small one first in every other iteration; the counters are each size's mean
// per call, the iteration's time their sum. The benchmark uses manual time.
template <class Seconds>
void timeSizesInTurns(benchmark::State& state, const int (&sizes)[2], Seconds&& seconds) {
    double total[2] = {0, 0};
    int first = 0;
    for (auto _ : state) {
        double t[2];
        t[first] = seconds(first);
        t[1 - first] = seconds(1 - first);
        first = 1 - first;
        total[0] += t[0];
        total[1] += t[1];
        state.SetIterationTime(t[0] + t[1]);
    }
    using benchmark::Counter;
    for (int i = 0; i < 2; ++i)
        state.counters[sizeCounter(sizes[i])] = Counter(total[i] * 1e3, Counter::kAvgIterations);
}

// The seconds per call of `step`, called `count` times in a row.
template <class Step>
double secondsPerStep(Step&& step, int count) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

// How many calls of `step` take about a millisecond: work of a few microseconds is timed
// in batches that long, long enough for the clock and short enough to see one machine.
template <class Step>
int stepsPerMillisecond(Step&& step) {
    step();  // the first call warms what the rest find in the caches
    const double each = secondsPerStep(step, 3);
    return std::clamp(int(1e-3 / std::max(each, 1e-9)), 1, 100000);
}

// Work of microseconds at both sizes, each timed in batches of about a millisecond.
template <class Step>
void batchesInTurns(benchmark::State& state, const int (&sizes)[2], Step&& step) {
    int batch[2];
    for (int i = 0; i < 2; ++i) batch[i] = stepsPerMillisecond([&] { step(i); });
    timeSizesInTurns(state, sizes,
                     [&](int which) { return secondsPerStep([&] { step(which); }, batch[which]); });
}

}  // namespace bench
