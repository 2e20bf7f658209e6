// POSIX calls only (the parser itself uses nothing but the standard library).
//
// The registry-file parser; the format is written out in registry_file.h. One parse is kept,
// that of the file last asked for (there is one registry file).
#include "platform/posix/registry_file.h"

#include <mutex>
#include <vector>

#include "platform/posix/call_scope.h"
#include "platform/posix/file_stamp.h"
#include "platform/posix/regular_file.h"

#include "base/ascii.h"
#include "service/profile_reader.h"

namespace kavro::platform::posix {

namespace {

using kavro::platform::ascii::IsBlank;
using kavro::platform::ascii::Folded;
using kavro::platform::ascii::Trim;
using kavro::platform::ascii::SplitLines;


int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted string starting at text[0] == '"': its unescaped content and the rest after the
// closing quote. False when the string does not end.
bool ReadQuoted(std::string_view text, std::string* out, std::string_view* rest) {
    out->clear();
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            *rest = text.substr(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            *out += text[++i];
            continue;
        }
        *out += c;
    }
    return false;
}

// "01,ff, 2a" -> bytes. False on anything that is not a byte list.
bool ReadHexList(std::string_view text, std::string* out) {
    out->clear();
    text = Trim(text);
    if (text.empty()) return true;
    size_t i = 0;
    while (true) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) return false;
        const int hi = i < text.size() ? HexDigit(text[i]) : -1;
        const int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (hi < 0) return false;
        if (lo < 0) {
            *out += static_cast<char>(hi);
            i += 1;
        } else {
            *out += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i == text.size()) return true;
        if (text[i] != ',') return false;
        ++i;
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i == text.size()) return true;  // a trailing comma
    }
}

// UTF-16 little-endian bytes as UTF-8 (the conversion an ANSI read of a text value makes).
std::string Utf16LeToUtf8(const std::string& bytes) {
    std::string storage;
    const std::string withMark = "\xFF\xFE" + bytes;
    return std::string(service::PrepareProfileText(withMark, storage));
}

struct RootName {
    const char* pszLong;
    const char* pszShort;
};
constexpr RootName kRoots[] = {
    {"hkey_local_machine", "hklm"}, {"hkey_classes_root", "hkcr"},
    {"hkey_current_user", "hkcu"},  {"hkey_users", "hku"},
    {"hkey_current_config", "hkcc"},
};

}  // namespace

std::string CRegistryFile::CanonicalPath(std::string_view path) {
    std::string lower = Folded(Trim(path));
    while (!lower.empty() && lower.back() == '\\') lower.pop_back();
    const size_t slash = lower.find('\\');
    const std::string root = lower.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "" : lower.substr(slash);
    for (const RootName& name : kRoots)
        if (root == name.pszLong || root == name.pszShort) return name.pszLong + rest;
    return "";
}

bool CRegistryFile::Load(const std::string& path, std::string* problem) {
    m_keys.clear();
    m_issues.clear();
    std::string bytes;
    struct stat info {};
    bool unchanged = false;
    const OpenStatus status = ReadRegularFile(path, kMaxConfigBytes, bytes, &info, &unchanged);
    if (status != OpenStatus::kOk) {
        if (problem != nullptr) *problem = DescribeOpenStatus(status, kMaxConfigBytes);
        return false;
    }
    return Parse(bytes);
}

namespace {

// The one kept parse.
class CKeptRegistry {
public:
    std::shared_ptr<const CRegistryFile> Read(const std::string& path) {
        struct stat info {};
        const bool stamped = StatPath(path, &info) == 0 && S_ISREG(info.st_mode);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (stamped && m_pFile != nullptr && m_strPath == path && m_stamp == StampOf(info))
                return m_pFile;
        }
        auto file = std::make_shared<CRegistryFile>();
        std::string bytes;
        bool unchanged = false;
        if (ReadRegularFile(path, kMaxConfigBytes, bytes, &info, &unchanged) != OpenStatus::kOk)
            return file;
        file->Parse(bytes);
        const FileStamp stamp = StampOf(info);
        if (unchanged && !JustChanged(stamp)) {
            NoteStat(path, info);
            std::lock_guard<std::mutex> guard(m_lock);
            m_strPath = path;
            m_stamp = stamp;
            m_pFile = file;
        }
        return file;
    }

private:
    std::mutex m_lock;
    std::string m_strPath;
    FileStamp m_stamp;
    std::shared_ptr<const CRegistryFile> m_pFile;
};

CKeptRegistry& Kept() {
    static auto* kept = new CKeptRegistry;  // never destroyed: settings may be read at exit
    return *kept;
}

}  // namespace

std::shared_ptr<const CRegistryFile> CRegistryFile::Current(const std::string& path) {
    try {
        return Kept().Read(path);
    } catch (...) {
        // Memory exhausted: the file reads as empty (no settings), as an unreadable one does.
        static const CRegistryFile empty;
        return std::shared_ptr<const CRegistryFile>(std::shared_ptr<const CRegistryFile>(),
                                                    &empty);
    }
}

namespace {

// A hex number of the digits `digits`, none of which may be other than a hex digit.
bool ReadHexNumber(std::string_view digits, uint32_t* number) {
    *number = 0;
    bool ok = true;
    for (const char c : digits) {
        const int d = HexDigit(c);
        ok = ok && d >= 0;
        *number = *number * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
    }
    return ok;
}

using KeyValues = std::map<std::string, RegistryValue>;
using Keys = std::map<std::string, KeyValues>;

// Each Read...Line step below takes one line (already trimmed) and returns why it holds
// nothing, or null when it was taken in.

// "[path]" or "[-path]": makes the key (and its parents) the current one, or deletes it with
// all its subkeys; after a delete or a bad key line, no key is current.
const char* ReadKeyLine(std::string_view line, Keys& keys, KeyValues** current) {
    const size_t close = line.rfind(']');
    *current = nullptr;
    if (close == std::string_view::npos)
        return "a key line without ']': the values below it belong to no key";
    std::string_view name = line.substr(1, close - 1);
    const bool bDelete = !name.empty() && name.front() == '-';
    if (bDelete) name.remove_prefix(1);
    const std::string path = CRegistryFile::CanonicalPath(name);
    if (path.empty())
        return "an unknown root key (HKEY_LOCAL_MACHINE, HKLM, ...): the values below it "
               "belong to no key";
    if (bDelete) {
        const std::string prefix = path + "\\";
        for (auto it = keys.begin(); it != keys.end();) {
            if (it->first == path || it->first.compare(0, prefix.size(), prefix) == 0)
                it = keys.erase(it);
            else
                ++it;
        }
        return nullptr;
    }
    for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
        keys[path.substr(0, cut)];
    *current = &keys[path];
    return nullptr;
}

// "text" after the '=': REG_SZ, the text and a NUL.
const char* ReadTextData(std::string_view data, RegistryValue* value) {
    std::string textValue;
    std::string_view after;
    if (!ReadQuoted(data, &textValue, &after) || !Trim(after).empty())
        return "the text is not closed by a '\"', or something follows it";
    value->nType = kREG_SZ;
    value->strData = textValue;
    value->strData += '\0';
    return nullptr;
}

// The digits of "dword:0000000a": REG_DWORD, four little-endian bytes.
const char* ReadDwordData(std::string_view digits, RegistryValue* value) {
    uint32_t number = 0;
    if (digits.empty() || digits.size() > 8 || !ReadHexNumber(digits, &number))
        return "a dword needs 1 to 8 hex digits";
    value->nType = kREG_DWORD;
    for (int b = 0; b < 4; ++b) value->strData += static_cast<char>((number >> (8 * b)) & 0xFF);
    return nullptr;
}

// What follows "hex" in "hex:01,ff" or "hex(n):..", with the continuation lines after lines[*i]
// (*i then is the last line of the list).
const char* ReadHexData(std::string_view form, const std::vector<std::string_view>& lines,
                        size_t* i, bool bVersion5, RegistryValue* value) {
    DWORD type = kREG_BINARY;
    if (!form.empty() && form.front() == '(') {
        const size_t close = form.find(')');
        uint32_t number = 0;
        if (close == std::string_view::npos || close == 1 || close > 9 ||
            !ReadHexNumber(form.substr(1, close - 1), &number))
            return "hex(n): needs a hex type number in parentheses";
        type = number;
        form = form.substr(close + 1);
    }
    if (form.empty() || form.front() != ':') return "no ':' after hex";
    // Gather the continuation lines of the list.
    std::string list(form.substr(1));
    while (!list.empty() && Trim(list).back() == '\\' && *i + 1 < lines.size()) {
        const std::string_view trimmed = Trim(list);
        list = std::string(trimmed.substr(0, trimmed.size() - 1));
        list += Trim(lines[++*i]);
    }
    if (!ReadHexList(list, &value->strData))
        return "the hex list holds something other than two-digit bytes and commas";
    value->nType = type;
    if (bVersion5 && (type == kREG_SZ || type == kREG_EXPAND_SZ || type == kREG_MULTI_SZ))
        value->strData = Utf16LeToUtf8(value->strData);
    return nullptr;
}

// A value line of the current key, lines[*i]: "name"=data or @=data, where data "-" deletes
// the value.
const char* ReadValueLine(std::string_view line, const std::vector<std::string_view>& lines,
                          size_t* i, bool bVersion5, KeyValues& current) {
    std::string name;
    std::string_view rest;
    if (line.front() == '@') {
        rest = line.substr(1);
    } else if (line.front() == '"') {
        if (!ReadQuoted(line, &name, &rest)) return "the value's name is not closed by a '\"'";
    } else {
        return "the value's name is not quoted (write \"Name\"=...) or @";
    }
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=') return "no '=' after the value's name";
    const std::string_view data = Trim(rest.substr(1));
    const std::string key = Folded(name);

    if (data == "-") {
        current.erase(key);
        return nullptr;
    }
    RegistryValue value;
    const char* problem = nullptr;
    if (!data.empty() && data.front() == '"')
        problem = ReadTextData(data, &value);
    else if (data.substr(0, 6) == "dword:")
        problem = ReadDwordData(Trim(data.substr(6)), &value);
    else if (data.substr(0, 3) == "hex")
        problem = ReadHexData(data.substr(3), lines, i, bVersion5, &value);
    else
        problem = "the data is none of \"text\", dword:, hex: or - (a text must be quoted)";
    if (problem == nullptr) current[key] = std::move(value);
    return problem;
}

}  // namespace

bool CRegistryFile::Parse(std::string_view bytes) {
    m_keys.clear();
    m_issues.clear();
    std::string decoded;
    const std::string_view text = service::PrepareProfileText(bytes, decoded);
    const std::vector<std::string_view> lines = SplitLines(text);

    size_t i = 0;
    while (i < lines.size() && Trim(lines[i]).empty()) ++i;
    // Why a line holds nothing: kept for those who diagnose a file (kavro doctor).
    auto skip = [&](const char* reason) {
        m_issues.push_back({static_cast<int>(i + 1), std::string(Trim(lines[i])), reason});
    };
    if (i == lines.size()) {
        m_issues.push_back({0, "", "the file is empty: it holds no key"});
        return false;
    }
    const std::string_view header = Trim(lines[i]);
    bool bVersion5 = false;
    if (header == "Windows Registry Editor Version 5.00") {
        bVersion5 = true;
    } else if (header != "REGEDIT4") {
        skip("the first line is not REGEDIT4 or Windows Registry Editor Version 5.00, so the "
             "file holds nothing");
        return false;
    }

    KeyValues* current = nullptr;
    for (++i; i < lines.size(); ++i) {
        const std::string_view line = Trim(lines[i]);
        if (line.empty() || line.front() == ';') continue;
        const char* problem = nullptr;
        if (line.front() == '[')
            problem = ReadKeyLine(line, m_keys, &current);
        else if (current == nullptr)
            problem = "a value outside any key";
        else
            problem = ReadValueLine(line, lines, &i, bVersion5, *current);
        if (problem != nullptr) skip(problem);
    }
    return true;
}

bool CRegistryFile::HasKey(std::string_view path) const {
    const std::string canonical = CanonicalPath(path);
    if (canonical.empty()) return false;
    if (canonical.find('\\') == std::string::npos) return true;  // a root always exists
    return m_keys.count(canonical) != 0;
}

const std::map<std::string, RegistryValue>* CRegistryFile::Values(std::string_view path) const {
    const auto it = m_keys.find(CanonicalPath(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

std::optional<RegistryValue> CRegistryFile::Value(std::string_view path,
                                                  std::string_view name) const {
    const auto* values = Values(path);
    if (values == nullptr) return std::nullopt;
    const auto it = values->find(Folded(name));
    if (it == values->end()) return std::nullopt;
    return it->second;
}

}  // namespace kavro::platform::posix
