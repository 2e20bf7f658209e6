// lint FILE...: each file's findings as FILE:LINE: text, or one JSON document.
//
// A name of [LinkNames] may name a link that a sibling database holds (the primary database
// and the product databases of one help folder answer together), so the link IDs of the
// files beside each one (zvqkav10.kdb and zvokav08.*) and of the other files given count too.
#include <dirent.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "commands.h"
#include "file_read.h"
#include "lint.h"
#include "output.h"
#include "platform/posix/settings.h"
#include "records/link_codes.h"
#include "service/device_file_service.h"
#include "service/profile_reader.h"
#include "settings.h"
#include "text.h"

namespace kavro::tool {

using nlohmann::json;

namespace {

// The cut works on the text alone: "a.kdb" gives ".", "/a.kdb" gives "/" and "/h/a.kdb" gives
// "/h". LintCommand compares the results as strings, so two spellings of one folder count as two
// folders.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The link databases of a help folder: the primary and every product database.
std::vector<std::string> SiblingDatabases(const std::string& directory) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(directory.c_str());
    // A folder that cannot be opened yields an empty list, not an error, so lint goes on without
    // its link IDs.
    if (dir == nullptr) return out;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // rfind at position 0 can match only at the start, which makes this a prefix test:
        // "zvokav08.x" passes, "old.zvokav08.x" does not.
        if (name == "zvqkav10.kdb" || name.rfind("zvokav08.", 0) == 0)
            out.push_back(directory + "/" + name);
    }
    ::closedir(dir);
    return out;
}

std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result, so it is copied into a string before it is
    // freed. A path that does not resolve gives "".
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string text = resolved;
    ::free(resolved);
    return text;
}

// The devices of the device file in effect whose help directory is `directory`: the devices a
// database there serves. None when there is no readable device file.
std::vector<std::string> DevicesServedFrom(const std::string& directory) {
    std::vector<std::string> served;
    const std::string path = platform::posix::settings::DeviceInfoPath();
    if (path.empty() || !ReadProblem(path).empty()) return served;
    const std::string wanted = RealPath(directory);
    // Without this return, an unresolved folder ("") would equal the "" of each device whose help
    // folder does not resolve, and those devices would count as served.
    if (wanted.empty()) return served;
    service::CDeviceFile deviceFile(path);
    for (const std::string& d : deviceFile.Devices()) {
        auto help = deviceFile.Lookup(d, kHelpDirKey);
        // Both sides are resolved first, so symbolic links, ".." and trailing slashes do not keep
        // one folder from matching itself.
        if (help && !help->empty() && RealPath(NativePath(*help)) == wanted) served.push_back(d);
    }
    return served;
}

struct FileReport {
    std::string file;
    FileKind kind = FileKind::kDatabase;
    bool readable = false;
    std::string reason;
    std::vector<LintFinding> findings;
};

}  // namespace

// Collects the reports of all files before printing, because the JSON form is one document with
// totals.
int LintCommand(Context& ctx, const std::vector<std::string>& files) {
    std::vector<FileReport> reports;
    int problems = 0;
    bool unreadable = false;
    for (const std::string& file : files) {
        FileReport report;
        report.file = file;
        std::string bytes;
        report.readable = ReadToolFile(file, bytes, &report.reason);
        if (!report.readable) {
            unreadable = true;
            reports.push_back(std::move(report));
            continue;
        }
        report.kind = DetectFileKind(bytes, file);
        if (report.kind != FileKind::kDatabase) {
            report.findings = report.kind == FileKind::kDeviceFile ? LintDeviceFile(bytes)
                                                                    : LintRegistryFile(bytes);
            problems += static_cast<int>(report.findings.size());
            reports.push_back(std::move(report));
            continue;
        }
        std::set<int32_t> others;
        std::vector<std::string> siblings = SiblingDatabases(DirectoryOf(file));
        // Other files given count only when they lie in the same folder by DirectoryOf; this
        // brings in databases whose names SiblingDatabases does not look for.
        for (const std::string& f : files)
            if (DirectoryOf(f) == DirectoryOf(file)) siblings.push_back(f);
        for (const std::string& s : siblings) {
            // Base names are enough here, since each entry of siblings is in the folder of the
            // file. Comparing whole paths would miss the file itself when it was given as "a.kdb"
            // and listed as "./a.kdb", and its own IDs would then count as another's.
            if (BaseName(s) == BaseName(file)) continue;
            std::string other;
            // A sibling that cannot be read is skipped without a message. One that is both found
            // and given is read twice, but the set keeps each ID once.
            if (ReadToolFile(s, other)) others.merge(LinkIdsOf(other));
        }
        report.findings = LintDatabase(bytes, others, DevicesServedFrom(DirectoryOf(file)));
        problems += static_cast<int>(report.findings.size());
        reports.push_back(std::move(report));
    }

    if (ctx.json) {
        json list = json::array();
        for (const FileReport& r : reports) {
            json findings = json::array();
            for (const LintFinding& f : r.findings)
                findings.push_back(
                    {{"line", f.line}, {"kind", f.kind}, {"text", ValidUtf8(f.text)}});
            json j = {{"file", ValidUtf8(r.file)},
                      {"kind", FileKindName(r.kind)},
                      {"readable", r.readable},
                      {"findings", std::move(findings)}};
            if (!r.readable) j["reason"] = r.reason;
            list.push_back(std::move(j));
        }
        PrintJson(ctx.out, {{"command", "lint"},
                            {"files", std::move(list)},
                            {"problems", problems},
                            {"ok", problems == 0 && !unreadable}});
    } else {
        for (const FileReport& r : reports) {
            if (!r.readable) {
                ctx.err << "kavro: cannot read " << r.file << ": " << r.reason << '\n';
                continue;
            }
            for (const LintFinding& f : r.findings)
                ctx.out << r.file << ':' << f.line << ": " << f.text
                        << '\n';
        }
    }
    // An unreadable file outranks findings: one such file and three findings elsewhere still give
    // kExitUsage.
    if (unreadable) return kExitUsage;
    return problems == 0 ? kExitOk : kExitFailed;
}

}  // namespace kavro::tool
