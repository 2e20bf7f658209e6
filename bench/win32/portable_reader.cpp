// The portable INI reader as a profile read (see portable_reader.h).
#include "win32/portable_reader.h"

#include "service/profile_reader.h"

namespace kavro::bench {

std::string PortableRead(const std::string& path, const std::string& section,
                         const std::string& key) {
    constexpr size_t kBufferSize = 260;
    std::string bytes;
    if (!service::ReadProfileFile(path, bytes)) return "KeyNotFound!";
    std::string storage;
    // The view may point into either string, so both must stay alive until the value is copied
    // out.
    const std::string_view text = service::PrepareProfileText(bytes, storage);
    const auto value = service::FindProfileValue(text, section, key);
    if (!value) return "KeyNotFound!";
    // Keeps at most 259 characters, as a 260-byte buffer also holds the terminator: a
    // 300-character value loses its last 41.
    return std::string(value->substr(0, kBufferSize - 1));
}

}  // namespace kavro::bench
