/*
 * Opens an AVI file, builds an index of the chunks of its first video stream and then serves
 * samples by position. The constructor walks the RIFF parts, takes the stream's header, format and
 * super index from the header list, and fills index_ from the OpenDML super index or, failing
 * that, from idx1 and a scan of the movi lists idx1 did not cover. The lookup methods and
 * ReadSample work from that finished index, with positions counted from dwStart. File reads pass
 * through readAt, which checks them against the size taken at opening.
 */
#include "platform/AviFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

namespace orbelune {

namespace {

constexpr uint32_t idRIFF = FourCC('R', 'I', 'F', 'F'), idLIST = FourCC('L', 'I', 'S', 'T');
constexpr uint32_t idAVI = FourCC('A', 'V', 'I', ' '), idAVIX = FourCC('A', 'V', 'I', 'X');
constexpr uint32_t idHdrl = FourCC('h', 'd', 'r', 'l'), idStrl = FourCC('s', 't', 'r', 'l');
constexpr uint32_t idStrh = FourCC('s', 't', 'r', 'h'), idStrf = FourCC('s', 't', 'r', 'f');
constexpr uint32_t idIndx = FourCC('i', 'n', 'd', 'x'), idMovi = FourCC('m', 'o', 'v', 'i');
constexpr uint32_t idIdx1 = FourCC('i', 'd', 'x', '1'), idRec = FourCC('r', 'e', 'c', ' ');
constexpr uint32_t idVids = FourCC('v', 'i', 'd', 's');
// Chunks above these limits are passed over, which bounds the memory a wrong size field can claim.
constexpr uint32_t MaxFormatBytes = 1u << 20;
constexpr uint32_t MaxSuperIndexBytes = 1u << 24;
constexpr uint32_t AviifKeyframe = 0x10;

// Putting values together byte by byte makes the result independent of the host's byte order and
// of the alignment of p.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// The offset after a chunk whose data start at data and has the declared size (chunks are word-aligned).
uint64_t after(uint64_t data, uint64_t declared) { return data + declared + (declared & 1); }

}  // namespace

const char* AviErrorText(AviErrorCode code) {
    switch (code) {
    case AviErrorCode::Unsupported: return "UNSUPPORTED";
    case AviErrorCode::BadFormat: return "BADFORMAT";
    case AviErrorCode::Memory: return "MEMORY";
    case AviErrorCode::Internal: return "INTERNAL";
    case AviErrorCode::BadFlags: return "BADFLAGS";
    case AviErrorCode::BadParam: return "BADPARM";
    case AviErrorCode::BadSize: return "BADSIZE";
    case AviErrorCode::BadHandle: return "BADHANDLE";
    case AviErrorCode::FileRead: return "FILEREAD";
    case AviErrorCode::FileWrite: return "FILEWRITE";
    case AviErrorCode::FileOpen: return "FILEOPEN";
    case AviErrorCode::Compressor: return "COMPRESSOR";
    case AviErrorCode::NoCompressor: return "NOCOMPRESSOR";
    case AviErrorCode::ReadOnly: return "READONLY";
    case AviErrorCode::NoData: return "NODATA";
    case AviErrorCode::BufferTooSmall: return "BUFFERTOOSMALL";
    case AviErrorCode::CantCompress: return "CANTCOMPRESS";
    case AviErrorCode::UserAbort: return "USERABORT";
    case AviErrorCode::Error: return "ERROR";
    case AviErrorCode::ClassNotReg: return "CLASSNOTREG";
    case AviErrorCode::NoStream: return "";
    }
    // Reached only for a value that has no case above.
    return "";
}

// The low byte becomes the first character, so 0x73646976 gives "vids". Bytes that are not
// printable are copied as they are.
std::string FourCCToText(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((code >> (8 * i)) & 0xFF);
    return s;
}

// Throws AviError when the file cannot be opened, is not an AVI file, or lacks a header list or a
// video stream. An index that ends up empty is no error here; lookups then find nothing.
AviFile::AviFile(const std::filesystem::path& file) {
    std::error_code ec;
    // The size must be known before the first readAt, which refuses ranges beyond it.
    fileSize_ = std::filesystem::file_size(file, ec);
    if (ec) throw AviError(AviErrorCode::FileOpen, "cannot open the file");
    file_ = std::make_unique<ReadAtFile>(file);
    if (!file_->IsOpen()) throw AviError(AviErrorCode::FileOpen, "cannot open the file");

    uint8_t head[12];
    if (!readAt(0, head, sizeof head)) throw AviError(AviErrorCode::FileRead, "the file is too short");
    if (le32(head) != idRIFF || le32(head + 8) != idAVI) throw AviError(AviErrorCode::BadFormat, "not an AVI file");

    // The RIFF parts: "AVI " first, then any "AVIX" parts of an OpenDML file.
    std::vector<std::pair<uint64_t, uint64_t>> movis;   // data of each movi list
    Chunk idx1;
    bool haveIdx1 = false, haveHdrl = false;
    uint64_t at = 0;
    // Twelve bytes are the id, the size and the list type. A part that cannot be read or has the
    // wrong type ends the walk, and the parts found so far are kept.
    for (int part = 0; at + 12 <= fileSize_; ++part) {
        Chunk riff;
        if (!chunkAt(at, fileSize_, riff) || riff.id != idRIFF || riff.size < 4) break;
        if (riff.listType != (part == 0 ? idAVI : idAVIX)) break;
        const uint64_t end = riff.data + riff.size;
        for (uint64_t c = riff.data + 4; c + 8 <= end;) {
            Chunk ch;
            if (!chunkAt(c, end, ch)) break;
            if (ch.id == idLIST && ch.listType == idHdrl && part == 0 && !haveHdrl) {
                haveHdrl = true;
                readHeaders(ch);
            } else if (ch.id == idLIST && ch.listType == idMovi) {
                // The range starts after the "movi" tag, at the first chunk; taking 4 off its
                // start gives the tag's own offset again, which readIdx1 needs.
                movis.emplace_back(ch.data + 4, ch.data + ch.size);
            } else if (ch.id == idIdx1 && part == 0 && !haveIdx1) {
                haveIdx1 = true;
                idx1 = ch;
            }
            c = ch.next;
        }
        at = riff.next;
    }
    if (!haveHdrl) throw AviError(AviErrorCode::BadFormat, "the file has no header list");
    if (stream_ < 0) throw AviError(AviErrorCode::NoStream, "the file has no video stream");

    // The super index spans the parts, so once it is usable the other sources are left alone;
    // adding them would index the same chunks twice.
    if (readSuperIndex()) return;
    size_t moviDone = 0;
    if (haveIdx1 && !movis.empty()) {
        readIdx1(idx1, movis.front().first - 4);
        if (!index_.empty()) moviDone = 1;   // idx1 covers the first part only
    }
    // Starts at list 0 when idx1 gave no entries, otherwise at list 1. Going in file order keeps
    // index_ in frame order.
    for (size_t m = moviDone; m < movis.size(); ++m) scanMovi(movis[m].first, movis[m].second, 0);
}

bool AviFile::readAt(uint64_t offset, void* out, size_t n) const {
    // Comparing n with the bytes left avoids the overflow that offset + n could have. With 100
    // bytes in the file, 12 bytes at offset 90 are refused because only 10 are left.
    if (offset > fileSize_ || n > fileSize_ - offset) return false;
    return file_->ReadAt(static_cast<int64_t>(offset), out, n);
}

// Reads a chunk header, clipping size to end but computing next from the declared size. With data
// at 20, end at 100 and 200 bytes declared, size is 80 and next is 220, so the caller's loop
// stops. As next lies at least 8 bytes past offset, the walks always advance.
bool AviFile::chunkAt(uint64_t offset, uint64_t end, Chunk& c) const {
    uint8_t h[12];
    if (offset + 8 > end || !readAt(offset, h, 8)) return false;
    c.id = le32(h);
    c.data = offset + 8;
    c.size = std::min<uint64_t>(le32(h + 4), end - c.data);
    c.next = after(c.data, le32(h + 4));
    c.listType = 0;
    if (c.id == idLIST || c.id == idRIFF) {
        // A list's type is its first four data bytes and is counted in size, so callers find the
        // children from data + 4.
        if (c.size < 4 || !readAt(c.data, h + 8, 4)) return false;
        c.listType = le32(h + 8);
    }
    return true;
}

void AviFile::readHeaders(const Chunk& hdrl) {
    const uint64_t end = hdrl.data + hdrl.size;
    int number = 0;
    for (uint64_t c = hdrl.data + 4; c + 8 <= end;) {
        Chunk ch;
        if (!chunkAt(c, end, ch)) break;
        // The number rises for each stream list, video or not, because chunk ids carry it: with
        // audio as stream 0, the video chunks are "01dc".
        if (ch.id == idLIST && ch.listType == idStrl) readStreamList(ch, number++);
        c = ch.next;
    }
}

// Takes the first video stream and ignores later ones. The format and super index count only after
// a video header has been seen, so strh has to come before them in the list.
void AviFile::readStreamList(const Chunk& strl, int number) {
    if (stream_ >= 0) return;
    const uint64_t end = strl.data + strl.size;
    bool video = false;
    for (uint64_t c = strl.data + 4; c + 8 <= end;) {
        Chunk ch;
        if (!chunkAt(c, end, ch)) break;
        if (ch.id == idStrh && ch.size >= 40) {
            uint8_t h[40];
            if (!readAt(ch.data, h, sizeof h)) break;
            // Another kind of stream leaves stream_ negative, so the next list gets its turn.
            if (le32(h) != idVids) return;
            video = true;
            info_.fccType = le32(h);
            info_.fccHandler = le32(h + 4);
            info_.dwScale = le32(h + 20);
            info_.dwRate = le32(h + 24);
            info_.dwStart = le32(h + 28);
            info_.dwLength = le32(h + 32);
            info_.dwSuggestedBufferSize = le32(h + 36);
        } else if (ch.id == idStrf && video && ch.size <= MaxFormatBytes) {
            format_.resize(static_cast<size_t>(ch.size));
            // A failed read leaves the format empty, which Bitmap reports as false.
            if (!readAt(ch.data, format_.data(), format_.size())) format_.clear();
        } else if (ch.id == idIndx && video && ch.size <= MaxSuperIndexBytes) {
            superIndex_.resize(static_cast<size_t>(ch.size));
            if (!readAt(ch.data, superIndex_.data(), superIndex_.size())) superIndex_.clear();
        }
        c = ch.next;
    }
    if (video) stream_ = number;
}

// Returns false, with out untouched, unless the format holds the 40 bytes of a bitmap header.
// Width and height are signed; a negative height means rows stored from the top down.
bool AviFile::Bitmap(AviBitmapHeader& out) const {
    if (format_.size() < 40) return false;
    const uint8_t* f = format_.data();
    out.biSize = le32(f);
    out.biWidth = static_cast<int32_t>(le32(f + 4));
    out.biHeight = static_cast<int32_t>(le32(f + 8));
    out.biBitCount = le16(f + 14);
    out.biCompression = le32(f + 16);
    out.biClrUsed = le32(f + 32);
    return true;
}

// The id is two decimal digits for the stream, then "db" or "dc". For stream 1, "01dc" gives 0 *
// 10 + 1 and matches, while "01wb" fails on its last two letters.
bool AviFile::isVideoChunk(uint32_t id) const {
    const int d0 = static_cast<int>(id & 0xFF) - '0', d1 = static_cast<int>((id >> 8) & 0xFF) - '0';
    if (d0 < 0 || d0 > 9 || d1 < 0 || d1 > 9 || d0 * 10 + d1 != stream_) return false;
    const uint32_t kind = id >> 16;
    return kind == ('d' | 'b' << 8) || kind == ('d' | 'c' << 8);
}

// Entries beyond MaxEntries are dropped, which bounds the index's memory.
void AviFile::addEntry(uint64_t offset, uint32_t size, bool key) {
    if (index_.size() < MaxEntries) index_.push_back({offset, size, key});
}

// The OpenDML super index: one standard ix## index a RIFF part.
bool AviFile::readSuperIndex() {
    if (superIndex_.size() < 24) return false;
    const uint8_t* s = superIndex_.data();
    if (le16(s) != 4 || s[3] != 0) return false;   // AVI_INDEX_OF_INDEXES, four longs an entry
    // The stated count is limited to the entries really loaded: 88 bytes hold a 24-byte header and
    // at most (88 - 24) / 16 = 4 entries.
    const uint64_t inUse = std::min<uint64_t>(le32(s + 4), (superIndex_.size() - 24) / 16);
    bool any = false;
    std::vector<uint8_t> block;
    for (uint64_t e = 0; e < inUse; ++e) {
        const uint64_t offset = le64(s + 24 + 16 * e);
        Chunk ix;
        if (!chunkAt(offset, fileSize_, ix) || ix.size < 24) continue;
        uint8_t h[24];
        if (!readAt(ix.data, h, sizeof h)) continue;
        if (le16(h) != 2 || h[3] != 1 || !isVideoChunk(le32(h + 8))) continue;   // AVI_INDEX_OF_CHUNKS
        const uint64_t base = le64(h + 12);
        const uint64_t n = std::min<uint64_t>(le32(h + 4), (ix.size - 24) / 8);
        // Entries are read 4096 at a time, here 32 KiB, so a large count does not need one large
        // buffer.
        constexpr uint64_t Block = 4096;
        for (uint64_t k = 0; k < n; k += Block) {
            const uint64_t m = std::min(Block, n - k);
            block.resize(static_cast<size_t>(8 * m));
            if (!readAt(ix.data + 24 + 8 * k, block.data(), block.size())) break;
            for (uint64_t j = 0; j < m; ++j) {
                // The top bit marks a frame that is not a key frame and the rest is the size:
                // 0x80000400 is 1024 bytes, not a key. Offsets here point at the data itself, so
                // no chunk header is added as in readIdx1.
                const uint32_t size = le32(block.data() + 8 * j + 4);
                addEntry(base + le32(block.data() + 8 * j), size & 0x7FFFFFFFu, (size & 0x80000000u) == 0);
            }
        }
        any = true;
    }
    return any;
}

// Here movi is the offset of the "movi" tag. An entry takes 16 bytes: id, flags, offset and size.
void AviFile::readIdx1(const Chunk& idx1, uint64_t movi) {
    const uint64_t n = idx1.size / 16;
    constexpr uint64_t Block = 4096;
    std::vector<uint8_t> block;
    bool baseKnown = false;
    uint64_t base = movi;
    for (uint64_t k = 0; k < n; k += Block) {
        const uint64_t m = std::min(Block, n - k);
        block.resize(static_cast<size_t>(16 * m));
        if (!readAt(idx1.data + 16 * k, block.data(), block.size())) break;
        for (uint64_t j = 0; j < m; ++j) {
            const uint8_t* e = block.data() + 16 * j;
            const uint32_t id = le32(e);
            if (!isVideoChunk(id)) continue;
            const uint64_t offset = le32(e + 8);
            if (!baseKnown) {
                // Offsets count from the "movi" tag, or, in some writers, from the file's start.
                baseKnown = true;
                Chunk c;
                // The first video entry decides the base for all: whichever reading lands on a
                // chunk with the same id wins. With the tag at 2044 and a chunk at 2048, an offset
                // of 4 is relative and one of 2048 is absolute. If neither fits, the tag stays the
                // base.
                const bool relative = chunkAt(movi + offset, fileSize_, c) && c.id == id;
                if (!relative && chunkAt(offset, fileSize_, c) && c.id == id) base = 0;
            }
            // The offset names the chunk header, so 8 is added to reach the data: 2044 + 4 + 8 =
            // 2056.
            addEntry(base + offset + 8, le32(e + 12), (le32(e + 4) & AviifKeyframe) != 0);
        }
    }
}

// Without an index there are no key flags, so each chunk found is marked as a key. Empty chunks
// are entered too, since each one takes up a frame position.
void AviFile::scanMovi(uint64_t begin, uint64_t end, int depth) {
    for (uint64_t c = begin; c + 8 <= end;) {
        uint8_t h[12];
        if (!readAt(c, h, 8)) break;
        const uint32_t id = le32(h), declared = le32(h + 4);
        // Goes into "rec " lists, at most two levels deep, starting past their id, size and type;
        // other lists are stepped over whole.
        if (id == idLIST && depth < 2 && declared >= 4 && readAt(c + 8, h + 8, 4) && le32(h + 8) == idRec)
            scanMovi(c + 12, std::min<uint64_t>(c + 8 + declared, end), depth + 1);
        else if (isVideoChunk(id))
            addEntry(c + 8, declared, true);
        c = after(c + 8, declared);
    }
}

// With dwStart 10, position 12 is index_[2]. Positions before the start or past the index give
// null.
const AviIndexEntry* AviFile::Entry(int64_t position) const {
    const int64_t k = position - static_cast<int64_t>(info_.dwStart);
    if (k < 0 || k >= static_cast<int64_t>(index_.size())) return nullptr;
    return &index_[static_cast<size_t>(k)];
}

// Finds the first sample with data at or after position, passing over empty chunks; -1 when there
// is none. A position before the start searches from the start.
int64_t AviFile::FindSample(int64_t position) const {
    const int64_t start = info_.dwStart;
    for (int64_t k = std::max<int64_t>(position - start, 0); k < static_cast<int64_t>(index_.size()); ++k)
        if (index_[static_cast<size_t>(k)].Size > 0) return k + start;
    return -1;
}

// Walks back to the nearest non-empty key frame, from which decoding can begin: with keys at 0 and
// 10, position 14 gives 10. A position past the end starts from the last entry. When no key is
// found the result is dwStart, so it need not name a key frame.
int64_t AviFile::KeyAtOrBefore(int64_t position) const {
    const int64_t start = info_.dwStart;
    for (int64_t k = std::min<int64_t>(position - start, static_cast<int64_t>(index_.size()) - 1); k >= 0; --k)
        if (index_[static_cast<size_t>(k)].Key && index_[static_cast<size_t>(k)].Size > 0) return k + start;
    return start;
}

bool AviFile::ReadSample(int64_t position, std::vector<uint8_t>& out) const {
    const AviIndexEntry* e = Entry(position);
    // The size comes from the file, so it is checked against the limit and the file's end before
    // out is resized. An empty sample succeeds with out empty.
    if (!e || e->Size > MaxSampleBytes) return false;
    if (e->Offset > fileSize_ || e->Size > fileSize_ - e->Offset) return false;
    out.resize(e->Size);
    return e->Size == 0 || readAt(e->Offset, out.data(), e->Size);
}

}  // namespace orbelune
