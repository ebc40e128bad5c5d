#pragma once

// A benchmark's time an iteration over the time its floor (the outside tool, or plain QPainter
// doing the same job) takes, as a plain number. The library's inverted rate
// (`kIsRate | kInvert` over iterations times the floor) gives the same quotient but prints it as
// a time ("ratio=1.47s", "ratio=800ms"), so the benchmarks time their own loop here and set a
// plain counter.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace marivolt::bench {

// The real time of a benchmark's timed loop, counted as the library's timer counts it under
// `UseRealTime()`: made just before `for (auto _ : state)` and stopped right after it. The
// stretches between `pause()` and `resume()` (beside `state.PauseTiming()` and
// `state.ResumeTiming()`) are left out, as the library leaves them out.
class LoopClock {
public:
    using Clock = std::chrono::steady_clock;

    LoopClock() : started_(Clock::now()) {}

    void pause() { pausedAt_ = Clock::now(); }
    void resume() { paused_ += Clock::now() - pausedAt_; }

    // The seconds one iteration took, from the start to now (0 without iterations).
    double stop(const benchmark::State& state) const {
        const double took = std::chrono::duration<double>(Clock::now() - started_ - paused_).count();
        return state.iterations() > 0 ? took / double(state.iterations()) : 0;
    }

private:
    Clock::time_point started_;
    Clock::time_point pausedAt_{};
    Clock::duration paused_{};
};

// Sets the counter `name` to ours over floor (both the seconds of one frame or run); 0 while the
// floor is unknown.
inline void setRatio(benchmark::State& state, double ours, double floor, const std::string& name = "ratio") {
    state.counters[name] = floor > 0 ? ours / floor : 0;
}

} // namespace marivolt::bench
