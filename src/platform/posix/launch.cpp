// POSIX calls only.
//
// Starting programs: ShellExecuteA, FindExecutableA, CreateProcessA, CloseHandle, WinHelpA,
// and the process's current directory (SetCurrentDirectoryA, _chdir).
//
// Every program is started with an argument vector (execve), never through a shell, with the
// caller's environment. Each start is a double fork: an intermediate child starts the program
// and, for the starts that wait, watches it; the program is then reparented to init (or to
// the host's subreaper), which reaps it, and the intermediate child is reaped here, so no
// start leaves a zombie behind. A pipe that closes on exec tells whether the program started
// (a missing program, a directory that cannot be entered or a file that is no program is a
// failure of the call, not a silent exit code).
//
// Which starts wait:
//   - The opener (ShellExecuteA, the built-in HTML Help control), lp and the WinHelp viewer
//     are waited for until they exit, but at most kWaitMs (5 s). xdg-open hands the document
//     to the desktop and exits at once; a program that keeps running past the bound counts as
//     started. Waiting makes the result honest (an opener that fails is a failed call) and
//     makes a recording test program's record exist when the call returns.
//   - CreateProcessA never waits: a program link does not wait for its program.
//
// Started programs inherit standard input, output and error and nothing else of the host's
// open files (all others are marked close-on-exec in the child), as a Windows process
// created without inherited handles. The child's signal mask is emptied.
//
// Program lookup: a name with a "/" is taken as it is (after "\" became "/"); a bare name is
// searched in $PATH (or /usr/local/bin:/usr/bin:/bin), skipping empty and relative entries,
// so that the current directory can never shadow a program.
//
// ShellExecuteA: verbs open, edit, explore, the empty verb and null run the opener with the
// file as its last argument; print runs `lp FILE`; verbs are compared without regard to case;
// any other verb gives 31 (no association). The parameters are not passed on (the opener
// takes a single document). Results: 42 on success; 2 (file not found) for a null or empty
// file or when the opener exits with 2; 3 (path not found) when the directory cannot be
// entered; 31 when the opener (or lp) cannot be found or started, or exits otherwise than 0.
//
// FindExecutableA: with a custom opener (settings.h), above 32 when that program is found;
// with the default, when xdg-open is found and `xdg-mime query default` names a program for
// the type that `xdg-mime query filetype` gives the file. A file (taken relative to the
// directory) that does not exist gives 2, as on Windows. `result` receives the path of the
// program that will open the file (the opener's), cut to 259 characters, or "" on failure.
//
// WinHelpA: runs the viewer, when one is set, with three arguments: the help-file argument
// (converted, a ">window" suffix kept for the viewer), the command and the data, both as
// signed decimal numbers (so a link ID of -7 arrives as -7). TRUE when the viewer started and
// did not fail within the bound; FALSE with no viewer.
//
// CreateProcessA: the command line is split by the rules of cmdline.h; the program is the
// application name when one is given, else the first argument; its path, the current
// directory and nothing else are converted. The environment is the caller's, or the given
// block ("NAME=value\0...\0\0"). hProcess and hThread are handles of this layer that
// CloseHandle accepts once each; dwProcessId and dwThreadId are the program's process ID.
// On failure: FALSE and GetLastError as Windows sets it (2 no such program, 3 no such
// directory, 5 not executable, 193 not a program).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/posix/cmdline.h"
#include "platform/posix/platform.h"
#include "platform/posix/settings.h"

extern char** environ;

namespace kavro::platform::posix {

namespace {

constexpr int kWaitMs = 5000;
constexpr unsigned kCloseRangeCloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC of <linux/close_range.h>
constexpr HINSTANCE_RESULT kShellOk = 42;
constexpr HINSTANCE_RESULT kSE_ERR_FNF = 2;
constexpr HINSTANCE_RESULT kSE_ERR_PNF = 3;
constexpr HINSTANCE_RESULT kSE_ERR_NOASSOC = 31;

// What the started program did, as the intermediate child saw it.
struct Report {
    int nState;  // 0 still running (or not waited for), 1 exited, 2 killed by a signal
    int nCode;   // exit status or signal
    pid_t pid;   // the program's process ID
};

// Why a start failed, as the program's child process reports it before exec.
struct StartError {
    int nStage;  // 1 entering the directory, 2 exec
    int nErrno;
};

struct LaunchResult {
    bool bStarted = false;
    StartError error{0, 0};
    Report report{0, 0, -1};
    std::string strOutput;
};

struct LaunchRequest {
    std::string strProgram;             // the path to exec
    std::vector<std::string> args;      // argv, args[0] included
    std::optional<std::string> workDir; // native path
    std::vector<std::string> env;       // empty: the caller's environment
    bool bUseEnv = false;
    int nWaitMs = 0;
    bool bCapture = false;              // collect standard output
};

long long NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void WriteFull(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

size_t ReadFull(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

void ClosePair(int fds[2]) {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    fds[0] = fds[1] = -1;
}

LaunchResult Launch(const LaunchRequest& request) {
    LaunchResult result;
    // Everything the children need is made before the fork: after it they only make
    // async-signal-safe calls.
    std::vector<char*> argv;
    for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (request.bUseEnv) {
        for (const std::string& var : request.env) envp.push_back(const_cast<char*>(var.c_str()));
        envp.push_back(nullptr);
    }
    char** const env = request.bUseEnv ? envp.data() : environ;
    const char* const program = request.strProgram.c_str();
    const char* const workDir = request.workDir ? request.workDir->c_str() : nullptr;

    int errorPipe[2] = {-1, -1};
    int reportPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    if (::pipe2(errorPipe, O_CLOEXEC) != 0 || ::pipe2(reportPipe, O_CLOEXEC) != 0 ||
        (request.bCapture && ::pipe2(outputPipe, O_CLOEXEC) != 0)) {
        result.error = {2, errno};
        ClosePair(errorPipe);
        ClosePair(reportPipe);
        ClosePair(outputPipe);
        return result;
    }

    const pid_t middle = ::fork();
    if (middle == 0) {
        // The host may ignore SIGCHLD, which would reap the program before it is watched.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(SIGCHLD, &standard, nullptr);
        ::close(errorPipe[0]);
        ::close(reportPipe[0]);
        if (outputPipe[0] >= 0) ::close(outputPipe[0]);
        const pid_t child = ::fork();
        if (child == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (outputPipe[1] >= 0) ::dup2(outputPipe[1], STDOUT_FILENO);
            // The host's open files stay with the host (CreateProcess without inherited
            // handles): everything above standard error closes at exec. An older kernel
            // without close_range keeps them, as before.
            ::close_range(3, ~0u, kCloseRangeCloexec);
            StartError error{1, 0};
            if (workDir != nullptr && ::chdir(workDir) != 0) {
                error.nErrno = errno;
                WriteFull(errorPipe[1], &error, sizeof error);
                ::_exit(127);
            }
            ::execve(program, argv.data(), env);
            error = {2, errno};
            WriteFull(errorPipe[1], &error, sizeof error);
            ::_exit(127);
        }
        ::close(errorPipe[1]);
        if (outputPipe[1] >= 0) ::close(outputPipe[1]);
        Report report{0, 0, child};
        if (child < 0) {
            const StartError error{2, errno};
            // The parent reads the error pipe first; ours is closed, so say it here.
            report.nState = -1;
            report.nCode = error.nErrno;
            WriteFull(reportPipe[1], &report, sizeof report);
            ::_exit(0);
        }
        if (request.nWaitMs > 0) {
            const long long deadline = NowMs() + request.nWaitMs;
            while (true) {
                int status = 0;
                const pid_t done = ::waitpid(child, &status, WNOHANG);
                if (done == child) {
                    if (WIFEXITED(status)) report = {1, WEXITSTATUS(status), child};
                    else report = {2, WIFSIGNALED(status) ? WTERMSIG(status) : 0, child};
                    break;
                }
                if (done < 0 && errno != EINTR) break;
                if (NowMs() >= deadline) break;
                const timespec pause{0, 2 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
        WriteFull(reportPipe[1], &report, sizeof report);
        ::_exit(0);
    }

    ::close(errorPipe[1]);
    ::close(reportPipe[1]);
    if (outputPipe[1] >= 0) ::close(outputPipe[1]);
    errorPipe[1] = reportPipe[1] = outputPipe[1] = -1;

    if (middle < 0) {
        result.error = {2, errno};
    } else {
        StartError error{0, 0};
        const bool failed = ReadFull(errorPipe[0], &error, sizeof error) == sizeof error;
        if (request.bCapture && !failed) {
            // Collect the output until the program closes it or the bound runs out.
            const long long deadline = NowMs() + request.nWaitMs;
            char chunk[4096];
            while (true) {
                const long long left = deadline - NowMs();
                if (left <= 0) break;
                pollfd pfd{outputPipe[0], POLLIN, 0};
                const int ready = ::poll(&pfd, 1, static_cast<int>(left));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) break;
                const ssize_t n = ::read(outputPipe[0], chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                if (result.strOutput.size() < 65536) result.strOutput.append(chunk, n);
            }
        }
        Report report{-1, 0, -1};
        ReadFull(reportPipe[0], &report, sizeof report);
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        if (failed) {
            result.error = error;
        } else if (report.nState < 0) {
            result.error = {2, report.nCode != 0 ? report.nCode : EAGAIN};
        } else {
            result.bStarted = true;
            result.report = report;
        }
    }
    ClosePair(errorPipe);
    ClosePair(reportPipe);
    ClosePair(outputPipe);
    return result;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A program name as it will be exec'd: a path as it is, a bare name found in $PATH.
std::optional<std::string> ResolveProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.front() == '/') return name;
    if (name.find('/') != std::string::npos) {
        // Relative to the caller's directory, not to the one the program starts in.
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
        return std::string(cwd) + "/" + name;
    }
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = dir + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

using kavro::platform::ascii::EqualNoCase;

// A waited start of a helper program (the opener, lp, the viewer) with the shell's results.
HINSTANCE_RESULT RunHelper(const std::string& name, std::vector<std::string> args,
                           const char* directory) {
    const auto program = ResolveProgram(name);
    if (!program) return kSE_ERR_NOASSOC;
    LaunchRequest request;
    request.strProgram = *program;
    request.args = std::move(args);
    if (directory != nullptr && directory[0] != '\0') request.workDir = detail::ToNativePath(directory);
    request.nWaitMs = kWaitMs;
    const LaunchResult run = Launch(request);
    if (!run.bStarted) return run.error.nStage == 1 ? kSE_ERR_PNF : kSE_ERR_NOASSOC;
    if (run.report.nState == 0) return kShellOk;
    if (run.report.nState == 1 && run.report.nCode == 0) return kShellOk;
    if (run.report.nState == 1 && run.report.nCode == 2) return kSE_ERR_FNF;
    return kSE_ERR_NOASSOC;
}

// The first line of a helper's output, without blanks at its ends; empty on any failure.
std::string QueryLine(const std::string& program, std::vector<std::string> args) {
    LaunchRequest request;
    request.strProgram = program;
    request.args = std::move(args);
    request.nWaitMs = kWaitMs;
    request.bCapture = true;
    const LaunchResult run = Launch(request);
    if (!run.bStarted || run.report.nState != 1 || run.report.nCode != 0) return "";
    std::string line = run.strOutput.substr(0, run.strOutput.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    return line.substr(lead);
}

// Process and thread handles of CreateProcessA.
struct CProcessHandle {
    pid_t pid;
};
std::mutex g_handleLock;
std::set<CProcessHandle*>& LiveHandles() {
    static auto* handles = new std::set<CProcessHandle*>();
    return *handles;
}

HANDLE NewHandle(pid_t pid) {
    auto* handle = new (std::nothrow) CProcessHandle{pid};
    if (handle == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(g_handleLock);
    LiveHandles().insert(handle);
    return handle;
}

}  // namespace

namespace detail {

HINSTANCE_RESULT OpenWithOpener(std::string_view file, const char* directory) {
    if (file.empty()) return kSE_ERR_FNF;
    const std::string opener = settings::Opener();
    return RunHelper(opener, {opener, ToOpenerArgument(file)}, directory);
}

bool RunViewer(const std::string& program, std::vector<std::string> args) {
    return RunHelper(program, std::move(args), nullptr) > 32;
}

}  // namespace detail

HINSTANCE_RESULT PosixPlatform::ShellExecuteA(HWND /*owner*/, const char* verb,
                                              const char* file, const char* /*parameters*/,
                                              const char* directory, int /*showCommand*/) {
    const char* v = verb != nullptr ? verb : "";
    if (file == nullptr || file[0] == '\0') return kSE_ERR_FNF;
    if (v[0] == '\0' || EqualNoCase(v, "open") || EqualNoCase(v, "edit") ||
        EqualNoCase(v, "explore")) {
        return detail::OpenWithOpener(file, directory);
    }
    if (EqualNoCase(v, "print")) {
        // As for the opener: a relative name starting with "-" must reach lp as a name.
        return RunHelper("lp", {"lp", detail::ToOpenerArgument(file)}, directory);
    }
    return kSE_ERR_NOASSOC;
}

HINSTANCE_RESULT PosixPlatform::FindExecutableA(const char* file, const char* directory,
                                                char* result) {
    if (result != nullptr) result[0] = '\0';
    if (file == nullptr || file[0] == '\0') return kSE_ERR_FNF;
    std::string path = detail::ToNativePath(file);
    if (!detail::IsWebAddress(file)) {
        if (path.front() != '/' && directory != nullptr && directory[0] != '\0')
            path = detail::ToNativePath(directory) + "/" + path;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return kSE_ERR_FNF;
    }
    const std::string openerName = settings::Opener();
    const auto opener = ResolveProgram(openerName);
    if (!opener || !IsExecutableFile(*opener)) return kSE_ERR_NOASSOC;
    if (!settings::IsOpenerCustom()) {
        const auto mime = ResolveProgram("xdg-mime");
        if (!mime) return kSE_ERR_NOASSOC;
        const std::string type = QueryLine(*mime, {"xdg-mime", "query", "filetype", path});
        if (type.empty()) return kSE_ERR_NOASSOC;
        if (QueryLine(*mime, {"xdg-mime", "query", "default", type}).empty())
            return kSE_ERR_NOASSOC;
    }
    if (result != nullptr) {
        const size_t n = opener->size() < 259 ? opener->size() : 259;
        std::memcpy(result, opener->data(), n);
        result[n] = '\0';
    }
    return kShellOk;
}

BOOL PosixPlatform::CreateProcessA(const char* applicationName, char* commandLine,
                                   BOOL /*inheritHandles*/, DWORD /*creationFlags*/,
                                   void* environment, const char* currentDirectory,
                                   StartupInfo* /*startupInfo*/,
                                   ProcessInformation* processInformation) {
    LaunchRequest request;
    request.args = SplitWindowsCommandLine(commandLine != nullptr ? commandLine : "");
    std::string name;
    if (applicationName != nullptr && applicationName[0] != '\0') name = applicationName;
    else if (!request.args.empty()) name = request.args.front();
    if (name.empty()) {
        detail::SetLastError(kERROR_FILE_NOT_FOUND);
        return 0;
    }
    const auto program = ResolveProgram(detail::ToNativePath(name));
    if (!program) {
        detail::SetLastError(kERROR_FILE_NOT_FOUND);
        return 0;
    }
    request.strProgram = *program;
    if (request.args.empty()) request.args.push_back(name);
    request.args.front() = detail::ToNativePath(request.args.front());
    if (currentDirectory != nullptr && currentDirectory[0] != '\0')
        request.workDir = detail::ToNativePath(currentDirectory);
    if (environment != nullptr) {
        request.bUseEnv = true;
        for (const char* p = static_cast<const char*>(environment); *p != '\0';
             p += std::strlen(p) + 1)
            request.env.emplace_back(p);
    }
    const LaunchResult run = Launch(request);
    if (!run.bStarted) {
        const DWORD error = detail::TranslateErrno(run.error.nErrno);
        detail::SetLastError(run.error.nStage == 1 && error == kERROR_FILE_NOT_FOUND
                                 ? kERROR_PATH_NOT_FOUND
                                 : error);
        return 0;
    }
    if (processInformation != nullptr) {
        processInformation->hProcess = NewHandle(run.report.pid);
        processInformation->hThread = NewHandle(run.report.pid);
        processInformation->dwProcessId = static_cast<DWORD>(run.report.pid);
        processInformation->dwThreadId = static_cast<DWORD>(run.report.pid);
    }
    return 1;
}

BOOL PosixPlatform::CloseHandle(HANDLE handle) {
    auto* process = static_cast<CProcessHandle*>(handle);
    {
        std::lock_guard<std::mutex> guard(g_handleLock);
        if (LiveHandles().erase(process) == 0) {
            detail::SetLastError(kERROR_INVALID_HANDLE);
            return 0;
        }
    }
    delete process;
    return 1;
}

BOOL PosixPlatform::WinHelpA(HWND /*owner*/, const char* helpFile, UINT command,
                             ULONG_PTR data) {
    const std::string viewer = settings::WinHelpViewer();
    if (viewer.empty()) {
        detail::SetLastError(kERROR_FILE_NOT_FOUND);
        return 0;
    }
    const HINSTANCE_RESULT started = RunHelper(
        viewer,
        {viewer, detail::ToNativePath(helpFile != nullptr ? helpFile : ""),
         std::to_string(static_cast<int32_t>(command)),
         std::to_string(static_cast<intptr_t>(data))},
        nullptr);
    return started > 32 ? 1 : 0;
}

BOOL PosixPlatform::SetCurrentDirectoryA(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        detail::SetLastError(kERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (::chdir(detail::ToNativePath(path).c_str()) != 0) {
        detail::SetLastError(detail::TranslateErrno(errno));
        return 0;
    }
    return 1;
}

int PosixPlatform::_chdir(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    return ::chdir(detail::ToNativePath(path).c_str()) == 0 ? 0 : -1;
}

}  // namespace kavro::platform::posix
