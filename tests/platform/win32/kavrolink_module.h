// kavrolink.dll loaded the way the suite's applications load it, with its ten functions found
// by name, and a device object whose entry 7 hands out an identifier.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>

#include "kavrolink.h"

namespace kavro::testing::win32 {

struct KavroLinkExports {
    decltype(&KAVROLookupLinkIDByName) LookupLinkIDByName;
    decltype(&KAVROGetLinkHelpType) GetLinkHelpType;
    decltype(&KAVROLink) Link;
    decltype(&KAVROLinkEx) LinkEx;
    decltype(&KAVROLookupLinkIDByNameEx) LookupLinkIDByNameEx;
    decltype(&KAVROPreLinkTestLink) PreLinkTestLink;
    decltype(&KAVROPreLinkTestLinkEx) PreLinkTestLinkEx;
    decltype(&KavroHandleContextSensitiveHelp) HandleContextSensitiveHelp;
    decltype(&KavroHandleHelpButton) HandleHelpButton;
    decltype(&KavroValidateLink) ValidateLink;
};

// The DLL (KavroLinkPath(): the fixture folder's, or --library=), loaded once for the whole
// program; null when it is missing.
HMODULE KavroLinkModule();
// The ten functions by their exported names; every member null when the DLL is missing.
const KavroLinkExports& Kavro();

// A caller's device object: a COM-shaped object whose entry 7 stores a new BSTR holding
// `id` (or nothing, for a null id), counting its calls.
class CTestDevice {
public:
    explicit CTestDevice(const wchar_t* id) : m_pszId(id) {}
    void* Object() { return &m_pVtbl; }
    int Calls() const { return m_nCalls; }

private:
    static HRESULT WINAPI Entry7(void* self, BSTR* pId);
    static HRESULT WINAPI Unexpected(void*);
    using Entry = void*;
    static const Entry kTable[8];

    const Entry* m_pVtbl = kTable;  // first: the object's address is the table pointer's
    const wchar_t* m_pszId;
    int m_nCalls = 0;
};

}  // namespace kavro::testing::win32
