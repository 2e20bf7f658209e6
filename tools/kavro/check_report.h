// The report of `check`: what was found for each device, and its five forms (text, json,
// html, junit, sarif).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tracing_platform.h"

namespace kavro::tool {

// A link, key, name, database or device that needs attention.
struct Finding {
    std::string status;  // "broken": the library's test fails; "not-openable": it passes (or
                         // fails for want of a program), but this machine lacks what it needs
    std::string kind;    // device, database, link, key, name
    std::string what;    // the link ID, key or name as written; the path for a database
    int32_t linkId = 0;
    std::string reason;
    std::vector<Message> messages;
    std::string database;  // the file that holds the entry (as the file system sees it)
    int line = 0;          // its line there; 0 when not known
};

struct DeviceReport {
    std::string device;
    bool databasesFound = false;
    std::string database, productDatabase;  // as the file system sees them
    bool productDatabaseFound = false;
    int links = 0, names = 0;
    std::vector<Finding> findings;
    // Every link, key and name that was tested, in the order tested, with its outcome: the
    // inventory of the HTML page and the test cases of the CI forms.
    struct Item {
        std::string kind, what, status;  // status "ok" or a finding's status
        int32_t linkId = 0;
        std::string reason;    // a finding's reason; empty for "ok"
        std::string database;  // where the entry stands, as for a finding
        int line = 0;
    };
    std::vector<Item> items;
    int Count(const char* status) const;
    // Findings that are no item (the device's databases, a product database): with the
    // items, the rows of a report.
    std::vector<const Finding*> OtherFindings() const;
};

struct CheckReport {
    bool allDevices = false;
    std::vector<DeviceReport> devices;
    int checked = 0, broken = 0, notOpenable = 0;
};

enum class ReportFormat { Text, Json, Html, Junit, Sarif };

void WriteText(std::ostream& out, const CheckReport& report);
// With `colour`, the status words in colour (for a terminal).
void WriteText(std::ostream& out, const CheckReport& report, bool colour);
void WriteJson(std::ostream& out, const CheckReport& report);
// One self-contained page: a summary and a table per device of every link, key and name
// checked with its status (ok, not openable here, broken), sortable and filterable by its own
// inline script. The state can be set from the address's fragment, e.g.
// report.html#sort=reason&order=desc&status=broken&filter=missing; #click=reason clicks a
// column header (twice with click=reason,reason), for tests that drive the page.
void WriteHtml(std::ostream& out, const CheckReport& report);
void WriteJunit(std::ostream& out, const CheckReport& report);
void WriteSarif(std::ostream& out, const CheckReport& report, const std::string& version);

}  // namespace kavro::tool
