// Damaged and crafted compiled help files, and help readers that misbehave, met by a host: this
// test program, which links libkavrolink.so and makes HH links through its exports. Whatever
// the file or the reader does, the link fails (0, and "HH link failure" in the message log,
// since these tests report), within the reader's time bound; afterwards no reader process of
// the test's is left running or unreaped, and no half-written copy stays in the cache.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "link_fixture.h"
#include "platform/posix/chm_test_support.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;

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
