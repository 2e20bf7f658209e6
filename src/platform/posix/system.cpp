// POSIX calls only.
//
// System values for the macros of link records.
//   - GetSystemDirectoryA / GetWindowsDirectoryA: the settings SysDir and WinDir (settings.h;
//     defaults /usr/lib and /). Copied with the Windows rules: the length, or the size needed
//     (NUL included) when the buffer is short.
//   - GetLocalTime: the local time of the C library (TZ), to the millisecond.
//   - GetDateFormatA / GetTimeFormatA: the formats of the C library's default locale ("C"),
//     %m/%d/%y and %H:%M:%S, whatever locale is asked for and whatever the user's own
//     settings: there is no user override. A format picture may be given instead, in the
//     Windows picture language: d dd ddd dddd M MM MMM MMMM y yy yyyy (date), h hh H HH m mm
//     s ss t tt (time), 'quoted text' ('' for a quote); names are the English ones of the C
//     locale; other characters are copied. A null time means now. Flags are accepted and not
//     used. Results: the characters written with the NUL; with a size of 0, the size needed;
//     0 for a short buffer (ERROR_INSUFFICIENT_BUFFER) or an invalid time
//     (ERROR_INVALID_PARAMETER).
//   - GetUserNameA: the name of the effective user in the password database (getpwuid_r);
//     FALSE with ERROR_NONE_MAPPED when the user has no entry.
//   - GetSystemInfo: the online processors, counted once per process (the C library reads
//     /sys for every count; Windows, too, gives the count the system started with); processor
//     type 586 on x86 and x86-64, 0 (unknown to the library) elsewhere. The date, the time,
//     the memory and the user are asked anew at every call: they can change while a process
//     runs.
//   - GlobalMemoryStatusEx: the physical memory from sysconf, else /proc/meminfo. The size
//     field is not checked: the library's own callers fill it.
#include <pwd.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/platform.h"
#include "platform/posix/settings.h"

namespace kavro::platform::posix {

namespace {

constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",
                                   "May",     "June",     "July",      "August",
                                   "September", "October", "November", "December"};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(const SystemTime& t) {
    static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
    const int days = kDaysIn[t.wMonth - 1] + (t.wMonth == 2 && IsLeap(t.wYear) ? 1 : 0);
    return t.wDay <= days && t.wYear >= 1601 && t.wYear <= 30827;
}

bool ValidTime(const SystemTime& t) {
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// 0 = Sunday (Sakamoto's method).
int DayOfWeek(int y, int m, int d) {
    static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + d) % 7;
}

std::string Number(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// Expands a Windows date or time picture. `date` selects which letters are fields.
std::string Expand(const char* picture, const SystemTime& t, bool date) {
    std::string out;
    for (const char* p = picture; *p != '\0';) {
        const char c = *p;
        if (c == '\'' && p[1] == '\'') {
            out += '\'';
            p += 2;
            continue;
        }
        if (c == '\'') {
            ++p;
            while (*p != '\0') {
                if (*p == '\'' && p[1] == '\'') {
                    out += '\'';
                    p += 2;
                } else if (*p == '\'') {
                    ++p;
                    break;
                } else {
                    out += *p++;
                }
            }
            continue;
        }
        size_t run = 1;
        while (p[run] == c) ++run;
        if (date && c == 'd') {
            if (run == 1) out += Number(t.wDay, 1);
            else if (run == 2) out += Number(t.wDay, 2);
            else {
                const std::string name = kDays[DayOfWeek(t.wYear, t.wMonth, t.wDay)];
                out += run == 3 ? name.substr(0, 3) : name;
            }
        } else if (date && c == 'M') {
            if (run == 1) out += Number(t.wMonth, 1);
            else if (run == 2) out += Number(t.wMonth, 2);
            else {
                const std::string name = kMonths[t.wMonth - 1];
                out += run == 3 ? name.substr(0, 3) : name;
            }
        } else if (date && c == 'y') {
            if (run == 1) out += Number(t.wYear % 100, 1);
            else if (run == 2) out += Number(t.wYear % 100, 2);
            else out += Number(t.wYear, 4);
        } else if (!date && (c == 'h' || c == 'H')) {
            int hour = t.wHour;
            if (c == 'h') hour = hour % 12 == 0 ? 12 : hour % 12;
            out += Number(hour, run >= 2 ? 2 : 1);
        } else if (!date && c == 'm') {
            out += Number(t.wMinute, run >= 2 ? 2 : 1);
        } else if (!date && c == 's') {
            out += Number(t.wSecond, run >= 2 ? 2 : 1);
        } else if (!date && c == 't') {
            out += run >= 2 ? (t.wHour < 12 ? "AM" : "PM") : (t.wHour < 12 ? "A" : "P");
        } else {
            out.append(run, c);
        }
        p += run;
    }
    return out;
}

int CopyFormatted(const std::string& text, char* buffer, int size) {
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0) return needed;
    if (buffer == nullptr || size < needed) {
        detail::SetLastError(kERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return needed;
}

SystemTime Now() {
    SystemTime now{};
    CPosixPlatform().GetLocalTime(&now);
    return now;
}

}  // namespace

UINT CPosixPlatform::GetSystemDirectoryA(char* buffer, UINT size) {
    return detail::CopyOrNeed(settings::SystemDirectory(), buffer, size);
}

UINT CPosixPlatform::GetWindowsDirectoryA(char* buffer, UINT size) {
    return detail::CopyOrNeed(settings::WindowsDirectory(), buffer, size);
}

void CPosixPlatform::GetLocalTime(SystemTime* time) {
    if (time == nullptr) return;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    const time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    time->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time->wDay = static_cast<uint16_t>(local.tm_mday);
    time->wHour = static_cast<uint16_t>(local.tm_hour);
    time->wMinute = static_cast<uint16_t>(local.tm_min);
    // A leap second reads as the last second of the minute.
    time->wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    time->wMilliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
}

int CPosixPlatform::GetDateFormatA(LCID /*locale*/, DWORD /*flags*/, const SystemTime* time,
                                  const char* format, char* buffer, int size) {
    const SystemTime t = time != nullptr ? *time : Now();
    if (size < 0 || !ValidDate(t)) {
        detail::SetLastError(kERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyFormatted(Expand(format != nullptr ? format : "MM/dd/yy", t, true), buffer, size);
}

int CPosixPlatform::GetTimeFormatA(LCID /*locale*/, DWORD /*flags*/, const SystemTime* time,
                                  const char* format, char* buffer, int size) {
    const SystemTime t = time != nullptr ? *time : Now();
    if (size < 0 || !ValidTime(t)) {
        detail::SetLastError(kERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyFormatted(Expand(format != nullptr ? format : "HH:mm:ss", t, false), buffer,
                         size);
}

BOOL CPosixPlatform::GetUserNameA(char* buffer, DWORD* size) {
    if (size == nullptr) {
        detail::SetLastError(kERROR_INVALID_PARAMETER);
        return 0;
    }
    long initial = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(initial > 0 ? static_cast<size_t>(initial) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::geteuid(), &entry, scratch.data(), scratch.size(), &found)) ==
               ERANGE &&
           scratch.size() < (1u << 20))
        scratch.resize(scratch.size() * 2);
    if (error != 0 || found == nullptr || found->pw_name == nullptr) {
        detail::SetLastError(kERROR_NONE_MAPPED);
        return 0;
    }
    const size_t length = std::strlen(found->pw_name);
    if (buffer == nullptr || length + 1 > *size) {
        *size = static_cast<DWORD>(length + 1);
        detail::SetLastError(kERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, found->pw_name, length + 1);
    *size = static_cast<DWORD>(length + 1);
    return 1;
}

void CPosixPlatform::GetSystemInfo(SystemInfo* info) {
    if (info == nullptr) return;
    static const DWORD processors = [] {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? static_cast<DWORD>(online) : DWORD{1};
    }();
    info->dwNumberOfProcessors = processors;
#if defined(__i386__) || defined(__x86_64__)
    info->dwProcessorType = kPROCESSOR_INTEL_PENTIUM;
#else
    info->dwProcessorType = 0;
#endif
}

BOOL CPosixPlatform::GlobalMemoryStatusEx(MemoryStatusEx* status) {
    if (status == nullptr) {
        detail::SetLastError(kERROR_INVALID_PARAMETER);
        return 0;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        status->ullTotalPhys = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
        return 1;
    }
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, meminfo) != nullptr)
            if (std::sscanf(line, "MemTotal: %llu kB", &kib) == 1) break;
        std::fclose(meminfo);
        if (kib > 0) {
            status->ullTotalPhys = kib * 1024ull;
            return 1;
        }
    }
    detail::SetLastError(kERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

}  // namespace kavro::platform::posix
