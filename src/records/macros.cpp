// ExpandMacro: the value of a macro name, from the device-information service, the system or
// the request itself.
#include <memory>
#include <new>
#include <string_view>

#include "devinfo/device_info_client.h"
#include "records/link_codes.h"
#include "records/system_values.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

// The macro sources that are values of the system.
using SystemValue = std::string (*)(platform::IPlatform& platform);

struct SystemSource {
    MacroSource source;
    SystemValue read;
};

constexpr SystemSource kSystemSources[] = {
    {MacroSource::kSystemDir, detail::SystemDirectory},
    {MacroSource::kWindowsDir, detail::WindowsDirectory},
    {MacroSource::kDate, detail::LocalDate},
    {MacroSource::kTime, detail::LocalTime},
    {MacroSource::kUserName, detail::UserName},
    {MacroSource::kProcessor, detail::ProcessorText},
    {MacroSource::kMemory, detail::PhysicalMemoryText},
};

SystemValue SystemValueOf(MacroSource source) {
    for (const SystemSource& entry : kSystemSources)
        if (entry.source == source) return entry.read;
    return nullptr;
}

}  // namespace

std::string CLinkRequest::ExpandMacro(const std::string& name) {
    std::string value;
    const MacroName* first = FindMacroName(name, 1);

    std::unique_ptr<CDeviceInfoClient> client(
        new (std::nothrow) CDeviceInfoClient(m_platform, m_bstrDeviceId));
    if (client != nullptr && first != nullptr) {
        switch (first->source) {
            case MacroSource::kService: {
                BSTR key = ToBstr(first->key);
                client->SelectDevice(m_bstrDeviceId);
                BSTR answer = nullptr;
                // Only the text matters: a failed or absent answer leaves the value empty.
                client->QueryValue(key, &answer);
                value = ToAnsi(answer);
                FreeBstr(answer);
                FreeBstr(key);
                if (first->name == "installmdir") {
                    const size_t cut = value.rfind('\\');
                    value = cut == std::string::npos ? std::string() : value.substr(0, cut);
                }
                break;
            }
            case MacroSource::kEmpty:
                break;
            case MacroSource::kContextId:
                value = ToAnsi(m_bstrDeviceId);
                break;
            case MacroSource::kLinkId:
                value = m_strLinkKey;
                break;
            default:  // a value of the system
                if (SystemValue read = SystemValueOf(first->source)) value = read(m_platform);
                break;
        }
    }
    client.reset();

    // The second stage tests the name, not the first stage's outcome: a first-stage name
    // whose source gave nothing stays empty.
    const MacroName* second = FindMacroName(name, 2);
    if (value.empty() && second != nullptr) {
        if (SystemValue read = SystemValueOf(second->source)) value = read(m_platform);
    }

    if (first == nullptr && second == nullptr) {
        m_strErrorDetail = name;
        ReportError(IDS_MACRO_ERROR);
    }
    return value;
}

}  // namespace kavro
