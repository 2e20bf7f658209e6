// The compiled message table.
#include "messages.h"

namespace kavro {

const MessageEntry kMessageTable[] = {
#define KAVRO_MESSAGE(id, name, text) {id, #name, text},
#include "messages.inc"
#undef KAVRO_MESSAGE
    {0, nullptr, nullptr},
};

const char* FindMessageText(int id) {
    // The loop ends on the null text, not on an ID, so the closing entry of the table must stay
    // last.
    for (const MessageEntry* entry = kMessageTable; entry->text != nullptr; ++entry)
        if (entry->id == id) return entry->text;
    return nullptr;
}

}  // namespace kavro
