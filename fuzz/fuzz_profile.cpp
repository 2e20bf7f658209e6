// The INI reader over arbitrary files and queries. Input: two length bytes, then the section
// name, the key and the file's bytes:
//   data[0] % 24 = section length, data[1] % 24 = key length
//
// Checks, on every input:
//   - FindProfileValue agrees with a plain line-by-line reading of the same rules (the reader
//     jumps from "[" to "[" and searches keys with memchr; the reference walks every line);
//   - every key ListProfileKeys lists for the section is found again, and its value is the
//     first entry of that key;
//   - ListProfileSections lists each name once (names that differ only in case are one).
//   - FoldedName gives equal names equal texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/case_fold.h"
#include "service/profile_reader.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A name as the letters it compares by: the whole name decoded first (a two-byte UTF-8
// sequence is a letter, any other byte stands for itself above U+10FFFF), each letter then
// folded by the table alone. The reader compares byte by byte with a fast path for ASCII.
std::vector<char32_t> Letters(std::string_view name) {
    std::vector<char32_t> letters;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(name[i]);
        const auto b1 = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (b0 >= 0xC2 && b0 <= 0xDF && b1 >= 0x80 && b1 <= 0xBF) {
            letters.push_back(kavro::platform::FoldLetter(((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu)));
            ++i;
        } else if (b0 < 0x80) {
            letters.push_back(kavro::platform::FoldLetter(b0));
        } else {
            letters.push_back(0x110000u + b0);
        }
    }
    return letters;
}

bool SameName(std::string_view a, std::string_view b) { return Letters(a) == Letters(b); }

// The rules, one line at a time.
std::optional<std::string> Reference(std::string_view text, std::string_view section,
                                     std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    if (key.find('=') != std::string_view::npos) return std::nullopt;
    // The lines before the first section line are the section with the empty name.
    bool seenSection = section.empty(), inSection = section.empty();
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        std::string_view line = text.substr(at, end - at);
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        at = end + 1;
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos) {
            if (inSection) return std::nullopt;  // the first section of the name has ended
            const std::string_view name = Trim(line.substr(1, line.rfind(']') - 1));
            if (!seenSection && SameName(name, section)) seenSection = inSection = true;
            continue;
        }
        if (!inSection || line.empty()) continue;  // a ";" line is read like any other
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view entryKey = line.substr(0, equals);
        while (!entryKey.empty() && IsBlank(entryKey.back())) entryKey.remove_suffix(1);
        if (!SameName(entryKey, key)) continue;
        std::string_view value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        const size_t nul = value.find('\0');
        if (nul != std::string_view::npos) value = value.substr(0, nul);
        return std::string(value);
    }
    return std::nullopt;
}

std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

[[noreturn]] void Fail(const char* what, std::string_view text, std::string_view section,
                       std::string_view key, const std::string& got, const std::string& want) {
    std::fprintf(stderr, "profile reader: %s\n  [%s] %s\n  file: %s\n  got:  %s\n  want: %s\n",
                 what, Printable(section).c_str(), Printable(key).c_str(),
                 Printable(text.substr(0, 2000)).c_str(), got.c_str(), want.c_str());
    std::abort();
}

std::string Show(const std::optional<std::string_view>& value) {
    return value ? "\"" + Printable(*value) + "\"" : "(none)";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t sectionLength = data[0] % 24, keyLength = data[1] % 24;
    if (size < 2 + sectionLength + keyLength) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::string section(bytes + 2, sectionLength);
    const std::string key(bytes + 2 + sectionLength, keyLength);
    const std::string file(bytes + 2 + sectionLength + keyLength,
                           size - 2 - sectionLength - keyLength);

    // The two names as a pair of names to compare: the fast comparison, the folded texts and
    // the letter-by-letter reading agree.
    const bool same = SameName(section, key);
    if (kavro::platform::EqualNamesNoCase(section, key) != same ||
        (kavro::platform::FoldedName(section) == kavro::platform::FoldedName(key)) != same)
        Fail("names compare differently", "", section, key,
             kavro::platform::EqualNamesNoCase(section, key) ? "equal" : "different",
             same ? "equal" : "different");

    std::string storage;
    const std::string_view text = kavro::service::PrepareProfileText(file, storage);

    const std::optional<std::string_view> got =
        kavro::service::FindProfileValue(text, section, key);
    const std::optional<std::string> want = Reference(text, section, key);
    if (got.has_value() != want.has_value() || (got && *got != *want))
        Fail("value differs from the line-by-line reading", text, section, key, Show(got),
             want ? "\"" + Printable(*want) + "\"" : "(none)");

    for (const std::string& listed : kavro::service::ListProfileKeys(text, section)) {
        const std::optional<std::string_view> value =
            kavro::service::FindProfileValue(text, section, listed);
        const std::optional<std::string> reference = Reference(text, section, listed);
        if (!value || !reference || *value != *reference)
            Fail("a listed key is not found as listed", text, section, listed, Show(value),
                 reference ? "\"" + Printable(*reference) + "\"" : "(none)");
    }

    std::set<std::u32string> seen;
    for (const std::string& name : kavro::service::ListProfileSections(text)) {
        const std::vector<char32_t> letters = Letters(name);
        const std::u32string folded(letters.begin(), letters.end());
        if (!seen.insert(folded).second)
            Fail("a section is listed twice", text, name, "", name, "once");
    }
    return 0;
}
