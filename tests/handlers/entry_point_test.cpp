// TD links through the fake: load, call, unload, and the entry point's result passed through.
#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

constexpr const char* kLibrary = "C:\\Libs\\link.dll";

class EntryPointLink : public CoreTest {
protected:
    EntryPointLink() {
        ScriptLinkDevice();
        SetRecord(57, "Lib,TD,C:\\\\Libs\\\\link.dll");
        fake.AddFile(kLibrary);
    }
    std::vector<std::string> LibraryCalls() const {
        return CallsOf({"LoadLibraryA", "GetProcAddress", "KAVROEntryPoint", "FreeLibrary"});
    }
};

TEST_F(EntryPointLink, PassesTheEntryPointsResultThroughAndUnloads) {
    fake.AddLibrary(kLibrary, {"KAVROEntryPoint"});
    fake.SetEntryPointResult(5);
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 5);
    EXPECT_EQ(LibraryCalls(), (std::vector<std::string>{
                                  "LoadLibraryA(C:\\Libs\\link.dll)",
                                  "GetProcAddress(0x3001, KAVROEntryPoint)",
                                  "KAVROEntryPoint(57, #Tarnwick#M100)",
                                  "FreeLibrary(0x3001)",
                              }));
    EXPECT_EQ(fake.LoadedLibraries(), 0);
    EXPECT_TRUE(NewMessages().empty());
}

struct EntryPointFailure {
    const char* name;
    const char* library;   // each row its own file, so that the scripted libraries stay apart
    const char* exported;  // null: the file is no library
    int entryResult;
    int testResult;
    int linkResult;
    const char* message;  // null for none
};

TEST_F(EntryPointLink, FailuresAndTheirMessages) {
    const EntryPointFailure cases[] = {
        {"entry point returns 0", "C:\\Libs\\zero.dll", "KAVROEntryPoint", 0, 1, 0,
         "TD link failure (C:\\Libs\\zero.dll)"},
        // only the exact name is looked up
        {"decorated export only", "C:\\Libs\\decorated.dll", "_KAVROEntryPoint@8", 5, 1, 0,
         "TD link failure (C:\\Libs\\decorated.dll)"},
        // a file that is no library fails quietly, and the test never loads it
        {"not a library", "C:\\Libs\\readme.txt", nullptr, 5, 1, 0, nullptr},
    };
    for (const EntryPointFailure& c : cases) {
        SCOPED_TRACE(c.name);
        std::string record = "Lib,TD,";
        for (const char* p = c.library; *p != '\0'; ++p) {
            if (*p == '\\') record += '\\';  // a literal backslash is written twice
            record += *p;
        }
        SetRecord(57, record);
        fake.AddFile(c.library);
        if (c.exported != nullptr) fake.AddLibrary(c.library, {c.exported});
        fake.SetEntryPointResult(c.entryResult);

        CLinkRequest& test = Request();
        EXPECT_EQ(test.TestLink(57), c.testResult);
        EXPECT_TRUE(LibraryCalls().empty());
        EndRequest();

        CLinkRequest& link = Request();
        EXPECT_EQ(link.Link(57), c.linkResult);
        if (c.message == nullptr) {
            EXPECT_TRUE(NewMessages().empty());
        } else {
            EXPECT_EQ(NewMessages(), std::vector<std::string>{c.message});
        }
        EXPECT_EQ(fake.LoadedLibraries(), 0);
        EndRequest();
    }
}

TEST_F(EntryPointLink, MissingLibraryFileStopsAtTheResolution) {
    fake.RemovePath(kLibrary);
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 0);
    EXPECT_EQ(NewMessages(), std::vector<std::string>{"Missing or invalid file C:\\Libs\\link.dll."});
    EXPECT_TRUE(LibraryCalls().empty());
}

// A caller without a device identifier: the entry point gets the empty string it was given.
TEST_F(EntryPointLink, EmptyDeviceIdentifierIsPassedAsGiven) {
    fake.SetCurrentDevice("Tarnwick#M100");  // so that the databases are found
    fake.AddLibrary(kLibrary, {"KAVROEntryPoint"});
    fake.SetEntryPointResult(1);
    CLinkRequest& request = Request(nullptr, "");
    EXPECT_EQ(request.Link(57), 1);
    EXPECT_EQ(CallsOf({"KAVROEntryPoint"}), std::vector<std::string>{"KAVROEntryPoint(57, )"});
}

// Even a request that holds no identifier at all hands over a string, never null.
TEST_F(EntryPointLink, NullDeviceIdentifierArrivesAsAnEmptyString) {
    fake.AddLibrary(kLibrary, {"KAVROEntryPoint"});
    fake.SetEntryPointResult(1);
    CLinkRequest& request = Request();
    request.FreeBstr(request.m_bstrDeviceId);
    EXPECT_EQ(request.Link(57), 1);
    EXPECT_EQ(CallsOf({"KAVROEntryPoint"}), std::vector<std::string>{"KAVROEntryPoint(57, )"});
    EndRequest();
    EXPECT_EQ(fake.LiveStrings(), 0);
}

}  // namespace
}  // namespace kavro::testing
