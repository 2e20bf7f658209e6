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
#include <map>
#include <ostream>
#include <set>

#include "caching_platform.h"
#include "commands.h"
#include "output.h"
#include "platform/ascii.h"
#include "request/link_request.h"
#include "request/process_state.h"
#include "request/run_request.h"
#include "service/device_file_service.h"
#include "settings.h"
#include "text.h"

namespace kavro::tool {

using nlohmann::json;
using namespace kavro::platform;

namespace {

struct Broken {
    std::string kind;  // device, link, key, name
    std::string what;  // the link ID, key or name as written
    int32_t linkId = 0;
    std::string reason;
    std::vector<Message> messages;
};

struct DeviceReport {
    std::string device;
    bool databasesFound = false;
    std::string database, productDatabase;
    bool productDatabaseFound = false;
    int links = 0, names = 0;
    std::vector<Broken> broken;
};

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

class CProgress {
public:
    CProgress(std::ostream& err, bool on) : m_err(err), m_bOn(on) {}
    ~CProgress() { Done(); }
    void Show(const std::string& device, int done, int total) {
        if (!m_bOn) return;
        auto now = std::chrono::steady_clock::now();
        if (done != total && now - m_last < std::chrono::milliseconds(100)) return;
        m_last = now;
        m_err << "\rchecking " << device << ": " << done << "/" << total << "\x1b[K" << std::flush;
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
             std::string* reason = nullptr) {
        m_tracer.Clear();
        return RunRequest(m_tracer, m_state, CDeviceSource::Ansi(device.c_str()), std::nullopt,
                          ask, [&](CLinkRequest& request, int) {
                              messages = m_tracer.Messages();
                              if (reason != nullptr) *reason = Reason(messages, request);
                          });
    }

    CachingPlatform m_cache;
    TracingPlatform m_tracer;
    CProcessState m_state;
    CProgress& m_progress;
};

DeviceReport CChecker::Check(const std::string& device) {
    DeviceReport report;
    report.device = device;

    // The device's databases, as a request locates them.
    std::vector<Message> messages;
    std::string reason;
    {
        m_tracer.Clear();
        RunRequest(m_tracer, m_state, CDeviceSource::Ansi(device.c_str()), std::nullopt,
                   [](CLinkRequest&) { return 0; },
                   [&](CLinkRequest& request, int located) {
                       report.databasesFound = located == 1;
                       report.database = request.m_strDatabase;
                       report.productDatabase = request.m_strProductDatabase;
                       messages = m_tracer.Messages();
                   });
    }
    if (!report.databasesFound) {
        std::string why;
        for (const Message& m : messages) why += (why.empty() ? "" : "; ") + MessageBody(m.text);
        report.broken.push_back({"device", device, 0,
                                 why.empty() ? "the link databases were not found" : why,
                                 messages});
        return report;
    }

    const CProfileIndex* primary = m_cache.File(report.database);
    const CProfileIndex* product =
        report.productDatabase.empty() ? nullptr : m_cache.File(report.productDatabase);
    report.productDatabaseFound = product != nullptr;

    // Every key of Links, primary first; a key of the product database that the primary also
    // holds is never read there.
    std::vector<std::string> keys;
    std::vector<std::string> names;
    std::set<std::string> seenKeys, seenNames;
    for (const CProfileIndex* db : {primary, product}) {
        if (db == nullptr) continue;
        for (const std::string& k : db->Keys("Links"))
            if (seenKeys.insert(Folded(k)).second) keys.push_back(k);
        for (const std::string& n : db->Keys("LinkNames"))
            if (seenNames.insert(Folded(n)).second) names.push_back(n);
    }
    report.links = static_cast<int>(keys.size());
    report.names = static_cast<int>(names.size());
    const int total = report.links + report.names;
    int done = 0;

    std::map<int32_t, Broken> brokenIds;  // copies: report.broken grows below
    std::set<int32_t> goodIds;
    for (const std::string& key : keys) {
        m_progress.Show(device, ++done, total);
        std::optional<int32_t> linkId = LinkIdOfKey(key);
        if (!linkId) {
            report.broken.push_back(
                {"key", key, 0,
                 "the key is not a link ID as the library writes one, so no link ID reaches it",
                 {}});
            continue;
        }
        int result = Ask1(device, messages, [&](CLinkRequest& r) { return r.TestLink(*linkId); },
                          &reason);
        if (result == 1) {
            goodIds.insert(*linkId);
        } else {
            report.broken.push_back({"link", key, *linkId, reason, messages});
        }
    }
    for (const Broken& b : report.broken)
        if (b.kind == "link") brokenIds.emplace(b.linkId, b);

    for (const std::string& name : names) {
        m_progress.Show(device, ++done, total);
        int32_t linkId = Ask1(device, messages,
                              [&](CLinkRequest& r) { return r.LookupIdByName(name); }, &reason);
        if (linkId == 0) {
            std::string why = "the name maps to no link ID";
            if (!messages.empty()) why += " (" + reason + ")";
            report.broken.push_back({"name", name, 0, why, messages});
            continue;
        }
        if (goodIds.count(linkId) != 0) continue;
        auto known = brokenIds.find(linkId);
        if (known != brokenIds.end()) {
            report.broken.push_back({"name", name, linkId,
                                     "link " + std::to_string(linkId) + " is broken: " +
                                         known->second.reason,
                                     known->second.messages});
            continue;
        }
        // A name whose link is in no Links section, or under a key spelt otherwise.
        int result = Ask1(device, messages, [&](CLinkRequest& r) { return r.TestLink(linkId); },
                          &reason);
        if (result == 1) {
            goodIds.insert(linkId);
        } else {
            report.broken.push_back({"name", name, linkId,
                                     "link " + std::to_string(linkId) + " is broken: " + reason,
                                     messages});
        }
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

int CheckCommand(Context& ctx, const std::string& device, bool allDevices) {
    std::vector<std::string> devices;
    if (allDevices)
        devices = DevicesOfFile(ctx.system);
    else
        devices.push_back(device);

    CProgress progress(ctx.rawErr != nullptr ? *ctx.rawErr : ctx.err, ctx.progress);
    CChecker checker(ctx.system, progress);
    std::vector<DeviceReport> reports;
    int checked = 0, broken = 0;
    for (const std::string& d : devices) {
        reports.push_back(checker.Check(d));
        checked += reports.back().links + reports.back().names;
        broken += static_cast<int>(reports.back().broken.size());
    }
    progress.Done();

    if (ctx.json) {
        json list = json::array();
        for (const DeviceReport& r : reports) {
            json b = json::array();
            for (const Broken& x : r.broken)
                b.push_back({{"kind", x.kind},
                             {"link", ValidUtf8(x.what)},
                             {"link_id", x.linkId},
                             {"reason", ValidUtf8(x.reason)},
                             {"messages", MessagesJson(x.messages)}});
            list.push_back({{"device", ValidUtf8(r.device)},
                            {"databases_found", r.databasesFound},
                            {"database", ValidUtf8(r.database)},
                            {"product_database", ValidUtf8(r.productDatabase)},
                            {"product_database_found", r.productDatabaseFound},
                            {"links", r.links},
                            {"names", r.names},
                            {"broken", std::move(b)}});
        }
        PrintJson(ctx.out, {{"command", "check"},
                            {"all_devices", allDevices},
                            {"devices", std::move(list)},
                            {"checked", checked},
                            {"broken", broken},
                            {"ok", broken == 0}});
        return broken == 0 ? kExitOk : kExitFailed;
    }

    for (const DeviceReport& r : reports) {
        ctx.out << r.device << ": ";
        if (!r.databasesFound) {
            ctx.out << "link databases not found\n";
        } else {
            ctx.out << r.links << " links, " << r.names << " names, " << r.broken.size()
                    << " broken\n";
            ctx.out << "  primary database  " << r.database << '\n';
            if (!r.productDatabase.empty())
                ctx.out << "  product database  " << r.productDatabase
                        << (r.productDatabaseFound ? "" : " (not found)") << '\n';
        }
        for (const Broken& b : r.broken) {
            ctx.out << "  BROKEN " << b.kind;
            if (b.kind != "device") ctx.out << ' ' << Quote(b.what);
            if (b.kind == "name" && b.linkId != 0) ctx.out << " -> " << b.linkId;
            ctx.out << ": " << b.reason << '\n';
        }
    }
    ctx.out << checked << " checked on " << reports.size()
            << (reports.size() == 1 ? " device, " : " devices, ") << broken << " broken\n";
    return broken == 0 ? kExitOk : kExitFailed;
}

}  // namespace kavro::tool
