// Runs the built kavro program as a user runs it, and builds the small folders it is run on.
//
//   CToolFolder folder;                        // a fresh temporary folder, removed at the end
//   folder.Write("help/zvqkav10.kdb", "[Links]\n57=,WL,http://x\n");
//   ToolResult r = RunTool({"--devices", folder.Path("devices.ini"), "test", "57",
//                           "--device", "#T#M1"});
//   EXPECT_EQ(r.status, 0) << r;
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/real_files.h"

namespace kavro::tool::testing {

struct ToolResult {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
    bool timedOut = false;  // killed after RunOptions::timeoutSeconds
    nlohmann::json Json() const;  // standard output parsed; a discarded value when it is not JSON
};
std::ostream& operator<<(std::ostream& os, const ToolResult& r);

struct RunOptions {
    std::map<std::string, std::string> env;  // added to the environment (KAVRO_* are cleared)
    bool stderrIsTerminal = false;           // standard error on a pseudo-terminal
    bool stdoutIsTerminal = false;           // with stderrIsTerminal: standard output on the
                                             // same terminal (both then read into `err`)
    std::string directory;                   // working directory; empty: the test's own
    double timeoutSeconds = 0;               // > 0: the program is killed after this long
};

inline RunOptions WithEnv(std::map<std::string, std::string> env) {
    RunOptions o;
    o.env = std::move(env);
    return o;
}
inline RunOptions OnTerminal() {
    RunOptions o;
    o.stderrIsTerminal = true;
    return o;
}
inline RunOptions InDirectory(std::string directory) {
    RunOptions o;
    o.directory = std::move(directory);
    return o;
}

// The kavro program of this build (KAVRO_TOOL_PATH), with `args`.
ToolResult RunTool(const std::vector<std::string>& args, const RunOptions& options = {});

// Any program, with an argument vector.
ToolResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

class CToolFolder {
public:
    CToolFolder();

    const std::string& Root() const { return m_dir.Path(); }
    std::string Path(const std::string& relative) const { return m_dir / relative; }
    // Writes `text` to `relative` (folders made as needed); `executable` sets mode 0755.
    std::string Write(const std::string& relative, const std::string& text,
                      bool executable = false) const;
    std::string MakeDirectory(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    std::string Read(const std::string& relative) const;
    // Waits up to `seconds` for `relative` to exist and to hold a complete last line.
    bool WaitFor(const std::string& relative, double seconds = 10) const;

private:
    kavro::testing::CTempDir m_dir{"tool"};
};

// A small suite on disk: a help folder with a primary database of every link type that the
// tests use, a product database, the files the links point to, a device file, a registry file
// whose opener, WinHelp viewer and programs write what they were given into out/.
//
//   device #Tarnwick#M100 (current): help folder help/, product database zvokav08.p100
//   device #Tarnwick#M200          : same help folder, no product record: zvokav08.std
//   device #Bare#B1                : same help folder, no product database at all
class CSuite {
public:
    CSuite();
    CToolFolder folder;
    std::string registry;  // path of the registry file
    std::string devices;   // path of the device file
    std::string help;      // the help folder
    // The global options that point kavro at this suite.
    std::vector<std::string> Options() const { return {"--registry", registry}; }
    ToolResult Run(std::vector<std::string> args, const RunOptions& options = {}) const;
};

}  // namespace kavro::tool::testing
