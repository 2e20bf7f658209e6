// Standard library only.
//
// Reading and checking the container of a compiled help file (see chm_format.h). Every offset
// and length of the file is untrusted: each is checked against what holds it before it is
// used, with subtractions rather than sums, so that nothing wraps.
#include "platform/posix/chm_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kavro::platform::posix::chm {

// A zero length is accepted for every offset up to and including the size. With 10 bytes held,
// offset 8 and length 4 is refused because 4 > 10 - 8, while offset 10 with length 0 succeeds.
bool CMemorySource::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (offset > m_bytes.size() || length > m_bytes.size() - offset) return false;
    // Zero-length copies are skipped because memcpy requires valid pointers even for no bytes, and
    // an empty container's data() may be null.
    if (length != 0) std::memcpy(buffer, m_bytes.data() + offset, length);
    return true;
}

namespace {

// Serves both as "no index root" and as "no next chunk". It can't collide with a real chunk
// number, since ReadDirectoryHeader accepts at most 2^31 + 1 chunks.
constexpr uint32_t kNoChunk = 0xFFFFFFFF;
constexpr uint64_t kFrame = 0x8000;                 // LZX frame, and the unit of ControlData
constexpr uint64_t kItsfLengthV2 = 0x58;
// Eight bytes more than version 2: the extra field, at 0x58, is the content offset that ReadHeader
// takes from a version 3 header.
constexpr uint64_t kItsfLengthV3 = 0x60;
constexpr uint64_t kItspLength = 0x54;
constexpr uint64_t kListingHeader = 0x14;
constexpr uint64_t kIndexHeader = 0x08;
// Larger than both chunk headers (20 and 8 bytes), so subtracting a header length from an accepted
// chunk size can't wrap, and reading a listing header stays within its own chunk.
constexpr uint32_t kMinChunkSize = 0x20;
// Bounds the buffer that CheckIndex and ReadListing allocate for a whole chunk to 1 MiB, whatever
// the file declares.
constexpr uint32_t kMaxChunkSize = 1u << 20;
constexpr uint64_t kControlDataLength = 0x18;       // through the cache size
constexpr uint64_t kResetHeaderLength = 0x28;
// The list's own length word counts 16-bit units, so it can announce at most 65535 * 2 = 131070
// bytes, which fits under this limit of 131076.
constexpr uint64_t kMaxNameListLength = 4 + 2 * 65536;
constexpr uint32_t kMaxWindowUnits = 64;            // 2 MiB, LZX's largest window
constexpr uint32_t kMaxResetUnits = 65535;          // under 2 GiB between resets
constexpr uint32_t kMaxCacheSize = 65535;            // blocks kept decompressed

// A chunk with neither known signature is kOther. Such a chunk is tolerated as long as no listing
// link, index entry or header field refers to it.
enum class ChunkKind : uint8_t { kOther, kListing, kIndex };

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened to unsigned before shifting. A plain byte promotes to int, and shifting one
// of 0x80 or more left by 24 would not fit a signed 32-bit value.
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const unsigned char* p) {
    return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

// True when [offset, offset + length) lies within [0, size).
bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
    // The first comparison has to come first: only when offset <= size does size - offset not
    // wrap. An empty range at offset == size counts as inside.
    return offset <= size && length <= size - offset;
}

// kCut means the bytes ran out before a final byte was seen, including when there were none at
// all; kTooLarge means the next 7-bit shift would lose high bits.
enum class Number { kOk, kCut, kTooLarge };

// An ENCINT at `pos`, which must end before `end`.
Number ReadEncint(const unsigned char* bytes, size_t& pos, size_t end, uint64_t& value) {
    // The number is stored most significant group first, 7 bits to a byte, with the top bit set on
    // every byte but the last. The bytes 0x81 0x00 give 1, then 1 << 7 | 0 = 128. `pos` moves past
    // each byte consumed, on failure too.
    value = 0;
    while (pos < end) {
        const unsigned char byte = bytes[pos++];
        // Tested before the shift: a value above 2^57 - 1 has bits that a shift by 7 would push
        // out of 64, turning an oversized number into a small, plausible one.
        if (value > (std::numeric_limits<uint64_t>::max() >> 7)) return Number::kTooLarge;
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) return Number::kOk;
    }
    return Number::kCut;
}

// Makes a name from the file fit for a one-line message: control bytes become hex escapes, so a
// newline shows as \x0a, and only the first 200 bytes are shown, which keeps a huge name from
// swelling the reason text.
std::string Shown(std::string_view name) {
    std::string shown;
    for (const char c : name.substr(0, 200)) {
        // Converted to unsigned first, because char may be signed; a byte of 0x80 or more would
        // otherwise compare as less than 0x20 and be escaped.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            shown += "\\x";
            shown += kHex[u >> 4];
            shown += kHex[u & 15];
        } else {
            shown += c;
        }
    }
    if (name.size() > 200) shown += "...";
    return shown;
}

std::string N(uint64_t value) { return std::to_string(value); }

// Runs a fixed series of checks over one source, each filling members that later ones rely on.
// Every step returns false after recording its error through Fail, which ends the series. An
// object serves for one Run, since the result is moved out at its end.
class CDirectoryReader {
public:
    CDirectoryReader(IByteSource& source, const ReadLimits& limits)
        : m_source(source), m_limits(limits), m_nSize(source.Size()) {}

    ReadResult Run() {
        // The order matters. ReadDirectoryHeader needs the directory's position, the chain and
        // index checks need every chunk's kind, ReadListing follows m_chain, the steps after
        // CheckEntries look up entries already bounds-checked, and CheckSection1 needs the
        // uncompressed length from ReadCompression. The && stops at the first failure, so later
        // steps never see unchecked values.
        if (ReadHeader() && ReadDirectoryHeader() && ReadChunkKinds() && CheckChain() &&
            CheckIndex() && ReadListing() && CheckEntries() && ReadNameList() &&
            ReadCompression() && CheckSection1())
            m_result.error = FormatError::kNone;
        // Entries may already have been gathered when a later step fails. Clearing them means a
        // caller gets either a fully checked directory or an empty one with an error.
        if (m_result.error != FormatError::kNone) m_result.directory = Directory();
        return std::move(m_result);
    }

private:
    // Always returns false, so a step can record the error and leave in one `return` statement.
    bool Fail(FormatError error, std::string reason) {
        m_result.error = error;
        m_result.strReason = std::move(reason);
        return false;
    }
    bool Corrupt(const std::string& detail) {
        return Fail(FormatError::kCorrupt, "corrupt compiled help file: " + detail);
    }
    // A range outside the file is refused before the source is asked, and is reported with the
    // same kUnreadable error as a read that the source itself fails.
    bool Read(uint64_t offset, void* buffer, size_t length) {
        if (!Inside(offset, length, m_nSize) || !m_source.ReadAt(offset, buffer, length))
            return Fail(FormatError::kUnreadable, "the compiled help file cannot be read (" +
                                                      N(length) + " bytes at offset " +
                                                      N(offset) + ")");
        return true;
    }
    // The caller must pass a chunk number below m_nChunks and a length of at most m_nChunkSize;
    // the read then stays inside the directory, because ReadDirectoryHeader has matched the chunk
    // count to the directory's length. The multiplication is done in 64 bits, as chunk number
    // times size can exceed 32.
    bool ReadChunk(uint32_t chunk, std::vector<unsigned char>& bytes, size_t length) {
        bytes.resize(length);
        return Read(m_nChunksAt + uint64_t{chunk} * m_nChunkSize, bytes.data(), length);
    }

    bool ReadHeader() {
        unsigned char head[kItsfLengthV3] = {};
        // Reads as much of the longest header as the file has; the rest of `head` stays zero. A
        // short file can thus still be told apart as "not compiled help" or "cut short", instead
        // of failing as unreadable.
        const size_t first = static_cast<size_t>(std::min<uint64_t>(m_nSize, sizeof head));
        if (!Read(0, head, first)) return false;
        if (first < 4 || std::memcmp(head, "ITSF", 4) != 0)
            return Fail(FormatError::kNotCompiledHelp,
                        "not a compiled help file: it does not start with \"ITSF\"");
        // The version 2 length is the least that either version needs, and it covers all fields
        // read up to 0x57. A version 3 file of 90 bytes passes here, but fails below: its header
        // length must be at least 96 and at most 90.
        if (m_nSize < kItsfLengthV2)
            return Corrupt("the file is cut short: its " + N(m_nSize) +
                           " bytes do not hold its header");
        const uint32_t version = Le32(head + 4);
        if (version != 2 && version != 3)
            return Corrupt("its header is of version " + N(version) +
                           "; only versions 2 and 3 are known");
        const uint64_t headerLength = Le32(head + 8);
        const uint64_t needed = version == 3 ? kItsfLengthV3 : kItsfLengthV2;
        if (headerLength < needed || headerLength > m_nSize)
            return Corrupt("its header gives its own length as " + N(headerLength) +
                           " bytes (version " + N(version) + " needs " + N(needed) +
                           ", the file has " + N(m_nSize) + ")");
        const uint64_t section0At = Le64(head + 0x38);
        const uint64_t section0Length = Le64(head + 0x40);
        const uint64_t section1At = Le64(head + 0x48);
        const uint64_t section1Length = Le64(head + 0x50);
        if (!Inside(section0At, section0Length, m_nSize))
            return Corrupt("its header section 0 (offset " + N(section0At) + ", " +
                           N(section0Length) + " bytes) lies outside the file (" + N(m_nSize) +
                           " bytes)");
        // The declared file size occupies bytes 8 to 15 of header section 0, so it is read only
        // when the section has at least 16 bytes. A shorter section skips the check.
        if (section0Length >= 0x10) {
            unsigned char length[8];
            if (!Read(section0At + 8, length, sizeof length)) return false;
            const uint64_t declared = Le64(length);
            // Only a file shorter than declared is refused; extra bytes after the declared end are
            // accepted.
            if (declared > m_nSize)
                return Corrupt("the file is cut short: it has " + N(m_nSize) + " of the " +
                               N(declared) + " bytes its header gives");
        }
        if (!Inside(section1At, section1Length, m_nSize))
            return Corrupt("its directory (offset " + N(section1At) + ", " +
                           N(section1Length) + " bytes) lies outside the file (" + N(m_nSize) +
                           " bytes)");
        m_nDirectoryAt = section1At;
        m_nDirectoryLength = section1Length;
        // Version 2 has no content offset field, so its content starts right after the directory.
        // The sum can't wrap, because the check above placed the directory's end within the file.
        const uint64_t content = version == 3 ? Le64(head + 0x58) : section1At + section1Length;
        if (content > m_nSize)
            return Corrupt("its content starts at offset " + N(content) + ", past the end of " +
                           "the file (" + N(m_nSize) + " bytes)");
        m_result.directory.nContentOffset = content;
        // Section 0 is taken to run from the content offset to the end of the file. CheckEntries
        // measures section 0 entries against this length, so an accepted entry also lies within
        // the file.
        m_result.directory.nSection0Length = m_nSize - content;
        return true;
    }

    bool ReadDirectoryHeader() {
        if (m_nDirectoryLength < kItspLength)
            return Corrupt("its directory is " + N(m_nDirectoryLength) +
                           " bytes long, too short for its header");
        unsigned char head[kItspLength];
        if (!Read(m_nDirectoryAt, head, sizeof head)) return false;
        if (std::memcmp(head, "ITSP", 4) != 0)
            return Corrupt("its directory does not start with \"ITSP\"");
        const uint64_t headerLength = Le32(head + 8);
        if (headerLength < kItspLength || headerLength > m_nDirectoryLength)
            return Corrupt("its directory header gives its own length as " + N(headerLength) +
                           " bytes (at least " + N(kItspLength) + ", at most the directory's " +
                           N(m_nDirectoryLength) + ")");
        // The size must be in range before the divisions below use it: zero would be a division by
        // zero.
        m_nChunkSize = Le32(head + 0x10);
        if (m_nChunkSize < kMinChunkSize || m_nChunkSize > kMaxChunkSize)
            return Corrupt("its directory chunks are " + N(m_nChunkSize) + " bytes long (" +
                           N(kMinChunkSize) + " to " + N(kMaxChunkSize) + " are read)");
        m_nRoot = Le32(head + 0x1C);
        m_nFirst = Le32(head + 0x20);
        m_nLast = Le32(head + 0x24);
        m_nChunks = Le32(head + 0x2C);
        // Can't wrap, as the header length was just held to the directory's length. A directory of
        // 8276 bytes with an 84-byte header leaves 8192, which is two chunks of 4096.
        const uint64_t room = m_nDirectoryLength - headerLength;
        if (room % m_nChunkSize != 0)
            return Corrupt("its directory holds " + N(room) + " bytes after its header, " +
                           "no whole number of " + N(m_nChunkSize) + "-byte chunks");
        // Once this holds, header plus m_nChunks * m_nChunkSize is exactly the directory's length,
        // which is what lets ReadChunk locate any chunk below m_nChunks without a further range
        // check of its own.
        if (room / m_nChunkSize != m_nChunks)
            return Corrupt("its directory header counts " + N(m_nChunks) +
                           " chunks, but the directory holds " + N(room / m_nChunkSize));
        if (m_nChunks == 0) return Corrupt("its directory has no chunks");
        // Each listing chunk lists an entry, and there are fewer index chunks than listing
        // ones: more chunks than that are not read (nor counted into memory).
        const uint64_t maxChunks = 2 * std::min<uint64_t>(m_limits.nMaxEntries, 1u << 30) + 1;
        if (m_nChunks > maxChunks)
            return Fail(FormatError::kTooLarge, "the compiled help file's directory has more "
                                                "than " + N(maxChunks) + " chunks");
        m_nChunksAt = m_nDirectoryAt + headerLength;
        // ReadChunkKinds uses both numbers, and the root below, as indexes into m_kinds with no
        // further bounds check.
        if (m_nFirst >= m_nChunks || m_nLast >= m_nChunks)
            return Corrupt("its directory header names listing chunks " + N(m_nFirst) +
                           " and " + N(m_nLast) + " as first and last, but it has " +
                           N(m_nChunks) + " chunks");
        if (m_nRoot != kNoChunk && m_nRoot >= m_nChunks)
            return Corrupt("its directory header names chunk " + N(m_nRoot) +
                           " as the index root, but it has " + N(m_nChunks) + " chunks");
        return true;
    }

    bool ReadChunkKinds() {
        // Both tables grow with the chunk count, which is why ReadDirectoryHeader limits the count
        // before this allocation.
        m_kinds.assign(m_nChunks, ChunkKind::kOther);
        m_next.assign(m_nChunks, kNoChunk);
        std::vector<unsigned char> head;
        for (uint32_t chunk = 0; chunk < m_nChunks; ++chunk) {
            // Only the first 20 bytes of each chunk are read, enough for the signature and the
            // next link. All kinds must be known before any link is judged, since a link may point
            // to a chunk later in the file.
            if (!ReadChunk(chunk, head, kListingHeader)) return false;
            if (std::memcmp(head.data(), "PMGL", 4) == 0) {
                m_kinds[chunk] = ChunkKind::kListing;
                m_next[chunk] = Le32(head.data() + 0x10);
                ++m_nListingChunks;
            } else if (std::memcmp(head.data(), "PMGI", 4) == 0) {
                m_kinds[chunk] = ChunkKind::kIndex;
            }
        }
        if (m_nListingChunks == 0) return Corrupt("its directory has no listing chunk");
        if (m_kinds[m_nFirst] != ChunkKind::kListing || m_kinds[m_nLast] != ChunkKind::kListing)
            return Corrupt("its directory header names chunks " + N(m_nFirst) + " and " +
                           N(m_nLast) + " as first and last listing chunks, but not both are" +
                           " listing chunks");
        // A root that is itself a listing chunk is accepted: a look-up then has no index level to
        // descend, and CheckIndex has nothing to check.
        if (m_nRoot != kNoChunk && m_kinds[m_nRoot] == ChunkKind::kOther)
            return Corrupt("its index root, chunk " + N(m_nRoot) +
                           ", is neither an index nor a listing chunk");
        return true;
    }

    // The listing's chunks, in order, each once, and every listing chunk among them.
    bool CheckChain() {
        // Counts how many listing chunks link to each chunk. This pass also proves every link
        // other than the end mark to be in range and to lead to a listing chunk, so the walk
        // further down can index with it directly.
        std::vector<uint32_t> linkedFrom(m_nChunks, 0);
        for (uint32_t chunk = 0; chunk < m_nChunks; ++chunk) {
            if (m_kinds[chunk] != ChunkKind::kListing) continue;
            const uint32_t next = m_next[chunk];
            if (next == kNoChunk) continue;
            if (next == chunk) return Corrupt("listing chunk " + N(chunk) + " links to itself");
            if (next >= m_nChunks)
                return Corrupt("listing chunk " + N(chunk) + " links to chunk " + N(next) +
                               ", but the directory has " + N(m_nChunks) + " chunks");
            if (m_kinds[next] != ChunkKind::kListing)
                return Corrupt("listing chunk " + N(chunk) + " links to chunk " + N(next) +
                               ", which is not a listing chunk");
            ++linkedFrom[next];
        }
        // The walk starts at the lowest-numbered listing chunk that nothing links to; the header's
        // first chunk is only the fallback when every one is linked to. In that case the links
        // form loops, as with 0 to 1 and 1 to 0, and the walk fails when it returns to a chunk
        // already passed.
        uint32_t head = m_nFirst;
        for (uint32_t chunk = 0; chunk < m_nChunks; ++chunk) {
            if (m_kinds[chunk] == ChunkKind::kListing && linkedFrom[chunk] == 0) {
                head = chunk;
                break;
            }
        }
        // Marks the chunks already on the chain. Each turn either adds a new chunk or ends the
        // walk, so it takes at most m_nChunks turns.
        std::vector<bool> passed(m_nChunks, false);
        for (uint32_t chunk = head;;) {
            passed[chunk] = true;
            m_chain.push_back(chunk);
            const uint32_t next = m_next[chunk];
            if (next == kNoChunk) break;
            if (passed[next])
                return Corrupt("listing chunk " + N(chunk) + " links back to chunk " + N(next) +
                               ", which comes earlier in the listing");
            chunk = next;
        }
        // Catches listing chunks the walk missed, whose entries would otherwise be silently lost.
        // If chunks 0 and 1 both link to 2, the chain is 0, 2 and chunk 1 is reported here.
        for (uint32_t chunk = 0; chunk < m_nChunks; ++chunk) {
            if (m_kinds[chunk] == ChunkKind::kListing && !passed[chunk])
                return Corrupt("listing chunk " + N(chunk) + " is not on the listing's chain " +
                               "of links from chunk " + N(head));
        }
        return true;
    }

    // The free-space length of a chunk of either kind: where its entries end.
    bool EntriesEnd(const std::vector<unsigned char>& bytes, uint64_t header,
                    const std::string& what, size_t& end) {
        // The free space at the chunk's end includes the two bytes of its entry count, hence the
        // minimum of 2. In a 4096-byte chunk with 100 bytes free, entries end at offset 3996.
        const uint32_t free = Le32(bytes.data() + 4);
        if (free < 2)
            return Corrupt(what + " gives " + N(free) +
                           " bytes of free space, too few for its entry count");
        // Keeps `end` at or after the header, so that the entry loops, which start at the header's
        // length, never begin beyond it.
        if (free > m_nChunkSize - header)
            return Corrupt(what + " gives " + N(free) + " bytes of free space, more than the " +
                           N(m_nChunkSize - header) + " after its header");
        end = m_nChunkSize - free;
        return true;
    }

    // Called after a chunk's entries have been parsed up to their end. `found` is 64 bits wide, so
    // a chunk with more than 65535 entries can't wrap round to match its 16-bit count.
    bool CheckCount(const std::vector<unsigned char>& bytes, const std::string& what,
                    uint64_t found) {
        const uint16_t counted = Le16(bytes.data() + m_nChunkSize - 2);
        if (counted != found)
            return Corrupt(what + " holds " + N(found) + " entries, but its count says " +
                           N(counted));
        return true;
    }

    // Turns a failed ReadEncint into an error and always returns false. Call it only when the
    // number is not kOk, since anything but kTooLarge is reported as running past the end.
    bool NumberFailure(Number number, const std::string& where) {
        if (number == Number::kTooLarge)
            return Corrupt(where + " holds a number larger than 64 bits");
        return Corrupt(where + " runs past the end of the chunk's entries");
    }

    // The name that begins an index or listing entry at `pos`: its length as an encoded number,
    // then its bytes, which must end inside the chunk's entries. Leaves `pos` just after it.
    bool ReadEntryName(const std::vector<unsigned char>& bytes, size_t& pos, size_t end,
                       const std::string& where, std::string_view& name) {
        uint64_t nameLength = 0;
        const Number number = ReadEncint(bytes.data(), pos, end, nameLength);
        if (number != Number::kOk) return NumberFailure(number, where);
        // ReadEncint leaves `pos` at or before `end`, so the difference can't wrap, and comparing
        // in 64 bits comes before the length is narrowed to size_t.
        if (nameLength > end - pos)
            return Corrupt(where + ": its name (" + N(nameLength) +
                           " bytes) runs past the chunk's entries");
        // The name is a view into `bytes`, not a copy. It holds only until that buffer is refilled
        // with the next chunk, so a caller that keeps the name must copy it.
        name = std::string_view(reinterpret_cast<const char*>(bytes.data()) + pos,
                                static_cast<size_t>(nameLength));
        pos += static_cast<size_t>(nameLength);
        return true;
    }

    // Every index chunk that a look-up can reach from the root, each once: a look-up walks
    // down from the root until it reaches a listing chunk, so a chunk reached twice could
    // send it round for ever.
    bool CheckIndex() {
        // Without an index root, or with a listing chunk as root, there are no index chunks to
        // walk.
        if (m_nRoot == kNoChunk || m_kinds[m_nRoot] != ChunkKind::kIndex) return true;
        std::vector<bool> reached(m_nChunks, false);
        // Index chunks still to be examined, taken from the back. A chunk is marked as reached
        // when it is queued, not when it is read, so none is queued twice and the loop ends.
        std::vector<uint32_t> pending{m_nRoot};
        reached[m_nRoot] = true;
        std::vector<unsigned char> bytes;
        while (!pending.empty()) {
            const uint32_t chunk = pending.back();
            pending.pop_back();
            if (!ReadChunk(chunk, bytes, m_nChunkSize)) return false;
            const std::string what = "index chunk " + N(chunk);
            size_t end = 0;
            if (!EntriesEnd(bytes, kIndexHeader, what, end)) return false;
            size_t pos = kIndexHeader;
            uint64_t found = 0;
            while (pos < end) {
                const std::string where = what + ", entry " + N(found);
                std::string_view name;
                // The name is parsed only to step over it; the index is checked for its links, not
                // for the order or content of its names.
                if (!ReadEntryName(bytes, pos, end, where, name)) return false;
                uint64_t child = 0;
                const Number number = ReadEncint(bytes.data(), pos, end, child);
                if (number != Number::kOk) return NumberFailure(number, where);
                ++found;
                if (child == chunk) return Corrupt(what + " points to itself");
                // Compared as a 64-bit number before the narrowing below; otherwise a child of
                // 2^32 + 1 would pass for chunk 1.
                if (child >= m_nChunks)
                    return Corrupt(what + " points to chunk " + N(child) +
                                   ", but the directory has " + N(m_nChunks) + " chunks");
                const auto target = static_cast<uint32_t>(child);
                if (m_kinds[target] == ChunkKind::kOther)
                    return Corrupt(what + " points to chunk " + N(child) +
                                   ", which is neither an index nor a listing chunk");
                // Listing chunks end a look-up, so they are neither queued nor marked, and several
                // index entries may point to the same one.
                if (m_kinds[target] != ChunkKind::kIndex) continue;
                if (reached[target])
                    return Corrupt(what + " points to index chunk " + N(child) +
                                   ", which the index reaches already by another way");
                reached[target] = true;
                pending.push_back(target);
            }
            if (!CheckCount(bytes, what, found)) return false;
        }
        return true;
    }

    // Gathers the entries in chain order, not in the order of chunks in the file. That order is
    // kept, because CheckEntries decides by it which of two equal names came first.
    bool ReadListing() {
        std::vector<unsigned char> bytes;
        for (const uint32_t chunk : m_chain) {
            if (!ReadChunk(chunk, bytes, m_nChunkSize)) return false;
            const std::string what = "listing chunk " + N(chunk);
            size_t end = 0;
            if (!EntriesEnd(bytes, kListingHeader, what, end)) return false;
            size_t pos = kListingHeader;
            uint64_t found = 0;
            while (pos < end) {
                const std::string where = what + ", entry " + N(found);
                std::string_view name;
                if (!ReadEntryName(bytes, pos, end, where, name)) return false;
                if (name.empty()) return Corrupt(where + " has an empty name");
                DirectoryEntry entry;
                // Copied out of the chunk buffer here, since the next ReadChunk overwrites what
                // `name` refers to.
                entry.strName.assign(name);
                uint64_t section = 0;
                // Three numbers follow each name in this order: section, start and length. They
                // are only decoded here; whether they fit their section is left to CheckEntries
                // and CheckSection1.
                for (uint64_t* field : {&section, &entry.nStart, &entry.nLength}) {
                    const Number number = ReadEncint(bytes.data(), pos, end, *field);
                    if (number != Number::kOk)
                        return NumberFailure(number, where + " (" + Shown(entry.strName) + ")");
                }
                if (section > 1)
                    return Corrupt("entry " + Shown(entry.strName) + " is in section " +
                                   N(section) + "; a compiled help file has sections 0 and 1");
                entry.nSection = static_cast<uint32_t>(section);
                // Tested before adding, so exactly nMaxEntries entries are allowed. Repeated names
                // count towards the limit too, as they are dropped only later.
                if (m_result.directory.entries.size() >= m_limits.nMaxEntries)
                    return Fail(FormatError::kTooLarge,
                                "the compiled help file lists more than " +
                                    N(m_limits.nMaxEntries) + " entries");
                m_result.directory.entries.push_back(std::move(entry));
                ++found;
            }
            if (!CheckCount(bytes, what, found)) return false;
        }
        return true;
    }

    // Every entry must lie inside its section. A name listed twice (chmcmd writes a contents
    // or index file twice when the project also names it among its files) is kept once, as
    // first listed, which is the one a look-up by name finds; the later ones are checked
    // like the rest and then dropped.
    bool CheckEntries() {
        auto& entries = m_result.directory.entries;
        const uint64_t section0 = m_result.directory.nSection0Length;
        // Section 1 entries can't be bounded yet, because the uncompressed length is read later.
        // They only set the flag that makes ReadNameList and ReadCompression demand a compressed
        // section, and CheckSection1 measures them at the end.
        for (const DirectoryEntry& entry : entries) {
            if (entry.nSection == 0 && !Inside(entry.nStart, entry.nLength, section0))
                return Corrupt("entry " + Shown(entry.strName) + " (start " + N(entry.nStart) +
                               ", length " + N(entry.nLength) + ") runs past the end of " +
                               "section 0 (" + N(section0) + " bytes)");
            if (entry.nSection == 1) m_bUsesSection1 = true;
        }
        // Sorts indexes rather than entries, so the listing's own order survives. The sort must be
        // stable: within a run of equal names the first listed stays in front and escapes the mark
        // below. For names b, a, b the order is 1, 0, 2, and only entry 2 is marked.
        std::vector<size_t> order(entries.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return entries[a].strName < entries[b].strName;
        });
        std::vector<bool> repeated(entries.size(), false);
        bool anyRepeated = false;
        for (size_t i = 1; i < order.size(); ++i) {
            if (entries[order[i]].strName == entries[order[i - 1]].strName) {
                repeated[order[i]] = true;
                anyRepeated = true;
            }
        }
        if (anyRepeated) {
            // Closes the gaps in one pass by moving kept entries forward in their original order.
            // The test for kept != i avoids moving an entry onto itself, which could lose its
            // name.
            size_t kept = 0;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (repeated[i]) continue;
                if (kept != i) entries[kept] = std::move(entries[i]);
                ++kept;
            }
            entries.resize(kept);
        }
        return true;
    }

    // Searches from the front and returns null when the name is absent. The pointer refers into
    // the entries vector, so the vector must not change while it is in use; no step after
    // CheckEntries alters it.
    const DirectoryEntry* Find(std::string_view name) const {
        for (const DirectoryEntry& entry : m_result.directory.entries)
            if (entry.strName == name) return &entry;
        return nullptr;
    }

    // A storage object of section 0, at most `limit` bytes of it.
    bool ReadObject(const DirectoryEntry& entry, uint64_t limit,
                    std::vector<unsigned char>& bytes) {
        if (entry.nSection != 0)
            return Corrupt(entry.strName + " is in section " + N(entry.nSection) +
                           "; it must be in section 0");
        // Relies on CheckEntries having placed the entry inside section 0, so the offset below
        // neither wraps nor leaves the file. `bytes` ends up shorter than `limit` when the object
        // is, so a caller needing a fixed size must check nLength first.
        bytes.resize(static_cast<size_t>(std::min(entry.nLength, limit)));
        return Read(m_result.directory.nContentOffset + entry.nStart, bytes.data(),
                    bytes.size());
    }

    bool ReadNameList() {
        const DirectoryEntry* entry = Find(kNameListName);
        // A file without a name list is accepted; the checks below apply only when there is one.
        if (entry == nullptr) return true;
        if (entry->nLength > kMaxNameListLength)
            return Corrupt("its name list is " + N(entry->nLength) + " bytes long");
        std::vector<unsigned char> bytes;
        if (!ReadObject(*entry, kMaxNameListLength, bytes)) return false;
        if (bytes.size() < 4) return Corrupt("its name list is cut short");
        // The first word gives the whole list's length in 16-bit units, itself included. Two
        // sections named by 12 letters each take 4 + 2 * (2 + 24 + 2) = 60 bytes, so the word must
        // be 30.
        const uint64_t length = uint64_t{Le16(bytes.data())} * 2;
        if (length != bytes.size())
            return Corrupt("its name list says it is " + N(length) + " bytes long, but it is " +
                           N(bytes.size()));
        const uint16_t count = Le16(bytes.data() + 2);
        if (count == 0 || count > 2)
            return Corrupt("its name list names " + N(count) +
                           " sections; a compiled help file has 1 or 2");
        static const std::string_view kNames[] = {"Uncompressed", "MSCompressed"};
        size_t pos = 4;
        for (uint16_t section = 0; section < count; ++section) {
            const std::string what = "its name list's section " + N(section);
            if (bytes.size() - pos < 2) return Corrupt(what + " is cut short");
            const size_t units = Le16(bytes.data() + pos);
            pos += 2;
            // The name needs room for its units plus a closing zero unit, hence units + 1.
            // Dividing the bytes left by two keeps the comparison in units.
            if ((bytes.size() - pos) / 2 < units + 1) return Corrupt(what + " is cut short");
            std::string name;
            for (size_t i = 0; i < units; ++i) {
                const uint16_t unit = Le16(bytes.data() + pos + 2 * i);
                // Both expected names are plain ASCII, so replacing any other unit with '?' can't
                // produce a false match, and it keeps the name printable for the message.
                name += unit < 0x80 ? static_cast<char>(unit) : '?';
            }
            pos += 2 * units;
            if (Le16(bytes.data() + pos) != 0) return Corrupt(what + " does not end in a 0");
            pos += 2;
            if (name != kNames[section])
                return Corrupt(what + " is \"" + Shown(name) + "\", not \"" +
                               std::string(kNames[section]) + "\"");
        }
        // m_bUsesSection1 was set by CheckEntries, so this test depends on the entries having been
        // scanned first.
        if (count < 2 && m_bUsesSection1)
            return Corrupt("it has entries in section 1, which its name list does not name");
        return true;
    }

    bool ReadCompression() {
        const DirectoryEntry* control = Find(kControlDataName);
        const DirectoryEntry* reset = Find(kResetTableName);
        const DirectoryEntry* content = Find(kContentName);
        // With no section 1 entries and none of the three storage objects, there is nothing
        // compressed to check. If any one of these is present, all three objects are required.
        if (!m_bUsesSection1 && control == nullptr && reset == nullptr && content == nullptr)
            return true;
        for (const auto& [entry, name] : {std::pair{control, kControlDataName},
                                          std::pair{reset, kResetTableName},
                                          std::pair{content, kContentName}}) {
            if (entry == nullptr)
                return Corrupt("its compressed section lacks " + std::string(name));
            // Checked for all three here because the content object is never passed to ReadObject,
            // which makes the same check for the two that are read.
            if (entry->nSection != 0)
                return Corrupt(std::string(name) + " is in section " + N(entry->nSection) +
                               "; it must be in section 0");
        }
        Compression& compression = m_result.directory.compression;
        uint64_t count = 0;
        uint64_t headerLength = 0;
        // ReadResetTable supplies the count and header length that CheckResetEntries needs, so
        // these calls must stay in this order. bCompressed is set only after all three succeed.
        if (!ReadControlData(*control, compression) ||
            !ReadResetTable(*reset, *content, compression, &count, &headerLength) ||
            !CheckResetEntries(*reset, headerLength, count, compression))
            return false;
        m_result.directory.bCompressed = true;
        return true;
    }

    // The LZX control data: version, window, reset interval and cache size.
    bool ReadControlData(const DirectoryEntry& control, Compression& compression) {
        std::vector<unsigned char> bytes;
        // Checked before reading, since ReadObject would return a shorter buffer without complaint
        // and the fixed offsets below would run past it.
        if (control.nLength < kControlDataLength)
            return Corrupt("its LZX control data is " + N(control.nLength) +
                           " bytes long, too short");
        if (!ReadObject(control, kControlDataLength, bytes)) return false;
        if (std::memcmp(bytes.data() + 4, "LZXC", 4) != 0)
            return Corrupt("its compressed section's control data does not name LZX");
        const uint32_t version = Le32(bytes.data() + 8);
        if (version != 2)
            return Corrupt("its LZX control data is of version " + N(version) +
                           "; only version 2 is read");
        const uint32_t resetUnits = Le32(bytes.data() + 12);
        const uint32_t windowUnits = Le32(bytes.data() + 16);
        compression.nCacheSize = Le32(bytes.data() + 20);
        // A power of two has a single bit set, so n & (n - 1) is zero: 4 & 3 = 0 passes, while 12
        // & 11 = 8 is refused. Zero would pass that test as well and is excluded separately.
        if (windowUnits == 0 || windowUnits > kMaxWindowUnits ||
            (windowUnits & (windowUnits - 1)) != 0)
            return Corrupt("its LZX window is " + N(windowUnits) + " times 32 KiB; LZX " +
                           "windows are 32 KiB to 2 MiB, a power of two");
        if (resetUnits == 0 || resetUnits > kMaxResetUnits)
            return Corrupt("its LZX reset interval is " + N(resetUnits) + " times 32 KiB (1 to " +
                           N(kMaxResetUnits) + " are read)");
        // chmlib divides by the cache size: 0 would stop the process with SIGFPE.
        if (compression.nCacheSize == 0 || compression.nCacheSize > kMaxCacheSize)
            return Corrupt("its LZX cache size is " + N(compression.nCacheSize) + " (1 to " +
                           N(kMaxCacheSize) + " are read)");
        // Units become bytes: 2 units give 65536. kFrame is 64 bits wide, so the product is
        // computed in 64 bits.
        compression.nResetInterval = resetUnits * kFrame;
        compression.nWindowSize = windowUnits * kFrame;
        return true;
    }

    // The LZX reset table's header, against the compressed content it describes: its count
    // of entries and the header's length.
    bool ReadResetTable(const DirectoryEntry& reset, const DirectoryEntry& content,
                        Compression& compression, uint64_t* entries, uint64_t* header) {
        std::vector<unsigned char> bytes;
        if (reset.nLength < kResetHeaderLength)
            return Corrupt("its LZX reset table is " + N(reset.nLength) +
                           " bytes long, too short");
        if (!ReadObject(reset, kResetHeaderLength, bytes)) return false;
        const uint32_t tableVersion = Le32(bytes.data());
        const uint64_t count = Le32(bytes.data() + 4);
        const uint32_t entrySize = Le32(bytes.data() + 8);
        const uint64_t headerLength = Le32(bytes.data() + 12);
        compression.nUncompressedLength = Le64(bytes.data() + 16);
        compression.nCompressedLength = Le64(bytes.data() + 24);
        const uint64_t block = Le64(bytes.data() + 32);
        if (tableVersion != 2)
            return Corrupt("its LZX reset table is of version " + N(tableVersion) +
                           "; only version 2 is read");
        if (entrySize != 8)
            return Corrupt("its LZX reset table's entries are " + N(entrySize) +
                           " bytes long, not 8");
        // Must precede the count check, which subtracts this length from the table's.
        if (headerLength < kResetHeaderLength || headerLength > reset.nLength)
            return Corrupt("its LZX reset table's header is " + N(headerLength) +
                           " bytes long (at least " + N(kResetHeaderLength) + ", at most the " +
                           "table's " + N(reset.nLength) + ")");
        // Dividing the room by 8 avoids multiplying the count from the file. Afterwards every
        // entry counted is known to lie inside the reset table object, which CheckResetEntries
        // relies on when it reads them.
        if (count > (reset.nLength - headerLength) / 8)
            return Corrupt("its LZX reset table counts " + N(count) + " entries, but holds " +
                           N((reset.nLength - headerLength) / 8));
        if (block != kFrame)
            return Corrupt("its LZX reset table's blocks are " + N(block) +
                           " bytes long, not 32768");
        // Rounds up to whole blocks without adding first, which could wrap for a length near 2^64.
        // For 100000 bytes that is 3 full blocks and a remainder, so 4 entries are needed. More
        // entries than blocks are accepted.
        const uint64_t blocks = compression.nUncompressedLength / kFrame +
                                (compression.nUncompressedLength % kFrame != 0 ? 1 : 0);
        if (count < blocks)
            return Corrupt("its LZX reset table has " + N(count) + " entries, too few for " +
                           N(compression.nUncompressedLength) + " bytes");
        if (compression.nCompressedLength > content.nLength)
            return Corrupt("its LZX reset table gives " + N(compression.nCompressedLength) +
                           " bytes of compressed data, but " + std::string(kContentName) +
                           " holds " + N(content.nLength));
        *entries = count;
        *header = headerLength;
        return true;
    }

    // The reset table's entries, a piece at a time: each within the compressed data, none
    // going back.
    bool CheckResetEntries(const DirectoryEntry& reset, uint64_t headerLength, uint64_t count,
                           const Compression& compression) {
        // Holds one piece at a time, at most 8192 entries or 64 KiB, so memory use does not grow
        // with the table. A count of 10000 is read as 8192 and then 1808 entries.
        std::vector<unsigned char> bytes;
        // Kept across pieces, so the first entry of a piece is compared with the last of the piece
        // before. Starting at 0 lets any first offset through.
        uint64_t previous = 0;
        const uint64_t at = m_result.directory.nContentOffset + reset.nStart + headerLength;
        constexpr uint64_t kPiece = 8192;
        for (uint64_t first = 0; first < count; first += kPiece) {
            const uint64_t n = std::min(kPiece, count - first);
            bytes.resize(static_cast<size_t>(n * 8));
            if (!Read(at + first * 8, bytes.data(), bytes.size())) return false;
            for (uint64_t i = 0; i < n; ++i) {
                const uint64_t offset = Le64(bytes.data() + i * 8);
                if (offset > compression.nCompressedLength)
                    return Corrupt("entry " + N(first + i) + " of its LZX reset table (" +
                                   N(offset) + ") lies past its compressed data (" +
                                   N(compression.nCompressedLength) + " bytes)");
                // Equal neighbours are allowed; only a smaller offset is refused.
                if (offset < previous)
                    return Corrupt("entry " + N(first + i) + " of its LZX reset table (" +
                                   N(offset) + ") goes back from the one before (" +
                                   N(previous) + ")");
                previous = offset;
            }
        }
        return true;
    }

    bool CheckSection1() {
        // Meaningful only once ReadCompression has run. If that step found nothing compressed,
        // there are no section 1 entries either, and the length is never compared with anything.
        const uint64_t length = m_result.directory.compression.nUncompressedLength;
        for (const DirectoryEntry& entry : m_result.directory.entries) {
            if (entry.nSection == 1 && !Inside(entry.nStart, entry.nLength, length))
                return Corrupt("entry " + Shown(entry.strName) + " (start " + N(entry.nStart) +
                               ", length " + N(entry.nLength) + ") runs past the end of " +
                               "section 1 (" + N(length) + " bytes)");
        }
        return true;
    }

    // The source and the limits are held by reference, so both must outlive the reader.
    IByteSource& m_source;
    const ReadLimits& m_limits;
    // Taken once at construction; all range checks use this value, even if the source's size were
    // to change during the run.
    const uint64_t m_nSize;
    ReadResult m_result;
    uint64_t m_nDirectoryAt = 0;
    uint64_t m_nDirectoryLength = 0;
    uint64_t m_nChunksAt = 0;
    uint32_t m_nChunkSize = 0;
    uint32_t m_nChunks = 0;
    uint32_t m_nRoot = kNoChunk;
    uint32_t m_nFirst = 0;
    uint32_t m_nLast = 0;
    uint32_t m_nListingChunks = 0;
    std::vector<ChunkKind> m_kinds;
    std::vector<uint32_t> m_next;
    // The listing chunks in reading order, filled by CheckChain and followed by ReadListing.
    std::vector<uint32_t> m_chain;
    bool m_bUsesSection1 = false;
};

}  // namespace

// Builds a fresh reader for each call, so no state carries over between files and the references
// it holds last no longer than the call.
ReadResult ReadDirectory(IByteSource& source, const ReadLimits& limits) {
    return CDirectoryReader(source, limits).Run();
}

}  // namespace kavro::platform::posix::chm
