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
#include "base/ascii.h"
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

// Where each entry of a device's databases stands, for the reports that point at lines.
struct EntryPlaces {
    std::string database, productDatabase;
    std::map<std::pair<std::string, std::string>, int> primaryLines, productLines;
};

// Sets the file and line of the entry `key` of `section`, primary first.
void Place(const EntryPlaces& places, Finding& f, const char* section, const std::string& key) {
    auto k = std::make_pair(std::string(section), Folded(key));
    if (auto it = places.primaryLines.find(k); it != places.primaryLines.end()) {
        f.database = places.database;
        f.line = it->second;
    } else if (auto jt = places.productLines.find(k); jt != places.productLines.end()) {
        f.database = places.productDatabase;
        f.line = jt->second;
    }
}

// A database that was found but cannot be read: the library reads it as empty, without a word.
Finding UnreadableDatabase(const char* which, const std::string& path, const char* consequence) {
    return {"broken", "database", path, 0,
            std::string("the ") + which + " database " + path + " cannot be read (" +
                ReadProblem(path) + "): " + consequence,
            {}, path, 0};
}

// Every key of Links, primary first; a key of the product database that the primary also
// holds is never read there. The same for the names of LinkNames.
void CollectEntries(const CProfileIndex* primary, const CProfileIndex* product,
                    std::vector<std::string>* keys, std::vector<std::string>* names) {
    std::set<std::string> seenKeys, seenNames;
    for (const CProfileIndex* db : {primary, product}) {
        if (db == nullptr) continue;
        for (const std::string& k : db->Keys("Links")) {
            // Windows reads ";57=..." as an entry of the key ";57", but its author wrote a
            // comment (a record taken out of use): no link ID reaches it, and it is no fault.
            if (!k.empty() && k.front() == ';') continue;
            if (seenKeys.insert(Folded(k)).second) keys->push_back(k);
        }
        for (const std::string& n : db->Keys("LinkNames"))
            if (seenNames.insert(Folded(n)).second) names->push_back(n);
    }
}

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
        return RunRequest(m_tracer, m_state, DeviceSource::Ansi(device.c_str()), std::nullopt,
                          ask, [&](CLinkRequest& request, int) {
                              messages = m_tracer.Messages();
                              if (reason != nullptr) *reason = Reason(messages, request);
                              if (want != nullptr) *want = MissingApplication(messages, request);
                          });
    }

    // The device's databases, as a request locates them (*database and *productDatabase as
    // the request names them); false (with the finding) when they are not found.
    bool Locate(DeviceReport& report, std::string* database, std::string* productDatabase);
    // One link ID: broken or not openable here (false, `out` says why), or good.
    bool TestLink(const std::string& device, int32_t linkId, Finding& out);
    // A finding, placed, as an item and a finding of the report.
    void Add(Finding f, const char* section, const std::string& key);
    // A good link or name, as an item of the report.
    void Good(const char* kind, const std::string& what, int32_t linkId, const char* section);
    void CheckKeys(const std::vector<std::string>& keys);
    void CheckNames(const std::vector<std::string>& names);
    void Progress() { m_progress.Show(m_pReport->device, ++m_nDone, m_nTotal); }

    CCachingPlatform m_cache;
    CTracingPlatform m_tracer;
    CProcessState m_state;
    CProgress& m_progress;

    // The device being checked.
    DeviceReport* m_pReport = nullptr;
    EntryPlaces m_places;
    std::map<int32_t, Finding> m_failedIds;  // broken or not openable, by link ID
    std::set<int32_t> m_goodIds;
    int m_nDone = 0;
    int m_nTotal = 0;
};

bool CChecker::Locate(DeviceReport& report, std::string* database,
                      std::string* productDatabase) {
    std::vector<Message> messages;
    m_tracer.Clear();
    RunRequest(m_tracer, m_state, DeviceSource::Ansi(report.device.c_str()), std::nullopt,
               [](CLinkRequest&) { return 0; },
               [&](CLinkRequest& request, int located) {
                   report.databasesFound = located == 1;
                   *database = request.m_strDatabase;
                   *productDatabase = request.m_strProductDatabase;
                   messages = m_tracer.Messages();
               });
    report.database = LocalPath(*database);
    report.productDatabase = LocalPath(*productDatabase);
    if (report.databasesFound) return true;
    std::string why;
    for (const Message& m : messages) why += (why.empty() ? "" : "; ") + MessageBody(m.text);
    report.findings.push_back({"broken", "device", report.device, 0,
                               why.empty() ? "the link databases were not found" : why,
                               messages, "", 0});
    return false;
}

bool CChecker::TestLink(const std::string& device, int32_t linkId, Finding& out) {
    std::vector<Message> messages;
    std::string reason;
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
}

void CChecker::Add(Finding f, const char* section, const std::string& key) {
    Place(m_places, f, section, key);
    m_pReport->items.push_back(
        {f.kind, f.what, f.status, f.linkId, f.reason, f.database, f.line});
    m_pReport->findings.push_back(std::move(f));
}

void CChecker::Good(const char* kind, const std::string& what, int32_t linkId,
                    const char* section) {
    Finding f{"ok", kind, what, linkId, "", {}, "", 0};
    Place(m_places, f, section, what);
    m_pReport->items.push_back(
        {f.kind, f.what, f.status, f.linkId, f.reason, f.database, f.line});
}

void CChecker::CheckKeys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        Progress();
        std::optional<int32_t> linkId = LinkIdOfKey(key);
        if (!linkId) {
            Add({"broken", "key", key, 0,
                 "the key is not a link ID as the library writes one, so no link ID reaches it",
                 {}, "", 0},
                "links", key);
            continue;
        }
        Finding f{"", "link", key, *linkId, "", {}, "", 0};
        if (TestLink(m_pReport->device, *linkId, f)) {
            m_goodIds.insert(*linkId);
            Good("link", key, *linkId, "links");
        } else {
            m_failedIds.emplace(*linkId, f);
            Add(f, "links", key);
        }
    }
}

void CChecker::CheckNames(const std::vector<std::string>& names) {
    const std::string& device = m_pReport->device;
    for (const std::string& name : names) {
        Progress();
        std::vector<Message> messages;
        std::string reason;
        int32_t linkId = Ask1(device, messages,
                              [&](CLinkRequest& r) { return r.LookupIdByName(name); }, &reason);
        if (linkId == 0) {
            std::string why = "the name maps to no link ID";
            if (!messages.empty()) why += " (" + reason + ")";
            Add({"broken", "name", name, 0, why, messages, "", 0}, "linknames", name);
            continue;
        }
        if (m_goodIds.count(linkId) != 0) {
            Good("name", name, linkId, "linknames");
            continue;
        }
        auto known = m_failedIds.find(linkId);
        if (known == m_failedIds.end()) {
            // A name whose link is in no Links section, or under a key spelt otherwise.
            Finding f{"", "link", std::to_string(linkId), linkId, "", {}, "", 0};
            if (TestLink(device, linkId, f)) {
                m_goodIds.insert(linkId);
                Good("name", name, linkId, "linknames");
                continue;
            }
            known = m_failedIds.emplace(linkId, f).first;
        }
        const Finding& link = known->second;
        Add({link.status, "name", name, linkId,
             "link " + std::to_string(linkId) +
                 (link.status == "broken" ? " is broken: " : " is not openable here: ") +
                 link.reason,
             link.messages, "", 0},
            "linknames", name);
    }
}

DeviceReport CChecker::Check(const std::string& device) {
    DeviceReport report;
    report.device = device;
    std::string database, productDatabase;
    if (!Locate(report, &database, &productDatabase)) return report;

    const CProfileIndex* primary = m_cache.File(database);
    const CProfileIndex* product =
        productDatabase.empty() ? nullptr : m_cache.File(productDatabase);
    report.productDatabaseFound = product != nullptr;
    // The library found the primary database (it exists) but reads an unreadable one as
    // empty, without a word: every link of it would be missing and nothing said.
    if (primary == nullptr)
        report.findings.push_back(UnreadableDatabase(
            "primary", report.database, "none of its links and names can be found"));
    if (!productDatabase.empty() && product == nullptr)
        report.findings.push_back(UnreadableDatabase(
            "product", report.productDatabase, "links and names only it would hold are missing"));

    m_pReport = &report;
    m_places = EntryPlaces{report.database, report.productDatabase, {}, {}};
    m_failedIds.clear();
    m_goodIds.clear();
    std::string bytes;
    if (ReadToolFile(report.database, bytes)) m_places.primaryLines = EntryLines(bytes);
    if (product != nullptr && ReadToolFile(report.productDatabase, bytes))
        m_places.productLines = EntryLines(bytes);

    std::vector<std::string> keys;
    std::vector<std::string> names;
    CollectEntries(primary, product, &keys, &names);
    report.links = static_cast<int>(keys.size());
    report.names = static_cast<int>(names.size());
    m_nTotal = report.links + report.names;
    m_nDone = 0;

    CheckKeys(keys);
    CheckNames(names);
    m_progress.Done();
    m_pReport = nullptr;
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
