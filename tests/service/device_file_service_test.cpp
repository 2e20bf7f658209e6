// The device-file service: lookup order, fallbacks, the current device, failures, and the
// object's COM shape.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/posix/platform.h"
#include "platform/posix/posix_test_support.h"
#include "service/device_file_service.h"
#include "service/profile_reader.h"

namespace kavro::testing {
namespace {

using platform::BSTR;
using platform::IDeviceInfoService;
using service::CDeviceFile;

// Drives the service through its function-pointer table, as a COM caller does, over INI text that
// is either a temporary file or a version handed out by a test opener. A query allocates its BSTR
// arguments from an IWideStrings object, calls the entry, reads the answer by its length and frees
// everything through that same object. The service goes on using that object after its creation,
// so the strings must outlive it. The fixture tests share one setup on a real file, while the
// later ones wrap the strings to throw or to count conversions. g_pVersion links the kept-answers
// test to its opener and must be set before a query.
TEST(DeviceFile, LookupOrder) {
    struct Row {
        const char* device;
        std::vector<std::string> expected;
    };
    // Each step cuts the name at its last #, and "*" closes the list. A # at the very front is
    // part of the name and no place to cut, so "#Tarnwick" goes straight to "*". A trailing # is a
    // cut of its own: "#Tarnwick#" loses just that character. An empty name gives no candidates at
    // all, not even "*".
    const Row rows[] = {
        {"#Tarnwick#M100#X", {"#Tarnwick#M100#X", "#Tarnwick#M100", "#Tarnwick", "*"}},
        {"#Tarnwick#M100", {"#Tarnwick#M100", "#Tarnwick", "*"}},
        {"#Tarnwick", {"#Tarnwick", "*"}},
        {"Tarnwick#M100", {"Tarnwick#M100", "Tarnwick", "*"}},
        {"#Tarnwick#", {"#Tarnwick#", "#Tarnwick", "*"}},
        {"", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(CDeviceFile::LookupOrder(row.device), row.expected) << row.device;
}

class DeviceService : public ::testing::Test {
protected:
    void SetUp() override {
        // The maker's section is written in lower case, so finding it from "#Tarnwick" needs a
        // comparison without case. $HelpDir$ stands in three sections with three values, so the
        // answer tells which section was used; "/never" would mean that [*] was asked too early.
        WriteFile(m_strFile,
                  "[Service]\r\nCurrentDevice=Tarnwick#M100\r\n"
                  "[#Tarnwick#M100]\r\n$HelpDir$=/opt/vistane/help/m100\r\n$Empty$=\r\n"
                  "[#tarnwick]\r\n$HelpDir$=/opt/vistane/help\r\n$DefLangAbbrev$=en\r\n"
                  "[*]\r\n$TargetDir$=/opt/vistane\r\n$HelpDir$=/never\r\n");
        m_pService = service::CreateDeviceFileService(m_platform, m_strFile);
        // A fatal failure here skips the test body, but TearDown still runs, hence its null check.
        ASSERT_NE(m_pService, nullptr);
    }
    void TearDown() override {
        if (m_pService != nullptr) m_pService->lpVtbl->Release(m_pService);
    }

    // {status, value or "(null)"}
    std::pair<platform::HRESULT, std::string> Query(const char16_t* device, const char16_t* key) {
        // A null argument stays a null BSTR, while u"" becomes an allocated string of length 0.
        // The rows test the two separately.
        BSTR bDevice = device ? m_platform.SysAllocString(device) : nullptr;
        BSTR bKey = key ? m_platform.SysAllocString(key) : nullptr;
        // Starts non-null so that a failing call which leaves the out-parameter alone cannot pass
        // for one that set it to null.
        BSTR value = reinterpret_cast<BSTR>(&m_sentinel);  // must be overwritten
        const platform::HRESULT hr = m_pService->lpVtbl->GetDeviceValue(m_pService, bDevice, bKey, &value);
        std::string text = "(null)";
        // Null and empty must stay apart: a key that was not found gives "(null)", a key with an
        // empty value gives "".
        if (value != nullptr) {
            char buffer[512] = "";
            const platform::UINT n = m_platform.SysStringLen(value);
            if (n > 0) {
                // The length is passed explicitly, so the result carries no terminator and one is
                // set at the returned count. The limit of 511 keeps the last of the 512 bytes free
                // for it.
                const int got = m_platform.WideCharToMultiByte(0, 0, value, static_cast<int>(n), buffer, 511);
                buffer[got] = '\0';
            }
            text = buffer;
            m_platform.SysFreeString(value);
        }
        m_platform.SysFreeString(bDevice);
        m_platform.SysFreeString(bKey);
        return {hr, text};
    }

    CTempDir m_dir;
    // Built from m_dir, which must therefore stay declared before it: members are initialised in
    // order of declaration.
    std::string m_strFile = m_dir / "devices.ini";
    // The service works through this object, so TearDown has to release the service before the
    // members are destroyed.
    platform::posix::CPosixPlatform m_platform;
    IDeviceInfoService* m_pService = nullptr;
    char16_t m_sentinel[4] = {u'!', 0, 0, 0};
};

TEST_F(DeviceService, AnswersFromTheFirstSectionThatHoldsTheKey) {
    struct Row {
        const char16_t* device;
        const char16_t* key;
        bool ok;
        std::string value;
        const char* reason;
    };
    // "#Tarnwick#M200" shows the walk: there is no section of that name, so the last part is cut
    // and [#tarnwick] answers "/opt/vistane/help". $Empty$ shows that the search stops at the
    // first section holding the key, even when the value has no text.
    const Row rows[] = {
        {u"#Tarnwick#M100", u"$HelpDir$", true, "/opt/vistane/help/m100", "the device's own section"},
        {u"#Tarnwick#M100#X", u"$HelpDir$", true, "/opt/vistane/help/m100", "less the last part"},
        {u"#Tarnwick#M200", u"$HelpDir$", true, "/opt/vistane/help", "the maker (case ignored)"},
        {u"#Tarnwick#M100", u"$DefLangAbbrev$", true, "en", "a key only the maker has"},
        {u"#Other#M1", u"$TargetDir$", true, "/opt/vistane", "[*] last"},
        {u"#Tarnwick#M100", u"$Empty$", true, "", "an empty value is a value"},
        {u"#Tarnwick#M100", u"$TourDir$", false, "(null)", "no section holds the key"},
        {u"", u"$HelpDir$", false, "(null)", "an empty device, even with [*] present"},
        {nullptr, u"$TargetDir$", false, "(null)", "a null device"},
        {u"#Tarnwick#M100", nullptr, false, "(null)", "a null key"},
    };
    for (const Row& row : rows) {
        const auto [hr, value] = Query(row.device, row.key);
        // An HRESULT signals failure by its sign, so zero and above count as success whatever the
        // exact code.
        EXPECT_EQ(hr >= 0, row.ok) << row.reason;
        EXPECT_EQ(value, row.value) << row.reason;
    }
}

TEST_F(DeviceService, FileIsReadForEveryQuery) {
    EXPECT_EQ(Query(u"#Tarnwick#M100", u"$HelpDir$").second, "/opt/vistane/help/m100");
    // The same service object must show the new text at once; an answer remembered from the first
    // query would still end in m100.
    WriteFile(m_strFile, "[#Tarnwick#M100]\n$HelpDir$=/changed\n");
    EXPECT_EQ(Query(u"#Tarnwick#M100", u"$HelpDir$").second, "/changed");
    std::filesystem::remove(m_strFile);
    const auto [hr, value] = Query(u"#Tarnwick#M100", u"$HelpDir$");
    // This is Win32 error 2, file not found, in HRESULT form. It lets a caller tell a missing file
    // from a missing key.
    EXPECT_EQ(hr, static_cast<platform::HRESULT>(0x80070002u));
    EXPECT_EQ(value, "(null)");
}

TEST_F(DeviceService, CurrentDevice) {
    BSTR text = nullptr;
    EXPECT_EQ(m_pService->lpVtbl->GetCurrentDevice(m_pService, &text), platform::kS_OK);
    // The value comes back as the file has it, without the leading # that the section names carry.
    EXPECT_EQ(std::u16string(text), u"Tarnwick#M100");
    m_platform.SysFreeString(text);
    WriteFile(m_strFile, "[#Tarnwick#M100]\n$HelpDir$=/x\n");
    // Cleared after the free, so that the null check below judges the new answer and not the old
    // pointer.
    text = nullptr;
    EXPECT_EQ(m_pService->lpVtbl->GetCurrentDevice(m_pService, &text), platform::kS_OK);
    ASSERT_NE(text, nullptr);
    // A missing current device is a success with an empty string, unlike a missing key in
    // GetDeviceValue, which is a failure with a null value.
    EXPECT_EQ(m_platform.SysStringLen(text), 0u) << "no [Service]: an empty text";
    m_platform.SysFreeString(text);
    EXPECT_EQ(m_pService->lpVtbl->GetCurrentDevice(m_pService, nullptr), platform::kE_POINTER);
}

TEST_F(DeviceService, ComShape) {
    void* same = nullptr;
    EXPECT_EQ(m_pService->lpVtbl->QueryInterface(m_pService, &platform::kIID_DeviceInfoService, &same),
              platform::kS_OK);
    // The interface is the object itself, so the pointer handed out equals the one passed in. It
    // still counts as a new reference.
    EXPECT_EQ(same, m_pService);
    EXPECT_EQ(m_pService->lpVtbl->QueryInterface(m_pService, &platform::kIID_IUnknown, &same),
              platform::kS_OK);
    const platform::Guid other = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
    // Starts non-null to prove that a refused request clears the out-pointer.
    void* none = m_pService;
    EXPECT_EQ(m_pService->lpVtbl->QueryInterface(m_pService, &other, &none), platform::kE_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // The refused QueryInterface must not count: with a leaked reference this would be 5.
    EXPECT_EQ(m_pService->lpVtbl->AddRef(m_pService), 4u);  // 1 + two QueryInterface + this
    EXPECT_EQ(m_pService->lpVtbl->Release(m_pService), 3u);
    EXPECT_EQ(m_pService->lpVtbl->Release(m_pService), 2u);
    // Stops at 1, because the last reference belongs to TearDown.
    EXPECT_EQ(m_pService->lpVtbl->Release(m_pService), 1u);
    EXPECT_EQ(m_pService->lpVtbl->Unused3(m_pService), platform::kE_NOTIMPL);
    EXPECT_EQ(m_pService->lpVtbl->Unused18(m_pService), platform::kE_NOTIMPL);
    BSTR* out = nullptr;
    // The device and key are null as well, so this also fixes the order of the checks: the missing
    // out-pointer is reported ahead of them.
    EXPECT_EQ(m_pService->lpVtbl->GetDeviceValue(m_pService, nullptr, nullptr, out), platform::kE_POINTER);
}

// A QueryInterface that cannot answer adds no reference: a null IID is a bad argument, a null
// out-pointer a bad pointer.
TEST_F(DeviceService, QueryInterfaceOfNothing) {
    void* none = m_pService;
    EXPECT_EQ(m_pService->lpVtbl->QueryInterface(m_pService, nullptr, &none), platform::kE_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(m_pService->lpVtbl->QueryInterface(m_pService, &platform::kIID_IUnknown, nullptr),
              platform::kE_POINTER);
    EXPECT_EQ(m_pService->lpVtbl->AddRef(m_pService), 2u) << "only the reference of its making";
    // Gives back the probing AddRef above, leaving TearDown the one reference it releases.
    EXPECT_EQ(m_pService->lpVtbl->Release(m_pService), 1u);
}

// The platform's strings, passed through; BeforeConversion runs before each conversion.
class CWatchedStrings : public platform::IWideStrings {
public:
    // Allocation, length and freeing do not run the hook, so a test can make and free its own
    // strings without setting off a failure or adding to a count.
    BSTR SysAllocString(const platform::OLECHAR* text) override {
        return m_inner.SysAllocString(text);
    }
    BSTR SysAllocStringLen(const platform::OLECHAR* text, platform::UINT length) override {
        return m_inner.SysAllocStringLen(text, length);
    }
    platform::UINT SysStringLen(BSTR text) override { return m_inner.SysStringLen(text); }
    void SysFreeString(BSTR text) override { m_inner.SysFreeString(text); }
    int MultiByteToWideChar(platform::UINT codePage, platform::DWORD flags, const char* source,
                            int sourceBytes, platform::OLECHAR* dest, int destChars) override {
        // Runs ahead of the forwarded call, so a hook that throws stops the conversion before it
        // starts.
        BeforeConversion();
        return m_inner.MultiByteToWideChar(codePage, flags, source, sourceBytes, dest, destChars);
    }
    int WideCharToMultiByte(platform::UINT codePage, platform::DWORD flags,
                            const platform::OLECHAR* source, int sourceChars, char* dest,
                            int destBytes) override {
        BeforeConversion();
        return m_inner.WideCharToMultiByte(codePage, flags, source, sourceChars, dest, destBytes);
    }

protected:
    virtual void BeforeConversion() = 0;

private:
    platform::posix::CPosixPlatform m_inner;
};

// The platform's strings with a failure of choice: the next conversion throws.
class CThrowingStrings final : public CWatchedStrings {
public:
    enum class Throw { None, BadAlloc, Other };
    Throw next = Throw::None;

private:
    void BeforeConversion() override {
        // Disarmed before throwing, so each setting fails a single conversion and later calls work
        // again.
        const Throw what = next;
        next = Throw::None;
        if (what == Throw::BadAlloc) throw std::bad_alloc();
        if (what == Throw::Other) throw std::runtime_error("conversion failed");
    }
};

// A failure inside an entry never leaves it: the object goes to callers that may not be C++.
TEST(DeviceServiceEntries, NoExceptionLeavesAnEntry) {
    CTempDir dir;
    // The device has no section of its own here; its $HelpDir$ is answered by [*].
    WriteFile(dir / "devices.ini", "[Service]\nCurrentDevice=Tarnwick#M100\n[*]\n$HelpDir$=/h\n");
    CThrowingStrings strings;
    IDeviceInfoService* service = service::CreateDeviceFileService(strings, dir / "devices.ini");
    ASSERT_NE(service, nullptr);
    BSTR device = strings.SysAllocString(u"#Tarnwick#M100");
    BSTR key = strings.SysAllocString(u"$HelpDir$");

    struct Row {
        CThrowingStrings::Throw what;
        platform::HRESULT expected;
    };
    const Row rows[] = {
        {CThrowingStrings::Throw::BadAlloc, platform::kE_OUTOFMEMORY},
        {CThrowingStrings::Throw::Other, platform::kE_FAIL},
    };
    for (const Row& row : rows) {
        // Borrows a valid non-null pointer as the start value. The failing call must replace it
        // with null, and device itself is freed once, at the end.
        BSTR value = device;  // must be overwritten
        strings.next = row.what;
        EXPECT_EQ(service->lpVtbl->GetDeviceValue(service, device, key, &value), row.expected);
        EXPECT_EQ(value, nullptr);
        BSTR text = nullptr;
        // Armed again, since the throw in GetDeviceValue used up the first setting.
        strings.next = row.what;
        EXPECT_EQ(service->lpVtbl->GetCurrentDevice(service, &text), row.expected);
        EXPECT_EQ(text, nullptr);
    }
    // And the object still answers afterwards.
    BSTR value = nullptr;
    EXPECT_EQ(service->lpVtbl->GetDeviceValue(service, device, key, &value), platform::kS_OK);
    // The two units of "/h".
    EXPECT_EQ(strings.SysStringLen(value), 2u);
    strings.SysFreeString(value);
    strings.SysFreeString(device);
    strings.SysFreeString(key);
    // Reaching 0 shows that the calls cut short by an exception left no reference behind.
    EXPECT_EQ(service->lpVtbl->Release(service), 0u);
}

// A version of a device file that keeps the service's answers, as the posix layer's kept
// parse does; the opener below hands out g_pVersion.
class CKeepingText final : public service::IProfileText {
public:
    explicit CKeepingText(std::string text) : m_strText(std::move(text)) {}

    std::optional<std::string> Find(std::string_view section, std::string_view key) override {
        // The value found is a view into the text; copying it into a string gives the caller an
        // answer that does not depend on this object.
        const auto value = service::FindProfileValue(m_strText, section, key);
        return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    }
    std::vector<std::string> Sections() override {
        return service::ListProfileSections(m_strText);
    }
    Recalled RecallDeviceValue(std::u16string_view deviceId, std::u16string_view key,
                               platform::IWideStrings& strings, BSTR* value) override {
        const auto known = kept.find({std::u16string(deviceId), std::u16string(key)});
        // No entry means the question was never put to this version, so the service has to search
        // the text. An entry holding nullopt means it was put and no section had the key, which
        // spares that search too.
        if (known == kept.end()) return Recalled::kUnknown;
        if (!known->second) return Recalled::kNone;
        *value = strings.SysAllocStringLen(known->second->data(),
                                           static_cast<platform::UINT>(known->second->size()));
        return Recalled::kValue;
    }
    void KeepDeviceValue(std::u16string_view deviceId, std::u16string_view key,
                         std::optional<std::u16string_view> value) override {
        // Failures are stored as nullopt, not skipped, so that a missing key can be recalled like
        // any value.
        kept[{std::u16string(deviceId), std::u16string(key)}] =
            value ? std::optional<std::u16string>(std::u16string(*value)) : std::nullopt;
    }

    // Keyed by the pair and not by the joined text: "#T#M1" with "$HelpDir$" and "#T#M" with
    // "1$HelpDir$" would otherwise be one entry.
    std::map<std::pair<std::u16string, std::u16string>, std::optional<std::u16string>> kept;

private:
    std::string m_strText;
};

// Global because the opener receives just a path and a flag. Replacing it plays the part of the
// file changing on disk.
std::shared_ptr<CKeepingText> g_pVersion;

// Ignores the path, so the "devices.ini" given to the service need not exist.
std::shared_ptr<service::IProfileText> OpenKeptVersion(const std::string& /*path*/,
                                                       bool* tooLarge) {
    if (tooLarge != nullptr) *tooLarge = false;
    return g_pVersion;
}

// The platform's strings, counting the conversions.
class CCountingStrings final : public CWatchedStrings {
public:
    // Tests set this back to 0 before a query, so that it holds the conversions of that query
    // alone.
    int nConversions = 0;

private:
    void BeforeConversion() override { ++nConversions; }
};

// A version that keeps answers is given each answer as it is handed out, and answers a question
// asked again of it without a conversion; a new version is asked anew.
TEST(DeviceServiceKeptAnswers, AQuestionAskedAgainOfItsVersionIsRecalled) {
    CCountingStrings strings;
    g_pVersion = std::make_shared<CKeepingText>(
        "[#T#M1]\n$HelpDir$=/m1\n$Empty$=\n[#T]\n$Name$=Caf\xC3\xA9\n[*]\n1$HelpDir$=/any\n");
    IDeviceInfoService* service = service::CreateDeviceFileService(strings, "devices.ini",
                                                                   OpenKeptVersion);
    ASSERT_NE(service, nullptr);

    // {status, value as UTF-16 or u"(null)"}
    auto query = [&](const char16_t* device, const char16_t* key) {
        // Allocating from UTF-16 is no conversion, so the counter sees the service's work and none
        // of this helper's.
        BSTR bDevice = strings.SysAllocString(device);
        BSTR bKey = strings.SysAllocString(key);
        BSTR value = nullptr;
        const platform::HRESULT hr =
            service->lpVtbl->GetDeviceValue(service, bDevice, bKey, &value);
        std::u16string text = u"(null)";
        // Taken as UTF-16 by its length, for the same reason: turning it into bytes would add a
        // conversion to the count.
        if (value != nullptr) text.assign(value, strings.SysStringLen(value));
        strings.SysFreeString(value);
        strings.SysFreeString(bDevice);
        strings.SysFreeString(bKey);
        return std::pair<platform::HRESULT, std::u16string>(hr, text);
    };

    struct Row {
        const char16_t* device;
        const char16_t* key;
        platform::HRESULT status;
        std::u16string value;
        const char* reason;
    };
    // "#T#M1#X" with $Name$ passes its own name and "#T#M1" before [#T] answers. "#T#M" has no
    // section either, and [#T] lacks the key, so the last row ends at [*].
    const Row rows[] = {
        {u"#T#M1", u"$HelpDir$", platform::kS_OK, u"/m1", "the device's own section"},
        {u"#T#M1#X", u"$Name$", platform::kS_OK, u"Caf\u00E9", "converted from UTF-8"},
        {u"#T#M1", u"$Empty$", platform::kS_OK, u"", "an empty value"},
        {u"#T#M1", u"$Missing$", platform::kE_FAIL, u"(null)", "no section holds the key"},
        // The same units in a row as the first question, cut elsewhere: a question of its own.
        {u"#T#M", u"1$HelpDir$", platform::kS_OK, u"/any", "[*]"},
    };
    // First pass: each question is new to this version, so it must cost at least one conversion
    // and leave an entry under exactly its device and key.
    for (const Row& row : rows) {
        strings.nConversions = 0;
        EXPECT_EQ(query(row.device, row.key), std::make_pair(row.status, row.value)) << row.reason;
        EXPECT_GT(strings.nConversions, 0) << row.reason << ": asked of the text the first time";
        const auto kept = g_pVersion->kept.find({row.device, row.key});
        ASSERT_NE(kept, g_pVersion->kept.end()) << row.reason;
        EXPECT_EQ(kept->second.value_or(u"(null)"), row.value) << row.reason;
    }
    // One entry for each row: no two questions shared an entry and nothing else was stored.
    EXPECT_EQ(g_pVersion->kept.size(), std::size(rows));
    // Second pass, begun once every answer is kept, so an answer overwritten by a later row would
    // show. Status and value must match the first pass, including the failure for $Missing$.
    for (const Row& row : rows) {
        strings.nConversions = 0;
        EXPECT_EQ(query(row.device, row.key), std::make_pair(row.status, row.value)) << row.reason;
        EXPECT_EQ(strings.nConversions, 0) << row.reason << ": recalled";
    }

    // Another version of the file: every question is asked of it anew.
    g_pVersion = std::make_shared<CKeepingText>("[#T]\n$HelpDir$=/changed\n");
    strings.nConversions = 0;
    EXPECT_EQ(query(u"#T#M1", u"$HelpDir$"), std::make_pair(platform::kS_OK, std::u16string(u"/changed")));
    EXPECT_GT(strings.nConversions, 0);
    // The old version had kept an empty value for this question. The new text lacks the key, so a
    // success here would be an answer carried over from the old version.
    EXPECT_EQ(query(u"#T#M1", u"$Empty$"), std::make_pair(platform::kE_FAIL, std::u16string(u"(null)")));

    EXPECT_EQ(service->lpVtbl->Release(service), 0u);
    // Drops the test's hold on the version, so that none is left in the global for later tests.
    g_pVersion = nullptr;
}

TEST(DeviceFile, ListsDevices) {
    CTempDir dir;
    WriteFile(dir / "devices.ini", "[Service]\nCurrentDevice=x\n[#Tarnwick#M100]\n[*]\n[#Tarnwick]\n");
    // Lists the sections whose names start with #, in file order, which leaves out [Service] and
    // [*].
    EXPECT_EQ(CDeviceFile(dir / "devices.ini").Devices(),
              (std::vector<std::string>{"#Tarnwick#M100", "#Tarnwick"}));
    // A missing file gives an empty list; this call has no status to report it by.
    EXPECT_TRUE(CDeviceFile(dir / "missing.ini").Devices().empty());
}

}  // namespace
}  // namespace kavro::testing
