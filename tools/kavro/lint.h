// lint: the problems of a link database file that a reader passes over without a word, found
// in its text, line by line, by the rules the INI reader and the record reader follow.
//
//   std::vector<LintFinding> f = LintDatabase("[Link]\n57=,WH,RF,0\n", {});
//   // f[0] = {1, "section", "unknown section [Link] (did you mean [Links]?): ..."}
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::tool {

struct LintFinding {
    int line = 0;      // 1-based; 0 for the file as a whole
    std::string kind;  // encoding, syntax, section, key, name, record, macro, products
    std::string text;  // one line for people (the file's own text quoted, controls escaped)
};

// The findings for the text of one database file, in line order. `otherLinks` holds the link
// IDs that the sibling databases (primary or product) define: a [LinkNames] entry naming one
// of them names a link.
// `devices` are the devices whose help folder holds the file (from the device file), for the
// findings that depend on them (a TE link of another maker's device).
std::vector<LintFinding> LintDatabase(std::string_view bytes, const std::set<int32_t>& otherLinks,
                                      const std::vector<std::string>& devices = {});

// The link IDs that the [Links] section of a database text defines (first section, reachable
// keys only).
std::set<int32_t> LinkIdsOf(std::string_view bytes);

// The line of each entry that the reader finds, by section and key (both folded to small
// letters): the first section of a name, the first entry of a key.
std::map<std::pair<std::string, std::string>, int> EntryLines(std::string_view bytes);

// The known macro names, in the order the library tests them.
const std::vector<std::string>& MacroNameList();

// The known name nearest to `name` (edit distance, capitals counting as a small difference).
//   NearestName("HelpDir", MacroNameList()) -> "helpdir"
std::string NearestName(std::string_view name, const std::vector<std::string>& known);

}  // namespace kavro::tool
