// The recording fake platform: implements every member of IPlatform, records each call with
// its arguments, answers from a script, and can fail any call (the Nth of one name, or the Nth
// of all, once or from then on).
//
// The call log holds one line per call, "Name(arg, arg, ...)", with arguments rendered as:
//   strings      as they are (ANSI as bytes, BSTRs converted to UTF-8), a null pointer "null"
//   integers     in decimal (HRESULTs and flags too, e.g. 16 for MB_OK|MB_ICONERROR)
//                (WinHelpA's command and data signed, as the viewer receives them: -1, -7)
//   handles      "null" or "0x" and lower-case hex of the pointer value
//   ordinals     "#14" for a GetProcAddress ordinal
// e.g.  WinHelpA(null, C:\Help\RF.hlp, 1, 57)
//       GetPrivateProfileStringA(Links, 57, KeyNotFound!, 260, C:\Help\zvqkav10.kdb)
//       Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)
//       KAVROEntryPoint(57, #Tarnwick#M100)
// (buffers are not rendered, only their sizes; GetPrivateProfileStringA logs its size before
// the file name, in the call's own argument order without the buffer.)
//
// Every line, argument by argument (out-pointers are left out, in/out sizes show the value
// passed in):
//   GetPrivateProfileStringA(app, key, default, size, file)   FindFile(name)
//   RegOpenKeyExA(root, subKey, options, access)   RegQueryValueExA(key, name, *dataSize)
//   RegCloseKey(key)   MessageBoxA(owner, text, caption, type)   LoadStringA(id, bufferMax)
//   GetDesktopWindow()   GetWindow(window, command)   GetDlgCtrlID(window)
//   WinHelpA(owner, file, command, data)   LoadLibraryA(file)   GetProcAddress(module, name)
//   FreeLibrary(module)   ShellExecuteA(owner, verb, file, parameters, directory, show)
//   FindExecutableA(file, directory)
//   CreateProcessA(application, commandLine, inherit, flags, environment, directory, cb)
//   CloseHandle(handle)   SetCurrentDirectoryA(path)   _chdir(path)
//   GetSystemDirectoryA(size)   GetWindowsDirectoryA(size)   GetLocalTime()
//   GetDateFormatA(locale, flags, format, size)   GetTimeFormatA(locale, flags, format, size)
//   GetUserNameA(*size)   GetLastError()   GetSystemInfo()   GlobalMemoryStatusEx(dwLength)
//   CoInitialize(reserved)   CoUninitialize()   CoCreateInstance({clsid}, outer, context, {iid})
//   SysAllocString(text)   SysAllocStringLen(text, length)   SysStringLen(text)
//   SysFreeString(text)   MultiByteToWideChar(codePage, flags, text, length, destChars)
//   WideCharToMultiByte(codePage, flags, text, length, destBytes)
//   InitializeCriticalSection()   EnterCriticalSection(lock)   LeaveCriticalSection(lock)
//   DeleteCriticalSection(lock)
//   Service.QueryInterface({iid})   Service.AddRef()   Service.Release()
//   Service.GetCurrentDevice()   Service.GetDeviceValue(device, key)   Service.Unused()
//   HtmlHelpA(window, file, command, data)   KAVROEntryPoint(linkId, deviceId)
//
// Handles the fake hands out are small numbers, the same in every run: registry keys
// 0x1001, 0x1002, ... (in order of opening), locks 0x2001, ..., libraries 0x3001, ... (one per
// scripted library, in order of AddLibrary), process and thread handles 0x4001, ..., the
// desktop window 0x5000 and the HTML Help window 0x6000 unless scripted otherwise.
//
// Profile reads are answered as the posix backend answers them, by the same code: the INI
// reader (service/profile_reader.h) on the file's scripted text and the copy into the buffer
// (service/profile_copy.h), lists of keys and sections included; the profile contract table
// runs against the fake as against both backends.
// Rules the fake applies as Windows does: AddFile, SetProfileString and SetProfileText also
// make every folder of the path exist; FindFile, SetCurrentDirectoryA and _chdir take a
// relative name from the current directory, and the last two need an existing directory;
// registry key paths and value names match without regard to case; GlobalMemoryStatusEx fails
// unless dwLength is 64; GetSystemDirectoryA and friends report the size needed when the
// buffer is too small. Misuse that Windows would punish (freeing a string or a library twice,
// leaving a lock that is not held, calling a released service object) fails the running test.
//
// Calls through the service object (entries 7 and 19, AddRef, Release) and through the
// function pointers that GetProcAddress hands out (HtmlHelpA, KAVROEntryPoint) are recorded
// in the same log. Only one CFakePlatform should exist at a time: those function pointers find
// it through a process-wide pointer that the constructor sets.
//
// Made with Recording::kOff (as the fuzzers make it, one for a whole run), the fake answers
// alike but keeps nothing for a call once it returns: no log line (its text is never even
// built); a service object is deleted at its last Release instead of being kept to catch a
// later call; a string is one allocation, counted (LiveStrings) but not listed, so that a
// string freed twice or not the fake's is the address sanitizer's to catch and one never freed
// LeakSanitizer's. What it holds is what is live (keys, locks, handles, referenced service
// objects) and the message boxes shown, which a caller that runs long clears
// (ClearMessageBoxes). Failure rules apply as with recording on, but the calls of a name are
// counted only from the first rule on. Other misuse is reported as with recording on.
//
// Misuse is reported to the handler set with SetMisuseHandler: the unit tests' one
// (fake_gtest.cpp, the target kavro_fake_gtest) makes it a GoogleTest failure; without one it is
// a line on standard error and abort. The fake itself needs no GoogleTest.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kavro::testing {

using namespace kavro::platform;

// What the fake does with misuse (see above): `what` says which call and why. Returns the
// handler that was set before (null: none).
using MisuseHandler = void (*)(const std::string& what);
MisuseHandler SetMisuseHandler(MisuseHandler handler);

class CFakePlatform : public IPlatform {
public:
    enum class Recording { kOn, kOff };
    explicit CFakePlatform(Recording recording = Recording::kOn);
    ~CFakePlatform() override;
    CFakePlatform(const CFakePlatform&) = delete;
    CFakePlatform& operator=(const CFakePlatform&) = delete;

    // ---- the log (empty when not recording) ---------------------------------------------
    const std::vector<std::string>& Calls() const { return m_calls; }
    // Only the lines of calls with this name (e.g. "MessageBoxA", "Service.GetDeviceValue").
    std::vector<std::string> CallsNamed(std::string_view name) const;
    void ClearCalls() { m_calls.clear(); }
    // Names that are not logged (still counted for FailNthCall). Handy for the noisy string
    // functions: IgnoreCalls({"SysAllocString", "SysStringLen", ...}).
    void IgnoreCalls(std::set<std::string> names) { m_ignored = std::move(names); }

    // ---- failure injection ---------------------------------------------------------------
    // Fails the nth call (counting from 1) of `name`, once or from then on. A failed call
    // returns what the real one returns on failure (null, 0, FALSE, an error code, a negative
    // HRESULT, the default text of a profile read, ...) and is logged with a trailing " !".
    void FailCall(std::string_view name, int nth = 1, bool fromThenOn = false);
    // Fails the nth platform call of any name (all calls count, logged or not).
    void FailNthCall(int nth, bool fromThenOn = false);
    int TotalCalls() const { return m_totalCalls; }
    bool AnyCallFailed() const { return m_anyFailed; }

    // ---- script: files ---------------------------------------------------------------------
    void AddFile(const std::string& path);       // FindFile finds it
    void AddDirectory(const std::string& path);  // FindFile finds it
    void RemovePath(const std::string& path);
    // Makes `file` an INI file (FindFile finds it) holding [section] key=value: the file's
    // text is written anew from every entry set so far, one line "key=value" each, under its
    // section line in the order the sections were first set (the entries of the section with
    // the empty name first, before any section line). Setting a key again, in any case,
    // replaces its value. Each of the three must fit one line, and the key hold no "=" (the
    // test fails otherwise: give such a file with SetProfileText).
    void SetProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value);
    // Makes `file` an INI file holding exactly these bytes (UTF-16 with its byte-order mark,
    // NULs and any line ends included).
    void SetProfileText(const std::string& file, std::string_view bytes);
    // The bytes the profile reads of `file` read (empty for no profile file).
    std::string ProfileText(const std::string& file) const;

    // ---- script: registry ------------------------------------------------------------------
    void SetRegistryValue(HKEY root, const std::string& subKey, const std::string& valueName,
                          DWORD type, std::vector<BYTE> data);
    void SetRegistryDword(HKEY root, const std::string& subKey, const std::string& valueName,
                          DWORD value);
    void SetRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                           const std::string& value);  // stored with its NUL
    void AddRegistryKey(HKEY root, const std::string& subKey);
    // The same in the other registry view (base/types.h: kKEY_WOW64_OTHER_VIEW), seen only
    // by a key opened with that flag; where there is no other view (0), never seen.
    void SetRegistryDwordInOtherView(HKEY root, const std::string& subKey,
                                     const std::string& valueName, DWORD value);
    void AddRegistryKeyInOtherView(HKEY root, const std::string& subKey);

    // ---- script: the device-information service --------------------------------------------
    // device: the identifier as UTF-8; std::nullopt stands for a null identifier.
    void SetServiceValue(std::optional<std::string> device, const std::string& key,
                         const std::string& value);
    void SetServiceFailure(std::optional<std::string> device, const std::string& key,
                           HRESULT hr);
    // The answer to a device and key that neither of those two names (device as above):
    // a value, or nullopt for E_FAIL. Without one, such a question fails with E_FAIL.
    //   fake.SetServiceFallback([](const std::optional<std::string>& device,
    //                              const std::string& key) -> std::optional<std::string> {
    //       return device.value_or("null") + "\\" + key;  // echoes what it is asked
    //   });
    using ServiceFallback = std::function<std::optional<std::string>(
        const std::optional<std::string>& device, const std::string& key)>;
    void SetServiceFallback(ServiceFallback answer);
    // Entry 7's answer; nullopt: it stores nothing (null).
    void SetCurrentDevice(std::optional<std::string> text);
    // false: CoCreateInstance fails with REGDB_E_CLASSNOTREG.
    void SetServiceRegistered(bool registered);
    int ServiceObjectsCreated() const;
    int ServiceReferences() const;  // references still held on service objects

    // ---- script: results of the launching calls --------------------------------------------
    void SetWinHelpResult(BOOL result);
    void SetShellExecuteResult(HINSTANCE_RESULT result);
    void SetFindExecutableResult(HINSTANCE_RESULT result);
    // What FindExecutableA writes on success (default C:\Windows\system32\opener.exe).
    void SetFindExecutablePath(const std::string& path);
    void SetCreateProcessResult(BOOL result);
    void SetCoInitializeResult(HRESULT result);
    // LoadLibraryA of `path` succeeds (all other paths fail). `exports` lists what
    // GetProcAddress finds in it: "KAVROEntryPoint", "#14" (HtmlHelpA), ...
    void AddLibrary(const std::string& path, std::set<std::string> exports);
    void SetEntryPointResult(int result);
    // Runs inside KAVROEntryPoint, after it is recorded and before it returns, without the
    // fake's lock: a link library that calls the exports back (a call made inside a call).
    void SetEntryPointAction(std::function<void()> action);
    void SetHtmlHelpResult(HWND result);
    int LoadedLibraries() const;  // loaded and not yet freed

    // ---- script: system values -------------------------------------------------------------
    void SetSystemDirectory(const std::string& dir);
    void SetWindowsDirectory(const std::string& dir);
    void SetUserName(const std::string& name);
    void SetProcessorType(DWORD type);
    void SetTotalPhys(uint64_t bytes);
    void SetDateText(const std::string& text);  // what GetDateFormatA writes
    void SetTimeText(const std::string& text);  // what GetTimeFormatA writes
    void SetDesktopWindow(HWND window);
    void SetNextWindow(HWND window, HWND next);  // GetWindow(window, GW_HWNDNEXT)
    void SetControlId(HWND window, int id);

    // ---- observed state --------------------------------------------------------------------
    std::string CurrentDirectory() const { return m_currentDirectory; }
    int ComInitBalance() const { return m_comBalance; }  // CoInitialize minus CoUninitialize
    int LiveStrings() const;                             // BSTRs allocated and not freed
    int LiveLocks() const;
    int OpenHandles() const;  // process and thread handles not yet closed
    struct MessageBox {
        std::string caption;
        std::string text;
        UINT type;
    };
    const std::vector<MessageBox>& MessageBoxes() const { return m_messageBoxes; }
    void ClearMessageBoxes() { m_messageBoxes.clear(); }

    // ---- IPlatform -------------------------------------------------------------------------
    DWORD GetPrivateProfileStringA(const char* appName, const char* keyName,
                                   const char* defaultText, char* buffer, DWORD size,
                                   const char* fileName) override;
    bool FindFile(const char* name) override;
    LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                       HKEY* result) override;
    LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                          BYTE* data, DWORD* dataSize) override;
    LONG RegCloseKey(HKEY key) override;
    int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) override;
    int LoadStringA(UINT id, char* buffer, int bufferMax) override;
    HWND GetDesktopWindow() override;
    HWND GetWindow(HWND window, UINT command) override;
    int GetDlgCtrlID(HWND window) override;
    BOOL WinHelpA(HWND owner, const char* helpFile, UINT command, ULONG_PTR data) override;
    HMODULE LoadLibraryA(const char* fileName) override;
    FARPROC GetProcAddress(HMODULE module, const char* procName) override;
    BOOL FreeLibrary(HMODULE module) override;
    HINSTANCE_RESULT ShellExecuteA(HWND owner, const char* verb, const char* file,
                                   const char* parameters, const char* directory,
                                   int showCommand) override;
    HINSTANCE_RESULT FindExecutableA(const char* file, const char* directory,
                                     char* result) override;
    BOOL CreateProcessA(const char* applicationName, char* commandLine, BOOL inheritHandles,
                        DWORD creationFlags, void* environment, const char* currentDirectory,
                        StartupInfo* startupInfo,
                        ProcessInformation* processInformation) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL SetCurrentDirectoryA(const char* path) override;
    int _chdir(const char* path) override;
    UINT GetSystemDirectoryA(char* buffer, UINT size) override;
    UINT GetWindowsDirectoryA(char* buffer, UINT size) override;
    void GetLocalTime(SystemTime* time) override;
    int GetDateFormatA(LCID locale, DWORD flags, const SystemTime* time, const char* format,
                       char* buffer, int size) override;
    int GetTimeFormatA(LCID locale, DWORD flags, const SystemTime* time, const char* format,
                       char* buffer, int size) override;
    BOOL GetUserNameA(char* buffer, DWORD* size) override;
    DWORD GetLastError() override;
    void GetSystemInfo(SystemInfo* info) override;
    BOOL GlobalMemoryStatusEx(MemoryStatusEx* status) override;
    HRESULT CoInitialize(void* reserved) override;
    void CoUninitialize() override;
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

    // Implementation state; public so that the service object and the procedure trampolines
    // in fake_platform.cpp can reach it. Tests use the members above.
    struct Impl;
    Impl* m_impl = nullptr;

private:
    std::vector<std::string> m_calls;
    std::set<std::string> m_ignored;
    int m_totalCalls = 0;
    bool m_anyFailed = false;
    std::string m_currentDirectory;
    int m_comBalance = 0;
    std::vector<MessageBox> m_messageBoxes;
};

// UTF-8 <-> UTF-16 helpers for tests.
std::u16string U16(std::string_view utf8);
std::string U8(const char16_t* text);

}  // namespace kavro::testing
