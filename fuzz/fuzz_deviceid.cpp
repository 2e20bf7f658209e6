// SplitDeviceId and BuildDeviceId over arbitrary text. Input: one control byte, then text.
//   control & 0x01   split the text as an identifier, all out-pointers given
//   control & 0x02   split with only the model pointer (the way the database location asks)
//   always           build an identifier from the text cut at 0xFF bytes into three parts;
//                    control bits 0x10, 0x20, 0x40 make part 1, 2, 3 null instead
//
// Each result is checked against a reference reading of the identifier form, and every string
// handed out must be freed by the receiver: the fuzz platform counts them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devinfo/device_id.h"
#include "fuzz_platform.h"

namespace {

using kavro::fuzz::CFuzzPlatform;
using kavro::fuzz::Widen;
using namespace kavro::platform;

[[noreturn]] void Fail(const char* what, const std::u16string& input) {
    std::fprintf(stderr, "device identifier: %s\n  input:", what);
    for (char16_t unit : input) std::fprintf(stderr, " %02x", static_cast<unsigned>(unit));
    std::fprintf(stderr, "\n");
    std::abort();
}

struct SplitResult {
    HRESULT hr = kE_INVALIDARG;
    int32_t count = 0;
    std::vector<std::u16string> parts;
};

// An identifier is "#" part1 ["#" part2 ["#" part3]]; an empty part ends the reading, text
// after part 3 is ignored.
SplitResult ReferenceSplit(const std::u16string& id, bool isNull) {
    SplitResult result;
    if (isNull || id.empty() || id[0] != u'#') return result;
    result.hr = kS_OK;
    size_t start = 1;
    for (int k = 1; k <= 3; ++k) {
        const size_t end = id.find(u'#', start);
        const std::u16string part =
            id.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (part.empty()) break;
        result.count = k;
        result.parts.push_back(part);
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return result;
}

std::u16string Text(CFuzzPlatform& platform, BSTR text) {
    return text == nullptr ? std::u16string() : std::u16string(text, platform.SysStringLen(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // A BSTR may hold NULs, but an identifier is text: where it ends is not a question of form.
    for (char& ch : bytes)
        if (ch == '\0') ch = '\x01';

    CFuzzPlatform platform;
    const std::u16string whole = Widen(bytes);

    if (control & 0x03) {
        BSTR id = platform.SysAllocStringLen(whole.data(), static_cast<UINT>(whole.size()));
        const bool modelOnly = (control & 0x01) == 0;
        BSTR sentinel = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x5E17));
        BSTR p1 = sentinel, p2 = sentinel, p3 = sentinel;
        int32_t count = -1;
        const HRESULT hr =
            modelOnly ? kavro::SplitDeviceId(platform, id, nullptr, &p2, nullptr, nullptr)
                      : kavro::SplitDeviceId(platform, id, &p1, &p2, &p3, &count);
        const SplitResult want = ReferenceSplit(whole, false);
        if (hr != want.hr) Fail("split result differs", whole);
        if (!modelOnly && count != want.count) Fail("split count differs", whole);
        BSTR* outs[3] = {&p1, &p2, &p3};
        for (int k = 0; k < 3; ++k) {
            BSTR got = *outs[k];
            const bool asked = !modelOnly || k == 1;
            if (static_cast<size_t>(k) < want.parts.size() && asked) {
                if (got == sentinel || got == nullptr || Text(platform, got) != want.parts[k])
                    Fail("split part differs", whole);
                platform.SysFreeString(got);
            } else if (got != sentinel) {
                Fail("split wrote a part it did not find", whole);
            }
        }
        platform.SysFreeString(id);

        // A split identifier builds back into the part of it that was read.
        if (!modelOnly && want.count >= 1) {
            std::vector<BSTR> parts;
            for (const std::u16string& part : want.parts)
                parts.push_back(platform.SysAllocStringLen(part.data(),
                                                           static_cast<UINT>(part.size())));
            while (parts.size() < 3) parts.push_back(nullptr);
            BSTR built = nullptr;
            if (kavro::BuildDeviceId(platform, parts[0], parts[1], parts[2], &built) != kS_OK)
                Fail("rebuilding a split identifier failed", whole);
            std::u16string expected;
            for (const std::u16string& part : want.parts) expected += u"#" + part;
            if (Text(platform, built) != expected) Fail("rebuilt identifier differs", whole);
            platform.SysFreeString(built);
            for (BSTR part : parts) platform.SysFreeString(part);
        }
    }

    // Build from three parts cut at 0xFF bytes.
    std::u16string pieces[3];
    {
        int k = 0;
        for (char16_t unit : whole) {
            if (unit == 0xFF && k < 2) ++k;
            else pieces[k].push_back(unit);
        }
    }
    BSTR parts[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < 3; ++k)
        if ((control & (0x10 << k)) == 0)
            parts[k] = platform.SysAllocStringLen(pieces[k].data(),
                                                  static_cast<UINT>(pieces[k].size()));
    const bool has1 = parts[0] != nullptr && !pieces[0].empty();
    const bool has2 = parts[1] != nullptr && !pieces[1].empty();
    const bool has3 = parts[2] != nullptr && !pieces[2].empty();

    BSTR untouched = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x5E17));
    BSTR built = untouched;
    const HRESULT hr = kavro::BuildDeviceId(platform, parts[0], parts[1], parts[2], &built);
    if (!has1) {
        if (hr != kE_FAIL || built != untouched) Fail("build without part 1 must fail", whole);
    } else {
        std::u16string expected = u"#" + pieces[0];
        if (has2) {
            expected += u"#" + pieces[1];
            if (has3) expected += u"#" + pieces[2];
        }
        if (hr != kS_OK || built == untouched || Text(platform, built) != expected)
            Fail("built identifier differs", whole);
        platform.SysFreeString(built);
    }
    if (kavro::BuildDeviceId(platform, parts[0], parts[1], parts[2], nullptr) != kE_POINTER)
        Fail("build with a null out-pointer must give E_POINTER", whole);
    for (BSTR part : parts) platform.SysFreeString(part);

    if (platform.LiveStrings() != 0) Fail("a string was not freed", whole);
    return 0;
}
