// The system calls of one hot KAVROPreLinkTestLink of an SE link, on a database of the demo's
// size, counted by strace (bench/count_syscalls.sh runs this program under `strace -f` and
// counts the calls between the two markers below). A count does not depend on the machine's
// load, so it holds as a goal where a timing could not: at most 12.
//
//   kavro_bench_hot_syscalls [CALLS]     CALLS hot calls between the markers (default 100)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavrolink.h"
#include "support/environment.h"

int main(int argc, char** argv) {
    using namespace kavro::bench;
    const int calls = argc > 1 ? std::atoi(argv[1]) : 100;
    CBenchEnvironment environment("hot-syscalls");
    ::setenv("KAVRO_OPENER", "/bin/true", 1);
    WriteLinkDatabase(environment.PrimaryDatabase(), {.nProducts = 0, .nNames = 30, .nLinks = 30});
    {
        std::FILE* file = std::fopen(environment.PrimaryDatabase().c_str(), "ab");
        if (file == nullptr) return 2;
        std::fputs("200=Readme,SE,%helpdir%\\\\docs\\\\readme.txt\r\n", file);
        std::fclose(file);
    }
    std::filesystem::create_directories(environment.HelpDir() + "/docs");
    WriteTextFile(environment.HelpDir() + "/docs/readme.txt", "read me\n");
    ::usleep(50'000);  // past the window in which a just-written file is not kept

    if (KAVROPreLinkTestLink(200, kBenchDevice) != 1) {
        std::fprintf(stderr, "the SE link does not test as good\n");
        return 1;
    }
    // The markers: look-ups of names that exist nowhere, easy to find in strace's output.
    ::access("/kavro-hot-call-begin", F_OK);
    int good = 0;
    for (int i = 0; i < calls; ++i) good += KAVROPreLinkTestLink(200, kBenchDevice);
    ::access("/kavro-hot-call-end", F_OK);
    if (good != calls) {
        std::fprintf(stderr, "a hot call gave another answer\n");
        return 1;
    }
    std::printf("%d hot calls\n", calls);
    return 0;
}
