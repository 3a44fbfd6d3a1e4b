#pragma once
// One TIFF image file directory: parsed from a file image in memory, or built for writing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbelune {

struct TIFDEntry {
    uint16_t Tag = 0, Type = 0;
    uint32_t Count = 0;
    uint32_t Value = 0;   // writing: the value or offset; reading: unused (values are read from the file image)
};

class TIFD {
public:
    // TIFF field types used here.
    static constexpr uint16_t tBYTE = 1, tSHORT = 3, tLONG = 4;

    // Parses the directory at offset of the file image data[0..size); every value, array and
    // offset is checked against the size. Throws SourceError on a directory that is cut off
    // or whose values lie outside the file.
    TIFD(const uint8_t* data, size_t size, uint32_t offset, bool bigEndian);

    // The 14-entry directory of a one-strip file written at offset 182.
    static TIFD CreateForWrite(int width, int height, int bitsPerPixel, bool useLZW);
    // The file prefix: header, entry count, the entries and the next-directory offset.
    static constexpr size_t PrefixSize = 182;
    std::array<uint8_t, PrefixSize> WritePrefix() const;
    void SetStripByteCount(uint32_t n);

    const uint8_t* ColorMap = nullptr;   // into the file image; 3 x ColorMapEntries SHORTs
    uint32_t ColorMapEntries = 0;        // entries per colour (count / 3)
    const uint8_t* FileData = nullptr;
    size_t FileSize = 0;
    std::vector<TIFDEntry> Entries;
    uint16_t EntryCount = 0;
    uint32_t NextIFD = 0;
    uint32_t ImageWidth = 0, ImageLength = 0;
    uint16_t BitsPerSample = 1;
    bool BitsPerSampleUniform = true;    // every sample has the same depth
    uint32_t BitsPerPixel = 0;
    uint32_t FirstStripOffset = 0;
    uint16_t Compression = 1;
    uint32_t StripCount = 0;
    uint32_t RowsPerStrip = 0;
    uint16_t SamplesPerPixel = 1;
    uint8_t FillOrder = 1;
    uint8_t Orientation = 1;
    uint16_t PlanarConfiguration = 1;
    uint32_t ColorMapOffset = 0;
    uint32_t FirstStripByteCount = 0;
    uint8_t PhotometricInterpretation = 0;
    uint8_t RowBitRemainder = 0;
    std::vector<uint32_t> StripOffsets;
    std::vector<uint32_t> StripByteCounts;   // empty when the directory has none
    bool Predictor = false;                  // Predictor = 2
    bool BigEndian = false;

private:
    TIFD() = default;
    uint16_t get16(const uint8_t* p) const;
    uint32_t get32(const uint8_t* p) const;
    // The elements of an entry: inline when they fit in its 4 bytes, else at its offset.
    const uint8_t* elements(const uint8_t* entry, uint16_t tag, uint16_t type, uint32_t count, size_t& elemSize) const;
    uint32_t element(const uint8_t* p, size_t elemSize, size_t i) const;
    std::vector<uint32_t> readArray(const uint8_t* entry, uint16_t tag, uint16_t type, uint32_t count) const;
};

}  // namespace orbelune
