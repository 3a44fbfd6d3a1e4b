#include "sources/BmpReader.h"

#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <string>

#include "model/Numeric.h"
#include "sources/FileBytes.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
int32_t s32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }

[[noreturn]] void fail(const std::string& why) { throw SourceError("Bitmap: " + why); }

struct Rgb { uint8_t r, g, b; };

// One colour channel of a bit-field pixel, widened to 8 bits by repeating its bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit Field(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1u)) ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1u)) ++bits;
    }
    uint8_t get(uint32_t px) const {
        if (!bits) return 0;
        uint32_t v = (px & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        uint32_t out = 0;
        int have = 0;
        while (have < 8) {   // replicate the field's bits down to 8
            out = (out << bits) | v;
            have += bits;
        }
        return static_cast<uint8_t>(out >> (have - 8));
    }
};

// What the headers say: the size, the row order, the depth and the compression.
struct Layout {
    int width = 0, height = 0;
    bool topDown = false;
    bool core = false;            // OS/2 core header (palette entries of 3 bytes)
    uint32_t headerSize = 0, dataOffset = 0;
    uint32_t bpp = 0, compression = BI_RGB, colorsUsed = 0;
    bool rle() const { return compression == BI_RLE8 || compression == BI_RLE4; }
};

Layout readLayout(const uint8_t* data, size_t size) {
    if (size < 26) fail("the file is too short to be a bitmap");
    if (data[0] != 'B' || data[1] != 'M') fail("the file is not a Windows bitmap");
    Layout l;
    l.dataOffset = u32(data + 10);
    l.headerSize = u32(data + 14);
    if (l.headerSize < 12 || 14ull + l.headerSize > size) fail("the bitmap header is truncated");
    const uint8_t* h = data + 14;

    int64_t width, height;
    l.core = l.headerSize < 40;
    if (l.core) {
        width = u16(h + 4);
        height = static_cast<int16_t>(u16(h + 6));
        l.bpp = u16(h + 10);
    } else {
        width = s32(h + 4);
        height = s32(h + 8);
        l.bpp = u16(h + 14);
        l.compression = u32(h + 16);
        l.colorsUsed = u32(h + 32);
    }
    if (width <= 0 || height == 0 || height == INT32_MIN) fail("the bitmap has an invalid size");
    l.topDown = height < 0;
    if (l.topDown) height = -height;
    if (!Bitmap24::sizeAllowed(static_cast<int>(std::min<int64_t>(width, INT32_MAX)),
                               static_cast<int>(std::min<int64_t>(height, INT32_MAX))))
        fail("the bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is too large");
    l.width = static_cast<int>(width);
    l.height = static_cast<int>(height);

    const uint32_t c = l.compression, bpp = l.bpp;
    if (c != BI_RGB && !l.rle() && c != BI_BITFIELDS && c != BI_ALPHABITFIELDS)
        fail("compression " + std::to_string(c) + " is not supported");
    if ((c == BI_RLE8 && bpp != 8) || (c == BI_RLE4 && bpp != 4)) fail("the RLE bitmap has a wrong depth");
    if (l.rle() && l.topDown) fail("a top-down bitmap cannot be RLE compressed");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        fail(std::to_string(bpp) + " bits a pixel is not supported");
    return l;
}

// 256 entries for depths up to 8 bits (those the file leaves out are black); empty above.
std::vector<Rgb> readPalette(const uint8_t* data, size_t size, const Layout& l) {
    std::vector<Rgb> palette;
    if (l.bpp > 8) return palette;
    const size_t at = 14 + l.headerSize;
    uint32_t n = l.colorsUsed ? l.colorsUsed : (1u << l.bpp);
    if (n > 256) n = 256;
    const size_t entry = l.core ? 3 : 4;
    if (at + n * entry > size) fail("the colour table is truncated");
    palette.resize(256, Rgb{0, 0, 0});
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = data + at + i * entry;
        palette[i] = {p[2], p[1], p[0]};
    }
    return palette;
}

struct Fields {
    Field r, g, b;
};

// The channels of 16- and 32-bit pixels: the file's masks, or 5-5-5 and 8-8-8 by default.
Fields readFields(const uint8_t* data, size_t size, const Layout& l) {
    if (l.bpp == 16 || l.bpp == 32) {
        if (l.compression == BI_BITFIELDS || l.compression == BI_ALPHABITFIELDS) {
            const size_t at = 14 + 40;   // after a BITMAPINFOHEADER the masks follow; larger headers hold them
            if (at + 12 > size) fail("the bit fields are truncated");
            return {Field(u32(data + at)), Field(u32(data + at + 4)), Field(u32(data + at + 8))};
        }
        if (l.bpp == 16) return {Field(0x7C00), Field(0x03E0), Field(0x001F)};
        return {Field(0xFF0000), Field(0x00FF00), Field(0x0000FF)};
    }
    if (l.compression == BI_BITFIELDS) fail("bit fields need 16 or 32 bits a pixel");
    return {Field(), Field(), Field()};
}

// RLE codes move down by at most 255 rows in 4 bytes (a delta), so reaching the last row
// takes at least this many bytes.
size_t rleBytesToLastRow(int height) { return 4 * (static_cast<size_t>(height - 1) / 255); }

// Rows are counted from the bottom, as the codes go; out keeps the top rows and the left
// columns of the picture. The codes must reach the last row: a stream that ends before it
// is truncated, not a picture of blank rows.
void decodeRle(const uint8_t* px, size_t avail, const Layout& l, const std::vector<Rgb>& palette, Bitmap24& out) {
    const int w = out.width(), hgt = l.height, firstKept = hgt - out.height();
    // Pixels that the codes skip keep colour 0 of the palette.
    for (int y = 0; y < out.height(); ++y) {
        uint8_t* r = out.row(y);
        for (int x = 0; x < w; ++x) { r[3 * x] = palette[0].b; r[3 * x + 1] = palette[0].g; r[3 * x + 2] = palette[0].r; }
    }
    size_t i = 0;
    int x = 0, y = 0;
    auto put = [&](uint8_t idx) {
        if (x < w && y >= firstKept && y < hgt) {
            uint8_t* p = out.row(hgt - 1 - y) + 3 * x;
            p[0] = palette[idx].b; p[1] = palette[idx].g; p[2] = palette[idx].r;
        }
        ++x;
    };
    const bool four = l.compression == BI_RLE4;
    while (y < hgt) {
        if (i + 2 > avail) fail("the RLE data is truncated");
        const uint8_t count = px[i], value = px[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count; ++k) put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
        } else if (value == 0) {
            x = 0; ++y;
        } else if (value == 1) {
            if (y < hgt - 1)
                fail("the RLE data is truncated (it ends at row " + std::to_string(y + 1) + " of " +
                     std::to_string(hgt) + ")");
            break;
        } else if (value == 2) {
            if (i + 2 > avail) fail("the RLE data is truncated");
            x += px[i];
            y += px[i + 1];
            i += 2;
        } else {
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (i + bytes > avail) fail("the RLE data is truncated");
            for (int k = 0; k < value; ++k)
                put(four ? ((k & 1) ? (px[i + k / 2] & 0x0F) : (px[i + k / 2] >> 4)) : px[i + k]);
            i += (bytes + 1) & ~size_t(1);   // runs are padded to a word
        }
    }
}

// out keeps the top rows and the left columns of the picture.
void decodeRows(const uint8_t* px, size_t rowBytes, const Layout& l, const std::vector<Rgb>& palette,
                const Fields& f, Bitmap24& out) {
    const int w = out.width(), hgt = l.height, bpp = static_cast<int>(l.bpp);
    // 8-bit rows: the palette as packed B, G, R words, written four bytes at a time (the
    // fourth byte is overwritten by the next pixel; the last pixel is written bytewise).
    std::array<uint32_t, 256> packed{};
    if (bpp == 8)
        for (size_t i = 0; i < 256; ++i)
            packed[i] = palette[i].b | (uint32_t(palette[i].g) << 8) | (uint32_t(palette[i].r) << 16);
    for (int fy = 0; fy < hgt; ++fy) {
        const int y = l.topDown ? fy : hgt - 1 - fy;
        if (y >= out.height()) continue;
        const uint8_t* s = px + rowBytes * fy;
        uint8_t* d = out.row(y);
        switch (bpp) {
        case 8: {
            int x = 0;
            if constexpr (std::endian::native == std::endian::little)
                for (; x + 1 < w; ++x) std::memcpy(d + 3 * x, &packed[s[x]], 4);
            for (; x + 1 < w; ++x) {
                const uint32_t v = packed[s[x]];
                d[3 * x] = static_cast<uint8_t>(v);
                d[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                d[3 * x + 2] = static_cast<uint8_t>(v >> 16);
            }
            const uint32_t v = packed[s[x]];
            d[3 * x] = static_cast<uint8_t>(v);
            d[3 * x + 1] = static_cast<uint8_t>(v >> 8);
            d[3 * x + 2] = static_cast<uint8_t>(v >> 16);
            break;
        }
        case 1:
        case 4: {
            const int perByte = 8 / bpp;
            const uint8_t mask = static_cast<uint8_t>((1u << bpp) - 1);
            for (int x = 0; x < w; ++x) {
                const int shift = 8 - bpp * (x % perByte + 1);
                const Rgb c = palette[(s[x / perByte] >> shift) & mask];
                d[3 * x] = c.b; d[3 * x + 1] = c.g; d[3 * x + 2] = c.r;
            }
            break;
        }
        case 16:
            for (int x = 0; x < w; ++x) {
                const uint32_t v = u16(s + 2 * x);
                d[3 * x] = f.b.get(v); d[3 * x + 1] = f.g.get(v); d[3 * x + 2] = f.r.get(v);
            }
            break;
        case 24:
            std::memcpy(d, s, static_cast<size_t>(w) * 3);
            break;
        case 32:
            if (l.compression == BI_RGB) {
                for (int x = 0; x < w; ++x) { d[3 * x] = s[4 * x]; d[3 * x + 1] = s[4 * x + 1]; d[3 * x + 2] = s[4 * x + 2]; }
            } else {
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = u32(s + 4 * x);
                    d[3 * x] = f.b.get(v); d[3 * x + 1] = f.g.get(v); d[3 * x + 2] = f.r.get(v);
                }
            }
            break;
        }
    }
}

}  // namespace

FrameSize DecodeBmp(const uint8_t* data, size_t size, Bitmap24& out) {
    const Layout l = readLayout(data, size);
    const std::vector<Rgb> palette = readPalette(data, size, l);
    const Fields fields = readFields(data, size, l);

    if (l.dataOffset >= size) fail("the pixel data is missing");
    const uint8_t* px = data + l.dataOffset;
    const size_t avail = size - l.dataOffset;

    // Nothing is allocated before the file is known to hold the pixels: uncompressed rows
    // must all be there; RLE codes can skip pixels, but must be able to reach the last row.
    const size_t rowBytes = ((static_cast<size_t>(l.width) * l.bpp + 31) / 32) * 4;
    if (!l.rle() && rowBytes * l.height > avail) fail("the pixel data is truncated");
    if (l.rle() && rleBytesToLastRow(l.height) > avail)
        fail("the RLE data is truncated (" + std::to_string(avail) + " bytes cannot reach row " +
             std::to_string(l.height) + ")");
    out.setSize(ClampDimension(l.width), ClampDimension(l.height));
    if (l.rle()) decodeRle(px, avail, l, palette, out);
    else decodeRows(px, rowBytes, l, palette, fields, out);
    return {l.width, l.height};
}

FrameSize ReadBmpFile(const std::filesystem::path& file, Bitmap24& out) {
    const std::vector<uint8_t> bytes = ReadWholeFile(file, file.string());
    FrameSize fileSize;
    DecodeNamed(file.string(), [&] { fileSize = DecodeBmp(bytes.data(), bytes.size(), out); });
    return fileSize;
}

void WriteBmpFile(const std::filesystem::path& file, const Bitmap24& bm) {
    const uint32_t rowBytes = static_cast<uint32_t>(Bitmap24::strideFor(bm.width()));
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(bm.height());
    std::vector<uint8_t> hdr(54, 0);
    auto p16 = [&](size_t at, uint16_t v) { hdr[at] = v & 0xFF; hdr[at + 1] = v >> 8; };
    auto p32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) hdr[at + i] = (v >> (8 * i)) & 0xFF; };
    hdr[0] = 'B'; hdr[1] = 'M';
    p32(2, 54 + imageBytes);
    p32(10, 54);
    p32(14, 40);
    p32(18, static_cast<uint32_t>(bm.width()));
    p32(22, static_cast<uint32_t>(bm.height()));
    p16(26, 1);
    p16(28, 24);
    p32(34, imageBytes);
    p32(38, 2835);
    p32(42, 2835);
    std::ofstream out(file, std::ios::binary);
    if (!out) throw SourceError("Cannot create " + file.string());
    out.write(reinterpret_cast<const char*>(hdr.data()), 54);
    for (int y = bm.height() - 1; y >= 0; --y) out.write(reinterpret_cast<const char*>(bm.row(y)), rowBytes);
    if (!out) throw SourceError("Cannot write " + file.string());
}

}  // namespace orbelune
