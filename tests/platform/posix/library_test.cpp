// Libraries for real: dlopen of a link library built beside the tests, and the built-in
// HTML Help control behind any "hhctrl.ocx".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/posix/platform.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

using platform::posix::CPosixPlatform;

// The library under test appends a record of each call to the file named by KAVRO_TEST_RECORD and
// returns the number in KAVRO_TEST_ENTRY_RESULT, so both settings are in place before it is loaded
// and called.
TEST(PosixLibrary, LoadsALinkLibraryByItsConvertedPath) {
    CPosixPlatform platform;
    CTempDir dir;
    CScopedEnv record("KAVRO_TEST_RECORD", dir / "record.txt");
    CScopedEnv result("KAVRO_TEST_ENTRY_RESULT", "7");
    // The path goes in with backslashes, so a non-null module shows that LoadLibraryA turned it
    // into a POSIX path before loading.
    platform::HMODULE module = platform.LoadLibraryA(Backslashed(KAVRO_TEST_LINK_LIBRARY).c_str());
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<platform::PFN_KAVROEntryPoint>(
        platform.GetProcAddress(module, "KAVROEntryPoint"));
    ASSERT_NE(entry, nullptr);
    platform::BSTR device = platform.SysAllocString(u"#Tarnwick#M100");
    EXPECT_EQ(entry(57, device), 7);
    // The caller allocated the string and frees it here; the record read below was written during
    // the call and doesn't depend on it.
    platform.SysFreeString(device);
    const std::vector<Record> records = ReadRecords(dir / "record.txt");
    ASSERT_EQ(records.size(), 1u) << ReadFile(dir / "record.txt");
    // The length counts UTF-16 units without the terminator: "#Tarnwick" gives 9 and "#M100" gives
    // 5, hence 14.
    EXPECT_EQ(records[0].fields.Line(), "link=57, id=bstr, length=14, text=#Tarnwick#M100");
    EXPECT_EQ(platform.GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(platform.GetProcAddress(module, platform::MakeIntResource(1)), nullptr)
        << "ELF libraries have no ordinals";
    EXPECT_EQ(platform.FreeLibrary(module), 1);
}

TEST(PosixLibrary, LoadFailures) {
    CPosixPlatform platform;
    CTempDir dir;
    WriteFile(dir / "notalib.dll", "MZ not an ELF file");
    EXPECT_EQ(platform.LoadLibraryA((dir / "missing.so").c_str()), nullptr);
    // Error 2 is the Win32 "file not found", 193 "bad executable format". Each is read straight
    // after its own load, before the next one can replace it.
    EXPECT_EQ(platform.GetLastError(), 2u);
    EXPECT_EQ(platform.LoadLibraryA((dir / "notalib.dll").c_str()), nullptr);
    EXPECT_EQ(platform.GetLastError(), 193u);
    EXPECT_EQ(platform.LoadLibraryA(""), nullptr);
    EXPECT_EQ(platform.LoadLibraryA(nullptr), nullptr);
}

// dlopen of a FIFO that nobody writes blocks for ever: each load runs in a child process,
// which must have answered long before the bound.
TEST(PosixLibrary, AnythingButARegularFileIsRefusedBeforeItIsOpened) {
    CTempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.so").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.so");
    ::symlink("/dev/zero", (dir / "device.so").c_str());
    for (const std::string& name : {dir / "fifo.so", dir / "folder.so", dir / "device.so"}) {
        const ChildOutcome outcome = RunInChild(
            [&] {
                CPosixPlatform platform;
                // The && fixes the order: the load runs first, then its error code is read. Exit
                // value 1 therefore covers both a load that succeeded and a refusal with another
                // code.
                const bool refused = platform.LoadLibraryA(Backslashed(name).c_str()) == nullptr &&
                                     platform.GetLastError() == 193u;
                return refused ? 0 : 1;
            },
            20, "/dev/null", ChildExit::kImmediate);
        // A child that didn't finish has no result worth comparing, so the loop reports it and
        // goes on to the remaining names.
        if (!outcome.bFinished) {
            ADD_FAILURE() << name << ": the load blocked (" << outcome.strProblem << ")";
            continue;
        }
        EXPECT_EQ(outcome.nValue, 0) << name;
    }
}

TEST(PosixLibrary, HtmlHelpControlIsBuiltIn) {
    CPosixPlatform platform;
    CTempDir dir;
    CScopedEnv registry("KAVRO_REGISTRY", dir / "none.reg");
    CScopedEnv record("KAVRO_TEST_RECORD", dir / "record.txt");
    CScopedEnv opener("KAVRO_OPENER", std::string(KAVRO_RECORD_ARGS));
    // The names differ in letter case, folder and path style, yet each must yield the same handle:
    // only the last path component counts, without regard to case.
    const char* names[] = {"hhctrl.ocx", "HHCtrl.OCX", "C:\\Windows\\System32\\hhctrl.ocx",
                           "/usr/lib/hhctrl.ocx"};
    platform::HMODULE module = nullptr;
    for (const char* name : names) {
        platform::HMODULE loaded = platform.LoadLibraryA(name);
        ASSERT_NE(loaded, nullptr) << name;
        if (module != nullptr) {
            EXPECT_EQ(loaded, module) << name;
        }
        module = loaded;
    }
    // The whole file name has to match, so a longer name that merely starts with it isn't the
    // built-in control.
    EXPECT_EQ(platform.LoadLibraryA("hhctrl.ocx.bak"), nullptr);
    // Ordinal 14 is the ANSI HtmlHelp entry; unlike ELF libraries, the built-in control answers to
    // an ordinal.
    auto htmlHelp = reinterpret_cast<platform::PFN_HtmlHelpA>(
        platform.GetProcAddress(module, platform::MakeIntResource(14)));
    ASSERT_NE(htmlHelp, nullptr);
    EXPECT_EQ(platform.GetProcAddress(module, platform::MakeIntResource(15)), nullptr);

    // The window name after ">" is dropped and the backslashes turned, so the opener receives
    // "C:/Help/RF.chm". The URL on the next line keeps its backslash.
    EXPECT_NE(htmlHelp(nullptr, "C:\\Help\\RF.chm>main", 15, 57), nullptr);
    EXPECT_NE(htmlHelp(nullptr, "https://help.example.com/a\\b.htm", 0, 0), nullptr);
    EXPECT_EQ(htmlHelp(nullptr, nullptr, 0, 0), nullptr);
    // With the window name cut off, nothing is left to open. This call and the null one start no
    // opener, which is why two records are expected from four calls.
    EXPECT_EQ(htmlHelp(nullptr, ">main", 0, 0), nullptr);
    const auto records = ReadRecords(dir / "record.txt");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].args, (std::vector<std::string>{KAVRO_RECORD_ARGS, "C:/Help/RF.chm"}));
    EXPECT_EQ(records[1].args,
              (std::vector<std::string>{KAVRO_RECORD_ARGS, "https://help.example.com/a\\b.htm"}));

    // Set only now, so that the earlier openers exit with success; a nonzero exit status must come
    // back to the caller as null.
    CScopedEnv fails("KAVRO_TEST_EXIT", "4");
    EXPECT_EQ(htmlHelp(nullptr, "C:\\Help\\RF.chm", 15, 57), nullptr) << "the opener failed";
    EXPECT_EQ(platform.FreeLibrary(module), 1);
}

}  // namespace
}  // namespace kavro::testing
