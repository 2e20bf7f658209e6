// Helpers of the posix backend and integration tests: the real files, environment settings and
// child runs of support/real_files.h, the settings a launch test starts from, and the records of
// record_args and of the test link library (support/program_record.h).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_record.h"
#include "support/real_files.h"

namespace kavro::testing {

// The settings a launch test starts from: a fresh folder, no registry file, `recorder` (the
// record_args program) as the opener, writing its records to record.txt, with no exit code
// and no pause asked of it. A test fixture derives from it first, so that the environment is
// in place before anything of the fixture's own reads it:
//   class Launching : public ::testing::Test, protected CLaunchSettings {
//   protected:
//       Launching() : CLaunchSettings(KAVRO_RECORD_ARGS) {}
//       CPosixPlatform m_platform;
//   };
struct CLaunchSettings {
    explicit CLaunchSettings(const std::string& recorder) : m_opener("KAVRO_OPENER", recorder) {}

    CTempDir m_dir;
    const std::string m_strRecord = m_dir / "record.txt";
    CScopedEnv m_registry{"KAVRO_REGISTRY", m_dir / "no-registry.reg"};
    CScopedEnv m_record{"KAVRO_TEST_RECORD", m_strRecord};
    CScopedEnv m_exit{"KAVRO_TEST_EXIT", std::nullopt};
    CScopedEnv m_sleep{"KAVRO_TEST_SLEEP_MS", std::nullopt};
    CScopedEnv m_opener;
};

// One run of record_args, or one call of the test link library (its fields alone).
struct Record {
    std::string strCwd;
    long nPid = 0;
    long nParent = 0;
    std::vector<std::string> args;  // argv[0] first
    std::string strFds;    // open descriptors above 2
    std::string strStdio;  // what descriptors 0, 1 and 2 were, comma-separated
    CProgramRecord fields;  // the record as read

    // The arguments after the program.
    std::vector<std::string> Arguments() const {
        return args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end());
    }
};

// The complete records of the file at `path`, in the order written.
inline std::vector<Record> ReadRecords(const std::string& path) {
    std::vector<Record> records;
    for (CProgramRecord& fields : ParseRecords(ReadFile(path))) {
        Record record;
        record.strCwd = fields.Value("cwd");
        record.nPid = fields.Has("pid") ? std::stol(fields.Value("pid")) : 0;
        record.nParent = fields.Has("ppid") ? std::stol(fields.Value("ppid")) : 0;
        record.args = fields.Values("arg");
        record.strFds = fields.Value("fds");
        record.strStdio = fields.Value("stdio");
        record.fields = std::move(fields);
        records.push_back(std::move(record));
    }
    return records;
}

// The records of a program that runs on its own (not waited for), once it has written them:
// at most a minute, which a loaded machine of two cores needs at worst to start a program.
inline std::vector<Record> WaitForRecords(const std::string& path, size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        auto records = ReadRecords(path);
        if (records.size() >= count) return records;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadRecords(path);
}

// No child of this process is left, running or as a zombie.
inline bool NoChildLeft() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// The open descriptors of this process.
inline int OpenDescriptors() {
    int count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(fds);
    }
    return count;
}

// The physical form of a directory (the form getcwd reports), for comparisons with records.
inline std::string RealPath(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}

}  // namespace kavro::testing
