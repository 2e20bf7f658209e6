// The first set-up of the HTML Help binding, made by several threads at once: the control is
// loaded once and every thread ends up calling the same HtmlHelpA.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "handlers/htmlhelp_binding.h"
#include "request/link_request.h"
#include "request/process_state.h"
#include "support/fake_platform.h"

namespace kavro::testing {
namespace {

// The load is slow, so that threads the lock does not keep out all arrive while it runs.
class CSlowLoadPlatform : public CFakePlatform {
public:
    HMODULE LoadLibraryA(const char* fileName) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return CFakePlatform::LoadLibraryA(fileName);
    }
};

TEST(HtmlHelpBindingRace, ThreadsMakingTheirFirstLinkTogetherLoadTheControlOnce) {
    CSlowLoadPlatform fake;
    fake.AddLibrary("C:\\Windows\\system32\\hhctrl.ocx", {"#14"});
    CProcessState state(fake);
    ASSERT_NE(state.m_lockHtmlHelp, nullptr);

    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::atomic<int> shown{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            if (CallHtmlHelp(fake, state, nullptr, "C:\\Help\\RF.chm", 15, 57) != nullptr)
                shown.fetch_add(1);
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(fake.CallsNamed("LoadLibraryA"),
              std::vector<std::string>{"LoadLibraryA(C:\\Windows\\system32\\hhctrl.ocx)"});
    EXPECT_EQ(fake.CallsNamed("HtmlHelpA").size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(shown.load(), kThreads);
    EXPECT_EQ(fake.LoadedLibraries(), 1);
}

}  // namespace
}  // namespace kavro::testing
