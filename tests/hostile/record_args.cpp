// A stand-in for the programs the library starts (the opener, the WinHelp viewer, a WE
// link's program): appends its arguments, after argv[0], to the file $KAVRO_TEST_RECORD as one
// line, the arguments separated by the unit separator 0x1F. One write() with O_APPEND, so the
// lines of programs started at the same moment do not mix.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* path = std::getenv("KAVRO_TEST_RECORD");
    if (path == nullptr) return 2;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line.push_back('\x1f');
        line += argv[i];
    }
    line.push_back('\n');
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return 3;
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return written ? 0 : 4;
}
