// TIFF reading and writing, checked against libtiff's tools, tifffile and ImageMagick.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include <sys/resource.h>

#include "model/Numeric.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "sources/LZW_Module.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"
#include "sources/TIFFBMP.h"
#include "OpenSourceFixture.h"
#include "support/TestSupport.h"

using namespace orbelune;
using orbelune::test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

std::string q(const std::filesystem::path& p) { return test::shellQuote(p.string()); }
std::string toolScript() { return std::string(ORBELUNE_TOOLS_DIR) + "/tiff_tool.py"; }

// ---- A small TIFF builder for crafted files -------------------------------------------

struct Tag {
    // The type codes the builder understands are 1 (one byte), 3 (two bytes) and any other, which
    // is written as four bytes. Values are held as 32 bits whatever the type and are narrowed when
    // written, so {256, 3, {5}} ends up as the two bytes of a SHORT.
    uint16_t tag, type;
    std::vector<uint32_t> values;
};

// Describes one file for build(). The strips are copied into the file exactly as given, so a test
// that sets compression 5 has to run its strips through lzw() first. Nothing checks that tags and
// strips agree, which is what lets the malformed cases below be made.
struct Crafted {
    bool big = false;
    std::vector<Tag> tags;             // without the strip tags
    std::vector<Bytes> strips;
    // With 3 the offsets and counts are cut to 16 bits, so it suits files below 64 KB. With 4 even
    // two strips need 8 bytes and leave the directory entry.
    uint16_t stripType = 4;            // type of StripOffsets and StripByteCounts
    // Leaving out a tag is different from giving it no values: the first drops the entry, the
    // second writes an entry with count 0. The malformed cases use both.
    bool withOffsets = true, withByteCounts = true;
};

// Byte writer whose order is fixed at construction. Multi-byte values go through u16 and u32, so a
// caller writes the same sequence of calls for both byte orders and gets a matching pair of files.
class Out {
public:
    explicit Out(bool big) : big_(big) {}
    Bytes b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { if (big_) { u8(v >> 8); u8(v & 0xFF); } else { u8(v & 0xFF); u8(v >> 8); } }
    // Built on u16, which puts its own two bytes in order; here just the halves have to be
    // ordered. 0x01020304 becomes 01 02 03 04 in big-endian order, and 04 03 then 02 01 in
    // little-endian order.
    void u32(uint32_t v) { if (big_) { u16(v >> 16); u16(v & 0xFFFF); } else { u16(v & 0xFFFF); u16(v >> 16); } }
    // The widths written here must match typeSize(), because build() uses typeSize() to decide
    // whether values fit into the entry and how much padding follows them.
    void value(uint16_t type, uint32_t v) { if (type == 1) u8(static_cast<uint8_t>(v)); else if (type == 3) u16(static_cast<uint16_t>(v)); else u32(v); }
    // Overwrites four bytes that must already exist; the length stays the same. A second writer of
    // the same byte order encodes the value, so the order rules stay in one place.
    void patch32(size_t at, uint32_t v) { Out o(big_); o.u32(v); std::memcpy(&b[at], o.b.data(), 4); }
private:
    bool big_;
};

size_t typeSize(uint16_t t) { return t == 1 ? 1 : t == 3 ? 2 : 4; }

// Header, strips, out-of-line values, then the directory (tags sorted).
Bytes build(const Crafted& c) {
    // The directory goes last because its entries need the offsets of the strips and of the long
    // value lists, which are known only once those have been written. The header's pointer to it
    // is therefore filled in afterwards.
    Out o(c.big);
    if (c.big) { o.u8('M'); o.u8('M'); } else { o.u8('I'); o.u8('I'); }
    o.u16(42);
    o.u32(0);   // patched
    // Works on a copy, since the strip tags are appended here. The caller's Crafted stays as it
    // was and can be built again, as several tests do after changing one tag.
    std::vector<Tag> tags = c.tags;
    std::vector<uint32_t> offsets, counts;
    for (const Bytes& s : c.strips) {
        // Taken before the strip is appended, so it is where the strip begins: 8 for the first
        // one, right behind the header.
        offsets.push_back(static_cast<uint32_t>(o.b.size()));
        counts.push_back(static_cast<uint32_t>(s.size()));
        o.b.insert(o.b.end(), s.begin(), s.end());
        // Keeps whatever follows at an even offset, as TIFF asks. The pad byte is not part of the
        // count recorded above: a 9-byte strip at 8 has count 9 and the next one starts at 18.
        if (o.b.size() & 1) o.u8(0);
    }
    if (c.withOffsets) tags.push_back({273, c.stripType, offsets});
    if (c.withByteCounts) tags.push_back({279, c.stripType, counts});
    // TIFF wants the entries in ascending tag order. Sorting here lets tests append or replace
    // tags in any position.
    std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
    // Zero means the values stay inside the entry. It cannot be confused with a real offset, as
    // the first 8 bytes of the file belong to the header.
    std::vector<uint32_t> where(tags.size(), 0);
    for (size_t i = 0; i < tags.size(); ++i) {
        // The value field has room for four bytes. Two SHORTs fit exactly; three, such as the
        // BitsPerSample of an RGB file, take 6 bytes and are written outside with their offset in
        // the entry.
        if (tags[i].values.size() * typeSize(tags[i].type) <= 4) continue;
        where[i] = static_cast<uint32_t>(o.b.size());
        for (uint32_t v : tags[i].values) o.value(tags[i].type, v);
        if (o.b.size() & 1) o.u8(0);
    }
    // Bytes 4 to 7 are the place left in the header. Everything before this point was padded, so
    // the directory starts at an even offset too.
    o.patch32(4, static_cast<uint32_t>(o.b.size()));
    o.u16(static_cast<uint16_t>(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        const Tag& t = tags[i];
        o.u16(t.tag);
        o.u16(t.type);
        o.u32(static_cast<uint32_t>(t.values.size()));
        if (where[i]) {
            o.u32(where[i]);
        } else {
            size_t n = 0;
            // Short values sit at the start of the field, with zeros after them, in both byte
            // orders. A SHORT 5 is 05 00 00 00 in a little-endian file and 00 05 00 00 in a
            // big-endian one, so it can't be read as if it were a LONG.
            for (uint32_t v : t.values) { o.value(t.type, v); n += typeSize(t.type); }
            for (; n < 4; ++n) o.u8(0);
        }
    }
    // Offset of the next directory: zero ends the chain, so the file has one image.
    o.u32(0);
    return o.b;
}

// The usual tags of a one-image file.
std::vector<Tag> basicTags(uint32_t w, uint32_t h, uint16_t spp, uint16_t bps, uint16_t photometric,
                           uint16_t compression = 1, uint32_t rowsPerStrip = 0, uint16_t predictor = 1) {
    // Tests rely on this order: entry 0 is the width and entry 3 the compression, and both get
    // replaced or dropped by position. Bits per sample is repeated for each sample, and a
    // rowsPerStrip of 0 means one strip with all h rows.
    std::vector<Tag> t = {
        {256, 3, {w}}, {257, 3, {h}}, {258, 3, std::vector<uint32_t>(spp, bps)}, {259, 3, {compression}},
        {262, 3, {photometric}}, {277, 3, {spp}}, {278, 3, {rowsPerStrip ? rowsPerStrip : h}},
    };
    // Predictor 1 is the default and is left out, so most crafted files also check that the reader
    // manages without the tag.
    if (predictor != 1) t.push_back({317, 3, {predictor}});
    return t;
}

// Encode takes the length of its input in n and returns the length of the stream in the same
// variable. The buffer is first sized to the coder's worst case and then cut to what was really
// written.
Bytes lzw(const Bytes& raw) {
    Bytes out(TLZW::EncodeBound(raw.size()), 0);
    uint32_t n = static_cast<uint32_t>(raw.size());
    TLZW coder;
    coder.Encode(raw.data(), out.data(), n);
    out.resize(n);
    return out;
}

// The generator is seeded by the caller, so a given size and seed yield the same bytes on each run
// and a failure can be repeated.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

// Splits rows of rowLength bytes into strips of rowsPerStrip rows.
std::vector<Bytes> stripsOf(const Bytes& raw, size_t rowLength, size_t rowsPerStrip) {
    // The last strip takes what is left: 7 rows of 27 bytes in strips of 2 rows give 54, 54, 54
    // and 27 bytes. The step must not be zero or the loop would not advance; empty input gives no
    // strips.
    std::vector<Bytes> s;
    const size_t step = rowLength * rowsPerStrip;
    for (size_t at = 0; at < raw.size(); at += step)
        s.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                       raw.begin() + static_cast<std::ptrdiff_t>(std::min(raw.size(), at + step)));
    return s;
}

// ---- Reading our results --------------------------------------------------------------

Bytes bitmapRgb(const Bitmap24& b) {
    // The bitmap keeps a pixel as blue, green, red. The bytes are turned round here so that
    // results compare directly with raw RGB strips, with the reference samples and with
    // ImageMagick's output.
    Bytes out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* p = b.pixel(x, y);
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
    return out;
}

std::vector<uint16_t> words(const TTIFFBitMap& bm) {
    // Three words a pixel, row after row without gaps. The width is widened before multiplying so
    // that the product is not computed as an int.
    return std::vector<uint16_t>(bm.Pixels(), bm.Pixels() + static_cast<size_t>(bm.Width()) * bm.Height() * 3);
}

// maxWord works in both directions. On entry a value other than 0 is the sample that 16-bit grey
// maps to 255; on return it holds the largest grey sample of the file, or 0 for other kinds of
// image.
TTIFFBitMap decode(const Bytes& file, uint16_t& maxWord) {
    TTIFFBitMap bm;
    DecodeTiff(bm, file.data(), file.size(), maxWord);
    return bm;
}

// Starts from 0, so 16-bit grey is shown on the full scale of 65535.
TTIFFBitMap decode(const Bytes& file) {
    uint16_t m = 0;
    return decode(file, m);
}

// Turns the outcome into text that can be searched. Just SourceError is caught: any other
// exception leaves the helper and fails the test, which is how a wrong kind of error shows up.
std::string decodeError(const Bytes& file) {
    try {
        decode(file);
    } catch (const SourceError& e) {
        return e.what();
    }
    return "(no error)";
}

// ---- The reference: samples as libtiff decodes them (tiffcp -c none) and tifffile reads them

struct Samples {
    // One decoded image in the reference's terms. Samples are interleaved and held as 16 bits
    // whatever their depth; the colour map keeps its reds first, then the greens, then the blues,
    // with `colours` entries in each run.
    int h = 0, w = 0, spp = 0, photometric = 0, bits = 0, colours = 0;
    std::vector<uint16_t> v, cmap;
    // In a 37-pixel-wide RGB image, the green of pixel (2, 1) is at (1 * 37 + 2) * 3 + 1 = 118.
    uint16_t at(int x, int y, int c) const { return v[(static_cast<size_t>(y) * w + x) * spp + c]; }
};

// A dump is one line of text with six numbers, height before width, followed by little-endian
// 16-bit words: first the samples, then the colour map. A missing or empty dump is recorded as a
// failure and gives an image of size 0, which the callers' size checks then catch.
Samples readDump(const std::filesystem::path& dump) {
    Samples s;
    const Bytes raw = test::readFile(dump);
    if (raw.empty()) {
        ADD_FAILURE() << "no reference for " << dump;
        return s;
    }
    // The first newline ends the header. Bytes of value 10 among the samples come later and do no
    // harm.
    const auto nl = std::find(raw.begin(), raw.end(), '\n');
    std::istringstream head(std::string(raw.begin(), nl));
    head >> s.h >> s.w >> s.spp >> s.photometric >> s.bits >> s.colours;
    const size_t n = static_cast<size_t>(s.h) * s.w * s.spp;
    const uint8_t* p = &*nl + 1;
    auto u16 = [](const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); };
    for (size_t i = 0; i < n; ++i) s.v.push_back(u16(p + 2 * i));
    // The map starts right after the n samples. Files without a palette have 0 colours here, and
    // the loop reads nothing.
    for (size_t i = 0; i < static_cast<size_t>(s.colours) * 3; ++i) s.cmap.push_back(u16(p + 2 * (n + i)));
    return s;
}

// The samples of each file as libtiff decodes it (tiffcp -c none) and tifffile reads that.
std::vector<Samples> referenceSamples(const std::vector<std::filesystem::path>& files, const TempDir& dir) {
    // tiffcp runs once for each file and strips the compression, so the result depends on
    // libtiff's decoder and not on tifffile's. The dumps are then made by a single Python run,
    // whose arguments are gathered as pairs of input and output path.
    std::string args;
    std::vector<std::filesystem::path> dumps;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto plain = dir / ("reference" + std::to_string(i) + ".tif");
        dumps.push_back(dir / ("reference" + std::to_string(i) + ".bin"));
        const auto r = test::runCommand("tiffcp -c none " + q(files[i]) + " " + q(plain), true);
        EXPECT_EQ(r.status, 0) << r.output;
        args += " " + q(plain) + " " + q(dumps.back());
    }
    const auto d = test::runCommand(q(test::python()) + " " + q(toolScript()) + " dump" + args, true);
    EXPECT_EQ(d.status, 0) << d.output;
    std::vector<Samples> out;
    // Read back in the order of the input files, so the caller can pair results by index.
    for (const auto& dump : dumps) out.push_back(readDump(dump));
    return out;
}

Samples referenceSamples(const std::filesystem::path& file, const TempDir& dir) {
    return referenceSamples(std::vector<std::filesystem::path>{file}, dir)[0];
}

// What the reader must make of those samples: bitmap bytes (R, G, B) and 48-bit words.
void expectedImages(const Samples& s, Bytes& rgb, std::vector<uint16_t>& w, uint16_t& maxWord) {
    // A second statement of the reader's mapping, written per pixel from plain samples so that it
    // shares no code with the decoder apart from Round. If the reader's mapping is changed on
    // purpose, this has to change with it.
    rgb.clear();
    w.clear();
    maxWord = 0;
    // Weighted mix of the light left by one ink and by black. No ink gives 76.5 + 51 + 127.5 =
    // 255; full colour ink without black still leaves 255 * 0.2 = 51; both full give 0.
    auto cmyk = [](int c, int k) {
        const double v = (255 - c) * 0.3 + (255 - k) * 0.2 + static_cast<double>(255 - c) * (255 - k) * 0.5 / 255;
        return static_cast<uint8_t>(std::clamp<long long>(Round(v), 0, 255));
    };
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            uint8_t px[3];
            uint16_t wd[3] = {0, 0, 0};
            // One sample of up to 8 bits is treated as an index, and the 48-bit words of such
            // files stay zero.
            if (s.spp == 1 && s.bits <= 8) {
                const int i = s.at(x, y, 0), n = 1 << s.bits;
                if (s.photometric == 3) {
                    // Dividing by 257 takes 65535 to exactly 255. The three channels lie `colours`
                    // entries apart: in a 16-colour map the green of index 2 is entry 18.
                    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(Round(s.cmap[c * s.colours + i] / 257.0));
                } else {
                    // Spreads the index range over 0 to 255: with 1 bit, 0 and 1 become 0 and 255;
                    // with 8 bits the value is unchanged.
                    int g = static_cast<int>(Round(i * 255.0 / (n - 1)));
                    // Four-bit grey has its own scale: 0 shows as 15, 8 as 143 and 15 as 255, so
                    // its darkest value is not black.
                    if (s.bits == 4) g = (i + 1) * 16 - 1;
                    // Comes last because it replaces the four-bit scale as well: where white is
                    // zero, the evenly spread value is inverted, and index 15 of 4 bits gives 0.
                    if (s.photometric == 0) g = 255 - static_cast<int>(Round(i * 255.0 / (n - 1)));
                    px[0] = px[1] = px[2] = static_cast<uint8_t>(g);
                }
            } else if (s.spp == 1) {
                // 16-bit grey is the one branch that touches maxWord. The words keep the exact
                // sample while the bitmap shows it rounded on the full scale, so 20000 is shown as
                // 78.
                const uint16_t v = s.at(x, y, 0);
                px[0] = px[1] = px[2] = static_cast<uint8_t>(Round(v / 65535.0 * 255));
                wd[0] = wd[1] = wd[2] = v;
                maxWord = std::max(maxWord, v);
            } else if (s.spp == 4 && s.photometric == 5) {
                // CMYK has no words of its own: they are the computed 8-bit colour moved to the
                // high byte.
                for (int c = 0; c < 3; ++c) {
                    px[c] = cmyk(s.at(x, y, c), s.at(x, y, 3));
                    wd[c] = static_cast<uint16_t>(px[c] << 8);
                }
            } else if (s.bits == 8) {
                // Covers RGB and RGBA alike. The loop ends at three, so a fourth sample, the
                // alpha, has no effect on the result.
                for (int c = 0; c < 3; ++c) {
                    px[c] = static_cast<uint8_t>(s.at(x, y, c));
                    wd[c] = static_cast<uint16_t>(px[c] << 8);
                }
            } else {
                // 16-bit colour is cut to its high byte, not rounded: 0x01FF shows as 1. This
                // differs from 16-bit grey above.
                for (int c = 0; c < 3; ++c) {
                    wd[c] = s.at(x, y, c);
                    px[c] = static_cast<uint8_t>(wd[c] >> 8);
                }
            }
            rgb.insert(rgb.end(), px, px + 3);
            w.insert(w.end(), wd, wd + 3);
        }
}

// ImageMagick writes bare RGB bytes to its standard output, so the captured output is the picture
// itself and can be compared without parsing a format.
Bytes imageMagickRgb(const std::filesystem::path& file) {
    const auto r = test::runCommand("/usr/bin/convert " + q(file) + " -depth 8 rgb:-");
    EXPECT_EQ(r.status, 0);
    return Bytes(r.output.begin(), r.output.end());
}

// Writes uncompressed fixtures of w x h random samples, one per (kind, file).
void makeFixtures(int w, int h, const std::vector<std::pair<std::string, std::filesystem::path>>& files) {
    // One Python start serves the whole list, because the tool takes the size once and then pairs
    // of kind and path. A failing ASSERT ends this helper but not the test that called it.
    std::string args;
    for (const auto& [kind, file] : files) args += " " + kind + " " + q(file);
    const auto r = test::runCommand(q(test::python()) + " " + q(toolScript()) + " make " + std::to_string(w) + " " +
                                        std::to_string(h) + args, true);
    ASSERT_EQ(r.status, 0) << r.output;
}

}  // namespace

// Files written by libtiff (tiffcp), tifffile and ImageMagick read to the samples libtiff
// decodes from them, by the reader's mapping of samples to bitmap bytes and words.
TEST(TiffRead, ToolWrittenFilesGiveLibtiffsSamples) {
    ORBELUNE_REQUIRE_TOOL("tiffcp");
    ORBELUNE_REQUIRE_TOOL("/usr/bin/convert");
    TempDir dir;
    // The seed makes the plasma repeatable. The odd width matters: 37 pixels fill 4 bytes and 5
    // bits at 1 bit each, or 18 and a half bytes at 4 bits, so row padding is put to use.
    const char* im = "/usr/bin/convert -seed 5 -size 37x23 plasma:fractal ";
    const struct {
        const char* name;
        const char* base;        // a tiff_tool.py kind, or an ImageMagick command (options and format)
        const char* tiffcp;      // options of a tiffcp copy of the base, or "" for the base as it is
        bool sameAsImageMagick;  // the bitmap equals ImageMagick's 8-bit rendering (8-bit samples shown as they are)
    } cases[] = {
        {"grey8", "grey8", "", true},
        {"grey8 lzw", "grey8", "-c lzw", true},
        {"grey8 lzw predictor", "grey8", "-c lzw:2", true},
        {"grey8 big-endian lzw predictor", "grey8", "-B -c lzw:2", true},
        {"grey8 strips of 2 rows lzw", "grey8", "-r 2 -c lzw", true},
        {"grey8 white is zero", "grey8white", "", true},
        {"grey16", "grey16", "", false},
        {"grey16 lzw predictor", "grey16", "-c lzw:2", false},
        {"grey16 big-endian", "grey16big", "", false},
        {"rgb8", "rgb8", "", true},
        {"rgb8 lzw", "rgb8", "-c lzw", true},
        {"rgb8 lzw predictor", "rgb8", "-c lzw:2", true},
        {"rgb8 big-endian", "rgb8", "-B", true},
        {"rgb8 strips of 3 rows", "rgb8strips", "", true},
        {"rgb16", "rgb16", "", false},
        {"rgb16 lzw predictor", "rgb16", "-c lzw:2", false},
        {"rgb16 big-endian", "rgb16big", "", false},
        {"rgb16 big-endian lzw", "rgb16", "-B -c lzw", false},
        {"rgba8", "rgba8", "", false},
        {"rgba8 lzw predictor", "rgba8", "-c lzw:2", false},
        {"cmyk8", "cmyk8", "", false},
        {"cmyk8 lzw predictor", "cmyk8", "-c lzw:2", false},
        {"palette8", "palette8", "", false},
        {"palette8 lzw", "palette8", "-c lzw", false},
        {"IM rgb 16-bit big-endian", "-endian MSB -depth 16 TIFF:", "", false},
        {"IM grey 16-bit big-endian", "-colorspace Gray -endian MSB -depth 16 TIFF:", "", false},
        {"IM rgb lzw", "-depth 8 -compress LZW TIFF:", "", true},
        {"IM palette 8-bit", "-colors 200 -type Palette TIFF:", "", false},
        {"IM palette 4-bit", "-colors 9 -type Palette TIFF:", "", false},
        {"IM grey 1-bit", "-colorspace Gray -type Bilevel -depth 1 TIFF:", "", true},
        {"IM grey 4-bit", "-colorspace Gray -depth 4 -type Grayscale TIFF:", "", false},
        {"IM cmyk", "-colorspace CMYK -depth 8 TIFF:", "", false},
        {"IM rgba", "-type TrueColorAlpha -depth 8 TIFF:", "", false},
    };
    const size_t n = std::size(cases);
    std::vector<std::filesystem::path> bases, files;
    std::vector<std::pair<std::string, std::filesystem::path>> fixtures;
    for (size_t i = 0; i < n; ++i) {
        bases.push_back(dir / ("base" + std::to_string(i) + ".tif"));
        files.push_back(dir / ("case" + std::to_string(i) + ".tif"));
        // The colon tells the two sorts of base apart: ImageMagick commands end in "TIFF:", kinds
        // of the Python tool contain none. The path is appended straight after that colon, which
        // forces the output format.
        if (std::strchr(cases[i].base, ':')) {
            const auto r = test::runCommand(im + std::string(cases[i].base) + q(bases[i]), true);
            ASSERT_EQ(r.status, 0) << r.output;
        } else {
            // Gathered and made in one go after the loop. The copies below need these files, so
            // makeFixtures has to run between the two loops.
            fixtures.emplace_back(cases[i].base, bases[i]);
        }
    }
    makeFixtures(37, 23, fixtures);
    for (size_t i = 0; i < n; ++i) {
        if (*cases[i].tiffcp) {
            const auto r = test::runCommand("tiffcp " + std::string(cases[i].tiffcp) + " " + q(bases[i]) + " " + q(files[i]), true);
            ASSERT_EQ(r.status, 0) << r.output;
        } else {
            std::filesystem::copy_file(bases[i], files[i]);
        }
    }
    const std::vector<Samples> references = referenceSamples(files, dir);
    for (size_t i = 0; i < n; ++i) {
        const auto& c = cases[i];
        const auto& file = files[i];
        const Samples& s = references[i];
        SCOPED_TRACE(c.name);
        // Stops here when the reference could not be read, as its width is then 0 and comparing
        // pixels would say nothing.
        ASSERT_EQ(s.w, 37);
        Bytes rgb;
        std::vector<uint16_t> w;
        uint16_t expectedMax;
        expectedImages(s, rgb, w, expectedMax);

        TTIFFBitMap bm;
        // Has to start at 0 for each case. Any other value would be taken as the scale of 16-bit
        // grey and change the bitmap.
        uint16_t maxWord = 0;
        LoadFromFile(bm, file.string(), maxWord);
        ASSERT_EQ(bm.Width(), 37);
        ASSERT_EQ(bm.Height(), 23);
        // This is the depth in the file, with the extra samples counted: 32 for RGBA and CMYK, 4
        // for a 16-colour palette.
        EXPECT_EQ(bm.BitsPerPixel, s.spp * s.bits);
        EXPECT_EQ(words(bm), w);
        EXPECT_EQ(bitmapRgb(bm.Bitmap), rgb);
        EXPECT_EQ(maxWord, expectedMax);
        // Left out where the reader's display differs from ImageMagick's by design, as with its
        // four-bit grey scale, its CMYK mix or 16-bit colour cut to the high byte.
        if (c.sameAsImageMagick) {
            EXPECT_EQ(bitmapRgb(bm.Bitmap), imageMagickRgb(file));
        }
    }
}

// Writes the same samples in both byte orders and demands equal results, which covers tag values,
// offsets and 16-bit samples together.
TEST(TiffRead, BigEndianTwinWithLongWidthReadsLikeLittleEndian) {
    const int w = 5, h = 3;
    for (const uint16_t spp : {1, 3}) {
        SCOPED_TRACE(spp);
        std::vector<uint16_t> samples(static_cast<size_t>(w) * h * spp);
        // The high and low bytes differ in the first sample, 0x0102, and in the next, 0x1105, so
        // samples left in the wrong byte order change the words.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i * 4099 + 0x0102);
        Bytes files[2];
        for (int big = 0; big < 2; ++big) {
            Out o(big);
            for (uint16_t v : samples) o.u16(v);
            Crafted c;
            c.big = big;
            c.tags = basicTags(w, h, spp, 16, spp == 1 ? 1 : 2);
            // Relies on the width being entry 0. A LONG fills the whole field, 00 00 00 05 in the
            // big-endian file, where the usual SHORT would be 00 05 00 00.
            c.tags[0] = {256, 4, {static_cast<uint32_t>(w)}};   // a LONG width
            c.strips = {o.b};
            files[big] = build(c);
        }
        // Makes sure that the two files really differ; otherwise the comparisons below would pass
        // without proving anything.
        ASSERT_NE(files[0], files[1]);
        uint16_t maxLittle = 0, maxBig = 0;
        const TTIFFBitMap little = decode(files[0], maxLittle), big = decode(files[1], maxBig);
        EXPECT_EQ(words(little), words(big));
        EXPECT_EQ(little.Bitmap, big.Bitmap);
        EXPECT_EQ(maxLittle, maxBig);
        // Ties the pair to the source, since both could be wrong in the same way. The red of pixel
        // 1 is sample 1 in grey and sample 3 in RGB.
        EXPECT_EQ(little.Word(1, 0, 0), spp == 1 ? samples[1] : samples[3]);
    }
}

// Strip arrays of SHORTs, inline when they fit, and BitsPerSample read at its offset.
TEST(TiffRead, ValuesAreReadByTypeAndCount) {
    const int w = 4, h = 6;
    const Bytes raw = randomBytes(static_cast<size_t>(w) * h * 3, 11);
    for (const uint16_t type : {3, 4}) {
        for (const int rowsPerStrip : {3, 2, 1}) {   // 2 strips fit inline as SHORTs, 3 and 6 do not
            for (const bool big : {false, true}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " rows " << rowsPerStrip << " big " << big);
                Crafted c;
                c.big = big;
                c.tags = basicTags(w, h, 3, 8, 2, 1, rowsPerStrip);
                // The same 72 bytes are cut differently each time, so the decoded picture must not
                // depend on strip size, value type or byte order.
                c.strips = stripsOf(raw, w * 3, rowsPerStrip);
                c.stripType = type;
                const TTIFFBitMap bm = decode(build(c));
                EXPECT_EQ(bitmapRgb(bm.Bitmap), raw);
            }
        }
    }
}

TEST(TiffRead, SixteenBitGreyScaleAndMaxWord) {
    const int w = 4, h = 2;
    // The largest sample, 40000, is pixel (3, 0), and 39999 at (2, 1) is just below it. Both are
    // well under 65535, so the two scales give clearly different bytes.
    const std::vector<uint16_t> samples = {0, 1000, 20000, 40000, 257, 65535 / 3, 39999, 128};
    auto file = [&](const std::vector<uint16_t>& v) {
        Out o(false);
        for (uint16_t s : v) o.u16(s);
        Crafted c;
        c.tags = basicTags(w, h, 1, 16, 1);
        c.strips = {o.b};
        return build(c);
    };
    const Bytes grey = file(samples);
    uint16_t maxWord = 0;
    TTIFFBitMap bm = decode(grey, maxWord);
    EXPECT_EQ(maxWord, 40000);
    // 40000 on the full scale is 155.6, shown as 156. The word keeps 20000 itself whatever the
    // scale.
    EXPECT_EQ(bm.Bitmap.pixel(3, 0)[0], Round(40000 / 65535.0 * 255));
    EXPECT_EQ(bm.Bitmap.pixel(2, 0)[1], Round(20000 / 65535.0 * 255));
    EXPECT_EQ(bm.Word(2, 0, 2), 20000);

    bm = decode(grey, maxWord);   // maxWord now holds 40000: that sample maps to 255
    EXPECT_EQ(maxWord, 40000);
    EXPECT_EQ(bm.Bitmap.pixel(3, 0)[2], 255);
    EXPECT_EQ(bm.Bitmap.pixel(2, 1)[0], Round(39999 / 40000.0 * 255));
    // The same sample on two scales: 1000 gives 3.9, so 4, out of 65535, but 6.4, so 6, out of
    // 40000.
    EXPECT_EQ(bm.Bitmap.pixel(1, 0)[0], Round(1000 / 40000.0 * 255));

    maxWord = 0;
    // The top of the range: 65535 has to come back without wrapping in a 16-bit maximum.
    decode(file({65535, 0, 0, 0, 0, 0, 0, 0}), maxWord);
    EXPECT_EQ(maxWord, 65535);

    // Other depths return 0.
    Crafted c;
    c.tags = basicTags(w, h, 3, 16, 2);
    c.strips = {Bytes(static_cast<size_t>(w) * h * 6, 0xEE)};
    // Any value other than 0 would do. It shows that the reader clears the maximum for colour
    // files and does not just leave it alone.
    maxWord = 123;
    bm = decode(build(c), maxWord);
    EXPECT_EQ(maxWord, 0);
    EXPECT_EQ(bm.BitsPerPixel, 48);
}

TEST(TiffRead, PredictorIsUndoneOnlyForLzw) {
    // One pixel wide rows: nothing to undo.
    const Bytes narrow = {10, 200, 30, 40, 250, 60};
    for (const uint16_t spp : {1, 3}) {
        SCOPED_TRACE(spp);
        // Both shapes hold the same six bytes: six grey rows of one pixel, or two RGB rows of one
        // pixel. Each row's first pixel is stored as it is, so nothing may be added across rows.
        const int h = spp == 1 ? 6 : 2;
        Crafted c;
        c.tags = basicTags(1, h, spp, 8, spp == 1 ? 1 : 2, 5, 0, 2);
        c.strips = {lzw(narrow)};
        const Bytes grey = {10, 10, 10, 200, 200, 200, 30, 30, 30, 40, 40, 40, 250, 250, 250, 60, 60, 60};
        EXPECT_EQ(bitmapRgb(decode(build(c)).Bitmap), spp == 1 ? grey : narrow);
    }
    // Wider rows: undone with LZW, left as they stand without compression.
    const Bytes diff = {1, 2, 3, 1, 1, 1, 255, 0, 10};   // one row of three RGB pixels
    // Differences run per channel and modulo 256. Red goes 1, 1 + 1 = 2, 2 + 255 = 257, which is
    // 1; green goes 2, 3, 3; blue goes 3, 4, 14.
    Crafted c;
    c.tags = basicTags(3, 1, 3, 8, 2, 5, 0, 2);
    c.strips = {lzw(diff)};
    EXPECT_EQ(bitmapRgb(decode(build(c)).Bitmap), (Bytes{1, 2, 3, 2, 3, 4, 1, 3, 14}));
    // Same bytes and same predictor tag, but compression 1: the reader ignores the tag, so the
    // differences come out as pixels.
    c.tags = basicTags(3, 1, 3, 8, 2, 1, 0, 2);
    c.strips = {diff};
    EXPECT_EQ(bitmapRgb(decode(build(c)).Bitmap), diff);
}

TEST(TiffRead, OneAndFourBitGreyAndPaletteFromCraftedFiles) {
    // Rows of 5 pixels: 1 bit (one byte a row) and 4 bits (three bytes a row).
    Crafted c;
    c.tags = basicTags(5, 2, 1, 1, 1);
    // The leftmost pixel is the top bit: the first row reads 1 0 1 1 0. The three low bits of each
    // byte are padding, and the next row starts on a new byte.
    c.strips = {{0b10110000, 0b01001000}};
    EXPECT_EQ(bitmapRgb(decode(build(c)).Bitmap),
              (Bytes{255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0,
                     0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}));
    c.tags = basicTags(5, 2, 1, 1, 0);   // white is zero
    EXPECT_EQ(decode(build(c)).Bitmap.pixel(0, 0)[0], 0);
    EXPECT_EQ(decode(build(c)).Bitmap.pixel(1, 0)[0], 255);

    c.tags = basicTags(5, 1, 1, 4, 1);
    // The high half of a byte comes first, giving the indices 0, 15, 8, 1, 2. The last half byte
    // pads the row.
    c.strips = {{0x0F, 0x81, 0x20}};
    const TTIFFBitMap g4 = decode(build(c));
    const int expected4[5] = {15, 255, 143, 31, 47};   // index i shows (i + 1) x 16 - 1
    for (int x = 0; x < 5; ++x) EXPECT_EQ(g4.Bitmap.pixel(x, 0)[0], expected4[x]) << x;
    EXPECT_EQ(g4.Word(0, 0, 0), 0) << "indexed files leave the 48-bit copy zero";

    // A 4-bit palette: 16 reds, 16 greens, 16 blues, each value v shown as Round(v / 257).
    std::vector<uint32_t> map(48, 0);
    // Entry 1 of each run is 1, 17 and 33. Its green, 128, is just under half of 257 and rounds
    // down to 0.
    map[1] = 65535; map[16 + 1] = 128; map[32 + 1] = 32896;   // 32896 / 257 = 128.0
    // Values on both sides of a half: 385 rounds down to 1 and 386 up to 2, while 65406 gives 254.
    map[2] = 385; map[16 + 2] = 386; map[32 + 2] = 65406;       // 1.498, 1.502, 254.498
    c.tags = basicTags(5, 1, 1, 4, 3);
    c.tags.push_back({320, 3, map});
    // Pixels 1 and 2 use the two colours set above; the other three use entry 0, which is black.
    c.strips = {{0x12, 0x00, 0x00}};
    const TTIFFBitMap pal = decode(build(c));
    EXPECT_EQ(bitmapRgb(pal.Bitmap), (Bytes{255, 0, 128, 1, 2, 254, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TiffRead, LzwStripStopsAtACodeTooHigh) {
    // Row 0 decodes; then a code two above the last in use ends the strip: row 1 stays blank.
    const int w = 4;
    Bytes codes;
    // `free` counts the unused bits of the last byte; 8 means that the next bit needs a new byte.
    // The stream is short enough to stay at 9-bit codes.
    int free = 8, width = 9;
    // Packs a code with its highest bit first, filling each byte from the top, as LZW in TIFF
    // does. Codes may straddle bytes: the first 9-bit code takes one byte and one bit of the next.
    auto put = [&](unsigned code) {
        for (int b = width - 1; b >= 0; --b) {
            if (free == 8) codes.push_back(0);
            codes.back() = static_cast<uint8_t>(codes.back() | (((code >> b) & 1) << (free - 1)));
            if (--free == 0) free = 8;
        }
    };
    // 256 clears the table. The first code after it has no predecessor and adds no entry, so four
    // literals add three.
    put(256);
    for (unsigned v : {9u, 8u, 7u, 6u}) put(v);   // entries 258..260 are added
    // The highest code a decoder could accept here is 261, the entry this very code would
    // complete. 263 has no meaning at this point.
    put(263);                                      // last in use is 260
    // A valid literal behind the bad code. If decoding went on after the error, a 1 would turn up
    // in row 1.
    put(1);
    put(257);
    Crafted c;
    c.tags = basicTags(w, 2, 1, 8, 1, 5);
    c.strips = {codes};
    // This kind of damage is tolerated: the rows read so far are kept and no error is raised. A
    // stream that overfills the table or ends too early is refused instead, as other tests check.
    const TTIFFBitMap bm = decode(build(c));
    EXPECT_EQ(bitmapRgb(bm.Bitmap), (Bytes{9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TiffLzw, EncodeDecodeRoundTrip) {
    // Edge cases for the coder: nothing at all, one byte, a long run, which brings up codes for
    // entries still being built, and noise that does not compress and fills the table.
    std::vector<Bytes> inputs = {{}, {42}, Bytes(100000, 7), randomBytes(30000, 3)};
    Bytes ramp;
    // i * i passes 32 bits from i = 65536 on. The type is unsigned, so it wraps in a defined way
    // and the data stay the same everywhere.
    for (uint32_t i = 0; i < 70000; ++i) ramp.push_back(static_cast<uint8_t>((i * i) >> 7));
    inputs.push_back(ramp);
    for (const Bytes& in : inputs) {
        SCOPED_TRACE(in.size());
        const Bytes stream = lzw(in);
        ASSERT_GE(stream.size(), 2u);
        // The first code is 9 bits: the first byte and the top bit of the second. 256 is 1
        // followed by eight zeros, so the stream opens with 0x80 and a clear top bit.
        EXPECT_EQ((stream[0] << 1) | (stream[1] >> 7), 256) << "the stream starts with a clear code";
        // Ten bytes more than needed, so that decoding ends at the end code and not because the
        // buffer is full.
        Bytes out(in.size() + 10, 0xCC);
        TLZW coder;
        const auto r = coder.Decode(stream.data(), stream.size(), out.data(), out.size());
        EXPECT_EQ(r.end, TLZW::DecodeEnd::EndCode);
        ASSERT_EQ(r.produced, in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
        // Both bounds have to hold: lzw() sizes its buffer by EncodeBound, and DecodeBound has to
        // be no less than what a stream of this length really delivers.
        EXPECT_LE(stream.size(), TLZW::EncodeBound(in.size()));
        EXPECT_GE(TLZW::DecodeBound(stream.size()), in.size());
        // Decoded in pieces of any size, the stream gives the same bytes and ends the same way.
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{4000}}) {
            SCOPED_TRACE(piece);
            // Begin sets up the stream and Next continues where the last call stopped. With pieces
            // of 1 byte a code's string is split over many calls, so the decoder must remember its
            // unwritten rest.
            coder.Begin(stream.data(), stream.size());
            Bytes joined;
            TLZW::DecodeResult p;
            // OutputFull is the sole reason to go on. The last call may deliver fewer bytes than
            // the piece, or none, hence the copy by p.produced.
            do {
                Bytes part(piece);
                p = coder.Next(part.data(), part.size());
                joined.insert(joined.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(p.produced));
            } while (p.end == TLZW::DecodeEnd::OutputFull);
            EXPECT_EQ(p.end, TLZW::DecodeEnd::EndCode);
            EXPECT_EQ(joined, in);
            EXPECT_EQ(coder.Next(out.data(), out.size()).produced, 0u) << "an ended stream delivers nothing";
        }
        // The output is capped at the destination.
        if (in.size() > 100) {
            Bytes small(in.size() / 2, 0);
            const auto cut = coder.Decode(stream.data(), stream.size(), small.data(), small.size());
            EXPECT_EQ(cut.end, TLZW::DecodeEnd::OutputFull);
            EXPECT_EQ(cut.produced, small.size());
            EXPECT_TRUE(std::equal(small.begin(), small.end(), in.begin()));
        }
    }
}

TEST(TiffLzw, StreamWithoutClearCodesStopsWhenTheTableIsFull) {
    // Every code a literal byte, each adding an entry, and never a clear code.
    Bytes codes;
    // 257 is the last reserved code, so the first entry added is 258. The count follows the
    // encoder, which is one entry ahead of the decoder.
    int free = 8, width = 9, added = 257;
    auto put = [&](unsigned code) {
        for (int b = width - 1; b >= 0; --b) {
            if (free == 8) codes.push_back(0);
            codes.back() = static_cast<uint8_t>(codes.back() | (((code >> b) & 1) << (free - 1)));
            if (--free == 0) free = 8;
        }
    };
    for (int i = 0; i < 5000; ++i) {
        put(static_cast<unsigned>(i * 7) & 0xFF);
        // The codes grow one entry before the old width is used up: 10 bits once entry 511 exists,
        // 11 at 1023, 12 at 2047. There is no 13-bit step, since 12 is the widest code.
        if (++added == 511 || added == 1023 || added == 2047) ++width;
    }
    put(257);
    Bytes out(6000, 0);
    TLZW coder;
    const auto r = coder.Decode(codes.data(), codes.size(), out.data(), out.size());
    // After code number i, counted from 0, the decoder's last entry is 257 + i. Entry 4095 comes
    // with i = 3838, so 3839 bytes are delivered, and the next code finds the table full.
    EXPECT_EQ(r.end, TLZW::DecodeEnd::TableFull);
    EXPECT_EQ(r.produced, 4095u - 256u);   // one byte a code; the code after entry 4095 finds no room
    for (size_t i = 0; i < r.produced; ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(i * 7)) << i;

    Crafted c;
    // The image wants 5000 pixels, more than the 3839 the stream can give. Here the reader refuses
    // the file and keeps no partial picture.
    c.tags = basicTags(100, 50, 1, 8, 1, 5);
    c.strips = {codes};
    EXPECT_NE(decodeError(build(c)).find("corrupt"), std::string::npos) << decodeError(build(c));
}

TEST(TiffWrite, FortyEightBitFileLayoutAndIndependentReaders) {
    const int w = 5, h = 3;
    TTIFFBitMap bm;
    bm.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) bm.Word(x, y, c) = static_cast<uint16_t>(0x0102 + 7919 * (x + 7 * y + 31 * c));
    TempDir dir;
    const auto file = dir / "out.tif";
    SaveToFile(bm, file.string(), 48, false);
    const Bytes bytes = test::readFile(file);
    // 182 is 8 bytes of header, 2 of entry count, 14 entries of 12 bytes and 4 for the next
    // directory. With 90 bytes of pixels the file has 272.
    ASSERT_EQ(bytes.size(), 182u + w * h * 6u);

    // Written out by hand because build() puts the directory behind the strips, while SaveToFile
    // puts it at 8 and the pixels after it. Order and values of the entries are part of what is
    // checked.
    Out o(false);
    for (char ch : {'I', 'I'}) o.u8(static_cast<uint8_t>(ch));
    o.u16(42); o.u32(8); o.u16(14);
    const struct { uint16_t tag, type; uint32_t value; } entries[] = {
        {254, 4, 0}, {256, 3, w}, {257, 3, h}, {258, 3, 16}, {259, 3, 1}, {262, 3, 2}, {266, 3, 1},
        {273, 4, 182}, {274, 3, 1}, {277, 3, 3}, {278, 3, h}, {279, 4, w * h * 6}, {284, 3, 1}, {317, 3, 1},
    };
    for (const auto& e : entries) {
        o.u16(e.tag); o.u16(e.type); o.u32(1);
        // A SHORT fills the first half of the field and the rest is zero. All entries have count
        // 1, so the value is in the entry itself and nothing lies between directory and pixels.
        if (e.type == 3) { o.u16(static_cast<uint16_t>(e.value)); o.u16(0); } else o.u32(e.value);
    }
    o.u32(0);
    ASSERT_EQ(o.b.size(), 182u);
    EXPECT_TRUE(std::equal(o.b.begin(), o.b.end(), bytes.begin())) << "the 182-byte prefix";
    EXPECT_EQ(bytes[182], 0x02);   // red word of pixel 0, little-endian
    EXPECT_EQ(bytes[183], 0x01);

    // Our reader gives the same words back.
    uint16_t maxWord = 0;
    TTIFFBitMap back;
    LoadFromFile(back, file.string(), maxWord);
    EXPECT_EQ(words(back), words(bm));
    EXPECT_EQ(back.BitsPerPixel, 48);

    ORBELUNE_REQUIRE_TOOL("tiffinfo");
    {
        const auto info = test::runCommand("tiffinfo " + q(file), true);
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Bits/Sample: 16"), std::string::npos) << info.output;
        const auto dump = test::runCommand("tiffdump " + q(file), true);
        size_t entries = 0;
        // Counts the entries by the text tiffdump prints for a single value. Stepping `at` on by
        // one after a hit keeps the search from finding the same place again.
        for (size_t at = 0; (at = dump.output.find(") SHORT (3) 1<", at)) != std::string::npos; ++at) ++entries;
        for (size_t at = 0; (at = dump.output.find(") LONG (4) 1<", at)) != std::string::npos; ++at) ++entries;
        EXPECT_EQ(entries, 14u) << dump.output;
        EXPECT_NE(dump.output.find("StripOffsets (273) LONG (4) 1<182>"), std::string::npos) << dump.output;
    }
    const Samples s = referenceSamples(file, dir);
    ASSERT_EQ(s.spp, 3);
    std::vector<uint16_t> tifffileWords(s.v.begin(), s.v.end());
    EXPECT_EQ(tifffileWords, words(bm));
}

TEST(TiffWrite, LzwAndTwentyFourBitFilesReadByLibtiff) {
    ORBELUNE_REQUIRE_TOOL("tiffcp");
    // 64 x 48 x 6 bytes make 18432, many more than the codes one table can hold.
    const int w = 64, h = 48;   // enough data to pass several clear codes
    TTIFFBitMap bm;
    bm.SetSize(w, h);
    std::mt19937 rng(9);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The left half is noise and the right half runs smoothly, so the coder meets both
            // long and short matches. The words and the 8-bit bitmap are filled with unrelated
            // values: that shows which of the two a save took.
            for (int c = 0; c < 3; ++c) bm.Word(x, y, c) = static_cast<uint16_t>(x < 32 ? rng() : (x * 1000 + c));
            bm.Bitmap.setPixel(x, y, static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y));
        }
    TempDir dir;
    const auto lzwFile = dir / "lzw.tif";
    SaveToFile(bm, lzwFile.string(), 48, true);
    const Bytes bytes = test::readFile(lzwFile);
    // StripByteCounts is entry 11, counted from 0; its value starts 8 bytes into the 12-byte
    // entry, at byte 150. Three bytes are enough for a file of this size.
    const uint32_t stripBytes = bytes[10 + 11 * 12 + 8] | (bytes[10 + 11 * 12 + 9] << 8) | (bytes[10 + 11 * 12 + 10] << 16);
    EXPECT_EQ(stripBytes, bytes.size() - 182);
    EXPECT_EQ(bytes[10 + 4 * 12 + 8], 5) << "Compression 5";
    EXPECT_EQ((bytes[182] << 1) | (bytes[183] >> 7), 256) << "the stream starts with a clear code";
    // One byte of spare room lets the decoder go on to the end code. With an exact buffer it could
    // stop as full and the end code would go unchecked.
    Bytes out(static_cast<size_t>(w) * h * 6 + 1);
    TLZW coder;
    const auto r = coder.Decode(bytes.data() + 182, stripBytes, out.data(), out.size());
    EXPECT_EQ(r.end, TLZW::DecodeEnd::EndCode) << "the stream ends with 257";
    EXPECT_EQ(r.produced, out.size() - 1);

    Samples s = referenceSamples(lzwFile, dir);
    EXPECT_EQ(std::vector<uint16_t>(s.v.begin(), s.v.end()), words(bm));
    uint16_t maxWord = 0;
    TTIFFBitMap back;
    LoadFromFile(back, lzwFile.string(), maxWord);
    EXPECT_EQ(words(back), words(bm));

    const auto rgbFile = dir / "rgb.tif";
    SaveToFile(bm, rgbFile.string(), 24, false);
    // A 24-bit save has the same 182-byte prefix and takes its pixels from the bitmap, not from
    // the words.
    EXPECT_EQ(test::readFile(rgbFile).size(), 182u + w * h * 3u);
    s = referenceSamples(rgbFile, dir);
    EXPECT_EQ(Bytes(s.v.begin(), s.v.end()), bitmapRgb(bm.Bitmap));
    EXPECT_EQ(imageMagickRgb(rgbFile), bitmapRgb(bm.Bitmap));
}

TEST(TiffWrite, UnwritableFileIsReported) {
    TTIFFBitMap bm;
    bm.SetSize(2, 2);
    TempDir dir;
    try {
        SaveToFile(bm, (dir / "no such folder" / "x.tif").string(), 48, false);
        ADD_FAILURE() << "no error";
    } catch (const SourceError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos) << e.what();
    }
    // The folder exists this time, so the refusal is for the depth of 8.
    EXPECT_THROW(SaveToFile(bm, (dir / "x.tif").string(), 8, false), SourceError);
}

TEST(TiffRead, MalformedFilesGiveAClearErrorNeverACrash) {
    const int w = 6, h = 4;
    const Bytes raw = randomBytes(static_cast<size_t>(w) * h, 5);
    // Shorthand for a little-endian file with the given tags and strips; `offsets` false leaves
    // out StripOffsets altogether.
    auto file = [&](std::vector<Tag> tags, std::vector<Bytes> strips, bool offsets = true) {
        Crafted c;
        c.tags = std::move(tags);
        c.strips = std::move(strips);
        c.withOffsets = offsets;
        return build(c);
    };
    const Bytes good = file(basicTags(w, h, 1, 8, 1), {raw});
    // The base has to decode. Otherwise the variants made from it could fail for a reason other
    // than the one they are named after.
    ASSERT_EQ(decodeError(good), "(no error)");
    // Overwrites bytes in a copy and keeps the length, so `at` and the values must lie within the
    // file.
    auto patched = [&](const Bytes& b, size_t at, std::initializer_list<uint8_t> v) {
        Bytes out = b;
        std::copy(v.begin(), v.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        return out;
    };
    // The 24 pixel bytes follow the 8-byte header and no values lie outside the directory, so it
    // starts at 32. Two bytes of the offset are enough for files this small.
    const uint32_t ifd = good[4] | (good[5] << 8);
    // The file with the value field of one entry replaced.
    auto patchedEntry = [&](const Bytes& b, uint16_t tag, uint32_t value) {
        // Entries begin 2 bytes into the directory, behind the count, and the value field 8 bytes
        // into an entry. For long value lists that field is an offset, so a patch there sends the
        // reader elsewhere.
        const size_t dir = b[4] | (b[5] << 8);
        for (size_t e = dir + 2; e + 12 <= b.size(); e += 12)
            if ((b[e] | (b[e + 1] << 8)) == tag)
                return patched(b, e + 8, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
        ADD_FAILURE() << "no tag " << tag;
        return b;
    };
    // Takes the list by value and returns the changed copy, so `base` can be used again for the
    // next case. A new tag may go at the end, since build() sorts.
    auto withTag = [&](std::vector<Tag> tags, Tag t) {
        for (auto& x : tags)
            if (x.tag == t.tag) { x = t; return tags; }
        tags.push_back(t);
        return tags;
    };
    const auto base = basicTags(w, h, 1, 8, 1);
    const Bytes codes = lzw(raw);
    // Each file breaks one rule, and a fragment of the message shows that it was refused for that
    // reason. "Strip count past the end" claims 255 bytes from offset 8 in a file of 146; "too few
    // strips" has one strip where a row per strip calls for four.
    const struct { const char* name; Bytes content; const char* fragment; } cases[] = {
        {"empty", {}, "Invalid TIFF header"},
        {"short", {'I', 'I', '*'}, "Invalid TIFF header"},
        {"not a TIFF", Bytes(64, 'x'), "Invalid TIFF header"},
        {"mixed signature", patched(good, 0, {'I', 'M'}), "Invalid TIFF header"},
        {"directory past the end", patched(good, 4, {0xF0, 0xFF, 0xFF, 0x7F}), "outside the file"},
        {"directory cut off", Bytes(good.begin(), good.begin() + ifd + 30), "cut off"},
        {"entry count too large", patched(good, ifd, {0xFF, 0x7F}), "cut off"},
        {"no width", file(std::vector<Tag>(base.begin() + 1, base.end()), {raw}), "no dimension"},
        {"zero height", file(withTag(base, {257, 3, {0}}), {raw}), "no dimension"},
        {"64 bits a pixel", file(basicTags(w, h, 4, 16, 2), {raw}), "unsupported TIFF format"},
        {"32-bit grey", file(basicTags(w, h, 1, 32, 1), {raw}), "unsupported TIFF format"},
        {"grey and alpha", file(basicTags(w, h, 2, 8, 1), {raw}), "unsupported TIFF format"},
        {"YCbCr", file(basicTags(w, h, 3, 8, 6), {raw}), "unsupported TIFF format"},
        {"planes apart", file(withTag(basicTags(w, h, 3, 8, 2), {284, 3, {2}}), {raw, raw, raw}), "separate colour planes"},
        {"mixed depths", file(withTag(basicTags(w, h, 3, 8, 2), {258, 3, {8, 8, 16}}), {raw}), "different depths"},
        {"Deflate", file(withTag(base, {259, 3, {8}}), {raw}), "compression 8 (Deflate)"},
        {"PackBits", file(withTag(base, {259, 3, {32773}}), {raw}), "compression 32773 (PackBits)"},
        {"JPEG", file(withTag(base, {259, 3, {7}}), {raw}), "compression 7 (JPEG)"},
        {"no strips", file(base, {}, false), "no image strips"},
        {"zero strips", file(base, {}), "no image strips"},
        {"too few strips", file(withTag(base, {278, 3, {1}}), {raw}), "image strips where 4 are needed"},
        {"file cut off in the directory", Bytes(good.begin(), good.begin() + ifd - 2), "outside the file"},
        {"strip past the end", patchedEntry(good, 273, 0x10000), "outside the file"},
        {"strip count past the end", patchedEntry(good, 279, 0xFF), "truncated"},
        {"strip shorter than its rows", file(base, {Bytes(raw.begin(), raw.begin() + 10)}), "fewer bytes"},
        {"strip array past the end",
         patchedEntry(file(withTag(base, {278, 3, {1}}), {Bytes(6), Bytes(6), Bytes(6), Bytes(6)}), 273, 0xFFFFFF00u),
         "values of tag 273 lie outside"},
        {"depths past the end", patchedEntry(file(basicTags(w, h, 3, 8, 2), {raw}), 258, 0x0FFFFFFF), "values of tag 258 lie outside"},
        {"palette past the end",
         patchedEntry(file(withTag(basicTags(w, h, 1, 8, 3), {320, 3, std::vector<uint32_t>(768, 1)}), {raw}), 320, 0xFFFF),
         "values of tag 320 lie outside"},
        {"odd value type", file(withTag(base, {256, 5, {6, 1}}), {raw}), "unexpected type"},
        {"absurd size", file(withTag(withTag(base, {256, 4, {70000}}), {257, 4, {70000}}), {raw}), "too large"},
        {"taller than the reader takes", file(withTag(base, {257, 4, {65536}}), {raw}), "too large"},
        {"huge strip without its rows",
         file(withTag(withTag(withTag(base, {256, 4, {60000}}), {257, 4, {60000}}), {278, 4, {60000}}), {raw}),
         "fewer bytes"},
        {"LZW strip that ends before its rows", file(basicTags(w, h, 1, 8, 1, 5), {lzw(Bytes(raw.begin(), raw.begin() + 10))}),
         "truncated"},
        {"LZW strip cut off", file(basicTags(w, h, 1, 8, 1, 5), {Bytes(codes.begin(), codes.begin() + 8)}), "truncated"},
        {"palette missing", file(basicTags(w, h, 1, 8, 3), {raw}), "palette is missing"},
        {"palette too short", file(withTag(basicTags(w, h, 1, 8, 3), {320, 3, std::vector<uint32_t>(48, 1)}), {raw}), "palette is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string e = decodeError(c.content);
        EXPECT_NE(e.find(c.fragment), std::string::npos) << e;
    }
    // The loader names the file that cannot be opened.
    TTIFFBitMap bm;
    uint16_t m = 0;
    try {
        LoadFromFile(bm, "/nonexistent/frame.tif", m);
        ADD_FAILURE() << "no error";
    } catch (const SourceError& e) {
        // Compared as a whole, with the system's own reason at the end, unlike the fragments
        // above.
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"/nonexistent/frame.tif\". No such file or directory");
    }
}

TEST(TiffRead, EveryTruncationAndByteFlipEndsCleanly) {
    const int w = 9, h = 7;
    Bytes raw;
    for (int i = 0; i < w * h * 3; ++i) raw.push_back(static_cast<uint8_t>((i * 5) % 251));
    Crafted c;
    c.tags = basicTags(w, h, 3, 8, 2, 5, 2);
    // Seven rows in strips of two give four strips, the last with one row. Each is coded by itself
    // and starts with its own clear code.
    for (const Bytes& s : stripsOf(raw, w * 3, 2)) c.strips.push_back(lzw(s));
    const Bytes good = build(c);
    ASSERT_EQ(bitmapRgb(decode(good).Bitmap), raw);
    // Both a picture and a SourceError are acceptable, as a changed byte may hit nothing but pixel
    // data. Any other exception or a crash ends the test.
    auto tryDecode = [](const Bytes& b) {
        try {
            decode(b);
        } catch (const SourceError&) {
        }
    };
    // Tries all lengths from an empty file to one byte short of the whole, so each field of header
    // and directory is cut at some point.
    for (size_t n = 0; n < good.size(); ++n) tryDecode(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
    std::mt19937 rng(77);
    for (int i = 0; i < 3000; ++i) {
        Bytes b = good;
        // Three bytes at random places, possibly the same one twice. The fixed seed makes the 3000
        // files the same on each run.
        for (int k = 0; k < 3; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
        tryDecode(b);
    }
}

TEST(TiffRead, CompressionsOfTiffcpThatAreRefused) {
    ORBELUNE_REQUIRE_TOOL("tiffcp");
    TempDir dir;
    const auto base = dir / "base.tif";
    makeFixtures(16, 8, {{"rgb8", base}});
    // The JPEG fragment leaves the compression number open; for the other two, number and name are
    // both checked.
    const struct { const char* option; const char* fragment; } cases[] = {
        {"zip", "compression 8 (Deflate)"}, {"packbits", "compression 32773 (PackBits)"}, {"jpeg", "(JPEG)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const auto file = dir / (std::string(c.option) + ".tif");
        ASSERT_EQ(test::runCommand("tiffcp -c " + std::string(c.option) + " " + q(base) + " " + q(file)).status, 0);
        TTIFFBitMap bm;
        uint16_t m = 0;
        try {
            LoadFromFile(bm, file.string(), m);
            ADD_FAILURE() << "no error";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("unsupported TIFF format"), std::string::npos) << e.what();
        }
    }
}

TEST(TiffRead, AFailedReadLeavesTheBufferAsItWas) {
    Crafted c;
    c.tags = basicTags(3, 2, 3, 8, 2);
    c.strips = {randomBytes(18, 1)};
    TTIFFBitMap bm = decode(build(c));
    const auto before = words(bm);
    // Entry 3 is the compression; 8 is refused, while everything else in the file stays valid.
    c.tags[3] = {259, 3, {8}};
    const Bytes bad = build(c);
    uint16_t m = 0;
    // The target already holds a good picture. The reader has to find the error before it changes
    // the size or the words of that buffer.
    EXPECT_THROW(DecodeTiff(bm, bad.data(), bad.size(), m), SourceError);
    EXPECT_EQ(words(bm), before);
    EXPECT_EQ(bm.Width(), 3);
}

namespace {

// Gives a test its own workspace, set up as if a TIFF source had been chosen, and a folder for its
// files. The host has to be declared before the workspace, which is built with a reference to it.
struct FrameFixture {
    ScriptedHost host;
    Workspace ws{host};
    TempDir dir;
    FrameFixture() {
        ws.src.SourceKind = skTIFF;
        ws.src.IndexedSource = true;
        ws.src.SourceIsTIF = true;
    }
    // Returns the full path, ready to go into the workspace's FileList.
    std::filesystem::path write(const std::string& name, const Bytes& b) {
        const auto p = dir / name;
        test::writeFile(p, b);
        return p;
    }
};

// The most memory the process has held so far.
double peakMemoryMB() {
    // This is a high-water mark of the whole process: it does not fall when memory is given back,
    // and it includes whatever ran earlier in the same process.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

Bytes greyFile(int w, int h, const std::vector<uint16_t>& samples) {
    Out o(false);
    // Repeats the given samples until the image is full, so three samples in a 3 x 2 image make
    // two equal rows. The list must not be empty, as its size is the divisor.
    for (int i = 0; i < w * h; ++i) o.u16(samples[static_cast<size_t>(i) % samples.size()]);
    Crafted c;
    c.tags = basicTags(w, h, 1, 16, 1);
    c.strips = {o.b};
    return build(c);
}

}  // namespace

TEST(TiffFrame, LoadFrameStretchesToTheLargestSampleWhenAsked) {
    FrameFixture fx;
    fx.ws.src.FileList[0] = fx.write("g.tif", greyFile(3, 2, {100, 5000, 20000})).string();
    LoadFrame(fx.ws, 0);
    EXPECT_EQ(fx.ws.src.TifMaxValue, 20000);
    // Without the stretch flag the picture uses the full scale: 20000 is shown as 78, and the
    // largest sample is merely noted in TifMaxValue.
    EXPECT_EQ(fx.ws.Loaded_Image.Picture.pixel(2, 0)[0], Round(20000 / 65535.0 * 255));
    EXPECT_EQ(fx.ws.LoadedFrame48.Word(1, 0, 1), 5000);
    EXPECT_EQ(fx.ws.src.TiffWidth, 3);
    EXPECT_EQ(fx.ws.src.ImageHeight, 2);

    // With the flag set, the file's own largest sample becomes white: 20000 shows as 255, 5000 as
    // 63.75, so 64, and 100 as 1.
    fx.ws.src.TifStretchFlag = true;
    LoadFrame(fx.ws, 0);
    EXPECT_EQ(fx.ws.src.TifMaxValue, 20000);
    const Bitmap24& pic = fx.ws.Loaded_Image.Picture;
    EXPECT_EQ(pic.pixel(2, 0)[0], 255);
    EXPECT_EQ(pic.pixel(1, 0)[1], Round(5000 / 20000.0 * 255));
    EXPECT_EQ(pic.pixel(0, 1)[2], Round(100 / 20000.0 * 255));
    // The stretch equals a second read with the largest sample as the scale.
    uint16_t maxWord = 20000;
    TTIFFBitMap again;
    LoadFromFile(again, fx.ws.src.FileList[0], maxWord);
    EXPECT_EQ(again.Bitmap, pic);

    // A 48-bit file has no grey maximum: the stretch changes nothing.
    Crafted c;
    c.tags = basicTags(2, 1, 3, 16, 2);
    // Little-endian words 0x8000, 0x4000, 0x2000 and 0xFFFF, 0, 0. Their high bytes are the
    // expected picture, though the stretch flag is still set.
    c.strips = {{0, 0x80, 0, 0x40, 0, 0x20, 0xFF, 0xFF, 0, 0, 0, 0}};
    fx.ws.src.FileList[1] = fx.write("c.tif", build(c)).string();
    LoadFrame(fx.ws, 1);
    EXPECT_EQ(fx.ws.src.TifMaxValue, 0);
    EXPECT_EQ(bitmapRgb(fx.ws.Loaded_Image.Picture), (Bytes{0x80, 0x40, 0x20, 0xFF, 0, 0}));
}

// Sides up to 65535 are read; the frame keeps the top left part the working size takes.
TEST(TiffFrame, LargeFramesAreCutToTheWorkingSize) {
    FrameFixture fx;
    const struct {
        const char* name;
        int w, h, bits;
        uint16_t compression;
        uint32_t rowsPerStrip;   // 0: one strip
        uint16_t predictor;
    } cases[] = {
        {"1-bit 7000 x 2", 7000, 2, 1, 1, 0, 1},
        {"1-bit 2 x 7000", 2, 7000, 1, 1, 0, 1},
        {"8-bit 1 x 9000 in one strip", 1, 9000, 8, 1, 0, 1},
        {"8-bit 9000 x 3 LZW with predictor", 9000, 3, 8, 5, 0, 2},
        {"8-bit 3 x 8194 LZW in strips of 100 rows", 3, 8194, 8, 5, 100, 1},
        {"16-bit 6300 x 2", 6300, 2, 16, 1, 0, 1},
    };
    // Gives the value of a pixel from its position alone, so the file can be filled and the result
    // checked without keeping a second image. One bit makes a chessboard; the deeper kinds change
    // along both axes.
    auto sample = [](int bits, int x, int y) {
        if (bits == 1) return (x + y) & 1;
        const int v = x * 7 + y * 13;
        return bits == 8 ? v & 0xFF : (v * 251) & 0xFFFF;
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows are rounded up to whole bytes: 7000 pixels of 1 bit take 875 bytes, 2 pixels still
        // take 1.
        const size_t rowLength = (static_cast<size_t>(c.w) * c.bits + 7) / 8;
        Bytes raw(rowLength * c.h, 0);
        for (int y = 0; y < c.h; ++y) {
            uint8_t* row = raw.data() + rowLength * y;
            for (int x = 0; x < c.w; ++x) {
                const int v = sample(c.bits, x, y);
                if (c.bits == 1) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (v << (7 - (x & 7))));
                else if (c.bits == 8) row[x] = static_cast<uint8_t>(v);
                else row[2 * x] = static_cast<uint8_t>(v), row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            }
            // Runs from the end so that row[k - 1] still holds its first value when it is
            // subtracted. 10, 13, 17 becomes 10, 3, 4; going forwards would subtract differences
            // from pixels.
            if (c.predictor == 2)
                for (size_t k = rowLength - 1; k > 0; --k) row[k] = static_cast<uint8_t>(row[k] - row[k - 1]);
        }
        Crafted file;
        file.tags = basicTags(static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h), 1, static_cast<uint16_t>(c.bits), 1,
                              c.compression, c.rowsPerStrip, c.predictor);
        // Strips are cut first and then coded one by one. 8194 rows in strips of 100 give 82
        // strips, the last with 94 rows.
        for (const Bytes& strip : stripsOf(raw, rowLength, c.rowsPerStrip ? c.rowsPerStrip : c.h))
            file.strips.push_back(c.compression == 5 ? lzw(strip) : strip);
        fx.ws.src.FileList[i] = fx.write("big" + std::to_string(i) + ".tif", build(file)).string();
        LoadFrame(fx.ws, i);
        ++i;
        // Sides within the limit stay as they are, so a 2 x 7000 image keeps its width even if its
        // height is cut.
        const int kw = std::min(c.w, MaxImageDimension), kh = std::min(c.h, MaxImageDimension);
        // TiffWidth and TiffHeight keep the size in the file, while the frame, the image, the
        // picture and the 48-bit copy take the cut size.
        EXPECT_EQ(fx.ws.src.TiffWidth, c.w);
        EXPECT_EQ(fx.ws.src.TiffHeight, c.h);
        EXPECT_EQ(fx.ws.src.FrameWidth, kw);
        EXPECT_EQ(fx.ws.src.FrameHeight, kh);
        EXPECT_EQ(fx.ws.src.ImageWidth, kw);
        EXPECT_EQ(fx.ws.src.ImageHeight, kh);
        const Bitmap24& pic = fx.ws.Loaded_Image.Picture;
        ASSERT_EQ(pic.width(), kw);
        ASSERT_EQ(pic.height(), kh);
        ASSERT_EQ(fx.ws.LoadedFrame48.Width(), kw);
        ASSERT_EQ(fx.ws.LoadedFrame48.Height(), kh);
        // Counted and checked once, so that a fault in a large picture gives one message and not
        // one for each pixel.
        int wrong = 0;
        for (int y = 0; y < kh; ++y)
            for (int x = 0; x < kw; ++x) {
                const int v = sample(c.bits, x, y);
                // 1-bit pixels show as 0 or 255, 8-bit ones as they are, 16-bit ones on the full
                // scale. Words are compared for 16 bits alone, as the indexed depths leave them
                // zero.
                const int shown = c.bits == 1 ? v * 255 : c.bits == 8 ? v : static_cast<int>(Round(v / 65535.0 * 255));
                if (pic.pixel(x, y)[1] != shown || (c.bits == 16 && fx.ws.LoadedFrame48.Word(x, y, 1) != v)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// An image too large for the working size, opened as a series: read, cut and warned about.
TEST(TiffFrame, TallGreySeriesOfTifffileOpensCut) {
    test::OpeningFixture fx;
    const auto a = fx.dir / "tall0.tif", b = fx.dir / "tall1.tif";
    // Row y of file k holds (3 * y + k) mod 256, so the two files differ by one in each row and
    // can be told apart.
    const auto r = test::runPython(R"(
import sys
import numpy as np
import tifffile
for k, name in enumerate(sys.argv[1:]):
    tifffile.imwrite(name, ((np.arange(9000) * 3 + k) % 256).astype(np.uint8).reshape(9000, 1), photometric="minisblack")
)",
                                   {a.string(), b.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    // The names are passed in reverse order. The pixels checked at the end are those of tall0, so
    // the opened series has to begin with it regardless.
    fx.openDialog({b.string(), a.string()}, fiTIFF);
    ASSERT_TRUE(fx.ws.src.SourceLoaded);
    bool warned = false;
    for (const auto& m : fx.host.messages) warned = warned || m.request.caption == "File warning";
    EXPECT_TRUE(warned);
    // The source keeps its full height of 9000 next to the cut height of the image.
    EXPECT_EQ(fx.ws.src.SourceHeight, 9000);
    EXPECT_EQ(fx.ws.src.ImageHeight, MaxImageDimension);
    EXPECT_EQ(fx.ws.src.ImageWidth, 1);
    const Bitmap24& pic = fx.ws.Loaded_Image.Picture;
    ASSERT_EQ(pic.height(), MaxImageDimension);
    // Row 255 shows 765 mod 256 = 253; tall1 would show 254. The last row tested, 6215, has to lie
    // below MaxImageDimension.
    for (int y : {0, 1, 255, 6215}) EXPECT_EQ(pic.pixel(0, y)[0], (y * 3) % 256) << y;
}

// A few bytes of LZW codes whose header promises 8193 x 8193 16-bit pixels: refused as
// truncated before anything is sized from the header.
TEST(TiffFrame, TinyLzwFileOfAHugeImageTakesNoMemory) {
    FrameFixture fx;
    Crafted c;
    // At two bytes a pixel the samples alone would need about 134 million bytes, and the 48-bit
    // copy three times that.
    c.tags = basicTags(8193, 8193, 1, 16, 1, 5);
    c.strips = {lzw(Bytes(64, 0))};
    const Bytes file = build(c);
    // Confirms that the file is tiny, so any large allocation could come only from the size in its
    // header.
    EXPECT_LT(file.size(), 200u);
    fx.ws.src.FileList[0] = fx.write("huge.tif", file).string();
    try {
        LoadFrame(fx.ws, 0);
        ADD_FAILURE() << "no error";
    } catch (const SourceError& e) {
        EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
    }
    // Because the peak covers the whole process, an earlier test in the same run that held more
    // than 200 MB would fail this one too.
    EXPECT_LT(peakMemoryMB(), 200.0);
}

TEST(TiffFrame, UnreadableFrameIsReportedByTheLoader) {
    FrameFixture fx;
    fx.ws.src.FileList[0] = (fx.dir / "missing.tif").string();
    // TryLoadFrame turns the exception of LoadFrame into a message to the host and a false result,
    // so the text is looked for at the host and not caught here.
    EXPECT_FALSE(TryLoadFrame(fx.ws, 0));
    ASSERT_NE(fx.host.lastMessage(), nullptr);
    EXPECT_NE(fx.host.lastMessage()->request.text.find("Cannot open file"), std::string::npos);
    EXPECT_NE(fx.host.lastMessage()->request.text.find("missing.tif"), std::string::npos);
    // A valid big-endian header whose directory is said to start at 8, which is exactly where the
    // file ends. The file opens, so this failure comes from decoding and not from a missing file.
    fx.ws.src.FileList[1] = fx.write("bad.tif", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}).string();
    EXPECT_FALSE(TryLoadFrame(fx.ws, 1));
}
