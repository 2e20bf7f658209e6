// The freshness rule of the posix layer (file_stamp.h) and its users: the just-changed window
// and the coarse-timestamp guard, one look-up per call, the device file and the registry file
// kept and seen changing, files that are no regular file or too large.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/call_scope.h"
#include "platform/posix/file_stamp.h"
#include "platform/posix/regular_file.h"
#include "platform/posix/profile_cache.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/settings.h"
#include "posix_test_support.h"

namespace kavro::platform::posix {
namespace {

// How long a read that must not block may take: far beyond its cost on an idle machine, far
// short of the hang it guards against, and enough for a loaded machine of two cores.
constexpr auto kPromptly = std::chrono::seconds(20);

using kavro::testing::CScopedEnv;
using kavro::testing::CTempDir;
using kavro::testing::WriteFile;

void LetTimesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

timespec At(time_t seconds, long nanos) { return timespec{seconds, nanos}; }

TEST(FileStamp, JustChangedWindowAndCoarseTimes) {
    struct Row {
        timespec ctime;
        timespec now;
        bool expected;
        const char* why;
    };
    const Row rows[] = {
        {At(100, 5), At(100, 10'000'000), true, "fine times, 10 ms old"},
        {At(100, 5), At(100, 30'000'000), false, "fine times, 30 ms old"},
        {At(100, 0), At(100, 900'000'000), true, "whole seconds, 0.9 s old"},
        {At(100, 0), At(101, 500'000'000), true, "whole seconds, 1.5 s old"},
        {At(100, 0), At(102, 100'000'000), false, "whole seconds, 2.1 s old"},
        {At(200, 7), At(100, 0), true, "change time ahead of the clock"},
    };
    for (const Row& row : rows) {
        FileStamp stamp;
        stamp.ctime = row.ctime;
        EXPECT_EQ(JustChanged(stamp, row.now), row.expected) << row.why;
    }
    // The modification time plays no part: a future one is no reason not to keep a file.
    FileStamp future;
    future.ctime = At(100, 5);
    future.mtime = At(999'999, 0);
    EXPECT_FALSE(JustChanged(future, At(101, 0)));
}

void SetMtime(const std::string& path, timespec mtime) {
    const timespec times[2] = {mtime, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileStamp, WholeSecondModificationTimeSameSizeRewriteIsSeen) {
    CTempDir dir;
    const std::string path = dir / "db.ini";
    ClearProfileCache();
    const time_t second = ::time(nullptr) - 5;
    WriteFile(path, "[a]\nk=1\n");
    SetMtime(path, At(second, 0));
    LetTimesSettle();
    ASSERT_EQ(ReadProfileValue(path, "a", "k"), "1");
    ASSERT_EQ(ReadProfileValue(path, "a", "k"), "1");
    ASSERT_EQ(GetProfileCacheCounts().nHits, 1u);
    WriteFile(path, "[a]\nk=2\n");
    SetMtime(path, At(second, 0));
    EXPECT_EQ(ReadProfileValue(path, "a", "k"), "2");
}

// A kept parse found unchanged serves the rest of its call; the next call looks the file up
// again and sees a same-size rewrite.
TEST(FileStamp, AKeptParseServesItsCallAndTheNextCallSeesARewrite) {
    CTempDir dir;
    const std::string path = dir / "db.ini";
    ClearProfileCache();
    WriteFile(path, "[a]\nk=1\nj=3\n");
    LetTimesSettle();
    ASSERT_EQ(ReadProfileValue(path, "a", "k"), "1");  // read and kept
    IPlatform& layer = SystemPlatform();
    layer.BeginCall();
    EXPECT_EQ(ReadProfileValue(path, "a", "k"), "1");
    WriteFile(path, "[a]\nk=2\nj=4\n");  // same size
    EXPECT_EQ(ReadProfileValue(path, "a", "j"), "3") << "the call's version holds";
    EXPECT_EQ(GetProfileCacheCounts().nHits, 2u);
    layer.EndCall();
    layer.BeginCall();
    EXPECT_EQ(ReadProfileValue(path, "a", "k"), "2") << "the next call must see the rewrite";
    EXPECT_EQ(ReadProfileValue(path, "a", "j"), "4");
    layer.EndCall();
    EXPECT_EQ(ReadProfileValue(path, "a", "j"), "4");
}

TEST(FileStamp, FutureModificationTimeIsKeptAndChangesAreSeen) {
    CTempDir dir;
    const std::string path = dir / "db.ini";
    ClearProfileCache();
    const timespec future = At(::time(nullptr) + 86400, 0);
    WriteFile(path, "[a]\nk=1\n");
    SetMtime(path, future);
    LetTimesSettle();
    ASSERT_EQ(ReadProfileValue(path, "a", "k"), "1");
    ASSERT_EQ(ReadProfileValue(path, "a", "k"), "1");
    EXPECT_EQ(GetProfileCacheCounts().nHits, 1u) << "a file with a future time is not kept";
    WriteFile(path, "[a]\nk=2\n");
    SetMtime(path, future);
    EXPECT_EQ(ReadProfileValue(path, "a", "k"), "2");
}

TEST(FileStamp, WithinOneCallALookUpIsMadeOnce) {
    CTempDir dir;
    const std::string path = dir / "target.txt";
    WriteFile(path, "x");
    IPlatform& layer = SystemPlatform();
    layer.BeginCall();
    EXPECT_TRUE(layer.FindFile(path.c_str()));
    ::unlink(path.c_str());
    EXPECT_TRUE(layer.FindFile(path.c_str())) << "the call's first answer holds";
    layer.EndCall();
    EXPECT_FALSE(layer.FindFile(path.c_str())) << "the next call must see the change";
    // Outside a call every look-up is made.
    WriteFile(path, "x");
    EXPECT_TRUE(layer.FindFile(path.c_str()));
    ::unlink(path.c_str());
    EXPECT_FALSE(layer.FindFile(path.c_str()));
}

// A call made from inside a call (an entry point or a callback of the host calling an export)
// sees the files as they are: it takes nothing of the outer call's look-ups or kept versions,
// and the outer call, back from it, looks up again as well.
TEST(FileStamp, ANestedCallAndItsCallerAfterItSeeTheFilesAsTheyAre) {
    CTempDir dir;
    const std::string target = dir / "target.txt";
    const std::string db = dir / "db.ini";
    ClearProfileCache();
    WriteFile(db, "[a]\nk=1\n");
    LetTimesSettle();
    ASSERT_EQ(ReadProfileValue(db, "a", "k"), "1");  // read and kept
    IPlatform& layer = SystemPlatform();
    layer.BeginCall();
    const uint64_t outer = CallScopeId();
    EXPECT_FALSE(layer.FindFile(target.c_str()));
    EXPECT_EQ(ReadProfileValue(db, "a", "k"), "1");
    // The outer call's code changes both files, then calls in.
    WriteFile(target, "x");
    WriteFile(db, "[a]\nk=2\n");  // same size
    layer.BeginCall();
    const uint64_t inner = CallScopeId();
    EXPECT_NE(inner, outer) << "a nested call is a call of its own";
    EXPECT_TRUE(layer.FindFile(target.c_str())) << "the nested call must see the new file";
    EXPECT_EQ(ReadProfileValue(db, "a", "k"), "2") << "the nested call must see the rewrite";
    ::unlink(target.c_str());
    EXPECT_TRUE(layer.FindFile(target.c_str())) << "the nested call's first answer holds";
    layer.EndCall();
    EXPECT_NE(CallScopeId(), inner);
    EXPECT_NE(CallScopeId(), 0u);
    EXPECT_FALSE(layer.FindFile(target.c_str())) << "back in the outer call, the file is gone";
    WriteFile(target, "x");
    EXPECT_FALSE(layer.FindFile(target.c_str())) << "and its new first answer holds";
    layer.EndCall();
    EXPECT_EQ(CallScopeId(), 0u);
}

// A call remembers only its own look-ups: what an earlier call found is never taken, even where
// the later call looks up fewer files.
TEST(FileStamp, ALaterCallTakesNothingOfAnEarlierCallsLookUps) {
    CTempDir dir;
    const std::string first = dir / "first.txt";
    const std::string second = dir / "second.txt";
    WriteFile(first, "x");
    WriteFile(second, "x");
    IPlatform& layer = SystemPlatform();
    layer.BeginCall();
    EXPECT_TRUE(layer.FindFile(first.c_str()));
    EXPECT_TRUE(layer.FindFile(second.c_str()));
    layer.EndCall();
    ::unlink(second.c_str());
    layer.BeginCall();
    EXPECT_TRUE(layer.FindFile(first.c_str()));
    EXPECT_FALSE(layer.FindFile(second.c_str())) << "the earlier call's answer must not count";
    layer.EndCall();
    ::unlink(first.c_str());
    layer.BeginCall();
    EXPECT_FALSE(layer.FindFile(first.c_str()));
    layer.EndCall();
}

TEST(FileStamp, RelativeNamesAreLookedUpEveryTime) {
    CTempDir dir;
    WriteFile(dir / "a/t.txt", "x");
    WriteFile(dir / "b/other.txt", "x");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    IPlatform& layer = SystemPlatform();
    layer.BeginCall();
    ASSERT_EQ(::chdir((dir / "a").c_str()), 0);
    EXPECT_TRUE(layer.FindFile("t.txt"));
    ASSERT_EQ(::chdir((dir / "b").c_str()), 0);
    EXPECT_FALSE(layer.FindFile("t.txt")) << "a relative name depends on the current directory";
    layer.EndCall();
    ASSERT_EQ(::chdir(cwd), 0);
}

// The built-in device-information service, as the library creates it.
IDeviceInfoService* CreateService() {
    void* object = nullptr;
    SystemPlatform().CoCreateInstance(kCLSID_DeviceInfoService, nullptr, kCLSCTX_INPROC_SERVER,
                                      kIID_DeviceInfoService, &object);
    return static_cast<IDeviceInfoService*>(object);
}

// The value of `key` for `device`, or the failure status as text.
std::string Query(const char16_t* device, const char16_t* key) {
    IPlatform& layer = SystemPlatform();
    IDeviceInfoService* service = CreateService();
    if (service == nullptr) return "no service";
    BSTR id = layer.SysAllocString(device);
    BSTR name = layer.SysAllocString(key);
    BSTR value = nullptr;
    const HRESULT status = service->lpVtbl->GetDeviceValue(service, id, name, &value);
    std::string text;
    if (status < 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
        text = hex;
    } else {
        const UINT length = layer.SysStringLen(value);
        for (UINT i = 0; i < length; ++i) text += static_cast<char>(value[i]);
    }
    layer.SysFreeString(value);
    layer.SysFreeString(name);
    layer.SysFreeString(id);
    service->lpVtbl->Release(service);
    return text;
}

TEST(DeviceFileFreshness, AChangeBetweenTwoCallsIsSeenByTheSecond) {
    struct Row {
        const char* what;
        const char* first;
        const char* second;
        const char* expected;
        bool settle;  // the first version old enough to be kept
    };
    const Row rows[] = {
        {"same size, at once", "[#T]\n$HelpDir$=/a\n", "[#T]\n$HelpDir$=/b\n", "/b", false},
        {"same size, once kept", "[#T]\n$HelpDir$=/a\n", "[#T]\n$HelpDir$=/b\n", "/b", true},
        {"grown", "[#T]\n$HelpDir$=/a\n", "[#T]\n$HelpDir$=/abc\n", "/abc", true},
        {"to the maker", "[#T#M1]\n$HelpDir$=/a\n", "[#T]\n$HelpDir$=/c\n", "/c", true},
    };
    for (const Row& row : rows) {
        CTempDir dir;
        const std::string path = dir / "devices.ini";
        CScopedEnv devices("KAVRO_DEVICE_INFO", path);
        WriteFile(path, row.first);
        if (row.settle) LetTimesSettle();
        IPlatform& layer = SystemPlatform();
        layer.BeginCall();
        EXPECT_EQ(Query(u"#T#M1", u"$HelpDir$"), "/a") << row.what;
        EXPECT_EQ(Query(u"#T#M1", u"$HelpDir$"), "/a") << row.what;
        layer.EndCall();
        WriteFile(path, row.second);
        layer.BeginCall();
        EXPECT_EQ(Query(u"#T#M1", u"$HelpDir$"), row.expected) << row.what;
        layer.EndCall();
    }
}

// The answers a kept device file remembers are those of their own question: each identifier
// and key gets the section its own lookup order finds, the second time as the first, whether
// the cache's limit leaves room to remember them or not.
TEST(DeviceFileFreshness, EachQuestionGetsItsOwnAnswer) {
    CTempDir dir;
    const std::string path = dir / "devices.ini";
    CScopedEnv devices("KAVRO_DEVICE_INFO", path);
    const std::string text =
        "[#T#M1]\n$HelpDir$=/m1\n$Empty$=\n[#T]\n$HelpDir$=/t\n$Lang$=en\n[*]\n$Other$=/any\n"
        "1$HelpDir$=/cut\n";
    WriteFile(path, text);
    LetTimesSettle();
    struct Row {
        const char16_t* device;
        const char16_t* key;
        const char* expected;
    };
    const Row rows[] = {
        {u"#T#M1", u"$HelpDir$", "/m1"},
        {u"#T#M2", u"$HelpDir$", "/t"},
        {u"#T#M1", u"$Lang$", "en"},
        {u"#T#M1#X", u"$HelpDir$", "/m1"},
        {u"#U", u"$HelpDir$", "0x80004005"},  // no section holds it: E_FAIL
        {u"#U", u"$Other$", "/any"},
        {u"#t#m1", u"$helpdir$", "/m1"},  // names without regard to case
        {u"#T#M1", u"$Empty$", ""},
        {u"#T#M", u"1$HelpDir$", "/cut"},  // the units of the first row, cut elsewhere
    };
    IPlatform& layer = SystemPlatform();
    // The default limit, and one that leaves no room for an index or a remembered answer.
    for (const size_t limit : {size_t{0}, text.size() + 64}) {
        SetProfileCacheLimit(limit);
        for (int pass = 0; pass < 3; ++pass) {
            layer.BeginCall();
            for (const Row& row : rows)
                EXPECT_EQ(Query(row.device, row.key), row.expected)
                    << "limit " << limit << ", pass " << pass;
            layer.EndCall();
        }
    }
    SetProfileCacheLimit(0);
}

TEST(DeviceFileFreshness, NoRegularFileOrTooLargeIsRefused) {
    CTempDir dir;
    const std::string fifo = dir / "devices.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = dir / "large.ini";
    {
        // Sparse: one byte past the limit, with a real section at its start.
        WriteFile(large, "[#T]\n$HelpDir$=/a\n");
        ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(kMaxConfigBytes) + 1), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    {
        CScopedEnv devices("KAVRO_DEVICE_INFO", fifo);
        EXPECT_EQ(Query(u"#T", u"$HelpDir$"), "0x80070002");
    }
    {
        CScopedEnv devices("KAVRO_DEVICE_INFO", large);
        EXPECT_EQ(Query(u"#T", u"$HelpDir$"), "0x800700DF");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

TEST(RegistryFileFreshness, KeptWhileUnchangedAndSeenWhenChanged) {
    CTempDir dir;
    const std::string path = dir / "registry.reg";
    CScopedEnv registry("KAVRO_REGISTRY", path);
    CScopedEnv opener("KAVRO_OPENER", std::nullopt);
    const std::string head =
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n";
    WriteFile(path, head + "\"Opener\"=\"/bin/one\"\n");
    LetTimesSettle();
    EXPECT_EQ(settings::Opener(), "/bin/one");
    EXPECT_EQ(CRegistryFile::Current(path), CRegistryFile::Current(path)) << "not kept";
    WriteFile(path, head + "\"Opener\"=\"/bin/two\"\n");  // same size
    EXPECT_EQ(settings::Opener(), "/bin/two");
}

TEST(RegistryFileFreshness, NoRegularFileOrTooLargeHoldsNoSettings) {
    CTempDir dir;
    const std::string fifo = dir / "registry.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = dir / "large.reg";
    WriteFile(large,
              "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n"
              "\"Opener\"=\"/bin/one\"\n");
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(kMaxConfigBytes) + 1), 0);
    CScopedEnv opener("KAVRO_OPENER", std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : {fifo, large}) {
        CScopedEnv registry("KAVRO_REGISTRY", path);
        EXPECT_EQ(settings::Opener(), "xdg-open") << path;
        CRegistryFile file;
        std::string problem;
        EXPECT_FALSE(file.Load(path, &problem));
        EXPECT_EQ(problem, path == fifo ? "not a regular file" : "larger than 4 MiB");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

TEST(MessageLog, AFifoAsTheLogNeitherBlocksNorIsWrittenTo) {
    CTempDir dir;
    const std::string fifo = dir / "log.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CScopedEnv log("KAVRO_MESSAGE_LOG", fifo);
    const auto start = std::chrono::steady_clock::now();
    // No reader: open(2) of a FIFO for writing would wait for one.
    EXPECT_EQ(SystemPlatform().MessageBoxA(nullptr, "text", "caption", 0), 1);
    // A reader: the FIFO is still no log.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(SystemPlatform().MessageBoxA(nullptr, "text", "caption", 0), 1);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "a line was written into the FIFO";
    ::close(reader);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

// The descriptors a started program holds that name `names`, as the program itself lists them.
std::string InheritedDescriptors(const std::vector<std::string>& names) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::execl("/bin/sh", "sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string listing;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        listing.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string found;
    for (const std::string& name : names)
        if (listing.find(name) != std::string::npos) found += name + " ";
    return found;
}

TEST(FileStamp, ProgramsStartedByTheHostInheritNoFileOfTheLayer) {
    CTempDir dir;
    const std::string devices = dir / "devices.ini";
    const std::string registry = dir / "registry.reg";
    WriteFile(devices, "[#T]\n$HelpDir$=/a\n");
    WriteFile(registry, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick]\n\"A\"=\"b\"\n");
    CScopedEnv devicesSetting("KAVRO_DEVICE_INFO", devices);
    std::atomic<bool> stop{false};
    // The layer's reads, over and over: every one opens the files anew.
    std::thread reads([&] {
        while (!stop.load()) {
            ClearProfileCache();
            Query(u"#T", u"$HelpDir$");
            CRegistryFile file;
            file.Load(registry);
        }
    });
    std::string inherited;
    for (int i = 0; i < 150 && inherited.empty(); ++i)
        inherited = InheritedDescriptors({devices, registry});
    stop = true;
    reads.join();
    EXPECT_EQ(inherited, "") << "a program the host started holds a file of the layer";
}

}  // namespace
}  // namespace kavro::platform::posix
