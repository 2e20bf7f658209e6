// A fixture for tests of the core: a fresh fake platform, a fresh process state (debug flag
// unread, no HTML Help binding), both installed as the process defaults for the exports, and
// helpers to script the usual device.
//
//   class MyTest : public kavro::testing::CoreTest {};
//   TEST_F(MyTest, X) {
//       DebugOn();
//       ScriptDevice();                 // #Tarnwick#M100, help directory C:\Help, primary db
//       auto request = MakeRequest();
//       request->SetDevice(Bstr("#Tarnwick#M100"));
//       EXPECT_EQ(Bodies(), ...);       // message texts after the link and context lines
//   }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "request/link_request.h"
#include "support/fake_platform.h"

namespace kavro::testing {

inline const std::string kDevice = "#Tarnwick#M100";
inline const std::string kHelpDir = "C:\\Help";
inline const std::string kPrimaryDb = "C:\\Help\\zvqkav10.kdb";
inline const std::string kSettingsKey = "Software\\Tarnwick\\Vistane\\Kavro";

class CoreTest : public ::testing::Test {
protected:
    CoreTest() : m_state(std::make_unique<CProcessState>(fake)) {
        platform::SetDefaultPlatform(&fake);
        SetDefaultProcessState(m_state.get());
    }
    ~CoreTest() override {
        for (BSTR text : m_strings) fake.SysFreeString(text);
        SetDefaultProcessState(nullptr);
        platform::SetDefaultPlatform(nullptr);
    }

    CProcessState& State() { return *m_state; }

    void DebugOn() { fake.SetRegistryDword(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, "Debug", 1); }

    // The device of most tests: the service knows its help directory (for the identifier as
    // given and for the service's current device), which holds the primary database.
    void ScriptDevice(const std::string& device = kDevice, const std::string& helpDir = kHelpDir) {
        fake.SetServiceValue(device, "$HelpDir$", helpDir);
        fake.AddDirectory(helpDir);
        fake.AddFile(helpDir + "\\zvqkav10.kdb");
    }

    std::unique_ptr<CLinkRequest> MakeRequest() {
        return std::make_unique<CLinkRequest>(fake, *m_state);
    }

    // A wide string owned by the fixture, freed at the end of the test.
    BSTR Bstr(const std::string& text) {
        const std::u16string wide = U16(text);
        BSTR bstr = fake.SysAllocStringLen(wide.data(), static_cast<platform::UINT>(wide.size()));
        m_strings.push_back(bstr);
        return bstr;
    }

    // The message of each box, after its link-ID and context-ID lines.
    std::vector<std::string> Bodies() const {
        std::vector<std::string> bodies;
        for (const auto& box : fake.MessageBoxes()) {
            const size_t first = box.text.find("\n\n");
            const size_t second =
                first == std::string::npos ? first : box.text.find("\n\n", first + 2);
            bodies.push_back(second == std::string::npos ? box.text : box.text.substr(second + 2));
        }
        return bodies;
    }

    // The log without the string and conversion calls, which every step makes.
    std::vector<std::string> CallsWithoutStrings() const {
        std::vector<std::string> out;
        for (const std::string& line : fake.Calls()) {
            if (line.rfind("SysAllocString", 0) == 0 || line.rfind("SysStringLen", 0) == 0 ||
                line.rfind("SysFreeString", 0) == 0 || line.rfind("MultiByteToWideChar", 0) == 0 ||
                line.rfind("WideCharToMultiByte", 0) == 0 || line.rfind("LoadStringA", 0) == 0 ||
                line.rfind("EnterCriticalSection", 0) == 0 ||
                line.rfind("LeaveCriticalSection", 0) == 0 ||
                line.rfind("InitializeCriticalSection", 0) == 0 ||
                line.rfind("DeleteCriticalSection", 0) == 0)
                continue;
            out.push_back(line);
        }
        return out;
    }

    CFakePlatform fake;

private:
    std::unique_ptr<CProcessState> m_state;
    std::vector<BSTR> m_strings;
};

}  // namespace kavro::testing
