// Shared pieces of the commands' output.
#include "output.h"

#include <cstdio>

#include "text.h"

namespace kavro::tool {

using nlohmann::json;

json StepJson(const Step& step) {
    json j = {{"kind", step.kind}, {"text", ValidUtf8(step.text)}};
    if (step.detail.is_object())
        for (auto it = step.detail.begin(); it != step.detail.end(); ++it) j[it.key()] = it.value();
    return j;
}

json StepsJson(const std::vector<Step>& steps) {
    json a = json::array();
    for (const Step& s : steps) a.push_back(StepJson(s));
    return a;
}

json MessagesJson(const std::vector<Message>& messages) {
    json a = json::array();
    for (const Message& m : messages)
        a.push_back({{"caption", ValidUtf8(m.caption)}, {"text", ValidUtf8(m.text)}});
    return a;
}

void PrintMessages(std::ostream& out, const std::vector<Message>& messages,
                   const std::string& indent) {
    for (const Message& m : messages) out << indent << m.caption << ": " << OneLine(m.text) << '\n';
}

std::string JsonText(const json& doc) {
    // Replace, never throw: every text put in has been made valid UTF-8, and this is the last
    // guard should one slip through.
    const std::string dumped = doc.dump(2, ' ', false, json::error_handler_t::replace);
    // The writer escapes C0 controls itself; DEL and the C1 controls it leaves raw, and those
    // bytes occur only inside strings, where JSON's own \u escape is the same character.
    std::string text;
    text.reserve(dumped.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
        const auto b = static_cast<unsigned char>(dumped[i]);
        char buf[8];
        if (b == 0x7F) {
            text += "\\u007f";
        } else if (b == 0xC2 && i + 1 < dumped.size() &&
                   static_cast<unsigned char>(dumped[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(dumped[i + 1]) <= 0x9F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(dumped[++i]));
            text += buf;
        } else {
            text += dumped[i];
        }
    }
    text += '\n';
    return text;
}

void PrintJson(std::ostream& out, const json& doc) {
    // Past the terminal escaping: the text above holds no control character, and the
    // escaping's \xNN is no JSON escape.
    WriteRaw(out, JsonText(doc));
}

CEscapingBuffer::~CEscapingBuffer() {
    m_strPiece.clear();
    m_escaper.Finish(m_strPiece);
    Write(m_strPiece);
    m_inner->pubsync();
}

void CEscapingBuffer::Write(const std::string& text) {
    if (!text.empty()) m_inner->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

int CEscapingBuffer::overflow(int ch) {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    m_strPiece.clear();
    m_escaper.Put(static_cast<unsigned char>(ch), m_strPiece);
    Write(m_strPiece);
    return ch;
}

int CEscapingBuffer::sync() { return m_inner->pubsync(); }

void CEscapingBuffer::PutRaw(std::string_view text) {
    m_inner->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteRaw(std::ostream& out, std::string_view text) {
    if (auto* escaping = dynamic_cast<CEscapingBuffer*>(out.rdbuf())) {
        out.flush();
        escaping->PutRaw(text);
    } else {
        out << text;
    }
}

std::string EscapeControls(std::string_view text) { return platform::EscapeForTerminal(text); }

}  // namespace kavro::tool
