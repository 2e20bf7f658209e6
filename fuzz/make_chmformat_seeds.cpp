// Writes the seeds of fuzz_chmformat into a folder (fuzz/corpus/chmformat/), made by the
// tests' archive writer (tests/support/chm_writer.h):
//   plain        section 0 only, listing chunks of 256 bytes, three entries each, an index
//   compressed   the same with a section 1 of two entries, as LZX that chmlib decodes (one
//                32 KiB frame of an uncompressed block)
//   single       one listing chunk, no index, a default topic
// The committed corpus also holds chmcmd-guide, the tests' guide project as chmcmd compiles it
// (real LZX data). Run: build/fuzz/fuzz/make_chmformat_seeds fuzz/corpus/chmformat
#include <cstdio>
#include <fstream>
#include <string>

#include "support/chm_writer.h"

namespace itsf = kavro::testing::itsf;

namespace {

void Write(const std::string& folder, const char* name, const std::string& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::string kSystem("\3\0\0\0\2\0\12\0index.htm\0", 18);

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_chmformat_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];

    itsf::CChmWriter plain;
    plain.ChunkSize(256).EntriesPerChunk(3);
    plain.AddFile("/#SYSTEM", kSystem).AddFile("/index.htm", "<p>front</p>");
    plain.AddFile("/sub/", "").AddFile("/sub/a.htm", "a").AddFile("/sub/b.htm", "bb");
    plain.AddFile("/c.htm", "ccc").AddFile("/D.htm", "dddd");
    Write(folder, "plain", plain.Build().bytes);

    const std::string text = "<html><body>packed topic one</body></html>"
                             "<html><body>packed topic two</body></html>";
    itsf::CChmWriter compressed = plain;
    compressed.AddStoredSection(text);
    compressed.AddEntry({"/one.htm", 1, 0, 42, std::nullopt});
    compressed.AddEntry({"/two.htm", 1, 42, 42, std::nullopt});
    Write(folder, "compressed", compressed.Build().bytes);

    itsf::CChmWriter single;
    single.ChunkSize(512);
    single.AddFile("/#SYSTEM", kSystem).AddFile("/index.htm", "<p>only</p>");
    Write(folder, "single", single.Build().bytes);
    return 0;
}
