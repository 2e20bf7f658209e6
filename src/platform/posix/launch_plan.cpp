// POSIX calls only.
//
// The launch plans of each call (launch_plan.h): which program, which arguments, which folder.
// Nothing here starts a program.
#include "platform/posix/launch_plan.h"

#include <sys/stat.h>

#include <cstring>

#include "base/ascii.h"
#include "platform/posix/cmdline.h"
#include "platform/posix/current_folder.h"
#include "platform/posix/call_scope.h"
#include "platform/posix/launch_path.h"
#include "platform/posix/platform.h"
#include "platform/posix/settings.h"
#include "platform/posix/syscall_table.h"

namespace kavro::platform::posix {

namespace {

using kavro::platform::ascii::EqualNoCase;

LaunchPlan Refused(uint32_t failure, std::string why) {
    LaunchPlan plan;
    plan.nFailure = failure;
    plan.strWhy = std::move(why);
    return plan;
}

// The folder a program starts in: the one given, taken from the library's current folder when
// relative; none given, the current folder once a link has set one (a program then starts
// where it would have started had the link moved the process's current directory), else
// nothing (the host's own). A current folder that is no longer a directory (removed since
// the link set it) is none: a process whose current directory was removed still starts
// programs, which inherit it.
std::optional<std::string> Folder(const char* directory) {
    if (directory == nullptr || directory[0] == '\0') {
        if (!HasCurrentFolder()) return std::nullopt;
        std::string folder = CurrentFolder();
        struct stat info {};
        if (folder.empty() || syscalls::Table().stat(folder.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode))
            return std::nullopt;
        return folder;
    }
    std::string folder = detail::ToNativePath(directory);
    return std::move(InCurrentFolder(folder));
}

// A watched helper (opener, lp, viewer, xdg-mime) found by its name; `role` names it in strWhy.
LaunchPlan PlanHelper(const std::string& name, const char* role, std::vector<std::string> args,
                      std::optional<std::string> folder, uint32_t notFound) {
    if (name.empty()) return Refused(notFound, std::string("no ") + role + " is set");
    const auto program = FindProgram(name);
    if (!program)
        return Refused(notFound, std::string("the ") + role + " \"" + name + "\" is not found" +
                                     (name.find('/') == std::string::npos ? " on PATH" : ""));
    LaunchPlan plan;
    plan.strProgram = *program;
    plan.args = std::move(args);
    plan.folder = std::move(folder);
    plan.bWatched = true;
    return plan;
}

}  // namespace

LaunchPlan PlanOpener(std::string_view file, const char* directory) {
    if (file.empty()) return Refused(kSE_ERR_FNF, "no file to open");
    const std::string opener = settings::Opener();
    return PlanHelper(opener, "opener", {opener, detail::ToOpenerArgument(file)}, Folder(directory),
                      kSE_ERR_NOASSOC);
}

LaunchPlan PlanPrint(std::string_view file, const char* directory) {
    if (file.empty()) return Refused(kSE_ERR_FNF, "no file to print");
    // As for the opener: a relative name starting with "-" must reach lp as a name.
    return PlanHelper("lp", "print program", {"lp", detail::ToOpenerArgument(file)},
                      Folder(directory), kSE_ERR_NOASSOC);
}

LaunchPlan PlanShellExecute(const char* verb, const char* file, const char* directory) {
    const char* v = verb != nullptr ? verb : "";
    if (file == nullptr || file[0] == '\0') return Refused(kSE_ERR_FNF, "no file to open");
    if (v[0] == '\0' || EqualNoCase(v, "open") || EqualNoCase(v, "edit") ||
        EqualNoCase(v, "explore"))
        return PlanOpener(file, directory);
    if (EqualNoCase(v, "print")) return PlanPrint(file, directory);
    return Refused(kSE_ERR_NOASSOC, std::string("the verb \"") + v + "\" has no program");
}

LaunchPlan PlanFindExecutable(const char* file, const char* directory) {
    if (file == nullptr || file[0] == '\0') return Refused(kSE_ERR_FNF, "no file to open");
    if (!detail::IsWebAddress(file)) {
        std::string path = detail::ToNativePath(file);
        if (path.front() != '/' && directory != nullptr && directory[0] != '\0')
            path = detail::ToNativePath(directory) + "/" + path;
        InCurrentFolder(path);
        struct stat info {};
        if (StatPath(path, &info) != 0)  // within a call, the link's own check answered this
            return Refused(kSE_ERR_FNF, "the file \"" + path + "\" does not exist");
    }
    LaunchPlan plan = PlanOpener(file, directory);
    if (plan.Starts() && !IsExecutableFile(plan.strProgram))
        return Refused(kSE_ERR_NOASSOC, "the opener \"" + plan.strProgram + "\" is no program");
    return plan;
}

LaunchPlan PlanDesktopQuery(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdg-mime");
    LaunchPlan plan = PlanHelper("xdg-mime", "desktop query program", std::move(arguments),
                                 Folder(nullptr), kSE_ERR_NOASSOC);
    plan.output = StandardStream::kCaptured;
    return plan;
}

LaunchPlan PlanCreateProcess(const char* applicationName, const char* commandLine,
                             const void* environment, const char* currentDirectory) {
    std::vector<std::string> args = SplitWindowsCommandLine(commandLine != nullptr ? commandLine : "");
    std::string name;
    if (applicationName != nullptr && applicationName[0] != '\0') name = applicationName;
    else if (!args.empty()) name = args.front();
    if (name.empty()) return Refused(kERROR_FILE_NOT_FOUND, "no program named");
    const auto program = FindProgram(detail::ToNativePath(name));
    if (!program)
        return Refused(kERROR_FILE_NOT_FOUND,
                       "the program \"" + detail::ToNativePath(name) + "\" is not found");
    LaunchPlan plan;
    plan.strProgram = *program;
    plan.args = std::move(args);
    if (plan.args.empty()) plan.args.push_back(name);
    plan.args.front() = detail::ToNativePath(plan.args.front());
    plan.folder = Folder(currentDirectory);
    if (environment != nullptr) {
        std::vector<std::string> variables;
        for (const char* p = static_cast<const char*>(environment); *p != '\0';
             p += std::strlen(p) + 1)
            variables.emplace_back(p);
        plan.environment = std::move(variables);
    }
    plan.bWatched = false;
    return plan;
}

LaunchPlan PlanViewer(const std::string& viewer, std::string_view file, int32_t command,
                      int64_t data) {
    return PlanHelper(viewer, "viewer",
                      {viewer, std::string(file), std::to_string(command), std::to_string(data)},
                      Folder(nullptr), kERROR_FILE_NOT_FOUND);
}

LaunchPlan PlanViewerWithArguments(const std::string& viewer, std::vector<std::string> args) {
    return PlanHelper(viewer, "viewer", std::move(args), Folder(nullptr), kERROR_FILE_NOT_FOUND);
}

LaunchPlan PlanWinHelp(const char* helpFile, UINT command, ULONG_PTR data) {
    return PlanViewer(settings::WinHelpViewer(),
                      detail::ToNativePath(helpFile != nullptr ? helpFile : ""),
                      static_cast<int32_t>(command),
                      static_cast<int64_t>(static_cast<intptr_t>(data)));
}

LaunchPlan PlanHtmlHelpOpener(const char* file) {
    if (file == nullptr) return Refused(kSE_ERR_FNF, "no file to open");
    std::string_view target = file;
    const size_t window = target.find('>');
    if (window != std::string_view::npos) target = target.substr(0, window);
    return PlanOpener(target, nullptr);
}

}  // namespace kavro::platform::posix
