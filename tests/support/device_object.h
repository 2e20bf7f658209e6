// A caller's device object, as the exports take it: an object whose first member points to a
// table of functions, of which the library calls entry 7 alone, with the object and the address
// of a string pointer it has set to null. This one's entry 7 stores there a new string holding
// its identifier (nothing when it has none), made by the allocator it was given, and counts its
// calls. Entries 0 to 6 are not the library's to call: they answer E_NOTIMPL. A stray call, a
// null address or one that does not hold null goes to the fault reporter (a test's
// ADD_FAILURE; without one, a line on standard error and abort).
//
// The same object serves every side: the fake (its SysAllocString, so calls are recorded and can
// be failed), libkavrolink.so (the library's exported SysAllocString) and kavrolink.dll under
// Wine (the system's, with wchar_t strings).
//
//   CDeviceObject<char16_t> device(u"#Tarnwick#M100", [](const std::u16string& id) {
//       return ::SysAllocString(id.c_str());
//   }, [](const char* fault) { ADD_FAILURE() << fault; });
//   EXPECT_EQ(KAVROLinkEx(57, device.Object(), window), 1);
//   EXPECT_EQ(device.Calls(), 1);
//
// Safe to call from many threads at once (the counters are atomic; the allocator must be too).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kavro::testing {

#if defined(_WIN32)
#define KAVRO_DEVICE_OBJECT_CALL __stdcall
#else
#define KAVRO_DEVICE_OBJECT_CALL
#endif

template <typename Char>
class CDeviceObject {
public:
    using String = std::basic_string<Char>;
    // Makes the new string entry 7 hands out; null when it cannot.
    using Allocate = std::function<Char*(const String& id)>;
    // Told what the library did wrong with the object.
    using Report = void (*)(const char* fault);

    CDeviceObject(std::optional<String> id, Allocate allocate, Report report = nullptr)
        : m_id(std::move(id)), m_allocate(std::move(allocate)), m_report(report) {}
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // What the exports take as pDevice.
    void* Object() { return &m_face; }

    // The identifier the next call of entry 7 hands out; none: it stores nothing.
    void SetId(std::optional<String> id) { m_id = std::move(id); }

    int Calls() const { return m_nCalls.load(); }
    // Every call of entry 7 so far found null at the address it was given.
    bool OutWasNull() const { return m_bOutWasNull.load(); }

private:
    using Entry = void (*)();
    // The object as the library sees it: the table pointer first.
    struct Face {
        const Entry* pTable;
        CDeviceObject* pOwner;
    };

    static constexpr std::int32_t kS_OK = 0;
    static constexpr std::int32_t kE_NOTIMPL = static_cast<std::int32_t>(0x80004001u);
    static constexpr std::int32_t kE_POINTER = static_cast<std::int32_t>(0x80004003u);

    static std::int32_t KAVRO_DEVICE_OBJECT_CALL Entry7(void* self, Char** out) {
        CDeviceObject& device = *static_cast<Face*>(self)->pOwner;
        ++device.m_nCalls;
        if (out == nullptr) {
            device.Fault("the library hands entry 7 a null address");
            return kE_POINTER;
        }
        if (*out != nullptr) {
            device.m_bOutWasNull = false;
            device.Fault("the library hands entry 7 a null BSTR");
        }
        if (device.m_id) *out = device.m_allocate(*device.m_id);
        return kS_OK;
    }

    static std::int32_t KAVRO_DEVICE_OBJECT_CALL Stray(void* self) {
        static_cast<Face*>(self)->pOwner->Fault(
            "the library called an entry of the device object other than 7");
        return kE_NOTIMPL;
    }

    void Fault(const char* what) const {
        if (m_report != nullptr) {
            m_report(what);
            return;
        }
        std::fprintf(stderr, "device object: %s\n", what);
        std::abort();
    }

    static inline const Entry kTable[8] = {
        reinterpret_cast<Entry>(&Stray), reinterpret_cast<Entry>(&Stray),
        reinterpret_cast<Entry>(&Stray), reinterpret_cast<Entry>(&Stray),
        reinterpret_cast<Entry>(&Stray), reinterpret_cast<Entry>(&Stray),
        reinterpret_cast<Entry>(&Stray), reinterpret_cast<Entry>(&Entry7),
    };

    Face m_face{kTable, this};
    std::optional<String> m_id;
    Allocate m_allocate;
    Report m_report;
    std::atomic<int> m_nCalls{0};
    std::atomic<bool> m_bOutWasNull{true};
};

}  // namespace kavro::testing
