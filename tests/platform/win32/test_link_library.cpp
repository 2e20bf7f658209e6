// kavrotestlink.dll: a link library for the TD tests. Its KAVROEntryPoint writes what it
// received to the file named by KAVRO_ENTRY_RECORD, one record in the format of
// support/program_record.h (link: the link ID; id: bstr or null; length: SysStringLen; text:
// the identifier), and returns 5, a success value other than 1 that the caller must pass
// through unchanged.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "support/program_record.h"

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
    kavro::testing::CProgramRecord record;
    record.Add("link", std::to_string(linkId));
    record.Add("id", deviceId == nullptr ? "null" : "bstr");
    record.Add("length", std::to_string(deviceId == nullptr ? 0u : SysStringLen(deviceId)));
    record.Add("text", text);
    std::string const bytes = record.Text();
    if (FILE* out = std::fopen(path, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    return 5;
}
