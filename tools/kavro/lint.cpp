// lint: the text of a link database, checked line by line.
//
// The lines are taken apart exactly as the INI reader takes them (service/profile_reader.h:
// byte-order marks, line ends, leading blanks, section lines, comments, the first "=", the
// first section and the first key of a name winning), and each record's fields exactly as the
// library's field reader does (backslash escapes, %macro% references, leading blanks), so that
// every finding says what the library will really do with the line.
#include "lint.h"

#include <algorithm>
#include <map>
#include <optional>

#include "lint_text.h"
#include "records/decimal.h"
#include "records/link_codes.h"
#include "service/profile_reader.h"
#include "text.h"

namespace kavro::tool {

namespace {

using namespace lint_text;

// The spellings here are the ones quoted back in "did you mean" hints. Run stores the folded name
// of a known section in m_currentKind, and Entry compares it with "links", "linknames" and
// "products", so a section added here also needs a branch there before its entries get any check
// of their own.
const std::vector<std::string> kSections = {"Links", "LinkNames", "Products"};
constexpr size_t kReadLimit = 259;  // the library's reads keep at most this many characters

// A record's fields as the field reader sees them, with each macro reference left as
// "%name%" in its field, the references themselves, and where an unclosed one starts.
struct RawRecord {
    // Holds the text after escapes are resolved, so a position in a field is not a position in the
    // value. The columns in unclosedAt and Lost are therefore kept separately, counted in the raw
    // value.
    std::vector<std::string> fields;
    struct Macro {
        std::string name;
        size_t field = 0;  // 1-based
    };
    std::vector<Macro> macros;
    std::optional<size_t> unclosedAt;  // 0-based position of the '%'
    // Backslashes that escape an ordinary character and are dropped ("\d" reads as "d"):
    // only before a backslash, a comma, a percent sign or a blank does one mean something. A
    // final backslash is dropped too (`next` '\0').
    struct Lost {
        size_t field = 0;   // 1-based
        size_t column = 0;  // 1-based, in the value
        char next = 0;
    };
    std::vector<Lost> lost;
    // Counts from 1 as the findings do, and gives an empty string for a field past the end, so a
    // caller cannot tell a missing field from an empty one. For ",WH,RF,0" Field(1) is empty,
    // Field(2) is "WH" and Field(5) is empty too.
    std::string Field(size_t n) const { return n >= 1 && n <= fields.size() ? fields[n - 1] : ""; }
};

// Makes one pass from left to right, with `field` collecting the current field and `start` true
// until its first character that is not a skipped blank. Trailing blanks are kept, so "M100 ,08"
// gives the first field "M100 " with its blank; ProductFields and TypeCode rely on this to report
// such blanks.
RawRecord ParseRecord(std::string_view record) {
    RawRecord r;
    std::string field;
    bool start = true;
    size_t i = 0;
    while (i < record.size()) {
        char c = record[i];
        if (start && IsBlank(c)) {
            ++i;
            continue;
        }
        // Cleared before the escape is looked at, so an escaped blank at the start of a field ends
        // the skipping and is kept as part of the field.
        start = false;
        if (c == ',') {
            r.fields.push_back(field);
            field.clear();
            start = true;
            ++i;
            if (i == record.size()) break;  // "A," has no field after the comma
            continue;
        }
        if (c == '\\') {
            const char next = i + 1 < record.size() ? record[i + 1] : '\0';
            // An escaped blank means something at the start of a field (where blanks are
            // skipped) and does no harm elsewhere.
            if (next != '\\' && next != ',' && next != '%' && !IsBlank(next))
                r.lost.push_back({r.fields.size() + 1, i + 1, next});
            // A final backslash has nothing to add to the field, but i still moves on by two; that
            // puts it one past the end, which the loop condition `i < record.size()` tolerates.
            if (i + 1 < record.size()) field += next;
            i += 2;
            continue;
        }
        if (c == '%') {
            // The name runs to the very next percent sign, and nothing inside it is unescaped or
            // split, so a comma between two percent signs belongs to the name. "%%" gives an empty
            // name, which Macros reports.
            size_t close = record.find('%', i + 1);
            if (close == std::string_view::npos) {
                r.unclosedAt = i;
                // What the field held before the '%' is still stored after the loop. For
                // "A,WH,x%helpdir" the fields are "A", "WH" and "x", and unclosedAt is 6.
                break;  // the field ends before the '%', and no further field exists
            }
            std::string name(record.substr(i + 1, close - i - 1));
            r.macros.push_back({name, r.fields.size() + 1});
            field += "%" + name + "%";
            i = close + 1;
            continue;
        }
        field += c;
        ++i;
    }
    r.fields.push_back(field);
    return r;
}

// Checks one database text and is meant for a single Run. Run classifies the lines and keeps track
// of the current section, Entry checks a key against that section, and Record takes a value apart
// for the checks by field. All of them append to m_findings, and the product numbers can be judged
// only after the last line. The byte text, the ID set and the device list are viewed or
// referenced, so they must outlive the object.
class CLinter {
public:
    CLinter(std::string_view bytes, const std::set<int32_t>& otherLinks,
            const std::vector<std::string>& devices)
        : m_otherLinks(otherLinks), m_devices(devices), m_ownLinks(LinkIdsOf(bytes)) {
        // Assigned in the body because m_text is declared before m_storage: in the initializer
        // list it would be set while m_storage is not yet constructed. The view may point into
        // m_storage, so that string must not change afterwards.
        m_text = service::PrepareProfileText(bytes, m_storage);
    }

    std::vector<LintFinding> Run();

private:
    struct SectionState {
        std::string name;  // as first written
        int line = 0;
        std::map<std::string, int> keys;  // folded key -> line of its first entry
    };

    // Findings may be added in any order, since Run sorts them by line at the end. `kind` should
    // be one of the words listed at LintFinding::kind.
    void Add(int line, const char* kind, std::string text) {
        m_findings.push_back({line, kind, std::move(text)});
    }
    void Entry(int line, std::string_view key, std::string_view rest);
    void Record(int line, const std::string& value, bool product);
    // The steps of a record's check: its macro references, a product record's fields, a link
    // record's type code, the backslashes the field reader drops, and its target by type.
    void Macros(int line, const RawRecord& r);
    void ProductFields(int line, const RawRecord& r);
    void TypeCode(int line, const std::string& code);
    void LostBackslashes(int line, const RawRecord& r);
    void Target(int line, const std::string& code, const RawRecord& r);
    void HelpTarget(int line, const std::string& target);
    void WebAddressMacros(int line, const RawRecord& r);
    void TourDevice(int line, const std::string& model);
    void EndProducts();

    std::string_view m_text;
    std::string m_storage;
    const std::set<int32_t>& m_otherLinks;
    const std::vector<std::string>& m_devices;
    // Collected from the whole text in the constructor, before any line is checked, so a
    // [LinkNames] section standing above [Links] can still be matched against the links below it.
    std::set<int32_t> m_ownLinks;
    std::vector<LintFinding> m_findings;

    std::map<std::string, SectionState> m_sections;  // by folded name
    // Points into m_sections. A std::map does not move its elements when others are inserted, so
    // the pointer stays valid as sections are added; a container that relocates its elements would
    // break this.
    SectionState* m_current = nullptr;               // null before the first section line
    bool m_inRepeat = false;                         // in a later section of a known name
    std::string m_currentKind;                       // folded name of a known section, or ""
    // Ordered by number and not by line, because EndProducts walks it upwards to find the first
    // gap.
    std::map<int64_t, int> m_products;               // product key -> line
};

std::vector<LintFinding> CLinter::Run() {
    std::vector<std::string_view> lines = SplitLines(m_text);
    for (size_t n = 0; n < lines.size(); ++n) {
        const int line = static_cast<int>(n + 1);
        std::string_view raw = lines[n];
        // Looks at the raw line before blanks are removed and before comments or unknown sections
        // are passed over, so an encoding problem is reported wherever it stands.
        if (std::optional<LintFinding> f = EncodingFinding(line, raw, "library"))
            m_findings.push_back(*f);
        std::string_view s = WithoutLeadingBlanks(raw);
        if (s.empty()) continue;
        if (s.front() == ';') {
            // Windows' own reader takes ";key=value" for the entry of the key ";key": in the
            // section where it stands it can shadow nothing, but it is no comment there.
            if (s.find('=') != std::string_view::npos && m_current != nullptr)
                Add(line, "syntax",
                    "comment line holds '=': Windows reads it as an entry of the key " +
                        Quote(Trim(s.substr(0, s.find('=')))) + "; keep '=' out of comments");
            continue;
        }

        // The last ']' closes the name, so "[a]b]" is the section "a]b". A line that starts with
        // '[' but has no ']' leaves `close` at npos and goes on to be read as an entry. EntryLines
        // makes the same test, and the two must be changed together.
        size_t close = s.front() == '[' ? s.rfind(']') : std::string_view::npos;
        if (close != std::string_view::npos) {
            std::string name(Trim(s.substr(1, close - 1)));
            std::string_view after = Trim(s.substr(close + 1));
            if (!after.empty())
                Add(line, "syntax", "text after ']' is ignored: " + Quote(after));
            std::string folded = Folded(name);
            auto found = m_sections.find(folded);
            if (found != m_sections.end()) {
                Add(line, "section",
                    "duplicate section [" + name + "] (first at line " +
                        std::to_string(found->second.line) +
                        "): the first wins, so no entry below this line is ever read");
                // Points to the first section so that entries below are not taken for ones outside
                // any section, while m_inRepeat makes Entry pass over them in silence. Clearing
                // m_currentKind keeps the kind of the section before from carrying over.
                m_current = &found->second;
                m_inRepeat = true;
                m_currentKind.clear();
                continue;
            }
            // Unknown and empty names are recorded as well, so a repeat of them is reported and
            // duplicate keys inside them are still found. Only their values go without a check,
            // because m_currentKind stays empty.
            SectionState& state = m_sections[folded];
            state.name = name;
            state.line = line;
            m_current = &state;
            m_inRepeat = false;
            m_currentKind.clear();
            if (Known(kSections, name)) {
                m_currentKind = folded;
            } else if (name.empty()) {
                Add(line, "section", "empty section name []: its entries are never read");
            } else {
                Add(line, "section",
                    "unknown section [" + name + "] (did you mean [" +
                        NearestName(name, kSections) +
                        "]?): the library reads [Links], [LinkNames] and [Products] only");
            }
            continue;
        }
        if (s.front() == '[')
            Add(line, "syntax", "'[' without ']': not a section line, read as an entry line");
        // Only the first '=' divides the line, so a value may contain more of them: "57=,WH,a=b"
        // has the key "57" and the value ",WH,a=b". The rest is handed on untrimmed because
        // IniValue decides what belongs to the value.
        size_t eq = s.find('=');
        if (eq == std::string_view::npos) {
            Add(line, "syntax", "line without '=': " + Quote(Trim(s)) +
                                    " is no entry, the reader never finds it");
            continue;
        }
        Entry(line, Trim(s.substr(0, eq)), s.substr(eq + 1));
    }
    EndProducts();
    // EndProducts adds its findings last and in order of product number, so the list is not yet in
    // line order. The stable sort keeps several findings on one line in the order in which the
    // checks made them.
    std::stable_sort(m_findings.begin(), m_findings.end(),
                     [](const LintFinding& a, const LintFinding& b) { return a.line < b.line; });
    return m_findings;
}

// The checks run from the outside in: an entry that is never read because of its place, its empty
// key or an earlier entry gets that one finding and returns, so its value is not examined. Only
// the surviving entry of a key reaches the checks by section.
void CLinter::Entry(int line, std::string_view key, std::string_view rest) {
    if (m_current == nullptr) {
        Add(line, "key", "key " + Quote(key) + " outside any section: it is never read");
        return;
    }
    if (m_inRepeat) return;  // the section's repeat is reported once, at its section line
    const std::string value = IniValue(rest);
    if (key.empty()) {
        Add(line, "key", "entry without a key in [" + m_current->name + "]: it is never read");
        return;
    }
    // When the key is already there, emplace changes nothing and `first` points to the earlier
    // entry, whose line goes into the message. Keys are folded, so "Help" and "HELP" count as
    // duplicates in every section.
    auto [first, inserted] = m_current->keys.emplace(Folded(key), line);
    if (!inserted) {
        const char* what = m_currentKind == "linknames" ? "name " : "key ";
        Add(line, "key",
            std::string("duplicate ") + what + Quote(key) + " in [" + m_current->name +
                "] (first at line " + std::to_string(first->second) +
                "): the first wins, this entry is never read");
        return;
    }
    if (value.find('\0') != std::string::npos || rest.find('\0') != std::string_view::npos)
        Add(line, "encoding", "a NUL byte ends the value there");

    // A key that no link ID reaches does not end the check here: the record is still examined, so
    // its own mistakes show up in the same run.
    if (m_currentKind == "links") {
        if (!LinkIdOfKey(key))
            Add(line, "key",
                "key " + Quote(key) +
                    " of [Links]: no link ID reaches it (a link ID is looked up as a plain "
                    "decimal: no '+', no leading zeros, not 0)");
        Record(line, value, false);
    } else if (m_currentKind == "linknames") {
        // Read as the lookup reads it (records/decimal.h).
        int32_t id = kavro::detail::ReadDecimal(value);
        if (id == 0) {
            Add(line, "name", "name " + Quote(key) + " maps to " + Quote(value) +
                                  ", which is no link ID: the name opens nothing");
            return;
        }
        // Writing the number out again and comparing the texts catches every value that reads as a
        // number without being its plain form. "57" gives "57" and passes; any other text that
        // reads as 57 is reported along with the link it leads to.
        if (std::to_string(id) != value)
            Add(line, "name", "name " + Quote(key) + ": the value " + Quote(value) +
                                  " is read as link " + std::to_string(id));
        if (m_ownLinks.count(id) == 0 && m_otherLinks.count(id) == 0)
            Add(line, "name", "name " + Quote(key) + " names link " + std::to_string(id) +
                                  ", which no [Links] section of this database or its "
                                  "sibling databases holds");
    } else if (m_currentKind == "products") {
        std::optional<int32_t> n = LinkIdOfKey(key);
        if (!n || *n < 0) {
            Add(line, "products",
                "key " + Quote(key) +
                    " of [Products] is never read: product records are read under 1, 2, 3, "
                    "... in turn");
            return;
        }
        // The number is stored before the record is checked, so a record with mistakes in its
        // fields still counts as present and opens no gap in EndProducts.
        m_products.emplace(*n, line);
        Record(line, value, true);
    }
}

// The order of steps matters: the missing-entry marker ends the check, then the value is cut to
// what the library reads, and only that part is parsed. Macro checks apply to both kinds of
// record; the checks after the product branch are for link records only.
void CLinter::Record(int line, const std::string& value, bool product) {
    if (value == "KeyNotFound!") {
        Add(line, "record", "the value KeyNotFound! reads as a missing entry");
        return;
    }
    if (value.size() > kReadLimit)
        Add(line, "record", "the value is " + std::to_string(value.size()) +
                                " characters long: the library reads its first 259 only");
    // Parsing the cut text makes the later findings fit what is really read. Of a 300-character
    // value the last 41 characters are gone, and a macro that the cut goes through is then
    // reported as unclosed as well.
    RawRecord r = ParseRecord(value.substr(0, std::min(value.size(), kReadLimit)));
    Macros(line, r);
    if (product) {
        ProductFields(line, r);
        return;
    }

    std::string code = r.Field(2);
    // A type code that holds a macro reference is known only once the macro is expanded, so
    // neither its spelling nor the target that depends on it can be judged here.
    bool fromMacro = code.find('%') != std::string::npos;
    if (code.empty())
        Add(line, "record", "record without a type code (field 2): the link cannot be resolved");
    else if (!fromMacro)
        TypeCode(line, code);
    // With an unclosed macro the rest of the record is lost, and Macros has already reported that
    // cause; a missing target would only be its consequence. In "5,WH,%helpdir" field 3 is empty
    // for this reason.
    if (r.Field(3).empty() && !r.unclosedAt)
        Add(line, "record", "record without a target (field 3): the link cannot be resolved");
    LostBackslashes(line, r);
    if (!code.empty() && !fromMacro) Target(line, code, r);
}

void CLinter::Macros(int line, const RawRecord& r) {
    if (r.unclosedAt)
        Add(line, "macro",
            "unclosed macro: the '%' at column " + std::to_string(*r.unclosedAt + 1) +
                " of the value starts a name that never ends, and the rest of the record is "
                "lost (a literal percent sign is written \\%)");
    for (const RawRecord::Macro& m : r.macros) {
        if (m.name.empty()) {
            Add(line, "macro", "empty macro name %% in field " + std::to_string(m.field) +
                                   ": it expands to MACRO_ERROR (a literal percent sign is "
                                   "written \\%)");
            continue;
        }
        const std::vector<std::string>& known = MacroNameList();
        // An exact, case-sensitive match, as the expansion is. A name that differs only in its
        // capitals falls through to the hint below, which then adds that macro names are
        // case-sensitive.
        if (std::find(known.begin(), known.end(), m.name) != known.end()) {
            if (m.name == "rootdir")
                Add(line, "macro", "macro %rootdir% is always empty: it expands to MACRO_ERROR");
            continue;
        }
        std::string nearest = NearestName(m.name, known);
        Add(line, "macro",
            "unknown macro " + Quote("%" + m.name + "%") + " (did you mean %" + nearest + "%?" +
                (EqualNoCase(nearest, m.name) ? " macro names are case-sensitive" : "") +
                "): it expands to MACRO_ERROR");
    }
}

void CLinter::ProductFields(int line, const RawRecord& r) {
    std::string model = r.Field(1);
    if (model.empty())
        Add(line, "products", "product record without a model (field 1)");
    else if (IsBlank(model.back()))
        Add(line, "products", "model " + Quote(model) +
                                  " ends in a blank: it matches no device's model");
    if (r.Field(2).empty())
        Add(line, "products",
            "product record without a file suffix (field 2): the product database would "
            "be \"zvokav08.\"");
}

// Goes through the whole table before deciding, since an exact match may come after a near one.
// Exact wins over trimmed, and trimmed over wrongly cased: "WH " is told about its blanks, "wh"
// about its capitals, and "wh ", which has both faults, is reported as unknown.
void CLinter::TypeCode(int line, const std::string& code) {
    bool exact = false;
    std::string cased, trimmed;
    for (const LinkTypeCode& entry : kLinkTypeCodes) {
        const std::string_view k = entry.code;
        exact = exact || code == k;
        if (EqualNoCase(code, k)) cased = k;
        if (Trim(code) == k) trimmed = k;
    }
    if (exact) {
    } else if (!trimmed.empty()) {
        Add(line, "record", "type code " + Quote(code) +
                                " has blanks after it: only " + trimmed + " is known");
    } else if (!cased.empty()) {
        Add(line, "record", "type code " + Quote(code) +
                                " is wrongly cased: type codes are case-sensitive (did "
                                "you mean " + cased + "?)");
    } else {
        Add(line, "record", "unknown type code " + Quote(code) +
                                " (known: WH, WE, WX, TE, TD, SE, TA, WL, HH)");
    }
}

void CLinter::LostBackslashes(int line, const RawRecord& r) {
    // One finding per field, at its first.
    for (size_t i = 0; i < r.lost.size(); ++i) {
        const RawRecord::Lost& lost = r.lost[i];
        // ParseRecord stores the lost backslashes from left to right, so those of one field are
        // neighbours and comparing with the previous one is enough. In ",WH,C:\docs\a.htm" the
        // finding names field 3 and column 7, counts 1 more, and shows the field as "C:docsa.htm".
        if (i > 0 && r.lost[i - 1].field == lost.field) continue;
        size_t more = 0;
        for (size_t j = i + 1; j < r.lost.size() && r.lost[j].field == lost.field; ++j) ++more;
        // This message appears only if the final backslash is the first one lost in its field;
        // otherwise it is included in the count of an earlier finding.
        if (lost.next == '\0') {
            Add(line, "record",
                "the backslash that ends the record is dropped: write \\\\ for a backslash");
            continue;
        }
        Add(line, "record",
            "field " + std::to_string(lost.field) + ": the backslash at column " +
                std::to_string(lost.column) + " makes " + Quote(std::string(1, lost.next)) +
                " literal and is itself dropped" +
                (more > 0 ? " (and " + std::to_string(more) + " more in the field)" : "") +
                ", so the field reads " + Quote(r.Field(lost.field)) +
                ": write \\\\ for a backslash");
    }
}

// The code is compared exactly, so a misspelt or wrongly cased one, already reported by TypeCode,
// gets no target check. Types other than these three have none either.
void CLinter::Target(int line, const std::string& code, const RawRecord& r) {
    if (code == "HH")
        HelpTarget(line, r.Field(3));
    else if (code == "WL")
        WebAddressMacros(line, r);
    else if (code == "TE")
        TourDevice(line, r.Field(4));
}

void CLinter::HelpTarget(int line, const std::string& target) {
    // The file argument is composed by substring tests (".htm" at position 1 or later,
    // "http://"), never by what the text means.
    const size_t htm = target.find(".htm", 1);
    const bool http = target.find("http://") != std::string::npos;
    const size_t topic = target.find("::");
    // Tested before the web address cases, so a target with both "::" and "://" gets only this
    // finding. For "guide.chm::/intro.htm" the file part is "guide.chm", and the name suggested is
    // "guide".
    if (topic != std::string::npos) {
        std::string file = target.substr(0, topic);
        if (file.size() > 4 && EqualNoCase(std::string_view(file).substr(file.size() - 4), ".chm"))
            file.resize(file.size() - 4);
        Add(line, "record",
            "HH target " + Quote(target) +
                ": a record cannot name a topic inside a compiled help file (the whole text "
                "is taken as a file name in the help directory, which does not exist): "
                "write the file's name without .chm (" + Quote(file) +
                ") and give the link the ID of the topic's number in the file's context "
                "map ([MAP]), or put 11 in field 4 for the file's default topic");
    } else if (target.find("://") != std::string::npos) {
        if (http && htm != std::string::npos)
            Add(line, "record",
                "HH target " + Quote(target) +
                    " holds \".htm\", so it is joined to the help directory like a page "
                    "(<help directory>\\" + target +
                    ") and never opens: write a web address as a WL link");
        else if (http)
            Add(line, "record",
                "HH link to a web address " + Quote(target) +
                    ": it is passed on untested (the HTML Help viewer shows it on Windows, "
                    "the opener here), and a mistyped one fails only when a user opens it: "
                    "write a web address as a WL link");
        else
            Add(line, "record",
                "HH target " + Quote(target) +
                    ": an HH link takes only http:// for a web address, so this one is "
                    "taken as the file <help directory>\\" + target +
                    (htm != std::string::npos ? "" : ".chm") +
                    ", which does not exist: write a web address as a WL link");
    }
}

void CLinter::WebAddressMacros(int line, const RawRecord& r) {
    std::set<std::string> seen;
    for (const RawRecord::Macro& m : r.macros) {
        // The field test stands first so that only names used in the target enter `seen`; a macro
        // in another field must not silence the finding for field 3. A macro repeated in the
        // address is reported once.
        if (m.field != 3 || !seen.insert(m.name).second) continue;
        // Values of these are digits or a language code; every other value may hold
        // characters that an address takes for its own.
        if (m.name == "lang" || m.name == "language" || m.name == "linkid" || m.name == "ram")
            continue;
        const std::vector<std::string>& known = MacroNameList();
        // Unknown names have already been reported by Macros, and nothing can be said about what
        // their values may contain.
        if (std::find(known.begin(), known.end(), m.name) == known.end()) continue;
        if (m.name == "contextid")
            Add(line, "macro",
                "macro %contextid% in a web address: its value is the device identifier, "
                "which starts with '#' (#Tarnwick#M100), so the rest of the address from it "
                "on becomes a fragment that is never sent to the server; the value is "
                "inserted as it stands, nothing is escaped");
        else
            Add(line, "macro",
                "macro %" + m.name +
                    "% in a web address is not URL-safe: its value (a folder, a date, a "
                    "name) may hold blanks, backslashes, '#', '?' or '&', which the address "
                    "takes as they stand (nothing is escaped)");
    }
}

void CLinter::TourDevice(int line, const std::string& model) {
    // The tour directory is asked about "#Tarnwick#" and field 4, whatever the device.
    for (const std::string& device : m_devices) {
        // The maker stands between the first two '#'. In "#Tarnwick#M100" the second is at
        // position 9, so the 8 characters from position 1 are taken. Without a second '#'
        // everything after the first counts as the maker.
        const size_t second = device.find('#', 1);
        const std::string maker = device.substr(1, second == std::string::npos
                                                       ? std::string::npos
                                                       : second - 1);
        if (device.empty() || device[0] != '#' || maker == "Tarnwick") continue;
        Add(line, "record",
            "TE link: its tour directory is looked up as $TourDir$ of " +
                Quote("#Tarnwick#" + model) + " (the library always asks about the maker "
                "Tarnwick), but this database serves " + Quote(device) +
                ", of the maker " + Quote(maker) +
                ": its own sections are never asked; write the tour as an SE link to its "
                "page (e.g. %tourdir%\\\\start.htm), which asks about the device itself");
        // One device of another maker is enough for the finding, so each TE record gets at most
        // one, however many devices the database serves. With an empty device list the check
        // reports nothing.
        break;
    }
}

void CLinter::EndProducts() {
    // The reader asks for 1, 2, 3, ... and stops at the first number without an entry.
    int64_t expected = 1;
    // Once a number is missing `expected` stays where it is, so every later record is reported
    // against the same gap. Keys 1, 2, 4, 5 give findings for 4 and 5, both naming 3 as the
    // missing key. Since `expected` has 64 bits, counting on past the largest 32-bit key cannot
    // overflow.
    for (const auto& [n, line] : m_products) {
        if (n == expected) {
            ++expected;
            continue;
        }
        Add(line, "products",
            "product key " + std::to_string(n) + " follows a gap (no key " +
                std::to_string(expected) +
                "): the reader stops at the first missing number, so this record is never read");
    }
}

}  // namespace

const std::vector<std::string>& MacroNameList() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference. The initialization of a local static is thread-safe in C++.
    static const std::vector<std::string> kNames = [] {
        std::vector<std::string> names;
        for (const MacroName& entry : kMacroNames) names.emplace_back(entry.name);
        return names;
    }();
    return kNames;
}

std::string NearestName(std::string_view name, const std::vector<std::string>& known) {
    std::string best;
    size_t bestScore = SIZE_MAX;
    const std::string folded = Folded(name);
    for (const std::string& k : known) {
        // A difference of case alone weighs less than any other edit.
        size_t score = EditDistance(folded, Folded(k)) * 4 + (EditDistance(name, k) > 0 ? 1 : 0);
        // The strict comparison lets the earlier of two equally near names win, so the order of
        // `known` matters. An empty list gives an empty string.
        if (score < bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return best;
}

std::set<int32_t> LinkIdsOf(std::string_view bytes) {
    // Declared before the view and kept to the end of the function, because `text` may point into
    // it. The result holds plain numbers, so nothing refers to the storage after the return.
    std::string storage;
    std::string_view text = service::PrepareProfileText(bytes, storage);
    std::set<int32_t> ids;
    for (const std::string& key : service::ListProfileKeys(text, "Links"))
        if (std::optional<int32_t> id = LinkIdOfKey(Trim(key))) ids.insert(*id);
    return ids;
}

// Repeats the line rules of CLinter::Run without reporting anything: blank lines and comments are
// passed over, the last ']' closes a section name, and the first '=' ends a key. Both must follow
// the same rules, or the line given for an entry would not be the one lint means.
std::map<std::pair<std::string, std::string>, int> EntryLines(std::string_view bytes) {
    std::string storage;
    std::string_view text = service::PrepareProfileText(bytes, storage);
    std::map<std::pair<std::string, std::string>, int> lines;
    std::set<std::string> seen;
    std::string section;
    bool open = false;
    int n = 0;
    for (std::string_view s : SplitLines(text)) {
        // Counted before any line is skipped, so the numbers agree with those in the findings.
        ++n;
        s = WithoutLeadingBlanks(s);
        if (s.empty() || s.front() == ';') continue;
        size_t close = s.front() == '[' ? s.rfind(']') : std::string_view::npos;
        if (close != std::string_view::npos) {
            section = Folded(Trim(s.substr(1, close - 1)));
            // True only for the first section of a name, since insert reports whether the name was
            // new. It starts out false, so entries above the first section line and those in a
            // repeated section are left out.
            open = seen.insert(section).second;
            continue;
        }
        size_t eq = s.find('=');
        if (!open || eq == std::string_view::npos) continue;
        lines.emplace(std::make_pair(section, Folded(Trim(s.substr(0, eq)))), n);
    }
    return lines;
}

std::vector<LintFinding> LintDatabase(std::string_view bytes, const std::set<int32_t>& otherLinks,
                                      const std::vector<std::string>& devices) {
    // The linter lives until the end of this statement, and so do the arguments it refers to. Run
    // returns its findings by value, with the texts held as strings of their own.
    return CLinter(bytes, otherLinks, devices).Run();
}

}  // namespace kavro::tool
