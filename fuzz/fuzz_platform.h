// A small, deterministic platform for the fuzz targets. It answers every call from fixed values
// and never touches the machine, so that one input always takes one path and a finding can be
// replayed anywhere. Unlike the recording fake of the tests it keeps no log, so a fuzzer can
// run millions of inputs through it without growing.
//
//   registry      HKLM\Software\Tarnwick\Vistane\Kavro "Debug" = dword 1: reporting is on,
//                 so every report is composed and its text can be checked
//   message boxes the texts are kept in Boxes(), in order
//   service       entry 19 echoes what it was asked: "<device>\<key>" (device "null" for a
//                 null identifier); entry 7 answers "Fuzz". SetServiceUp(false): it cannot
//                 be created
//   system        fixed directories, date, time, user, processor 586 and 1234 bytes of memory
//   files         nothing exists; every profile read gives its default
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kavro::fuzz {

using namespace kavro::platform;

inline constexpr const char* kSystemDirectory = "C:\\Windows\\System32";
inline constexpr const char* kWindowsDirectory = "C:\\Windows";
inline constexpr const char* kUserName = "fuzzer";
inline constexpr const char* kDateText = "22.12.2026";
inline constexpr const char* kTimeText = "17:45:00";
inline constexpr uint64_t kTotalPhys = 1234;

class CFuzzPlatform : public IPlatform {
public:
    CFuzzPlatform() = default;
    ~CFuzzPlatform() override = default;

    void SetServiceUp(bool up) { m_bServiceUp = up; }
    const std::vector<std::string>& Boxes() const { return m_boxes; }
    void ClearBoxes() { m_boxes.clear(); }
    // BSTRs allocated through this platform and not freed yet.
    int LiveStrings() const { return m_nLiveStrings; }
    // References held on service objects that were not released yet.
    int ServiceReferences() const { return m_nServiceRefs; }
    int ComBalance() const { return m_nComBalance; }

    DWORD GetPrivateProfileStringA(const char* appName, const char* keyName,
                                   const char* defaultText, char* buffer, DWORD size,
                                   const char* fileName) override;
    bool FindFile(const char*) override { return false; }
    LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                       HKEY* result) override;
    LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                          BYTE* data, DWORD* dataSize) override;
    LONG RegCloseKey(HKEY) override { return kERROR_SUCCESS; }
    int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) override;
    int LoadStringA(UINT id, char* buffer, int bufferMax) override;
    HWND GetDesktopWindow() override { return reinterpret_cast<HWND>(0x10010); }
    HWND GetWindow(HWND, UINT) override { return nullptr; }
    int GetDlgCtrlID(HWND) override { return 0; }
    BOOL WinHelpA(HWND, const char*, UINT, ULONG_PTR) override { return 0; }
    HMODULE LoadLibraryA(const char*) override { return nullptr; }
    FARPROC GetProcAddress(HMODULE, const char*) override { return nullptr; }
    BOOL FreeLibrary(HMODULE) override { return 0; }
    HINSTANCE_RESULT ShellExecuteA(HWND, const char*, const char*, const char*, const char*,
                                   int) override {
        return 2;
    }
    HINSTANCE_RESULT FindExecutableA(const char*, const char*, char* result) override {
        if (result != nullptr) result[0] = '\0';
        return 31;
    }
    BOOL CreateProcessA(const char*, char*, BOOL, DWORD, void*, const char*, StartupInfo*,
                        ProcessInformation*) override {
        return 0;
    }
    BOOL CloseHandle(HANDLE) override { return 1; }
    BOOL SetCurrentDirectoryA(const char*) override { return 0; }
    int _chdir(const char*) override { return -1; }
    UINT GetSystemDirectoryA(char* buffer, UINT size) override;
    UINT GetWindowsDirectoryA(char* buffer, UINT size) override;
    void GetLocalTime(SystemTime* time) override;
    int GetDateFormatA(LCID locale, DWORD flags, const SystemTime* time, const char* format,
                       char* buffer, int size) override;
    int GetTimeFormatA(LCID locale, DWORD flags, const SystemTime* time, const char* format,
                       char* buffer, int size) override;
    BOOL GetUserNameA(char* buffer, DWORD* size) override;
    DWORD GetLastError() override { return m_nLastError; }
    void GetSystemInfo(SystemInfo* info) override;
    BOOL GlobalMemoryStatusEx(MemoryStatusEx* status) override;
    HRESULT CoInitialize(void*) override {
        ++m_nComBalance;
        return kS_OK;
    }
    void CoUninitialize() override { --m_nComBalance; }
    HRESULT CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext,
                             const Guid& iid, void** object) override;
    BSTR SysAllocString(const OLECHAR* text) override;
    BSTR SysAllocStringLen(const OLECHAR* text, UINT length) override;
    UINT SysStringLen(BSTR text) override;
    void SysFreeString(BSTR text) override;
    int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes,
                            OLECHAR* dest, int destChars) override;
    int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* source,
                            int sourceChars, char* dest, int destBytes) override;
    LockHandle InitializeCriticalSection() override;
    void EnterCriticalSection(LockHandle lock) override;
    void LeaveCriticalSection(LockHandle lock) override;
    void DeleteCriticalSection(LockHandle lock) override;

    // Used by the service object's entries.
    void AddServiceRef() { ++m_nServiceRefs; }
    void ReleaseServiceRef() { --m_nServiceRefs; }

private:
    bool m_bServiceUp = true;
    std::vector<std::string> m_boxes;
    int m_nLiveStrings = 0;
    int m_nServiceRefs = 0;
    int m_nComBalance = 0;
    DWORD m_nLastError = 0;
};

// UTF-16 <-> bytes as the fuzz platform converts them: one unit per byte (Latin-1), so that
// every byte string survives the round trip unchanged and the fuzzer can compare bytes.
std::u16string Widen(const std::string& text);
std::string Narrow(const char16_t* text, size_t length);

}  // namespace kavro::fuzz
