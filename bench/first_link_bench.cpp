// The first HH link to a large compiled help file, with a cold help cache: how long the caller
// waits, beside how long the help reader takes to unpack the whole file. Through
// libkavrolink.so exactly as a caller uses it: KAVROLink of an HH link whose ID is a number of
// the file's context map, which the built-in HTML Help control hands to the help reader
// (kavro-chm); the opener (a small script that records the URL it was given) then opens the
// topic.
//
// Each iteration starts with a cache folder of its own (a fresh XDG_CACHE_HOME), so every
// call finds no copy and the reader unpacks the file anew; the compiled file itself stays in
// the page cache, as a help file that was just installed or opened before would be. From one
// start:
//   first   the time until KAVROLink returns; the topic the opener got must exist by then;
//   whole   the time until the copy is whole (chm::IsWholeCopy: every file of the archive and
//           the viewer's panes written), checked against the project it was compiled from.
// Counters: first_ms and whole_ms (means), first_per_whole = the sum of the first times over
// the sum of the whole times. Goal: at most 0.2 on the full file (about 50 MB and 3,600
// entries).
//
// The help files are compiled by chmcmd at the first run into the build tree
// (bench/first-link-<size>/) and reused by later runs. "short" is the small file that CI runs;
// "full" is the goal's.
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "kavrolink.h"
#include "platform/posix/chm_cache.h"
#include "platform/posix/chm_key.h"
#include "reader/html_text.h"
#include "reader/viewer.h"
#include "support/environment.h"
#include "support/help_project.h"
#include "support/side_by_side.h"

namespace kavro::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the copy may take to become whole before the run counts as failed: far beyond any
// unpack of these files, even on a loaded two-core machine.
constexpr std::chrono::seconds kWholeBound{120};
// How long the opener may take to record its URL after the call returned.
constexpr std::chrono::seconds kOpenerBound{30};

struct Size {
    HelpShape shape;
    int nIterations = 0;
};

const Size kSizes[] = {
    // About 3 MB of 300 topics and 12 figures: quick enough for every CI run.
    {{.strName = "short", .nChapters = 6, .nTopicsPerChapter = 50, .nFigures = 12,
      .nFigureBytes = 200 * 1024},
     3},
    // About 50 MB of 3,600 entries.
    {{.strName = "full", .nChapters = 36, .nTopicsPerChapter = 95, .nFigures = 120,
      .nFigureBytes = 380 * 1024},
     5},
};

std::string g_strRunFolder;   // the run's temporary folder
std::string g_strHelpDir;     // the device's help folder
std::string g_strDevice;      // the device identifier
std::string g_strUrlRecord;   // where the opener writes the URLs it gets

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the opener was shown: the copy's folder and the topic's entry in it, from the viewer
// page's URL "file://<copy>/%24kavro/viewer.htm#<entry>" or the bare topic's
// "file://<copy>/<entry>". False for any other URL.
bool ShownTopic(const std::string& url, const std::string& cacheRoot, std::string* copy,
                std::string* entry) {
    const std::string prefix = "file://" + cacheRoot + "/";
    if (url.rfind(prefix, 0) != 0) return false;
    const size_t hash = url.find('#');
    const size_t end = hash == std::string::npos ? url.size() : hash;
    const std::string path = reader::PercentDecoded(url.substr(7, end - 7));
    const std::string page = "/" + std::string(reader::viewer::kFramePage);
    const size_t slash = path.find('/', cacheRoot.size() + 1);
    if (slash == std::string::npos) return false;
    *copy = path.substr(0, slash);
    if (path.ends_with(page)) {
        if (hash == std::string::npos) return false;
        *entry = reader::PercentDecoded(url.substr(hash + 1));
        *entry = entry->substr(0, entry->find('#'));
    } else {
        *entry = path.substr(slash + 1);
    }
    return !entry->empty();
}

// The copy against the project it was compiled from: every file there at its size, and the
// linked topic with what it references byte for byte. Empty when it matches.
std::string CompareCopy(const std::string& copy, const HelpFile& help) {
    for (const HelpSource& source : help.sources) {
        std::error_code error;
        const uint64_t bytes = fs::file_size(copy + "/" + source.strEntry, error);
        if (error) return source.strEntry + " is missing from the copy";
        if (bytes != source.nBytes)
            return source.strEntry + " has " + std::to_string(bytes) + " bytes in the copy, not " +
                   std::to_string(source.nBytes);
    }
    std::vector<std::string> exact = help.linked.references;
    exact.push_back(help.linked.strEntry);
    for (const std::string& entry : exact)
        if (ReadWhole(copy + "/" + entry) != ReadWhole(help.strProject + "/" + entry))
            return entry + " differs from its source";
    return "";
}

// The files of the linked topic, present in full the moment the call returned.
std::string CheckTopic(const std::string& copy, const HelpFile& help) {
    std::vector<std::string> needed = help.linked.references;
    needed.push_back(help.linked.strEntry);
    for (const std::string& entry : needed) {
        std::error_code error;
        const uint64_t bytes = fs::file_size(copy + "/" + entry, error);
        uint64_t expected = 0;
        for (const HelpSource& source : help.sources)
            if (source.strEntry == entry) expected = source.nBytes;
        if (error || bytes != expected)
            return entry + " was not whole in the copy when the call returned";
    }
    return "";
}

void SleepMs(long ms) {
    timespec pause{0, ms * 1000000};
    ::nanosleep(&pause, nullptr);
}

// The one copy in the cache folder (a folder with a copy's name; its sidecar is a file), or ""
// when there is none or more than one.
std::string OnlyCopy(const std::string& cacheRoot) {
    std::string found;
    int copies = 0;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(cacheRoot, error)) {
        const std::string name = item.path().filename().string();
        if (item.is_directory() && platform::posix::chm::IsCopyName(name)) {
            found = item.path().string();
            ++copies;
        }
    }
    return copies == 1 ? found : "";
}

// The first line of `path`, once it is written whole (the opener runs on its own).
bool WaitForLine(const std::string& path, std::string* line) {
    const Clock::time_point begin = Clock::now();
    do {
        const std::string text = ReadWhole(path);
        const size_t end = text.find('\n');
        if (end != std::string::npos) {
            *line = text.substr(0, end);
            return end + 1 == text.size();  // one URL, not two
        }
        SleepMs(1);
    } while (Clock::now() - begin < kOpenerBound);
    return false;
}

void BM_FirstLink(benchmark::State& state, const Size* size) {
    HelpFile help;
    std::string why;
    if (!PrepareHelpFile(KAVRO_CHMCMD, KAVRO_BENCH_DATA, size->shape, &help, &why))
        return Fail(state, why);
    // The device's help folder holds the file as "bench.chm"; its HH link is the topic's
    // context number, with command 0 (the context command).
    std::error_code error;
    const std::string installed = g_strHelpDir + "/bench.chm";
    fs::remove(installed, error);
    fs::copy_file(help.strCompiled, installed, error);
    if (error) return Fail(state, "cannot copy " + help.strCompiled + ": " + error.message());
    const int linkId = static_cast<int>(help.linked.nContext);
    {
        std::ofstream database(g_strHelpDir + "/zvqkav10.kdb", std::ios::binary | std::ios::trunc);
        database << "[Products]\r\n[LinkNames]\r\n[Links]\r\n"
                 << linkId << "=First topic,HH,bench,0\r\n";
    }

    double firstTotal = 0, wholeTotal = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string cacheHome = g_strRunFolder + "/cache-" + size->shape.strName + "-" +
                                      std::to_string(round++);
        const std::string cacheRoot = cacheHome + "/kavro/chm";
        ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
        fs::remove(g_strUrlRecord, error);

        const Clock::time_point start = Clock::now();
        const int result = KAVROLink(linkId, g_strDevice.c_str(), nullptr);
        const Clock::time_point returned = Clock::now();
        // The topic must be in the copy the moment the call returns.
        const std::string copy = OnlyCopy(cacheRoot);
        if (result != 1 || copy.empty())
            return Fail(state, "KAVROLink gave " + std::to_string(result) + " and " + cacheRoot +
                                   " holds no single copy");
        if (std::string problem = CheckTopic(copy, help); !problem.empty())
            return Fail(state, problem);
        // The opener, which may still be running when the call returns (the library watches it
        // for a second at most), shows that topic of that copy.
        std::string url, shownCopy, entry;
        if (!WaitForLine(g_strUrlRecord, &url) || !ShownTopic(url, cacheRoot, &shownCopy, &entry) ||
            shownCopy != copy || entry != help.linked.strEntry)
            return Fail(state, "the opener got \"" + url + "\", not the topic " +
                                   help.linked.strEntry + " of " + copy);

        Clock::time_point whole = returned;
        while (!platform::posix::chm::IsWholeCopy(copy)) {
            whole = Clock::now();
            if (whole - start > kWholeBound)
                return Fail(state, "the copy " + copy + " was not whole after " +
                                       std::to_string(kWholeBound.count()) + " s");
            SleepMs(1);
        }
        whole = Clock::now();
        if (std::string problem = CompareCopy(copy, help); !problem.empty())
            return Fail(state, problem);

        const std::chrono::duration<double> first = returned - start, all = whole - start;
        firstTotal += first.count();
        wholeTotal += all.count();
        state.SetIterationTime(all.count());
        fs::remove_all(cacheHome, error);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_ms"] = firstTotal * 1000 / n;
    state.counters["whole_ms"] = wholeTotal * 1000 / n;
    state.counters["first_per_whole"] = wholeTotal > 0 ? firstTotal / wholeTotal : 0.0;
    state.counters["file_MB"] = static_cast<double>(help.nCompiledBytes) / 1e6;
    state.counters["files"] = static_cast<double>(help.sources.size());
}

}  // namespace
}  // namespace kavro::bench

int main(int argc, char** argv) {
    using namespace kavro::bench;
    CBenchEnvironment environment("first-link");
    g_strRunFolder = std::filesystem::path(environment.HelpDir()).parent_path().string();
    g_strHelpDir = environment.HelpDir();
    g_strDevice = kBenchDevice;
    g_strUrlRecord = g_strRunFolder + "/opened.txt";
    // The opener records the URL it gets and exits at once, so the call's time is the
    // library's and the reader's, not a browser's.
    const std::string opener = g_strRunFolder + "/opener.sh";
    WriteTextFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + g_strUrlRecord + "'\n");
    ::chmod(opener.c_str(), 0755);
    ::setenv("KAVRO_OPENER", opener.c_str(), 1);
    ::setenv("KAVRO_CHM_HELPER", KAVRO_CHM_READER, 1);
    // The viewer page, as a user gets it by default.
    ::unsetenv("KAVRO_HTMLHELP_PANES");
    ::unsetenv("KAVRO_HTMLHELP_VIEWER");
    for (const Size& size : kSizes) {
        benchmark::RegisterBenchmark(("BM_FirstLink/" + size.shape.strName).c_str(), BM_FirstLink,
                                     &size)
            ->UseManualTime()
            ->Iterations(size.nIterations)
            ->Unit(benchmark::kMillisecond);
    }
    return RunBenchmarks(argc, argv);
}
