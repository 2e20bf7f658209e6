// Threads: 16 threads make 2,000 exported calls each, of every kind and every link type,
// through libkavrolink.so on real files, with debug reporting on and a message log. Every
// thread's first call is the first HTML Help link of the process, all at the same moment.
//
// Each result must be the one a single thread gets. That single-thread answer comes from a
// child process forked before this process touches the library, so that its first HTML Help
// link, too, is the first of its process. The same child counts what one pass of the calls
// writes to the message log and which programs it starts; the threaded run must write exactly
// that many intact log lines and start exactly those programs, as many times over as it made
// passes. Under ThreadSanitizer (the CI's thread stage) any data race fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kavrolink.h"
#include "support/device_object.h"
#include "world.h"

// ThreadSanitizer does not see the dynamic loader's own lock: the loader's bookkeeping for two
// TD links that load and unload the same library at once (which POSIX makes safe) shows up as a
// race inside ld.so. Only frames of the loader itself (_dl_*) are exempt; a race in the
// library's code or in a library's constructor is still reported.
extern "C" __attribute__((visibility("default"), used)) const char*
__tsan_default_suppressions() {
    return "race:^_dl_\n";
}

namespace kavro::testing {
namespace {

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 2000;
constexpr const char* kDevice = "#Tarnwick#M100";

// The caller's device object: entry 7 hands out a new identifier.
CDeviceObject<char16_t> g_device(
    u"#Tarnwick#M100", [](const std::u16string& id) { return SysAllocString(id.c_str()); },
    [](const char* fault) { ADD_FAILURE() << fault; });
void* const kDeviceObject = g_device.Object();

const KAVRO_HELPENTRY kHelpTable[] = {{119, 0}, {120, 58}, {121, 61}, {0, 0}};
HELPINFO HelpOn(int type, int id) {
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = type;
    info.iCtrlId = id;
    info.hItemHandle = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    return info;
}
void* NextSibling(void*) { return nullptr; }
int ControlId(void* window) { return static_cast<int>(reinterpret_cast<uintptr_t>(window)); }

KAVRO_HWND Window() { return reinterpret_cast<KAVRO_HWND>(static_cast<uintptr_t>(0x4242)); }

struct Call {
    std::string name;
    std::function<int()> run;
};

std::vector<Call> Calls() {
    std::vector<Call> calls;
    auto add = [&](std::string name, std::function<int()> run) {
        calls.push_back({std::move(name), std::move(run)});
    };
    // The first call of every thread: the process's first HTML Help link.
    add("KAVROLink(58)", [] { return KAVROLink(58, kDevice, Window()); });
    for (int id : {57, 59, 60, 61, 62, 63, 64, 65, 66, 999})
        add("KAVROLink(" + std::to_string(id) + ")",
            [id] { return KAVROLink(id, kDevice, Window()); });
    add("KAVROLink(57, no device)", [] { return KAVROLink(57, nullptr, nullptr); });
    for (int id : {57, 58, 61, 63, 999})
        add("KAVROLinkEx(" + std::to_string(id) + ")",
            [id] { return KAVROLinkEx(id, kDeviceObject, nullptr); });
    for (int id : {57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 999})
        add("KAVROPreLinkTestLink(" + std::to_string(id) + ")",
            [id] { return KAVROPreLinkTestLink(id, kDevice); });
    for (int id : {57, 61, 63, 999})
        add("KAVROPreLinkTestLinkEx(" + std::to_string(id) + ")",
            [id] { return KAVROPreLinkTestLinkEx(id, kDeviceObject); });
    add("KAVROPreLinkTestLinkEx(57, null)", [] { return KAVROPreLinkTestLinkEx(57, nullptr); });
    for (int id : {57, 58, 999})
        add("KAVROGetLinkHelpType(" + std::to_string(id) + ")",
            [id] { return KAVROGetLinkHelpType(id, kDeviceObject); });
    for (const char* name : {"Scanning", "Web", "Nope"})
        add(std::string("KAVROLookupLinkIDByName(") + name + ")",
            [name] { return KAVROLookupLinkIDByName(name, kDeviceObject); });
    add("KAVROLookupLinkIDByNameEx(Scanning)",
        [] { return KAVROLookupLinkIDByNameEx("scanning", kDeviceObject); });
    add("KAVROLookupLinkIDByNameEx(null)",
        [] { return KAVROLookupLinkIDByNameEx(nullptr, kDeviceObject); });
    for (int id : {58, 61})
        add("KavroHandleHelpButton(" + std::to_string(id) + ")",
            [id] { return KavroHandleHelpButton(Window(), kDeviceObject, id); });
    for (int id : {57, 999})
        add("KavroValidateLink(" + std::to_string(id) + ")",
            [id] { return KavroValidateLink(kDeviceObject, id); });
    for (int control : {119, 120, 121, 122})
        add("KavroHandleContextSensitiveHelp(" + std::to_string(control) + ")", [control] {
            HELPINFO info = HelpOn(1, control);
            return KavroHandleContextSensitiveHelp(kDeviceObject, kHelpTable, &info);
        });
    add("KavroHandleContextSensitiveHelp(menu)", [] {
        HELPINFO info = HelpOn(2, 120);
        return KavroHandleContextSensitiveHelp(kDeviceObject, kHelpTable, &info);
    });
    return calls;
}

void BuildWorld(CWorld& world) {
    world.AddFile("help/RF.hlp");
    world.AddFile("help/RF.chm");
    world.AddFile("docs/guide.pdf", "%PDF-1.4\n");
    world.AddFile("tours/M100/start.htm", "<html></html>\n");
    world.SetDatabase(
        std::string("[Products]\n1=M100,m10\n\n[LinkNames]\nScanning=57\nWeb=62\n\n[Links]\n") +
        "57=,WH,RF,0\n58=,HH,RF,0\n" +
        "59=,WE," + KAVRO_RECORD_ARGS + ",/a %linkid% %contextid% %lang%\n" +
        "60=,WX," + KAVRO_RECORD_ARGS + ",ignored\n" +
        "61=,SE," + world.Path("docs/guide.pdf") + "\n" +
        "62=,WL,http://www.tarnwick.example/\n" +
        "63=,TD," + KAVRO_LINK_LIBRARY + "\n" +
        "64=,TE,start.htm,M100\n" +
        "65=,TA," + world.Path("docs/guide.pdf") + "\n");
    world.AddFile("help/zvokav08.m10", "[Links]\n66=,WL,http://product.example/\n");
    world.SetDevices("[Service]\nCurrentDevice=Tarnwick#M100\n\n[#Tarnwick#M100]\n$HelpDir$=" +
                     world.HelpDir() + "\n$DefLangAbbrev$=en\n$TourDir$=" +
                     world.Path("tours/M100") + "\n$Kavro_Product_DB$=zvokav08.m10\n");
}

size_t LineCount(const std::string& path) {
    const std::string text = ReadFile(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Waits until the record file stops growing for `quietMs` (or `records` records are there).
std::vector<Record> SettledRecords(const std::string& path, size_t records, int quietMs,
                                   int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t last = ReadRecords(path).size();
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const size_t now = ReadRecords(path).size();
        if (now != last) {
            last = now;
            quietSince = std::chrono::steady_clock::now();
        } else if ((records != 0 && now >= records) ||
                   std::chrono::steady_clock::now() - quietSince >
                       std::chrono::milliseconds(quietMs)) {
            break;
        }
    }
    return ReadRecords(path);
}

// What a started program was started with: its arguments after the program, one line.
std::string StartedWith(const Record& record) {
    std::string line;
    for (const std::string& arg : record.Arguments()) line += (line.empty() ? "" : " | ") + arg;
    return line;
}

struct Baseline {
    std::vector<int> results;
    std::vector<int> boxes;  // message-log lines each call wrote
    std::map<std::string, int> launches;  // the programs one pass started, by StartedWith
};

// One pass of the calls in a child that has not touched the library before.
bool RunBaseline(const CWorld& world, const std::vector<Call>& calls, Baseline& baseline,
                 std::string& problem) {
    const std::string log = world.Path("baseline.log");
    const std::string record = world.Path("baseline-launched.txt");
    WriteFile(log, "");
    WriteFile(record, "");
    const std::string results = world.Path("baseline.txt");
    const ChildOutcome outcome = RunInChild(
        [&] {
            setenv("KAVRO_MESSAGE_LOG", log.c_str(), 1);
            setenv("KAVRO_TEST_RECORD", record.c_str(), 1);
            std::string out;
            for (const Call& call : calls) {
                const size_t before = LineCount(log);
                const int result = call.run();
                out += std::to_string(result) + " " + std::to_string(LineCount(log) - before) +
                       "\n";
            }
            WriteFile(results, out);
            return 0;
        },
        300, world.Path("baseline-stderr.txt"));
    if (!outcome.bFinished) {
        problem = outcome.strProblem;
        return false;
    }
    for (const std::string& line : Lines(ReadFile(results))) {
        baseline.results.push_back(std::stoi(line));
        baseline.boxes.push_back(std::stoi(line.substr(line.find(' ') + 1)));
    }
    // No count to wait for: the records are taken once none has come for five seconds, which
    // leaves a loaded machine the time to start the last program.
    for (const Record& launch : SettledRecords(record, 0, 5000, 60000))
        ++baseline.launches[StartedWith(launch)];
    return baseline.results.size() == calls.size();
}

TEST(ThreadStress, EveryThreadGetsTheSingleThreadResults) {
    CWorld world("stress");
    BuildWorld(world);
    world.Install(KAVRO_RECORD_ARGS, KAVRO_RECORD_ARGS);
    KavroSetWindowQueries(&NextSibling, &ControlId);

    const std::vector<Call> calls = Calls();
    ASSERT_EQ(kCallsPerThread % calls.size(), 0u) << "each thread makes whole passes";
    const int passes = kCallsPerThread / static_cast<int>(calls.size());

    Baseline baseline;
    std::string problem;
    ASSERT_TRUE(RunBaseline(world, calls, baseline, problem)) << problem;
    // The links open in the baseline: the scenario is meaningful only if they work.
    EXPECT_EQ(baseline.results[0], 1) << "the HTML Help link";
    EXPECT_FALSE(baseline.launches.empty());
    int boxesPerPass = 0, launchesPerPass = 0;
    for (int boxes : baseline.boxes) boxesPerPass += boxes;
    for (const auto& [line, count] : baseline.launches) launchesPerPass += count;
    EXPECT_GT(boxesPerPass, 0) << "debug reporting must be on";

    // Boxes go to standard error as well as to the log: keep them out of the test output.
    std::fflush(stderr);
    const int savedStderr = dup(2);
    const int boxesFile = open(world.Path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(boxesFile, 0);
    dup2(boxesFile, 2);

    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(1000 + t);
            std::vector<size_t> order(calls.size());
            ++ready;
            while (!go.load()) std::this_thread::yield();
            for (int pass = 0; pass < passes; ++pass) {
                for (size_t i = 0; i < order.size(); ++i) order[i] = i;
                std::shuffle(order.begin() + (pass == 0 ? 1 : 0), order.end(), random);
                for (size_t index : order) {
                    const int result = calls[index].run();
                    if (result != baseline.results[index] && mismatches[t].size() < 10)
                        mismatches[t].push_back(calls[index].name + " gave " +
                                                std::to_string(result) + ", one thread " +
                                                std::to_string(baseline.results[index]));
                }
            }
        });
    }
    while (ready.load() < kThreads) std::this_thread::yield();
    go.store(true);
    for (std::thread& thread : threads) thread.join();

    const size_t wantLaunches = static_cast<size_t>(launchesPerPass) * passes * kThreads;
    const std::vector<Record> launched =
        SettledRecords(world.RecordPath(), wantLaunches, 5000, 120000);
    std::fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    close(boxesFile);

    for (int t = 0; t < kThreads; ++t)
        for (const std::string& mismatch : mismatches[t])
            ADD_FAILURE() << "thread " << t << ": " << mismatch;

    const std::vector<std::string> log = LogLines(world.LogPath());
    EXPECT_EQ(log.size(), static_cast<size_t>(boxesPerPass) * passes * kThreads);
    size_t broken = 0;
    for (const std::string& line : log)
        if (line.rfind("{\"caption\":\"KAVRO Link Error\",\"text\":\"(Link ID:  ", 0) != 0 ||
            line.size() < 2 || line.compare(line.size() - 2, 2, "\"}") != 0)
            if (++broken <= 5) ADD_FAILURE() << "torn log line: " << line.substr(0, 200);

    std::map<std::string, int> counts;
    for (const Record& launch : launched) ++counts[StartedWith(launch)];
    EXPECT_EQ(launched.size(), wantLaunches) << "programs started";
    for (const auto& [line, count] : baseline.launches)
        EXPECT_EQ(counts[line], count * passes * kThreads) << "started with: " << line;
}

}  // namespace
}  // namespace kavro::testing
