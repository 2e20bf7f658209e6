// The hot call: each export asked again about files that did not change since the last call,
// through libkavrolink.so exactly as a caller uses it, on a database of the demo's size (30
// links) and on one of 100,000 links. The yardstick is one stat(2) of the database file, timed
// in the same rounds: a hot call cannot cost less than looking its files up.
//
//   KAVROPreLinkTestLink   an SE link to a document of the help folder (the opener is /bin/true)
//   KAVROGetLinkHelpType   a WH link
//   KAVROLookupLinkIDByName the name of the last link filed
//   KAVROLink              a WH link with no WinHelp viewer set: the whole course of opening it
//                          (device, databases, record, macros, target check, directory) up to
//                          the viewer's start, which then fails at once without starting
//                          anything. This is the dry run that the library itself can make: no
//                          process is started, so the figure is the library's, not fork's.
//
// Counter: stats = time of one call / time of one stat of the database. Goal: at most 10 on
// the demo-sized database.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "kavrolink.h"
#include "support/device_object.h"
#include "support/environment.h"
#include "support/side_by_side.h"

namespace kavro::bench {
namespace {

constexpr int kSeLink = 200;
constexpr int kWhLink = 100;
enum Size : int { kDemo = 0, kLarge = 1 };
enum Operation : int { kPreLinkTest = 0, kHelpType = 1, kLookup = 2, kLink = 3 };

struct Setup {
    std::string strDevice;
    std::string strDatabase;
    int nLinks = 0;
};
Setup g_setups[2];

// Device objects whose entry 7 hands out the identifier of each database's device.
using Device = kavro::testing::CDeviceObject<char16_t>;
char16_t* NewBstr(const std::u16string& id) { return SysAllocString(id.c_str()); }
Device g_demoDevice(u"#Tarnwick#M100", &NewBstr);
Device g_largeDevice(u"#Tarnwick#M200", &NewBstr);
Device* const g_devices[2] = {&g_demoDevice, &g_largeDevice};

// The database of `links` WL links with their names, then the SE and WH links of the runs.
void WriteDatabase(const std::string& helpDir, const std::string& path, int links) {
    WriteLinkDatabase(path, {.nProducts = 0, .nNames = links, .nLinks = links});
    std::string text;
    {
        std::FILE* file = std::fopen(path.c_str(), "ab");
        if (file == nullptr) throw std::runtime_error("cannot append to " + path);
        text = "200=Readme,SE,%helpdir%\\\\docs\\\\readme.txt\r\n100=Reference,WH,RF,0\r\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    WriteTextFile(helpDir + "/RF.hlp", "not a real WinHelp file\n");
    std::filesystem::create_directories(helpDir + "/docs");
    WriteTextFile(helpDir + "/docs/readme.txt", "read me\n");
}

bool StatOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::function<int()> Call(Operation operation, Size size) {
    const Setup& setup = g_setups[size];
    void* device = g_devices[size]->Object();
    const std::string last = LinkName(kFirstLinkId + setup.nLinks - 1);
    switch (operation) {
        case kPreLinkTest:
            return [&setup] { return KAVROPreLinkTestLink(kSeLink, setup.strDevice.c_str()); };
        case kHelpType: return [device] { return KAVROGetLinkHelpType(kWhLink, device); };
        case kLookup:
            return [device, last] { return KAVROLookupLinkIDByName(last.c_str(), device); };
        case kLink:
            return [&setup] { return KAVROLink(kWhLink, setup.strDevice.c_str(), nullptr); };
    }
    return [] { return -1; };
}

void BM_HotCall(benchmark::State& state) {
    const auto operation = static_cast<Operation>(state.range(0));
    const auto size = static_cast<Size>(state.range(1));
    const Setup& setup = g_setups[size];
    const std::function<int()> call = Call(operation, size);
    const int expected = call();  // the cold call: reads and keeps the files
    const int wanted[] = {1, -1, kFirstLinkId + setup.nLinks - 1, 0};
    if (wanted[operation] >= 0 && expected != wanted[operation])
        return Fail(state, "the call gave " + std::to_string(expected));
    if (operation == kHelpType && expected <= 0)
        return Fail(state, "KAVROGetLinkHelpType gave " + std::to_string(expected));

    CSideBySide timer(2);
    int result = 0;
    bool found = true;
    for (auto _ : state) {
        state.SetIterationTime(timer.RunRound([&] { found = StatOf(setup.strDatabase); },
                                              [&] { result = call(); }));
        if (result != expected || !found) return Fail(state, "a hot call gave another answer");
    }
    state.counters["stats"] = timer.Ratio(1, 0);
    state.counters["call_us"] = timer.MeanMicros(1, state.iterations());
    state.counters["stat_us"] = timer.MeanMicros(0, state.iterations());
}

void Arguments(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"op", "size"});
    for (int size : {kDemo, kLarge})
        for (int op : {kPreLinkTest, kHelpType, kLookup, kLink}) bench->Args({op, size});
}

BENCHMARK(BM_HotCall)->Apply(Arguments)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavro::bench

int main(int argc, char** argv) {
    using namespace kavro::bench;
    CBenchEnvironment environment("hot-call");
    const std::string largeDir = environment.AddDevice("#Tarnwick#M200", "help-large");
    // The SE link's pre-test asks whether the opener can open the document.
    ::setenv("KAVRO_OPENER", "/bin/true", 1);
    g_setups[kDemo] = {"#Tarnwick#M100", environment.PrimaryDatabase(), 30};
    g_setups[kLarge] = {"#Tarnwick#M200", largeDir + "/zvqkav10.kdb", 100000};
    WriteDatabase(environment.HelpDir(), g_setups[kDemo].strDatabase, 30);
    WriteDatabase(largeDir, g_setups[kLarge].strDatabase, 100000);
    // Past the window in which a just-written file is not kept.
    ::usleep(50'000);
    return RunBenchmarks(argc, argv);
}
