// The exports on a 100,000-link database, through libkavrolink.so exactly as a caller uses it:
// KAVROLookupLinkIDByName (with a device object) and KAVROPreLinkTestLink (with the identifier
// as text), each timed in the same iterations as the floor read of that database (open, read
// it whole, memmem). The link and the name asked are the last ones filed, or missing.
//
// Counter: floor_reads = time of one call / time of one floor read. Goal for the name lookup:
// at most 4 (a call reads the primary database for [Products], [LinkNames] and [Links]).
#include <string>

#include "kavrolink.h"
#include "support/device_object.h"
#include "support/environment.h"
#include "support/side_by_side.h"

namespace kavro::bench {
namespace {

constexpr int kLinks = 100000;
constexpr int kLastLinkId = kFirstLinkId + kLinks - 1;
enum Where : int { kLast = 0, kMissing = 1 };

const CBenchEnvironment* g_pEnvironment = nullptr;

// The caller's device object: entry 7 hands out the device identifier as a new BSTR of the
// library's, which the library frees.
using Device = kavro::testing::CDeviceObject<char16_t>;
char16_t* NewBstr(const std::u16string& id) { return SysAllocString(id.c_str()); }

void BM_ExportLookupLinkIDByName(benchmark::State& state) {
    const auto where = static_cast<Where>(state.range(0));
    const std::string name = where == kLast ? LinkName(kLastLinkId) : "NoSuchTopic";
    const int expected = where == kLast ? kLastLinkId : 0;
    const std::string needle = "\n" + name + "=";
    const std::string database = g_pEnvironment->PrimaryDatabase();
    Device device(u"#Tarnwick#M100", &NewBstr);

    if (const int got = KAVROLookupLinkIDByName(name.c_str(), device.Object()); got != expected)
        return Fail(state, "KAVROLookupLinkIDByName(" + name + ") gave " + std::to_string(got));

    CSideBySide timer(2);
    int id = 0;
    for (auto _ : state) {
        state.SetIterationTime(timer.RunRound(
            [&] { benchmark::DoNotOptimize(FloorRead(database, needle)); },
            [&] { id = KAVROLookupLinkIDByName(name.c_str(), device.Object()); }));
        benchmark::DoNotOptimize(id);
    }
    state.counters["floor_reads"] = timer.Ratio(1, 0);
    state.counters["call_us"] = timer.MeanMicros(1, state.iterations());
    state.counters["floor_us"] = timer.MeanMicros(0, state.iterations());
}

void BM_ExportPreLinkTestLink(benchmark::State& state) {
    const auto where = static_cast<Where>(state.range(0));
    const int linkId = where == kLast ? kLastLinkId : kFirstLinkId + kLinks + 5;
    const int expected = where == kLast ? 1 : 0;
    const std::string needle = "\n" + std::to_string(linkId) + "=";
    const std::string database = g_pEnvironment->PrimaryDatabase();

    if (const int got = KAVROPreLinkTestLink(linkId, kBenchDevice); got != expected)
        return Fail(state, "KAVROPreLinkTestLink(" + std::to_string(linkId) + ") gave " +
                               std::to_string(got));

    CSideBySide timer(2);
    int result = 0;
    for (auto _ : state) {
        state.SetIterationTime(timer.RunRound(
            [&] { benchmark::DoNotOptimize(FloorRead(database, needle)); },
            [&] { result = KAVROPreLinkTestLink(linkId, kBenchDevice); }));
        benchmark::DoNotOptimize(result);
    }
    state.counters["floor_reads"] = timer.Ratio(1, 0);
    state.counters["call_us"] = timer.MeanMicros(1, state.iterations());
    state.counters["floor_us"] = timer.MeanMicros(0, state.iterations());
}

BENCHMARK(BM_ExportLookupLinkIDByName)
    ->ArgName("where")->Arg(kLast)->Arg(kMissing)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportPreLinkTestLink)
    ->ArgName("where")->Arg(kLast)->Arg(kMissing)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavro::bench

int main(int argc, char** argv) {
    kavro::bench::CBenchEnvironment environment("exports");
    kavro::bench::g_pEnvironment = &environment;
    kavro::bench::WriteLinkDatabase(environment.PrimaryDatabase(),
                                    {.nProducts = 0, .nNames = kavro::bench::kLinks,
                                     .nLinks = kavro::bench::kLinks});
    return kavro::bench::RunBenchmarks(argc, argv);
}
