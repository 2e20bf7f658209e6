// Failure accounting and the common main of the benchmark programs.
#include "support/side_by_side.h"

#include <atomic>
#include <cstdio>

namespace kavro::bench {

namespace {
std::atomic<int> g_nFailures{0};
}

void Fail(benchmark::State& state, const std::string& why) {
    ++g_nFailures;
    std::fprintf(stderr, "benchmark failed: %s\n", why.c_str());
    // SkipWithError does not return from the benchmark function, so the caller must still leave
    // its loop or return after Fail.
    state.SkipWithError(why.c_str());
}

int Failures() { return g_nFailures.load(); }

int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A filter that matches nothing records no failure, so without this check the last line would
    // return 0 as if all went well.
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark matched the filter\n");
        return 1;
    }
    return Failures() == 0 ? 0 : 1;
}

}  // namespace kavro::bench
