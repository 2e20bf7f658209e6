// Shared pieces of the commands' output, in both forms.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tracing_platform.h"

namespace kavro::tool {

nlohmann::json StepJson(const Step& step);
nlohmann::json MessagesJson(const std::vector<Message>& messages);
nlohmann::json StepsJson(const std::vector<Step>& steps);

// "  KAVRO Link Error: (Link ID:  57) (Context ID: #T) Invalid link ID", one line each.
void PrintMessages(std::ostream& out, const std::vector<Message>& messages,
                   const std::string& indent);

// The one JSON document of a command: pretty-printed, valid UTF-8, and a final newline.
void PrintJson(std::ostream& out, const nlohmann::json& doc);

}  // namespace kavro::tool
