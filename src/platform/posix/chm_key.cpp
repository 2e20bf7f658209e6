// POSIX layer; standard library only.
//
// The copy names of chm_key.h: FNV-1a hashes, in hexadecimal.
#include "platform/posix/chm_key.h"

#include <cstdint>

namespace kavro::platform::posix::chm {

// Hashing two pieces in turn, the first result passed as `hash` for the second, equals hashing
// them joined; size 0 returns `hash` unchanged.
uint64_t Fnv1a(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string Hex16(uint64_t value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the last digit backwards, so leading zeros stay: 0x1f gives "000000000000001f".
    // IsCopyName relies on this fixed width.
    for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
    return text;
}

std::string CopyName(std::string_view path, const struct stat& info) {
    const uint64_t pathKey = Fnv1a(kFnvBasis, path.data(), path.size());
    // Widened to one type, the fields leave no padding whose stray bytes would enter the hash.
    // Reordering or adding a field renames every copy.
    const int64_t stamp[7] = {static_cast<int64_t>(info.st_size),
                              static_cast<int64_t>(info.st_mtim.tv_sec),
                              static_cast<int64_t>(info.st_mtim.tv_nsec),
                              static_cast<int64_t>(info.st_ctim.tv_sec),
                              static_cast<int64_t>(info.st_ctim.tv_nsec),
                              static_cast<int64_t>(info.st_ino),
                              static_cast<int64_t>(info.st_dev)};
    return Hex16(pathKey) + "-" + Hex16(Fnv1a(kFnvBasis, stamp, sizeof stamp));
}

bool IsCopyName(std::string_view name) {
    // The length test must come first, as it makes name[16] valid. The allowed set includes "-",
    // so find and rfind together rule out a second one.
    return name.size() == 33 && name[16] == '-' &&
           name.find_first_not_of("0123456789abcdef-") == std::string_view::npos &&
           name.find('-') == 16 && name.rfind('-') == 16;
}

}  // namespace kavro::platform::posix::chm
