// File paths of the posix backend whose system calls fail (syscall_table.h), as SQLite's
// test_syscall.c fails its VFS calls: for each path (a profile value and a profile list, the
// device file, the registry file, the help cache's unpack, the message log, standard error)
// and each call of the table the path makes, a clean run counts the call's uses, and then the
// path runs again once for each use N, with the Nth use failing with a realistic errno. Each
// run must report the failure honestly: no crash, the whole answer or the documented one for
// a failure (never a part of the file), no partial copy published, no descriptor left open,
// and nothing of a failed read kept for the next call.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "chm_test_support.h"
#include "platform/posix/chm_archive.h"
#include "platform/posix/chm_cache.h"
#include "platform/posix/chm_key.h"
#include "platform/posix/platform.h"
#include "platform/posix/profile_cache.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/regular_file.h"
#include "platform/posix/standard_error.h"
#include "platform/posix/syscall_table.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
namespace posix = platform::posix;
namespace syscalls = platform::posix::syscalls;
namespace chm = platform::posix::chm;
using syscalls::Calls;

// The fault in force: the `nFailAt`th use (1-based) of the call named `name` fails.
struct Fault {
    const char* name = nullptr;
    int nFailAt = 0;
    int nErrno = 0;
};
Fault g_fault;

template <typename R>
R FailureValue() {
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else return static_cast<R>(-1);
}

// The replacement of one entry: counts its uses and fails the one the fault names. close
// closes first and then reports the failure, as Linux does (the number is freed either way).
template <auto Member>
constexpr bool IsClose() {
    if constexpr (std::is_same_v<decltype(Member), decltype(&Calls::close)>)
        return Member == &Calls::close;
    else
        return false;
}

template <auto Member>
struct Hook;
template <typename R, typename... A, R (*Calls::*Member)(A...)>
struct Hook<Member> {
    static inline const char* name = nullptr;
    static inline int nUses = 0;
    static R Call(A... args) {
        ++nUses;
        if (g_fault.name != name || nUses != g_fault.nFailAt)
            return (syscalls::System().*Member)(args...);
        if constexpr (IsClose<Member>()) (syscalls::System().*Member)(args...);
        errno = g_fault.nErrno;
        return FailureValue<R>();
    }
};

// One row of the fault table: a call, the errno its failure gives, and its hook.
struct FaultCall {
    const char* name;
    int nErrno;
    void (*install)(Calls& calls);
    int* pUses;
};

template <auto Member>
FaultCall Row(const char* name, int error) {
    Hook<Member>::name = name;
    return {name, error, [](Calls& calls) { calls.*Member = &Hook<Member>::Call; },
            &Hook<Member>::nUses};
}

// Every file, folder and pipe call of the table (the process calls fork, posix_spawn and
// waitpid have launch_faults_test.cpp), each with an errno it gives in real use.
const std::vector<FaultCall>& FaultTable() {
    static const std::vector<FaultCall> rows = {
        Row<&Calls::open>("open", EACCES),
        Row<&Calls::openat>("openat", EMFILE),
        Row<&Calls::read>("read", EIO),
        Row<&Calls::pread>("pread", EIO),
        Row<&Calls::write>("write", ENOSPC),
        Row<&Calls::send>("send", EPIPE),
        Row<&Calls::poll>("poll", ENOMEM),
        Row<&Calls::pipe2>("pipe2", EMFILE),
        Row<&Calls::close>("close", EIO),
        Row<&Calls::dup>("dup", EMFILE),
        Row<&Calls::dupAbove>("dupAbove", EMFILE),
        Row<&Calls::flock>("flock", ENOLCK),
        Row<&Calls::fchmod>("fchmod", EPERM),
        Row<&Calls::fstat>("fstat", EIO),
        Row<&Calls::fstatat>("fstatat", EACCES),
        Row<&Calls::stat>("stat", EACCES),
        Row<&Calls::lstat>("lstat", EACCES),
        Row<&Calls::access>("access", EACCES),
        Row<&Calls::faccessat>("faccessat", EACCES),
        Row<&Calls::readlink>("readlink", EACCES),
        Row<&Calls::mkdir>("mkdir", ENOSPC),
        Row<&Calls::mkdirat>("mkdirat", ENOSPC),
        Row<&Calls::mkdtemp>("mkdtemp", ENOSPC),
        Row<&Calls::renameat>("renameat", ENOSPC),
        Row<&Calls::renameat2>("renameat2", ENOSPC),
        Row<&Calls::unlinkat>("unlinkat", EBUSY),
        Row<&Calls::utimensat>("utimensat", EROFS),
        Row<&Calls::fdopendir>("fdopendir", ENOMEM),
    };
    return rows;
}

void InstallHooks() {
    for (const FaultCall& row : FaultTable()) {
        row.install(syscalls::Table());
        *row.pUses = 0;
    }
}

// A path under test: `prepare` makes its files anew (outside the faults), `run` takes the
// path once under the faults, checks what it answered and says whether it succeeded, `after`
// (the table restored) checks that nothing of a failure stayed behind.
struct FaultPath {
    std::function<void()> prepare;
    std::function<bool(const std::string& where)> run;
    std::function<void(const std::string& where)> after = [](const std::string&) {};
};

// Uses beyond this many of one call are failed at a sample of points (the last among them),
// so that a path of many writes stays quick.
constexpr int kEveryUseUpTo = 24;

// The fault loop over every call of the table that `path` uses. Returns how many runs failed
// and succeeded, for the caller to check that the faults were felt.
std::pair<int, int> FailEachUse(const char* pathName, const FaultPath& path) {
    // A clean run, counting.
    g_fault = Fault{};
    path.prepare();
    InstallHooks();
    EXPECT_TRUE(path.run(std::string(pathName) + " without faults")) << pathName;
    syscalls::Restore();
    std::vector<std::pair<const FaultCall*, int>> used;
    for (const FaultCall& row : FaultTable())
        if (*row.pUses > 0) used.emplace_back(&row, *row.pUses);
    EXPECT_FALSE(used.empty()) << pathName << " makes no call of the table";

    int failed = 0;
    int succeeded = 0;
    for (const auto& [row, uses] : used) {
        std::vector<int> points;
        for (int n = 1; n <= uses; ++n)
            if (n <= kEveryUseUpTo || n == uses || n % 16 == 0) points.push_back(n);
        for (const int n : points) {
            const std::string where = std::string(pathName) + ": " + row->name + " (" +
                                      std::strerror(row->nErrno) + ") failing at use " +
                                      std::to_string(n) + " of " + std::to_string(uses);
            path.prepare();
            const int before = OpenDescriptors();
            InstallHooks();
            g_fault = Fault{row->name, n, row->nErrno};
            const bool ok = path.run(where);
            g_fault = Fault{};
            syscalls::Restore();
            (ok ? succeeded : failed) += 1;
            EXPECT_EQ(OpenDescriptors(), before) << where << ": a descriptor was left open";
            path.after(where);
        }
    }
    return {failed, succeeded};
}

class IoFaults : public ::testing::Test {
protected:
    void TearDown() override {
        g_fault = Fault{};
        syscalls::Restore();
        posix::ClearProfileCache();
    }

    CTempDir m_dir;
    CScopedEnv m_registry{"KAVRO_REGISTRY", m_dir / "none.reg"};
    posix::CPosixPlatform m_platform;
};

TEST_F(IoFaults, ProfileValue) {
    const std::string file = m_dir / "a.ini";
    const FaultPath path{
        [&] {
            posix::ClearProfileCache();
            WriteFile(file, "[s]\r\nk=the value\r\n[t]\r\nj=2\r\n");
        },
        [&](const std::string& where) {
            char buffer[64] = {};
            const auto n = m_platform.GetPrivateProfileStringA("s", "k", "fallback", buffer,
                                                                 sizeof buffer, file.c_str());
            const std::string got(buffer, n);
            EXPECT_TRUE(got == "the value" || got == "fallback") << where << ": " << got;
            return got == "the value";
        },
        [&](const std::string& where) {
            char buffer[64] = {};
            const auto n = m_platform.GetPrivateProfileStringA("s", "k", "fallback", buffer,
                                                                 sizeof buffer, file.c_str());
            EXPECT_EQ(std::string(buffer, n), "the value") << where << ": the failure was kept";
        }};
    const auto [failed, succeeded] = FailEachUse("profile value", path);
    EXPECT_GT(failed, 0);
}

TEST_F(IoFaults, ProfileSectionList) {
    const std::string file = m_dir / "a.ini";
    const std::string whole("s\0t\0\0", 5);
    const FaultPath path{
        [&] { WriteFile(file, "[s]\nk=1\n[t]\nj=2\n"); },
        [&](const std::string& where) {
            char buffer[64];
            std::memset(buffer, 'x', sizeof buffer);
            const auto n = m_platform.GetPrivateProfileStringA(nullptr, nullptr, "d", buffer,
                                                                 sizeof buffer, file.c_str());
            // The whole list, or the empty one (a file that cannot be read): never a part.
            if (n == 0) {
                EXPECT_EQ(std::string(buffer, 2), std::string("\0\0", 2)) << where;
                return false;
            }
            EXPECT_EQ(std::string(buffer, n + 1), whole) << where;
            return true;
        }};
    const auto [failed, succeeded] = FailEachUse("profile section list", path);
    EXPECT_GT(failed, 0);
}

// A file above the cache's limit is searched as it is read, in pieces (a UTF-16 one is read
// whole and then searched): a failure at any piece gives the default, never a value read in
// part, and the next read finds the whole value.
TEST_F(IoFaults, StreamedProfileValue) {
    struct SmallCache {
        explicit SmallCache(size_t piece) { posix::SetProfileCacheLimit(1, piece); }
        ~SmallCache() { posix::SetProfileCacheLimit(0); }
    };
    auto utf16 = [](const std::string& ascii) {
        std::string bytes = "\xFF\xFE";
        for (const char c : ascii) bytes += std::string{c, '\0'};
        return bytes;
    };
    struct Row {
        const char* what;
        size_t nPiece;
        std::string text;
    };
    const Row rows[] = {
        // The value's line is cut by a piece; sections before and after it.
        {"streamed profile value", 8, "; a comment\n[t]\nj=2\n[s]\nk=the value\n[u]\nk=other\n"},
        // The value's line is read whole in the first piece, and the section goes on into the
        // next one: a failure there must not answer from the first.
        {"streamed profile value, section beyond the piece", 64,
         "[t]\nj=2\n[s]\nk=the value\n;" + std::string(60, 'x') + "\n[u]\nk=other\n"},
        {"streamed profile value of a UTF-16 file", 8,
         utf16("[t]\r\nj=2\r\n[s]\r\nk=the value\r\n")},
    };
    const std::string file = m_dir / "big.ini";
    for (const Row& row : rows) {
        const SmallCache small(row.nPiece);
        auto read = [&] {
            char buffer[64] = {};
            const auto n = m_platform.GetPrivateProfileStringA("s", "k", "fallback", buffer,
                                                                 sizeof buffer, file.c_str());
            return std::string(buffer, n);
        };
        const FaultPath path{
            [&] {
                posix::ClearProfileCache();
                WriteFile(file, row.text);
            },
            [&](const std::string& where) {
                const std::string got = read();
                EXPECT_TRUE(got == "the value" || got == "fallback") << where << ": " << got;
                // A piece that cannot be read fails the whole read, even after the value's
                // line: the file was not read, whatever the pieces before it held.
                if (g_fault.name != nullptr && std::strcmp(g_fault.name, "read") == 0) {
                    EXPECT_EQ(got, "fallback") << where;
                }
                return got == "the value";
            },
            [&](const std::string& where) {
                EXPECT_EQ(read(), "the value") << where << ": the failure was kept";
            }};
        const auto [failed, succeeded] = FailEachUse(row.what, path);
        EXPECT_GT(failed, 0) << row.what;
        EXPECT_GT(posix::GetProfileCacheCounts().nStreamed, 0u) << row.what;
        EXPECT_EQ(posix::GetProfileCacheCounts().nKeptFiles, 0u) << row.what;
    }
}

TEST_F(IoFaults, DeviceFile) {
    const std::string file = m_dir / "devices.ini";
    auto find = [&]() -> std::optional<std::string> {
        bool tooLarge = false;
        auto text = posix::OpenProfileFile(file, posix::kMaxConfigBytes, &tooLarge);
        EXPECT_FALSE(tooLarge);
        if (text == nullptr) return std::nullopt;
        return text->Find("USB\\VID_1234", "Model");
    };
    const FaultPath path{
        [&] {
            posix::ClearProfileCache();
            WriteFile(file, "[USB\\VID_1234]\nModel=Tarnwick 7\n[USB\\VID_9]\nModel=Other\n");
        },
        [&](const std::string& where) {
            const std::optional<std::string> model = find();
            // Not readable (nothing), or the file as it is: never another answer.
            if (model) {
                EXPECT_EQ(*model, "Tarnwick 7") << where;
            }
            return model.has_value();
        },
        [&](const std::string& where) {
            EXPECT_EQ(find().value_or("(none)"), "Tarnwick 7") << where << ": the failure was kept";
        }};
    const auto [failed, succeeded] = FailEachUse("device file", path);
    EXPECT_GT(failed, 0);
}

TEST_F(IoFaults, RegistryFileLoad) {
    const std::string file = m_dir / "kavro.reg";
    const FaultPath path{
        [&] {
            WriteFile(file,
                      "Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavro]\r\n\"Database\"=\"/srv/links\"\r\n");
        },
        [&](const std::string& where) {
            posix::CRegistryFile registry;
            std::string problem;
            const bool loaded = registry.Load(file, &problem);
            const auto value = registry.Value("HKLM\\SOFTWARE\\Kavro", "Database");
            if (loaded) {
                EXPECT_TRUE(value.has_value()) << where;
                if (value) {
                    EXPECT_EQ(value->strData, std::string("/srv/links\0", 11)) << where;
                }
            } else {
                EXPECT_EQ(problem, "cannot be read") << where;
                EXPECT_FALSE(value.has_value()) << where << ": a failed read holds keys";
            }
            return loaded;
        }};
    const auto [failed, succeeded] = FailEachUse("registry file", path);
    EXPECT_GT(failed, 0);
}

TEST_F(IoFaults, RegistryFileKept) {
    const std::string file = m_dir / "kept.reg";
    auto database = [&]() {
        const auto value = posix::CRegistryFile::Current(file)->Value(
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavro", "Database");
        return value ? value->strData : std::string("(none)");
    };
    const std::string whole("/srv/kept\0", 10);
    const FaultPath path{
        [&] {
            WriteFile(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavro]\n"
                            "\"Database\"=\"/srv/kept\"\n");
            // Another file in between, so that each run reads this one anew.
            posix::CRegistryFile::Current(m_dir / "none.reg");
        },
        [&](const std::string& where) {
            // An unreadable file reads as an empty one: the value, or none.
            const std::string got = database();
            EXPECT_TRUE(got == whole || got == "(none)") << where << ": " << got;
            return got == whole;
        },
        [&](const std::string& where) {
            EXPECT_EQ(database(), whole) << where << ": the failure was kept";
        }};
    const auto [failed, succeeded] = FailEachUse("kept registry file", path);
    EXPECT_GT(failed, 0);
}

// The files of a folder, by path below it, with their bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file())
            files[fs::relative(it->path(), folder).string()] = ReadFile(it->path().string());
    }
    return files;
}

TEST_F(IoFaults, HelpCacheUnpack) {
    const std::string guide = CompileHelpProject("guide", m_dir / "proj", "guide.chm");
    ASSERT_FALSE(guide.empty());
    CScopedEnv cache("XDG_CACHE_HOME", m_dir / "cache");
    CScopedEnv tmp("TMPDIR", m_dir / "tmp");
    const std::string primary = m_dir / "cache/kavro/chm";
    const std::string fallback = m_dir / ("tmp/kavro-chm-" + std::to_string(::geteuid()));
    std::string name;
    auto unpack = [&]() {
        const int fd = ::open(guide.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return chm::UnpackedCopy{};
        struct stat info {};
        ::fstat(fd, &info);
        name = chm::CopyName(guide, info);
        chm::UnpackedCopy copy{"", chm::CacheError::kUnreadable};
        {
            chm::CChmArchive archive;
            if (archive.Open(fd))
                copy = chm::UnpackOnce(archive, fd, guide, name, chm::Limits(),
                                       chm::kDefaultBudget);
        }
        ::close(fd);
        return copy;
    };
    auto clean = [&] {
        fs::remove_all(m_dir / "cache");
        fs::remove_all(m_dir / "tmp");
        fs::create_directories(m_dir / "tmp");
    };
    clean();
    const chm::UnpackedCopy reference = unpack();
    ASSERT_EQ(reference.error, chm::CacheError::kNone);
    const std::map<std::string, std::string> whole = Tree(reference.strFolder);
    ASSERT_GT(whole.size(), 1u);

    const FaultPath path{
        clean,
        [&](const std::string& where) {
            const chm::UnpackedCopy copy = unpack();
            if (copy.error == chm::CacheError::kNone) {
                // Published: whole, in one of the two folders.
                EXPECT_TRUE(copy.strFolder == primary + "/" + name ||
                            copy.strFolder == fallback + "/" + name)
                    << where << ": " << copy.strFolder;
                EXPECT_EQ(Tree(copy.strFolder), whole) << where << ": a partial copy";
                return true;
            }
            // Not published anywhere.
            EXPECT_TRUE(copy.strFolder.empty()) << where;
            EXPECT_FALSE(fs::exists(primary + "/" + name)) << where << ": published in part";
            EXPECT_FALSE(fs::exists(fallback + "/" + name)) << where << ": published in part";
            return false;
        },
        [&](const std::string& where) {
            // Whatever a failure left, the next unpack gives the whole copy.
            const chm::UnpackedCopy copy = unpack();
            EXPECT_EQ(copy.error, chm::CacheError::kNone) << where;
            if (copy.error == chm::CacheError::kNone) {
                EXPECT_EQ(Tree(copy.strFolder), whole) << where << ": afterwards";
            }
        }};
    const auto [failed, succeeded] = FailEachUse("help cache", path);
    EXPECT_GT(failed, 0);
    EXPECT_GT(succeeded, 0) << "no failure of the primary folder fell back";
}

TEST_F(IoFaults, MessageLog) {
    const std::string log = m_dir / "messages.log";
    CScopedEnv logSetting("KAVRO_MESSAGE_LOG", log);
    const FaultPath path{
        [&] { fs::remove(log); },
        [&](const std::string& where) {
            // Standard error is captured (another file than at load): only the log is written.
            ::testing::internal::CaptureStderr();
            const int result = m_platform.MessageBoxA(nullptr, "the text", "the caption", 0);
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, 1) << where;
            const std::string text = fs::exists(log) ? ReadFile(log) : "";
            // The one line whole, or nothing.
            if (text.empty()) return false;
            const std::string start =
                "{\"caption\":\"the caption\",\"text\":\"the text\",\"time\":\"";
            EXPECT_EQ(text.rfind(start, 0), 0u) << where << ": " << text;
            EXPECT_EQ(text.find('\n'), text.size() - 1) << where << ": " << text;
            return true;
        }};
    const auto [failed, succeeded] = FailEachUse("message log", path);
    EXPECT_GT(failed, 0);
}

// Standard error as the library saw it at load is the one it writes: the loop runs in a copy
// of this test program started with its standard error on a file or a pipe of the parent's,
// which counts the lines that arrived against the writes that reported success.
constexpr const char* kChildVariable = "KAVRO_IO_FAULTS_CHILD";
constexpr const char* kProbe = "kavro standard error probe\n";

TEST(IoFaultsChild, StandardError) {
    if (::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by IoFaults.StandardError";
    int reported = 0;
    const FaultPath path{
        [] {},
        [&](const std::string&) {
            const bool written = posix::WriteStandardError(kProbe);
            reported += written ? 1 : 0;
            return written;
        }};
    const auto [failed, succeeded] = FailEachUse("standard error", path);
    EXPECT_GT(failed, 0);
    std::printf("reported %d\n", reported);
}

int CountProbes(const std::string& text) {
    int count = 0;
    for (size_t at = text.find(kProbe); at != std::string::npos; at = text.find(kProbe, at + 1))
        ++count;
    return count;
}

// Runs the child test with standard error on `errorFd`; its standard output.
std::string RunChild(const CTempDir& dir, int errorFd, int* status) {
    const std::string out = dir / "child-out.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
        ::setenv(kChildVariable, "1", 1);
        ::execl("/proc/self/exe", "kavro_posix_tests", "--gtest_filter=IoFaultsChild.*",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::waitpid(pid, status, 0);
    return ReadFile(out);
}

int ReportedWrites(const std::string& output) {
    const size_t at = output.find("reported ");
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 9);
}

TEST_F(IoFaults, StandardErrorOnAFile) {
    const std::string file = m_dir / "stderr.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    int status = 0;
    const std::string output = RunChild(m_dir, fd, &status);
    ::close(fd);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const int reported = ReportedWrites(output);
    EXPECT_GT(reported, 0) << output;
    EXPECT_EQ(CountProbes(ReadFile(file)), reported) << "a write reported wrongly";
}

TEST_F(IoFaults, StandardErrorOnAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    int status = 0;
    const std::string output = RunChild(m_dir, fds[1], &status);
    ::close(fds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(fds[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const int reported = ReportedWrites(output);
    EXPECT_GT(reported, 0) << output;
    EXPECT_EQ(CountProbes(text), reported) << "a write reported wrongly";
}

}  // namespace
}  // namespace kavro::testing
