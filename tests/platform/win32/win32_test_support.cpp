// The Wine test programs' main and helpers.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/win32/win32_test_support.h"

namespace kavro::testing::win32 {

// Both strings stay empty until main has read the arguments, so the path helpers must not be used
// by static initialisers or while tests are being registered.
std::string g_strFixture;  // set by main
std::string g_strLibrary;  // set by main from --library=, else empty

const std::string& Fixture() {
    return g_strFixture;
}

std::string FixturePath(const std::string& relative) {
    return g_strFixture + "\\" + relative;
}

std::string KavroLinkPath() {
    return g_strLibrary.empty() ? FixturePath("kavrolink.dll") : g_strLibrary;
}

// Binary mode keeps CR LF pairs as they are on disk. If the file can't be opened, *pText keeps its
// old value.
bool ReadTextFile(const std::string& path, std::string* pText) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    // An empty file sets the fail bit of the string stream here, but str() is still empty, so the
    // result is an empty text and true.
    text << in.rdbuf();
    *pText = text.str();
    return true;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool WaitForFile(const std::string& path, std::string* pText, unsigned milliseconds) {
    ULONGLONG const deadline = GetTickCount64() + milliseconds;
    for (;;) {
        // Looking before checking the clock means that even a wait of 0 tries once. The file is
        // read as soon as its name exists, so a writer should rename a finished file into place,
        // as kavro_record_args does.
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return ReadTextFile(path, pText);
        if (GetTickCount64() >= deadline) return false;
        Sleep(20);
    }
}

std::string CurrentDirectory() {
    char buffer[MAX_PATH];
    DWORD const length = GetCurrentDirectoryA(sizeof buffer, buffer);
    // For a path that doesn't fit, the system returns the size needed and not a length; that case
    // gives an empty string, as does a failure, which returns 0.
    return std::string(buffer, length < sizeof buffer ? length : 0);
}

}  // namespace kavro::testing::win32

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv. Other unknown arguments are
    // skipped, and a repeated option takes its last value. Both prefixes are 10 characters long,
    // which is where the value starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fixture=", 10) == 0)
            kavro::testing::win32::g_strFixture = argv[i] + 10;
        else if (std::strncmp(argv[i], "--library=", 10) == 0)
            kavro::testing::win32::g_strLibrary = argv[i] + 10;
    }
    if (kavro::testing::win32::g_strFixture.empty()) {
        std::fprintf(stderr,
                     "usage: %s --fixture=FOLDER (made by setup_wine.sh) [--library=DLL]\n",
                     argv[0]);
        // RUN_ALL_TESTS returns 0 or 1, so 2 tells a wrong call apart from a failed test.
        return 2;
    }
    // No error dialogs from the system: a missing DLL or a crash must fail the test, not wait.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    return RUN_ALL_TESTS();
}
