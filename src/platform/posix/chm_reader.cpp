// POSIX calls only.
//
// Starting the help reader and taking its answer (see chm_reader.h).
#include "platform/posix/chm_reader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/chm_reader_protocol.h"
#include "platform/posix/environment.h"
#include "platform/posix/fd.h"
#include "platform/posix/spawn_setup.h"
#include "platform/posix/syscall_table.h"

extern char** environ;

// The install's folders, from the build: where the reader lies beside the library.
#ifndef KAVRO_LIBEXEC_FROM_LIBDIR
#define KAVRO_LIBEXEC_FROM_LIBDIR "../libexec"
#endif
#ifndef KAVRO_LIBEXEC_FROM_BINDIR
#define KAVRO_LIBEXEC_FROM_BINDIR "../libexec"
#endif
#ifndef KAVRO_FULL_LIBEXECDIR
#define KAVRO_FULL_LIBEXECDIR "/usr/libexec"
#endif

namespace kavro::platform::posix::chm {

namespace {

std::atomic<int> g_boundMs{0};


// A close-on-exec copy of `fd` above the descriptors the reader's file actions set (0 to 3),
// so that setting one of them never overwrites another's source.
int RaisedCopy(int fd) { return syscalls::Table().dupAbove(fd, kChmReaderFd + 1); }

bool IsExecutable(const std::string& path) {
    struct stat info {};
    return syscalls::Table().stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           syscalls::Table().access(path.c_str(), X_OK) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut == 0 ? 1 : cut);
}

// The file this code was loaded from: the shared library, or the program that has the layer
// built in. An answer that is not absolute (a program started by a relative name) is asked of
// the kernel instead.
std::string OwnFile() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ReaderPath), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/')
        return info.dli_fname;
    std::string buffer(4096, '\0');
    const ssize_t n =
        syscalls::Table().readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return "";
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

std::string SignalText(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return "signal " + std::to_string(signal) +
           (abbreviation != nullptr ? std::string(" (SIG") + abbreviation + ")" : std::string());
}

// What posix_spawn does for the reader: /dev/null for standard input and error, the answer
// pipe for standard output, the help file as kChmReaderFd and nothing else; the signals.
void PrepareReader(CSpawnSetup& setup, int answerFd, int fileFd) {
    setup.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
    setup.Dup(answerFd, STDOUT_FILENO);
    setup.Open(STDERR_FILENO, "/dev/null", O_WRONLY);
    setup.Dup(fileFd, kChmReaderFd);
    setup.CloseFrom(kChmReaderFd + 1);
    setup.ClearSignalMask();
    // Signals the host may ignore or catch that must act on the reader as they do by default
    // (a caught one is reset by exec anyway; an ignored one would stay ignored).
    setup.DefaultSignals({SIGPIPE, SIGCHLD, SIGXCPU, SIGXFSZ, SIGTERM, SIGINT, SIGHUP, SIGQUIT,
                          SIGALRM, SIGUSR1, SIGUSR2});
    // A process group of its own, which the reader and anything it forks share: a reader
    // that overstays is killed with all of it.
    setup.OwnProcessGroup();
}

std::vector<std::string> Arguments(const std::string& program, const ReaderQuestion& question) {
    if (question.bSweep) return {program, "--sweep"};
    std::vector<std::string> args = {program, "--path", question.strPath, "--command",
                                     std::to_string(question.nCommand), "--data",
                                     std::to_string(question.nData)};
    if (!question.strKey.empty()) {
        args.push_back("--key");
        args.push_back(question.strKey);
    }
    if (question.topic) {
        args.push_back("--topic");
        args.push_back(*question.topic);
    }
    if (question.nBudget != 0) {
        args.push_back("--budget");
        args.push_back(std::to_string(question.nBudget));
    }
    if (question.bLook) args.push_back("--look");
    else if (AdoptsOrphans()) args.push_back("--in-place");
    return args;
}

enum class Read { kWhole, kTooLong, kTimedOut, kFailed };

// Reads the answer until the reader closes its end, or the deadline.
Read ReadAnswer(int fd, long long deadline, std::string* answer) {
    char chunk[4096];
    while (true) {
        const long long left = deadline - MonotonicMs();
        if (left <= 0) return Read::kTimedOut;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = syscalls::Table().poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Read::kFailed;
        if (ready == 0) return Read::kTimedOut;
        const ssize_t n = syscalls::Table().read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return Read::kFailed;
        if (n == 0) return Read::kWhole;
        if (answer->size() + static_cast<size_t>(n) > kChmReaderAnswerMax) return Read::kTooLong;
        answer->append(chunk, static_cast<size_t>(n));
    }
}

// Waits for the reader's exit until the deadline; its status, or nothing when it is still
// running then (or the host reaps its children itself: SIGCHLD ignored).
std::optional<int> WaitExit(pid_t pid, long long deadline, bool* reapedElsewhere) {
    long pauseUs = 200;
    while (true) {
        int status = 0;
        const pid_t done = syscalls::Table().waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno == ECHILD) {
            *reapedElsewhere = true;
            return std::nullopt;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (MonotonicMs() >= deadline) return std::nullopt;
        const timespec pause{0, pauseUs * 1000};
        ::nanosleep(&pause, nullptr);
        pauseUs = pauseUs < 20000 ? pauseUs * 2 : 20000;
    }
}

// The descriptors of one question: the answer pipe's reading end, and the copies of its
// writing end and of the help file that the reader's file actions take.
struct ReaderDescriptors {
    CFd answerRead;
    CFd raisedWrite;
    CFd raisedFile;
};

// Makes them for the help file `fd`: the failure's text, or nothing.
std::string MakeDescriptors(int fd, ReaderDescriptors& fds) {
    int pipeFds[2] = {-1, -1};
    if (syscalls::Table().pipe2(pipeFds, O_CLOEXEC) != 0)
        return "no pipe for the help reader can be made";
    fds.answerRead.Reset(pipeFds[0]);
    CFd answerWrite(pipeFds[1]);
    fds.raisedWrite.Reset(RaisedCopy(answerWrite.Get()));
    fds.raisedFile.Reset(RaisedCopy(fd));
    answerWrite.Close();
    if (fds.raisedWrite.Get() < 0 || fds.raisedFile.Get() < 0)
        return "the help reader's descriptors cannot be made";
    return {};
}

// Starts the reader on the question: the failure's text, or nothing (and *pid).
std::string StartReader(const std::string& program, const ReaderQuestion& question,
                        const ReaderDescriptors& fds, pid_t* pid) {
    const std::vector<std::string> args = Arguments(program, question);
    std::vector<char*> argv = SpawnVector(args);
    CSpawnSetup spawn;
    PrepareReader(spawn, fds.raisedWrite.Get(), fds.raisedFile.Get());
    if (!spawn.Ok()) return "the help reader's start cannot be prepared";
    const int started = spawn.Spawn(pid, program.c_str(), argv.data(), environ);
    if (started != 0)
        return "the help reader " + program + " cannot be started: " + ::strerrorname_np(started);
    return {};
}

// What became of a started reader.
struct ReaderRun {
    Read read = Read::kFailed;
    std::string answer;
    std::optional<int> status;  // its exit status, when it ended in time
    bool bReapedElsewhere = false;
};

// Reads the reader's answer and waits for its exit, both within the bound. Too slow, too long
// an answer, or still running after it: the reader and everything it started go, and it is
// reaped at once.
ReaderRun AwaitReader(pid_t pid, CFd& answerRead) {
    ReaderRun run;
    const long long deadline = MonotonicMs() + ReaderBoundMs();
    run.read = ReadAnswer(answerRead.Get(), deadline, &run.answer);
    answerRead.Close();
    if (run.read == Read::kWhole) run.status = WaitExit(pid, deadline, &run.bReapedElsewhere);
    if (!run.status && !run.bReapedElsewhere) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        int ignored = 0;
        while (syscalls::Table().waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }
    return run;
}

// The answer, or what went wrong in words, and whether the file is to blame.
ReaderAnswer Verdict(const ReaderRun& run) {
    ReaderAnswer outcome;
    const std::string seconds = std::to_string((ReaderBoundMs() + 999) / 1000);
    const std::optional<int>& status = run.status;
    outcome.bFileAtFault = true;
    if (run.read == Read::kTimedOut) {
        outcome.strFailure = "the help reader found no answer within " + seconds + " s";
    } else if (run.read == Read::kTooLong) {
        outcome.strFailure = "the help reader's answer was too long";
    } else if (run.read == Read::kFailed) {
        outcome.strFailure = "the help reader's answer could not be read";
        outcome.bFileAtFault = false;
    } else if (status && WIFSIGNALED(*status)) {
        outcome.strFailure = "the help reader was ended by " + SignalText(WTERMSIG(*status));
    } else if (status && (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)) {
        outcome.strFailure = "the help reader failed (exit status " +
                             std::to_string(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1) + ")";
    } else if (!status && !run.bReapedElsewhere) {
        outcome.strFailure = "the help reader did not end within " + seconds + " s";
    } else {
        outcome.fields = AnswerFields(run.answer);
        if (outcome.fields.empty()) outcome.strFailure = "the help reader gave no answer";
        else outcome.bFileAtFault = false;
    }
    return outcome;
}

}  // namespace

bool AdoptsOrphans() {
    int adopts = 0;
    return ::prctl(PR_GET_CHILD_SUBREAPER, &adopts, 0, 0, 0) == 0 && adopts != 0;
}

int ReaderBoundMs() {
    const int ms = g_boundMs.load(std::memory_order_relaxed);
    return ms > 0 ? ms : kReaderBoundMs;
}

namespace detail {
void SetReaderBoundMsForTesting(int ms) { g_boundMs.store(ms, std::memory_order_relaxed); }
}  // namespace detail

std::string ReaderPath() {
    const char* helper = environment::Variable("KAVRO_CHM_HELPER");
    if (helper != nullptr && helper[0] != '\0') return helper;
    const std::string folder = FolderOf(OwnFile());
    if (!folder.empty()) {
        for (const char* relative : {KAVRO_LIBEXEC_FROM_LIBDIR, KAVRO_LIBEXEC_FROM_BINDIR}) {
            const std::string candidate = folder + "/" + relative + "/kavro/kavro-chm";
            if (IsExecutable(candidate)) return candidate;
        }
    }
    return std::string(KAVRO_FULL_LIBEXECDIR) + "/kavro/kavro-chm";
}

ReaderAnswer AskReader(int fd, const ReaderQuestion& question) {
    ReaderAnswer outcome;
    const std::string program = ReaderPath();
    if (!IsExecutable(program)) {
        outcome.strFailure = "the help reader " + program + " is not installed";
        return outcome;
    }
    ReaderDescriptors fds;
    outcome.strFailure = MakeDescriptors(fd, fds);
    if (!outcome.strFailure.empty()) return outcome;
    pid_t pid = -1;
    outcome.strFailure = StartReader(program, question, fds, &pid);
    if (!outcome.strFailure.empty()) return outcome;
    fds.raisedWrite.Close();
    fds.raisedFile.Close();
    return Verdict(AwaitReader(pid, fds.answerRead));
}

}  // namespace kavro::platform::posix::chm
