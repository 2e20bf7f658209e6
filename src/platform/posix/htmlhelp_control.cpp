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
//       - Otherwise the file is read with chmlib (chm_archive.h). Command 15
//         (HH_HELP_CONTEXT): `data` is a number of the file's context map; a number the map
//         lacks opens nothing and fails. Command 0 (HH_DISPLAY_TOPIC) and every other
//         command: the topic after "::", else the file's default topic. A topic the file
//         does not hold fails.
//       - The file is unpacked once (chm_cache.h) and the opener gets the topic's unpacked
//         file as a "file://" URL, with "#fragment" when the map entry or "::topic" has one.
//       - A file that chmlib cannot read as compiled help (a foreign or damaged file, or none
//         at all) goes to the opener as any other file does, without its "::topic".
//   - Any other file: the opener gets it (converted, unless it is a web address), in the
//     process's current directory, which the HTML Help link has just set to the help
//     directory.
//   - The result is a pseudo window (never a real one, never to be used as one) when the
//     opener or viewer started and did not fail, null otherwise, and null for a null or
//     empty file. The caller window is not used.
#include "platform/posix/htmlhelp_control.h"

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/posix/chm_archive.h"
#include "platform/posix/chm_cache.h"
#include "platform/posix/current_folder.h"
#include "platform/posix/platform.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/settings.h"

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

const char* CacheFailure(chm::CacheError error) {
    switch (error) {
        case chm::CacheError::kTooLarge: return "it would unpack to more than the cache allows";
        case chm::CacheError::kNoCacheFolder: return "no cache folder can be written";
        case chm::CacheError::kChanged: return "it changed while it was unpacked";
        case chm::CacheError::kUnreadable: return "its directory cannot be read";
        case chm::CacheError::kWriteFailed:
        case chm::CacheError::kNone: break;
    }
    return "its copy cannot be written";
}

// A compiled help file that chmlib reads; nothing when it cannot (the opener then takes it).
std::optional<Decision> DecideCompiledHelp(const htmlhelp::FileArgument& argument, UINT command,
                                           DWORD_PTR data, htmlhelp::Unpack unpack) {
    const auto path = ResolvedPath(InCurrentFolder(detail::ToNativePath(argument.strFile)));
    if (!path) return std::nullopt;
    chm::CChmArchive archive;
    if (!archive.Open(*path)) return std::nullopt;

    std::optional<chm::Topic> topic;
    if (command == kHH_HELP_CONTEXT) {
        const auto number = static_cast<uint32_t>(data);
        topic = archive.ContextTopic(number);
        if (!topic)
            return Fail("the context map of " + *path + " has no topic for the number " +
                        std::to_string(static_cast<int32_t>(number)));
    } else if (argument.topic && argument.topic->find_first_not_of("/\\") != std::string::npos) {
        topic = chm::ResolveTopicText(
            *argument.topic,
            [&archive](const std::string& name) { return archive.FindTopicEntry(name); },
            false);
        if (!topic) return Fail(*path + " holds no topic " + *argument.topic);
    } else {
        topic = archive.DefaultTopic();
        if (!topic) return Fail(*path + " names no default topic that it holds");
    }
    // A topic whose name is never unpacked (chm_cache.h) cannot be shown.
    if (!chm::IsSafeEntryName(topic->strEntry))
        return Fail("the topic " + topic->strEntry + " of " + *path +
                    " has a name that is never unpacked");

    if (unpack == htmlhelp::Unpack::kNo) {
        Decision decision;
        decision.action = Decision::Action::kOpen;
        decision.strTarget = *path + "::" + topic->strEntry +
                             (topic->strFragment.empty() ? "" : "#" + topic->strFragment);
        return decision;
    }
    const std::string relative = topic->strEntry.substr(1);
    chm::UnpackedCopy copy = chm::UnpackOnce(archive, *path);
    if (!copy.strFolder.empty() && !chm::HoldsFile(copy.strFolder, relative)) {
        // A copy that lost the topic (to a cleaner of old files) is made anew, once.
        chm::DiscardCopy(copy.strFolder);
        copy = chm::UnpackOnce(archive, *path);
    }
    if (copy.strFolder.empty())
        return Fail(*path + " cannot be unpacked: " + CacheFailure(copy.error));
    if (!chm::HoldsFile(copy.strFolder, relative))
        return Fail("the unpacked copy of " + *path + " lacks " + topic->strEntry);
    return Open(htmlhelp::FileUrl(copy.strFolder + "/" + relative, topic->strFragment));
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
    static const char kDigits[] = "0123456789ABCDEF";
    const auto encode = [](std::string* out, std::string_view text, bool keepSlash) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                (keepSlash && c == '/')) {
                out->push_back(c);
            } else {
                out->push_back('%');
                out->push_back(kDigits[byte >> 4]);
                out->push_back(kDigits[byte & 15]);
            }
        }
    };
    std::string url = "file://";
    encode(&url, path, true);
    if (!fragment.empty()) {
        url.push_back('#');
        encode(&url, fragment, false);
    }
    return url;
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
