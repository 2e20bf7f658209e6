// kavro_record_args.exe: records how it was started, in the format of
// support/program_record.h, in the file named by KAVRO_PROGRAM_RECORD:
//   cmdline=<its command line exactly as the system hands it over>
//   cwd=<its working directory>
//   end
// The record is written beside the target and renamed into place, so a reader never sees half.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/program_record.h"

int main() {
    char path[MAX_PATH];
    DWORD const length = GetEnvironmentVariableA("KAVRO_PROGRAM_RECORD", path, sizeof path);
    if (length == 0 || length >= sizeof path) return 2;
    char directory[MAX_PATH];
    DWORD const dirLength = GetCurrentDirectoryA(sizeof directory, directory);
    if (dirLength == 0 || dirLength >= sizeof directory) return 3;
    kavro::testing::CProgramRecord record;
    record.Add("cmdline", GetCommandLineA());
    record.Add("cwd", directory);
    std::string const text = record.Text();
    std::string const partial = std::string(path) + ".part";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) return 4;
    bool const written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) return 6;
    return MoveFileExA(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
