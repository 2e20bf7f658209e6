// A request on the recording fake with one device (#Tarnwick#M100), its help directory and a
// primary link database, ready for a link record per test. Debug reporting is on, so every
// reported failure shows up as a message box that a test can read.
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

class HandlerFixture : public ::testing::Test {
protected:
    static constexpr const char* kDevice = "#Tarnwick#M100";
    static constexpr const char* kHelpDir = "C:\\Help";

    HandlerFixture() : m_state(std::make_unique<CProcessState>(m_fake)) {
        m_fake.SetRegistryDword(kHKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Vistane\\Kavro",
                                "Debug", 1);
        m_fake.SetServiceValue(kDevice, "$Kavro_Product_DB$", "zvokav08.m10");
        SetHelpDir(kHelpDir);
    }

    // The service's answer for $HelpDir$; the directory exists unless told otherwise.
    void SetHelpDir(const std::string& dir, bool exists = true) {
        m_helpDir = dir;
        m_fake.SetServiceValue(kDevice, "$HelpDir$", dir);
        if (exists) m_fake.AddDirectory(Stripped(dir));
    }
    std::string PrimaryDatabase() const { return m_helpDir + "\\zvqkav10.kdb"; }

    // A record under [Links] of the primary database, exactly as stored.
    void SetRecord(int linkId, const std::string& record) {
        m_fake.SetProfileString(PrimaryDatabase(), "Links", std::to_string(linkId), record);
    }

    // A fresh request whose SetDevice has run; messages shown so far are not "new".
    CLinkRequest& Request(HWND caller = nullptr, const char* device = kDevice) {
        m_request = std::make_unique<CLinkRequest>(m_fake, *m_state);
        const std::u16string id = U16(device);
        BSTR bstr = m_fake.SysAllocString(id.c_str());
        const int located = m_request->SetDevice(bstr, caller);
        m_fake.SysFreeString(bstr);
        EXPECT_EQ(located, 1) << "the fixture's databases were not found";
        m_seenMessages = m_fake.MessageBoxes().size();
        m_fake.ClearCalls();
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
        const auto& boxes = m_fake.MessageBoxes();
        for (size_t i = m_seenMessages; i < boxes.size(); ++i) bodies.push_back(Body(boxes[i].text));
        return bodies;
    }
    // The whole text of the last box shown.
    std::string LastMessageText() const {
        const auto& boxes = m_fake.MessageBoxes();
        return boxes.empty() ? std::string() : boxes.back().text;
    }

    // The log lines of the calls with these names, in the order they were made.
    std::vector<std::string> CallsOf(std::initializer_list<const char*> names) const {
        std::vector<std::string> lines;
        for (const std::string& line : m_fake.Calls()) {
            const std::string name = line.substr(0, line.find('('));
            for (const char* wanted : names)
                if (name == wanted) lines.push_back(line);
        }
        return lines;
    }

    static std::string Stripped(std::string dir) {
        if (!dir.empty() && dir.back() == '\\') dir.pop_back();
        return dir;
    }
    static std::string Body(const std::string& text) {
        std::string::size_type at = 0;
        for (int line = 0; line < 2 && at != std::string::npos; ++line) {
            at = text.find("\n\n", at);
            if (at != std::string::npos) at += 2;
        }
        return at == std::string::npos ? text : text.substr(at);
    }

    CFakePlatform m_fake;
    std::unique_ptr<CProcessState> m_state;
    std::unique_ptr<CLinkRequest> m_request;
    std::string m_helpDir;
    size_t m_seenMessages = 0;
};

}  // namespace kavro::testing
