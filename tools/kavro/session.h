// Runs the library's core for one tool command, the way the exported functions do: a fresh
// CLinkRequest per question, given the device identifier as a wide string, asked one question,
// destroyed. The requests run against a tracing platform over the real one, with a process
// state of their own whose debug flag is on, so that every failure is reported (and captured
// as a message) whether or not the machine's Debug setting is 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tracing_platform.h"

namespace kavro::tool {

enum class Question { Open, Test, HelpType, Lookup };

// A LINK argument: a decimal number is a link ID, anything else a name that LinkNames maps.
struct LinkArgument {
    std::string text;
    std::optional<int32_t> id;  // set when `text` is a number
    bool IsName() const { return !id.has_value(); }
};
LinkArgument ParseLinkArgument(const std::string& text);

struct LinkRun {
    LinkArgument link;
    std::string device;
    Question question = Question::Open;
    bool dryRun = false;

    // What the library answered.
    bool databasesFound = false;  // SetDevice returned 1 (for a name: both requests)
    bool nameMapped = false;      // a name: LookupIdByName gave a link ID other than 0
    int32_t linkId = 0;           // the ID asked about (from the name, for a name)
    int result = 0;               // Link, TestLink, GetHelpType or LookupIdByName

    // The request after the question (the link's own request; for Lookup, the lookup's).
    bool resolved = false;
    bool recordFound = false;
    std::string database, productDatabase, record, target, args, helpPath, workDir, tourTarget;
    int32_t linkType = 0, helpCommand = 0;
    int32_t helpType = 0;  // explain: what GetHelpType (KAVROGetLinkHelpType) answers
    std::string typeCode;
    std::vector<std::string> fields;                          // 1..5, expanded
    std::vector<std::pair<std::string, std::string>> macros;  // in record order, each once

    std::vector<Step> steps;
    std::vector<Message> messages;
    std::vector<Step> calls;  // launches made, or in a dry run the calls that would be made
};

// Runs `run.question` about `run.link` for `run.device` over `system`. With `explain`, every
// step is kept and the record's fields and macro values are worked out after the question
// (without recording that second look).
void RunLink(platform::IPlatform& system, LinkRun& run, bool explain);

// The macro names referred to in a record, in order, each once, by the field syntax
// (backslash escapes, %name%; a reference that is never closed names nothing).
//   "a,%helpdir%\\%lang%,50\%,%helpdir%"  ->  helpdir, lang
std::vector<std::string> MacroNames(const std::string& record);

// Names of link types and help types for people.
const char* TypeCodeOf(int32_t linkType);  // 1 -> "WH", 0 -> ""

}  // namespace kavro::tool
