// Message identifiers and the compiled message table (texts in messages.inc).
#pragma once

namespace kavro {

enum MessageId : int {
    IDS_KAVRO = 23300,
    IDS_CAPTION = 23301,
    IDS_INVALID_LINK_ID = 23302,
    IDS_NO_DEVICE_INFO = 23303,
    IDS_INVALID_DATABASE = 23304,
    IDS_NONEXISTENT_LINK = 23305,
    IDS_INVALID_LINK_TYPE = 23306,
    IDS_WH_FAILURE = 23307,
    IDS_TD_FAILURE = 23308,
    IDS_INVALID_HELP_DIR = 23309,
    IDS_WE_FAILURE = 23310,
    IDS_WX_FAILURE = 23311,
    IDS_SE_FAILURE = 23312,
    IDS_INVALID_MODEL = 23313,
    IDS_MISSING_FILE = 23314,
    IDS_ERROR = 23315,
    IDS_INVALID_DEVICE = 23316,
    IDS_NO_DEVICE_ID = 23317,
    IDS_NO_HELP_DIR = 23318,
    IDS_LINE_LINK_ID = 23319,
    IDS_LINK_INFO_MISSING = 23321,
    IDS_NO_DATABASE_DIR = 23322,
    IDS_MACRO_ERROR = 23323,
    IDS_MISSING_DIR = 23324,
    IDS_WL_FAILURE = 23325,
    IDS_HH_FAILURE = 23326,
    IDS_TOUR_FAILURE = 23327,
    IDS_NO_PRODUCT_DB = 23330,
    IDS_LINE_CONTEXT_ID = 23331,
};

// The text of a message as the table holds it, or null for an ID that does not exist.
// Backends without a resource mechanism answer LoadStringA from here.
const char* FindMessageText(int id);

struct MessageEntry {
    int id;
    const char* text;
};
// Every entry, in ID order, ending with {0, nullptr}.
extern const MessageEntry kMessageTable[];

}  // namespace kavro
