// The demo's link library: the entry point that TD links call. It says what it was called
// with and succeeds.
#include <cstdio>
#include <string>

extern "C" __attribute__((visibility("default"))) int KAVROEntryPoint(int linkId,
                                                                      const char16_t* deviceId) {
    std::string device;
    for (const char16_t* p = deviceId; p != nullptr && *p != 0; ++p)
        device += (*p < 0x80) ? static_cast<char>(*p) : '?';
    std::printf("demo link library: link %d for device %s\n", linkId, device.c_str());
    std::fflush(stdout);
    return 1;
}
