// GetField and GetNumericField: the field syntax of link and product records.
#include <string_view>

#include "records/decimal.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {
enum class State {
    FieldStart,
    FieldBlanks,
    FieldText,
    FieldEscape,
    MacroName,
    MacroEnd,
    FieldSeparator,
    RecordEnd,
    Done,
};
constexpr const char* kMacroErrorMarker = "MACRO_ERROR";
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
    size_t p = 0;
    int c = 0;
    std::string field;
    std::string macro;
    State state = State::FieldStart;
    for (;;) {
        if (p >= record.size() && state != State::Done && state != State::MacroEnd)
            state = State::RecordEnd;
        switch (state) {
            case State::FieldStart:
                field.clear();
                if (expanded != nullptr) expanded->clear();
                state = State::FieldBlanks;
                continue;  // the same character, as FieldBlanks
            case State::FieldBlanks:
            case State::FieldText: {
                const char ch = record[p++];
                if (ch == '\0')
                    state = State::RecordEnd;
                else if (state == State::FieldBlanks && (ch == ' ' || ch == '\t'))
                    state = State::FieldBlanks;
                else if (ch == '%') {
                    macro.clear();
                    state = State::MacroName;
                } else if (ch == ',')
                    state = State::FieldSeparator;
                else if (ch == '\\')
                    state = State::FieldEscape;
                else {
                    field += ch;
                    // The plain characters after it, at once: in the field's text they change
                    // nothing but the field.
                    size_t run = p;
                    while (run < record.size() && record[run] != '\0' && record[run] != '%' &&
                           record[run] != ',' && record[run] != '\\')
                        ++run;
                    field.append(record, p, run - p);
                    p = run;
                    state = State::FieldText;
                }
                break;
            }
            case State::FieldEscape: {
                const char ch = record[p++];
                if (ch == '\0') {
                    state = State::RecordEnd;
                } else {
                    field += ch;
                    state = State::FieldText;
                }
                break;
            }
            case State::MacroName: {
                const char ch = record[p++];
                if (ch == '\0' || ch == '%')
                    state = State::MacroEnd;
                else
                    macro += ch;
                break;
            }
            case State::MacroEnd: {
                const std::string value = ExpandMacro(macro);
                if (!value.empty()) {
                    if (expanded != nullptr)
                        expanded->push_back({field.size(), value.size(), macro});
                    field += value;
                } else {
                    field += kMacroErrorMarker;
                    m_strErrorDetail = macro;
                    ReportError(IDS_MACRO_ERROR);
                }
                macro.clear();
                state = State::FieldText;
                break;
            }
            case State::FieldSeparator:
                ++c;
                state = c == n ? State::Done : State::FieldStart;
                break;
            case State::RecordEnd:
                ++c;
                state = State::Done;
                break;
            case State::Done:
                if (c != n && expanded != nullptr) expanded->clear();
                return c == n ? field : std::string();
        }
    }
}

int32_t CLinkRequest::GetNumericField(int n) { return detail::ReadDecimal(GetField(n)); }

}  // namespace kavro
