// `kavro check` on databases of 2,000 and 20,000 links (each with a name in [LinkNames]), run as
// the program a user runs, side by side in the same iterations. Every link is a web link, which
// passes its test without touching anything but the databases, so the run must list no broken
// link and exit with 0.
//
// Counters: ms_2k, ms_20k, and per_link_x = (time per link at 20,000) / (time per link at
// 2,000). Linear gives about 1 (less, since the start-up is shared out over more links); a check
// that rereads the databases for every link gives about 10.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/environment.h"
#include "support/side_by_side.h"

extern char** environ;

namespace kavro::bench {
namespace {

CBenchEnvironment* g_pEnvironment = nullptr;

struct Suite {
    int nLinks = 0;
    std::string strDevice;
};

Suite MakeSuite(int links) {
    Suite suite{links, "#Check" + std::to_string(links) + "#M100"};
    const std::string help =
        g_pEnvironment->AddDevice(suite.strDevice, "check" + std::to_string(links));
    WriteLinkDatabase(help + "/zvqkav10.kdb", {.nProducts = 1, .nNames = links, .nLinks = links});
    // The product database its [Products] record names (extension "p1"): check counts a
    // missing one as broken.
    WriteLinkDatabase(help + "/zvokav08.p1", {});
    return suite;
}

// Runs the tool with an argument vector, its output thrown away; returns its exit status, or
// -1 when it could not be started or did not exit normally.
int RunCheck(const Suite& suite) {
    std::vector<std::string> args{KAVRO_TOOL_PATH, "--registry", g_pEnvironment->RegistryFile(),
                                  "--devices",     g_pEnvironment->DeviceFile(),
                                  "check",         "--device",  suite.strDevice};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Check(benchmark::State& state) {
    static const Suite small = MakeSuite(2000);
    static const Suite large = MakeSuite(20000);
    for (const Suite* suite : {&small, &large}) {
        if (const int status = RunCheck(*suite); status != 0)
            return Fail(state, "kavro check on " + std::to_string(suite->nLinks) +
                                   " links exited with " + std::to_string(status));
    }

    CSideBySide timer(2);
    int status = 0;
    for (auto _ : state) {
        state.SetIterationTime(timer.RunRound([&] { status |= RunCheck(small); },
                                              [&] { status |= RunCheck(large); }));
    }
    if (status != 0) return Fail(state, "kavro check failed during the run");
    const double rounds = static_cast<double>(state.iterations());
    const double perSmall = timer.Total(0) / (rounds * small.nLinks);
    const double perLarge = timer.Total(1) / (rounds * large.nLinks);
    state.counters["ms_2k"] = timer.Total(0) * 1e3 / rounds;
    state.counters["ms_20k"] = timer.Total(1) * 1e3 / rounds;
    state.counters["per_link_x"] = perSmall > 0 ? perLarge / perSmall : 0.0;
}

BENCHMARK(BM_Check)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavro::bench

int main(int argc, char** argv) {
    kavro::bench::CBenchEnvironment environment("check");
    kavro::bench::g_pEnvironment = &environment;
    return kavro::bench::RunBenchmarks(argc, argv);
}
