// POSIX calls only.
//
// The spawn engine (launch_spawn.h).
//
// A launch takes two steps. The calling thread forks an intermediate process; the intermediate
// closes every descriptor that is not its own, starts the program with posix_spawn, reports
// the result through a pipe, watches the program when the plan says so and reports again, and
// exits. The calling thread reads the reports and reaps the intermediate; the program, whose
// parent has gone, then belongs to init (or to the host's subreaper), which reaps it. So the
// program is never the host's child and never a zombie of the host, whether it exits at once
// or runs for days.
//
// Why not posix_spawn straight from the calling thread: the program would then be the host's
// child, and one that outlives the watch would have to be reaped by the host later (a zombie
// until then, or a thread of ours waiting for it). posix_spawn cannot make a process whose
// parent is someone else, so the intermediate is a fork. What the intermediate does between
// fork and _exit is async-signal-safe apart from posix_spawn itself, which in the C library of
// this platform (glibc) is a clone and an exec on a stack it maps itself, with no allocation
// and no lock; everything it reads (arguments, environment, file actions, attributes) is made
// before the fork.
//
// posix_spawn does the rest of the program's set-up: its file actions enter the folder
// (posix_spawn_file_actions_addchdir_np), give it /dev/null for standard input and output (or
// the capture pipe for output), /dev/null for standard error when the host's is closed, and
// close every descriptor above standard error (addclosefrom_np); its attributes empty its
// signal mask and set every signal to its default disposition (all but the two that glibc
// keeps for itself, which its posix_spawn leaves ignored). Its result tells exec failures
// apart from success with no second pipe.
//
// Independence of launches: every pipe is close-on-exec from its creation (pipe2) and kept
// above the standard three descriptors; the intermediate keeps nothing of another launch
// running on another thread at the same moment (which fork copies into it) beyond the few
// instructions before it closes them, so one launch's watch never delays another's reports.
#include "platform/posix/launch_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/posix/fd.h"
#include "platform/posix/spawn_setup.h"
#include "platform/posix/syscall_table.h"

extern char** environ;

namespace kavro::platform::posix {

namespace {

// The time the calling thread allows beyond the watch for the intermediate's last report.
constexpr int kGraceMs = 250;
// Starting is not part of the watch: the fork and the exec take what the machine needs for
// them (milliseconds; more on a loaded machine or under a sanitizer, whose processes are slow
// to copy). A start that has not completed in this time is given up and the call fails.
constexpr int kStartBoundMs = 10000;
constexpr size_t kOutputMax = 65536;

// The intermediate's first report: posix_spawn's result and the program's process ID.
struct StartReport {
    int nErrno;
    pid_t pid;
};

// Its second report, for a watched plan: what became of the program within the watch.
struct WatchReport {
    int nState;  // a LaunchOutcome::State
    int nCode;
};

void CloseFd(int& fd) {
    if (fd >= 0) syscalls::Table().close(fd);
    fd = -1;
}

// A pipe whose two ends are close-on-exec from birth and above standard error, so that a
// host that closed one of its standard streams never sees a launch's pipe take its number.
bool MakePipe(int fds[2]) {
    if (syscalls::Table().pipe2(fds, O_CLOEXEC) != 0) {
        fds[0] = fds[1] = -1;
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (fds[i] > STDERR_FILENO) continue;
        const int moved = syscalls::Table().dupAbove(fds[i], STDERR_FILENO + 1);
        const int saved = errno;
        CloseFd(fds[i]);
        if (moved < 0) {
            CloseFd(fds[1 - i]);
            errno = saved;
            return false;
        }
        fds[i] = moved;
    }
    return true;
}

// In the intermediate: closes every descriptor but those in `keep` (ascending, -1 ignored).
// close_range where the kernel has it, else one by one up to `limit`.
void CloseAllBut(const int* keep, size_t count, int limit) {
    unsigned next = 0;
    for (size_t i = 0; i <= count; ++i) {
        const bool last = i == count;
        if (!last && keep[i] < 0) continue;
        const unsigned end = last ? ~0u : static_cast<unsigned>(keep[i]);
        if (end > next) {
            const unsigned to = last ? ~0u : end - 1;
            if (::close_range(next, to, 0) != 0) {
                const unsigned stop = last ? static_cast<unsigned>(limit) : end;
                for (unsigned fd = next; fd < stop; ++fd)
                    syscalls::Table().close(static_cast<int>(fd));
            }
        }
        if (!last) next = end + 1;
    }
}

// True when `folder` is a directory that can be entered: tells a failed chdir of the file
// actions apart from a failed exec, which posix_spawn reports alike (as an errno).
bool CanEnter(const std::string& folder) {
    struct stat info {};
    return syscalls::Table().stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           syscalls::Table().access(folder.c_str(), X_OK) == 0;
}

void Reap(pid_t pid) {
    int status = 0;
    while (syscalls::Table().waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// In the intermediate: waits for the program until it ends or `watchMs` have passed.
WatchReport WatchProgram(pid_t child, int watchMs) {
    const long long watchDeadline = MonotonicMs() + watchMs;
    WatchReport watch{static_cast<int>(LaunchOutcome::State::kRunning), 0};
    long pauseNs = 1000 * 1000;
    while (true) {
        int status = 0;
        const pid_t done = syscalls::Table().waitpid(child, &status, WNOHANG);
        if (done == child) {
            if (WIFEXITED(status))
                watch = {static_cast<int>(LaunchOutcome::State::kExited), WEXITSTATUS(status)};
            else
                watch = {static_cast<int>(LaunchOutcome::State::kKilled),
                         WIFSIGNALED(status) ? WTERMSIG(status) : 0};
            break;
        }
        if (done < 0 && errno != EINTR) break;
        const long long left = watchDeadline - MonotonicMs();
        if (left <= 0) break;
        const long sleepNs = std::min<long long>(pauseNs, left * 1000 * 1000);
        const timespec pause{0, sleepNs};
        ::nanosleep(&pause, nullptr);
        pauseNs = std::min(pauseNs * 2, 10L * 1000 * 1000);
    }
    return watch;
}

// The intermediate process: never returns.
[[noreturn]] void RunIntermediate(const LaunchPlan& plan, const CSpawnSetup& setup,
                                  char* const* argv, char* const* envp, int reportFd,
                                  int outputFd, int fdLimit, int watchMs) {
    // The host may ignore SIGCHLD, which would reap the program before it is watched.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(SIGCHLD, &standard, nullptr);

    int keep[3] = {plan.error == StandardStream::kHost ? STDERR_FILENO : -1, reportFd, outputFd};
    std::sort(keep, keep + 3);
    CloseAllBut(keep, 3, fdLimit);

    pid_t child = -1;
    const int spawned = setup.Spawn(&child, plan.strProgram.c_str(), argv, envp);
    if (outputFd >= 0) syscalls::Table().close(outputFd);
    const StartReport start{spawned, spawned == 0 ? child : -1};
    if (!WriteAll(reportFd, &start, sizeof start)) ::_exit(1);
    if (spawned != 0 || !plan.bWatched) ::_exit(0);

    const WatchReport watch = WatchProgram(child, watchMs);
    WriteAll(reportFd, &watch, sizeof watch);
    ::_exit(0);
}

// One standard stream of the program, as the plan gives it: /dev/null, the capture pipe's
// writing end, or the host's own (nothing to do).
void AddStream(CSpawnSetup& setup, int fd, StandardStream stream, int flags, int pipeFd) {
    switch (stream) {
        case StandardStream::kNull:
            setup.Open(fd, "/dev/null", flags);
            return;
        case StandardStream::kCaptured:
            if (pipeFd >= 0) setup.Dup(pipeFd, fd);
            else setup.Fail(EINVAL);
            return;
        case StandardStream::kHost:
            return;
    }
    setup.Fail(EINVAL);
}

// What posix_spawn does for the program, made before the fork: the folder, the standard
// streams, no descriptor above them, and the signals.
void PrepareStart(CSpawnSetup& setup, const LaunchPlan& plan, int outputFd) {
    if (plan.folder) setup.EnterFolder(*plan.folder);
    AddStream(setup, STDIN_FILENO, plan.input, O_RDONLY, -1);
    AddStream(setup, STDOUT_FILENO, plan.output, O_WRONLY, outputFd);
    AddStream(setup, STDERR_FILENO, plan.error, O_WRONLY, -1);
    setup.CloseFrom(STDERR_FILENO + 1);
    // Every signal at its default and none blocked: a host's ignored SIGPIPE or SIGTERM
    // (kept across exec) is the host's choice, not the program's.
    setup.ClearSignalMask();
    setup.DefaultAllSignals();
}

// Reads the capture pipe until the program closes it, the watch report arrives on `reportFd`
// (the program has exited, or the watch is over) or `deadline` passes. A program's own
// children may hold its output open after it exits; the report ends the reading then.
void Collect(int fd, int reportFd, long long deadline, std::string& output) {
    char chunk[4096];
    bool reported = false;
    while (true) {
        const long long left = deadline - MonotonicMs();
        if (left <= 0) return;
        pollfd pfds[2] = {{fd, POLLIN, 0}, {reportFd, POLLIN, 0}};
        const int ready =
            syscalls::Table().poll(pfds, reported ? 1 : 2, reported ? 0 : static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        if (pfds[0].revents == 0) {
            // Only the report: take what the program wrote before it, then stop.
            reported = true;
            continue;
        }
        const ssize_t n = syscalls::Table().read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const size_t room = kOutputMax - std::min(kOutputMax, output.size());
        output.append(chunk, std::min(room, static_cast<size_t>(n)));
    }
}

// The plan as this host can give it. The host's standard error is handed on only while the
// host has one open: a host that closed it gives the program /dev/null there. `storage` holds
// the changed plan when there is one.
const LaunchPlan& PlanForHost(const LaunchPlan& requested, LaunchPlan& storage) {
    const bool errorClosed =
        requested.error == StandardStream::kHost && ::fcntl(STDERR_FILENO, F_GETFD) == -1;
    if (!errorClosed) return requested;
    storage = requested;
    storage.error = StandardStream::kNull;
    return storage;
}

// The descriptors the intermediate closes one by one where close_range is missing.
int DescriptorLimit() {
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    return openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
}

// The end of a watched launch: the program's output until the watch report, then the report.
// False when the report did not come in time.
bool AwaitWatch(int reportFd, int outputFd, LaunchOutcome& outcome) {
    // The intermediate began its watch just before it reported the start.
    const long long deadline = MonotonicMs() + kWatchMs + kGraceMs;
    if (outputFd >= 0) Collect(outputFd, reportFd, deadline, outcome.strOutput);
    WatchReport watch{0, 0};
    size_t got = 0;
    if (!ReadAll(reportFd, &watch, sizeof watch, &got, deadline) || got != sizeof watch)
        return false;
    outcome.state = static_cast<LaunchOutcome::State>(watch.nState);
    outcome.nCode = watch.nCode;
    return true;
}

// Takes the intermediate's reports into `outcome`. False when one it owed did not come in
// time (the intermediate is then not waited for).
bool AwaitReports(const LaunchPlan& plan, int reportFd, int outputFd, LaunchOutcome& outcome) {
    StartReport start{0, -1};
    size_t got = 0;
    if (!ReadAll(reportFd, &start, sizeof start, &got, MonotonicMs() + kStartBoundMs) ||
        got != sizeof start) {
        outcome.nErrno = EIO;
        return false;
    }
    if (start.nErrno != 0) {
        outcome.nErrno = start.nErrno;
        outcome.bFolderFailed = plan.folder && !CanEnter(*plan.folder);
        return true;
    }
    outcome.state = LaunchOutcome::State::kRunning;
    outcome.pid = start.pid;
    return !plan.bWatched || AwaitWatch(reportFd, outputFd, outcome);
}

// Forks the intermediate, takes its reports and reaps it. The writing ends of the pipes are
// the intermediate's: they are closed here once it has them.
void StartThroughIntermediate(const LaunchPlan& plan, const CSpawnSetup& setup,
                              char* const* argv, char* const* envp, int report[2],
                              int output[2], LaunchOutcome& outcome) {
    const int fdLimit = DescriptorLimit();
    const pid_t middle = syscalls::Table().fork();
    if (middle == 0)
        RunIntermediate(plan, setup, argv, envp, report[1], output[1], fdLimit, kWatchMs);
    const int forkError = errno;
    CloseFd(report[1]);
    CloseFd(output[1]);
    if (middle < 0) {
        outcome.nErrno = forkError;
        return;
    }
    if (!AwaitReports(plan, report[0], output[0], outcome)) ::kill(middle, SIGKILL);
    Reap(middle);
}

}  // namespace

LaunchOutcome LaunchProgram(const LaunchPlan& requested) {
    LaunchOutcome outcome;
    if (!requested.Starts()) return outcome;
    // Standard error is looked at here, before the pipes below are made (one of them would
    // take the free descriptor 2), and not when the plan is made, so that a plan that starts
    // nothing (FindExecutableA's) costs no system call for it.
    LaunchPlan storage;
    const LaunchPlan& plan = PlanForHost(requested, storage);
    std::vector<char*> argv = SpawnVector(plan.args);
    std::vector<char*> envp;
    if (plan.environment) envp = SpawnVector(*plan.environment);
    char* const* const env = plan.environment ? envp.data() : environ;

    int report[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (!MakePipe(report) ||
        (plan.output == StandardStream::kCaptured && !MakePipe(output))) {
        outcome.nErrno = errno;
    } else {
        CSpawnSetup setup;
        PrepareStart(setup, plan, output[1]);
        if (setup.Ok())
            StartThroughIntermediate(plan, setup, argv.data(), env, report, output, outcome);
        else
            outcome.nErrno = setup.Error();
    }
    for (int* end : {&report[0], &report[1], &output[0], &output[1]}) CloseFd(*end);
    return outcome;
}

}  // namespace kavro::platform::posix
