// db get and devices.
#include <filesystem>
#include <ostream>
#include <system_error>

#include "caching_platform.h"
#include "commands.h"
#include "devinfo/device_info_client.h"
#include "file_read.h"
#include "output.h"
#include "records/link_codes.h"
#include "request/link_request.h"
#include "request/process_state.h"
#include "service/device_file_service.h"
#include "service/profile_reader.h"
#include "settings.h"
#include "text.h"

namespace kavro::tool {

using nlohmann::json;
using namespace kavro::platform;

// Reads the file twice for two different answers: ReadProfile gives the value the library would
// see, and ReadToolFile tells whether the file can be read at all, which that value does not
// reveal. A missing key or file is not a failure here; the exit status is 0 in both cases.
int DbGetCommand(Context& ctx, const std::string& file, const std::string& section,
                 const std::string& key) {
    // The library's own read: default "KeyNotFound!", a 260-byte buffer.
    CProcessState state(ctx.system);
    std::string value;
    {
        // The inner block ends the request before its result is reported; value is declared
        // outside so that it survives.
        CLinkRequest request(ctx.system, state);
        request.ReadProfile(file, section.c_str(), key, value);
    }
    std::string bytes, reason;
    bool fileFound = ReadToolFile(LocalPath(file), bytes, &reason);

    if (ctx.json) {
        // "found" is worked out by comparing the value with the library's default text, so a key
        // that really holds that text counts as not found. The strings pass through ValidUtf8
        // because JSON text must be valid UTF-8, while names and values come as raw bytes.
        PrintJson(ctx.out, {{"command", "db get"},
                            {"file", ValidUtf8(file)},
                            {"section", ValidUtf8(section)},
                            {"key", ValidUtf8(key)},
                            {"value", ValidUtf8(value)},
                            {"found", value != kKeyNotFound},
                            {"file_found", fileFound}});
        return kExitOk;
    }
    ctx.out << value << '\n';
    // Standard output stays exactly the library's value; the note is for the person reading.
    if (!fileFound)
        ctx.err << "kavro: note: " << file
                << (reason == "not a regular file" ? " is not a regular file"
                                                   : " cannot be read (" + reason + ")")
                << "; the library reads it as empty\n";
    return kExitOk;
}

namespace {

// An absent helpDir means that the service call failed; an empty one means that it answered with
// an empty string. The two are shown differently. In both cases database stays empty and
// databaseFound false.
struct DeviceInfo {
    std::string device;
    std::optional<std::string> helpDir;
    std::string database;
    bool databaseFound = false;
    std::vector<std::pair<std::string, std::string>> values;  // of its own section
};

// Asks the device-information service, the way the library asks it.
std::optional<std::string> Ask(IPlatform& system, const std::string& device,
                               const std::string& key) {
    // The lengths are passed explicitly, so the BSTRs do not depend on a terminating zero. This
    // function owns both of them, and the value it receives.
    std::u16string d = Utf8ToUtf16(device), k = Utf8ToUtf16(key);
    BSTR bDevice = system.SysAllocStringLen(d.data(), static_cast<UINT>(d.size()));
    BSTR bKey = system.SysAllocStringLen(k.data(), static_cast<UINT>(k.size()));
    BSTR value = nullptr;
    HRESULT hr = kE_FAIL;
    {
        // The client was built from bDevice, so the block ends its life before that string is
        // freed.
        CDeviceInfoClient client(system, bDevice);
        hr = client.QueryValue(bKey, &value);
    }
    std::optional<std::string> answer;
    // An HRESULT of zero or more is success. The text is copied out before the BSTR is freed.
    if (hr >= 0) answer = Utf16ToUtf8(value, system.SysStringLen(value));
    // By the COM rules SysFreeString accepts null, so a failed query that left value null needs no
    // branch of its own.
    system.SysFreeString(value);
    system.SysFreeString(bKey);
    system.SysFreeString(bDevice);
    return answer;
}

}  // namespace

// Combines two views of each device: the help directory as the service answers it, and the values
// that stand in the device's own section.
int DevicesCommand(Context& ctx) {
    const std::string path = DeviceFilePath(ctx.system);
    CProfileIndex index(ReadDeviceFile(path));

    // Initialised once around all the service calls. CoUninitialize must balance only a successful
    // call, hence the test of com after the loop.
    HRESULT com = ctx.system.CoInitialize(nullptr);
    std::vector<DeviceInfo> devices;
    service::CDeviceFile deviceFile(path);
    for (const std::string& section : deviceFile.Devices()) {
        DeviceInfo info;
        info.device = section;
        info.helpDir = Ask(ctx.system, section, kHelpDirKey);
        if (info.helpDir && !info.helpDir->empty()) {
            // The path keeps its backslash form for the library's FindFile; NativePath converts it
            // only for display.
            info.database = *info.helpDir + "\\zvqkav10.kdb";
            info.databaseFound = ctx.system.FindFile(info.database.c_str());
        }
        // These are the section's own keys, so a help directory answered from a shorter section or
        // from [*] does not appear among them.
        for (const std::string& key : index.Keys(section))
            info.values.emplace_back(key, std::string(index.Find(section, key).value_or("")));
        devices.push_back(std::move(info));
    }
    if (com >= 0) ctx.system.CoUninitialize();

    // The client turns the service's answer into an identifier by putting "#" before it.
    std::string current = deviceFile.CurrentDevice();
    std::string currentDevice = current.empty() ? std::string() : "#" + current;

    if (ctx.json) {
        json list = json::array();
        for (const DeviceInfo& d : devices) {
            json values = json::object();
            for (const auto& [k, v] : d.values) values[ValidUtf8(k)] = ValidUtf8(v);
            // JSON keeps the difference between no answer (null) and an empty one ("").
            list.push_back({{"device", ValidUtf8(d.device)},
                            {"help_dir", d.helpDir ? json(ValidUtf8(*d.helpDir)) : json(nullptr)},
                            {"database", ValidUtf8(NativePath(d.database))},
                            {"database_found", d.databaseFound},
                            {"values", std::move(values)}});
        }
        PrintJson(ctx.out, {{"command", "devices"},
                            {"device_file", ValidUtf8(path)},
                            {"current_device",
                             currentDevice.empty() ? json(nullptr) : json(ValidUtf8(currentDevice))},
                            {"devices", std::move(list)}});
        return kExitOk;
    }

    ctx.out << "device file " << path << ": " << devices.size()
            << (devices.size() == 1 ? " device" : " devices") << '\n';
    // A current device written with its leading '#' matches none: say so, not just no mark.
    if (!current.empty() && current.front() == '#')
        ctx.out << "  (CurrentDevice=" << current << " starts with '#': the identifier becomes "
                << currentDevice << " and matches no device; see kavro doctor)\n";
    for (const DeviceInfo& d : devices) {
        ctx.out << "  " << d.device << (d.device == currentDevice ? "  (current)" : "") << '\n';
        ctx.out << "      help directory  "
                << (d.helpDir ? (d.helpDir->empty() ? "(empty)" : *d.helpDir) : "(none)") << '\n';
        // A device without a usable help directory has no database path, and its line is left out.
        if (!d.database.empty())
            ctx.out << "      link database   " << NativePath(d.database)
                    << (d.databaseFound ? "" : "  (not found)") << '\n';
    }
    return kExitOk;
}

}  // namespace kavro::tool
