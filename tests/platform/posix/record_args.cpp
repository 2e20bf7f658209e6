// A stand-in for the programs the layer starts (opener, WinHelp viewer, a program link's
// program): appends what it received to the file named by $KAVRO_TEST_RECORD, one block per
// run:
//   cwd=<working directory>
//   pid=<its process ID>
//   ppid=<parent process ID>
//   arg=<argv[0]>
//   arg=<argv[1]> ...
//   fds=<the open file descriptors above 2, comma-separated>
//   stdio=<what descriptors 0, 1 and 2 are, comma-separated: a path, "pipe:[...]", or "-">
//   end
// then sleeps for $KAVRO_TEST_SLEEP_MS milliseconds (none when unset) and exits with
// $KAVRO_TEST_EXIT (0 when unset).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("KAVRO_TEST_RECORD")) {
        std::string text;
        char cwd[4096];
        text += "cwd=";
        text += ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?";
        text += "\npid=" + std::to_string(::getpid());
        text += "\nppid=" + std::to_string(::getppid()) + "\n";
        for (int i = 0; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
        text += "fds=";
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            bool first = true;
            while (const dirent* entry = ::readdir(fds)) {
                const int fd = std::atoi(entry->d_name);
                if (entry->d_name[0] == '.' || fd <= 2 || fd == ::dirfd(fds)) continue;
                text += (first ? "" : ",") + std::to_string(fd);
                first = false;
            }
            ::closedir(fds);
        }
        text += "\nstdio=";
        for (int fd = 0; fd <= 2; ++fd) {
            char target[4096];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            text += (fd > 0 ? "," : "") + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "-");
        }
        text += "\n";
        text += "end\n";
        const int fd = ::open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (::write(fd, text.data(), text.size()) < 0) return 99;
            ::close(fd);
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
