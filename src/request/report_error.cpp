// ReportError: the debug flag, read once per process, and the message box of a failure.
#include <cstring>
#include <string>
#include <vector>

#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

constexpr const char* kSettingsKey = "Software\\Tarnwick\\Vistane\\Kavro";

// The flag is read as the raw bytes of the value into a zeroed 32-bit number, whatever the
// value's type: only data that reads as the number 1 turns reporting on. It is looked up in
// the process's own registry view, then, when that view has no such value, in the other one
// (base/types.h): the installer of each architecture's DLL may have written it in either.
int32_t ReadDebugFlag(platform::IPlatform& platform) {
    for (const platform::REGSAM view : {platform::REGSAM{0}, platform::kKEY_WOW64_OTHER_VIEW}) {
        platform::HKEY key = nullptr;
        const platform::LONG opened =
            platform.RegOpenKeyExA(platform::kHKEY_LOCAL_MACHINE, kSettingsKey, 0,
                                   platform::kKEY_QUERY_VALUE | view, &key);
        platform::LONG status = opened;
        platform::BYTE bytes[4] = {};
        if (opened == platform::kERROR_SUCCESS) {
            platform::DWORD size = sizeof bytes;
            status = platform.RegQueryValueExA(key, "Debug", nullptr, nullptr, bytes, &size);
            platform.RegCloseKey(key);
        }
        if (status == platform::kERROR_SUCCESS) {
            int32_t flag = 0;
            std::memcpy(&flag, bytes, sizeof flag);
            return flag;
        }
        // A value longer than four bytes does not fit, and what a failed read left in the
        // buffer is not data: only a view without the value sends the search on.
        if (status != platform::kERROR_FILE_NOT_FOUND || platform::kKEY_WOW64_OTHER_VIEW == 0)
            return 0;
    }
    return 0;
}

// A message as the resource table holds it; the buffer grows until the text fits.
std::string LoadMessage(platform::IPlatform& platform, int id) {
    std::vector<char> buffer(256);
    for (;;) {
        const int copied =
            platform.LoadStringA(static_cast<platform::UINT>(id), buffer.data(),
                                 static_cast<int>(buffer.size()));
        if (copied <= 0) return std::string();
        if (static_cast<size_t>(copied) < buffer.size() - 1 || buffer.size() >= 65536)
            return std::string(buffer.data(), static_cast<size_t>(copied));
        buffer.resize(buffer.size() * 2);
    }
}

// printf's %s and %d for the one argument a message takes. The argument is inserted as
// plain text: a percent sign in a path is never read as a format.
std::string FormatText(const std::string& format, const std::string* text,
                          const int32_t* number) {
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char conversion = format[i + 1];
        if (conversion == '%') {
            out += '%';
            ++i;
        } else if (conversion == 's' && text != nullptr) {
            if (!used) out += *text;
            used = true;
            ++i;
        } else if (conversion == 'd' && number != nullptr) {
            if (!used) out += std::to_string(*number);
            used = true;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

void CLinkRequest::ReportError(int messageId) {
    int32_t flag = m_state.m_nDebugFlag.load(std::memory_order_acquire);
    if (flag == -1) {
        // Two threads that report first at the same moment may both read; they store the
        // same value.
        flag = ReadDebugFlag(m_platform);
        // -1 marks the flag as unread. A setting that reads as -1 (0xFFFFFFFF) turns
        // reporting off like any value other than 1, and must not send every later report
        // back to the registry.
        if (flag == -1) flag = 0;
        m_state.m_nDebugFlag.store(flag, std::memory_order_release);
    }
    if (flag != 1) return;

    const std::string caption = LoadMessage(m_platform, IDS_CAPTION);
    const int32_t linkId = m_nLinkId;
    const std::string line1 = FormatText(LoadMessage(m_platform, IDS_LINE_LINK_ID), nullptr,
                                            &linkId);
    const std::string device = ToAnsi(m_bstrDeviceId);
    const std::string line2 =
        FormatText(LoadMessage(m_platform, IDS_LINE_CONTEXT_ID), &device, nullptr);
    const std::string message = LoadMessage(m_platform, messageId);
    // Without a detail the message is shown exactly as stored, its %s included.
    const std::string body = m_strErrorDetail.empty()
                                 ? message
                                 : FormatText(message, &m_strErrorDetail, nullptr);
    const std::string text = line1 + line2 + body;
    m_platform.MessageBoxA(nullptr, text.c_str(), caption.c_str(),
                           platform::kMB_OK | platform::kMB_ICONERROR);
}

}  // namespace kavro
