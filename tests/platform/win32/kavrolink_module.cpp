// Loading kavrolink.dll and the test device object, shared by the programs that drive it.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/win32/kavrolink_module.h"
#include "platform/win32/win32_test_support.h"

namespace kavro::testing::win32 {

namespace {
HMODULE g_hKavro = nullptr;
bool g_bLoaded = false;
KavroLinkExports g_exports{};

template <typename T>
void Find(T* pFunction, const char* name) {
    *pFunction = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(g_hKavro, name)));
}
}  // namespace

HMODULE KavroLinkModule() {
    if (!g_bLoaded) {
        g_bLoaded = true;
        g_hKavro = LoadLibraryA(KavroLinkPath().c_str());
        if (g_hKavro != nullptr) {
            Find(&g_exports.LookupLinkIDByName, "KAVROLookupLinkIDByName");
            Find(&g_exports.GetLinkHelpType, "KAVROGetLinkHelpType");
            Find(&g_exports.Link, "KAVROLink");
            Find(&g_exports.LinkEx, "KAVROLinkEx");
            Find(&g_exports.LookupLinkIDByNameEx, "KAVROLookupLinkIDByNameEx");
            Find(&g_exports.PreLinkTestLink, "_KAVROPreLinkTestLink@8");
            Find(&g_exports.PreLinkTestLinkEx, "KAVROPreLinkTestLinkEx");
            Find(&g_exports.HandleContextSensitiveHelp, "_KavroHandleContextSensitiveHelp@12");
            Find(&g_exports.HandleHelpButton, "_KavroHandleHelpButton@12");
            Find(&g_exports.ValidateLink, "_KavroValidateLink@8");
        }
    }
    return g_hKavro;
}

const KavroLinkExports& Kavro() {
    KavroLinkModule();
    return g_exports;
}

const CTestDevice::Entry CTestDevice::kTable[8] = {
    reinterpret_cast<Entry>(&CTestDevice::Unexpected), reinterpret_cast<Entry>(&CTestDevice::Unexpected),
    reinterpret_cast<Entry>(&CTestDevice::Unexpected), reinterpret_cast<Entry>(&CTestDevice::Unexpected),
    reinterpret_cast<Entry>(&CTestDevice::Unexpected), reinterpret_cast<Entry>(&CTestDevice::Unexpected),
    reinterpret_cast<Entry>(&CTestDevice::Unexpected), reinterpret_cast<Entry>(&CTestDevice::Entry7),
};

HRESULT WINAPI CTestDevice::Entry7(void* self, BSTR* pId) {
    auto* device = reinterpret_cast<CTestDevice*>(reinterpret_cast<char*>(self) -
                                                  offsetof(CTestDevice, m_pVtbl));
    ++device->m_nCalls;
    if (pId == nullptr) return E_POINTER;
    EXPECT_EQ(*pId, nullptr) << "the library hands entry 7 a null BSTR";
    *pId = device->m_pszId != nullptr ? SysAllocString(device->m_pszId) : nullptr;
    return S_OK;
}

HRESULT WINAPI CTestDevice::Unexpected(void*) {
    ADD_FAILURE() << "the library called an entry of the device object other than 7";
    return E_NOTIMPL;
}

}  // namespace kavro::testing::win32
