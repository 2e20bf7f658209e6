// The arguments of a program link's command line (see command_line.h): a walk over the field
// that follows the splitter's quoting state and escapes only the characters that came from
// macro values, and the record's backslashes that stand right before them.
#include "handlers/command_line.h"

namespace kavro::detail {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The walk over a field: its text, which byte came from which value (-1: the record's own
// text), the arguments so far and the splitter's quoting state.
struct Walk {
    std::string_view field;
    std::vector<int> owner;
    std::string out;
    bool quoted = false;

    bool IsData(size_t i) const { return owner[i] >= 0; }
};

std::vector<int> OwnersOf(std::string_view field, const std::vector<ExpandedValue>& values) {
    std::vector<int> owner(field.size(), -1);
    for (size_t v = 0; v < values.size(); ++v)
        for (size_t k = 0; k < values[v].nLength && values[v].nOffset + k < field.size(); ++k)
            owner[values[v].nOffset + k] = static_cast<int>(v);
    return owner;
}

// The run of backslashes at field[i]: appends it (with the quote after it, where that quote
// is a character) and returns where the walk goes on; the quote there, when it acts as a
// quote, is the next step's. *refused: the place of a value's quote outside quotes.
size_t BackslashRun(Walk& w, size_t i, size_t* refused) {
    const std::string_view field = w.field;
    const size_t n = field.size();
    size_t j = i;
    while (j < n && field[j] == '\\') ++j;
    if (j == n || field[j] != '"') {
        // Backslashes before anything but a quote are plain characters.
        w.out.append(field.substr(i, j - i));
        return j;
    }
    if (w.IsData(j)) {
        // A quote of a value: every backslash before it is a character, and so is the quote.
        if (!w.quoted) {
            *refused = j;
            return j;
        }
        w.out.append(2 * (j - i) + 1, '\\');
        w.out += '"';
        return j + 1;
    }
    // A quote of the record. When a value's backslash stands right before it, the run is the
    // value's (and the record's before it): characters, doubled. When the record's own
    // backslash does, the run stays as composed: the record wrote what the splitter is to
    // make of it (a stored record may already add the backslash that a value's final one
    // needs, as in "%helpdir%\").
    if (w.IsData(j - 1)) {
        w.out.append(2 * (j - i), '\\');
        return j;  // the quote acts as a quote, next
    }
    const size_t kept = j - i;
    w.out.append(field.substr(i, kept));
    if (kept % 2 == 1) {
        w.out += '"';  // the record's \" : a literal quote, quoting unchanged
        return j + 1;
    }
    return j;  // the quote acts as a quote, next
}

// The double quote at field[i]; returns where the walk goes on. *refused: as for a run.
size_t QuoteMark(Walk& w, size_t i, size_t* refused) {
    if (w.IsData(i)) {
        if (!w.quoted) {
            *refused = i;
            return i;
        }
        w.out += "\\\"";
        return i + 1;
    }
    if (w.quoted && i + 1 < w.field.size() && w.field[i + 1] == '"' && !w.IsData(i + 1)) {
        w.out += "\"\"";  // "" inside quotes: one literal quote, quoting goes on
        return i + 2;
    }
    w.quoted = !w.quoted;
    w.out += '"';
    return i + 1;
}

}  // namespace

CommandLineArgs EscapeExpandedValues(std::string_view field,
                                     const std::vector<ExpandedValue>& values) {
    Walk w{field, OwnersOf(field, values), {}, false};
    w.out.reserve(field.size() + 8);
    size_t i = 0;
    while (i < field.size()) {
        size_t refused = kNone;
        const char c = field[i];
        if (c == '\\') {
            i = BackslashRun(w, i, &refused);
        } else if (c == '"') {
            i = QuoteMark(w, i, &refused);
        } else {
            // Blanks outside quotes end an argument (and quoting is off already), values'
            // blanks included; everything else is a character.
            w.out += c;
            ++i;
        }
        if (refused != kNone) {
            CommandLineArgs result;
            result.bOk = false;
            result.strRefused = values[static_cast<size_t>(w.owner[refused])].strMacro;
            return result;
        }
    }
    CommandLineArgs result;
    result.bOk = true;
    result.strText = std::move(w.out);
    return result;
}

}  // namespace kavro::detail
