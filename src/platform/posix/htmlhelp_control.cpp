// POSIX calls only.
//
// The built-in HTML Help control: what LoadLibraryA("...\hhctrl.ocx") gives on Linux. Its
// export 14 (also by the name "HtmlHelpA"), HtmlHelpA(window, file, command, data):
//   - A ">window" suffix (everything from the first ">") is dropped.
//   - A compiled help file ("name.chm", any case, optionally "::/topic.htm" or "::topic.htm"
//     after it; "\" taken as "/"):
//       - With the HtmlHelpViewer setting (settings.h), that program gets three arguments:
//         the file with any "::topic" (converted), the command and the data as signed
//         decimal numbers. Success when it started and did not fail.
//       - Otherwise the control opens the file itself (non-blocking, close-on-exec, no
//         controlling terminal) and hands that descriptor to the help reader (chm_reader.h),
//         a program of its own that reads it with chmlib, under limits and a time bound:
//         this process never parses compiled help. Command 15 (HH_HELP_CONTEXT): `data` is a
//         number of the file's context map; a number the map lacks opens nothing and fails.
//         Command 0 (HH_DISPLAY_TOPIC) and every other command: the topic after "::", else
//         the file's default topic. A topic the file does not hold fails.
//       - The reader unpacks the file once into the cache, under a name made from fstat of
//         that descriptor (chm_key.h), the topic first: it answers once the topic and what
//         it references are written, and the rest follows after the call has returned (in a
//         process of the reader's, no child of this one). The opener gets the topic's unpacked file as a
//         "file://" URL, with "#fragment" when the map entry or "::topic" has one. Unless
//         the HtmlHelpPanes setting is "0", that URL is the copy's viewer page, which the
//         reader writes beside the topic (reader/viewer.h): the topic with the file's contents,
//         index and search; a copy without one gets the bare topic's URL.
//       - A file that is not a regular file (a FIFO, a device) fails at once. A file the
//         reader finds damaged, or on which it crashes, hangs or runs out of a limit, fails
//         (a "corrupt compiled help file"); the host goes on.
//       - A file that is no compiled help at all (missing, unreadable, or without the
//         format's "ITSF" signature) goes to the opener as any other file does, without its
//         "::topic".
//   - Any other file: the opener gets it (converted, unless it is a web address), in the
//     process's current directory, which the HTML Help link has just set to the help
//     directory.
//   - The result is a pseudo window (never a real one, never to be used as one) when the
//     opener or viewer started and did not fail, null otherwise, and null for a null or
//     empty file. The caller window is not used.
#include "platform/posix/htmlhelp_control.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "platform/posix/chm_key.h"
#include "platform/posix/chm_reader.h"
#include "platform/posix/current_folder.h"
#include "platform/posix/platform.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/settings.h"
#include "platform/posix/fd.h"
#include "platform/posix/syscall_table.h"
#include "reader/viewer.h"

namespace kavro::platform::posix {

namespace {

constexpr UINT kHH_HELP_CONTEXT = 15;

// Addresses that stand for the control's module and for the window it "opens".
char g_moduleToken = 0;
char g_windowToken = 0;

HWND Shown(bool shown) { return shown ? &g_windowToken : nullptr; }

// The data as the viewer gets it: a 32-bit value (a context number, however the caller
// widened it) as a signed 32-bit number, anything wider as a signed pointer-sized one.
std::string SignedData(DWORD_PTR data) {
    if (static_cast<uint64_t>(data) <= 0xFFFFFFFFu)
        return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(data)));
    return std::to_string(static_cast<intptr_t>(data));
}

// The absolute, resolved path of a file, or nothing when it does not exist.
std::optional<std::string> ResolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string text = resolved;
    ::free(resolved);
    return text;
}

using htmlhelp::Decision;

Decision Fail(std::string reason) {
    Decision decision;
    decision.strReason = std::move(reason);
    return decision;
}

Decision Open(std::string_view target) {
    Decision decision;
    decision.action = Decision::Action::kOpen;
    decision.strTarget = detail::ToOpenerArgument(target);
    return decision;
}

Decision Broken(std::string reason) {
    Decision decision = Fail(std::move(reason));
    decision.bBroken = true;
    return decision;
}

// The name of a file in an unpacked copy, as the reader gave it: relative, without empty,
// "." or ".." parts. Anything else is no answer of a sound reader.
bool IsPlainRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// A compiled help file, asked of the help reader (chm_reader.h); nothing when the file is no
// compiled help at all (missing, unreadable, or without the format's signature): the opener
// then takes it, as any other file.
std::optional<Decision> DecideCompiledHelp(const htmlhelp::FileArgument& argument, UINT command,
                                           DWORD_PTR data, htmlhelp::Unpack unpack) {
    const std::string native = InCurrentFolder(detail::ToNativePath(argument.strFile));
    // Non-blocking, so that a FIFO or a device is never waited for; it is refused below.
    CFd file(
        syscalls::Table().open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
    if (!file.Valid()) return std::nullopt;
    struct stat info {};
    if (syscalls::Table().fstat(file.Get(), &info) != 0) return std::nullopt;
    const std::string path = ResolvedPath(native).value_or(native);
    if (!S_ISREG(info.st_mode)) return Broken(path + " is not a regular file");
    char signature[4] = {};
    if (syscalls::Table().pread(file.Get(), signature, sizeof signature, 0) != 4 ||
        std::memcmp(signature, "ITSF", 4) != 0)
        return std::nullopt;

    chm::ReaderQuestion question;
    question.strPath = path;
    question.nCommand = command;
    question.nData = static_cast<uint64_t>(data);
    if (command != kHH_HELP_CONTEXT) question.topic = argument.topic;
    question.bLook = unpack == htmlhelp::Unpack::kNo;
    // The copy's name comes from the descriptor the reader gets, so the copy it publishes is
    // always that of the file it read, even when the path is given another file meanwhile.
    if (!question.bLook) {
        question.strKey = chm::CopyName(path, info);
        question.nBudget = settings::HtmlHelpCacheBudget();
    }
    const chm::ReaderAnswer answer = chm::AskReader(file.Get(), question);
    if (answer.fields.empty() && !question.bLook) {
        // A reader that ended in the middle of an unpack may have left its temporary tree: a
        // fresh one, which reads no help file, sweeps what has no living writer.
        chm::ReaderQuestion sweep;
        sweep.bSweep = true;
        chm::AskReader(file.Get(), sweep);
    }
    if (answer.fields.empty()) {
        if (answer.bFileAtFault)
            return Broken("corrupt compiled help file: " + path + ": " + answer.strFailure);
        return Fail(path + " cannot be read: " + answer.strFailure);
    }
    const std::vector<std::string>& fields = answer.fields;
    if (fields[0] == "fail" && fields.size() == 3) {
        // A damaged file, or one that lacks the number or topic, fails on every machine; a
        // cache that cannot be written is this machine's.
        if (fields[1] == "corrupt" || fields[1] == "missing") return Broken(fields[2]);
        return Fail(fields[2]);
    }
    if (fields[0] == "topic" && fields.size() == 3 && question.bLook) {
        Decision decision;
        decision.action = Decision::Action::kOpen;
        decision.strTarget = path + "::" + fields[1] + (fields[2].empty() ? "" : "#" + fields[2]);
        return decision;
    }
    if (fields[0] == "shown" && fields.size() == 4 && !question.bLook) {
        const std::string& folder = fields[1];
        const size_t cut = folder.rfind('/');
        if (cut != std::string::npos && cut > 0 && folder.substr(cut + 1) == question.strKey &&
            IsPlainRelativePath(fields[2])) {
            // The viewer page the reader wrote beside the topic (reader/viewer.h), unless
            // HtmlHelpPanes is 0 or the copy has none; then the bare topic.
            struct stat page {};
            const std::string framePage = folder + "/" + std::string(reader::viewer::kFramePage);
            if (settings::HtmlHelpPanes() &&
                syscalls::Table().lstat(framePage.c_str(), &page) == 0 && S_ISREG(page.st_mode))
                return Open(reader::viewer::ViewerUrl(folder, "/" + fields[2], fields[3]));
            return Open(htmlhelp::FileUrl(folder + "/" + fields[2], fields[3]));
        }
    }
    return Broken("corrupt compiled help file: " + path +
                  ": the help reader's answer makes no sense");
}

HWND KAVRO_STDCALL BuiltInHtmlHelpA(HWND /*caller*/, const char* file, UINT command,
                                    DWORD_PTR data) {
    const Decision decision = htmlhelp::Decide(file, command, data);
    switch (decision.action) {
        case Decision::Action::kOpen:
            return Shown(detail::OpenWithOpener(decision.strTarget, nullptr) > 32);
        case Decision::Action::kView:
            return Shown(detail::RunViewer(decision.args.front(), decision.args));
        case Decision::Action::kFail: break;
    }
    return nullptr;
}

bool EndsWithChm(std::string_view name) {
    return name.size() > 4 && ascii::EqualNoCase(name.substr(name.size() - 4), ".chm");
}

}  // namespace

namespace htmlhelp {

Decision Decide(const char* file, UINT command, DWORD_PTR data, Unpack unpack) {
    if (file == nullptr) return Fail("no file");
    std::string_view whole = file;
    whole = whole.substr(0, whole.find('>'));
    if (whole.empty()) return Fail("no file");
    const FileArgument argument = SplitFileArgument(whole);
    if (!argument.bCompiled) return Open(whole);

    const std::string viewer = settings::HtmlHelpViewer();
    if (!viewer.empty()) {
        Decision decision;
        decision.action = Decision::Action::kView;
        decision.args = {viewer, detail::ToNativePath(whole),
                         std::to_string(static_cast<int32_t>(command)), SignedData(data)};
        return decision;
    }
    if (auto decision = DecideCompiledHelp(argument, command, data, unpack))
        return std::move(*decision);
    return Open(argument.strFile);
}

FileArgument SplitFileArgument(std::string_view file) {
    FileArgument argument;
    file = file.substr(0, file.find('>'));
    const size_t topic = file.find("::");
    if (topic != std::string_view::npos && EndsWithChm(file.substr(0, topic)) &&
        !detail::IsWebAddress(file)) {
        argument.strFile = std::string(file.substr(0, topic));
        argument.topic = std::string(file.substr(topic + 2));
        argument.bCompiled = true;
        return argument;
    }
    argument.strFile = std::string(file);
    argument.bCompiled = EndsWithChm(file) && !detail::IsWebAddress(file);
    return argument;
}

std::string FileUrl(std::string_view path, std::string_view fragment) {
    return reader::viewer::FileUrl(path, fragment);
}

}  // namespace htmlhelp

namespace detail {

HMODULE BuiltInHtmlHelpModule() { return &g_moduleToken; }

FARPROC BuiltInHtmlHelpProc(const char* procName) {
    const bool byOrdinal = IsIntResource(procName);
    if ((byOrdinal && reinterpret_cast<uintptr_t>(procName) == 14) ||
        (!byOrdinal && std::string_view(procName) == "HtmlHelpA")) {
        PFN_HtmlHelpA function = &BuiltInHtmlHelpA;
        return reinterpret_cast<FARPROC>(function);
    }
    return nullptr;
}

bool IsHtmlHelpControlKey(std::string_view path) {
    constexpr std::string_view kClass =
        "clsid\\{adb880a6-d8ff-11cf-9377-00aa003b7a11}\\inprocserver32";
    const std::string canonical = CRegistryFile::CanonicalPath(path);
    for (const std::string_view root :
         {std::string_view("hkey_classes_root\\"),
          std::string_view("hkey_local_machine\\software\\classes\\")}) {
        if (canonical.size() == root.size() + kClass.size() &&
            canonical.compare(0, root.size(), root) == 0 &&
            canonical.compare(root.size(), kClass.size(), kClass) == 0)
            return true;
    }
    return false;
}

}  // namespace detail

}  // namespace kavro::platform::posix
