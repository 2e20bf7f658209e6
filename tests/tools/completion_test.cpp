// completion: the scripts parse in their shells, and bash's completes commands, options,
// device identifiers from the device file and link names from the database.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

// The shell's path, or empty when it is not installed.
std::string Have(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string path = std::string(dir) + "/" + program;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

TEST(ToolCompletion, EachScriptParsesInItsShell) {
    CToolFolder f;
    for (const char* shell : {"bash", "zsh", "fish"}) {
        ToolResult script = RunTool({"completion", shell});
        ASSERT_EQ(script.status, 0) << script;
        EXPECT_NE(script.out.find("kavro"), std::string::npos);
        std::string file = f.Write(std::string("kavro.") + shell, script.out);
        if (Have(shell).empty()) {
            // CI installs all three (.ci/packages-extra.txt).
            std::printf("%s is not installed: its script is not checked\n", shell);
            continue;
        }
        ToolResult check = RunProgram({Have(shell), "-n", file});
        EXPECT_EQ(check.status, 0) << shell << "\n" << check;
    }
    if (Have("zsh").empty() || Have("fish").empty()) GTEST_SKIP() << "zsh or fish is not installed";
}

// Runs bash's completion function for `words` (the last one being completed) and returns
// what it offers, one a line.
ToolResult Complete(const CSuite& suite, const std::string& script, std::vector<std::string> words) {
    std::string line = "source '" + script + "'; complete -p kavro; COMP_WORDS=(";
    auto quote = [](const std::string& w) {
        std::string q = "'";
        for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    line += quote(KAVRO_TOOL_PATH) + " --registry " + quote(suite.registry);
    for (const std::string& w : words) line += " " + quote(w);
    line += "); COMP_CWORD=" + std::to_string(words.size() + 2) +
            "; _kavro; printf '%s\\n' \"${COMPREPLY[@]}\"";
    return RunProgram({Have("bash"), "-c", line});
}

TEST(ToolCompletion, BashCompletesCommandsOptionsDevicesAndLinkNames) {
    CSuite suite;
    ToolResult script = RunTool({"completion", "bash"});
    const std::string file = suite.folder.Write("kavro.bash", script.out);
    struct {
        std::vector<std::string> words;
        std::string offered;  // every line bash offers, in order
    } const cases[] = {
        {{"he"}, "help-type\n"},
        {{"d"}, "db\ndevices\ndoctor\n"},
        {{"check", "--f"}, "--format\n"},
        {{"check", "--format", "j"}, "json\njunit\n"},
        {{"open", "--dr"}, "--dry-run\n"},
        {{"test", "--device", "#Tarnwick#M"}, "\\#Tarnwick#M100\n\\#Tarnwick#M200\n"},  // quoted for the shell
        {{"test", "--device", ""}, "\\#Tarnwick\n\\#Tarnwick#M100\n\\#Tarnwick#M200\n\\#Bare#B1\n"},
        // Link IDs and names of the current device (M100): the product database's name too.
        {{"open", "Pro"}, "Product\\ doc\n"},
        {{"open", "S"}, "Scanning\n"},
        {{"open", "--device", "#Tarnwick#M200", "Pro"}, ""},  // the M200 has no such name
        {{"explain", "12"}, "120\n"},
        {{"completion", "z"}, "zsh\n"},
    };
    for (const auto& c : cases) {
        ToolResult r = Complete(suite, file, c.words);
        EXPECT_EQ(r.status, 0) << r;
        ASSERT_EQ(r.out.rfind("complete -F _kavro kavro\n", 0), 0u) << r;
        std::string offered = r.out.substr(std::string("complete -F _kavro kavro\n").size());
        if (offered == "\n") offered.clear();  // printf of nothing
        EXPECT_EQ(offered, c.offered) << c.words.back() << "\n" << r;
    }
}

}  // namespace
}  // namespace kavro::tool::testing
