// BuildDeviceId, SplitDeviceId and CWideString::Append.
#include <gtest/gtest.h>

#include <optional>

#include "devinfo/device_id.h"
#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

class DeviceIdTest : public CoreTest {
protected:
    // Keeps two cases apart: no text gives a null BSTR, empty text gives an allocated string of
    // length 0.
    BSTR Part(const std::optional<std::string>& text) { return text ? Bstr(*text) : nullptr; }
    // Frees the string and clears the caller's pointer, so a result can be read only once and does
    // not count as a leak. The "<null>" text tells a null pointer from an empty string.
    std::string Take(BSTR& text) {
        std::string out = text == nullptr ? "<null>" : U8(text);
        if (text != nullptr) fake.SysFreeString(text);
        text = nullptr;
        return out;
    }
};

// Up to three parts and the identifier expected from them. An absent part is passed as a null
// pointer.
struct BuildRow {
    std::optional<std::string> part1, part2, part3;
    HRESULT result;
    std::string id;  // "<untouched>" when pOut is not written
};

// Each part is put behind a "#", and the first missing or empty part after the first ends the
// joining. The first part is required. A "#" inside a part is not escaped, so "#Tar#nwick#M100"
// would split into Tar, nwick and M100.
TEST_F(DeviceIdTest, BuildJoinsThePartsGiven) {
    const BuildRow rows[] = {
        {"Tarnwick", std::nullopt, std::nullopt, platform::kS_OK, "#Tarnwick"},
        {"Tarnwick", "M100", std::nullopt, platform::kS_OK, "#Tarnwick#M100"},
        {"Tarnwick", "M100", "X", platform::kS_OK, "#Tarnwick#M100#X"},
        {"Tarnwick", "", "X", platform::kS_OK, "#Tarnwick"},  // the third part needs the second
        {"Tarnwick", std::nullopt, "X", platform::kS_OK, "#Tarnwick"},
        {"Tar#nwick", "M100", std::nullopt, platform::kS_OK, "#Tar#nwick#M100"},  // taken over
        {"", "M100", std::nullopt, platform::kE_FAIL, "<untouched>"},
        {std::nullopt, "M100", std::nullopt, platform::kE_FAIL, "<untouched>"},
    };
    for (const BuildRow& row : rows) {
        // The variable's own address cannot be the address of a new string, so finding it
        // unchanged proves that nothing was written.
        BSTR out = reinterpret_cast<BSTR>(&out);  // a marker: must stay when not written
        const HRESULT hr = BuildDeviceId(fake, Part(row.part1), Part(row.part2), Part(row.part3), &out);
        EXPECT_EQ(hr, row.result) << row.id;
        if (out == reinterpret_cast<BSTR>(&out)) {
            EXPECT_EQ(row.id, "<untouched>");
        } else {
            EXPECT_EQ(Take(out), row.id);
        }
    }
    EXPECT_EQ(BuildDeviceId(fake, Bstr("Tarnwick"), nullptr, nullptr, nullptr), platform::kE_POINTER);
}

// A part that cannot be appended is dropped and the call still succeeds. Only a failure of the
// last allocation, the copy handed to the caller, is returned as an error.
TEST_F(DeviceIdTest, BuildReportsOnlyTheFinalCopyFailing) {
    BSTR part1 = Bstr("Tarnwick");
    BSTR out = nullptr;
    fake.FailCall("SysAllocStringLen", 3);  // after the fixture's and "#": "Tarnwick" is left out
    EXPECT_EQ(BuildDeviceId(fake, part1, nullptr, nullptr, &out), platform::kS_OK);
    EXPECT_EQ(Take(out), "#");

    CFakePlatform other;
    // SysAllocString is logged under another name, so this string does not count towards the three
    // SysAllocStringLen calls.
    BSTR text = other.SysAllocString(u"Tarnwick");
    other.FailCall("SysAllocStringLen", 3);  // "#", "Tarnwick", then the final copy
    // Starts as a non-null marker, so the null found afterwards must have been written by the
    // failing call.
    out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(BuildDeviceId(other, text, nullptr, nullptr, &out), platform::kE_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    other.SysFreeString(text);
    EXPECT_EQ(other.LiveStrings(), 0);
}

struct SplitRow {
    std::optional<std::string> id;
    HRESULT result;
    int32_t count;
    std::string parts[3];
};

// The identifier has to start with "#", or the result is E_INVALIDARG. After that an empty part
// ends the split without an error: "##M100" gives 0 parts and "#Tarnwick##X" gives 1. Text after
// the third part is ignored.
TEST_F(DeviceIdTest, SplitTakesUpToThreeParts) {
    const SplitRow rows[] = {
        {std::nullopt, platform::kE_INVALIDARG, 0, {"<null>", "<null>", "<null>"}},
        {"", platform::kE_INVALIDARG, 0, {"<null>", "<null>", "<null>"}},
        {"Tarnwick#M100", platform::kE_INVALIDARG, 0, {"<null>", "<null>", "<null>"}},
        {"#", platform::kS_OK, 0, {"<null>", "<null>", "<null>"}},
        {"##M100", platform::kS_OK, 0, {"<null>", "<null>", "<null>"}},
        {"#Tarnwick", platform::kS_OK, 1, {"Tarnwick", "<null>", "<null>"}},
        {"#Tarnwick#", platform::kS_OK, 1, {"Tarnwick", "<null>", "<null>"}},
        {"#Tarnwick##X", platform::kS_OK, 1, {"Tarnwick", "<null>", "<null>"}},
        {"#Tarnwick#M100", platform::kS_OK, 2, {"Tarnwick", "M100", "<null>"}},
        {"#Tarnwick#M100#", platform::kS_OK, 2, {"Tarnwick", "M100", "<null>"}},
        {"#Tarnwick#M100#X", platform::kS_OK, 3, {"Tarnwick", "M100", "X"}},
        {"#Tarnwick#M100#X#Y", platform::kS_OK, 3, {"Tarnwick", "M100", "X"}},
    };
    for (const SplitRow& row : rows) {
        const std::string name = row.id ? *row.id : "<null>";
        BSTR parts[3] = {nullptr, nullptr, nullptr};
        // Starts at -1 so that an expected count of 0 proves the function wrote it, on failure as
        // well.
        int32_t count = -1;
        EXPECT_EQ(SplitDeviceId(fake, Part(row.id), &parts[0], &parts[1], &parts[2], &count),
                  row.result)
            << name;
        EXPECT_EQ(count, row.count) << name;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(Take(parts[k]), row.parts[k]) << name << " part " << k + 1;
    }
}

// Each output may be null. A part nobody asks for is not allocated either, which the count of
// allocations shows.
TEST_F(DeviceIdTest, SplitWritesOnlyThePartsAskedFor) {
    BSTR model = nullptr;
    fake.ClearCalls();
    EXPECT_EQ(SplitDeviceId(fake, Bstr("#Tarnwick#M100#X"), nullptr, &model, nullptr, nullptr),
              platform::kS_OK);
    EXPECT_EQ(Take(model), "M100");
    EXPECT_EQ(fake.CallsNamed("SysAllocStringLen").size(), 2u);  // the fixture's and the model
}

// Append takes a number of characters, not the whole text: 5 of "nwickXYZ" adds "nwick". It
// allocates a new string for the joined text, so the held one must be released only after that has
// succeeded.
TEST_F(DeviceIdTest, AppendKeepsTheHeldTextWhenAllocationFails) {
    CWideString text(fake);
    EXPECT_EQ(text.Append(u"#Tar", 4), platform::kS_OK);
    EXPECT_EQ(text.Append(u"nwickXYZ", 5), platform::kS_OK);
    EXPECT_EQ(U8(text.Get()), "#Tarnwick");
    // The two successful calls used one allocation each, so the third is the one for "#M100".
    fake.FailCall("SysAllocStringLen", 3);
    EXPECT_EQ(text.Append(u"#M100", 5), platform::kE_OUTOFMEMORY);
    EXPECT_EQ(U8(text.Get()), "#Tarnwick");
    EXPECT_EQ(fake.SysStringLen(text.Get()), 9u);
}

}  // namespace
}  // namespace kavro::testing
