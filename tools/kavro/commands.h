// The commands of the kavro tool. Each writes its result to standard output (one JSON document
// with --json) and returns the exit status: 0 success, 1 the link failed or broken links were
// found. Configuration problems throw ConfigError (settings.h), which main turns into exit 2.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "check_report.h"
#include "platform/platform.h"
#include "session.h"

namespace kavro::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Context {
    platform::IPlatform& system;
    std::ostream& out;
    std::ostream& err;
    bool json = false;
    bool progress = false;  // standard error is a terminal and the output is not JSON
    bool colour = false;    // standard output is a terminal and NO_COLOR is not set
    std::ostream* rawErr = nullptr;  // standard error past the escaping (the progress line)
};

int LinkCommand(Context& ctx, Question question, const std::string& link,
                const std::string& device, bool dryRun);
int ExplainCommand(Context& ctx, const std::string& link, const std::string& device);
// check's output: the form and the file it goes to (standard output when empty).
struct CheckOutput {
    ReportFormat format = ReportFormat::Text;
    std::string file;
    std::string version;  // of the tool, for the SARIF form
};
int CheckCommand(Context& ctx, const std::string& device, bool allDevices,
                 const CheckOutput& output);
int DbGetCommand(Context& ctx, const std::string& file, const std::string& section,
                 const std::string& key);
int DevicesCommand(Context& ctx);
int DoctorCommand(Context& ctx, const std::string& device);
// list (text null) and search (links whose name, title or target holds `text`, any case).
int ListCommand(Context& ctx, const std::string& device, const std::string* text);
// completion: the script for `shell` (bash, zsh or fish); __complete: the words it asks for,
// one a line ("devices": the device file's devices; "links": link IDs and names of `device`,
// or of the current device when empty).
int CompletionCommand(Context& ctx, const std::string& shell);
int CompleteWordsCommand(Context& ctx, const std::string& what, const std::string& device);
int LintCommand(Context& ctx, const std::vector<std::string>& files);

// The part of a message box text after its link-ID and context lines: the failure itself.
//   "(Link ID:  57)\n\n(Context ID: #T#M1)\n\nInvalid link ID" -> "Invalid link ID"
std::string MessageBody(const std::string& text);

}  // namespace kavro::tool
