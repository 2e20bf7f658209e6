// The caching platform against the real profile read of the posix layer: the same answers,
// and one parse per file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/com.h"
#include "caching_platform.h"
#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

using namespace kavro::platform;

// ---- the caching platform -------------------------------------------------------------------

// Counts the profile reads that reach the platform below.
class CCountingPlatform : public CForwardingPlatform {
public:
    using CForwardingPlatform::CForwardingPlatform;
    // Adds one to the count, then forwards the arguments unchanged. Placed beneath a
    // CCachingPlatform, it sees just the reads the cache passes on, so the count tells memory
    // answers from forwarded ones.
    DWORD GetPrivateProfileStringA(const char* a, const char* k, const char* d, char* b, DWORD s,
                                   const char* f) override {
        ++reads;
        return CForwardingPlatform::GetPrivateProfileStringA(a, k, d, b, s, f);
    }
    int reads = 0;
};

// There is no expected value: the system platform's own answer to the same question is the
// expectation, and `why` just names the case in a failure message.
struct ProfileCase {
    std::string text;
    std::string section, key;
    // reason
    const char* why;
};

TEST(CachingPlatform, AnswersAsTheRealProfileRead) {
    CToolFolder f;
    // 400 characters exceed the largest size asked for (260), so this value is cut at all three
    // sizes.
    const std::string longValue(400, 'v');
    // Texts with NUL bytes need an explicit length (17 and 28 bytes), because a plain literal
    // would end at the first NUL. In the UTF-16 text the 5 and the 7 begin new literals, since
    // "\05" and "\07" would be read as single octal escapes.
    const ProfileCase cases[] = {
        {"[Links]\n57=a,b\n", "Links", "57", "plain"},
        {"[Links]\r\n57 = \"a,WH\" \r\n", "links", "57", "quotes, blanks, CR LF, case"},
        {"[Links]\r57='x'\r58=y\r", "LINKS", "58", "lone CR line ends"},
        {"  [ Links ]  junk\n  57\t=\t v \t\n", "Links", "57", "blanks around names"},
        {"[Links]\n57=" + longValue + "\n", "Links", "57", "cut to the buffer"},
        {"[Links]\n57=first\n57=second\n", "Links", "57", "first entry of a key wins"},
        {"[Links]\n1=a\n[Other]\n2=b\n[LINKS]\n57=later\n", "Links", "57",
         "a second section of the name is never searched"},
        {"57=before any section\n[Links]\n", "Links", "57", "no section"},
        {"[Links]\n;57=comment\n", "Links", ";57", "a ; line is an entry"},
        {"57=before\n[Links]\n57=x\n", "", "57", "the lines before the first section"},
        {"57=before\n[]\n58=x\n", "", "58", "[] is a later section of the empty name"},
        {"[Links]\n57\n", "Links", "57", "a line without ="},
        {"[Links\n57=x\n", "Links", "57", "no ] : no section line"},
        {"[Links]\n57=\"\n", "Links", "57", "one quotation mark"},
        {"[Links]\n57=''\n", "Links", "57", "empty quoted"},
        {"[Links]\n57=a\"\n", "Links", "57", "quote at the end only"},
        {std::string("[Links]\n57=ab\0cd\n", 17), "Links", "57", "NUL ends the value"},
        {"\xEF\xBB\xBF[Links]\n57=bom\n", "Links", "57", "UTF-8 byte-order mark"},
        {std::string("\xFF\xFE[\0L\0i\0n\0k\0s\0]\0\n\0" "5\0" "7\0=\0w\0\n\0", 28), "Links", "57",
         "UTF-16 little-endian"},
        {"[Links]\n57=x\n", "Links", "5=7", "a key with = matches nothing"},
        {"[Links]\n57=x\n", "Nope", "57", "missing section"},
        {"[Links]\n\xC3\x84=umlaut\n", "Links", "\xC3\xA4", "letters beyond ASCII fold too"},
        {"[\xD0\x96]\n57=x\n", "\xD0\xB6", "57", "section names beyond ASCII fold"},
    };
    int n = 0;
    for (const ProfileCase& c : cases) {
        // The running number gives each case its own file (db1.kdb, db2.kdb and so on), so no
        // answer can come from the text of an earlier case.
        const std::string file = f.Write("db" + std::to_string(++n) + ".kdb", c.text);
        // The sizes include the terminating NUL: 260 holds the short values whole, 4 leaves three
        // characters ("a,b" still fits, the 12-character default does not), and 1 leaves room for
        // the NUL alone.
        for (DWORD size : {260u, 4u, 1u}) {
            // A new cache for each size makes every comparison go through a fresh parse, not
            // through what the previous size left in memory.
            CCachingPlatform cache(SystemPlatform());
            char a[512], b[512];
            // The filler makes a forgotten terminator visible: the byte after the answer would
            // then be '#' on one side and NUL on the other.
            std::memset(a, '#', sizeof a);
            std::memset(b, '#', sizeof b);
            DWORD na = cache.GetPrivateProfileStringA(c.section.c_str(), c.key.c_str(),
                                                      "KeyNotFound!", a, size, file.c_str());
            DWORD nb = SystemPlatform().GetPrivateProfileStringA(
                c.section.c_str(), c.key.c_str(), "KeyNotFound!", b, size, file.c_str());
            EXPECT_EQ(na, nb) << c.why << ", size " << size;
            // One byte more than the returned length is compared, so the terminator counts too.
            // The length leaves out the NUL: a cut answer at size 4 returns 3, and four bytes are
            // compared.
            EXPECT_EQ(std::string(a, na + 1), std::string(b, nb + 1)) << c.why << ", size " << size;
        }
    }
    // A missing file, with a default that has trailing blanks (the real read drops them).
    CCachingPlatform cache(SystemPlatform());
    char a[64], b[64];
    DWORD na = cache.GetPrivateProfileStringA("Links", "57", "dflt  ", a, 64,
                                              f.Path("missing.kdb").c_str());
    DWORD nb = SystemPlatform().GetPrivateProfileStringA("Links", "57", "dflt  ", b, 64,
                                                         f.Path("missing.kdb").c_str());
    // These buffers are not filled beforehand, so just the returned characters are compared. Equal
    // strings also imply equal lengths.
    EXPECT_EQ(std::string(a, na), std::string(b, nb));
}

TEST(CachingPlatform, ParsesEachFileOnceAndAnswersFromMemory) {
    CToolFolder f;
    std::string text = "[Links]\n";
    for (int i = 1; i <= 1000; ++i) text += std::to_string(i) + "=record " + std::to_string(i) + "\n";
    const std::string file = f.Write("big.kdb", text);
    // The library's own path form: backslashes.
    const std::string libraryPath = f.Root() + "\\big.kdb";
    // The counter sits between the cache and the system platform, so it rises only when the cache
    // does not answer by itself.
    CCountingPlatform counter(SystemPlatform());
    CCachingPlatform cache(counter);
    char buffer[260];
    for (int i = 1; i <= 1000; ++i) {
        DWORD n = cache.GetPrivateProfileStringA("Links", std::to_string(i).c_str(),
                                                 "KeyNotFound!", buffer, 260, libraryPath.c_str());
        ASSERT_EQ(std::string(buffer, n), "record " + std::to_string(i));
    }
    // A thousand different keys must cost one parse. Zero counted reads also show that the cache
    // gets the file's text without the profile read of the platform below.
    EXPECT_EQ(cache.FilesParsed(), 1);
    EXPECT_EQ(counter.reads, 0);

    // A relative name depends on the current directory: it is passed on every time.
    cache.GetPrivateProfileStringA("Links", "1", "KeyNotFound!", buffer, 260, "big.kdb");
    // The same question is repeated on purpose: if the first answer had been kept, the count would
    // stay at 1. The answers themselves are not checked.
    cache.GetPrivateProfileStringA("Links", "1", "KeyNotFound!", buffer, 260, "big.kdb");
    EXPECT_EQ(counter.reads, 2);
}

// The device-information service, as the library reaches it.
struct ServiceAnswer {
    HRESULT hr;
    // Empty optional and empty string are different answers: the first means the service gave a
    // null string, the second a string of length 0, as for $Lang$ below.
    std::optional<std::u16string> text;
    bool operator==(const ServiceAnswer&) const = default;
};

// Makes one complete trip through the service: create the object, ask, copy the text, free the
// strings, release the object. The platform is a parameter so that the cached and the direct
// answer are obtained by identical steps.
ServiceAnswer AskService(IPlatform& platform, const char16_t* device, const char16_t* key) {
    void* object = nullptr;
    HRESULT created = platform.CoCreateInstance(kCLSID_DeviceInfoService, nullptr,
                                                kCLSCTX_INPROC_SERVER | kCLSCTX_LOCAL_SERVER,
                                                kIID_DeviceInfoService, &object);
    // A negative HRESULT is a failure. There is no object to release and no string allocated yet,
    // so returning here leaks nothing.
    if (created < 0) return {created, std::nullopt};
    auto* service = static_cast<IDeviceInfoService*>(object);
    // A null device stays null instead of becoming an empty string, which keeps the questions with
    // nullptr and u"" apart.
    BSTR bDevice = device != nullptr ? platform.SysAllocString(device) : nullptr;
    BSTR bKey = platform.SysAllocString(key);
    BSTR value = nullptr;
    ServiceAnswer answer{};
    if (key == nullptr) {
        answer.hr = service->lpVtbl->GetCurrentDevice(service, &value);
    } else {
        answer.hr = service->lpVtbl->GetDeviceValue(service, bDevice, bKey, &value);
    }
    // The text is copied before `value` is freed. SysStringLen supplies the length, so the copy
    // does not depend on finding a NUL.
    if (value != nullptr) answer.text = std::u16string(value, platform.SysStringLen(value));
    // By the COM rules the caller owns the returned string as well as its own two arguments, so
    // all three are freed here. Release then gives back the reference obtained from
    // CoCreateInstance.
    platform.SysFreeString(value);
    platform.SysFreeString(bKey);
    platform.SysFreeString(bDevice);
    service->lpVtbl->Release(service);
    return answer;
}

TEST(CachingPlatform, AsksTheServiceEachQuestionOnce) {
    CToolFolder f;
    const std::string devices = f.Write(
        "devices.ini", "[Service]\nCurrentDevice=T#M1\n[#T]\n$HelpDir$=/h\n[#T#M1]\n$Lang$=\n");
    // Must come before the first question, so that both platforms are asked with this device file
    // in place. The checks below are EXPECTs, which do not leave the function, so the unsetenv at
    // the end is reached.
    setenv("KAVRO_DEVICE_INFO", devices.c_str(), 1);
    struct {
        const char16_t* device;
        const char16_t* key;  // null: the current device
    } const questions[] = {
        {u"#T#M1", u"$HelpDir$"},  // from the maker's section
        {u"#T#M1", u"$Lang$"},     // an empty value
        {u"#T#M1", u"$None$"},     // no section holds it: a failure and no text
        {nullptr, u"$HelpDir$"},   // a null identifier
        {u"", u"$HelpDir$"},
        {u"#T#M1", nullptr},
    };
    // One cache serves all three rounds: the first fills it and the later two must be answered
    // from memory.
    CCachingPlatform cache(SystemPlatform());
    for (int round = 0; round < 3; ++round) {
        for (const auto& q : questions) {
            EXPECT_EQ(AskService(cache, q.device, q.key), AskService(SystemPlatform(), q.device, q.key))
                << "round " << round;
        }
    }
    // Three rounds of six questions make 18 calls, of which six may reach the service. The failing
    // $None$ is among the six, so failures are remembered too, and the null and the empty device
    // count as two questions.
    EXPECT_EQ(cache.ServiceQuestionsAsked(), 6);
    unsetenv("KAVRO_DEVICE_INFO");
}

TEST(CachingPlatform, ListsKeysInFileOrderOnce) {
    // "b" repeats "B" when case is ignored, and [linknames] repeats [LinkNames]. The index
    // therefore keeps B=1, drops b=3 and leaves out the whole last section, which is why z is not
    // found at the end.
    CProfileIndex index("[LinkNames]\nB=1\na=2\nb=3\n;c=4\n[Links]\n2=x\n1=y\n[linknames]\nz=9\n");
    // ";c=4" is an entry of the key ";c", as Windows reads it.
    EXPECT_EQ(index.Keys("linknames"), (std::vector<std::string>{"B", "a", ";c"}));
    // 2 stands before 1 because keys keep the order of the file and are not sorted.
    EXPECT_EQ(index.Keys("Links"), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(index.Sections(), (std::vector<std::string>{"LinkNames", "Links"}));
    EXPECT_EQ(index.Find("LinkNames", "b").value_or("none"), "1");
    EXPECT_FALSE(index.Find("LinkNames", "z").has_value());
}

}  // namespace
}  // namespace kavro::tool::testing
