// The tracing platform.
#include "tracing_platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/posix/library.h"
#include "text.h"
#include "tracing_service.h"

namespace kavro::tool {

using namespace kavro::platform;
using nlohmann::json;

namespace {

thread_local CTracingPlatform* t_pActive = nullptr;

// Stand-ins handed out in a dry run: a started process, an HTML Help window.
char g_pseudoProcess;
char g_pseudoThread;
// Its address is what DryHtmlHelpA returns, because a null window would tell the caller that the
// help call failed.
char g_pseudoHelpWindow;

// Null stays apart from the empty text in the record. The text is cleaned first because
// nlohmann::json throws when it has to write out a string that is not valid UTF-8.
json Str(const char* text) { return text != nullptr ? json(ValidUtf8(text)) : json(nullptr); }
// A path argument as the file system will see it.
json PathStr(const char* text) {
    return text != nullptr ? json(ValidUtf8(NativePath(text))) : json(nullptr);
}

std::string Handle(const void* h) {
    if (h == nullptr) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", h);
    return buf;
}

// A call's record is built once; its line for people is rendered from it. Text members are
// shown quoted (null when absent), handles (recorded as the text of their address) bare,
// numbers as they are.
std::string ShownMember(const json& record, const char* member) {
    // at() throws when the member is missing, so a record and the function that renders its line
    // must agree on the member names.
    const json& v = record.at(member);
    if (v.is_null()) return "null";
    if (!v.is_string()) return v.dump();
    const std::string& text = v.get_ref<const std::string&>();
    // Handles are told from text by member name alone, so a text stored as "window" or "result"
    // would be shown without quotes. A numeric "result" has already returned above.
    const bool handle = std::strcmp(member, "window") == 0 || std::strcmp(member, "result") == 0;
    return handle ? text : Quote(text);
}

// The arguments named, as a call shows them: "a, b, c".
std::string ShownArguments(const json& record, std::initializer_list<const char*> members) {
    std::string out;
    for (const char* m : members) {
        if (!out.empty()) out += ", ";
        out += ShownMember(record, m);
    }
    return out;
}

// " -> result" of a call made.
std::string ShownResult(const json& record) { return " -> " + ShownMember(record, "result"); }

// A text member as it stands, null being the empty text.
std::string TextOf(const json& record, const char* member) {
    // Used where a line adds its own brackets or quotes, or none: a null section is shown as "[]"
    // and not as "[null]".
    const json& v = record.at(member);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// The summary steps: each record is built once where the call is traced, and its line is
// rendered from it here.
std::string ReadLine(const json& r) {
    // A read of key "57" from section Links that gives a.txt is shown as [Links] "57" in
    // "/opt/x.ini" -> "a.txt", with " (no entry)" added when found is false.
    return "[" + TextOf(r, "section") + "] " + ShownMember(r, "key") + " in " +
           ShownMember(r, "file") + " -> " + Quote(TextOf(r, "value")) +
           (r.at("found").get<bool>() ? "" : " (no entry)");
}

std::string FileLine(const json& r) {
    return ShownMember(r, "path") + (r.at("found").get<bool>() ? " found" : " not found");
}

std::string OpenKeyLine(const json& r) {
    // Success is left unsaid and a failure carries its code, as in "open
    // HKEY_LOCAL_MACHINE\Software -> error 2".
    const LONG rc = r.at("result").get<LONG>();
    return "open " + TextOf(r, "key") +
           (rc == kERROR_SUCCESS ? "" : " -> error " + std::to_string(rc));
}

std::string QueryValueLine(const json& r) {
    const LONG rc = r.at("result").get<LONG>();
    std::string shown;
    // The JSON type of the value picks the form: number for a dword, string for text. Any other
    // type has a null value and a "size" member, which is present only when data was really read,
    // so it has to be tested with contains().
    const json& value = r.at("value");
    if (rc != kERROR_SUCCESS)
        shown = "error " + std::to_string(rc);
    else if (value.is_number())
        shown = "dword " + value.dump();
    else if (value.is_string())
        shown = Quote(value.get<std::string>());
    else if (r.contains("size"))
        shown = r.at("size").dump() + " bytes of type " + r.at("type").dump();
    return TextOf(r, "key") + " value " + Quote(TextOf(r, "value_name")) + " -> " + shown;
}

std::string DirectoryLine(const json& r) {
    // SetCurrentDirectoryA answers TRUE on success, _chdir 0.
    const int result = r.at("result").get<int>();
    // The two calls report success in opposite ways, so the same result 0 means done for _chdir
    // and failed for SetCurrentDirectoryA. The call name in the record decides which reading
    // applies.
    const bool ok = r.at("call") == "_chdir" ? result == 0 : result != 0;
    return "current directory " + ShownMember(r, "path") + (ok ? "" : " -> failed");
}

// A system value's line: what it is, then the value quoted (or the record's own form).
std::string SystemLine(const json& r) {
    const std::string call = r.at("call").get<std::string>();
    if (call == "GetDesktopWindow") return "desktop window -> " + ShownMember(r, "window");
    if (call == "FindExecutableA") {
        // Results above 32 mean success in this family of calls. A result of 31 gives "none (31)",
        // and the program member, null in that case, is not consulted.
        const auto result = r.at("result").get<HINSTANCE_RESULT>();
        return "program for " + ShownMember(r, "file") + " -> " +
               (result > 32 ? Quote(TextOf(r, "program"))
                            : "none (" + std::to_string(result) + ")");
    }
    if (call == "GetUserNameA")
        return "user name -> " +
               (r.at("result").get<BOOL>() ? Quote(TextOf(r, "value")) : "failed");
    if (call == "GetSystemInfo") return "processor type -> " + r.at("processor_type").dump();
    if (call == "GlobalMemoryStatusEx")
        return "physical memory -> " +
               (r.at("result").get<BOOL>() ? r.at("total").dump() + " bytes" : "failed");
    // The last case takes every call not named above, so a new system call that is traced through
    // SystemLine needs its own branch or it will be labelled "time".
    const char* what = call == "GetSystemDirectoryA"    ? "system directory"
                       : call == "GetWindowsDirectoryA" ? "Windows directory"
                       : call == "GetDateFormatA"       ? "date"
                                                        : "time";
    return std::string(what) + " -> " + Quote(TextOf(r, "value"));
}

// Serves both library calls, whose records differ: LoadLibraryA has "file" and "loaded",
// GetProcAddress has "name" and "found". Only the failure is spelled out in the line.
std::string LibraryLine(const json& r) {
    if (r.at("call") == "LoadLibraryA")
        return "load " + ShownMember(r, "file") + (r.at("loaded").get<bool>() ? "" : " failed");
    return "look up " + TextOf(r, "name") + (r.at("found").get<bool>() ? "" : " -> not found");
}

// A traced summary step: its line comes from its record.
void RecordSummary(CTracingPlatform& t, const char* kind, std::string (*line)(const json&),
                   json record) {
    // Rendered in a statement of its own, because the next one moves the record away. Inside a
    // single call the order of the arguments is not fixed, and the line could be rendered from an
    // emptied record.
    std::string text = line(record);
    t.Record(kind, std::move(text), std::move(record));
}

json HtmlHelpRecord(HWND caller, const char* file, UINT command, DWORD_PTR data) {
    return {{"call", "HtmlHelpA"},
            {"window", Handle(caller)},
            {"file", PathStr(file)},
            {"command", command},
            {"data", data}};
}

std::string HtmlHelpLine(const json& r) {
    return "HtmlHelpA(" + ShownArguments(r, {"window", "file", "command", "data"}) + ")";
}

json EntryPointRecord(CTracingPlatform& t, int linkId, BSTR deviceId) {
    // The function called does not know which library it came from, so the name is taken from the
    // pending library that GetProcAddress noted when the entry point was looked up.
    return {{"call", "KAVROEntryPoint"},
            {"library", PathStr(t.PendingLibrary().c_str())},
            {"link_id", linkId},
            {"device", t.BstrText(deviceId)}};
}

std::string EntryPointLine(const json& r) {
    return "KAVROEntryPoint(" + ShownArguments(r, {"link_id", "device"}) + ") of " +
           ShownMember(r, "library");
}

// HtmlHelpA and KAVROEntryPoint as a dry run hands them out.
HWND KAVRO_STDCALL DryHtmlHelpA(HWND caller, const char* file, UINT command, DWORD_PTR data) {
    // The tracer is looked up at the time of the call and not when the pointer was handed out.
    // Without one the call is not recorded, but the caller still gets the success answer.
    CTracingPlatform* t = ActiveTracer();
    if (t != nullptr) {
        json r = HtmlHelpRecord(caller, file, command, data);
        std::string line = HtmlHelpLine(r);
        t->RecordWouldCall(line, std::move(r));
    }
    return &g_pseudoHelpWindow;
}

int KAVRO_STDCALL DryEntryPoint(int linkId, const OLECHAR* constDeviceId) {
    // BstrText needs the BSTR type because it asks the platform for the string's length, so the
    // argument must be a real BSTR or null and not just any wide string.
    const BSTR deviceId = const_cast<BSTR>(constDeviceId);  // only read
    CTracingPlatform* t = ActiveTracer();
    if (t != nullptr) {
        json r = EntryPointRecord(*t, linkId, deviceId);
        std::string line = EntryPointLine(r);
        t->RecordWouldCall(line, std::move(r));
    }
    // Answers success, so that the caller carries on as it would after a link that worked.
    return 1;
}

// The same two functions in a run that makes its calls: the real one is called and the call
// recorded with its result.
HWND KAVRO_STDCALL TracedHtmlHelpA(HWND caller, const char* file, UINT command, DWORD_PTR data) {
    CTracingPlatform* t = ActiveTracer();
    // The real address was stored in the tracer by GetProcAddress, which must therefore have run
    // on the tracer that is active now. Without a tracer or an address nothing is called, and null
    // is returned as a failure.
    PFN_HtmlHelpA real = t != nullptr ? t->RealHtmlHelpA() : nullptr;
    if (real == nullptr) return nullptr;
    HWND result = real(caller, file, command, data);
    // Recorded after the real call has returned, so steps traced while it ran come before it in
    // the list.
    json r = HtmlHelpRecord(caller, file, command, data);
    r["result"] = Handle(result);
    std::string line = HtmlHelpLine(r) + ShownResult(r);
    t->RecordCall(line, std::move(r));
    return result;
}

int KAVRO_STDCALL TracedEntryPoint(int linkId, const OLECHAR* constDeviceId) {
    const BSTR deviceId = const_cast<BSTR>(constDeviceId);  // only read
    CTracingPlatform* t = ActiveTracer();
    PFN_KAVROEntryPoint real = t != nullptr ? t->RealEntryPoint() : nullptr;
    // Unlike DryEntryPoint this answers 0 when there is no function to call, since here nothing
    // was done.
    if (real == nullptr) return 0;
    int result = real(linkId, deviceId);
    json r = EntryPointRecord(*t, linkId, deviceId);
    r["result"] = result;
    std::string line = EntryPointLine(r) + ShownResult(r);
    t->RecordCall(line, std::move(r));
    return result;
}

}  // namespace

CTracingPlatform* ActiveTracer() { return t_pActive; }

void CTracingPlatform::RecordCall(const std::string& text, json detail) {
    m_steps.push_back(Step{"call", text, std::move(detail)});
}

CTracingPlatform::CTracingPlatform(IPlatform& inner, bool dryRun)
    : CForwardingPlatform(inner), m_bDryRun(dryRun), m_pPrevious(t_pActive) {
    t_pActive = this;
}

// Puts back the tracer that was active before. This holds only when tracers end in the reverse
// order of their creation and on the thread that created them; otherwise t_pActive would point to
// the wrong tracer or to a dead one.
CTracingPlatform::~CTracingPlatform() { t_pActive = m_pPrevious; }

void CTracingPlatform::Record(std::string kind, std::string text, json detail) {
    // The one gate for steps that come through Record. Callers test m_bRecording themselves as
    // well, which spares them building a record that would be dropped here.
    if (!m_bRecording) return;
    m_steps.push_back(Step{std::move(kind), std::move(text), std::move(detail)});
}

void CTracingPlatform::RecordWouldCall(const std::string& text, json detail) {
    // Always kept, also while recording is off: it is what a dry run is about.
    m_steps.push_back(Step{"would-call", text, std::move(detail)});
}

// Returns copies in the order of recording, so the result stays valid after Clear or Truncate.
// Made calls and those a dry run held back are both included; reads, lookups and messages are not.
std::vector<Step> CTracingPlatform::Calls() const {
    std::vector<Step> calls;
    for (const Step& s : m_steps)
        if (s.kind == "would-call" || s.kind == "call") calls.push_back(s);
    return calls;
}

void CTracingPlatform::Clear() {
    // Only the trace is emptied. The names of open keys and loaded modules stay, because their
    // handles are still in use and later steps need them.
    m_steps.clear();
    m_messages.clear();
}

void CTracingPlatform::Truncate(size_t steps, size_t messages) {
    // Cuts back to counts taken earlier and never grows: without the test, resize would add empty
    // entries when fewer steps are held than asked for.
    if (m_steps.size() > steps) m_steps.resize(steps);
    if (m_messages.size() > messages) m_messages.resize(messages);
}

std::string CTracingPlatform::BstrText(BSTR text) {
    if (text == nullptr) return {};
    // The length comes from the platform and not from a search for the terminator, so text after
    // an embedded NUL is kept. A null BSTR has given the empty text above.
    return Utf16ToUtf8(text, m_inner.SysStringLen(text));
}

std::string CTracingPlatform::KeyName(HKEY key) const {
    // The two predefined roots are constants that no RegOpenKeyExA call returns, so they are named
    // here. A key this tracer did not see opened falls back to its address.
    if (key == kHKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == kHKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    auto it = m_keyNames.find(key);
    return it != m_keyNames.end() ? it->second : Handle(key);
}

// ---- profile files ---------------------------------------------------------------------------

DWORD CTracingPlatform::GetPrivateProfileStringA(const char* appName, const char* keyName,
                                                const char* defaultText, char* buffer,
                                                DWORD size, const char* fileName) {
    DWORD n = m_inner.GetPrivateProfileStringA(appName, keyName, defaultText, buffer, size,
                                               fileName);
    if (m_bRecording) {
        // Copied by the returned length, which does not count the terminator. Without a buffer
        // there is nothing to read and the value is recorded as empty.
        std::string value = (buffer != nullptr && size > 0) ? std::string(buffer, n) : "";
        // The call does not say whether the entry exists, so this is inferred from an answer that
        // differs from the default. With a null default there is nothing to compare, and the read
        // counts as found.
        bool found = defaultText == nullptr || value != defaultText;
        RecordSummary(*this, "read", ReadLine,
                      {{"call", "GetPrivateProfileStringA"},
                       {"file", PathStr(fileName)},
                       {"section", Str(appName)},
                       {"key", Str(keyName)},
                       {"value", ValidUtf8(value)},
                       {"found", found}});
    }
    return n;
}

// ---- files -----------------------------------------------------------------------------------

bool CTracingPlatform::FindFile(const char* name) {
    bool found = m_inner.FindFile(name);
    if (!m_bRecording) return found;
    RecordSummary(*this, "file", FileLine,
                  {{"call", "FindFile"}, {"path", PathStr(name)}, {"found", found}});
    return found;
}

// ---- registry --------------------------------------------------------------------------------

LONG CTracingPlatform::RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                                    HKEY* result) {
    LONG rc = m_inner.RegOpenKeyExA(key, subKey, options, access, result);
    // The full name is built up one open at a time: opening "Software" under the local machine
    // root gives HKEY_LOCAL_MACHINE\Software, and a key opened under that handle extends this name
    // in turn.
    std::string name = KeyName(key) + "\\" + ValidUtf8(subKey ? subKey : "");
    // Noted even while recording is off, since the key may still be open and queried after
    // recording is turned on.
    if (rc == kERROR_SUCCESS && result != nullptr) m_keyNames[*result] = name;
    if (m_bRecording)
        RecordSummary(*this, "registry", OpenKeyLine,
                      {{"call", "RegOpenKeyExA"}, {"key", name}, {"result", rc}});
    return rc;
}

LONG CTracingPlatform::RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved,
                                       DWORD* type, BYTE* data, DWORD* dataSize) {
    DWORD localType = 0;
    // A caller may pass null when it does not want the type, but the record needs it to decide how
    // to read the data, so a local variable takes its place.
    LONG rc = m_inner.RegQueryValueExA(key, valueName, reserved, type != nullptr ? type : &localType,
                                       data, dataSize);
    if (m_bRecording) {
        DWORD t = type != nullptr ? *type : localType;
        // The value as read: a dword or a string as such, a value of any other type by its
        // size alone ("size", only then).
        json value = nullptr;
        json bytes;
        // The data is looked at only after a successful read into a real buffer. A failed call, or
        // one that only asks for the size, leaves the value null.
        if (rc == kERROR_SUCCESS && data != nullptr && dataSize != nullptr) {
            if (t == kREG_DWORD && *dataSize >= 4) {
                // Put together from the lowest byte up, as the registry stores a dword, whatever
                // the machine's own byte order: 2A 01 00 00 gives 298. Each byte is widened to
                // unsigned first, so that shifting the top one by 24 cannot reach a sign bit.
                value = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                        (static_cast<uint32_t>(data[2]) << 16) |
                        (static_cast<uint32_t>(data[3]) << 24);
            } else if (t == kREG_SZ || t == kREG_EXPAND_SZ) {
                // The size of a registry string usually counts its terminating NUL, and the data
                // need not have one, so the text is taken by size and trailing NULs are then
                // dropped.
                std::string s(reinterpret_cast<const char*>(data), *dataSize);
                while (!s.empty() && s.back() == '\0') s.pop_back();
                value = ValidUtf8(s);
            } else {
                bytes = *dataSize;
            }
        }
        json record = {{"call", "RegQueryValueExA"},
                       {"key", KeyName(key)},
                       {"value_name", Str(valueName)},
                       {"result", rc},
                       {"type", t},
                       {"value", value}};
        if (!bytes.is_null()) record["size"] = std::move(bytes);
        RecordSummary(*this, "registry", QueryValueLine, std::move(record));
    }
    return rc;
}

LONG CTracingPlatform::RegCloseKey(HKEY key) {
    // Forgotten before the key is closed, because the platform may give the same handle value to
    // the next key opened, which would then appear under the old name.
    m_keyNames.erase(key);
    return m_inner.RegCloseKey(key);
}

// ---- user interface --------------------------------------------------------------------------

int CTracingPlatform::MessageBoxA(HWND, const char* text, const char* caption, UINT) {
    // Nothing is passed to the inner platform, so no box appears and the run does not wait for
    // anyone.
    Message m{ValidUtf8(caption ? caption : ""), ValidUtf8(text ? text : "")};
    // Messages are what the tool is asked about: kept also while steps are not recorded.
    if (m_bRecording)
        m_steps.push_back(
            Step{"message", OneLine(m.text), {{"caption", m.caption}, {"text", m.text}}});
    // Moved only now, after the step above has taken its copies of the caption and the text.
    m_messages.push_back(std::move(m));
    return 1;  // IDOK, as if the user had closed the box
}

HWND CTracingPlatform::GetDesktopWindow() {
    HWND h = m_inner.GetDesktopWindow();
    if (m_bRecording)
        RecordSummary(*this, "system", SystemLine,
                      {{"call", "GetDesktopWindow"}, {"window", Handle(h)}});
    return h;
}

// ---- help engines ----------------------------------------------------------------------------

BOOL CTracingPlatform::WinHelpA(HWND owner, const char* helpFile, UINT command, ULONG_PTR data) {
    // Both are signed numbers on the way to the viewer (a command of -1, a link ID of -7).
    const auto signedCommand = static_cast<int32_t>(command);
    // Read as unsigned on a 64-bit system, the link ID -7 would be recorded as
    // 18446744073709551609. Only the record uses the signed forms; the real call gets the original
    // arguments.
    const auto signedData = static_cast<intptr_t>(data);
    json detail = {{"call", "WinHelpA"},
                   {"window", Handle(owner)},
                   {"file", PathStr(helpFile)},
                   {"command", signedCommand},
                   {"data", signedData}};
    std::string text =
        "WinHelpA(" + ShownArguments(detail, {"window", "file", "command", "data"}) + ")";
    // The record and its line are complete at this point, so the dry run differs only in keeping
    // them as "would-call" and answering success without starting the viewer.
    if (m_bDryRun) {
        RecordWouldCall(text, std::move(detail));
        return 1;
    }
    BOOL ok = m_inner.WinHelpA(owner, helpFile, command, data);
    detail["result"] = ok;
    text += ShownResult(detail);
    Record("call", text, std::move(detail));
    return ok;
}

// ---- libraries -------------------------------------------------------------------------------

HMODULE CTracingPlatform::LoadLibraryA(const char* fileName) {
    std::string name = fileName != nullptr ? fileName : "";
    // The posix layer has the HTML Help control built in: loading it runs no code of anyone
    // else, so a dry run loads it.
    if (m_bDryRun && !platform::posix::IsHtmlHelpControl(name)) {
        // A link library runs its own code as soon as it is loaded: a dry run does not load it.
        m_pseudoModuleStore.push_back(name);
        // The address of the stored name serves as the module handle. That gives each load a
        // handle of its own, also when the same library is loaded twice, and it must stay put for
        // as long as the handle is in use.
        auto* handle = static_cast<HMODULE>(&m_pseudoModuleStore.back());
        m_pseudoModules[handle] = name;
        m_strPendingLibrary = name;
        json detail = {{"call", "LoadLibraryA"}, {"file", PathStr(fileName)}};
        std::string text = "LoadLibraryA(" + ShownArguments(detail, {"file"}) + ")";
        RecordWouldCall(text, std::move(detail));
        return handle;
    }
    HMODULE h = m_inner.LoadLibraryA(fileName);
    // Only the HTML Help control gets here in a dry run. Its handle is remembered so that
    // GetProcAddress can swap in the dry function for this module alone.
    if (h != nullptr && m_bDryRun) m_htmlHelpModules.insert(h);
    // Kept for GetProcAddress, which is given a handle but has to name the library in the record
    // of the entry point call.
    if (h != nullptr) m_libraryNames[h] = name;
    if (m_bRecording)
        RecordSummary(*this, "library", LibraryLine,
                      {{"call", "LoadLibraryA"}, {"file", PathStr(fileName)},
                       {"loaded", h != nullptr}});
    return h;
}

FARPROC CTracingPlatform::GetProcAddress(HMODULE module, const char* procName) {
    // A function may be asked for by ordinal, in which case the pointer is a small number and not
    // an address. This has to be tested before it is read as text; ordinal 14 becomes "#14".
    std::string name = IsIntResource(procName)
                           ? "#" + std::to_string(reinterpret_cast<uintptr_t>(procName))
                           : std::string(procName != nullptr ? procName : "");
    auto pseudo = m_pseudoModules.find(module);
    if (pseudo != m_pseudoModules.end()) {
        // What a library offers is not known without loading it; the function asked for is
        // assumed to be there, and the dry run reports the call that would be made.
        m_strPendingLibrary = pseudo->second;
        if (name == "KAVROEntryPoint") return reinterpret_cast<FARPROC>(&DryEntryPoint);
        if (name == "#14") return reinterpret_cast<FARPROC>(&DryHtmlHelpA);
        return nullptr;
    }
    FARPROC f = m_inner.GetProcAddress(module, procName);
    if (m_bRecording)
        RecordSummary(*this, "library", LibraryLine,
                      {{"call", "GetProcAddress"}, {"name", name}, {"found", f != nullptr}});
    // A function that is not there stays null for the caller. Wrapping it would make the lookup
    // look successful.
    if (f == nullptr) return f;
    if (m_bDryRun) {
        // The control itself is really loaded here, so its other functions are returned as they
        // are and only the one that opens help is replaced.
        if (m_htmlHelpModules.count(module) != 0 && name == "#14")
            return reinterpret_cast<FARPROC>(&DryHtmlHelpA);
        return f;
    }
    // Made for real, and recorded: the functions go through a stand-in that calls them.
    if (name == "#14") {
        m_pfnRealHtmlHelpA = reinterpret_cast<PFN_HtmlHelpA>(f);
        return reinterpret_cast<FARPROC>(&TracedHtmlHelpA);
    }
    if (name == "KAVROEntryPoint") {
        auto known = m_libraryNames.find(module);
        // The handle is unknown when the module was not loaded through this tracer; the library is
        // then recorded as the empty text.
        m_strPendingLibrary = known != m_libraryNames.end() ? known->second : "";
        m_pfnRealEntryPoint = reinterpret_cast<PFN_KAVROEntryPoint>(f);
        return reinterpret_cast<FARPROC>(&TracedEntryPoint);
    }
    return f;
}

BOOL CTracingPlatform::FreeLibrary(HMODULE module) {
    // A dry run's handle is the address of a string and means nothing to the inner platform, so it
    // is dropped here and reported as freed.
    if (m_pseudoModules.erase(module) != 0) return 1;
    m_libraryNames.erase(module);
    return m_inner.FreeLibrary(module);
}

// ---- shell and processes ---------------------------------------------------------------------

HINSTANCE_RESULT CTracingPlatform::ShellExecuteA(HWND owner, const char* verb, const char* file,
                                                const char* parameters, const char* directory,
                                                int showCommand) {
    json detail = {{"call", "ShellExecuteA"}, {"window", Handle(owner)},
                   {"verb", Str(verb)},       {"file", PathStr(file)},
                   {"parameters", Str(parameters)}, {"directory", PathStr(directory)},
                   {"show", showCommand}};
    std::string text =
        "ShellExecuteA(" +
        ShownArguments(detail, {"window", "verb", "file", "parameters", "directory", "show"}) +
        ")";
    if (m_bDryRun) {
        RecordWouldCall(text, std::move(detail));
        return 42;  // any value above 32 is success
    }
    // The call comes after the line has been rendered, and its result is appended to both the
    // record and the line, so " -> result" always stands last.
    HINSTANCE_RESULT r = m_inner.ShellExecuteA(owner, verb, file, parameters, directory,
                                               showCommand);
    detail["result"] = r;
    text += ShownResult(detail);
    Record("call", text, std::move(detail));
    return r;
}

HINSTANCE_RESULT CTracingPlatform::FindExecutableA(const char* file, const char* directory,
                                                  char* result) {
    HINSTANCE_RESULT r = m_inner.FindExecutableA(file, directory, result);
    if (!m_bRecording) return r;
    // The buffer is read only on success, since after a failure it need not hold a path.
    std::string program = (r > 32 && result != nullptr) ? ValidUtf8(result) : "";
    RecordSummary(*this, "system", SystemLine,
                  {{"call", "FindExecutableA"},
                   {"file", PathStr(file)},
                   {"directory", PathStr(directory)},
                   {"result", r},
                   {"program", r > 32 ? json(program) : json(nullptr)}});
    return r;
}

BOOL CTracingPlatform::CreateProcessA(const char* applicationName, char* commandLine,
                                     BOOL inheritHandles, DWORD creationFlags, void* environment,
                                     const char* currentDirectory, StartupInfo* startupInfo,
                                     ProcessInformation* processInformation) {
    // The environment block is left out of the record; the line alone shows whether one was
    // passed. "application" and "directory" are written as file system paths, while the command
    // line keeps its backslashes because it is not a single path.
    json detail = {{"call", "CreateProcessA"},
                   {"application", PathStr(applicationName)},
                   {"command_line", Str(commandLine)},
                   {"inherit_handles", inheritHandles},
                   {"flags", creationFlags},
                   {"directory", PathStr(currentDirectory)}};
    // The environment block is not part of the record; the line says only whether there is one.
    std::string text =
        "CreateProcessA(" +
        ShownArguments(detail, {"application", "command_line", "inherit_handles", "flags"}) +
        ", " + (environment != nullptr ? "environment" : "null") + ", " +
        ShownArguments(detail, {"directory"}) + ")";
    if (m_bDryRun) {
        RecordWouldCall(text, std::move(detail));
        if (processInformation != nullptr) {
            processInformation->hProcess = &g_pseudoProcess;
            processInformation->hThread = &g_pseudoThread;
            processInformation->dwProcessId = 0;
            processInformation->dwThreadId = 0;
        }
        return 1;
    }
    BOOL ok = m_inner.CreateProcessA(applicationName, commandLine, inheritHandles, creationFlags,
                                     environment, currentDirectory, startupInfo,
                                     processInformation);
    detail["result"] = ok;
    text += ShownResult(detail);
    Record("call", text, std::move(detail));
    return ok;
}

BOOL CTracingPlatform::CloseHandle(HANDLE handle) {
    if (handle == &g_pseudoProcess || handle == &g_pseudoThread) return 1;
    return m_inner.CloseHandle(handle);
}

BOOL CTracingPlatform::SetCurrentDirectoryA(const char* path) {
    // Carried out in a dry run too: files named relative to the folder are then looked for where a
    // real run would look.
    BOOL ok = m_inner.SetCurrentDirectoryA(path);
    if (!m_bRecording) return ok;
    RecordSummary(*this, "directory", DirectoryLine,
                  {{"call", "SetCurrentDirectoryA"}, {"path", PathStr(path)}, {"result", ok}});
    return ok;
}

int CTracingPlatform::_chdir(const char* path) {
    int rc = m_inner._chdir(path);
    if (!m_bRecording) return rc;
    RecordSummary(*this, "directory", DirectoryLine,
                  {{"call", "_chdir"}, {"path", PathStr(path)}, {"result", rc}});
    return rc;
}

// ---- system values ---------------------------------------------------------------------------

namespace {

// A system value read into the caller's buffer: the call, its result and the text it gave.
void RecordSystemValue(CTracingPlatform& t, const char* call, const json& result,
                       const std::string& value) {
    // Shared by the folder, date, time and user name calls, which differ only in how the text is
    // taken from the buffer. The result is kept as the call gave it, so a failure can be told from
    // an empty text in the record.
    RecordSummary(t, "system", SystemLine, {{"call", call}, {"result", result}, {"value", value}});
}

// The text of a folder call (GetSystemDirectoryA's form): `n` characters when they fitted.
std::string FolderText(const char* buffer, UINT n, UINT size) {
    // When the buffer is too small the call returns the size it needs and no text: a result of 20
    // for a size of 10 gives "". When the text fits, the count leaves out the NUL and is the exact
    // length.
    return (n > 0 && n < size && buffer != nullptr) ? ValidUtf8(std::string(buffer, n)) : "";
}

// The text of a format call (GetDateFormatA's form): NUL-ended when the call succeeded.
std::string FormattedText(const char* buffer, int n) {
    // The count of a format call includes the NUL, so it only serves as the sign of success, and
    // the text is read up to its terminator.
    return (n > 0 && buffer != nullptr) ? ValidUtf8(buffer) : "";
}

}  // namespace

UINT CTracingPlatform::GetSystemDirectoryA(char* buffer, UINT size) {
    UINT n = m_inner.GetSystemDirectoryA(buffer, size);
    if (m_bRecording)
        RecordSystemValue(*this, "GetSystemDirectoryA", n, FolderText(buffer, n, size));
    return n;
}

UINT CTracingPlatform::GetWindowsDirectoryA(char* buffer, UINT size) {
    UINT n = m_inner.GetWindowsDirectoryA(buffer, size);
    if (m_bRecording)
        RecordSystemValue(*this, "GetWindowsDirectoryA", n, FolderText(buffer, n, size));
    return n;
}

int CTracingPlatform::GetDateFormatA(LCID locale, DWORD flags, const SystemTime* time,
                                    const char* format, char* buffer, int size) {
    int n = m_inner.GetDateFormatA(locale, flags, time, format, buffer, size);
    if (m_bRecording) RecordSystemValue(*this, "GetDateFormatA", n, FormattedText(buffer, n));
    return n;
}

int CTracingPlatform::GetTimeFormatA(LCID locale, DWORD flags, const SystemTime* time,
                                    const char* format, char* buffer, int size) {
    int n = m_inner.GetTimeFormatA(locale, flags, time, format, buffer, size);
    if (m_bRecording) RecordSystemValue(*this, "GetTimeFormatA", n, FormattedText(buffer, n));
    return n;
}

BOOL CTracingPlatform::GetUserNameA(char* buffer, DWORD* size) {
    BOOL ok = m_inner.GetUserNameA(buffer, size);
    if (!m_bRecording) return ok;
    // Read up to the NUL, and only after success, because a failed call need not have left a
    // terminated text in the buffer.
    RecordSystemValue(*this, "GetUserNameA", ok, (ok && buffer != nullptr) ? ValidUtf8(buffer) : "");
    return ok;
}

void CTracingPlatform::GetSystemInfo(SystemInfo* info) {
    m_inner.GetSystemInfo(info);
    // This call returns no result, so there is nothing to check but the pointer. The structure has
    // been filled by the inner call above.
    if (info != nullptr && m_bRecording)
        RecordSummary(*this, "system", SystemLine,
                      {{"call", "GetSystemInfo"}, {"processor_type", info->dwProcessorType}});
}

BOOL CTracingPlatform::GlobalMemoryStatusEx(MemoryStatusEx* status) {
    BOOL ok = m_inner.GlobalMemoryStatusEx(status);
    if (!m_bRecording) return ok;
    // After a failure the structure is not read and the total is recorded as 0; the line then says
    // "failed" and does not show that number.
    uint64_t total = (ok && status != nullptr) ? status->ullTotalPhys : 0;
    RecordSummary(*this, "system", SystemLine,
                  {{"call", "GlobalMemoryStatusEx"}, {"result", ok}, {"total", total}});
    return ok;
}

// ---- COM -------------------------------------------------------------------------------------

HRESULT CTracingPlatform::CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext,
                                          const Guid& iid, void** object) {
    HRESULT hr = m_inner.CoCreateInstance(clsid, outer, classContext, iid, object);
    // Untraced while steps are not recorded: nothing would be kept of its answers.
    bool service = clsid == kCLSID_DeviceInfoService && m_bRecording;
    if (service) {
        // The attempt is recorded whether or not it succeeded, with the status taken from hr. It
        // comes before the wrapping, so the creation stands ahead of the calls traced on the
        // service.
        json record = {{"call", "CoCreateInstance"}, {"status", ServiceStatus(hr)}};
        std::string text = ServiceLine(record);
        Record("service", std::move(text), std::move(record));
        // An HRESULT of 0 or more means success. The interface must match as well, because the
        // cast from void* is right only when IDeviceInfoService was asked for; any other interface
        // is passed on unwrapped.
        if (hr >= 0 && object != nullptr && *object != nullptr && iid == kIID_DeviceInfoService)
            *object = WrapService(*this, static_cast<IDeviceInfoService*>(*object));
    }
    return hr;
}

}  // namespace kavro::tool
