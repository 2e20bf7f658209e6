// The launch rule for real: the opener, lp and the viewers are watched for at most kWatchMs,
// program links not at all; started programs get /dev/null for standard input and output;
// one thread's watch never holds up another thread's start.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/posix/launch_plan.h"
#include "platform/posix/platform.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

using platform::posix::kWatchMs;
using platform::posix::CPosixPlatform;
using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down: 300.9 gives 300. The steady clock keeps a change of the system
// time out of the measurement.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

long long TimeMs(const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    return MsSince(start);
}

// What descriptor 2 of this process is, as record_args reports its own.
std::string OwnStandardError() {
    char target[4096];
    // readlink writes no terminator, so the text is built from the returned length. A closed
    // descriptor makes it fail, and the result is then "-".
    const ssize_t n = ::readlink("/proc/self/fd/2", target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "-";
}

// record_args plays the opener, the viewer and the linked program. KAVRO_TEST_SLEEP_MS and
// KAVRO_TEST_EXIT, set per test, decide how long it lives and how it ends; the tests then check
// the call's duration, its result and the records.
class LaunchWatch : public ::testing::Test, protected CLaunchSettings {
protected:
    LaunchWatch() : CLaunchSettings(KAVRO_RECORD_ARGS) {}

    // The programs a test left running (they sleep for a minute) are ended with it: those of
    // its records whose process is still record_args.
    void TearDown() override {
        // The exe link in /proc shows the resolved path, so the program's path is resolved too
        // before the two are compared.
        const std::string program = RealPath(KAVRO_RECORD_ARGS);
        for (const Record& record : ReadRecords(m_strRecord)) {
            char exe[4096];
            const std::string link = "/proc/" + std::to_string(record.nPid) + "/exe";
            const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe - 1);
            // A recorded process may have ended and its number gone to another program, hence the
            // comparison of the executable. A failed readlink means there is nothing left to end,
            // and a pid of 0 or below would make kill address a whole process group.
            if (record.nPid > 0 && n > 0 && std::string(exe, static_cast<size_t>(n)) == program)
                ::kill(static_cast<pid_t>(record.nPid), SIGKILL);
        }
    }

    CScopedEnv m_viewer{"KAVRO_WINHELP_VIEWER", std::string(KAVRO_RECORD_ARGS)};
    CPosixPlatform m_platform;
};

// The lower bound shows that the call watched the opener to the end of the watch, the upper one
// that it did not wait out the minute. A helper still running at that point counts as a success.
TEST_F(LaunchWatch, AnOpenerThatSleepsForAMinuteCountsAsStartedAfterTheWatch) {
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "60000");
    platform::HINSTANCE_RESULT result = 0;
    const long long ms = TimeMs([&] {
        result = m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1);
    });
    EXPECT_EQ(result, 42);
    EXPECT_GE(ms, kWatchMs - 50) << "watched for the whole watch";
    EXPECT_LT(ms, kWatchMs + 400) << "and not longer";
    // No waiting is needed: record_args writes its record before it sleeps.
    EXPECT_EQ(ReadRecords(m_strRecord).size(), 1u);
    EXPECT_TRUE(NoChildLeft()) << "the running opener is not the host's child";
}

TEST_F(LaunchWatch, AnOpenerThatExitsWithOneFailsAtOnce) {
    CScopedEnv fails("KAVRO_TEST_EXIT", "1");
    platform::HINSTANCE_RESULT result = 0;
    const long long ms = TimeMs([&] {
        result = m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1);
    });
    EXPECT_EQ(result, 31);
    // Half the watch separates a call that returns on the exit from one that notices the status
    // after the full time.
    EXPECT_LT(ms, kWatchMs / 2) << "an exit ends the watch";
    EXPECT_TRUE(NoChildLeft());
}

// The opener exits after 300 ms, while it is still being watched, so its status 2 becomes the
// result. Had the watch ended sooner, the call would have reported success.
TEST_F(LaunchWatch, AnOpenerThatFailsLateButWithinTheWatchFails) {
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "300");
    CScopedEnv fails("KAVRO_TEST_EXIT", "2");
    EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1), 2);
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(LaunchWatch, AViewerThatStaysOpenCostsTheWatchNeverMore) {
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "60000");
    platform::BOOL result = 0;
    const long long ms = TimeMs([&] { result = m_platform.WinHelpA(nullptr, "RF.hlp", 1, 57); });
    EXPECT_EQ(result, 1);
    EXPECT_GE(ms, kWatchMs - 50);
    EXPECT_LT(ms, kWatchMs + 400);
    EXPECT_TRUE(NoChildLeft());
}

// The program sleeps for a minute, yet CreateProcessA returns at once and does not look at how it
// fares. The record may come later than the return, so it is waited for.
TEST_F(LaunchWatch, AProgramLinkDoesNotWait) {
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "60000");
    std::string line = std::string("\"") + KAVRO_RECORD_ARGS + "\" x";
    platform::ProcessInformation info{};
    platform::BOOL result = 0;
    const long long ms = TimeMs([&] {
        result = m_platform.CreateProcessA(nullptr, line.data(), 0, 0, nullptr, nullptr, nullptr,
                                           &info);
    });
    EXPECT_EQ(result, 1);
    EXPECT_LT(ms, 300);
    // Closing the handles does not end the program: its record is awaited afterwards.
    m_platform.CloseHandle(info.hProcess);
    m_platform.CloseHandle(info.hThread);
    EXPECT_EQ(WaitForRecords(m_strRecord).size(), 1u);
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(LaunchWatch, StartedProgramsGetNullInputAndOutputAndTheHostsError) {
    // The third part depends on where the test itself writes its errors, for example a terminal
    // such as /dev/pts/0 or a pipe, so it is read at run time.
    const std::string expected = "/dev/null,/dev/null," + OwnStandardError();
    EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1), 42);
    EXPECT_EQ(m_platform.WinHelpA(nullptr, "RF.hlp", 1, 57), 1);
    std::string line = std::string("\"") + KAVRO_RECORD_ARGS + "\"";
    platform::ProcessInformation info{};
    ASSERT_EQ(m_platform.CreateProcessA(nullptr, line.data(), 0, 0, nullptr, nullptr, nullptr,
                                        &info),
              1);
    m_platform.CloseHandle(info.hProcess);
    m_platform.CloseHandle(info.hThread);
    // One record for each way of starting a program: opener, viewer and program link.
    const auto records = WaitForRecords(m_strRecord, 3);
    ASSERT_EQ(records.size(), 3u);
    for (const Record& record : records) {
        EXPECT_EQ(record.strStdio, expected) << record.args[0];
        EXPECT_EQ(record.strFds, "") << "nothing else of the host";
    }
}

// With descriptor 2 closed, the next file opened by the process can take that number, including
// one the launch opens for itself. The program must still find /dev/null there and nothing extra
// elsewhere.
TEST_F(LaunchWatch, AHostWithoutStandardErrorGivesNullThereToo) {
    // In a child of the test, so that the test keeps its own standard error.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(2);
        const auto result =
            m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1);
        ::_exit(result == 42 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto records = ReadRecords(m_strRecord);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strStdio, "/dev/null,/dev/null,/dev/null");
    EXPECT_EQ(records[0].strFds, "");
}

// The main thread makes five starts while the other thread is inside its watch. A lock held for
// the length of a watch would show up as one slow start.
TEST_F(LaunchWatch, OneThreadsWatchDoesNotHoldUpAProgramStartOnAnother) {
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "60000");
    std::thread watcher([&] {
        EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1), 42);
    });
    // Let the opener start and its watch begin.
    ASSERT_EQ(WaitForRecords(m_strRecord).size(), 1u);
    // The program of this start does not sleep: its environment is its own.
    const std::string block = "KAVRO_TEST_RECORD=" + m_strRecord + std::string("\0\0", 2);
    long long longest = 0;
    for (int i = 0; i < 5; ++i) {
        std::string line = std::string("\"") + KAVRO_RECORD_ARGS + "\" program";
        platform::ProcessInformation info{};
        const long long ms = TimeMs([&] {
            EXPECT_EQ(m_platform.CreateProcessA(nullptr, line.data(), 0, 0,
                                                const_cast<char*>(block.data()), nullptr,
                                                nullptr, &info),
                      1);
        });
        // The slowest start is kept, since an average could hide a single one that waited.
        longest = std::max(longest, ms);
        m_platform.CloseHandle(info.hProcess);
        m_platform.CloseHandle(info.hThread);
    }
    watcher.join();
    EXPECT_LT(longest, 200) << "a start on this thread waited for the other thread's watch";
    // The opener's record and five from the loop make six.
    EXPECT_EQ(WaitForRecords(m_strRecord, 6).size(), 6u);
    EXPECT_TRUE(NoChildLeft());
}

// What the host starts itself, while a launch is being watched, inherits nothing of the
// launch: every descriptor of a launch is close-on-exec from its creation.
TEST_F(LaunchWatch, AProgramTheHostStartsDuringAWatchInheritsNothingOfIt) {
    // Spawns directly, past the platform layer and without file actions, so the program gets every
    // descriptor that is not close-on-exec. Its environment has no sleep setting, and it is reaped
    // here, which means its record is complete on return.
    const auto hostStart = [&](const char* tag) {
        const std::string record = "KAVRO_TEST_RECORD=" + m_strRecord;
        char* const argv[] = {const_cast<char*>(KAVRO_RECORD_ARGS), const_cast<char*>(tag), nullptr};
        char* const envp[] = {const_cast<char*>(record.c_str()), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, KAVRO_RECORD_ARGS, nullptr, nullptr, argv, envp), 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
    };
    hostStart("before");  // what the host's own programs get anyway
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "60000");
    std::thread watcher([&] {
        EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1), 42);
    });
    ASSERT_EQ(WaitForRecords(m_strRecord, 2).size(), 2u);  // the opener runs, its watch goes on
    // Must run before the join, while the watch still holds its descriptors open.
    hostStart("during");
    watcher.join();
    std::string before, during;
    for (const Record& record : ReadRecords(m_strRecord)) {
        if (record.args.size() == 2 && record.args[1] == "before") before = record.strFds;
        // The added ";" marks that the record was found. If it were missing, during would stay
        // empty and differ from before + ";" even when the first program had no extra descriptors.
        // The opener also has two arguments, so the tag is compared as well as the count.
        if (record.args.size() == 2 && record.args[1] == "during") during = record.strFds + ";";
    }
    // Compared with the earlier start rather than with an empty list, because the test process may
    // itself have been given descriptors that its programs inherit.
    EXPECT_EQ(during, before + ";") << "a descriptor of the launch reached the host's program";
}

// Both threads use the same platform object. One after the other the two watches would take at
// least twice kWatchMs, which is over the limit checked below.
TEST_F(LaunchWatch, TwoWatchesOnTwoThreadsRunSideBySide) {
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "60000");
    const auto start = Clock::now();
    std::thread other([&] { EXPECT_EQ(m_platform.WinHelpA(nullptr, "RF.hlp", 1, 57), 1); });
    EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1), 42);
    other.join();
    EXPECT_LT(MsSince(start), kWatchMs + 400) << "the two watches were taken one after the other";
    EXPECT_TRUE(NoChildLeft());
}

// The longest call with helpers that never exit, against the watch time: it must stay about
// one watch, whatever the helper is.
TEST_F(LaunchWatch, TheLongestCallWithANeverExitingHelperIsAboutOneWatch) {
    // Set for the whole test, so each helper started below inherits the sleep and outlives its
    // watch.
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "60000");
    const std::string bin = m_dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(KAVRO_RECORD_ARGS, bin + "/lp");
    std::filesystem::create_symlink(KAVRO_RECORD_ARGS, bin + "/xdg-open");
    std::filesystem::create_symlink(KAVRO_RECORD_ARGS, bin + "/xdg-mime");
    // lp, xdg-open and xdg-mime resolve to the sleeping record_args here and not to the machine's
    // own tools.
    CScopedEnv path("PATH", bin);
    WriteFile(m_dir / "guide.pdf", "%PDF");
    const std::string file = m_dir / "guide.pdf";
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"open", [&] { m_platform.ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, 1); }},
        {"print", [&] { m_platform.ShellExecuteA(nullptr, "print", file.c_str(), nullptr, nullptr, 1); }},
        {"winhelp", [&] { m_platform.WinHelpA(nullptr, file.c_str(), 1, 57); }},
        {"html help opener",
         [&] { platform::posix::detail::OpenWithOpener(file, nullptr); }},
        {"find executable with a desktop query that never ends", [&] {
             // Unset for this call alone, so that FindExecutableA goes to xdg-mime, which sleeps.
             // The other entries keep the fixture's opener.
             CScopedEnv opener("KAVRO_OPENER", std::nullopt);
             char result[260];
             m_platform.FindExecutableA(file.c_str(), nullptr, result);
         }},
    };
    double worst = 0;
    std::string worstName;
    for (const auto& call : calls) {
        // A ratio of 1.0 is exactly one watch. Two watches in a row within one call would come to
        // about 2.0 and fail the limit of 1.3.
        const double ratio = static_cast<double>(TimeMs(call.call)) / kWatchMs;
        if (ratio > worst) {
            worst = ratio;
            worstName = call.name;
        }
    }
    std::printf("longest call with a never-exiting helper: %.2f of the watch (%s)\n", worst,
                worstName.c_str());
    EXPECT_LE(worst, 1.3) << worstName;
    EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace kavro::testing
