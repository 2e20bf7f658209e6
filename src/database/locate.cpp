// LocateDatabases: the help directory, the primary link database and the model's product
// link database of the request's device.
#include <memory>
#include <new>
#include <string>

#include "devinfo/device_id.h"
#include "devinfo/device_info_client.h"
#include "records/link_codes.h"
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

namespace {
constexpr const char* kPrimaryDatabase = "zvqkav10.kdb";
constexpr const char* kProductDatabasePrefix = "zvokav08.";
}  // namespace

int CLinkRequest::LocateDatabases() {
    int result = 0;
    BSTR bstrLocatedDir = nullptr;

    FetchHelpDir();

    std::unique_ptr<CDeviceInfoClient> client(
        new (std::nothrow) CDeviceInfoClient(m_platform, m_bstrDeviceId));
    HRESULT status = -1;
    if (client != nullptr) {
        // For this client an empty identifier becomes the service's current device.
        client->SelectDevice(m_bstrDeviceId);
        BSTR key = ToBstr(kHelpDirKey);
        status = client->QueryValue(key, &bstrLocatedDir);
        FreeBstr(key);
        // The model comes from the caller's identifier, not from the one chosen above. A
        // second SetDevice replaces the model of the first.
        FreeBstr(m_bstrModelId);
        SplitDeviceId(m_platform, m_bstrDeviceId, nullptr, &m_bstrModelId, nullptr, nullptr);
    }

    const std::string locatedDir = ToAnsi(bstrLocatedDir);

    if (m_bstrProductDb == nullptr || m_platform.SysStringLen(m_bstrProductDb) == 0) {
        FetchProductDb();
        if (m_bstrProductDb != nullptr && m_platform.SysStringLen(m_bstrProductDb) != 0)
            m_strProductDatabase = locatedDir + "\\" + ToAnsi(m_bstrProductDb);
        else
            ReportError(IDS_NO_DATABASE_DIR);
    }

    if (status < 0) {
        m_strErrorDetail.clear();
        ReportError(IDS_NO_DATABASE_DIR);
    }

    m_bCheckingDir = 1;
    if (CheckPath(locatedDir) == 1) {
        m_strDatabase = locatedDir + "\\" + kPrimaryDatabase;
        m_bCheckingDir = 0;
        if (CheckPath(m_strDatabase) == 1) result = 1;
    }

    // The primary database is tested once more before its product list is read; with a
    // missing help directory m_strDatabase is still empty and the test fails silently.
    if (CheckPath(m_strDatabase) == 1) {
        const std::string model = ToAnsi(m_bstrModelId);
        for (int n = 1;; ++n) {
            ReadProfile(m_strDatabase, "Products", std::to_string(n), m_strRecord);
            // The first missing number ends the list; entries after a gap are never seen.
            bool last = m_strRecord == kKeyNotFound;
            const std::string modelField = GetField(1);
            const std::string suffix = GetField(2);
            if (modelField == model) {
                if (CheckPath(locatedDir) == 1)
                    m_strProductDatabase = locatedDir + "\\" + kProductDatabasePrefix + suffix;
                last = true;
            }
            if (last) break;
        }
    }

    client.reset();
    FreeBstr(bstrLocatedDir);
    return result;
}

}  // namespace kavro
