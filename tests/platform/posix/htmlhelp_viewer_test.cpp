// The viewer of a compiled help file in real headless Chromium: the control hands the opener the
// viewer page of a chmcmd-compiled file with a contents file and an index; the test drives the
// browser through its DevTools protocol (over --remote-debugging-pipe) with real mouse clicks
// and key presses, and reads each frame's document: the contents entries, a click showing its
// topic in the main pane, a search listing exactly the topics that hold a word, the index
// filtering as one types.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chm_test_support.h"
#include "platform/posix/htmlhelp_control.h"
#include "posix_test_support.h"

extern char** environ;

namespace kavro::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Every wait of the test: long enough for a loaded machine, short enough to fail in the end.
constexpr auto kPatience = std::chrono::seconds(60);

std::string Base64Decoded(const std::string& text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string FindChromium() {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (const char* name : {"chromium", "chromium-browser"}) {
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            const std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
    }
    return "";
}

// Chromium with its DevTools protocol on two pipes: commands go to its descriptor 3, answers
// and events come from its descriptor 4, each message a JSON text ended by a NUL.
class CDevTools {
public:
    CDevTools(const std::string& chromium, const std::string& profile) {
        int toBrowser[2] = {-1, -1};
        int fromBrowser[2] = {-1, -1};
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0) return;
        std::vector<std::string> args{chromium,
                                      "--headless",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--window-size=1200,800",
                                      "--user-data-dir=" + profile,
                                      "--remote-debugging-pipe"};
        if (::geteuid() == 0) args.push_back("--no-sandbox");  // chromium refuses root otherwise
        args.push_back("about:blank");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
        ::posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
        if (::posix_spawn(&m_pid, chromium.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        m_in = toBrowser[1];
        m_out = fromBrowser[0];
    }

    ~CDevTools() {
        if (m_pid > 0) {
            json ignored;
            Send("Browser.close", json::object(), "", &ignored);
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            int status = 0;
            while (::waitpid(m_pid, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (m_in >= 0) ::close(m_in);
        if (m_out >= 0) ::close(m_out);
    }

    bool Started() const { return m_pid > 0 && m_in >= 0 && m_out >= 0; }

    // Sends a command and waits for its answer; the answer's "result", or an empty object (and a
    // test failure) when it reports an error or does not come.
    json Call(const std::string& method, const json& params = json::object(),
              const std::string& session = "") {
        json answer;
        if (!Send(method, params, session, &answer)) {
            ADD_FAILURE() << method << ": no answer from chromium";
            return json::object();
        }
        if (answer.contains("error")) {
            ADD_FAILURE() << method << ": " << answer["error"].dump();
            return json::object();
        }
        return answer.value("result", json::object());
    }

private:
    bool Send(const std::string& method, const json& params, const std::string& session,
              json* answer) {
        const int id = ++m_nId;
        json message{{"id", id}, {"method", method}, {"params", params}};
        if (!session.empty()) message["sessionId"] = session;
        const std::string text = message.dump() + std::string(1, '\0');
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            const size_t nul = m_strPending.find('\0');
            if (nul != std::string::npos) {
                json received = json::parse(m_strPending.substr(0, nul), nullptr, false);
                m_strPending.erase(0, nul + 1);
                if (received.is_object() && received.value("id", 0) == id) {
                    *answer = std::move(received);
                    return true;
                }
                continue;  // an event, or the answer to another command
            }
            pollfd ready{m_out, POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            m_strPending.append(buffer, static_cast<size_t>(n));
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_nId = 0;
    std::string m_strPending;
};

class HtmlHelpViewerInChromium : public ::testing::Test {
protected:
    void SetUp() override {
        m_strChromium = FindChromium();
        if (m_strChromium.empty()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
        m_strHelp = CompileHelpProject("viewer", m_dir / "proj", "viewer.chm");
        ASSERT_FALSE(m_strHelp.empty()) << "chmcmd could not compile the viewer project";
    }

    // The viewer URL that the control hands the opener for these arguments.
    std::string ViewerUrl(const std::string& file, unsigned command, platform::DWORD_PTR data) {
        const auto decision = platform::posix::htmlhelp::Decide(file.c_str(), command, data);
        EXPECT_EQ(decision.action, platform::posix::htmlhelp::Decision::Action::kOpen)
            << decision.strReason;
        return decision.strTarget;
    }

    void Open(const std::string& url) {
        m_browser = std::make_unique<CDevTools>(m_strChromium, m_dir / "profile");
        ASSERT_TRUE(m_browser->Started());
        const json target = m_browser->Call("Target.createTarget", {{"url", "about:blank"}});
        const json attached = m_browser->Call(
            "Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}});
        m_strSession = attached.value("sessionId", "");
        ASSERT_FALSE(m_strSession.empty());
        Page("Page.enable");
        Page("Page.navigate", {{"url", url}});
    }

    json Page(const std::string& method, const json& params = json::object()) {
        return m_browser->Call(method, params, m_strSession);
    }

    // The frame named `name` ("side", "main") of the viewer page: its id and URL (with its
    // fragment, which the protocol gives apart), or nothing.
    std::optional<std::pair<std::string, std::string>> Frame(const std::string& name) {
        const json tree = Page("Page.getFrameTree");
        if (!tree.contains("frameTree") || !tree["frameTree"].contains("childFrames")) return std::nullopt;
        for (const json& child : tree["frameTree"]["childFrames"]) {
            const json& frame = child["frame"];
            if (frame.value("name", "") == name)
                return std::make_pair(frame.value("id", ""),
                                      frame.value("url", "") + frame.value("urlFragment", ""));
        }
        return std::nullopt;
    }

    // The value of `expression` in the frame `name`'s document ("" for the viewer page itself),
    // evaluated in a world of the test's own, so the page's scripts play no part in reading it.
    json Eval(const std::string& name, const std::string& expression) {
        std::string frameId;
        if (name.empty()) {
            frameId = Page("Page.getFrameTree")["frameTree"]["frame"].value("id", "");
        } else {
            const auto frame = Frame(name);
            if (!frame) return nullptr;
            frameId = frame->first;
        }
        const json world = Page("Page.createIsolatedWorld", {{"frameId", frameId}, {"worldName", "kavro-test"}});
        if (!world.contains("executionContextId")) return nullptr;
        const json result = Page("Runtime.evaluate", {{"expression", expression},
                                                      {"contextId", world["executionContextId"]},
                                                      {"returnByValue", true}});
        if (result.contains("exceptionDetails") || !result.contains("result")) return nullptr;
        return result["result"].value("value", json());
    }

    // Waits until `check` holds; false when it never did within the bound.
    bool WaitUntil(const std::function<bool()>& check) {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            if (check()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return check();
    }

    // Waits until the frame shows a loaded document whose URL ends with `tail`.
    bool WaitForPage(const std::string& name, const std::string& tail) {
        return WaitUntil([&] {
            const auto frame = Frame(name);
            if (!frame || !frame->second.ends_with(tail)) return false;
            return Eval(name, "document.readyState") == "complete";
        });
    }

    // A real click of the mouse on the middle of the element that `element` (a JavaScript
    // expression) gives in the frame `name`.
    void Click(const std::string& name, const std::string& element) {
        const json box = Eval(name, "(() => { const e = " + element +
                                        "; if (!e) return null; e.scrollIntoView({block: 'center'});"
                                        " const r = e.getBoundingClientRect();"
                                        " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        ASSERT_TRUE(box.is_array()) << "no element " << element << " in " << name;
        const json frame = Eval("", "(() => { const r = document.getElementById('" + name +
                                        "').getBoundingClientRect(); return [r.left, r.top]; })()");
        ASSERT_TRUE(frame.is_array());
        const double x = frame[0].get<double>() + box[0].get<double>();
        const double y = frame[1].get<double>() + box[1].get<double>();
        Page("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
        for (const char* type : {"mousePressed", "mouseReleased"})
            Page("Input.dispatchMouseEvent",
                 {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
    }

    // Key presses of the focused element: each character, or Backspace.
    void Type(const std::string& text) {
        for (const char c : text) {
            const std::string key(1, c);
            Page("Input.dispatchKeyEvent", {{"type", "keyDown"}, {"key", key}, {"text", key},
                                            {"unmodifiedText", key}});
            Page("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", key}});
        }
    }
    void Backspace(int times) {
        for (int i = 0; i < times; ++i)
            for (const char* type : {"rawKeyDown", "keyUp"})
                Page("Input.dispatchKeyEvent", {{"type", type}, {"key", "Backspace"}, {"code", "Backspace"},
                                                {"windowsVirtualKeyCode", 8}});
    }

    std::vector<std::string> Texts(const std::string& name, const std::string& selector) {
        const json texts = Eval(name, "Array.from(document.querySelectorAll('" + selector +
                                          "')).map(e => e.textContent)");
        return texts.is_array() ? texts.get<std::vector<std::string>>() : std::vector<std::string>();
    }

    // The link of the side pane whose text is `text`.
    static std::string LinkNamed(const std::string& text) {
        return "Array.from(document.querySelectorAll('a')).find(a => a.textContent === " +
               json(text).dump() + ")";
    }

    // The main pane's heading once it shows the topic `tail`.
    std::string ShownTopic(const std::string& tail) {
        if (!WaitForPage("main", tail)) return "(the main pane did not show " + tail + ")";
        const json heading = Eval("main", "document.querySelector('h1').textContent");
        return heading.is_string() ? heading.get<std::string>() : "";
    }

    CTempDir m_dir;
    std::string m_strChromium, m_strHelp, m_strSession;
    std::unique_ptr<CDevTools> m_browser;
    CScopedEnv m_registry{"KAVRO_REGISTRY", m_dir / "none.reg"};
    CScopedEnv m_viewer{"KAVRO_HTMLHELP_VIEWER", std::nullopt};
    CScopedEnv m_panes{"KAVRO_HTMLHELP_PANES", std::nullopt};
    CScopedEnv m_cache{"XDG_CACHE_HOME", m_dir / "cache"};
};

TEST_F(HtmlHelpViewerInChromium, ShowsContentsIndexAndSearchBesideTheTopic) {
    const std::string url = ViewerUrl(m_strHelp, 15, 57);
    ASSERT_NE(url.find("/%24kavro/viewer.htm#calib.htm"), std::string::npos) << url;
    Open(url);

    // The topic of the map number, with the contents beside it.
    EXPECT_EQ(ShownTopic("/calib.htm"), "Calibration");
    ASSERT_TRUE(WaitForPage("side", "/%24kavro/contents.htm"));
    EXPECT_EQ(Texts("side", "#contents a, #contents .nolink"),
              (std::vector<std::string>{"Welcome", "Using the scanner", "Calibration", "Scanning",
                                        "Wiring", "Spaces & names"}));
    EXPECT_EQ(Eval("", "document.title"), "Viewer & <Guide>");

    // A click on an entry shows its topic in the main pane; the viewer stays.
    Click("side", LinkNamed("Wiring"));
    EXPECT_EQ(ShownTopic("/sub/wiring.htm"), "Wiring");
    Click("side", LinkNamed("Spaces & names"));
    EXPECT_EQ(ShownTopic("/a%20b.htm"), "Spaces");
    EXPECT_TRUE(Eval("", "location.pathname").get<std::string>().ends_with("/%24kavro/viewer.htm"));

    // The search lists exactly the topics that hold a word, in any case.
    Click("side", LinkNamed("Search"));
    ASSERT_TRUE(WaitForPage("side", "/%24kavro/search.htm"));
    Click("side", "document.getElementById('query')");
    Type("Scanner");
    ASSERT_TRUE(WaitUntil([&] { return Texts("side", "#results a").size() == 3; }))
        << ::testing::PrintToString(Texts("side", "#results a"));
    const auto hits = Texts("side", "#results a");
    EXPECT_EQ(std::set<std::string>(hits.begin(), hits.end()),
              (std::set<std::string>{"Viewer guide", "Calibration", "Scanning"}));
    Click("side", LinkNamed("Scanning"));
    EXPECT_EQ(ShownTopic("/scan.htm"), "Scanning");
    Click("side", "document.getElementById('query')");  // the click on the link took the focus
    Backspace(7);
    Type("pins");
    ASSERT_TRUE(WaitUntil([&] { return Texts("side", "#results a") == std::vector<std::string>{"Wiring"}; }))
        << ::testing::PrintToString(Texts("side", "#results a"));
    Backspace(4);
    Type("nowhere");
    ASSERT_TRUE(WaitUntil([&] { return Eval("side", "document.getElementById('status').textContent") ==
                                       "No topic holds nowhere."; }));
    EXPECT_EQ(Texts("side", "#results a"), std::vector<std::string>());

    // The index filters as one types: a keyword, and a sub-entry with the keyword it belongs to.
    Click("side", LinkNamed("Index"));
    ASSERT_TRUE(WaitForPage("side", "/%24kavro/keywords.htm"));
    const std::string shown = "#keywords > li:not([hidden])";
    EXPECT_EQ(Texts("side", shown + " > :first-child"),
              (std::vector<std::string>{"batch", "cable", "calibration", "scanner", "head", "wiring"}));
    Click("side", "document.getElementById('filter')");
    Type("cal");
    ASSERT_TRUE(WaitUntil([&] { return Texts("side", shown + " > :first-child") ==
                                       std::vector<std::string>{"calibration"}; }))
        << ::testing::PrintToString(Texts("side", shown + " > :first-child"));
    Click("side", LinkNamed("calibration"));
    EXPECT_EQ(ShownTopic("/calib.htm#steps"), "Calibration");
    Click("side", "document.getElementById('filter')");
    Backspace(3);
    Type("HEAD");
    ASSERT_TRUE(WaitUntil([&] { return Texts("side", shown + " > :first-child") ==
                                       std::vector<std::string>{"scanner", "head"}; }))
        << ::testing::PrintToString(Texts("side", shown + " > :first-child"));

    // KAVRO_VIEWER_SCREENSHOT=file.png keeps a picture of the viewer as the test left it.
    if (const char* screenshot = std::getenv("KAVRO_VIEWER_SCREENSHOT")) {
        const json shot = Page("Page.captureScreenshot", {{"format", "png"}});
        std::ofstream(screenshot, std::ios::binary) << Base64Decoded(shot.value("data", ""));
    }
}

TEST_F(HtmlHelpViewerInChromium, TheTopicAfterTheFileNameOpensWithItsFragment) {
    const std::string url = ViewerUrl(m_strHelp + "::/calib.htm#steps", 0, 0);
    ASSERT_NE(url.find("/%24kavro/viewer.htm#calib.htm%23steps"), std::string::npos) << url;
    Open(url);
    EXPECT_EQ(ShownTopic("/calib.htm#steps"), "Calibration");
    // A fragment that names no plain path of the file leaves the default topic.
    Page("Page.navigate", {{"url", "about:blank"}});
    ASSERT_TRUE(WaitUntil([&] { return Eval("", "location.href") == "about:blank"; }));
    Page("Page.navigate", {{"url", url.substr(0, url.find('#')) + "#javascript%3Aalert(1)"}});
    EXPECT_EQ(ShownTopic("/index.htm"), "Viewer guide");
}

}  // namespace
}  // namespace kavro::testing
