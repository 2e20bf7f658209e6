// The fake's system values: folders, the time and its texts, the user, the processor and the
// memory, and the last error.
#include "support/fake_platform_impl.h"

namespace kavro::testing {

// Answers the system calls from values the setters put in m_impl. Each call takes the mutex and
// records itself, then hands out its value. The text calls differ in what they return: folders
// give the length without the nul, dates and times count it, and the user name reports its size
// through the pointer. When a failure is scripted, these calls fill the buffer with junk.
// GetLastError returns what the user name and format calls last stored.
void CFakePlatform::SetSystemDirectory(const std::string& dir) { m_impl->systemDir = dir; }
void CFakePlatform::SetWindowsDirectory(const std::string& dir) { m_impl->windowsDir = dir; }
void CFakePlatform::SetUserName(const std::string& name) { m_impl->userName = name; }
void CFakePlatform::SetProcessorType(DWORD type) { m_impl->processorType = type; }
void CFakePlatform::SetTotalPhys(uint64_t bytes) { m_impl->totalPhys = bytes; }
void CFakePlatform::SetDateText(const std::string& text) { m_impl->dateText = text; }
void CFakePlatform::SetTimeText(const std::string& text) { m_impl->timeText = text; }

namespace {
// The result tells the caller whether it fitted: for a 6-character folder, size 7 copies and
// returns 6, while size 6 leaves the buffer alone and returns 7, the room needed.
UINT CopyDirectory(const std::string& value, char* buffer, UINT size) {
    if (buffer == nullptr || size <= value.size()) return static_cast<UINT>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<UINT>(value.size());
}

// The result counts the nul: "10:30" returns 6 for size 0, which only asks, and for size 6, which
// copies. Size 5 returns 0 and sets lastError.
int CopyFormatted(const std::string& value, char* buffer, int size, DWORD& lastError) {
    const int needed = static_cast<int>(value.size() + 1);
    if (size == 0) return needed;
    // A negative size ends here too, since needed is at least 1.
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
    // Stops one short to leave room for the nul: size 4 gives "#ju" and the nul. The modulus
    // leaves out the literal's own nul, so longer buffers repeat the text.
    for (size_t i = 0; i + 1 < size; ++i) buffer[i] = kJunk[i % (sizeof kJunk - 1)];
    buffer[size - 1] = '\0';
}
}  // namespace

UINT CFakePlatform::GetSystemDirectoryA(char* buffer, UINT size) {
    CHold hold(m_impl->mutex);
    if (m_impl->Record("GetSystemDirectoryA", [&] { return std::to_string(size); })) {
        LeaveJunk(buffer, size);
        return 0;
    }
    return CopyDirectory(m_impl->systemDir, buffer, size);
}

UINT CFakePlatform::GetWindowsDirectoryA(char* buffer, UINT size) {
    CHold hold(m_impl->mutex);
    if (m_impl->Record("GetWindowsDirectoryA", [&] { return std::to_string(size); })) {
        LeaveJunk(buffer, size);
        return 0;
    }
    return CopyDirectory(m_impl->windowsDir, buffer, size);
}

void CFakePlatform::GetLocalTime(SystemTime* time) {
    CHold hold(m_impl->mutex);
    m_impl->Record("GetLocalTime");
    // The same moment on every call. A scripted failure has no effect here, as the result of
    // Record is not used.
    if (time != nullptr) *time = SystemTime{2026, 12, 2, 22, 10, 30, 0, 0};
}

int CFakePlatform::GetDateFormatA(LCID locale, DWORD flags, const SystemTime* time,
                                 const char* format, char* buffer, int size) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("GetDateFormatA", [&] {
        return std::to_string(locale) + ", " + std::to_string(flags) + ", " + RenderText(format) +
               ", " + std::to_string(size);
    });
    if (failed || time == nullptr) {
        // The check comes before the cast, because a negative int would become a huge size_t and
        // the fill would run past the buffer.
        if (size > 0) LeaveJunk(buffer, static_cast<size_t>(size));
        return 0;
    }
    // The text is the scripted one, whatever the time, locale, flags and format; it does not
    // follow GetLocalTime.
    return CopyFormatted(m_impl->dateText, buffer, size, m_impl->lastError);
}

int CFakePlatform::GetTimeFormatA(LCID locale, DWORD flags, const SystemTime* time,
                                 const char* format, char* buffer, int size) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("GetTimeFormatA", [&] {
        return std::to_string(locale) + ", " + std::to_string(flags) + ", " + RenderText(format) +
               ", " + std::to_string(size);
    });
    if (failed || time == nullptr) {
        if (size > 0) LeaveJunk(buffer, static_cast<size_t>(size));
        return 0;
    }
    return CopyFormatted(m_impl->timeText, buffer, size, m_impl->lastError);
}

BOOL CFakePlatform::GetUserNameA(char* buffer, DWORD* size) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record(
        "GetUserNameA", [&] { return size == nullptr ? "null" : std::to_string(*size); });
    if (failed || size == nullptr) {
        if (size != nullptr) LeaveJunk(buffer, *size);
        m_impl->lastError = kERROR_ACCESS_DENIED;
        return 0;
    }
    const auto needed = static_cast<DWORD>(m_impl->userName.size() + 1);
    if (buffer == nullptr || *size < needed) {
        // Fills by the caller's size, so it must come before *size becomes the size needed, which
        // may be larger than the buffer.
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
    m_impl->Record("GetLastError");
    // Reading does not clear the value, so a second call returns the same one.
    return m_impl->lastError;
}

void CFakePlatform::GetSystemInfo(SystemInfo* info) {
    CHold hold(m_impl->mutex);
    m_impl->Record("GetSystemInfo");
    if (info != nullptr) *info = SystemInfo{1, m_impl->processorType};
}

BOOL CFakePlatform::GlobalMemoryStatusEx(MemoryStatusEx* status) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("GlobalMemoryStatusEx", [&] {
        return status == nullptr ? "null" : std::to_string(status->dwLength);
    });
    // The caller must set dwLength to 64 before the call. Otherwise the result is 0, with the
    // structure and lastError untouched.
    if (failed || status == nullptr || status->dwLength != 64) return 0;
    // The one field written; the others keep what the caller had in them.
    status->ullTotalPhys = m_impl->totalPhys;
    return 1;
}

}  // namespace kavro::testing
