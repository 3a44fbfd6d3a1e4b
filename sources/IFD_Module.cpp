/*
 * Reads a TIFF directory out of a file image in memory, or builds one for a single-strip file and
 * turns it into the bytes that precede the pixel data. Parsing passes every entry's values through
 * elements, which checks their range before anything is read, and works out the derived fields
 * once all tags are known. The object keeps pointers into the caller's image, ColorMap among them,
 * so that buffer must outlive their use. For writing, CreateForWrite comes first, then
 * SetStripByteCount if the strip's length changes, and WritePrefix last.
 */
#include "sources/IFD_Module.h"

#include <string>

#include "sources/SourceError.h"

namespace orbelune {

namespace {

[[noreturn]] void bad(const std::string& why) { throw SourceError("Invalid TIFF directory: " + why); }

// Low byte first whatever the host's byte order, to match the "II" mark that WritePrefix sets.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint16_t TIFD::get16(const uint8_t* p) const {
    return BigEndian ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t TIFD::get32(const uint8_t* p) const {
    if (BigEndian)
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Finds where an entry's values start and sets elemSize. Two SHORTs take 4 bytes and sit in the
// entry itself, at byte 8; three take 6, so those 4 bytes hold a file offset instead.
const uint8_t* TIFD::elements(const uint8_t* entry, uint16_t tag, uint16_t type, uint32_t count,
                              size_t& elemSize) const {
    switch (type) {
    case tBYTE: elemSize = 1; break;
    case tSHORT: elemSize = 2; break;
    case tLONG: elemSize = 4; break;
    default: bad("tag " + std::to_string(tag) + " has the unexpected type " + std::to_string(type));
    }
    // Widened to 64 bits, since a large count times 4 would wrap in 32 bits and pass for a small
    // array.
    const uint64_t bytes = static_cast<uint64_t>(count) * elemSize;
    if (bytes <= 4) return entry + 8;
    const uint32_t at = get32(entry + 8);
    // Compared by subtraction, because at + bytes could overflow where size_t is 32 bits.
    if (at > FileSize || bytes > FileSize - at)
        bad("the values of tag " + std::to_string(tag) + " lie outside the file");
    return FileData + at;
}

uint32_t TIFD::element(const uint8_t* p, size_t elemSize, size_t i) const {
    const uint8_t* q = p + i * elemSize;
    return elemSize == 1 ? *q : elemSize == 2 ? get16(q) : get32(q);
}

std::vector<uint32_t> TIFD::readArray(const uint8_t* entry, uint16_t tag, uint16_t type, uint32_t count) const {
    size_t size = 0;
    // Runs before the vector is allocated, so a forged count larger than the file throws here
    // instead of asking for gigabytes.
    const uint8_t* p = elements(entry, tag, type, count, size);
    std::vector<uint32_t> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = element(p, size, i);
    return v;
}

TIFD::TIFD(const uint8_t* data, size_t size, uint32_t offset, bool bigEndian)
    : FileData(data), FileSize(size), BigEndian(bigEndian) {
    if (offset > size || size - offset < 2) bad("the directory lies outside the file");
    EntryCount = get16(data + offset);
    const size_t entriesAt = static_cast<size_t>(offset) + 2;
    if (static_cast<uint64_t>(EntryCount) * 12 > size - entriesAt) bad("the directory is cut off");
    // The link to the next directory is optional: if the file ends before its 4 bytes, NextIFD
    // stays 0.
    if (size - entriesAt - EntryCount * 12u >= 4) NextIFD = get32(data + entriesAt + EntryCount * 12u);

    const uint8_t* stripOffsetsEntry = nullptr;
    const uint8_t* stripCountsEntry = nullptr;
    Entries.reserve(EntryCount);
    for (uint16_t i = 0; i < EntryCount; ++i) {
        const uint8_t* e = data + entriesAt + 12u * i;
        TIFDEntry entry;
        entry.Tag = get16(e);
        entry.Type = get16(e + 2);
        entry.Count = get32(e + 4);
        entry.Value = get32(e + 8);
        Entries.push_back(entry);
        // The reads of element 0 here and after the loop rely on this skip, as an empty array has
        // none.
        if (entry.Count == 0) continue;   // no value: as if absent

        size_t elemSize = 0;
        // Takes only the first value, yet elements still checks the range of the whole array.
        auto first = [&] {
            const uint8_t* p = elements(e, entry.Tag, entry.Type, entry.Count, elemSize);
            return element(p, elemSize, 0);
        };
        switch (entry.Tag) {
        case 256: ImageWidth = first(); break;
        case 257: ImageLength = first(); break;
        case 258: {
            const auto depths = readArray(e, entry.Tag, entry.Type, entry.Count);
            BitsPerSample = static_cast<uint16_t>(depths[0]);
            BitsPerSampleUniform = true;
            for (uint32_t d : depths)
                if (d != depths[0]) BitsPerSampleUniform = false;
            // The cast above keeps 16 bits, so a depth of 65544 would look like 8; clearing the
            // flag marks it as unusable.
            if (depths[0] > 0xFFFF) BitsPerSampleUniform = false;
            break;
        }
        case 259: Compression = static_cast<uint16_t>(first()); break;
        case 262: PhotometricInterpretation = static_cast<uint8_t>(first()); break;
        case 266: FillOrder = static_cast<uint8_t>(first()); break;
        case 273: stripOffsetsEntry = e; break;
        case 274: Orientation = static_cast<uint8_t>(first()); break;
        case 277: SamplesPerPixel = static_cast<uint16_t>(first()); break;
        case 278: RowsPerStrip = first(); break;
        case 279: stripCountsEntry = e; break;
        case 284: PlanarConfiguration = static_cast<uint16_t>(first()); break;
        case 317: Predictor = first() == 2; break;
        case 320:
            // The map is exposed as a raw pointer to SHORTs, so the other types that elements
            // accepts must be refused. A count of 768 gives 256 entries per colour.
            if (entry.Type != tSHORT) bad("the colour map is not of type SHORT");
            ColorMap = elements(e, entry.Tag, entry.Type, entry.Count, elemSize);
            ColorMapOffset = entry.Value;
            ColorMapEntries = entry.Count / 3;
            break;
        default: break;   // other tags are skipped
        }
    }

    // Strip arrays are read after the loop from the remembered entries; if a tag is repeated, the
    // last one with a nonzero count counts.
    if (stripOffsetsEntry) {
        StripCount = get32(stripOffsetsEntry + 4);
        StripOffsets = readArray(stripOffsetsEntry, 273, get16(stripOffsetsEntry + 2), StripCount);
        FirstStripOffset = StripOffsets[0];
    }
    if (stripCountsEntry) {
        StripByteCounts = readArray(stripCountsEntry, 279, get16(stripCountsEntry + 2), get32(stripCountsEntry + 4));
        FirstStripByteCount = StripByteCounts[0];
    }
    // Computed only now because the factors come from separate tags: 3 samples of 8 bits give 24.
    BitsPerPixel = static_cast<uint32_t>(SamplesPerPixel) * BitsPerSample;
    RowBitRemainder = static_cast<uint8_t>((static_cast<uint64_t>(ImageWidth) * BitsPerSample) % 8);
    // Without a usable tag 278 the rows are shared out evenly: 100 rows in 4 strips give 25.
    if (RowsPerStrip == 0 && StripCount > 0) RowsPerStrip = ImageLength / StripCount;
}

// Derives the sample layout from the pixel depth: 1, 4 and 8 bits give one sample per pixel, 24
// gives three of 8 bits and 48 three of 16. Only 1-bit images get photometric 0, where zero is
// white.
TIFD TIFD::CreateForWrite(int width, int height, int bitsPerPixel, bool useLZW) {
    TIFD d;
    d.ImageWidth = static_cast<uint32_t>(width);
    d.ImageLength = static_cast<uint32_t>(height);
    d.BitsPerPixel = static_cast<uint32_t>(bitsPerPixel);
    d.BitsPerSample = bitsPerPixel == 1 ? 1 : bitsPerPixel == 4 ? 4 : bitsPerPixel == 48 ? 16 : 8;
    d.PhotometricInterpretation = bitsPerPixel == 1 ? 0 : (bitsPerPixel == 4 || bitsPerPixel == 8) ? 1 : 2;
    d.SamplesPerPixel = d.PhotometricInterpretation <= 1 ? 1 : 3;
    d.Compression = useLZW ? 5 : 1;
    d.StripCount = 1;
    d.RowsPerStrip = d.ImageLength;
    d.FirstStripOffset = PrefixSize;
    // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes.
    const uint64_t rowLength = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
    // This is the uncompressed size, so with LZW it holds only until SetStripByteCount supplies
    // the packed length.
    d.FirstStripByteCount = static_cast<uint32_t>(rowLength * height);
    d.StripOffsets = {d.FirstStripOffset};
    d.StripByteCounts = {d.FirstStripByteCount};
    auto e = [](uint16_t tag, uint16_t type, uint32_t value) { return TIFDEntry{tag, type, 1, value}; };
    // TIFF wants entries in ascending tag order, and WritePrefix has room for exactly these 14.
    d.Entries = {
        e(254, tLONG, 0),
        e(256, tSHORT, d.ImageWidth),
        e(257, tSHORT, d.ImageLength),
        e(258, tSHORT, d.BitsPerSample),
        e(259, tSHORT, d.Compression),
        e(262, tSHORT, d.PhotometricInterpretation),
        e(266, tSHORT, 1),
        e(273, tLONG, d.FirstStripOffset),
        e(274, tSHORT, 1),
        e(277, tSHORT, d.SamplesPerPixel),
        e(278, tSHORT, d.RowsPerStrip),
        e(279, tLONG, d.FirstStripByteCount),
        e(284, tSHORT, 1),
        e(317, tSHORT, 1),
    };
    d.EntryCount = static_cast<uint16_t>(d.Entries.size());
    return d;
}

// The length is held in two fields and in entry 279; only the entry reaches the file, so all three
// change together.
void TIFD::SetStripByteCount(uint32_t n) {
    FirstStripByteCount = n;
    StripByteCounts = {n};
    for (TIFDEntry& e : Entries)
        if (e.Tag == 279) e.Value = n;
}

// The layout is fixed: an 8-byte header, the entry count at 8, entries from 10, and the
// next-directory offset at 10 + 14 x 12 = 178, which ends the prefix at 182, where the strip
// begins.
std::array<uint8_t, TIFD::PrefixSize> TIFD::WritePrefix() const {
    std::array<uint8_t, PrefixSize> p{};
    p[0] = 'I';
    p[1] = 'I';
    put16(&p[2], 42);
    put32(&p[4], 8);
    put16(&p[8], EntryCount);
    for (size_t i = 0; i < Entries.size() && i < 14; ++i) {
        uint8_t* q = &p[10 + 12 * i];
        const TIFDEntry& e = Entries[i];
        put16(q, e.Tag);
        put16(q + 2, e.Type);
        put32(q + 4, e.Count);
        // A SHORT value sits in the first two bytes of the field.
        if (e.Type == tSHORT) put16(q + 8, static_cast<uint16_t>(e.Value));
        else put32(q + 8, e.Value);
    }
    // Zero marks this as the last directory.
    put32(&p[178], 0);
    return p;
}

}  // namespace orbelune
