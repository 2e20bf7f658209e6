// The readers of a compiled help file's tables and names, over arbitrary bytes. Input: a DWORD
// map number, then up to four parts cut at 0xFF bytes: the context map (#IVB), its strings
// (#STRINGS), the system table (#SYSTEM), and a name. Checks:
//   - a map text found is a non-empty text of the strings without a NUL;
//   - a default topic found holds no NUL;
//   - a topic resolved from any text names an entry the finder knows, and its fragment holds
//     no "#"-free part of the path (it is what followed the first "#");
//   - a name that passes IsSafeEntryName starts with "/", and none of its parts is "", "." or
//     "..", and it holds no backslash or NUL.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/chm_archive.h"
#include "platform/posix/chm_cache.h"

namespace chm = kavro::platform::posix::chm;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t number = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                            static_cast<uint32_t>(data[2]) << 16 |
                            static_cast<uint32_t>(data[3]) << 24;
    const std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (parts.size() < 3) {
        const size_t cut = input.find('\xff', start);
        if (cut == std::string_view::npos) break;
        parts.push_back(input.substr(start, cut - start));
        start = cut + 1;
    }
    parts.push_back(input.substr(start));
    parts.resize(4);

    const auto text = chm::ContextText(parts[0], parts[1], number);
    if (text) {
        Check(!text->empty() && text->find('\0') == std::string::npos);
        Check(parts[1].find(*text) != std::string_view::npos);
    }
    const auto topic = chm::DefaultTopicText(parts[2]);
    if (topic) Check(!topic->empty() && topic->find('\0') == std::string::npos);

    // A finder that knows the names of the last part's "/"-separated tails that are safe.
    const auto find = [&](const std::string& name) -> std::optional<std::string> {
        if (chm::IsSafeEntryName(name) && name.size() % 2 == 0) return name;
        return std::nullopt;
    };
    for (const bool trailing : {false, true}) {
        const auto resolved = chm::ResolveTopicText(parts[3], find, trailing);
        if (!resolved) continue;
        Check(find(resolved->strEntry).has_value());
        const size_t hash = parts[3].find('#');
        Check(hash == std::string_view::npos ? resolved->strFragment.empty()
                                             : resolved->strFragment == parts[3].substr(hash + 1));
    }

    const std::string_view name = parts[3];
    if (chm::IsSafeEntryName(name)) {
        Check(name.front() == '/');
        Check(name.find('\\') == std::string_view::npos);
        Check(name.find('\0') == std::string_view::npos);
        size_t at = 1;
        while (at <= name.size()) {
            size_t end = name.find('/', at);
            if (end == std::string_view::npos) end = name.size();
            const std::string_view part = name.substr(at, end - at);
            Check(!part.empty() && part != "." && part != "..");
            at = end + 1;
        }
    }
    return 0;
}
