// POSIX layer; standard library only.
//
// What the library and the help reader (kavro-chm, src/reader) say to each other. The library
// starts the reader with the compiled help file open as descriptor kChmReaderFd and these
// arguments (each value a separate argument after its option):
//   --path P         the file's absolute path (for the copy's name and the messages)
//   --key K          the copy's name (chm_key.h), made from fstat of that descriptor
//   --command N      HtmlHelpA's command, a decimal number
//   --data N         its data, a decimal number (the map number of command 15)
//   --topic T        the "::topic" of the file argument, when it has one
//   --look           answer without unpacking anything
//   --budget N       the cache's budget in bytes (least recently used copies go beyond it)
//   --sweep          (alone) read no file: sweep the cache of temporary trees whose writer has
//                    ended, and answer "swept"
//   --in-place       write the whole copy before answering, not after (the host adopts
//                    orphans: chm_reader.h)
// The reader answers with one line on its standard output, fields separated by tabs, each
// field with "%", tab, line feed and carriage return written as "%25", "%09", "%0A", "%0D":
//   topic  ENTRY FRAGMENT         (--look) the topic's entry ("/sub/a.htm") and fragment
//   shown  FOLDER TOPIC FRAGMENT  the unpacked copy's folder, the topic file in it (relative),
//                                 the fragment; the topic and what it references are written,
//                                 the rest of the copy may still be on its way (chm_cache.h)
//   fail   KIND REASON            nothing to show: KIND is "missing" (the file lacks the
//                                 number or topic), "corrupt" (the file is damaged: REASON is
//                                 the reader's finding) or "cache" (no copy can be written)
// and exits 0 (once it has answered, a process of its own may go on writing the copy: it
// holds no descriptor of the answer's pipe). Anything else (no line, a signal, another exit status, too long an answer)
// counts as a reader that failed on the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavro::platform::posix::chm {

inline constexpr int kChmReaderFd = 3;
// The longest answer the library takes.
inline constexpr size_t kChmReaderAnswerMax = 64 * 1024;

inline std::string EscapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '%': out += "%25"; break;
            case '\t': out += "%09"; break;
            case '\n': out += "%0A"; break;
            case '\r': out += "%0D"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

inline std::string UnescapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view code = text.substr(i + 1, 2);
            const char c = code == "25" ? '%' : code == "09" ? '\t' : code == "0A" ? '\n'
                         : code == "0D" ? '\r' : '\0';
            if (c != '\0') {
                out.push_back(c);
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// One answer line: its fields joined by tabs, escaped, and the line feed.
inline std::string AnswerLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line.push_back('\t');
        line += EscapeField(fields[i]);
    }
    line.push_back('\n');
    return line;
}

// The fields of an answer: the text up to its first line feed, split at tabs and unescaped;
// nothing when there is no whole line.
inline std::vector<std::string> AnswerFields(std::string_view answer) {
    std::vector<std::string> fields;
    const size_t end = answer.find('\n');
    if (end == std::string_view::npos) return fields;
    const std::string_view line = answer.substr(0, end);
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(UnescapeField(line.substr(start, tab == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : tab - start)));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return fields;
}

}  // namespace kavro::platform::posix::chm
