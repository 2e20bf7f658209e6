// The built-in HTML Help control with compiled help files made by chmcmd at test time: the
// context map, "::topic" and the default topic, the unpacked cache (reuse, renewal, races,
// hostile names, size caps, an unwritable cache folder), the HtmlHelpViewer setting, and the
// registry's control entry, which is never loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "chm_test_support.h"
#include "platform/posix/chm_archive.h"
#include "platform/posix/chm_cache.h"
#include "platform/posix/htmlhelp_control.h"
#include "platform/posix/platform.h"
#include "posix_test_support.h"
#include "reader/viewer.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
namespace chm = platform::posix::chm;
using platform::posix::CPosixPlatform;
using Args = std::vector<std::string>;
namespace ascii = platform::ascii;

// The files of a copy that come from the archive: all but the viewer's pages ($kavro/).
std::vector<std::string> ArchiveFilesUnder(const std::string& folder) {
    // The comparison anchors at position 0, so a file is dropped only when its relative path
    // starts with "$kavro/"; a topic with that text further inside its path stays in the list.
    std::vector<std::string> files = FilesUnder(folder);
    std::erase_if(files, [](const std::string& file) { return file.rfind("$kavro/", 0) == 0; });
    return files;
}

// Each test gets a fresh fixture: its own folder, its own compiled guide and a set of environment
// overrides that are members, so they are in place before SetUp runs. The overrides steer the
// control to a program that records its arguments instead of showing anything, and the tests judge
// a call by that record and by the files under the cache.
class ChmControl : public ::testing::Test {
protected:
    // The control is reached as an application would reach it, by module and then by ordinal 14,
    // not by calling the implementation directly. A failed ASSERT in here keeps the test body from
    // running, so tests may use m_htmlHelp and m_strGuide unchecked.
    void SetUp() override {
        // TMPDIR below names this folder, so it has to exist before the first call. The cache
        // folder is deliberately left unmade; creating it is the control's work.
        fs::create_directories(m_dir / "tmp");
        platform::HMODULE module = m_platform.LoadLibraryA("hhctrl.ocx");
        ASSERT_NE(module, nullptr);
        m_htmlHelp = reinterpret_cast<platform::PFN_HtmlHelpA>(
            m_platform.GetProcAddress(module, platform::MakeIntResource(14)));
        ASSERT_NE(m_htmlHelp, nullptr);
        m_strGuide = CompileHelpProject("guide", m_dir / "proj", "guide.chm");
        ASSERT_FALSE(m_strGuide.empty()) << "chmcmd could not compile the guide";
    }

    // A call can return while the rest of the archive is still being unpacked. Waiting here keeps
    // a writer from working in the test's folder while the members, m_dir among them, are being
    // destroyed. It also covers tests that used HtmlHelpNoWait or Decide directly.
    void TearDown() override {
        EXPECT_TRUE(WaitForCopyWriters(CacheFolders(m_dir / "cache", m_dir / "tmp")));
    }

    // A call, and the unpack that goes on after it (topic first) awaited, so that the copy is
    // as whole as it gets.
    bool HtmlHelp(const std::string& file, unsigned command, platform::DWORD_PTR data) {
        // The result is taken before the wait, so a slow or stuck writer is reported as its own
        // failure and does not change what the call returned.
        const bool shown = HtmlHelpNoWait(file, command, data);
        EXPECT_TRUE(WaitForCopyWriters(CacheFolders(m_dir / "cache", m_dir / "tmp")))
            << "the copy's writer is still at work after a minute";
        return shown;
    }
    // The call alone.
    bool HtmlHelpNoWait(const std::string& file, unsigned command, platform::DWORD_PTR data) {
        // Only null against non-null matters here: the returned handle is read as "something was
        // shown" and is not used as a window.
        return m_htmlHelp(nullptr, file.c_str(), command, data) != nullptr;
    }

    // The record is written by another process, so it is read from disk again on each call; a
    // vector kept from earlier does not grow.
    std::vector<Record> Records() const { return ReadRecords(m_strRecord); }

    // The URL the opener got last.
    std::string LastUrl() const {
        // A record of the opener has exactly two arguments, the program itself and the URL. A
        // start of the configured viewer has four, so it yields "" here, as does an empty record,
        // and a comparison with a real path then fails instead of reading out of range.
        const auto records = Records();
        if (records.empty() || records.back().args.size() != 2) return "";
        return records.back().args[1];
    }

    // The topic is relative to the project folder and has no leading slash, so "/calib.htm" from
    // an archive needs its first character removed before it is passed in.
    std::string Source(const std::string& topic) const { return ReadFile(m_dir / "proj/" + topic); }
    std::string CacheRoot() const { return m_dir / "cache/kavro/chm"; }
    // Lists what lies in the cache root, temporary folders included, so a size check also notices
    // leftovers. A root that does not exist gives an empty list, because the iterator is built
    // with an error code and starts at its end.
    std::vector<std::string> Copies() const {
        std::vector<std::string> names;
        std::error_code error;
        // Each copy's sidecar ("<copy>.source": the file it was made from) is not a copy.
        for (const auto& entry : fs::directory_iterator(CacheRoot(), error)) {
            const std::string name = entry.path().filename().string();
            // A copy's name has 33 characters and ".source" has 7, hence 40. The sidecar is
            // skipped only if its copy's folder is there; one left behind after its copy was
            // removed is counted and makes the size checks fail.
            if (!(entry.is_regular_file() && name.size() == 40 &&
                  name.compare(33, 7, ".source") == 0 &&
                  fs::is_directory(CacheRoot() + "/" + name.substr(0, 33))))
                names.push_back(name);
        }
        // Directory order is unspecified, so the names are sorted to give the same list on each
        // run.
        std::sort(names.begin(), names.end());
        return names;
    }

    CPosixPlatform m_platform;
    platform::PFN_HtmlHelpA m_htmlHelp = nullptr;
    // Declared before the members below because their initialisers use it, and members are built
    // in declaration order. Destruction runs the other way, so the environment is restored before
    // the folder object goes.
    CTempDir m_dir;
    // Must stay above m_record, which copies this path into the environment while the fixture is
    // being built.
    std::string m_strRecord = m_dir / "record.txt";
    std::string m_strGuide;
    // No test writes none.reg, so the default is a registry without entries; the registry test
    // overrides the variable with a file of its own.
    CScopedEnv m_registry{"KAVRO_REGISTRY", m_dir / "none.reg"};
    // The opener is a program that writes its arguments to the file named by KAVRO_TEST_RECORD.
    // Nothing is displayed, and args[0] of each record is this program's path.
    CScopedEnv m_opener{"KAVRO_OPENER", std::string(KAVRO_RECORD_ARGS)};
    CScopedEnv m_record{"KAVRO_TEST_RECORD", m_strRecord};
    // Without a value the recording program reports success; tests of a failing opener or viewer
    // set it to "1" in their own scope.
    CScopedEnv m_exit{"KAVRO_TEST_EXIT", std::nullopt};
    // Keeps a viewer configured in the developer's own environment out of the tests, since a
    // viewer would take compiled files before the built-in unpacking is reached.
    CScopedEnv m_viewer{"KAVRO_HTMLHELP_VIEWER", std::nullopt};
    // The bare topic's URL; ChmViewer below has the viewer page.
    CScopedEnv m_panes{"KAVRO_HTMLHELP_PANES", std::string("0")};
    // Both places the control may write to, the cache and the temporary folder, are moved under
    // m_dir, so the user's real cache is neither read nor changed.
    CScopedEnv m_cache{"XDG_CACHE_HOME", m_dir / "cache"};
    CScopedEnv m_tmp{"TMPDIR", m_dir / "tmp"};
    CScopedEnv m_helper{"KAVRO_CHM_HELPER", std::string(KAVRO_CHM_READER)};
};

// Each row is judged by the contents of the file behind the URL, compared with the project's
// source, so a right-looking path with wrong contents fails too. Command 15 looks the number up in
// the context map; the other commands used here go by the "::topic" or, without one, the default
// topic.
TEST_F(ChmControl, MappedNumbersReachTheirTopics) {
    struct Row {
        unsigned command;
        platform::DWORD_PTR data;
        std::string suffix;  // after the file
        std::string topic;   // the project file shown
        std::string fragment;
    };
    const Row rows[] = {
        {15, 57, "", "calib.htm", ""},
        {15, 1042, "", "sub/wiring.htm", ""},
        {15, 57, ">main", "calib.htm", ""},                 // the window is dropped
        {15, 1042, "::/calib.htm", "sub/wiring.htm", ""},   // the map, not the "::topic"
        {0, 0, "::/calib.htm", "calib.htm", ""},
        {0, 0, "::calib.htm", "calib.htm", ""},
        {0, 0, "::/SUB/Wiring.HTM#pins>main", "sub/wiring.htm", "pins"},
        {0, 0, "::/a b.htm", "a b.htm", ""},
        {0, 0, "", "index.htm", ""},                        // the default topic
        {0, 0, "::/", "index.htm", ""},
        {0, 0, ">main", "index.htm", ""},
        {1, 0, "", "index.htm", ""},                        // HH_DISPLAY_TOC shows it too
        {2, 57, "::/calib.htm", "calib.htm", ""},
    };
    for (const Row& row : rows) {
        const std::string file = Backslashed(m_strGuide) + row.suffix;
        // The count is taken before each call so that the check after it proves exactly one start
        // of the opener per call, neither none nor a second try.
        const size_t before = Records().size();
        ASSERT_TRUE(HtmlHelp(file, row.command, row.data)) << file << " " << row.command;
        ASSERT_EQ(Records().size(), before + 1) << file;
        const std::string url = LastUrl();
        EXPECT_EQ(url.rfind("file://" + CacheRoot() + "/", 0), 0u) << url;
        EXPECT_EQ(ReadFile(UrlPath(url)), Source(row.topic)) << file << " -> " << url;
        EXPECT_EQ(UrlFragment(url), row.fragment) << url;
    }
    // Index 7 is the eighth row, "::/a b.htm". Reading the file through UrlPath would not show how
    // the space was written, so the raw URL is checked for "%20". Inserting a row above that one
    // shifts the index.
    EXPECT_NE(Records()[7].args[1].find("/a%20b.htm"), std::string::npos) << Records()[7].args[1];
    EXPECT_EQ(Copies().size(), 1u) << "one unpacked copy serves every call";
}

// A call that cannot name a topic has to return null and must not fall back to the default topic.
// The number 0 is looked up like any other, and -57 must not match the mapped 57.
TEST_F(ChmControl, UnmappedNumbersAndMissingTopicsOpenNothing) {
    struct Row {
        std::string suffix;
        unsigned command;
        platform::DWORD_PTR data;
    };
    const Row rows[] = {
        {"", 15, 58},
        {"", 15, 0},
        {"", 15, static_cast<platform::DWORD_PTR>(-57)},
        {"::/calib.htm", 15, 58},  // a topic does not stand in for the number
        {"::/missing.htm", 0, 0},
        {"::/sub", 0, 0},           // a folder is no topic
        {"::/#SYSTEM", 0, 0},       // nor is the compiler's table
        {"::/../proj/calib.htm", 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(HtmlHelp(m_strGuide + row.suffix, row.command, row.data))
            << row.suffix << " " << row.data;
    }
    // Checked once after the loop: a start of the opener by any of the rows would have left a
    // record.
    EXPECT_TRUE(Records().empty());
}

TEST_F(ChmControl, ASecondCallReusesTheCopyAndAChangedFileGetsAFreshOne) {
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    const std::string first = UrlPath(LastUrl());
    ASSERT_EQ(Copies().size(), 1u);
    const std::string copy = CacheRoot() + "/" + Copies()[0];
    // A mark in the copy shows that the next call does not unpack again.
    WriteFile(copy + "/mark", "kept");
    // Same file, same number: the URL path has to be identical and the mark must survive.
    // Unpacking into a fresh folder would have lost the mark even if the path stayed the same.
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    EXPECT_EQ(UrlPath(LastUrl()), first);
    EXPECT_EQ(ReadFile(copy + "/mark"), "kept");

    // The project changes and is compiled again in place: same path, new contents.
    WriteFile(m_dir / "proj/calib.htm", "<html><body>Calibrating, second edition</body></html>");
    // Compiles the folder as it now stands, with the edited calib.htm, and the assertion makes
    // sure the result lands on the old path. Without the same path this would test two files
    // instead of one that changed.
    ASSERT_EQ(CompileHelpFolder("guide", m_dir / "proj", "guide.chm"), m_strGuide);
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    const std::string second = UrlPath(LastUrl());
    // The copy's name is derived from the file's path and its stat data, so a rewritten file gets
    // another folder and with it another URL.
    EXPECT_NE(second, first);
    EXPECT_EQ(ReadFile(second), "<html><body>Calibrating, second edition</body></html>");
    EXPECT_EQ(Copies().size(), 1u) << "the old copy is removed";
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(ChmControl, ACopyThatLostItsTopicIsMadeAnew) {
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    const std::string topic = UrlPath(LastUrl());
    // A cleaner of old temporary files took the topic.
    ASSERT_TRUE(fs::remove(topic));
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    // The archive itself has not changed, so its copy keeps the same name; the missing topic must
    // be noticed by looking into the copy, not by the name.
    EXPECT_EQ(UrlPath(LastUrl()), topic);
    EXPECT_EQ(ReadFile(topic), Source("calib.htm"));
    EXPECT_EQ(Copies().size(), 1u);
}

// Both files are called guide.chm and hold the same project, but lie in different folders. The
// removal of outdated copies must go by the full path: by base name alone, the second call would
// delete the first file's copy.
TEST_F(ChmControl, CopiesOfOtherFilesStay) {
    ASSERT_FALSE(CompileHelpProject("guide", m_dir / "other", "guide.chm").empty());
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    ASSERT_TRUE(HtmlHelp(m_dir / "other/guide.chm", 15, 57));
    EXPECT_EQ(Copies().size(), 2u);
    EXPECT_NE(UrlPath(Records()[0].args[1]), UrlPath(Records()[1].args[1]));
}

TEST_F(ChmControl, ThreadsAndProcessesUnpackingAtOnceShareOneCopy) {
    // Each round compiles its file into a new folder, so no copy exists yet and all six calls of
    // the round meet an empty slot. Reusing one file would make the later rounds plain cache hits.
    for (int round = 0; round < 4; ++round) {
        const std::string file =
            CompileHelpProject("guide", m_dir / ("race" + std::to_string(round)), "guide.chm");
        ASSERT_FALSE(file.empty());
        // The pipe is a starting gate. The children block in read until the last write end is
        // closed, which is why each child closes its inherited one first; a child that kept it
        // open would wait for itself for good.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 3; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(gate[1]);
                char go = 0;
                // End of file returns 0 and is the signal to start; only a negative result is an
                // error, reported as exit code 3.
                if (::read(gate[0], &go, 1) < 0) ::_exit(3);
                // Each process also races two threads of its own.
                bool shown[2] = {false, false};
                // The two threads ask for different topics of the same file, so one of them may
                // need a page that the other's unpacking has not put first.
                std::thread other([&] { shown[1] = HtmlHelp(file, 15, 1042); });
                shown[0] = HtmlHelp(file, 15, 57);
                // The join must come before the exit status is formed, since shown[1] is written
                // by the other thread. The child then leaves with _exit, so it does not run the
                // test framework's remaining code or the fixture's destructors on the parent's
                // folder.
                other.join();
                ::_exit(shown[0] && shown[1] ? 0 : 1);
            }
            children.push_back(child);
        }
        ::close(gate[0]);
        ::close(gate[1]);  // all start now
        for (const pid_t child : children) {
            int status = -1;
            // Each child is waited for by its own pid, so none is left over and the record is
            // complete before it is read below.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
    }
    const auto records = Records();
    // Four rounds of three processes with two threads each make 24 starts of the opener, one for
    // each successful call.
    ASSERT_EQ(records.size(), 4u * 3u * 2u);
    for (const Record& record : records) {
        ASSERT_EQ(record.args.size(), 2u);
        const std::string path = UrlPath(record.args[1]);
        // "calib.htm" has 9 characters, so the last 9 of the path tell the two requested topics
        // apart. The order of the records is up to the race and cannot be used for that.
        const bool calib = path.size() > 9 && path.substr(path.size() - 9) == "calib.htm";
        EXPECT_EQ(ReadFile(path), Source(calib ? "calib.htm" : "sub/wiring.htm")) << path;
    }
    // One whole copy per file, no temporary folder left.
    const auto copies = Copies();
    EXPECT_EQ(copies.size(), 4u);
    for (const std::string& name : copies) {
        EXPECT_NE(name.front(), '.') << name;
        // The full file list is compared, so a copy that became visible half written, or that
        // mixes in files of another writer, fails here.
        EXPECT_EQ(ArchiveFilesUnder(CacheRoot() + "/" + name),
                  (std::vector<std::string>{"_#_README_#_", "a b.htm", "calib.htm", "index.htm",
                                            "sub/wiring.htm"}));
    }
}

// chmcmd never writes an entry named with ".." parts, so the test makes one: the compiled
// file's directory is stored uncompressed, and the long name of the second topic is replaced
// there, byte for byte, by an equally long name that climbs out of the unpacked copy and the
// cache ("/../../../../eee...htm" from <cache>/kavro/chm/<temporary folder>/ is the test's
// own folder).
TEST_F(ChmControl, EntryNamesThatClimbOutAreSkipped) {
    const std::string file = CompileHelpProject("hostile", m_dir / "hostile", "hostile.chm");
    ASSERT_FALSE(file.empty());
    const std::string original = "/zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz.htm";
    std::string climbing = "/../../../../";
    // The climbing prefix has 13 characters and ".htm" has 4; the rest is filled with "e" until
    // the length equals that of the original. A longer or shorter name would shift the bytes after
    // it and damage the directory instead of testing the name.
    climbing += std::string(original.size() - climbing.size() - 4, 'e') + ".htm";
    std::string bytes = ReadFile(file);
    const size_t at = bytes.find(original);
    ASSERT_NE(at, std::string::npos);
    // A second occurrence would stay unpatched, and the archive would then still offer the
    // harmless name.
    ASSERT_EQ(bytes.find(original, at + 1), std::string::npos) << "the name is stored once";
    bytes.replace(at, original.size(), climbing);
    WriteFile(file, bytes);
    // Only the last part, "eee...htm", is searched for below, so the escaped file is found
    // wherever it might have landed.
    const std::string escaped = climbing.substr(climbing.rfind('/') + 1);

    ASSERT_TRUE(HtmlHelp(file, 0, 0)) << "the rest of the file is shown";
    EXPECT_EQ(ReadFile(UrlPath(LastUrl())), ReadFile(m_dir / "hostile/index.htm"));
    // The skipped entry cannot be asked for by its name either. The record count after it shows
    // that the refusal did not reach the opener.
    EXPECT_FALSE(HtmlHelp(file + "::" + climbing, 0, 0));
    EXPECT_EQ(Records().size(), 1u);
    // Nothing anywhere under the test's folder but the projects, the record and the copy.
    for (const std::string& path : FilesUnder(m_dir.Path())) {
        EXPECT_EQ(path.find(escaped), std::string::npos) << path;
        // This is a list of permitted places, so it also catches a stray file under another name.
        // Files under tmp/ are not permitted, because the cache folder is writable in this test
        // and no fallback is needed.
        EXPECT_TRUE(path.rfind("proj/", 0) == 0 || path.rfind("hostile/", 0) == 0 ||
                    path == "record.txt" || path.rfind("cache/kavro/chm/", 0) == 0)
            << path;
    }
    ASSERT_EQ(Copies().size(), 1u);
    EXPECT_EQ(ArchiveFilesUnder(CacheRoot() + "/" + Copies()[0]),
              (std::vector<std::string>{"_#_README_#_", "index.htm"}));
}

TEST_F(ChmControl, ArchivesAboveTheCapsAreRefused) {
    chm::CChmArchive archive;
    ASSERT_TRUE(archive.Open(m_strGuide));
    uint64_t bytes = 0;
    uint64_t entries = 0;
    // The caps are taken from the archive's own totals, not from fixed numbers, so the test goes
    // on to probe the exact limit if the guide's pages change. Returning true asks for the next
    // entry.
    ASSERT_TRUE(archive.ForEachTopicEntry([&](const chm::Entry& entry) {
        bytes += entry.nLength;
        ++entries;
        return true;
    }));
    ASSERT_EQ(entries, 5u);
    const uint64_t files = entries;
    // With five files and one folder the count is 6. The rows therefore refuse 5 and 4 and accept
    // 6, which shows that folders are counted and that the limit itself still fits.
    entries += 1;  // the folder "sub" counts as an entry too
    struct Row {
        chm::Limits limits;
        bool fits;
    };
    // The accepted row has to stay last: the refused rows check that the cache is empty, which no
    // longer holds once a copy has been made.
    const Row rows[] = {
        {{bytes - 1, 100}, false},
        {{bytes, entries - 1}, false},
        {{bytes, files - 1}, false},
        {{bytes, entries}, true},  // exactly at both caps
    };
    const int fd = ::open(m_strGuide.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    // UnpackOnce takes the name of the copy from its caller, so the test derives it from the path
    // and the open file's stat data.
    const std::string key = chm::CopyName(m_strGuide, info);
    for (const Row& row : rows) {
        const chm::UnpackedCopy copy = chm::UnpackOnce(archive, fd, m_strGuide, key, row.limits);
        if (!row.fits) {
            EXPECT_EQ(copy.error, chm::CacheError::kTooLarge) << row.limits.nMaxBytes;
            EXPECT_TRUE(copy.strFolder.empty());
            // The refusal has to come before the first write, so neither the cache nor the
            // temporary folder may hold anything, not even a partial copy.
            EXPECT_TRUE(Copies().empty()) << "nothing is written for a refused archive";
            EXPECT_TRUE(FilesUnder(m_dir / "tmp").empty());
        } else {
            EXPECT_EQ(copy.error, chm::CacheError::kNone);
            // Counts files only, 5 and not 6, as FilesUnder does not list the folder "sub".
            // UnpackOnce called on its own adds no viewer pages.
            EXPECT_EQ(FilesUnder(copy.strFolder).size(), files);
        }
    }
    ::close(fd);
}

TEST_F(ChmControl, AnUnwritableCacheFolderFallsBackToAPrivateTemporaryOne) {
    // A cache path under a plain file cannot be made, whoever runs the test.
    WriteFile(m_dir / "file", "not a folder");
    // Overrides the fixture's value until the test ends. The path runs through a plain file, so
    // making the folder fails even for root, which a mere change of permissions would not achieve.
    CScopedEnv cache("XDG_CACHE_HOME", m_dir / "file/cache");
    const std::string fallback = m_dir / ("tmp/kavro-chm-" + std::to_string(::geteuid()));
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    const std::string path = UrlPath(LastUrl());
    EXPECT_EQ(path.rfind(fallback + "/", 0), 0u) << path;
    EXPECT_EQ(ReadFile(path), Source("calib.htm"));
    struct stat info {};
    // lstat does not follow links, so a symbolic link at this name would fail the folder check
    // even if it pointed to a proper folder.
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask keeps the set-id and sticky bits as well, so the mode has to be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 1042)) << "and is used again";
    EXPECT_EQ(UrlPath(LastUrl()).rfind(fallback + "/", 0), 0u);
}

// The fixed name of the private folder held by something that is not a private folder of
// ours (open to others, or a symbolic link): nothing is written there, and a folder of ours
// that mkdtemp makes beside it serves instead (another user who makes the name first must not
// deny the user all compiled help).
TEST_F(ChmControl, AFallbackFolderThatIsNotPrivateIsNotUsed) {
    WriteFile(m_dir / "file", "not a folder");
    CScopedEnv cache("XDG_CACHE_HOME", m_dir / "file/cache");
    const std::string fallback = m_dir / ("tmp/kavro-chm-" + std::to_string(::geteuid()));
    // True if the URL lies in a folder named like the fixed one plus "-" and six characters, the
    // part mkdtemp fills in, and that folder is a real one with mode 0700.
    const auto servedPrivately = [&](const std::string& url) {
        const std::string path = UrlPath(url);
        const std::string prefix = fallback + "-";
        if (path.rfind(prefix, 0) != 0) return false;
        // The search for the slash starts after the prefix, so the cut keeps the folder's whole
        // name and drops the copy and topic below it.
        const std::string folder = path.substr(0, path.find('/', prefix.size()));
        struct stat info {};
        return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
               (info.st_mode & 07777) == 0700 && folder.size() == prefix.size() + 6;
    };
    // Open to others.
    fs::create_directories(fallback);
    // The mode is set explicitly because the one given at creation depends on the umask, and a
    // strict umask would have made the folder private and thus acceptable.
    ASSERT_EQ(::chmod(fallback.c_str(), 0755), 0);
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    EXPECT_TRUE(servedPrivately(LastUrl())) << LastUrl();
    EXPECT_EQ(ReadFile(UrlPath(LastUrl())), Source("calib.htm"));
    EXPECT_TRUE(FilesUnder(fallback).empty());
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 1042));
    // The 8 characters after the fixed name are "-", the six from mkdtemp and the closing "/", so
    // equal prefixes mean the same folder. A new folder for each call would unpack the file again
    // each time.
    EXPECT_EQ(UrlPath(Records()[1].args[1]).substr(0, fallback.size() + 8),
              UrlPath(Records()[0].args[1]).substr(0, fallback.size() + 8))
        << "the private folder is found again";
    // A symbolic link planted in its place.
    fs::remove(fallback);
    // The link's target is made private and belongs to the user, so the only thing wrong with the
    // fixed name is that it is a link. A check that followed links would accept it.
    fs::create_directories(m_dir / "elsewhere");
    ::chmod((m_dir / "elsewhere").c_str(), 0700);
    fs::create_directory_symlink(m_dir / "elsewhere", fallback);
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    EXPECT_TRUE(servedPrivately(LastUrl())) << LastUrl();
    EXPECT_TRUE(FilesUnder(m_dir / "elsewhere").empty());
}

TEST_F(ChmControl, ASymbolicLinkPlantedInTheCacheIsNotFollowed) {
    // The cache's own folders replaced by links to another folder.
    fs::create_directories(m_dir / "cache");
    // Here the link replaces a folder inside the cache path, not the cache itself. The call must
    // still succeed, but from the temporary folder, and the target must stay empty.
    fs::create_directories(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", m_dir / "cache/kavro");
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57)) << "the private temporary folder serves";
    EXPECT_EQ(UrlPath(LastUrl()).rfind(m_dir / "tmp/kavro-chm-", 0), 0u) << LastUrl();
    EXPECT_TRUE(FilesUnder(m_dir / "elsewhere").empty());
}

TEST_F(ChmControl, TheViewerSettingTakesCompiledHelpFiles) {
    const std::string viewerRecord = m_dir / "viewer.txt";
    // The recording program now serves as viewer as well as opener, with one shared record. The
    // two are told apart by their arguments: a viewer gets file, command and number, the opener
    // only the target.
    CScopedEnv viewer("KAVRO_HTMLHELP_VIEWER", std::string(KAVRO_RECORD_ARGS));
    const std::string page = m_dir / "proj/calib.htm";
    // The viewer is given the path with forward slashes and without ">main"; the "::/calib.htm" is
    // kept for it to resolve.
    EXPECT_TRUE(HtmlHelp(Backslashed(m_strGuide) + "::/calib.htm>main", 0, 0));
    EXPECT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    EXPECT_TRUE(HtmlHelp(m_strGuide, 15, static_cast<platform::DWORD_PTR>(-7)));
    // As a 32-bit value -7 is 4294967289, which is what a caller passes when it widens the number
    // without its sign. Both forms have to reach the viewer as "-7".
    EXPECT_TRUE(HtmlHelp(m_strGuide, 15, static_cast<uint32_t>(-7))) << "widened without sign";
    // With a viewer set, neither the file's existence nor its context map is checked first, so a
    // missing file and an unmapped number are passed on and the call succeeds.
    EXPECT_TRUE(HtmlHelp(m_dir / "missing.chm", 15, 58)) << "the viewer decides";
    EXPECT_TRUE(HtmlHelp(page, 0, 0)) << "a page still goes to the opener";
    const auto records = Records();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].args, (Args{KAVRO_RECORD_ARGS, m_strGuide + "::/calib.htm", "0", "0"}));
    EXPECT_EQ(records[1].args, (Args{KAVRO_RECORD_ARGS, m_strGuide, "15", "57"}));
    EXPECT_EQ(records[2].args, (Args{KAVRO_RECORD_ARGS, m_strGuide, "15", "-7"}));
    EXPECT_EQ(records[3].args, (Args{KAVRO_RECORD_ARGS, m_strGuide, "15", "-7"}));
    EXPECT_EQ(records[4].args, (Args{KAVRO_RECORD_ARGS, m_dir / "missing.chm", "15", "58"}));
    EXPECT_EQ(records[5].args, (Args{KAVRO_RECORD_ARGS, page}));
    EXPECT_TRUE(Copies().empty()) << "the viewer reads the file itself";

    CScopedEnv fails("KAVRO_TEST_EXIT", "1");
    // The viewer's exit status decides the call's result; there is no second attempt with the
    // built-in unpacking.
    EXPECT_FALSE(HtmlHelp(m_strGuide, 15, 57));
}

TEST_F(ChmControl, FilesChmlibCannotReadGoToTheOpener) {
    WriteFile(m_dir / "RF.chm", "not compiled help");
    // Topic, window and number are all dropped: the opener gets the bare file, since without a
    // readable archive there is nothing to resolve them against. The second file shows the same
    // for one that does not exist and for an extension in capitals.
    EXPECT_TRUE(HtmlHelp(Backslashed(m_dir / "RF.chm") + "::/a.htm>main", 15, 57));
    EXPECT_TRUE(HtmlHelp(m_dir / "Missing.CHM", 0, 0));
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].args, (Args{KAVRO_RECORD_ARGS, m_dir / "RF.chm"}));
    EXPECT_EQ(records[1].args, (Args{KAVRO_RECORD_ARGS, m_dir / "Missing.CHM"}));
    EXPECT_TRUE(Copies().empty());
}

TEST_F(ChmControl, TheOpenersFailureFailsTheCall) {
    CScopedEnv fails("KAVRO_TEST_EXIT", "1");
    EXPECT_FALSE(HtmlHelp(m_strGuide, 15, 57));
    // The opener was started once and its failure was passed on, without a retry.
    EXPECT_EQ(Records().size(), 1u);
}

// Decide does the parsing, the lookup and the unpacking that a call needs but starts no program,
// so the target and the exact wording of a refusal can be checked directly.
TEST_F(ChmControl, TheDecisionComesBeforeAnyStartAndSaysWhy) {
    using platform::posix::htmlhelp::Decide;
    using Action = platform::posix::htmlhelp::Decision::Action;
    const std::string page = m_dir / "proj/calib.htm";
    struct Row {
        std::string file;
        unsigned command;
        platform::DWORD_PTR data;
        Action action;
        std::string text;  // the target or the reason
    };
    // The URL ending in ".chm" is passed on unchanged, backslash included, while a local path has
    // its backslashes turned. The number given as an unsigned 32-bit -7 is printed as -7 in the
    // reason, not as 4294967289.
    const Row rows[] = {
        {m_strGuide, 15, 58, Action::kFail,
         "the context map of " + m_strGuide + " has no topic for the number 58"},
        {m_strGuide, 15, static_cast<uint32_t>(-7), Action::kFail,
         "the context map of " + m_strGuide + " has no topic for the number -7"},
        {m_strGuide + "::/missing.htm>main", 0, 0, Action::kFail,
         m_strGuide + " holds no topic /missing.htm"},
        {Backslashed(page) + ">main", 15, 57, Action::kOpen, page},
        {"https://help.example.com/a\\b.chm", 15, 57, Action::kOpen,
         "https://help.example.com/a\\b.chm"},
        {">main", 0, 0, Action::kFail, "no file"},
    };
    for (const Row& row : rows) {
        const auto decision = Decide(row.file.c_str(), row.command, row.data);
        EXPECT_EQ(decision.action, row.action) << row.file;
        // A failed decision is compared by its reason and an open one by its target, so one text
        // column serves both kinds of row.
        EXPECT_EQ(row.action == Action::kFail ? decision.strReason : decision.strTarget, row.text)
            << row.file;
    }
    EXPECT_EQ(Decide(nullptr, 0, 0).strReason, "no file");
    const auto mapped = Decide(m_strGuide.c_str(), 15, 57);
    ASSERT_EQ(mapped.action, Action::kOpen);
    // By default a decision unpacks the file, so the target must already be readable here although
    // nothing has been started.
    EXPECT_EQ(ReadFile(UrlPath(mapped.strTarget)), Source("calib.htm"));
    {
        // The name is only carried into the first argument; no program called xchm has to be
        // installed, because the decision is not acted on.
        CScopedEnv viewer("KAVRO_HTMLHELP_VIEWER", std::string("xchm"));
        const auto viewed = Decide((m_strGuide + "::/calib.htm>main").c_str(), 0, 0);
        EXPECT_EQ(viewed.action, Action::kView);
        EXPECT_EQ(viewed.args, (Args{"xchm", m_strGuide + "::/calib.htm", "0", "0"}));
    }
    EXPECT_TRUE(Records().empty()) << "deciding starts nothing";
}

TEST_F(ChmControl, ADecisionWithoutUnpackingNamesTheTopicAndWritesNothing) {
    using platform::posix::htmlhelp::Decide;
    using platform::posix::htmlhelp::Unpack;
    using Action = platform::posix::htmlhelp::Decision::Action;
    const auto mapped = Decide(Backslashed(m_strGuide).c_str(), 15, 1042, Unpack::kNo);
    EXPECT_EQ(mapped.action, Action::kOpen);
    EXPECT_EQ(mapped.strTarget, m_strGuide + "::/sub/wiring.htm");
    const auto shown = Decide((m_strGuide + "::/CALIB.htm#top>main").c_str(), 0, 0, Unpack::kNo);
    // The entry comes back in the archive's own spelling, "/calib.htm" for the requested
    // "/CALIB.htm", so the archive is still read and consulted. The fragment stays and the window
    // goes.
    EXPECT_EQ(shown.strTarget, m_strGuide + "::/calib.htm#top");
    const auto missing = Decide(m_strGuide.c_str(), 15, 58, Unpack::kNo);
    EXPECT_EQ(missing.action, Action::kFail);
    EXPECT_EQ(missing.strReason,
              "the context map of " + m_strGuide + " has no topic for the number 58");
    // Not even the empty cache folder may be created by a dry run.
    EXPECT_FALSE(fs::exists(CacheRoot()));
    EXPECT_TRUE(FilesUnder(m_dir / "tmp").empty());
    EXPECT_TRUE(Records().empty());
}

TEST_F(ChmControl, TheRegistrysControlEntryIsIgnored) {
    const std::string control = "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
    const std::string other = "CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32";
    // Begins with the "]" that closes the key's header, so it can be appended to a key name and
    // completes the section with a default value naming a library.
    const std::string hostile = "]\r\n@=\"/usr/lib/hostile.so\"\r\n";
    // The control is entered twice, under the classes root and, with its letters folded, under the
    // machine's Software\Classes. Hiding just one of the places or one spelling would leave the
    // other to be found. The unrelated class shows that the rest of the file is still read.
    WriteFile(m_dir / "control.reg",
              "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\" + control + hostile +
                  "[HKEY_LOCAL_MACHINE\\Software\\Classes\\" + ascii::Folded(control) + hostile +
                  "[HKEY_CLASSES_ROOT\\" + other + "]\r\n@=\"/usr/lib/other.so\"\r\n");
    CScopedEnv registry("KAVRO_REGISTRY", m_dir / "control.reg");
    const platform::HKEY classes = platform::kHKEY_CLASSES_ROOT;
    const platform::HKEY machine = platform::kHKEY_LOCAL_MACHINE;
    struct Row {
        platform::HKEY root;
        std::string key;
        bool found;
    };
    // The first three rows reach the hidden key by another case, a trailing backslash and the
    // machine's branch. The last two must open, so hiding covers this one key and not its parent
    // or other classes.
    const Row rows[] = {
        {classes, control, false},
        {classes, ascii::Folded(control) + "\\", false},
        {machine, "Software\\Classes\\" + control, false},
        {classes, control.substr(0, control.rfind('\\')), true},  // its class stays
        {classes, other, true},
    };
    for (const Row& row : rows) {
        platform::HKEY key = nullptr;
        const platform::LONG opened =
            m_platform.RegOpenKeyExA(row.root, row.key.c_str(), 0, 0x20019, &key);
        EXPECT_EQ(opened == 0, row.found) << row.key;
        // A key handle exists only after a successful open, so closing depends on the result.
        if (opened == 0) m_platform.RegCloseKey(key);
    }
    // The same key opened in two steps.
    platform::HKEY clsid = nullptr;
    ASSERT_EQ(m_platform.RegOpenKeyExA(classes, control.substr(0, control.rfind('\\')).c_str(), 0,
                                       0x20019, &clsid),
              0);
    platform::HKEY server = nullptr;
    // Opening relative to the class key passes only "InprocServer32", so the check has to work on
    // the full path of the key and not on the text of the call. The result 2 is Windows' "file not
    // found", the same as for a key that does not exist.
    EXPECT_EQ(m_platform.RegOpenKeyExA(clsid, "InprocServer32", 0, 0x20019, &server), 2);
    m_platform.RegCloseKey(clsid);
}

// The readers of the compiler's tables and of the names in them, on their own.
// ---- The viewer page (HtmlHelpPanes on, the default) -------------------------------------

class ChmViewer : public ChmControl {
protected:
    // With no copy or with several, the placeholder takes the place of a path, so the comparisons
    // that use it fail and show the cause in their message.
    std::string CopyFolder() const {
        const auto copies = Copies();
        return copies.size() == 1 ? CacheRoot() + "/" + copies[0] : "<not one copy>";
    }

    // Members of a derived class are built after those of the base, so this override replaces the
    // "0" set by ChmControl and lets the default apply.
    CScopedEnv m_panesOn{"KAVRO_HTMLHELP_PANES", std::nullopt};
};

TEST_F(ChmViewer, TheOpenerGetsTheViewerPageOfTheTopic) {
    namespace viewer = reader::viewer;
    struct Row {
        std::string file;
        unsigned command;
        platform::DWORD_PTR data;
        std::string entry, fragment;
    } rows[] = {
        {m_strGuide, 15, 1042, "/sub/wiring.htm", ""},
        {m_strGuide + "::/a b.htm#part 2>main", 0, 0, "/a b.htm", "part 2"},
        {m_strGuide, 0, 0, "/index.htm", ""},
    };
    // All rows use the same file and so the same copy, which is what CopyFolder() relies on. The
    // second row shows that a space in the entry or in the fragment survives the trip through the
    // viewer's URL.
    for (const Row& row : rows) {
        ASSERT_TRUE(HtmlHelp(row.file, row.command, row.data)) << row.file;
        EXPECT_EQ(LastUrl(), viewer::ViewerUrl(CopyFolder(), row.entry, row.fragment)) << row.file;
        std::string fragment;
        // The topic is recovered from the viewer's URL and its contents compared, so the page that
        // the viewer would load is checked and not only the URL's form. substr(1) drops the
        // archive's leading slash.
        EXPECT_EQ(ReadFile(ShownTopicPath(LastUrl(), &fragment)), Source(row.entry.substr(1)));
        EXPECT_EQ(fragment, row.fragment);
    }
    // The copy holds the whole viewer, its search index over every topic, and is marked whole.
    EXPECT_EQ(FilesUnder(CopyFolder() + "/$kavro"),
              (std::vector<std::string>{"contents.htm", "keywords.htm", "search-index.js",
                                        "search.htm", "viewer.htm", "whole"}));
    const std::string index = ReadFile(CopyFolder() + "/$kavro/search-index.js");
    for (const char* topic : {"a%20b.htm", "calib.htm", "index.htm", "sub\\u002fwiring.htm"})
        EXPECT_NE(index.find(topic), std::string::npos) << topic << "\n" << index;
    // A dry run still names the topic in the file.
    const auto dry = platform::posix::htmlhelp::Decide(m_strGuide.c_str(), 15, 57,
                                                       platform::posix::htmlhelp::Unpack::kNo);
    // The viewer's page exists only in an unpacked copy, so even with the panes on a dry run gives
    // the archive and the topic, not a viewer URL.
    EXPECT_EQ(dry.strTarget, m_strGuide + "::/calib.htm");
}

TEST_F(ChmViewer, ACopyWithoutTheViewerOrWithItsPanesCutShortGetsThemWhenNextShown) {
    {
        // The reader writes the viewer whatever the setting; only the URL differs.
        CScopedEnv off("KAVRO_HTMLHELP_PANES", std::string("0"));
        ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
        EXPECT_EQ(UrlPath(LastUrl()), CopyFolder() + "/calib.htm");
        EXPECT_TRUE(fs::is_regular_file(CopyFolder() + "/$kavro/viewer.htm"));
    }
    // A copy made before there was a viewer.
    fs::remove_all(CopyFolder() + "/$kavro");
    // The topic itself is still in the copy, so finding it is not enough; the absent viewer folder
    // has to be noticed too and filled in again.
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    EXPECT_EQ(LastUrl(), reader::viewer::ViewerUrl(CopyFolder(), "/calib.htm", ""));
    EXPECT_TRUE(fs::is_regular_file(CopyFolder() + "/$kavro/search-index.js"));
    // A reader stopped between the frame page and the panes left the placeholders (and no mark
    // that the copy is whole).
    const std::string contents = CopyFolder() + "/$kavro/contents.htm";
    WriteFile(contents, "<meta http-equiv=\"refresh\" content=\"1\">");
    // The mark has to go together with the contents page, since a copy that carries it counts as
    // finished and the placeholder could stay.
    ASSERT_TRUE(fs::remove(CopyFolder() + "/$kavro/whole"));
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    // The id is looked for because the placeholder lacks it; its presence shows that the real
    // contents page has replaced the refresh page.
    EXPECT_NE(ReadFile(contents).find("id=\"contents\""), std::string::npos);
}

TEST_F(ChmViewer, ACopyWhoseViewerCannotBeWrittenShowsTheBareTopic) {
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    fs::remove_all(CopyFolder() + "/$kavro");
    // A plain file at the folder's name makes creating the folder fail whatever the user's rights.
    // The call must then still succeed, with the plain URL of the topic in place of the viewer's.
    WriteFile(CopyFolder() + "/$kavro", "a file where the viewer's folder would be");
    ASSERT_TRUE(HtmlHelp(m_strGuide, 15, 57));
    EXPECT_EQ(LastUrl(), platform::posix::htmlhelp::FileUrl(CopyFolder() + "/calib.htm", ""));
}

// A name is accepted only if it starts with "/" and each part after it is non-empty, is neither
// "." nor ".." and has no backslash or NUL. Dots inside a longer part are harmless, so
// "/notes..htm" and "/..." pass.
TEST(ChmNames, EntryNamesThatMayBeUnpacked) {
    const struct {
        // A string_view with an explicit length is needed for the row with the NUL: "/a\0b.htm"
        // has 8 characters, and a plain literal would end after "/a".
        std::string_view name;
        bool safe;
    } rows[] = {
        {"/calib.htm", true},
        {"/sub/wiring.htm", true},
        {"/a b.htm", true},
        {"/notes..htm", true},  // ".." inside a part is no parent folder
        {"/...", true},
        {"/../calib.htm", false},
        {"/sub/../../calib.htm", false},
        {"/sub/..", false},
        {"/./calib.htm", false},
        {"//etc/passwd", false},  // absolute after the archive's "/"
        {"/sub//a.htm", false},
        {"/sub\\..\\a.htm", false},
        {"/a\\b.htm", false},
        {std::string_view("/a\0b.htm", 8), false},
        {"/", false},
        {"", false},
        {"calib.htm", false},  // the archive's names all start with "/"
    };
    for (const auto& row : rows)
        EXPECT_EQ(chm::IsSafeEntryName(row.name), row.safe) << row.name;
}

TEST(ChmNames, MapTextsFindTheirEntries) {
    const std::vector<std::string> entries = {"/calib.htm", "/sub/wiring.htm", "/proj/x.htm"};
    // Stands in for the archive's lookup: it ignores case but returns the entry as stored, which
    // is why "CALIB.HTM" resolves to "/calib.htm" below.
    const auto find = [&](const std::string& name) -> std::optional<std::string> {
        for (const std::string& entry : entries)
            if (ascii::EqualNoCase(entry, name)) return entry;
        return std::nullopt;
    };
    // With trailing set, leading folders may be dropped until an entry matches, longest remainder
    // first: "/tmp/x/proj/x.htm" fails whole, then "/x/proj/x.htm" fails, then "/proj/x.htm" is
    // found. Without it the whole text has to match. An empty path, even with a fragment, gives
    // nothing.
    const struct {
        std::string text;
        bool trailing;
        std::optional<std::string> entry;
        std::string fragment;
    } rows[] = {
        {"calib.htm", true, "/calib.htm", ""},
        {"/calib.htm", false, "/calib.htm", ""},
        {"CALIB.HTM", false, "/calib.htm", ""},
        {"sub\\wiring.htm#pins", false, "/sub/wiring.htm", "pins"},
        {"/tmp/x/proj/calib.htm", true, "/calib.htm", ""},  // chmcmd's absolute paths
        {"/tmp/x/proj/sub/wiring.htm#pins", true, "/sub/wiring.htm", "pins"},
        {"/tmp/x/proj/x.htm", true, "/proj/x.htm", ""},     // the longest part that is known
        {"/tmp/x/proj/calib.htm", false, std::nullopt, ""},
        {"/tmp/x/proj/other.htm", true, std::nullopt, ""},
        {"", true, std::nullopt, ""},
        {"#pins", true, std::nullopt, ""},
    };
    for (const auto& row : rows) {
        const auto topic = chm::ResolveTopicText(row.text, find, row.trailing);
        // Has to be fatal, as the lines after it dereference row.entry once a topic was found.
        ASSERT_EQ(topic.has_value(), row.entry.has_value()) << row.text;
        if (!topic) continue;
        EXPECT_EQ(topic->strEntry, *row.entry) << row.text;
        EXPECT_EQ(topic->strFragment, row.fragment) << row.text;
    }
}

TEST(ChmNames, DamagedTablesGiveNothing) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs, where a plain C string would end at the first.
    // "calib.htm" starts at offset 1 and, after its 9 characters and a NUL, "wiring.htm" at offset
    // 11.
    const std::string strings = "\0calib.htm\0wiring.htm\0"s;
    // A little-endian length of 16 comes first, then two pairs of number and string offset: 0x39
    // is 57 with offset 1, and 0x0412 is 1042 with offset 0x0b, which is 11.
    const std::string ivb = "\x10\0\0\0" "\x39\0\0\0" "\x01\0\0\0" "\x12\x04\0\0" "\x0b\0\0\0"s;
    EXPECT_EQ(chm::ContextText(ivb, strings, 57), "calib.htm");
    EXPECT_EQ(chm::ContextText(ivb, strings, 1042), "wiring.htm");
    EXPECT_EQ(chm::ContextText(ivb, strings, 58), std::nullopt);
    // 18 bytes hold the length, the whole first pair and only 6 bytes of the second, so 1042 must
    // not be answered from a partial pair.
    EXPECT_EQ(chm::ContextText(ivb.substr(0, 18), strings, 1042), std::nullopt) << "cut short";
    // The length field claims far more than the 6 bytes that follow, so the reader has to go by
    // the bytes present, and those do not make up a full pair.
    EXPECT_EQ(chm::ContextText("\xff\xff\xff\xff" "\x39\0\0\0" "\x01\0"s, strings, 57),
              std::nullopt);
    // The table is intact, but offset 1 lies just past the single byte of strings that is left.
    EXPECT_EQ(chm::ContextText(ivb, strings.substr(0, 1), 57), std::nullopt) << "offset past end";
    // Two bytes are too few even for the length field.
    EXPECT_EQ(chm::ContextText("\x10\0"s, strings, 57), std::nullopt);

    // After a 4-byte header come records of a 16-bit code, a 16-bit length and the data: code 3
    // with the 2 bytes "ab", then code 2 with 10 bytes, "index.htm" and its NUL. The default topic
    // is the text of record 2, given without the NUL.
    const std::string system = "\x03\0\0\0" "\x03\0\x02\0ab" "\x02\0\x0a\0index.htm\0"s;
    EXPECT_EQ(chm::DefaultTopicText(system), "index.htm");
    // The header and first record take 10 bytes and the second record's head 4 more, so 20 bytes
    // leave just "index." of the promised 10. A shortened name must not be returned.
    EXPECT_EQ(chm::DefaultTopicText(system.substr(0, 20)), std::nullopt) << "cut short";
    EXPECT_EQ(chm::DefaultTopicText("\x03\0\0\0" "\x02\0\0\0"s), std::nullopt) << "empty";
    // This record has no closing NUL, so the text has to end by the stored length.
    EXPECT_EQ(chm::SystemRecordText(system, 3), "ab");
    EXPECT_EQ(chm::SystemRecordText(system, 0), std::nullopt) << "no such record";
}

// The file argument is split at "::" only after a name ending in ".chm" in any case, and ">window"
// is cut from either kind of file. "notes::a.htm" therefore stays whole, and ".chm" with no name
// before it is not compiled help.
TEST(ChmNames, TheFileArgumentAndTheUrl) {
    using platform::posix::htmlhelp::SplitFileArgument;
    const struct {
        std::string file;
        std::string strFile;
        std::optional<std::string> topic;
        bool compiled;
    } rows[] = {
        {"C:\\Help\\guide.chm::/sub/a.htm>main", "C:\\Help\\guide.chm", "/sub/a.htm", true},
        {"C:\\Help\\GUIDE.CHM::a.htm", "C:\\Help\\GUIDE.CHM", "a.htm", true},
        {"C:\\Help\\guide.chm>main", "C:\\Help\\guide.chm", std::nullopt, true},
        {"C:\\Help\\intro.htm>main", "C:\\Help\\intro.htm", std::nullopt, false},
        {"C:\\Help\\notes::a.htm", "C:\\Help\\notes::a.htm", std::nullopt, false},
        {"http://help.example.com/a.chm", "http://help.example.com/a.chm", std::nullopt, false},
        {".chm", ".chm", std::nullopt, false},
    };
    for (const auto& row : rows) {
        const auto argument = SplitFileArgument(row.file);
        EXPECT_EQ(argument.strFile, row.strFile) << row.file;
        // An absent topic is std::nullopt and not an empty string, so a bare file can be told from
        // one that names a topic.
        EXPECT_EQ(argument.topic, row.topic) << row.file;
        EXPECT_EQ(argument.bCompiled, row.compiled) << row.file;
    }
    using platform::posix::htmlhelp::FileUrl;
    EXPECT_EQ(FileUrl("/c/a b.htm", "x"), "file:///c/a%20b.htm#x");
    // Left as they are, "#" and "?" would end the path and "%" would start an escape, so all three
    // are encoded. An empty fragment adds no "#".
    EXPECT_EQ(FileUrl("/c/100%#?.htm", ""), "file:///c/100%25%23%3F.htm");
    // The two UTF-8 bytes of the letter are encoded one by one. A slash stays as it is in the path
    // but becomes "%2F" in the fragment, where it separates nothing.
    EXPECT_EQ(FileUrl("/c/\xc3\xbc.htm", "a b/c"), "file:///c/%C3%BC.htm#a%20b%2Fc");
}

}  // namespace
}  // namespace kavro::testing
