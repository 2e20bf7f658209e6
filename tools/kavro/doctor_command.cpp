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
#include "platform/ascii.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/settings.h"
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

constexpr const char* kKavroKey = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro";
constexpr const char* kPosixKey = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix";

struct Check {
    std::string topic;   // registry, debug, device file, current device, opener, ...
    std::string text;    // what was found
    std::string status;  // ok, note, problem
    std::string fix;     // what to change, for a problem
};

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Where a setting comes from: its variable, the registry file, or the default.
std::string Source(const char* variable, const char* value, const platform::posix::CRegistryFile& reg,
                   bool parsed) {
    if (variable != nullptr && std::string(variable) == "KAVRO_DEVICE_INFO" &&
        !DeviceFileSource().empty())
        return DeviceFileSource();
    if (variable != nullptr && std::getenv(variable) != nullptr) return std::string("$") + variable;
    if (parsed && reg.Value(kPosixKey, value)) return std::string("the registry file's ") + value;
    return "the default";
}

}  // namespace

int DoctorCommand(Context& ctx, const std::string& device) {
    std::vector<Check> checks;
    auto add = [&](std::string topic, std::string text, std::string status, std::string fix = "") {
        checks.push_back({std::move(topic), std::move(text), std::move(status), std::move(fix)});
    };

    // The registry file.
    const std::string regPath = settings::RegistryFilePath();
    platform::posix::CRegistryFile reg;
    std::string bytes;
    const bool regRead = ReadToolFile(regPath, bytes, nullptr, MaxConfigBytes());
    const bool regParsed = regRead && reg.Parse(bytes);
    const char* regVar = std::getenv("KAVRO_REGISTRY");
    std::string regFrom = RegistrySource().empty() ? "the default" : RegistrySource();
    if (!regRead) {
        add("registry file", regPath + " (" + regFrom + "): cannot be read; every setting is at its default",
            regVar != nullptr ? "problem" : "note",
            regVar != nullptr ? "point KAVRO_REGISTRY (or --registry) at a readable file" : "");
    } else if (!regParsed) {
        add("registry file", regPath + " (" + regFrom + "): not read as a registry file; every setting is at its default",
            "problem", "make its first line REGEDIT4 (or Windows Registry Editor Version 5.00)");
    } else {
        add("registry file", regPath + " (" + regFrom + "): parsed", "ok");
    }
    // Keys and values the library never reads (a misspelt key or name, the wrong root, a Debug
    // that is no dword, a path written the Windows way): lint's own findings.
    if (regParsed)
        for (const LintFinding& f : LintRegistryFile(bytes))
            // The lines ignored are listed below; paths of settings have their own check.
            if (f.kind != "syntax" && f.text.rfind("DeviceInfo ", 0) != 0 &&
                f.text.rfind("MessageLog ", 0) != 0)
                add("registry file", regPath + ":" + std::to_string(f.line) + ": " + f.text,
                    "problem", "correct that line (kavro lint " + regPath + " lists them all)");
    for (const platform::posix::RegistryIssue& issue : reg.Issues()) {
        if (!regRead) break;
        add("registry file",
            regPath + ":" + std::to_string(issue.nLine) + ": ignored " + Quote(issue.strText) + ": " +
                issue.strReason,
            "problem", "write the line in the registry editor's format, e.g. \"Opener\"=\"/usr/bin/xdg-open\"");
    }

    // Debug: the registry's value, and KAVRO_DEBUG over it.
    {
        std::string text;
        auto value = regParsed ? reg.Value(kKavroKey, "Debug") : std::nullopt;
        bool on = false;
        if (value && value->nType == platform::kREG_DWORD && value->strData.size() == 4) {
            uint32_t n = 0;
            for (int b = 3; b >= 0; --b) n = n << 8 | static_cast<unsigned char>(value->strData[b]);
            text = "Debug = dword " + std::to_string(n);
            on = n == 1;
        } else {
            text = value ? "Debug is not a dword" : "no Debug value";
        }
        const char* env = std::getenv("KAVRO_DEBUG");
        if (env != nullptr && *env != '\0') {
            text += "; KAVRO_DEBUG=" + Quote(env) + " overrides it";
            on = std::string(env) == "1";
        }
        add("debug", text + ": message reporting is " + (on ? "on" : "off"), "ok");
    }

    // The device file.
    const std::string devPath = settings::DeviceInfoPath();
    const std::string devFrom = Source("KAVRO_DEVICE_INFO", "DeviceInfo", reg, regParsed);
    service::CDeviceFile deviceFile(devPath);
    const std::string devProblem = devPath.empty() ? "" : ReadProblem(devPath);
    bool devReadable = !devPath.empty() && devProblem.empty() && deviceFile.Readable();
    std::vector<std::string> devices;
    if (devPath.empty()) {
        add("device file", "none is set (" + devFrom + " is empty)", "problem",
            "set DeviceInfo under " + std::string(kPosixKey) + " or KAVRO_DEVICE_INFO");
    } else if (!devReadable && !Exists(devPath)) {
        add("device file", devPath + " (" + devFrom + "): does not exist", "problem",
            "create it, or point DeviceInfo (or KAVRO_DEVICE_INFO, --devices) at the right file");
    } else if (!devReadable) {
        add("device file",
            devPath + " (" + devFrom + "): cannot be read: " +
                (devProblem.empty() ? std::string("read error") : devProblem),
            "problem",
            "make it a file that every user of the suite can read (chmod a+r " + devPath +
                "), or point DeviceInfo (or KAVRO_DEVICE_INFO, --devices) at the right file");
    } else {
        devices = deviceFile.Devices();
        std::string devBytes;
        if (service::ReadProfileFile(devPath, devBytes))
            for (const LintFinding& f : LintDeviceFile(devBytes))
                if (f.text.rfind("CurrentDevice=", 0) != 0)  // the current device's own check
                    add("device file", devPath + ":" + std::to_string(f.line) + ": " + f.text,
                        "problem", "correct that line (kavro lint " + devPath + " lists them all)");
        add("device file", devPath + " (" + devFrom + "): " + std::to_string(devices.size()) +
                               (devices.size() == 1 ? " device" : " devices"),
            "ok");
    }

    // The current device, as the client builds it: "#" before the service's answer.
    std::string current;
    if (devReadable) {
        std::string value = deviceFile.CurrentDevice();
        if (value.empty()) {
            add("current device", "[Service] CurrentDevice is not set: calls without a device find no databases",
                "note", "");
        } else if (value.front() == '#') {
            current = "#" + value;
            add("current device",
                "CurrentDevice=" + value + " becomes " + Quote(current) +
                    ": the client puts a '#' before it, so it is doubled and matches no device",
                "problem", "write CurrentDevice=" + value.substr(1) + " (without the leading '#')");
        } else {
            current = "#" + value;
            bool known = false;
            for (const std::string& d : devices) known = known || platform::ascii::EqualNoCase(d, current);
            std::vector<std::string> order = service::CDeviceFile::LookupOrder(current);
            add("current device",
                "CurrentDevice=" + value + " -> " + current +
                    (known ? " (a section of the file)" : " (no section of its own; answered from " +
                                                              std::string(order.size() > 1 ? order[1] : "*") + " and shorter)"),
                "ok");
        }
    }

    // Paths of the settings as written: the posix layer takes "/" only, and anchors a
    // relative path to the folder the program started in.
    {
        struct PathSetting {
            const char* value;
            const char* variable;
            bool program;  // a bare name is looked up on PATH
        } const paths[] = {{"DeviceInfo", "KAVRO_DEVICE_INFO", false},
                           {"MessageLog", "KAVRO_MESSAGE_LOG", false},
                           {"Opener", "KAVRO_OPENER", true},
                           {"WinHelpViewer", "KAVRO_WINHELP_VIEWER", true},
                           {"HtmlHelpViewer", "KAVRO_HTMLHELP_VIEWER", true}};
        for (const PathSetting& s : paths) {
            std::optional<std::string> raw;
            if (const char* env = std::getenv(s.variable)) {
                if (!(std::string(s.variable) == "KAVRO_DEVICE_INFO" && !DeviceFileSource().empty() &&
                      DeviceFileSource() != "$KAVRO_DEVICE_INFO"))
                    raw = env;
            } else if (regParsed) {
                if (auto v = reg.Value(kPosixKey, s.value);
                    v && (v->nType == platform::kREG_SZ || v->nType == platform::kREG_EXPAND_SZ))
                    raw = v->strData.substr(0, v->strData.find('\0'));
            }
            if (!raw || raw->empty()) continue;
            if (s.program && raw->find('/') == std::string::npos &&
                raw->find('\\') == std::string::npos)
                continue;
            std::string why = NotALocalPath(*raw);
            if (why.empty() && raw->find('\\') != std::string::npos)
                why = "written with backslashes, which a Linux path does not take";
            if (why.empty()) continue;
            add("setting " + std::string(s.value),
                Quote(*raw) + " (" + Source(s.variable, s.value, reg, regParsed) + ") is " + why,
                "problem",
                std::string("write the absolute Linux path, e.g. ") +
                    (s.program ? "/usr/bin/xdg-open" : std::string(s.value) == "DeviceInfo"
                                                           ? "/etc/kavro/devices.ini"
                                                           : "/var/log/kavro/messages.log"));
        }
    }

    // The message log: a folder that is missing or cannot be written drops every message.
    {
        const std::string log = settings::MessageLogPath();
        const std::string from = Source("KAVRO_MESSAGE_LOG", "MessageLog", reg, regParsed);
        const size_t slash = log.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : log.substr(0, slash);
        if (log.empty()) {
            add("message log", "none is set: message boxes go to standard error only", "ok");
        } else if (IsDirectory(log)) {
            add("message log", log + " (" + from + ") is a folder: every message is dropped "
                "without a word", "problem", "name a file in it, e.g. " + log + "/messages.log");
        } else if (Exists(log) && !IsRegularFile(log)) {
            // The library writes only to a regular file (a FIFO would hold the caller).
            add("message log", log + " (" + from + ") is not a regular file: every message is "
                "dropped without a word", "problem",
                "correct MessageLog (or KAVRO_MESSAGE_LOG) to a file in a folder");
        } else if (Exists(folder) && !IsDirectory(folder)) {
            add("message log", log + " (" + from + "): " + folder +
                " is no folder, so every message is dropped without a word", "problem",
                "correct MessageLog (or KAVRO_MESSAGE_LOG) to a file in a folder");
        } else if (!IsDirectory(folder)) {
            add("message log", log + " (" + from + "): its folder " + folder +
                " does not exist, so every message is dropped without a word", "problem",
                "create " + folder + " (writable by every user of the suite), or correct MessageLog");
        } else if (Exists(log) ? ::access(log.c_str(), W_OK) != 0
                               : ::access(folder.c_str(), W_OK | X_OK) != 0) {
            const std::string why = std::strerror(errno);
            add("message log", log + " (" + from + ") cannot be written (" + why +
                "), so every message is dropped without a word", "problem",
                "make " + (Exists(log) ? log : folder) + " writable by every user of the suite, "
                "or correct MessageLog");
        } else {
            add("message log", log + " (" + from + ")", "ok");
        }
    }

    // Programs.
    {
        const std::string opener = settings::Opener();
        const std::string found = FindProgram(opener);
        if (opener.empty())
            add("opener", "none is set: documents, pages and web addresses cannot open", "problem",
                "set Opener (or KAVRO_OPENER), e.g. xdg-open");
        else if (found.empty())
            add("opener", opener + " (" + Source("KAVRO_OPENER", "Opener", reg, regParsed) + "): not found",
                "problem", settings::IsOpenerCustom() ? "install it, or set Opener to a program that is"
                                                      : "install xdg-utils, or set Opener");
        else
            add("opener", opener + " -> " + found, "ok");
        const std::string whv = settings::WinHelpViewer();
        if (whv.empty())
            add("WinHelp viewer", "none is set: WinHelp links cannot open here", "note",
                "set WinHelpViewer (or KAVRO_WINHELP_VIEWER) to a program that shows .hlp files");
        else if (FindProgram(whv).empty())
            add("WinHelp viewer", whv + ": not found", "problem", "install it, or correct WinHelpViewer");
        else
            add("WinHelp viewer", whv + " -> " + FindProgram(whv), "ok");
        const std::string hhv = settings::HtmlHelpViewer();
        if (hhv.empty())
            add("HTML Help viewer", "none is set: compiled help opens through the built-in control", "ok");
        else if (FindProgram(hhv).empty())
            add("HTML Help viewer", hhv + ": not found", "problem", "install it, or correct HtmlHelpViewer");
        else
            add("HTML Help viewer", hhv + " -> " + FindProgram(hhv), "ok");
        const std::string lp = FindProgram("lp");
        add("lp", lp.empty() ? "not found: links with the print verb cannot print here" : "lp -> " + lp,
            lp.empty() ? "note" : "ok", lp.empty() ? "install cups-client" : "");
    }

    // Each device's help directory and databases.
    std::vector<std::string> shown = device.empty() ? devices : std::vector<std::string>{device};
    for (const std::string& d : shown) {
        auto help = deviceFile.Lookup(d, "$HelpDir$");
        if (!help || help->empty()) {
            add("device " + d, "no $HelpDir$: its databases cannot be found", "problem",
                "set $HelpDir$ in its section (or a shorter one, or [*])");
            continue;
        }
        std::string dir = NativePath(*help);
        if (!IsDirectory(dir)) {
            add("device " + d, "help directory " + dir + " does not exist", "problem",
                "create it or correct $HelpDir$");
            continue;
        }
        std::string primary = dir + "/zvqkav10.kdb";
        if (!Exists(primary)) {
            add("device " + d, "help directory " + dir + ": no zvqkav10.kdb", "problem",
                "put the primary link database zvqkav10.kdb there");
            continue;
        }
        // The library takes any existing name for the database and reads an unreadable one
        // as empty, silently: every link and name of the device would be missing.
        if (const std::string problem = ReadProblem(primary); !problem.empty()) {
            add("device " + d,
                "help directory " + dir + ": the primary database " + primary +
                    " cannot be read: " + problem,
                "problem",
                "make it a file that every user of the suite can read (chmod a+r " + primary + ")");
            continue;
        }
        // The product database: the [Products] record of the model, else $Kavro_Product_DB$.
        std::string product;
        std::string model;
        std::vector<std::string> parts;
        {
            size_t a = d.find('#', 1);
            if (a != std::string::npos) {
                size_t b = d.find('#', a + 1);
                model = d.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
            }
        }
        std::string db;
        ReadToolFile(primary, db);
        std::string storage;
        std::string_view text = service::PrepareProfileText(db, storage);
        for (int n = 1;; ++n) {
            auto record = service::FindProfileValue(text, "Products", std::to_string(n));
            if (!record) break;
            std::string r(*record);
            size_t comma = r.find(',');
            std::string first = r.substr(0, comma);
            while (!first.empty() && (first.front() == ' ' || first.front() == '\t')) first.erase(0, 1);
            if (first == model) {
                std::string second = comma == std::string::npos ? "" : r.substr(comma + 1);
                second = second.substr(0, second.find(','));
                while (!second.empty() && (second.front() == ' ' || second.front() == '\t')) second.erase(0, 1);
                product = dir + "/zvokav08." + second;
                break;
            }
        }
        const bool fromRecord = !product.empty();
        auto named = deviceFile.Lookup(d, "$Kavro_Product_DB$");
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
            add("device " + d,
                text2 + ", no product database: neither $Kavro_Product_DB$ nor a [Products] "
                        "record for the model " + Quote(model) + " names one, so " + twoMessages,
                "problem", addNamed);
            continue;
        }
        if (fromRecord && !hasNamed)
            add("device " + d,
                "no $Kavro_Product_DB$ (the [Products] record names the product database), so " +
                    twoMessages + "; to quiet them, " + addNamed,
                "note");
        if (!Exists(product)) {
            add("device " + d, text2 + ", product database " + product + " not found", "problem",
                "create it, or correct the [Products] record or $Kavro_Product_DB$");
        } else if (const std::string problem = ReadProblem(product); !problem.empty()) {
            add("device " + d,
                text2 + ", product database " + product + " cannot be read: " + problem,
                "problem",
                "make it a file that every user of the suite can read (chmod a+r " + product + ")");
        } else {
            add("device " + d, text2 + ", product database " + product + " found", "ok");
        }
    }

    int problems = 0;
    for (const Check& c : checks) problems += c.status == "problem" ? 1 : 0;

    if (ctx.json) {
        json list = json::array();
        for (const Check& c : checks) {
            json j = {{"topic", ValidUtf8(c.topic)}, {"text", ValidUtf8(c.text)}, {"status", c.status}};
            if (!c.fix.empty()) j["fix"] = ValidUtf8(c.fix);
            list.push_back(std::move(j));
        }
        PrintJson(ctx.out, {{"command", "doctor"},
                            {"registry_file", ValidUtf8(regPath)},
                            {"registry_parsed", regParsed},
                            {"device_file", ValidUtf8(devPath)},
                            {"current_device", current.empty() ? json(nullptr) : json(ValidUtf8(current))},
                            {"checks", std::move(list)},
                            {"problems", problems},
                            {"ok", problems == 0}});
    } else {
        for (const Check& c : checks) {
            const char* mark = c.status == "ok" ? "ok     " : c.status == "note" ? "note   " : "PROBLEM";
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
    return problems == 0 ? kExitOk : kExitFailed;
}

}  // namespace kavro::tool
