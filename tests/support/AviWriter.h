#pragma once
// A small RIFF AVI writer of the tests: one video stream, uncompressed or any FourCC, an idx1
// index or OpenDML parts (RIFF "AVI " then "AVIX") indexed by ix## chunks and a super index.
// An empty sample is a position the recorder left empty. Parts can end in a JUNK gap left
// unwritten (a sparse file), so offsets beyond 4 GB are cheap to make.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orbelune::test {

constexpr uint32_t Fcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

struct TestAvi {
    uint32_t handler = Fcc("K3CC");
    uint32_t compression = Fcc("K3CC");
    int width = 4, height = 2, bits = 8;
    std::vector<std::vector<uint8_t>> samples;
    std::vector<uint8_t> palette;       // BGRA entries after the BITMAPINFOHEADER
    std::string chunkId = "00db";
    int framesPerPart = 0;              // > 0: OpenDML parts of this many frames, no idx1
    bool idx1 = true;
    int64_t length = -1;                // dwLength of the stream header; -1: the number of samples
    uint32_t gap = 0;                   // JUNK bytes left unwritten at the end of every part but the last
};

struct AviSegment {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

namespace aviwriter {

inline void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
inline void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void put64(std::vector<uint8_t>& v, uint64_t x) {
    put32(v, static_cast<uint32_t>(x));
    put32(v, static_cast<uint32_t>(x >> 32));
}
inline void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
inline void set64(std::vector<uint8_t>& v, size_t at, uint64_t x) {
    set32(v, at, static_cast<uint32_t>(x));
    set32(v, at + 4, static_cast<uint32_t>(x >> 32));
}
// Opens a chunk (or a list with its type); returns where its size goes.
inline size_t open(std::vector<uint8_t>& v, uint32_t id, uint32_t listType = 0) {
    put32(v, id);
    const size_t at = v.size();
    put32(v, 0);
    if (listType) put32(v, listType);
    return at;
}
inline void close(std::vector<uint8_t>& v, size_t at, uint64_t extra = 0) {
    set32(v, at, static_cast<uint32_t>(v.size() - at - 4 + extra));
    if (v.size() & 1) v.push_back(0);
}

}  // namespace aviwriter

// The file as segments at their offsets (the gaps between them stay unwritten).
inline std::vector<AviSegment> AviSegments(const TestAvi& a) {
    using namespace aviwriter;
    const int n = static_cast<int>(a.samples.size());
    const bool odml = a.framesPerPart > 0;
    const int parts = odml ? std::max(1, (n + a.framesPerPart - 1) / a.framesPerPart) : 1;
    const uint32_t chunk = (Fcc("00db") & 0xFFFFu) | static_cast<uint32_t>(static_cast<uint8_t>(a.chunkId[2])) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(a.chunkId[3])) << 24;
    std::vector<AviSegment> out;
    size_t superIndex = 0;
    uint64_t base = 0;   // file offset of the current segment
    for (int part = 0; part < parts; ++part) {
        std::vector<uint8_t> v;
        const size_t riff = open(v, Fcc("RIFF"), part == 0 ? Fcc("AVI ") : Fcc("AVIX"));
        if (part == 0) {
            const size_t hdrl = open(v, Fcc("LIST"), Fcc("hdrl"));
            const size_t avih = open(v, Fcc("avih"));
            put32(v, 40000);
            for (int i = 0; i < 3; ++i) put32(v, 0);
            put32(v, static_cast<uint32_t>(n));
            put32(v, 0);
            put32(v, 1);
            put32(v, 0);
            put32(v, static_cast<uint32_t>(a.width));
            put32(v, static_cast<uint32_t>(a.height));
            for (int i = 0; i < 4; ++i) put32(v, 0);
            close(v, avih);
            const size_t strl = open(v, Fcc("LIST"), Fcc("strl"));
            const size_t strh = open(v, Fcc("strh"));
            put32(v, Fcc("vids"));
            put32(v, a.handler);
            put32(v, 0);
            put32(v, 0);
            put32(v, 0);
            put32(v, 1);    // scale
            put32(v, 25);   // rate
            put32(v, 0);    // start
            put32(v, static_cast<uint32_t>(a.length < 0 ? n : a.length));
            put32(v, 0);    // suggested buffer size: 0, as many recorders leave it
            put32(v, 0xFFFFFFFF);
            put32(v, 0);
            for (int i = 0; i < 4; ++i) put16(v, 0);
            close(v, strh);
            const size_t strf = open(v, Fcc("strf"));
            put32(v, 40);
            put32(v, static_cast<uint32_t>(a.width));
            put32(v, static_cast<uint32_t>(a.height));
            put16(v, 1);
            put16(v, static_cast<uint32_t>(a.bits));
            put32(v, a.compression);
            for (int i = 0; i < 5; ++i) put32(v, 0);
            v.insert(v.end(), a.palette.begin(), a.palette.end());
            close(v, strf);
            if (odml) {
                const size_t indx = open(v, Fcc("indx"));
                put16(v, 4);
                v.push_back(0);
                v.push_back(0);   // AVI_INDEX_OF_INDEXES
                put32(v, static_cast<uint32_t>(parts));
                put32(v, chunk);
                for (int i = 0; i < 3; ++i) put32(v, 0);
                superIndex = v.size();
                for (int p = 0; p < parts; ++p) {
                    put64(v, 0);
                    put32(v, 0);
                    put32(v, 0);
                }
                close(v, indx);
            }
            close(v, strl);
            close(v, hdrl);
        }
        const size_t movi = open(v, Fcc("LIST"), Fcc("movi"));
        const int from = odml ? part * a.framesPerPart : 0, to = odml ? std::min(n, from + a.framesPerPart) : n;
        std::vector<std::pair<uint64_t, uint32_t>> entries;   // data offset within v, size
        for (int k = from; k < to; ++k) {
            const auto& s = a.samples[static_cast<size_t>(k)];
            const size_t c = open(v, chunk);
            entries.emplace_back(v.size(), static_cast<uint32_t>(s.size()));
            v.insert(v.end(), s.begin(), s.end());
            close(v, c);
        }
        if (odml) {
            const size_t ixAt = v.size();
            const size_t ix = open(v, Fcc("ix00"));
            put16(v, 2);
            v.push_back(0);
            v.push_back(1);   // AVI_INDEX_OF_CHUNKS
            put32(v, static_cast<uint32_t>(entries.size()));
            put32(v, chunk);
            put64(v, base);
            put32(v, 0);
            for (const auto& [at, size] : entries) {
                put32(v, static_cast<uint32_t>(at));
                put32(v, size);
            }
            close(v, ix);
            // The super index lies in the first segment.
            std::vector<uint8_t>& first = out.empty() ? v : out.front().bytes;
            set64(first, superIndex + 16 * static_cast<size_t>(part), base + ixAt);
            set32(first, superIndex + 16 * static_cast<size_t>(part) + 8, static_cast<uint32_t>(v.size() - ixAt));
            set32(first, superIndex + 16 * static_cast<size_t>(part) + 12, static_cast<uint32_t>(entries.size()));
        }
        close(v, movi);
        if (!odml && a.idx1) {
            const size_t idx = open(v, Fcc("idx1"));
            for (const auto& [at, size] : entries) {
                put32(v, chunk);
                put32(v, 0x10);
                put32(v, static_cast<uint32_t>(at - 8 - (movi + 4)));
                put32(v, size);
            }
            close(v, idx);
        }
        const bool gapAfter = a.gap > 0 && part + 1 < parts;
        if (gapAfter) {
            put32(v, Fcc("JUNK"));
            put32(v, a.gap);
        }
        close(v, riff, gapAfter ? a.gap : 0);
        const uint64_t size = v.size() + (gapAfter ? a.gap : 0);
        out.push_back({base, std::move(v)});
        base += size;
    }
    return out;
}

inline std::vector<uint8_t> AviBytes(const TestAvi& a) {
    std::vector<uint8_t> bytes;
    for (const AviSegment& s : AviSegments(a)) {
        bytes.resize(static_cast<size_t>(s.offset));
        bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
    }
    return bytes;
}

inline void WriteAvi(const std::filesystem::path& file, const TestAvi& a) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    for (const AviSegment& s : AviSegments(a)) {
        f.seekp(static_cast<std::streamoff>(s.offset));
        f.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
    }
}

}  // namespace orbelune::test
