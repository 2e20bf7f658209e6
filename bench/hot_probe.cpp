// A fixed number of hot calls of one export, for counting instructions with
// `valgrind --tool=callgrind` (a count, not a time, so the same on any load): the calls of
// kavro_bench_hot_call on the demo-sized database, without the benchmark's own timing.
//
//   kavro_bench_hot_probe OP [CALLS]   OP: 0 KAVROPreLinkTestLink of an SE link,
//                                      1 KAVROGetLinkHelpType, 2 KAVROLookupLinkIDByName,
//                                      3 KAVROLink of a WH link with no viewer set;
//                                      CALLS hot calls after the first (default 3000)
//
// Instructions of one call: the export's inclusive count / its number of calls
// (`callgrind_annotate --inclusive=yes`).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavrolink.h"
#include "support/device_object.h"
#include "support/environment.h"
#include "support/fixtures.h"

namespace {

using Device = kavro::testing::CDeviceObject<char16_t>;
char16_t* NewBstr(const std::u16string& id) { return SysAllocString(id.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    using namespace kavro::bench;
    if (argc < 2) {
        std::fprintf(stderr, "usage: kavro_bench_hot_probe OP [CALLS]\n");
        return 2;
    }
    const int operation = std::atoi(argv[1]);
    const int calls = argc > 2 ? std::atoi(argv[2]) : 3000;
    CBenchEnvironment environment("hot-probe");
    ::setenv("KAVRO_OPENER", "/bin/true", 1);
    const std::string database = environment.PrimaryDatabase();
    WriteLinkDatabase(database, {.nProducts = 0, .nNames = 30, .nLinks = 30});
    {
        std::FILE* file = std::fopen(database.c_str(), "ab");
        if (file == nullptr) return 2;
        std::fputs("200=Readme,SE,%helpdir%\\\\docs\\\\readme.txt\r\n100=Reference,WH,RF,0\r\n",
                   file);
        std::fclose(file);
    }
    WriteTextFile(environment.HelpDir() + "/RF.hlp", "not a real WinHelp file\n");
    std::filesystem::create_directories(environment.HelpDir() + "/docs");
    WriteTextFile(environment.HelpDir() + "/docs/readme.txt", "read me\n");
    ::usleep(50'000);  // past the window in which a just-written file is not kept

    Device device(u"#Tarnwick#M100", &NewBstr);
    const std::string last = LinkName(kFirstLinkId + 29);
    auto call = [&] {
        switch (operation) {
            case 0: return KAVROPreLinkTestLink(200, "#Tarnwick#M100");
            case 1: return KAVROGetLinkHelpType(100, device.Object());
            case 2: return KAVROLookupLinkIDByName(last.c_str(), device.Object());
            default: return KAVROLink(100, "#Tarnwick#M100", nullptr);
        }
    };
    const int first = call();  // the cold call: reads and keeps the files
    for (int i = 0; i < calls; ++i) {
        if (call() != first) {
            std::fprintf(stderr, "a hot call gave another answer\n");
            return 1;
        }
    }
    std::printf("%d hot calls of operation %d, each answering %d\n", calls, operation, first);
    return 0;
}
