// What a topic needs beside it to be shown: the files of the archive that its page references
// (stylesheets, images, scripts, frames), which the help reader writes with the topic before it
// answers, so the topic shows whole while the rest of the copy is still being written.
// Standard library only.
//   - In a page: the value of every src="..." (any element), of href="..." on <link> elements
//     only (a stylesheet, an icon: an <a href> is another topic, not part of this one), of
//     background="...", and every url(...) and @import "..." of its <style> blocks and style="..."
//     attributes. In a stylesheet (.css): every url(...) and @import "...".
//   - Values are read as written (quoted with " or ', or bare), with their character
//     references decoded as the viewer decodes them (html_text.h); addresses with a scheme
//     ("http:", "javascript:"), network paths ("//host/x"), fragments alone ("#x") and empty
//     ones are not the archive's and are left out; a query or fragment is cut, "%XX" is decoded, and the path is resolved
//     against the referencing file's folder ("." and ".." parts taken away; one that climbs
//     above the archive's root is left out).
//   - The result is archive entry names ("/sub/style.css"), each once, in the order met, at
//     most kMaxReferences of them. The parse is one pass (no input makes it quadratic).
// Example:
//   PageReferences("/sub/a.htm", "<link rel=stylesheet href='../s.css'><img src=\"i.png#x\">")
//     -> {"/s.css", "/sub/i.png"}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::reader {

inline constexpr size_t kMaxReferences = 256;

// The files a page (HTML) at entry `entry` references.
std::vector<std::string> PageReferences(std::string_view entry, std::string_view html);

// The files a stylesheet at entry `entry` references.
std::vector<std::string> StyleReferences(std::string_view entry, std::string_view css);

// `reference` as written in the file at `entry`, as an archive entry name; "" when it names
// nothing of the archive (see above).
//   ResolveReference("/sub/a.htm", "../img/x%20y.png?v=2") -> "/img/x y.png"
std::string ResolveReference(std::string_view entry, std::string_view reference);

}  // namespace kavro::reader
