// Real files for tests that go through libkavrolink.so: a temporary folder with a help
// directory, a link database, a device file and a registry file, the posix settings pointed at
// them through the environment, and a child-process runner that gives every case a fresh
// library state (the debug flag and the HTML Help binding are process-wide) and a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_test_support.h"  // ReadFile, WriteFile, the records of record_args

namespace kavro::testing {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type at = 0;
    while (at < text.size()) {
        const std::string::size_type end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The lines of the message log: one JSON object per message box.
inline std::vector<std::string> LogLines(const std::string& path) { return Lines(ReadFile(path)); }

// Waits until `path` holds at least `lines` lines (programs started by the library run on
// their own), at most `timeoutMs` (by default what a loaded machine of two cores needs at
// worst); returns its lines.
inline std::vector<std::string> WaitForLines(const std::string& path, size_t lines,
                                             int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> got = Lines(ReadFile(path));
    while (got.size() < lines && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        got = Lines(ReadFile(path));
    }
    return got;
}

// One machine: <root>/help with the primary database, <root>/devices.ini, <root>/registry.reg,
// <root>/messages.log, and the opener, WinHelp viewer and recording helper as given.
class CWorld {
public:
    explicit CWorld(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("kavro-" + name + "-XXXXXX")).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        m_root = made != nullptr ? made : "";
        std::filesystem::create_directories(HelpDir());
        SetRegistry("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n"
                    "\"Debug\"=dword:00000001\n");
        SetDevices("[Service]\nCurrentDevice=Tarnwick#M100\n\n[#Tarnwick#M100]\n$HelpDir$=" +
                   HelpDir() + "\n$TourDir$=" + m_root + "/tours/M100\n");
        WriteFile(LogPath(), "");
    }
    ~CWorld() {
        std::error_code ignored;
        if (!m_root.empty() && std::getenv("KAVRO_KEEP_WORLD") == nullptr)
            std::filesystem::remove_all(m_root, ignored);
    }
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    const std::string& Root() const { return m_root; }
    std::string HelpDir() const { return m_root + "/help"; }
    std::string Database() const { return HelpDir() + "/zvqkav10.kdb"; }
    std::string LogPath() const { return m_root + "/messages.log"; }
    std::string RecordPath() const { return m_root + "/launched.txt"; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    void SetDatabase(const std::string& text) { WriteFile(Database(), text); }
    void SetDevices(const std::string& text) { WriteFile(Path("devices.ini"), text); }
    void SetRegistry(const std::string& text) { WriteFile(Path("registry.reg"), text); }
    void AddFile(const std::string& relative, const std::string& text = "x") {
        WriteFile(Path(relative), text);
    }

    // Points the posix settings at this world. `opener` and `viewer` are programs; the
    // recording helper (when used) writes to RecordPath().
    void Install(const std::string& opener, const std::string& viewer) const {
        setenv("KAVRO_REGISTRY", Path("registry.reg").c_str(), 1);
        setenv("KAVRO_DEVICE_INFO", Path("devices.ini").c_str(), 1);
        setenv("KAVRO_MESSAGE_LOG", LogPath().c_str(), 1);
        setenv("KAVRO_OPENER", opener.c_str(), 1);
        setenv("KAVRO_WINHELP_VIEWER", viewer.c_str(), 1);
        setenv("KAVRO_TEST_RECORD", RecordPath().c_str(), 1);
    }

private:
    std::string m_root;
};

// The outcome of one case run in a child process.
struct ChildOutcome {
    bool bFinished = false;  // exited normally, in time, having reported its value
    int nValue = 0;
    double seconds = 0;
    std::string strProblem;  // why not finished: a signal, a time-out, an exit code
};

// Runs `body` in a forked child with the library untouched so far, kills it after
// `timeoutSeconds`. The child's standard error (message boxes) goes to `stderrPath`.
// The child ends with exit(), so a leak checker in the build reports there and fails it.
inline ChildOutcome RunInChild(const std::function<int()>& body, int timeoutSeconds,
                                const std::string& stderrPath = "/dev/null") {
    ChildOutcome outcome;
    int fds[2];
    if (pipe(fds) != 0) {
        outcome.strProblem = "pipe failed";
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        outcome.strProblem = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        close(fds[0]);
        const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) dup2(err, 2);
        const int value = body();
        if (write(fds[1], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) _exit(97);
        close(fds[1]);
        std::exit(0);
    }
    close(fds[1]);
    int status = 0;
    bool done = false;
    while (!done) {
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            done = true;
            break;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeoutSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            outcome.strProblem = "no answer within " + std::to_string(timeoutSeconds) + " s";
            close(fds[0]);
            outcome.seconds = elapsed;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int value = 0;
    const ssize_t got = read(fds[0], &value, sizeof value);
    close(fds[0]);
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
