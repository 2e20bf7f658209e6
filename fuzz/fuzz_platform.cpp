// The fuzz targets' platform: fixed answers, no log, nothing read from the machine.
#include "fuzz_platform.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/com_object.h"
#include "resources/messages.h"

namespace kavro::fuzz {

namespace {

// Copies `text` the way the Windows "A" functions fill a caller's buffer.
UINT CopyOut(const char* text, char* buffer, UINT size) {
    // Reports success and failure by the return value alone: the length without the NUL when the
    // text was copied, otherwise the size needed with the NUL. "C:\Windows" has 10 characters, so
    // a size of 11 copies it and returns 10, while a size of 10 leaves the buffer untouched and
    // returns 11.
    const size_t length = std::strlen(text);
    if (buffer == nullptr || size <= length) return static_cast<UINT>(length + 1);
    std::memcpy(buffer, text, length + 1);
    return static_cast<UINT>(length);
}

// A marker that is only compared, never dereferenced. RegOpenKeyExA hands it out and
// RegQueryValueExA recognises it, so closing it has nothing to release.
const HKEY kKavroKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x4B41));

// The service object: a COM-shaped object whose table has entries 7 and 19.
struct CFuzzService {
    // Has to stay the first field: the entries cast between IDeviceInfoService and CFuzzService,
    // and a caller reads the table pointer from the start of the object.
    const DeviceInfoServiceVtbl* lpVtbl;
    // Not owned. The platform has to outlive the service objects it created, because AddRef and
    // Release both call back into it.
    CFuzzPlatform* pPlatform;
    ULONG nRefs;
};

HRESULT KAVRO_STDCALL ServiceQueryInterface(IDeviceInfoService* self, const Guid* riid,
                                            void** ppv) {
    if (ppv == nullptr) return kE_POINTER;
    // Both identifiers get the same pointer, since the object has one table. A null riid falls
    // through to the refusal, which also clears the caller's pointer.
    if (riid != nullptr && (*riid == kIID_DeviceInfoService || *riid == kIID_IUnknown)) {
        *ppv = self;
        self->lpVtbl->AddRef(self);
        return kS_OK;
    }
    *ppv = nullptr;
    return kE_NOINTERFACE;
}

ULONG KAVRO_STDCALL ServiceAddRef(IDeviceInfoService* self) {
    auto* service = reinterpret_cast<CFuzzService*>(self);
    // Two counts move together: the platform's total over its service objects, which shows a
    // leaked reference, and this object's own count, which decides when it is deleted.
    service->pPlatform->AddServiceRef();
    return ++service->nRefs;
}

ULONG KAVRO_STDCALL ServiceRelease(IDeviceInfoService* self) {
    auto* service = reinterpret_cast<CFuzzService*>(self);
    service->pPlatform->ReleaseServiceRef();
    // The count is kept in a local because the object may be gone by the return. The platform is
    // told first, while pPlatform can still be read.
    const ULONG left = --service->nRefs;
    if (left == 0) delete service;
    return left;
}

HRESULT KAVRO_STDCALL ServiceCurrentDevice(IDeviceInfoService* self, BSTR* pText) {
    auto* service = reinterpret_cast<CFuzzService*>(self);
    if (pText == nullptr) return kE_POINTER;
    *pText = service->pPlatform->SysAllocString(u"Fuzz");
    return kS_OK;
}

HRESULT KAVRO_STDCALL ServiceValue(IDeviceInfoService* self, BSTR deviceId, BSTR key,
                                   BSTR* pValue) {
    auto* service = reinterpret_cast<CFuzzService*>(self);
    if (pValue == nullptr) return kE_POINTER;
    CFuzzPlatform& platform = *service->pPlatform;
    // The length comes from the BSTR's prefix, so a NUL inside the identifier is echoed too.
    // Device "A" and key "B" give "A\B"; a null device gives "null\B", and a null key leaves
    // nothing after the backslash.
    std::u16string value = deviceId == nullptr
                               ? std::u16string(u"null")
                               : std::u16string(deviceId, platform.SysStringLen(deviceId));
    value += u'\\';
    if (key != nullptr) value.append(key, platform.SysStringLen(key));
    *pValue = platform.SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return *pValue != nullptr ? kS_OK : kE_OUTOFMEMORY;
}

const DeviceInfoServiceVtbl& kServiceVtbl =
    GuardedServiceTable<ServiceQueryInterface, ServiceAddRef, ServiceRelease, ComNotImplemented,
                        ServiceCurrentDevice, ServiceValue>::kVtbl;

}  // namespace

std::u16string Widen(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    // The loop variable is unsigned so that byte 0xE9 becomes unit 0x00E9; a signed char would be
    // sign-extended to 0xFFE9 and the round trip would break.
    for (unsigned char c : text) wide.push_back(c);
    return wide;
}

std::string Narrow(const char16_t* text, size_t length) {
    std::string narrow;
    narrow.reserve(length);
    // Units below 0x100 become the byte of the same value, and any other unit becomes one '?'. A
    // surrogate pair therefore gives two, and the output length always equals the input length.
    for (size_t i = 0; i < length; ++i)
        narrow.push_back(static_cast<char>(text[i] < 0x100 ? text[i] : '?'));
    return narrow;
}

DWORD CFuzzPlatform::GetPrivateProfileStringA(const char*, const char*, const char* defaultText,
                                              char* buffer, DWORD size, const char*) {
    // Besides guarding the write, this keeps the unsigned size - 1 below from wrapping around.
    if (buffer == nullptr || size == 0) return 0;
    const char* text = defaultText != nullptr ? defaultText : "";
    size_t length = std::strlen(text);
    // A long default is cut to leave room for the NUL: "hello" into 4 bytes stores "hel" and
    // returns 3.
    if (length > size - 1) length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}

LONG CFuzzPlatform::RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
    if (result == nullptr) return kERROR_ACCESS_DENIED;
    // The path is compared exactly, letter case included, and only below HKEY_LOCAL_MACHINE. Any
    // other key is reported as not found, with the result cleared.
    if (key == kHKEY_LOCAL_MACHINE && subKey != nullptr &&
        std::strcmp(subKey, "Software\\Tarnwick\\Vistane\\Kavro") == 0) {
        *result = kKavroKey;
        return kERROR_SUCCESS;
    }
    *result = nullptr;
    return kERROR_FILE_NOT_FOUND;
}

LONG CFuzzPlatform::RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type,
                                     BYTE* data, DWORD* dataSize) {
    if (key != kKavroKey || valueName == nullptr || std::strcmp(valueName, "Debug") != 0)
        return kERROR_FILE_NOT_FOUND;
    // The type is filled in before the size is looked at, so a caller that only asks for the size,
    // or whose buffer is too small, still learns it.
    if (type != nullptr) *type = kREG_DWORD;
    // The DWORD 1 as its bytes in little-endian order.
    const BYTE one[4] = {1, 0, 0, 0};
    if (data == nullptr) {
        if (dataSize != nullptr) *dataSize = 4;
        return kERROR_SUCCESS;
    }
    if (dataSize == nullptr) return kERROR_ACCESS_DENIED;
    if (*dataSize < 4) {
        *dataSize = 4;
        return kERROR_MORE_DATA;
    }
    std::memcpy(data, one, 4);
    *dataSize = 4;
    return kERROR_SUCCESS;
}

int CFuzzPlatform::MessageBoxA(HWND, const char* text, const char* caption, UINT) {
    // Stored as caption, a bar, then text, for example "Error|Disk full". The strings are copied,
    // so the caller may reuse its buffers; entries stay until ClearBoxes().
    m_boxes.push_back(std::string(caption != nullptr ? caption : "") + "|" +
                      (text != nullptr ? text : ""));
    // IDOK, as if the user had pressed OK.
    return 1;
}

int CFuzzPlatform::LoadStringA(UINT id, char* buffer, int bufferMax) {
    const char* text = FindMessageText(static_cast<int>(id));
    if (text == nullptr || buffer == nullptr || bufferMax <= 0) return 0;
    size_t length = std::strlen(text);
    // Cuts the text to bufferMax - 1 characters plus the NUL. The check above has ruled out zero
    // and negative sizes, so the cast cannot wrap.
    if (length > static_cast<size_t>(bufferMax - 1)) length = static_cast<size_t>(bufferMax - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

UINT CFuzzPlatform::GetSystemDirectoryA(char* buffer, UINT size) {
    return CopyOut(kSystemDirectory, buffer, size);
}

UINT CFuzzPlatform::GetWindowsDirectoryA(char* buffer, UINT size) {
    return CopyOut(kWindowsDirectory, buffer, size);
}

void CFuzzPlatform::GetLocalTime(SystemTime* time) {
    // The third value is the day of the week, counted from Sunday as 0: 22 December 2026 is a
    // Tuesday. Keep the date and time in step with kDateText and kTimeText.
    if (time != nullptr) *time = SystemTime{2026, 12, 2, 22, 17, 45, 0, 0};
}

int CFuzzPlatform::GetDateFormatA(LCID, DWORD, const SystemTime*, const char*, char* buffer,
                                  int size) {
    const UINT copied = CopyOut(kDateText, buffer, size < 0 ? 0 : static_cast<UINT>(size));
    // CopyOut's result has to be turned into the Windows convention for this call, which counts
    // the NUL on success and gives 0 on failure. "22.12.2026" in a buffer of 11 gives 11; in a
    // buffer of 10 it gives 0.
    return buffer != nullptr && copied < static_cast<UINT>(size) ? static_cast<int>(copied) + 1
                                                                 : 0;
}

int CFuzzPlatform::GetTimeFormatA(LCID, DWORD, const SystemTime*, const char*, char* buffer,
                                  int size) {
    const UINT copied = CopyOut(kTimeText, buffer, size < 0 ? 0 : static_cast<UINT>(size));
    return buffer != nullptr && copied < static_cast<UINT>(size) ? static_cast<int>(copied) + 1
                                                                 : 0;
}

BOOL CFuzzPlatform::GetUserNameA(char* buffer, DWORD* size) {
    if (size == nullptr) return 0;
    // The size counts the NUL here on success as well as on failure: "fuzzer" needs 7. A smaller
    // buffer gets 7 back in *size, with the reason left for GetLastError().
    const DWORD needed = static_cast<DWORD>(std::strlen(kUserName) + 1);
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        m_nLastError = kERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(buffer, kUserName, needed);
    *size = needed;
    return 1;
}

void CFuzzPlatform::GetSystemInfo(SystemInfo* info) {
    if (info != nullptr) *info = SystemInfo{1, kPROCESSOR_INTEL_PENTIUM};
}

BOOL CFuzzPlatform::GlobalMemoryStatusEx(MemoryStatusEx* status) {
    if (status == nullptr) return 0;
    status->ullTotalPhys = kTotalPhys;
    return 1;
}

HRESULT CFuzzPlatform::CoCreateInstance(const Guid& clsid, void*, DWORD, const Guid& iid,
                                        void** object) {
    if (object == nullptr) return kE_POINTER;
    *object = nullptr;
    if (!m_bServiceUp || !(clsid == kCLSID_DeviceInfoService)) return kREGDB_E_CLASSNOTREG;
    if (!(iid == kIID_DeviceInfoService) && !(iid == kIID_IUnknown)) return kE_NOINTERFACE;
    // Starts with one reference, which belongs to the caller. It bypasses ServiceAddRef, so the
    // platform's total has to be raised separately on the next line.
    auto* service = new CFuzzService{&kServiceVtbl, this, 1};
    ++m_nServiceRefs;
    *object = service;
    return kS_OK;
}

// A BSTR: a 4-byte byte length, the UTF-16 units, a NUL unit. malloc, so that LeakSanitizer
// sees a string nobody freed.
BSTR CFuzzPlatform::SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The limit keeps the byte length, at most 2^29, within the 32-bit prefix.
    if (length > (1u << 28)) return nullptr;
    // Three units take 4 + (3 + 1) * 2 = 12 bytes. The prefix then holds 6, which leaves out the
    // NUL, and the caller gets the address just after the prefix.
    auto* block = static_cast<char*>(std::malloc(4 + (static_cast<size_t>(length) + 1) * 2));
    if (block == nullptr) return nullptr;
    const uint32_t bytes = length * 2;
    std::memcpy(block, &bytes, 4);
    auto* units = reinterpret_cast<OLECHAR*>(block + 4);
    // A null text is allowed and gives a zero-filled string of the requested length, for a caller
    // that fills it in later.
    if (text != nullptr) std::memcpy(units, text, static_cast<size_t>(length) * 2);
    else std::memset(units, 0, static_cast<size_t>(length) * 2);
    units[length] = 0;
    ++m_nLiveStrings;
    return units;
}

BSTR CFuzzPlatform::SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    UINT length = 0;
    while (text[length] != 0) ++length;
    return SysAllocStringLen(text, length);
}

UINT CFuzzPlatform::SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    uint32_t bytes = 0;
    // Reads the prefix in front of the text, so only pointers from the two allocators above may be
    // passed. The stored bytes are halved: 6 gives 3 units.
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, 4);
    return bytes / 2;
}

void CFuzzPlatform::SysFreeString(BSTR text) {
    if (text == nullptr) return;
    --m_nLiveStrings;
    // Steps back over the prefix to the address malloc returned; freeing the text pointer itself
    // would corrupt the heap.
    std::free(reinterpret_cast<char*>(text) - 4);
}

int CFuzzPlatform::MultiByteToWideChar(UINT, DWORD, const char* source, int sourceBytes,
                                       OLECHAR* dest, int destChars) {
    if (source == nullptr) return 0;
    // A negative length means NUL-terminated, and the NUL is then converted and counted: "ab"
    // gives 3. With an explicit length exactly that many bytes are converted and no NUL is added.
    const size_t count =
        sourceBytes < 0 ? std::strlen(source) + 1 : static_cast<size_t>(sourceBytes);
    // A zero destination size asks for the length only, so it has to be answered before dest is
    // checked for null.
    if (destChars == 0) return static_cast<int>(count);
    if (dest == nullptr || static_cast<size_t>(destChars) < count) return 0;
    for (size_t i = 0; i < count; ++i) dest[i] = static_cast<unsigned char>(source[i]);
    return static_cast<int>(count);
}

int CFuzzPlatform::WideCharToMultiByte(UINT, DWORD, const OLECHAR* source, int sourceChars,
                                       char* dest, int destBytes) {
    if (source == nullptr) return 0;
    size_t count = 0;
    if (sourceChars < 0) {
        while (source[count] != 0) ++count;
        ++count;
    } else {
        count = static_cast<size_t>(sourceChars);
    }
    if (destBytes == 0) return static_cast<int>(count);
    if (dest == nullptr || static_cast<size_t>(destBytes) < count) return 0;
    for (size_t i = 0; i < count; ++i)
        dest[i] = static_cast<char>(source[i] < 0x100 ? source[i] : '?');
    return static_cast<int>(count);
}

// Recursive because a Windows critical section may be entered again by the thread that holds it;
// each Enter then needs its own Leave.
LockHandle CFuzzPlatform::InitializeCriticalSection() { return new std::recursive_mutex; }

void CFuzzPlatform::EnterCriticalSection(LockHandle lock) {
    if (lock != nullptr) static_cast<std::recursive_mutex*>(lock)->lock();
}

void CFuzzPlatform::LeaveCriticalSection(LockHandle lock) {
    if (lock != nullptr) static_cast<std::recursive_mutex*>(lock)->unlock();
}

void CFuzzPlatform::DeleteCriticalSection(LockHandle lock) {
    // The cast gives delete the real type, so the mutex's destructor runs. A null handle does
    // nothing, and no thread may still hold the lock.
    delete static_cast<std::recursive_mutex*>(lock);
}

}  // namespace kavro::fuzz

// The fuzz targets link no backend: the process's built-in platform is a fuzz platform too,
// so nothing that reaches DefaultPlatform() can touch the machine.
namespace kavro::platform {
IPlatform& SystemPlatform() {
    // Built on the first call and kept until the process ends. Its boxes, counts and last error
    // are shared by all callers and separate from those of any other CFuzzPlatform.
    static kavro::fuzz::CFuzzPlatform platform;
    return platform;
}
}  // namespace kavro::platform
