// Side-by-side timing. The machines that run these benchmarks are shared and noisy, so no figure
// here is an absolute time: each benchmark times the code under test and its yardstick in the
// same iteration, one right after the other (alternating which goes first), and reports the
// ratio of their sums as a counter. Drift in the machine's load then hits both alike.
//
//   CSideBySide timer(2);                          // two contestants
//   for (auto _ : state)
//       state.SetIterationTime(timer.RunRound([&] { FloorRead(path, key); },
//                                             [&] { Read(path, key); }));
//   state.counters["x_floor"] = timer.Ratio(1, 0);
//
// The time of a whole round drives the benchmark's iteration count (and is what its Time column
// shows), so a contestant that is far faster than its yardstick cannot make the run last for
// ever; each contestant's own mean is a counter.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kavro::bench {

class CSideBySide {
public:
    explicit CSideBySide(size_t contestants) : m_vTotal(contestants, 0.0) {}

    // Times one run of `work` as contestant `who`; returns the seconds it took.
    template <class Work>
    double Run(size_t who, Work&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        m_vTotal[who] += took.count();
        return took.count();
    }

    // Runs every contestant once, in an order that rotates from round to round so that none is
    // always the one that finds the caches warm. Returns the seconds of the whole round.
    template <class... Work>
    double RunRound(Work&&... work) {
        const std::function<void()> all[] = {std::function<void()>(work)...};
        const size_t count = sizeof...(Work);
        double roundSeconds = 0;
        for (size_t i = 0; i < count; ++i) {
            const size_t who = (i + m_nRound) % count;
            roundSeconds += Run(who, all[who]);
        }
        ++m_nRound;
        return roundSeconds;
    }
    double Total(size_t who) const { return m_vTotal[who]; }
    // Sum of a's times over sum of b's: how many b's one a costs.
    double Ratio(size_t a, size_t b) const {
        return m_vTotal[b] > 0 ? m_vTotal[a] / m_vTotal[b] : 0.0;
    }
    // Mean seconds per run of `who`, as a counter shown in microseconds.
    benchmark::Counter MeanMicros(size_t who, benchmark::IterationCount rounds) const {
        const double n = static_cast<double>(rounds);
        return benchmark::Counter(rounds > 0 ? m_vTotal[who] * 1e6 / n : 0.0);
    }

private:
    std::vector<double> m_vTotal;
    size_t m_nRound = 0;
};

// A benchmark that cannot produce a meaningful figure (a wrong answer, a missing file, a failed
// program) reports it here; the run then ends with a non-zero status.
void Fail(benchmark::State& state, const std::string& why);
int Failures();

// Runs the registered benchmarks and returns the process status: non-zero when a benchmark
// failed to run, never because of a ratio.
int RunBenchmarks(int argc, char** argv);

}  // namespace kavro::bench
