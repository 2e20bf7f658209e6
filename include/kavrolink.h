/* kavrolink: the link server of the Vistane imaging suite.
 *
 * Ten exported functions open, test, classify and look up links for a device, and route a
 * dialog's F1 and Help-button requests. Every function returns a plain int: 1 (or the entry
 * point's own non-zero result) for success, 0 for failure. Failures are silent unless the
 * machine's registry value "Debug" under HKLM\Software\Tarnwick\Vistane\Kavro is 1.
 *
 * On Windows the functions use the stdcall convention and are exported by kavrolink.dll with
 * fixed ordinals. On POSIX systems libkavrolink.so exports them with C linkage, together with
 * the BSTR functions and KavroSetWindowQueries declared at the end of this header.
 */
#ifndef KAVROLINK_H
#define KAVROLINK_H

#include <stdint.h>
#if !defined(_WIN32) && !defined(__cplusplus)
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KAVRO_CALL __stdcall
/* A caller of kavrolink.dll imports the functions. The library's own sources
 * (KAVRO_BUILDING_LIBRARY) and a program that links the library's core statically
 * (KAVRO_STATIC) call them in the same module. */
#if defined(KAVRO_BUILDING_LIBRARY) || defined(KAVRO_STATIC)
#define KAVRO_API
#else
#define KAVRO_API __declspec(dllimport)
#endif
/* Compatible with the STRICT handle and string types of the Windows headers. */
struct HWND__;
typedef struct HWND__* KAVRO_HWND;
typedef wchar_t KAVRO_OLECHAR;
#else
#define KAVRO_CALL
#define KAVRO_API __attribute__((visibility("default")))
typedef void* KAVRO_HWND;
typedef char16_t KAVRO_OLECHAR;
#endif
typedef KAVRO_OLECHAR* KAVRO_BSTR;

/* One entry of a dialog's help link table. The table ends with an entry whose control ID is
 * 0. A link ID of 0 means: no link for this control. */
typedef struct tagKAVRO_HELPENTRY {
    int32_t nCtrlId;
    int32_t nLinkId;
} KAVRO_HELPENTRY;

/* HELPINFO as Windows hands it to a window with WM_HELP. On Windows it is the system's own
 * structure (winuser.h); elsewhere this header defines it with the same fields in the same
 * order. */
#if !defined(_WIN32) || defined(KAVRO_DEFINE_HELPINFO)
typedef struct tagHELPINFO {
    uint32_t cbSize;
    int32_t iContextType; /* 1: HELPINFO_WINDOW (a control); 2: a menu item */
    int32_t iCtrlId;
    void* hItemHandle;
    uintptr_t dwContextId;
    struct {
        int32_t x, y;
    } MousePos;
} HELPINFO;
#else
struct tagHELPINFO;
#endif

/* pDevice: the caller's device object, a COM object whose function-table entry 7 stores a new
 * BSTR holding the device identifier (for example "#Tarnwick#M100"). May be null. */

/* 1 */ KAVRO_API int KAVRO_CALL KAVROLookupLinkIDByName(const char* pszLinkName, void* pDevice);
/* 2 */ KAVRO_API int KAVRO_CALL KAVROGetLinkHelpType(int linkId, void* pDevice);
/* 3 */ KAVRO_API int KAVRO_CALL KAVROLink(int linkId, const char* pszDeviceId, KAVRO_HWND hWnd);
/* 4 */ KAVRO_API int KAVRO_CALL KAVROLinkEx(int linkId, void* pDevice, KAVRO_HWND hWnd);
/* 5 */ KAVRO_API int KAVRO_CALL KAVROLookupLinkIDByNameEx(const char* pszLinkName,
                                                            void* pDevice);
/* 6, exported as _KAVROPreLinkTestLink@8 on Windows */
KAVRO_API int KAVRO_CALL KAVROPreLinkTestLink(int linkId, const char* pszDeviceId);
/* 7 */ KAVRO_API int KAVRO_CALL KAVROPreLinkTestLinkEx(int linkId, void* pDevice);
/* 8, exported as _KavroHandleContextSensitiveHelp@12 on Windows */
KAVRO_API int KAVRO_CALL KavroHandleContextSensitiveHelp(void* pDevice,
                                                         const KAVRO_HELPENTRY* pHelpTable,
                                                         struct tagHELPINFO* pHelpInfo);
/* 9, exported as _KavroHandleHelpButton@12 on Windows */
KAVRO_API int KAVRO_CALL KavroHandleHelpButton(KAVRO_HWND hWnd, void* pDevice, int linkId);
/* 10, exported as _KavroValidateLink@8 on Windows */
KAVRO_API int KAVRO_CALL KavroValidateLink(void* pDevice, int linkId);

#if !defined(_WIN32)
/* Wide strings with the Windows meaning: a BSTR is a pointer to UTF-16 text with a 4-byte
 * byte-length prefix before it and a NUL after it. A device object allocates the identifier
 * it hands out with these, and the library frees it with SysFreeString. */
KAVRO_API KAVRO_BSTR SysAllocString(const KAVRO_OLECHAR* psz);
KAVRO_API KAVRO_BSTR SysAllocStringLen(const KAVRO_OLECHAR* pch, unsigned int cch);
KAVRO_API unsigned int SysStringLen(KAVRO_BSTR bstr);
KAVRO_API void SysFreeString(KAVRO_BSTR bstr);

/* Installs the two window queries that context help needs: the next sibling of a window in
 * window order (GetWindow with GW_HWNDNEXT), and a window's control ID (GetDlgCtrlID).
 * Without them a window has no siblings and every control ID is 0. Either may be null. */
KAVRO_API void KavroSetWindowQueries(void* (*nextSibling)(void*), int (*controlId)(void*));
#endif

#ifdef __cplusplus
}
#endif

#endif /* KAVROLINK_H */
