// The fixture of the core's tests: a fresh fake platform, a fresh process state (debug flag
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
//
// The link handlers' tests script a located device instead and ask a fresh request per link:
//
//   class MyLink : public kavro::testing::CoreTest {
//   protected:
//       MyLink() { ScriptLinkDevice(); }  // debug on, C:\Help, a product database
//   };
//   TEST_F(MyLink, Y) {
//       SetRecord(57, "Guide,HH,RF,0");
//       EXPECT_EQ(Request().Link(57), 1);
//       EXPECT_EQ(NewMessages(), ...);    // the bodies shown since Request()
//   }
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "request/link_request.h"
#include "request/process_state.h"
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
        for (const auto& box : fake.MessageBoxes()) bodies.push_back(MessageBody(box.text));
        return bodies;
    }

    // A message's text after its link-ID and context-ID lines (the whole text without them).
    static std::string MessageBody(const std::string& text) {
        const size_t first = text.find("\n\n");
        const size_t second = first == std::string::npos ? first : text.find("\n\n", first + 2);
        return second == std::string::npos ? text : text.substr(second + 2);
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

    // The log lines of the calls with these names, in the order they were made.
    std::vector<std::string> CallsOf(std::initializer_list<const char*> names) const {
        std::vector<std::string> lines;
        for (const std::string& line : fake.Calls()) {
            const std::string name = line.substr(0, line.find('('));
            for (const char* wanted : names)
                if (name == wanted) lines.push_back(line);
        }
        return lines;
    }

    // The located device of the link handlers' tests: debug reporting on (so every reported
    // failure shows up as a message box), kDevice with a product database and the help
    // directory kHelpDir, ready for a link record per test.
    void ScriptLinkDevice() {
        DebugOn();
        fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "zvokav08.m10");
        SetHelpDir(kHelpDir);
    }

    // The service's answer for $HelpDir$; the directory exists unless told otherwise.
    void SetHelpDir(const std::string& dir, bool exists = true) {
        m_strLinkHelpDir = dir;
        fake.SetServiceValue(kDevice, "$HelpDir$", dir);
        if (exists) fake.AddDirectory(Stripped(dir));
    }
    std::string PrimaryDatabase() const { return m_strLinkHelpDir + "\\zvqkav10.kdb"; }

    // A record under [Links] of the primary database, exactly as stored.
    void SetRecord(int linkId, const std::string& record) {
        fake.SetProfileString(PrimaryDatabase(), "Links", std::to_string(linkId), record);
    }

    // A fresh request whose SetDevice has run; messages shown so far are not "new".
    CLinkRequest& Request(HWND caller = nullptr, const std::string& device = kDevice) {
        m_request = MakeRequest();
        const std::u16string id = U16(device);
        BSTR bstr = fake.SysAllocString(id.c_str());
        const int located = m_request->SetDevice(bstr, caller);
        fake.SysFreeString(bstr);
        EXPECT_EQ(located, 1) << "the fixture's databases were not found";
        m_nSeenMessages = fake.MessageBoxes().size();
        fake.ClearCalls();
        return *m_request;
    }
    void EndRequest() { m_request.reset(); }

    // Gives a located request another help directory, as a service that answers differently
    // for the help files than for the databases would.
    static void PointHelpDirAt(CLinkRequest& request, const std::string& dir) {
        request.FreeBstr(request.m_bstrHelpDir);
        request.m_bstrHelpDir = request.ToBstr(dir);
        request.m_strHelpDir = dir;
    }

    // The message bodies shown since Request(), without the link-ID and context lines.
    std::vector<std::string> NewMessages() const {
        std::vector<std::string> bodies;
        const auto& boxes = fake.MessageBoxes();
        for (size_t i = m_nSeenMessages; i < boxes.size(); ++i)
            bodies.push_back(MessageBody(boxes[i].text));
        return bodies;
    }
    // The whole text of the last box shown.
    std::string LastMessageText() const {
        const auto& boxes = fake.MessageBoxes();
        return boxes.empty() ? std::string() : boxes.back().text;
    }

    static std::string Stripped(std::string dir) {
        if (!dir.empty() && dir.back() == '\\') dir.pop_back();
        return dir;
    }

    CFakePlatform fake;

private:
    std::unique_ptr<CProcessState> m_state;
    std::vector<BSTR> m_strings;
    std::unique_ptr<CLinkRequest> m_request;  // Request()'s, until EndRequest() or the next
    std::string m_strLinkHelpDir;
    size_t m_nSeenMessages = 0;
};

}  // namespace kavro::testing
