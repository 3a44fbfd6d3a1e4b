/*
 * Reads TIFF images into a 24-bit bitmap stored blue first and a 48-bit word plane stored red
 * first, and writes either of the two back as TIFF. A read checks the directory and strips before
 * it allocates the image, picks one row layout, then passes row after row through a converter,
 * with LZW strips unpacked one row at a time. The largest 16-bit grey sample travels back through
 * the same argument that brought in the brightness scale. The frame functions on top may stretch
 * the grey view to that maximum, and the last one installs the result in the workspace.
 */
#include "sources/TIFFBMP.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "sources/IFD_Module.h"
#include "sources/LZW_Module.h"
#include "sources/FileBytes.h"
#include "sources/SourceError.h"

namespace orbelune {

namespace {

// Being noreturn, it lets rowKindOf end on a call to it without returning a value.
[[noreturn]] void unsupported(const std::string& why) { throw SourceError("unsupported TIFF format: " + why); }

// Only words the error message: code 8 gives "compression 8 (Deflate) cannot be read". A code not
// listed adds nothing, and the message still carries its number.
std::string compressionName(uint16_t c) {
    switch (c) {
    case 2: return " (CCITT RLE)";
    case 3: return " (CCITT Group 3)";
    case 4: return " (CCITT Group 4)";
    case 6: case 7: return " (JPEG)";
    case 8: case 32946: return " (Deflate)";
    case 32773: return " (PackBits)";
    case 34712: return " (JPEG 2000)";
    case 34925: return " (LZMA)";
    case 50000: return " (Zstandard)";
    case 50001: return " (WebP)";
    default: return "";
    }
}

// How rows of the file become pixels.
enum class RowKind { Indexed, Grey16, Rgb8, Rgba8, Cmyk8, Rgb16 };

// The member order is the byte order of a bitmap pixel, and paletteOf fills entries by position,
// so the order matters in both places.
struct Bgr { uint8_t b, g, r; };

// Result of CMYKChannelToRGB(c, k) for every c and k.
const std::array<uint8_t, 65536>& cmykTable() {
    // Built on the first CMYK row and kept for the rest of the run; the language makes this
    // initialisation happen once even with several threads. The index is c x 256 + k.
    static const std::array<uint8_t, 65536> t = [] {
        std::array<uint8_t, 65536> a{};
        for (int c = 0; c < 256; ++c)
            for (int k = 0; k < 256; ++k) {
                // The three weights add up to 1. No ink (c = 0, k = 0) gives 76.5 + 51 + 127.5 =
                // 255, full colour ink without black (c = 255, k = 0) gives 51, and both full give
                // 0.
                const double v = (255 - c) * 0.3 + (255 - k) * 0.2 + static_cast<double>(255 - c) * (255 - k) * 0.5 / 255;
                a[static_cast<size_t>(c) * 256 + k] = static_cast<uint8_t>(std::clamp<long long>(Round(v), 0, 255));
            }
        return a;
    }();
    return t;
}

// Byte of a 16-bit grey sample v for the bitmap: Round(v / scale x 255), at most 255.
std::vector<uint8_t> greyTable(uint16_t scale) {
    // Scale 0 stands for the full range and keeps the division valid, also for an image whose
    // samples are all 0. With scale 4095, sample 2048 gives 127.53 and so 128, and samples above
    // 4095 stay at 255.
    const double s = scale == 0 ? 65535.0 : scale;
    std::vector<uint8_t> t(65536);
    for (uint32_t v = 0; v < 65536; ++v) t[v] = static_cast<uint8_t>(std::min<long long>(Round(v / s * 255), 255));
    return t;
}

// Turns file rows of one RowKind into pixels of the bitmap and the word plane. It keeps references
// to the directory, the palette and the output image, so all three must outlive it, and the output
// must have its final size before construction because the width is taken there.
class Reader {
public:
    Reader(const TIFD& d, RowKind kind, const std::array<Bgr, 256>& palette, uint16_t scale, TTIFFBitMap& out)
        : d_(d), kind_(kind), palette_(palette), out_(out), width_(out.Width()) {
        if (kind_ == RowKind::Grey16) grey_ = greyTable(scale);
        // Three words per pixel is what Rgb16 needs; Grey16 uses the first third. The other kinds
        // work straight from the file bytes.
        if (kind_ == RowKind::Grey16 || kind_ == RowKind::Rgb16) words_.resize(static_cast<size_t>(width_) * 3);
    }

    // Largest Grey16 sample among the pixels converted so far; samples outside the kept width or
    // height do not count. It stays 0 for the other row kinds.
    uint16_t maxWord() const { return maxWord_; }

    // Converts the first Width() pixels of one file row into row y of both images.
    void convertRow(const uint8_t* s, int y, bool undoPredictor) {
        // Both images are addressed by the same y, but with opposite channel order: b is blue,
        // green, red and w is red, green, blue.
        uint8_t* b = out_.Bitmap.row(y);
        uint16_t* w = out_.RowPointer(y);
        const int n = width_;
        switch (kind_) {
        // Palette images and grey images of up to 8 bits share this path. Only the bitmap is
        // written here; the word plane is left as it was.
        case RowKind::Indexed: {
            const int bits = d_.BitsPerSample;
            if (bits == 8) {
                for (int x = 0; x < n; ++x) putIndex(b, x, s[x]);
            } else if (bits == 4) {
                // The left pixel sits in the high half of the byte: 0xA3 gives index 10, then 3.
                for (int x = 0; x < n; ++x) putIndex(b, x, (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
            } else {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
                for (int x = 0; x < n; ++x) putIndex(b, x, (s[x >> 3] >> (7 - (x & 7))) & 1);
            }
            break;
        }
        case RowKind::Grey16: {
            loadWords(s, 1, undoPredictor);
            uint16_t top = maxWord_;
            for (int x = 0; x < n; ++x) {
                const uint16_t v = words_[x];
                const uint8_t g = grey_[v];
                b[3 * x] = b[3 * x + 1] = b[3 * x + 2] = g;
                // The unscaled sample goes into all three words, so the scale affects only the
                // bitmap. readTiffFrame relies on this when it rebuilds the grey view from the
                // words.
                w[3 * x] = w[3 * x + 1] = w[3 * x + 2] = v;
                if (v > top) top = v;
            }
            maxWord_ = top;
            break;
        }
        case RowKind::Rgb8:
        case RowKind::Rgba8: {
            // A fourth sample is stepped over and not stored.
            const int step = kind_ == RowKind::Rgb8 ? 3 : 4;
            for (int x = 0; x < n; ++x) {
                const uint8_t* p = s + static_cast<size_t>(step) * x;
                b[3 * x] = p[2];
                b[3 * x + 1] = p[1];
                b[3 * x + 2] = p[0];
                // Bytes move to the top of the word, so 255 becomes 65280, not 65535.
                w[3 * x] = static_cast<uint16_t>(p[0] << 8);
                w[3 * x + 1] = static_cast<uint16_t>(p[1] << 8);
                w[3 * x + 2] = static_cast<uint16_t>(p[2] << 8);
            }
            break;
        }
        case RowKind::Cmyk8: {
            const auto& t = cmykTable();
            for (int x = 0; x < n; ++x) {
                const uint8_t* p = s + 4 * static_cast<size_t>(x);
                const size_t k = p[3];
                // Cyan, magenta and yellow give red, green and blue, each looked up with the
                // pixel's shared black value.
                const uint8_t r = t[p[0] * 256u + k], g = t[p[1] * 256u + k], bl = t[p[2] * 256u + k];
                b[3 * x] = bl;
                b[3 * x + 1] = g;
                b[3 * x + 2] = r;
                w[3 * x] = static_cast<uint16_t>(r << 8);
                w[3 * x + 1] = static_cast<uint16_t>(g << 8);
                w[3 * x + 2] = static_cast<uint16_t>(bl << 8);
            }
            break;
        }
        case RowKind::Rgb16: {
            loadWords(s, 3, undoPredictor);
            // Six bytes per pixel: the words already stand in red, green, blue order. The bitmap
            // below takes their high bytes, without the scale used for grey.
            std::memcpy(w, words_.data(), static_cast<size_t>(n) * 6);
            for (int x = 0; x < n; ++x) {
                b[3 * x] = static_cast<uint8_t>(words_[3 * x + 2] >> 8);
                b[3 * x + 1] = static_cast<uint8_t>(words_[3 * x + 1] >> 8);
                b[3 * x + 2] = static_cast<uint8_t>(words_[3 * x] >> 8);
            }
            break;
        }
        }
    }

private:
    void putIndex(uint8_t* b, int x, unsigned i) {
        const Bgr c = palette_[i];
        b[3 * x] = c.b;
        b[3 * x + 1] = c.g;
        b[3 * x + 2] = c.r;
    }
    // The row's 16-bit samples in the file's byte order, differencing undone when asked.
    void loadWords(const uint8_t* s, int samples, bool undoPredictor) {
        // Only the kept width is loaded. That is enough for undoing the differences too, as each
        // sample depends only on samples to its left.
        const size_t count = static_cast<size_t>(width_) * samples;
        uint16_t* w = words_.data();
        if (d_.BigEndian)
            for (size_t i = 0; i < count; ++i) w[i] = static_cast<uint16_t>((s[2 * i] << 8) | s[2 * i + 1]);
        else
            for (size_t i = 0; i < count; ++i) w[i] = static_cast<uint16_t>(s[2 * i] | (s[2 * i + 1] << 8));
        // The bytes must be joined into words first, because the differences are between whole
        // samples and carry across bytes. Sums wrap at 16 bits: 65535 followed by a difference of
        // 2 gives 1. The first pixel is stored as it is, so the loop starts after it.
        if (undoPredictor)
            for (size_t i = samples; i < count; ++i) w[i] = static_cast<uint16_t>(w[i] + w[i - samples]);
    }

    const TIFD& d_;
    RowKind kind_;
    const std::array<Bgr, 256>& palette_;
    TTIFFBitMap& out_;
    int width_;
    std::vector<uint8_t> grey_;
    std::vector<uint16_t> words_;
    uint16_t maxWord_ = 0;
};

// Horizontal differencing of 8-bit samples, undone in place: each byte plus the byte
// `distance` before it.
void undoBytePredictor(uint8_t* row, size_t length, size_t distance) {
    // Must run left to right, since the byte added has to be restored already. With distance 3,
    // the bytes 10 20 30 5 5 5 become 10 20 30 15 25 35.
    for (size_t i = distance; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - distance]);
}

// Accepts the listed combinations of samples, depth and colour meaning, and throws for the others.
// Unequal depths are refused first because the later tests look at a single depth value.
RowKind rowKindOf(const TIFD& d) {
    const unsigned spp = d.SamplesPerPixel, bps = d.BitsPerSample, ph = d.PhotometricInterpretation;
    const std::string layout = std::to_string(spp) + (spp == 1 ? " sample" : " samples") + " of " +
                               std::to_string(bps) + " bits per pixel, photometric interpretation " + std::to_string(ph);
    if (!d.BitsPerSampleUniform) unsupported("samples of different depths");
    // With one sample per pixel there is just one plane, so the setting makes no difference and is
    // not tested.
    if (spp > 1 && d.PlanarConfiguration == 2) unsupported("separate colour planes");
    if (spp == 1 && (bps == 1 || bps == 4 || bps == 8) && (ph == 0 || ph == 1 || ph == 3)) return RowKind::Indexed;
    if (spp == 1 && bps == 16 && (ph == 0 || ph == 1)) return RowKind::Grey16;
    if (spp == 3 && bps == 8 && ph == 2) return RowKind::Rgb8;
    if (spp == 3 && bps == 16 && ph == 2) return RowKind::Rgb16;
    if (spp == 4 && bps == 8 && ph == 2) return RowKind::Rgba8;
    if (spp == 4 && bps == 8 && ph == 5) return RowKind::Cmyk8;
    unsupported(layout);
}

// Builds the colours for the 2, 16 or 256 index values of an Indexed image; entries past those
// stay black. Photometric 3 takes the file's colour map, 0 runs from white down and 1 from dark up
// to white.
std::array<Bgr, 256> paletteOf(const TIFD& d) {
    std::array<Bgr, 256> pal{};
    const int bits = d.BitsPerSample;
    const int n = 1 << bits;
    const int ph = d.PhotometricInterpretation;
    if (ph == 3) {
        // The map must cover each index a pixel can hold, 2 to the power of the depth, or the
        // lookups below would read past it.
        if (!d.ColorMap || d.ColorMapEntries < static_cast<uint32_t>(n)) throw SourceError("The TIFF palette is missing");
        auto value = [&](uint32_t i) {
            const uint8_t* p = d.ColorMap + 2 * static_cast<size_t>(i);
            const uint16_t v = d.BigEndian ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
            // Maps 16-bit colour values to bytes: 65535 / 257 = 255 and 32896 / 257 = 128.
            return static_cast<uint8_t>(Round(v / 257.0));
        };
        const uint32_t m = d.ColorMapEntries;
        // The map holds all reds, then all greens, then all blues, m entries apiece, so entry i of
        // blue is at 2 x m + i.
        for (int i = 0; i < n; ++i) pal[i] = {value(2 * m + i), value(m + i), value(i)};
        return pal;
    }
    for (int i = 0; i < n; ++i) {
        // n is at least 2, so the division is valid. One bit gives 0 and 255; four bits give steps
        // of 17.
        const auto rising = static_cast<uint8_t>(Round(i * 255.0 / (n - 1)));
        uint8_t g = ph == 0 ? static_cast<uint8_t>(255 - rising) : rising;
        if (bits == 4 && ph == 1) g = static_cast<uint8_t>((i + 1) * 16 - 1);   // the 4-bit grey colour table
        pal[i] = {g, g, g};
    }
    return pal;
}


}  // namespace

// MaxWord goes in as the grey scale for the bitmap and comes out as the largest Grey16 sample, or
// 0 for other kinds and after a failure. The image is built apart and moved into bm at the end, so
// an error leaves bm unchanged. The returned size is the file's, which can exceed that of bm.
TiffSize DecodeTiff(TTIFFBitMap& bm, const uint8_t* data, size_t size, uint16_t& MaxWord) {
    const uint16_t scale = MaxWord;
    MaxWord = 0;
    if (size < 8) throw SourceError("Invalid TIFF header");
    bool big;
    if (data[0] == 'I' && data[1] == 'I' && data[2] == '*' && data[3] == 0) big = false;
    else if (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == '*') big = true;
    else throw SourceError("Invalid TIFF header");
    // The top byte is widened before its shift because a value of 128 or more would not fit a
    // signed int.
    const uint32_t ifd = big ? (static_cast<uint32_t>(data[4]) << 24) | (data[5] << 16) | (data[6] << 8) | data[7]
                             : data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<uint32_t>(data[7]) << 24);
    const TIFD d(data, size, ifd, big);

    if (d.ImageWidth == 0 || d.ImageLength == 0) throw SourceError("Invalid TIFF header: no dimension");
    if (d.BitsPerPixel > 48) throw SourceError("unsupported TIFF format");
    if (d.Compression != 1 && d.Compression != 5)
        unsupported("compression " + std::to_string(d.Compression) + compressionName(d.Compression) + " cannot be read");
    const RowKind kind = rowKindOf(d);
    const uint32_t w = d.ImageWidth, h = d.ImageLength;
    // Checked ahead of the strip arithmetic, which multiplies and adds these sides.
    if (w > MaxTiffSide || h > MaxTiffSide)
        throw SourceError("The TIFF image of " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels is too large (at most " + std::to_string(MaxTiffSide) + " x " +
                          std::to_string(MaxTiffSide) + ")");
    // Only the part the working size keeps is decoded: the top left, at most MaxImageDimension a side.
    const uint32_t keptWidth = std::min<uint32_t>(w, MaxImageDimension);
    const uint32_t keptHeight = std::min<uint32_t>(h, MaxImageDimension);

    // Strips: every row must lie in a strip that lies in the file, and every strip that
    // holds kept rows must be able to hold them, before anything is sized from the header.
    if (d.StripCount == 0) throw SourceError("The TIFF file has no image strips");
    // Rows end on a whole byte: 10 pixels of 1 bit take 2 bytes.
    const size_t rowLength = (static_cast<size_t>(w) * d.BitsPerPixel + 7) / 8;
    // Keeps the divisor below at 1 or more, and turns a value larger than the image into a single
    // strip of h rows.
    const uint32_t rowsPerStrip = std::clamp<uint32_t>(d.RowsPerStrip, 1, h);
    // Rounds up: 1000 rows at 300 per strip need 4 strips, the last holding 100 rows.
    const uint32_t strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    if (d.StripCount < strips)
        throw SourceError("The TIFF file has " + std::to_string(d.StripCount) + " image strips where " +
                          std::to_string(strips) + " are needed");
    const bool lzw = d.Compression == 5;
    auto truncated = [](uint32_t i) { return SourceError("The TIFF file is truncated (image strip " + std::to_string(i) + ")"); };
    std::vector<size_t> stripBytes(strips);
    for (uint32_t i = 0; i < strips; ++i) {
        const uint32_t at = d.StripOffsets[i];
        const uint32_t first = i * rowsPerStrip;
        const uint32_t rows = std::min(rowsPerStrip, h - first);
        // Must come before size - at is formed, which would wrap around for an offset past the
        // end.
        if (at >= size) throw SourceError("TIFF image strip " + std::to_string(i) + " lies outside the file");
        // A strip without a byte count is taken to run to the end of the file under LZW, and to be
        // exactly as long as its rows when uncompressed.
        const size_t count = i < d.StripByteCounts.size() ? d.StripByteCounts[i] : (lzw ? size - at : rows * rowLength);
        if (count > size - at) throw truncated(i);
        if (!lzw && count < rows * rowLength)
            throw SourceError("TIFF image strip " + std::to_string(i) + " holds fewer bytes than its rows");
        // Compares the most that this many LZW bytes can decode to with the kept rows of the
        // strip. Strips entirely below the kept area skip this test, as they are not decoded.
        if (lzw && first < keptHeight && TLZW::DecodeBound(count) < std::min(rows, keptHeight - first) * rowLength)
            throw truncated(i);
        stripBytes[i] = count;
    }
    const std::array<Bgr, 256> palette = kind == RowKind::Indexed ? paletteOf(d) : std::array<Bgr, 256>{};

    TTIFFBitMap img;
    img.SetSize(static_cast<int>(keptWidth), static_cast<int>(keptHeight));
    img.BitsPerPixel = static_cast<int>(d.BitsPerPixel);
    // The image already has its size here, as the constructor requires.
    Reader reader(d, kind, palette, scale, img);

    if (!lzw) {
        for (uint32_t y = 0; y < keptHeight; ++y) {
            const uint32_t strip = y / rowsPerStrip;
            // Kept rows are read in place from the file bytes. With 300 rows per strip, row 650 is
            // row 50 of strip 2.
            const uint8_t* row = data + d.StripOffsets[strip] + static_cast<size_t>(y - strip * rowsPerStrip) * rowLength;
            reader.convertRow(row, static_cast<int>(y), false);
        }
    } else {
        const bool predictor = d.Predictor;
        // Distance between neighbouring samples of the same channel in bytes, which is the pixel
        // size for 8-bit colour.
        const size_t byteStep = kind == RowKind::Rgb8 ? 3 : kind == RowKind::Rgba8 || kind == RowKind::Cmyk8 ? 4 : 1;
        // Byte samples are restored in the row buffer before conversion, while 16-bit samples are
        // restored in loadWords after the byte order is settled. At most one of the two flags is
        // set, so no row is summed twice.
        const bool bytePredictor = predictor && (kind == RowKind::Rgb8 || kind == RowKind::Rgba8 ||
                                                 kind == RowKind::Cmyk8 || (kind == RowKind::Indexed && d.BitsPerSample == 8));
        const bool wordPredictor = predictor && (kind == RowKind::Grey16 || kind == RowKind::Rgb16);
        // One row at a time: the strip is decoded only as far as the kept rows reach.
        std::vector<uint8_t> row(rowLength);
        TLZW coder;
        for (uint32_t i = 0; i * rowsPerStrip < keptHeight; ++i) {
            const uint32_t first = i * rowsPerStrip;
            const uint32_t last = std::min(first + rowsPerStrip, keptHeight);
            // Each strip is a separate LZW stream: Begin starts it and the Next calls carry on
            // from row to row.
            coder.Begin(data + d.StripOffsets[i], stripBytes[i]);
            for (uint32_t y = first; y < last; ++y) {
                // Asks for the full file row even when fewer pixels are kept, since the next row
                // starts only after its last byte.
                const TLZW::DecodeResult r = coder.Next(row.data(), rowLength);
                const bool whole = r.produced == rowLength;
                if (!whole && r.end == TLZW::DecodeEnd::TableFull)
                    throw SourceError("The LZW data of TIFF image strip " + std::to_string(i) +
                                      " is corrupt (its code table overflows without a clear code)");
                if (!whole && r.end != TLZW::DecodeEnd::CodeTooHigh)
                    throw SourceError("The TIFF file is truncated (the LZW data of image strip " + std::to_string(i) +
                                      " ends at row " + std::to_string(y) + ")");
                // A code too high ends the strip: the rest of its rows stay blank.
                if (r.produced == 0) break;
                // Replaces what the previous row left in the buffer. When a predictor is on, these
                // zeros are differences, so the last decoded values carry on to the right edge.
                std::fill(row.begin() + static_cast<std::ptrdiff_t>(r.produced), row.end(), 0);
                if (bytePredictor) undoBytePredictor(row.data(), rowLength, byteStep);
                reader.convertRow(row.data(), static_cast<int>(y), wordPredictor);
                // Leaves only this strip; the outer loop goes on with the next one.
                if (!whole) break;
            }
        }
    }
    if (kind == RowKind::Grey16) MaxWord = reader.maxWord();
    bm = std::move(img);
    return {w, h};
}

// MaxWord has the same double role as in DecodeTiff: grey scale in, largest grey sample out.
TiffSize LoadFromFile(TTIFFBitMap& bm, const std::string& fileName, uint16_t& MaxWord) {
    const std::vector<uint8_t> bytes = ReadWholeFile(PathFromText(fileName), fileName);
    return DecodeTiff(bm, bytes.data(), bytes.size(), MaxWord);
}

// Writes the word plane for 48 bits or the bitmap for 24, each with its own dimensions. The image
// becomes one strip, and an existing file of that name is replaced.
void SaveToFile(const TTIFFBitMap& bm, const std::string& fileName, int BitsPerPixel, bool UseLZW) {
    if (BitsPerPixel != 48 && BitsPerPixel != 24)
        throw SourceError("TIFF files of " + std::to_string(BitsPerPixel) + " bits per pixel cannot be written");
    const int w = BitsPerPixel == 48 ? bm.Width() : bm.Bitmap.width();
    const int h = BitsPerPixel == 48 ? bm.Height() : bm.Bitmap.height();
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
        throw SourceError("The image of " + std::to_string(w) + " x " + std::to_string(h) + " cannot be saved as TIFF");
    TIFD d = TIFD::CreateForWrite(w, h, BitsPerPixel, UseLZW);
    const size_t rowLength = (static_cast<size_t>(w) * BitsPerPixel + 7) / 8;

    std::vector<uint8_t> row(rowLength);
    // Puts row y into file order: 16-bit words low byte first (0x1234 becomes 34 12), and bitmap
    // pixels turned from blue, green, red to red, green, blue.
    auto fillRow = [&](int y, uint8_t* out) {
        if (BitsPerPixel == 48) {
            const uint16_t* p = bm.RowPointer(y);
            for (size_t i = 0; i < static_cast<size_t>(w) * 3; ++i) {
                out[2 * i] = static_cast<uint8_t>(p[i]);
                out[2 * i + 1] = static_cast<uint8_t>(p[i] >> 8);
            }
        } else {
            const uint8_t* p = bm.Bitmap.row(y);
            for (int x = 0; x < w; ++x) {
                out[3 * x] = p[3 * x + 2];
                out[3 * x + 1] = p[3 * x + 1];
                out[3 * x + 2] = p[3 * x];
            }
        }
    };

    std::vector<uint8_t> stream;
    // Compression runs in memory before the file is opened, because the header written ahead of
    // the data needs the compressed length.
    if (UseLZW) {
        std::vector<uint8_t> strip(rowLength * h);
        for (int y = 0; y < h; ++y) fillRow(y, strip.data() + rowLength * y);
        stream.assign(TLZW::EncodeBound(strip.size()), 0);
        // Passes the raw length in and receives the encoded length, to which the oversized buffer
        // is then cut.
        uint32_t count = static_cast<uint32_t>(strip.size());
        TLZW coder;
        coder.Encode(strip.data(), stream.data(), count);
        stream.resize(count);
        d.SetStripByteCount(count);
    }

    const auto path = PathFromText(fileName);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw SourceError(FileErrorText("Cannot create file", fileName, errno));
    const auto prefix = d.WritePrefix();
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    if (UseLZW) {
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    } else {
        // Stops at the first row that fails to write; the check after close reports it.
        for (int y = 0; y < h && out; ++y) {
            fillRow(y, row.data());
            out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(rowLength));
        }
    }
    // Closing flushes buffered data, so a full disk may show up only here. The stream is therefore
    // tested after it.
    out.close();
    if (!out) {
        // Saved first because removing the incomplete file can change errno.
        const int err = errno;
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw SourceError(FileErrorText("Cannot write file", fileName, err));
    }
}

namespace {

// Shared by both frame readers. It returns the decoded frame, and through size the dimensions of
// the file before any cut.
DecodedFrame readTiffFrame(const std::string& fileName, bool stretch, TiffSize& size) {
    DecodedFrame out;
    TTIFFBitMap& frame = out.Deep;
    size = LoadFromFile(frame, fileName, out.MaxWord);
    // 16 bits per pixel means a single grey sample; other depths keep the view they were decoded
    // with.
    if (stretch && frame.BitsPerPixel == 16) {
        // The same bitmap a second read with MaxWord = the largest sample gives: the words are the samples.
        const std::vector<uint8_t> grey = greyTable(out.MaxWord);
        for (int y = 0; y < frame.Height(); ++y) {
            const uint16_t* w = frame.RowPointer(y);
            uint8_t* b = frame.Bitmap.row(y);
            // One word per pixel is enough, as the three are equal for grey. With a largest sample
            // of 1000, a sample of 250 gives 63.75 and so 64, and 1000 gives 255.
            for (int x = 0; x < frame.Width(); ++x) b[3 * x] = b[3 * x + 1] = b[3 * x + 2] = grey[w[3 * x]];
        }
    }
    // A copy, because Deep keeps its own bitmap beside the words.
    out.Picture = frame.Bitmap;
    out.BitDepth = HasSixteenBitSamples(frame) ? 16 : 8;
    return out;
}

}  // namespace

DecodedFrame ReadTiffFrame(const std::string& fileName, bool stretch) {
    TiffSize size;
    return readTiffFrame(fileName, stretch, size);
}

// The read comes first, so if it throws, neither the workspace nor maxWord has changed.
void LoadTiffFrame(Workspace& ws, const std::string& fileName, uint16_t& maxWord) {
    SourceState& s = ws.src;
    TiffSize size;
    DecodedFrame frame = readTiffFrame(fileName, s.TifStretchFlag, size);
    maxWord = frame.MaxWord;
    s.TifMaxValue = maxWord;
    ws.LoadedFrame48 = std::move(frame.Deep);
    ws.Loaded_Image.Picture = std::move(frame.Picture);
    // Follows the replacement of Picture, so that it acts on the new image.
    ws.Loaded_Image.PictureChanged();
    // The reader's size is the file's; the frame holds only what the working size keeps.
    const int w = static_cast<int>(size.Width), h = static_cast<int>(size.Height);
    // These two keep the full size of the file, while the image and frame sizes below are limited
    // to the working size.
    s.TiffWidth = w;
    s.TiffHeight = h;
    s.ImageWidth = s.FrameWidth = ClampDimension(w);
    s.ImageHeight = s.FrameHeight = ClampDimension(h);
}

}  // namespace orbelune
