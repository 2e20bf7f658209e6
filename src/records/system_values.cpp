// System values for macro expansion, read with buffers sized to their content.
#include "records/system_values.h"

#include <algorithm>
#include <vector>

namespace kavro::detail {

using platform::UINT;

namespace {

// Turns platform queries into strings for macro expansion, with an empty string when a query
// fails. ReadDirectory and ReadFormatted hold two ways of sizing a buffer, and the directory, date
// and time functions hand them the platform call as a lambda. UserName has its own loop because
// its call passes the size back through a pointer. No value is kept between calls.
constexpr UINT kFirstBufferSize = 260;
// A value that keeps growing between two calls is given up after this many tries.
constexpr int kMaxTries = 4;

// Expects a call that returns 0 on failure, the length without the NUL on success, and the needed
// size with the NUL when the buffer is too small.
template <typename Call>
std::string ReadDirectory(Call call) {
    std::vector<char> buffer(kFirstBufferSize);
    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        const UINT size = static_cast<UINT>(buffer.size());
        const UINT result = call(buffer.data(), size);
        if (result == 0) return std::string();
        // Below the size: the length copied. Otherwise: the size needed, with the NUL.
        if (result < size) return std::string(buffer.data(), result);
        // A path of 300 characters returns 301 at first; with 301 bytes the next call returns 300,
        // which is below the size and ends the loop.
        buffer.assign(result, '\0');
    }
    return std::string();
}

// Expects a call that returns the count written, or 0 on failure with the reason in GetLastError.
// A size of 0 asks for the length needed.
template <typename Call>
std::string ReadFormatted(platform::IPlatform& platform, Call call) {
    std::vector<char> buffer(kFirstBufferSize);
    const int written = call(buffer.data(), static_cast<int>(buffer.size()));
    // The count includes the closing NUL, so the text is cut at the first NUL to keep it out of
    // the string.
    if (written > 0)
        return std::string(buffer.data(),
                           std::find(buffer.data(), buffer.data() + written, '\0'));
    // The error must be read before another platform call can replace it. Only a short buffer is
    // worth a second try.
    if (platform.GetLastError() != platform::kERROR_INSUFFICIENT_BUFFER) return std::string();
    const int needed = call(nullptr, 0);
    if (needed <= 0) return std::string();
    buffer.assign(static_cast<size_t>(needed), '\0');
    const int again = call(buffer.data(), needed);
    if (again <= 0) return std::string();
    return std::string(buffer.data(), std::find(buffer.data(), buffer.data() + again, '\0'));
}

}  // namespace

std::string SystemDirectory(platform::IPlatform& platform) {
    return ReadDirectory(
        [&](char* buffer, UINT size) { return platform.GetSystemDirectoryA(buffer, size); });
}

std::string WindowsDirectory(platform::IPlatform& platform) {
    return ReadDirectory(
        [&](char* buffer, UINT size) { return platform.GetWindowsDirectoryA(buffer, size); });
}

std::string LocalDate(platform::IPlatform& platform) {
    platform::SystemTime now{};
    platform.GetLocalTime(&now);
    return ReadFormatted(platform, [&](char* buffer, int size) {
        return platform.GetDateFormatA(platform::kLOCALE_SYSTEM_DEFAULT,
                                       platform::kLOCALE_NOUSEROVERRIDE, &now, nullptr, buffer,
                                       size);
    });
}

std::string LocalTime(platform::IPlatform& platform) {
    platform::SystemTime now{};
    platform.GetLocalTime(&now);
    return ReadFormatted(platform, [&](char* buffer, int size) {
        return platform.GetTimeFormatA(platform::kLOCALE_SYSTEM_DEFAULT,
                                       platform::kLOCALE_NOUSEROVERRIDE, &now, nullptr, buffer,
                                       size);
    });
}

std::string UserName(platform::IPlatform& platform) {
    std::vector<char> buffer(kFirstBufferSize);
    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        // The call overwrites size, so it is set again from the buffer on each pass.
        platform::DWORD size = static_cast<platform::DWORD>(buffer.size());
        if (platform.GetUserNameA(buffer.data(), &size)) {
            const size_t length = std::min<size_t>(size, buffer.size());
            return std::string(buffer.data(),
                               std::find(buffer.data(), buffer.data() + length, '\0'));
        }
        // Growing only when the reported size exceeds the buffer means that each retry has more
        // room than the last.
        if (platform.GetLastError() != platform::kERROR_INSUFFICIENT_BUFFER ||
            size <= buffer.size())
            return std::string();
        buffer.assign(size, '\0');
    }
    return std::string();
}

std::string ProcessorText(platform::IPlatform& platform) {
    platform::SystemInfo info{};
    platform.GetSystemInfo(&info);
    switch (info.dwProcessorType) {
        case platform::kPROCESSOR_INTEL_386:
            return "386 or compatible";
        case platform::kPROCESSOR_INTEL_486:
            return "486 or compatible";
        case platform::kPROCESSOR_INTEL_PENTIUM:
            return "Pentium/Pentium Pro/Pentium II or compatible";
        // Any other type still yields text, so this value is never empty.
        default:
            return "Unknown processor type";
    }
}

std::string PhysicalMemoryText(platform::IPlatform& platform) {
    // The 64-bit status: the 32-bit one caps at 4 GiB, and read as signed it goes negative
    // past 2 GiB.
    platform::MemoryStatusEx status{64, 0};
    if (!platform.GlobalMemoryStatusEx(&status)) return std::string();
    // The count is in bytes: 8 GiB gives "8589934592".
    return std::to_string(status.ullTotalPhys);
}

}  // namespace kavro::detail
