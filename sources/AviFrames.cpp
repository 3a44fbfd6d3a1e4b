/*
 * Decodes uncompressed AVI video samples into 24-bit pictures. UncompressedLayout turns the stream
 * headers into a layout: size, bit depth, row order and colour table. DecodeUncompressedFrame uses
 * that layout to find each stored row and unpack it; raw frames with more than 8 bits a sample
 * also fill a bitmap of 16-bit words. MosaicFrame takes only the size from the layout and copies
 * one byte a pixel as grey. Both decoders check the sample's length before reading from it.
 */
#include "sources/AviFrames.h"

#include <algorithm>
#include <cstring>

namespace orbelune {

namespace {

constexpr uint32_t BI_RGB = 0;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Stored row r of the sample (bottom-up DIBs count from the bottom) as picture row y.
int64_t storedRow(const AviFrameLayout& l, int y) {
    // With Height 4 in a bottom-up frame, picture row 0 is stored row 3. Y800 counts from the top
    // whatever the sign of the header's height.
    return l.Y800 || l.TopDown ? y : static_cast<int64_t>(l.Height) - 1 - y;
}

// Repeats the top three bits at the bottom, so 31 becomes 255 and not 248, while 0 stays 0.
uint8_t expand5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

}  // namespace

void SizeFrameBitmap(Bitmap24& picture, int w, int h) {
    if (picture.width() != w || picture.height() != h) picture.setSize(w, h);
}

int MapBitCount(int bits) { return bits == 12 ? 16 : bits == 36 ? 48 : bits; }

// The bits are cut to whole bytes before the padding: 5 pixels of 24 bits take 15 bytes, padded to
// 16.
int64_t DIBRowStride(int64_t width, int bits) { return (width * bits / 8 + 3) / 4 * 4; }

// Two samples share three bytes, the middle one holding the low four bits of both, the first
// sample's in its upper half. Results are left-aligned: bytes AB CD EF give ABC0 and EFD0.
void Unpack12To16(const uint8_t* row, uint16_t* words, int64_t count) {
    int64_t k = 0;
    for (; k + 1 < count; k += 2, row += 3) {
        words[k] = static_cast<uint16_t>(row[0] << 8 | (row[1] & 0xF0));
        words[k + 1] = static_cast<uint16_t>(row[2] << 8 | (row[1] & 0x0F) << 4);
    }
    if (k < count) words[k] = static_cast<uint16_t>(row[0] << 8 | (row[1] & 0xF0));
}

int64_t AviFrameLayout::Stride() const {
    if (Y800) return Width;
    // Rows of 1 and 4 bits: whole bytes, 4-byte aligned.
    if (Bits < 8) return (static_cast<int64_t>(Width) * Bits + 31) / 32 * 4;
    return DIBRowStride(Width, Bits);
}

namespace {

// Bytes the unpacking of one stored row reads: 12-bit rows of an odd number of samples end
// in two bytes after the last group.
int64_t rowBytesRead(const AviFrameLayout& l) {
    // This can exceed the stride: 3 samples of 12 bits read 5 bytes, while Stride gives 4.
    // DecodeUncompressedFrame compares the two and refuses such a frame.
    if (l.Bits != 12 && l.Bits != 36) return l.Stride();
    const int64_t samples = static_cast<int64_t>(l.Width) * (l.Bits / 12);
    return samples / 2 * 3 + (samples & 1 ? 2 : 0);
}

}  // namespace

bool UncompressedLayout(const AviStreamInfo& info, const AviBitmapHeader& bih, const std::vector<uint8_t>& format,
                        int maxSide, AviFrameLayout& out) {
    out = AviFrameLayout{};
    const bool k3cc = info.fccHandler == fccK3CC || bih.biCompression == fccK3CC;
    const bool y800 = info.fccHandler == fccY800 || bih.biCompression == fccY800;
    out.Raw = k3cc || y800;
    out.Y800 = y800 && !k3cc;
    if (!out.Raw && bih.biCompression != BI_RGB) return false;
    // Negated in 64 bits, because the lowest 32-bit height has no positive counterpart.
    const int64_t h = bih.biHeight < 0 ? -static_cast<int64_t>(bih.biHeight) : bih.biHeight;
    if (bih.biWidth <= 0 || h <= 0 || bih.biWidth > maxSide || h > maxSide) return false;
    out.Width = bih.biWidth;
    out.Height = static_cast<int>(h);
    out.TopDown = bih.biHeight < 0;
    out.Bits = out.Y800 ? 8 : bih.biBitCount;
    static const int rawBits[] = {8, 12, 16, 24, 32, 36, 48};
    static const int dibBits[] = {1, 4, 8, 16, 24, 32};
    const int* begin = out.Raw ? rawBits : dibBits;
    const int* end = out.Raw ? std::end(rawBits) : std::end(dibBits);
    if (std::find(begin, end, out.Bits) == end) return false;
    if (out.Bits <= 8) {
        // The colour table: colours-used entries, or 2^bits; a raw 8-bit frame is grey.
        const size_t entries = bih.biClrUsed && bih.biClrUsed <= 256u ? bih.biClrUsed : size_t(1) << out.Bits;
        out.Palette.assign(1024, 0);
        // The grey ramp stays in place when the format holds no colour table.
        for (int i = 0; i < 256; ++i) std::memset(out.Palette.data() + 4 * i, i, 3);
        const size_t at = std::max<size_t>(bih.biSize, 40);
        if (!out.Raw && at < format.size()) {
            const size_t n = std::min(entries, (format.size() - at) / 4);
            // A table that is present replaces the whole ramp, leaving the entries beyond it
            // black. n counts only complete entries that are there: 20 bytes left give 5, even if
            // 16 are announced.
            if (n) std::fill(out.Palette.begin(), out.Palette.end(), 0);
            std::memcpy(out.Palette.data(), format.data() + at, 4 * n);
        }
    }
    return true;
}

bool DecodeUncompressedFrame(const AviFrameLayout& l, const std::vector<uint8_t>& sample, Bitmap24& picture,
                             TTIFFBitMap& deep, bool& hi) {
    const int64_t stride = l.Stride();
    // Dividing by the height demands a full stride for every row, and the tests on the sides come
    // first so that the division cannot be by zero. On this failure picture, deep and hi keep
    // their values.
    if (l.Width <= 0 || l.Height <= 0 || static_cast<int64_t>(sample.size()) / l.Height < stride ||
        rowBytesRead(l) > stride)
        return false;
    const int w = l.Width, h = l.Height;
    const int bits = l.Raw ? MapBitCount(l.Bits) : l.Bits;
    hi = l.Raw && (bits == 16 || bits == 48);
    SizeFrameBitmap(picture, w, h);
    if (hi) {
        deep.SetSize48(w + 1, h + 1);
        std::vector<uint16_t> words(static_cast<size_t>(w) * (bits / 16));
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = sample.data() + storedRow(l, y) * stride;
            if (l.Bits == 12 || l.Bits == 36) Unpack12To16(src, words.data(), static_cast<int64_t>(words.size()));
            else
                for (size_t k = 0; k < words.size(); ++k) words[k] = le16(src + 2 * k);
            uint16_t* dst = deep.RowPointer(y);
            uint8_t* view = picture.row(y);
            for (int x = 0; x < w; ++x) {
                if (bits == 16) {
                    // One-channel samples go only into the middle word of each deep pixel, while
                    // the view gets the high byte in all three channels.
                    dst[3 * x + 1] = words[static_cast<size_t>(x)];
                    std::memset(view + 3 * x, words[static_cast<size_t>(x)] >> 8, 3);
                } else {
                    for (int c = 0; c < 3; ++c) {
                        const uint16_t v = words[static_cast<size_t>(3 * x + c)];
                        dst[3 * x + c] = v;
                        view[3 * x + c] = static_cast<uint8_t>(v >> 8);
                    }
                }
            }
        }
        return true;
    }
    bool grey = bits == 8;
    for (int i = 0; grey && i < 256; ++i) {
        const uint8_t* c = l.Palette.data() + 4 * i;
        grey = c[0] == i && c[1] == i && c[2] == i;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = sample.data() + storedRow(l, y) * stride;
        uint8_t* dst = picture.row(y);
        switch (bits) {
        case 8:
            if (grey) {
                // Four bytes a pixel, the fourth overwritten by the next pixel; the last one apart.
                for (int x = 0; x + 1 < w; ++x, dst += 3) {
                    const uint32_t v = src[x] * 0x010101u;
                    std::memcpy(dst, &v, 4);
                }
                dst[0] = dst[1] = dst[2] = src[w - 1];
                break;
            }
            for (int x = 0; x < w; ++x, dst += 3) {
                const uint8_t* c = l.Palette.data() + 4 * src[x];
                dst[0] = c[0];
                dst[1] = c[1];
                dst[2] = c[2];
            }
            break;
        case 1:
        case 4: {
            const int per = 8 / bits, mask = (1 << bits) - 1;
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is in the highest bits: at 1 bit, x = 9 reads byte 1 with
                // shift 6; at 4 bits, x = 1 reads byte 0 with shift 0.
                const int shift = 8 - bits * (x % per + 1);
                const uint8_t* c = l.Palette.data() + 4 * ((src[x / per] >> shift) & mask);
                std::memcpy(dst + 3 * x, c, 3);
            }
            break;
        }
        case 16:   // RGB555
            for (int x = 0; x < w; ++x) {
                const unsigned v = le16(src + 2 * x);
                dst[3 * x] = expand5(v & 0x1F);
                dst[3 * x + 1] = expand5(v >> 5 & 0x1F);
                dst[3 * x + 2] = expand5(v >> 10 & 0x1F);
            }
            break;
        case 24: std::memcpy(dst, src, static_cast<size_t>(3) * w); break;
        case 32:
            for (int x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
            break;
        default: return false;
        }
    }
    return true;
}

// Reads the sample as Height rows of Width bytes from the top, without padding; Bits, TopDown and
// the colour table of the layout play no part.
bool MosaicFrame(const AviFrameLayout& l, const std::vector<uint8_t>& sample, Bitmap24& picture) {
    const int w = l.Width, h = l.Height;
    if (w <= 0 || h <= 0 || static_cast<int64_t>(sample.size()) / h < w) return false;
    SizeFrameBitmap(picture, w, h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = sample.data() + static_cast<size_t>(y) * w;
        uint8_t* dst = picture.row(y);
        for (int x = 0; x < w; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
    }
    return true;
}

}  // namespace orbelune
