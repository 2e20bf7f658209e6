// lint of the two files an administrator edits beside the link databases: the device file
// (read by the built-in device-information service with the INI reader's rules) and the
// registry file (the registry editor's text format), and how lint tells the three apart.
#include <algorithm>
#include <map>
#include <optional>

#include "lint.h"
#include "lint_text.h"
#include "platform/posix/registry_file.h"
#include "records/link_codes.h"
#include "service/profile_reader.h"
#include "text.h"

namespace kavro::tool {

namespace {

using namespace lint_text;

// The keys the library asks the service for, as NearestName takes them.
const std::vector<std::string> kServiceKeyNames = [] {
    std::vector<std::string> names;
    for (const ServiceKey& entry : kServiceKeys) names.emplace_back(entry.key);
    return names;
}();
// Those whose value is a folder: a path of this machine.
bool IsFolderKey(std::string_view key) {
    // Compares without regard to capitals, as Known does, so a key that Known accepts is also
    // recognised here when it is a folder key.
    for (const ServiceKey& entry : kServiceKeys)
        if (entry.folder && EqualNoCase(key, entry.key)) return true;
    return false;
}

// Walks the device file once with a small state machine: Section sets the state at each header and
// Entry judges each key by it. The text is held as a view, so the bytes given must outlive the
// linter.
class CDeviceFileLinter {
public:
    explicit CDeviceFileLinter(std::string_view bytes) {
        // Assigned in the body because m_text is declared before m_storage: an initialiser for
        // m_text would run while m_storage is not yet constructed.
        m_text = service::PrepareProfileText(bytes, m_storage);
    }
    std::vector<LintFinding> Run();

private:
    void Add(int line, const char* kind, std::string text) {
        m_findings.push_back({line, kind, std::move(text)});
    }
    void Section(int line, const std::string& name);
    void Entry(int line, std::string_view key, const std::string& value);

    std::string_view m_text;
    std::string m_storage;
    std::vector<LintFinding> m_findings;
    // Kept for the whole file, so a repeat is found however far apart the two sections are.
    std::map<std::string, int> m_sections;       // folded name -> line
    std::map<std::string, int> m_keys;           // of the current section
    // Decides which rules Entry applies. It is kNone until the first header, and kRepeat or kOther
    // silences the entries of a section already reported.
    enum class Kind { kNone, kService, kDevice, kOther, kRepeat } m_kind = Kind::kNone;
    std::string m_section;
};

// Findings come out in line order without a sort, because those of one line are added before the
// next line is looked at.
std::vector<LintFinding> CDeviceFileLinter::Run() {
    std::vector<std::string_view> lines = SplitLines(m_text);
    for (size_t n = 0; n < lines.size(); ++n) {
        const int line = static_cast<int>(n + 1);
        // Checked before comments are skipped, so bad bytes in a comment line are reported too.
        if (std::optional<LintFinding> f = EncodingFinding(line, lines[n], "service"))
            m_findings.push_back(*f);
        std::string_view s = WithoutLeadingBlanks(lines[n]);
        if (s.empty() || s.front() == ';') continue;
        // The last ']' ends the name, and text after it is ignored: "[a]b] x" names the section
        // "a]b". A '[' with no ']' is no header and is treated as an entry, so "[abc" is reported
        // for its missing '='.
        size_t close = s.front() == '[' ? s.rfind(']') : std::string_view::npos;
        if (close != std::string_view::npos) {
            Section(line, std::string(Trim(s.substr(1, close - 1))));
            continue;
        }
        size_t eq = s.find('=');
        if (eq == std::string_view::npos) {
            Add(line, "syntax", "line without '=': " + Quote(Trim(s)) +
                                    " is no entry, the service never finds it");
            continue;
        }
        // Only the first '=' splits the line: "A=B=C" has the key A and the value "B=C".
        Entry(line, Trim(s.substr(0, eq)), IniValue(s.substr(eq + 1)));
    }
    return m_findings;
}

// Starts a new section: forgets the keys of the last one and sets m_kind, which Entry relies on
// until the next header.
void CDeviceFileLinter::Section(int line, const std::string& name) {
    m_keys.clear();
    m_section = name;
    // emplace leaves an existing entry alone, so a third occurrence is also reported against the
    // line of the first.
    auto [first, added] = m_sections.emplace(Folded(name), line);
    if (!added) {
        Add(line, "section",
            "duplicate section [" + name + "] (first at line " + std::to_string(first->second) +
                "): the first wins, so no entry below this line is ever read");
        // The finding on the header covers the whole section; Entry then stays silent instead of
        // repeating it for each key.
        m_kind = Kind::kRepeat;
        return;
    }
    if (EqualNoCase(name, "Service")) {
        m_kind = Kind::kService;
    } else if (name == "*" || (!name.empty() && name.front() == '#')) {
        m_kind = Kind::kDevice;
    } else {
        // An empty name ends up here as well. A '#' anywhere in the name rules out the [Service]
        // suggestion: [Tarnwick#M100] is answered with [#Tarnwick#M100].
        m_kind = Kind::kOther;
        // A misspelt [Service], or a device written without its leading '#'.
        const bool service = NearestName(name, {"Service", "#" + name}) == "Service" &&
                             name.find('#') == std::string::npos;
        Add(line, "section",
            "unknown section [" + name + "] (did you mean [" + (service ? "Service" : "#" + name) +
                "]?): the service reads [Service], [*] and device sections, whose names start "
                "with '#' ([#Tarnwick#M100]); its entries are never read");
    }
}

// Adds at most one finding per entry. The tests run from the general to the particular: section
// state, repeated key, then the rules for [Service] or for a device section.
void CDeviceFileLinter::Entry(int line, std::string_view key, const std::string& value) {
    if (m_kind == Kind::kNone) {
        Add(line, "key", "key " + Quote(key) + " outside any section: it is never read");
        return;
    }
    if (m_kind == Kind::kRepeat || m_kind == Kind::kOther) return;
    // Recorded before the key is judged, so an unknown key that occurs twice is reported as
    // unknown the first time and as a duplicate the second. Folding makes keys that differ only in
    // capitals the same key.
    auto [first, added] = m_keys.emplace(Folded(key), line);
    if (!added) {
        Add(line, "key",
            "duplicate key " + Quote(key) + " in [" + m_section + "] (first at line " +
                std::to_string(first->second) + "): the first wins, this entry is never read");
        return;
    }
    if (m_kind == Kind::kService) {
        if (EqualNoCase(key, "CurrentDevice")) {
            if (!value.empty() && value.front() == '#')
                Add(line, "key",
                    "CurrentDevice=" + value + " starts with '#': the client puts a '#' before "
                    "it, so the current device becomes \"#" + value + "\", which matches no "
                    "device (write CurrentDevice=" + value.substr(1) + ")");
            return;
        }
        if (Known(kServiceKeyNames, key))
            Add(line, "key",
                "service key " + std::string(key) + " in [Service], which is no device: put it "
                "in a device section or [*]");
        else
            Add(line, "key",
                "unknown key " + Quote(key) + " in [Service] (did you mean CurrentDevice?): "
                "[Service] holds only CurrentDevice");
        return;
    }
    // A device section or [*].
    if (Known(kServiceKeyNames, key)) {
        // Only folder keys have their value examined; an empty value passes, because NotALocalPath
        // gives no reason for it.
        if (IsFolderKey(key)) {
            const std::string why = NotALocalPath(value);
            if (!why.empty())
                Add(line, "key", std::string(key) + "=" + value + " is " + why +
                                     " (write an absolute path, e.g. /opt/vistane/help)");
        }
        return;
    }
    if (EqualNoCase(key, "CurrentDevice")) {
        Add(line, "key", "CurrentDevice belongs in [Service]: in [" + m_section +
                             "] it is never read");
        return;
    }
    // The length test keeps a lone "$" from serving as both the opening and the closing sign.
    // "$Abc$" gives the bare name "Abc", while "Abc" is its own bare name.
    const bool dollars = key.size() >= 2 && key.front() == '$' && key.back() == '$';
    const std::string bare = dollars ? std::string(key.substr(1, key.size() - 2)) : std::string(key);
    if (!dollars && Known(kServiceKeyNames, "$" + bare + "$")) {
        Add(line, "key",
            "key " + Quote(key) + " has no dollar signs: the service is asked for $" + bare +
                "$, so this entry is never read (write $" + bare + "$=" + value + ")");
        return;
    }
    // The bare name is wrapped in dollar signs again, so a misspelt key written without them is
    // compared with the known names in the same form.
    Add(line, "key",
        "unknown key " + Quote(key) + " (did you mean " + NearestName("$" + bare + "$", kServiceKeyNames) +
            "?): the library never asks for it");
}

// ---- the registry file ----------------------------------------------------------------------

constexpr const char* kKavroKey = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro";
constexpr const char* kPosixKey = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix";
// RegistryKey hands out pointers to these two lists, and RegistryValue tells the keys apart by the
// address of the list. A copy with the same names would be taken for the Posix list.
const std::vector<std::string> kKavroValues = {"Debug"};
const std::vector<std::string> kPosixValues = {"DeviceInfo",     "Opener",     "WinHelpViewer",
                                               "HtmlHelpViewer", "MessageLog", "HtmlHelpPanes",
                                               "WinDir",         "SysDir"};

std::string PathBelowRoot(const std::string& canonical) {
    size_t slash = canonical.find('\\');
    return slash == std::string::npos ? "" : canonical.substr(slash + 1);
}

// A quoted value name and the text of its data ("\"Name\"=\"x\"" -> Name, "\"x\"").
bool ValueLine(std::string_view line, std::string& name, std::string& data) {
    // The unnamed default value ("@=...") does not start with a quote and so is no value line
    // here.
    if (line.empty() || line.front() != '"') return false;
    name.clear();
    size_t i = 1;
    // A backslash before a quote or another backslash is dropped and the next character taken
    // literally, so an escaped quote does not end the name: "a\"b"="x" gives the name a"b. Any
    // other backslash stays in the name.
    for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
            ++i;
        name += line[i];
    }
    // The loop ran off the end, so the closing quote is missing. This also guards the substr
    // below, which starts one past that quote.
    if (i >= line.size()) return false;
    std::string_view rest = Trim(line.substr(i + 1));
    if (rest.empty() || rest.front() != '=') return false;
    // The data keeps its quotes, by which RegistryValue tells a string from a dword.
    data = std::string(Trim(rest.substr(1)));
    return true;
}

using platform::posix::CRegistryFile;

// Built on the first call and kept. CanonicalPath therefore does not run during static
// initialisation, where the order between source files is not fixed.
const std::string& KavroKeyPath() {
    static const std::string path = CRegistryFile::CanonicalPath(kKavroKey);
    return path;
}
const std::string& PosixKeyPath() {
    static const std::string path = CRegistryFile::CanonicalPath(kPosixKey);
    return path;
}

// The names the library reads under the key of a key line ("[path]"), or null when it reads
// none there; a key that looks like a misspelling of one it reads is a finding.
const std::vector<std::string>* RegistryKey(int line, std::string_view path,
                                            std::vector<LintFinding>& findings) {
    if (!path.empty() && path.front() == '-') return nullptr;  // a deletion
    const std::string& kavro = KavroKeyPath();
    const std::string& posix = PosixKeyPath();
    const std::string canonical = CRegistryFile::CanonicalPath(path);
    // Both sides are canonical, so it is the forms CanonicalPath returns that are compared, not
    // the spelling in the file.
    if (canonical == kavro) return &kKavroValues;
    if (canonical == posix) return &kPosixValues;
    if (canonical.empty()) return nullptr;  // the parse reported an unknown root
    const std::string below = PathBelowRoot(canonical);
    const std::string nearest = NearestName(canonical, {kavro, posix}) == kavro ? kKavroKey
                                                                                : kPosixKey;
    const std::string nearestBelow = PathBelowRoot(CRegistryFile::CanonicalPath(nearest));
    // An exact match has already returned, so an equal path below the root means that only the
    // root differs, as with HKEY_CURRENT_USER\Software\Tarnwick\Vistane\Kavro.
    if (below == nearestBelow) {
        findings.push_back({line, "key",
                            "key [" + std::string(path) + "]: the library reads " +
                                "HKEY_LOCAL_MACHINE only (did you mean [" + nearest +
                                "]?): its values are never read"});
        return nullptr;
    }
    // The literal is in lower case, so this test relies on CanonicalPath returning folded text.
    const bool vendor = below.rfind("software\\tarnwick\\", 0) == 0;
    // Small edits of a known key count as a misspelling of it.
    const size_t distance = EditDistance(canonical, CRegistryFile::CanonicalPath(nearest));
    // The distance catches a slip in the vendor part itself, which the prefix test misses:
    // "Tarnwik" for "Tarnwick" is one edit. A key outside the vendor's branch and more than three
    // edits away belongs to something else and gets no finding.
    if (vendor || distance <= 3)
        findings.push_back({line, "key",
                            "unknown key [" + std::string(path) + "] (did you mean [" + nearest +
                                "]?): the library reads nothing under it"});
    // Null makes LintRegistryText pass over the values up to the next header, so the finding on
    // the key stands for them all.
    return nullptr;
}

// A path value (DeviceInfo, MessageLog) that a Linux program cannot take as written.
void RegistryPathValue(int line, const std::string& name, const std::string& data,
                       std::vector<LintFinding>& findings) {
    // Needs data of at least two characters, or the length would wrap round; RegistryValue checks
    // this before the call.
    std::string value = data.substr(1, data.size() - 2);
    // In the file, a backslash is written as two.
    for (size_t at; (at = value.find("\\\\")) != std::string::npos;) value.replace(at, 2, "\\");
    const std::string why = NotALocalPath(value);
    // The second test is needed because NotALocalPath accepts a leading backslash: \etc\kavro gets
    // no reason from it, yet is reported here with the backslash text.
    if (!why.empty() || value.find('\\') != std::string::npos)
        findings.push_back(
            {line, "key",
             name + " " + Quote(value) + " is " +
                 (why.empty() ? std::string("written with backslashes, which a Linux "
                                            "path does not take")
                              : why) +
                 " (write an absolute path, e.g. /etc/kavro/devices.ini)"});
}

// A value line under a key the library reads, whose names are `values`.
void RegistryValue(int line, const std::string& name, const std::string& data,
                   const std::vector<std::string>& values, std::vector<LintFinding>& findings) {
    // A name known under the other key is reported as misplaced, not as misspelt, so that list is
    // tried before a nearest name is suggested.
    if (!Known(values, name)) {
        const bool underKavro = &values == &kKavroValues;
        const std::vector<std::string>& other = underKavro ? kPosixValues : kKavroValues;
        if (Known(other, name))
            findings.push_back({line, "key",
                                "value " + Quote(name) + " belongs under [" +
                                    (underKavro ? kPosixKey : kKavroKey) +
                                    "]: here it is never read"});
        else
            findings.push_back({line, "key",
                                "unknown value " + Quote(name) + " (did you mean " +
                                    NearestName(name, values) + "?): it is never read"});
        return;
    }
    if (EqualNoCase(name, "Debug") && data.rfind("dword:", 0) != 0)
        findings.push_back({line, "key",
                            "Debug is read as a dword: write \"Debug\"=dword:00000001 to "
                            "turn message reporting on (dword:00000000: off)"});
    // Only string data is checked as a path: dword and hex data do not start with a quote.
    if ((EqualNoCase(name, "DeviceInfo") || EqualNoCase(name, "MessageLog")) &&
        data.size() >= 2 && data.front() == '"')
        RegistryPathValue(line, name, data, findings);
}

// Goes over the text twice: CRegistryFile finds what cannot be parsed, then the loop below checks
// keys and values against the names the library reads. The sort at the end merges the two sets of
// findings.
std::vector<LintFinding> LintRegistryText(std::string_view bytes) {
    std::vector<LintFinding> findings;
    CRegistryFile file;
    // When the header is not accepted, this is the only finding: nothing in the file takes effect,
    // so remarks on its keys would mislead.
    if (!file.Parse(bytes)) {
        findings.push_back({1, "syntax",
                            "the first line is not REGEDIT4 or \"Windows Registry Editor "
                            "Version 5.00\": the file is read as holding nothing"});
        return findings;
    }
    for (const platform::posix::RegistryIssue& issue : file.Issues())
        findings.push_back({issue.nLine, "syntax",
                            "ignored " + Quote(issue.strText) + ": " + issue.strReason});

    std::string storage;
    std::string_view text = service::PrepareProfileText(bytes, storage);
    std::vector<std::string_view> lines = SplitLines(text);
    // Null before the first header and under any key the library does not read; value lines are
    // then skipped.
    const std::vector<std::string>* values = nullptr;  // the names known in the current key
    bool continued = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const int line = static_cast<int>(n + 1);
        std::string_view s = Trim(lines[n]);
        const bool wasContinued = continued;
        continued = !s.empty() && s.back() == '\\';
        if (wasContinued || s.empty() || s.front() == ';') continue;
        // Unlike a device file header, the line must end with the ']' once trimmed.
        if (s.front() == '[' && s.back() == ']') {
            values = RegistryKey(line, Trim(s.substr(1, s.size() - 2)), findings);
            continue;
        }
        std::string name, data;
        if (values != nullptr && ValueLine(s, name, data))
            RegistryValue(line, name, data, *values, findings);
    }
    // Stable, so on one line the parser's issue stays ahead of the finding on the name.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const LintFinding& a, const LintFinding& b) { return a.line < b.line; });
    return findings;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Returns a phrase that callers put after "is " in their message, or "" when there is nothing to
// report. The drive letter is tested first, because C:\help would otherwise be described merely as
// relative.
std::string NotALocalPath(std::string_view value) {
    if (value.empty()) return "";
    if (value.size() >= 2 && value[1] == ':' &&
        ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')))
        return "written the Windows way (a drive letter): on Linux it is taken relative to the "
               "current folder";
    // A leading backslash is let through here; RegistryPathValue makes its own test for
    // backslashes.
    if (value.front() != '/' && value.front() != '\\')
        return "relative: it is taken relative to the current folder of the program that asks";
    return "";
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added.
const char* FileKindName(FileKind kind) {
    switch (kind) {
        case FileKind::kDatabase: return "link database";
        case FileKind::kDeviceFile: return "device file";
        case FileKind::kRegistryFile: return "registry file";
    }
    return "";
}

// Goes from the strongest sign to the weakest: registry header, file extension, known database
// name, and last a count of what the sections and keys look like.
FileKind DetectFileKind(std::string_view bytes, const std::string& path) {
    const std::string name = Folded(BaseName(path));
    std::string storage;
    std::string_view text = service::PrepareProfileText(bytes, storage);
    std::vector<std::string_view> lines = SplitLines(text);
    // Only the first line that is not blank is compared with the registry headers; the break ends
    // the search there.
    for (std::string_view l : lines) {
        std::string_view s = Trim(l);
        if (s.empty()) continue;
        if (s == "REGEDIT4" || s == "Windows Registry Editor Version 5.00")
            return FileKind::kRegistryFile;
        break;
    }
    // The length test keeps size() - 4 from wrapping round for short names; a file called just
    // ".reg" is not decided by its name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".reg") == 0)
        return FileKind::kRegistryFile;
    if (name == "zvqkav10.kdb" || name.rfind("zvokav08.", 0) == 0) return FileKind::kDatabase;

    // By what the sections and keys look like.
    int device = 0, database = 0;
    // Each header casts one vote, and so does each entry that is recognised. "[*]" followed by
    // "$Abc$=/x" gives device 2 and database 0.
    for (std::string_view l : lines) {
        std::string_view s = Trim(l);
        if (s.empty() || s.front() == ';') continue;
        size_t close = s.front() == '[' ? s.rfind(']') : std::string_view::npos;
        if (close != std::string_view::npos) {
            std::string section(Trim(s.substr(1, close - 1)));
            // The nearest name is used so that a misspelt [Service] still votes for a device file,
            // which lets the device linter see the file and report the spelling.
            if (section == "*" || (!section.empty() && section.front() == '#') ||
                NearestName(section, {"Service", "Links", "LinkNames", "Products"}) == "Service")
                ++device;
            else
                ++database;
            continue;
        }
        size_t eq = s.find('=');
        // A line without '=' casts no vote.
        if (eq == std::string_view::npos) continue;
        std::string_view key = Trim(s.substr(0, eq));
        // The key is tried before the comma, so a service key whose value contains a comma still
        // votes for a device file. An entry that fits neither test is not counted.
        if ((key.size() >= 2 && key.front() == '$' && key.back() == '$') ||
            EqualNoCase(key, "CurrentDevice") || Known(kServiceKeyNames, "$" + std::string(key) + "$"))
            ++device;
        else if (s.find(',', eq) != std::string_view::npos)
            ++database;  // a record
    }
    // A tie is settled by the file name, but only with some evidence: 1 to 1 in "mydevices.ini" is
    // a device file, while 0 to 0 is a database whatever the name.
    if (device > database) return FileKind::kDeviceFile;
    if (device == database && device > 0 && name.find("device") != std::string::npos)
        return FileKind::kDeviceFile;
    return FileKind::kDatabase;
}

std::vector<LintFinding> LintDeviceFile(std::string_view bytes) {
    // The linter lives only for this expression, which is enough: Run returns the findings by
    // value, and they own their text.
    return CDeviceFileLinter(bytes).Run();
}

std::vector<LintFinding> LintRegistryFile(std::string_view bytes) {
    return LintRegistryText(bytes);
}

}  // namespace kavro::tool
