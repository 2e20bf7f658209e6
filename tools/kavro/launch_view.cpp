// What a library call would start on this machine. The translation follows the posix layer
// (platform/posix/launch_plan.cpp, htmlhelp_control.cpp, library.cpp): the opener or lp for
// ShellExecuteA, the WinHelp viewer for WinHelpA, the opener for the built-in HTML Help
// control, the Windows command-line rules for CreateProcessA, dlopen for LoadLibraryA.
#include "launch_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/ascii.h"
#include "platform/posix/cmdline.h"
#include "platform/posix/htmlhelp_control.h"
#include "platform/posix/launch_path.h"
#include "platform/posix/launch_plan.h"
#include "platform/posix/platform.h"
#include "platform/posix/settings.h"

namespace kavro::tool {

namespace {

using platform::ascii::EqualNoCase;
using platform::posix::detail::IsWebAddress;
using platform::posix::detail::ToNativePath;
using platform::posix::detail::ToOpenerArgument;
namespace settings = platform::posix::settings;

std::string Text(const nlohmann::json& detail, const char* key) {
    auto it = detail.find(key);
    return it != detail.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The signed reading of a command or data number, as the viewers receive them.
std::string Signed(const nlohmann::json& detail, const char* key) {
    auto it = detail.find(key);
    if (it == detail.end() || !it->is_number()) return "0";
    if (it->is_number_unsigned())
        return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(it->get<uint64_t>())));
    return std::to_string(static_cast<int32_t>(it->get<int64_t>()));
}

// The first bytes of a file: enough for an ELF header, a PE "MZ" or a "#!" line.
std::string Head(const std::string& path, size_t size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    std::string bytes(size, '\0');
    ssize_t n = ::read(fd, bytes.data(), size);
    ::close(fd);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

struct Elf {
    bool valid = false;
    unsigned char elfClass = 0, data = 0;
    unsigned type = 0, machine = 0;
};

Elf ReadElf(const std::string& bytes) {
    Elf e;
    if (bytes.size() < 20 || bytes.compare(0, 4, "\x7f" "ELF") != 0) return e;
    e.valid = true;
    e.elfClass = static_cast<unsigned char>(bytes[4]);
    e.data = static_cast<unsigned char>(bytes[5]);
    auto u16 = [&](size_t at) {
        auto lo = static_cast<unsigned char>(bytes[at]), hi = static_cast<unsigned char>(bytes[at + 1]);
        return e.data == 2 ? (lo << 8 | hi) : (hi << 8 | lo);
    };
    e.type = static_cast<unsigned>(u16(16));
    e.machine = static_cast<unsigned>(u16(18));
    return e;
}

const Elf& ThisMachine() {
    static const Elf self = ReadElf(Head("/proc/self/exe", 64));
    return self;
}

std::string MachineName(const Elf& e) {
    std::string bits = e.elfClass == 2 ? "64-bit" : e.elfClass == 1 ? "32-bit" : "unknown class";
    switch (e.machine) {
        case 3: return "i386";
        case 62: return "x86-64";
        case 40: return "ARM";
        case 183: return "AArch64";
        case 8: return "MIPS " + bits;
        case 20: return "PowerPC";
        case 21: return "PowerPC 64";
        case 22: return "S/390";
        case 243: return "RISC-V " + bits;
        default: return "machine " + std::to_string(e.machine) + " (" + bits + ")";
    }
}

// Why an ELF file is not of this machine, or empty.
std::string ForeignElf(const Elf& e) {
    const Elf& self = ThisMachine();
    if (!self.valid) return "";
    if (e.machine != self.machine || e.elfClass != self.elfClass || e.data != self.data)
        return "built for " + MachineName(e) + ", and this machine is " + MachineName(self);
    return "";
}

bool IsPe(const std::string& bytes) { return bytes.size() >= 2 && bytes.compare(0, 2, "MZ") == 0; }

std::string Missing(const std::string& path, const char* what) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::string(what) + " " + path + " does not exist";
    if (!S_ISREG(info.st_mode)) return std::string(what) + " " + path + " is not a file";
    return "";
}

// The opener's problem, or empty.
std::string OpenerProblem(const std::string& opener, const std::string& found) {
    if (opener.empty()) return "no opener is set (the Opener setting or KAVRO_OPENER is empty)";
    if (found.empty())
        return "the opener " + opener + " is not installed" +
               (settings::IsOpenerCustom() ? "" : " (Debian package xdg-utils)");
    return "";
}

}  // namespace

std::string FindProgram(const std::string& name) {
    if (name.empty()) return "";
    // The launch's own search, which takes a name with a "/" as it is: here it must also exist.
    const std::optional<std::string> found = platform::posix::FindProgram(name);
    return found && platform::posix::IsExecutableFile(*found) ? *found : "";
}

std::string ProgramProblem(const std::string& path) {
    std::string missing = Missing(path, "the program");
    if (!missing.empty()) return missing;
    std::string head = Head(path, 256);
    if (IsPe(head)) return "the program " + path + " is a Windows program, not executable here";
    Elf e = ReadElf(head);
    if (e.valid) {
        std::string foreign = ForeignElf(e);
        if (!foreign.empty()) return "the program " + path + " is " + foreign;
    }
    if (::access(path.c_str(), X_OK) != 0)
        return "the program " + path + " is not executable (no execute permission)";
    if (head.rfind("#!", 0) == 0) {
        size_t begin = head.find_first_not_of(" \t", 2);
        size_t end = head.find_first_of(" \t\r\n", begin);
        std::string interpreter = begin == std::string::npos ? "" : head.substr(begin, end - begin);
        if (interpreter.empty() || FindProgram(interpreter).empty())
            return "the interpreter " + (interpreter.empty() ? std::string("(none)") : interpreter) +
                   " of the script " + path + " is not installed";
    }
    return "";
}

std::string LibraryProblem(const std::string& path) {
    std::string missing = Missing(path, "the link library");
    if (!missing.empty()) return missing;
    std::string head = Head(path, 64);
    if (IsPe(head)) return "the link library " + path + " is a Windows library (DLL), not a library of this machine";
    Elf e = ReadElf(head);
    if (!e.valid || e.type != 3) return "the link library " + path + " is not a shared library";
    std::string foreign = ForeignElf(e);
    if (!foreign.empty()) return "the link library " + path + " is " + foreign;
    return "";
}

namespace {

// The posix layer's own plan, for the program, arguments and folder it would start.
void TakePlan(LaunchView& v, const platform::posix::LaunchPlan& plan) {
    if (!plan.Starts()) {
        if (v.problem.empty()) v.problem = plan.strWhy;
        v.found.clear();
        return;
    }
    v.found = plan.strProgram;
    v.arguments = plan.args;
    v.folder = plan.folder.value_or("");
}

}  // namespace

LaunchView ViewOf(const Step& step) {
    LaunchView v = ViewOfCall(step);
    // An HTML Help call is decided even without an opener: a compiled help file that lacks
    // the link's topic is the link's fault first, and a viewer needs no opener.
    if (v.call.empty() || (!v.problem.empty() && v.call != "HtmlHelpA")) return v;
    const nlohmann::json& d = step.detail;
    auto text = [&](const char* key) { return Text(d, key); };
    auto cstr = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    auto number = [&](const char* key) -> int64_t {
        auto it = d.find(key);
        return it != d.end() && it->is_number() ? it->get<int64_t>() : 0;
    };
    namespace posix = platform::posix;
    const std::string file = text("file"), directory = text("directory");
    if (v.call == "ShellExecuteA") {
        const std::string verb = text("verb");
        TakePlan(v, posix::PlanShellExecute(verb.c_str(), file.c_str(), cstr(directory)));
    } else if (v.call == "WinHelpA") {
        TakePlan(v, posix::PlanWinHelp(file.c_str(), static_cast<platform::UINT>(number("command")),
                                       static_cast<platform::ULONG_PTR>(number("data"))));
    } else if (v.call == "HtmlHelpA") {
        // The built-in control's own decision, asked of the same help reader: a map number
        // that the compiled help file does not hold, or a topic it lacks, fails here, and so
        // does a file that the reader finds corrupt. A dry run unpacks nothing (the topic is
        // named inside the file); a call that was made has unpacked the file already, and its
        // decision names what the program was given: the unpacked topic's file:// URL.
        posix::htmlhelp::Decision decision = posix::htmlhelp::Decide(
            file.c_str(), static_cast<platform::UINT>(number("command")),
            static_cast<platform::DWORD_PTR>(number("data")),
            step.kind == "call" ? posix::htmlhelp::Unpack::kYes : posix::htmlhelp::Unpack::kNo);
        using Action = posix::htmlhelp::Decision::Action;
        if (decision.action == Action::kFail) {
            // Nothing of this machine's is wanting: the control read the file and it lacks
            // what the link asks of it. It opens nothing: no program starts at all.
            v.problem = decision.strReason;
            v.brokenEverywhere = decision.bBroken;
            v.starts = false;
            v.program.clear();
            v.found.clear();
            v.arguments.clear();
        } else if (decision.action == Action::kView) {
            v.problem.clear();  // the opener's, which the viewer does not need
            v.program = decision.args.empty() ? "" : decision.args[0];
            TakePlan(v, posix::PlanViewerWithArguments(v.program,
                                                       {decision.args.begin(), decision.args.end()}));
        } else {
            TakePlan(v, posix::PlanOpener(decision.strTarget, nullptr));
        }
    } else if (v.call == "CreateProcessA") {
        const std::string application = text("application"), line = text("command_line");
        posix::LaunchPlan plan = posix::PlanCreateProcess(cstr(application), line.c_str(),
                                                          nullptr, cstr(directory));
        if (plan.Starts()) {
            v.arguments = plan.args;
            v.folder = plan.folder.value_or("");
        } else {
            v.problem = plan.strWhy;
        }
    }
    return v;
}

LaunchView ViewOfCall(const Step& step) {
    LaunchView v;
    if (!step.detail.is_object()) return v;
    v.call = Text(step.detail, "call");
    const nlohmann::json& d = step.detail;
    if (v.call == "ShellExecuteA") {
        std::string verb = Text(d, "verb"), file = Text(d, "file");
        v.folder = ToNativePath(Text(d, "directory"));
        if (verb.empty() || EqualNoCase(verb, "open") || EqualNoCase(verb, "edit") ||
            EqualNoCase(verb, "explore")) {
            v.starts = true;
            v.program = settings::Opener();
            v.found = FindProgram(v.program);
            v.arguments = {v.program, ToOpenerArgument(file)};
            v.problem = OpenerProblem(v.program, v.found);
        } else if (EqualNoCase(verb, "print")) {
            v.starts = true;
            v.program = "lp";
            v.found = FindProgram("lp");
            v.arguments = {"lp", ToOpenerArgument(file)};
            if (v.found.empty())
                v.problem = "lp is not installed (the print verb prints with lp: Debian package cups-client)";
        } else {
            v.problem = "the verb " + verb + " has no program on Linux (open, edit, explore and print have)";
        }
    } else if (v.call == "WinHelpA") {
        v.starts = true;
        v.program = settings::WinHelpViewer();
        v.found = FindProgram(v.program);
        v.arguments = {v.program, ToNativePath(Text(d, "file")), Signed(d, "command"), Signed(d, "data")};
        if (v.program.empty())
            v.problem = "no WinHelp viewer is set (the WinHelpViewer setting or KAVRO_WINHELP_VIEWER)";
        else if (v.found.empty())
            v.problem = "the WinHelp viewer " + v.program + " is not installed";
    } else if (v.call == "HtmlHelpA") {
        std::string file = Text(d, "file");
        size_t window = file.find('>');
        if (window != std::string::npos) file.erase(window);
        v.starts = true;
        v.program = settings::Opener();
        v.found = FindProgram(v.program);
        v.arguments = {v.program, IsWebAddress(file) ? file : ToOpenerArgument(file)};
        v.problem = OpenerProblem(v.program, v.found);
    } else if (v.call == "CreateProcessA") {
        std::vector<std::string> argv = platform::posix::SplitWindowsCommandLine(Text(d, "command_line"));
        std::string application = Text(d, "application");
        v.starts = true;
        v.program = ToNativePath(!application.empty() ? application : argv.empty() ? "" : argv[0]);
        v.arguments = argv;
        if (!v.arguments.empty()) v.arguments[0] = v.program;
        v.folder = ToNativePath(Text(d, "directory"));
        // A bare name is looked up on PATH; a path is taken as it is.
        std::string located = v.program;
        if (!located.empty() && located.find('/') == std::string::npos) located = FindProgram(located);
        if (v.program.empty()) v.problem = "the command line names no program";
        else if (located.empty()) v.problem = "the program " + v.program + " is not found on PATH";
        else v.problem = ProgramProblem(located);
        v.found = v.problem.empty() ? located : "";
    } else if (v.call == "LoadLibraryA") {
        v.library = ToNativePath(Text(d, "file"));
        v.problem = LibraryProblem(v.library);
    } else {
        v.call.clear();
    }
    return v;
}

bool CallSucceeded(const Step& step) {
    if (!step.detail.is_object()) return false;
    auto it = step.detail.find("result");
    if (it == step.detail.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_string()) return it->get<std::string>() != "null";  // a handle
    if (it->is_number()) {
        const int64_t value = it->get<int64_t>();
        return Text(step.detail, "call") == "ShellExecuteA" ? value > 32 : value != 0;
    }
    return false;
}

std::string LaunchLine(const LaunchView& v) {
    std::string line;
    if (!v.library.empty()) return "load " + v.library;
    for (size_t i = 0; i < v.arguments.size(); ++i) {
        if (i > 0) line += ' ';
        const std::string& a = v.arguments[i];
        bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                        "0123456789_./:=@%+,-") == std::string::npos;
        if (plain) {
            line += a;
        } else {
            line += '\'';
            for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
            line += '\'';
        }
    }
    if (!v.folder.empty()) line += " (in " + v.folder + ")";
    return line;
}

}  // namespace kavro::tool
