// Loading kavrolink.dll and the test device object, shared by the programs that drive it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/kavrolink_module.h"
#include "platform/win32/win32_test_support.h"

namespace kavro::testing::win32 {

namespace {
// Loads the DLL on first use and keeps its handle and function pointers in file-wide variables
// until the program ends. Both accessors end up in the same one-time load, so a test may call
// either first. The device object is independent of that state and only supplies its base class
// with callbacks.
HMODULE g_hKavro = nullptr;
bool g_bLoaded = false;
KavroLinkExports g_exports{};

// T is deduced from the member passed in, so the pointer takes that member's exact type. An export
// that isn't found leaves it null.
template <typename T>
void Find(T* pFunction, const char* name) {
    *pFunction = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(g_hKavro, name)));
}
}  // namespace

HMODULE KavroLinkModule() {
    if (!g_bLoaded) {
        // Set before the load, so a failed load is not tried again: later calls return the same
        // null.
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

// A null id becomes nullopt, which keeps "no identifier" distinct from an empty one. A fault is
// recorded with ADD_FAILURE, which lets the test run on.
CTestDevice::CTestDevice(const wchar_t* id)
    : CDeviceObject<wchar_t>(
          id != nullptr ? std::optional<std::wstring>(id) : std::nullopt,
          [](const std::wstring& text) { return SysAllocString(text.c_str()); },
          [](const char* fault) { ADD_FAILURE() << fault; }) {}

}  // namespace kavro::testing::win32
