// The profile contract table against the recording fake: the fake answers profile reads with
// the posix backend's reader and copy steps on the text it was given, so every row must come
// out as it does on the posix backend and on Windows; and the call is still logged as always.
#include <gtest/gtest.h>

#include <string>

#include "platform/profile_contract.h"
#include "support/fake_platform.h"

namespace kavro::testing {
namespace {

TEST(FakeProfileContract, EveryRowReadsAsOnTheBackends) {
    int n = 0;
    for (const ProfileContractRow& row : kProfileContract) {
        CFakePlatform fake;
        const std::string file = "C:\\Help\\row" + std::to_string(n++) + ".ini";
        fake.SetProfileText(file, row.bytes);
        std::string buffer(row.bufferSize + 8, '\x7f');
        const auto got = fake.GetPrivateProfileStringA(row.section, row.key, row.defaultText,
                                                       buffer.data(), row.bufferSize,
                                                       file.c_str());
        EXPECT_EQ(std::string(buffer.c_str()), std::string(row.expected)) << row.reason;
        EXPECT_EQ(got, row.expected.size()) << row.reason;
        const std::vector<std::string> calls = {
            "GetPrivateProfileStringA(" + std::string(row.section) + ", " + row.key + ", " +
            row.defaultText + ", " + std::to_string(row.bufferSize) + ", " + file + ")"};
        EXPECT_EQ(fake.Calls(), calls) << row.reason;
    }
}

}  // namespace
}  // namespace kavro::testing
