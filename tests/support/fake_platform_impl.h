// The fake platform's own state and helpers, shared by the files that implement its
// facilities (fake_platform.cpp and fake_<facility>.cpp). Tests use fake_platform.h alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "support/fake_platform.h"

namespace kavro::testing {

namespace detail {
// The live fake (live_fake.cpp): the CFakePlatform most recently made and not yet destroyed.
void RegisterLiveFake(CFakePlatform* fake);
void UnregisterLiveFake(CFakePlatform* fake);
CFakePlatform* LiveFake();
}  // namespace detail

namespace fake_detail {

// A re-entrant lock from atomics alone: the Windows cross build may use a thread model
// without std::mutex, and the fake must build there too.
class CSpinRecursiveMutex {
public:
    void lock() {
        const void* me = Self();
        if (m_owner.load(std::memory_order_acquire) == me) {
            ++m_nDepth;
            return;
        }
        const void* expected = nullptr;
        while (!m_owner.compare_exchange_weak(expected, me, std::memory_order_acquire))
            expected = nullptr;
        m_nDepth = 1;
    }
    void unlock() {
        if (--m_nDepth == 0) m_owner.store(nullptr, std::memory_order_release);
    }

private:
    static const void* Self() {
        static thread_local char tag;
        return &tag;
    }
    std::atomic<const void*> m_owner{nullptr};
    int m_nDepth = 0;
};

class CHold {
public:
    explicit CHold(CSpinRecursiveMutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~CHold() { m_mutex.unlock(); }
    CHold(const CHold&) = delete;
    CHold& operator=(const CHold&) = delete;

private:
    CSpinRecursiveMutex& m_mutex;
};

constexpr uintptr_t kKeyBase = 0x1000;
constexpr uintptr_t kLockBase = 0x2000;
constexpr uintptr_t kLibraryBase = 0x3000;
constexpr uintptr_t kHandleBase = 0x4000;

using platform::ascii::Folded;

inline std::string RenderText(const char* text) { return text == nullptr ? "null" : std::string(text); }

// A handle as a number; a predefined registry root (a negative 32-bit value widened to a
// handle, sign-extended where handles are 64 bits) shows as its 32-bit value, the same on
// every architecture.
inline std::string RenderHandle(const void* handle) {
    if (handle == nullptr) return "null";
    char buffer[32];
    const auto value = reinterpret_cast<uintptr_t>(handle);
    const auto signedValue = static_cast<intptr_t>(value);
    const unsigned long long shown =
        signedValue < 0 && signedValue >= INT32_MIN ? static_cast<uint32_t>(value) : value;
    std::snprintf(buffer, sizeof buffer, "0x%llx", shown);
    return buffer;
}

inline std::string RenderGuid(const Guid& g) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

// UTF-16 length up to the first NUL.
inline size_t WideLength(const OLECHAR* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The texts convert as the posix backend converts them (ANSI is UTF-8 there).
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

inline bool IsAbsolute(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return true;
    return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

// Copies text into a Windows-style buffer: at most size - 1 characters and a NUL.
inline DWORD CopyCut(const std::string& text, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}


// Reports misuse of the fake through the handler set with SetMisuseHandler (fake_platform.cpp).
void ReportMisuse(const std::string& what);

// The procedure that GetProcAddress hands out for HtmlHelpA (fake_help.cpp).
HWND KAVRO_STDCALL FakeHtmlHelpA(HWND caller, const char* file, UINT command, DWORD_PTR data);

}  // namespace fake_detail

using namespace fake_detail;

struct FakeService {
    IDeviceInfoService com;  // first: the object pointer is the interface pointer
    CFakePlatform* owner;
    int refs;
    bool alive;
};

struct CFakePlatform::Impl {
    CFakePlatform* self;
    bool recording = true;
    mutable CSpinRecursiveMutex mutex;

    struct FailRule {
        std::string name;  // empty: any call
        int nth;
        bool fromThenOn;
    };
    std::vector<FailRule> rules;
    std::map<std::string, int, std::less<>> perName;  // one entry per name, not per call

    std::set<std::string> files;
    std::set<std::string> dirs;
    // A profile file: its bytes, as the real reader reads them. SetProfileString keeps the
    // entries it was given and writes the text anew from them; SetProfileText gives the bytes
    // whole.
    struct ProfileFile {
        struct Section {
            std::string name;
            std::vector<std::pair<std::string, std::string>> entries;  // key, value
        };
        std::vector<Section> sections;
        bool givenWhole = false;
        std::string bytes;
    };
    std::map<std::string, ProfileFile> profiles;

    struct RegValue {
        DWORD type;
        std::vector<BYTE> data;
    };
    // (root, lower subkey) -> lower value name -> value
    std::map<std::pair<uintptr_t, std::string>, std::map<std::string, RegValue>> registry;
    std::map<uintptr_t, std::pair<uintptr_t, std::string>> openKeys;
    uintptr_t nextKey = kKeyBase;

    struct ServiceAnswer {
        std::string value;
        HRESULT hr;
    };
    std::map<std::pair<std::optional<std::string>, std::string>, ServiceAnswer> service;
    std::optional<std::string> currentDevice;
    bool serviceRegistered = true;
    // Asked for what no entry of `service` names; empty: such a question fails.
    ServiceFallback serviceFallback;
    // The objects made: recording, every one, released or not (so that a call on a released
    // one is reported); not recording, the ones still referenced.
    std::vector<std::unique_ptr<FakeService>> services;
    int servicesCreated = 0;

    BOOL winHelpResult = 1;
    HINSTANCE_RESULT shellResult = 42;
    HINSTANCE_RESULT findExecutableResult = 42;
    std::string findExecutablePath = "C:\\Windows\\system32\\opener.exe";
    BOOL createProcessResult = 1;
    HRESULT coInitializeResult = kS_OK;
    struct Library {
        std::string path;
        std::set<std::string> exports;
        int refs = 0;
    };
    std::vector<Library> libraries;
    int entryPointResult = 1;
    std::function<void()> entryPointAction;
    HWND htmlHelpResult = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x6000));

    std::string systemDir = "C:\\Windows\\system32";
    std::string windowsDir = "C:\\Windows";
    std::string userName = "operator";
    DWORD processorType = kPROCESSOR_INTEL_PENTIUM;
    uint64_t totalPhys = 8ull << 30;
    std::string dateText = "12/22/2026";
    std::string timeText = "10:30:00 AM";
    HWND desktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5000));
    std::map<HWND, HWND> nextWindow;
    std::map<HWND, int> controlIds;
    DWORD lastError = 0;

    // The strings allocated and not freed. Not recording, they are only counted (one allocation
    // a string, as the system's own): a string freed twice or not the fake's is then the address
    // sanitizer's to find, and one never freed LeakSanitizer's.
    std::unordered_set<BSTR> liveStrings;
    int liveCount = 0;

    struct Lock {
        CSpinRecursiveMutex mutex;
        int depth = 0;
    };
    std::map<uintptr_t, std::unique_ptr<Lock>> locks;
    uintptr_t nextLock = kLockBase;

    std::set<uintptr_t> openHandles;
    uintptr_t nextHandle = kHandleBase;

    // Counts the call and decides whether it fails (a failure rule may name it or count all
    // calls). Not recording, the calls of each name are counted only once a rule is set, so
    // that a call with no rule to apply costs one increment. Caller holds the mutex.
    bool Count(std::string_view name) {
        ++self->m_totalCalls;
        if (!recording && rules.empty()) return false;
        auto named = perName.find(name);
        if (named == perName.end()) named = perName.emplace(std::string(name), 0).first;
        const int count = ++named->second;
        bool failed = false;
        for (const FailRule& rule : rules) {
            const int n = rule.name.empty() ? self->m_totalCalls : count;
            if (!rule.name.empty() && rule.name != name) continue;
            if (n == rule.nth || (rule.fromThenOn && n > rule.nth)) failed = true;
        }
        if (failed) self->m_anyFailed = true;
        return failed;
    }

    // Counts the call, decides whether it fails, and logs it when recording: "name(args)",
    // the argument text given by args(), which runs only then. Caller holds the mutex.
    template <typename Args>
    bool Record(std::string_view name, Args&& args) {
        const bool failed = Count(name);
        if (recording && self->m_ignored.count(std::string(name)) == 0)
            self->m_calls.push_back(std::string(name) + "(" + std::string(args()) + ")" +
                                    (failed ? " !" : ""));
        return failed;
    }
    bool Record(std::string_view name) {
        return Record(name, [] { return ""; });
    }

    std::string Resolve(const std::string& path) const {
        if (path.empty() || IsAbsolute(path) || self->m_currentDirectory.empty()) return path;
        std::string base = self->m_currentDirectory;
        if (base.back() != '\\') base += '\\';
        return base + path;
    }

    bool Exists(const std::string& path) const {
        return files.count(path) != 0 || dirs.count(path) != 0 || profiles.count(path) != 0;
    }

    bool IsDirectory(std::string path) const {
        if (path.size() > 1 && path.back() == '\\') path.pop_back();
        return dirs.count(path) != 0;
    }

    void AddParents(const std::string& path) {
        for (size_t i = 0; i < path.size(); ++i)
            if (path[i] == '\\' && i > 0) dirs.insert(path.substr(0, i));
    }

    // Whether `text` is a string this fake allocated and has not freed (assumed, not recording).
    bool IsLive(BSTR text) const { return !recording || liveStrings.count(text) != 0; }

    std::string BstrText(BSTR text) const {
        if (text == nullptr) return "null";
        if (IsLive(text)) {
            uint32_t bytes = 0;
            std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, 4);
            return Utf16ToUtf8(text, bytes / 2);
        }
        return Utf16ToUtf8(text, WideLength(text));
    }

    BSTR Allocate(const OLECHAR* text, size_t length) {
        auto* block = static_cast<char*>(std::malloc(4 + (length + 1) * sizeof(OLECHAR)));
        if (block == nullptr) return nullptr;
        const auto bytes = static_cast<uint32_t>(length * sizeof(OLECHAR));
        std::memcpy(block, &bytes, 4);
        auto* bstr = reinterpret_cast<BSTR>(block + 4);
        if (text != nullptr)
            std::memcpy(bstr, text, length * sizeof(OLECHAR));
        else
            std::memset(bstr, 0, length * sizeof(OLECHAR));
        bstr[length] = 0;
        if (recording) liveStrings.insert(bstr);
        ++liveCount;
        return bstr;
    }

    void Free(BSTR text) {
        if (recording) liveStrings.erase(text);
        --liveCount;
        std::free(reinterpret_cast<char*>(text) - 4);
    }

    // A key of the other registry view (kKEY_WOW64_OTHER_VIEW) is kept under this first
    // path element of its root, so that it is seen only through that view.
    static constexpr const char* kOtherView = "<other view>";

    std::pair<uintptr_t, std::string> KeyPath(HKEY key, const char* subKey,
                                              REGSAM access = 0) const {
        const auto handle = reinterpret_cast<uintptr_t>(key);
        std::pair<uintptr_t, std::string> path{handle, ""};
        auto open = openKeys.find(handle);
        if (open != openKeys.end())
            path = open->second;  // a key opened in a view stays in it
        else if (kKEY_WOW64_OTHER_VIEW != 0 && (access & kKEY_WOW64_OTHER_VIEW) != 0)
            path.second = kOtherView;
        const std::string sub = subKey == nullptr ? "" : Folded(subKey);
        if (!sub.empty()) path.second = path.second.empty() ? sub : path.second + "\\" + sub;
        return path;
    }

    FakeService* Service(IDeviceInfoService* object) {
        auto* service = reinterpret_cast<FakeService*>(object);
        if (!service->alive) ReportMisuse("call on a released service object");
        return service;
    }
};

}  // namespace kavro::testing
