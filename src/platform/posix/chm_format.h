// Standard library only.
//
// The container of a compiled help file (.chm, the "ITSF" format), read and checked by our own
// code before any decoder sees the file. All numbers are little-endian.
//   - The ITSF header: "ITSF", a version (2 or 3), the header's length (0x58 in version 2,
//     0x60 in version 3), then at 0x38 the table of the two header sections (a QWORD offset and
//     a QWORD length each): section 0 holds at +8 the QWORD length of the whole file, section 1
//     is the directory. Version 3 gives at 0x58 the QWORD offset of the content; in version 2
//     the content follows the directory.
//   - The directory: the 0x54-byte "ITSP" header (at +8 its length, +0x10 the chunk size,
//     +0x1C the root index chunk or -1, +0x20 and +0x24 the first and last listing chunks,
//     +0x2C the number of chunks), then that many chunks of that size. A listing chunk is
//     "PMGL", a DWORD free-space length (the unused bytes and the quickref area at the chunk's
//     end), a DWORD 0, the previous and the next listing chunk (-1 for none), then its entries:
//     ENCINT name length, the UTF-8 name, ENCINT section, ENCINT start, ENCINT length. An
//     index chunk is "PMGI", its free-space length, then entries of an ENCINT name length, the
//     name and the ENCINT number of the chunk one level down. The last WORD of either kind is
//     the number of its entries. An ENCINT is 7 bits a byte, most significant first, the high
//     bit set on every byte but the last.
//   - Section 0 ("Uncompressed") starts at the content offset; section 1 ("MSCompressed") is
//     the LZX-compressed object "::DataSpace/Storage/MSCompressed/Content" of section 0. The
//     section table is "::DataSpace/NameList": WORD length in WORDs, WORD count, then per
//     section a WORD length, that many UTF-16 units and a 0 unit. The compression's
//     parameters are "::DataSpace/Storage/MSCompressed/ControlData": DWORD count of DWORDs
//     after it, "LZXC", DWORD version, DWORD reset interval, DWORD window size (both in units
//     of 0x8000 bytes in version 2), DWORD cache size. Its reset table is
//     "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/
//     InstanceData/ResetTable": DWORD version, DWORD entry count, DWORD entry size (8), DWORD
//     header length (0x28), QWORD uncompressed length, QWORD compressed length, QWORD block
//     size (0x8000), then the entries: the compressed offset of each block, in order.
//
// ReadDirectory checks all of it, every sum without wrapping, and lists the directory from
// its listing chunks: from the listing's first chunk (the one no other listing chunk names as
// its next), by the chunks' own links, each chunk once; every listing chunk must be on that
// chain. The header's own "first listing chunk" is not trusted for that: Free Pascal's
// chmcmd names the second listing chunk there whenever the directory has an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::platform::posix::chm {

// Bytes read at given offsets.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    // The number of bytes the source holds.
    virtual uint64_t Size() const = 0;
    // Fills `buffer` with the `length` bytes at `offset`; false when not all can be read.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
};

// Bytes held in memory (the caller keeps them alive).
class CMemorySource final : public IByteSource {
public:
    explicit CMemorySource(std::string_view bytes) : m_bytes(bytes) {}
    uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override;

private:
    std::string_view m_bytes;
};

// One entry of the directory, as the file lists it.
struct DirectoryEntry {
    std::string strName;  // "/sub/a.htm", "::DataSpace/NameList"; may hold any byte
    uint32_t nSection = 0;  // 0 or 1
    uint64_t nStart = 0;    // within its section
    uint64_t nLength = 0;
};

// The LZX parameters of section 1, in bytes.
struct Compression {
    uint64_t nResetInterval = 0;
    uint64_t nWindowSize = 0;
    uint32_t nCacheSize = 0;
    uint64_t nUncompressedLength = 0;
    uint64_t nCompressedLength = 0;
};

struct Directory {
    std::vector<DirectoryEntry> entries;  // in the listing's order, each name once
    uint64_t nContentOffset = 0;          // where section 0 starts in the file
    uint64_t nSection0Length = 0;         // from there to the end of the file
    bool bCompressed = false;             // section 1 exists (then `compression` is set)
    Compression compression;
};

enum class FormatError {
    kNone,
    kNotCompiledHelp,  // no "ITSF" at the start: some other kind of file
    kCorrupt,          // compiled help, damaged or crafted
    kTooLarge,         // more entries than the caller allows
    kUnreadable,       // the source could not be read where its size says it can
};

struct ReadResult {
    FormatError error = FormatError::kNone;
    // For an error, a sentence for the user:
    //   "corrupt compiled help file: listing chunk 3 links to itself"
    std::string strReason;
    Directory directory;
};

struct ReadLimits {
    uint64_t nMaxEntries = 1000000;  // and twice as many directory chunks, plus one
};

// Reads and checks the whole container (see above). Never throws for any bytes of the source
// (only std::bad_alloc when memory runs out).
//   ReadDirectory(chmcmdOutput).directory.entries -> {"/", "/#SYSTEM", ..., "/index.htm"}
//   ReadDirectory("MZ...").error                  -> FormatError::kNotCompiledHelp
ReadResult ReadDirectory(IByteSource& source, const ReadLimits& limits = ReadLimits());

// The names of the storage's own objects.
inline constexpr std::string_view kNameListName = "::DataSpace/NameList";
inline constexpr std::string_view kControlDataName =
    "::DataSpace/Storage/MSCompressed/ControlData";
inline constexpr std::string_view kContentName = "::DataSpace/Storage/MSCompressed/Content";
inline constexpr std::string_view kResetTableName =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
    "InstanceData/ResetTable";

}  // namespace kavro::platform::posix::chm
