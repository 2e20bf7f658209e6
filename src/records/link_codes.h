// The names and codes of a link record, for every reader of records (the core's classification
// and macro expander, the tool's session and lint): the type codes of field 2, the help codes
// that a WinHelp link's target may be, the macro names of %name% references and the keys the
// library asks the device-information service for.
#pragma once

#include <cstdint>
#include <string_view>

#include "request/link_request.h"

namespace kavro {

struct LinkTypeCode {
    std::string_view code;
    int32_t linkType;
    uint8_t verifyTarget;  // 1: the target is a path, checked before the link runs
};

// In the order they are compared. Help files, tours, web addresses and HTML Help targets
// are names or addresses rather than paths; their handlers check them.
inline constexpr LinkTypeCode kLinkTypeCodes[] = {
    {"WH", kLinkTypeWinHelp, 0},   {"WE", kLinkTypeProgram, 1},
    {"WX", kLinkTypeProgramNoArgs, 1}, {"TE", kLinkTypeTour, 0},
    {"TD", kLinkTypeEntryPoint, 1}, {"SE", kLinkTypeShell, 1},
    {"TA", kLinkTypeTA, 1},        {"WL", kLinkTypeWeb, 0},
    {"HH", kLinkTypeHtmlHelp, 0},
};

// The type code of a link type, or "" for kLinkTypeNone and any other number.
constexpr std::string_view LinkTypeCodeOf(int32_t linkType) {
    for (const LinkTypeCode& entry : kLinkTypeCodes)
        if (entry.linkType == linkType) return entry.code;
    return {};
}

struct HelpCode {
    std::string_view code;
    int32_t helpType;
};

// A WinHelp target of another text is a help file, help type 1.
inline constexpr HelpCode kHelpCodes[] = {
    {"RF", 1}, {"TS", 2}, {"TK", 3}, {"DR", 4}, {"CS", 5}, {"TU", 6},
};

// The keys of the device-information service that the library asks for.
inline constexpr const char kHelpDirKey[] = "$HelpDir$";
inline constexpr const char kProductDbKey[] = "$Kavro_Product_DB$";
inline constexpr const char kTourDirKey[] = "$TourDir$";
inline constexpr const char kTargetDirKey[] = "$TargetDir$";
inline constexpr const char kUninstallDirKey[] = "$UninstallDir$";
inline constexpr const char kProgramDirKey[] = "$ProgramDir$";
inline constexpr const char kLanguageKey[] = "$DefLangAbbrev$";
inline constexpr const char kSoftwareUpdateDirKey[] = "$SoftwareUpdateDir$";

struct ServiceKey {
    const char* key;
    bool folder;  // the value is a folder of this machine
};

// Every key, the help directory and the product database first, then the macros' keys.
inline constexpr ServiceKey kServiceKeys[] = {
    {kHelpDirKey, true},      {kProductDbKey, false},   {kTourDirKey, true},
    {kTargetDirKey, true},    {kUninstallDirKey, true}, {kProgramDirKey, true},
    {kLanguageKey, false},    {kSoftwareUpdateDirKey, true},
};

// Where the value of a %name% reference comes from.
enum class MacroSource {
    kService,     // the service key `key` of the device
    kEmpty,       // always empty
    kSystemDir,   // the system directory
    kWindowsDir,  // the Windows directory
    kContextId,   // the request's device identifier
    kLinkId,      // the request's link key
    kDate,        // the local date
    kTime,        // the local time
    kUserName,    // the user's name
    kProcessor,   // the processor's description
    kMemory,      // the physical memory
};

struct MacroName {
    std::string_view name;
    MacroSource source;
    const char* key;  // the service key, for MacroSource::kService
    uint8_t stage;    // 1: tested first; 2: tested by name when the first stage gave nothing
};

// In the order they are tested; names match byte for byte, case included.
inline constexpr MacroName kMacroNames[] = {
    {"programdir", MacroSource::kService, kProgramDirKey, 1},
    {"installdir", MacroSource::kService, kUninstallDirKey, 1},
    {"installmdir", MacroSource::kService, kUninstallDirKey, 1},  // less its last component
    {"installroot", MacroSource::kService, kUninstallDirKey, 1},
    {"rootdir", MacroSource::kEmpty, nullptr, 1},
    {"helpdir", MacroSource::kService, kHelpDirKey, 1},
    {"winsysdir", MacroSource::kSystemDir, nullptr, 1},
    {"windir", MacroSource::kWindowsDir, nullptr, 1},
    {"lang", MacroSource::kService, kLanguageKey, 1},
    {"language", MacroSource::kService, kLanguageKey, 1},
    {"tourdir", MacroSource::kService, kTourDirKey, 1},
    {"SoftwareUpdateDir", MacroSource::kService, kSoftwareUpdateDirKey, 1},
    {"targetdir", MacroSource::kService, kTargetDirKey, 1},
    {"contextid", MacroSource::kContextId, nullptr, 1},
    {"linkid", MacroSource::kLinkId, nullptr, 1},
    {"date", MacroSource::kDate, nullptr, 2},
    {"time", MacroSource::kTime, nullptr, 2},
    {"username", MacroSource::kUserName, nullptr, 2},
    {"cpu", MacroSource::kProcessor, nullptr, 2},
    {"ram", MacroSource::kMemory, nullptr, 2},
};

// The entry of a macro name of the given stage, or null.
constexpr const MacroName* FindMacroName(std::string_view name, uint8_t stage) {
    for (const MacroName& entry : kMacroNames)
        if (entry.stage == stage && entry.name == name) return &entry;
    return nullptr;
}

}  // namespace kavro
