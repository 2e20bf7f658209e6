// An IPlatform that hands every call to another one. The tool's decorators (the tracing and
// the caching platform) derive from it and override only the calls they change.
#pragma once

#include "platform/platform.h"

namespace kavro::tool {

// Keeps a reference to another platform and answers each method below with the same-named call on
// it, passing arguments, output pointers and return values through unchanged. Nothing is cached or
// checked on the way, so the inner platform fills the caller's buffers directly and its handles
// reach the caller as they are. A derived class overrides a method and reaches the wrapped one
// through m_inner or Inner(). Because the wrapped object is itself seen as an IPlatform, wrappers
// can be stacked. Calls the inner platform makes on itself do not come back through the wrapper.
class CForwardingPlatform : public platform::IPlatform {
public:
    // To stack wrappers, pass the lower one as an IPlatform reference. An argument whose static
    // type is CForwardingPlatform, or derived from it, matches the implicit copy constructor
    // better, and a copy refers to the same inner platform instead of wrapping the argument.
    explicit CForwardingPlatform(platform::IPlatform& inner) : m_inner(inner) {
    }
    // Gives the directly wrapped platform, which in a stack is the next layer down and not
    // necessarily the last one. Calls made on it skip this object's overrides.
    platform::IPlatform& Inner() {
        return m_inner;
    }

    // The override keyword makes a signature that drifts from the interface fail to compile. It
    // does not catch a missing forwarder: a virtual method added to IPlatform with a body of its
    // own would run that body and not reach the inner platform until it is forwarded here.
    platform::DWORD GetPrivateProfileStringA(const char* appName, const char* keyName,
                                             const char* defaultText, char* buffer,
                                             platform::DWORD size, const char* fileName) override {
        return m_inner.GetPrivateProfileStringA(appName, keyName, defaultText, buffer, size,
                                                fileName);
    }
    bool FindFile(const char* name) override {
        return m_inner.FindFile(name);
    }
    platform::LONG RegOpenKeyExA(platform::HKEY key, const char* subKey, platform::DWORD options,
                                 platform::REGSAM access, platform::HKEY* result) override {
        return m_inner.RegOpenKeyExA(key, subKey, options, access, result);
    }
    // By the Win32 contract dataSize holds the buffer size going in and the data size coming out,
    // so an override that queries the inner platform twice has to set it again before the second
    // call.
    platform::LONG RegQueryValueExA(platform::HKEY key, const char* valueName,
                                    platform::DWORD* reserved, platform::DWORD* type,
                                    platform::BYTE* data, platform::DWORD* dataSize) override {
        return m_inner.RegQueryValueExA(key, valueName, reserved, type, data, dataSize);
    }
    // The key belongs to the platform that opened it. An override of RegOpenKeyExA that hands out
    // keys of its own must also override the query and this close, or the inner platform receives
    // keys it did not issue.
    platform::LONG RegCloseKey(platform::HKEY key) override {
        return m_inner.RegCloseKey(key);
    }
    int MessageBoxA(platform::HWND owner, const char* text, const char* caption,
                    platform::UINT type) override {
        return m_inner.MessageBoxA(owner, text, caption, type);
    }
    int LoadStringA(platform::UINT id, char* buffer, int bufferMax) override {
        return m_inner.LoadStringA(id, buffer, bufferMax);
    }
    platform::HWND GetDesktopWindow() override {
        return m_inner.GetDesktopWindow();
    }
    platform::HWND GetWindow(platform::HWND window, platform::UINT command) override {
        return m_inner.GetWindow(window, command);
    }
    int GetDlgCtrlID(platform::HWND window) override {
        return m_inner.GetDlgCtrlID(window);
    }
    platform::BOOL WinHelpA(platform::HWND owner, const char* helpFile, platform::UINT command,
                            platform::ULONG_PTR data) override {
        return m_inner.WinHelpA(owner, helpFile, command, data);
    }
    platform::HMODULE LoadLibraryA(const char* fileName) override {
        return m_inner.LoadLibraryA(fileName);
    }
    // The caller invokes the returned pointer directly, so an override sees the lookup but not the
    // calls made through it.
    platform::FARPROC GetProcAddress(platform::HMODULE module, const char* procName) override {
        return m_inner.GetProcAddress(module, procName);
    }
    platform::BOOL FreeLibrary(platform::HMODULE module) override {
        return m_inner.FreeLibrary(module);
    }
    platform::HINSTANCE_RESULT ShellExecuteA(platform::HWND owner, const char* verb,
                                             const char* file, const char* parameters,
                                             const char* directory, int showCommand) override {
        return m_inner.ShellExecuteA(owner, verb, file, parameters, directory, showCommand);
    }
    platform::HINSTANCE_RESULT FindExecutableA(const char* file, const char* directory,
                                               char* result) override {
        return m_inner.FindExecutableA(file, directory, result);
    }
    // The commandLine buffer is not const, so the inner platform may write to it; an override that
    // records the text should do so before forwarding.
    platform::BOOL CreateProcessA(const char* applicationName, char* commandLine,
                                  platform::BOOL inheritHandles, platform::DWORD creationFlags,
                                  void* environment, const char* currentDirectory,
                                  platform::StartupInfo* startupInfo,
                                  platform::ProcessInformation* processInformation) override {
        return m_inner.CreateProcessA(applicationName, commandLine, inheritHandles, creationFlags,
                                      environment, currentDirectory, startupInfo,
                                      processInformation);
    }
    platform::BOOL CloseHandle(platform::HANDLE handle) override {
        return m_inner.CloseHandle(handle);
    }
    platform::BOOL SetCurrentDirectoryA(const char* path) override {
        return m_inner.SetCurrentDirectoryA(path);
    }
    int _chdir(const char* path) override {
        return m_inner._chdir(path);
    }
    platform::UINT GetSystemDirectoryA(char* buffer, platform::UINT size) override {
        return m_inner.GetSystemDirectoryA(buffer, size);
    }
    platform::UINT GetWindowsDirectoryA(char* buffer, platform::UINT size) override {
        return m_inner.GetWindowsDirectoryA(buffer, size);
    }
    void GetLocalTime(platform::SystemTime* time) override {
        m_inner.GetLocalTime(time);
    }
    int GetDateFormatA(platform::LCID locale, platform::DWORD flags,
                       const platform::SystemTime* time, const char* format, char* buffer,
                       int size) override {
        return m_inner.GetDateFormatA(locale, flags, time, format, buffer, size);
    }
    int GetTimeFormatA(platform::LCID locale, platform::DWORD flags,
                       const platform::SystemTime* time, const char* format, char* buffer,
                       int size) override {
        return m_inner.GetTimeFormatA(locale, flags, time, format, buffer, size);
    }
    platform::BOOL GetUserNameA(char* buffer, platform::DWORD* size) override {
        return m_inner.GetUserNameA(buffer, size);
    }
    // The code comes from the inner platform, so an override that makes further inner calls after
    // the main one can change what the caller reads here, and one that answers without the inner
    // platform leaves the earlier code in place.
    platform::DWORD GetLastError() override {
        return m_inner.GetLastError();
    }
    void GetSystemInfo(platform::SystemInfo* info) override {
        m_inner.GetSystemInfo(info);
    }
    platform::BOOL GlobalMemoryStatusEx(platform::MemoryStatusEx* status) override {
        return m_inner.GlobalMemoryStatusEx(status);
    }
    platform::HRESULT CoInitialize(void* reserved) override {
        return m_inner.CoInitialize(reserved);
    }
    void CoUninitialize() override {
        m_inner.CoUninitialize();
    }
    // The interface pointer is stored straight into *object, so later calls on the created object
    // do not pass through this class.
    platform::HRESULT CoCreateInstance(const platform::Guid& clsid, void* outer,
                                       platform::DWORD classContext, const platform::Guid& iid,
                                       void** object) override {
        return m_inner.CoCreateInstance(clsid, outer, classContext, iid, object);
    }
    platform::BSTR SysAllocString(const platform::OLECHAR* text) override {
        return m_inner.SysAllocString(text);
    }
    platform::BSTR SysAllocStringLen(const platform::OLECHAR* text,
                                     platform::UINT length) override {
        return m_inner.SysAllocStringLen(text, length);
    }
    platform::UINT SysStringLen(platform::BSTR text) override {
        return m_inner.SysStringLen(text);
    }
    void SysFreeString(platform::BSTR text) override {
        m_inner.SysFreeString(text);
    }
    int MultiByteToWideChar(platform::UINT codePage, platform::DWORD flags, const char* source,
                            int sourceBytes, platform::OLECHAR* dest, int destChars) override {
        return m_inner.MultiByteToWideChar(codePage, flags, source, sourceBytes, dest, destChars);
    }
    int WideCharToMultiByte(platform::UINT codePage, platform::DWORD flags,
                            const platform::OLECHAR* source, int sourceChars, char* dest,
                            int destBytes) override {
        return m_inner.WideCharToMultiByte(codePage, flags, source, sourceChars, dest, destBytes);
    }
    platform::LockHandle InitializeCriticalSection() override {
        return m_inner.InitializeCriticalSection();
    }
    // Enter and leave have to reach the same inner lock in pairs; an override that forwards only
    // one of them leaves the lock unbalanced.
    void EnterCriticalSection(platform::LockHandle lock) override {
        m_inner.EnterCriticalSection(lock);
    }
    void LeaveCriticalSection(platform::LockHandle lock) override {
        m_inner.LeaveCriticalSection(lock);
    }
    void DeleteCriticalSection(platform::LockHandle lock) override {
        m_inner.DeleteCriticalSection(lock);
    }

protected:
    // Not owned: the wrapped platform must outlive this object. As a reference it cannot be
    // pointed at another platform later, and it leaves the class without copy assignment.
    platform::IPlatform& m_inner;
};

}  // namespace kavro::tool
