// list and search: every link of a device's databases, one a line: ID, names, type code,
// title, target, database. The records are read as the library reads them (the primary
// database first, a key of the product database that the primary holds never read there) and
// their fields expanded by the library's own field reader for the device.
#include <map>
#include <ostream>
#include <set>

#include "caching_platform.h"
#include "commands.h"
#include "output.h"
#include "base/ascii.h"
#include "records/decimal.h"
#include "settings.h"
#include "request/run_request.h"
#include "text.h"

namespace kavro::tool {

using nlohmann::json;
using platform::ascii::Folded;

namespace {

struct ListedLink {
    int32_t linkId = 0;
    std::string key;
    std::vector<std::string> names;
    std::string typeCode, title, target, database;
};

bool Contains(const std::string& haystack, const std::string& needle) {
    return Folded(haystack).find(Folded(needle)) != std::string::npos;
}

// The names of LinkNames by the link ID they map to, primary first, each read as the lookup
// reads it (records/decimal.h).
std::map<int32_t, std::vector<std::string>> NamesById(const CProfileIndex* const (&dbs)[2]) {
    std::map<int32_t, std::vector<std::string>> names;
    std::set<std::string> seenNames;
    for (const CProfileIndex* db : dbs) {
        if (db == nullptr) continue;
        for (const std::string& n : db->Keys("LinkNames")) {
            if (!seenNames.insert(Folded(n)).second) continue;
            int32_t id = kavro::detail::ReadDecimal(db->Find("LinkNames", n).value_or(""));
            if (id != 0) names[id].push_back(n);
        }
    }
    return names;
}

// Every key of Links, primary first, its fields read by the request's own field reader.
std::vector<ListedLink> ListLinks(CLinkRequest& request, CCachingPlatform& cache,
                                  const std::string& database,
                                  const std::string& productDatabase) {
    const CProfileIndex* const dbs[2] = {
        cache.File(database), productDatabase.empty() ? nullptr : cache.File(productDatabase)};
    const std::string paths[] = {LocalPath(database), LocalPath(productDatabase)};
    std::map<int32_t, std::vector<std::string>> names = NamesById(dbs);
    std::vector<ListedLink> links;
    std::set<std::string> seenKeys;
    for (int i = 0; i < 2; ++i) {
        if (dbs[i] == nullptr) continue;
        for (const std::string& key : dbs[i]->Keys("Links")) {
            if (!seenKeys.insert(Folded(key)).second) continue;
            ListedLink l;
            l.key = key;
            l.linkId = LinkIdOfKey(key).value_or(0);
            if (l.linkId != 0 && names.count(l.linkId) != 0) l.names = names[l.linkId];
            std::string record(dbs[i]->Find("Links", key).value_or(""));
            if (record.size() > 259) record.resize(259);
            request.m_strRecord = record;
            request.m_strLinkKey = key;
            l.title = request.GetField(1);
            l.typeCode = request.GetField(2);
            l.target = request.GetField(3);
            if (l.typeCode != "WL") l.target = NativePath(l.target);
            l.database = paths[i];
            links.push_back(std::move(l));
        }
    }
    return links;
}

// The library reads a database it cannot read as an empty one, without a word: its links
// would be missing from the list for no visible reason.
std::vector<std::string> DatabaseProblems(const std::string& database,
                                          const std::string& productDatabase) {
    std::vector<std::string> problems;
    const std::pair<const char*, std::string> files[] = {{"primary", database},
                                                         {"product", productDatabase}};
    for (const auto& [which, path] : files) {
        if (path.empty()) continue;
        const std::string problem = ReadProblem(LocalPath(path));
        if (!problem.empty())
            problems.push_back(std::string("the ") + which + " database " + LocalPath(path) +
                               " cannot be read: " + problem);
    }
    return problems;
}

// The links whose title, target or one of whose names holds `text`, in any case.
std::vector<ListedLink> Matching(std::vector<ListedLink> links, const std::string& text) {
    std::vector<ListedLink> matching;
    for (ListedLink& l : links) {
        bool hit = Contains(l.title, text) || Contains(l.target, text);
        for (const std::string& n : l.names) hit = hit || Contains(n, text);
        if (hit) matching.push_back(std::move(l));
    }
    return matching;
}

void WriteListJson(Context& ctx, const std::string& device, const std::string* text,
                   const std::string& database, const std::string& productDatabase,
                   const std::vector<ListedLink>& links, const std::vector<std::string>& problems) {
    json list = json::array();
    for (const ListedLink& l : links) {
        json names = json::array();
        for (const std::string& n : l.names) names.push_back(ValidUtf8(n));
        list.push_back({{"link_id", l.linkId},
                        {"key", ValidUtf8(l.key)},
                        {"names", std::move(names)},
                        {"type_code", ValidUtf8(l.typeCode)},
                        {"title", ValidUtf8(l.title)},
                        {"target", ValidUtf8(l.target)},
                        {"database", ValidUtf8(l.database)}});
    }
    json doc = {{"command", text != nullptr ? "search" : "list"},
                {"device", ValidUtf8(device)},
                {"databases_found", true},
                {"database", ValidUtf8(LocalPath(database))},
                {"product_database", ValidUtf8(LocalPath(productDatabase))},
                {"links", std::move(list)}};
    if (text != nullptr) doc["text"] = ValidUtf8(*text);
    json unreadable = json::array();
    for (const std::string& p : problems) unreadable.push_back(ValidUtf8(p));
    doc["database_problems"] = std::move(unreadable);
    PrintJson(ctx.out, doc);
}

// Tab-separated, one link a line: easy to read, cut and grep.
void WriteListText(std::ostream& out, const std::vector<ListedLink>& links) {
    for (const ListedLink& l : links) {
        std::string names;
        for (const std::string& n : l.names) names += (names.empty() ? "" : ", ") + n;
        out << l.key << '\t' << (names.empty() ? "-" : names) << '\t' << l.typeCode << '\t'
            << l.title << '\t' << l.target << '\t' << l.database << '\n';
    }
}

}  // namespace

int ListCommand(Context& ctx, const std::string& device, const std::string* text) {
    CCachingPlatform cache(ctx.system);
    CTracingPlatform tracer(cache, true);
    tracer.SetRecording(false);
    CProcessState state(tracer);
    state.m_nDebugFlag = 0;  // listing reports nothing of its own

    std::vector<ListedLink> links;
    bool found = false;
    std::string database, productDatabase;
    RunRequest(tracer, state, DeviceSource::Ansi(device.c_str()), std::nullopt,
               [&](CLinkRequest& request) {
                   found = true;
                   database = request.m_strDatabase;
                   productDatabase = request.m_strProductDatabase;
                   links = ListLinks(request, cache, database, productDatabase);
                   return 1;
               });
    if (!found) {
        ctx.err << "kavro: the link databases of " << Quote(device) << " were not found\n";
        if (ctx.json)
            PrintJson(ctx.out, {{"command", text != nullptr ? "search" : "list"},
                                {"device", ValidUtf8(device)},
                                {"databases_found", false},
                                {"links", json::array()}});
        return kExitFailed;
    }
    const std::vector<std::string> problems = DatabaseProblems(database, productDatabase);
    for (const std::string& p : problems) ctx.err << "kavro: " << p << '\n';
    if (text != nullptr) links = Matching(std::move(links), *text);

    if (ctx.json)
        WriteListJson(ctx, device, text, database, productDatabase, links, problems);
    else
        WriteListText(ctx.out, links);
    if (!problems.empty()) return kExitFailed;
    if (text != nullptr) return links.empty() ? kExitFailed : kExitOk;
    return kExitOk;
}

}  // namespace kavro::tool
