// The tool's text helpers: link arguments and keys, macro references, message texts.
#include <gtest/gtest.h>

#include <sstream>

#include "commands.h"
#include "output.h"
#include "session.h"
#include "text.h"
#include "support/terminal_text_cases.h"

namespace kavro::tool {
namespace {

// The table the library's message boxes are tested with too (support/terminal_text_cases.h),
// through EscapeControls and through the tool's stream buffer, byte by byte.
TEST(ToolText, ControlCharactersAreMadeVisible) {
    for (const auto& c : kavro::testing::kTerminalTextCases) {
        EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
        std::ostringstream out;
        {
            CEscapingBuffer buffer(out.rdbuf());
            std::ostream escaped(&buffer);
            for (const char byte : c.in) escaped.put(byte);
        }
        EXPECT_EQ(out.str(), c.out) << "streamed: " << c.in;
    }
}

TEST(ToolText, IntegerArguments) {
    struct {
        const char* text;
        std::optional<int32_t> value;
    } const cases[] = {
        {"57", 57}, {"-7", -7}, {"+5", 5}, {"057", 57}, {"0", 0},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},  // beyond 32 bits: a name
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt}, {"5x", std::nullopt}, {" 5", std::nullopt},
        {"Scanning", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

TEST(ToolText, LinkKeysAreTheLibrarysDecimalForm) {
    struct {
        const char* key;
        std::optional<int32_t> id;
    } const cases[] = {
        {"57", 57}, {"-7", -7}, {"2147483647", 2147483647},
        {"057", std::nullopt},  // the library asks for "57"
        {"+5", std::nullopt},   {"0", std::nullopt}, {"-0", std::nullopt},
        {"x", std::nullopt},    {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkIdOfKey(c.key), c.id) << c.key;
}

TEST(ToolText, MacroNamesOfARecord) {
    struct {
        std::string record;
        std::vector<std::string> names;
    } const cases[] = {
        {"a,%helpdir%\\\\%lang%,50\\%,%helpdir%", {"helpdir", "lang"}},
        {"x,%%,y", {""}},                       // two percent signs: the empty name
        {"x,abc%def,g", {}},                    // never closed
        {"x,\\%linkid%,y", {}},  // the escaped sign opens nothing, the next is never closed
        {"%a,b%,%c%", {"a,b", "c"}},            // a name is taken literally
    };
    for (const auto& c : cases) EXPECT_EQ(MacroNames(c.record), c.names) << c.record;
}

TEST(ToolText, TypeCodesOfLinkTypes) {
    const std::pair<int32_t, std::string> rows[] = {
        {0, ""},   {1, "WH"}, {2, "WE"}, {3, "WX"}, {4, "TE"}, {5, "TD"},
        {6, "SE"}, {7, "TA"}, {8, "WL"}, {9, "HH"}, {10, ""},  {-1, ""},
    };
    for (const auto& [linkType, code] : rows) EXPECT_EQ(TypeCodeOf(linkType), code) << linkType;
}

TEST(ToolText, MessageBodiesAndOneLineTexts) {
    const std::string box = "(Link ID:  57)\n\n(Context ID: #T#M1)\n\nInvalid link ID";
    EXPECT_EQ(MessageBody(box), "Invalid link ID");
    EXPECT_EQ(MessageBody("(Link ID:  0)\n\n(Context ID: )\n\nMacro %s x"), "Macro %s x");
    EXPECT_EQ(MessageBody("no header"), "no header");
    EXPECT_EQ(OneLine(box), "(Link ID:  57) (Context ID: #T#M1) Invalid link ID");
    EXPECT_EQ(Quote("a\"b\n\x01"), "\"a\\\"b\\n\\x01\"");
}

TEST(ToolText, Utf8IsMadeValid) {
    EXPECT_EQ(ValidUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(ValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(ValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong form
    EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");            // unpaired surrogate
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace kavro::tool
