// Portable: standard library only.
//
// Text for a terminal: the control characters of a text made visible, so that no text from a
// database, the device file or the registry can move the cursor, retitle or clear the
// terminal that shows it (the posix layer's message boxes on standard error, the kavro tool's
// output). The rule, byte by byte:
//   - C0 controls other than newline and tab (00..1F), and DEL (7F), become \xNN;
//   - C1 controls written as UTF-8 (C2 80..C2 9F) become \u00NN, as lone bytes (80..9F) \xNN;
//   - everything else passes unchanged: newline, tab, valid UTF-8, and invalid bytes beyond
//     the C1 range.
//   EscapeForTerminal("a\x1b]0;owned\x07" "b")  ->  a\x1b]0;owned\x07b (as visible characters)
//   EscapeForTerminal("caf\xC3\xA9\n")           ->  the same text
#pragma once

#include <string>
#include <string_view>

namespace kavro::platform {

// The rule applied to a stream of bytes, one at a time: a UTF-8 sequence may arrive across
// several calls.
class CTerminalEscaper {
public:
    // Appends the visible form of `byte` to `out` (nothing yet for a C2 that may begin a C1
    // control: it comes with the next byte, or with Finish).
    void Put(unsigned char byte, std::string& out) {
        if (m_bPendingC2) {
            m_bPendingC2 = false;
            if (byte >= 0x80 && byte <= 0x9F) {
                AppendEscape(out, "\\u00", byte);  // a C1 control written as UTF-8
                return;
            }
            out.push_back('\xC2');
        }
        if (m_nContinuation > 0 && byte >= 0x80 && byte <= 0xBF) {
            --m_nContinuation;
            out.push_back(static_cast<char>(byte));
            return;
        }
        m_nContinuation = 0;
        if (byte == 0xC2) {
            m_bPendingC2 = true;
        } else if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F ||
                   (byte >= 0x80 && byte <= 0x9F)) {
            AppendEscape(out, "\\x", byte);
        } else {
            if (byte >= 0xC3 && byte <= 0xDF) m_nContinuation = 1;
            else if (byte >= 0xE0 && byte <= 0xEF) m_nContinuation = 2;
            else if (byte >= 0xF0 && byte <= 0xF4) m_nContinuation = 3;
            out.push_back(static_cast<char>(byte));
        }
    }

    // Appends what is still held back (a C2 at the very end), and starts afresh.
    void Finish(std::string& out) {
        if (m_bPendingC2) out.push_back('\xC2');
        m_bPendingC2 = false;
        m_nContinuation = 0;
    }

private:
    static void AppendEscape(std::string& out, const char* prefix, unsigned char byte) {
        static constexpr char kHex[] = "0123456789abcdef";
        out.append(prefix);
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }

    int m_nContinuation = 0;  // continuation bytes still due in the current UTF-8 sequence
    bool m_bPendingC2 = false;
};

// Appends `text` to `out` under the rule.
inline void AppendForTerminal(std::string& out, std::string_view text) {
    CTerminalEscaper escaper;
    for (const char c : text) escaper.Put(static_cast<unsigned char>(c), out);
    escaper.Finish(out);
}

inline std::string EscapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendForTerminal(out, text);
    return out;
}

}  // namespace kavro::platform
