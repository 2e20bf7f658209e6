// TE links: a model's product tour, found through the device-information service and opened
// through the shell.
#include <memory>
#include <new>

#include "devinfo/device_info_client.h"
#include "records/link_codes.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

constexpr const char* kTourMaker = "#Tarnwick";
constexpr platform::HINSTANCE_RESULT kShellErrorMax = 32;

// The wide strings of one preparation, freed on every way out.
class CHeldBstrs {
public:
    explicit CHeldBstrs(CLinkRequest& request) : m_request(request) {}
    ~CHeldBstrs() {
        for (BSTR& text : m_texts) m_request.FreeBstr(text);
    }
    CHeldBstrs(const CHeldBstrs&) = delete;
    CHeldBstrs& operator=(const CHeldBstrs&) = delete;

    BSTR& DeviceId() { return m_texts[0]; }
    BSTR& Key() { return m_texts[1]; }
    BSTR& Answer() { return m_texts[2]; }

private:
    CLinkRequest& m_request;
    BSTR m_texts[3] = {nullptr, nullptr, nullptr};
};

}  // namespace

int CLinkRequest::PrepareTour() {
    if (Resolve() != 1) return 0;

    m_strTourModel = GetField(4);
    CHeldBstrs held(*this);
    if (m_strTourModel.empty()) {
        // Without a model the service is asked about no device; the report says so first.
        m_strErrorDetail.clear();
        ReportError(IDS_TOUR_FAILURE);
    } else {
        held.DeviceId() = ToBstr(std::string(kTourMaker) + "#" + m_strTourModel);
    }

    std::string tourDir;
    std::unique_ptr<CDeviceInfoClient> client(new (std::nothrow)
                                                  CDeviceInfoClient(m_platform, held.DeviceId()));
    HRESULT status = -1;
    if (client != nullptr) {
        held.Key() = ToBstr(kTourDirKey);
        status = client->QueryValue(held.Key(), &held.Answer());
    }
    if (status >= 0) {
        tourDir = ToAnsi(held.Answer());
    } else {
        // No tour directory of its own: the model's "tour" folder under the suite's target
        // directory. Whatever that query gives (or not) is the base.
        client.reset();
        FreeBstr(held.Answer());
        FreeBstr(held.Key());
        FreeBstr(held.DeviceId());
        held.DeviceId() = ToBstr(kTourMaker);
        client.reset(new (std::nothrow) CDeviceInfoClient(m_platform, held.DeviceId()));
        if (client != nullptr) {
            held.Key() = ToBstr("$TargetDir$");
            client->QueryValue(held.Key(), &held.Answer());
        }
        tourDir = ToAnsi(held.Answer()) + "\\" + m_strTourModel + "\\tour";
    }

    m_bCheckingDir = 1;
    if (CheckPath(tourDir) != 1) return 0;
    m_strTourDir = tourDir;

    std::string page = tourDir;
    if (!page.empty() && page.back() == '\\') page.pop_back();
    if (m_strTarget.find(".htm", 1) != std::string::npos) {
        page += '\\';
        page += m_strTarget;
    } else {
        page = m_strTarget;
    }

    // A web address cannot be tested here; the browser reports it itself.
    m_bCheckingDir = 0;
    if (page.find("http://") == std::string::npos && CheckPath(page) != 1) return 0;

    m_strTourTarget = page;
    m_nLinkId = 0;
    m_nHelpCommand = 0;
    return 1;
}

int CLinkRequest::LinkTour(int linkId) {
    m_nLinkId = linkId;
    // A tour whose directory or page is missing did not open; the preparation has already
    // said why.
    if (PrepareTour() != 1) return 0;

    const platform::HINSTANCE_RESULT result =
        m_platform.ShellExecuteA(nullptr, "open", m_strTourTarget.c_str(), nullptr,
                                 m_strTourDir.c_str(), platform::kSW_SHOWNORMAL);
    if (result > kShellErrorMax) return 1;

    m_strErrorDetail = m_strLinkKey;
    ReportError(IDS_SE_FAILURE);
    return 0;
}

}  // namespace kavro
