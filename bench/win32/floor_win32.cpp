// Win32 calls only.
// The floor read on Windows: open the file, read all of it, search it for the key. The same
// yardstick as floor_posix.cpp, with the calls a Windows program reads a file with.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"

namespace kavro::bench {

bool FloorRead(const std::string& path, const std::string& needle) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        ::CloseHandle(file);
        return false;
    }
    std::vector<char> data(static_cast<size_t>(size.QuadPart));
    size_t have = 0;
    while (have < data.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(data.size() - have);
        if (!::ReadFile(file, data.data() + have, want, &got, nullptr) || got == 0) break;
        have += got;
    }
    ::CloseHandle(file);
    return std::string_view(data.data(), have).find(needle) != std::string_view::npos;
}

}  // namespace kavro::bench
