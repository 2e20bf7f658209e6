// A host for the message-box tests: calls the posix MessageBoxA COUNT times with a text of
// about 100 bytes and prints "returned COUNT" on standard output when every call came back.
//   kavro_posix_message_box_helper COUNT [FILE]
// With FILE, standard error is closed first and FILE opened in its place (it becomes
// descriptor 2, as the next file a host opens would), before the first box.
// $KAVRO_TEST_BOX_TEXT and $KAVRO_TEST_BOX_CAPTION, when set, are the text and the caption.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix/platform.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int count = std::atoi(argv[1]);
    if (argc > 2) {
        ::close(STDERR_FILENO);
        if (::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644) != STDERR_FILENO) return 3;
    }
    kavro::platform::posix::CPosixPlatform platform;
    std::string text = "(Link ID:  57)\n\n(Context ID: #Tarnwick#M100)\n\n" + std::string(40, 'x');
    std::string caption = "KAVRO Link Error";
    if (const char* given = std::getenv("KAVRO_TEST_BOX_TEXT")) text = given;
    if (const char* given = std::getenv("KAVRO_TEST_BOX_CAPTION")) caption = given;
    for (int i = 0; i < count; ++i) platform.MessageBoxA(nullptr, text.c_str(), caption.c_str(), 0x10);
    std::printf("returned %d\n", count);
    std::fflush(stdout);
    return 0;
}
