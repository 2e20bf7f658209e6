// A link library whose entry point changes the files its own link resolved and then asks the
// library about them from inside the call that runs it, as a host's link library may:
//   added    a link appended to the database ($KAVRO_TEST_NESTED_DATABASE, section [Links]
//            last): KAVROPreLinkTestLink(65)
//   device   a device appended to the device file ($KAVRO_TEST_NESTED_DEVICES) with the help
//            folder $KAVRO_TEST_NESTED_HELP: KAVROPreLinkTestLink(40) for "#Tarnwick#M300"
//   removed  the library's own file ($KAVRO_TEST_NESTED_SELF) removed: KAVROPreLinkTestLink(62),
//            the link that loaded it
// Each answer goes into one record (support/program_record.h) appended to $KAVRO_TEST_RECORD;
// the entry point returns 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kavrolink.h"
#include "support/program_record.h"

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool Append(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
    return written == static_cast<ssize_t>(text.size());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int KAVROEntryPoint(int linkId,
                                                                      const char16_t* /*id*/) {
    kavro::testing::CProgramRecord record;
    record.Add("link", std::to_string(linkId));
    const bool added = Append(Variable("KAVRO_TEST_NESTED_DATABASE"),
                              "65=Added,WL,https://added.example.com\r\n");
    record.Add("added", added ? std::to_string(KAVROPreLinkTestLink(65, "#Tarnwick#M100")) : "-");
    const bool device = Append(Variable("KAVRO_TEST_NESTED_DEVICES"),
                               "[#Tarnwick#M300]\r\n$HelpDir$=" + Variable("KAVRO_TEST_NESTED_HELP") +
                                   "\r\n$Kavro_Product_DB$=zvokav08.def\r\n");
    record.Add("device", device ? std::to_string(KAVROPreLinkTestLink(40, "#Tarnwick#M300")) : "-");
    const bool removed = ::unlink(Variable("KAVRO_TEST_NESTED_SELF").c_str()) == 0;
    record.Add("removed", removed ? std::to_string(KAVROPreLinkTestLink(62, "#Tarnwick#M100")) : "-");
    const std::string text = record.Text();
    const int fd = ::open(Variable("KAVRO_TEST_RECORD").c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        ::close(fd);
        if (written != static_cast<ssize_t>(text.size())) return 0;
    }
    return 1;
}
