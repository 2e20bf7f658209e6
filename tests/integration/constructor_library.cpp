// A shared object with a constructor that leaves a mark: loading it creates the file named by
// $KAVRO_TEST_MARKER. A registry file names it as the HTML Help control's library to show that
// the library never loads what that entry names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

__attribute__((constructor)) static void LeaveMark() {
    if (const char* marker = std::getenv("KAVRO_TEST_MARKER")) {
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}
