// The five forms of check's report.
#include "check_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "output.h"
#include "text.h"

namespace kavro::tool {

using nlohmann::json;

// Scans findings, not items, on each call. CheckCommand adds these counts to its totals. Entries
// that passed are put in items alone, so Count("ok") would give 0; WriteHtmlSummary and WriteJunit
// count those from items instead.
int DeviceReport::Count(const char* status) const {
    int n = 0;
    for (const Finding& f : findings) n += f.status == status ? 1 : 0;
    return n;
}

// Picks out the findings that have no matching item: CChecker::Add writes a failed link, key or
// name to both lists, but a missing or unreadable database goes to findings alone. A writer that
// walks items needs these as well. The pointers lead into this report's findings, so they hold
// only while the report lives and that vector does not change.
std::vector<const Finding*> DeviceReport::OtherFindings() const {
    std::vector<const Finding*> other;
    for (const Finding& f : findings)
        if (f.kind == "device" || f.kind == "database") other.push_back(&f);
    return other;
}

namespace {

// Meant for findings: every status other than "broken" gives the second phrase, "ok" among them.
const char* StatusWord(const std::string& status) {
    return status == "broken" ? "BROKEN" : "NOT OPENABLE HERE";
}

std::string Location(const Finding& f) {
    if (f.database.empty()) return "";
    return f.line > 0 ? f.database + ":" + std::to_string(f.line) : f.database;
}

// A noncharacter: U+FFFE and U+FFFF, which XML 1.0 cannot hold at all, their like at the end
// of every plane, and U+FDD0..U+FDEF, which HTML's parser takes as errors.
bool IsNoncharacter(char32_t c) {
    // The mask drops bit 0 and everything above bit 15, so one comparison covers both code points
    // at the end of every plane: 0x1FFFE and 0x1FFFF each give 0xFFFE, while 0x1FFFD gives 0xFFFC
    // and passes.
    return (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF);
}

// Text for HTML and XML: valid UTF-8, control characters made visible, noncharacters written
// as \uNNNN (\UNNNNNNNN above the first plane) in the same way, markup escaped. What is
// left is what XML 1.0 can hold: tab, newline and U+0020 upwards, without the noncharacters.
std::string Markup(std::string_view text) {
    // The order matters. The text is made valid UTF-8 first, so that the loop below can walk it by
    // character, and markup is escaped last, so that the "&" of a reference written here is not
    // escaped a second time.
    const std::string visible = EscapeControls(ValidUtf8(text));
    std::string out;
    out.reserve(visible.size());
    // There is no step in the loop header: each path through the body moves i on by the length of
    // the decoded character. A new branch has to do the same or the loop would not end.
    for (size_t i = 0; i < visible.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8(visible, i);
        if (c.valid && IsNoncharacter(c.code)) {
            char buf[12];
            std::snprintf(buf, sizeof buf, c.code > 0xFFFF ? "\\U%08x" : "\\u%04x",
                          static_cast<unsigned>(c.code));
            out += buf;
            i += c.length;
            continue;
        }
        // Looking at the first byte is enough: in UTF-8 the bytes of a multi-byte character are
        // all 0x80 or above, so none can match these ASCII cases. The default branch copies the
        // whole character, not just this byte.
        switch (visible[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // The numeric reference is understood by HTML and XML alike, and this function serves
            // both; the name "apos" is not part of older HTML.
            case '\'': out += "&#39;"; break;
            // In an attribute a newline or tab is read as a blank: kept as a reference.
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#9;"; break;
            default: out.append(visible, i, c.length);
        }
        i += c.length;
    }
    return out;
}

// A local path as a file: URI, every byte outside the unreserved set and "/" percent-encoded.
std::string FileUri(const std::string& path) {
    std::string out = "file://";
    // The bytes are taken as unsigned because a negative char would be widened with its sign and
    // print as FFFFFFC3 instead of C3.
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating zero. A character of
            // several bytes is written byte by byte, so U+00E9 gives "%C3%A9".
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Names what a finding is about, for the text and SARIF reports. Both print the device's name
// ahead of it, so a finding about the device itself needs no more than the word.
std::string Subject(const Finding& f) {
    if (f.kind == "device") return "device";
    if (f.kind == "database") return "database " + f.what;
    std::string s = f.kind + " " + Quote(f.what);
    // A link ID of 0 marks a name that maps to no link, so there is no target to show. A name that
    // leads to link 57 ends in " -> 57".
    if (f.kind == "name" && f.linkId != 0) s += " -> " + std::to_string(f.linkId);
    return s;
}

// The status is left out because WriteJson shows it by the list it puts the finding in. Texts that
// come from databases or paths go through ValidUtf8, since nlohmann's dump throws on invalid UTF-8
// by default.
json FindingJson(const Finding& f) {
    json j = {{"kind", f.kind},
              {"link", ValidUtf8(f.what)},
              {"link_id", f.linkId},
              {"reason", ValidUtf8(f.reason)},
              {"messages", MessagesJson(f.messages)}};
    // The keys "database" and "line" are absent when the place is unknown, so a reader of the JSON
    // must not count on them.
    if (!f.database.empty()) j["database"] = ValidUtf8(f.database);
    if (f.line > 0) j["line"] = f.line;
    return j;
}

// The page up to its summary: the style sheet and the title.
constexpr const char* kHtmlHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>kavro check</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .5em; }
h2 { font-size: 1.1em; margin: 1.5em 0 .3em; }
.summary { display: flex; gap: 1em; margin: .5em 0 1em; padding: 0; list-style: none; }
.summary li { border: 1px solid #ccc; border-radius: 6px; padding: .4em .9em; text-align: center; }
.summary span { display: block; font-size: 1.6em; font-weight: 600; }
.summary .broken span { color: #b00020; }
.summary .not-openable span { color: #a15c00; }
.controls { margin: .5em 0; }
.controls input, .controls select { font: inherit; padding: .2em .4em; }
.paths { color: #555; margin: 0 0 .4em; }
table { border-collapse: collapse; width: 100%; margin-bottom: .5em; }
th, td { border: 1px solid #ddd; padding: .3em .5em; text-align: left; vertical-align: top; }
th { background: #f3f3f3; cursor: pointer; user-select: none; white-space: nowrap; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
tr.broken td.status { color: #b00020; font-weight: 600; }
tr.not-openable td.status { color: #a15c00; font-weight: 600; }
tr.ok td.status { color: #2e7d32; }
.summary .ok span { color: #2e7d32; }
td.where { color: #555; font-size: .9em; }
.none { color: #2e7d32; }
</style>
</head>
<body>
<h1>kavro check</h1>
<ul class="summary">
)";

// The filter and the status choice above the tables.
constexpr const char* kHtmlControls = R"(<div class="controls">
<label>Filter <input id="filter" type="search" placeholder="text in any column"></label>
<label>Status <select id="status">
<option value="">all</option><option value="ok">ok</option>
<option value="broken">broken</option>
<option value="not-openable">not openable here</option></select></label>
</div>
)";

// Sorting by a column, the filter, and the state taken from the address.
constexpr const char* kHtmlScript = R"(<script>
(function () {
  "use strict";
  var filter = document.getElementById("filter");
  var status = document.getElementById("status");
  var tables = Array.prototype.slice.call(document.querySelectorAll("table.findings"));
  var keys = ["status", "kind", "link", "id", "reason", "where"];

  function cellText(row, column) { return row.cells[column].textContent; }
  function compare(a, b) {
    var x = Number(a), y = Number(b);
    if (a !== "" && b !== "" && !isNaN(x) && !isNaN(y)) return x - y;
    var p = a.toLowerCase(), q = b.toLowerCase();  // text: any case, code point order
    return p < q ? -1 : p > q ? 1 : 0;
  }
  function sort(table, column, descending) {
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (r, s) {
      var c = compare(cellText(r, column), cellText(s, column));
      return descending ? -c : c;
    });
    rows.forEach(function (r) { body.appendChild(r); });
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, i) {
      if (i === column) th.setAttribute("aria-sort", descending ? "descending" : "ascending");
      else th.removeAttribute("aria-sort");
    });
  }
  function apply() {
    var text = filter.value.toLowerCase();
    var wanted = status.value;
    var shown = 0;
    tables.forEach(function (table) {
      Array.prototype.forEach.call(table.tBodies[0].rows, function (row) {
        var visible = (wanted === "" || row.getAttribute("data-status") === wanted) &&
                      (text === "" || row.textContent.toLowerCase().indexOf(text) !== -1);
        row.hidden = !visible;
        if (visible) shown += 1;
      });
    });
    document.getElementById("count-shown").textContent = String(shown);
  }
  tables.forEach(function (table) {
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, i) {
      th.addEventListener("click", function () {
        sort(table, i, th.getAttribute("aria-sort") === "ascending");
      });
    });
  });
  filter.addEventListener("input", apply);
  status.addEventListener("change", apply);

  // The state may come from the address: #sort=reason&order=desc&status=broken&filter=text
  var state = {};
  location.hash.replace(/^#/, "").split("&").forEach(function (part) {
    var eq = part.indexOf("=");
    if (eq > 0) state[part.slice(0, eq)] = decodeURIComponent(part.slice(eq + 1).replace(/\+/g, " "));
  });
  if (state.filter) filter.value = state.filter;
  if (state.status) status.value = state.status;
  if (state.sort && keys.indexOf(state.sort) !== -1) {
    tables.forEach(function (t) { sort(t, keys.indexOf(state.sort), state.order === "desc"); });
  }
  apply();
  // A test hook: #click=reason,reason clicks those column headers of every table in turn,
  // as a person would.
  if (state.click) {
    state.click.split(",").forEach(function (key) {
      tables.forEach(function (t) {
        var th = t.tHead.querySelector('th[data-key="' + key + '"]');
        if (th) th.click();
      });
    });
  }
  document.body.setAttribute("data-ready", "1");
})();
</script>
</body>
</html>
)";

// The counts of the summary: devices, checked, ok, broken, not openable, rows shown.
void WriteHtmlSummary(std::ostream& out, const CheckReport& report) {
    // The report carries no total for entries that passed, so it is counted here. The rows are the
    // ones WriteHtmlDevice writes: three items and one unreadable database make 4.
    int ok = 0, rows = 0;
    for (const DeviceReport& r : report.devices) {
        rows += static_cast<int>(r.items.size() + r.OtherFindings().size());
        for (const DeviceReport::Item& i : r.items) ok += i.status == "ok" ? 1 : 0;
    }
    out << "<li>devices<span id=\"count-devices\">" << report.devices.size() << "</span></li>\n";
    out << "<li>checked<span id=\"count-checked\">" << report.checked << "</span></li>\n";
    out << "<li class=\"ok\">ok<span id=\"count-ok\">" << ok << "</span></li>\n";
    out << "<li class=\"broken\">broken<span id=\"count-broken\">" << report.broken
        << "</span></li>\n";
    out << "<li class=\"not-openable\">not openable here<span id=\"count-not-openable\">"
        << report.notOpenable << "</span></li>\n";
    // The page's script looks up this id and overwrites the number each time the filter is
    // applied, first on loading; the value written here is what shows without the script. The
    // closing tag ends the list that kHtmlHead leaves open.
    out << "<li>shown<span id=\"count-shown\">" << rows << "</span></li>\n</ul>\n";
}

// One device's section: its databases and the table of its findings and items (the
// `table`th table of the page).
void WriteHtmlDevice(std::ostream& out, const DeviceReport& r, int table) {
    // The device name, paths, entry names and reasons come from outside the program, so each goes
    // through Markup on its way into the page.
    out << "<section class=\"device\">\n<h2>" << Markup(r.device) << " <small>("
        << r.links << " links, " << r.names << " names)</small></h2>\n";
    if (r.databasesFound) {
        out << "<p class=\"paths\">primary database " << Markup(r.database);
        if (!r.productDatabase.empty())
            out << "; product database " << Markup(r.productDatabase)
                << (r.productDatabaseFound ? "" : " (not found)");
        out << "</p>\n";
    }
    // The test is on findings, not items, so this line also appears for a device whose databases
    // hold no entries at all.
    if (r.findings.empty())
        out << "<p class=\"none\">Every link and name can be opened here.</p>\n";
    const std::vector<const Finding*> other = r.OtherFindings();
    // With no rows the section ends here without a table. The script collects the tables that
    // exist, so a device without one does no harm; its number is simply not used as an id.
    if (r.items.empty() && other.empty()) {
        out << "</section>\n";
        return;
    }
    // The script turns a sort key into a column index through its own "keys" array, so the order
    // of these headers, the cells written by row and that array must stay the same. The data-key
    // values are also what it uses to find a header to click.
    out << "<table class=\"findings\" id=\"device-" << table << "\">\n<thead><tr>"
           "<th data-key=\"status\">status</th><th data-key=\"kind\">kind</th>"
           "<th data-key=\"link\">link</th><th data-key=\"id\">link ID</th>"
           "<th data-key=\"reason\">reason</th><th data-key=\"where\">where</th>"
           "</tr></thead>\n<tbody>\n";
    // Status and kind go out unescaped because CChecker sets them from fixed words. The status is
    // used as it stands for the style class and for data-status, which the page compares with the
    // option values of kHtmlControls; a new status needs an entry there and in the style sheet.
    auto row = [&](const std::string& status, const std::string& kind, const std::string& what,
                   int32_t linkId, const std::string& reason, const std::string& where) {
        const char* word = status == "ok"       ? "ok"
                           : status == "broken" ? "broken"
                                                : "not openable here";
        out << "<tr class=\"finding " << status << "\" data-status=\"" << status
            << "\"><td class=\"status\">" << word << "</td><td>" << kind
            << "</td><td class=\"link\">" << Markup(what) << "</td><td>"
            << (linkId != 0 ? std::to_string(linkId) : "") << "</td><td class=\"reason\">"
            << Markup(reason) << "</td><td class=\"where\">" << Markup(where)
            << "</td></tr>\n";
    };
    // These come first, so that a missing or unreadable database is seen before the entries it
    // affects. Walking all the findings here would show each failed link, key or name twice, as
    // they are among the items too.
    for (const Finding* f : other)
        row(f->status, f->kind, f->what, f->linkId, f->reason, Location(*f));
    for (const DeviceReport::Item& i : r.items) {
        // Location takes a Finding, so the item's place is carried over in an otherwise empty one.
        Finding place;
        place.database = i.database;
        place.line = i.line;
        row(i.status, i.kind, i.what, i.linkId, i.reason, Location(place));
    }
    out << "</tbody>\n</table>\n</section>\n";
}

}  // namespace

// Names, paths and reasons are written as they are: making control characters visible is left to
// the stream, as CheckCommand does with its CEscapingBuffer when the report goes to a file.
void WriteText(std::ostream& out, const CheckReport& report, bool colour) {
    auto paint = [&](const std::string& status) {
        // The colour codes are control characters themselves, so they go through WriteRaw and not
        // through the stream's operator, where they could come out as visible text.
        if (colour) WriteRaw(out, status == "broken" ? "\x1b[1;31m" : "\x1b[1;33m");
        out << StatusWord(status);
        if (colour) WriteRaw(out, "\x1b[0m");
    };
    for (const DeviceReport& r : report.devices) {
        out << r.device << ": ";
        // No counts or paths are printed in this case; the reason follows from the loop below,
        // which runs for such a device too.
        if (!r.databasesFound) {
            out << "link databases not found\n";
        } else {
            int unopenable = r.Count("not-openable");
            // The broken count takes in database findings as well as entries, so it can be higher
            // than links and names together.
            out << r.links << " links, " << r.names << " names, " << r.Count("broken") << " broken";
            if (unopenable > 0) out << ", " << unopenable << " not openable here";
            out << '\n';
            out << "  primary database  " << r.database << '\n';
            if (!r.productDatabase.empty())
                out << "  product database  " << r.productDatabase
                    << (r.productDatabaseFound ? "" : " (not found)") << '\n';
        }
        for (const Finding& f : r.findings) {
            out << "  ";
            paint(f.status);
            out << ' ' << Subject(f) << ": " << f.reason << '\n';
        }
    }
    // "checked" counts links and names only, while "broken" includes device and database findings.
    // One device whose databases are not found gives "0 checked on 1 device, 1 broken".
    out << report.checked << " checked on " << report.devices.size()
        << (report.devices.size() == 1 ? " device, " : " devices, ") << report.broken << " broken";
    if (report.notOpenable > 0) out << ", " << report.notOpenable << " not openable here";
    out << '\n';
}

void WriteText(std::ostream& out, const CheckReport& report) { WriteText(out, report, false); }

// Entries that passed are not listed, they only show in the counts. Each finding lands in exactly
// one of the two lists, and any status other than "broken" goes to the second.
void WriteJson(std::ostream& out, const CheckReport& report) {
    json list = json::array();
    for (const DeviceReport& r : report.devices) {
        json broken = json::array(), unopenable = json::array();
        for (const Finding& f : r.findings)
            (f.status == "broken" ? broken : unopenable).push_back(FindingJson(f));
        list.push_back({{"device", ValidUtf8(r.device)},
                        {"databases_found", r.databasesFound},
                        {"database", ValidUtf8(r.database)},
                        {"product_database", ValidUtf8(r.productDatabase)},
                        {"product_database_found", r.productDatabaseFound},
                        {"links", r.links},
                        {"names", r.names},
                        {"broken", std::move(broken)},
                        {"not_openable", std::move(unopenable)}});
    }
    // "ok" follows the same test as the exit code of CheckCommand: links that merely cannot be
    // opened on this machine leave it true.
    PrintJson(out, {{"command", "check"},
                    {"all_devices", report.allDevices},
                    {"devices", std::move(list)},
                    {"checked", report.checked},
                    {"broken", report.broken},
                    {"not_openable", report.notOpenable},
                    {"ok", report.broken == 0}});
}

// The pieces are parts of one document and depend on this order: the summary fills the list opened
// by the head, and the script comes last because it collects the tables as soon as it runs and
// also closes the page. Tables are numbered from 1 by the device's position.
void WriteHtml(std::ostream& out, const CheckReport& report) {
    out << kHtmlHead;
    WriteHtmlSummary(out, report);
    out << kHtmlControls;
    int table = 0;
    for (const DeviceReport& r : report.devices) WriteHtmlDevice(out, r, ++table);
    out << kHtmlScript;
}

// Goes over the devices twice, because the totals stand in the opening tag, before any case is
// written.
void WriteJunit(std::ostream& out, const CheckReport& report) {
    // A test case for every finding (a device's databases and a product database among them)
    // and every entry that passed: the counts are those of the cases written below.
    auto cases = [](const DeviceReport& r) {
        // A failed entry is in both lists, so only the items that passed are added to the
        // findings. Two good links, one broken link and an unreadable product database give 2
        // findings and 2 passed items: 4 cases, 2 of them failures.
        int n = static_cast<int>(r.findings.size());
        for (const DeviceReport::Item& i : r.items) n += i.status == "ok" ? 1 : 0;
        return n;
    };
    int tests = 0, failures = 0, skipped = 0;
    for (const DeviceReport& r : report.devices) {
        tests += cases(r);
        failures += r.Count("broken");
        skipped += r.Count("not-openable");
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites name=\"kavro check\" tests=\"" << tests << "\" failures=\""
        << failures << "\" skipped=\"" << skipped << "\" errors=\"0\">\n";
    for (const DeviceReport& r : report.devices) {
        const int n = cases(r);
        out << "  <testsuite name=\"" << Markup(r.device) << "\" tests=\"" << n
            << "\" failures=\"" << r.Count("broken") << "\" skipped=\""
            << r.Count("not-openable") << "\" errors=\"0\">\n";
        for (const Finding& f : r.findings) {
            // The class name joins device and kind, so reports that group by class show links,
            // keys and names of a device apart.
            out << "    <testcase classname=\"" << Markup(r.device + "." + f.kind)
                << "\" name=\"" << Markup(f.what) << "\"";
            if (!f.database.empty()) out << " file=\"" << Markup(f.database) << "\"";
            if (f.line > 0) out << " line=\"" << f.line << "\"";
            out << ">\n";
            // A link that this machine cannot open is reported as skipped, not failed, in line
            // with the exit code, which depends on broken findings alone.
            if (f.status == "broken") {
                out << "      <failure type=\"broken\" message=\"" << Markup(f.reason) << "\">";
                // OneLine keeps each message on a line of its own. The line break between messages
                // is written directly, as Markup would turn it into a reference. A finding without
                // messages leaves the element empty.
                for (const Message& m : f.messages)
                    out << Markup(m.caption) << ": " << Markup(OneLine(m.text)) << "\n";
                out << "</failure>\n";
            } else {
                out << "      <skipped message=\"not openable here: " << Markup(f.reason)
                    << "\"/>\n";
            }
            out << "    </testcase>\n";
        }
        // Passed entries follow the findings, so the cases are not in the order of the database.
        for (const DeviceReport::Item& i : r.items)
            if (i.status == "ok")
                out << "    <testcase classname=\"" << Markup(r.device + "." + i.kind)
                    << "\" name=\"" << Markup(i.what) << "\"/>\n";
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
}

// Writes one run for all devices, with findings only. Since the devices share that run, each
// result names its device both in the message and in the properties.
void WriteSarif(std::ostream& out, const CheckReport& report, const std::string& version) {
    json results = json::array();
    for (const DeviceReport& r : report.devices) {
        for (const Finding& f : r.findings) {
            // The status doubles as the rule's id, so it has to match an id in the rules list
            // below. In these brace lists nlohmann reads pairs that start with a string as an
            // object: {{"text", x}} is an object with one member, while {"text", x} would be an
            // array of two.
            json result = {
                {"ruleId", f.status},
                {"level", f.status == "broken" ? "error" : "warning"},
                {"message", {{"text", ValidUtf8(r.device + ": " + Subject(f) + ": " + f.reason)}}},
                {"properties",
                 {{"device", ValidUtf8(r.device)},
                  {"kind", f.kind},
                  {"link", ValidUtf8(f.what)},
                  {"linkId", f.linkId}}}};
            // A finding without a place of its own is pinned to the device's primary database, so
            // that viewers have a file to show. If that path is empty too, as it can be when the
            // databases were not found, the result has no location.
            std::string file = !f.database.empty() ? f.database : r.database;
            if (!file.empty()) {
                json physical = {{"artifactLocation", {{"uri", FileUri(ValidUtf8(file))}}}};
                // SARIF counts lines from 1, so an unknown line, held as 0, must be left out
                // rather than written.
                if (f.line > 0) physical["region"] = {{"startLine", f.line}};
                result["locations"] = json::array({{{"physicalLocation", physical}}});
            }
            results.push_back(std::move(result));
        }
    }
    // The levels here repeat those set on each result above; a change to one needs the same change
    // to the other.
    json rules = json::array(
        {{{"id", "broken"},
          {"shortDescription", {{"text", "The library's test of the link fails."}}},
          {"defaultConfiguration", {{"level", "error"}}}},
         {{"id", "not-openable"},
          {"shortDescription",
           {{"text", "The link is sound, but this machine lacks what opening it needs."}}},
          {"defaultConfiguration", {{"level", "warning"}}}}});
    PrintJson(out, {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                    {"version", "2.1.0"},
                    {"runs", json::array({{{"tool",
                                            {{"driver",
                                              {{"name", "kavro"},
                                               {"version", version},
                                               {"rules", rules}}}}},
                                           {"results", results}}})}});
}

}  // namespace kavro::tool
