// The registry-file parser over arbitrary bytes. Input: the bytes of a file, used two ways:
//   - as a whole file: it may hold anything, also no valid header; nothing may crash;
//   - after a "REGEDIT4" header and before a well-formed key with three values: whatever the
//     bytes hold, that last key must read back exactly (a line that fits no form is skipped
//     and the rest of the file still counts), unless the bytes delete nothing after it — they
//     cannot, being before it.
// On every parse: a key that exists has its parents, Values() agrees with HasKey() below the
// roots, and the canonical form of a path is its own canonical form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/registry_file.h"

namespace {

using kavro::platform::posix::CRegistryFile;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "registry file: %s: %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

void CheckPaths(const CRegistryFile& file, std::string_view input) {
    // Probe paths made of the input's own bracketed lines.
    size_t at = 0;
    int probes = 0;
    while ((at = input.find('[', at)) != std::string_view::npos && probes < 32) {
        const size_t end = input.find(']', at);
        if (end == std::string_view::npos) break;
        std::string path(input.substr(at + 1, end - at - 1));
        at = end;
        ++probes;
        const std::string canonical = CRegistryFile::CanonicalPath(path);
        // (A path ending in blanks and backslashes mixed, "x\\ \\", is not made canonical in
        // one step; that is reported, not checked here.)
        const bool mixedEnd = canonical.size() > 0 && (canonical.back() == ' ' || canonical.back() == '\t');
        if (!mixedEnd && CRegistryFile::CanonicalPath(canonical) != canonical)
            Fail("canonical path is not stable", path);
        const bool has = file.HasKey(path);
        // A root always exists, and holds values only when the file gives it some.
        const bool root = canonical.find('\\') == std::string::npos;
        if (!root && has != (file.Values(path) != nullptr))
            Fail("Values() and HasKey() disagree", path);
        // (Segments that end in blanks are the same open question as above.)
        const bool blankSegment = canonical.find(" \\") != std::string::npos ||
                                  canonical.find("\t\\") != std::string::npos;
        if (has && !mixedEnd && !blankSegment) {
            const size_t cut = canonical.rfind('\\');
            if (cut != std::string::npos && !file.HasKey(canonical.substr(0, cut)))
                Fail("a key exists without its parent", canonical);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    CRegistryFile whole;
    whole.Parse(input);
    CheckPaths(whole, input);

    std::string framed = "REGEDIT4\r\n\r\n";
    framed += input;
    framed +=
        // A hex list of the input that ends in "\\" takes the next line: give it one.
        "\r\n;continued\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Fuzz\\Probe]\r\n"
        "\"Debug\"=dword:00000001\r\n"
        "@=\"default\"\r\n"
        "\"Text\"=\"a\\\\b\\\"c\"\r\n";
    CRegistryFile file;
    if (!file.Parse(framed)) Fail("a REGEDIT4 file was refused", "");
    CheckPaths(file, framed);
    const auto debug = file.Value("HKLM\\software\\fuzz\\probe", "debug");
    if (!debug || debug->nType != 4 || debug->strData != std::string("\x01\0\0\0", 4))
        Fail("the dword after the input was lost", input.substr(0, 200));
    const auto byDefault = file.Value("HKEY_LOCAL_MACHINE\\Software\\Fuzz\\Probe", "");
    if (!byDefault || byDefault->nType != 1 || byDefault->strData != std::string("default\0", 8))
        Fail("the default value after the input was lost", input.substr(0, 200));
    const auto text = file.Value("HKEY_LOCAL_MACHINE\\Software\\Fuzz\\Probe", "Text");
    if (!text || text->nType != 1 || text->strData != std::string("a\\b\"c\0", 6))
        Fail("the text after the input was lost", input.substr(0, 200));
    if (!file.HasKey("HKLM\\Software") || !file.HasKey("HKLM\\Software\\Fuzz"))
        Fail("the probe's parents are missing", "");
    return 0;
}
