/* A program built against the developer kit alone: kavrolink.h and the kit's import library.
 *   kavro_kit_caller DLL_PATH
 * The kavrolink.dll that the loader found must be DLL_PATH (the kit's), each of the ten
 * functions that it bound must be the DLL's export of that name and of that ordinal, and two
 * calls with arguments that open nothing return their failure. Exits 0 when all holds, and
 * prints what does not. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "kavrolink.h"

struct Bound {
    const char* name;
    WORD ordinal;
    FARPROC bound;
};

/* Where a call through `function` lands: a function's address taken in the program may be
 * the import library's thunk, a jump through the import address table slot that the loader
 * filled (jmp [slot]: absolute on 32-bit, relative to the next instruction on x64). */
static FARPROC Target(FARPROC function) {
    const unsigned char* code = (const unsigned char*)(INT_PTR)function;
    if (code[0] != 0xFF || code[1] != 0x25) return function;
    INT32 operand;
    memcpy(&operand, code + 2, sizeof operand);
#if defined(_WIN64)
    const FARPROC* slot = (const FARPROC*)(code + 6 + operand);
#else
    const FARPROC* slot = (const FARPROC*)(INT_PTR)(UINT32)operand;
#endif
    return *slot;
}

int main(int argc, char** argv) {
    HMODULE module = GetModuleHandleA("kavrolink.dll");
    if (module == NULL) {
        printf("kavrolink.dll is not loaded\n");
        return 1;
    }
    int failures = 0;
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, sizeof path);
    printf("loaded %s\n", path);
    if (argc < 2 || lstrcmpiA(path, argv[1]) != 0) {
        printf("expected %s\n", argc < 2 ? "(no path given)" : argv[1]);
        ++failures;
    }
    const struct Bound bound[] = {
        {"KAVROLookupLinkIDByName", 1, (FARPROC)KAVROLookupLinkIDByName},
        {"KAVROGetLinkHelpType", 2, (FARPROC)KAVROGetLinkHelpType},
        {"KAVROLink", 3, (FARPROC)KAVROLink},
        {"KAVROLinkEx", 4, (FARPROC)KAVROLinkEx},
        {"KAVROLookupLinkIDByNameEx", 5, (FARPROC)KAVROLookupLinkIDByNameEx},
        {"_KAVROPreLinkTestLink@8", 6, (FARPROC)KAVROPreLinkTestLink},
        {"KAVROPreLinkTestLinkEx", 7, (FARPROC)KAVROPreLinkTestLinkEx},
        {"_KavroHandleContextSensitiveHelp@12", 8, (FARPROC)KavroHandleContextSensitiveHelp},
        {"_KavroHandleHelpButton@12", 9, (FARPROC)KavroHandleHelpButton},
        {"_KavroValidateLink@8", 10, (FARPROC)KavroValidateLink},
    };
    for (size_t i = 0; i < sizeof bound / sizeof bound[0]; ++i) {
        FARPROC byName = GetProcAddress(module, bound[i].name);
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(bound[i].ordinal));
        FARPROC target = Target(bound[i].bound);
        if (byName == NULL || target != byName || target != byOrdinal) {
            printf("%s: bound to %p, exported by name at %p and by ordinal %u at %p\n",
                   bound[i].name, (void*)(INT_PTR)target, (void*)(INT_PTR)byName,
                   (unsigned)bound[i].ordinal, (void*)(INT_PTR)byOrdinal);
            ++failures;
        }
    }
    /* A null device object is refused at once; an unknown device has no link 999. */
    if (KavroValidateLink(NULL, 57) != 0) {
        printf("KavroValidateLink(NULL, 57) did not fail\n");
        ++failures;
    }
    if (KAVROPreLinkTestLinkEx(57, NULL) != 0) {
        printf("KAVROPreLinkTestLinkEx(57, NULL) did not fail\n");
        ++failures;
    }
    printf("%d of the kit's bindings or calls wrong\n", failures);
    return failures == 0 ? 0 : 1;
}
