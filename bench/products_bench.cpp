// The Products walk: LocateDatabases reads the [Products] entries "1", "2", ... one profile read
// each until the device's model matches, so a device whose record is the last of n costs n reads
// of a database that itself grows with n. Measured for 1,000 and 10,000 records, side by side in
// the same iterations, with the device's record last.
//
// Counters: us_per_record for each size, and per_record_x = (time per record at 10,000) / (time
// per record at 1,000). A linear walk gives about 1; a walk that rescans the file for every
// record gives about 10.
#include <string>

#include "platform/platform.h"
#include "request/link_request.h"
#include "request/process_state.h"
#include "support/environment.h"
#include "support/side_by_side.h"

namespace kavro::bench {
namespace {

CBenchEnvironment* g_pEnvironment = nullptr;

struct Walk {
    int nRecords = 0;
    std::string strDevice;
    std::string strHelpDir;
};

Walk MakeWalk(int records) {
    Walk walk;
    walk.nRecords = records;
    walk.strDevice = "#Walk" + std::to_string(records) + "#M100";
    walk.strHelpDir = g_pEnvironment->AddDevice(walk.strDevice, "walk" + std::to_string(records));
    WriteLinkDatabase(walk.strHelpDir + "/zvqkav10.kdb",
                      {.nProducts = records, .strLastModel = "M100", .nNames = 1, .nLinks = 1});
    return walk;
}

// One SetDevice, which runs LocateDatabases; returns the product database it found.
std::string Locate(platform::IPlatform& platform, CProcessState& state, const Walk& walk,
                   int& result) {
    CLinkRequest request(platform, state);
    BSTR device = request.ToBstr(walk.strDevice);
    result = request.SetDevice(device);
    request.FreeBstr(device);
    return request.m_strProductDatabase;
}

void BM_ProductsWalk(benchmark::State& state) {
    static const Walk small = MakeWalk(1000);
    static const Walk large = MakeWalk(10000);
    platform::IPlatform& platform = platform::SystemPlatform();
    CProcessState processState(platform);

    for (const Walk* walk : {&small, &large}) {
        int result = 0;
        const std::string found = Locate(platform, processState, *walk, result);
        const std::string expected =
            walk->strHelpDir + "\\zvokav08.p" + std::to_string(walk->nRecords);
        if (result != 1 || found != expected)
            return Fail(state, "the walk of " + std::to_string(walk->nRecords) +
                                   " records found \"" + found + "\", result " +
                                   std::to_string(result));
    }

    CSideBySide timer(2);
    int result = 0;
    for (auto _ : state) {
        state.SetIterationTime(timer.RunRound(
            [&] { benchmark::DoNotOptimize(Locate(platform, processState, small, result)); },
            [&] { benchmark::DoNotOptimize(Locate(platform, processState, large, result)); }));
    }
    const double rounds = static_cast<double>(state.iterations());
    const double perSmall = timer.Total(0) / (rounds * small.nRecords);
    const double perLarge = timer.Total(1) / (rounds * large.nRecords);
    state.counters["us_per_record_1k"] = perSmall * 1e6;
    state.counters["us_per_record_10k"] = perLarge * 1e6;
    state.counters["per_record_x"] = perSmall > 0 ? perLarge / perSmall : 0.0;
}

BENCHMARK(BM_ProductsWalk)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavro::bench

int main(int argc, char** argv) {
    kavro::bench::CBenchEnvironment environment("products");
    kavro::bench::g_pEnvironment = &environment;
    return kavro::bench::RunBenchmarks(argc, argv);
}
