// CChmArchive over real files: opened from a descriptor, checked by our own reader before
// chmlib sees the file, and listed from our directory.
#include "platform/posix/chm_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "chm_test_support.h"
#include "support/chm_writer.h"

namespace kavro::testing {
namespace {

namespace chm = platform::posix::chm;
using itsf::Archive;
using itsf::CChmWriter;

class CFd {
public:
    explicit CFd(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~CFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

std::map<std::string, std::string> Unpacked(chm::CChmArchive& archive) {
    std::map<std::string, std::string> files;
    const bool walked = archive.ForEachTopicEntry([&](const chm::Entry& entry) {
        std::string bytes;
        EXPECT_TRUE(archive.Extract(entry, [&](const char* data, size_t size) {
            bytes.append(data, size);
            return true;
        })) << entry.strPath;
        EXPECT_TRUE(files.emplace(entry.strPath, bytes).second) << "listed twice: "
                                                                << entry.strPath;
        return true;
    });
    EXPECT_TRUE(walked);
    return files;
}

// chmlib's own enumeration lists 942 of these topics: it starts at the header's first listing
// chunk, which chmcmd names wrongly whenever the directory has an index.
TEST(ChmArchive, EveryTopicOfA1200TopicChmcmdProjectIsListedAndRead) {
    if (::access(KAVRO_CHMCMD, X_OK) != 0) GTEST_SKIP() << "no chmcmd";
    CTempDir dir;
    std::string project = "[OPTIONS]\nCompiled file=big.chm\nDefault topic=t0000.htm\n"
                          "Title=Big\n\n[FILES]\n";
    std::map<std::string, std::string> topics;
    for (int i = 0; i < 1200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%04d.htm", i);
        project += std::string(name) + "\n";
        const std::string text = "<html><body><p>Topic " + std::to_string(i) + "</p></body></html>\n";
        WriteFile(dir / name, text);
        topics["/" + std::string(name)] = text;
    }
    WriteFile(dir / "big.hhp", project);
    const std::string file = CompileHelpFolder("big", dir.Path(), "big.chm");
    ASSERT_FALSE(file.empty()) << "chmcmd could not compile the project";

    chm::CChmArchive archive;
    const CFd fd(file);
    ASSERT_TRUE(archive.Open(fd.Get())) << archive.FailureReason();
    EXPECT_EQ(archive.FailureReason(), "");
    std::map<std::string, std::string> files = Unpacked(archive);
    files.erase("/_#_README_#_");  // chmcmd's own note
    EXPECT_EQ(files.size(), 1200u);
    EXPECT_EQ(files, topics);
    EXPECT_EQ(archive.FindTopicEntry("/T1199.HTM"), "/t1199.htm");
    EXPECT_EQ(archive.FindTopicEntry("/t1200.htm"), std::nullopt);
    const auto topic = archive.DefaultTopic();
    ASSERT_TRUE(topic.has_value());
    EXPECT_EQ(topic->strEntry, "/t0000.htm");
}

// A small archive of the tests' own writer (section 0 only) is read by chmlib through our
// directory.
TEST(ChmArchive, AnUncompressedArchiveIsReadThroughOurDirectory) {
    CTempDir dir;
    CChmWriter writer;
    writer.AddFile("/index.htm", "<p>front</p>").AddFile("/Sub/Page.htm", "page").AddFile(
        "/#SYSTEM", std::string("\3\0\0\0\2\0\12\0index.htm\0", 18));
    WriteFile(dir / "small.chm", writer.Build().bytes);
    chm::CChmArchive archive;
    ASSERT_TRUE(archive.Open(dir / "small.chm")) << archive.FailureReason();
    EXPECT_EQ(Unpacked(archive), (std::map<std::string, std::string>{
                                     {"/index.htm", "<p>front</p>"}, {"/Sub/Page.htm", "page"}}));
    EXPECT_EQ(archive.FindTopicEntry("/sub/page.htm"), "/Sub/Page.htm");
    ASSERT_TRUE(archive.DefaultTopic().has_value());
    EXPECT_EQ(archive.DefaultTopic()->strEntry, "/index.htm");
    EXPECT_EQ(archive.Entries().size(), 3u);
}

// Section 1 of the writer's own (LZX frames of uncompressed blocks) decodes through chmlib,
// across frames, from entries of our directory.
TEST(ChmArchive, ACompressedSectionIsDecodedByChmlib) {
    CTempDir dir;
    std::string packed;
    for (int i = 0; packed.size() < 70000; ++i) packed += "line " + std::to_string(i) + "\n";
    CChmWriter writer;
    writer.AddFile("/index.htm", "front").AddStoredSection(packed);
    writer.AddEntry({"/first.htm", 1, 0, 100, std::nullopt});
    writer.AddEntry({"/across.htm", 1, 32000, 2000, std::nullopt});  // frames 0 and 1
    writer.AddEntry({"/last.htm", 1, 65536, packed.size() - 65536, std::nullopt});
    WriteFile(dir / "packed.chm", writer.Build().bytes);
    chm::CChmArchive archive;
    ASSERT_TRUE(archive.Open(dir / "packed.chm")) << archive.FailureReason();
    EXPECT_EQ(Unpacked(archive),
              (std::map<std::string, std::string>{{"/across.htm", packed.substr(32000, 2000)},
                                                  {"/first.htm", packed.substr(0, 100)},
                                                  {"/index.htm", "front"},
                                                  {"/last.htm", packed.substr(65536)}}));
}

// Each of these stops or hangs a process that hands it to chmlib: version 1 control data
// crashes the first compressed read (SIGSEGV), a cache size of 0 divides by zero (SIGFPE), an
// index chunk that points to itself makes chm_open loop for ever. They are refused, with
// their reason, before chmlib sees them.
TEST(ChmArchive, CorruptFilesAreRefusedBeforeChmlibSeesThem) {
    CTempDir dir;
    const std::string guide = CompileHelpProject("guide", dir / "proj", "guide.chm");
    ASSERT_FALSE(guide.empty());
    const std::string bytes = ReadFile(guide);
    // The control data's fields, found through the compiled file's own directory.
    size_t control = 0;
    {
        chm::CChmArchive archive;
        ASSERT_TRUE(archive.Open(guide)) << archive.FailureReason();
        chm::CMemorySource source(bytes);
        const chm::ReadResult read = chm::ReadDirectory(source);
        for (const chm::DirectoryEntry& entry : read.directory.entries)
            if (entry.strName == itsf::kControlData)
                control = static_cast<size_t>(read.directory.nContentOffset + entry.nStart);
        ASSERT_NE(control, 0u);
    }
    auto patched = [&](size_t at, uint32_t value) {
        std::string copy = bytes;
        for (size_t i = 0; i < 4; ++i) copy[at + i] = static_cast<char>(value >> (8 * i));
        return copy;
    };
    Archive looping = [] {
        CChmWriter writer;
        writer.EntriesPerChunk(2);
        for (const char* name : {"/a.htm", "/b.htm", "/c.htm", "/d.htm", "/e.htm"})
            writer.AddFile(name, "x");
        return writer.Build();
    }();
    looping.Set("index.1.child", 3);
    struct Row {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    const Row rows[] = {
        {"control data of version 1", patched(control + 8, 1),
         "corrupt compiled help file: its LZX control data is of version 1; only version 2 is "
         "read"},
        {"a cache size of 0", patched(control + 20, 0),
         "corrupt compiled help file: its LZX cache size is 0 (1 to 65535 are read)"},
        {"an index chunk that points to itself", looping.bytes,
         "corrupt compiled help file: index chunk 3 points to itself"},
        {"a file cut short", bytes.substr(0, bytes.size() / 2),
         "corrupt compiled help file: the file is cut short: it has " +
             std::to_string(bytes.size() / 2) + " of the " + std::to_string(bytes.size()) +
             " bytes its header gives"},
        {"not compiled help", "<html>not compiled help</html>",
         "not a compiled help file: it does not start with \"ITSF\""},
    };
    for (const Row& row : rows) {
        const std::string path = dir / "crafted.chm";
        WriteFile(path, row.bytes);
        chm::CChmArchive byPath;
        EXPECT_FALSE(byPath.Open(path)) << row.what;
        EXPECT_EQ(byPath.FailureReason(), row.reason) << row.what;
        chm::CChmArchive byFd;
        const CFd fd(path);
        EXPECT_FALSE(byFd.Open(fd.Get())) << row.what;
        EXPECT_EQ(byFd.FailureReason(), row.reason) << row.what;
        EXPECT_FALSE(byFd.ForEachTopicEntry([](const chm::Entry&) { return true; }));
    }
}

// The descriptor's file is read, whatever its path names by then.
TEST(ChmArchive, TheDescriptorsFileIsReadNotThePaths) {
    CTempDir dir;
    const std::string path = dir / "help.chm";
    WriteFile(path, CChmWriter().AddFile("/old.htm", "old").Build().bytes);
    const CFd fd(path);
    ASSERT_GE(fd.Get(), 0);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    WriteFile(path, CChmWriter().AddFile("/new.htm", "new").Build().bytes);
    chm::CChmArchive archive;
    ASSERT_TRUE(archive.Open(fd.Get())) << archive.FailureReason();
    EXPECT_EQ(Unpacked(archive), (std::map<std::string, std::string>{{"/old.htm", "old"}}));
}

// chm_open would wait for ever for a writer to open a FIFO.
TEST(ChmArchive, AFifoIsRefusedAtOnce) {
    CTempDir dir;
    const std::string path = dir / "fifo.chm";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    chm::CChmArchive archive;
    EXPECT_FALSE(archive.Open(path));
    EXPECT_EQ(archive.FailureReason(), "the compiled help file is not a regular file");
    EXPECT_EQ(archive.Failure(), chm::FormatError::kUnreadable);
    chm::CChmArchive missing;
    EXPECT_FALSE(missing.Open(dir / "missing.chm"));
    EXPECT_EQ(missing.FailureReason(),
              "the compiled help file cannot be opened: No such file or directory");
}

}  // namespace
}  // namespace kavro::testing
