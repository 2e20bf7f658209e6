// The profile contract table against the system's own GetPrivateProfileStringA, through the
// win32 backend. The posix reader runs the same rows; a row that fails here is a rule the
// posix reader (or the row) has wrong.
#include "platform/win32/native.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/profile_contract.h"
#include "platform/win32/platform.h"
#include "platform/win32/win32_test_support.h"

namespace kavro::testing::win32 {
namespace {

class Win32ProfileContract : public ::testing::TestWithParam<size_t> {};

TEST_P(Win32ProfileContract, TheSystemReaderAgreesWithTheRow) {
    const ProfileContractRow& row = kProfileContract[GetParam()];
    // A file of its own per row: the system keeps the last profile file it read cached.
    std::string const file = FixturePath("work\\contract_" + std::to_string(GetParam()) + ".ini");
    WriteTextFile(file, std::string(row.bytes));

    platform::win32::CWin32Platform platform;
    std::string buffer(row.bufferSize + 16, '\x7f');
    platform::DWORD const copied = platform.GetPrivateProfileStringA(
        row.section, row.key, row.defaultText, buffer.data(), row.bufferSize, file.c_str());
    EXPECT_EQ(std::string(buffer.c_str()), std::string(row.expected)) << row.reason;
    EXPECT_EQ(copied, row.expected.size()) << row.reason;
    EXPECT_EQ(buffer[row.expected.size()], '\0') << row.reason;
    DeleteFileA(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Win32ProfileContract,
    ::testing::Range<size_t>(0, sizeof kProfileContract / sizeof kProfileContract[0]),
    [](const ::testing::TestParamInfo<size_t>& info) {
        return "row" + std::to_string(info.param);
    });

}  // namespace
}  // namespace kavro::testing::win32
