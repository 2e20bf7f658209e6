// A stand-in for the programs the layer starts (opener, WinHelp viewer, lp, xdg-open, a
// program link's program): appends how it was started to the file named by $KAVRO_TEST_RECORD,
// one record in the format of support/program_record.h per run, written with one write():
//   cwd=<working directory>
//   pid=<its process ID>
//   ppid=<parent process ID>
//   arg=<argv[0]>
//   arg=<argv[1]> ...
//   fds=<the open file descriptors above 2, comma-separated>
//   stdio=<what descriptors 0, 1 and 2 are, comma-separated: a path, "pipe:[...]", or "-">
//   sigign=<the signals it started with ignored: SigIgn of /proc/self/status, in hex>
//   sigblk=<the signals it started with blocked: SigBlk of /proc/self/status, in hex>
//   end
// then sleeps for $KAVRO_TEST_SLEEP_MS milliseconds (none when unset) and exits with
// $KAVRO_TEST_EXIT (0 when unset).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/program_record.h"

int main(int argc, char** argv) {
    if (const char* path = std::getenv("KAVRO_TEST_RECORD")) {
        kavro::testing::CProgramRecord record;
        char cwd[4096];
        record.Add("cwd", ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
        record.Add("pid", std::to_string(::getpid()));
        record.Add("ppid", std::to_string(::getppid()));
        for (int i = 0; i < argc; ++i) record.Add("arg", argv[i]);
        std::string fdList;
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(fds)) {
                const int fd = std::atoi(entry->d_name);
                if (entry->d_name[0] == '.' || fd <= 2 || fd == ::dirfd(fds)) continue;
                fdList += (fdList.empty() ? "" : ",") + std::to_string(fd);
            }
            ::closedir(fds);
        }
        record.Add("fds", fdList);
        std::string stdio;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[4096];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            stdio += (fd > 0 ? "," : "") + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "-");
        }
        record.Add("stdio", stdio);
        std::string status;
        if (const int statusFd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); statusFd >= 0) {
            char chunk[4096];
            ssize_t n;
            while ((n = ::read(statusFd, chunk, sizeof chunk)) > 0)
                status.append(chunk, static_cast<size_t>(n));
            ::close(statusFd);
        }
        for (const char* key : {"SigIgn", "SigBlk"}) {
            const size_t at = status.find(std::string("\n") + key + ":\t");
            std::string value = "?";
            if (at != std::string::npos) {
                const size_t start = at + 1 + std::strlen(key) + 2;
                value = status.substr(start, status.find('\n', start) - start);
            }
            record.Add(key[3] == 'I' ? "sigign" : "sigblk", value);
        }
        const std::string text = record.Text();
        const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const ssize_t written = ::write(fd, text.data(), text.size());
            ::close(fd);
            if (written != static_cast<ssize_t>(text.size())) return 99;
        }
    }
    if (const char* sleep = std::getenv("KAVRO_TEST_SLEEP_MS")) {
        const long ms = std::atol(sleep);
        const timespec pause{ms / 1000, (ms % 1000) * 1000000};
        ::nanosleep(&pause, nullptr);
    }
    const char* code = std::getenv("KAVRO_TEST_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
}
