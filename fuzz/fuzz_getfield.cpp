// GetField over arbitrary records. Input: one control byte, then the record.
//   control & 0x0F   field number, minus 2 (so -2 .. 13: out-of-range numbers are fuzzed too)
//   control & 0x10   the device-information service cannot be created
//
// The platform is the recording fake with recording off, scripted with fixed system values and
// a service that echoes what it is asked ("<device>\<key>"), so every macro has a value that
// names its own source. Each result is checked against a reference reading of the
// field syntax (the state machine below, written from the record format independently of the
// library's code): the field text, where each macro's value stands in it (what the command
// line's quoting reads), and the message boxes shown on the way, in order, with their exact
// texts. Debug reporting is on, so a macro name full of percent signs and "%n"
// also checks that details are inserted as text, never read as a format.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "handlers/command_line.h"
#include "request/link_request.h"
#include "request/process_state.h"
#include "support/fake_platform.h"

namespace {

using kavro::testing::CFakePlatform;
using namespace kavro::platform;

constexpr const char* kDevice = "#Tarnwick#M100";
constexpr const char* kLinkKey = "57";
constexpr const char* kSystemDirectory = "C:\\Windows\\System32";
constexpr const char* kWindowsDirectory = "C:\\Windows";
constexpr const char* kUserName = "fuzzer";
constexpr const char* kDateText = "22.12.2026";
constexpr const char* kTimeText = "17:45:00";
constexpr uint64_t kTotalPhys = 1234;

// The platform, one for the whole run (recording off, it keeps nothing of an input): reporting
// on (HKLM\Software\Tarnwick\Vistane\Kavro "Debug" = 1), so that every report is composed and
// its text can be checked; the system values above; a service that echoes what it is asked. No
// files exist: every profile read gives its default.
void Script(CFakePlatform& platform) {
    platform.SetRegistryDword(kHKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Vistane\\Kavro",
                              "Debug", 1);
    platform.SetSystemDirectory(kSystemDirectory);
    platform.SetWindowsDirectory(kWindowsDirectory);
    platform.SetUserName(kUserName);
    platform.SetDateText(kDateText);
    platform.SetTimeText(kTimeText);
    platform.SetTotalPhys(kTotalPhys);
    platform.SetCurrentDevice("Fuzz");
    platform.SetServiceFallback(
        [](const std::optional<std::string>& device, const std::string& key) {
            return std::optional<std::string>(device.value_or("null") + "\\" + key);
        });
}

CFakePlatform& Platform() {
    static CFakePlatform platform(CFakePlatform::Recording::kOff);
    [[maybe_unused]] static const bool scripted = (Script(platform), true);
    return platform;
}

// A report with an empty detail shows its message as stored, "%s" and all.
std::string Box(const std::string& name) {
    return std::string("KAVRO Link Error|(Link ID:  57)\n\n(Context ID: ") + kDevice +
           ")\n\nMacro " + (name.empty() ? std::string("%s") : name) +
           " is unknown or was expanded to a null string.";
}

// What the library's macro expansion gives on this platform; `boxes` receives its own
// report for a name that no stage knows.
std::string ExpandReference(const std::string& name, bool serviceUp,
                            std::vector<std::string>& boxes) {
    struct ServiceName {
        const char* name;
        const char* key;
    };
    static const ServiceName kServiceNames[] = {
        {"programdir", "$ProgramDir$"},    {"installdir", "$UninstallDir$"},
        {"installmdir", "$UninstallDir$"}, {"installroot", "$UninstallDir$"},
        {"helpdir", "$HelpDir$"},          {"lang", "$DefLangAbbrev$"},
        {"language", "$DefLangAbbrev$"},   {"tourdir", "$TourDir$"},
        {"SoftwareUpdateDir", "$SoftwareUpdateDir$"}, {"targetdir", "$TargetDir$"},
    };
    std::string value;
    bool known = false;
    for (const ServiceName& entry : kServiceNames) {
        if (name != entry.name) continue;
        known = true;
        if (serviceUp) value = std::string(kDevice) + "\\" + entry.key;
        if (name == "installmdir") {
            const size_t cut = value.rfind('\\');
            value = cut == std::string::npos ? std::string() : value.substr(0, cut);
        }
    }
    if (name == "rootdir") known = true;
    if (name == "winsysdir") known = true, value = kSystemDirectory;
    if (name == "windir") known = true, value = kWindowsDirectory;
    if (name == "contextid") known = true, value = kDevice;
    if (name == "linkid") known = true, value = kLinkKey;
    if (value.empty()) {
        if (name == "date") known = true, value = kDateText;
        if (name == "time") known = true, value = kTimeText;
        if (name == "username") known = true, value = kUserName;
        if (name == "cpu") known = true, value = "Pentium/Pentium Pro/Pentium II or compatible";
        if (name == "ram") known = true, value = std::to_string(kTotalPhys);
    }
    if (!known) boxes.push_back(Box(name));
    return value;
}

// A macro's value in a field: where it starts, how long it is, and the macro's name.
struct Expansion {
    size_t offset;
    size_t length;
    std::string name;
    bool operator==(const Expansion&) const = default;
};

// The field syntax, state by state. The record is examined byte by byte; a NUL ends it except
// inside a macro name, which it closes. `expansions` receives the field's expanded values,
// none when there is no such field.
std::string ReferenceField(const std::string& record, int n, bool serviceUp,
                           std::vector<std::string>& boxes, std::vector<Expansion>& expansions) {
    expansions.clear();
    if (record.empty() || n <= 0) return std::string();
    enum State { FieldStart, FieldBlanks, FieldText, FieldEscape, MacroName, MacroEnd,
                 FieldSeparator, RecordEnd, Done };
    State state = FieldStart;
    size_t p = 0;
    int c = 0;
    std::string field, name;
    for (;;) {
        if (p >= record.size() && state != Done && state != MacroEnd) state = RecordEnd;
        switch (state) {
        case FieldStart:
            field.clear();
            expansions.clear();
            state = FieldBlanks;
            continue;  // the same character, read in FieldBlanks
        case FieldBlanks:
        case FieldText: {
            const char ch = record[p++];
            if (ch == '\0') state = RecordEnd;
            else if (state == FieldBlanks && (ch == ' ' || ch == '\t')) state = FieldBlanks;
            else if (ch == '%') name.clear(), state = MacroName;
            else if (ch == ',') state = FieldSeparator;
            else if (ch == '\\') state = FieldEscape;
            else field.push_back(ch), state = FieldText;
            break;
        }
        case FieldEscape: {
            const char ch = record[p++];
            if (ch == '\0') state = RecordEnd;
            else field.push_back(ch), state = FieldText;
            break;
        }
        case MacroName: {
            const char ch = record[p++];
            if (ch == '\0' || ch == '%') state = MacroEnd;
            else name.push_back(ch);
            break;
        }
        case MacroEnd: {
            const std::string value = ExpandReference(name, serviceUp, boxes);
            if (!value.empty()) {
                expansions.push_back({field.size(), value.size(), name});
                field += value;
            } else {
                field += "MACRO_ERROR";
                boxes.push_back(Box(name));
            }
            name.clear();
            state = FieldText;
            break;
        }
        case FieldSeparator:
            ++c;
            state = c == n ? Done : FieldStart;
            break;
        case RecordEnd:
            ++c;
            state = Done;
            break;
        case Done:
            if (c != n) expansions.clear();
            return c == n ? field : std::string();
        }
    }
}

std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out.push_back(static_cast<char>(ch));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", ch);
            out += hex;
        }
    }
    return out;
}

[[noreturn]] void Fail(const char* what, const std::string& record, int n,
                       const std::string& got, const std::string& want) {
    std::fprintf(stderr, "GetField(%d) %s\n  record: %s\n  got:    %s\n  want:   %s\n", n, what,
                 Printable(record).c_str(), Printable(got).c_str(), Printable(want).c_str());
    std::abort();
}

void CheckBoxes(const CFakePlatform& platform, const std::string& record, int n,
                const std::vector<std::string>& wantBoxes) {
    const std::vector<CFakePlatform::MessageBox>& boxes = platform.MessageBoxes();
    for (size_t i = 0; i < boxes.size() || i < wantBoxes.size(); ++i) {
        const std::string g =
            i < boxes.size() ? boxes[i].caption + "|" + boxes[i].text : "(no box)";
        const std::string w = i < wantBoxes.size() ? wantBoxes[i] : "(no box)";
        if (g != w) Fail("message boxes differ", record, n, g, w);
    }
}

std::string Shown(const std::vector<Expansion>& expansions) {
    std::string text;
    for (const Expansion& e : expansions)
        text += std::to_string(e.offset) + "+" + std::to_string(e.length) + " " + e.name + "; ";
    return text;
}

void CheckExpansions(const std::vector<kavro::ExpandedValue>& expanded,
                     const std::vector<Expansion>& want, const std::string& record, int n) {
    std::vector<Expansion> got;
    for (const kavro::ExpandedValue& value : expanded)
        got.push_back({value.nOffset, value.nLength, value.strMacro});
    if (got != want) Fail("expanded values differ", record, n, Shown(got), Shown(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int n = static_cast<int>(data[0] & 0x0F) - 2;
    const bool serviceUp = (data[0] & 0x10) == 0;
    const std::string record(reinterpret_cast<const char*>(data + 1), size - 1);

    CFakePlatform& platform = Platform();
    platform.SetServiceRegistered(serviceUp);  // false: the service cannot be created
    platform.ClearMessageBoxes();
    {
        kavro::CProcessState state(platform);
        kavro::CLinkRequest request(platform, state);
        request.m_bstrDeviceId = platform.SysAllocString(u"#Tarnwick#M100");
        request.m_nLinkId = 57;
        request.m_strLinkKey = kLinkKey;
        request.m_strRecord = record;

        const std::string got = request.GetField(n);
        std::vector<std::string> wantBoxes;
        std::vector<Expansion> wantExpansions;
        const std::string want = ReferenceField(record, n, serviceUp, wantBoxes, wantExpansions);
        if (got != want) Fail("field text differs", record, n, got, want);
        if (request.m_strRecord != record)
            Fail("changed the record", record, n, request.m_strRecord, record);
        CheckBoxes(platform, record, n, wantBoxes);

        // The same field with its expanded values, as the command line's quoting asks for it.
        platform.ClearMessageBoxes();
        std::vector<kavro::ExpandedValue> expanded;
        const std::string gotWithValues = request.GetField(n, &expanded);
        if (gotWithValues != want)
            Fail("field text with expanded values differs", record, n, gotWithValues, want);
        CheckExpansions(expanded, wantExpansions, record, n);
        CheckBoxes(platform, record, n, wantBoxes);

        // The numeric reading of the same field: where the text is a plain decimal number in
        // the 32-bit range, GetNumericField must give exactly that number.
        platform.ClearMessageBoxes();
        const int32_t number = request.GetNumericField(n);
        size_t i = 0;
        if (i < want.size() && (want[i] == '-' || want[i] == '+')) ++i;
        const size_t digits = i;
        while (i < want.size() && want[i] >= '0' && want[i] <= '9') ++i;
        if (i > digits && i - digits <= 9) {
            const long long expected = std::strtoll(want.substr(0, i).c_str(), nullptr, 10);
            if (number != expected)
                Fail("GetNumericField differs", record, n, std::to_string(number),
                     std::to_string(expected));
        } else if (i == digits && !want.empty() && want[0] != ' ' &&
                   (want[0] < '\t' || want[0] > '\r') && number != 0) {
            Fail("GetNumericField of text without digits is not 0", record, n,
                 std::to_string(number), "0");
        }
    }
    if (platform.LiveStrings() != 0 || platform.ServiceReferences() != 0 ||
        platform.ComInitBalance() != 0 || platform.LiveLocks() != 0 ||
        platform.OpenHandles() != 0) {
        std::fprintf(stderr,
                     "leak: %d strings, %d service references, COM balance %d, %d locks, "
                     "%d handles\n",
                     platform.LiveStrings(), platform.ServiceReferences(),
                     platform.ComInitBalance(), platform.LiveLocks(), platform.OpenHandles());
        std::abort();
    }
    return 0;
}
