// kavrodevinfo.dll as its callers meet it: created through COM after regsvr32 registered it
// (setup_wine.sh), answering from the device file that the registry names.
#include "platform/win32/native.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <oleauto.h>

#include <optional>
#include <string>

#include "base/com.h"
#include "platform/win32/win32_test_support.h"

namespace kavro::testing::win32 {
namespace {

using namespace kavro::platform;

// The length comes from the BSTR itself, so a NUL inside the text would be kept. A null BSTR gives
// the same result as an empty one, and the caller still has to free the string.
std::u16string Text(BSTR text) {
    return text != nullptr ? std::u16string(text, ::SysStringLen(reinterpret_cast<::BSTR>(text)))
                           : std::u16string();
}

class DeviceInfoServer : public ::testing::Test {
protected:
    void SetUp() override {
        // S_FALSE, for a thread that is already initialised, passes as well as S_OK.
        ASSERT_GE(::CoInitialize(nullptr), 0);
        ::HRESULT const hr = ::CoCreateInstance(
            reinterpret_cast<const CLSID&>(kCLSID_DeviceInfoService), nullptr,
            CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
            reinterpret_cast<const IID&>(kIID_DeviceInfoService),
            reinterpret_cast<void**>(&m_pService));
        ASSERT_EQ(hr, S_OK) << "kavrodevinfo.dll is not registered (setup_wine.sh)";
        ASSERT_NE(m_pService, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the pointer may still be
        // null. The release has to come before CoUninitialize, which may unload the DLL whose code
        // Release runs.
        if (m_pService != nullptr) m_pService->lpVtbl->Release(m_pService);
        ::CoUninitialize();
    }

    // Entry 19; nullopt for a failed query (which must leave the out-value null).
    std::optional<std::u16string> Query(const char16_t* device, const char16_t* key) {
        // A null device stays a null BSTR, while u"" becomes an allocated string of length 0. The
        // server thus meets both forms, and the last two rows of the fallback test use one each.
        BSTR bstrDevice = device != nullptr
                              ? reinterpret_cast<BSTR>(::SysAllocString(
                                    reinterpret_cast<const wchar_t*>(device)))
                              : nullptr;
        BSTR bstrKey =
            reinterpret_cast<BSTR>(::SysAllocString(reinterpret_cast<const wchar_t*>(key)));
        // Nothing frees this on the failure path, so a string stored by a failed query would leak
        // as well as break the check below.
        BSTR value = nullptr;
        HRESULT const hr = m_pService->lpVtbl->GetDeviceValue(m_pService, bstrDevice, bstrKey,
                                                              &value);
        ::SysFreeString(reinterpret_cast<::BSTR>(bstrDevice));
        ::SysFreeString(reinterpret_cast<::BSTR>(bstrKey));
        // A negative HRESULT is a failure; success codes other than S_OK go on to the value.
        if (hr < 0) {
            EXPECT_EQ(value, nullptr);
            return std::nullopt;
        }
        std::u16string result = Text(value);
        ::SysFreeString(reinterpret_cast<::BSTR>(value));
        return result;
    }

    // Holds one reference from SetUp to TearDown.
    IDeviceInfoService* m_pService = nullptr;
};

// The two #Other#M100 rows work as a pair: the product key is found although the device matches no
// section, so it comes from [*], while the language key is missing there too and the query fails.
TEST_F(DeviceInfoServer, EntryNineteenFallsBackPartByPartThenToTheStarSection) {
    std::u16string const help = u"help";
    struct Row {
        const char16_t* device;
        const char16_t* key;
        std::optional<std::u16string> value;
    } const rows[] = {
        {u"#Tarnwick#M100#Lab", u"$ProgramDir$", u"C:\\Lab"},
        {u"#Tarnwick#M100", u"$ProgramDir$", u"C:\\Kavro"},  // from [*]
        {u"#Tarnwick#M100#Lab", u"$DefLangAbbrev$", u"enu"},  // two parts up, the maker
        {u"#Tarnwick", u"$DefLangAbbrev$", u"enu"},
        {u"#tarnwick#m100", u"$DefLangAbbrev$", u"enu"},  // section names ignore case
        {u"#Other#M100", u"$DefLangAbbrev$", std::nullopt},
        {u"#Other#M100", u"$Kavro_Product_DB$", u"zvokav08.all"},
        {u"#Tarnwick#M100", u"$NoSuchKey$", std::nullopt},
        {u"", u"$DefLangAbbrev$", std::nullopt},  // an empty identifier names no device
        {nullptr, u"$DefLangAbbrev$", std::nullopt},
    };
    for (const Row& row : rows) {
        // Narrowing each character is enough for these ASCII names. The null device needs its own
        // label because length() must not be given a null pointer.
        std::string const label = row.device != nullptr
                                      ? std::string(row.device, row.device + std::char_traits<char16_t>::length(row.device))
                                      : std::string("(null)");
        EXPECT_EQ(Query(row.device, row.key), row.value) << label;
    }
    // Only the last five characters, the backslash and "help", are compared, so the folder before
    // them is left open.
    std::optional<std::u16string> const dir = Query(u"#Tarnwick#M100", u"$HelpDir$");
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->substr(dir->size() - 5), u"\\help");
}

// The device file is ANSI text (setup_wine.sh writes these names in code page 1252): its
// names match as the system matches ANSI names without regard to case, letter for letter of
// the code page, never as UTF-8 read into those bytes.
TEST_F(DeviceInfoServer, NamesMatchAsTheSystemFoldsItsAnsiText) {
    // Under another code page the same bytes would stand for other letters, and the rows below
    // would fail for a reason outside the server.
    ASSERT_EQ(::GetACP(), 1252u) << "the fixture's names are written in code page 1252";
    // The values tell which section answered. If É were folded to a plain E, for example, the ETE
    // row would give "fra" instead of the maker's "enu".
    struct Row {
        const char16_t* device;
        const char16_t* key;
        std::optional<std::u16string> value;
    } const rows[] = {
        {u"#Tarnwick#\u00C9T\u00C9", u"$DefLangAbbrev$", u"fra"},  // #Tarnwick#ÉTÉ as written
        {u"#Tarnwick#\u00E9t\u00E9", u"$DefLangAbbrev$", u"fra"},  // #Tarnwick#été
        {u"#TARNWICK#\u00C9T\u00C9#Lab", u"$DefLangAbbrev$", u"fra"},
        {u"#Tarnwick#\u00C9T\u00C9", u"$CL\u00C9$", u"key"},       // the key $Clé$ as $CLÉ$
        {u"#Tarnwick#ETE", u"$DefLangAbbrev$", u"enu"},  // no accent: another name, the maker's
        {u"#T#\u00C3\u0160", u"$DefLangAbbrev$", u"two"},  // #T#ÃŠ as written (bytes C3 8A)
        {u"#t#\u00E3\u0161", u"$DefLangAbbrev$", u"two"},  // #t#ãš
        // #T#Ãª (bytes C3 AA): the same letters as ÃŠ only to a UTF-8 reading (Ê and ê)
        {u"#T#\u00C3\u00AA", u"$DefLangAbbrev$", std::nullopt},
    };
    for (const Row& row : rows) {
        std::string label;
        for (const char16_t* c = row.device; *c != 0; ++c)
            label += *c < 0x80 ? std::string(1, static_cast<char>(*c)) : "\\u" + std::to_string(*c);
        EXPECT_EQ(Query(row.device, row.key), row.value) << label;
    }
}

TEST_F(DeviceInfoServer, EntrySevenIsTheCurrentDeviceOfTheFile) {
    BSTR text = nullptr;
    EXPECT_GE(m_pService->lpVtbl->GetCurrentDevice(m_pService, &text), 0);
    // The name comes back without the leading # that the identifiers in queries carry.
    EXPECT_EQ(Text(text), u"Tarnwick#M100");
    ::SysFreeString(reinterpret_cast<::BSTR>(text));
}

TEST_F(DeviceInfoServer, EveryOtherEntryAnswersNotImplemented) {
    // Reads the table of methods as a plain array. Slots 0 to 2 are those of IUnknown, 7 is
    // GetCurrentDevice and 19 is GetDeviceValue, which leaves 15 slots to call, each with the
    // object as its only argument.
    auto const* slots = reinterpret_cast<PFN_Unused const*>(m_pService->lpVtbl);
    for (int slot = 3; slot < 19; ++slot) {
        if (slot == 7) continue;
        EXPECT_EQ(slots[slot](m_pService), kE_NOTIMPL) << "slot " << slot;
    }
}

TEST_F(DeviceInfoServer, InterfacesAndReferences) {
    void* unknown = nullptr;
    EXPECT_EQ(m_pService->lpVtbl->QueryInterface(m_pService, &kIID_IUnknown, &unknown), kS_OK);
    // COM tells objects apart by their IUnknown pointer; here it is the service pointer itself.
    EXPECT_EQ(unknown, m_pService);
    Guid const other = {0x0BADC0DE, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_pService->lpVtbl->QueryInterface(m_pService, &other, &none), kE_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(m_pService->lpVtbl->AddRef(m_pService), 3u);  // ours, the QI one, this one
    EXPECT_EQ(m_pService->lpVtbl->Release(m_pService), 2u);
    // Gives back the reference that QueryInterface added; the remaining one belongs to m_pService
    // and goes in TearDown.
    EXPECT_EQ(m_pService->lpVtbl->Release(m_pService), 1u);
}

// Loads the DLL by path and calls its exports directly, so neither CoInitialize nor the
// registration is needed. The answers of DllCanUnloadNow follow the lifetimes step by step:
// factory alive, only the object alive, then nothing.
TEST(DeviceInfoServerModule, ClassFactoryAndUnloading) {
    ::HMODULE module = LoadLibraryA(FixturePath("kavrodevinfo.dll").c_str());
    ASSERT_NE(module, nullptr);
    using GetClassObject = ::HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    using CanUnload = ::HRESULT(WINAPI*)();
    // The step through void* avoids a compiler warning about casting between unlike function
    // types.
    auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    auto canUnload = reinterpret_cast<CanUnload>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnload, nullptr);
    // These two are only looked up: calling them would change the registration that the fixture's
    // tests depend on.
    EXPECT_NE(GetProcAddress(module, "DllRegisterServer"), nullptr);
    EXPECT_NE(GetProcAddress(module, "DllUnregisterServer"), nullptr);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(reinterpret_cast<const CLSID&>(kCLSID_DeviceInfoService),
                             IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // A factory alone, before it has made an object, must already keep the DLL loaded.
    EXPECT_EQ(canUnload(), S_FALSE);
    IUnknown* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, reinterpret_cast<const IID&>(kIID_DeviceInfoService),
                                      reinterpret_cast<void**>(&object)),
              S_OK);
    // Any non-null outer object makes this a request for aggregation. It asks for IID_IUnknown,
    // the one interface COM allows in that case, so the refusal can only be about aggregation.
    IUnknown* outer = reinterpret_cast<IUnknown*>(object);
    IUnknown* aggregated = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
    // Released before the object, so that the next check depends on the object alone.
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE);  // the object is still alive
    object->Release();
    EXPECT_EQ(canUnload(), S_OK);

    void* nothing = reinterpret_cast<void*>(1);
    CLSID const other = {0x0BADC0DE, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    // An unknown class must be refused and the out-pointer cleared, even though the interface
    // asked for is a valid one.
    EXPECT_EQ(getClassObject(other, IID_IClassFactory, &nothing), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(nothing, nullptr);
    // Comes last because the function pointers above are invalid once the module is unloaded.
    FreeLibrary(module);
}

}  // namespace
}  // namespace kavro::testing::win32
