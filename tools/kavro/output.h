// Shared pieces of the commands' output, in both forms.
#pragma once

#include <ostream>
#include <streambuf>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/terminal_text.h"

#include "tracing_platform.h"

namespace kavro::tool {

nlohmann::json StepJson(const Step& step);
nlohmann::json MessagesJson(const std::vector<Message>& messages);
nlohmann::json StepsJson(const std::vector<Step>& steps);

// "  KAVRO Link Error: (Link ID:  57) (Context ID: #T) Invalid link ID", one line each.
void PrintMessages(std::ostream& out, const std::vector<Message>& messages,
                   const std::string& indent);

// A stream buffer in front of standard output or error that makes control characters visible,
// so that no text from a database, the device file or the registry can move the cursor,
// retitle or clear the user's terminal, by the library's own rule (platform/terminal_text.h,
// which the message boxes on standard error follow too): C0 controls other than newline and
// tab, and DEL, become \xNN; C1 controls become \u00NN when written as UTF-8 (C2 80..C2 9F) and
// \xNN as lone bytes. Everything else, invalid UTF-8 beyond the C1 range included, passes
// unchanged.
//   "a\x1b]0;owned\x07b"  ->  a\x1b]0;owned\x07b  (as the eleven visible characters)
class CEscapingBuffer : public std::streambuf {
public:
    explicit CEscapingBuffer(std::streambuf* inner) : m_inner(inner) {}
    ~CEscapingBuffer() override;
    CEscapingBuffer(const CEscapingBuffer&) = delete;
    CEscapingBuffer& operator=(const CEscapingBuffer&) = delete;

    // Writes `text` past the escaping: the tool's own colour and progress sequences.
    void PutRaw(std::string_view text);

protected:
    int overflow(int c) override;
    int sync() override;

private:
    void Write(const std::string& text);

    std::streambuf* m_inner;
    platform::CTerminalEscaper m_escaper;
    std::string m_strPiece;  // the visible form of the last byte
};

// Writes `text` to `out` unescaped when `out` escapes (the tool's own terminal sequences).
void WriteRaw(std::ostream& out, std::string_view text);

// The same escaping applied to one text.
std::string EscapeControls(std::string_view text);

// The one JSON document of a command: pretty-printed, valid UTF-8, and a final newline. Every
// control character of a text is written as JSON's own escape (DEL and the C1 controls too, as
// \u007f and \u0080..\u009f), so the document is safe on a terminal and any parser reads it;
// bytes that are not valid UTF-8 arrive as U+FFFD. Written past the terminal escaping.
//   {"text": "a\u001b]0;x\u0007b\u009b"}
std::string JsonText(const nlohmann::json& doc);
void PrintJson(std::ostream& out, const nlohmann::json& doc);

}  // namespace kavro::tool
