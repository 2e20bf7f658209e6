// Starting programs for real: CreateProcessA, ShellExecuteA, FindExecutableA, WinHelpA and
// the current directory, with record_args standing in for every program started.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/posix/current_folder.h"
#include "platform/posix/platform.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

using platform::posix::CPosixPlatform;

// Each test calls the platform layer and then reads back what record_args wrote about itself to
// m_strRecord: its arguments, directory, open descriptors and parent. WaitForRecords serves
// CreateProcessA, which returns without waiting for the program; ReadRecords is enough after
// ShellExecuteA and WinHelpA, which wait for a program that ends promptly.
class Launching : public ::testing::Test, protected CLaunchSettings {
protected:
    Launching() : CLaunchSettings(KAVRO_RECORD_ARGS) {}

    // Takes the variable out of the environment, so a viewer configured on the machine cannot
    // satisfy the WinHelpA call that expects 0. A test that wants a viewer sets one itself.
    CScopedEnv m_viewer{"KAVRO_WINHELP_VIEWER", std::nullopt};
    // Declared last, so the platform is built after the settings and the viewer variable are in
    // place and destroyed before they are undone.
    CPosixPlatform m_platform;
};

// Follows one start from the command line to the new process: splitting into words, start folder,
// descriptors, parentage, and the two handles handed back to the caller.
TEST_F(Launching, CreateProcessPassesAnArgumentVectorAndTheDirectory) {
    const std::string work = m_dir / "work dir";
    std::filesystem::create_directories(work);
    // A file the host holds open, inheritable as far as the host is concerned.
    const int hostFile = ::open((m_dir / "host.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(hostFile, 0);
    // The program is named with backslashes, yet the expected first argument has the slashes of
    // KAVRO_RECORD_ARGS, so the layer must convert that word. The quotes keep "b c" together,
    // while $HOME;ls has no space and stays one word.
    std::string line = "\"" + Backslashed(KAVRO_RECORD_ARGS) + "\" a \"b c\" $HOME;ls `id` *";
    platform::StartupInfo startup{68};
    platform::ProcessInformation info{};
    ASSERT_EQ(m_platform.CreateProcessA(nullptr, line.data(), 0, platform::kNORMAL_PRIORITY_CLASS,
                                        nullptr, Backslashed(work).c_str(), &startup, &info),
              1);
    const auto records = WaitForRecords(m_strRecord);
    ASSERT_EQ(records.size(), 1u);
    // No shell: every word arrives as written.
    const std::vector<std::string> expected = {KAVRO_RECORD_ARGS, "a", "b c", "$HOME;ls", "`id`", "*"};
    EXPECT_EQ(records[0].args, expected);
    EXPECT_EQ(records[0].strCwd, RealPath(work));
    // hostFile has to stay open until the record is in. Closed earlier, the empty list would prove
    // nothing about inheritance.
    EXPECT_EQ(records[0].strFds, "") << "the host's files are not inherited";
    ::close(hostFile);
    // The program is not this process's child, and nothing is left to reap here.
    EXPECT_NE(records[0].nParent, static_cast<long>(::getpid()));
    EXPECT_TRUE(NoChildLeft());
    EXPECT_GT(info.dwProcessId, 0u);
    EXPECT_EQ(m_platform.CloseHandle(info.hThread), 1);
    EXPECT_EQ(m_platform.CloseHandle(info.hProcess), 1);
    EXPECT_EQ(m_platform.CloseHandle(info.hProcess), 0);  // closed already
}

// With an application name given, that name decides what runs, and the first word of the command
// line merely becomes argv[0]. "name-for-argv0" names no program and need not be found.
TEST_F(Launching, CreateProcessWithApplicationNameAndEnvironmentBlock) {
    std::string line = "name-for-argv0 x";
    // The explicit length 9 counts the separator, the six characters of ONLY=1, its terminator and
    // the NUL that closes the block. Without it the literal would end at its first NUL and add
    // nothing. The block replaces the host's environment, so the record path must be in it for
    // record_args to report at all.
    const std::string block = "KAVRO_TEST_RECORD=" + m_strRecord + std::string("\0ONLY=1\0\0", 9);
    platform::ProcessInformation info{};
    ASSERT_EQ(m_platform.CreateProcessA(KAVRO_RECORD_ARGS, line.data(), 0, 0,
                                        const_cast<char*>(block.data()), nullptr, nullptr, &info),
              1);
    const auto records = WaitForRecords(m_strRecord);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].args, (std::vector<std::string>{"name-for-argv0", "x"}));
    // A null directory means the current folder, which is the host's own as long as no link has
    // set another.
    EXPECT_EQ(records[0].strCwd, RealPath(std::filesystem::current_path().string()));
    m_platform.CloseHandle(info.hProcess);
    m_platform.CloseHandle(info.hThread);
    EXPECT_TRUE(NoChildLeft());
}

// A start that fails must return 0, set the matching Windows error code, run nothing and leave no
// process behind to reap.
TEST_F(Launching, CreateProcessReportsWhatCannotStart) {
    WriteFile(m_dir / "text.exe", "not a program\n");
    // With the execute bit set, text.exe gets past the permission check and fails on its content,
    // giving 193. plain.txt lacks the bit and stops earlier with 5.
    std::filesystem::permissions(m_dir / "text.exe", std::filesystem::perms::owner_all);
    WriteFile(m_dir / "plain.txt", "not executable\n");
    struct Row {
        std::string line;
        std::string directory;
        platform::DWORD error;
        const char* reason;
    };
    // The / binds tighter than +, so the path is joined first and then quoted. The second row
    // names a program that does exist, which leaves the directory as the sole cause of error 3.
    const Row rows[] = {
        {"\"" + m_dir / "missing.exe" + "\" ", "", 2, "no such program"},
        {"\"" + std::string(KAVRO_RECORD_ARGS) + "\" ", m_dir / "no-such-dir", 3,
         "the directory does not exist"},
        {"\"" + m_dir / "text.exe" + "\" ", "", 193, "executable, but no program (and no shell)"},
        {"\"" + m_dir / "plain.txt" + "\" ", "", 5, "not executable"},
        {"", "", 2, "an empty command line"},
    };
    for (const Row& row : rows) {
        // CreateProcessA takes a writable command line, so the const row is copied first.
        std::string line = row.line;
        platform::ProcessInformation info{};
        EXPECT_EQ(m_platform.CreateProcessA(nullptr, line.data(), 0, 0, nullptr,
                                            row.directory.empty() ? nullptr : row.directory.c_str(),
                                            nullptr, &info),
                  0)
            << row.reason;
        // Read straight after the call, before another platform call can replace the error.
        EXPECT_EQ(m_platform.GetLastError(), row.error) << row.reason;
    }
    EXPECT_TRUE(ReadRecords(m_strRecord).empty());
    EXPECT_TRUE(NoChildLeft());
}

// Upper case, edit, explore, an empty verb and a null verb all lead to the opener, just as "open"
// does. The file reaches it as one argument with forward slashes. As with the Windows call, a
// result above 32 means success.
TEST_F(Launching, ShellOpenRunsTheOpenerInTheDirectory) {
    const std::string docs = m_dir / "docs";
    WriteFile(docs + "/guide.pdf", "%PDF");
    const char* verbs[] = {"open", "OPEN", "edit", "explore", "", nullptr};
    for (const char* verb : verbs) {
        // Records of successive starts gather in one file. Removing it first makes the count of 1
        // below belong to this verb alone.
        std::filesystem::remove(m_strRecord);
        const auto result = m_platform.ShellExecuteA(nullptr, verb, Backslashed(docs + "/guide.pdf").c_str(),
                                                     nullptr, Backslashed(docs).c_str(),
                                                     platform::kSW_SHOWNORMAL);
        EXPECT_GT(result, 32) << (verb ? verb : "null");
        // The opener was waited for: its record is there when the call returns.
        const auto records = ReadRecords(m_strRecord);
        ASSERT_EQ(records.size(), 1u) << (verb ? verb : "null");
        EXPECT_EQ(records[0].args, (std::vector<std::string>{KAVRO_RECORD_ARGS, docs + "/guide.pdf"}));
        EXPECT_EQ(records[0].strCwd, RealPath(docs));
    }
    EXPECT_TRUE(NoChildLeft());
}

// A file name has its backslashes turned into slashes, but an address must keep its own, and $(id)
// arrives as text because no shell reads it. The empty directory is accepted like a null one.
TEST_F(Launching, ShellPassesWebAddressesUnchanged) {
    const char* address = "https://help.example.com/a\\b?x=1&y=$(id)";
    EXPECT_GT(m_platform.ShellExecuteA(nullptr, "open", address, nullptr, "", 1), 32);
    const auto records = ReadRecords(m_strRecord);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].args, (std::vector<std::string>{KAVRO_RECORD_ARGS, address}));
}

// Printing looks up lp in PATH and gives it the converted name. C:/Docs/guide.pdf is not created
// here, and the call still succeeds: whether the file exists is left to lp.
TEST_F(Launching, ShellPrintRunsLp) {
    const std::string bin = m_dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(KAVRO_RECORD_ARGS, bin + "/lp");
    // PATH holds this folder alone, so the link to record_args is found and a real lp on the
    // machine cannot be run.
    CScopedEnv path("PATH", bin);
    struct Row {
        const char* file;
        const char* printed;  // the name lp is given
    };
    const Row rows[] = {
        {"C:\\Docs\\guide.pdf", "C:/Docs/guide.pdf"},
        // Without "./" lp would read the name as its -o option.
        {"-o\\page.txt", "./-o/page.txt"},
    };
    for (const Row& row : rows) {
        std::filesystem::remove(m_strRecord);
        EXPECT_GT(m_platform.ShellExecuteA(nullptr, "print", row.file, nullptr, nullptr, 1), 32)
            << row.file;
        const auto records = ReadRecords(m_strRecord);
        ASSERT_EQ(records.size(), 1u) << row.file;
        EXPECT_EQ(records[0].args, (std::vector<std::string>{"lp", row.printed})) << row.file;
    }
}

// Results of 32 or less are errors: 2 for a missing file name, 3 for a missing directory, 31 where
// nothing can open the file. The opener's exit status is translated as well, 1 to 31 and 2 to 2.
TEST_F(Launching, ShellFailures) {
    WriteFile(m_dir / "a.txt", "x");
    const std::string file = m_dir / "a.txt";
    EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "runas", file.c_str(), nullptr, nullptr, 1), 31)
        << "an unknown verb has no association";
    EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", "", nullptr, nullptr, 1), 2);
    EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", nullptr, nullptr, nullptr, 1), 2);
    EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", file.c_str(), nullptr,
                                       (m_dir / "nowhere").c_str(), 1),
              3)
        << "a directory that does not exist";
    // Has to come before the blocks below, whose openers do run and leave records. Up to here the
    // calls failed before starting anything.
    EXPECT_TRUE(ReadRecords(m_strRecord).empty());
    {
        CScopedEnv fails("KAVRO_TEST_EXIT", "1");
        EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, 1), 31)
            << "an opener that fails";
        // Replaces the "1" set above for the second call. Locals end in reverse order, so this
        // setting is undone before the one it covers.
        CScopedEnv missing("KAVRO_TEST_EXIT", "2");
        EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, 1), 2)
            << "an opener that does not find the file";
    }
    {
        CScopedEnv none("KAVRO_OPENER", m_dir / "no-opener");
        EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, 1), 31);
        // An empty opener counts as set but unusable and gives 31. That differs from an unset one,
        // where xdg-open is looked up in PATH.
        CScopedEnv empty("KAVRO_OPENER", "");
        EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, 1), 31);
    }
    EXPECT_TRUE(NoChildLeft());
}

// A configured opener is itself the answer for a file that exists. The relative name is looked up
// in the directory argument, and that directory may be written with backslashes.
TEST_F(Launching, FindExecutableWithACustomOpener) {
    WriteFile(m_dir / "docs/guide.pdf", "%PDF");
    char result[260] = "x";
    EXPECT_GT(m_platform.FindExecutableA("guide.pdf", Backslashed(m_dir / "docs").c_str(), result), 32);
    EXPECT_STREQ(result, KAVRO_RECORD_ARGS);
    // The buffer still holds the opener's path from the call before, so the empty string checked
    // next shows that a failure clears it.
    EXPECT_EQ(m_platform.FindExecutableA("missing.pdf", (m_dir / "docs").c_str(), result), 2);
    EXPECT_STREQ(result, "");
    CScopedEnv none("KAVRO_OPENER", m_dir / "no-opener");
    EXPECT_EQ(m_platform.FindExecutableA((m_dir / "docs/guide.pdf").c_str(), nullptr, result), 31);
    EXPECT_TRUE(ReadRecords(m_strRecord).empty()) << "finding starts nothing";
}

// Builds the desktop up step by step: xdg-open alone is not enough, xdg-mime must also name a
// default program for the type, and with xdg-open gone that name does not help either.
TEST_F(Launching, FindExecutableAsksTheDesktopForTheDefaultOpener) {
    // xdg-open and xdg-mime of a pretend desktop, found in $PATH.
    const std::string bin = m_dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(KAVRO_RECORD_ARGS, bin + "/xdg-open");
    // The fixture's opener must be unset here, because a configured one would be returned without
    // asking the desktop.
    CScopedEnv opener("KAVRO_OPENER", std::nullopt);
    CScopedEnv path("PATH", bin);
    WriteFile(m_dir / "guide.pdf", "%PDF");
    WriteFile(m_dir / "data.xyz", "?");
    char result[260];
    EXPECT_EQ(m_platform.FindExecutableA("guide.pdf", m_dir.Path().c_str(), result), 31)
        << "no xdg-mime: the desktop names nothing";
    std::filesystem::create_symlink(KAVRO_FAKE_XDG_MIME, bin + "/xdg-mime");
    EXPECT_GT(m_platform.FindExecutableA("guide.pdf", m_dir.Path().c_str(), result), 32);
    EXPECT_EQ(std::string(result), bin + "/xdg-open");
    EXPECT_EQ(m_platform.FindExecutableA("data.xyz", m_dir.Path().c_str(), result), 31)
        << "a type without a default program";
    std::filesystem::remove(bin + "/xdg-open");
    EXPECT_EQ(m_platform.FindExecutableA("guide.pdf", m_dir.Path().c_str(), result), 31)
        << "no xdg-open";
    // xdg-open is a link to record_args, so running it instead of just locating it would have left
    // a record.
    EXPECT_TRUE(ReadRecords(m_strRecord).empty());
    EXPECT_TRUE(NoChildLeft());
}

// The viewer gets the file, the command and the data as three arguments. The window suffix >main
// stays on the file name, and the backslashes become slashes.
TEST_F(Launching, WinHelpRunsTheViewerWithThreeArguments) {
    EXPECT_EQ(m_platform.WinHelpA(nullptr, "C:\\Help\\RF.hlp", 1, 57), 0) << "no viewer set";
    CScopedEnv viewer("KAVRO_WINHELP_VIEWER", std::string(KAVRO_RECORD_ARGS));
    EXPECT_EQ(m_platform.WinHelpA(nullptr, "C:\\Help\\RF.hlp>main", 1, 57), 1);
    // Both numbers are passed as signed decimals: 0xFFFFFFFF arrives as "-1", and the data,
    // widened from -7 to the full pointer size, arrives as "-7".
    EXPECT_EQ(m_platform.WinHelpA(nullptr, "C:\\Help\\RF.hlp", 0xFFFFFFFFu,
                                  static_cast<platform::ULONG_PTR>(static_cast<intptr_t>(-7))),
              1);
    const auto records = ReadRecords(m_strRecord);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].args,
              (std::vector<std::string>{KAVRO_RECORD_ARGS, "C:/Help/RF.hlp>main", "1", "57"}));
    EXPECT_EQ(records[1].args,
              (std::vector<std::string>{KAVRO_RECORD_ARGS, "C:/Help/RF.hlp", "-1", "-7"}));
    // Any record this call adds is of no concern, since the two above were read before it. An exit
    // status of 3 makes WinHelpA return 0.
    CScopedEnv fails("KAVRO_TEST_EXIT", "3");
    EXPECT_EQ(m_platform.WinHelpA(nullptr, "C:\\Help\\RF.hlp", 1, 57), 0);
    EXPECT_TRUE(NoChildLeft());
}

// Links set the library's own current folder: the host's current directory never moves, and
// every relative path the layer resolves afterwards (file tests, profile reads, library loads,
// programs and the folders they start in) is taken from the folder the link set.
TEST_F(Launching, CurrentDirectoryIsTheLibrarysOwnAndTheHostsStaysWhereItIs) {
    // The folder is shared by the whole process, so the test starts by dropping whatever was set
    // before it.
    platform::posix::ForgetCurrentFolder();
    const auto before = std::filesystem::current_path();
    const std::string target = m_dir / "help";
    std::filesystem::create_directories(target + "/bin");
    std::filesystem::create_directories(target + "/lib");
    WriteFile(target + "/RF.hlp", "help");
    WriteFile(target + "/db.ini", "[a]\nk=1\n");
    std::filesystem::create_symlink(KAVRO_RECORD_ARGS, target + "/bin/prog");
    std::filesystem::copy_file(KAVRO_TEST_LINK_LIBRARY, target + "/lib/t.so");

    // The trailing backslash must not survive: CurrentFolder is compared with the plain target
    // path below.
    EXPECT_EQ(m_platform.SetCurrentDirectoryA((Backslashed(target) + "\\").c_str()), 1);
    EXPECT_EQ(std::filesystem::current_path(), before) << "the host's directory must not move";
    EXPECT_EQ(platform::posix::CurrentFolder(), target);
    EXPECT_TRUE(m_platform.FindFile("RF.hlp"));
    EXPECT_TRUE(m_platform.FindFile("bin\\prog"));
    char buffer[260];
    // The result counts the characters copied without the terminator, here 1 for "1". The empty
    // default would give 0 if db.ini were not found.
    EXPECT_EQ(m_platform.GetPrivateProfileStringA("a", "k", "", buffer, 260, "db.ini"), 1u);
    EXPECT_STREQ(buffer, "1");
    const platform::HMODULE library = m_platform.LoadLibraryA("lib\\t.so");
    EXPECT_NE(library, nullptr);
    if (library != nullptr) m_platform.FreeLibrary(library);

    // A relative folder is taken from the current one.
    EXPECT_EQ(m_platform._chdir("bin"), 0);
    EXPECT_EQ(std::filesystem::current_path(), before);
    // RF.hlp lies in the parent of the new folder, so the bare name no longer finds it but
    // ..\RF.hlp does.
    EXPECT_FALSE(m_platform.FindFile("RF.hlp"));
    EXPECT_TRUE(m_platform.FindFile("..\\RF.hlp"));
    EXPECT_TRUE(m_platform.FindFile("prog"));

    // A program named by a relative path, started without a folder, starts in the current
    // folder; one given a relative folder starts there, taken from the current folder.
    std::string line = ".\\prog x";
    platform::ProcessInformation info{};
    ASSERT_EQ(m_platform.CreateProcessA(nullptr, line.data(), 0, 0, nullptr, nullptr, nullptr,
                                        &info),
              1);
    m_platform.CloseHandle(info.hProcess);
    m_platform.CloseHandle(info.hThread);
    auto records = WaitForRecords(m_strRecord, 1);
    ASSERT_EQ(records.size(), 1u);
    // The program is found through the current folder, yet argv[0] stays relative: .\prog becomes
    // ./prog and not a full path.
    EXPECT_EQ(records[0].args, (std::vector<std::string>{"./prog", "x"}));
    EXPECT_EQ(records[0].strCwd, RealPath(target + "/bin"));
    // From target/bin this means target/bin/bin/prog, which does not exist. Taken from the start
    // folder ".." it would be target/bin/prog and would start, so the failure tells the two rules
    // apart.
    line = "bin\\prog z";
    ASSERT_EQ(m_platform.CreateProcessA(nullptr, line.data(), 0, 0, nullptr, "..", nullptr, &info),
              0) << "the program's name is taken from the current folder, not the start folder";
    line = ".\\prog z";
    ASSERT_EQ(m_platform.CreateProcessA(nullptr, line.data(), 0, 0, nullptr, "..", nullptr, &info),
              1);
    m_platform.CloseHandle(info.hProcess);
    m_platform.CloseHandle(info.hThread);
    // The first record is still in the file, so the second start brings the count to 2 and its
    // entry is at index 1.
    records = WaitForRecords(m_strRecord, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].args, (std::vector<std::string>{"./prog", "z"}));
    EXPECT_EQ(records[1].strCwd, RealPath(target));

    // Failures leave the folder as it was, with chdir's errors.
    EXPECT_EQ(m_platform.SetCurrentDirectoryA((m_dir / "nowhere").c_str()), 0);
    EXPECT_EQ(m_platform.GetLastError(), 2u);
    EXPECT_EQ(m_platform.SetCurrentDirectoryA((target + "/RF.hlp").c_str()), 0);
    EXPECT_EQ(m_platform.GetLastError(), 3u) << "not a directory";
    EXPECT_EQ(m_platform._chdir((m_dir / "nowhere").c_str()), -1);
    EXPECT_EQ(m_platform._chdir(""), -1);
    EXPECT_EQ(m_platform.SetCurrentDirectoryA(""), 0);
    EXPECT_EQ(m_platform.GetLastError(), 3u);
    // Still the folder set by _chdir("bin"), after three failed SetCurrentDirectoryA calls and two
    // failed _chdir calls.
    EXPECT_EQ(platform::posix::CurrentFolder(), target + "/bin");
    EXPECT_EQ(m_platform._chdir(Backslashed(m_dir.Path()).c_str()), 0);
    EXPECT_EQ(platform::posix::CurrentFolder(), m_dir.Path());
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_TRUE(NoChildLeft());
    // Gives later tests the host's directory again; without a link folder, CurrentFolder reports
    // that one.
    platform::posix::ForgetCurrentFolder();
    EXPECT_EQ(platform::posix::CurrentFolder(), before.string());
}

}  // namespace
}  // namespace kavro::testing
