// The container reader of compiled help files (chm_format.h): archives made by the tests' own
// writer (support/chm_writer.h), each damaged in one field, and a large project compiled by
// chmcmd at test time.
#include "platform/posix/chm_format.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "chm_test_support.h"
#include "support/chm_writer.h"

namespace kavro::testing {
namespace {

namespace chm = platform::posix::chm;
using chm::FormatError;
using testing::itsf::Archive;
using testing::itsf::CChmWriter;
using testing::itsf::Lzx;
using testing::itsf::WriterEntry;

// A length near 2^64 makes start plus length wrap round to a small number, so the entries built
// from this value would slip through a bounds check that adds first and compares afterwards.
constexpr uint64_t kMax = UINT64_MAX;
// Held as a std::string so that it can be joined with + into field names ("entry." + kControl +
// ".section") and into the expected reasons.
const std::string kControl(testing::itsf::kControlData);
// The start of every reason that comes with FormatError::kCorrupt. The rows compare whole strings,
// so a changed word or number in the reader's messages fails them.
const std::string kCorrupt = "corrupt compiled help file: ";

// Reads with the reader's default limits; TheEntryLimitHolds calls ReadDirectory itself because it
// has to pass its own.
chm::ReadResult Read(const std::string& bytes) {
    chm::CMemorySource source(bytes);
    return chm::ReadDirectory(source);
}

// Eleven small files in listing chunks of three entries: chunks 0 to 3 list them, chunk 4 is
// the index. Without `compressed`, section 0 is all there is (37 bytes of files).
CChmWriter Plain() {
    CChmWriter writer;
    // Sorted by name, the twelve entries fill the chunks like this: /#SYSTEM, /a.htm, /b.htm in
    // chunk 0; /c.htm to /e.htm in 1; /f.htm to /h.htm in 2; /i.htm, /j.htm, /sub/ in 3. The
    // crafted rows name chunks and index entries by these numbers, so a name added or removed here
    // can change what they hit.
    writer.EntriesPerChunk(3);
    // Contents lie in section 0 in the order of the AddFile calls, not in name order. Each of
    // these takes 3 bytes, so /a.htm starts at 0 and /b.htm at 3.
    for (const char* name : {"/a.htm", "/b.htm", "/c.htm", "/d.htm", "/e.htm", "/f.htm",
                             "/g.htm", "/h.htm", "/i.htm", "/j.htm"})
        writer.AddFile(name, "abc");
    // An entry of length 0 is valid and has to be listed like the others.
    writer.AddFile("/sub/", "");
    // Added last but listed first, because '#' sorts before the letters. The tests that look at
    // the first entry depend on this.
    writer.AddFile("/#SYSTEM", "system");
    return writer;
}

// Keeps the entries of Plain and adds a section 1, along with the entries that describe it: name
// list, content, control data and reset table.
CChmWriter Compressed(const Lzx& lzx = Lzx()) {
    CChmWriter writer = Plain();
    // 0x9000 is 36864 uncompressed bytes, which take two blocks of 32768, so the reset table gets
    // two entries. The 100 x characters are no real LZX stream; that is enough here, because these
    // tests check the directory and the tables and unpack nothing.
    writer.AddCompressedSection(lzx, 0x9000, std::string(100, 'x'));
    // AddEntry states section, start and length outright and supplies no content, which lets the
    // rows below describe impossible entries. The last value replaces the name length written into
    // the chunk; std::nullopt keeps the true one. This entry ends at 0x110, well inside the 0x9000
    // bytes of section 1.
    writer.AddEntry({"/packed.htm", 1, 0x10, 0x100, std::nullopt});
    return writer;
}

TEST(ChmFormat, AWrittenArchiveListsEveryEntryOnceInOrder) {
    const Archive archive = Compressed().Build();
    const chm::ReadResult result = Read(archive.bytes);
    // Must be an ASSERT: a failed read returns no entries, and the fixed indexes further down
    // would then reach past the end of the vector.
    ASSERT_EQ(result.error, FormatError::kNone) << result.strReason;
    std::vector<std::string> names;
    for (const chm::DirectoryEntry& entry : result.directory.entries)
        names.push_back(entry.strName);
    // Seventeen names: the twelve of Plain, /packed.htm, and the four entries that come with the
    // compressed section.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "/#SYSTEM", "/a.htm", "/b.htm", "/c.htm", "/d.htm", "/e.htm", "/f.htm",
                         "/g.htm", "/h.htm", "/i.htm", "/j.htm", "/packed.htm", "/sub/",
                         std::string(testing::itsf::kNameList),
                         std::string(testing::itsf::kContent), kControl,
                         std::string(testing::itsf::kResetTable)}));
    // The index follows from the order just checked: /#SYSTEM is 0, /a.htm to /j.htm are 1 to 10,
    // so /packed.htm is 11 and /b.htm is 2.
    const chm::DirectoryEntry& packed = result.directory.entries[11];
    EXPECT_EQ(packed.nSection, 1u);
    EXPECT_EQ(packed.nStart, 0x10u);
    EXPECT_EQ(packed.nLength, 0x100u);
    const chm::DirectoryEntry& b = result.directory.entries[2];
    EXPECT_EQ(b.nSection, 0u);
    EXPECT_EQ(b.nStart, 3u);
    EXPECT_EQ(b.nLength, 3u);
    // An entry's start counts from the beginning of its section, so section 0's offset in the file
    // has to be added before the bytes can be found.
    EXPECT_EQ(archive.bytes.substr(result.directory.nContentOffset + b.nStart, 3), "abc");
    EXPECT_TRUE(result.directory.bCompressed);
    EXPECT_EQ(result.directory.compression.nUncompressedLength, 0x9000u);
    // The control data gives window and reset interval as multiples of 32 KiB, while the reader
    // returns bytes: 2 times 32 KiB is 0x10000.
    EXPECT_EQ(result.directory.compression.nWindowSize, 0x10000u);
    EXPECT_EQ(result.directory.compression.nResetInterval, 0x10000u);
    EXPECT_EQ(result.directory.compression.nCacheSize, 1u);
}

// chmcmd names the second listing chunk as the first one in the directory header whenever
// the directory has an index; the listing still starts at the chunk nobody links to.
TEST(ChmFormat, TheListingStartsWhereTheChainStartsWhateverTheHeaderSays) {
    Archive archive = Plain().Build();
    // Trusting this field would skip chunk 0 and with it /#SYSTEM, /a.htm and /b.htm, leaving 9 of
    // the 12 entries.
    archive.Set("itsp.first", 1);
    const chm::ReadResult result = Read(archive.bytes);
    ASSERT_EQ(result.error, FormatError::kNone) << result.strReason;
    ASSERT_EQ(result.directory.entries.size(), 12u);
    EXPECT_EQ(result.directory.entries.front().strName, "/#SYSTEM");
}

// A name listed twice is read once, as first listed (the later entry is still checked: see
// the crafted files below).
TEST(ChmFormat, ANameListedTwiceIsKeptOnceAsFirstListed) {
    CChmWriter writer = Plain();
    // The thirteenth entry. Its content differs in text and length from the first /c.htm, so the
    // check below can tell which of the two was kept.
    writer.AddFile("/c.htm", "again");
    const Archive archive = writer.Build();
    const chm::ReadResult result = Read(archive.bytes);
    ASSERT_EQ(result.error, FormatError::kNone) << result.strReason;
    // These pointers refer to elements of result.directory.entries, so result must stay alive and
    // unchanged while they are used.
    std::vector<const chm::DirectoryEntry*> named;
    for (const chm::DirectoryEntry& entry : result.directory.entries)
        if (entry.strName == "/c.htm") named.push_back(&entry);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(archive.bytes.substr(result.directory.nContentOffset + named[0]->nStart,
                                   named[0]->nLength),
              "abc");
    EXPECT_EQ(result.directory.entries.size(), 12u);
}

// One damaged archive: what labels the row in failure output, make builds the bytes, and reason is
// the complete message expected from the reader.
struct Crafted {
    const char* what;
    std::function<Archive()> make;
    std::string reason;
};

// Takes the writer by value and patches the archive only after it is built. Offsets, counts and
// links are therefore consistent everywhere except in the named field, and the reader's reason can
// be traced to that field alone.
Archive Changed(CChmWriter writer, const std::string& field, uint64_t value) {
    Archive archive = writer.Build();
    archive.Set(field, value);
    return archive;
}

TEST(ChmFormat, CraftedFilesGiveTheirReason) {
    // The link rows break the chain 0, 1, 2, 3 in different ways. With chunk 3 linking to chunk 0,
    // no chunk is left without a link to it, so there is no start to find, yet a reason is still
    // due. With chunk 1's next set to 0xFFFFFFFF the chain ends there, and chunk 2 becomes a
    // second chunk that nobody links to.
    const Crafted rows[] = {
        {"LZX control data of version 1",
         [] { return Changed(Compressed(), "controldata.version", 1); },
         kCorrupt + "its LZX control data is of version 1; only version 2 is read"},
        {"control data that claims section 2",
         [] { return Changed(Compressed(), "entry." + kControl + ".section", 2); },
         kCorrupt + "entry " + kControl +
             " is in section 2; a compiled help file has sections 0 and 1"},
        {"an entry of section 2",
         [] {
             CChmWriter writer = Plain();
             writer.AddEntry({"/far.htm", 2, 0, 10, std::nullopt});
             return writer.Build();
         },
         kCorrupt + "entry /far.htm is in section 2; a compiled help file has sections 0 and 1"},
        {"an index chunk pointing to itself", [] { return Changed(Plain(), "index.2.child", 4); },
         kCorrupt + "index chunk 4 points to itself"},
        {"a listing chunk whose next is itself",
         [] { return Changed(Plain(), "chunk.1.next", 1); },
         kCorrupt + "listing chunk 1 links to itself"},
        {"a loop of two chunks", [] { return Changed(Plain(), "chunk.2.next", 1); },
         kCorrupt + "listing chunk 2 links back to chunk 1, which comes earlier in the listing"},
        {"a loop of all chunks", [] { return Changed(Plain(), "chunk.3.next", 0); },
         kCorrupt + "listing chunk 3 links back to chunk 0, which comes earlier in the listing"},
        {"a listing chunk that nothing links to",
         [] { return Changed(Plain(), "chunk.1.next", 0xFFFFFFFF); },
         kCorrupt + "listing chunk 2 is not on the listing's chain of links from chunk 0"},
        {"an entry of 2^64-1 bytes after a small one",
         [] {
             CChmWriter writer;
             writer.AddFile("/a.htm", "hello");
             // Start 5 plus length 2^64-1 wraps to 4, which is less than the 5 bytes of section 0.
             // Only a check that compares the length with what is left after the start can refuse
             // this entry.
             writer.AddEntry({"/b.htm", 0, 5, kMax, std::nullopt});
             return writer.Build();
         },
         kCorrupt +
             "entry /b.htm (start 5, length 18446744073709551615) runs past the end of "
             "section 0 (5 bytes)"},
        {"an entry of section 1 whose end wraps",
         [] {
             CChmWriter writer = Compressed();
             // The same wrap in section 1, whose size comes from the reset table: 256 + (2^64 -
             // 129) wraps to 127, far below 36864.
             writer.AddEntry({"/wrap.htm", 1, 0x100, kMax - 0x80, std::nullopt});
             return writer.Build();
         },
         kCorrupt +
             "entry /wrap.htm (start 256, length 18446744073709551487) runs past the end of "
             "section 1 (36864 bytes)"},
        {"a listing chunk linking past the directory",
         [] { return Changed(Plain(), "chunk.0.next", 7); },
         kCorrupt + "listing chunk 0 links to chunk 7, but the directory has 5 chunks"},
        {"an index entry pointing past the directory",
         [] { return Changed(Plain(), "index.0.child", 100); },
         kCorrupt + "index chunk 4 points to chunk 100, but the directory has 5 chunks"},
        {"an index root past the directory", [] { return Changed(Plain(), "itsp.root", 5); },
         kCorrupt + "its directory header names chunk 5 as the index root, but it has 5 chunks"},
        {"a chunk count that disagrees with the directory",
         [] { return Changed(Plain(), "itsp.chunks", 6); },
         kCorrupt + "its directory header counts 6 chunks, but the directory holds 5"},
        {"a truncated file",
         [] {
             Archive archive = Plain().Build();
             // The header still gives the full length, so 20720 - 10 = 20710 bytes are reported as
             // cut short even though only content at the end is gone.
             archive.bytes.resize(archive.bytes.size() - 10);
             return archive;
         },
         kCorrupt + "the file is cut short: it has 20710 of the 20720 bytes its header gives"},
        {"a name length past the chunk",
         [] {
             CChmWriter writer = Plain();
             // /zzz.htm sorts last and is the thirteenth entry, so it opens a fifth listing chunk;
             // that is why the reason speaks of chunk 4, entry 0, a number that belongs to the
             // index in Plain. The length of 5000 is more than the chunk has room for.
             writer.AddEntry({"/zzz.htm", 0, 0, 0, uint64_t{5000}});
             return writer.Build();
         },
         kCorrupt + "listing chunk 4, entry 0: its name (5000 bytes) runs past the chunk's "
                    "entries"},
        {"a repeated name whose later entry runs past section 0",
         [] {
             CChmWriter writer = Plain();
             // As a repeated name this entry would be dropped, but its range is checked first: 30
             // + 100 = 130 is past the 36 bytes of section 0 (ten files of 3 bytes and the 6 of
             // "system").
             writer.AddEntry({"/c.htm", 0, 30, 100, std::nullopt});
             return writer.Build();
         },
         kCorrupt + "entry /c.htm (start 30, length 100) runs past the end of section 0 (36 "
                    "bytes)"},
        {"a listing chunk whose count disagrees",
         [] { return Changed(Plain(), "chunk.2.count", 4); },
         kCorrupt + "listing chunk 2 holds 3 entries, but its count says 4"},
        {"free space larger than the chunk",
         [] { return Changed(Plain(), "chunk.0.free", 4090); },
         kCorrupt + "listing chunk 0 gives 4090 bytes of free space, more than the 4076 after "
                    "its header"},
        {"free space too small for the count",
         [] { return Changed(Plain(), "chunk.1.free", 1); },
         kCorrupt + "listing chunk 1 gives 1 bytes of free space, too few for its entry count"},
        {"a chunk size of 0", [] { return Changed(Plain(), "itsp.chunk_size", 0); },
         kCorrupt + "its directory chunks are 0 bytes long (32 to 1048576 are read)"},
        {"a directory past the end of the file",
         [] { return Changed(Plain(), "itsf.directory.length", kMax - 100); },
         kCorrupt + "its directory (offset 120, 18446744073709551515 bytes) lies outside the "
                    "file (20720 bytes)"},
        {"a window that is no power of two",
         [] { return Changed(Compressed(), "controldata.window", 3); },
         kCorrupt + "its LZX window is 3 times 32 KiB; LZX windows are 32 KiB to 2 MiB, a "
                    "power of two"},
        {"a window larger than LZX allows",
         [] { return Changed(Compressed(), "controldata.window", 128); },
         kCorrupt + "its LZX window is 128 times 32 KiB; LZX windows are 32 KiB to 2 MiB, a "
                    "power of two"},
        {"a reset interval of 0", [] { return Changed(Compressed(), "controldata.reset", 0); },
         kCorrupt + "its LZX reset interval is 0 times 32 KiB (1 to 65535 are read)"},
        {"a cache size of 0", [] { return Changed(Compressed(), "controldata.cache", 0); },
         kCorrupt + "its LZX cache size is 0 (1 to 65535 are read)"},
        {"control data of another compression",
         [] {
             Archive archive = Compressed().Build();
             // Set changes numeric fields by name, so the letters by which the control data names
             // LZX are changed directly: At gives the offset of the data, and byte 4 lies within
             // those letters.
             archive.bytes[archive.At("data." + kControl) + 4] = 'Q';
             return archive;
         },
         kCorrupt + "its compressed section's control data does not name LZX"},
        {"a reset table with too few entries",
         [] { return Changed(Compressed(), "resettable.count", 1); },
         kCorrupt + "its LZX reset table has 1 entries, too few for 36864 bytes"},
        {"a reset table counting more entries than it holds",
         [] { return Changed(Compressed(), "resettable.count", 3); },
         kCorrupt + "its LZX reset table counts 3 entries, but holds 2"},
        {"a reset table entry that goes back",
         [] {
             Archive archive = Compressed().Build();
             // Entry 1 is 0 in the archive as written, so raising entry 0 to 50 makes the offsets
             // fall from 50 to 0. They may stay equal or grow, but not go back.
             archive.Set("resettable.entry.0", 50);
             return archive;
         },
         kCorrupt + "entry 1 of its LZX reset table (0) goes back from the one before (50)"},
        {"a reset table entry past the compressed data",
         [] { return Changed(Compressed(), "resettable.entry.1", 101); },
         kCorrupt + "entry 1 of its LZX reset table (101) lies past its compressed data (100 "
                    "bytes)"},
        {"a reset table with blocks of 0 bytes",
         [] { return Changed(Compressed(), "resettable.block", 0); },
         kCorrupt + "its LZX reset table's blocks are 0 bytes long, not 32768"},
        {"more compressed data than the content holds",
         [] { return Changed(Compressed(), "resettable.compressed", 101); },
         kCorrupt + "its LZX reset table gives 101 bytes of compressed data, but " +
             std::string(testing::itsf::kContent) + " holds 100"},
        {"a name list of three sections",
         [] { return Changed(Compressed(), "namelist.count", 3); },
         kCorrupt + "its name list names 3 sections; a compiled help file has 1 or 2"},
        {"entries of section 1 without its control data",
         [] {
             CChmWriter writer = Plain();
             // Nothing added a compressed section, so this entry refers to a section 1 that has no
             // control data to describe it.
             writer.AddEntry({"/packed.htm", 1, 0, 10, std::nullopt});
             return writer.Build();
         },
         kCorrupt + "its compressed section lacks " + kControl},
        {"an ITSF header of version 4", [] { return Changed(Plain(), "itsf.version", 4); },
         kCorrupt + "its header is of version 4; only versions 2 and 3 are known"},
    };
    // Each archive is built only when its row is reached, and the checks are EXPECTs, so one
    // failing row does not hide the results of the rest.
    for (const Crafted& row : rows) {
        const chm::ReadResult result = Read(row.make().bytes);
        EXPECT_EQ(result.error, FormatError::kCorrupt) << row.what;
        EXPECT_EQ(result.strReason, row.reason) << row.what;
        // A refused file gives no partial listing, even where the damage lies behind entries that
        // were read without trouble.
        EXPECT_TRUE(result.directory.entries.empty()) << row.what;
    }
}

TEST(ChmFormat, OtherFilesAreNoCompiledHelp) {
    // These cover an empty file, one shorter than the signature, and two with other first bytes.
    // The "MZ" string needs its explicit length of 4, since its last byte is a zero that would
    // otherwise end it.
    for (const std::string& bytes : {std::string(), std::string("IT"), std::string("MZ\x90\0", 4),
                                    std::string(200, 'x')}) {
        const chm::ReadResult result = Read(bytes);
        EXPECT_EQ(result.error, FormatError::kNotCompiledHelp) << bytes;
        EXPECT_EQ(result.strReason, "not a compiled help file: it does not start with \"ITSF\"");
    }
    // With the signature in place the error changes from kNotCompiledHelp to kCorrupt. The missing
    // header is reported before any value in it, so the zero version number is not what the reason
    // names.
    const chm::ReadResult result = Read("ITSF" + std::string(20, '\0'));
    EXPECT_EQ(result.error, FormatError::kCorrupt);
    EXPECT_EQ(result.strReason, kCorrupt + "the file is cut short: its 24 bytes do not hold its "
                                           "header");
}

// Every prefix of an archive is refused with a reason, never read past its end.
TEST(ChmFormat, EveryTruncationIsRefused) {
    const std::string bytes = Compressed().Build().bytes;
    // Steps of 7 keep the number of reads down while still cutting at varied alignments. The loop
    // stops short of the full size, because the whole archive is valid.
    for (size_t size = 0; size < bytes.size(); size += 7) {
        const chm::ReadResult result = Read(bytes.substr(0, size));
        // Only a refusal is required, not a certain error: the shortest prefixes lack the
        // signature and are no compiled help at all, while longer ones count as corrupt.
        EXPECT_NE(result.error, FormatError::kNone) << size;
        EXPECT_FALSE(result.strReason.empty()) << size;
    }
}

// Serves the first m_nReads reads from memory and fails all later ones. Size keeps giving the true
// length, so the reader cannot take the failure for a short file.
class CFailingSource final : public chm::IByteSource {
public:
    explicit CFailingSource(std::string bytes, size_t reads) : m_bytes(std::move(bytes)),
                                                               m_nReads(reads) {}
    uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        // The count stays at 0 once it is used up, so a reader that tried again would fail again.
        if (m_nReads == 0) return false;
        --m_nReads;
        return chm::CMemorySource(m_bytes).ReadAt(offset, buffer, length);
    }

private:
    std::string m_bytes;
    size_t m_nReads;
};

// A read that fails, whichever it is, is reported as such.
TEST(ChmFormat, AFailedReadIsReported) {
    const std::string bytes = Compressed().Build().bytes;
    // Has no end condition: each round lets one more read succeed, so the failure moves through
    // every read the reader makes, until a round has enough of them and the archive is read whole.
    for (size_t reads = 0;; ++reads) {
        CFailingSource source(bytes, reads);
        const chm::ReadResult result = chm::ReadDirectory(source);
        if (result.error == FormatError::kNone) break;
        EXPECT_EQ(result.error, FormatError::kUnreadable) << reads;
        // Only the beginning is compared, as the text in the brackets may differ from one failing
        // read to the next.
        EXPECT_EQ(result.strReason.rfind("the compiled help file cannot be read (", 0), 0u)
            << result.strReason;
        // Ends the test if success never comes, which would otherwise leave the loop running for
        // ever.
        ASSERT_LT(reads, 100u);
    }
}

TEST(ChmFormat, TheEntryLimitHolds) {
    const std::string bytes = Plain().Build().bytes;
    chm::CMemorySource source(bytes);
    chm::ReadLimits limits;
    // The archive has exactly 12 entries, so 12 must pass and 11 must fail: the limit is the
    // highest count allowed.
    limits.nMaxEntries = 12;
    EXPECT_EQ(chm::ReadDirectory(source, limits).error, FormatError::kNone);
    limits.nMaxEntries = 11;
    const chm::ReadResult result = chm::ReadDirectory(source, limits);
    EXPECT_EQ(result.error, FormatError::kTooLarge);
    EXPECT_EQ(result.strReason, "the compiled help file lists more than 11 entries");
    // Five chunks: more than a directory of one entry needs.
    limits.nMaxEntries = 1;
    // Twelve entries are also more than 1, yet the reason names the chunks: their number is held
    // against the limit before the entries are counted.
    const chm::ReadResult chunks = chm::ReadDirectory(source, limits);
    EXPECT_EQ(chunks.error, FormatError::kTooLarge);
    EXPECT_EQ(chunks.strReason, "the compiled help file's directory has more than 3 chunks");
}

// chmls is optional. Without it the test of 1,200 topics still checks its own list of names and
// leaves out only the comparison with chmls.
bool HaveChmls() { return !std::string(KAVRO_CHMLS).empty() && ::access(KAVRO_CHMLS, X_OK) == 0; }

// The names chmcmd's chmls lists, one a line.
std::set<std::string> ChmlsNames(const std::string& file) {
    std::set<std::string> names;
    // The command goes through a shell, so the file name stands in single quotes to keep spaces
    // and $ as they are. Error output is dropped and never mixes with the names.
    const std::string command =
        std::string(KAVRO_CHMLS) + " -p -n list '" + file + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // An empty set is also what a failed start returns; the caller's comparison with its own names
    // then fails instead of passing unnoticed.
    if (pipe == nullptr) return names;
    char line[4096];
    while (::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        // Lines that do not start with '/' are left out, be they headings or internal names. The
        // caller filters its own names in the same way, so the two sets can be compared.
        if (!name.empty() && name.front() == '/') names.insert(name);
    }
    ::pclose(pipe);
    return names;
}

// A help project of 1,200 topics spans several listing chunks and an index; chmlib's own
// enumeration starts at the header's first listing chunk, which chmcmd gets wrong, and lists
// only the chunks after it.
TEST(ChmFormat, AChmcmdProjectOf1200TopicsListsEveryTopic) {
    if (::access(KAVRO_CHMCMD, X_OK) != 0) GTEST_SKIP() << "no chmcmd";
    CTempDir dir;
    std::string project = "[OPTIONS]\nCompiled file=big.chm\nDefault topic=t0000.htm\n"
                          "Title=Big\n\n[FILES]\n";
    std::set<std::string> topics;
    for (int i = 0; i < 1200; ++i) {
        char name[32];
        // Four digits with leading zeros give every topic a name of equal length, from t0000.htm
        // to t1199.htm.
        std::snprintf(name, sizeof name, "t%04d.htm", i);
        project += std::string(name) + "\n";
        WriteFile(dir / name, "<html><body><p>Topic " + std::to_string(i) + "</p></body></html>\n");
        topics.insert("/" + std::string(name));
    }
    WriteFile(dir / "big.hhp", project);
    const std::string file = CompileHelpFolder("big", dir.Path(), "big.chm");
    // A missing chmcmd skips the test, but one that is there and does not compile the project is a
    // failure.
    ASSERT_FALSE(file.empty()) << "chmcmd could not compile the project";

    const chm::ReadResult result = Read(ReadFile(file));
    ASSERT_EQ(result.error, FormatError::kNone) << result.strReason;
    std::set<std::string> listed;
    std::set<std::string> listedTopics;
    for (const chm::DirectoryEntry& entry : result.directory.entries) {
        listed.insert(entry.strName);
        if (topics.count(entry.strName) != 0) listedTopics.insert(entry.strName);
    }
    // A set drops repeats, so equal sizes prove that no name was listed twice.
    EXPECT_EQ(listed.size(), result.directory.entries.size()) << "each entry once";
    EXPECT_EQ(listedTopics, topics);
    if (HaveChmls()) {
        const std::set<std::string> chmls = ChmlsNames(file);
        std::set<std::string> ours;
        for (const std::string& name : listed)
            if (name.front() == '/') ours.insert(name);
        // Goes further than the topics: the names chmcmd adds by itself must agree as well, with
        // none missing and none extra.
        EXPECT_EQ(ours, chmls);
    }
}

// chmcmd adds a project's contents and index files itself, and writes them a second time
// when the project names them among its files too: such a file opens, each name once.
TEST(ChmFormat, AChmcmdProjectThatNamesItsContentsFileAmongItsFilesOpens) {
    if (::access(KAVRO_CHMCMD, X_OK) != 0) GTEST_SKIP() << "no chmcmd";
    CTempDir dir;
    WriteFile(dir / "twice.hhp",
              "[OPTIONS]\nCompiled file=twice.chm\nContents file=toc.hhc\n"
              "Index file=index.hhk\nDefault topic=a.htm\nTitle=Twice\n\n"
              "[FILES]\na.htm\ntoc.hhc\nindex.hhk\n");
    WriteFile(dir / "a.htm", "<html><body><p>Alpha</p></body></html>\n");
    // Used for both the contents and the index file, since the two share the sitemap format; what
    // they list does not matter to this test.
    const std::string sitemap =
        "<html><body><ul><li><object type=\"text/sitemap\">"
        "<param name=\"Name\" value=\"Alpha\"><param name=\"Local\" value=\"a.htm\">"
        "</object></ul></body></html>\n";
    WriteFile(dir / "toc.hhc", sitemap);
    WriteFile(dir / "index.hhk", sitemap);
    const std::string file = CompileHelpFolder("twice", dir.Path(), "twice.chm");
    ASSERT_FALSE(file.empty()) << "chmcmd could not compile the project";

    const chm::ReadResult result = Read(ReadFile(file));
    ASSERT_EQ(result.error, FormatError::kNone) << result.strReason;
    // A multiset keeps repeats, so a name listed twice would count 2; a set would hide exactly
    // what is tested here.
    std::multiset<std::string> names;
    for (const chm::DirectoryEntry& entry : result.directory.entries)
        names.insert(entry.strName);
    for (const char* name : {"/a.htm", "/toc.hhc", "/index.hhk"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

}  // namespace
}  // namespace kavro::testing
