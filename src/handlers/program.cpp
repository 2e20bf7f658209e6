// WE and WX links: start a program file as a new process, with (WE) or without (WX) the
// record's arguments.
#include <algorithm>
#include <vector>

#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

// CreateProcessA may write into the command line, so it gets a buffer of its own; never
// smaller than a path buffer, larger when the line needs it.
constexpr size_t kMinCommandLine = 260;
// The size of the 32-bit STARTUPINFOA, the only member the library fills in.
constexpr platform::DWORD kStartupInfoSize = 68;

}  // namespace

int CLinkRequest::PrepareProgram() {
    if (Resolve() != 1) return 0;
    // A WX link reads field 4 too, so that a broken macro in it is still reported.
    std::vector<ExpandedValue> expanded;
    const std::string field = GetField(4, &expanded);
    m_strArgs.clear();
    if (m_nLinkType == kLinkTypeProgramNoArgs) return 1;

    // Macro values are data: escaped for the splitter where they stand inside the record's
    // quotes, refused where a quote of theirs would change the arguments (command_line.h).
    detail::CommandLineArgs args = detail::EscapeExpandedValues(field, expanded);
    if (!args.bOk) {
        m_strErrorDetail = "%" + args.strRefused + "%";
        ReportError(IDS_WE_FAILURE);
        return 0;
    }
    m_strArgs = std::move(args.strText);
    return 1;
}

int CLinkRequest::LinkProgram(int linkId) {
    m_nLinkId = linkId;
    if (PrepareProgram() != 1) return 0;
    if (m_nLinkType != kLinkTypeProgram && m_nLinkType != kLinkTypeProgramNoArgs) return 0;

    // Programs that open files beside themselves by relative name find them from here; the
    // host's current directory stays changed, whether or not the start succeeds.
    m_platform._chdir(m_strWorkDir.c_str());

    // The quotes keep a path with blanks in it one program name.
    std::string line = "\"" + m_strTarget + "\" " + m_strArgs;
    std::vector<char> commandLine(std::max(kMinCommandLine, line.size() + 1), '\0');
    std::copy(line.begin(), line.end(), commandLine.begin());

    platform::StartupInfo startup{};
    startup.cb = kStartupInfoSize;
    platform::ProcessInformation process{};
    // The new process starts in the help directory, not in its own folder.
    const platform::BOOL created = m_platform.CreateProcessA(
        nullptr, commandLine.data(), 0, platform::kNORMAL_PRIORITY_CLASS, nullptr,
        m_strHelpDir.c_str(), &startup, &process);
    if (created == 0) return 0;

    // The link does not wait for the program and keeps nothing of it.
    if (process.hThread != nullptr) m_platform.CloseHandle(process.hThread);
    if (process.hProcess != nullptr) m_platform.CloseHandle(process.hProcess);
    return 1;
}

}  // namespace kavro
