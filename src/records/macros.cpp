// ExpandMacro: the value of a macro name, from the device-information service, the system or
// the request itself.
#include <memory>
#include <new>
#include <string_view>

#include "devinfo/device_info_client.h"
#include "records/system_values.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

enum class Source { Service, Empty, SystemDir, WindowsDir, ContextId, LinkId };

struct FirstStageName {
    std::string_view name;
    Source source;
    const char* key;  // the service key, for Source::Service
};

// In the order they are tested; names match byte for byte, case included.
constexpr FirstStageName kFirstStage[] = {
    {"programdir", Source::Service, "$ProgramDir$"},
    {"installdir", Source::Service, "$UninstallDir$"},
    {"installmdir", Source::Service, "$UninstallDir$"},
    {"installroot", Source::Service, "$UninstallDir$"},
    {"rootdir", Source::Empty, nullptr},
    {"helpdir", Source::Service, "$HelpDir$"},
    {"winsysdir", Source::SystemDir, nullptr},
    {"windir", Source::WindowsDir, nullptr},
    {"lang", Source::Service, "$DefLangAbbrev$"},
    {"language", Source::Service, "$DefLangAbbrev$"},
    {"tourdir", Source::Service, "$TourDir$"},
    {"SoftwareUpdateDir", Source::Service, "$SoftwareUpdateDir$"},
    {"targetdir", Source::Service, "$TargetDir$"},
    {"contextid", Source::ContextId, nullptr},
    {"linkid", Source::LinkId, nullptr},
};

constexpr std::string_view kSecondStage[] = {"date", "time", "username", "cpu", "ram"};

const FirstStageName* FindFirstStage(const std::string& name) {
    for (const FirstStageName& entry : kFirstStage)
        if (entry.name == name) return &entry;
    return nullptr;
}

bool IsSecondStage(const std::string& name) {
    for (std::string_view entry : kSecondStage)
        if (entry == name) return true;
    return false;
}

}  // namespace

std::string CLinkRequest::ExpandMacro(const std::string& name) {
    std::string value;
    const FirstStageName* first = FindFirstStage(name);

    std::unique_ptr<CDeviceInfoClient> client(
        new (std::nothrow) CDeviceInfoClient(m_platform, m_bstrDeviceId));
    if (client != nullptr && first != nullptr) {
        switch (first->source) {
            case Source::Service: {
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
            case Source::Empty:
                break;
            case Source::SystemDir:
                value = detail::SystemDirectory(m_platform);
                break;
            case Source::WindowsDir:
                value = detail::WindowsDirectory(m_platform);
                break;
            case Source::ContextId:
                value = ToAnsi(m_bstrDeviceId);
                break;
            case Source::LinkId:
                value = m_strLinkKey;
                break;
        }
    }
    client.reset();

    // The second stage tests the name, not the first stage's outcome: a first-stage name
    // whose source gave nothing stays empty.
    if (value.empty()) {
        if (name == "date")
            value = detail::LocalDate(m_platform);
        else if (name == "time")
            value = detail::LocalTime(m_platform);
        else if (name == "username")
            value = detail::UserName(m_platform);
        else if (name == "cpu")
            value = detail::ProcessorText(m_platform);
        else if (name == "ram")
            value = detail::PhysicalMemoryText(m_platform);
    }

    if (first == nullptr && !IsSecondStage(name)) {
        m_strErrorDetail = name;
        ReportError(IDS_MACRO_ERROR);
    }
    return value;
}

}  // namespace kavro
