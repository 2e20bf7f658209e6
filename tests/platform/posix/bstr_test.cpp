// Wide strings and the UTF-8 / UTF-16 conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kavrolink.h"
#include "platform/posix/platform.h"

namespace kavro::testing {
namespace {

using platform::posix::CPosixPlatform;
using platform::UINT;

// Exercises the BSTR functions and the UTF-8 / UTF-16 conversion of CPosixPlatform by reading back
// what each call produced. Prefix reads the four bytes in front of the first character, the
// block's byte count, which the tests set against the character count of SysStringLen. The
// allocation tests vary who allocates and who frees: member or export, one thread or two, one
// block or forty together. The conversion tests compare returned sizes, output and last-error
// values with fixed expectations.
uint32_t Prefix(const char16_t* text) {
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - 4, 4);
    return bytes;
}

TEST(PosixBstr, LayoutAndLength) {
    CPosixPlatform platform;
    platform::BSTR text = platform.SysAllocString(u"#Tarnwick#M100");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Prefix(text), 28u);
    EXPECT_EQ(platform.SysStringLen(text), 14u);
    EXPECT_EQ(text[14], u'\0');
    platform.SysFreeString(text);

    platform::BSTR cut = platform.SysAllocStringLen(u"abcdef", 3);
    // Building the string from the bare pointer stops at a NUL, so this also shows that one was
    // written after the third character, where the source has 'd'.
    EXPECT_EQ(std::u16string(cut), u"abc");
    EXPECT_EQ(platform.SysStringLen(cut), 3u);
    platform.SysFreeString(cut);

    platform::BSTR blank = platform.SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(blank[0], u'\0');
    EXPECT_EQ(platform.SysStringLen(blank), 2u);
    platform.SysFreeString(blank);

    EXPECT_EQ(platform.SysAllocString(nullptr), nullptr);
    EXPECT_EQ(platform.SysStringLen(nullptr), 0u);
    platform.SysFreeString(nullptr);
    // The byte count would be about twice 2^32, more than the 32-bit prefix can hold. The call has
    // to give up before it copies, because the source is one character long.
    EXPECT_EQ(platform.SysAllocStringLen(u"x", 0xFFFFFFFFu), nullptr) << "the size cannot be held";
}

TEST(PosixBstr, ExportsShareTheAllocator) {
    CPosixPlatform platform;
    // A caller's device object allocates with the export; the library frees with its member.
    KAVRO_BSTR text = ::SysAllocString(u"#Tarnwick");
    EXPECT_EQ(platform.SysStringLen(text), 9u);
    EXPECT_EQ(::SysStringLen(text), 9u);
    platform.SysFreeString(text);
    platform::BSTR other = platform.SysAllocStringLen(u"ab", 2);
    EXPECT_EQ(::SysStringLen(other), 2u);
    ::SysFreeString(other);
    ::SysFreeString(::SysAllocStringLen(nullptr, 5));
}

// The thread keeps freed short blocks for its next allocations: whatever block a BSTR gets,
// its length, its characters and its NUL are its own.
TEST(PosixBstr, ReusedBlocksHoldTheNewText) {
    CPosixPlatform platform;
    // Lengths 15 and 16, 31 and 32, 63 and 64, 127 and 128 sit on both sides of a power of two; 0
    // still needs a prefix and a NUL. Later rounds can meet blocks freed by earlier ones.
    const UINT lengths[] = {0, 1, 7, 15, 16, 31, 32, 63, 64, 127, 128, 300};
    for (int round = 0; round < 3; ++round) {
        for (const UINT length : lengths) {
            // A block left dirty by a longer text of the same size class first.
            std::u16string dirty(length + 1, u'Z');
            // The dirty text is one character longer than the text to come. With length 7 it
            // writes eight Zs, so a reused block holds a Z at index 7, where the new NUL must go.
            platform.SysFreeString(
                platform.SysAllocStringLen(dirty.data(), static_cast<UINT>(dirty.size())));
            std::u16string text(length, u'\0');
            // Indexes 2, 7, 12 and so on become NUL: length 7 in round 0 gives a, b, NUL, d, e, f,
            // g. The round shifts the letters, so text left over from the round before differs.
            for (UINT i = 0; i < length; ++i)
                text[i] = i % 5 == 2 ? u'\0' : static_cast<char16_t>(u'a' + (i + round) % 26);
            platform::BSTR copy = platform.SysAllocStringLen(text.data(), length);
            ASSERT_NE(copy, nullptr) << length;
            EXPECT_EQ(platform.SysStringLen(copy), length);
            EXPECT_EQ(Prefix(copy), length * 2);
            EXPECT_EQ(std::u16string(copy, length), text) << "embedded NULs kept, " << length;
            EXPECT_EQ(copy[length], u'\0');
            platform.SysFreeString(copy);

            platform.SysFreeString(
                platform.SysAllocStringLen(dirty.data(), static_cast<UINT>(dirty.size())));
            platform::BSTR blank = platform.SysAllocStringLen(nullptr, length);
            ASSERT_NE(blank, nullptr);
            EXPECT_EQ(platform.SysStringLen(blank), length);
            EXPECT_EQ(std::u16string(blank, length + 1), std::u16string(length + 1, u'\0'))
                << "a reused block is zeroed for a null text, " << length;
            platform.SysFreeString(blank);
        }
    }
    platform.SysFreeString(nullptr);
}

TEST(PosixBstr, ManyAliveAtOnceStayApart) {
    CPosixPlatform platform;
    for (int round = 0; round < 2; ++round) {
        std::vector<platform::BSTR> alive;
        for (int i = 0; i < 40; ++i) {
            // Texts i and i + 20 have the same length but another letter: 5 gives five Fs, 25
            // gives five Zs. Checking starts once forty strings are alive, so two non-empty ones
            // sharing memory would show.
            const std::u16string text(static_cast<size_t>(i % 20), static_cast<char16_t>(u'A' + i));
            alive.push_back(platform.SysAllocString(text.c_str()));
        }
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(std::u16string(alive[static_cast<size_t>(i)]),
                      std::u16string(static_cast<size_t>(i % 20), static_cast<char16_t>(u'A' + i)))
                << i;
        }
        for (platform::BSTR text : alive) ::SysFreeString(text);
    }
}

TEST(PosixBstr, FreedOnAnotherThreadAndAtThreadExit) {
    CPosixPlatform platform;
    platform::BSTR mine = platform.SysAllocString(u"#Tarnwick#M100");
    std::thread other([&] {
        CPosixPlatform theirs;
        theirs.SysFreeString(mine);  // kept by this thread, freed when it ends
        platform::BSTR again = theirs.SysAllocString(u"#Elm");
        EXPECT_EQ(theirs.SysStringLen(again), 4u);
        EXPECT_EQ(std::u16string(again), u"#Elm");
        theirs.SysFreeString(again);
    });
    other.join();
    platform::BSTR next = platform.SysAllocString(u"#Oak");
    EXPECT_EQ(std::u16string(next), u"#Oak");
    platform.SysFreeString(next);
}

struct ToWideRow {
    std::string bytes;
    std::u16string expected;
    const char* reason;
};

TEST(PosixConversion, Utf8ToUtf16) {
    CPosixPlatform platform;
    // 0xE2 0x82 is a valid start, so the cut form gives one U+FFFD; 0xA0 cannot follow 0xED, so
    // there each of the three bytes gives its own. Literals are split before a b because it would
    // be read as another hex digit.
    const ToWideRow rows[] = {
        {"#Tarnwick#M100", u"#Tarnwick#M100", "ASCII"},
        {"caf\xC3\xA9", u"caf\u00e9", "two-byte sequence"},
        {"\xE2\x82\xAC", u"\u20ac", "three-byte sequence"},
        {"\xF0\x9F\x98\x80", u"\U0001F600", "four bytes: a surrogate pair"},
        {"a\xFF" "b", u"a\uFFFDb", "a byte that starts nothing"},
        {"a\xC3", u"a\uFFFD", "a sequence cut at the end"},
        {"\xE2\x82" "b", u"\uFFFDb", "a cut three-byte sequence is one replacement"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "an encoded surrogate is ill-formed"},
        {"\xC0\xAF", u"\uFFFD\uFFFD", "an overlong form"},
    };
    for (const ToWideRow& row : rows) {
        const int n = platform.MultiByteToWideChar(0, 0, row.bytes.data(),
                                                   static_cast<int>(row.bytes.size()), nullptr, 0);
        // A wrong size must stop the test here, since n sizes the buffer of the second call. It
        // counts UTF-16 units: the four-byte row expects 2.
        ASSERT_EQ(n, static_cast<int>(row.expected.size())) << row.reason;
        std::u16string out(static_cast<size_t>(n), u'\0');
        EXPECT_EQ(platform.MultiByteToWideChar(0, 0, row.bytes.data(),
                                               static_cast<int>(row.bytes.size()), out.data(), n),
                  n)
            << row.reason;
        EXPECT_EQ(out, row.expected) << row.reason;
    }
}

TEST(PosixConversion, SizesAsOnWindows) {
    CPosixPlatform platform;
    char16_t wide[8];
    EXPECT_EQ(platform.MultiByteToWideChar(0, 0, "abc", -1, wide, 8), 4) << "-1 takes the NUL";
    EXPECT_EQ(std::u16string(wide), u"abc");
    // Three characters and the NUL need 4 units; with room for 3 the call reports 0 and error 122,
    // not a shortened count.
    EXPECT_EQ(platform.MultiByteToWideChar(0, 0, "abc", -1, wide, 3), 0);
    EXPECT_EQ(platform.GetLastError(), 122u);
    EXPECT_EQ(platform.MultiByteToWideChar(0, 0, "abc", 0, wide, 8), 0);
    EXPECT_EQ(platform.GetLastError(), 87u);
    EXPECT_EQ(platform.MultiByteToWideChar(1252, 0, "abc", 3, wide, 8), 0) << "not a UTF-8 page";
    // Flags of 8 make the bad byte fail the call with error 1113; with flags 0 the same byte
    // became U+FFFD in the table above.
    EXPECT_EQ(platform.MultiByteToWideChar(65001, 8, "a\xFF", 2, wide, 8), 0);
    EXPECT_EQ(platform.GetLastError(), 1113u);

    char narrow[16];
    EXPECT_EQ(platform.WideCharToMultiByte(0, 0, u"caf\u00e9", -1, narrow, 16), 6);
    EXPECT_STREQ(narrow, "caf\xC3\xA9");
    EXPECT_EQ(platform.WideCharToMultiByte(0, 0, u"caf\u00e9", 4, nullptr, 0), 5);
    // Each unpaired surrogate becomes the three bytes of U+FFFD: 1 + 3 + 1 + 3 and the NUL make 9.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(platform.WideCharToMultiByte(0, 0, lone, -1, narrow, 16), 9);
    EXPECT_STREQ(narrow, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(platform.WideCharToMultiByte(0, 0, u"\U0001F600", 2, narrow, 16), 4);
    EXPECT_EQ(platform.WideCharToMultiByte(0, 0, u"abc", 3, narrow, 2), 0);
    EXPECT_EQ(platform.GetLastError(), 122u);
}

}  // namespace
}  // namespace kavro::testing
