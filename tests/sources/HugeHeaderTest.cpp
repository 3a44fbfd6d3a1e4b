// Tiny files whose headers promise huge images (PNG, JPEG, RLE BMP, LZW TIFF): each is
// refused, or read into a frame of the working size, through the frame loader and the
// preview's decoding, without the process ever taking more memory than such a frame needs.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/ScriptedHost.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "sources/JpegFixture.h"
#include "sources/LZW_Module.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"
#include "support/TestSupport.h"

using namespace orbelune;
using orbelune::test::TempDir;

namespace {

using Bytes = std::vector<unsigned char>;

// AddressSanitizer keeps freed blocks in quarantine and gives every byte a shadow: there
// the peak says nothing of what the readers take.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PeakMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool PeakMeasured = false;
#else
constexpr bool PeakMeasured = true;
#endif
#else
constexpr bool PeakMeasured = true;
#endif

// The largest resident size the process has had.
long peakMegabytes() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss / 1024;
}

void be32(Bytes& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}
void le16(Bytes& v, uint16_t x) {
    v.insert(v.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(x >> 8)});
}
void le32(Bytes& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

void pngChunk(Bytes& png, const char* type, const Bytes& data) {
    be32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    be32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// zeroBytes zero bytes compressed, made a block at a time so the rows are never held.
Bytes deflatedZeros(uint64_t zeroBytes, int level = Z_BEST_COMPRESSION) {
    z_stream z{};
    deflateInit(&z, level);
    const Bytes zeros(1 << 16, 0);
    Bytes out;
    unsigned char buffer[1 << 14];
    for (uint64_t left = zeroBytes;;) {
        const uInt n = static_cast<uInt>(std::min<uint64_t>(left, zeros.size()));
        left -= n;
        z.next_in = const_cast<unsigned char*>(zeros.data());
        z.avail_in = n;
        const int flush = left ? Z_NO_FLUSH : Z_FINISH;
        int status = Z_OK;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            status = deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (status == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return out;
}

Bytes png(uint32_t w, uint32_t h, int depth, int colourType, bool adam7, const Bytes& idat) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colourType), 0, 0,
                             static_cast<unsigned char>(adam7)});
    pngChunk(out, "IHDR", ihdr);
    pngChunk(out, "IDAT", idat);
    pngChunk(out, "IEND", {});
    return out;
}

// A 64 x 48 JPEG of libjpeg's making, its frame header then patched to w x h.
Bytes jpegClaiming(int w, int h, bool progressive) {
    Bytes out = test::CompressJpeg({64, 48, JCS_RGB, JCS_YCbCr, progressive}, [](int x, int y, int c) {
        return static_cast<unsigned char>(x * 15 + c * 5 + y * 11);
    });
    for (size_t i = 2; i + 9 < out.size(); ++i)
        if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
            out[i + 5] = static_cast<unsigned char>(h >> 8), out[i + 6] = static_cast<unsigned char>(h);
            out[i + 7] = static_cast<unsigned char>(w >> 8), out[i + 8] = static_cast<unsigned char>(w);
            break;
        }
    return out;
}

// An RLE bitmap of w x h (8 or 4 bits, a full palette) followed by the given codes.
Bytes rleBmp(int w, int h, int bpp, const Bytes& codes) {
    const uint32_t colours = 1u << bpp, offset = 14 + 40 + 4 * colours;
    Bytes out = {'B', 'M'};
    le32(out, offset + static_cast<uint32_t>(codes.size()));
    le32(out, 0);
    le32(out, offset);
    le32(out, 40);
    le32(out, static_cast<uint32_t>(w));
    le32(out, static_cast<uint32_t>(h));
    le16(out, 1);
    le16(out, static_cast<uint16_t>(bpp));
    le32(out, bpp == 8 ? 1 : 2);
    le32(out, static_cast<uint32_t>(codes.size()));
    le32(out, 2835);
    le32(out, 2835);
    le32(out, colours);
    le32(out, 0);
    for (uint32_t i = 0; i < colours; ++i) out.insert(out.end(), {static_cast<unsigned char>(i), 40, 90, 0});
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

// Deltas straight down to the last row of a picture of the given height, then its end.
Bytes deltasToLastRow(int height) {
    Bytes codes;
    for (int y = 0; y < height - 1; y += 255)
        codes.insert(codes.end(), {0, 2, 0, static_cast<unsigned char>(std::min(255, height - 1 - y))});
    codes.insert(codes.end(), {0, 1});
    return codes;
}

// A grey LZW TIFF of w x h at 16 bits in one strip: the codes of 64 zero bytes.
Bytes lzwTiff(uint32_t w, uint32_t h) {
    Bytes codes(TLZW::EncodeBound(64), 0);
    const Bytes zeros(64, 0);
    uint32_t n = 64;
    TLZW().Encode(zeros.data(), codes.data(), n);
    codes.resize(n);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint16_t Short = 3, Long = 4;
    const std::vector<Entry> entries = {{256, Long, w}, {257, Long, h},   {258, Short, 16}, {259, Short, 5},
                                        {262, Short, 1}, {273, Long, 0},  {277, Short, 1},  {278, Long, h},
                                        {279, Long, n}};
    const uint32_t data = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    Bytes out = {'I', 'I', 42, 0};
    le32(out, 8);
    le16(out, static_cast<uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        le16(out, e.tag);
        le16(out, e.type);
        le32(out, 1);
        if (e.type == Short) {
            le16(out, static_cast<uint16_t>(e.value));
            le16(out, 0);
        } else {
            le32(out, e.tag == 273 ? data : e.value);
        }
    }
    le32(out, 0);
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

struct HugeFile {
    const char* name;
    uint8_t kind;
    Bytes bytes;
    const char* refusal;   // a part of the message; null: the file reads
    int w = 0, h = 0;      // the size of a file that reads
};

std::vector<HugeFile> hugeFiles() {
    // 1-bit grey rows of zeros, filter byte included: 20000 rows of 2501 bytes.
    const uint64_t greyRows = 20000ull * 2501;
    return {
        {"PNG 20000 x 20000 RGB, 12 bytes of data", skPNG, png(20000, 20000, 8, 2, false, deflatedZeros(4)),
         "truncated"},
        {"PNG 20000 x 20000 RGBA 16 bits, interlaced", skPNG, png(20000, 20000, 16, 6, true, deflatedZeros(64)),
         "truncated"},
        // Compressed loosely: enough data for all the rows, but half of them are missing.
        {"PNG 20000 x 20000 grey 1 bit, half the rows", skPNG,
         png(20000, 20000, 1, 0, false, deflatedZeros(greyRows / 2, Z_BEST_SPEED)), "Not enough image data"},
        {"PNG 20000 x 20000 grey 1 bit, black", skPNG, png(20000, 20000, 1, 0, false, deflatedZeros(greyRows)), nullptr,
         20000, 20000},
        {"JPEG 24000 x 24000 baseline", skJPG, jpegClaiming(24000, 24000, false), "truncated"},
        {"JPEG 24000 x 24000 progressive", skJPG, jpegClaiming(24000, 24000, true), "truncated"},
        {"JPEG 65000 x 65000", skJPG, jpegClaiming(65000, 65000, false), "too large"},
        {"RLE8 8193 x 8193 that ends at once", skBMP, rleBmp(8193, 8193, 8, {0, 1}), "truncated"},
        {"RLE4 20000 x 20000 that ends at once", skBMP, rleBmp(20000, 20000, 4, {0, 0, 0, 1}), "truncated"},
        {"RLE8 8193 x 8193 of deltas to the last row", skBMP, rleBmp(8193, 8193, 8, deltasToLastRow(8193)), nullptr,
         8193, 8193},
        {"LZW TIFF 8193 x 8193 at 16 bits, 64 bytes of codes", skTIFF, lzwTiff(8193, 8193), "truncated"},
    };
}

}  // namespace

TEST(HugeHeader, TinyFilesAreRefusedOrReadAtTheWorkingSizeInLittleMemory) {
    TempDir dir;
    ScriptedHost host;
    Workspace ws(host);
    ws.src.IndexedSource = true;
    int index = 0;
    for (const HugeFile& f : hugeFiles()) {
        SCOPED_TRACE(f.name);
        const char* ext = f.kind == skPNG ? ".png" : f.kind == skJPG ? ".jpg" : f.kind == skTIFF ? ".tif" : ".bmp";
        const auto file = dir / ("huge" + std::to_string(index) + ext);
        test::writeFile(file, f.bytes);
        ws.src.SourceKind = f.kind;
        ws.src.SourceIsPNG = f.kind == skPNG;
        ws.src.SourceIsJPG = f.kind == skJPG;
        ws.src.SourceIsTIF = f.kind == skTIFF;
        ws.src.FileList[static_cast<size_t>(index)] = file.string();
        ws.Loaded_Image.Picture = Bitmap24();

        if (f.refusal) {
            for (int entry = 0; entry < 2; ++entry) {
                try {
                    if (entry == 0) LoadFrame(ws, index);
                    else DecodeFrameFile(file, f.kind);
                    ADD_FAILURE() << (entry == 0 ? "LoadFrame" : "DecodeFrameFile") << ": no error";
                } catch (const SourceError& e) {
                    EXPECT_NE(std::string(e.what()).find(f.refusal), std::string::npos) << e.what();
                }
            }
            EXPECT_TRUE(ws.Loaded_Image.Picture.empty());
        } else {
            const int w = std::min(f.w, MaxImageDimension), h = std::min(f.h, MaxImageDimension);
            LoadFrame(ws, index);
            EXPECT_EQ(ws.Loaded_Image.Picture.width(), w);
            EXPECT_EQ(ws.Loaded_Image.Picture.height(), h);
            EXPECT_EQ(ws.src.ImageWidth, w);
            EXPECT_EQ(ws.src.ImageHeight, h);
            ws.Loaded_Image.Picture = Bitmap24();
            const DecodedFrame frame = DecodeFrameFile(file, f.kind);
            EXPECT_EQ(frame.Picture.width(), w);
            EXPECT_EQ(frame.Picture.height(), h);
            EXPECT_EQ(frame.FileSize.Width, f.w);
            EXPECT_EQ(frame.FileSize.Height, f.h);
        }
        if (PeakMeasured) {
            EXPECT_LT(peakMegabytes(), 200) << "the peak memory of the process";
        }
        ++index;
    }
}
