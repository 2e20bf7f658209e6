// Shared pieces of the commands' output.
#include "output.h"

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

void PrintJson(std::ostream& out, const json& doc) {
    // Replace, never throw: every text put in has been made valid UTF-8, and this is the last
    // guard should one slip through.
    out << doc.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

}  // namespace kavro::tool
