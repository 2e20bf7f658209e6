// FetchHelpDir and FetchProductDb: one value each from the device-information service.
#include <memory>
#include <new>

#include "devinfo/device_info_client.h"
#include "records/link_codes.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {

// Asks the service for `key` about the request's identifier as the caller gave it (no
// SelectDevice: an empty identifier is sent empty). -1 when no client could be made.
HRESULT FetchValue(CLinkRequest& request, const char* key, BSTR& out, int failureMessage) {
    BSTR bstrKey = request.ToBstr(key);
    HRESULT result = -1;
    {
        std::unique_ptr<CDeviceInfoClient> client(
            new (std::nothrow) CDeviceInfoClient(request.Platform(), request.m_bstrDeviceId));
        if (client != nullptr) {
            // The service overwrites the out-value; what a previous SetDevice left there
            // would otherwise be lost.
            request.FreeBstr(out);
            result = client->QueryValue(bstrKey, &out);
        }
        if (client == nullptr || result < 0) {
            request.m_strErrorDetail.clear();
            request.ReportError(failureMessage);
        }
    }
    request.FreeBstr(bstrKey);
    return result;
}

}  // namespace

HRESULT CLinkRequest::FetchHelpDir() {
    const HRESULT result = FetchValue(*this, kHelpDirKey, m_bstrHelpDir, IDS_NO_HELP_DIR);
    // Mirrors whatever the service left, on failure too.
    m_strHelpDir = ToAnsi(m_bstrHelpDir);
    return result;
}

HRESULT CLinkRequest::FetchProductDb() {
    return FetchValue(*this, kProductDbKey, m_bstrProductDb, IDS_NO_PRODUCT_DB);
}

}  // namespace kavro
