// POSIX calls only.
//
// MessageBoxA without a desktop: the caption on one line and then the text, on standard
// error; and, when a message log is set (settings.h), one JSON object per line appended to it:
//   {"caption":"KAVRO Link Error","text":"(Link ID:  57)\n\n..."}
// JSON escapes: \" \\ \b \f \n \r \t, other control characters as \u00XX; bytes that are not
// valid UTF-8 as \u00XX of the byte. Valid UTF-8 passes through as it is.
//
// Each of the two writes is one write(2) call of the whole record, so records of concurrent
// callers do not interleave (the log is opened with O_APPEND). A log that cannot be opened or
// written is skipped: a message box never stops the link. A null caption reads "Error" (as on
// Windows), a null text as empty. The result is always 1 (IDOK): the box is "closed" at once.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/posix/platform.h"
#include "platform/posix/settings.h"

namespace kavro::platform::posix {

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when the byte there starts none.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    }
    return n;
}

void AppendEscaped(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const size_t n = Utf8SequenceLength(s, i);
            if (n > 0) {
                out.append(s.substr(i, n));
                i += n;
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

void WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int PosixPlatform::MessageBoxA(HWND /*owner*/, const char* text, const char* caption,
                               UINT /*type*/) {
    const std::string_view strCaption = caption != nullptr ? caption : "Error";
    const std::string_view strText = text != nullptr ? text : "";

    std::string screen;
    screen.append(strCaption).append("\n").append(strText).append("\n");
    WriteAll(STDERR_FILENO, screen);

    const std::string logPath = settings::MessageLogPath();
    if (!logPath.empty()) {
        std::string line = "{\"caption\":\"";
        AppendEscaped(line, strCaption);
        line += "\",\"text\":\"";
        AppendEscaped(line, strText);
        line += "\"}\n";
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            WriteAll(fd, line);
            ::close(fd);
        }
    }
    return 1;
}

}  // namespace kavro::platform::posix
