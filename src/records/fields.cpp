// GetField and GetNumericField: the field syntax of link and product records.
//
// A record is a list of fields separated by commas. In a field, blanks and tabs before its
// first character are skipped; a backslash makes the character after it literal (a comma, a
// percent sign, a backslash, a blank); "%name%" is replaced by the macro's value, or by
// MACRO_ERROR, reported, when it has none. A NUL byte ends the record, except inside a macro
// name, which it closes. A macro name that never closes ends the record before its '%', and a
// comma that ends the record starts no field after it.
#include <string_view>

#include "records/decimal.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

constexpr const char* kMacroErrorMarker = "MACRO_ERROR";

enum class FieldEnd {
    kSeparator,  // a comma, with more of the record after it
    kRecord,     // the end of the record (its last byte, or a NUL)
};

// The end of the run of plain characters from `p`: nothing in it but the field's text.
size_t PlainRunEnd(std::string_view record, size_t p) {
    while (p < record.size() && record[p] != '\0' && record[p] != '%' && record[p] != ',' &&
           record[p] != '\\')
        ++p;
    return p;
}

// The name of the macro reference whose '%' stands before `p`, into `name`, and `p` past the
// '%' or NUL that closes it. False when the record ends first: the reference is no macro, and
// the record ends before its '%'.
bool ReadMacroName(std::string_view record, size_t& p, std::string& name) {
    size_t close = p;
    while (close < record.size() && record[close] != '%' && record[close] != '\0') ++close;
    if (close >= record.size()) return false;
    name.assign(record.substr(p, close - p));
    p = close + 1;
    return true;
}

// One field from `p` into `field` (which the caller cleared), `p` left past the comma that
// ends it. `expand(name, field)` appends a macro's value.
template <class Expand>
FieldEnd ReadField(std::string_view record, size_t& p, std::string& field, std::string& name,
                   const Expand& expand) {
    while (p < record.size() && (record[p] == ' ' || record[p] == '\t')) ++p;
    while (p < record.size()) {
        const char ch = record[p++];
        switch (ch) {
            case '\0':
                return FieldEnd::kRecord;
            case ',':
                return p < record.size() ? FieldEnd::kSeparator : FieldEnd::kRecord;
            case '\\':
                if (p >= record.size() || record[p] == '\0') return FieldEnd::kRecord;
                field += record[p++];
                break;
            case '%':
                if (!ReadMacroName(record, p, name)) return FieldEnd::kRecord;
                expand(name, field);
                break;
            default: {
                // The plain characters after it, at once.
                const size_t run = PlainRunEnd(record, p);
                field += ch;
                field.append(record, p, run - p);
                p = run;
                break;
            }
        }
    }
    return FieldEnd::kRecord;
}

}  // namespace

std::string CLinkRequest::GetField(int n) { return GetField(n, nullptr); }

std::string CLinkRequest::GetField(int n, std::vector<ExpandedValue>* expanded) {
    if (expanded != nullptr) expanded->clear();
    if (m_strRecord.empty() || n <= 0) return std::string();
    // A copy when the record holds a macro: an expansion may report, and nothing it does may
    // change the text being read. Without one nothing here calls out, and the record is read
    // in place.
    std::string copy;
    std::string_view record = m_strRecord;
    if (record.find('%') != std::string_view::npos) {
        copy = m_strRecord;
        record = copy;
    }
    auto expand = [this, expanded](const std::string& name, std::string& field) {
        const std::string value = ExpandMacro(name);
        if (!value.empty()) {
            if (expanded != nullptr) expanded->push_back({field.size(), value.size(), name});
            field += value;
        } else {
            field += kMacroErrorMarker;
            m_strErrorDetail = name;
            ReportError(IDS_MACRO_ERROR);
        }
    };
    size_t p = 0;
    std::string field;
    std::string name;
    for (int c = 1;; ++c) {
        field.clear();
        if (expanded != nullptr) expanded->clear();
        const FieldEnd end = ReadField(record, p, field, name, expand);
        if (c == n) return field;
        if (end == FieldEnd::kRecord) {
            if (expanded != nullptr) expanded->clear();
            return std::string();
        }
    }
}

int32_t CLinkRequest::GetNumericField(int n) { return detail::ReadDecimal(GetField(n)); }

}  // namespace kavro
