// The viewer's readers of a help file's texts, over arbitrary bytes: the sitemap parser of .hhc
// and .hhk files, the text of a topic, its words, and the escapes the viewer's pages put that
// text through. Checks:
//   - at most kMaxItems entries; the first at depth 0, none deeper than one below the entry
//     before it or than kMaxDepth;
//   - every word is a non-empty run of at most kMaxWordLength characters, folded (folding it
//     again changes nothing);
//   - an HTML-escaped text holds no "<", ">", '"' or "'"; a JavaScript string is one line of
//     printable ASCII without "<", ">" or "/" and with quotes only at its ends;
//   - the files a topic or stylesheet references (reader/references.h): at most
//     kMaxReferences, each once, each an entry name that may be unpacked ("/" and parts that
//     are neither empty, "." nor "..").
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <set>

#include "base/case_fold.h"
#include "reader/references.h"
#include "reader/viewer.h"

namespace viewer = kavro::reader::viewer;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckReferences(const std::vector<std::string>& names) {
    Check(names.size() <= kavro::reader::kMaxReferences);
    std::set<std::string> seen;
    for (const std::string& name : names) {
        Check(seen.insert(name).second);
        Check(name.size() >= 2 && name.front() == '/' && name.back() != '/');
        Check(name.find("//") == std::string::npos && name.find('\0') == std::string::npos);
        Check(name.find("/./") == std::string::npos && name.find("/../") == std::string::npos);
        Check(!name.ends_with("/.") && !name.ends_with("/.."));
    }
}

void CheckEscapes(std::string_view text) {
    const std::string html = viewer::HtmlEscaped(text);
    Check(html.find_first_of("<>\"'") == std::string::npos);
    const std::string js = viewer::JsString(text);
    Check(js.size() >= 2 && js.front() == '"' && js.back() == '"');
    for (size_t i = 0; i < js.size(); ++i) {
        const auto c = static_cast<unsigned char>(js[i]);
        Check(c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '/');
        Check(c != '"' || i == 0 || i + 1 == js.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto items = viewer::ParseSitemap(input);
    Check(items.size() <= viewer::kMaxItems);
    for (size_t i = 0; i < items.size(); ++i) {
        Check(items[i].nDepth <= viewer::kMaxDepth);
        Check(i == 0 ? items[i].nDepth == 0 : items[i].nDepth <= items[i - 1].nDepth + 1);
        CheckEscapes(items[i].strName);
        for (const auto& link : items[i].links) CheckEscapes(link.strLocal);
    }
    std::string title;
    const std::string text = viewer::PageText(input, &title);
    CheckEscapes(title);
    for (const std::string& word : viewer::Words(text)) {
        Check(!word.empty() && word.size() <= 4 * viewer::kMaxWordLength);
        Check(kavro::platform::FoldedName(word) == word);
    }
    CheckEscapes(input);
    CheckReferences(kavro::reader::PageReferences("/sub/topic.htm", input));
    CheckReferences(kavro::reader::StyleReferences("/sub/style.css", input));
    return 0;
}
