// BMP frames through LoadFrame, checked against ImageMagick's decoding of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "sources/BmpReader.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"
#include "support/TestSupport.h"

using namespace orbelune;
using orbelune::test::TempDir;

namespace {

// One kind of bitmap for writeBmp to produce. The name doubles as the trace label and, in the
// depth test, as the file name.
struct BmpLayout {
    const char* name;
    int bpp;
    uint32_t compression;   // 0 RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS
    bool topDown;
    // In the order red, green, blue. 16-bit pixels are packed with these even when compression is
    // 0 and the file itself carries no masks. 32-bit pixels ignore them and are stored as b, g, r,
    // 0, so a 32-bit entry with BITFIELDS must list masks that match that order.
    uint32_t masks[3];
};

// Reads a little-endian header field. The top byte is widened before its shift because a value of
// 0x80 or more would not fit a signed int. There is no bounds check, so at + 3 must lie inside v.
uint32_t u32At(const std::vector<uint8_t>& v, size_t at) {
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<uint32_t>(v[at + 3]) << 24);
}
void put16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(x & 0xFF); v.push_back(x >> 8); }
// Low byte first, as BMP fields are stored. A negative height cast to uint32_t keeps its two's
// complement bits.
void put32(std::vector<uint8_t>& v, uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF); }

// Deterministic palette index / colour of pixel (x, y).
int indexAt(int x, int y, int bpp) { return (x * 7 + y * 13 + (x * y) % 5) % (1 << std::min(bpp, 8)); }
// The channel number enters the sum, so a swapped channel order shows up in the comparisons: pixel
// (0, 0) is 0, 53, 106 for c = 0, 1, 2.
uint8_t chan(int x, int y, int c) { return static_cast<uint8_t>((x * 37 + y * 91 + c * 53 + x * y) & 0xFF); }

// Packs palette indices as RLE8, or as RLE4 when four is set. The rows must already be in file
// order, and indices must fit 8 or 4 bits.
std::vector<uint8_t> encodeRle(const std::vector<std::vector<int>>& rows, bool four) {
    std::vector<uint8_t> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        size_t x = 0;
        // Alternate encoded runs and absolute runs so both paths are exercised.
        bool absolute = r % 2 == 1;
        // A 13-pixel RLE8 row without equal neighbours splits into 1, 5, 1, 5, 1 when it starts
        // encoded, and into 5, 1, 5, 1, 1 when it starts absolute.
        while (x < row.size()) {
            // An absolute run needs at least three pixels, because after a zero byte the counts 0,
            // 1 and 2 mean end of line, end of bitmap and a position jump. A shorter rest falls
            // through to an encoded run.
            if (absolute && row.size() - x >= 3) {
                // The limit of 5 gives an odd number of data bytes in both formats, 5 for RLE8 and
                // 3 for RLE4, so the padding below is exercised.
                const size_t n = std::min<size_t>(row.size() - x, 5);
                out.push_back(0);
                out.push_back(static_cast<uint8_t>(n));
                size_t bytes = 0;
                if (four) {
                    for (size_t k = 0; k < n; k += 2) {
                        // The left pixel takes the high nibble. With an odd n the last low nibble
                        // stays 0 and is not counted as a pixel.
                        uint8_t b = static_cast<uint8_t>(row[x + k] << 4);
                        if (k + 1 < n) b |= static_cast<uint8_t>(row[x + k + 1]);
                        out.push_back(b);
                        ++bytes;
                    }
                } else {
                    for (size_t k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(row[x + k]));
                    bytes = n;
                }
                // Absolute data is padded to an even number of bytes, and the pad is not part of
                // n. Without it a decoder would read the next code one byte off.
                if (bytes & 1) out.push_back(0);
                x += n;
            } else {
                // Starting at one pixel guarantees progress. For RLE4 the first comparison is of
                // row[x + 1] with itself, so a run covers at least two pixels if two are left: 3,
                // 9, 3, 9, 4 gives n = 4 and the bytes 4, 0x39. The count is a single byte, hence
                // the limit of 255.
                size_t n = 1;
                if (four) {
                    // a run of the repeated pair (a, b)
                    while (x + n < row.size() && n < 255 && row[x + n] == row[x + (n % 2)]) ++n;
                    out.push_back(static_cast<uint8_t>(n));
                    // A lone last pixel has no partner. The count is then 1, so the second nibble
                    // is never drawn.
                    const int b = x + 1 < row.size() ? row[x + 1] : 0;
                    out.push_back(static_cast<uint8_t>((row[x] << 4) | b));
                } else {
                    while (x + n < row.size() && n < 255 && row[x + n] == row[x]) ++n;
                    out.push_back(static_cast<uint8_t>(n));
                    out.push_back(static_cast<uint8_t>(row[x]));
                }
                x += n;
            }
            absolute = !absolute;
        }
        out.push_back(0);
        out.push_back(0);   // end of line
    }
    out.push_back(0);
    out.push_back(1);   // end of bitmap
    return out;
}

// Writes a bitmap of the given kind; returns the RGB bytes it holds, top row first.
std::vector<uint8_t> writeBmp(const std::filesystem::path& file, const BmpLayout& s, int w, int h) {
    // Filled top row first whatever the file's row order, and with the colours a correct reader
    // should deliver, so it serves as the expected picture.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    std::vector<uint8_t> palette;
    const int colours = s.bpp <= 8 ? (1 << s.bpp) : 0;
    for (int i = 0; i < colours; ++i) {
        // The products wrap to a byte. Entry 1 is b 32, g 238, r 71, so mixing up the channels of
        // a palette entry changes the picture.
        palette.push_back(static_cast<uint8_t>(i * 29 + 3));     // b
        palette.push_back(static_cast<uint8_t>(255 - i * 17));   // g
        palette.push_back(static_cast<uint8_t>(i * 71));         // r
        palette.push_back(0);
    }
    // Maps a picture row to its row in the file. With h = 7, picture row 0 is file row 6 in a
    // bottom-up bitmap and row 0 in a top-down one.
    auto fileRowOf = [&](int y) { return s.topDown ? y : h - 1 - y; };
    std::vector<std::vector<int>> indexRows(h, std::vector<int>(w));
    std::vector<uint8_t> pixels;
    // Rows are padded to a multiple of 4 bytes: 13 pixels take 4 bytes at 1 bit, 8 at 4 bits and
    // 40 at 24 bits, where the pixels alone need 39.
    const size_t rowBytes = ((static_cast<size_t>(w) * s.bpp + 31) / 32) * 4;
    // Stays empty for the RLE kinds, whose size is known only after encoding. The pixel loop tests
    // for that emptiness before it packs indices. The zero fill matters too, since packed pixels
    // are ORed in.
    if (s.compression != 1 && s.compression != 2) pixels.assign(rowBytes * h, 0);
    for (int y = 0; y < h; ++y) {
        const int fy = fileRowOf(y);
        for (int x = 0; x < w; ++x) {
            uint8_t* o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            if (s.bpp <= 8) {
                const int i = indexAt(x, y, s.bpp);
                indexRows[fy][x] = i;
                o[0] = palette[4 * i + 2]; o[1] = palette[4 * i + 1]; o[2] = palette[4 * i];
                if (!pixels.empty()) {
                    const int perByte = 8 / s.bpp;
                    // The leftmost pixel sits in the highest bits: at 4 bits x = 0 shifts by 4 and
                    // x = 1 by 0, at 1 bit x = 0 shifts by 7.
                    const int shift = 8 - s.bpp * (x % perByte + 1);
                    pixels[rowBytes * fy + x / perByte] |= static_cast<uint8_t>(i << shift);
                }
            } else if (s.bpp == 16) {
                const uint32_t* m = s.masks;
                auto width = [](uint32_t mk) { int n = 0; while (mk) { n += mk & 1; mk >>= 1; } return n; };
                // Counts the zero bits below the mask. It ends only for a non-zero mask, so a
                // 16-bit layout must fill in all three.
                auto shiftOf = [](uint32_t mk) { int n = 0; while (!(mk & 1)) { mk >>= 1; ++n; } return n; };
                uint32_t v = 0;
                for (int c = 0; c < 3; ++c) {
                    const int bits = width(m[c]);
                    // Keeps the top bits of the channel, so a mask may be at most 8 bits wide. For
                    // green in 565, 200 becomes 200 >> 2 = 50 and is stored as 50 << 5 = 0x640.
                    const uint32_t val = chan(x, y, c) >> (8 - bits);
                    v |= val << shiftOf(m[c]);
                    // the 8-bit value the bits stand for, bits repeated
                    uint32_t full = 0; int have = 0;
                    // Repeating the bits maps the largest value to 255. The 6-bit 50 becomes 50 *
                    // 64 + 50 = 3250 in 12 bits, and dropping the lowest 4 gives 203; a 5-bit 31
                    // becomes 1023 and then 255.
                    while (have < 8) { full = (full << bits) | val; have += bits; }
                    o[c] = static_cast<uint8_t>(full >> (have - 8));
                }
                pixels[rowBytes * fy + 2 * x] = v & 0xFF;
                pixels[rowBytes * fy + 2 * x + 1] = (v >> 8) & 0xFF;
            } else {
                const int bytes = s.bpp / 8;
                uint8_t* p = &pixels[rowBytes * fy + static_cast<size_t>(bytes) * x];
                for (int c = 0; c < 3; ++c) o[c] = chan(x, y, c);
                // The file stores blue first, while the returned bytes have red first.
                p[0] = o[2]; p[1] = o[1]; p[2] = o[0];
                if (bytes == 4) p[3] = 0;
            }
        }
    }
    // indexRows is already in file order, so the encoder needs to know nothing about topDown.
    if (s.compression == 1 || s.compression == 2) pixels = encodeRle(indexRows, s.compression == 2);

    std::vector<uint8_t> f;
    const bool fields = s.compression == 3;
    // The pixel data starts after the 14-byte file header, the 40-byte info header, the optional
    // masks and the palette: 54 for 24 bits, 66 for the 565 kind, 1078 for 8 bits with its 256
    // entries of 4 bytes.
    const uint32_t offset = 14 + 40 + (fields ? 12 : 0) + static_cast<uint32_t>(palette.size());
    f.push_back('B'); f.push_back('M');
    put32(f, offset + static_cast<uint32_t>(pixels.size()));
    put32(f, 0);
    put32(f, offset);
    put32(f, 40);
    put32(f, static_cast<uint32_t>(w));
    // A negative height marks rows stored top-down.
    put32(f, static_cast<uint32_t>(s.topDown ? -h : h));
    put16(f, 1);
    put16(f, static_cast<uint16_t>(s.bpp));
    put32(f, s.compression);
    put32(f, static_cast<uint32_t>(pixels.size()));
    put32(f, 2835); put32(f, 2835);
    put32(f, static_cast<uint32_t>(colours));
    put32(f, 0);
    // The masks directly follow the info header, and offset already counts their 12 bytes.
    if (fields) for (uint32_t m : s.masks) put32(f, m);
    f.insert(f.end(), palette.begin(), palette.end());
    f.insert(f.end(), pixels.begin(), pixels.end());
    test::writeFile(file, f);
    return rgb;
}

// Bitmap24 pixels are b, g, r, so the order is turned round here to compare with writeBmp and with
// ImageMagick's raw output. Rows come top first and without padding.
std::vector<uint8_t> pictureRgb(const Bitmap24& b) {
    std::vector<uint8_t> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* p = b.pixel(x, y);
            out.push_back(p[2]); out.push_back(p[1]); out.push_back(p[0]);
        }
    return out;
}

// Has ImageMagick write raw RGB to standard output, one byte per channel at depth 8. There is no
// header, so only the bytes can be compared, not the width and height. A failed run is reported
// but does not stop the caller.
std::vector<uint8_t> imageMagickRgb(const std::filesystem::path& file) {
    const auto r = test::runCommand("/usr/bin/convert " + test::shellQuote(file.string()) + " -depth 8 rgb:-");
    EXPECT_EQ(r.status, 0) << "convert failed on " << file;
    return std::vector<uint8_t>(r.output.begin(), r.output.end());
}

// A workspace set up by hand as an indexed BMP source, so no dialog has to run. host is declared
// before ws because ws is constructed from it.
struct Fixture {
    ScriptedHost host;
    Workspace ws{host};
    TempDir dir;
    Fixture() {
        ws.src.SourceKind = skBMP;
        ws.src.IndexedSource = true;
    }
    void setFrame(int i, const std::filesystem::path& p) { ws.src.FileList[i] = p.string(); }
};

// Tests pick entries by position: 2 is 8-bit, 5 is RLE8, 8 is 24-bit and 9 is 24-bit top-down. Add
// new kinds at the end, or those tests silently change their subject.
const BmpLayout kSpecs[] = {
    {"1bit", 1, 0, false, {}},
    {"4bit", 4, 0, false, {}},
    {"8bit", 8, 0, false, {}},
    {"8bit_topdown", 8, 0, true, {}},
    {"rle4", 4, 2, false, {}},
    {"rle8", 8, 1, false, {}},
    {"16bit_555", 16, 0, false, {0x7C00, 0x03E0, 0x001F}},
    {"16bit_565", 16, 3, false, {0xF800, 0x07E0, 0x001F}},
    {"24bit", 24, 0, false, {}},
    {"24bit_topdown", 24, 0, true, {}},
    {"32bit", 32, 0, false, {}},
    {"32bit_fields", 32, 3, false, {0xFF0000, 0x00FF00, 0x0000FF}},
};

}  // namespace

// A mistake shared by writeBmp and the reader would pass the first comparison, so a second decoder
// judges the same file. The size 13 x 7 forces row padding at 1, 4, 8, 16 and 24 bits and leaves a
// partly filled last byte at 1 and 4 bits.
TEST(BmpLoadFrame, EveryDepthMatchesImageMagickPixelForPixel) {
    ORBELUNE_REQUIRE_TOOL("/usr/bin/convert");
    Fixture fx;
    int i = 0;
    for (const BmpLayout& s : kSpecs) {
        SCOPED_TRACE(s.name);
        const auto file = fx.dir / (std::string(s.name) + ".bmp");
        const auto expected = writeBmp(file, s, 13, 7);
        fx.setFrame(i, file);
        LoadFrame(fx.ws, i);
        const Bitmap24& pic = fx.ws.Loaded_Image.Picture;
        ASSERT_EQ(pic.width(), 13);
        ASSERT_EQ(pic.height(), 7);
        EXPECT_EQ(pictureRgb(pic), expected) << "our decoding differs from the fixture";
        EXPECT_EQ(pictureRgb(pic), imageMagickRgb(file)) << "our decoding differs from ImageMagick";
        EXPECT_EQ(fx.ws.src.BmpWidth, 13);
        EXPECT_EQ(fx.ws.src.ImageWidth, 13);
        EXPECT_EQ(fx.ws.src.ImageHeight, 7);
        ++i;
    }
}

// The picture's content is not known in advance; both decoders read the same file and must agree.
TEST(BmpLoadFrame, ReadsWhatImageMagickWrites) {
    ORBELUNE_REQUIRE_TOOL("/usr/bin/convert");
    Fixture fx;
    const struct { const char* name; const char* options; } cases[] = {
        {"im24.bmp", "-type TrueColor BMP3:"},
        {"impal.bmp", "-type Palette BMP3:"},
        {"imrle.bmp", "-type Palette -compress RLE BMP3:"},
        {"imgrey.bmp", "-type Grayscale BMP3:"},
        {"im565.bmp", "-define bmp:subtype=RGB565 BMP:"},
        {"imv5.bmp", "-type TrueColor BMP:"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = fx.dir / c.name;
        // Each options string ends in a format prefix such as BMP3:, which must touch the quoted
        // path, so no space is added between them.
        const std::string cmd = "/usr/bin/convert -size 17x9 plasma:fractal -seed 3 -colors 40 " + std::string(c.options) +
                                test::shellQuote(file.string());
        ASSERT_EQ(test::runCommand(cmd).status, 0) << cmd;
        fx.setFrame(i, file);
        LoadFrame(fx.ws, i);
        EXPECT_EQ(pictureRgb(fx.ws.Loaded_Image.Picture), imageMagickRgb(file));
        ++i;
    }
}

TEST(BmpLoadFrame, BadFilesGiveAClearErrorNeverACrash) {
    Fixture fx;
    const auto good = fx.dir / "good.bmp";
    // The 24-bit layout has no palette or masks, so this file is 54 header bytes plus 7 rows of
    // 40, or 334 bytes.
    writeBmp(good, kSpecs[8], 13, 7);
    const auto bytes = test::readFile(good);
    // Returns a copy with one little-endian 32-bit field replaced. The offsets used below are 10
    // for the pixel data offset, 18 for the width, 22 for the height and 30 for the compression.
    auto patched = [&](size_t at, uint32_t v) {
        auto b = bytes;
        for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
        return b;
    };
    // Each fragment need only occur somewhere in the message, so the wording around it may change.
    const struct { const char* name; std::vector<unsigned char> content; const char* fragment; } cases[] = {
        {"truncated", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 100), "truncated"},
        {"header only", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 20), "too short"},
        {"not a bitmap", std::vector<unsigned char>(60, 'x'), "not a Windows bitmap"},
        {"negative width", patched(18, static_cast<uint32_t>(-13)), "invalid size"},
        {"absurd size", patched(18, 0x7FFFFFF0u), "too large"},
        {"absurd height", patched(22, 0x40000000u), "too large"},
        {"unknown compression", patched(30, 9), "compression 9"},
        {"pixel data offset past the end", patched(10, 0xFFFFFF00u), "missing"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = fx.dir / ("bad" + std::to_string(i) + ".bmp");
        test::writeFile(file, c.content);
        fx.setFrame(i, file);
        // Only SourceError is caught; another exception type would end the test as a failure.
        // ADD_FAILURE does not stop the loop, so the remaining cases still run.
        try {
            LoadFrame(fx.ws, i);
            ADD_FAILURE() << "no error";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
        ++i;
    }
    // A missing file, through a caller that reports and goes on.
    fx.setFrame(20, fx.dir / "missing.bmp");
    EXPECT_FALSE(TryLoadFrame(fx.ws, 20));
    // Has to be an ASSERT, because the next lines dereference the pointer.
    ASSERT_NE(fx.host.lastMessage(), nullptr);
    EXPECT_EQ(fx.host.lastMessage()->request.caption, "Error");
    EXPECT_NE(fx.host.lastMessage()->request.text.find("missing.bmp"), std::string::npos);
}

TEST(BmpLoadFrame, TruncatedRleIsRefused) {
    Fixture fx;
    const auto file = fx.dir / "rle.bmp";
    writeBmp(file, kSpecs[5], 13, 7);
    const auto bytes = test::readFile(file);
    auto cut = bytes;
    // Removes the end-of-bitmap code and the codes just before it, while the header keeps the old
    // sizes.
    cut.erase(cut.end() - 20, cut.end());
    // One row of 13 pixels of colour 1, end of line, end of bitmap: six rows are missing.
    std::vector<uint8_t> early(bytes.begin(), bytes.begin() + u32At(bytes, 10));
    // The header and palette are kept up to the pixel data offset read from byte 10. After the
    // end-of-line code the decoder stands on the second row, which is why the message counts row 2
    // of 7.
    early.insert(early.end(), {13, 1, 0, 0, 0, 1});
    // A few RLE codes may claim a huge picture: it is refused before anything is allocated.
    auto huge = bytes;
    // 20000 is 0x4E20, written low byte first into both the width and the height.
    for (size_t at : {18, 22}) huge[at] = 0x20, huge[at + 1] = 0x4E, huge[at + 2] = 0, huge[at + 3] = 0;   // 20000

    const struct { const char* name; std::vector<uint8_t> content; const char* fragment; } cases[] = {
        {"cut short", cut, "truncated"},
        {"ends after the first row", early, "ends at row 2 of 7"},
        {"huge size, few codes", huge, "cannot reach row 20000"},
    };
    // The cases reuse one path and frame 0, so each load has to read the file again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(file, c.content);
        fx.setFrame(0, file);
        try {
            LoadFrame(fx.ws, 0);
            ADD_FAILURE() << "no error";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
}

TEST(LoadFrameChannel, SuffixTagAndColourBox) {
    const struct {
        const char* file;
        uint8_t tag;
        int channel;
        bool isChannel;
        bool colourTicked;
    } cases[] = {
        {"M42_r.bmp", 2, 0, true, true},     // the suffix beats the tag, any case
        {"jup_G.bmp", NoChannelTag, 1, true, true},
        {"x.bmp", NoChannelTag, -1, false, false},   // one character never matches
        {"_b.bmp", NoChannelTag, 2, true, true},     // a two-character base name can be all suffix
        {"frame.bmp", 3, 3, true, true},             // tag 3 (luminance)
        {"frame.bmp", NoChannelTag, -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new fixture per case, because the channel fields and the ticked box would otherwise
        // carry over from the case before.
        Fixture fx;
        int clicks = 0;
        fx.ws.ui.source.Colourstack.OnClick.connect([&] { ++clicks; });
        const auto file = fx.dir / c.file;
        writeBmp(file, kSpecs[8], 4, 3);
        fx.setFrame(5, file);
        // The tag is filed under the same index as the frame, here 5.
        fx.ws.src.FrameChannelTags[5] = c.tag;
        LoadFrame(fx.ws, 5);
        EXPECT_EQ(fx.ws.src.FrameChannel, c.channel);
        EXPECT_EQ(fx.ws.src.FrameIsChannel, c.isChannel);
        EXPECT_EQ(fx.ws.ui.source.Colourstack.Checked(), c.colourTicked);
        EXPECT_EQ(clicks, c.colourTicked ? 1 : 0) << "ticking the box fires its click handler once";
    }
}

TEST(LoadFrameChannel, AlreadyTickedColourDoesNotFireAgain) {
    Fixture fx;
    // Ticked before the counting handler is connected, so this change cannot be counted as a
    // click.
    fx.ws.ui.source.Colourstack.SetChecked(true);
    int clicks = 0;
    fx.ws.ui.source.Colourstack.OnClick.connect([&] { ++clicks; });
    const auto file = fx.dir / "m_R.bmp";
    writeBmp(file, kSpecs[8], 4, 3);
    fx.setFrame(0, file);
    LoadFrame(fx.ws, 0);
    EXPECT_EQ(clicks, 0);
}

// Only the axis that exceeds 6216 is cut: 7000 x 5 becomes 6216 x 5. In the bottom-up file of 6300
// rows, the first 84 stored rows are the bottom of the picture and must be dropped.
TEST(LoadFrame, WideFrameClampsEachAxisAlone) {
    // The frame keeps its top-left part of the working size; the reader's pair the file's size.
    const struct { BmpLayout layout; int w, h; } cases[] = {
        {kSpecs[2], 7000, 5},    // 8 bits, bottom-up
        {kSpecs[9], 4, 6300},    // 24 bits, top-down
        {kSpecs[8], 3, 6300},    // 24 bits, bottom-up: the last rows of the file are kept
        {kSpecs[5], 6400, 3},    // RLE8
    };
    Fixture fx;
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.name);
        const auto file = fx.dir / ("big" + std::to_string(i) + ".bmp");
        const auto rgb = writeBmp(file, c.layout, c.w, c.h);
        fx.setFrame(i, file);
        LoadFrame(fx.ws, i++);
        const int w = std::min(c.w, 6216), h = std::min(c.h, 6216);
        const Bitmap24& pic = fx.ws.Loaded_Image.Picture;
        ASSERT_EQ(pic.width(), w);
        ASSERT_EQ(pic.height(), h);
        // BmpWidth and BmpHeight keep the size in the file, while ImageWidth and ImageHeight
        // follow the clamped picture.
        EXPECT_EQ(fx.ws.src.BmpWidth, c.w);
        EXPECT_EQ(fx.ws.src.BmpHeight, c.h);
        EXPECT_EQ(fx.ws.src.ImageWidth, w);
        EXPECT_EQ(fx.ws.src.ImageHeight, h);
        std::vector<uint8_t> kept;
        for (int y = 0; y < h; ++y) {
            // Steps by the full file width but copies only w pixels. Stepping by w would shear the
            // expected picture as soon as the width is cut.
            const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(y) * c.w * 3;
            kept.insert(kept.end(), row, row + w * 3);
        }
        EXPECT_EQ(pictureRgb(pic), kept);
    }
}

TEST(LoadFrame, OrderOfStepsAndSkipPrefilters) {
    Fixture fx;
    std::vector<std::string> steps;
    fx.ws.ui.source.Avidebay.SetChecked(true);
    // Recording the channel inside the hook proves that it was already set when colour
    // reconstruction ran.
    fx.ws.DebayerHook = [&] { steps.push_back("debayer:" + std::to_string(fx.ws.src.FrameChannel)); };
    fx.ws.ApplyPrefiltersHook = [&] {
        steps.push_back("prefilter");
        // Blue at (0, 0) is 106 in the written picture, so a filter that ran despite
        // SkipPrefilters would break the final comparison.
        fx.ws.Loaded_Image.Picture.pixel(0, 0)[0] = 255;   // a filter that changes the frame
    };
    fx.ws.ui.source.Colourstack.OnClick.connect([&] { steps.push_back("colour"); });
    const auto file = fx.dir / "a_B.bmp";
    const auto rgb = writeBmp(file, kSpecs[8], 6, 4);
    fx.setFrame(0, file);

    LoadFrame(fx.ws, 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"colour", "debayer:2", "prefilter"}));

    steps.clear();
    fx.ws.src.SkipPrefilters = true;
    LoadFrame(fx.ws, 0);
    // No colour step this time, because the first load left the box ticked. SkipPrefilters drops
    // the prefilter step alone; colour reconstruction still runs.
    EXPECT_EQ(steps, (std::vector<std::string>{"debayer:2"}));
    EXPECT_EQ(pictureRgb(fx.ws.Loaded_Image.Picture), rgb) << "the frame is exactly what the reader delivered";
}

TEST(LoadFrame, VideoFramesSkipChannelAndColourReconstruction) {
    Fixture fx;
    fx.ws.src.SourceKind = skVideo;
    // Set before the load so that a reset or a new channel lookup would show in the checks after
    // the throw.
    fx.ws.src.FrameChannel = 2;
    fx.ws.src.FrameIsChannel = true;
    bool debayered = false;
    fx.ws.ui.source.Avidebay.SetChecked(true);
    fx.ws.DebayerHook = [&] { debayered = true; };
    EXPECT_THROW(LoadFrame(fx.ws, 0), SourceError);   // no video decoder in this build yet
    EXPECT_EQ(fx.ws.src.FrameChannel, 2);
    EXPECT_TRUE(fx.ws.src.FrameIsChannel);
    EXPECT_FALSE(debayered);
    EXPECT_FALSE(fx.ws.ui.source.Colourstack.Checked());
}

TEST(BmpWriter, RoundTripAndImageMagickReadsIt) {
    Fixture fx;
    // An 11-pixel row is 33 bytes and is padded to 36, so a padding mistake in the writer would
    // skew the rows.
    Bitmap24 b(11, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 11; ++x) b.setPixel(x, y, chan(x, y, 0), chan(x, y, 1), chan(x, y, 2));
    const auto file = fx.dir / "w.bmp";
    WriteBmpFile(file, b);
    Bitmap24 back;
    ReadBmpFile(file, back);
    EXPECT_EQ(back, b);
    // The tool is optional here, so the round trip is checked even where ImageMagick is absent.
    if (test::toolAvailable("/usr/bin/convert")) {
        EXPECT_EQ(imageMagickRgb(file), pictureRgb(b));
    }
}

#include "sources/FitsIO.h"

// An untagged FITS frame reports channel 1 yet does not count as a channel frame, so the colour
// box stays clear; an untagged BMP without a suffix reports -1. The second load reads the same
// file, so the tag alone makes the difference.
TEST(LoadFrameChannel, FitsFramesDefaultToGreenUnlessTagged) {
    Fixture fx;
    T2d_Varray plane(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) plane(x, y) = static_cast<float>(x * 10 + y);
    const auto file = fx.dir / "moon.fit";
    FitsWriteOptions opt;
    opt.mode = fmPlain;
    // The region covers the whole 6 x 4 plane. ASSERT, since nothing after it means anything
    // without the file.
    ASSERT_TRUE(WriteFitsFile(file, FitsChannelSource{&plane, nullptr, 1}, FitsRegion{0, 0, 6, 4}, opt).ok);
    fx.ws.src.SourceKind = skFITS;
    fx.ws.src.SourceIsFIT = true;
    fx.setFrame(0, file);

    LoadFrame(fx.ws, 0);
    EXPECT_EQ(fx.ws.src.FrameChannel, 1);
    EXPECT_FALSE(fx.ws.src.FrameIsChannel);
    EXPECT_FALSE(fx.ws.ui.source.Colourstack.Checked());

    fx.ws.src.FrameChannelTags[0] = 2;
    LoadFrame(fx.ws, 0);
    EXPECT_EQ(fx.ws.src.FrameChannel, 2);
    EXPECT_TRUE(fx.ws.src.FrameIsChannel);
    EXPECT_TRUE(fx.ws.ui.source.Colourstack.Checked());
}
