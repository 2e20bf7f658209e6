// The profile read on Windows (or under Wine): the system's own GetPrivateProfileStringA beside
// the library's portable INI reader and the floor read, on the same generated databases the
// Linux benchmarks use (1,000, 10,000 and 100,000 entries; key near the start, near the end,
// missing). Google Benchmark is not available for mingw, so this is a plain timing program: each
// case runs rounds of all three contestants, one right after the other in a rotating order,
// until its time budget is spent, and prints the ratios of the sums.
//
//   kavro_bench_profile_win32 [--short]      (--short: a few milliseconds per case, for CI)
//
// Exit status: 0 when every read gave the right answer, 1 otherwise. Ratios never fail a run.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "win32/portable_reader.h"

namespace kavro::bench {
namespace {

constexpr const char* kDefault = "KeyNotFound!";
constexpr DWORD kBufferSize = 260;

std::string WindowsRead(const std::string& path, const std::string& key) {
    char buffer[kBufferSize];
    ::GetPrivateProfileStringA("Links", key.c_str(), kDefault, buffer, kBufferSize, path.c_str());
    return buffer;
}

volatile size_t g_nSink = 0;

struct Case {
    int nEntries;
    const char* pszWhere;
    std::string strKey;
    std::string strExpected;
};

struct Totals {
    double floor = 0, windows = 0, kavro = 0;
    long rounds = 0;
};

double Time(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Totals Measure(const std::string& path, const Case& c, double budgetSeconds) {
    const std::string needle = "\n" + c.strKey + "=";
    std::string sink;
    bool seen = false;
    Totals totals;
    const std::function<void()> contestants[3] = {
        [&] { seen = FloorRead(path, needle); },
        [&] { sink = WindowsRead(path, c.strKey); },
        [&] { sink = PortableRead(path, "Links", c.strKey); },
    };
    double* sums[3] = {&totals.floor, &totals.windows, &totals.kavro};
    double spent = 0;
    while (spent < budgetSeconds || totals.rounds < 3) {
        for (int i = 0; i < 3; ++i) {
            const int who = static_cast<int>((i + totals.rounds) % 3);
            const double s = Time(contestants[who]);
            *sums[who] += s;
            spent += s;
        }
        ++totals.rounds;
    }
    g_nSink = g_nSink + sink.size() + (seen ? 1 : 0);  // keeps the reads from being optimised out
    return totals;
}

int Run(bool shortMode) {
    CBenchDir dir("profile-win32");
    const double budget = shortMode ? 0.01 : 0.5;
    int failures = 0;
    std::printf("%-8s %-6s %10s %11s %10s %12s %14s\n", "entries", "where", "floor_us",
                "windows_us", "kavro_us", "kavro/floor", "kavro/windows");
    for (int entries : {1000, 10000, 100000}) {
        // Backslashes, as the library composes every path it hands to the profile functions.
        const std::string path = dir.Path() + "\\links" + std::to_string(entries) + ".kdb";
        WriteLinkDatabase(path, {.nLinks = entries});
        const int last = kFirstLinkId + entries - 1;
        const Case cases[] = {
            {entries, "start", std::to_string(kFirstLinkId), LinkRecord(kFirstLinkId)},
            {entries, "end", std::to_string(last), LinkRecord(last)},
            {entries, "miss", "999999999", kDefault},
        };
        for (const Case& c : cases) {
            const std::string windows = WindowsRead(path, c.strKey);
            const std::string kavro = PortableRead(path, "Links", c.strKey);
            if (windows != c.strExpected || kavro != c.strExpected) {
                std::fprintf(stderr, "wrong answer for key %s of %d entries: windows \"%s\", "
                                     "kavro \"%s\"\n", c.strKey.c_str(), entries,
                             windows.c_str(), kavro.c_str());
                ++failures;
                continue;
            }
            const Totals t = Measure(path, c, budget);
            const double n = static_cast<double>(t.rounds);
            std::printf("%-8d %-6s %10.1f %11.1f %10.1f %12.2f %14.2f\n", entries, c.pszWhere,
                        t.floor * 1e6 / n, t.windows * 1e6 / n, t.kavro * 1e6 / n,
                        t.kavro / t.floor, t.kavro / t.windows);
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kavro::bench

int main(int argc, char** argv) {
    bool shortMode = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            shortMode = true;
        } else {
            std::fprintf(stderr, "usage: %s [--short]\n", argv[0]);
            return 2;
        }
    }
    try {
        return kavro::bench::Run(shortMode);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
