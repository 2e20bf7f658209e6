// The HTML Help binding: the control library that provides HtmlHelpA, loaded on the first HH
// link of the process and kept bound until the process ends. A failed load is latched and
// never retried, so a machine without the control pays for the attempt once.
#include "handlers/htmlhelp_binding.h"

#include <string>
#include <vector>

#include "records/system_values.h"
#include "request/link_request.h"

namespace kavro {

namespace {

using namespace kavro::platform;

// The registered class of the HTML Help control; its in-process server names the library.
constexpr const char* kHtmlHelpControlKey =
    "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
constexpr const char* kHtmlHelpControlFile = "hhctrl.ocx";
// HtmlHelpA is exported by ordinal only.
constexpr unsigned kHtmlHelpAOrdinal = 14;

// A registry value whose size changes between two reads sends the sized read round again; a
// few rounds are plenty for a value that is being rewritten, and the loop cannot spin.
constexpr int kMaxSizedReads = 4;

// The load itself. Only one thread runs it at a time (the caller holds the binding's lock).
PFN_HtmlHelpA BindHtmlHelpLocked(IPlatform& platform, CProcessState& state) {
    if (PFN_HtmlHelpA bound = state.m_pfnHtmlHelpA.load(std::memory_order_acquire))
        return bound;  // another thread finished the set-up while this one waited

    HMODULE library = state.m_hHtmlHelpLib.load(std::memory_order_acquire);
    if (library == nullptr) {
        if (state.m_bHtmlHelpFailed.load(std::memory_order_acquire)) return nullptr;

        std::string path;
        if (FindHtmlHelpControl(platform, path)) library = platform.LoadLibraryA(path.c_str());
        if (library == nullptr) {
            // Never the bare file name: HH, WH and program links move the current directory
            // of the host to folders full of shipped files, where a file of that name would
            // be loaded in place of the system's control.
            const std::string systemDir = detail::SystemDirectory(platform);
            if (!systemDir.empty()) {
                const std::string fallback = systemDir + "\\" + kHtmlHelpControlFile;
                library = platform.LoadLibraryA(fallback.c_str());
            }
        }
        if (library == nullptr) {
            state.m_bHtmlHelpFailed.store(true, std::memory_order_release);
            return nullptr;
        }
        state.m_hHtmlHelpLib.store(library, std::memory_order_release);
    }

    // A library without the ordinal stays loaded; the next link looks the address up again.
    auto function = reinterpret_cast<PFN_HtmlHelpA>(
        platform.GetProcAddress(library, MakeIntResource(kHtmlHelpAOrdinal)));
    if (function == nullptr) {
        state.m_bHtmlHelpFailed.store(true, std::memory_order_release);
        return nullptr;
    }
    state.m_pfnHtmlHelpA.store(function, std::memory_order_release);
    return function;
}

// Holds the binding's lock for one scope, so that a set-up cut short (out of memory while a
// path is composed) cannot leave it held and stall every later HH link.
class CBindingLock {
public:
    CBindingLock(IPlatform& platform, LockHandle lock) : m_platform(platform), m_lock(lock) {
        if (m_lock != nullptr) m_platform.EnterCriticalSection(m_lock);
    }
    ~CBindingLock() {
        if (m_lock != nullptr) m_platform.LeaveCriticalSection(m_lock);
    }
    CBindingLock(const CBindingLock&) = delete;
    CBindingLock& operator=(const CBindingLock&) = delete;

private:
    IPlatform& m_platform;
    LockHandle m_lock;
};

PFN_HtmlHelpA BindHtmlHelp(IPlatform& platform, CProcessState& state) {
    // A latched load failure answers at once, without the lock.
    if (state.m_hHtmlHelpLib.load(std::memory_order_acquire) == nullptr &&
        state.m_bHtmlHelpFailed.load(std::memory_order_acquire))
        return nullptr;

    // Without a lock (it could not be made) the set-up still works; two racing threads then
    // at worst load the same library twice and find the same address.
    CBindingLock hold(platform, state.m_lockHtmlHelp);
    return BindHtmlHelpLocked(platform, state);
}

}  // namespace

platform::HWND CallHtmlHelp(platform::IPlatform& platform, CProcessState& state,
                            platform::HWND window, const char* file, platform::UINT command,
                            platform::DWORD_PTR data) {
    platform::PFN_HtmlHelpA function = state.m_pfnHtmlHelpA.load(std::memory_order_acquire);
    if (function == nullptr) function = BindHtmlHelp(platform, state);
    if (function == nullptr) return nullptr;
    return function(window, file, command, data);
}

bool FindHtmlHelpControl(platform::IPlatform& platform, std::string& path) {
    using namespace kavro::platform;

    HKEY key = nullptr;
    if (platform.RegOpenKeyExA(kHKEY_CLASSES_ROOT, kHtmlHelpControlKey, 0, kKEY_READ,
                               &key) != kERROR_SUCCESS)
        return false;

    // The default value, read at the size it has: a path longer than 259 characters is a
    // path all the same.
    std::vector<BYTE> data(260);
    DWORD size = static_cast<DWORD>(data.size());
    LONG status = platform.RegQueryValueExA(key, nullptr, nullptr, nullptr, data.data(), &size);
    for (int round = 1; status == kERROR_MORE_DATA && round < kMaxSizedReads; ++round) {
        if (size <= data.size()) break;  // a size that does not grow cannot help
        data.resize(size);
        size = static_cast<DWORD>(data.size());
        status = platform.RegQueryValueExA(key, nullptr, nullptr, nullptr, data.data(), &size);
    }
    platform.RegCloseKey(key);
    if (status != kERROR_SUCCESS) return false;

    // A string value carries its NUL, but the registry does not promise one.
    if (size > data.size()) size = static_cast<DWORD>(data.size());
    std::string text(reinterpret_cast<const char*>(data.data()), size);
    const auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    // Used exactly as stored: environment references are not expanded.
    if (text.empty()) return false;  // an empty entry names no library
    path = std::move(text);
    return true;
}

}  // namespace kavro
