// The help reader's cache on its own (chm_cache.h), in this process: the limits and their
// sums, the fallback on a full disk, the sweep of abandoned temporary trees, of copies whose
// file is gone and of copies beyond the budget.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "chm_test_support.h"
#include "platform/posix/chm_archive.h"
#include "platform/posix/chm_cache.h"
#include "platform/posix/chm_key.h"
#include "platform/posix/syscall_table.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
namespace chm = platform::posix::chm;

// Checks when compiled help may be unpacked, where the copy lands and which copies a sweep
// removes. MeasureEntries is tested alone on made-up entries; the other tests unpack real compiled
// projects through the fixture's Unpack, with the cache and temporary folders redirected into a
// folder of their own. They then change what a sweep looks at, namely a lock on a folder, the
// presence of the source file, the times of the ".source" sidecar or the budget, and look at what
// is left on disk.
TEST(ChmLimits, FoldersCountAndNoTotalWraps) {
    using Fit = chm::Fit;
    const auto entry = [](std::string path, uint64_t length) {
        chm::Entry e;
        e.strPath = std::move(path);
        e.nLength = length;
        return e;
    };
    // 1000 bytes and 5 entries. A folder counts once however many files share it: /x/y/z/a.htm and
    // /x/b.htm make 2 files plus /x, /x/y and /x/y/z, so 5. In the row with a huge length first, a
    // plain 64-bit sum would wrap to 4 and seem to fit.
    const chm::Limits limits{1000, 5};
    const struct {
        std::vector<chm::Entry> entries;
        Fit fit;
        const char* why;
    } rows[] = {
        {{entry("/a.htm", 10), entry("/b.htm", 990)}, Fit::kFits, "exactly the bytes"},
        {{entry("/a.htm", 10), entry("/b.htm", 991)}, Fit::kTooManyBytes, "one byte more"},
        {{entry("/a.htm", 10), entry("/b.htm", UINT64_MAX)}, Fit::kTooManyBytes,
         "2^64-1 after a small one would wrap to 9"},
        {{entry("/a.htm", UINT64_MAX - 5), entry("/b.htm", 10)}, Fit::kTooManyBytes,
         "a huge one first"},
        {{entry("/x/y/z/a.htm", 1), entry("/x/b.htm", 1)}, Fit::kFits,
         "2 files and 3 folders: 5 entries"},
        {{entry("/x/y/z/w/a.htm", 1), entry("/x/b.htm", 1)}, Fit::kTooManyEntries,
         "2 files and 4 folders"},
        {{entry("/1/a.htm", 1), entry("/2/a.htm", 1), entry("/3/a.htm", 1)},
         Fit::kTooManyEntries, "3 files in 3 folders"},
        {{entry("/a", 1), entry("/b", 1), entry("/c", 1), entry("/d", 1), entry("/e", 1)},
         Fit::kFits, "5 files"},
    };
    for (const auto& row : rows) EXPECT_EQ(chm::MeasureEntries(row.entries, limits), row.fit) << row.why;
}

class ChmCache : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir / "tmp");
        m_strGuide = CompileHelpProject("guide", m_dir / "proj", "guide.chm");
        ASSERT_FALSE(m_strGuide.empty());
    }
    // The syscall table outlives a test, so a replaced write would also reach the tests that
    // follow. TearDown runs after a failed assertion too.
    void TearDown() override { platform::posix::syscalls::Restore(); }

    // Unpacks the file at `path` as the reader does.
    chm::UnpackedCopy Unpack(const std::string& path, uint64_t budget = chm::kDefaultBudget) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return {};
        struct stat info {};
        ::fstat(fd, &info);
        // The copy is named from the path and the fstat of the open descriptor, so the name
        // describes the file being read. An archive that does not open leaves copy at its
        // defaults.
        chm::CChmArchive archive;
        chm::UnpackedCopy copy;
        if (archive.Open(fd))
            copy = chm::UnpackOnce(archive, fd, path, chm::CopyName(path, info), chm::Limits(),
                                   budget);
        ::close(fd);
        return copy;
    }

    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        // With an error_code a missing folder gives an empty list instead of an exception. Dot
        // names are listed too, so a leftover temporary tree would show; sorting is needed because
        // directory order is unspecified.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay the first member: the initializers of m_strRoot, m_cache and m_tmp use it, and it
    // is destroyed after them.
    CTempDir m_dir;
    std::string m_strGuide;
    std::string m_strRoot = m_dir / "cache/kavro/chm";
    CScopedEnv m_cache{"XDG_CACHE_HOME", m_dir / "cache"};
    CScopedEnv m_tmp{"TMPDIR", m_dir / "tmp"};
};

// A full disk under the home cache: the first write there fails with ENOSPC.
ssize_t FullUnderPrimary(int fd, const void* data, size_t size) {
    char link[4096];
    // A write gets only a descriptor, so the path comes from its /proc link. readlink adds no NUL,
    // which is why the string is built with the length n.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<size_t>(n)).find("/cache/kavro/chm/") !=
                     std::string::npos) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}

TEST_F(ChmCache, AFullDiskFallsBackToThePrivateFolder) {
    platform::posix::syscalls::Table().write = &FullUnderPrimary;
    const chm::UnpackedCopy copy = Unpack(m_strGuide);
    ASSERT_EQ(copy.error, chm::CacheError::kNone);
    const std::string fallback = m_dir / ("tmp/kavro-chm-" + std::to_string(::geteuid()));
    // rfind from position 0 can match only at the start, so this asks whether the folder lies
    // under the fallback, whose name carries the effective user id.
    EXPECT_EQ(copy.strFolder.rfind(fallback + "/", 0), 0u) << copy.strFolder;
    EXPECT_EQ(ReadFile(copy.strFolder + "/calib.htm"), ReadFile(m_dir / "proj/calib.htm"));
    EXPECT_EQ(Names(m_strRoot), std::vector<std::string>()) << "no tree is left in the full one";
}

TEST_F(ChmCache, AbandonedTemporaryTreesAreSweptAndLiveOnesKept) {
    ASSERT_EQ(Unpack(m_strGuide).error, chm::CacheError::kNone);
    // Two temporary trees: one whose writer is alive (it holds the lock), one whose writer died.
    const std::string live = m_strRoot + "/.0000000000000000-0000000000000000.tmp-live";
    const std::string dead = m_strRoot + "/.0000000000000000-0000000000000000.tmp-dead";
    WriteFile(live + "/a.htm", "half");
    WriteFile(dead + "/sub/a.htm", "half");
    // A flock belongs to the open file description, not to the process. A sweep in this same
    // process that opens the folder itself therefore meets the lock as it would another program's,
    // until this descriptor is closed.
    const int lock = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // The same project at another path gets a copy of its own, so this call really unpacks, and it
    // sweeps the root as well.
    const std::string other = CompileHelpProject("guide", m_dir / "other", "guide.chm");
    ASSERT_EQ(Unpack(other).error, chm::CacheError::kNone);
    EXPECT_TRUE(fs::exists(live + "/a.htm")) << "its writer still holds it";
    EXPECT_FALSE(fs::exists(dead)) << "its writer has ended";
    ::close(lock);
    chm::SweepCaches();
    EXPECT_FALSE(fs::exists(live)) << "the writer ended: the next sweep takes it";
}

TEST_F(ChmCache, CopiesOfFilesThatAreGoneAreRemoved) {
    const std::string other = CompileHelpProject("guide", m_dir / "other", "guide.chm");
    const chm::UnpackedCopy first = Unpack(other);
    ASSERT_EQ(first.error, chm::CacheError::kNone);
    fs::remove(other);
    ASSERT_EQ(Unpack(m_strGuide).error, chm::CacheError::kNone);
    EXPECT_FALSE(fs::exists(first.strFolder));
    const std::vector<std::string> names = Names(m_strRoot);
    ASSERT_EQ(names.size(), 2u) << "the copy and its sidecar";
    // The sidecar is the copy's name with ".source" added, so it sorts second; it holds the path
    // of the file the copy came from.
    EXPECT_EQ(ReadFile(m_strRoot + "/" + names[1]), m_strGuide);
}

TEST_F(ChmCache, TheLeastRecentlyUsedCopiesGoBeyondTheBudget) {
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(CompileHelpProject("guide", m_dir / ("p" + std::to_string(i)), "guide.chm"));
    std::vector<std::string> copies;
    for (const std::string& file : files) copies.push_back(Unpack(file).strFolder);
    uint64_t one = 0;
    for (const std::string& name : FilesUnder(copies[0]))
        one += fs::file_size(copies[0] + "/" + name);
    // Last used long ago: the second, then the third; the first is used again now. The fourth
    // then leaves room for two.
    const struct timespec older[2] = {{1000, 0}, {1000, 0}};
    const struct timespec old[2] = {{2000, 0}, {2000, 0}};
    // Only the sidecar's times are set back, 1000 and 2000 seconds after the epoch, since they and
    // not the copy's folder record the last use.
    ASSERT_EQ(::utimensat(AT_FDCWD, (copies[1] + ".source").c_str(), older, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, (copies[2] + ".source").c_str(), old, 0), 0);
    ASSERT_EQ(Unpack(files[0]).strFolder, copies[0]);
    const std::string fourth = CompileHelpProject("guide", m_dir / "p3", "guide.chm");
    // Four copies of about equal size stand against a budget of two. Removing copies[1] leaves
    // three, removing copies[2] leaves two, which fits, so copies[0] and the new one remain.
    const chm::UnpackedCopy last = Unpack(fourth, one * 2);
    ASSERT_EQ(last.error, chm::CacheError::kNone);
    EXPECT_TRUE(fs::exists(last.strFolder));
    EXPECT_FALSE(fs::exists(copies[1])) << "the least recently used";
    EXPECT_FALSE(fs::exists(copies[2])) << "the next least recently used goes to fit";
    EXPECT_TRUE(fs::exists(copies[0])) << "the one used again stays";
}

TEST_F(ChmCache, ACopyWhoseWriterIsAliveIsNeverSwept) {
    const std::string other = CompileHelpProject("guide", m_dir / "other", "guide.chm");
    const chm::UnpackedCopy half = Unpack(other);
    ASSERT_EQ(half.error, chm::CacheError::kNone);
    // Its writer is alive (it holds the copy's lock) and the copy is not whole yet; a budget of
    // one byte would sweep it, and its file is gone.
    const int lock = ::open(half.strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // The finished copy plays a half-written one: the lock alone marks its writer as alive. It has
    // to outweigh both reasons for removal, the missing file and the budget of one byte.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    fs::remove(other);
    ASSERT_EQ(Unpack(m_strGuide, 1).error, chm::CacheError::kNone);
    EXPECT_TRUE(fs::exists(half.strFolder + "/calib.htm")) << "swept under its live writer";
    chm::SweepCaches();
    EXPECT_TRUE(fs::exists(half.strFolder + "/calib.htm"));
    // Its writer ends: the next sweep takes it (its file is gone).
    ::close(lock);
    chm::SweepCaches();
    EXPECT_FALSE(fs::exists(half.strFolder));
}

TEST_F(ChmCache, ACopyIsWholeOnceMarked) {
    const chm::UnpackedCopy copy = Unpack(m_strGuide);
    ASSERT_EQ(copy.error, chm::CacheError::kNone);
    // Unpacking does not mark the copy; that is a separate step for the caller, so an unpacked
    // folder without the mark counts as incomplete.
    EXPECT_FALSE(chm::IsWholeCopy(copy.strFolder)) << "not marked yet";
    ASSERT_TRUE(chm::MarkWholeCopy(copy.strFolder));
    EXPECT_TRUE(chm::IsWholeCopy(copy.strFolder));
    EXPECT_TRUE(fs::is_regular_file(copy.strFolder + "/" + std::string(chm::kWholeMark)));
    EXPECT_FALSE(chm::IsWholeCopy(m_strRoot + "/0000000000000000-0000000000000000"))
        << "no copy at all";
}

}  // namespace
}  // namespace kavro::testing
