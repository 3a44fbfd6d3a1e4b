#pragma once
// A RIFF AVI file opened for reading its first video stream: the stream header, its format
// and the index of its samples (OpenDML ix## indexes, else idx1, else a scan of the movi
// lists of every RIFF part). Files above 4 GB are read as they stand.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ReadAtFile.h"

namespace orbelune {

// The published AVIERR codes the open step reports (their names are the message texts).
enum class AviErrorCode {
    Unsupported, BadFormat, Memory, Internal, BadFlags, BadParam, BadSize, BadHandle, FileRead, FileWrite,
    FileOpen, Compressor, NoCompressor, ReadOnly, NoData, BufferTooSmall, CantCompress, UserAbort, Error,
    ClassNotReg, NoStream
};
// "UNSUPPORTED", "BADFORMAT", ..., "BADPARM", ..., "CLASSNOTREG"; "" for NoStream.
const char* AviErrorText(AviErrorCode code);

class AviError : public std::runtime_error {
public:
    AviError(AviErrorCode code, const std::string& what) : std::runtime_error(what), code_(code) {}
    AviErrorCode code() const { return code_; }

private:
    AviErrorCode code_;
};

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
// The code's four bytes in memory order.
std::string FourCCToText(uint32_t code);

// The fields of AVISTREAMINFO the readers use.
struct AviStreamInfo {
    uint32_t fccType = 0, fccHandler = 0;
    uint32_t dwScale = 0, dwRate = 0;
    uint32_t dwStart = 0, dwLength = 0;
    uint32_t dwSuggestedBufferSize = 0;
};

// BITMAPINFOHEADER of the stream format.
struct AviBitmapHeader {
    int32_t biWidth = 0, biHeight = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biClrUsed = 0;
    uint32_t biSize = 0;
};

struct AviIndexEntry {
    uint64_t Offset = 0;   // of the sample's bytes in the file
    uint32_t Size = 0;     // 0: the recorder left the position empty
    bool Key = true;
};

class AviFile {
public:
    // Opens the file and reads its headers and index; throws AviError (FileOpen, FileRead,
    // BadFormat, or NoStream without a video stream).
    explicit AviFile(const std::filesystem::path& file);
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    const AviStreamInfo& Info() const { return info_; }
    // The stream format (strf) as stored; empty when the stream has none.
    const std::vector<uint8_t>& Format() const { return format_; }
    // The format's BITMAPINFOHEADER; false when the format is shorter than 40 bytes.
    bool Bitmap(AviBitmapHeader& out) const;

    // Positions dwStart .. dwStart + entries - 1 have index entries.
    int64_t IndexedSamples() const { return static_cast<int64_t>(index_.size()); }
    const AviIndexEntry* Entry(int64_t position) const;
    // The next position at or after p whose sample is not empty; -1 when none.
    int64_t FindSample(int64_t position) const;
    // The latest position at or before p holding a key frame (dwStart when none).
    int64_t KeyAtOrBefore(int64_t position) const;
    // The sample of position p into out (sized from its index entry); false when the
    // position has no entry or the file cannot give its bytes.
    bool ReadSample(int64_t position, std::vector<uint8_t>& out) const;

    uint64_t FileSize() const { return fileSize_; }

    // Entries kept at most: the index of a file never grows beyond this.
    static constexpr size_t MaxEntries = size_t(1) << 22;
    // Bytes one sample may have at most.
    static constexpr uint32_t MaxSampleBytes = 1u << 30;

private:
    struct Chunk {
        uint32_t id = 0;
        uint64_t data = 0;   // offset of the data
        uint64_t size = 0;   // bytes of data, cut to the parent's end
        uint32_t listType = 0;
        uint64_t next = 0;   // the chunk after this one
    };
    bool readAt(uint64_t offset, void* out, size_t n) const;
    bool chunkAt(uint64_t offset, uint64_t end, Chunk& c) const;
    void readHeaders(const Chunk& hdrl);
    void readStreamList(const Chunk& strl, int number);
    bool readSuperIndex();
    void readIdx1(const Chunk& idx1, uint64_t movi);
    void scanMovi(uint64_t begin, uint64_t end, int depth);
    bool isVideoChunk(uint32_t id) const;
    void addEntry(uint64_t offset, uint32_t size, bool key);

    std::unique_ptr<ReadAtFile> file_;
    uint64_t fileSize_ = 0;
    AviStreamInfo info_;
    std::vector<uint8_t> format_;
    std::vector<uint8_t> superIndex_;
    int stream_ = -1;   // number of the first video stream
    std::vector<AviIndexEntry> index_;
};

}  // namespace orbelune
