// A writer of compiled help containers (ITSF) for the tests: any entry names, sections, starts
// and lengths; files of section 0 with their bytes; the storage's own objects (name list, LZX
// control data, reset table, compressed content) as given; listing chunks of a chosen size
// with their links, and an index chunk when there is more than one listing chunk. Section 1's
// bytes are whatever the test puts into the content object (AddCompressedSection), or LZX
// frames of uncompressed blocks that decode to given bytes (AddStoredSection); nothing is
// really compressed here.
//
// Build() gives the bytes and the place of every fixed field, so that a test can change
// exactly one of them afterwards:
//   CChmWriter writer;
//   writer.AddFile("/index.htm", "<p>hello</p>");
//   Archive archive = writer.Build();
//   archive.Set("chunk.0.next", 0);   // the listing chunk now links to itself
// Field names: "itsf.version", "itsf.header_length", "itsf.section0.offset",
// "itsf.section0.length", "itsf.directory.offset", "itsf.directory.length",
// "itsf.content_offset", "section0.file_length"; "itsp.header_length", "itsp.chunk_size",
// "itsp.depth", "itsp.root", "itsp.first", "itsp.last", "itsp.chunks"; per chunk N
// "chunk.N.free", "chunk.N.count", and for listing chunks "chunk.N.prev", "chunk.N.next"; per
// index entry K of the index chunk "index.K.child" (an ENCINT, re-encoded in its width); per
// entry "entry.NAME.section", "entry.NAME.start", "entry.NAME.length" (ENCINTs, likewise);
// "data.NAME" (the offset of a section 0 file's bytes); and inside the storage's objects
// "controldata.version", "controldata.reset", "controldata.window", "controldata.cache",
// "resettable.version", "resettable.count", "resettable.entry_size",
// "resettable.header_length", "resettable.uncompressed", "resettable.compressed",
// "resettable.block", "resettable.entry.K", "namelist.words", "namelist.count".
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::testing::itsf {

inline constexpr std::string_view kNameList = "::DataSpace/NameList";
inline constexpr std::string_view kControlData = "::DataSpace/Storage/MSCompressed/ControlData";
inline constexpr std::string_view kContent = "::DataSpace/Storage/MSCompressed/Content";
inline constexpr std::string_view kResetTable =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
    "InstanceData/ResetTable";

// Little-endian numbers.
inline void PutLe(std::string& out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// An ENCINT of `value`, in exactly `width` bytes when given (leading 0x80 bytes add nothing).
inline std::string Encint(uint64_t value, size_t width = 0) {
    std::string groups;
    do {
        groups.insert(groups.begin(), static_cast<char>(value & 0x7F));
        value >>= 7;
    } while (value != 0);
    if (width != 0) {
        if (groups.size() > width) throw std::invalid_argument("ENCINT wider than its field");
        groups.insert(0, width - groups.size(), '\0');
    }
    for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] = static_cast<char>(groups[i] | 0x80);
    return groups;
}

// The name list of sections `names` ("Uncompressed", "MSCompressed").
inline std::string NameListBytes(const std::vector<std::string>& names) {
    std::string body;
    PutLe(body, names.size(), 2);
    for (const std::string& name : names) {
        PutLe(body, name.size(), 2);
        for (const char c : name) PutLe(body, static_cast<unsigned char>(c), 2);
        PutLe(body, 0, 2);
    }
    std::string bytes;
    PutLe(bytes, (body.size() + 2) / 2, 2);
    return bytes + body;
}

struct Lzx {
    uint32_t nVersion = 2;
    uint32_t nResetInterval = 2;  // units of 0x8000 bytes (in version 2)
    uint32_t nWindowSize = 2;
    uint32_t nCacheSize = 1;
};

inline std::string ControlDataBytes(const Lzx& lzx) {
    std::string bytes;
    PutLe(bytes, 6, 4);
    bytes += "LZXC";
    PutLe(bytes, lzx.nVersion, 4);
    PutLe(bytes, lzx.nResetInterval, 4);
    PutLe(bytes, lzx.nWindowSize, 4);
    PutLe(bytes, lzx.nCacheSize, 4);
    PutLe(bytes, 0, 4);
    return bytes;
}

// A reset table for `uncompressed` bytes held in `compressed` bytes, one entry per block.
inline std::string ResetTableBytes(uint64_t uncompressed, uint64_t compressed,
                                   const std::vector<uint64_t>& offsets) {
    std::string bytes;
    PutLe(bytes, 2, 4);
    PutLe(bytes, offsets.size(), 4);
    PutLe(bytes, 8, 4);
    PutLe(bytes, 0x28, 4);
    PutLe(bytes, uncompressed, 8);
    PutLe(bytes, compressed, 8);
    PutLe(bytes, 0x8000, 8);
    for (const uint64_t offset : offsets) PutLe(bytes, offset, 8);
    return bytes;
}

// Section 1 as LZX that chmlib decodes: each 32 KiB frame (the last one padded with zeros to
// a whole frame, as the decoder always makes whole frames) is one uncompressed block after a
// reset: no E8 translation (1 bit), block type 3 (3 bits), the block's size (24 bits),
// padding to 16 bits, the three repeated offsets (1 each) and the bytes. Bits fill 16-bit
// little-endian words from their most significant bit. `offsets` gets each frame's start.
inline std::string StoredLzx(const std::string& data, std::vector<uint64_t>& offsets) {
    std::string content;
    offsets.clear();
    for (size_t at = 0; at < data.size() || offsets.empty(); at += 0x8000) {
        std::string frame = data.substr(std::min(at, data.size()), 0x8000);
        frame.resize(0x8000, '\0');
        offsets.push_back(content.size());
        const uint32_t bits = 3u << 28 | static_cast<uint32_t>(frame.size()) << 4;
        PutLe(content, bits >> 16, 2);
        PutLe(content, bits & 0xFFFF, 2);
        for (int i = 0; i < 3; ++i) PutLe(content, 1, 4);
        content += frame;
    }
    return content;
}

struct Field {
    size_t nOffset = 0;
    size_t nWidth = 0;
    bool bEncint = false;
};

struct Archive {
    std::string bytes;
    std::map<std::string, Field> fields;

    // Overwrites the one field `name` with `value` (in its width).
    void Set(const std::string& name, uint64_t value) {
        const auto it = fields.find(name);
        if (it == fields.end()) throw std::invalid_argument("no field " + name);
        const Field& field = it->second;
        std::string encoded;
        if (field.bEncint) {
            encoded = Encint(value, field.nWidth);
        } else {
            PutLe(encoded, value, field.nWidth);
        }
        bytes.replace(field.nOffset, field.nWidth, encoded);
    }
    size_t At(const std::string& name) const { return fields.at(name).nOffset; }
};

struct WriterEntry {
    std::string strName;
    uint64_t nSection = 0;
    uint64_t nStart = 0;
    uint64_t nLength = 0;
    std::optional<uint64_t> nNameLength;  // a name length that lies (the name is written whole)
};

class CChmWriter {
public:
    // A file of section 0 holding `data`, placed after the files before it.
    CChmWriter& AddFile(const std::string& name, std::string_view data) {
        m_entries.push_back({name, 0, m_strSection0.size(), data.size(), std::nullopt});
        m_strSection0 += data;
        return *this;
    }
    // An entry as given, field by field; nothing is written for its bytes.
    CChmWriter& AddEntry(const WriterEntry& entry) {
        m_entries.push_back(entry);
        return *this;
    }
    // A compressed section: the name list, control data, reset table and content objects;
    // `content` stands for the compressed bytes and `uncompressed` for section 1's length.
    CChmWriter& AddCompressedSection(const Lzx& lzx, uint64_t uncompressed,
                                     const std::string& content) {
        AddFile(std::string(kNameList), NameListBytes({"Uncompressed", "MSCompressed"}));
        AddFile(std::string(kControlData), ControlDataBytes(lzx));
        std::vector<uint64_t> offsets;
        for (uint64_t at = 0; at < uncompressed || offsets.empty(); at += 0x8000)
            offsets.push_back(0);
        AddFile(std::string(kResetTable), ResetTableBytes(uncompressed, content.size(), offsets));
        AddFile(std::string(kContent), content);
        return *this;
    }
    // A compressed section that chmlib decodes to `data` (see StoredLzx: a reset every frame).
    CChmWriter& AddStoredSection(const std::string& data) {
        Lzx lzx;
        lzx.nResetInterval = 1;
        std::vector<uint64_t> offsets;
        const std::string content = StoredLzx(data, offsets);
        AddFile(std::string(kNameList), NameListBytes({"Uncompressed", "MSCompressed"}));
        AddFile(std::string(kControlData), ControlDataBytes(lzx));
        AddFile(std::string(kResetTable), ResetTableBytes(data.size(), content.size(), offsets));
        AddFile(std::string(kContent), content);
        return *this;
    }
    CChmWriter& ChunkSize(uint32_t size) {
        m_nChunkSize = size;
        return *this;
    }
    // At most this many entries in one listing chunk.
    CChmWriter& EntriesPerChunk(size_t count) {
        m_nEntriesPerChunk = count;
        return *this;
    }

    Archive Build() const {
        Archive archive;
        std::vector<WriterEntry> entries = m_entries;
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return Folded(a.strName) < Folded(b.strName);
        });

        // The listing chunks' entries, then the chunks.
        struct Chunk {
            std::vector<std::string> encoded;
            std::vector<const WriterEntry*> entries;
            size_t nUsed = 0;
        };
        std::vector<Chunk> chunks(1);
        for (const WriterEntry& entry : entries) {
            std::string encoded = Encint(entry.nNameLength.value_or(entry.strName.size())) +
                                  entry.strName + Encint(entry.nSection) +
                                  Encint(entry.nStart) + Encint(entry.nLength);
            Chunk* chunk = &chunks.back();
            const size_t count = chunk->entries.size() + 1;
            if (!chunk->entries.empty() &&
                (count > m_nEntriesPerChunk ||
                 chunk->nUsed + encoded.size() + QuickrefSize(count) > m_nChunkSize - 0x14)) {
                chunks.emplace_back();
                chunk = &chunks.back();
            }
            chunk->nUsed += encoded.size();
            chunk->encoded.push_back(std::move(encoded));
            chunk->entries.push_back(&entry);
        }
        const size_t listing = chunks.size();
        const bool indexed = listing > 1;
        const size_t total = listing + (indexed ? 1 : 0);

        const size_t directoryAt = 0x78;
        const size_t directoryLength = 0x54 + total * m_nChunkSize;
        const size_t content = directoryAt + directoryLength;
        std::string& out = archive.bytes;
        auto field = [&](const std::string& name, uint64_t value, size_t width) {
            archive.fields[name] = {out.size(), width, false};
            PutLe(out, value, width);
        };

        out = "ITSF";
        field("itsf.version", 3, 4);
        field("itsf.header_length", 0x60, 4);
        PutLe(out, 1, 4);
        PutLe(out, 0, 4);
        PutLe(out, 0x409, 4);
        out.append(32, '\0');  // the two GUIDs
        field("itsf.section0.offset", 0x60, 8);
        field("itsf.section0.length", 0x18, 8);
        field("itsf.directory.offset", directoryAt, 8);
        field("itsf.directory.length", directoryLength, 8);
        field("itsf.content_offset", content, 8);
        PutLe(out, 0x1FE, 4);
        PutLe(out, 0, 4);
        field("section0.file_length", content + m_strSection0.size(), 8);
        PutLe(out, 0, 8);

        out += "ITSP";
        PutLe(out, 1, 4);
        field("itsp.header_length", 0x54, 4);
        PutLe(out, 10, 4);
        field("itsp.chunk_size", m_nChunkSize, 4);
        PutLe(out, 2, 4);
        field("itsp.depth", indexed ? 2 : 1, 4);
        field("itsp.root", indexed ? listing : 0xFFFFFFFF, 4);
        field("itsp.first", 0, 4);
        field("itsp.last", listing - 1, 4);
        PutLe(out, 0xFFFFFFFF, 4);
        field("itsp.chunks", total, 4);
        PutLe(out, 0x409, 4);
        out.append(16, '\0');
        PutLe(out, 0x54, 4);
        PutLe(out, 0xFFFFFFFF, 4);
        PutLe(out, 0xFFFFFFFF, 4);
        PutLe(out, 0xFFFFFFFF, 4);

        for (size_t c = 0; c < listing; ++c) {
            const Chunk& chunk = chunks[c];
            const size_t start = out.size();
            const std::string prefix = "chunk." + std::to_string(c) + ".";
            out += "PMGL";
            field(prefix + "free", m_nChunkSize - 0x14 - chunk.nUsed, 4);
            PutLe(out, 0, 4);
            field(prefix + "prev", c == 0 ? 0xFFFFFFFF : c - 1, 4);
            field(prefix + "next", c + 1 == listing ? 0xFFFFFFFF : c + 1, 4);
            std::vector<size_t> starts;
            for (size_t i = 0; i < chunk.encoded.size(); ++i) {
                const WriterEntry& entry = *chunk.entries[i];
                starts.push_back(out.size() - start - 0x14);
                size_t at = out.size() + Encint(entry.nNameLength.value_or(entry.strName.size()))
                                             .size() + entry.strName.size();
                const std::string name = "entry." + entry.strName + ".";
                for (const auto& [what, value] : {std::pair{"section", entry.nSection},
                                                  std::pair{"start", entry.nStart},
                                                  std::pair{"length", entry.nLength}}) {
                    const size_t width = Encint(value).size();
                    archive.fields[name + what] = {at, width, true};
                    at += width;
                }
                out += chunk.encoded[i];
            }
            Finish(archive, start, prefix, starts);
        }
        if (indexed) {
            const size_t start = out.size();
            const std::string prefix = "chunk." + std::to_string(listing) + ".";
            std::string body;
            for (size_t c = 0; c < listing; ++c) {
                const std::string& name = chunks[c].entries.front()->strName;
                body += Encint(name.size()) + name;
                archive.fields["index." + std::to_string(c) + ".child"] = {
                    start + 8 + body.size(), Encint(c).size(), true};
                body += Encint(c);
            }
            out += "PMGI";
            field(prefix + "free", m_nChunkSize - 8 - body.size(), 4);
            out += body;
            std::vector<size_t> starts(listing, 0);
            Finish(archive, start, prefix, starts);
        }

        // Section 0, and the places of the storage's fields.
        for (const WriterEntry& entry : m_entries) {
            if (entry.nSection == 0 && entry.nStart + entry.nLength <= m_strSection0.size())
                archive.fields["data." + entry.strName] = {content + entry.nStart,
                                                           entry.nLength, false};
        }
        out += m_strSection0;
        Name(archive, kControlData, {{"version", 8, 4}, {"reset", 12, 4}, {"window", 16, 4},
                                     {"cache", 20, 4}},
             "controldata.");
        Name(archive, kResetTable, {{"version", 0, 4}, {"count", 4, 4}, {"entry_size", 8, 4},
                                    {"header_length", 12, 4}, {"uncompressed", 16, 8},
                                    {"compressed", 24, 8}, {"block", 32, 8}},
             "resettable.");
        if (const auto it = archive.fields.find("data." + std::string(kResetTable));
            it != archive.fields.end()) {
            for (size_t k = 0; 0x28 + 8 * (k + 1) <= it->second.nWidth; ++k)
                archive.fields["resettable.entry." + std::to_string(k)] = {
                    it->second.nOffset + 0x28 + 8 * k, 8, false};
        }
        Name(archive, kNameList, {{"words", 0, 2}, {"count", 2, 2}}, "namelist.");
        return archive;
    }

private:
    static std::string Folded(const std::string& name) {
        std::string folded = name;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    // The quickref area of `count` entries (density 2: one offset for every 5 entries).
    static size_t QuickrefSize(size_t count) { return 2 + 2 * (count / 5); }

    // The free space (already written), then zeros, the quickref offsets and the count.
    void Finish(Archive& archive, size_t start, const std::string& prefix,
                const std::vector<size_t>& starts) const {
        std::string& out = archive.bytes;
        out.resize(start + m_nChunkSize, '\0');
        const size_t end = start + m_nChunkSize;
        for (size_t k = 5, slot = 1; k < starts.size(); k += 5, ++slot) {
            const size_t at = end - 2 - 2 * slot;
            out[at] = static_cast<char>(starts[k]);
            out[at + 1] = static_cast<char>(starts[k] >> 8);
        }
        archive.fields[prefix + "count"] = {end - 2, 2, false};
        out[end - 2] = static_cast<char>(starts.size());
        out[end - 1] = static_cast<char>(starts.size() >> 8);
    }

    struct Offset {
        const char* name;
        size_t nAt;
        size_t nWidth;
    };
    static void Name(Archive& archive, std::string_view object,
                     const std::vector<Offset>& offsets, const std::string& prefix) {
        const auto it = archive.fields.find("data." + std::string(object));
        if (it == archive.fields.end()) return;
        for (const Offset& offset : offsets) {
            if (offset.nAt + offset.nWidth <= it->second.nWidth)
                archive.fields[prefix + offset.name] = {it->second.nOffset + offset.nAt,
                                                        offset.nWidth, false};
        }
    }

    std::vector<WriterEntry> m_entries;
    std::string m_strSection0;
    uint32_t m_nChunkSize = 4096;
    size_t m_nEntriesPerChunk = SIZE_MAX;
};

}  // namespace kavro::testing::itsf
