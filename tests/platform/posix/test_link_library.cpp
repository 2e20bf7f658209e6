// A link library as a TD link loads it: KAVROEntryPoint appends what it received to the file
// named by $KAVRO_TEST_RECORD ("entry=<link ID>,<device identifier>,<length>") and returns
// $KAVRO_TEST_ENTRY_RESULT (1 when unset). The identifier is a BSTR of the layer: its length
// comes from the 4-byte prefix, so a wrong prefix shows in the record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int KAVROEntryPoint(int linkId,
                                                                      const char16_t* deviceId) {
    std::string text = "entry=" + std::to_string(linkId) + ",";
    uint32_t bytes = 0;
    if (deviceId == nullptr) {
        text += "null,0";
    } else {
        std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(deviceId) - 4, 4);
        for (uint32_t i = 0; i < bytes / 2; ++i)
            text += deviceId[i] < 0x80 ? static_cast<char>(deviceId[i]) : '?';
        text += "," + std::to_string(bytes / 2);
    }
    text += "\n";
    if (const char* record = std::getenv("KAVRO_TEST_RECORD")) {
        const int fd = ::open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (::write(fd, text.data(), text.size()) < 0) return 0;
            ::close(fd);
        }
    }
    const char* result = std::getenv("KAVRO_TEST_ENTRY_RESULT");
    return result != nullptr ? std::atoi(result) : 1;
}
