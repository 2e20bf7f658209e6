// The recording fake platform: the call log, failure injection and the scripted answers of
// every IPlatform member, the device-information service object and the procedure trampolines.
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/ascii.h"
#include "platform/case_fold.h"
#include "platform/com_object.h"
#include "platform/utf8.h"
#include "resources/messages.h"
#include "service/profile_copy.h"
#include "service/profile_reader.h"

namespace kavro::testing {

namespace detail {
// Defined in system_platform.cpp; touching it from here pulls that file into every test
// binary that uses the fake, ahead of the core library that needs SystemPlatform().
void RegisterLiveFake(CFakePlatform* fake);
void UnregisterLiveFake(CFakePlatform* fake);
CFakePlatform* LiveFake();
}  // namespace detail

namespace {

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

std::string RenderText(const char* text) { return text == nullptr ? "null" : std::string(text); }

// A handle as a number; a predefined registry root (a negative 32-bit value widened to a
// handle, sign-extended where handles are 64 bits) shows as its 32-bit value, the same on
// every architecture.
std::string RenderHandle(const void* handle) {
    if (handle == nullptr) return "null";
    char buffer[32];
    const auto value = reinterpret_cast<uintptr_t>(handle);
    const auto signedValue = static_cast<intptr_t>(value);
    const unsigned long long shown =
        signedValue < 0 && signedValue >= INT32_MIN ? static_cast<uint32_t>(value) : value;
    std::snprintf(buffer, sizeof buffer, "0x%llx", shown);
    return buffer;
}

std::string RenderGuid(const Guid& g) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

// UTF-16 length up to the first NUL.
size_t WideLength(const OLECHAR* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The texts convert as the posix backend converts them (ANSI is UTF-8 there).
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

bool IsAbsolute(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return true;
    return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

// Copies text into a Windows-style buffer: at most size - 1 characters and a NUL.
DWORD CopyCut(const std::string& text, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

}  // namespace

struct FakeService {
    IDeviceInfoService com;  // first: the object pointer is the interface pointer
    CFakePlatform* owner;
    int refs;
    bool alive;
};

struct CFakePlatform::Impl {
    CFakePlatform* self;
    mutable CSpinRecursiveMutex mutex;

    struct FailRule {
        std::string name;  // empty: any call
        int nth;
        bool fromThenOn;
    };
    std::vector<FailRule> rules;
    std::map<std::string, int> perName;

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
    std::vector<std::unique_ptr<FakeService>> services;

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

    std::set<BSTR> liveStrings;

    struct Lock {
        CSpinRecursiveMutex mutex;
        int depth = 0;
    };
    std::map<uintptr_t, std::unique_ptr<Lock>> locks;
    uintptr_t nextLock = kLockBase;

    std::set<uintptr_t> openHandles;
    uintptr_t nextHandle = kHandleBase;

    // Counts the call, decides whether it fails, and logs it. Caller holds the mutex.
    bool Record(const std::string& name, const std::string& args) {
        ++self->m_totalCalls;
        const int count = ++perName[name];
        bool failed = false;
        for (const FailRule& rule : rules) {
            const int n = rule.name.empty() ? self->m_totalCalls : count;
            if (!rule.name.empty() && rule.name != name) continue;
            if (n == rule.nth || (rule.fromThenOn && n > rule.nth)) failed = true;
        }
        if (failed) self->m_anyFailed = true;
        if (self->m_ignored.count(name) == 0)
            self->m_calls.push_back(name + "(" + args + ")" + (failed ? " !" : ""));
        return failed;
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

    std::string BstrText(BSTR text) const {
        if (text == nullptr) return "null";
        if (liveStrings.count(text) != 0) {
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
        liveStrings.insert(bstr);
        return bstr;
    }

    void Free(BSTR text) {
        liveStrings.erase(text);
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
        if (!service->alive) ADD_FAILURE() << "call on a released service object";
        return service;
    }
};

// ---- the service object --------------------------------------------------------------------

namespace {

CFakePlatform::Impl& ImplOf(IDeviceInfoService* object) {
    return *reinterpret_cast<FakeService*>(object)->owner->m_impl;
}

HRESULT KAVRO_STDCALL ServiceQueryInterface(IDeviceInfoService* self, const Guid* riid,
                                            void** ppv) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    const bool failed = impl.Record("Service.QueryInterface", riid ? RenderGuid(*riid) : "null");
    if (ppv == nullptr) return kE_POINTER;
    *ppv = nullptr;
    if (failed || riid == nullptr ||
        !(*riid == kIID_DeviceInfoService || *riid == kIID_IUnknown))
        return kE_NOINTERFACE;
    ++impl.Service(self)->refs;
    *ppv = self;
    return kS_OK;
}

ULONG KAVRO_STDCALL ServiceAddRef(IDeviceInfoService* self) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    impl.Record("Service.AddRef", "");
    return static_cast<ULONG>(++impl.Service(self)->refs);
}

ULONG KAVRO_STDCALL ServiceRelease(IDeviceInfoService* self) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    impl.Record("Service.Release", "");
    FakeService* service = impl.Service(self);
    if (service->refs <= 0) {
        ADD_FAILURE() << "service object released more often than referenced";
        return 0;
    }
    if (--service->refs == 0) service->alive = false;
    return static_cast<ULONG>(service->refs);
}

HRESULT KAVRO_STDCALL ServiceUnused(IDeviceInfoService* self) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    impl.Record("Service.Unused", "");
    return kE_NOTIMPL;
}

HRESULT KAVRO_STDCALL ServiceGetCurrentDevice(IDeviceInfoService* self, BSTR* pText) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    const bool failed = impl.Record("Service.GetCurrentDevice", "");
    impl.Service(self);
    if (pText == nullptr) return kE_POINTER;
    if (failed) return kE_FAIL;
    if (!impl.currentDevice) return kS_OK;
    const std::u16string text = Utf8ToUtf16(*impl.currentDevice);
    *pText = impl.Allocate(text.c_str(), text.size());
    return *pText != nullptr ? kS_OK : kE_OUTOFMEMORY;
}

HRESULT KAVRO_STDCALL ServiceGetDeviceValue(IDeviceInfoService* self, BSTR deviceId, BSTR key,
                                            BSTR* pValue) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    const std::string device = impl.BstrText(deviceId);
    const std::string name = impl.BstrText(key);
    const bool failed = impl.Record("Service.GetDeviceValue", device + ", " + name);
    impl.Service(self);
    if (pValue == nullptr) return kE_POINTER;
    *pValue = nullptr;
    if (failed) return kE_FAIL;
    std::optional<std::string> deviceKey;
    if (deviceId != nullptr) deviceKey = device;
    auto answer = impl.service.find({deviceKey, name});
    if (answer == impl.service.end()) return kE_FAIL;
    if (answer->second.hr < 0) return answer->second.hr;
    const std::u16string text = Utf8ToUtf16(answer->second.value);
    *pValue = impl.Allocate(text.c_str(), text.size());
    return *pValue != nullptr ? answer->second.hr : kE_OUTOFMEMORY;
}

const DeviceInfoServiceVtbl& kServiceVtbl =
    GuardedServiceTable<ServiceQueryInterface, ServiceAddRef, ServiceRelease, ServiceUnused,
                        ServiceGetCurrentDevice, ServiceGetDeviceValue>::kVtbl;

// ---- procedures handed out by GetProcAddress ---------------------------------------------

HWND KAVRO_STDCALL FakeHtmlHelpA(HWND caller, const char* file, UINT command, DWORD_PTR data) {
    CFakePlatform* fake = detail::LiveFake();
    if (fake == nullptr) {
        ADD_FAILURE() << "HtmlHelpA called without a live CFakePlatform";
        return nullptr;
    }
    CFakePlatform::Impl& impl = *fake->m_impl;
    CHold hold(impl.mutex);
    const bool failed =
        impl.Record("HtmlHelpA", RenderHandle(caller) + ", " + RenderText(file) + ", " +
                                     std::to_string(command) + ", " + std::to_string(data));
    return failed ? nullptr : impl.htmlHelpResult;
}

int KAVRO_STDCALL FakeEntryPoint(int linkId, const OLECHAR* constDeviceId) {
    // Only read: the BSTR lookups of the fake take the pointer as it was allocated.
    const BSTR deviceId = const_cast<BSTR>(constDeviceId);
    CFakePlatform* fake = detail::LiveFake();
    if (fake == nullptr) {
        ADD_FAILURE() << "KAVROEntryPoint called without a live CFakePlatform";
        return 0;
    }
    CFakePlatform::Impl& impl = *fake->m_impl;
    std::function<void()> action;
    int result = 0;
    {
        CHold hold(impl.mutex);
        const bool failed =
            impl.Record("KAVROEntryPoint", std::to_string(linkId) + ", " + impl.BstrText(deviceId));
        if (failed) return 0;
        action = impl.entryPointAction;
        result = impl.entryPointResult;
    }
    if (action) action();
    return result;
}

void FakeOtherExport() {}

}  // namespace

// ---- construction and the log ----------------------------------------------------------------

CFakePlatform::CFakePlatform() : m_impl(new Impl) {
    m_impl->self = this;
    detail::RegisterLiveFake(this);
}

CFakePlatform::~CFakePlatform() {
    detail::UnregisterLiveFake(this);
    for (BSTR text : std::set<BSTR>(m_impl->liveStrings)) m_impl->Free(text);
    delete m_impl;
}

std::vector<std::string> CFakePlatform::CallsNamed(std::string_view name) const {
    CHold hold(m_impl->mutex);
    std::vector<std::string> out;
    const std::string prefix = std::string(name) + "(";
    for (const std::string& line : m_calls)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

void CFakePlatform::FailCall(std::string_view name, int nth, bool fromThenOn) {
    CHold hold(m_impl->mutex);
    m_impl->rules.push_back({std::string(name), nth, fromThenOn});
}

void CFakePlatform::FailNthCall(int nth, bool fromThenOn) {
    CHold hold(m_impl->mutex);
    m_impl->rules.push_back({"", nth, fromThenOn});
}

// ---- script ------------------------------------------------------------------------------------

void CFakePlatform::AddFile(const std::string& path) {
    m_impl->files.insert(path);
    m_impl->AddParents(path);
}
void CFakePlatform::AddDirectory(const std::string& path) {
    std::string dir = path;
    if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
    m_impl->dirs.insert(dir);
    m_impl->AddParents(dir);
}
void CFakePlatform::RemovePath(const std::string& path) {
    m_impl->files.erase(path);
    m_impl->dirs.erase(path);
    m_impl->profiles.erase(path);
}
void CFakePlatform::SetProfileString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& value) {
    // Each must stay one entry of one line, or the text would say something else.
    const auto oneLine = [](const std::string& text) {
        return text.find_first_of("\r\n") == std::string::npos;
    };
    const std::string_view keyName = platform::ascii::Trim(key);
    if (!oneLine(section) || !oneLine(key) || !oneLine(value) ||
        key.find('=') != std::string::npos || (!keyName.empty() && keyName.front() == '[')) {
        ADD_FAILURE() << "SetProfileString cannot write [" << section << "] " << key << "="
                      << value << " as one entry: give the file with SetProfileText";
        return;
    }
    Impl::ProfileFile& profile = m_impl->profiles[file];
    if (profile.givenWhole) {
        ADD_FAILURE() << "SetProfileString on " << file << ", which SetProfileText gave whole";
        return;
    }
    m_impl->AddParents(file);
    using platform::EqualNamesNoCase;
    using platform::ascii::Trim;
    auto named = std::find_if(profile.sections.begin(), profile.sections.end(),
                              [&](const Impl::ProfileFile::Section& s) {
                                  return EqualNamesNoCase(Trim(s.name), Trim(section));
                              });
    if (named == profile.sections.end())
        named = profile.sections.insert(profile.sections.end(), {section, {}});
    auto entry = std::find_if(named->entries.begin(), named->entries.end(),
                              [&](const std::pair<std::string, std::string>& e) {
                                  return EqualNamesNoCase(Trim(e.first), keyName);
                              });
    if (entry != named->entries.end())
        entry->second = value;
    else
        named->entries.emplace_back(key, value);

    // The entries of the section with the empty (or blank) name stand before the first section
    // line: a line "[]" would start a later section of that name, which is never read.
    std::string text;
    const auto writeEntries = [&text](const Impl::ProfileFile::Section& s) {
        for (const auto& [k, v] : s.entries) text += k + "=" + v + "\r\n";
    };
    for (const Impl::ProfileFile::Section& s : profile.sections)
        if (Trim(s.name).empty()) writeEntries(s);
    for (const Impl::ProfileFile::Section& s : profile.sections) {
        if (Trim(s.name).empty()) continue;
        text += "[" + s.name + "]\r\n";
        writeEntries(s);
    }
    profile.bytes = std::move(text);
}

void CFakePlatform::SetProfileText(const std::string& file, std::string_view bytes) {
    Impl::ProfileFile& profile = m_impl->profiles[file];
    profile.sections.clear();
    profile.givenWhole = true;
    profile.bytes.assign(bytes.data(), bytes.size());
    m_impl->AddParents(file);
}

std::string CFakePlatform::ProfileText(const std::string& file) const {
    auto found = m_impl->profiles.find(file);
    return found != m_impl->profiles.end() ? found->second.bytes : std::string();
}

void CFakePlatform::SetRegistryValue(HKEY root, const std::string& subKey,
                                    const std::string& valueName, DWORD type,
                                    std::vector<BYTE> data) {
    m_impl->registry[{reinterpret_cast<uintptr_t>(root), Folded(subKey)}][Folded(valueName)] = {
        type, std::move(data)};
}
void CFakePlatform::SetRegistryDword(HKEY root, const std::string& subKey,
                                    const std::string& valueName, DWORD value) {
    std::vector<BYTE> data(4);
    for (int i = 0; i < 4; ++i) data[i] = static_cast<BYTE>(value >> (8 * i));
    SetRegistryValue(root, subKey, valueName, kREG_DWORD, std::move(data));
}
void CFakePlatform::SetRegistryString(HKEY root, const std::string& subKey,
                                     const std::string& valueName, const std::string& value) {
    std::vector<BYTE> data(value.begin(), value.end());
    data.push_back(0);
    SetRegistryValue(root, subKey, valueName, kREG_SZ, std::move(data));
}
void CFakePlatform::AddRegistryKey(HKEY root, const std::string& subKey) {
    m_impl->registry[{reinterpret_cast<uintptr_t>(root), Folded(subKey)}];
}
void CFakePlatform::SetRegistryDwordInOtherView(HKEY root, const std::string& subKey,
                                               const std::string& valueName, DWORD value) {
    SetRegistryDword(root, std::string(Impl::kOtherView) + "\\" + subKey, valueName, value);
}
void CFakePlatform::AddRegistryKeyInOtherView(HKEY root, const std::string& subKey) {
    AddRegistryKey(root, std::string(Impl::kOtherView) + "\\" + subKey);
}

void CFakePlatform::SetServiceValue(std::optional<std::string> device, const std::string& key,
                                   const std::string& value) {
    m_impl->service[{std::move(device), key}] = {value, kS_OK};
}
void CFakePlatform::SetServiceFailure(std::optional<std::string> device, const std::string& key,
                                     HRESULT hr) {
    m_impl->service[{std::move(device), key}] = {"", hr};
}
void CFakePlatform::SetCurrentDevice(std::optional<std::string> text) {
    m_impl->currentDevice = std::move(text);
}
void CFakePlatform::SetServiceRegistered(bool registered) {
    m_impl->serviceRegistered = registered;
}
int CFakePlatform::ServiceObjectsCreated() const {
    return static_cast<int>(m_impl->services.size());
}
int CFakePlatform::ServiceReferences() const {
    int refs = 0;
    for (const auto& service : m_impl->services) refs += service->refs;
    return refs;
}

void CFakePlatform::SetWinHelpResult(BOOL result) { m_impl->winHelpResult = result; }
void CFakePlatform::SetShellExecuteResult(HINSTANCE_RESULT result) { m_impl->shellResult = result; }
void CFakePlatform::SetFindExecutableResult(HINSTANCE_RESULT result) {
    m_impl->findExecutableResult = result;
}
void CFakePlatform::SetFindExecutablePath(const std::string& path) {
    m_impl->findExecutablePath = path;
}
void CFakePlatform::SetCreateProcessResult(BOOL result) { m_impl->createProcessResult = result; }
void CFakePlatform::SetCoInitializeResult(HRESULT result) { m_impl->coInitializeResult = result; }
void CFakePlatform::AddLibrary(const std::string& path, std::set<std::string> exports) {
    m_impl->libraries.push_back({path, std::move(exports), 0});
}
void CFakePlatform::SetEntryPointResult(int result) { m_impl->entryPointResult = result; }

void CFakePlatform::SetEntryPointAction(std::function<void()> action) {
    m_impl->entryPointAction = std::move(action);
}
void CFakePlatform::SetHtmlHelpResult(HWND result) { m_impl->htmlHelpResult = result; }
int CFakePlatform::LoadedLibraries() const {
    int loaded = 0;
    for (const auto& library : m_impl->libraries) loaded += library.refs;
    return loaded;
}

void CFakePlatform::SetSystemDirectory(const std::string& dir) { m_impl->systemDir = dir; }
void CFakePlatform::SetWindowsDirectory(const std::string& dir) { m_impl->windowsDir = dir; }
void CFakePlatform::SetUserName(const std::string& name) { m_impl->userName = name; }
void CFakePlatform::SetProcessorType(DWORD type) { m_impl->processorType = type; }
void CFakePlatform::SetTotalPhys(uint64_t bytes) { m_impl->totalPhys = bytes; }
void CFakePlatform::SetDateText(const std::string& text) { m_impl->dateText = text; }
void CFakePlatform::SetTimeText(const std::string& text) { m_impl->timeText = text; }
void CFakePlatform::SetDesktopWindow(HWND window) { m_impl->desktop = window; }
void CFakePlatform::SetNextWindow(HWND window, HWND next) { m_impl->nextWindow[window] = next; }
void CFakePlatform::SetControlId(HWND window, int id) { m_impl->controlIds[window] = id; }

int CFakePlatform::LiveStrings() const {
    CHold hold(m_impl->mutex);
    return static_cast<int>(m_impl->liveStrings.size());
}
int CFakePlatform::LiveLocks() const {
    CHold hold(m_impl->mutex);
    return static_cast<int>(m_impl->locks.size());
}
int CFakePlatform::OpenHandles() const {
    CHold hold(m_impl->mutex);
    return static_cast<int>(m_impl->openHandles.size());
}

// ---- IPlatform: profiles and files -----------------------------------------------------------

DWORD CFakePlatform::GetPrivateProfileStringA(const char* appName, const char* keyName,
                                             const char* defaultText, char* buffer, DWORD size,
                                             const char* fileName) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "GetPrivateProfileStringA", RenderText(appName) + ", " + RenderText(keyName) + ", " +
                                        RenderText(defaultText) + ", " + std::to_string(size) +
                                        ", " + RenderText(fileName));
    if (buffer == nullptr || size == 0) return 0;
    // The posix backend's call on the scripted text: the same reader and the same copy steps.
    // A failed call reads as an unreadable file: the default, or the empty list.
    const Impl::ProfileFile* file = nullptr;
    if (!failed && fileName != nullptr && fileName[0] != '\0') {
        auto found = m_impl->profiles.find(m_impl->Resolve(fileName));
        if (found != m_impl->profiles.end()) file = &found->second;
    }
    std::string decoded;
    const std::string_view text =
        file != nullptr ? service::PrepareProfileText(file->bytes, decoded) : std::string_view();
    if (appName != nullptr && keyName != nullptr) {
        const auto value =
            file != nullptr ? service::FindProfileValue(text, appName, keyName) : std::nullopt;
        if (value) return service::CopyProfileValue(*value, buffer, size);
        return service::CopyProfileDefault(defaultText, buffer, size);
    }
    if (appName == nullptr)
        return service::CopyProfileList(service::ListProfileSections(text), buffer, size);
    return service::CopyProfileList(service::ListProfileKeys(text, appName), buffer, size);
}

bool CFakePlatform::FindFile(const char* name) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("FindFile", RenderText(name));
    if (failed || name == nullptr) return false;
    return m_impl->Exists(m_impl->Resolve(name));
}

// ---- registry ----------------------------------------------------------------------------------

LONG CFakePlatform::RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                                 HKEY* result) {
    CHold hold(m_impl->mutex);
    const bool failed =
        m_impl->Record("RegOpenKeyExA", RenderHandle(key) + ", " + RenderText(subKey) + ", " +
                                            std::to_string(options) + ", " +
                                            std::to_string(access));
    if (result == nullptr) return kERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (failed) return kERROR_ACCESS_DENIED;
    const auto path = m_impl->KeyPath(key, subKey, access);
    // A key exists when it was added or holds values, or when a deeper key does.
    bool exists = false;
    for (const auto& entry : m_impl->registry) {
        if (entry.first.first != path.first) continue;
        const std::string& name = entry.first.second;
        if (name == path.second || path.second.empty() ||
            (name.size() > path.second.size() && name.compare(0, path.second.size(), path.second) == 0 &&
             name[path.second.size()] == '\\'))
            exists = true;
    }
    if (!exists) return kERROR_FILE_NOT_FOUND;
    const uintptr_t handle = ++m_impl->nextKey;
    m_impl->openKeys[handle] = path;
    *result = reinterpret_cast<HKEY>(handle);
    return kERROR_SUCCESS;
}

LONG CFakePlatform::RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved,
                                    DWORD* type, BYTE* data, DWORD* dataSize) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "RegQueryValueExA", RenderHandle(key) + ", " + RenderText(valueName) + ", " +
                                (dataSize == nullptr ? "null" : std::to_string(*dataSize)));
    const Impl::RegValue* stored = nullptr;
    auto open = m_impl->openKeys.find(reinterpret_cast<uintptr_t>(key));
    if (open != m_impl->openKeys.end()) {
        auto values = m_impl->registry.find(open->second);
        if (values != m_impl->registry.end()) {
            auto value = values->second.find(Folded(valueName == nullptr ? "" : valueName));
            if (value != values->second.end()) stored = &value->second;
        }
    }
    // A failed read may leave bytes in the buffer, as a real registry may: here the start of
    // the stored value, as much as fits. What a caller reads from it after a failure is junk.
    const auto leaveJunk = [&] {
        if (stored == nullptr || data == nullptr || dataSize == nullptr) return;
        std::memcpy(data, stored->data.data(), std::min<size_t>(*dataSize, stored->data.size()));
    };
    if (failed) {
        leaveJunk();
        return kERROR_ACCESS_DENIED;
    }
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return kERROR_INVALID_PARAMETER;
    if (open == m_impl->openKeys.end()) return kERROR_INVALID_HANDLE;
    if (stored == nullptr) return kERROR_FILE_NOT_FOUND;
    const auto size = static_cast<DWORD>(stored->data.size());
    if (type != nullptr) *type = stored->type;
    if (data == nullptr) {
        if (dataSize != nullptr) *dataSize = size;
        return kERROR_SUCCESS;
    }
    if (*dataSize < size) {
        leaveJunk();
        *dataSize = size;
        return kERROR_MORE_DATA;
    }
    std::memcpy(data, stored->data.data(), size);
    *dataSize = size;
    return kERROR_SUCCESS;
}

LONG CFakePlatform::RegCloseKey(HKEY key) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("RegCloseKey", RenderHandle(key));
    if (m_impl->openKeys.erase(reinterpret_cast<uintptr_t>(key)) == 0) {
        ADD_FAILURE() << "RegCloseKey of a key that is not open: " << RenderHandle(key);
        return kERROR_INVALID_HANDLE;
    }
    return failed ? kERROR_ACCESS_DENIED : kERROR_SUCCESS;
}

// ---- user interface ------------------------------------------------------------------------------

int CFakePlatform::MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    CHold hold(m_impl->mutex);
    const bool failed =
        m_impl->Record("MessageBoxA", RenderHandle(owner) + ", " + RenderText(text) + ", " +
                                          RenderText(caption) + ", " + std::to_string(type));
    if (failed) return 0;
    m_messageBoxes.push_back({caption == nullptr ? "" : caption, text == nullptr ? "" : text, type});
    return 1;  // IDOK
}

int CFakePlatform::LoadStringA(UINT id, char* buffer, int bufferMax) {
    CHold hold(m_impl->mutex);
    const bool failed =
        m_impl->Record("LoadStringA", std::to_string(id) + ", " + std::to_string(bufferMax));
    if (buffer == nullptr || bufferMax <= 0) return 0;
    buffer[0] = '\0';
    const char* text = failed ? nullptr : kavro::FindMessageText(static_cast<int>(id));
    if (text == nullptr) return 0;
    return static_cast<int>(CopyCut(text, buffer, static_cast<DWORD>(bufferMax)));
}

HWND CFakePlatform::GetDesktopWindow() {
    CHold hold(m_impl->mutex);
    return m_impl->Record("GetDesktopWindow", "") ? nullptr : m_impl->desktop;
}

HWND CFakePlatform::GetWindow(HWND window, UINT command) {
    CHold hold(m_impl->mutex);
    const bool failed =
        m_impl->Record("GetWindow", RenderHandle(window) + ", " + std::to_string(command));
    if (failed || command != kGW_HWNDNEXT) return nullptr;
    auto next = m_impl->nextWindow.find(window);
    return next == m_impl->nextWindow.end() ? nullptr : next->second;
}

int CFakePlatform::GetDlgCtrlID(HWND window) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("GetDlgCtrlID", RenderHandle(window));
    if (failed) return 0;
    auto id = m_impl->controlIds.find(window);
    return id == m_impl->controlIds.end() ? 0 : id->second;
}

BOOL CFakePlatform::WinHelpA(HWND owner, const char* helpFile, UINT command, ULONG_PTR data) {
    CHold hold(m_impl->mutex);
    const bool failed =
        m_impl->Record("WinHelpA", RenderHandle(owner) + ", " + RenderText(helpFile) + ", " +
                                       std::to_string(static_cast<int32_t>(command)) + ", " +
                                       std::to_string(static_cast<intptr_t>(data)));
    return failed ? 0 : m_impl->winHelpResult;
}

// ---- libraries -------------------------------------------------------------------------------------

HMODULE CFakePlatform::LoadLibraryA(const char* fileName) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("LoadLibraryA", RenderText(fileName));
    if (!failed && fileName != nullptr) {
        for (size_t i = 0; i < m_impl->libraries.size(); ++i) {
            if (m_impl->libraries[i].path != fileName) continue;
            ++m_impl->libraries[i].refs;
            return reinterpret_cast<HMODULE>(kLibraryBase + 1 + i);
        }
    }
    m_impl->lastError = kERROR_MOD_NOT_FOUND;
    return nullptr;
}

FARPROC CFakePlatform::GetProcAddress(HMODULE module, const char* procName) {
    CHold hold(m_impl->mutex);
    std::string name;
    if (procName == nullptr)
        name = "null";
    else if (IsIntResource(procName))
        name = "#" + std::to_string(reinterpret_cast<uintptr_t>(procName));
    else
        name = procName;
    const bool failed = m_impl->Record("GetProcAddress", RenderHandle(module) + ", " + name);
    const uintptr_t index = reinterpret_cast<uintptr_t>(module) - kLibraryBase - 1;
    if (failed || index >= m_impl->libraries.size() || m_impl->libraries[index].refs == 0 ||
        m_impl->libraries[index].exports.count(name) == 0) {
        m_impl->lastError = kERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    if (name == "KAVROEntryPoint") return reinterpret_cast<FARPROC>(&FakeEntryPoint);
    if (name == "#14" || name == "HtmlHelpA") return reinterpret_cast<FARPROC>(&FakeHtmlHelpA);
    return &FakeOtherExport;
}

BOOL CFakePlatform::FreeLibrary(HMODULE module) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("FreeLibrary", RenderHandle(module));
    const uintptr_t index = reinterpret_cast<uintptr_t>(module) - kLibraryBase - 1;
    if (index >= m_impl->libraries.size() || m_impl->libraries[index].refs == 0) {
        ADD_FAILURE() << "FreeLibrary of a library that is not loaded: " << RenderHandle(module);
        return 0;
    }
    if (failed) return 0;
    --m_impl->libraries[index].refs;
    return 1;
}

// ---- shell and processes ------------------------------------------------------------------------

HINSTANCE_RESULT CFakePlatform::ShellExecuteA(HWND owner, const char* verb, const char* file,
                                             const char* parameters, const char* directory,
                                             int showCommand) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "ShellExecuteA", RenderHandle(owner) + ", " + RenderText(verb) + ", " + RenderText(file) +
                             ", " + RenderText(parameters) + ", " + RenderText(directory) + ", " +
                             std::to_string(showCommand));
    return failed ? 2 : m_impl->shellResult;  // 2: SE_ERR_FNF
}

HINSTANCE_RESULT CFakePlatform::FindExecutableA(const char* file, const char* directory,
                                               char* result) {
    CHold hold(m_impl->mutex);
    const bool failed =
        m_impl->Record("FindExecutableA", RenderText(file) + ", " + RenderText(directory));
    const HINSTANCE_RESULT answer = failed ? 2 : m_impl->findExecutableResult;
    if (result != nullptr) CopyCut(answer > 32 ? m_impl->findExecutablePath : "", result, 260);
    return answer;
}

BOOL CFakePlatform::CreateProcessA(const char* applicationName, char* commandLine,
                                  BOOL inheritHandles, DWORD creationFlags, void* environment,
                                  const char* currentDirectory, StartupInfo* startupInfo,
                                  ProcessInformation* processInformation) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "CreateProcessA",
        RenderText(applicationName) + ", " + RenderText(commandLine) + ", " +
            std::to_string(inheritHandles) + ", " + std::to_string(creationFlags) + ", " +
            RenderHandle(environment) + ", " + RenderText(currentDirectory) + ", " +
            (startupInfo == nullptr ? "null" : std::to_string(startupInfo->cb)));
    if (failed || !m_impl->createProcessResult || processInformation == nullptr) {
        m_impl->lastError = kERROR_FILE_NOT_FOUND;
        return 0;
    }
    const uintptr_t process = ++m_impl->nextHandle;
    const uintptr_t thread = ++m_impl->nextHandle;
    m_impl->openHandles.insert(process);
    m_impl->openHandles.insert(thread);
    processInformation->hProcess = reinterpret_cast<HANDLE>(process);
    processInformation->hThread = reinterpret_cast<HANDLE>(thread);
    processInformation->dwProcessId = static_cast<DWORD>(process);
    processInformation->dwThreadId = static_cast<DWORD>(thread);
    return 1;
}

BOOL CFakePlatform::CloseHandle(HANDLE handle) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("CloseHandle", RenderHandle(handle));
    if (m_impl->openHandles.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
        ADD_FAILURE() << "CloseHandle of a handle that is not open: " << RenderHandle(handle);
        return 0;
    }
    return failed ? 0 : 1;
}

BOOL CFakePlatform::SetCurrentDirectoryA(const char* path) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("SetCurrentDirectoryA", RenderText(path));
    if (failed || path == nullptr || !m_impl->IsDirectory(m_impl->Resolve(path))) {
        m_impl->lastError = kERROR_PATH_NOT_FOUND;
        return 0;
    }
    m_currentDirectory = m_impl->Resolve(path);
    return 1;
}

int CFakePlatform::_chdir(const char* path) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("_chdir", RenderText(path));
    if (failed || path == nullptr || !m_impl->IsDirectory(m_impl->Resolve(path))) return -1;
    m_currentDirectory = m_impl->Resolve(path);
    return 0;
}

// ---- system values ----------------------------------------------------------------------------------

namespace {
UINT CopyDirectory(const std::string& value, char* buffer, UINT size) {
    if (buffer == nullptr || size <= value.size()) return static_cast<UINT>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<UINT>(value.size());
}

int CopyFormatted(const std::string& value, char* buffer, int size, DWORD& lastError) {
    const int needed = static_cast<int>(value.size() + 1);
    if (size == 0) return needed;
    if (buffer == nullptr || size < needed) {
        lastError = kERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return needed;
}

// A failed call may leave anything in its out-buffer, as a real system may: here visible junk,
// ended by a nul, so that code which reads the buffer after a failure shows it.
void LeaveJunk(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    static constexpr char kJunk[] = "#junk#";
    for (size_t i = 0; i + 1 < size; ++i) buffer[i] = kJunk[i % (sizeof kJunk - 1)];
    buffer[size - 1] = '\0';
}
}  // namespace

UINT CFakePlatform::GetSystemDirectoryA(char* buffer, UINT size) {
    CHold hold(m_impl->mutex);
    if (m_impl->Record("GetSystemDirectoryA", std::to_string(size))) {
        LeaveJunk(buffer, size);
        return 0;
    }
    return CopyDirectory(m_impl->systemDir, buffer, size);
}

UINT CFakePlatform::GetWindowsDirectoryA(char* buffer, UINT size) {
    CHold hold(m_impl->mutex);
    if (m_impl->Record("GetWindowsDirectoryA", std::to_string(size))) {
        LeaveJunk(buffer, size);
        return 0;
    }
    return CopyDirectory(m_impl->windowsDir, buffer, size);
}

void CFakePlatform::GetLocalTime(SystemTime* time) {
    CHold hold(m_impl->mutex);
    m_impl->Record("GetLocalTime", "");
    if (time != nullptr) *time = SystemTime{2026, 12, 2, 22, 10, 30, 0, 0};
}

int CFakePlatform::GetDateFormatA(LCID locale, DWORD flags, const SystemTime* time,
                                 const char* format, char* buffer, int size) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "GetDateFormatA", std::to_string(locale) + ", " + std::to_string(flags) + ", " +
                              RenderText(format) + ", " + std::to_string(size));
    if (failed || time == nullptr) {
        if (size > 0) LeaveJunk(buffer, static_cast<size_t>(size));
        return 0;
    }
    return CopyFormatted(m_impl->dateText, buffer, size, m_impl->lastError);
}

int CFakePlatform::GetTimeFormatA(LCID locale, DWORD flags, const SystemTime* time,
                                 const char* format, char* buffer, int size) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "GetTimeFormatA", std::to_string(locale) + ", " + std::to_string(flags) + ", " +
                              RenderText(format) + ", " + std::to_string(size));
    if (failed || time == nullptr) {
        if (size > 0) LeaveJunk(buffer, static_cast<size_t>(size));
        return 0;
    }
    return CopyFormatted(m_impl->timeText, buffer, size, m_impl->lastError);
}

BOOL CFakePlatform::GetUserNameA(char* buffer, DWORD* size) {
    CHold hold(m_impl->mutex);
    const bool failed =
        m_impl->Record("GetUserNameA", size == nullptr ? "null" : std::to_string(*size));
    if (failed || size == nullptr) {
        if (size != nullptr) LeaveJunk(buffer, *size);
        m_impl->lastError = kERROR_ACCESS_DENIED;
        return 0;
    }
    const auto needed = static_cast<DWORD>(m_impl->userName.size() + 1);
    if (buffer == nullptr || *size < needed) {
        LeaveJunk(buffer, *size);
        *size = needed;
        m_impl->lastError = kERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(buffer, m_impl->userName.c_str(), needed);
    *size = needed;
    return 1;
}

DWORD CFakePlatform::GetLastError() {
    CHold hold(m_impl->mutex);
    m_impl->Record("GetLastError", "");
    return m_impl->lastError;
}

void CFakePlatform::GetSystemInfo(SystemInfo* info) {
    CHold hold(m_impl->mutex);
    m_impl->Record("GetSystemInfo", "");
    if (info != nullptr) *info = SystemInfo{1, m_impl->processorType};
}

BOOL CFakePlatform::GlobalMemoryStatusEx(MemoryStatusEx* status) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "GlobalMemoryStatusEx", status == nullptr ? "null" : std::to_string(status->dwLength));
    if (failed || status == nullptr || status->dwLength != 64) return 0;
    status->ullTotalPhys = m_impl->totalPhys;
    return 1;
}

// ---- COM ----------------------------------------------------------------------------------------------

HRESULT CFakePlatform::CoInitialize(void* reserved) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("CoInitialize", RenderHandle(reserved));
    const HRESULT hr = failed ? kRPC_E_CHANGED_MODE : m_impl->coInitializeResult;
    if (hr >= 0) ++m_comBalance;
    return hr;
}

void CFakePlatform::CoUninitialize() {
    CHold hold(m_impl->mutex);
    m_impl->Record("CoUninitialize", "");
    --m_comBalance;
}

HRESULT CFakePlatform::CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext,
                                       const Guid& iid, void** object) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "CoCreateInstance", RenderGuid(clsid) + ", " + RenderHandle(outer) + ", " +
                                std::to_string(classContext) + ", " + RenderGuid(iid));
    if (object == nullptr) return kE_POINTER;
    *object = nullptr;
    if (failed || !m_impl->serviceRegistered || !(clsid == kCLSID_DeviceInfoService))
        return kREGDB_E_CLASSNOTREG;
    if (!(iid == kIID_DeviceInfoService || iid == kIID_IUnknown)) return kE_NOINTERFACE;
    auto service = std::make_unique<FakeService>();
    service->com.lpVtbl = &kServiceVtbl;
    service->owner = this;
    service->refs = 1;
    service->alive = true;
    *object = &service->com;
    m_impl->services.push_back(std::move(service));
    return kS_OK;
}

// ---- wide strings ---------------------------------------------------------------------------------------

BSTR CFakePlatform::SysAllocString(const OLECHAR* text) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "SysAllocString", text == nullptr ? "null" : Utf16ToUtf8(text, WideLength(text)));
    if (failed || text == nullptr) return nullptr;
    return m_impl->Allocate(text, WideLength(text));
}

BSTR CFakePlatform::SysAllocStringLen(const OLECHAR* text, UINT length) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "SysAllocStringLen",
        (text == nullptr ? std::string("null") : Utf16ToUtf8(text, length)) + ", " +
            std::to_string(length));
    if (failed) return nullptr;
    return m_impl->Allocate(text, length);
}

UINT CFakePlatform::SysStringLen(BSTR text) {
    CHold hold(m_impl->mutex);
    m_impl->Record("SysStringLen", m_impl->BstrText(text));
    if (text == nullptr) return 0;
    if (m_impl->liveStrings.count(text) == 0) {
        ADD_FAILURE() << "SysStringLen of a string that is not live";
        return 0;
    }
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, 4);
    return bytes / 2;
}

void CFakePlatform::SysFreeString(BSTR text) {
    CHold hold(m_impl->mutex);
    if (text != nullptr && m_impl->liveStrings.count(text) == 0) {
        m_impl->Record("SysFreeString", "<not live>");
        ADD_FAILURE() << "SysFreeString of a string that is not live";
        return;
    }
    m_impl->Record("SysFreeString", m_impl->BstrText(text));
    if (text != nullptr) m_impl->Free(text);
}

// ---- conversions -----------------------------------------------------------------------------------------

int CFakePlatform::MultiByteToWideChar(UINT codePage, DWORD flags, const char* source,
                                      int sourceBytes, OLECHAR* dest, int destChars) {
    CHold hold(m_impl->mutex);
    std::string text;
    if (source != nullptr)
        text = sourceBytes < 0 ? std::string(source) + '\0' : std::string(source, sourceBytes);
    const std::string shown = source == nullptr ? "null" : std::string(text.c_str());
    const bool failed = m_impl->Record(
        "MultiByteToWideChar", std::to_string(codePage) + ", " + std::to_string(flags) + ", " +
                                   shown + ", " + std::to_string(sourceBytes) + ", " +
                                   std::to_string(destChars));
    if (failed || source == nullptr || sourceBytes == 0 || destChars < 0) {
        m_impl->lastError = kERROR_INVALID_PARAMETER;
        return 0;
    }
    const std::u16string wide = Utf8ToUtf16(text);
    const int needed = static_cast<int>(wide.size());
    if (destChars == 0) return needed;
    if (dest == nullptr || destChars < needed) {
        m_impl->lastError = kERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(dest, wide.data(), wide.size() * sizeof(OLECHAR));
    return needed;
}

int CFakePlatform::WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* source,
                                      int sourceChars, char* dest, int destBytes) {
    CHold hold(m_impl->mutex);
    std::string text;
    if (source != nullptr) {
        const size_t length = sourceChars < 0 ? WideLength(source) + 1
                                              : static_cast<size_t>(sourceChars);
        text = Utf16ToUtf8(source, length);
    }
    const std::string shown = source == nullptr ? "null" : std::string(text.c_str());
    const bool failed = m_impl->Record(
        "WideCharToMultiByte", std::to_string(codePage) + ", " + std::to_string(flags) + ", " +
                                   shown + ", " + std::to_string(sourceChars) + ", " +
                                   std::to_string(destBytes));
    if (failed || source == nullptr || sourceChars == 0 || destBytes < 0) {
        m_impl->lastError = kERROR_INVALID_PARAMETER;
        return 0;
    }
    const int needed = static_cast<int>(text.size());
    if (destBytes == 0) return needed;
    if (dest == nullptr || destBytes < needed) {
        m_impl->lastError = kERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(dest, text.data(), text.size());
    return needed;
}

// ---- locks ---------------------------------------------------------------------------------------------------

LockHandle CFakePlatform::InitializeCriticalSection() {
    CHold hold(m_impl->mutex);
    if (m_impl->Record("InitializeCriticalSection", "")) return nullptr;
    const uintptr_t handle = ++m_impl->nextLock;
    m_impl->locks[handle] = std::make_unique<Impl::Lock>();
    return reinterpret_cast<LockHandle>(handle);
}

void CFakePlatform::EnterCriticalSection(LockHandle lock) {
    Impl::Lock* entry = nullptr;
    {
        CHold hold(m_impl->mutex);
        m_impl->Record("EnterCriticalSection", RenderHandle(lock));
        auto found = m_impl->locks.find(reinterpret_cast<uintptr_t>(lock));
        if (found == m_impl->locks.end()) {
            ADD_FAILURE() << "EnterCriticalSection of a lock that does not exist";
            return;
        }
        entry = found->second.get();
    }
    // Blocks outside the fake's own mutex, so that another thread can leave the lock.
    entry->mutex.lock();
    CHold hold(m_impl->mutex);
    ++entry->depth;
}

void CFakePlatform::LeaveCriticalSection(LockHandle lock) {
    CHold hold(m_impl->mutex);
    m_impl->Record("LeaveCriticalSection", RenderHandle(lock));
    auto found = m_impl->locks.find(reinterpret_cast<uintptr_t>(lock));
    if (found == m_impl->locks.end() || found->second->depth == 0) {
        ADD_FAILURE() << "LeaveCriticalSection of a lock that is not held";
        return;
    }
    --found->second->depth;
    found->second->mutex.unlock();
}

void CFakePlatform::DeleteCriticalSection(LockHandle lock) {
    CHold hold(m_impl->mutex);
    m_impl->Record("DeleteCriticalSection", RenderHandle(lock));
    auto found = m_impl->locks.find(reinterpret_cast<uintptr_t>(lock));
    if (found == m_impl->locks.end()) {
        ADD_FAILURE() << "DeleteCriticalSection of a lock that does not exist";
        return;
    }
    if (found->second->depth != 0) ADD_FAILURE() << "DeleteCriticalSection of a held lock";
    m_impl->locks.erase(found);
}

// ---- helpers ----------------------------------------------------------------------------------------------------

std::u16string U16(std::string_view utf8) { return Utf8ToUtf16(utf8); }

std::string U8(const char16_t* text) {
    return text == nullptr ? std::string() : Utf16ToUtf8(text, WideLength(text));
}

}  // namespace kavro::testing
