// Runs the core for one tool command.
#include "session.h"

#include "records/link_codes.h"
#include "request/link_request.h"
#include "request/process_state.h"
#include "request/run_request.h"
#include "text.h"

namespace kavro::tool {

using namespace kavro::platform;

namespace {

void Phase(CTracingPlatform& tracer, const std::string& text) {
    tracer.Record("phase", text, {{"phase", text}});
}

std::string QuestionText(Question q) {
    switch (q) {
        case Question::Open: return "open";
        case Question::Test: return "test";
        case Question::HelpType: return "help type of";
        case Question::Lookup: return "look up";
    }
    return "";
}

void TakeState(LinkRun& run, CLinkRequest& r) {
    run.resolved = r.m_bResolved == 1;
    run.database = r.m_strDatabase;
    run.productDatabase = r.m_strProductDatabase;
    run.record = r.m_strRecord;
    // The link's record was read when the databases were found and the ID was valid: only then
    // does m_strRecord hold the lookup's result rather than a product record or nothing.
    run.recordFound = run.question != Question::Lookup && run.databasesFound &&
                      run.linkId != 0 && r.m_bResolveTried == 1 && r.m_strRecord != kKeyNotFound;
    run.target = r.m_strTarget;
    run.args = r.m_strArgs;
    run.helpPath = r.m_strHelpPath;
    run.workDir = r.m_strWorkDir;
    run.tourTarget = r.m_strTourTarget;
    run.linkType = r.m_nLinkType;
    run.helpType = r.m_nHelpType;
    run.helpCommand = r.m_nHelpCommand;
}

// The record's fields and macro values, worked out again after the question; the steps and
// messages of this second look are not the library's and are dropped.
void Explain(CTracingPlatform& tracer, LinkRun& run, CLinkRequest& request) {
    const size_t steps = tracer.Steps().size();
    const size_t messages = tracer.Messages().size();
    const bool recording = tracer.Recording();
    tracer.SetRecording(false);
    request.m_strRecord = run.record;
    for (int n = 1; n <= 5; ++n) run.fields.push_back(request.GetField(n));
    run.typeCode = run.fields[1];
    for (const std::string& name : MacroNames(run.record))
        run.macros.emplace_back(name, request.ExpandMacro(name));
    tracer.SetRecording(recording);
    tracer.Truncate(steps, messages);
}

}  // namespace

LinkArgument ParseLinkArgument(const std::string& text) {
    return LinkArgument{text, ParseInteger(text)};
}

const char* TypeCodeOf(int32_t linkType) {
    // The table's codes are string literals, so each view ends at a NUL.
    const std::string_view code = LinkTypeCodeOf(linkType);
    return code.empty() ? "" : code.data();
}

std::vector<std::string> MacroNames(const std::string& record) {
    std::vector<std::string> names;
    for (size_t i = 0; i < record.size(); ++i) {
        char c = record[i];
        if (c == '\0') break;
        if (c == '\\') {
            ++i;  // the next character is literal
            continue;
        }
        if (c != '%') continue;
        size_t close = i + 1;
        while (close < record.size() && record[close] != '%' && record[close] != '\0') ++close;
        if (close >= record.size()) break;  // never closed: the rest names nothing
        std::string name = record.substr(i + 1, close - i - 1);
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == name;
        if (!seen) names.push_back(name);
        i = close;
    }
    return names;
}

// LookupIdByName for the link's text: the link ID it maps to (run.linkId, 0 for none), and
// for the lookup question also the answer and the request's state.
void LookUpName(CTracingPlatform& tracer, CProcessState& state, DeviceSource device,
                LinkRun& run) {
    run.linkId = 0;
    RunRequest(
        tracer, state, device, std::nullopt,
        [&](CLinkRequest& request) {
            run.linkId = request.LookupIdByName(run.link.text);
            return run.linkId;
        },
        [&](CLinkRequest& request, int located) {
            run.databasesFound = located == 1;
            run.nameMapped = run.linkId != 0;
            // Kept also when the name maps to nothing: the tool says which database could
            // not be read.
            run.database = request.m_strDatabase;
            run.productDatabase = request.m_strProductDatabase;
            if (run.question == Question::Lookup) {
                run.result = run.linkId;
                TakeState(run, request);
            }
        });
}

void RunLink(IPlatform& system, LinkRun& run, bool explain) {
    CTracingPlatform tracer(system, run.dryRun);
    tracer.SetRecording(explain || run.dryRun || run.question == Question::Open);
    CProcessState state(tracer);
    state.m_nDebugFlag = 1;  // report every failure: the tool prints what the library finds

    run.linkId = run.link.id.value_or(0);
    // Each request takes the course of an exported call that is given the device as text.
    const DeviceSource device = DeviceSource::Ansi(run.device.c_str());
    bool go = true;
    if (run.link.IsName()) {
        Phase(tracer, "look up the name " + Quote(run.link.text) + " for " + Quote(run.device));
        LookUpName(tracer, state, device, run);
        go = run.question != Question::Lookup && run.databasesFound && run.nameMapped;
    } else if (run.question == Question::Lookup) {
        // A number asked to be looked up is a name like any other.
        LookUpName(tracer, state, device, run);
        go = false;
    }

    if (go) {
        Phase(tracer, QuestionText(run.question) + " link " + std::to_string(run.linkId) +
                          " for " + Quote(run.device));
        // Only opening hands a window (none) to SetDevice, as KAVROLink does.
        const std::optional<HWND> window =
            run.question == Question::Open ? std::optional<HWND>(nullptr) : std::nullopt;
        RunRequest(
            tracer, state, device, window,
            [&](CLinkRequest& request) {
                switch (run.question) {
                    case Question::Open: run.result = request.Link(run.linkId); break;
                    case Question::Test: run.result = request.TestLink(run.linkId); break;
                    case Question::HelpType: run.result = request.GetHelpType(run.linkId); break;
                    case Question::Lookup: break;
                }
                return run.result;
            },
            [&](CLinkRequest& request, int located) {
                run.databasesFound = located == 1;
                TakeState(run, request);
                if (explain && run.recordFound) Explain(tracer, run, request);
            });
    }

    if (go && explain) {
        // The help type as the library answers it (KAVROGetLinkHelpType: a request of its
        // own that resolves the link and prepares no call), not the link's own request after
        // it prepared its help call. This look is not the link's and leaves no trace.
        const size_t steps = tracer.Steps().size();
        const size_t messages = tracer.Messages().size();
        const bool recording = tracer.Recording();
        tracer.SetRecording(false);
        RunRequest(
            tracer, state, device, std::nullopt,
            [&](CLinkRequest& request) {
                run.helpType = request.GetHelpType(run.linkId);
                return run.helpType;
            },
            [](CLinkRequest&, int) {});
        tracer.SetRecording(recording);
        tracer.Truncate(steps, messages);
    }

    run.steps = tracer.Steps();
    run.messages = tracer.Messages();
    run.calls = tracer.Calls();
}

}  // namespace kavro::tool
