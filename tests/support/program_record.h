// The one record format of the tests' stand-ins for what the library starts or loads (the
// record_args programs that play opener, viewer, lp, xdg-open and a program link's program, and
// the test link libraries): how each was started, written by CProgramRecord::Text and read
// back by ParseRecords.
//
// A record is a run of `key=value` lines ending with a line `end`:
//   cwd=/tmp/kavro-posix-Ab12Cd
//   arg=/build/tests/platform/posix/kavro_posix_record_args
//   arg=two words
//   end
// A key is a lower-case word and may repeat (one `arg` per argument, in order). A value is
// written with each backslash doubled and each line feed and carriage return as \n and \r, so
// that it keeps to its line; the reader undoes that. A file holds the records of several runs
// one after another: a writer appends a whole record with one write, so that the records of
// programs started at the same moment do not mix, and the reader takes only the records that
// have reached their `end` (a record still being written is not one yet).
//
// The keys in use:
//   record_args (posix)   cwd, pid, ppid, arg (argv[0] first), fds (descriptors open above 2,
//                         comma-separated), stdio (what 0, 1 and 2 are: a path, pipe:[...], -),
//                         sigign and sigblk (the signals ignored and blocked at its start, as
//                         the hex masks of /proc/self/status)
//   record_args (Windows) cmdline (the command line as the system hands it over), cwd
//   test link libraries   link (the link ID), id (bstr or null), length (in characters),
//                         text (the identifier; non-ASCII as ? on posix)
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavro::testing {

class CProgramRecord {
public:
    void Add(std::string key, std::string value) {
        m_fields.emplace_back(std::move(key), std::move(value));
    }

    // The record as it is written to the file, `end` line included.
    std::string Text() const {
        std::string text;
        for (const auto& [key, value] : m_fields) {
            text += key;
            text += '=';
            for (const char c : value) {
                if (c == '\\') text += "\\\\";
                else if (c == '\n') text += "\\n";
                else if (c == '\r') text += "\\r";
                else text += c;
            }
            text += '\n';
        }
        return text + "end\n";
    }

    // The first value of `key`; empty when the record has none.
    std::string Value(std::string_view key) const {
        for (const auto& [name, value] : m_fields)
            if (name == key) return value;
        return std::string();
    }
    // Every value of `key`, in order.
    std::vector<std::string> Values(std::string_view key) const {
        std::vector<std::string> values;
        for (const auto& [name, value] : m_fields)
            if (name == key) values.push_back(value);
        return values;
    }
    bool Has(std::string_view key) const {
        for (const auto& field : m_fields)
            if (field.first == key) return true;
        return false;
    }
    const std::vector<std::pair<std::string, std::string>>& Fields() const { return m_fields; }

    // The fields on one line, `key=value` separated by ", ": for failure messages and for
    // comparing a whole record at once.
    std::string Line() const {
        std::string line;
        for (const auto& [key, value] : m_fields)
            line += (line.empty() ? "" : ", ") + key + "=" + value;
        return line;
    }

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

// The complete records of `text` (the contents of a record file), in the order written. A line
// without `=` other than `end` is not part of the format and is passed over.
inline std::vector<CProgramRecord> ParseRecords(std::string_view text) {
    std::vector<CProgramRecord> records;
    CProgramRecord current;
    std::string_view::size_type at = 0;
    while (at < text.size()) {
        const std::string_view::size_type end = text.find('\n', at);
        if (end == std::string_view::npos) break;  // a line still being written
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line == "end") {
            records.push_back(std::move(current));
            current = CProgramRecord();
            continue;
        }
        const std::string_view::size_type equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string value;
        for (std::string_view::size_type i = equals + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
            } else {
                value += line[i];
            }
        }
        current.Add(std::string(line.substr(0, equals)), std::move(value));
    }
    return records;
}

}  // namespace kavro::testing
