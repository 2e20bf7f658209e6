// The Windows command-line splitter over arbitrary lines. Input: the bytes of a line (NULs are
// read as 0x01: a command line is a C string). Two checks:
//   - the arguments after the program name agree with a reference reading of the rules (blank
//     runs, quotes, backslashes before quotes, "" inside quotes), written independently of the
//     splitter's code; lines whose program name is not a plain or a simply quoted name are
//     compared from the second argument on only when that name is unambiguous;
//   - the input, cut at 0xFF bytes into arguments and quoted the way a Windows caller quotes
//     an argument vector, splits back into exactly those arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/cmdline.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Arguments of `line` from position `at` on, by rules 2 to 5.
std::vector<std::string> ReferenceArguments(std::string_view line, size_t at) {
    std::vector<std::string> args;
    for (;;) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at >= line.size()) return args;
        std::string arg;
        bool quoted = false;
        for (;;) {
            size_t slashes = 0;
            while (at < line.size() && line[at] == '\\') ++slashes, ++at;
            if (at < line.size() && line[at] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg.push_back('"');
                    ++at;
                } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    arg.push_back('"');
                    at += 2;
                } else {
                    quoted = !quoted;
                    ++at;
                }
                continue;
            }
            arg.append(slashes, '\\');
            if (at >= line.size() || (!quoted && IsBlank(line[at]))) break;
            arg.push_back(line[at++]);
        }
        args.push_back(arg);
    }
}

// How a caller quotes one argument so that the run-time gives it back unchanged.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    for (size_t i = 0;; ++i) {
        size_t slashes = 0;
        while (i < arg.size() && arg[i] == '\\') ++slashes, ++i;
        if (i == arg.size()) {
            out.append(slashes * 2, '\\');
            break;
        }
        if (arg[i] == '"') out.append(slashes * 2 + 1, '\\');
        else out.append(slashes, '\\');
        out.push_back(arg[i]);
    }
    return out + "\"";
}

[[noreturn]] void Fail(const char* what, const std::string& line,
                       const std::vector<std::string>& got, const std::vector<std::string>& want) {
    std::fprintf(stderr, "command line: %s\n  line: [%s]\n  got: ", what, line.c_str());
    for (const std::string& arg : got) std::fprintf(stderr, "[%s] ", arg.c_str());
    std::fprintf(stderr, "\n  want:");
    for (const std::string& arg : want) std::fprintf(stderr, "[%s] ", arg.c_str());
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    for (char& c : line)
        if (c == '\0') c = '\x01';

    const std::vector<std::string> got = kavro::platform::posix::SplitWindowsCommandLine(line);

    // The program name, where it is unambiguous: a plain word without quotes, or one quoted
    // name followed by a blank or the end.
    if (!line.empty() && !IsBlank(line[0])) {
        size_t end = 0;
        std::string name;
        bool plain = true;
        if (line[0] == '"') {
            const size_t close = line.find('"', 1);
            end = close == std::string::npos ? line.size() : close + 1;
            name = line.substr(1, (close == std::string::npos ? line.size() : close) - 1);
            if (end < line.size() && !IsBlank(line[end])) plain = false;
        } else {
            while (end < line.size() && !IsBlank(line[end])) ++end;
            name = line.substr(0, end);
            if (name.find('"') != std::string::npos) plain = false;
        }
        if (plain) {
            std::vector<std::string> want = {name};
            for (std::string& arg : ReferenceArguments(line, end)) want.push_back(arg);
            if (got != want) Fail("differs from the reference reading", line, got, want);
        }
    } else if (line.find_first_not_of(" \t") == std::string::npos && !got.empty()) {
        Fail("a blank line gives arguments", line, got, {});
    }

    // Round trip: a program name, then the input cut into arguments and quoted.
    std::vector<std::string> argv = {"C:\\Program Files\\Tool\\app.exe"};
    std::string built = "\"" + argv[0] + "\"";
    std::string::size_type at = 0;
    for (;;) {
        const std::string::size_type cut = line.find('\xff', at);
        argv.push_back(line.substr(at, cut == std::string::npos ? cut : cut - at));
        built += " " + Quote(argv.back());
        if (cut == std::string::npos) break;
        at = cut + 1;
    }
    const std::vector<std::string> back = kavro::platform::posix::SplitWindowsCommandLine(built);
    if (back != argv) Fail("a quoted argument vector does not split back", built, back, argv);
    return 0;
}
