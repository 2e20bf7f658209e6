// kavro: open, test, explain and check the links of the Vistane suite from the command line.
//
//   kavro [--registry FILE] [--devices FILE] [--json] COMMAND ...
//
// The tool drives the library's own core (the same requests the exported functions make) over
// the Linux platform layer, so what it says about a link is what the library does with it.
// Exit status: 0 success, 1 the link failed or broken links were found, 2 bad usage or
// configuration.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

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

int Run(int argc, char** argv) {
    bool json = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0) json = true;

    CLI::App app{"Open, test, explain and check the links of the Vistane suite.", "kavro"};
    app.fallthrough();  // the global options may also follow the command
    app.require_subcommand(0, 1);
    app.footer(
        "LINK is a link ID, or a name that a LinkNames section maps to one. Quote device\n"
        "identifiers in a shell, where # starts a comment: --device \"#Tarnwick#M100\".\n"
        "Exit status: 0 success, 1 the link failed or broken links were found,\n"
        "2 bad usage or configuration.");

    std::string registry, devices;
    bool version = false;
    app.add_option("--registry", registry,
                   "registry file of this run (in place of $KAVRO_REGISTRY)")
        ->type_name("FILE");
    app.add_option("--devices", devices,
                   "device file of this run (in place of $KAVRO_DEVICE_INFO)")
        ->type_name("FILE");
    app.add_flag("--json", json, "one JSON document on standard output");
    app.add_flag("-V,--version", version, "print the version and exit");

    std::string link, device, file, section, key;
    bool dryRun = false, allDevices = false;

    auto linkCommand = [&](const char* name, const char* help) {
        CLI::App* cmd = app.add_subcommand(name, help);
        cmd->add_option("LINK", link, "link ID or link name")->required();
        cmd->add_option("--device", device,
                        "device identifier, e.g. \"#Tarnwick#M100\" (default: the current device)")
            ->type_name("ID");
        return cmd;
    };
    CLI::App* open = linkCommand("open", "open a link");
    open->add_flag("--dry-run", dryRun, "show the call that would be made, start nothing");
    CLI::App* test = linkCommand("test", "could the link be opened? (exit 0 yes, 1 no)");
    CLI::App* helpType = linkCommand("help-type", "print the help type of a link, 0..6");
    CLI::App* lookup = app.add_subcommand("lookup", "print the link ID of a name, 0 if none");
    lookup->add_option("NAME", link, "link name")->required();
    lookup->add_option("--device", device, "device identifier (default: the current device)")
        ->type_name("ID");
    CLI::App* explain =
        linkCommand("explain", "every step of the resolution and every message (a dry run)");

    CLI::App* check =
        app.add_subcommand("check", "test every link and name of the databases; list the broken ones");
    CLI::Option* checkDevice =
        check->add_option("--device", device, "device identifier")->type_name("ID");
    CLI::Option* checkAll =
        check->add_flag("--all-devices", allDevices, "every device of the device file");
    checkDevice->excludes(checkAll);
    checkAll->excludes(checkDevice);
    std::string checkFormat = "text", checkFile;
    check->add_option("--format", checkFormat, "report form: text, json, html, junit or sarif")
        ->type_name("FORM")
        ->check(CLI::IsMember({"text", "json", "html", "junit", "sarif"}));
    check->add_option("--output", checkFile, "write the report to FILE")->type_name("FILE");

    CLI::App* db = app.add_subcommand("db", "read the link databases");
    db->require_subcommand(1);
    CLI::App* get =
        db->add_subcommand("get", "print a database value exactly as the library reads it");
    get->add_option("FILE", file, "database file")->required();
    get->add_option("SECTION", section, "section name")->required();
    get->add_option("KEY", key, "key")->required();

    CLI::App* devicesCmd = app.add_subcommand("devices", "list the devices of the device file");

    std::string searchText;
    CLI::App* list = app.add_subcommand("list", "every link of the device, one a line");
    list->add_option("--device", device, "device identifier (default: the current device)")
        ->type_name("ID");
    CLI::App* search =
        app.add_subcommand("search", "links whose name, title or target holds TEXT (any case)");
    search->add_option("TEXT", searchText, "text to look for")->required();
    search->add_option("--device", device, "device identifier (default: the current device)")
        ->type_name("ID");
    CLI::App* doctor = app.add_subcommand(
        "doctor", "the effective configuration and what this machine can open");
    CLI::Option* doctorDevice =
        doctor->add_option("--device", device, "only this device (default: every device)")
            ->type_name("ID");

    std::string shell, words;
    CLI::App* completion = app.add_subcommand("completion", "a completion script for the shell");
    completion->add_option("SHELL", shell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish"}));
    // What the completion scripts ask for; not for people.
    CLI::App* complete = app.add_subcommand("__complete", "");
    complete->group("");
    complete->add_option("WHAT", words, "devices or links")
        ->required()
        ->check(CLI::IsMember({"devices", "links"}));
    complete->add_option("--device", device, "device identifier")->type_name("ID");

    std::vector<std::string> lintFiles;
    CLI::App* lint =
        app.add_subcommand("lint", "problems of link database, device and registry files, each as FILE:LINE: text");
    lint->add_option("FILE", lintFiles, "link database file")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(json, ParseErrorText(app, e));
    }

    if (version) {
        if (json)
            PrintJson(std::cout, {{"command", "version"}, {"version", KAVRO_VERSION}});
        else
            std::cout << "kavro " << KAVRO_VERSION << '\n';
        return kExitOk;
    }
    if (app.get_subcommands().empty()) return UsageError(json, "a command is required (see kavro --help)");
    // The report goes where it was asked for: into the folder in which the tool was started,
    // whatever folder the library works in by the time the report is written.
    checkFile = AbsolutePath(checkFile);

    // Everything printed goes through the escaping buffers: no text read from a file reaches
    // the terminal as a control sequence. The tool's own progress line goes past them.
    CEscapingBuffer outBuffer(std::cout.rdbuf()), errBuffer(std::cerr.rdbuf());
    std::ostream out(&outBuffer), err(&errBuffer);
    try {
        ApplySettings(registry, devices);
        Context ctx{kavro::platform::SystemPlatform(), out, err, json,
                    !json && ::isatty(STDERR_FILENO) == 1};
        ctx.rawErr = &std::cerr;
        // Colour only for a person at a terminal, and never against NO_COLOR's wish.
        const char* noColour = std::getenv("NO_COLOR");
        const char* term = std::getenv("TERM");
        ctx.colour = !json && ::isatty(STDOUT_FILENO) == 1 &&
                     (noColour == nullptr || *noColour == '\0') &&
                     !(term != nullptr && std::strcmp(term, "dumb") == 0);
        if (lint->parsed()) return LintCommand(ctx, lintFiles);
        if (completion->parsed()) return CompletionCommand(ctx, shell);
        if (complete->parsed()) return CompleteWordsCommand(ctx, words, device);
        // Every command but db get works through the device-information service: without a
        // readable device file nothing it says would be true.
        // A device identifier starts with '#' (the maker's): without it the library finds no
        // device and reports four messages for it. One usage line says what to write.
        bool deviceOption = doctorDevice->count() != 0;
        for (CLI::App* cmd : {open, test, helpType, lookup, explain, check, list, search})
            if (cmd->parsed() && cmd->get_option("--device")->count() != 0) deviceOption = true;
        if (deviceOption && !device.empty() && device.front() != '#')
            throw ConfigError{"the device identifier \"" + device +
                              "\" does not start with '#': write --device '#" + device +
                              "' (quoted: in a shell '#' may start a comment)"};
        if (doctor->parsed()) return DoctorCommand(ctx, doctorDevice->count() != 0 ? device : "");
        if (!get->parsed()) ReadDeviceFile(DeviceFilePath(ctx.system));
        // --device left out: the device file's current device, as the library takes it.
        bool deviceGiven = false;
        for (CLI::App* cmd : {open, test, helpType, lookup, explain, check, list, search})
            if (cmd->parsed() && cmd->get_option("--device")->count() != 0) deviceGiven = true;
        if (!deviceGiven && !get->parsed() && !devicesCmd->parsed() && !allDevices)
            device = CurrentDeviceId(DeviceFilePath(ctx.system));

        if (list->parsed()) return ListCommand(ctx, device, nullptr);
        if (search->parsed()) return ListCommand(ctx, device, &searchText);

        if (open->parsed()) return LinkCommand(ctx, Question::Open, link, device, dryRun);
        if (test->parsed()) return LinkCommand(ctx, Question::Test, link, device, false);
        if (helpType->parsed()) return LinkCommand(ctx, Question::HelpType, link, device, false);
        if (lookup->parsed()) return LinkCommand(ctx, Question::Lookup, link, device, false);
        if (explain->parsed()) return ExplainCommand(ctx, link, device);
        if (check->parsed()) {
            CheckOutput output;
            output.format = checkFormat == "json"    ? ReportFormat::Json
                            : checkFormat == "html"  ? ReportFormat::Html
                            : checkFormat == "junit" ? ReportFormat::Junit
                            : checkFormat == "sarif" ? ReportFormat::Sarif
                                                     : ReportFormat::Text;
            output.file = checkFile;
            output.version = KAVRO_VERSION;
            return CheckCommand(ctx, device, allDevices, output);
        }
        if (get->parsed()) return DbGetCommand(ctx, file, section, key);
        if (devicesCmd->parsed()) return DevicesCommand(ctx);
    } catch (const ConfigError& e) {
        return UsageError(json, e.message);
    }
    return UsageError(json, "a command is required (see kavro --help)");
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
