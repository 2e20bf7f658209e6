// Real files and processes for the Linux tree's tests: a temporary folder removed at the end,
// whole-file writes and reads, an environment setting undone at the end, the Windows form of a
// path, and a runner that gives a piece of a test a child process of its own and a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace kavro::testing {

// A fresh folder under the temporary directory, named kavro-<name>-XXXXXX, removed with all it
// holds when the object ends (unless Keep() was called). Path() is empty when none could be
// made.
class CTempDir {
public:
    explicit CTempDir(std::string_view name = "posix") {
        std::string pattern = (std::filesystem::temp_directory_path() /
                               ("kavro-" + std::string(name) + "-XXXXXX"))
                                  .string();
        m_strPath = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~CTempDir() {
        std::error_code ignored;
        if (!m_strPath.empty() && !m_bKeep) std::filesystem::remove_all(m_strPath, ignored);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string operator/(const std::string& name) const { return m_strPath + "/" + name; }
    // Leaves the folder in place at the end, for a look at what a failed test left.
    void Keep() { m_bKeep = true; }

private:
    std::string m_strPath;
    bool m_bKeep = false;
};

// Writes `bytes` to `path`, replacing what was there; the folders on the way are made.
inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of `path`; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets (or, with nothing, unsets) an environment variable for the life of the object.
class CScopedEnv {
public:
    CScopedEnv(const char* name, std::optional<std::string> value) : m_strName(name) {
        if (const char* old = ::getenv(name)) m_old = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~CScopedEnv() {
        if (m_old) ::setenv(m_strName.c_str(), m_old->c_str(), 1);
        else ::unsetenv(m_strName.c_str());
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_strName;
    std::optional<std::string> m_old;
};

// `path` with every '/' a '\', as a Windows caller writes it.
inline std::string Backslashed(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// The outcome of one body run in a child process.
struct ChildOutcome {
    bool bFinished = false;  // exited normally, in time, having reported its value
    int nValue = 0;
    double seconds = 0;
    std::string strProblem;  // why not finished: a signal, a time-out, an exit code
};

// How the child of RunInChild ends once it has reported its value.
enum class ChildExit {
    kRunHandlers,  // exit(): a leak checker in the build reports there and fails the run
    kImmediate,    // _exit(): for a child forked from a process whose other threads (gone in
                   // the child) static destructors or exit handlers would wait for
};

// Runs `body` in a forked child, so that what it does to the process (a call that blocks, state
// that lives as long as the process) stays there; kills it after `timeoutSeconds`. The child's
// standard error goes to `stderrPath`.
inline ChildOutcome RunInChild(const std::function<int()>& body, int timeoutSeconds,
                               const std::string& stderrPath = "/dev/null",
                               ChildExit end = ChildExit::kRunHandlers) {
    ChildOutcome outcome;
    int fds[2];
    if (::pipe(fds) != 0) {
        outcome.strProblem = "pipe failed";
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        outcome.strProblem = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) ::dup2(err, 2);
        const int value = body();
        if (::write(fds[1], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) ::_exit(97);
        ::close(fds[1]);
        if (end == ChildExit::kImmediate) ::_exit(0);
        std::exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeoutSeconds) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.strProblem = "no answer within " + std::to_string(timeoutSeconds) + " s";
            ::close(fds[0]);
            outcome.seconds = elapsed;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int value = 0;
    const ssize_t got = ::read(fds[0], &value, sizeof value);
    ::close(fds[0]);
    if (WIFSIGNALED(status)) {
        outcome.strProblem = "killed by signal " + std::to_string(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.strProblem = "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (got != static_cast<ssize_t>(sizeof value)) {
        outcome.strProblem = "no result reported";
    } else {
        outcome.bFinished = true;
        outcome.nValue = value;
    }
    return outcome;
}

}  // namespace kavro::testing
