// check: every link ID of the Links sections and every name of the LinkNames sections of a
// device's primary and product databases, tested the way TestLink tests them.
//
// Each test is one request, as an exported test makes it (SetDevice, then TestLink), so a link
// passes here exactly when the library would say it can be opened. The requests run over the
// caching platform: each database file is parsed once for the whole run and every read after
// that is a map look-up, so the cost grows linearly with the number of links. The service's
// answers are kept the same way (the posix service reads the device file for every question).
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <ostream>
#include <set>

#include "caching_platform.h"
#include "check_report.h"
#include "file_read.h"
#include "launch_view.h"
#include "lint.h"
#include "commands.h"
#include "output.h"
#include "platform/posix/settings.h"
#include "platform/ascii.h"
#include "request/link_request.h"
#include "request/process_state.h"
#include "request/run_request.h"
#include "service/device_file_service.h"
#include "service/profile_reader.h"
#include "settings.h"
#include "text.h"

namespace kavro::tool {

using nlohmann::json;
using namespace kavro::platform;

namespace {

using kavro::platform::ascii::Folded;

// The reason for a failed test: what the library reported, or, where it reports nothing,
// what the request shows.
std::string Reason(const std::vector<Message>& messages, const CLinkRequest& r) {
    std::string reason;
    for (const Message& m : messages) {
        if (!reason.empty()) reason += "; ";
        reason += MessageBody(m.text);
    }
    if (!reason.empty()) return reason;
    if (r.m_bResolved == 1 && r.m_nLinkType == kLinkTypeTA) return "TA links have no action";
    if (r.m_bResolved == 1 && r.m_nLinkType == kLinkTypeShell)
        return "no program is associated with " + r.m_strTarget;
    return "the test failed without a message";
}

// A failed SE test without a message is this machine's want: the library found the document
// and asked the desktop for its program, and none is there.
std::string MissingApplication(const std::vector<Message>& messages, const CLinkRequest& r) {
    if (!messages.empty() || r.m_bResolved != 1 || r.m_nLinkType != kLinkTypeShell) return "";
    const std::string opener = platform::posix::settings::Opener();
    if (opener.empty()) return "no opener is set (the Opener setting or KAVRO_OPENER is empty)";
    if (FindProgram(opener).empty()) return "the opener " + opener + " is not installed";
    return "no application is set for the file type of " + LocalPath(r.m_strTarget) +
           " on this machine (xdg-mime names none)";
}

class CProgress {
public:
    CProgress(std::ostream& err, bool on) : m_err(err), m_bOn(on) {}
    ~CProgress() { Done(); }
    void Show(const std::string& device, int done, int total) {
        if (!m_bOn) return;
        auto now = std::chrono::steady_clock::now();
        if (done != total && now - m_last < std::chrono::milliseconds(100)) return;
        m_last = now;
        m_err << "\rchecking " << EscapeControls(device) << ": " << done << "/" << total << "\x1b[K" << std::flush;
        m_bShown = true;
    }
    void Done() {
        if (m_bShown) m_err << "\r\x1b[K" << std::flush;
        m_bShown = false;
    }

private:
    std::ostream& m_err;
    bool m_bOn;
    bool m_bShown = false;
    std::chrono::steady_clock::time_point m_last{};
};

class CChecker {
public:
    CChecker(IPlatform& system, CProgress& progress)
        : m_cache(system), m_tracer(m_cache, true), m_state(m_tracer), m_progress(progress) {
        // Only the messages are wanted, and nothing may start: a test never carries a link
        // out, and the dry run makes sure of it.
        m_tracer.SetRecording(false);
        m_state.m_nDebugFlag = 1;
    }

    DeviceReport Check(const std::string& device);

private:
    // One exported test, the course of request/run_request.h: a fresh request, SetDevice,
    // then `ask`.
    template <class Ask>
    int Ask1(const std::string& device, std::vector<Message>& messages, Ask ask,
             std::string* reason = nullptr, std::string* want = nullptr) {
        m_tracer.Clear();
        return RunRequest(m_tracer, m_state, CDeviceSource::Ansi(device.c_str()), std::nullopt,
                          ask, [&](CLinkRequest& request, int) {
                              messages = m_tracer.Messages();
                              if (reason != nullptr) *reason = Reason(messages, request);
                              if (want != nullptr) *want = MissingApplication(messages, request);
                          });
    }

    CCachingPlatform m_cache;
    CTracingPlatform m_tracer;
    CProcessState m_state;
    CProgress& m_progress;
};

DeviceReport CChecker::Check(const std::string& device) {
    DeviceReport report;
    report.device = device;

    // The device's databases, as a request locates them.
    std::vector<Message> messages;
    std::string reason;
    std::string database, productDatabase;
    {
        m_tracer.Clear();
        RunRequest(m_tracer, m_state, CDeviceSource::Ansi(device.c_str()), std::nullopt,
                   [](CLinkRequest&) { return 0; },
                   [&](CLinkRequest& request, int located) {
                       report.databasesFound = located == 1;
                       database = request.m_strDatabase;
                       productDatabase = request.m_strProductDatabase;
                       messages = m_tracer.Messages();
                   });
    }
    report.database = LocalPath(database);
    report.productDatabase = LocalPath(productDatabase);
    if (!report.databasesFound) {
        std::string why;
        for (const Message& m : messages) why += (why.empty() ? "" : "; ") + MessageBody(m.text);
        report.findings.push_back({"broken", "device", device, 0,
                                   why.empty() ? "the link databases were not found" : why,
                                   messages, "", 0});
        return report;
    }

    const CProfileIndex* primary = m_cache.File(database);
    const CProfileIndex* product =
        productDatabase.empty() ? nullptr : m_cache.File(productDatabase);
    report.productDatabaseFound = product != nullptr;
    // The library found the primary database (it exists) but reads an unreadable one as
    // empty, without a word: every link of it would be missing and nothing said.
    if (primary == nullptr)
        report.findings.push_back(
            {"broken", "database", report.database, 0,
             "the primary database " + report.database + " cannot be read (" +
                 ReadProblem(report.database) +
                 "): none of its links and names can be found",
             {}, report.database, 0});
    if (!productDatabase.empty() && product == nullptr)
        report.findings.push_back(
            {"broken", "database", report.productDatabase, 0,
             "the product database " + report.productDatabase + " cannot be read (" +
                 ReadProblem(report.productDatabase) +
                 "): links and names only it would hold are missing",
             {}, report.productDatabase, 0});

    // Where each entry stands, for the reports that point at lines.
    std::map<std::pair<std::string, std::string>, int> primaryLines, productLines;
    std::string bytes;
    if (ReadToolFile(report.database, bytes)) primaryLines = EntryLines(bytes);
    if (product != nullptr && ReadToolFile(report.productDatabase, bytes))
        productLines = EntryLines(bytes);
    auto place = [&](Finding& f, const char* section, const std::string& key) {
        auto k = std::make_pair(std::string(section), Folded(key));
        if (auto it = primaryLines.find(k); it != primaryLines.end()) {
            f.database = report.database;
            f.line = it->second;
        } else if (auto jt = productLines.find(k); jt != productLines.end()) {
            f.database = report.productDatabase;
            f.line = jt->second;
        }
    };

    // Every key of Links, primary first; a key of the product database that the primary also
    // holds is never read there.
    std::vector<std::string> keys;
    std::vector<std::string> names;
    std::set<std::string> seenKeys, seenNames;
    for (const CProfileIndex* db : {primary, product}) {
        if (db == nullptr) continue;
        for (const std::string& k : db->Keys("Links")) {
            // Windows reads ";57=..." as an entry of the key ";57", but its author wrote a
            // comment (a record taken out of use): no link ID reaches it, and it is no fault.
            if (!k.empty() && k.front() == ';') continue;
            if (seenKeys.insert(Folded(k)).second) keys.push_back(k);
        }
        for (const std::string& n : db->Keys("LinkNames"))
            if (seenNames.insert(Folded(n)).second) names.push_back(n);
    }
    report.links = static_cast<int>(keys.size());
    report.names = static_cast<int>(names.size());
    const int total = report.links + report.names;
    int done = 0;

    auto item = [&](const Finding& f) {
        report.items.push_back({f.kind, f.what, f.status, f.linkId, f.reason, f.database, f.line});
    };
    auto add = [&](Finding f, const char* section, const std::string& key) {
        place(f, section, key);
        item(f);
        report.findings.push_back(std::move(f));
    };
    auto good = [&](const char* kind, const std::string& what, int32_t linkId,
                    const char* section) {
        Finding f{"ok", kind, what, linkId, "", {}, "", 0};
        place(f, section, what);
        item(f);
    };

    std::map<int32_t, Finding> failedIds;  // broken or not openable, by link ID
    std::set<int32_t> goodIds;
    // One link ID: broken, not openable here, or good.
    auto testLink = [&](int32_t linkId, Finding& out) {
        std::string want;
        int result = Ask1(device, messages, [&](CLinkRequest& r) { return r.TestLink(linkId); },
                          &reason, &want);
        if (result != 1) {
            out.status = want.empty() ? "broken" : "not-openable";
            out.reason = want.empty() ? reason : want;
            out.messages = messages;
            return false;
        }
        // The test passes: what would opening it start, and can this machine start it?
        m_tracer.SetRecording(true);
        Ask1(device, messages, [&](CLinkRequest& r) { return r.Link(linkId); });
        std::vector<Step> calls = m_tracer.Calls();
        m_tracer.SetRecording(false);
        for (const Step& c : calls) {
            LaunchView view = ViewOf(c);
            if (view.call.empty() || view.problem.empty()) continue;
            // The library's test does not look inside a compiled help file; a map number or
            // topic that the file lacks fails on every machine, so it is the link's fault.
            out.status = view.brokenEverywhere ? "broken" : "not-openable";
            out.reason = view.problem;
            return false;
        }
        return true;
    };

    for (const std::string& key : keys) {
        m_progress.Show(device, ++done, total);
        std::optional<int32_t> linkId = LinkIdOfKey(key);
        if (!linkId) {
            add({"broken", "key", key, 0,
                 "the key is not a link ID as the library writes one, so no link ID reaches it",
                 {}, "", 0},
                "links", key);
            continue;
        }
        Finding f{"", "link", key, *linkId, "", {}, "", 0};
        if (testLink(*linkId, f)) {
            goodIds.insert(*linkId);
            good("link", key, *linkId, "links");
        } else {
            failedIds.emplace(*linkId, f);
            add(f, "links", key);
        }
    }

    for (const std::string& name : names) {
        m_progress.Show(device, ++done, total);
        int32_t linkId = Ask1(device, messages,
                              [&](CLinkRequest& r) { return r.LookupIdByName(name); }, &reason);
        if (linkId == 0) {
            std::string why = "the name maps to no link ID";
            if (!messages.empty()) why += " (" + reason + ")";
            add({"broken", "name", name, 0, why, messages, "", 0}, "linknames", name);
            continue;
        }
        if (goodIds.count(linkId) != 0) {
            good("name", name, linkId, "linknames");
            continue;
        }
        auto known = failedIds.find(linkId);
        if (known == failedIds.end()) {
            // A name whose link is in no Links section, or under a key spelt otherwise.
            Finding f{"", "link", std::to_string(linkId), linkId, "", {}, "", 0};
            if (testLink(linkId, f)) {
                goodIds.insert(linkId);
                good("name", name, linkId, "linknames");
                continue;
            }
            known = failedIds.emplace(linkId, f).first;
        }
        const Finding& link = known->second;
        add({link.status, "name", name, linkId,
             "link " + std::to_string(linkId) +
                 (link.status == "broken" ? " is broken: " : " is not openable here: ") +
                 link.reason,
             link.messages, "", 0},
            "linknames", name);
    }
    m_progress.Done();
    return report;
}

std::vector<std::string> DevicesOfFile(IPlatform& system) {
    std::string path = DeviceFilePath(system);
    ReadDeviceFile(path);  // a file that cannot be read is a configuration error
    return service::CDeviceFile(path).Devices();
}

}  // namespace

int CheckCommand(Context& ctx, const std::string& device, bool allDevices,
                 const CheckOutput& output) {
    std::vector<std::string> devices;
    if (allDevices)
        devices = DevicesOfFile(ctx.system);
    else
        devices.push_back(device);

    CProgress progress(ctx.rawErr != nullptr ? *ctx.rawErr : ctx.err, ctx.progress);
    CChecker checker(ctx.system, progress);
    CheckReport report;
    report.allDevices = allDevices;
    for (const std::string& d : devices) {
        report.devices.push_back(checker.Check(d));
        const DeviceReport& r = report.devices.back();
        report.checked += r.links + r.names;
        report.broken += r.Count("broken");
        report.notOpenable += r.Count("not-openable");
    }
    progress.Done();

    ReportFormat format = ctx.json ? ReportFormat::Json : output.format;
    std::ofstream file;
    std::ostream* out = &ctx.out;
    if (!output.file.empty()) {
        file.open(output.file, std::ios::binary | std::ios::trunc);
        if (!file) throw ConfigError{"cannot write the report to " + output.file};
        out = &file;
    }
    switch (format) {
        case ReportFormat::Text:
            if (file.is_open()) {
                // The file gets the text as standard output does: control characters visible.
                CEscapingBuffer escaping(file.rdbuf());
                std::ostream escaped(&escaping);
                WriteText(escaped, report, false);
            } else {
                WriteText(*out, report, ctx.colour);
            }
            break;
        case ReportFormat::Json: WriteJson(*out, report); break;
        case ReportFormat::Html: WriteHtml(*out, report); break;
        case ReportFormat::Junit: WriteJunit(*out, report); break;
        case ReportFormat::Sarif: WriteSarif(*out, report, output.version); break;
    }
    if (file.is_open()) {
        file.close();
        if (!file) throw ConfigError{"cannot write the report to " + output.file};
    }
    return report.broken == 0 ? kExitOk : kExitFailed;
}

}  // namespace kavro::tool
