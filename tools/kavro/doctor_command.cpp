// doctor: the effective configuration of this run and what this machine can open, each
// problem with what to change. Exit 0 when all is in order, 1 when something is not.
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "commands.h"
#include "file_read.h"
#include "launch_view.h"
#include "output.h"
#include "base/ascii.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/settings.h"
#include "records/link_codes.h"
#include "resources/messages.h"
#include "service/device_file_service.h"
#include "service/profile_reader.h"
#include "lint.h"
#include "settings.h"
#include "text.h"

namespace kavro::tool {

using nlohmann::json;
namespace settings = platform::posix::settings;

namespace {

// Debug is read under this key, the settings for paths and programs under the Posix key below it.
constexpr const char* kKavroKey = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro";
constexpr const char* kPosixKey = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix";

// One line of the report. DoctorCommand counts the entries whose status is exactly "problem", and
// that count decides the exit status, so the spelling matters. The text form shows a fix only for
// a problem; the JSON form also carries the fix of a note.
struct Check {
    std::string topic;   // registry, debug, device file, current device, opener, ...
    std::string text;    // what was found
    std::string status;  // ok, note, problem
    std::string fix;     // what to change, for a problem
};

// stat follows symbolic links, so a link to a folder counts as a folder. A failing stat gives
// false, whether the path is missing or merely cannot be reached.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
// A symbolic link whose target is gone does not exist by this test.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The registry file as this run reads it.
struct RegistryRead {
    // parsed implies read. The raw bytes are kept beside the parsed file because lint works on the
    // text and reports line numbers.
    std::string path;
    platform::posix::CRegistryFile file;
    std::string bytes;
    bool read = false;
    bool parsed = false;
};

// Where a setting comes from: its variable, the registry file, or the default.
std::string Source(const char* variable, const char* value, const RegistryRead& reg) {
    // The device file is asked about first because it can also come from the command line, which
    // the environment and the registry would not show. Below, a variable counts as the source as
    // soon as it is set, even to an empty string.
    if (variable != nullptr && std::string(variable) == "KAVRO_DEVICE_INFO" &&
        !DeviceFileSource().empty())
        return DeviceFileSource();
    if (variable != nullptr && std::getenv(variable) != nullptr) return std::string("$") + variable;
    if (reg.parsed && reg.file.Value(kPosixKey, value))
        return std::string("the registry file's ") + value;
    return "the default";
}

// The findings of one run, in the order they are shown.
class CFindings {
public:
    // The order of the calls is the order of the report, in both output forms.
    void Add(std::string topic, std::string text, std::string status, std::string fix = "") {
        m_checks.push_back({std::move(topic), std::move(text), std::move(status), std::move(fix)});
    }
    const std::vector<Check>& Checks() const { return m_checks; }

private:
    std::vector<Check> m_checks;
};

// The parse is tried only after a successful read, so the two flags tell an unreadable file from
// one that is not in registry format. The reason for a failed read is not asked for, hence the
// nullptr.
RegistryRead ReadRegistry() {
    RegistryRead reg;
    reg.path = settings::RegistryFilePath();
    reg.read = ReadToolFile(reg.path, reg.bytes, nullptr, MaxConfigBytes());
    reg.parsed = reg.read && reg.file.Parse(reg.bytes);
    return reg;
}

// Whether the registry file was read and parsed, what lint finds in it and the lines it skips.
void CheckRegistryFile(const RegistryRead& reg, CFindings& findings) {
    const std::string& regPath = reg.path;
    // The variable decides how serious an unreadable file is: with KAVRO_REGISTRY set it is a
    // problem, while without it the file is optional and its absence only a note.
    const char* regVar = std::getenv("KAVRO_REGISTRY");
    std::string regFrom = RegistrySource().empty() ? "the default" : RegistrySource();
    if (!reg.read) {
        findings.Add("registry file", regPath + " (" + regFrom + "): cannot be read; every setting is at its default",
            regVar != nullptr ? "problem" : "note",
            regVar != nullptr ? "point KAVRO_REGISTRY (or --registry) at a readable file" : "");
    } else if (!reg.parsed) {
        findings.Add("registry file", regPath + " (" + regFrom + "): not read as a registry file; every setting is at its default",
            "problem", "make its first line REGEDIT4 (or Windows Registry Editor Version 5.00)");
    } else {
        findings.Add("registry file", regPath + " (" + regFrom + "): parsed", "ok");
    }
    // Keys and values the library never reads (a misspelt key or name, the wrong root, a Debug
    // that is no dword, a path written the Windows way): lint's own findings.
    if (reg.parsed)
        for (const LintFinding& f : LintRegistryFile(reg.bytes))
            // The lines ignored are listed below; paths of settings have their own check.
            if (f.kind != "syntax" && f.text.rfind("DeviceInfo ", 0) != 0 &&
                f.text.rfind("MessageLog ", 0) != 0)
                findings.Add("registry file", regPath + ":" + std::to_string(f.line) + ": " + f.text,
                    "problem", "correct that line (kavro lint " + regPath + " lists them all)");
    // Issues are listed even for a file that was read but not accepted as a registry file. When
    // nothing was read there is nothing to quote, so the loop stops at once.
    for (const platform::posix::RegistryIssue& issue : reg.file.Issues()) {
        if (!reg.read) break;
        findings.Add("registry file",
            regPath + ":" + std::to_string(issue.nLine) + ": ignored " + Quote(issue.strText) + ": " +
                issue.strReason,
            "problem", "write the line in the registry editor's format, e.g. \"Opener\"=\"/usr/bin/xdg-open\"");
    }
}

// Debug: the registry's value, and KAVRO_DEBUG over it.
void CheckDebug(const RegistryRead& reg, CFindings& findings) {
    std::string text;
    // An unparsed file is treated like one without the value, which leaves reporting off unless
    // the variable turns it on.
    auto value = reg.parsed ? reg.file.Value(kKavroKey, "Debug") : std::nullopt;
    bool on = false;
    if (value && value->nType == platform::kREG_DWORD && value->strData.size() == 4) {
        uint32_t n = 0;
        // The dword is stored with its lowest byte first, so the bytes are joined from the last to
        // the first: 01 00 00 00 gives 0, 0, 0 and then 1. The cast to unsigned char keeps a byte
        // of 0x80 or more from being sign-extended over the higher bits.
        for (int b = 3; b >= 0; --b) n = n << 8 | static_cast<unsigned char>(value->strData[b]);
        text = "Debug = dword " + std::to_string(n);
        // Only the value 1 turns reporting on; a dword of 2 leaves it off.
        on = n == 1;
    } else {
        text = value ? "Debug is not a dword" : "no Debug value";
    }
    const char* env = std::getenv("KAVRO_DEBUG");
    // An empty variable is ignored. A set one decides in both directions: KAVRO_DEBUG=0 turns off
    // what the registry turned on, and so does any other text but "1".
    if (env != nullptr && *env != '\0') {
        text += "; KAVRO_DEBUG=" + Quote(env) + " overrides it";
        on = std::string(env) == "1";
    }
    // Both states are legitimate, so this is "ok" in each case. A Debug value of the wrong type is
    // reported as a problem by the lint findings of the registry file.
    findings.Add("debug", text + ": message reporting is " + (on ? "on" : "off"), "ok");
}

// Whether the device file is set, exists and reads, and what lint finds in it. True when it
// reads; *devices then holds its devices.
bool CheckDeviceFile(const std::string& devPath, const service::CDeviceFile& deviceFile,
                     const RegistryRead& reg, CFindings& findings,
                     std::vector<std::string>* devices) {
    const std::string devFrom = Source("KAVRO_DEVICE_INFO", "DeviceInfo", reg);
    // ReadProblem gives an empty string when it finds nothing wrong, so for an empty path
    // devProblem is empty too; the tests below look at devPath first for that reason.
    const std::string devProblem = devPath.empty() ? "" : ReadProblem(devPath);
    // Both views must agree: the tool's own test of the path, and the service's class that has
    // read the file. If only the second fails there is no reason to quote, and the finding says
    // "read error".
    const bool devReadable = !devPath.empty() && devProblem.empty() && deviceFile.Readable();
    if (devPath.empty()) {
        findings.Add("device file", "none is set (" + devFrom + " is empty)", "problem",
            "set DeviceInfo under " + std::string(kPosixKey) + " or KAVRO_DEVICE_INFO");
    } else if (!devReadable && !Exists(devPath)) {
        findings.Add("device file", devPath + " (" + devFrom + "): does not exist", "problem",
            "create it, or point DeviceInfo (or KAVRO_DEVICE_INFO, --devices) at the right file");
    } else if (!devReadable) {
        findings.Add("device file",
            devPath + " (" + devFrom + "): cannot be read: " +
                (devProblem.empty() ? std::string("read error") : devProblem),
            "problem",
            "make it a file that every user of the suite can read (chmod a+r " + devPath +
                "), or point DeviceInfo (or KAVRO_DEVICE_INFO, --devices) at the right file");
    } else {
        *devices = deviceFile.Devices();
        // Lint needs the text itself, with its lines, so the file is read once more. Should this
        // second read fail, only the lint findings are missing.
        std::string devBytes;
        if (service::ReadProfileFile(devPath, devBytes))
            for (const LintFinding& f : LintDeviceFile(devBytes))
                if (f.text.rfind("CurrentDevice=", 0) != 0)  // the current device's own check
                    findings.Add("device file", devPath + ":" + std::to_string(f.line) + ": " + f.text,
                        "problem", "correct that line (kavro lint " + devPath + " lists them all)");
        // The summary comes after the lint findings and is "ok" even when there were some, since
        // those already count as problems of their own.
        findings.Add("device file", devPath + " (" + devFrom + "): " + std::to_string(devices->size()) +
                               (devices->size() == 1 ? " device" : " devices"),
            "ok");
    }
    return devReadable;
}

// The current device, as the client builds it: "#" before the service's answer. Returns that
// identifier, or "" when none is set.
std::string CheckCurrentDevice(const service::CDeviceFile& deviceFile,
                               const std::vector<std::string>& devices, CFindings& findings) {
    // Stays empty only when CurrentDevice is not set. The doubled form below is returned as well,
    // so that the JSON output shows the identifier the client really uses.
    std::string current;
    std::string value = deviceFile.CurrentDevice();
    if (value.empty()) {
        findings.Add("current device", "[Service] CurrentDevice is not set: calls without a device find no databases",
            "note", "");
    } else if (value.front() == '#') {
        // CurrentDevice=#Tarnwick#M100 becomes ##Tarnwick#M100, which is no section's name.
        current = "#" + value;
        findings.Add("current device",
            "CurrentDevice=" + value + " becomes " + Quote(current) +
                ": the client puts a '#' before it, so it is doubled and matches no device",
            "problem", "write CurrentDevice=" + value.substr(1) + " (without the leading '#')");
    } else {
        current = "#" + value;
        bool known = false;
        // The comparison ignores case, so a section that differs from the setting only in case
        // counts as the device's own.
        for (const std::string& d : devices) known = known || platform::ascii::EqualNoCase(d, current);
        // The lookup goes from the full identifier to shorter ones. The text names the second step
        // as the place where answers come from when the first has no section, and falls back to
        // "*" if there is no second step.
        std::vector<std::string> order = service::CDeviceFile::LookupOrder(current);
        findings.Add("current device",
            "CurrentDevice=" + value + " -> " + current +
                (known ? " (a section of the file)" : " (no section of its own; answered from " +
                                                          std::string(order.size() > 1 ? order[1] : "*") + " and shorter)"),
            "ok");
    }
    return current;
}

// Paths of the settings as written: the posix layer takes "/" only, and anchors a relative
// path to the folder the program started in.
void CheckSettingPaths(const RegistryRead& reg, CFindings& findings) {
    // value is the name in the registry, variable the environment variable that goes before it.
    struct PathSetting {
        const char* value;
        const char* variable;
        bool program;  // a bare name is looked up on PATH
    } const paths[] = {{"DeviceInfo", "KAVRO_DEVICE_INFO", false},
                       {"MessageLog", "KAVRO_MESSAGE_LOG", false},
                       {"Opener", "KAVRO_OPENER", true},
                       {"WinHelpViewer", "KAVRO_WINHELP_VIEWER", true},
                       {"HtmlHelpViewer", "KAVRO_HTMLHELP_VIEWER", true}};
    // Judges the settings as they were written, before anything resolves them, because afterwards
    // a relative path could no longer be told from an absolute one. At most one source is looked
    // at for each: a variable that is set hides the registry value, even if it is empty.
    for (const PathSetting& s : paths) {
        std::optional<std::string> raw;
        if (const char* env = std::getenv(s.variable)) {
            // When the device file came from somewhere other than this variable, the variable's
            // text is not in use. raw then stays unset and the setting is passed over.
            if (!(std::string(s.variable) == "KAVRO_DEVICE_INFO" && !DeviceFileSource().empty() &&
                  DeviceFileSource() != "$KAVRO_DEVICE_INFO"))
                raw = env;
        } else if (reg.parsed) {
            // Only the two string types hold a path. The text is cut at the first zero byte, so a
            // stored terminator does not become part of it; without one the whole text is taken.
            if (auto v = reg.file.Value(kPosixKey, s.value);
                v && (v->nType == platform::kREG_SZ || v->nType == platform::kREG_EXPAND_SZ))
                raw = v->strData.substr(0, v->strData.find('\0'));
        }
        if (!raw || raw->empty()) continue;
        // "xdg-open" has no separator and is left to the PATH lookup in CheckPrograms.
        // "bin/viewer" has one, so it is judged as a path like the others.
        if (s.program && raw->find('/') == std::string::npos &&
            raw->find('\\') == std::string::npos)
            continue;
        std::string why = NotALocalPath(*raw);
        // The backslash test is a second chance: it runs only when NotALocalPath gave no reason,
        // so a path gets one explanation and not two.
        if (why.empty() && raw->find('\\') != std::string::npos)
            why = "written with backslashes, which a Linux path does not take";
        if (why.empty()) continue;
        findings.Add("setting " + std::string(s.value),
            Quote(*raw) + " (" + Source(s.variable, s.value, reg) + ") is " + why,
            "problem",
            std::string("write the absolute Linux path, e.g. ") +
                (s.program ? "/usr/bin/xdg-open" : std::string(s.value) == "DeviceInfo"
                                                       ? "/etc/kavro/devices.ini"
                                                       : "/var/log/kavro/messages.log"));
    }
}

// The message log: a folder that is missing or cannot be written drops every message.
void CheckMessageLog(const RegistryRead& reg, CFindings& findings) {
    const std::string log = settings::MessageLogPath();
    const std::string from = Source("KAVRO_MESSAGE_LOG", "MessageLog", reg);
    const size_t slash = log.rfind('/');
    // The folder that would hold the log: "messages.log" gives ".", "/messages.log" gives "/", and
    // "/var/log/kavro.log" gives "/var/log". The root needs its own case because cutting at
    // position 0 would leave an empty name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : log.substr(0, slash);
    // The cases go from the most specific to the general, and the order matters. A folder is no
    // regular file either, so it must be caught before the test for regular files; and the access
    // test at the end can take for granted that the folder exists and that an existing log is a
    // regular file.
    if (log.empty()) {
        findings.Add("message log", "none is set: message boxes go to standard error only", "ok");
    } else if (IsDirectory(log)) {
        findings.Add("message log", log + " (" + from + ") is a folder: every message is dropped "
            "without a word", "problem", "name a file in it, e.g. " + log + "/messages.log");
    } else if (Exists(log) && !IsRegularFile(log)) {
        // The library writes only to a regular file (a FIFO would hold the caller).
        findings.Add("message log", log + " (" + from + ") is not a regular file: every message is "
            "dropped without a word", "problem",
            "correct MessageLog (or KAVRO_MESSAGE_LOG) to a file in a folder");
    } else if (Exists(folder) && !IsDirectory(folder)) {
        findings.Add("message log", log + " (" + from + "): " + folder +
            " is no folder, so every message is dropped without a word", "problem",
            "correct MessageLog (or KAVRO_MESSAGE_LOG) to a file in a folder");
    } else if (!IsDirectory(folder)) {
        findings.Add("message log", log + " (" + from + "): its folder " + folder +
            " does not exist, so every message is dropped without a word", "problem",
            "create " + folder + " (writable by every user of the suite), or correct MessageLog");
    } else if (Exists(log) ? ::access(log.c_str(), W_OK) != 0
                           : ::access(folder.c_str(), W_OK | X_OK) != 0) {
        // errno still belongs to the access call that ended the condition. It is turned into text
        // first, since building the strings and calling Exists below could change it. For a log
        // that exists, write permission on the file was tested; for a new one, write and search
        // permission on its folder. Both tests are made for the user who runs doctor.
        const std::string why = std::strerror(errno);
        findings.Add("message log", log + " (" + from + ") cannot be written (" + why +
            "), so every message is dropped without a word", "problem",
            "make " + (Exists(log) ? log : folder) + " writable by every user of the suite, "
            "or correct MessageLog");
    } else {
        findings.Add("message log", log + " (" + from + ")", "ok");
    }
}

// A viewer program that may be left unset: where it is found, or that it is not.
void CheckViewer(CFindings& findings, const char* topic, const std::string& program,
                 const char* unsetText, const char* unsetStatus, const char* unsetFix,
                 const char* setting) {
    // An unset program is judged by the caller's status and fix, since some viewers can be done
    // without. A program that is set but cannot be found is a problem in any case.
    if (program.empty())
        findings.Add(topic, unsetText, unsetStatus, unsetFix);
    else if (FindProgram(program).empty())
        findings.Add(topic, program + ": not found", "problem",
                     std::string("install it, or correct ") + setting);
    else
        findings.Add(topic, program + " -> " + FindProgram(program), "ok");
}

// The programs the library starts: the opener, the two help viewers and lp.
void CheckPrograms(const RegistryRead& reg, CFindings& findings) {
    // The lookup runs before the test for an empty opener, but its result is used only once a name
    // is known to be there. Unlike the viewers, an opener that is not set is a problem. The advice
    // for one that is not found depends on whether it was configured or is the default.
    const std::string opener = settings::Opener();
    const std::string found = FindProgram(opener);
    if (opener.empty())
        findings.Add("opener", "none is set: documents, pages and web addresses cannot open", "problem",
            "set Opener (or KAVRO_OPENER), e.g. xdg-open");
    else if (found.empty())
        findings.Add("opener", opener + " (" + Source("KAVRO_OPENER", "Opener", reg) + "): not found",
            "problem", settings::IsOpenerCustom() ? "install it, or set Opener to a program that is"
                                                  : "install xdg-utils, or set Opener");
    else
        findings.Add("opener", opener + " -> " + found, "ok");
    // An unset WinHelp viewer is a note because those links cannot open without one, whereas
    // compiled help has the built-in control to fall back on, so the same state is "ok" for the
    // next viewer.
    CheckViewer(findings, "WinHelp viewer", settings::WinHelpViewer(),
                "none is set: WinHelp links cannot open here", "note",
                "set WinHelpViewer (or KAVRO_WINHELP_VIEWER) to a program that shows .hlp files",
                "WinHelpViewer");
    CheckViewer(findings, "HTML Help viewer", settings::HtmlHelpViewer(),
                "none is set: compiled help opens through the built-in control", "ok", "",
                "HtmlHelpViewer");
    // A missing lp affects only links with the print verb, so it does not make the run fail.
    const std::string lp = FindProgram("lp");
    findings.Add("lp", lp.empty() ? "not found: links with the print verb cannot print here" : "lp -> " + lp,
        lp.empty() ? "note" : "ok", lp.empty() ? "install cups-client" : "");
}

// The model part of a device identifier: "M100" of "#Tarnwick#M100#...".
std::string ModelOf(const std::string& device) {
    // The search starts at 1 to pass the leading "#". In "#Tarnwick#M100#X" a is 9 and b is 14, so
    // 14 - 9 - 1 = 4 characters from position 10 give "M100". Without a third "#" the model runs
    // to the end, and without a second there is no model.
    const size_t a = device.find('#', 1);
    if (a == std::string::npos) return "";
    const size_t b = device.find('#', a + 1);
    return device.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// The product database that the [Products] record of the model names in the primary
// database, or "" when no record does.
std::string ProductOfRecord(const std::string& primary, const std::string& dir,
                            const std::string& model) {
    // The result of the read is not tested, because CheckHelpDirectory has already found the file
    // readable.
    std::string db;
    ReadToolFile(primary, db);
    std::string storage;
    // text is only a view, so db and storage must stay alive and unchanged while the records are
    // read.
    std::string_view text = service::PrepareProfileText(db, storage);
    // Records are keyed 1, 2, 3 and so on, and the first missing number ends the search: with
    // records 1, 2 and 4, the last is not reached.
    for (int n = 1;; ++n) {
        auto record = service::FindProfileValue(text, "Products", std::to_string(n));
        if (!record) break;
        // The first field is the model and the second the ending of the database's name. For the
        // model M100, the record "M100, std" gives the fields "M100" and "std", and so
        // dir/zvokav08.std. Only blanks and tabs in front of a field are dropped, and the model is
        // compared with its case.
        std::string r(*record);
        size_t comma = r.find(',');
        std::string first = r.substr(0, comma);
        while (!first.empty() && (first.front() == ' ' || first.front() == '\t')) first.erase(0, 1);
        if (first == model) {
            std::string second = comma == std::string::npos ? "" : r.substr(comma + 1);
            second = second.substr(0, second.find(','));
            while (!second.empty() && (second.front() == ' ' || second.front() == '\t')) second.erase(0, 1);
            return dir + "/zvokav08." + second;
        }
    }
    return "";
}

// The device's help directory and its primary database. The help directory when both are
// there and the database reads, else "" (the problem is then added).
std::string CheckHelpDirectory(const service::CDeviceFile& deviceFile, const std::string& d,
                               CFindings& findings) {
    // The tests that follow build on one another, from setting to directory to file, and the first
    // that fails ends the check, so a device gets at most one finding from here.
    auto help = deviceFile.Lookup(d, kHelpDirKey);
    if (!help || help->empty()) {
        findings.Add("device " + d, "no $HelpDir$: its databases cannot be found", "problem",
            "set $HelpDir$ in its section (or a shorter one, or [*])");
        return "";
    }
    // The setting may be written the Windows way; the converted form is what the file tests and
    // the findings use from here on.
    std::string dir = NativePath(*help);
    if (!IsDirectory(dir)) {
        findings.Add("device " + d, "help directory " + dir + " does not exist", "problem",
            "create it or correct $HelpDir$");
        return "";
    }
    std::string primary = dir + "/zvqkav10.kdb";
    if (!Exists(primary)) {
        findings.Add("device " + d, "help directory " + dir + ": no zvqkav10.kdb", "problem",
            "put the primary link database zvqkav10.kdb there");
        return "";
    }
    // The library takes any existing name for the database and reads an unreadable one
    // as empty, silently: every link and name of the device would be missing.
    if (const std::string problem = ReadProblem(primary); !problem.empty()) {
        findings.Add("device " + d,
            "help directory " + dir + ": the primary database " + primary +
                " cannot be read: " + problem,
            "problem",
            "make it a file that every user of the suite can read (chmod a+r " + primary + ")");
        return "";
    }
    // A directory returned from here vouches for a primary database that could be read, which
    // CheckDevice relies on when it looks up [Products]. No "ok" finding is added yet; the caller
    // adds it together with the product database.
    return dir;
}

// A device's help directory and databases.
void CheckDevice(const service::CDeviceFile& deviceFile, const std::string& d,
                 CFindings& findings) {
    const std::string dir = CheckHelpDirectory(deviceFile, d, findings);
    // The problem has been reported already, and without the primary database nothing can be said
    // about the product database.
    if (dir.empty()) return;
    // The product database: the [Products] record of the model, else $Kavro_Product_DB$.
    const std::string model = ModelOf(d);
    // The [Products] record wins over $Kavro_Product_DB$, which is consulted for a path only when
    // no record matches. Both names are taken relative to the help directory.
    std::string product = ProductOfRecord(dir + "/zvqkav10.kdb", dir, model);
    const bool fromRecord = !product.empty();
    // Looked up even when a record was found, because its absence alone is worth a note further
    // down.
    auto named = deviceFile.Lookup(d, kProductDbKey);
    const bool hasNamed = named && !named->empty();
    if (product.empty() && hasNamed) product = dir + "/" + NativePath(*named);
    std::string text2 = "help directory " + dir + ", primary database found";
    // Without $Kavro_Product_DB$ the library asks the service for it on every call, fails,
    // and reports two messages (when Debug is 1) before it even reads [Products].
    const std::string twoMessages =
        std::string("every test and open for it reports \"") +
        FindMessageText(IDS_NO_PRODUCT_DB) + "\" and \"" + FindMessageText(IDS_NO_DATABASE_DIR) +
        "\" (messages 23330 and 23322, shown when Debug is 1)";
    const std::string addNamed =
        "give it $Kavro_Product_DB$ in its section (or a shorter one, or [*]), naming a "
        "file of its help directory, e.g. $Kavro_Product_DB$=zvokav08.std, and put that "
        "database there (a file holding only [Links] will do)";
    if (product.empty()) {
        findings.Add("device " + d,
            text2 + ", no product database: neither $Kavro_Product_DB$ nor a [Products] "
                    "record for the model " + Quote(model) + " names one, so " + twoMessages,
            "problem", addNamed);
        return;
    }
    // This note does not end the check: the same device also gets a finding on whether the product
    // database exists and can be read.
    if (fromRecord && !hasNamed)
        findings.Add("device " + d,
            "no $Kavro_Product_DB$ (the [Products] record names the product database), so " +
                twoMessages + "; to quiet them, " + addNamed,
            "note");
    // Existence is tested before readability so that a missing file gets the advice to create it,
    // and not advice about its permissions.
    if (!Exists(product)) {
        findings.Add("device " + d, text2 + ", product database " + product + " not found", "problem",
            "create it, or correct the [Products] record or $Kavro_Product_DB$");
    } else if (const std::string problem = ReadProblem(product); !problem.empty()) {
        findings.Add("device " + d,
            text2 + ", product database " + product + " cannot be read: " + problem,
            "problem",
            "make it a file that every user of the suite can read (chmod a+r " + product + ")");
    } else {
        findings.Add("device " + d, text2 + ", product database " + product + " found", "ok");
    }
}

// The findings, as a JSON document or one a line with the count of problems.
void WriteFindings(Context& ctx, const std::vector<Check>& checks, int problems,
                   const RegistryRead& reg, const std::string& devPath,
                   const std::string& current) {
    // Both forms report the same list and the same count, which the caller has worked out so that
    // it agrees with the exit status.
    if (ctx.json) {
        json list = json::array();
        for (const Check& c : checks) {
            // status needs no ValidUtf8 because it is one of the fixed words used in the checks;
            // topic and text can hold bytes from paths and files.
            json j = {{"topic", ValidUtf8(c.topic)}, {"text", ValidUtf8(c.text)}, {"status", c.status}};
            if (!c.fix.empty()) j["fix"] = ValidUtf8(c.fix);
            list.push_back(std::move(j));
        }
        PrintJson(ctx.out, {{"command", "doctor"},
                            {"registry_file", ValidUtf8(reg.path)},
                            {"registry_parsed", reg.parsed},
                            {"device_file", ValidUtf8(devPath)},
                            {"current_device", current.empty() ? json(nullptr) : json(ValidUtf8(current))},
                            {"checks", std::move(list)},
                            {"problems", problems},
                            {"ok", problems == 0}});
        return;
    }
    for (const Check& c : checks) {
        // The marks are all seven characters wide so that the topics line up. A status other than
        // "ok" and "note" is shown as PROBLEM.
        const char* mark = c.status == "ok" ? "ok     " : c.status == "note" ? "note   " : "PROBLEM";
        // The colour sequences go through WriteRaw, separately from the text. The reset follows
        // directly after the mark, so the colour does not run into the finding.
        if (ctx.colour && c.status != "ok")
            WriteRaw(ctx.out, c.status == "problem" ? "\x1b[1;31m" : "\x1b[1;33m");
        ctx.out << mark;
        if (ctx.colour && c.status != "ok") WriteRaw(ctx.out, "\x1b[0m");
        ctx.out << "  " << c.topic << ": " << c.text << '\n';
        if (!c.fix.empty() && c.status == "problem") ctx.out << "           fix: " << c.fix << '\n';
    }
    ctx.out << (problems == 0 ? std::string("all in order\n")
                              : std::to_string(problems) + (problems == 1 ? " problem\n" : " problems\n"));
}

}  // namespace

// Runs the checks from the general to the particular. The registry comes first because the later
// checks need it to say where a setting came from, and the device file precedes the devices
// because it supplies their list. The checks only add findings; the verdict is drawn from the list
// at the end.
int DoctorCommand(Context& ctx, const std::string& device) {
    CFindings findings;
    const RegistryRead reg = ReadRegistry();
    CheckRegistryFile(reg, findings);
    CheckDebug(reg, findings);

    const std::string devPath = settings::DeviceInfoPath();
    service::CDeviceFile deviceFile(devPath);
    std::vector<std::string> devices;
    const bool devReadable = CheckDeviceFile(devPath, deviceFile, reg, findings, &devices);
    // With an unreadable file nothing can be said about the current device, and JSON then shows it
    // as null. The device file's own finding already tells why.
    const std::string current =
        devReadable ? CheckCurrentDevice(deviceFile, devices, findings) : "";

    CheckSettingPaths(reg, findings);
    CheckMessageLog(reg, findings);
    CheckPrograms(reg, findings);
    // A device given on the command line is checked as typed, even if the file does not list it,
    // since its settings may come from a shorter section. Otherwise every device of the file is
    // checked, and none when the file could not be read.
    const std::vector<std::string> shown =
        device.empty() ? devices : std::vector<std::string>{device};
    for (const std::string& d : shown) CheckDevice(deviceFile, d, findings);

    // Notes are left out of the count, so a machine with notes alone still gives exit 0.
    int problems = 0;
    for (const Check& c : findings.Checks()) problems += c.status == "problem" ? 1 : 0;
    WriteFindings(ctx, findings.Checks(), problems, reg, devPath, current);
    return problems == 0 ? kExitOk : kExitFailed;
}

}  // namespace kavro::tool
