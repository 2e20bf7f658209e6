// Fault injection through the exported functions: for one exported call of each kind and each
// link type, fail the 1st platform call, then the 2nd, the 3rd, ... until the call runs to the
// end without meeting the failure. At every step the call must give the result that the
// failing call leads to by the library's rules, and leave nothing behind: no wide string, no
// COM initialisation, no service reference, no library (the HTML Help binding excepted, which
// keeps its library for the life of the process), no lock, no process handle.
//
// The expected result of a step is found by the failed call's log line: each scenario lists the
// calls whose failure changes the outcome, with the reason; any other failure must leave the
// result the call gives when nothing fails (the library ignores the result of that call or
// has a fallback for it). A call missing from such a list shows up as a failed expectation
// that names the line, so a new platform call cannot slip in without a decision.
//
// KAVRO_FAULTS_TRACE=1 prints every step: the failed line and the result;
// KAVRO_FAULTS_DUMP=<scenario>:<n> the whole call log of one step.
#define KAVRO_DEFINE_HELPINFO  // the Windows layout without the Windows headers
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kavrolink.h"
#include "request/link_request.h"
#include "request/process_state.h"
#include "support/device_object.h"
#include "support/fake_platform.h"

namespace kavro::testing {
namespace {

constexpr const char* kDevice = "#Tarnwick#M100";
constexpr const char* kKavroKey = "Software\\Tarnwick\\Vistane\\Kavro";
constexpr const char* kHhctrlKey =
    "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
// Where the registry says the HTML Help control is, and where the system directory has it.
constexpr const char* kHhctrlPath = "C:\\Program Files\\HTML Help\\hhctrl.ocx";
constexpr const char* kSystemHhctrlPath = "C:\\Windows\\system32\\hhctrl.ocx";
constexpr const char* kDatabase = "C:\\Help\\zvqkav10.kdb";

// One machine with one device and a link of every type. Debug reporting is on, so the
// reporting calls (registry, string table, message box) are failed too.
void ScriptWorld(CFakePlatform& fake) {
    fake.SetRegistryDword(kHKEY_LOCAL_MACHINE, kKavroKey, "Debug", 1);
    fake.SetServiceValue(kDevice, "$HelpDir$", "C:\\Help");
    fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "zvokav08.def");
    fake.SetServiceValue(kDevice, "$DefLangAbbrev$", "en");
    fake.SetServiceValue(kDevice, "$TourDir$", "D:\\Tours\\M100");
    fake.SetServiceValue("#Tarnwick", "$TargetDir$", "C:\\Suite");
    fake.SetCurrentDevice("Tarnwick#M100");
    fake.AddDirectory("C:\\Help");

    fake.SetProfileString(kDatabase, "Products", "1", "M100,m10");
    fake.SetProfileString(kDatabase, "LinkNames", "Scanning", "57");
    fake.SetProfileString(kDatabase, "Links", "57", ",WH,RF,0");
    fake.SetProfileString(kDatabase, "Links", "58", ",HH,RF,0");
    fake.SetProfileString(kDatabase, "Links", "59",
                          ",WE,C:\\\\Tools\\\\app.exe,/a %lang% %date% %time% %username% "
                          "%cpu% %ram% %winsysdir% %windir%");
    fake.SetProfileString(kDatabase, "Links", "60", ",WX,C:\\\\Tools\\\\app.exe,/ignored");
    fake.SetProfileString(kDatabase, "Links", "61", ",SE,C:\\\\Docs\\\\guide.pdf");
    fake.SetProfileString(kDatabase, "Links", "62", ",WL,http://www.tarnwick.example/");
    fake.SetProfileString(kDatabase, "Links", "63", ",TD,C:\\\\Libs\\\\link.dll");
    fake.SetProfileString(kDatabase, "Links", "64", ",TE,start.htm,M100");
    fake.SetProfileString(kDatabase, "Links", "65", ",TA,C:\\\\Docs\\\\guide.pdf");

    fake.AddFile("C:\\Help\\RF.hlp");
    fake.AddFile("C:\\Help\\RF.chm");
    fake.AddFile("C:\\Tools\\app.exe");
    fake.AddFile("C:\\Docs\\guide.pdf");
    fake.AddFile("C:\\Libs\\link.dll");
    fake.AddFile("D:\\Tours\\M100\\start.htm");
    fake.AddFile("C:\\Suite\\M100\\tour\\start.htm");

    fake.AddLibrary("C:\\Libs\\link.dll", {"KAVROEntryPoint"});
    fake.SetEntryPointResult(5);
    fake.SetRegistryString(kHKEY_CLASSES_ROOT, kHhctrlKey, "", kHhctrlPath);
    fake.AddLibrary(kHhctrlPath, {"#14"});
    fake.AddLibrary(kSystemHhctrlPath, {"#14"});

    // A dialog: control 120 (window 0x120) labelled by a static text (window 0x119, ID 65535).
    const HWND label = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x119));
    const HWND edit = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x120));
    fake.SetNextWindow(label, edit);
    fake.SetControlId(label, 65535);
    fake.SetControlId(edit, 120);
}

// The caller's device object: entry 7 hands out a new identifier allocated by the platform.
CDeviceObject<char16_t> g_device(
    u"#Tarnwick#M100",
    [](const std::u16string& id) { return DefaultPlatform().SysAllocString(id.c_str()); },
    [](const char* fault) { ADD_FAILURE() << fault; });

const KAVRO_HELPENTRY kHelpTable[] = {{120, 57}, {0, 0}};

HWND Window(uintptr_t value) { return reinterpret_cast<HWND>(value); }
// The same window as the exports take it (a distinct handle type on Windows).
KAVRO_HWND ExportWindow(uintptr_t value) { return reinterpret_cast<KAVRO_HWND>(value); }

// A failure that changes the outcome: the failed call's log line begins with `line` (and is
// the `occurrence`th line equal to it, 0 for any), and the call then gives `result`.
struct Rule {
    std::string line;
    int occurrence;
    int result;
    const char* why;
};

struct Scenario {
    const char* name;
    std::function<int()> call;
    int success;             // the result when nothing fails
    std::vector<Rule> rules;  // first match wins; no match: `success`
    bool keepsHtmlHelpLibrary = false;
};

std::string FailedLine(const std::vector<std::string>& calls, int* occurrence) {
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& line = calls[i];
        if (line.size() < 2 || line.compare(line.size() - 2, 2, " !") != 0) continue;
        const std::string bare = line.substr(0, line.size() - 2);
        *occurrence = 1;
        for (size_t j = 0; j < i; ++j)
            if (calls[j] == bare) ++*occurrence;
        return bare;
    }
    return std::string();
}

const Rule* FindRule(const Scenario& scenario, const std::string& line, int occurrence) {
    for (const Rule& rule : scenario.rules)
        if (line.compare(0, rule.line.size(), rule.line) == 0 &&
            (rule.occurrence == 0 || rule.occurrence == occurrence))
            return &rule;
    return nullptr;
}

struct StepOutcome {
    int result = 0;
    bool failed = false;
    std::string line;
    int occurrence = 0;
};

// Runs the scenario once on a fresh machine with the nth call (counted from the start of the
// exported call) failing, once or from then on. Checks that nothing was left behind.
StepOutcome RunStep(const Scenario& scenario, int n, bool fromThenOn) {
    StepOutcome outcome;
    CFakePlatform fake;
    fake.IgnoreCalls({"SysStringLen", "EnterCriticalSection", "LeaveCriticalSection"});
    ScriptWorld(fake);
    auto state = std::make_unique<CProcessState>(fake);
    SetDefaultPlatform(&fake);
    SetDefaultProcessState(state.get());
    fake.ClearCalls();
    if (n > 0) fake.FailNthCall(fake.TotalCalls() + n, fromThenOn);

    outcome.result = scenario.call();

    SetDefaultProcessState(nullptr);
    SetDefaultPlatform(nullptr);
    outcome.failed = fake.AnyCallFailed();
    outcome.line = FailedLine(fake.Calls(), &outcome.occurrence);
    // KAVRO_FAULTS_DUMP=<scenario>:<n> prints that step's whole call log.
    if (const char* dump = std::getenv("KAVRO_FAULTS_DUMP");
        dump != nullptr && std::string(dump) == std::string(scenario.name) + ":" +
                                                     std::to_string(n))
        for (const std::string& line : fake.Calls()) std::printf("  %s\n", line.c_str());
    const std::string where =
        std::string(scenario.name) + ", call " + std::to_string(n) + " failing" +
        (fromThenOn ? " from then on" : "") + ": " + outcome.line;
    EXPECT_EQ(fake.LiveStrings(), 0) << where;
    EXPECT_EQ(fake.ComInitBalance(), 0) << where;
    EXPECT_EQ(fake.ServiceReferences(), 0) << where;
    EXPECT_EQ(fake.OpenHandles(), 0) << where;
    // A library whose FreeLibrary was made to fail stays loaded: that is the fault, not a leak.
    bool freeFailed = false;
    for (const std::string& line : fake.Calls())
        if (line.rfind("FreeLibrary(", 0) == 0 && line.size() > 2 &&
            line.compare(line.size() - 2, 2, " !") == 0)
            freeFailed = true;
    EXPECT_LE(fake.LoadedLibraries(), (scenario.keepsHtmlHelpLibrary || freeFailed) ? 1 : 0)
        << where;
    state.reset();
    EXPECT_EQ(fake.LiveLocks(), 0) << where;
    return outcome;
}

void RunFaultLoop(const Scenario& scenario) {
    SCOPED_TRACE(scenario.name);
    const bool trace = std::getenv("KAVRO_FAULTS_TRACE") != nullptr;

    const StepOutcome clean = RunStep(scenario, 0, false);
    ASSERT_EQ(clean.result, scenario.success) << "nothing failing";
    ASSERT_FALSE(clean.failed);

    for (int n = 1;; ++n) {
        ASSERT_LT(n, 20000) << "the call never got past its failures";
        const StepOutcome step = RunStep(scenario, n, false);
        if (trace)
            std::printf("%s #%d: %s [%d] -> %d\n", scenario.name, n, step.line.c_str(),
                        step.occurrence, step.result);
        if (!step.failed) {
            EXPECT_EQ(step.result, scenario.success) << "after " << n - 1 << " failures";
            break;
        }
        const Rule* rule = FindRule(scenario, step.line, step.occurrence);
        const int expected = rule != nullptr ? rule->result : scenario.success;
        EXPECT_EQ(step.result, expected)
            << "call " << n << " failing: " << step.line << " (occurrence " << step.occurrence
            << ")" << (rule != nullptr ? std::string("; ") + rule->why : std::string());
    }
}

// Failing every call from the nth on (memory gone for good, a service that went away): the
// result is the one the first failure leads to or a failure result, never a crash or a leak,
// and never a success the call cannot have had.
void RunPersistentLoop(const Scenario& scenario, int total) {
    SCOPED_TRACE(std::string(scenario.name) + " (persistent)");
    for (int n = 1; n <= total; ++n) {
        const StepOutcome step = RunStep(scenario, n, true);
        if (!step.failed) break;
        if (step.result != scenario.success) {
            EXPECT_EQ(step.result, 0) << "calls from " << n << " on failing: " << step.line;
        }
    }
}

// ---- the rules --------------------------------------------------------------------------

// The device identifier reaches the request through a few allocations: from text, the export's
// conversion (a size query and the conversion), its string and the request's own copy; from a
// device object, the object's string and the request's copy. Any of them failing leaves the
// request with an empty identifier, which the location replaces with the service's current
// device; only the WH and HH preparations, which ask the service again for the help directory
// of the request's own (now empty) identifier, then find none.
std::vector<Rule> EmptyIdentifierRules(int result, bool fromObject) {
    if (fromObject)
        return {
            {"SysAllocString(#Tarnwick#M100)", 1, result, "the device object gave nothing"},
            {"SysAllocStringLen(#Tarnwick#M100, 14)", 1, result, "the request's copy is missing"},
        };
    return {
        {"MultiByteToWideChar(0, 0, #Tarnwick#M100, -1, 0)", 1, result, "no identifier"},
        {"MultiByteToWideChar(0, 0, #Tarnwick#M100, -1, 15)", 1, result, "no identifier"},
        {"SysAllocStringLen(#Tarnwick#M100, 14)", 1, result, "no identifier"},
        {"SysAllocStringLen(#Tarnwick#M100, 14)", 2, result, "the request's copy is missing"},
    };
}

// Database location, by the order of its steps. FetchHelpDir's query (the 1st of each kind)
// only fills the request's copy; the location's own query (the 2nd) decides.
std::vector<Rule> LocationRules(int linkId, bool fromObject) {
    return {
        {"SysAllocStringLen(#Tarnwick#M100, 14)", fromObject ? 4 : 5, 0,
         "the location's client holds no identifier: its query fails"},
        {"MultiByteToWideChar(0, 0, $HelpDir$, 9, 0)", 2, 0, "the location's key is not made"},
        {"MultiByteToWideChar(0, 0, $HelpDir$, 9, 9)", 2, 0, "the location's key is not made"},
        {"SysAllocStringLen($HelpDir$, 9)", 2, 0, "the location's key is not made"},
        {"CoCreateInstance", 2, 0, "the location's client gets no service"},
        {"Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)", 2, 0,
         "the location's help directory query failed"},
        {"WideCharToMultiByte(0, 0, C:\\Help, 7, 0)", 2, 0, "the directory converts to nothing"},
        {"WideCharToMultiByte(0, 0, C:\\Help, 7, 7)", 2, 0, "the directory converts to nothing"},
        {"FindFile(C:\\Help)", 1, 0, "the help directory does not exist"},
        {"FindFile(C:\\Help\\zvqkav10.kdb)", 1, 0, "the primary database does not exist"},
        {"GetPrivateProfileStringA(Links, " + std::to_string(linkId) + ",", 1, 0,
         "the record cannot be read: the link does not exist"},
    };
}

// The help-file preparations (WH, HH) use the request's copy of the help directory (the 3rd
// conversion), test it again and then the help file.
std::vector<Rule> HelpFileRules(const char* file) {
    return {
        {"WideCharToMultiByte(0, 0, C:\\Help, 7, 0)", 3, 0, "the directory converts to nothing"},
        {"WideCharToMultiByte(0, 0, C:\\Help, 7, 7)", 3, 0, "the directory converts to nothing"},
        {"FindFile(C:\\Help)", 3, 0, "the help directory is gone"},
        {std::string("FindFile(") + file + ")", 1, 0, "the help file is missing"},
    };
}

std::vector<Rule> Join(std::vector<Rule> a, const std::vector<Rule>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

HELPINFO HelpOnLabel() {
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = 1;
    info.iCtrlId = 65535;
    info.hItemHandle = Window(0x119);
    return info;
}

struct Named {
    const char* name;
    int linkId;
    int success;
};

const Named kLinkTypes[] = {
    {"WH", 57, 1}, {"HH", 58, 1}, {"WE", 59, 1}, {"WX", 60, 1}, {"SE", 61, 1},
    {"WL", 62, 1}, {"TD", 63, 5}, {"TE", 64, 1}, {"TA", 65, 0},
};

// What changes the result of opening (open = true) or testing each link type. A failed
// preparation or launch gives 0: a link that did not open does not report success.
std::vector<Rule> TypeRules(const std::string& type, int linkId, bool open, int success,
                            bool fromObject = false) {
    const bool helpFile = type == "WH" || type == "HH";
    std::vector<Rule> rules = Join(EmptyIdentifierRules(helpFile ? 0 : success, fromObject),
                                   LocationRules(linkId, fromObject));
    if (type == "WH") {
        rules = Join(rules, HelpFileRules("C:\\Help\\RF.hlp"));
        if (open) rules.push_back({"WinHelpA", 1, 0, "WinHelp failed"});
    } else if (type == "HH") {
        rules = Join(rules, HelpFileRules("C:\\Help\\RF.chm"));
        if (open) {
            rules.push_back({"LoadLibraryA(C:\\Windows\\system32\\hhctrl.ocx)", 1, 0,
                             "neither copy of the control loads"});
            rules.push_back({"GetProcAddress", 1, 0, "the control has no ordinal 14"});
            rules.push_back({"HtmlHelpA", 1, 0, "HtmlHelpA failed"});
        }
    } else if (type == "WE" || type == "WX") {
        rules.push_back({"FindFile(C:\\Tools\\app.exe)", 1, 0, "the program is missing"});
        if (open) rules.push_back({"CreateProcessA", 1, 0, "the process was not created"});
    } else if (type == "SE" || type == "TA") {
        rules.push_back({"FindFile(C:\\Docs\\guide.pdf)", 1, 0, "the document is missing"});
        if (type == "SE" && open) rules.push_back({"ShellExecuteA", 1, 0, "the shell failed"});
        if (type == "SE" && !open)
            rules.push_back({"FindExecutableA", 1, 0, "no program for the document"});
    } else if (type == "WL") {
        if (open) rules.push_back({"ShellExecuteA", 1, 0, "the browser did not start"});
    } else if (type == "TE") {
        // The tour directory from the service; its query failing falls back to the target
        // directory (which exists here), so only what follows the answer counts.
        rules.push_back({"WideCharToMultiByte(0, 0, D:\\Tours\\M100, 13, 0)", 1, 0,
                         "the tour directory converts to nothing"});
        rules.push_back({"WideCharToMultiByte(0, 0, D:\\Tours\\M100, 13, 13)", 1, 0,
                         "the tour directory converts to nothing"});
        rules.push_back({"FindFile(D:\\Tours\\M100)", 1, 0, "the tour directory is missing"});
        rules.push_back({"FindFile(D:\\Tours\\M100\\start.htm)", 1, 0, "the page is missing"});
        if (open) rules.push_back({"ShellExecuteA", 1, 0, "the shell failed"});
    } else if (type == "TD") {
        rules.push_back({"FindFile(C:\\Libs\\link.dll)", 1, 0, "the library is missing"});
        if (open) {
            rules.push_back({"LoadLibraryA(C:\\Libs\\link.dll)", 1, 0, "it does not load"});
            rules.push_back({"GetProcAddress", 1, 0, "no KAVROEntryPoint"});
            rules.push_back({"KAVROEntryPoint", 1, 0, "the entry point failed"});
        }
    }
    return rules;
}

TEST(ExportFaults, OpeningEachLinkType) {
    for (const Named& link : kLinkTypes) {
        const int id = link.linkId;
        Scenario scenario{link.name, [id] { return KAVROLink(id, kDevice, ExportWindow(0x77)); },
                          link.success, TypeRules(link.name, id, true, link.success),
                          std::string(link.name) == "HH"};
        RunFaultLoop(scenario);
    }
}

TEST(ExportFaults, TestingEachLinkType) {
    for (const Named& link : kLinkTypes) {
        const int id = link.linkId;
        Scenario scenario{link.name, [id] { return KAVROPreLinkTestLink(id, kDevice); },
                          std::string(link.name) == "TA" ? 0 : 1, TypeRules(link.name, id, false, std::string(link.name) == "TA" ? 0 : 1)};
        RunFaultLoop(scenario);
    }
}

}  // namespace
}  // namespace kavro::testing

namespace kavro::testing {
namespace {

TEST(ExportFaults, TheOtherExports) {
    // Link 61 is an SE link, 57 a WH link; the device object gives #Tarnwick#M100.
    std::vector<Rule> lookup = Join(EmptyIdentifierRules(57, true), LocationRules(0, true));
    lookup.insert(lookup.begin(), {"GetPrivateProfileStringA(LinkNames, Scanning,", 1, 0,
                                   "the name cannot be read: it maps to nothing"});
    std::vector<Rule> helpType = Join(EmptyIdentifierRules(1, true), LocationRules(57, true));
    std::vector<Rule> contextHelp = {
        {"GetWindow(0x119, 2)", 1, 0, "no sibling: the label's own ID 65535 is not in the table"},
        {"GetDlgCtrlID(0x120)", 1, 0, "the sibling has no ID"},
    };
    contextHelp = Join(contextHelp, TypeRules("WH", 57, true, 1, true));
    const std::vector<Scenario> scenarios = {
        {"KAVROLinkEx", [] { return KAVROLinkEx(61, g_device.Object(), ExportWindow(0x77)); }, 1,
         TypeRules("SE", 61, true, 1, true)},
        {"KAVROGetLinkHelpType", [] { return KAVROGetLinkHelpType(57, g_device.Object()); }, 1,
         helpType},
        {"KAVROLookupLinkIDByName",
         [] { return KAVROLookupLinkIDByName("Scanning", g_device.Object()); },
         57, lookup},
        {"KAVROLookupLinkIDByNameEx",
         [] { return KAVROLookupLinkIDByNameEx("Scanning", g_device.Object()); }, 57, lookup},
        {"KAVROPreLinkTestLinkEx", [] { return KAVROPreLinkTestLinkEx(61, g_device.Object()); }, 1,
         TypeRules("SE", 61, false, 1, true)},
        {"KavroHandleHelpButton",
         [] { return KavroHandleHelpButton(ExportWindow(0x77), g_device.Object(), 61); }, 1,
         TypeRules("SE", 61, true, 1, true)},
        {"KavroValidateLink", [] { return KavroValidateLink(g_device.Object(), 61); }, 1,
         TypeRules("SE", 61, false, 1, true)},
        {"KavroHandleContextSensitiveHelp",
         [] {
             HELPINFO info = HelpOnLabel();
             return KavroHandleContextSensitiveHelp(g_device.Object(), kHelpTable, &info);
         },
         1, contextHelp},
    };
    for (const Scenario& scenario : scenarios) RunFaultLoop(scenario);
}

TEST(ExportFaults, PersistentFailuresLeaveNothingBehind) {
    for (const Named& link : kLinkTypes) {
        const int id = link.linkId;
        Scenario scenario{link.name, [id] { return KAVROLink(id, kDevice, ExportWindow(0x77)); },
                          link.success, {}, std::string(link.name) == "HH"};
        RunPersistentLoop(scenario, 400);
    }
}

}  // namespace
}  // namespace kavro::testing
