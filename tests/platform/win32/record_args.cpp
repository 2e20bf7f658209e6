// kavro_record_args.exe: records how it was started — its command line exactly as the system
// hands it over and its working directory — in the file named by KAVRO_PROGRAM_RECORD. The
// record is written beside the target and renamed into place, so a reader never sees half.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    char path[MAX_PATH];
    DWORD const length = GetEnvironmentVariableA("KAVRO_PROGRAM_RECORD", path, sizeof path);
    if (length == 0 || length >= sizeof path) return 2;
    char directory[MAX_PATH];
    DWORD const dirLength = GetCurrentDirectoryA(sizeof directory, directory);
    if (dirLength == 0 || dirLength >= sizeof directory) return 3;
    std::string const partial = std::string(path) + ".part";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) return 4;
    std::fprintf(out, "%s\n%s\n", GetCommandLineA(), directory);
    std::fclose(out);
    return MoveFileExA(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
