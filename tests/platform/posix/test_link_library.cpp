// A link library as a TD link loads it: KAVROEntryPoint appends what it received to the file
// named by $KAVRO_TEST_RECORD, one record in the format of support/program_record.h (link: the
// link ID; id: bstr or null; length: in characters; text: the identifier, non-ASCII as ?), and
// returns $KAVRO_TEST_ENTRY_RESULT (1 when unset). The identifier is a BSTR of the layer: its
// length comes from the 4-byte prefix, so a wrong prefix shows in the record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/program_record.h"

extern "C" __attribute__((visibility("default"))) int KAVROEntryPoint(int linkId,
                                                                      const char16_t* deviceId) {
    kavro::testing::CProgramRecord record;
    record.Add("link", std::to_string(linkId));
    record.Add("id", deviceId == nullptr ? "null" : "bstr");
    uint32_t bytes = 0;
    std::string text;
    if (deviceId != nullptr) {
        std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(deviceId) - 4, 4);
        for (uint32_t i = 0; i < bytes / 2; ++i)
            text += deviceId[i] < 0x80 ? static_cast<char>(deviceId[i]) : '?';
    }
    record.Add("length", std::to_string(bytes / 2));
    record.Add("text", text);
    if (const char* path = std::getenv("KAVRO_TEST_RECORD")) {
        const std::string bytesOut = record.Text();
        const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const ssize_t written = ::write(fd, bytesOut.data(), bytesOut.size());
            ::close(fd);
            if (written != static_cast<ssize_t>(bytesOut.size())) return 0;
        }
    }
    const char* result = std::getenv("KAVRO_TEST_ENTRY_RESULT");
    return result != nullptr ? std::atoi(result) : 1;
}
