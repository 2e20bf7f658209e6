// Debug reporting off (no Debug value in the registry file): failures show nothing and the
// message log is never written, while links still open. A separate program, because the flag
// is read once per process.
#include "link_fixture.h"

namespace kavro::testing {
namespace {

class QuietLinks : public LinkWorld {
protected:
    std::string RegistryText() const override {
        return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\r\n"
               "\"Debug\"=\"1\"\r\n";  // a string "1" reads as 49: reporting stays off
    }
};

TEST_F(QuietLinks, FailuresShowNothing) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(KAVROLink(90, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(KAVROLink(999, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "messages.log"));
}

TEST_F(QuietLinks, LinksStillOpen) {
    EXPECT_EQ(KAVROLink(50, "#Tarnwick#M100", nullptr), 1);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].args,
              (std::vector<std::string>{KAVRO_RECORD_ARGS, "https://www.example.com/a?b=1&c=$(id)"}));
}

}  // namespace
}  // namespace kavro::testing
