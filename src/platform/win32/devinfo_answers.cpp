// Win32 calls only.
// The service's answers from the device file. The file is an INI file read with the system's
// profile reader, the same reader the link databases go through on Windows:
//   - a query for device D and key K answers from the first section that holds K among D,
//     D less its last "#part", and so on down to the maker alone ("#Tarnwick"), then [*];
//   - no section holds K, or D is null or empty: a negative HRESULT and no value;
//   - the current device is the value CurrentDevice of section [Service], or an empty text.
// Text crosses between the service's wide strings and the file in the ANSI code page.
#include <string>
#include <vector>

#include "platform/win32/devinfo_server.h"
#include "platform/win32/native.h"

namespace kavro::platform::win32::devinfo {

namespace {

// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): no section of the file holds the key.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u);

// A default no file value can equal: the reader returns it only when the key is absent.
constexpr const char* kAbsent = "\x01kavro-absent\x01";

std::string ToAnsi(const std::u16string& text) {
    if (text.empty()) return std::string();
    auto const* source = reinterpret_cast<const wchar_t*>(text.data());
    int const units = static_cast<int>(text.size());
    int const size = ::WideCharToMultiByte(CP_ACP, 0, source, units, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_ACP, 0, source, units, result.data(), size, nullptr, nullptr);
    return result;
}

std::u16string ToWide(const std::string& text) {
    if (text.empty()) return std::u16string();
    int const bytes = static_cast<int>(text.size());
    int const size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
    std::u16string result(static_cast<size_t>(size > 0 ? size : 0), u'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), bytes,
                              reinterpret_cast<wchar_t*>(result.data()), size);
    return result;
}

// The value of [section] key, or false when the file (or the section) lacks the key. The
// buffer grows until the value fits: the reader cuts a value silently at the buffer's end.
bool ReadValue(const std::string& file, const std::string& section, const std::string& key,
               std::string* pValue) {
    std::vector<char> buffer(512);
    for (;;) {
        ::DWORD const copied =
            ::GetPrivateProfileStringA(section.c_str(), key.c_str(), kAbsent, buffer.data(),
                                       static_cast<::DWORD>(buffer.size()), file.c_str());
        if (copied + 1 < buffer.size() || buffer.size() >= (1u << 20)) {
            std::string value(buffer.data(), copied);
            if (value == kAbsent) return false;
            *pValue = std::move(value);
            return true;
        }
        buffer.resize(buffer.size() * 4);
    }
}

}  // namespace

HRESULT CurrentDevice(const std::string& deviceFile, std::u16string* pText) {
    std::string value;
    if (deviceFile.empty() || !ReadValue(deviceFile, "Service", "CurrentDevice", &value))
        value.clear();
    *pText = ToWide(value);
    return kS_OK;
}

HRESULT LookUpValue(const std::string& deviceFile, bool hasDevice, const std::u16string& device,
                    const std::u16string& key, std::u16string* pValue) {
    if (!hasDevice || device.empty() || key.empty() || deviceFile.empty()) return kNotFound;
    std::string const ansiKey = ToAnsi(key);
    std::string section = ToAnsi(device);
    std::string value;
    for (;;) {
        if (ReadValue(deviceFile, section, ansiKey, &value)) {
            *pValue = ToWide(value);
            return kS_OK;
        }
        // One "#part" less; the maker alone ("#Tarnwick") is the last device section.
        size_t const cut = section.find_last_of('#');
        if (cut == std::string::npos || cut == 0) break;
        section.erase(cut);
    }
    if (ReadValue(deviceFile, "*", ansiKey, &value)) {
        *pValue = ToWide(value);
        return kS_OK;
    }
    return kNotFound;
}

}  // namespace kavro::platform::win32::devinfo
