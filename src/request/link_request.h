// CLinkRequest: the object that carries one exported call from start to end. An exported
// function makes one, gives it the device identifier (SetDevice), asks it one question (Link,
// TestLink, GetHelpType or LookupIdByName) and destroys it. Nothing in it outlives the call.
//
// The members are defined in the subsystem folders that own them:
//   request/link_request.cpp   construction, Reset, SetDevice, LookupIdByName, ReadProfile,
//                              ToAnsi, ToBstr, FreeBstr
//   request/dispatch.cpp       Resolve, Link, TestLink, GetHelpType
//   request/report_error.cpp   ReportError
//   database/locate.cpp        LocateDatabases
//   database/fetch.cpp         FetchHelpDir, FetchProductDb
//   database/lookup.cpp        LookUpLink, FormatLinkKey
//   records/fields.cpp         GetField, GetNumericField
//   records/macros.cpp         ExpandMacro
//   records/classify.cpp       ClassifyLink, PrepareTarget, ClassifyHelpFile
//   records/check_path.cpp     CheckPath
//   handlers/<type>.cpp        the Prepare* and Link* operations of each link type (winhelp,
//                              htmlhelp, program, shell_web with TestShell, entry_point, tour)
// The course of an exported call around a request is request/run_request.h; the HTML Help
// binding that LinkHtmlHelp calls is handlers/htmlhelp_binding.h.
//
// Results follow the library's convention: 1 success, 0 failure (callers test for exactly 1);
// LinkEntryPoint passes the entry point's own non-zero result through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handlers/command_line.h"
#include "platform/platform.h"
#include "request/process_state.h"

namespace kavro {

using platform::BSTR;
using platform::HRESULT;
using platform::HWND;

// Link types, from the type code in field 2 of a link record.
enum : int32_t {
    kLinkTypeNone = 0,
    kLinkTypeWinHelp = 1,     // "WH"
    kLinkTypeProgram = 2,     // "WE"
    kLinkTypeProgramNoArgs = 3,  // "WX"
    kLinkTypeTour = 4,        // "TE"
    kLinkTypeEntryPoint = 5,  // "TD"
    kLinkTypeShell = 6,       // "SE"
    kLinkTypeTA = 7,          // "TA": recognised, no action
    kLinkTypeWeb = 8,         // "WL"
    kLinkTypeHtmlHelp = 9,    // "HH"
};

// The default text of every database read; a read that returns it found no entry.
inline constexpr const char* kKeyNotFound = "KeyNotFound!";
// Every database read names a buffer of this size: a value keeps at most 259 characters.
inline constexpr uint32_t kProfileBufferSize = 260;

class CLinkRequest {
public:
    // Initialises COM on the calling thread (CoInitialize) and clears everything.
    CLinkRequest(platform::IPlatform& platform, CProcessState& state);
    // Uses the process defaults (DefaultPlatform, DefaultProcessState).
    CLinkRequest();
    // Balances the constructor's CoInitialize when it succeeded, then frees every string.
    virtual ~CLinkRequest();
    CLinkRequest(const CLinkRequest&) = delete;
    CLinkRequest& operator=(const CLinkRequest&) = delete;

    // ---- request (request/link_request.cpp) ------------------------------------------------
    void Reset();
    int SetDevice(BSTR deviceId);
    int SetDevice(BSTR deviceId, HWND hWndCaller);
    int LookupIdByName(const std::string& name);
    int Resolve();
    int Link(int linkId);
    int TestLink(int linkId);
    int GetHelpType(int linkId);

    // ---- error reporting (request/report_error.cpp) ----------------------------------------
    void ReportError(int messageId);

    // ---- database location and lookup (database/) -----------------------------------------
    int LocateDatabases();
    HRESULT FetchHelpDir();
    HRESULT FetchProductDb();
    int LookUpLink();
    int FormatLinkKey();

    // ---- records (records/) ----------------------------------------------------------------
    std::string GetField(int n);
    // The same, and where in the field the values of its macros stand (for the command line
    // of a program link, which must escape them).
    std::string GetField(int n, std::vector<ExpandedValue>* expanded);
    int32_t GetNumericField(int n);
    std::string ExpandMacro(const std::string& name);
    int ClassifyLink();
    int PrepareTarget();
    int CheckPath(std::string path);
    void ClassifyHelpFile();

    // ---- handlers (handlers/) --------------------------------------------------------------
    int PrepareWinHelp();
    int LinkWinHelp(int linkId);
    int PrepareHtmlHelp();
    int LinkHtmlHelp(int linkId);
    int PrepareProgram();
    int LinkProgram(int linkId);
    int PrepareShell();
    int LinkShell(int linkId);
    int TestShell();  // the SE test: PrepareShell, then the executable look-up
    int PrepareWeb();
    int LinkWeb(int linkId);
    int PrepareEntryPoint();
    int LinkEntryPoint(int linkId);
    int PrepareTour();
    int LinkTour(int linkId);

    // ---- helpers shared by the subsystems --------------------------------------------------
    platform::IPlatform& Platform() { return m_platform; }
    CProcessState& ProcessState() { return m_state; }
    // One database read: [section] key of `file` into `out`, default "KeyNotFound!", a
    // 260-byte buffer.
    void ReadProfile(const std::string& file, const char* section, const std::string& key,
                     std::string& out);
    // Wide to ANSI and back, with the system ANSI code page. A null BSTR reads as "".
    std::string ToAnsi(BSTR text);
    BSTR ToBstr(const std::string& text);  // caller frees; null when allocation fails
    void FreeBstr(BSTR& text);             // frees and nulls

    // ---- fields, in declared order ---------------------------------------------------------
    std::string m_strTourDir;
    std::string m_strTourTarget;
    std::string m_strTourModel;
    std::string m_strHelpDir;
    uint8_t m_bCheckingDir = 0;
    BSTR m_bstrDeviceId = nullptr;
    BSTR m_bstrHelpDir = nullptr;
    BSTR m_bstrProductDb = nullptr;
    int32_t m_nLinkId = 0;
    std::string m_strLinkKey;
    std::string m_strLinkName;
    std::string m_strRecord;
    std::string m_strDatabase;
    std::string m_strProductDatabase;
    BSTR m_bstrModelId = nullptr;
    HWND m_hWndCaller = nullptr;
    uint8_t m_bVerifyTarget = 1;
    int32_t m_nLinkType = 0;
    int32_t m_nHelpType = 0;
    std::string m_strErrorDetail;
    int32_t m_bResolved = 0;
    int32_t m_bResolveTried = 0;
    HRESULT m_hrComInit = 0;
    std::string m_strTarget;
    std::string m_strArgs;
    std::string m_strHelpPath;
    int32_t m_nHelpCommand = 0;
    std::string m_strWorkDir;

private:
    void Construct();

    platform::IPlatform& m_platform;
    CProcessState& m_state;
};

}  // namespace kavro
