// Damaged and crafted compiled help files, and help readers that misbehave, met by a host: this
// test program, which links libkavrolink.so and makes HH links through its exports. Whatever
// the file or the reader does, the link fails (0, and "HH link failure" in the message log,
// since these tests report), within the reader's time bound; afterwards no reader process of
// the test's is left running or unreaped, and no half-written copy stays in the cache.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "link_fixture.h"
#include "platform/posix/chm_test_support.h"
#include "support/chm_writer.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
namespace itsf = kavro::testing::itsf;

uint32_t Dword(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void PutDword(std::string& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

class ChmHostile : public LinkWorld {
protected:
    void SetUp() override {
        LinkWorld::SetUp();
        const std::string compiled = CompileHelpProject("guide", m_dir / "project", "guide.chm");
        ASSERT_FALSE(compiled.empty()) << "chmcmd could not compile the guide";
        m_strBytes = ReadFile(compiled);
        const std::string database = m_strHelp + "/zvqkav10.kdb";
        std::string text = ReadFile(database);
        const std::string links = "[Links]\r\n";
        text.insert(text.find(links) + links.size(), "57=Calibration,HH,guide,0\r\n");
        WriteFile(database, text);
        // The test's own copies of the readers, so that their processes are told from those of
        // tests that run beside it.
        fs::create_directories(m_dir / "libexec");
        fs::copy_file(KAVRO_CHM_READER, m_strReader);
        fs::copy_file(KAVRO_FAKE_CHM_READER, m_strFake);
    }

    void TearDown() override {
        EXPECT_TRUE(WaitForCopyWriters(CacheFolders(m_dir / "cache", m_dir / "tmp")));
        EXPECT_TRUE(WaitUntilNoneLeft()) << "a reader outlived the test";
        LinkWorld::TearDown();
    }

    // Waits (a minute at most) until no reader process of the test's is left.
    bool WaitUntilNoneLeft() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!OursLeft().empty()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void UseReader(const std::string& program) {
        m_helper.emplace("KAVRO_CHM_HELPER", program);
    }

    // The reader processes of this test still there: running, or dead and not reaped.
    std::vector<std::string> OursLeft() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code error;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
            if (!error && (exe == m_strReader || exe == m_strFake)) left.push_back(pid);
            if (pid == std::to_string(::getpid())) continue;
            // A child of ours (a zombie has no exe to read).
            const std::string stat = ReadFile(entry.path() / "stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            const std::string rest = stat.substr(close + 2);
            const size_t space = rest.find(' ');
            const std::string parent = rest.substr(space + 1, rest.find(' ', space + 1) - space - 1);
            if (parent == std::to_string(::getpid())) left.push_back(pid + " (child)");
        }
        return left;
    }

    std::vector<std::string> TemporaryTrees() const {
        std::vector<std::string> trees;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_dir / "cache/kavro/chm", error))
            if (entry.path().filename().string().front() == '.')
                trees.push_back(entry.path().filename().string());
        return trees;
    }

    // Link 57 fails as a control that cannot show the file makes it fail, in time.
    void ExpectFailure(const std::string& what) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KAVROLink(57, "#Tarnwick#M100", nullptr), 0) << what;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(30)) << what;
        EXPECT_EQ(Log(), LogLine("(Link ID:  57)\n\n(Context ID: #Tarnwick#M100)\n\n"
                                 "HH link failure (" + m_strHelp + "\\guide.chm)"))
            << what;
        EXPECT_TRUE(Records().empty()) << what << ": the opener got something";
        EXPECT_EQ(OursLeft(), std::vector<std::string>()) << what;
        EXPECT_TRUE(NoChildLeft()) << what;
        EXPECT_EQ(TemporaryTrees(), std::vector<std::string>()) << what;
    }

    std::string m_strBytes;
    std::string m_strReader = m_dir / "libexec/kavro-chm";
    std::string m_strFake = m_dir / "libexec/fake-chm-reader";
    std::string m_strPids = m_dir / "pids.txt";
    CScopedEnv m_cache{"XDG_CACHE_HOME", m_dir / "cache"};
    CScopedEnv m_tmp{"TMPDIR", m_dir / "tmp"};
    CScopedEnv m_htmlHelpViewer{"KAVRO_HTMLHELP_VIEWER", std::nullopt};
    CScopedEnv m_pidsEnv{"KAVRO_TEST_PIDS", m_strPids};
    std::optional<CScopedEnv> m_helper{std::in_place, "KAVRO_CHM_HELPER", m_strReader};
};

// ---- Topic first --------------------------------------------------------------------------

// A help file whose topic 58 has a stylesheet (with an image of its own), an image and a script,
// beside topics and an image it does not reference; the reader that finishes the copy after the
// call waits for $KAVRO_TEST_CHM_HOLD to exist (while it is set), so what the call left can be
// looked at before the rest is written.
class ChmTopicFirst : public ChmHostile {
protected:
    void SetUp() override {
        ChmHostile::SetUp();
        const std::string compiled = CompileHelpProject("styled", m_dir / "styled", "styled.chm");
        ASSERT_FALSE(compiled.empty()) << "chmcmd could not compile the styled project";
        fs::copy_file(compiled, m_strHelp + "/styled.chm");
        const std::string database = m_strHelp + "/zvqkav10.kdb";
        std::string text = ReadFile(database);
        const std::string links = "[Links]\r\n";
        text.insert(text.find(links) + links.size(),
                    "58=Styled,HH,styled,0\r\n59=Other,HH,styled,0\r\n");
        WriteFile(database, text);
    }

    // The copy the opener's last URL shows.
    std::string ShownCopy() const {
        const auto records = Records();
        if (records.empty() || records.back().args.size() != 2) return "";
        const std::string page = UrlPath(records.back().args[1]);
        const size_t cut = page.rfind("/$kavro/");
        return cut == std::string::npos ? "" : page.substr(0, cut);
    }

    std::string Source(const std::string& name) const {
        return ReadFile(std::string(KAVRO_CHM_FIXTURES) + "/styled/" + name);
    }

    // Lets the held writer go on.
    void Release() { WriteFile(m_strHold, "go"); }

    std::string m_strHold = m_dir / "hold";
    CScopedEnv m_holdEnv{"KAVRO_TEST_CHM_HOLD", m_strHold};
};

TEST_F(ChmTopicFirst, TheCallReturnsWithTheTopicAndWhatItReferencesAndTheRestFollows) {
    ASSERT_EQ(KAVROLink(58, "#Tarnwick#M100", nullptr), 1);
    const std::string copy = ShownCopy();
    ASSERT_FALSE(copy.empty());
    // The call has returned: the topic and what it needs are there, each file whole.
    for (const char* name : {"topic.htm", "style.css", "bg.png", "img/logo.png", "script.js"})
        EXPECT_EQ(ReadFile(copy + "/" + name), Source(name)) << name;
    EXPECT_TRUE(fs::is_regular_file(copy + "/$kavro/viewer.htm"));
    // The rest is not: its writer waits.
    for (const char* name : {"other.htm", "later.htm", "unused.png", "$kavro/search-index.js"})
        EXPECT_FALSE(fs::exists(copy + "/" + name)) << name << " was written before the answer";
    EXPECT_FALSE(IsWholeMarked(copy));
    EXPECT_TRUE(NoChildLeft()) << "the host has no child of the reader's left";

    Release();
    ASSERT_TRUE(WaitForCopyWriters(CacheFolders(m_dir / "cache", m_dir / "tmp")));
    EXPECT_TRUE(IsWholeMarked(copy));
    for (const char* name : {"other.htm", "later.htm", "unused.png"})
        EXPECT_EQ(ReadFile(copy + "/" + name), Source(name)) << name;
    EXPECT_TRUE(fs::is_regular_file(copy + "/$kavro/search-index.js"));
    EXPECT_TRUE(WaitUntilNoneLeft()) << "the reader that finished the copy is gone";
    EXPECT_TRUE(NoChildLeft());
    // No file was left under a temporary name.
    for (const std::string& name : FilesUnder(copy))
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    // A later call finds the copy whole and leaves nothing to do: no reader stays.
    fs::remove(m_strHold);
    ASSERT_EQ(KAVROLink(59, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(ShownCopy(), copy);
    EXPECT_TRUE(WaitUntilNoneLeft());
}

TEST_F(ChmTopicFirst, ATopicTheLiveWriterHasNotWrittenIsWrittenBesideIt) {
    ASSERT_EQ(KAVROLink(58, "#Tarnwick#M100", nullptr), 1);
    const std::string copy = ShownCopy();
    ASSERT_FALSE(fs::exists(copy + "/other.htm"));
    // The first writer still waits; the other topic is asked for and shown all the same.
    ASSERT_EQ(KAVROLink(59, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(ShownCopy(), copy);
    EXPECT_EQ(ReadFile(copy + "/other.htm"), Source("other.htm"));
    EXPECT_EQ(ReadFile(copy + "/unused.png"), Source("unused.png")) << "its image";
    EXPECT_FALSE(fs::exists(copy + "/later.htm")) << "the rest is the first writer's";
    EXPECT_FALSE(IsWholeMarked(copy));
    Release();
    ASSERT_TRUE(WaitForCopyWriters(CacheFolders(m_dir / "cache", m_dir / "tmp")));
    EXPECT_TRUE(IsWholeMarked(copy));
    EXPECT_EQ(ReadFile(copy + "/later.htm"), Source("later.htm"));
}

TEST_F(ChmTopicFirst, AKilledWritersHalfDoneCopyIsFinishedByTheNextCall) {
    ASSERT_EQ(KAVROLink(58, "#Tarnwick#M100", nullptr), 1);
    const std::string copy = ShownCopy();
    const std::vector<std::string> left = OursLeft();
    ASSERT_EQ(left.size(), 1u) << "the held writer";
    ASSERT_EQ(::kill(std::stoi(left[0]), SIGKILL), 0);
    ASSERT_TRUE(WaitUntilNoneLeft());
    EXPECT_FALSE(IsWholeMarked(copy));
    EXPECT_FALSE(fs::exists(copy + "/later.htm"));
    // The next call takes the copy over and finishes it.
    Release();
    ASSERT_EQ(KAVROLink(58, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(ShownCopy(), copy);
    ASSERT_TRUE(WaitForCopyWriters(CacheFolders(m_dir / "cache", m_dir / "tmp")));
    EXPECT_TRUE(IsWholeMarked(copy));
    for (const char* name : {"other.htm", "later.htm", "unused.png"})
        EXPECT_EQ(ReadFile(copy + "/" + name), Source(name)) << name;
    EXPECT_TRUE(WaitUntilNoneLeft());
}

TEST_F(ChmTopicFirst, AHostThatAdoptsOrphansGetsTheWholeCopyBeforeTheCallReturns) {
    // A reader that went on after its answer would end as this host's child, never reaped
    // (PR_SET_CHILD_SUBREAPER; this test runs in a process of its own). The reader writes
    // everything before it answers instead, and its hold after the answer never comes.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    ASSERT_EQ(KAVROLink(58, "#Tarnwick#M100", nullptr), 1);
    const std::string copy = ShownCopy();
    EXPECT_TRUE(IsWholeMarked(copy));
    for (const char* name : {"topic.htm", "other.htm", "later.htm", "unused.png"})
        EXPECT_EQ(ReadFile(copy + "/" + name), Source(name)) << name;
    EXPECT_EQ(OursLeft(), std::vector<std::string>());
    EXPECT_TRUE(NoChildLeft());
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

TEST_F(ChmTopicFirst, NoFileIsEverSeenHalfWritten) {
    // While the copy is written, every file seen under its own name is whole: read over and
    // over as the writer goes on.
    Release();
    std::atomic<bool> done{false};
    std::vector<std::string> halves;
    std::thread watcher([&] {
        const std::string root = m_dir / "cache/kavro/chm";
        while (!done) {
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(root, error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (!it->is_regular_file(error) || name.find(".tmp-") != std::string::npos)
                    continue;
                const std::string path = it->path().string();
                const size_t at = path.find("/kavro/chm/");
                const size_t slash = path.find('/', at + 11);
                if (slash == std::string::npos) continue;
                const std::string relative = path.substr(slash + 1);
                // The viewer's pages, made here, and what the compiler adds ("_#_README_#_").
                if (relative.rfind("$kavro/", 0) == 0 ||
                    !fs::exists(std::string(KAVRO_CHM_FIXTURES) + "/styled/" + relative))
                    continue;
                const std::string bytes = ReadFile(path);
                if (bytes.empty() && !fs::exists(path)) continue;  // gone meanwhile
                if (bytes != Source(relative)) halves.push_back(relative);
            }
        }
    });
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(KAVROLink(58, "#Tarnwick#M100", nullptr), 1);
        ASSERT_TRUE(WaitForCopyWriters(CacheFolders(m_dir / "cache", m_dir / "tmp")));
        fs::remove_all(ShownCopy());
    }
    done = true;
    watcher.join();
    EXPECT_EQ(halves, std::vector<std::string>());
}

// ---- Archives made byte by byte (support/chm_writer.h) ---------------------------------------

// An archive of uncompressed files whose context map gives 57 its front page "/index.htm",
// with `add` adding more.
std::string WrittenArchive(const std::function<void(itsf::CChmWriter&)>& add) {
    itsf::CChmWriter writer;
    writer.AddFile("/index.htm", "<html><body>front</body></html>");
    writer.AddFile("/#SYSTEM", std::string("\3\0\0\0\2\0\12\0index.htm\0", 18));
    std::string ivb;
    itsf::PutLe(ivb, 8, 4);
    itsf::PutLe(ivb, 57, 4);
    itsf::PutLe(ivb, 1, 4);
    writer.AddFile("/#IVB", ivb);
    writer.AddFile("/#STRINGS", std::string("\0index.htm\0", 11));
    if (add) add(writer);
    return writer.Build().bytes;
}

TEST_F(ChmHostile, AnArchiveBeyondTheLimitsFailsTheLinkAndWritesNothing) {
    // The archive as such opens: what fails below is the limits.
    WriteFile(m_strHelp + "/guide.chm", WrittenArchive(nullptr));
    ASSERT_EQ(KAVROLink(57, "#Tarnwick#M100", nullptr), 1);
    ASSERT_TRUE(WaitForCopyWriters(CacheFolders(m_dir / "cache", m_dir / "tmp")));
    fs::remove(m_strRecord);
    fs::remove_all(m_dir / "cache");
    fs::remove_all(m_dir / "tmp");
    fs::create_directories(m_dir / "tmp");

    const std::string mib(1 << 20, 'x');
    const struct {
        const char* what;
        std::function<void(itsf::CChmWriter&)> add;
    } rows[] = {
        {"1,100 entries of 1 MiB each (all the same bytes): 1.1 GiB declared",
         [&](itsf::CChmWriter& w) {
             w.AddFile("/data.bin", mib);
             for (int i = 0; i < 1100; ++i)
                 w.AddEntry({"/big/" + std::to_string(i) + ".htm", 0, 0, mib.size(), std::nullopt});
         }},
        {"2^64-1 bytes after a small entry",
         [](itsf::CChmWriter& w) {
             w.AddFile("/a.htm", "small");
             w.AddEntry({"/b.htm", 0, 0, UINT64_MAX, std::nullopt});
         }},
        {"401 files, each 250 folders deep: over 100,000 entries with their folders",
         [](itsf::CChmWriter& w) {
             // Chunks large enough for the long names (and an index chunk that lists them all).
             w.ChunkSize(1 << 16);
             std::string deep;
             for (int level = 0; level < 250; ++level) deep += "/d";
             for (int i = 0; i < 401; ++i)
                 w.AddEntry({"/f" + std::to_string(i) + deep + "/x.htm", 0, 0, 1, std::nullopt});
         }},
    };
    for (const auto& row : rows) {
        WriteFile(m_strHelp + "/guide.chm", WrittenArchive(row.add));
        fs::remove(m_dir / "messages.log");
        ExpectFailure(row.what);
        // Refused before anything was written: not a folder nor a file in either cache folder.
        for (const std::string& root : CacheFolders(m_dir / "cache", m_dir / "tmp"))
            EXPECT_EQ(FilesUnder(root), std::vector<std::string>()) << row.what << ": " << root;
        std::error_code error;
        EXPECT_TRUE(fs::is_empty(m_dir / "cache/kavro/chm", error) || error) << row.what;
    }
}

// The reader's own confinement (its limits, then Landlock over the cache folders), tried by a
// probe that confines itself the same way and then writes outside the cache and inside it.
TEST_F(ChmHostile, LandlockKeepsTheReaderInsideTheCacheFolders) {
    const std::string outside = m_dir / "outside.txt";
    const std::string inside = m_dir / "cache/kavro/chm/inside.txt";
    const std::string command = std::string("'") + KAVRO_LANDLOCK_PROBE + "' '" + outside + "' '" +
                                inside + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ASSERT_EQ(::pclose(pipe), 0);
    ASSERT_TRUE(read);
    const std::string answer(line);
    if (answer.rfind("unavailable", 0) == 0)
        GTEST_SKIP() << "this kernel has no Landlock (or it is turned off): the reader runs with "
                        "its resource limits only";
    EXPECT_EQ(answer, "applied EACCES made\n");
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(inside));
}

TEST_F(ChmHostile, TheUndamagedGuideOpens) {
    WriteFile(m_strHelp + "/guide.chm", m_strBytes);
    EXPECT_EQ(KAVROLink(57, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(NoChildLeft());
}

// One change each of a chmcmd-compiled guide, in the LZX control data
// ("LZXC", version, reset interval, window size, ...) or the directory's header and chunk.
TEST_F(ChmHostile, DamagedFilesFailTheLinkAndTheHostGoesOn) {
    const size_t lzxc = m_strBytes.find("LZXC");
    const size_t itsp = m_strBytes.find("ITSP");
    const size_t pmgl = m_strBytes.find("PMGL");
    ASSERT_NE(lzxc, std::string::npos);
    ASSERT_NE(itsp, std::string::npos);
    ASSERT_NE(pmgl, std::string::npos);
    ASSERT_EQ(Dword(m_strBytes, lzxc + 4), 2u) << "LZX control data of version 2";
    const struct {
        const char* what;
        std::function<void(std::string&)> change;
    } rows[] = {
        {"an LZX window of size 0", [&](std::string& b) { PutDword(b, lzxc + 12, 0); }},
        {"an LZX window of 2^31 units", [&](std::string& b) { PutDword(b, lzxc + 12, 1u << 31); }},
        {"a directory chunk size of 0", [&](std::string& b) { PutDword(b, itsp + 16, 0); }},
        {"a listing chunk that is not one", [&](std::string& b) { b[pmgl + 3] = 'X'; }},
    };
    for (const auto& row : rows) {
        std::string bytes = m_strBytes;
        row.change(bytes);
        WriteFile(m_strHelp + "/guide.chm", bytes);
        fs::remove(m_dir / "messages.log");
        ExpectFailure(row.what);
    }
    // And the host still makes links afterwards.
    WriteFile(m_strHelp + "/guide.chm", m_strBytes);
    fs::remove(m_dir / "messages.log");
    EXPECT_EQ(KAVROLink(57, "#Tarnwick#M100", nullptr), 1);
}

TEST_F(ChmHostile, AFifoInPlaceOfTheFileFailsAtOnce) {
    ASSERT_EQ(::mkfifo((m_strHelp + "/guide.chm").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    ExpectFailure("a FIFO");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3))
        << "no reader is waited for";
    EXPECT_FALSE(fs::exists(m_strPids)) << "no reader was started";
}

TEST_F(ChmHostile, ReadersThatMisbehaveFailTheLink) {
    WriteFile(m_strHelp + "/guide.chm", m_strBytes);
    UseReader(m_strFake);
    for (const char* mode :
         {"hang", "fork-hang", "linger", "crash", "flood", "exit", "nonsense"}) {
        CScopedEnv how("KAVRO_TEST_READER_MODE", std::string(mode));
        fs::remove(m_dir / "messages.log");
        fs::remove(m_strPids);
        ExpectFailure(mode);
        EXPECT_TRUE(fs::exists(m_strPids)) << mode << ": the fake reader ran";
    }
}

TEST_F(ChmHostile, TheReaderGetsTheFileAndTheStandardStreamsOnly) {
    WriteFile(m_strHelp + "/guide.chm", m_strBytes);
    UseReader(m_strFake);
    CScopedEnv how("KAVRO_TEST_READER_MODE", std::string("fds"));
    CScopedEnv record("KAVRO_TEST_RECORD", m_dir / "fds.txt");
    // A descriptor of the host's that is not close-on-exec.
    const int open = ::open(m_strRecord.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(open, 0);
    EXPECT_EQ(KAVROLink(57, "#Tarnwick#M100", nullptr), 0);
    ::close(open);
    EXPECT_EQ(ReadFile(m_dir / "fds.txt"), "0\n1\n2\n3\n");
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(ChmHostile, AMissingReaderFailsTheLink) {
    WriteFile(m_strHelp + "/guide.chm", m_strBytes);
    UseReader(m_dir / "libexec/none");
    ExpectFailure("no reader");
}

}  // namespace
}  // namespace kavro::testing
