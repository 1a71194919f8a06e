// Small timing helpers shared by the benchmarks: wall-clock medians over repeated runs, and the one-line
// result format that bench/run collects into its table.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace Bench {

inline double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Data a benchmark works on comes from far away, not from a cache it just filled: touching 64 MB of other
// memory before each timing makes small and large inputs start alike, so their per-unit costs compare.
inline void evictCaches()
{
    static std::vector<char> scratch(std::size_t{64} << 20);
    for (std::size_t i = 0; i < scratch.size(); i += 64)
        scratch[i] = static_cast<char>(scratch[i] + 1);
}

// The median of `runs` timings of `work`; `prepare` runs before each timing, untimed.
inline double median(int runs, const std::function<void()> &work, const std::function<void()> &prepare = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        times.push_back(seconds(work));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One row of bench/run's table: what was measured, our figure, the peer's figure, the ratio, the bar and
// whether the bar is met. Figures carry their unit in `unit`.
// Three significant digits: a ratio far under 1 (the version lookup's) still shows its value.
inline bool report(const char *figure, const char *unit, double ours, const char *peer, double theirs,
                   double ratio, const char *bar, bool met)
{
    std::printf("RESULT\t%s\t%.6g %s\t%s\t%.6g %s\t%.3g\t%s\t%s\n", figure, ours, unit, peer, theirs, unit, ratio,
                bar, met ? "pass" : "FAIL");
    std::fflush(stdout);
    return met;
}

// A row for the record, with no bar to meet.
inline void note(const char *figure, const char *unit, double ours, const char *peer, double theirs, double ratio)
{
    std::printf("RESULT\t%s\t%.6g %s\t%s\t%.6g %s\t%.3g\t-\tinfo\n", figure, ours, unit, peer, theirs, unit, ratio);
    std::fflush(stdout);
}

} // namespace Bench
