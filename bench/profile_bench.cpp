// The profile read, the one facility every call leans on: the posix layer's
// GetPrivateProfileStringA on link databases of 1,000, 10,000 and 100,000 entries, for a key
// near the start, near the end and missing, timed in the same iterations as
//   - the floor: open, read the whole file, memmem for the key;
//   - inih, the common C reader, finding the same key.
// Each case runs twice: with the file unchanged between reads (as a link database is), and with
// the file's times renewed before every round (outside the timed part), so that a reader that
// keeps files parsed has to read it afresh each time.
// Counters: x_floor = reader time / floor time (goal: at most 1.5 for a late or missing key),
//           inih_x   = inih time / reader time (goal: at least 2).
#include <fcntl.h>
#include <ini.h>
#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "request/link_request.h"
#include "support/environment.h"
#include "support/fixtures.h"
#include "support/side_by_side.h"

namespace kavro::bench {
namespace {

enum Where : int { kNearStart = 0, kNearEnd = 1, kMissing = 2 };

struct ProfileFile {
    GeneratedDatabase db;
    int nEntries = 0;
};

// One database per size, made on first use and removed when the program ends.
const ProfileFile& Database(int entries) {
    static CBenchDir dir("profile");
    static std::map<int, std::unique_ptr<ProfileFile>> made;
    auto& slot = made[entries];
    if (!slot) {
        slot = std::make_unique<ProfileFile>();
        slot->nEntries = entries;
        slot->db = WriteLinkDatabase(dir.Path() + "/links" + std::to_string(entries) + ".kdb",
                                     {.nLinks = entries});
    }
    return *slot;
}

std::string KeyFor(const ProfileFile& file, Where where) {
    switch (where) {
        case kNearStart: return std::to_string(kFirstLinkId);
        case kNearEnd: return std::to_string(kFirstLinkId + file.nEntries - 1);
        case kMissing: break;
    }
    return "999999999";
}

std::string ExpectedValue(const ProfileFile& file, Where where) {
    if (where == kMissing) return kKeyNotFound;
    return LinkRecord(std::stoi(KeyFor(file, where)));
}

// inih has no "find one key": it parses the whole file and hands every entry to a handler.
struct InihQuery {
    const char* section;
    const char* key;
    std::string value;
    bool found = false;
};

int InihHandler(void* user, const char* section, const char* name, const char* value) {
    auto* query = static_cast<InihQuery*>(user);
    if (!query->found && ::strcasecmp(section, query->section) == 0 &&
        ::strcasecmp(name, query->key) == 0) {
        query->value = value;
        query->found = true;
    }
    return 1;
}

std::string InihRead(const std::string& path, const char* section, const std::string& key) {
    InihQuery query{section, key.c_str(), {}, false};
    if (::ini_parse(path.c_str(), InihHandler, &query) < 0) return "";
    return query.found ? query.value : std::string(kKeyNotFound);
}

std::string KavroRead(platform::IPlatform& reader, const std::string& path,
                      const std::string& key) {
    char buffer[kProfileBufferSize];
    reader.GetPrivateProfileStringA("Links", key.c_str(), kKeyNotFound, buffer,
                                    kProfileBufferSize, path.c_str());
    return buffer;
}

void BM_ProfileRead(benchmark::State& state) {
    const ProfileFile& file = Database(static_cast<int>(state.range(0)));
    const auto where = static_cast<Where>(state.range(1));
    const bool changed = state.range(2) != 0;
    const std::string key = KeyFor(file, where);
    const std::string expected = ExpectedValue(file, where);
    const std::string needle = "\n" + key + "=";
    platform::IPlatform& reader = platform::SystemPlatform();

    // A reader that gives the wrong answer has no speed worth reporting.
    if (const std::string got = KavroRead(reader, file.db.strPath, key); got != expected)
        return Fail(state, "kavro read " + key + " as \"" + got + "\"");
    if (const std::string got = InihRead(file.db.strPath, "Links", key); got != expected)
        return Fail(state, "inih read " + key + " as \"" + got + "\"");
    if (FloorRead(file.db.strPath, needle) != (where != kMissing))
        return Fail(state, "the floor read disagrees about " + key);

    // Untimed: a reader that keeps files parsed has kept this one (and dropped what it kept of
    // the file's earlier state) before the first timed round, as in a long-running process.
    for (int warm = 0; warm < 2; ++warm) {
        if (changed) ::utimensat(AT_FDCWD, file.db.strPath.c_str(), nullptr, 0);
        benchmark::DoNotOptimize(KavroRead(reader, file.db.strPath, key));
    }

    enum { kFloor, kKavro, kInih };
    CSideBySide timer(3);
    std::string value;
    bool seen = false;
    for (auto _ : state) {
        if (changed && ::utimensat(AT_FDCWD, file.db.strPath.c_str(), nullptr, 0) != 0)
            return Fail(state, "cannot renew the times of " + file.db.strPath);
        state.SetIterationTime(timer.RunRound(
            [&] { seen = FloorRead(file.db.strPath, needle); },
            [&] { value = KavroRead(reader, file.db.strPath, key); },
            [&] { value = InihRead(file.db.strPath, "Links", key); }));
        benchmark::DoNotOptimize(seen);
        benchmark::DoNotOptimize(value.data());
    }
    state.counters["x_floor"] = timer.Ratio(kKavro, kFloor);
    state.counters["inih_x"] = timer.Ratio(kInih, kKavro);
    state.counters["kavro_us"] = timer.MeanMicros(kKavro, state.iterations());
    state.counters["floor_us"] = timer.MeanMicros(kFloor, state.iterations());
    state.counters["inih_us"] = timer.MeanMicros(kInih, state.iterations());
    state.counters["MB"] = static_cast<double>(file.db.nBytes) / 1e6;
}

BENCHMARK(BM_ProfileRead)
    ->ArgNames({"entries", "where", "changed"})
    ->ArgsProduct({{1000, 10000, 100000}, {kNearStart, kNearEnd, kMissing}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavro::bench

int main(int argc, char** argv) {
    kavro::bench::CBenchEnvironment environment("profile-env");
    return kavro::bench::RunBenchmarks(argc, argv);
}
