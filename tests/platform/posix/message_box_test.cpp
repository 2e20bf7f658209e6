// Message boxes: standard error and the JSON lines of the message log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/posix/platform.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

using platform::posix::PosixPlatform;

class MessageBoxes : public ::testing::Test {
protected:
    CTempDir m_dir;
    CScopedEnv m_registry{"KAVRO_REGISTRY", m_dir / "none.reg"};
    CScopedEnv m_log{"KAVRO_MESSAGE_LOG", m_dir / "messages.log"};
    PosixPlatform m_platform;
};

TEST_F(MessageBoxes, StandardErrorGetsCaptionThenText) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m_platform.MessageBoxA(nullptr, "(Link ID:  57)\n\nbody", "KAVRO Link Error", 0x10), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KAVRO Link Error\n(Link ID:  57)\n\nbody\n");
}

TEST_F(MessageBoxes, LogHoldsOneJsonObjectPerBox) {
    ::testing::internal::CaptureStderr();
    m_platform.MessageBoxA(nullptr,
                           "(Link ID:  57)\n\n(Context ID: #Tarnwick#M100)\n\nWH link failure (C:\\Help\\RF.hlp)",
                           "KAVRO Link Error", 0x10);
    m_platform.MessageBoxA(nullptr, "quote \" tab \t cr \r bell \x07 e\xC3\xA9 bad \xFF\xC3 end",
                           "KAVRO Link Error", 0x10);
    m_platform.MessageBoxA(nullptr, nullptr, nullptr, 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(m_dir / "messages.log"),
              "{\"caption\":\"KAVRO Link Error\",\"text\":\"(Link ID:  57)\\n\\n(Context ID: "
              "#Tarnwick#M100)\\n\\nWH link failure (C:\\\\Help\\\\RF.hlp)\"}\n"
              "{\"caption\":\"KAVRO Link Error\",\"text\":\"quote \\\" tab \\t cr \\r bell \\u0007 "
              "e\xC3\xA9 bad \\u00ff\\u00c3 end\"}\n"
              "{\"caption\":\"Error\",\"text\":\"\"}\n");
}

TEST_F(MessageBoxes, LogThatCannotBeWrittenDoesNotStopTheBox) {
    CScopedEnv log("KAVRO_MESSAGE_LOG", m_dir / "no-such-dir/messages.log");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m_platform.MessageBoxA(nullptr, "text", "caption", 0), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "caption\ntext\n");
}

TEST_F(MessageBoxes, NoLogWhenNoneIsSet) {
    CScopedEnv log("KAVRO_MESSAGE_LOG", std::nullopt);
    ::testing::internal::CaptureStderr();
    m_platform.MessageBoxA(nullptr, "text", "caption", 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(m_dir / "messages.log"));
}

TEST(PosixStrings, LoadStringFromTheMessageTable) {
    PosixPlatform platform;
    char buffer[260];
    EXPECT_EQ(platform.LoadStringA(23301, buffer, 260), 16);
    EXPECT_STREQ(buffer, "KAVRO Link Error");
    EXPECT_EQ(platform.LoadStringA(23301, buffer, 6), 5);
    EXPECT_STREQ(buffer, "KAVRO");
    EXPECT_EQ(platform.LoadStringA(23320, buffer, 260), 0) << "an ID the table skips";
}

}  // namespace
}  // namespace kavro::testing
