// open, test, help-type, lookup and explain.
#include <ostream>

#include "commands.h"
#include "launch_view.h"
#include "output.h"
#include "resources/messages.h"
#include "settings.h"
#include "text.h"

namespace kavro::tool {

using nlohmann::json;

namespace {

const char* CommandName(Question q) {
    switch (q) {
        case Question::Open: return "open";
        case Question::Test: return "test";
        case Question::HelpType: return "help-type";
        case Question::Lookup: return "lookup";
    }
    return "";
}

// Did the command succeed, for its exit status?
bool Succeeded(const LinkRun& run) {
    if (!run.databasesFound) return false;
    switch (run.question) {
        case Question::Open: return (!run.link.IsName() || run.nameMapped) && run.result != 0;
        case Question::Test: return run.result == 1;  // callers test for exactly 1
        case Question::HelpType: return run.resolved;
        case Question::Lookup: return run.result != 0;
    }
    return false;
}

// `link 57`, or `link "Scanning" (57)` for a name.
std::string LinkText(const LinkRun& run) {
    if (!run.link.IsName()) return "link " + std::to_string(run.linkId);
    return "link " + Quote(run.link.text) +
           (run.nameMapped ? " (" + std::to_string(run.linkId) + ")" : "");
}

json BaseJson(const char* command, const LinkRun& run) {
    json j = {{"command", command},
              {"link", ValidUtf8(run.link.text)},
              {"name", run.link.IsName() ? json(ValidUtf8(run.link.text)) : json(nullptr)},
              {"link_id", run.linkId},
              {"device", ValidUtf8(run.device)},
              {"databases_found", run.databasesFound},
              {"result", run.result},
              {"ok", Succeeded(run)}};
    if (run.databasesFound) {
        j["database"] = ValidUtf8(NativePath(run.database));
        j["product_database"] = ValidUtf8(NativePath(run.productDatabase));
    }
    return j;
}

// Why nothing could be asked, when that is the case: for the human forms.
std::string Unasked(const LinkRun& run) {
    if (!run.databasesFound) return "the link databases of " + Quote(run.device) + " were not found";
    if (run.link.IsName() && !run.nameMapped)
        return "no link is named " + Quote(run.link.text) + " for " + Quote(run.device);
    return "";
}

// The launches: made, or in a dry run the ones that would have been made.
json CallsJson(const LinkRun& run) {
    json calls = json::array();
    for (const Step& c : run.calls) {
        json call = StepJson(c);
        call["made"] = c.kind == "call";
        calls.push_back(std::move(call));
    }
    return calls;
}

// What each call starts (or would start) on this machine, beside the call itself.
json LaunchesJson(const LinkRun& run) {
    json launches = json::array();
    for (const Step& c : run.calls) {
        LaunchView v = ViewOf(c);
        if (v.call.empty()) continue;
        json args = json::array();
        for (const std::string& a : v.arguments) args.push_back(ValidUtf8(a));
        json j = {{"call", v.call}, {"starts", v.starts}};
        // A call that was made: did it start the program (its result says so)?
        if (c.kind == "call") j["started"] = v.starts && CallSucceeded(c);
        if (v.starts) {
            j["program"] = ValidUtf8(v.program);
            j["found"] = v.found.empty() ? json(nullptr) : json(ValidUtf8(v.found));
            j["arguments"] = std::move(args);
            j["folder"] = ValidUtf8(v.folder);
        }
        if (!v.library.empty()) j["library"] = ValidUtf8(v.library);
        j["problem"] = v.problem.empty() ? json(nullptr) : json(ValidUtf8(v.problem));
        launches.push_back(std::move(j));
    }
    return launches;
}

void PrintLaunch(std::ostream& out, const Step& c, const char* startLabel, const char* problemLabel) {
    LaunchView v = ViewOf(c);
    if (v.call.empty()) return;
    if (c.kind == "call" && !CallSucceeded(c)) {
        // The call failed: whatever it may have tried, the tool cannot say it started.
        out << "    nothing started" << (v.problem.empty() ? "" : ": " + v.problem) << '\n';
        return;
    }
    if (v.starts || !v.library.empty()) out << startLabel << LaunchLine(v) << '\n';
    if (!v.problem.empty()) out << problemLabel << v.problem << '\n';
}

// A field of the record as the file system sees it, where that differs from the field as the
// library holds it: fields 3 to 5 (target, arguments, folder or window) that hold a
// backslash, which the library's paths use and Linux reads as "/". Empty otherwise.
//   field 3 "/opt/help\\docs\\readme.txt" -> "/opt/help/docs/readme.txt"
std::string FieldPath(size_t number, const std::string& field) {
    if (number < 3 || field.find('\\') == std::string::npos) return "";
    const std::string native = NativePath(field);
    return native == field ? "" : native;
}

void PrintCalls(std::ostream& out, const LinkRun& run) {
    for (const Step& c : run.calls) {
        out << "  " << (c.kind == "would-call" ? "would call " : "called ") << c.text << '\n';
        PrintLaunch(out, c, c.kind == "would-call" ? "    would start " : "    started ",
                    "    cannot here: ");
    }
}

// The located databases that cannot be read, each as one line: the library reads such a file
// as an empty one and says nothing, so a link or name of it is "missing" for no visible reason.
std::vector<std::string> UnreadableDatabases(const LinkRun& run) {
    std::vector<std::string> lines;
    if (!run.databasesFound) return lines;
    const std::pair<const char*, std::string> files[] = {{"primary", run.database},
                                                         {"product", run.productDatabase}};
    for (const auto& [which, path] : files) {
        if (path.empty()) continue;
        const std::string local = NativePath(path);
        const std::string problem = ReadProblem(local);
        if (!problem.empty())
            lines.push_back(std::string("the ") + which + " database " + local +
                            " cannot be read: " + problem);
    }
    return lines;
}

// What the two messages that a device without $Kavro_Product_DB$ gets on every call mean, and
// how to be rid of them; empty when they are not among `messages`.
std::string ProductDbHint(const std::vector<Message>& messages, const std::string& device) {
    for (const Message& m : messages)
        if (MessageBody(m.text) == FindMessageText(IDS_NO_PRODUCT_DB))
            return "(the device file gives " + Quote(device) +
                   " no $Kavro_Product_DB$, so every call reports the two messages above: add "
                   "one, e.g. $Kavro_Product_DB$=zvokav08.std, and put that database in the "
                   "help directory; see kavro doctor)";
    return "";
}

// For a link whose test passes: why opening it fails on every machine all the same, or empty.
// The library's test does not read compiled help files, so a map number or topic that the
// file lacks is found by deciding the call that opening would make, as check does.
std::string BrokenEverywhere(Context& ctx, const LinkRun& tested) {
    if (tested.question != Question::Test || tested.result != 1 || !tested.resolved) return "";
    LinkRun run;
    run.link = tested.link;
    run.device = tested.device;
    run.question = Question::Open;
    run.dryRun = true;
    RunLink(ctx.system, run, false);
    for (const Step& c : run.calls) {
        LaunchView v = ViewOf(c);
        if (v.brokenEverywhere) return v.problem;
    }
    return "";
}

// What stands below a link's answer, each line after `prefix`: the databases that could not
// be read, the calls (when asked), the library's messages and the product-database hint.
void PrintNotes(std::ostream& out, const char* prefix, const std::vector<std::string>& unreadable,
                const LinkRun& run, const std::string& device, bool calls) {
    for (const std::string& u : unreadable) out << prefix << u << '\n';
    if (calls) PrintCalls(out, run);
    PrintMessages(out, run.messages, prefix);
    if (const std::string hint = ProductDbHint(run.messages, device); !hint.empty())
        out << prefix << hint << '\n';
}

// The explanation as a JSON document.
json ExplainJson(const LinkRun& run) {
    json j = BaseJson("explain", run);
    j["dry_run"] = true;
    j["steps"] = StepsJson(run.steps);
    if (run.recordFound) {
        j["record"] = ValidUtf8(run.record);
        json fields = json::array();
        json paths = json::array();
        for (size_t i = 0; i < run.fields.size(); ++i) {
            fields.push_back(ValidUtf8(run.fields[i]));
            const std::string path = FieldPath(i + 1, run.fields[i]);
            paths.push_back(path.empty() ? json(nullptr) : json(ValidUtf8(path)));
        }
        j["fields"] = std::move(fields);
        j["field_paths"] = std::move(paths);
        json macros = json::array();
        for (const auto& [name, value] : run.macros)
            macros.push_back({{"name", ValidUtf8(name)}, {"value", ValidUtf8(value)}});
        j["macros"] = std::move(macros);
    } else {
        j["record"] = nullptr;
    }
    j["link_type"] = run.linkType;
    j["type_code"] = TypeCodeOf(run.linkType);
    j["help_type"] = run.helpType;
    j["resolved"] = run.resolved;
    j["target"] = ValidUtf8(NativePath(run.target));
    j["help_path"] = ValidUtf8(NativePath(run.helpPath));
    j["help_command"] = run.helpCommand;
    j["arguments"] = ValidUtf8(run.args);
    j["work_dir"] = ValidUtf8(NativePath(run.workDir));
    j["calls"] = CallsJson(run);
    j["launches"] = LaunchesJson(run);
    j["messages"] = MessagesJson(run.messages);
    return j;
}

// The steps of the run, numbered, each phase a heading of its own.
void PrintSteps(std::ostream& out, const std::vector<Step>& steps) {
    int n = 0;
    for (const Step& s : steps) {
        if (s.kind == "phase") {
            out << "\n" << s.text << ":\n";
            continue;
        }
        std::string number = std::to_string(++n) + ".";
        std::string kind = s.kind == "would-call" ? "WOULD CALL" : s.kind;
        out << std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') << number << ' '
            << kind << std::string(kind.size() < 10 ? 11 - kind.size() : 1, ' ') << s.text
            << '\n';
    }
}

// The link's record, its fields and macros, and what they resolved to.
void PrintRecord(std::ostream& out, const LinkRun& run) {
    out << "record:      " << Quote(run.record) << '\n';
    for (size_t i = 0; i < run.fields.size(); ++i) {
        out << "field " << i + 1 << ":     " << Quote(run.fields[i]);
        const std::string path = FieldPath(i + 1, run.fields[i]);
        if (!path.empty()) out << "  (as a path: " << Quote(path) << ")";
        out << '\n';
    }
    if (run.macros.empty()) out << "macros:      none\n";
    for (const auto& [name, value] : run.macros)
        out << "macro " << Quote("%" + name + "%") << " = " << Quote(value)
            << (value.empty() ? " (unknown or empty)" : "") << '\n';
    out << "link type:   " << run.linkType;
    if (run.linkType != 0) out << " (" << TypeCodeOf(run.linkType) << ")";
    out << '\n';
    if (run.resolved) {
        out << "target:      " << Quote(NativePath(run.target)) << '\n';
        out << "help type:   " << run.helpType << '\n';
    }
}

}  // namespace

std::string MessageBody(const std::string& text) {
    std::string rest = text;
    for (const char* prefix : {"(Link ID:", "(Context ID:"}) {
        if (rest.rfind(prefix, 0) != 0) break;
        size_t end = rest.find(")\n\n");
        if (end == std::string::npos) break;
        rest.erase(0, end + 3);
    }
    return rest;
}

int LinkCommand(Context& ctx, Question question, const std::string& link,
                const std::string& device, bool dryRun) {
    LinkRun run;
    run.link = ParseLinkArgument(link);
    run.device = device;
    run.question = question;
    run.dryRun = dryRun;
    RunLink(ctx.system, run, false);
    const std::string broken = BrokenEverywhere(ctx, run);
    const std::vector<std::string> unreadable = UnreadableDatabases(run);
    bool ok = Succeeded(run) && broken.empty();

    if (ctx.json) {
        json j = BaseJson(CommandName(question), run);
        j["ok"] = ok;
        if (!broken.empty()) j["reason"] = ValidUtf8(broken);
        json problems = json::array();
        for (const std::string& u : unreadable) problems.push_back(ValidUtf8(u));
        j["database_problems"] = std::move(problems);
        if (question == Question::Open) {
            j["dry_run"] = dryRun;
            j["calls"] = CallsJson(run);
            j["launches"] = LaunchesJson(run);
        }
        if (question == Question::HelpType) j["help_type"] = run.result;
        if (question == Question::Lookup) j["link_id"] = run.result;
        if (question != Question::Lookup && run.resolved) {
            j["link_type"] = run.linkType;
            j["type_code"] = TypeCodeOf(run.linkType);
            j["target"] = ValidUtf8(NativePath(run.target));
        }
        j["messages"] = MessagesJson(run.messages);
        PrintJson(ctx.out, j);
        return ok ? kExitOk : kExitFailed;
    }

    std::string why = Unasked(run);
    switch (question) {
        case Question::HelpType:
        case Question::Lookup:
            // The number alone on standard output, for scripts; the reasons on standard error.
            ctx.out << run.result << '\n';
            if (!why.empty()) ctx.err << "kavro: " << why << '\n';
            PrintNotes(ctx.err, "kavro: ", unreadable, run, device, false);
            break;
        case Question::Test:
            ctx.out << LinkText(run) << " for " << Quote(device) << ": "
                    << (!why.empty()       ? why
                        : ok               ? "can be opened"
                        : !broken.empty()  ? "cannot be opened: " + broken +
                                                " (the library's own test passes: it does not "
                                                "read inside compiled help files)"
                                           : "cannot be opened")
                    << '\n';
            PrintNotes(ctx.out, "  ", unreadable, run, device, false);
            break;
        case Question::Open:
            ctx.out << LinkText(run) << " for " << Quote(device) << ": ";
            if (!why.empty())
                ctx.out << why;
            else if (dryRun)
                ctx.out << (ok ? "would open" : "would fail") << " (result " << run.result << ")";
            else
                ctx.out << (ok ? "opened" : "failed") << " (result " << run.result << ")";
            ctx.out << '\n';
            PrintNotes(ctx.out, "  ", unreadable, run, device, true);
            break;
    }
    return ok ? kExitOk : kExitFailed;
}

int ExplainCommand(Context& ctx, const std::string& link, const std::string& device) {
    LinkRun run;
    run.link = ParseLinkArgument(link);
    run.device = device;
    run.question = Question::Open;
    run.dryRun = true;
    RunLink(ctx.system, run, true);
    bool ok = Succeeded(run);

    if (ctx.json) {
        PrintJson(ctx.out, ExplainJson(run));
        return ok ? kExitOk : kExitFailed;
    }

    std::ostream& out = ctx.out;
    out << "explain " << LinkText(run) << " for " << Quote(device)
        << " (a dry run: nothing is started)\n";
    PrintSteps(out, run.steps);
    out << '\n';
    if (run.recordFound) PrintRecord(out, run);
    std::string why = Unasked(run);
    out << "result:      ";
    if (!why.empty())
        out << why << '\n';
    else
        out << run.result << (ok ? " (the link would open)" : " (the link would fail)") << '\n';
    if (run.calls.empty()) {
        out << "calls:       none\n";
    } else {
        for (const Step& c : run.calls) {
            out << "would call:  " << c.text << '\n';
            PrintLaunch(out, c, "would start: ", "cannot here: ");
        }
    }
    if (run.messages.empty()) out << "messages:    none\n";
    for (const Message& m : run.messages) out << "message:     " << OneLine(m.text) << '\n';
    return ok ? kExitOk : kExitFailed;
}

}  // namespace kavro::tool
