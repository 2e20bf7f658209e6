// The fake's registry: scripted keys and values in both views, opened, read and closed.
#include "support/fake_platform_impl.h"

namespace kavro::testing {

// Keeps the scripted registry in one map, from root and folded subkey path to folded value names,
// and answers the registry calls from it. The setters fill the map. RegOpenKeyExA resolves a key
// and subkey to a path and files that path in openKeys under a new handle; RegQueryValueExA goes
// from handle to path to value, and RegCloseKey drops the handle. These three calls hold the
// mutex, the setters do not. Setting a name again replaces its type and data.
void CFakePlatform::SetRegistryValue(HKEY root, const std::string& subKey,
                                    const std::string& valueName, DWORD type,
                                    std::vector<BYTE> data) {
    m_impl->registry[{reinterpret_cast<uintptr_t>(root), Folded(subKey)}][Folded(valueName)] = {
        type, std::move(data)};
}
void CFakePlatform::SetRegistryDword(HKEY root, const std::string& subKey,
                                    const std::string& valueName, DWORD value) {
    std::vector<BYTE> data(4);
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<BYTE>(value >> (8 * i));
    SetRegistryValue(root, subKey, valueName, kREG_DWORD, std::move(data));
}
void CFakePlatform::SetRegistryString(HKEY root, const std::string& subKey,
                                     const std::string& valueName, const std::string& value) {
    std::vector<BYTE> data(value.begin(), value.end());
    // The ending nul is part of the data, so "abc" is stored and reported as 4 bytes.
    data.push_back(0);
    SetRegistryValue(root, subKey, valueName, kREG_SZ, std::move(data));
}
void CFakePlatform::AddRegistryKey(HKEY root, const std::string& subKey) {
    // The bare lookup creates an empty key and leaves an existing one as it is; such a key opens,
    // but a read of it finds no value.
    m_impl->registry[{reinterpret_cast<uintptr_t>(root), Folded(subKey)}];
}
void CFakePlatform::SetRegistryDwordInOtherView(HKEY root, const std::string& subKey,
                                               const std::string& valueName, DWORD value) {
    // Both views share one map: the other view's keys stand under a prefix, so one subkey can hold
    // different values in each.
    SetRegistryDword(root, std::string(Impl::kOtherView) + "\\" + subKey, valueName, value);
}
void CFakePlatform::AddRegistryKeyInOtherView(HKEY root, const std::string& subKey) {
    AddRegistryKey(root, std::string(Impl::kOtherView) + "\\" + subKey);
}

// ---- IPlatform ------------------------------------------------------------------------------

LONG CFakePlatform::RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                                 HKEY* result) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("RegOpenKeyExA", [&] {
        return RenderHandle(key) + ", " + RenderText(subKey) + ", " + std::to_string(options) +
               ", " + std::to_string(access);
    });
    if (result == nullptr) return kERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (failed) return kERROR_ACCESS_DENIED;
    const auto path = m_impl->KeyPath(key, subKey, access);
    // A key exists when it was added or holds values, or when a deeper key does.
    bool exists = false;
    for (const auto& entry : m_impl->registry) {
        if (entry.first.first != path.first) continue;
        const std::string& name = entry.first.second;
        // With A\B asked for, a stored A\B\C counts, since a backslash follows the common part,
        // while A\BC does not. An empty path matches whatever is stored under the root.
        if (name == path.second || path.second.empty() ||
            (name.size() > path.second.size() && name.compare(0, path.second.size(), path.second) == 0 &&
             name[path.second.size()] == '\\'))
            exists = true;
    }
    if (!exists) return kERROR_FILE_NOT_FOUND;
    // A new number per open, so closing one handle leaves another on the same key open.
    const uintptr_t handle = ++m_impl->nextKey;
    m_impl->openKeys[handle] = path;
    *result = reinterpret_cast<HKEY>(handle);
    return kERROR_SUCCESS;
}

LONG CFakePlatform::RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved,
                                    DWORD* type, BYTE* data, DWORD* dataSize) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("RegQueryValueExA", [&] {
        return RenderHandle(key) + ", " + RenderText(valueName) + ", " +
               (dataSize == nullptr ? "null" : std::to_string(*dataSize));
    });
    // Looked up before the failure check because leaveJunk needs it. It stays null for a handle
    // that is not open, a key that exists only through a deeper one, or an unknown name.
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
    // Set before the size check, so a kERROR_MORE_DATA answer reports the type too.
    if (type != nullptr) *type = stored->type;
    if (data == nullptr) {
        if (dataSize != nullptr) *dataSize = size;
        return kERROR_SUCCESS;
    }
    if (*dataSize < size) {
        // Must run before the next line: it takes *dataSize as the room in the buffer, which is
        // then overwritten with the size needed.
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
    const bool failed = m_impl->Record("RegCloseKey", [&] { return RenderHandle(key); });
    // The handle goes even when a failure is scripted, so closing it again counts as misuse.
    if (m_impl->openKeys.erase(reinterpret_cast<uintptr_t>(key)) == 0) {
        ReportMisuse("RegCloseKey of a key that is not open: " + RenderHandle(key));
        return kERROR_INVALID_HANDLE;
    }
    return failed ? kERROR_ACCESS_DENIED : kERROR_SUCCESS;
}

}  // namespace kavro::testing
