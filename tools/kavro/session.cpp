// Runs the core for one tool command.
#include "session.h"

#include "request/link_request.h"
#include "request/process_state.h"
#include "text.h"

namespace kavro::tool {

using namespace kavro::platform;

namespace {

// The device identifier as an exported function hands it on: converted from ANSI into a new
// wide string, which the request copies and the caller frees afterwards.
class CDeviceString {
public:
    CDeviceString(CLinkRequest& request, const std::string& device)
        : m_request(request), m_bstr(request.ToBstr(device)) {}
    ~CDeviceString() { m_request.FreeBstr(m_bstr); }
    BSTR Get() const { return m_bstr; }

private:
    CLinkRequest& m_request;
    BSTR m_bstr;
};

void Phase(TracingPlatform& tracer, const std::string& text) {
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

}  // namespace

LinkArgument ParseLinkArgument(const std::string& text) {
    return LinkArgument{text, ParseInteger(text)};
}

const char* TypeCodeOf(int32_t linkType) {
    static const char* const kCodes[] = {"", "WH", "WE", "WX", "TE", "TD", "SE", "TA", "WL", "HH"};
    return (linkType >= 0 && linkType <= 9) ? kCodes[linkType] : "";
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

void RunLink(IPlatform& system, LinkRun& run, bool explain) {
    TracingPlatform tracer(system, run.dryRun);
    tracer.SetRecording(explain || run.dryRun || run.question == Question::Open);
    CProcessState state(tracer);
    state.m_nDebugFlag = 1;  // report every failure: the tool prints what the library finds

    run.linkId = run.link.id.value_or(0);
    bool go = true;
    if (run.link.IsName()) {
        Phase(tracer, "look up the name " + Quote(run.link.text) + " for " + Quote(run.device));
        CLinkRequest request(tracer, state);
        CDeviceString device(request, run.device);
        run.databasesFound = request.SetDevice(device.Get()) == 1;
        if (run.databasesFound) run.linkId = request.LookupIdByName(run.link.text);
        run.nameMapped = run.linkId != 0;
        if (run.question == Question::Lookup) {
            run.result = run.linkId;
            TakeState(run, request);
            go = false;
        } else {
            go = run.databasesFound && run.nameMapped;
        }
    } else if (run.question == Question::Lookup) {
        // A number asked to be looked up is a name like any other.
        CLinkRequest request(tracer, state);
        CDeviceString device(request, run.device);
        run.databasesFound = request.SetDevice(device.Get()) == 1;
        if (run.databasesFound) run.result = request.LookupIdByName(run.link.text);
        run.linkId = run.result;
        run.nameMapped = run.result != 0;
        TakeState(run, request);
        go = false;
    }

    if (go) {
        Phase(tracer, QuestionText(run.question) + " link " + std::to_string(run.linkId) +
                          " for " + Quote(run.device));
        CLinkRequest request(tracer, state);
        CDeviceString device(request, run.device);
        int located = run.question == Question::Open ? request.SetDevice(device.Get(), nullptr)
                                                     : request.SetDevice(device.Get());
        run.databasesFound = located == 1;
        if (run.databasesFound) {
            switch (run.question) {
                case Question::Open: run.result = request.Link(run.linkId); break;
                case Question::Test: run.result = request.TestLink(run.linkId); break;
                case Question::HelpType: run.result = request.GetHelpType(run.linkId); break;
                case Question::Lookup: break;
            }
        }
        TakeState(run, request);

        if (explain && run.recordFound) {
            // The record's fields and macro values, worked out again after the question; the
            // steps and messages of this second look are not the library's and are dropped.
            size_t steps = tracer.Steps().size();
            size_t messages = tracer.Messages().size();
            bool recording = tracer.Recording();
            tracer.SetRecording(false);
            request.m_strRecord = run.record;
            for (int n = 1; n <= 5; ++n) run.fields.push_back(request.GetField(n));
            run.typeCode = run.fields[1];
            for (const std::string& name : MacroNames(run.record))
                run.macros.emplace_back(name, request.ExpandMacro(name));
            tracer.SetRecording(recording);
            tracer.Truncate(steps, messages);
        }
    }

    run.steps = tracer.Steps();
    run.messages = tracer.Messages();
    run.calls = tracer.Calls();
}

}  // namespace kavro::tool
