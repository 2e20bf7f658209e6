// GetField, the scanner every field read of every link goes through, on records of 5, 50 and
// 250 characters: without macros, with request and system macros (%linkid%, %cpu%: no service
// query) and with service macros (%helpdir%: one query of the device-information service, that
// is one read of the device file, per reference). The field read is the last one, so the whole
// record is scanned and every reference in it expanded.
//
// Counter: ns_per_char = time per call / record length.
#include <string>

#include "platform/platform.h"
#include "request/link_request.h"
#include "request/process_state.h"
#include "support/environment.h"
#include "support/side_by_side.h"

namespace kavro::bench {
namespace {

enum Macros : int { kNoMacros = 0, kLocalMacros = 1, kServiceMacros = 2 };

const CBenchEnvironment* g_pEnvironment = nullptr;

struct RecordCase {
    std::string strRecord;
    int nLastField = 0;
    // The text the last field must read as; for %cpu% only its tail is known in advance.
    std::string strExpectedTail;
    bool bExactTail = true;  // false: the expected text is a tail of the result
};

// A record of exactly `length` characters: repeated leading fields, then a last field that
// starts with a known text and is padded with x.
RecordCase MakeRecord(int length, Macros macros) {
    std::string unit, last, lastValue;
    RecordCase made;
    switch (macros) {
        case kNoMacros:
            unit = "Help topic,WL,";
            last = "page";
            lastValue = "page";
            break;
        case kLocalMacros:
            unit = "Doc %linkid%,";
            last = "%cpu%";
            made.bExactTail = false;
            break;
        case kServiceMacros:
            unit = "Doc,%helpdir%\\\\,";
            last = "%helpdir%\\\\";
            lastValue = g_pEnvironment->HelpDir() + "\\";
            break;
    }
    std::string record;
    if (last.size() > static_cast<size_t>(length)) return made;  // too short for this macro
    while (record.size() + unit.size() + last.size() <= static_cast<size_t>(length))
        record += unit;
    const size_t pad = static_cast<size_t>(length) - record.size() - last.size();
    record += last + std::string(pad, 'x');
    made.strRecord = record;
    made.strExpectedTail = lastValue + std::string(pad, 'x');
    int commas = 0;
    for (char c : record) commas += c == ',';
    made.nLastField = commas + 1;
    return made;
}

void BM_GetField(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const auto macros = static_cast<Macros>(state.range(1));
    const RecordCase record = MakeRecord(length, macros);
    if (record.strRecord.size() != static_cast<size_t>(length))
        return Fail(state, "cannot make a record of " + std::to_string(length) + " characters");

    platform::IPlatform& platform = platform::SystemPlatform();
    CProcessState processState(platform);
    CLinkRequest request(platform, processState);
    request.m_bstrDeviceId = request.ToBstr(kBenchDevice);
    request.m_strLinkKey = "57";
    request.m_strRecord = record.strRecord;

    const std::string got = request.GetField(record.nLastField);
    const bool tailMatches =
        got.size() >= record.strExpectedTail.size() &&
        got.compare(got.size() - record.strExpectedTail.size(), std::string::npos,
                    record.strExpectedTail) == 0;
    const bool right = record.bExactTail
                           ? got == record.strExpectedTail
                           : tailMatches && got.size() > record.strExpectedTail.size();
    if (!right || got.find("MACRO_ERROR") != std::string::npos)
        return Fail(state, "field " + std::to_string(record.nLastField) + " of \"" +
                               record.strRecord + "\" read as \"" + got + "\"");

    CSideBySide timer(1);
    timer.Run(0, [&] {
        for (auto _ : state) {
            std::string field = request.GetField(record.nLastField);
            benchmark::DoNotOptimize(field.data());
        }
    });
    state.counters["ns_per_char"] =
        timer.Total(0) * 1e9 / (static_cast<double>(state.iterations()) * length);
    state.counters["fields"] = record.nLastField;
}

BENCHMARK(BM_GetField)
    ->ArgNames({"chars", "macros"})
    ->Args({5, kNoMacros})
    ->Args({5, kLocalMacros})
    ->Args({50, kNoMacros})
    ->Args({50, kLocalMacros})
    ->Args({50, kServiceMacros})
    ->Args({250, kNoMacros})
    ->Args({250, kLocalMacros})
    ->Args({250, kServiceMacros})
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace kavro::bench

int main(int argc, char** argv) {
    kavro::bench::CBenchEnvironment environment("getfield");
    kavro::bench::g_pEnvironment = &environment;
    return kavro::bench::RunBenchmarks(argc, argv);
}
