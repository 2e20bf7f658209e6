// The arguments of a program link's command line (see command_line.h): a walk over the field
// that follows the splitter's quoting state and escapes only the characters that came from
// macro values, and the record's backslashes that stand right before them.
#include "handlers/command_line.h"

namespace kavro::detail {

CommandLineArgs EscapeExpandedValues(std::string_view field,
                                     const std::vector<ExpandedValue>& values) {
    CommandLineArgs result;
    // Which byte of the field came from which value (-1: the record's own text).
    std::vector<int> owner(field.size(), -1);
    for (size_t v = 0; v < values.size(); ++v)
        for (size_t k = 0; k < values[v].nLength && values[v].nOffset + k < field.size(); ++k)
            owner[values[v].nOffset + k] = static_cast<int>(v);
    const auto isData = [&](size_t i) { return owner[i] >= 0; };
    const auto refuse = [&](size_t i) {
        result.bOk = false;
        result.strText.clear();
        result.strRefused = values[static_cast<size_t>(owner[i])].strMacro;
        return result;
    };

    std::string& out = result.strText;
    out.reserve(field.size() + 8);
    bool quoted = false;
    const size_t n = field.size();
    size_t i = 0;
    while (i < n) {
        const char c = field[i];
        if (c == '\\') {
            size_t j = i;
            while (j < n && field[j] == '\\') ++j;
            if (j == n || field[j] != '"') {
                // Backslashes before anything but a quote are plain characters.
                out.append(field.substr(i, j - i));
                i = j;
                continue;
            }
            if (isData(j)) {
                // A quote of a value: every backslash before it is a character, and so is
                // the quote.
                if (!quoted) return refuse(j);
                out.append(2 * (j - i) + 1, '\\');
                out += '"';
                i = j + 1;
                continue;
            }
            // A quote of the record. When a value's backslash stands right before it, the
            // run is the value's (and the record's before it): characters, doubled. When the
            // record's own backslash does, the run stays as composed: the record wrote what
            // the splitter is to make of it (a stored record may already add the backslash
            // that a value's final one needs, as in "%helpdir%\").
            if (isData(j - 1)) {
                out.append(2 * (j - i), '\\');
                i = j;  // the quote acts as a quote, below
                continue;
            }
            const size_t kept = j - i;
            out.append(field.substr(i, kept));
            if (kept % 2 == 1) {
                out += '"';  // the record's \" : a literal quote, quoting unchanged
                i = j + 1;
            } else {
                i = j;  // the quote acts as a quote, below
            }
            continue;
        }
        if (c == '"') {
            if (isData(i)) {
                if (!quoted) return refuse(i);
                out += "\\\"";
                ++i;
                continue;
            }
            if (quoted && i + 1 < n && field[i + 1] == '"' && !isData(i + 1)) {
                out += "\"\"";  // "" inside quotes: one literal quote, quoting goes on
                i += 2;
                continue;
            }
            quoted = !quoted;
            out += '"';
            ++i;
            continue;
        }
        // Blanks outside quotes end an argument (and quoting is off already), values' blanks
        // included; everything else is a character.
        out += c;
        ++i;
    }
    result.bOk = true;
    return result;
}

}  // namespace kavro::detail
