// A link library for TD links: its entry point answers 5 for every link, the way a library that
// handled the link would answer any non-zero value.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int KAVROEntryPoint(int linkId,
                                                                     const char16_t* deviceId) {
    return linkId != 0 && deviceId != nullptr ? 5 : 0;
}
