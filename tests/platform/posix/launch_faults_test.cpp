// Launches whose system calls fail (syscall_table.h): each call of the table made to fail at
// each point of a launch, in the calling thread and in the intermediate process alike. The
// launch must fail cleanly (or succeed where the failure is one it retries): no zombie, no
// descriptor left open, no hang.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/posix/launch_plan.h"
#include "platform/posix/platform.h"
#include "platform/posix/syscall_table.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

namespace syscalls = platform::posix::syscalls;
using platform::posix::CPosixPlatform;

// The Nth call of the replaced kind fails (1-based). The intermediate process counts on from
// the count it was forked with.
int g_nFailAt = 0;
int g_nCalls = 0;
int g_nErrno = 0;

bool Hit() { return ++g_nCalls == g_nFailAt; }

pid_t FailingFork() {
    if (Hit()) {
        errno = g_nErrno;
        return -1;
    }
    return ::fork();
}

int FailingSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    if (Hit()) return g_nErrno;
    return ::posix_spawn(pid, path, actions, attributes, argv, envp);
}

int FailingPipe2(int fds[2], int flags) {
    if (Hit()) {
        errno = g_nErrno;
        return -1;
    }
    return ::pipe2(fds, flags);
}

ssize_t FailingRead(int fd, void* buffer, size_t size) {
    if (Hit()) {
        errno = g_nErrno;
        return -1;
    }
    return ::read(fd, buffer, size);
}

ssize_t FailingWrite(int fd, const void* data, size_t size) {
    if (Hit()) {
        errno = g_nErrno;
        return -1;
    }
    return ::write(fd, data, size);
}

int FailingPoll(pollfd* fds, nfds_t count, int timeoutMs) {
    if (Hit()) {
        errno = g_nErrno;
        return -1;
    }
    return ::poll(fds, count, timeoutMs);
}

pid_t FailingWaitpid(pid_t pid, int* status, int options) {
    if (Hit()) {
        errno = g_nErrno;
        return -1;
    }
    return ::waitpid(pid, status, options);
}

// As Linux does: the descriptor is gone even when close reports a failure.
int FailingClose(int fd) {
    const int result = ::close(fd);
    if (Hit()) {
        errno = g_nErrno;
        return -1;
    }
    return result;
}

struct FaultRow {
    const char* name;
    std::function<void(syscalls::Calls&)> install;
    int nErrno;
    bool bFirstFails;  // the first such call failing fails the launch (else it is retried)
};

const FaultRow kFaults[] = {
    {"pipe2", [](syscalls::Calls& c) { c.pipe2 = &FailingPipe2; }, EMFILE, true},
    {"fork", [](syscalls::Calls& c) { c.fork = &FailingFork; }, EAGAIN, true},
    {"posix_spawn", [](syscalls::Calls& c) { c.posix_spawn = &FailingSpawn; }, EAGAIN, true},
    {"write", [](syscalls::Calls& c) { c.write = &FailingWrite; }, EIO, true},
    {"read", [](syscalls::Calls& c) { c.read = &FailingRead; }, EIO, true},
    {"poll", [](syscalls::Calls& c) { c.poll = &FailingPoll; }, ENOMEM, true},
    {"waitpid", [](syscalls::Calls& c) { c.waitpid = &FailingWaitpid; }, EINTR, false},
    {"close", [](syscalls::Calls& c) { c.close = &FailingClose; }, EIO, false},
};

class LaunchFaults : public ::testing::Test, protected CLaunchSettings {
protected:
    LaunchFaults() : CLaunchSettings(KAVRO_RECORD_ARGS) {}

    void TearDown() override { syscalls::Restore(); }

    // Runs `call` with the Nth call of `row` failing, for N = 1, 2, ... up to a bound, and
    // checks each run: a clean result, no child, no descriptor more than before.
    void FailEachPoint(const FaultRow& row, const std::function<bool()>& call) {
        for (int n = 1; n <= 8; ++n) {
            const int before = OpenDescriptors();
            g_nCalls = 0;
            g_nFailAt = n;
            g_nErrno = row.nErrno;
            row.install(syscalls::Table());
            const auto start = std::chrono::steady_clock::now();
            const bool succeeded = call();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            syscalls::Restore();
            if (n == 1) {
                EXPECT_EQ(succeeded, !row.bFirstFails) << row.name << " fails first";
            }
            EXPECT_EQ(OpenDescriptors(), before) << row.name << " failing at call " << n;
            EXPECT_TRUE(NoChildLeft()) << row.name << " failing at call " << n;
            EXPECT_LT(ms, platform::posix::kWatchMs + 400) << row.name << " failing at call " << n;
        }
        // And with nothing failing, the same call succeeds.
        EXPECT_TRUE(call()) << row.name;
    }

    CPosixPlatform m_platform;
};

TEST_F(LaunchFaults, AWatchedLaunchFailsCleanlyAtEachPoint) {
    for (const FaultRow& row : kFaults) {
        FailEachPoint(row, [&] {
            return m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1) > 32;
        });
    }
}

TEST_F(LaunchFaults, AProgramLinkFailsCleanlyAtEachPoint) {
    for (const FaultRow& row : kFaults) {
        FailEachPoint(row, [&] {
            std::string line = std::string("\"") + KAVRO_RECORD_ARGS + "\" x";
            platform::ProcessInformation info{};
            const bool started = m_platform.CreateProcessA(nullptr, line.data(), 0, 0, nullptr,
                                                           nullptr, nullptr, &info) != 0;
            if (started) {
                m_platform.CloseHandle(info.hProcess);
                m_platform.CloseHandle(info.hThread);
            } else {
                EXPECT_NE(m_platform.GetLastError(), 0u) << row.name;
            }
            return started;
        });
    }
}

TEST_F(LaunchFaults, ADesktopQueryFailsCleanlyAtEachPoint) {
    const std::string bin = m_dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(KAVRO_RECORD_ARGS, bin + "/xdg-open");
    std::filesystem::create_symlink(KAVRO_FAKE_XDG_MIME, bin + "/xdg-mime");
    CScopedEnv opener("KAVRO_OPENER", std::nullopt);
    CScopedEnv path("PATH", bin);
    WriteFile(m_dir / "guide.pdf", "%PDF");
    for (const FaultRow& row : kFaults) {
        FailEachPoint(row, [&] {
            char result[260];
            return m_platform.FindExecutableA("guide.pdf", m_dir.Path().c_str(), result) > 32;
        });
    }
}

// The order that used to stall a start: another thread's launch forks its intermediate while
// this thread's pipes are open. The intermediate must let go of them at once.
std::atomic<int> g_nStage{0};
std::atomic<std::thread::id> g_starter;

int PipeThenLetTheOtherThreadFork(int fds[2], int flags) {
    const int result = ::pipe2(fds, flags);
    if (std::this_thread::get_id() == g_starter.load() && g_nStage.load() == 0) {
        g_nStage.store(1);  // the watcher may fork now
        for (int i = 0; i < 2000 && g_nStage.load() != 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result;
}

pid_t ForkAndTell() {
    const pid_t pid = ::fork();
    if (pid > 0 && std::this_thread::get_id() != g_starter.load()) g_nStage.store(2);
    return pid;
}

TEST_F(LaunchFaults, AnIntermediateForkedWhileAnotherStartIsUnderWayHoldsNothingOfIt) {
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "60000");
    g_nStage.store(0);
    const std::string block = "KAVRO_TEST_RECORD=" + m_strRecord + std::string("\0\0", 2);
    long long ms = -1;
    platform::BOOL started = 0;
    std::thread starter([&] {
        g_starter = std::this_thread::get_id();
        syscalls::Table().pipe2 = &PipeThenLetTheOtherThreadFork;
        syscalls::Table().fork = &ForkAndTell;
        std::string line = std::string("\"") + KAVRO_RECORD_ARGS + "\" program";
        platform::ProcessInformation info{};
        const auto start = std::chrono::steady_clock::now();
        started = m_platform.CreateProcessA(nullptr, line.data(), 0, 0,
                                            const_cast<char*>(block.data()), nullptr, nullptr,
                                            &info);
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - start)
                 .count();
        m_platform.CloseHandle(info.hProcess);
        m_platform.CloseHandle(info.hThread);
    });
    while (g_nStage.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The watcher: a sleeping opener, watched for the whole watch.
    EXPECT_EQ(m_platform.ShellExecuteA(nullptr, "open", "guide.pdf", nullptr, nullptr, 1), 42);
    starter.join();
    syscalls::Restore();
    EXPECT_EQ(started, 1);
    EXPECT_GE(g_nStage.load(), 2) << "the watcher forked inside the start";
    // The wait inside the pipe hook until the watcher forked is part of the time; the start
    // itself must not wait for the watch.
    EXPECT_LT(ms, 300) << "the start waited for the other thread's watch";
    for (const Record& record : WaitForRecords(m_strRecord, 2))
        if (record.args.size() == 2 && record.args[1] == "guide.pdf")
            ::kill(static_cast<pid_t>(record.nPid), SIGKILL);
    EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace kavro::testing
