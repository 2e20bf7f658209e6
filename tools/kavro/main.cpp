// kavro: open, test, explain and check the links of the Vistane suite from the command line.
//
//   kavro [--registry FILE] [--devices FILE] [--json] COMMAND ...
//
// The tool drives the library's own core (the same requests the exported functions make) over
// the Linux platform layer, so what it says about a link is what the library does with it.
// Exit status: 0 success, 1 the link failed or broken links were found, 2 bad usage or
// configuration.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "output.h"
#include "platform/platform.h"
#include "settings.h"

#ifndef KAVRO_VERSION
#define KAVRO_VERSION "unknown"
#endif

namespace {

using namespace kavro::tool;

// One line naming the problem, and with --json the same as a JSON document.
int UsageError(bool json, const std::string& message) {
    std::cerr << "kavro: " << EscapeControls(message) << '\n';
    if (json) PrintJson(std::cout, {{"error", message}, {"exit_status", kExitUsage}});
    return kExitUsage;
}

// CLI11's texts, reworded where a plainer one names the problem better.
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& e) {
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && app.get_subcommands().empty()) {
        std::vector<std::string> extras = app.remaining();
        if (!extras.empty() && !extras.front().empty() && extras.front()[0] != '-')
            return "unknown command '" + extras.front() + "' (see kavro --help)";
    }
    std::string text = e.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// What the command line gave: the values of every option and argument.
struct Options {
    bool json = false;
    bool version = false;
    std::string registry, devices;
    std::string link, device, file, section, key;
    bool dryRun = false, allDevices = false;
    std::string checkFormat = "text", checkFile;
    std::string searchText;
    std::string shell, words;
    std::vector<std::string> lintFiles;
};

// The commands, to see which one was given.
struct Commands {
    CLI::App *open, *test, *helpType, *lookup, *explain, *check;
    CLI::App *db, *get, *devices, *list, *search, *doctor, *completion, *complete, *lint;
    CLI::Option* doctorDevice;

    // The commands that take --device and default to the current device.
    std::array<CLI::App*, 8> WithDevice() const {
        return {open, test, helpType, lookup, explain, check, list, search};
    }
};

void AddGlobalOptions(CLI::App& app, Options& o) {
    app.fallthrough();  // the global options may also follow the command
    app.require_subcommand(0, 1);
    app.footer(
        "LINK is a link ID, or a name that a LinkNames section maps to one. Quote device\n"
        "identifiers in a shell, where # starts a comment: --device \"#Tarnwick#M100\".\n"
        "Exit status: 0 success, 1 the link failed or broken links were found,\n"
        "2 bad usage or configuration.");
    app.add_option("--registry", o.registry,
                   "registry file of this run (in place of $KAVRO_REGISTRY)")
        ->type_name("FILE");
    app.add_option("--devices", o.devices,
                   "device file of this run (in place of $KAVRO_DEVICE_INFO)")
        ->type_name("FILE");
    app.add_flag("--json", o.json, "one JSON document on standard output");
    app.add_flag("-V,--version", o.version, "print the version and exit");
}

// open, test, help-type, lookup and explain.
void AddLinkCommands(CLI::App& app, Options& o, Commands& c) {
    auto linkCommand = [&](const char* name, const char* help) {
        CLI::App* cmd = app.add_subcommand(name, help);
        cmd->add_option("LINK", o.link, "link ID or link name")->required();
        cmd->add_option("--device", o.device,
                        "device identifier, e.g. \"#Tarnwick#M100\" (default: the current device)")
            ->type_name("ID");
        return cmd;
    };
    c.open = linkCommand("open", "open a link");
    c.open->add_flag("--dry-run", o.dryRun, "show the call that would be made, start nothing");
    c.test = linkCommand("test", "could the link be opened? (exit 0 yes, 1 no)");
    c.helpType = linkCommand("help-type", "print the help type of a link, 0..6");
    c.lookup = app.add_subcommand("lookup", "print the link ID of a name, 0 if none");
    c.lookup->add_option("NAME", o.link, "link name")->required();
    c.lookup->add_option("--device", o.device, "device identifier (default: the current device)")
        ->type_name("ID");
    c.explain =
        linkCommand("explain", "every step of the resolution and every message (a dry run)");
}

void AddCheckCommand(CLI::App& app, Options& o, Commands& c) {
    c.check =
        app.add_subcommand("check", "test every link and name of the databases; list the broken ones");
    CLI::Option* checkDevice =
        c.check->add_option("--device", o.device, "device identifier")->type_name("ID");
    CLI::Option* checkAll =
        c.check->add_flag("--all-devices", o.allDevices, "every device of the device file");
    checkDevice->excludes(checkAll);
    checkAll->excludes(checkDevice);
    c.check->add_option("--format", o.checkFormat, "report form: text, json, html, junit or sarif")
        ->type_name("FORM")
        ->check(CLI::IsMember({"text", "json", "html", "junit", "sarif"}));
    c.check->add_option("--output", o.checkFile, "write the report to FILE")->type_name("FILE");
}

// db get, devices, list, search and doctor.
void AddReadingCommands(CLI::App& app, Options& o, Commands& c) {
    c.db = app.add_subcommand("db", "read the link databases");
    c.db->require_subcommand(1);
    c.get = c.db->add_subcommand("get", "print a database value exactly as the library reads it");
    c.get->add_option("FILE", o.file, "database file")->required();
    c.get->add_option("SECTION", o.section, "section name")->required();
    c.get->add_option("KEY", o.key, "key")->required();

    c.devices = app.add_subcommand("devices", "list the devices of the device file");

    c.list = app.add_subcommand("list", "every link of the device, one a line");
    c.list->add_option("--device", o.device, "device identifier (default: the current device)")
        ->type_name("ID");
    c.search =
        app.add_subcommand("search", "links whose name, title or target holds TEXT (any case)");
    c.search->add_option("TEXT", o.searchText, "text to look for")->required();
    c.search->add_option("--device", o.device, "device identifier (default: the current device)")
        ->type_name("ID");
    c.doctor = app.add_subcommand(
        "doctor", "the effective configuration and what this machine can open");
    c.doctorDevice =
        c.doctor->add_option("--device", o.device, "only this device (default: every device)")
            ->type_name("ID");
}

// completion, __complete and lint.
void AddFileCommands(CLI::App& app, Options& o, Commands& c) {
    c.completion = app.add_subcommand("completion", "a completion script for the shell");
    c.completion->add_option("SHELL", o.shell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish"}));
    // What the completion scripts ask for; not for people.
    c.complete = app.add_subcommand("__complete", "");
    c.complete->group("");
    c.complete->add_option("WHAT", o.words, "devices or links")
        ->required()
        ->check(CLI::IsMember({"devices", "links"}));
    c.complete->add_option("--device", o.device, "device identifier")->type_name("ID");

    c.lint = app.add_subcommand(
        "lint", "problems of link database, device and registry files, each as FILE:LINE: text");
    c.lint->add_option("FILE", o.lintFiles, "link database file")->required();
}

ReportFormat FormatNamed(const std::string& name) {
    return name == "json"    ? ReportFormat::Json
           : name == "html"  ? ReportFormat::Html
           : name == "junit" ? ReportFormat::Junit
           : name == "sarif" ? ReportFormat::Sarif
                             : ReportFormat::Text;
}

// Colour only for a person at a terminal, and never against NO_COLOR's wish.
bool ColourWanted(bool json) {
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return !json && ::isatty(STDOUT_FILENO) == 1 && (noColour == nullptr || *noColour == '\0') &&
           !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

// Whether --device was given to one of the commands that default to the current device.
bool DeviceGiven(const Commands& c) {
    for (CLI::App* cmd : c.WithDevice())
        if (cmd->parsed() && cmd->get_option("--device")->count() != 0) return true;
    return false;
}

// Runs the command that was given; -1 when none was.
int RunCommand(Context& ctx, Options& o, const Commands& c) {
    if (c.lint->parsed()) return LintCommand(ctx, o.lintFiles);
    if (c.completion->parsed()) return CompletionCommand(ctx, o.shell);
    if (c.complete->parsed()) return CompleteWordsCommand(ctx, o.words, o.device);
    // Every command but db get works through the device-information service: without a
    // readable device file nothing it says would be true.
    // A device identifier starts with '#' (the maker's): without it the library finds no
    // device and reports four messages for it. One usage line says what to write.
    const bool deviceOption = c.doctorDevice->count() != 0 || DeviceGiven(c);
    if (deviceOption && !o.device.empty() && o.device.front() != '#')
        throw ConfigError{"the device identifier \"" + o.device +
                          "\" does not start with '#': write --device '#" + o.device +
                          "' (quoted: in a shell '#' may start a comment)"};
    if (c.doctor->parsed())
        return DoctorCommand(ctx, c.doctorDevice->count() != 0 ? o.device : "");
    if (!c.get->parsed()) ReadDeviceFile(DeviceFilePath(ctx.system));
    // --device left out: the device file's current device, as the library takes it.
    if (!DeviceGiven(c) && !c.get->parsed() && !c.devices->parsed() && !o.allDevices)
        o.device = CurrentDeviceId(DeviceFilePath(ctx.system));

    if (c.list->parsed()) return ListCommand(ctx, o.device, nullptr);
    if (c.search->parsed()) return ListCommand(ctx, o.device, &o.searchText);

    if (c.open->parsed()) return LinkCommand(ctx, Question::Open, o.link, o.device, o.dryRun);
    if (c.test->parsed()) return LinkCommand(ctx, Question::Test, o.link, o.device, false);
    if (c.helpType->parsed()) return LinkCommand(ctx, Question::HelpType, o.link, o.device, false);
    if (c.lookup->parsed()) return LinkCommand(ctx, Question::Lookup, o.link, o.device, false);
    if (c.explain->parsed()) return ExplainCommand(ctx, o.link, o.device);
    if (c.check->parsed()) {
        CheckOutput output;
        output.format = FormatNamed(o.checkFormat);
        output.file = o.checkFile;
        output.version = KAVRO_VERSION;
        return CheckCommand(ctx, o.device, o.allDevices, output);
    }
    if (c.get->parsed()) return DbGetCommand(ctx, o.file, o.section, o.key);
    if (c.devices->parsed()) return DevicesCommand(ctx);
    return -1;
}

int Run(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0) o.json = true;

    CLI::App app{"Open, test, explain and check the links of the Vistane suite.", "kavro"};
    Commands c{};
    AddGlobalOptions(app, o);
    AddLinkCommands(app, o, c);
    AddCheckCommand(app, o, c);
    AddReadingCommands(app, o, c);
    AddFileCommands(app, o, c);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(o.json, ParseErrorText(app, e));
    }

    if (o.version) {
        if (o.json)
            PrintJson(std::cout, {{"command", "version"}, {"version", KAVRO_VERSION}});
        else
            std::cout << "kavro " << KAVRO_VERSION << '\n';
        return kExitOk;
    }
    if (app.get_subcommands().empty())
        return UsageError(o.json, "a command is required (see kavro --help)");
    // The report goes where it was asked for: into the folder in which the tool was started,
    // whatever folder the library works in by the time the report is written.
    o.checkFile = AbsolutePath(o.checkFile);

    // Everything printed goes through the escaping buffers: no text read from a file reaches
    // the terminal as a control sequence. The tool's own progress line goes past them.
    CEscapingBuffer outBuffer(std::cout.rdbuf()), errBuffer(std::cerr.rdbuf());
    std::ostream out(&outBuffer), err(&errBuffer);
    try {
        ApplySettings(o.registry, o.devices);
        Context ctx{kavro::platform::SystemPlatform(), out, err, o.json,
                    !o.json && ::isatty(STDERR_FILENO) == 1};
        ctx.rawErr = &std::cerr;
        ctx.colour = ColourWanted(o.json);
        if (const int status = RunCommand(ctx, o, c); status >= 0) return status;
    } catch (const ConfigError& e) {
        return UsageError(o.json, e.message);
    }
    return UsageError(o.json, "a command is required (see kavro --help)");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "kavro: " << e.what() << '\n';
        return kavro::tool::kExitUsage;
    }
}
