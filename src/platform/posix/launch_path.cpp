// POSIX calls only.
//
// The program search of a launch (launch_path.h).
#include "platform/posix/launch_path.h"
#include "platform/posix/current_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/environment.h"
#include "platform/posix/syscall_table.h"

namespace kavro::platform::posix {

// Turns a program name into a path for the launch plans, which refuse the launch when none comes
// back. In FindProgram only the PATH search calls IsExecutableFile, whose file type test is needed
// because directories can pass X_OK too.
bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return syscalls::Table().stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           syscalls::Table().access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> FindProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // Not checked to exist, so PlanFindExecutable tests the result itself.
    if (name.front() == '/') return name;
    if (name.find('/') != std::string::npos) {
        const std::string folder = CurrentFolder();
        if (folder.empty()) return std::nullopt;
        return folder + (folder.back() == '/' ? "" : "/") + name;
    }
    const char* path = environment::Variable("PATH");
    // A PATH set to nothing does not get the default list: its one empty entry is skipped and the
    // search fails.
    const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = dir + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        // With "/a:/b" (size 5), start runs 0, 3, 6, and 6 ends the loop.
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace kavro::platform::posix
