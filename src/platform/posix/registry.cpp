// POSIX calls only.
//
// The registry calls over the registry file (format in registry_file.h, path in settings.h).
//   - RegOpenKeyExA takes the file's current parse (CRegistryFile::Current: kept while the
//     file is unchanged) and, when the key exists, hands out a handle that holds a snapshot of
//     the key's values; RegQueryValueExA answers from that snapshot, so a
//     key reads consistently while it is open. The predefined roots are always open.
//   - HKEY_CLASSES_ROOT\X is also found as HKEY_LOCAL_MACHINE\Software\Classes\X, the way
//     Windows merges the two views.
//   - Results as Windows gives them: ERROR_FILE_NOT_FOUND for a missing key or value,
//     ERROR_INVALID_HANDLE for a handle this layer did not hand out (or has closed),
//     ERROR_INVALID_PARAMETER for a missing out-pointer, ERROR_MORE_DATA with the size needed
//     when the buffer is short (nothing is copied then).
//   - The HTML Help control's InprocServer32 key is missing whatever the file holds: the
//     control is built in on Linux, and a library named there must not run in the host.
//   - Options and access rights are accepted and not checked: the file is read-only anyway.
//   - KAVRO_DEBUG, when set and not empty (settings.h), stands for the value Debug of
//     HKEY_LOCAL_MACHINE\Software\Tarnwick\Vistane\Kavro: a dword 1 for "1", 0 for anything
//     else; that key then opens even when the file does not hold it.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "base/ascii.h"
#include "platform/posix/htmlhelp_control.h"
#include "platform/posix/platform.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/settings.h"

namespace kavro::platform::posix {

namespace {

constexpr const char* kLibraryKey = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro";

struct RegistryHandle {
    std::string strPath;
    std::map<std::string, RegistryValue> values;
};

std::mutex g_handleLock;
std::set<RegistryHandle*>& LiveHandles() {
    static auto* handles = new std::set<RegistryHandle*>();
    return *handles;
}

// The long root name of a predefined key, or null.
const char* RootName(HKEY key) {
    switch (reinterpret_cast<uintptr_t>(key)) {
        case PredefinedKeyValue(0x80000000u): return "HKEY_CLASSES_ROOT";
        case PredefinedKeyValue(0x80000001u): return "HKEY_CURRENT_USER";
        case PredefinedKeyValue(0x80000002u): return "HKEY_LOCAL_MACHINE";
        case PredefinedKeyValue(0x80000003u): return "HKEY_USERS";
        case PredefinedKeyValue(0x80000005u): return "HKEY_CURRENT_CONFIG";
        default: return nullptr;
    }
}

// The path of an open key: a root's name, or the path an open handle holds.
bool PathOf(HKEY key, std::string* path) {
    if (const char* root = RootName(key)) {
        *path = root;
        return true;
    }
    auto* handle = static_cast<RegistryHandle*>(key);
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (LiveHandles().count(handle) == 0) return false;
    *path = handle->strPath;
    return true;
}

}  // namespace

LONG CPosixPlatform::RegOpenKeyExA(HKEY key, const char* subKey, DWORD /*options*/,
                                  REGSAM /*access*/, HKEY* result) {
    if (result == nullptr) return kERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string path;
    if (!PathOf(key, &path)) return kERROR_INVALID_HANDLE;
    if (subKey != nullptr && subKey[0] != '\0') path.append("\\").append(subKey);

    // The built-in HTML Help control's library entry is ignored (htmlhelp_control.h).
    if (detail::IsHtmlHelpControlKey(path)) return kERROR_FILE_NOT_FOUND;

    const std::shared_ptr<const CRegistryFile> current =
        CRegistryFile::Current(settings::RegistryFilePath());
    const CRegistryFile& file = *current;
    std::string found;
    if (file.HasKey(path)) {
        found = path;
    } else {
        const std::string canonical = CRegistryFile::CanonicalPath(path);
        const std::string classes = "hkey_classes_root\\";
        if (canonical.compare(0, classes.size(), classes) == 0) {
            const std::string merged =
                "HKEY_LOCAL_MACHINE\\Software\\Classes\\" + canonical.substr(classes.size());
            if (file.HasKey(merged)) found = merged;
        }
    }
    // KAVRO_DEBUG stands for the Debug value of the library's key (settings.h), so the key
    // opens even where the file lacks it.
    const std::optional<bool> debug = settings::DebugOverride();
    const bool debugKey = debug.has_value() && CRegistryFile::CanonicalPath(path) ==
                                                   CRegistryFile::CanonicalPath(kLibraryKey);
    if (found.empty() && !debugKey) return kERROR_FILE_NOT_FOUND;

    auto* handle = new (std::nothrow) RegistryHandle();
    if (handle == nullptr) return kERROR_NOT_ENOUGH_MEMORY;
    handle->strPath = path;
    if (const auto* values = found.empty() ? nullptr : file.Values(found)) handle->values = *values;
    if (debugKey)
        handle->values["debug"] =
            RegistryValue{kREG_DWORD, std::string(*debug ? "\1\0\0\0" : "\0\0\0\0", 4)};
    {
        std::lock_guard<std::mutex> guard(g_handleLock);
        LiveHandles().insert(handle);
    }
    *result = handle;
    return kERROR_SUCCESS;
}

LONG CPosixPlatform::RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved,
                                     DWORD* type, BYTE* data, DWORD* dataSize) {
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr))
        return kERROR_INVALID_PARAMETER;

    std::optional<RegistryValue> value;
    if (RootName(key) != nullptr) {
        // Values right under a root: read the file for them.
        value = CRegistryFile::Current(settings::RegistryFilePath())
                    ->Value(RootName(key), valueName != nullptr ? valueName : "");
    } else {
        auto* handle = static_cast<RegistryHandle*>(key);
        std::lock_guard<std::mutex> guard(g_handleLock);
        if (LiveHandles().count(handle) == 0)
            return kERROR_INVALID_HANDLE;
        const auto it = handle->values.find(ascii::Folded(valueName != nullptr ? valueName : ""));
        if (it != handle->values.end()) value = it->second;
    }
    if (!value) return kERROR_FILE_NOT_FOUND;

    if (type != nullptr) *type = value->nType;
    const auto size = static_cast<DWORD>(value->strData.size());
    if (data == nullptr) {
        if (dataSize != nullptr) *dataSize = size;
        return kERROR_SUCCESS;
    }
    if (*dataSize < size) {
        *dataSize = size;
        return kERROR_MORE_DATA;
    }
    std::memcpy(data, value->strData.data(), size);
    *dataSize = size;
    return kERROR_SUCCESS;
}

LONG CPosixPlatform::RegCloseKey(HKEY key) {
    if (RootName(key) != nullptr) return kERROR_SUCCESS;
    auto* handle = static_cast<RegistryHandle*>(key);
    {
        std::lock_guard<std::mutex> guard(g_handleLock);
        if (LiveHandles().erase(handle) == 0)
            return kERROR_INVALID_HANDLE;
    }
    delete handle;
    return kERROR_SUCCESS;
}

}  // namespace kavro::platform::posix
