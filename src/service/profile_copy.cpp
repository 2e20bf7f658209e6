// Portable: standard library only (the posix backend and the test fake both use it).
//
// The buffer steps of GetPrivateProfileStringA; profile_copy.h says what each one copies.
#include "profile_copy.h"

#include <cstring>

namespace kavro::service {

uint32_t CopyProfileValue(std::string_view value, char* buffer, uint32_t size) {
    const size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

uint32_t CopyProfileDefault(const char* defaultText, char* buffer, uint32_t size) {
    std::string_view fallback = defaultText != nullptr ? defaultText : "";
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return CopyProfileValue(fallback, buffer, size);
}

uint32_t CopyProfileList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = 0;
    for (const std::string& name : names) {
        if (used + name.size() + 1 > size - 1) {
            // Cut: what fits of this name, then the two NULs.
            const size_t room = used < size - 2 ? size - 2 - used : 0;
            std::memcpy(buffer + used, name.data(), room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + used, name.data(), name.size());
        used += name.size();
        buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    if (used == 0) buffer[1] = '\0';
    return static_cast<uint32_t>(used);
}

}  // namespace kavro::service
