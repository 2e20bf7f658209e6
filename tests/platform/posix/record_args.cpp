// A stand-in for the programs the layer starts (opener, WinHelp viewer, a program link's
// program): appends what it received to the file named by $KAVRO_TEST_RECORD, one block per
// run:
//   cwd=<working directory>
//   ppid=<parent process ID>
//   arg=<argv[0]>
//   arg=<argv[1]> ...
//   fds=<the open file descriptors above 2, comma-separated>
//   end
// and exits with $KAVRO_TEST_EXIT (0 when unset).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("KAVRO_TEST_RECORD")) {
        std::string text;
        char cwd[4096];
        text += "cwd=";
        text += ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?";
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
        text += "\n";
        text += "end\n";
        const int fd = ::open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (::write(fd, text.data(), text.size()) < 0) return 99;
            ::close(fd);
        }
    }
    const char* code = std::getenv("KAVRO_TEST_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
}
