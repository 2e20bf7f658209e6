// kavrotestlink.dll: a link library for the TD tests. Its KAVROEntryPoint writes what it
// received (link ID, whether the identifier was null, its length and text) to the file named
// by KAVRO_ENTRY_RECORD and returns 5, a success value other than 1 that the caller must pass
// through unchanged.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

extern "C" int WINAPI KAVROEntryPoint(int linkId, BSTR deviceId) {
    char path[MAX_PATH];
    DWORD const length = GetEnvironmentVariableA("KAVRO_ENTRY_RECORD", path, sizeof path);
    if (length == 0 || length >= sizeof path) return 5;
    std::string text;
    if (deviceId != nullptr) {
        int const size = WideCharToMultiByte(CP_ACP, 0, deviceId, -1, nullptr, 0, nullptr, nullptr);
        if (size > 1) {
            text.resize(static_cast<size_t>(size));
            WideCharToMultiByte(CP_ACP, 0, deviceId, -1, text.data(), size, nullptr, nullptr);
            text.resize(static_cast<size_t>(size - 1));
        }
    }
    if (FILE* out = std::fopen(path, "wb")) {
        std::fprintf(out, "%d\n%s\n%u\n%s\n", linkId, deviceId == nullptr ? "null" : "bstr",
                     deviceId == nullptr ? 0u : SysStringLen(deviceId), text.c_str());
        std::fclose(out);
    }
    return 5;
}
