// A stand-in for the help reader (kavro-chm) that misbehaves on purpose, so that the tests can
// show what the library does with a reader that hangs, crashes, forks, floods its answer or
// makes no sense. $KAVRO_TEST_READER_MODE says how:
//   hang         never answers
//   fork-hang    forks a child, and both never answer
//   linger       answers, then keeps its output open and never ends
//   crash        ends by SIGSEGV
//   flood        writes a megabyte without a line end
//   exit         ends with status 3 and no answer
//   nonsense     answers a copy outside the cache ("shown /etc passwd")
//   fds          writes the descriptors it has open (one a line) to $KAVRO_TEST_RECORD, then
//                answers that the file lacks the topic
// Every process it makes writes its process ID, one a line, to $KAVRO_TEST_PIDS.
#include <fcntl.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Append(const char* variable, const std::string& text) {
    const char* path = std::getenv(variable);
    if (path == nullptr) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::write(fd, text.data(), text.size()) < 0) {
    }
    ::close(fd);
}

void NotePid() { Append("KAVRO_TEST_PIDS", std::to_string(::getpid()) + "\n"); }

void Say(const std::string& line) {
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) {
    }
}

[[noreturn]] void Forever() {
    while (true) ::pause();
}

}  // namespace

int main() {
    NotePid();
    const char* mode = std::getenv("KAVRO_TEST_READER_MODE");
    const std::string how = mode != nullptr ? mode : "";
    if (how == "hang") Forever();
    if (how == "fork-hang") {
        if (::fork() == 0) NotePid();
        Forever();
    }
    if (how == "linger") {
        Say("fail\tmissing\tno such topic\n");
        Forever();
    }
    if (how == "crash") ::raise(SIGSEGV);
    if (how == "flood") {
        const std::string block(4096, 'x');
        for (int i = 0; i < 256; ++i) Say(block);
        return 0;
    }
    if (how == "exit") return 3;
    if (how == "nonsense") {
        Say("shown\t/etc\tpasswd\t\n");
        return 0;
    }
    if (how == "fds") {
        std::string list;
        if (DIR* folder = ::opendir("/proc/self/fd")) {
            const int own = ::dirfd(folder);
            while (const dirent* entry = ::readdir(folder)) {
                if (entry->d_name[0] == '.') continue;
                if (std::atoi(entry->d_name) == own) continue;
                list += std::string(entry->d_name) + "\n";
            }
            ::closedir(folder);
        }
        Append("KAVRO_TEST_RECORD", list);
        Say("fail\tmissing\tno such topic\n");
        return 0;
    }
    return 4;
}
