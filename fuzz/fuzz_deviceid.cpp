// SplitDeviceId and BuildDeviceId over arbitrary text. Input: one control byte, then text.
//   control & 0x01   split the text as an identifier, all out-pointers given
//   control & 0x02   split with only the model pointer (the way the database location asks)
//   always           build an identifier from the text cut at 0xFF bytes into three parts;
//                    control bits 0x10, 0x20, 0x40 make part 1, 2, 3 null instead
//
// Each result is checked against a reference reading of the identifier form, and every string
// handed out must be freed by the receiver: the platform (the recording fake, recording off)
// counts them. The text's bytes are its UTF-16 units, one each (0x01 to 0xFF): the functions
// convert nothing, they take BSTRs apart and join them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devinfo/device_id.h"
#include "support/fake_platform.h"

namespace {

using kavro::testing::CFakePlatform;
using namespace kavro::platform;

// An address where no string lives: each out-pointer holds it until a function writes one.
BSTR const kUntouched = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x5E17));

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

std::u16string Text(CFakePlatform& platform, BSTR text) {
    return text == nullptr ? std::u16string() : std::u16string(text, platform.SysStringLen(text));
}

BSTR Allocate(CFakePlatform& platform, const std::u16string& text) {
    return platform.SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Each byte one unit: every input is an identifier of units 0x01 to 0xFF.
std::u16string Units(const std::string& bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    for (unsigned char byte : bytes) units.push_back(byte);
    return units;
}

// A split identifier builds back into the part of it that was read.
void CheckRebuild(CFakePlatform& platform, const std::u16string& whole, const SplitResult& want) {
    std::vector<BSTR> parts;
    for (const std::u16string& part : want.parts) parts.push_back(Allocate(platform, part));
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

// SplitDeviceId of the whole text: all out-pointers, or (modelOnly) only the model's.
void CheckSplit(CFakePlatform& platform, const std::u16string& whole, bool modelOnly) {
    BSTR id = Allocate(platform, whole);
    BSTR p1 = kUntouched, p2 = kUntouched, p3 = kUntouched;
    int32_t count = -1;
    const HRESULT hr = modelOnly
                           ? kavro::SplitDeviceId(platform, id, nullptr, &p2, nullptr, nullptr)
                           : kavro::SplitDeviceId(platform, id, &p1, &p2, &p3, &count);
    const SplitResult want = ReferenceSplit(whole, false);
    if (hr != want.hr) Fail("split result differs", whole);
    if (!modelOnly && count != want.count) Fail("split count differs", whole);
    BSTR* outs[3] = {&p1, &p2, &p3};
    for (int k = 0; k < 3; ++k) {
        BSTR got = *outs[k];
        const bool asked = !modelOnly || k == 1;
        if (static_cast<size_t>(k) < want.parts.size() && asked) {
            if (got == kUntouched || got == nullptr || Text(platform, got) != want.parts[k])
                Fail("split part differs", whole);
            platform.SysFreeString(got);
        } else if (got != kUntouched) {
            Fail("split wrote a part it did not find", whole);
        }
    }
    platform.SysFreeString(id);
    if (!modelOnly && want.count >= 1) CheckRebuild(platform, whole, want);
}

// BuildDeviceId of three parts, the text cut at its 0xFF units; a part whose bit of `nulls`
// (1, 2, 4) is set is null instead.
void CheckBuild(CFakePlatform& platform, const std::u16string& whole, unsigned nulls) {
    std::u16string pieces[3];
    int cut = 0;
    for (char16_t unit : whole) {
        if (unit == 0xFF && cut < 2) ++cut;
        else pieces[cut].push_back(unit);
    }
    BSTR parts[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < 3; ++k)
        if ((nulls & (1u << k)) == 0) parts[k] = Allocate(platform, pieces[k]);
    const bool has1 = parts[0] != nullptr && !pieces[0].empty();
    const bool has2 = parts[1] != nullptr && !pieces[1].empty();
    const bool has3 = parts[2] != nullptr && !pieces[2].empty();

    BSTR built = kUntouched;
    const HRESULT hr = kavro::BuildDeviceId(platform, parts[0], parts[1], parts[2], &built);
    if (!has1) {
        if (hr != kE_FAIL || built != kUntouched) Fail("build without part 1 must fail", whole);
    } else {
        std::u16string expected = u"#" + pieces[0];
        if (has2) {
            expected += u"#" + pieces[1];
            if (has3) expected += u"#" + pieces[2];
        }
        if (hr != kS_OK || built == kUntouched || Text(platform, built) != expected)
            Fail("built identifier differs", whole);
        platform.SysFreeString(built);
    }
    if (kavro::BuildDeviceId(platform, parts[0], parts[1], parts[2], nullptr) != kE_POINTER)
        Fail("build with a null out-pointer must give E_POINTER", whole);
    for (BSTR part : parts) platform.SysFreeString(part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // A BSTR may hold NULs, but an identifier is text: where it ends is not a question of form.
    for (char& ch : bytes)
        if (ch == '\0') ch = '\x01';
    const std::u16string whole = Units(bytes);

    // One platform for the whole run: recording off, it keeps nothing of an input.
    static CFakePlatform platform(CFakePlatform::Recording::kOff);
    if (control & 0x03) CheckSplit(platform, whole, (control & 0x01) == 0);
    CheckBuild(platform, whole, (control >> 4) & 0x07u);
    if (platform.LiveStrings() != 0) Fail("a string was not freed", whole);
    return 0;
}
