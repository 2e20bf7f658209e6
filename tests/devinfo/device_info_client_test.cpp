// CDeviceInfoClient: the service object made on first use, the current device standing in for
// an empty identifier, the creation values, and what each failure leaves.
#include <gtest/gtest.h>

#include "devinfo/device_info_client.h"
#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

// The log line of one creation, placed in the exact call order below to show that it happens once
// and under the lock.
const char* const kCreate =
    "CoCreateInstance({68961B23-E3E2-4D7C-9072-6363436C1B25}, null, 5, "
    "{544F2668-6F5D-4FA6-B335-A913527A4261})";

class DeviceInfoClientTest : public CoreTest {
protected:
    // Asks for one value and returns it as plain text, freeing the string the client handed over.
    // A null value becomes "<null>", so a failed query cannot pass for an empty answer.
    std::string Query(CDeviceInfoClient& client, const std::string& key, HRESULT* hr = nullptr) {
        BSTR value = nullptr;
        const HRESULT result = client.QueryValue(Bstr(key), &value);
        if (hr != nullptr) *hr = result;
        std::string text = value == nullptr ? "<null>" : U8(value);
        if (value != nullptr) fake.SysFreeString(value);
        return text;
    }
};

// A non-empty identifier can be stored as it is, so no service is needed. The destructor then has
// nothing to release and must not uninitialise COM, because this client did not initialise it.
TEST_F(DeviceInfoClientTest, SelectingAnIdentifierDoesNotCreateTheService) {
    {
        CDeviceInfoClient client(fake, nullptr);
        client.SelectDevice(Bstr(kDevice));
        EXPECT_EQ(U8(client.Device()), kDevice);
    }
    EXPECT_EQ(fake.ServiceObjectsCreated(), 0);
    EXPECT_TRUE(fake.CallsNamed("CoCreateInstance").empty());
    EXPECT_TRUE(fake.CallsNamed("CoUninitialize").empty());
    EXPECT_EQ(fake.LiveLocks(), 1);  // the process state's alone
}

// The service names its device without the leading "#". The client adds it, so "Tarnwick#M100"
// becomes "#Tarnwick#M100", the form under which the value is stored.
TEST_F(DeviceInfoClientTest, EmptyIdentifierBecomesTheServiceCurrentDevice) {
    fake.SetCurrentDevice("Tarnwick#M100");
    fake.SetServiceValue(kDevice, "$HelpDir$", "C:\\Help");
    // A null and an allocated but empty string must behave alike.
    for (BSTR empty : {static_cast<BSTR>(nullptr), Bstr("")}) {
        CDeviceInfoClient client(fake, empty);
        client.SelectDevice(empty);
        EXPECT_EQ(U8(client.Device()), kDevice);
        EXPECT_EQ(Query(client, "$HelpDir$"), "C:\\Help");
    }
    EXPECT_EQ(fake.ServiceReferences(), 0);
}

// The lock covers only getting the service pointer. The client takes an extra reference inside it,
// leaves the lock, and then makes the query, which keeps the object alive during the call without
// blocking other users of the client. The second query finds the object already made and just
// takes its reference.
TEST_F(DeviceInfoClientTest, MakesTheServiceOnceWithTheCreationValuesAndLocksReentrantly) {
    fake.SetServiceValue(kDevice, "$HelpDir$", "C:\\Help");
    fake.SetServiceValue(kDevice, "$TourDir$", "C:\\Tours");
    {
        CDeviceInfoClient client(fake, Bstr(kDevice));
        fake.ClearCalls();
        EXPECT_EQ(Query(client, "$HelpDir$"), "C:\\Help");
        EXPECT_EQ(Query(client, "$TourDir$"), "C:\\Tours");
        const std::vector<std::string> calls = {
            "EnterCriticalSection(0x2002)",  // 0x2001 is the process state's
            kCreate,
            "Service.AddRef()",
            "LeaveCriticalSection(0x2002)",
            "Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)",
            "Service.Release()",
            "EnterCriticalSection(0x2002)",
            "Service.AddRef()",
            "LeaveCriticalSection(0x2002)",
            "Service.GetDeviceValue(#Tarnwick#M100, $TourDir$)",
            "Service.Release()",
        };
        std::vector<std::string> got;
        // String allocations and conversions are left out, since their number depends on the text
        // handling and says nothing about the service.
        for (const std::string& line : fake.Calls())
            if (line.rfind("Sys", 0) != 0 && line.rfind("MultiByte", 0) != 0) got.push_back(line);
        EXPECT_EQ(got, calls);
        // The references taken for the queries are gone; the one left is the client's own, and its
        // destructor releases it.
        EXPECT_EQ(fake.ServiceReferences(), 1);
    }
    EXPECT_EQ(fake.ServiceObjectsCreated(), 1);
    EXPECT_EQ(fake.ServiceReferences(), 0);
    EXPECT_EQ(fake.LiveLocks(), 1);  // the process state's lock alone
}

// SelectDevice holds the lock and then enters it again to get the service. A critical section
// allows this to the thread that owns it, but a lock that is not recursive would hang here. The
// inner leave comes before the call for the current device, and the outer one after the reference
// is released.
TEST_F(DeviceInfoClientTest, SelectHoldsTheLockWhileGettingTheService) {
    fake.SetCurrentDevice("Tarnwick");
    CDeviceInfoClient client(fake, nullptr);
    fake.ClearCalls();
    client.SelectDevice(nullptr);
    std::vector<std::string> locks;
    for (const std::string& line : fake.Calls())
        if (line.find("CriticalSection") != std::string::npos || line.rfind("Service.", 0) == 0)
            locks.push_back(line);
    const std::vector<std::string> expected = {
        "EnterCriticalSection(0x2002)", "EnterCriticalSection(0x2002)", "Service.AddRef()",
        "LeaveCriticalSection(0x2002)", "Service.GetCurrentDevice()",   "Service.Release()",
        "LeaveCriticalSection(0x2002)",
    };
    EXPECT_EQ(locks, expected);
    EXPECT_EQ(U8(client.Device()), "#Tarnwick");
}

// Only the first creation fails. The failure is not remembered, so the following query creates the
// service, but the identifier is not asked for a second time and stays null.
TEST_F(DeviceInfoClientTest, ServiceNotCreatableLeavesTheIdentifierNullAndReturnsTheError) {
    fake.FailCall("CoCreateInstance");
    fake.SetCurrentDevice("Tarnwick");
    // Scripts an answer for the null identifier, so that getting it proves what was sent.
    fake.SetServiceValue(std::nullopt, "$HelpDir$", "C:\\Null");
    CDeviceInfoClient client(fake, nullptr);
    client.SelectDevice(Bstr(""));
    EXPECT_EQ(client.Device(), nullptr);
    HRESULT hr = 0;
    // The next use tries again, and now sends the null identifier.
    EXPECT_EQ(Query(client, "$HelpDir$", &hr), "C:\\Null");
    EXPECT_EQ(hr, platform::kS_OK);
    EXPECT_EQ(fake.CallsNamed("CoCreateInstance").size(), 2u);
    EXPECT_EQ(fake.CallsNamed("Service.GetDeviceValue").at(0), "Service.GetDeviceValue(null, $HelpDir$)");
}

// When the service cannot be made, the caller gets the error of the creation itself, and no value
// is requested.
TEST_F(DeviceInfoClientTest, QueryReturnsTheCreationErrorWithoutAsking) {
    fake.SetServiceRegistered(false);
    CDeviceInfoClient client(fake, Bstr(kDevice));
    HRESULT hr = 0;
    EXPECT_EQ(Query(client, "$HelpDir$", &hr), "<null>");
    EXPECT_EQ(hr, platform::kREGDB_E_CLASSNOTREG);
    EXPECT_TRUE(fake.CallsNamed("Service.GetDeviceValue").empty());
}

// The service's own error code reaches the caller as it is, not replaced by a general one.
TEST_F(DeviceInfoClientTest, FailingQueryIsPassedOnUnchanged) {
    fake.SetServiceFailure(kDevice, "$HelpDir$", static_cast<HRESULT>(0x80070002u));
    CDeviceInfoClient client(fake, Bstr(kDevice));
    HRESULT hr = 0;
    EXPECT_EQ(Query(client, "$HelpDir$", &hr), "<null>");
    EXPECT_EQ(hr, static_cast<HRESULT>(0x80070002u));
    fake.SetServiceValue(kDevice, "$TourDir$", "C:\\Tours");
    // The failed query above was the first GetDeviceValue call, so this one is the second.
    fake.FailCall("Service.GetDeviceValue", 2);
    EXPECT_EQ(Query(client, "$TourDir$", &hr), "<null>");
    EXPECT_EQ(hr, platform::kE_FAIL);
    // A failed query must still give back the reference it took.
    EXPECT_EQ(fake.ServiceReferences(), 1);  // the client's own, until it is destroyed
}

// Whether the service stores no text, stores empty text or fails, the identifier must end up null
// and not as a lone "#".
TEST_F(DeviceInfoClientTest, CurrentDeviceGivingNothingLeavesTheIdentifierNull) {
    struct Row {
        const char* name;
        std::optional<std::string> current;
        bool failEntry7;
    } rows[] = {
        {"stores nothing", std::nullopt, false},
        {"empty text", "", false},
        {"entry 7 fails", "Tarnwick", true},
    };
    for (const Row& row : rows) {
        CFakePlatform local;
        local.SetCurrentDevice(row.current);
        // Entry 7 is the call for the current device, so the service is created and only this step
        // fails.
        if (row.failEntry7) local.FailCall("Service.GetCurrentDevice");
        {
            CDeviceInfoClient client(local, nullptr);
            client.SelectDevice(nullptr);
            EXPECT_EQ(client.Device(), nullptr) << row.name;
        }
        EXPECT_EQ(local.LiveStrings(), 0) << row.name;
        EXPECT_EQ(local.ServiceReferences(), 0) << row.name;
    }
}

// The current device stands in only when SelectDevice is called. A client made with null and never
// selected sends null as it is.
TEST_F(DeviceInfoClientTest, NeverSelectedClientSendsNull) {
    fake.SetServiceValue(std::nullopt, "$HelpDir$", "C:\\Null");
    CDeviceInfoClient client(fake, nullptr);
    EXPECT_EQ(Query(client, "$HelpDir$"), "C:\\Null");
    EXPECT_EQ(Query(client, "$HelpDir$"), "C:\\Null");
    EXPECT_EQ(fake.ServiceObjectsCreated(), 1);
}

// A nonzero second argument initialises COM and makes the destructor undo it once. The flag holds
// only the last call's value: after 1, 1 and 0 there were two initialisations and the destructor
// undoes none, hence a balance of 2.
TEST_F(DeviceInfoClientTest, AttachWithComInitialisesAndTheDestructorBalances) {
    {
        CDeviceInfoClient client(fake, nullptr);
        client.Attach(Bstr(kDevice), 1);
        EXPECT_EQ(fake.ComInitBalance(), 1);
        EXPECT_EQ(U8(client.Device()), kDevice);
        client.Attach(nullptr, 1);  // a null identifier keeps the held one
        EXPECT_EQ(U8(client.Device()), kDevice);
        client.Attach(nullptr, 0);
    }
    EXPECT_EQ(fake.ComInitBalance(), 2);  // the last Attach turned the flag off
    // Brings the balance back to 0 by hand so that the last part starts even: one Attach adds 1
    // and the destructor takes it away.
    fake.CoUninitialize();
    fake.CoUninitialize();
    {
        CDeviceInfoClient client(fake, nullptr);
        client.Attach(nullptr, 1);
    }
    EXPECT_EQ(fake.ComInitBalance(), 0);
}

TEST_F(DeviceInfoClientTest, WorksWithoutALock) {
    // The first lock is the process state's, made by the fixture, so the second is the client's.
    fake.FailCall("InitializeCriticalSection", 2);
    fake.SetServiceValue(kDevice, "$HelpDir$", "C:\\Help");
    CDeviceInfoClient client(fake, Bstr(kDevice));
    EXPECT_EQ(Query(client, "$HelpDir$"), "C:\\Help");
    // A client whose lock could not be set up still works, but it must not enter a critical
    // section that was not initialised.
    EXPECT_TRUE(fake.CallsNamed("EnterCriticalSection").empty());
}

}  // namespace
}  // namespace kavro::testing
