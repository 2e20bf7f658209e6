// The device-file service over arbitrary files, device identifiers and keys. Input: two length
// bytes, then the identifier, the key and the file's bytes:
//   data[0] % 40 = identifier length, data[1] % 20 = key length
// The file is written to a temporary path (the service reads it anew for every query).
//
// Checks: the lookup order starts at the identifier, drops one "#part" at a time and ends with
// [*]; Lookup answers from the first section of that order that holds the key, exactly as the
// INI reader reads that section; the service object's entry 19 gives S_OK and that value, or a
// negative status and a null value; entry 7 gives CurrentDevice of [Service]; the object frees
// every string it does not hand out and dies at its last Release.
//
// The service's strings come from the platform, the recording fake with recording off, whose
// ANSI is UTF-8 as on posix. The identifier and the key reach the service as their bytes read
// as UTF-8 (an ill-formed sequence is U+FFFD), so entry 19 answers for what they read as, and
// its value is the file's bytes read the same way; Lookup itself is checked on the raw bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "service/device_file_service.h"
#include "service/profile_reader.h"
#include "support/fake_platform.h"

namespace {

using kavro::testing::CFakePlatform;
using namespace kavro::platform;

[[noreturn]] void Fail(const char* what, const std::string& id, const std::string& key) {
    std::fprintf(stderr, "device file: %s (device [%s], key [%s])\n", what, id.c_str(),
                 key.c_str());
    std::abort();
}

const std::string& FilePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr ? dir : "/tmp") + "/kavro-fuzz-devices-" +
               std::to_string(getpid()) + ".ini";
    }();
    return path;
}

// The value of `key` in the first section of the lookup order of `id` that holds it, as the
// INI reader reads the file's text.
std::optional<std::string> ReferenceLookup(std::string_view text, const std::string& id,
                                           const std::string& key) {
    for (const std::string& section : kavro::service::CDeviceFile::LookupOrder(id))
        if (const auto value = kavro::service::FindProfileValue(text, section, key))
            return std::string(*value);
    return std::nullopt;
}

// The lookup order runs from the identifier to [*], dropping one "#part" at a time.
void CheckLookupOrder(const std::string& id, const std::string& key) {
    const std::vector<std::string> order = kavro::service::CDeviceFile::LookupOrder(id);
    if (id.empty()) {
        if (!order.empty()) Fail("an empty identifier has a lookup order", id, key);
        return;
    }
    if (order.empty() || order.front() != id || order.back() != "*")
        Fail("the lookup order does not run from the identifier to [*]", id, key);
    for (size_t i = 1; i + 1 < order.size(); ++i) {
        const std::string& longer = order[i - 1];
        const std::string& shorter = order[i];
        if (shorter.empty() || shorter.size() >= longer.size() ||
            longer.compare(0, shorter.size(), shorter) != 0 || longer[shorter.size()] != '#' ||
            longer.find('#', shorter.size() + 1) != std::string::npos)
            Fail("a lookup step does not drop exactly the last #part", id, key);
    }
}

std::u16string Units(CFakePlatform& platform, BSTR text) {
    return text == nullptr ? std::u16string() : std::u16string(text, platform.SysStringLen(text));
}

// The service object over the file: entry 19 for the identifier and key, entry 7, and its
// last Release.
void CheckService(const std::string& file, const std::string& id, const std::string& key,
                  const kavro::service::CDeviceFile& devices) {
    // What the identifier and key are as the service sees them: UTF-8 read into a BSTR.
    const std::u16string wideId = Utf8ToUtf16(id), wideKey = Utf8ToUtf16(key);
    const std::string readId = Utf16ToUtf8(wideId.data(), wideId.size());
    const std::string readKey = Utf16ToUtf8(wideKey.data(), wideKey.size());
    std::string storage;
    const std::string_view text = kavro::service::PrepareProfileText(file, storage);
    std::optional<std::string> want = ReferenceLookup(text, readId, readKey);
    // The service refuses an empty key, whatever the file holds.
    if (key.empty()) want.reset();

    // One platform for the whole run: recording off, it keeps nothing of an input.
    static CFakePlatform platform(CFakePlatform::Recording::kOff);
    IDeviceInfoService* service = kavro::service::CreateDeviceFileService(platform, FilePath());
    if (service == nullptr) Fail("no service object", id, key);
    BSTR bstrId = platform.SysAllocStringLen(wideId.data(), static_cast<UINT>(wideId.size()));
    BSTR bstrKey = platform.SysAllocStringLen(wideKey.data(), static_cast<UINT>(wideKey.size()));
    BSTR value = nullptr;
    const HRESULT hr = service->lpVtbl->GetDeviceValue(service, bstrId, bstrKey, &value);
    if (want) {
        if (hr < 0 || value == nullptr || Units(platform, value) != Utf8ToUtf16(*want))
            Fail("entry 19 does not give the value", id, key);
    } else if (hr >= 0 || value != nullptr) {
        Fail("entry 19 succeeds without a value", id, key);
    }
    platform.SysFreeString(value);
    BSTR current = nullptr;
    if (service->lpVtbl->GetCurrentDevice(service, &current) < 0)
        Fail("entry 7 failed", id, key);
    if (Units(platform, current) != Utf8ToUtf16(devices.CurrentDevice()))
        Fail("entry 7 is not CurrentDevice", id, key);
    platform.SysFreeString(current);
    platform.SysFreeString(bstrId);
    platform.SysFreeString(bstrKey);
    if (service->lpVtbl->Release(service) != 0) Fail("the last Release left references", id, key);
    if (platform.LiveStrings() != 0) Fail("a string was not freed", id, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t idLength = data[0] % 40, keyLength = data[1] % 20;
    if (size < 2 + idLength + keyLength) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    std::string id(bytes + 2, idLength), key(bytes + 2 + idLength, keyLength);
    // Identifiers and keys arrive as wide strings: no NUL inside.
    for (char& c : id)
        if (c == '\0') c = '\x01';
    for (char& c : key)
        if (c == '\0') c = '\x01';
    const std::string file(bytes + 2 + idLength + keyLength, size - 2 - idLength - keyLength);
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }

    const kavro::service::CDeviceFile devices(FilePath());
    CheckLookupOrder(id, key);
    std::string storage;
    const std::string_view text = kavro::service::PrepareProfileText(file, storage);
    if (devices.Lookup(id, key) != ReferenceLookup(text, id, key))
        Fail("Lookup does not answer from the first section holding the key", id, key);
    CheckService(file, id, key, devices);
    return 0;
}
