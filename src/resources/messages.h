// Message identifiers and the compiled message table, both from the one table messages.inc.
#pragma once

namespace kavro {

// IDS_KAVRO = 23300, IDS_CAPTION = 23301, ... as messages.inc names them.
enum MessageId : int {
#define KAVRO_MESSAGE(id, name, text) name = id,
#include "messages.inc"
#undef KAVRO_MESSAGE
};

// The text of a message as the table holds it, or null for an ID that does not exist.
// Backends without a resource mechanism answer LoadStringA from here.
const char* FindMessageText(int id);

struct MessageEntry {
    int id;
    const char* name;  // "IDS_CAPTION"
    const char* text;
};
// Every entry, in ID order, ending with {0, nullptr, nullptr}.
extern const MessageEntry kMessageTable[];

}  // namespace kavro
