// The profile cache of the posix layer: a kept parse answers exactly as the reader does on the
// file's current text, and every change the file system can show (size, modification and change
// times, inode) makes the next read read the file again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/profile_cache.h"
#include "service/device_file_service.h"
#include "service/profile_reader.h"
#include "posix_test_support.h"

namespace kavro::platform::posix {
namespace {

// How long a read that must not block may take: far beyond its cost on an idle machine, far
// short of the hang it guards against, and enough for a loaded machine of two cores.
constexpr auto kPromptly = std::chrono::seconds(20);

void Write(const std::string& path, const std::string& text) {
    kavro::testing::WriteFile(path, text);
}

// Past the window in which a change could still carry the times of the one before it.
void LetTimesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

std::string Show(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "nothing";
}

TEST(ProfileCache, KeptParseAnswersAsTheReaderOnOddFiles) {
    kavro::testing::CTempDir dir;
    ClearProfileCache();
    std::mt19937 random(20261222);
    // Brackets, equals signs, comments, blanks, the three line ends, quotes, NULs, case.
    const char alphabet[] = {'[', ']', '=', ';', ' ', '\t', '\r', '\n', 'a', 'A',
                             'b', 'B', '"', '\'', '\0', 'x', '1'};
    const char* names[] = {"a", "A", "b", "ab", "a b", " a", "a\t", "", "x",
                           "1", "[a", "a]", "=", "\"a\"", "aa", "B"};
    std::vector<std::string> paths, texts;
    for (int f = 0; f < 300; ++f) {
        std::string text;
        if (f % 10 == 3) text = "\xEF\xBB\xBF";  // UTF-8 byte-order mark
        if (f % 15 == 7) text = "\xFF\xFE";      // UTF-16, decoded by the reader
        const int length = static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
        paths.push_back(dir.Path() + "/odd" + std::to_string(f) + ".ini");
        texts.push_back(text);
        Write(paths.back(), text);
    }
    LetTimesSettle();
    for (size_t f = 0; f < paths.size(); ++f) {
        std::string storage;
        const std::string_view text = service::PrepareProfileText(texts[f], storage);
        for (int pass = 0; pass < 2; ++pass) {  // read, then answered from the kept parse
            for (const char* section : names) {
                for (const char* key : names) {
                    const auto want = service::FindProfileValue(text, section, key);
                    const auto got = ReadProfileValue(paths[f], section, key);
                    const std::optional<std::string> wanted =
                        want ? std::optional<std::string>(std::string(*want)) : std::nullopt;
                    ASSERT_EQ(got, wanted) << "file " << f << " [" << section << "] " << key
                                           << ": " << Show(got) << " instead of " << Show(wanted);
                }
            }
        }
    }
    EXPECT_EQ(GetProfileCacheCounts().nReads, paths.size());  // each file read once
}

struct Change {
    const char* what;
    std::function<void(const std::string& path, const std::string& scratch)> apply;
    std::optional<std::string> expected;
};

timespec MtimeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

void SetMtime(const std::string& path, timespec mtime) {
    const timespec times[2] = {mtime, mtime};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(ProfileCache, EveryChangeTheFileSystemShowsIsSeen) {
    const Change changes[] = {
        {"rewritten in place, same size", [](auto& p, auto&) { Write(p, "[a]\nk=2\n"); }, "2"},
        {"grown", [](auto& p, auto&) { Write(p, "[a]\nk=1234\n"); }, "1234"},
        // reason: only the change time tells: same size, modification time put back
        {"same size, old modification time",
         [](auto& p, auto&) {
             const timespec old = MtimeOf(p);
             Write(p, "[a]\nk=3\n");
             SetMtime(p, old);
         },
         "3"},
        // reason: another file of the same size and modification time renamed over it
        {"replaced by rename",
         [](auto& p, auto& scratch) {
             Write(scratch, "[a]\nk=4\n");
             SetMtime(scratch, MtimeOf(p));
             ::rename(scratch.c_str(), p.c_str());
         },
         "4"},
        {"removed", [](auto& p, auto&) { ::unlink(p.c_str()); }, std::nullopt},
        {"key removed", [](auto& p, auto&) { Write(p, "[a]\nj=1\n"); }, std::nullopt},
    };
    for (const Change& change : changes) {
        kavro::testing::CTempDir dir;
        const std::string path = dir.Path() + "/db.ini";
        const std::string scratch = dir.Path() + "/new.ini";
        ClearProfileCache();
        Write(path, "[a]\nk=1\n");
        LetTimesSettle();
        ASSERT_EQ(ReadProfileValue(path, "a", "k"), "1") << change.what;
        ASSERT_EQ(ReadProfileValue(path, "a", "k"), "1") << change.what;
        ASSERT_EQ(GetProfileCacheCounts().nHits, 1u) << change.what << ": the parse was not kept";
        change.apply(path, scratch);
        EXPECT_EQ(ReadProfileValue(path, "a", "k"), change.expected) << change.what;
    }
}

TEST(ProfileCache, FileChangedJustNowIsNotKept) {
    kavro::testing::CTempDir dir;
    const std::string path = dir.Path() + "/db.ini";
    ClearProfileCache();
    Write(path, "[a]\nk=1\n");
    EXPECT_EQ(ReadProfileValue(path, "a", "k"), "1");
    EXPECT_EQ(ReadProfileValue(path, "a", "k"), "1");
    // Had the first read been kept, a second change within the same clock tick could have
    // been missed; both reads read the file.
    EXPECT_EQ(GetProfileCacheCounts().nHits, 0u);
    EXPECT_EQ(GetProfileCacheCounts().nReads, 2u);
}

TEST(ProfileCache, DirectoryReadsAsNoFile) {
    kavro::testing::CTempDir dir;
    ClearProfileCache();
    EXPECT_EQ(ReadProfileValue(dir.Path(), "a", "k"), std::nullopt);
    EXPECT_EQ(ReadProfileValue(dir.Path() + "/missing.ini", "a", "k"), std::nullopt);
}

TEST(ProfileCache, ThreadsReadingWhileTheFileIsReplacedSeeWholeValues) {
    kavro::testing::CTempDir dir;
    const std::string path = dir.Path() + "/db.ini";
    const std::string scratch = dir.Path() + "/new.ini";
    ClearProfileCache();
    Write(path, "[a]\nk=0\n");
    LetTimesSettle();
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const auto value = ReadProfileValue(path, "a", "k");
                // Replaced by rename: every read finds one whole file or the other.
                if (!value || value->size() != 1 || (*value)[0] < '0' || (*value)[0] > '9') ++wrong;
            }
        });
    }
    // Bursts of replacements, and pauses in which the file is kept and read from memory.
    for (int i = 1; i <= 400; ++i) {
        Write(scratch, "[a]\nk=" + std::to_string(i % 10) + "\n");
        ::rename(scratch.c_str(), path.c_str());
        if (i % 40 == 0) LetTimesSettle();
    }
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(GetProfileCacheCounts().nHits, 0u) << "no read was answered from a kept parse";
    Write(scratch, "[a]\nk=x\n");
    ::rename(scratch.c_str(), path.c_str());
    EXPECT_EQ(ReadProfileValue(path, "a", "k"), "x");
}

TEST(ProfileCache, TheLayersProfileReadSeesAChange) {
    kavro::testing::CTempDir dir;
    const std::string path = dir.Path() + "/db.ini";
    Write(path, "[Links]\n57=,WL,one\n");
    LetTimesSettle();
    platform::IPlatform& layer = platform::SystemPlatform();
    ClearProfileCache();
    char buffer[260];
    for (const char* expected : {",WL,one", ",WL,one"}) {
        layer.GetPrivateProfileStringA("Links", "57", "KeyNotFound!", buffer, sizeof buffer,
                                       path.c_str());
        EXPECT_STREQ(buffer, expected);
    }
    EXPECT_EQ(GetProfileCacheCounts().nHits, 1u) << "the layer's reads do not use the cache";
    Write(path, "[Links]\n57=,WL,two\n");
    layer.GetPrivateProfileStringA("Links", "57", "KeyNotFound!", buffer, sizeof buffer,
                                   path.c_str());
    EXPECT_STREQ(buffer, ",WL,two");
}

// Restores the cache's limits at the end of a test.
class CSmallCache {
public:
    CSmallCache(size_t maxBytes, size_t pieceBytes) { SetProfileCacheLimit(maxBytes, pieceBytes); }
    ~CSmallCache() { SetProfileCacheLimit(0); }
    CSmallCache(const CSmallCache&) = delete;
    CSmallCache& operator=(const CSmallCache&) = delete;
};

TEST(ProfileCache, FilesAboveTheLimitAnswerAsTheReaderInPieces) {
    kavro::testing::CTempDir dir;
    // Every file is above the limit; pieces of 7 bytes cut lines, CR LFs and the UTF-8 mark.
    CSmallCache small(1, 7);
    std::mt19937 random(20261224);
    const char alphabet[] = {'[', ']', '=', ';', ' ', '\t', '\r', '\n', 'a', 'A', 'b', '"', '\0'};
    const char* names[] = {"a", "A", "b", "ab", " a", "", "[a", "=", "\"a\""};
    for (int f = 0; f < 150; ++f) {
        std::string text;
        if (f % 10 == 3) text = "\xEF\xBB\xBF";
        if (f % 15 == 7) text = "\xFF\xFE";  // read whole
        const int length = static_cast<int>(random() % 120);
        for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
        const std::string path = dir / ("big" + std::to_string(f) + ".ini");
        Write(path, text);
        std::string storage;
        const std::string_view prepared = service::PrepareProfileText(text, storage);
        for (const char* section : names) {
            for (const char* key : names) {
                const auto want = service::FindProfileValue(prepared, section, key);
                const std::optional<std::string> wanted =
                    want ? std::optional<std::string>(std::string(*want)) : std::nullopt;
                const auto got = ReadProfileValue(path, section, key);
                ASSERT_EQ(got, wanted) << "file " << f << " [" << section << "] " << key;
            }
        }
    }
    const ProfileCacheCounts counts = GetProfileCacheCounts();
    EXPECT_EQ(counts.nKeptFiles, 0u);
    EXPECT_GT(counts.nStreamed, 0u);
}

TEST(ProfileCache, AnIndexThatWouldNotFitIsCountedAndDropped) {
    kavro::testing::CTempDir dir;
    // 40,000 tiny sections: 0.5 MB of text whose index would take several MB.
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    const std::string path = dir / "tiny-sections.ini";
    Write(path, text);
    LetTimesSettle();
    const size_t limit = size_t{1} << 20;
    CSmallCache small(limit, 0);
    ASSERT_LT(text.size(), limit);
    for (int i = 0; i < 40000; i += 997)
        ASSERT_EQ(ReadProfileValue(path, "s" + std::to_string(i), "k"), std::to_string(i));
    EXPECT_EQ(ReadProfileValue(path, "s40000", "k"), std::nullopt);
    const ProfileCacheCounts counts = GetProfileCacheCounts();
    EXPECT_EQ(counts.nReads, 1u) << "the file's bytes are no longer kept";
    EXPECT_EQ(counts.nKeptFiles, 1u);
    EXPECT_LE(counts.nKeptBytes, limit) << "the index is not counted, or not bounded";
    EXPECT_GE(counts.nKeptBytes, text.size());
}

TEST(ProfileCache, IndexIsCountedWithTheBytes) {
    kavro::testing::CTempDir dir;
    std::string text;
    for (int i = 0; i < 100; ++i) text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    const std::string path = dir / "small.ini";
    Write(path, text);
    LetTimesSettle();
    ClearProfileCache();
    ASSERT_EQ(ReadProfileValue(path, "s5", "k"), "5");
    const size_t bytesOnly = GetProfileCacheCounts().nKeptBytes;
    ASSERT_EQ(ReadProfileValue(path, "s6", "k"), "6");  // builds the index
    EXPECT_GT(GetProfileCacheCounts().nKeptBytes, bytesOnly + 100 * sizeof(void*));
}

// The device file's lookup order through a kept parse answers as the order read section by
// section by the reader, for identifiers with blanks, letters beyond ASCII in either case and
// cuts of every kind, and for a file whose index did not fit.
TEST(ProfileCache, AKeptDeviceFileWalksTheLookupOrderAsTheReader) {
    kavro::testing::CTempDir dir;
    const std::string text =
        "$K$=before any section\n"
        "[Service]\nCurrentDevice=T#M\n"
        "[#Tarnwick#\xC3\x9C" "ber]\n$K$=uber\n"               // U+00DC
        "[ #tarnwick ]\n$K$=maker\n$Only$=maker only\n"
        "[#Tarnwick#M100#X]\n$Other$=x\n"
        "[#Tarnwick#M100]\n;$K$=commented key\n$K$=m100\n"
        "[#\xD0\x9C" "\xD0\x98]\n$K$=cyrillic\n"                 // capital EM, I
        "[#a b]\n$K$=blank inside\n"
        "[*]\n$K$=star\n$Star$=star only\n";
    const char* ids[] = {"#Tarnwick#M100#X#Y", "#TARNWICK#m100", ("#tarnwick#\xC3\xBC" "BER"),
                         "#Tarnwick#Nothing", "  #Tarnwick#M100  #X", "#Tarnwick #", "#",
                         "##", "#a b#c", "#\xD0\xBC\xD0\xB8#\xD0\x9C", "Plain", "   #x",
                         "#Unknown#M100", "#Tarnwick#M100#"};
    const char* keys[] = {"$K$", "$Only$", "$Other$", "$Star$", ";$K$", " $K$ ", "$None$",
                          "", "a=b"};
    for (const size_t limit : {size_t{0}, size_t{400}}) {  // the default, and too small an index
        SetProfileCacheLimit(limit);
        const std::string path = dir / ("devices" + std::to_string(limit) + ".ini");
        Write(path, text);
        LetTimesSettle();
        for (int pass = 0; pass < 2; ++pass) {  // read, then answered from the kept parse
            bool tooLarge = false;
            const auto file = OpenProfileFile(path, kMaxBytes, &tooLarge);
            ASSERT_NE(file, nullptr);
            for (const char* id : ids) {
                for (const char* key : keys) {
                    std::optional<std::string> wanted;
                    for (const std::string& section : service::CDeviceFile::LookupOrder(id)) {
                        if (auto value = service::FindProfileValue(text, section, key)) {
                            wanted = std::string(*value);
                            break;
                        }
                    }
                    EXPECT_EQ(file->FindForDevice(id, key), wanted)
                        << "[" << id << "] " << key << ", pass " << pass << ", limit " << limit;
                }
            }
        }
        EXPECT_EQ(GetProfileCacheCounts().nKeptFiles, 1u) << "kept, limit " << limit;
    }
    SetProfileCacheLimit(0);
}

// An identifier of 20,000 characters in 10,000 parts: the walk down its lookup order folds
// and looks up names in proportion to the identifier, not to its length times its parts
// (which would be 100 million bytes here).
TEST(ProfileCache, TheDeviceWalkIsLinearInTheIdentifier) {
    kavro::testing::CTempDir dir;
    ClearProfileCache();
    std::string id = "#Tarnwick";
    while (id.size() < 20'000) id += "#\xC3\x9C";  // U+00DC, folded
    std::string text = "[Service]\nCurrentDevice=x\n[#tarnwick]\n$HelpDir$=/help\n"
                       "[*]\n$Other$=star\n";
    // Sections of the lengths of some cuts, so that the walk looks those cuts up.
    for (size_t cut = 12; cut < 2'000; cut += 300) text += "[" + id.substr(0, cut) + "x]\nk=1\n";
    const std::string path = dir / "devices.ini";
    Write(path, text);
    LetTimesSettle();
    ASSERT_EQ(ReadProfileValue(path, "Service", "CurrentDevice"), "x");  // read and kept
    const size_t before = GetProfileCacheCounts().nNameBytes;
    bool tooLarge = false;
    const auto file = OpenProfileFile(path, kMaxBytes, &tooLarge);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->FindForDevice(id, "$HelpDir$"), "/help");
    EXPECT_EQ(file->FindForDevice(id, "$Other$"), "star");
    EXPECT_EQ(file->FindForDevice(id, "$None$"), std::nullopt);
    const size_t work = GetProfileCacheCounts().nNameBytes - before;
    EXPECT_LE(work, 3 * 2 * (id.size() + text.size()))
        << "bytes of names folded or looked up for three walks";
    EXPECT_EQ(GetProfileCacheCounts().nReads, 1u) << "kept";
    EXPECT_EQ(GetProfileCacheCounts().nKeptFiles, 1u);
}

TEST(ProfileCache, AFifoIsRefusedAtOnce) {
    kavro::testing::CTempDir dir;
    const std::string path = dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ClearProfileCache();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadProfileValue(path, "a", "k"), std::nullopt);
    bool tooLarge = true;
    EXPECT_EQ(OpenProfileFile(path, kMaxBytes, &tooLarge), nullptr);
    EXPECT_FALSE(tooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

}  // namespace
}  // namespace kavro::platform::posix
