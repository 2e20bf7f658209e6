// The registry-file parser's case table, and the registry calls over a real registry file.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/platform.h"
#include "platform/posix/registry_file.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

using platform::posix::CRegistryFile;
using platform::posix::CPosixPlatform;

// The long spelling of the key path. The case table looks up this one form in each row, so the
// rows that write the key in the file in lower case, as HKLM or with a trailing backslash succeed
// only if the parser brings both spellings together.
constexpr const char* kKavro = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro";

// Builds the expected bytes by shifting, low byte first, so the result does not depend on the byte
// order of the machine: Dword(10) gives 0A 00 00 00 and Dword(0xFFFFFFFE) gives FE FF FF FF.
std::string Dword(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// One registry file as text and one lookup in it. type and bytes are compared only when found is
// true, so the rows that expect no value just carry 0 and an empty string there.
struct ParseRow {
    std::string text;
    const char* key;
    const char* name;
    bool found;
    platform::DWORD type;
    std::string bytes;
    const char* reason;
};

TEST(RegistryFile, CaseTable) {
    // Both prefixes end right after the key line, so whatever a row appends belongs to that key.
    // This one ends its lines with CR LF, v5 with LF alone, which covers both line ends.
    const std::string v4 = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\r\n";
    const std::string v5 =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n";
    // Expected bytes that contain a NUL are given with an explicit length, since a plain literal
    // would be cut at the first NUL: std::string("1\0", 2) is the character and its terminator.
    // The two hex(2) rows differ by header: 25,00 after REGEDIT4 stays two bytes, while
    // 25,00,41,00,00,00 after the version 5 header is three UTF-16 units and becomes the three
    // bytes of "%A" and a NUL.
    const ParseRow rows[] = {
        {v4 + "\"Debug\"=dword:00000001\r\n", kKavro, "Debug", true, platform::kREG_DWORD,
         Dword(1), "a dword: 4 little-endian bytes"},
        {v5 + "\"Debug\"=dword:0000000a\n", kKavro, "Debug", true, platform::kREG_DWORD, Dword(10),
         "version 5 header"},
        {v4 + "\"Big\"=dword:FFFFfffe\r\n", kKavro, "Big", true, platform::kREG_DWORD,
         Dword(0xFFFFFFFEu), "hex digits of either case"},
        {v4 + "\"Debug\"=\"1\"\r\n", kKavro, "Debug", true, platform::kREG_SZ, std::string("1\0", 2),
         "a string: its bytes and a NUL"},
        {v4 + "@=\"default\"\r\n", kKavro, "", true, platform::kREG_SZ,
         std::string("default\0", 8), "the default value is the empty name"},
        {v4 + "\"Path\"=\"C:\\\\Help\\\\ \\\"x\\\"\"\r\n", kKavro, "Path", true, platform::kREG_SZ,
         std::string("C:\\Help\\ \"x\"\0", 13), "\\\\ and \\\" are escapes"},
        {v4 + "\"Odd\"=\"a\\nb\"\r\n", kKavro, "Odd", true, platform::kREG_SZ,
         std::string("a\\nb\0", 5), "another backslash stays with its character"},
        {v4 + "\"Bin\"=hex:01,ff,2A\r\n", kKavro, "Bin", true, platform::kREG_BINARY, "\x01\xff\x2a",
         "binary bytes"},
        {v4 + "\"Bin\"=hex:01,02,\\\r\n  03,04\r\n", kKavro, "Bin", true, platform::kREG_BINARY,
         "\x01\x02\x03\x04", "a hex list continued on the next line"},
        {v4 + "\"Empty\"=hex:\r\n", kKavro, "Empty", true, platform::kREG_BINARY, "",
         "an empty hex list"},
        {v4 + "\"Exp\"=hex(2):25,00\r\n", kKavro, "Exp", true, platform::kREG_EXPAND_SZ,
         std::string("%\0", 2), "REGEDIT4 text bytes are taken as they are"},
        {v5 + "\"Exp\"=hex(2):25,00,41,00,00,00\n", kKavro, "Exp", true, platform::kREG_EXPAND_SZ,
         std::string("%A\0", 3), "version 5 text bytes are UTF-16 and read as UTF-8"},
        {v4 + "\"Debug\"=dword:1\r\n\"debug\"=dword:2\r\n", kKavro, "DEBUG", true,
         platform::kREG_DWORD, Dword(2), "value names ignore case; the later line wins"},
        {v4 + "\"Debug\"=dword:1\r\n\"Debug\"=-\r\n", kKavro, "Debug", false, 0, "",
         "= - deletes the value"},
        {v4 + "\"Debug\"=dword:123456789\r\n", kKavro, "Debug", false, 0, "",
         "more than 8 digits: the line is skipped"},
        {v4 + "\"Debug\"=dword:xyz\r\n", kKavro, "Debug", false, 0, "", "no hex number"},
        {v4 + "; \"Debug\"=dword:1\r\n", kKavro, "Debug", false, 0, "", "a comment"},
        {v4 + "\"Debug\" = dword:00000001\r\n", kKavro, "Debug", true, platform::kREG_DWORD,
         Dword(1), "blanks around ="},
        {"REGEDIT4\n[hkey_local_machine\\SOFTWARE\\tarnwick\\VISTANE\\kavro]\n\"D\"=dword:1\n",
         kKavro, "D", true, platform::kREG_DWORD, Dword(1), "key paths ignore case"},
        {"REGEDIT4\n[HKLM\\Software\\Tarnwick\\Vistane\\Kavro\\]\n\"D\"=dword:1\n", kKavro, "D",
         true, platform::kREG_DWORD, Dword(1), "short root name, trailing backslash"},
        {v4 + "[-HKEY_LOCAL_MACHINE\\Software\\Tarnwick]\r\n", kKavro, "Debug", false, 0, "",
         "[-key] deletes the key and its subkeys"},
        {"REGEDIT5\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n\"D\"=dword:1\n",
         kKavro, "D", false, 0, "", "a wrong header: the file holds nothing"},
        {"\"D\"=dword:1\nREGEDIT4\n", kKavro, "D", false, 0, "", "the header must come first"},
        {"\xEF\xBB\xBFREGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n\"D\"=\"x\"\n",
         kKavro, "D", true, platform::kREG_SZ, std::string("x\0", 2), "a UTF-8 byte-order mark"},
    };
    for (const ParseRow& row : rows) {
        // A new object for each row, so no row can find a value that an earlier one left behind.
        CRegistryFile file;
        // The result of Parse is not looked at, because some rows hold a file with a bad header;
        // what counts is what Value then finds.
        file.Parse(row.text);
        const auto value = file.Value(row.key, row.name);
        // A mismatch here ends the whole test, so the rows after it are not run; the reason text
        // tells which row it was.
        ASSERT_EQ(value.has_value(), row.found) << row.reason;
        if (!value) continue;
        EXPECT_EQ(value->nType, row.type) << row.reason;
        EXPECT_EQ(value->strData, row.bytes) << row.reason;
    }
}

TEST(RegistryFile, Utf16FileAsTheEditorWritesIt) {
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\r\n"
        u"\"Opener\"=\"/usr/bin/tr\u00e9s\"\r\n";
    // The byte-order mark FF FE announces little-endian UTF-16, so the loop writes the low byte of
    // each unit first: U+00E9 becomes E9 00.
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    CRegistryFile file;
    ASSERT_TRUE(file.Parse(bytes));
    const auto value = file.Value(std::string(kKavro) + "\\Posix", "Opener");
    ASSERT_TRUE(value.has_value());
    // The value comes back as UTF-8: 11 bytes for "/usr/bin/tr", two for the accented letter, one
    // for "s" and the NUL make 15.
    EXPECT_EQ(value->strData, std::string("/usr/bin/tr\xC3\xA9s\0", 15));
}

// The file names only the deepest key, so the keys above it exist by implication. A path has to
// match in whole components, and an unknown root has no keys.
TEST(RegistryFile, ParentsOfAKeyExist) {
    CRegistryFile file;
    file.Parse("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n");
    EXPECT_TRUE(file.HasKey("HKEY_LOCAL_MACHINE\\Software\\Tarnwick"));
    EXPECT_TRUE(file.HasKey("HKEY_LOCAL_MACHINE"));
    EXPECT_FALSE(file.HasKey("HKEY_LOCAL_MACHINE\\Software\\Tarn"));  // no prefix match
    EXPECT_FALSE(file.HasKey("HKEY_NOWHERE\\Software"));
}

// The members are built in the order they are declared, and SetUp runs after that. m_env uses
// m_dir and so must stay below it. m_platform is built before registry.reg is written, so these
// tests rely on the file being read at a later call and not in the constructor.
class RegistryCalls : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_dir / "registry.reg",
                  "REGEDIT4\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\r\n"
                  "\"Debug\"=dword:00000001\r\n"
                  "\"Name\"=\"abcdefgh\"\r\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{X}\\InprocServer32]\r\n"
                  "@=\"/opt/hh/hhctrl.ocx\"\r\n");
    }
    CTempDir m_dir;
    CScopedEnv m_env{"KAVRO_REGISTRY", m_dir / "registry.reg"};
    CPosixPlatform m_platform;
};

TEST_F(RegistryCalls, DebugFlagReadsAsOnWindows) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(m_platform.RegOpenKeyExA(platform::kHKEY_LOCAL_MACHINE,
                                       "Software\\Tarnwick\\Vistane\\Kavro", 0,
                                       platform::kKEY_QUERY_VALUE, &key),
              platform::kERROR_SUCCESS);
    int32_t flag = 0;
    // The size goes in as the room in the buffer and comes back as the length of the value.
    platform::DWORD size = 4;
    EXPECT_EQ(m_platform.RegQueryValueExA(key, "Debug", nullptr, nullptr,
                                          reinterpret_cast<platform::BYTE*>(&flag), &size),
              platform::kERROR_SUCCESS);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(size, 4u);

    // A 9-byte string does not fit 4 bytes: the size needed, nothing copied.
    flag = 0;
    // Flag and size are set again so that the checks below mean something: a flag still 0 proves
    // that no byte was written, and a size of 9 must come from this call.
    size = 4;
    platform::DWORD type = 0;
    // The file spells the value "Name"; asking for "name" also checks that the call ignores case.
    EXPECT_EQ(m_platform.RegQueryValueExA(key, "name", nullptr, &type,
                                          reinterpret_cast<platform::BYTE*>(&flag), &size),
              platform::kERROR_MORE_DATA);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(type, platform::kREG_SZ);

    // Without a buffer the call only reports the length, and succeeds although the size passed in
    // is 0: eight letters and the NUL make 9.
    size = 0;
    EXPECT_EQ(m_platform.RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size),
              platform::kERROR_SUCCESS);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(m_platform.RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size),
              platform::kERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_platform.RegCloseKey(key), platform::kERROR_SUCCESS);
    // A closed handle is no handle any more.
    EXPECT_EQ(m_platform.RegQueryValueExA(key, "Debug", nullptr, nullptr, nullptr, &size), 6);
    // Closing a second time must fail with the same code as the query, not pass silently.
    EXPECT_EQ(m_platform.RegCloseKey(key), 6);
}

TEST_F(RegistryCalls, MissingKeyOrFile) {
    // Starts as a non-null value, so the null check after the failed open shows that the call
    // itself cleared the handle.
    platform::HKEY key = reinterpret_cast<platform::HKEY>(1);
    EXPECT_EQ(m_platform.RegOpenKeyExA(platform::kHKEY_LOCAL_MACHINE, "Software\\Nobody", 0,
                                       platform::kKEY_QUERY_VALUE, &key),
              platform::kERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // The key asked for next is present in registry.reg, so this open can fail only if the same
    // platform object follows the changed variable to a file that was never written.
    CScopedEnv none("KAVRO_REGISTRY", m_dir / "nothing.reg");
    EXPECT_EQ(m_platform.RegOpenKeyExA(platform::kHKEY_LOCAL_MACHINE,
                                       "Software\\Tarnwick\\Vistane\\Kavro", 0,
                                       platform::kKEY_QUERY_VALUE, &key),
              platform::kERROR_FILE_NOT_FOUND);
}

// The file has the class only under HKEY_LOCAL_MACHINE\Software\Classes, so the open must map the
// classes root to that place. It also asks for {x} where the file has {X}.
TEST_F(RegistryCalls, ClassesRootSeesMachineClasses) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(m_platform.RegOpenKeyExA(platform::kHKEY_CLASSES_ROOT,
                                       "CLSID\\{x}\\InprocServer32", 0, platform::kKEY_READ,
                                       &key),
              platform::kERROR_SUCCESS);
    char path[260];
    platform::DWORD size = sizeof path;
    // A null value name asks for the default value, the "@=" line of the file.
    EXPECT_EQ(m_platform.RegQueryValueExA(key, nullptr, nullptr, nullptr,
                                          reinterpret_cast<platform::BYTE*>(path), &size),
              platform::kERROR_SUCCESS);
    EXPECT_STREQ(path, "/opt/hh/hhctrl.ocx");
    m_platform.RegCloseKey(key);
}

TEST_F(RegistryCalls, SubkeyOfAnOpenKey) {
    platform::HKEY software = nullptr;
    // No line of the file names Software by itself; it can be opened because keys below it are
    // listed.
    ASSERT_EQ(m_platform.RegOpenKeyExA(platform::kHKEY_LOCAL_MACHINE, "SOFTWARE", 0,
                                       platform::kKEY_READ, &software),
              platform::kERROR_SUCCESS);
    platform::HKEY kavro = nullptr;
    // The path is relative to the open handle, so the full key is put together from both calls,
    // again without regard to case.
    ASSERT_EQ(m_platform.RegOpenKeyExA(software, "tarnwick\\vistane\\kavro", 0,
                                       platform::kKEY_READ, &kavro),
              platform::kERROR_SUCCESS);
    platform::DWORD size = 0;
    EXPECT_EQ(m_platform.RegQueryValueExA(kavro, "Debug", nullptr, nullptr, nullptr, &size),
              platform::kERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    m_platform.RegCloseKey(kavro);
    m_platform.RegCloseKey(software);
}

}  // namespace
}  // namespace kavro::testing
