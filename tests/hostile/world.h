// Real files for tests that go through libkavrolink.so: a temporary folder with a help
// directory, a link database, a device file and a registry file, the posix settings pointed at
// them through the environment. Each case runs in a child (RunInChild of support/real_files.h),
// for a fresh library state (the debug flag and the HTML Help binding are process-wide) and a
// time limit.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_test_support.h"  // the records of record_args
#include "support/real_files.h"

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
    explicit CWorld(const std::string& name) : m_dir(name), m_root(m_dir.Path()) {
        std::filesystem::create_directories(HelpDir());
        SetRegistry("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n"
                    "\"Debug\"=dword:00000001\n");
        SetDevices("[Service]\nCurrentDevice=Tarnwick#M100\n\n[#Tarnwick#M100]\n$HelpDir$=" +
                   HelpDir() + "\n$TourDir$=" + m_root + "/tours/M100\n");
        WriteFile(LogPath(), "");
    }
    ~CWorld() {
        if (std::getenv("KAVRO_KEEP_WORLD") != nullptr) m_dir.Keep();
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
    CTempDir m_dir;
    const std::string m_root;
};

}  // namespace kavro::testing
