// POSIX calls only.
//
// Message boxes and the message texts.
//
// MessageBoxA without a desktop: the caption on one line and then the text, on standard
// error, their control characters made visible (terminal_text.h: a text from a database must
// not drive the terminal that shows it; newlines, tabs and UTF-8 text stay as they are), also
// when standard error is no terminal, as its copy in a file is read on one later; and, when a
// message log is set (settings.h), one JSON object per line appended to it:
//   {"caption":"KAVRO Link Error","text":"(Link ID:  57)\n\n...","time":"2026-12-25T15:33:12Z"}
// (time: when the box was shown, UTC, to the second).
// JSON escapes: \" \\ \b \f \n \r \t, other control characters as \u00XX; bytes that are not
// valid UTF-8 as \u00XX of the byte. Valid UTF-8 passes through as it is.
//
// Standard error is written only as standard_error.h allows (the descriptor the host had at
// load, never blocking, never raising SIGPIPE). The log's record is one write(2) call of the
// whole line, so records of concurrent callers do not interleave (the log is opened with
// O_APPEND). A log that cannot be opened or written is skipped: a message box never stops
// the link. A null caption reads "Error" (as on Windows), a null text as empty. The result is
// always 1 (IDOK): the box is "closed" at once.
//
// LoadStringA: the message table (resources/messages.h), cut to bufferMax - 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "platform/posix/platform.h"
#include "platform/posix/settings.h"
#include "platform/posix/standard_error.h"
#include "platform/posix/fd.h"
#include "platform/posix/syscall_table.h"
#include "platform/terminal_text.h"
#include "resources/messages.h"

namespace kavro::platform::posix {

namespace {

void AppendEscaped(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const Utf8Char ch = DecodeUtf8(s, i);
            if (ch.valid) {
                out.append(s.substr(i, ch.length));
                i += ch.length;
                continue;
            }
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x80) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
}

// The time of the box, UTC, to the second: "2026-12-25T15:33:12Z".
void AppendUtcTime(std::string& out) {
    const time_t now = ::time(nullptr);
    struct tm utc {};
    char text[32];
    if (::gmtime_r(&now, &utc) != nullptr &&
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) > 0)
        out += text;
}

}  // namespace

int CPosixPlatform::MessageBoxA(HWND /*owner*/, const char* text, const char* caption,
                               UINT /*type*/) {
    const std::string_view strCaption = caption != nullptr ? caption : "Error";
    const std::string_view strText = text != nullptr ? text : "";

    std::string screen;
    AppendForTerminal(screen, strCaption);
    screen.append("\n");
    AppendForTerminal(screen, strText);
    screen.append("\n");
    WriteStandardError(screen);

    const std::string logPath = settings::MessageLogPath();
    if (!logPath.empty()) {
        std::string line = "{\"caption\":\"";
        AppendEscaped(line, strCaption);
        line += "\",\"text\":\"";
        AppendEscaped(line, strText);
        line += "\",\"time\":\"";
        AppendUtcTime(line);
        line += "\"}\n";
        // Never blocking: a FIFO as the log would hold the caller in open(2) until a reader
        // came. Only a regular file is written to.
        CFd log(syscalls::Table().open(
            logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
            0666));
        struct stat info {};
        if (log.Valid() && syscalls::Table().fstat(log.Get(), &info) == 0 &&
            S_ISREG(info.st_mode))
            WriteAll(log.Get(), line.data(), line.size());
    }
    return 1;
}

int CPosixPlatform::LoadStringA(UINT id, char* buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) return 0;
    const char* text = FindMessageText(static_cast<int>(id));
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    const size_t length = std::strlen(text);
    const size_t n = length < static_cast<size_t>(bufferMax - 1) ? length : bufferMax - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace kavro::platform::posix
