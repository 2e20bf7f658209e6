// The tracing platform: an IPlatform that sits in front of the real one for the tool's runs.
//
// Reads (profile files, file tests, the registry, system values, the device-information
// service's answers) go to the real platform and are recorded as steps. Message boxes are never
// shown: each becomes a captured message, because the tool prints what the library would have
// shown. In a dry run the calls that start or load something (ShellExecuteA, CreateProcessA,
// WinHelpA, LoadLibraryA of any library but the built-in HTML Help control, and the HtmlHelpA
// and KAVROEntryPoint functions reached through GetProcAddress) are recorded as "would call"
// steps and answered with success instead of being made.
//
// Example:
//   CTracingPlatform trace(platform::SystemPlatform(), /*dryRun=*/true);
//   CProcessState state(trace);  state.m_nDebugFlag = 1;      // every failure is reported
//   CLinkRequest request(trace, state); ... request.Link(57);
//   for (const Step& s : trace.Steps()) ...                    // what the library did
//
// One tracer is active per thread at a time (the functions handed out by GetProcAddress find it
// through a thread-local pointer set while it lives).
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "forwarding_platform.h"

namespace kavro::tool {

struct Step {
    // service, file, read, registry, system, directory, library, call, would-call, message
    std::string kind;
    std::string text;       // one line for people
    nlohmann::json detail;  // the same for machines: "call" and the arguments and answer
};

struct Message {
    std::string caption;
    std::string text;
};

class CTracingPlatform : public CForwardingPlatform {
public:
    CTracingPlatform(platform::IPlatform& inner, bool dryRun);
    ~CTracingPlatform() override;
    CTracingPlatform(const CTracingPlatform&) = delete;
    CTracingPlatform& operator=(const CTracingPlatform&) = delete;

    // Steps are recorded only while recording is on (the default). `check` turns it off: it
    // needs the messages only, and a run over many thousand links would keep every step.
    void SetRecording(bool on) { m_bRecording = on; }
    bool Recording() const { return m_bRecording; }
    bool DryRun() const { return m_bDryRun; }

    const std::vector<Step>& Steps() const { return m_steps; }
    const std::vector<Message>& Messages() const { return m_messages; }
    // The "would call" and launch steps only.
    std::vector<Step> Calls() const;
    void Clear();
    // Drops what was recorded after the first `steps` steps and `messages` messages.
    void Truncate(size_t steps, size_t messages);

    // The link library a dry-run KAVROEntryPoint belongs to (for its step).
    const std::string& PendingLibrary() const { return m_strPendingLibrary; }
    void RecordWouldCall(const std::string& text, nlohmann::json detail);
    void RecordCall(const std::string& text, nlohmann::json detail);
    // The real functions behind the stand-ins handed out when calls are made for real.
    platform::PFN_HtmlHelpA RealHtmlHelpA() const { return m_pfnRealHtmlHelpA; }
    platform::PFN_KAVROEntryPoint RealEntryPoint() const { return m_pfnRealEntryPoint; }

    // ---- the calls traced or changed ------------------------------------------------------
    platform::DWORD GetPrivateProfileStringA(const char* appName, const char* keyName,
                                             const char* defaultText, char* buffer,
                                             platform::DWORD size,
                                             const char* fileName) override;
    bool FindFile(const char* name) override;
    platform::LONG RegOpenKeyExA(platform::HKEY key, const char* subKey, platform::DWORD options,
                                 platform::REGSAM access, platform::HKEY* result) override;
    platform::LONG RegQueryValueExA(platform::HKEY key, const char* valueName,
                                    platform::DWORD* reserved, platform::DWORD* type,
                                    platform::BYTE* data, platform::DWORD* dataSize) override;
    platform::LONG RegCloseKey(platform::HKEY key) override;
    int MessageBoxA(platform::HWND owner, const char* text, const char* caption,
                    platform::UINT type) override;
    platform::HWND GetDesktopWindow() override;
    platform::BOOL WinHelpA(platform::HWND owner, const char* helpFile, platform::UINT command,
                            platform::ULONG_PTR data) override;
    platform::HMODULE LoadLibraryA(const char* fileName) override;
    platform::FARPROC GetProcAddress(platform::HMODULE module, const char* procName) override;
    platform::BOOL FreeLibrary(platform::HMODULE module) override;
    platform::HINSTANCE_RESULT ShellExecuteA(platform::HWND owner, const char* verb,
                                             const char* file, const char* parameters,
                                             const char* directory, int showCommand) override;
    platform::HINSTANCE_RESULT FindExecutableA(const char* file, const char* directory,
                                               char* result) override;
    platform::BOOL CreateProcessA(const char* applicationName, char* commandLine,
                                  platform::BOOL inheritHandles, platform::DWORD creationFlags,
                                  void* environment, const char* currentDirectory,
                                  platform::StartupInfo* startupInfo,
                                  platform::ProcessInformation* processInformation) override;
    platform::BOOL CloseHandle(platform::HANDLE handle) override;
    platform::BOOL SetCurrentDirectoryA(const char* path) override;
    int _chdir(const char* path) override;
    platform::UINT GetSystemDirectoryA(char* buffer, platform::UINT size) override;
    platform::UINT GetWindowsDirectoryA(char* buffer, platform::UINT size) override;
    int GetDateFormatA(platform::LCID locale, platform::DWORD flags,
                       const platform::SystemTime* time, const char* format, char* buffer,
                       int size) override;
    int GetTimeFormatA(platform::LCID locale, platform::DWORD flags,
                       const platform::SystemTime* time, const char* format, char* buffer,
                       int size) override;
    platform::BOOL GetUserNameA(char* buffer, platform::DWORD* size) override;
    void GetSystemInfo(platform::SystemInfo* info) override;
    platform::BOOL GlobalMemoryStatusEx(platform::MemoryStatusEx* status) override;
    platform::HRESULT CoCreateInstance(const platform::Guid& clsid, void* outer,
                                       platform::DWORD classContext, const platform::Guid& iid,
                                       void** object) override;

    // For the traced service object (tracing_service.cpp).
    void Record(std::string kind, std::string text, nlohmann::json detail);
    std::string BstrText(platform::BSTR text);

private:
    std::string KeyName(platform::HKEY key) const;

    bool m_bDryRun;
    bool m_bRecording = true;
    std::vector<Step> m_steps;
    std::vector<Message> m_messages;

    // Registry keys opened, by handle, for readable steps.
    std::map<platform::HKEY, std::string> m_keyNames;

    // Dry run: the libraries that were not loaded (pseudo handles), and the built-in HTML Help
    // control, which is loaded for real because it is part of the platform.
    std::map<platform::HMODULE, std::string> m_pseudoModules;
    std::list<std::string> m_pseudoModuleStore;
    std::set<platform::HMODULE> m_htmlHelpModules;
    // Libraries loaded for real, by handle, and the functions reached in them.
    std::map<platform::HMODULE, std::string> m_libraryNames;
    platform::PFN_HtmlHelpA m_pfnRealHtmlHelpA = nullptr;
    platform::PFN_KAVROEntryPoint m_pfnRealEntryPoint = nullptr;
    std::string m_strPendingLibrary;

    CTracingPlatform* m_pPrevious = nullptr;
};

// The tracer of this thread, or null.
CTracingPlatform* ActiveTracer();

}  // namespace kavro::tool
