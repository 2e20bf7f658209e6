// A compiled help file as a whole, over arbitrary bytes: our container reader (chm_format.h)
// first, and, for a file it accepts, chmlib on the same bytes through CChmArchive (open, the
// default topic, a context number, and the first bytes of every topic). Checks:
//   - a refused file has a reason, and no directory;
//   - an accepted directory names each entry once, every entry in section 0 or 1 and inside
//     its section, and CChmArchive accepts the same bytes and lists its topics from it;
//   - nothing that chmlib does with an accepted file stops the process (the sanitizers and
//     libFuzzer's own watch catch a crash, a hang or a leak).
// The seeds (corpus/chmformat/) come from the tests' archive writer and chmcmd.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/posix/chm_archive.h"
#include "platform/posix/chm_format.h"

namespace chm = kavro::platform::posix::chm;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// One memory file for the whole run, rewritten for each input.
int MemoryFile() {
    static const int fd = ::memfd_create("fuzz_chmformat", MFD_CLOEXEC);
    Check(fd >= 0);
    return fd;
}

bool Store(const uint8_t* data, size_t size) {
    const int fd = MemoryFile();
    if (::ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    chm::CMemorySource source(bytes);
    chm::ReadLimits limits;
    limits.nMaxEntries = 20000;
    const chm::ReadResult result = chm::ReadDirectory(source, limits);
    if (result.error != chm::FormatError::kNone) {
        Check(!result.strReason.empty());
        Check(result.directory.entries.empty());
        return 0;
    }
    const chm::Directory& directory = result.directory;
    std::set<std::string_view> names;
    size_t topics = 0;
    for (const chm::DirectoryEntry& entry : directory.entries) {
        Check(names.insert(entry.strName).second);
        Check(entry.nSection <= 1);
        const uint64_t room = entry.nSection == 0 ? directory.nSection0Length
                                                  : directory.compression.nUncompressedLength;
        Check(entry.nSection == 0 || directory.bCompressed);
        Check(entry.nStart <= room && entry.nLength <= room - entry.nStart);
        if (entry.strName.size() > 1 && entry.strName[0] == '/' && entry.strName[1] != '#' &&
            entry.strName[1] != '$' && entry.strName.back() != '/')
            ++topics;
    }

    if (!Store(data, size)) return 0;
    chm::CChmArchive archive;
    if (!archive.Open(MemoryFile())) {
        // chmlib may refuse what we accept; it must not be our reader that changed its mind.
        Check(archive.Failure() == chm::FormatError::kCorrupt);
        Check(archive.FailureReason() == "corrupt compiled help file: chmlib cannot open it");
        return 0;
    }
    Check(archive.Entries().size() == directory.entries.size());
    (void)archive.DefaultTopic();
    (void)archive.ContextTopic(57);
    size_t visited = 0;
    Check(archive.ForEachTopicEntry([&](const chm::Entry& entry) {
        ++visited;
        // The first 64 KiB of each topic is enough to reach every decoder path.
        uint64_t got = 0;
        (void)archive.Extract(entry, [&](const char*, size_t piece) {
            got += piece;
            return got < 65536;
        });
        Check(got <= entry.nLength);
        return visited < 2000;
    }) || visited == 2000);
    Check(visited == std::min<size_t>(topics, 2000));
    return 0;
}
