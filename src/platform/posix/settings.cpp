// POSIX calls only.
//
// The posix settings (see settings.h): the environment first, then the registry file.
#include "platform/posix/settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/posix/environment.h"
#include "platform/posix/call_scope.h"
#include "platform/posix/current_folder.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/thread_kept.h"

// The install's configuration folder, from the build; /etc when built outside CMake.
#ifndef KAVRO_SYSCONFDIR
#define KAVRO_SYSCONFDIR "/etc"
#endif

namespace kavro::platform::posix::settings {

namespace {

constexpr const char* kPosixKey = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix";

// The working directory of the process when the library was loaded. WH, HH and program links
// move the current directory to help and program folders, so a relative setting path taken
// from the current directory at the moment of use would name another file after the first
// such link; relative paths are anchored here instead.
const std::string& InitialDirectory() {
    static const std::string directory = ProcessDirectory();
    return directory;
}

// Taken when the library is loaded, before any link can move the current directory.
[[maybe_unused]] const bool g_bInitialDirectoryTaken = !InitialDirectory().empty();

// A relative path, anchored to the initial directory; absolute paths and "" stay as they are.
std::string Anchored(std::string path) {
    if (path.empty() || path.front() == '/' || InitialDirectory().empty()) return path;
    return InitialDirectory() + "/" + path;
}

// A program setting: a bare name is looked up on PATH and stays; a relative path is anchored.
std::string AnchoredProgram(std::string program) {
    return program.find('/') == std::string::npos ? program : Anchored(std::move(program));
}

std::optional<std::string> FromFile(const char* valueName) {
    const std::shared_ptr<const CRegistryFile> file = CRegistryFile::Current(RegistryFilePath());
    const auto value = file->Value(kPosixKey, valueName);
    if (!value || (value->nType != kREG_SZ && value->nType != kREG_EXPAND_SZ))
        return std::nullopt;
    std::string text = value->strData;
    // The stored text ends with its NUL; anything after a NUL is not part of it.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

std::optional<std::string> Setting(const char* valueName, const char* variable) {
    if (variable != nullptr) {
        if (const char* env = environment::Variable(variable)) return std::string(env);
    }
    return FromFile(valueName);
}

// The settings that a call asks for again and again (the device file once per service object,
// several a call) are looked up once per call: a change of the file or the environment counts
// from the next call on, as it does without the memo. Outside a call each use looks up.
enum Slot : size_t {
    kDeviceInfoSlot,
    kOpenerSlot,
    kWinHelpViewerSlot,
    kHtmlHelpViewerSlot,
    kHtmlHelpPanesSlot,
    kHtmlHelpCacheBudgetSlot,
    kMessageLogSlot,
    kWindowsDirSlot,
    kSystemDirSlot,
    kSlots
};

struct Remembered {
    uint64_t nCall = 0;
    std::optional<std::string> value;
};
thread_local CThreadKept<Remembered[kSlots]> t_remembered;

// Setting(valueName, variable), once per call.
std::optional<std::string> OncePerCall(Slot slot, const char* valueName, const char* variable) {
    const uint64_t call = CallScopeId();
    if (call == 0 || !t_remembered.Usable()) return Setting(valueName, variable);
    Remembered& memo = t_remembered.value[slot];
    if (memo.nCall != call) {
        memo.nCall = 0;
        memo.value = Setting(valueName, variable);
        memo.nCall = call;
    }
    return memo.value;
}

}  // namespace

std::string ConfigurationDirectory() { return std::string(KAVRO_SYSCONFDIR) + "/kavro"; }

std::string RegistryFilePath() {
    const char* env = environment::Variable("KAVRO_REGISTRY");
    return env != nullptr ? Anchored(env) : ConfigurationDirectory() + "/registry.reg";
}

std::optional<bool> DebugOverride() {
    const char* env = environment::Variable("KAVRO_DEBUG");
    if (env == nullptr || env[0] == '\0') return std::nullopt;
    return std::string_view(env) == "1";
}

std::string DeviceInfoPath() {
    std::optional<std::string> path =
        OncePerCall(kDeviceInfoSlot, "DeviceInfo", "KAVRO_DEVICE_INFO");
    return Anchored(path ? std::move(*path) : ConfigurationDirectory() + "/devices.ini");
}

std::string Opener() {
    return AnchoredProgram(OncePerCall(kOpenerSlot, "Opener", "KAVRO_OPENER").value_or("xdg-open"));
}

bool IsOpenerCustom() { return OncePerCall(kOpenerSlot, "Opener", "KAVRO_OPENER").has_value(); }

std::string WinHelpViewer() {
    return AnchoredProgram(
        OncePerCall(kWinHelpViewerSlot, "WinHelpViewer", "KAVRO_WINHELP_VIEWER").value_or(""));
}

std::string HtmlHelpViewer() {
    return AnchoredProgram(
        OncePerCall(kHtmlHelpViewerSlot, "HtmlHelpViewer", "KAVRO_HTMLHELP_VIEWER").value_or(""));
}

bool HtmlHelpPanes() {
    const std::optional<std::string> value =
        OncePerCall(kHtmlHelpPanesSlot, "HtmlHelpPanes", "KAVRO_HTMLHELP_PANES");
    if (!value) return true;
    const size_t first = value->find_first_not_of(" \t");
    const size_t last = value->find_last_not_of(" \t");
    return first == std::string::npos || value->substr(first, last - first + 1) != "0";
}

uint64_t HtmlHelpCacheBudget() {
    constexpr uint64_t kDefault = uint64_t{1} << 30;
    const std::optional<std::string> value = OncePerCall(
        kHtmlHelpCacheBudgetSlot, "HtmlHelpCacheBudget", "KAVRO_HTMLHELP_CACHE_BUDGET");
    if (!value) return kDefault;
    const size_t first = value->find_first_not_of(" \t");
    const size_t last = value->find_last_not_of(" \t");
    if (first == std::string::npos) return kDefault;
    std::string text = value->substr(first, last - first + 1);
    unsigned shift = 0;
    switch (text.back()) {
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        default: break;
    }
    if (shift != 0) text.pop_back();
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return kDefault;
    uint64_t number = 0;
    for (const char c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (number > (UINT64_MAX - digit) / 10) return kDefault;
        number = number * 10 + digit;
    }
    if (shift != 0 && number > (UINT64_MAX >> shift)) return kDefault;
    return number << shift;
}

std::string MessageLogPath() {
    return Anchored(OncePerCall(kMessageLogSlot, "MessageLog", "KAVRO_MESSAGE_LOG").value_or(""));
}

std::string WindowsDirectory() {
    return OncePerCall(kWindowsDirSlot, "WinDir", nullptr).value_or("/");
}

std::string SystemDirectory() {
    return OncePerCall(kSystemDirSlot, "SysDir", nullptr).value_or("/usr/lib");
}

}  // namespace kavro::platform::posix::settings
