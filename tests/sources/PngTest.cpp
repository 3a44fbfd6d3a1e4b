// PNG frames: files written by ImageMagick and Pillow from known samples must read back
// to the same words (16 bits exact, grey spread to three channels, alpha dropped), and
// damaged files must end in a message with the previous frame kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/ScriptedHost.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "sources/LoadFrame.h"
#include "sources/PngReader.h"
#include "sources/SourceError.h"
#include "support/TestSupport.h"

using namespace orbelune;
using orbelune::test::runCommand;
using orbelune::test::shellQuote;
using orbelune::test::TempDir;

namespace {

// Writes each file with an independent tool from random samples (extremes included)
// and, beside it, the R, G, B values it must read as (little-endian 16-bit words).
// Manifest lines: name|width|height|bits|what pngcheck must call the file.
const char* kMakeFixtures = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image

out = sys.argv[1]
rng = np.random.default_rng(7)
manifest = []

def samples(w, h, ch, bits):
    a = rng.integers(0, 1 << bits, size=(h, w, ch), dtype=np.uint32)
    a.flat[0] = (1 << bits) - 1
    if a.size > 1:
        a.flat[1] = 0
    return a

def expect(name, rgb, bits, kind):
    h, w = rgb.shape[:2]
    rgb.astype('<u2').tofile(f'{out}/{name}.bin')
    manifest.append(f'{name}|{w}|{h}|{bits}|{kind}')

def as_rgb(a):
    return np.repeat(a[:, :, :1], 3, axis=2) if a.shape[2] in (1, 2) else a[:, :, :3]

def magick(name, w, h, ch, bits, args, kind):
    a = samples(w, h, ch, bits)
    tupl = {1: 'GRAYSCALE', 3: 'RGB', 4: 'RGB_ALPHA'}[ch]
    head = f'P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {ch}\nMAXVAL {(1 << bits) - 1}\nTUPLTYPE {tupl}\nENDHDR\n'
    data = a.astype('>u2' if bits == 16 else 'u1').tobytes()
    with open(f'{out}/{name}.pam', 'wb') as f:
        f.write(head.encode() + data)
    subprocess.run(['/usr/bin/convert', f'{out}/{name}.pam'] + args, check=True)
    expect(name, as_rgb(a), bits, kind)

def pil(name, img, rgb, depth, kind, **opts):
    img.save(f'{out}/{name}.png', **opts)
    expect(name, rgb, depth, kind)

grey16 = ['-define', 'png:color-type=0', '-define', 'png:bit-depth=16']
grey8 = ['-define', 'png:color-type=0', '-define', 'png:bit-depth=8']
magick('im_rgb16', 37, 23, 3, 16, [f'PNG48:{out}/im_rgb16.png'], '48-bit RGB, non-interlaced')
magick('im_rgb16_adam7', 29, 19, 3, 16, ['-interlace', 'PNG', f'PNG48:{out}/im_rgb16_adam7.png'], '48-bit RGB, interlaced')
magick('im_rgba16', 17, 11, 4, 16, [f'PNG64:{out}/im_rgba16.png'], '64-bit RGB+alpha')
magick('im_grey16', 19, 31, 1, 16, grey16 + [f'PNG:{out}/im_grey16.png'], '16-bit grayscale')
magick('im_rgb8', 33, 17, 3, 8, [f'PNG24:{out}/im_rgb8.png'], '24-bit RGB')
magick('im_rgb8_adam7', 10, 9, 3, 8, ['-interlace', 'PNG', f'PNG24:{out}/im_rgb8_adam7.png'], '24-bit RGB, interlaced')
magick('im_grey8', 13, 7, 1, 8, grey8 + [f'PNG:{out}/im_grey8.png'], '8-bit grayscale')

a = samples(21, 5, 1, 8)
pil('pil_L', Image.fromarray(a[:, :, 0].astype(np.uint8), 'L'), as_rgb(a), 8, '8-bit grayscale')
a = samples(9, 9, 2, 8)
pil('pil_LA', Image.fromarray(a.astype(np.uint8), 'LA'), as_rgb(a), 8, '16-bit grayscale+alpha')
a = samples(15, 7, 4, 8)
pil('pil_RGBA', Image.fromarray(a.astype(np.uint8), 'RGBA'), a[:, :, :3], 8, '32-bit RGB+alpha')
a = samples(1, 1, 3, 8)
pil('pil_1x1', Image.fromarray(a.astype(np.uint8), 'RGB'), a, 8, '24-bit RGB')
a = samples(27, 3, 1, 16)
pil('pil_I16', Image.fromarray(a[:, :, 0].astype(np.uint16)).convert('I;16'), as_rgb(a), 16, '16-bit grayscale')
bits = rng.integers(0, 2, size=(6, 11)).astype(bool)
pil('pil_1bit', Image.fromarray(bits), np.repeat(bits[:, :, None] * 255, 3, axis=2), 8, '1-bit grayscale')
for name, colours, pbits, kind in (('pil_P4', 16, 4, '4-bit palette'), ('pil_P8', 200, 8, '8-bit palette')):
    pal = samples(colours, 1, 3, 8)[0]
    idx = rng.integers(0, colours, size=(13, 23)).astype(np.uint8)
    img = Image.fromarray(idx, 'P')
    img.putpalette(pal.astype(np.uint8).flatten().tolist())
    pil(name, img, pal[idx], 8, kind, bits=pbits, transparency=bytes([0, 128] + [255] * (colours - 2)))

with open(f'{out}/manifest.txt', 'w') as f:
    f.write('\n'.join(manifest) + '\n')
)PY";

// One file of the test set: a manifest line plus its expected words, row by row with R, G, B for
// each pixel. The bits field is the depth the reader must deliver, not the depth stored in the
// file: the 1-bit and palette files are listed with 8.
struct Fixture {
    std::string name;
    int w = 0, h = 0, bits = 0;
    std::string kind;
    std::vector<uint16_t> rgb;
};

// Runs the script, then walks its manifest and loads the .bin file beside each picture. A failed
// script is only recorded here and the reading goes on, so without a manifest the result is an
// empty vector and the caller has to check the count.
std::vector<Fixture> makeFixtures(const TempDir& dir) {
    const auto r = test::runPython(kMakeFixtures, {dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<Fixture> out;
    std::ifstream manifest(dir / "manifest.txt");
    std::string line;
    while (std::getline(manifest, line)) {
        std::stringstream ss(line);
        Fixture f;
        std::string w, h, bits;
        std::getline(ss, f.name, '|');
        std::getline(ss, w, '|');
        std::getline(ss, h, '|');
        std::getline(ss, bits, '|');
        // The description is the last field and is read up to the end of the line, so it may hold
        // spaces and commas, as in "48-bit RGB, interlaced". A new manifest field has to go in
        // front of it.
        std::getline(ss, f.kind);
        f.w = std::stoi(w);
        f.h = std::stoi(h);
        f.bits = std::stoi(bits);
        const auto bytes = test::readFile(dir / (f.name + ".bin"));
        f.rgb.resize(bytes.size() / 2);
        // The script writes the low byte first, so the bytes 34 12 become 0x1234. Building the
        // word by shifts keeps this independent of the byte order of the machine.
        for (size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        out.push_back(std::move(f));
    }
    return out;
}

PngImage decodeFile(const std::filesystem::path& p) {
    const auto bytes = test::readFile(p);
    return DecodePng(bytes.data(), bytes.size());
}

// A PNG of our own making, for the damaged files: rows of zero-filter bytes.
struct PngBuilder {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<unsigned char> bytes = std::vector<unsigned char>(std::begin(kSignature), std::end(kSignature));
    // Appends the most significant byte first, as PNG stores its integers: 40 becomes 00 00 00 28.
    static void be32(std::vector<unsigned char>& v, uint32_t x) {
        for (int i = 3; i >= 0; --i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
    }
    // The length field counts the data alone, while the CRC covers the type and the data but not
    // the length. A chunk therefore takes 12 bytes more than its data, and an empty IEND is
    // exactly 12 bytes long; the damaged files below rely on these sizes. The type must have four
    // characters.
    void chunk(const char* type, const std::vector<unsigned char>& data) {
        be32(bytes, static_cast<uint32_t>(data.size()));
        std::vector<unsigned char> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), body.begin(), body.end());
        be32(bytes, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    }
    // Nothing is checked here, so that the tests can also write a zero width or a depth the colour
    // type does not allow. The data is 13 bytes: width, height, depth, colour type, two method
    // bytes that must be 0, and the interlace flag. The whole chunk is thus 25 bytes.
    void ihdr(uint32_t w, uint32_t h, int depth, int colourType, bool adam7 = false) {
        std::vector<unsigned char> d;
        be32(d, w);
        be32(d, h);
        d.insert(d.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colourType), 0, 0,
                           static_cast<unsigned char>(adam7)});
        chunk("IHDR", d);
    }
    // The rows of an image of samples(x, y, c) (c < channels), each row with filter byte 0;
    // interlaced: the seven passes of Adam7 one after the other.
    template <class Sample>
    static std::vector<unsigned char> rows(int w, int h, int channels, int depth, bool adam7, Sample sample) {
        // Each entry is first column, first row, column step, row step. The second pass, {4, 0, 8,
        // 8}, takes columns 4, 12, 20 and so on of rows 0, 8, 16. In an image 3 pixels wide that
        // pass has no column at all.
        static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        static constexpr int kWhole[1][4] = {{0, 0, 1, 1}};
        std::vector<unsigned char> raw;
        // The two tables have different lengths and so different types; wrapping both in a span
        // gives the conditional one common type to loop over.
        for (const auto& p : adam7 ? std::span<const int[4]>(kPasses) : std::span<const int[4]>(kWhole)) {
            if (p[0] >= w) continue;   // a pass without columns has no rows either
            for (int y = p[1]; y < h; y += p[3]) {
                raw.push_back(0);
                for (int x = p[0]; x < w; x += p[2])
                    for (int c = 0; c < channels; ++c) {
                        // The coordinates are those of the full image also inside a pass, so one
                        // sample function serves both layouts and the later comparison.
                        // Sixteen-bit words go out high byte first, 0x1234 as 12 34. Samples are
                        // not packed, so depths below 8 cannot be written this way.
                        const unsigned v = sample(x, y, c);
                        if (depth == 16) raw.push_back(static_cast<unsigned char>(v >> 8));
                        raw.push_back(static_cast<unsigned char>(v));
                    }
            }
        }
        return raw;
    }
    void idat(const std::vector<unsigned char>& raw) {
        // compressBound gives the largest size the result can have, and compress then replaces n
        // by the size really used. Without the resize the unused tail would become part of the
        // chunk, its length and its CRC.
        uLongf n = compressBound(static_cast<uLong>(raw.size()));
        std::vector<unsigned char> z(n);
        compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
        z.resize(n);
        chunk("IDAT", z);
    }
};

// The number of rows written is separate from the height in the header, so a file can announce
// more rows than it holds: rgb8Png(40, 30, 12) is well formed in its chunks but lacks 18 rows. The
// pixel bytes follow a fixed formula, which makes the file the same on every run.
std::vector<unsigned char> rgb8Png(int w, int h, int rows) {
    PngBuilder b;
    b.ihdr(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, 2);
    std::vector<unsigned char> raw;
    for (int y = 0; y < rows; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 3 * w; ++x) raw.push_back(static_cast<unsigned char>(x * 7 + y * 29));
    }
    b.idat(raw);
    b.chunk("IEND", {});
    return b.bytes;
}

// Puts any header in front of 64 zero bytes of row data. All chunks carry a correct CRC, so a
// refusal has to come from the announced size or format, or from the rows that are not there.
std::vector<unsigned char> headerOnly(uint32_t w, uint32_t h, int depth, int colourType) {
    PngBuilder b;
    b.ihdr(w, h, depth, colourType);
    b.idat(std::vector<unsigned char>(64, 0));
    b.chunk("IEND", {});
    return b.bytes;
}

}  // namespace

TEST(Png, FilesOfImageMagickAndPillowReadToTheirWords) {
    ORBELUNE_REQUIRE_TOOL("/usr/bin/convert");
    ORBELUNE_REQUIRE_TOOL("pngcheck");
    TempDir dir;
    const auto fixtures = makeFixtures(dir);
    // Seven files come from ImageMagick and eight from Pillow. The count also catches a script
    // that stopped before writing its manifest, where the loop below would pass without testing
    // anything.
    ASSERT_EQ(fixtures.size(), 15u);
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        const auto png = dir / (f.name + ".png");
        const auto check = runCommand("pngcheck " + shellQuote(png.string()), true);
        ASSERT_EQ(check.status, 0) << check.output;
        // Without this check a tool that quietly chose another depth or colour type would still
        // give matching pixels, and the format meant to be tested would go untested.
        ASSERT_NE(check.output.find(f.kind), std::string::npos) << check.output;   // the tool made what we asked for

        const PngImage img = decodeFile(png);
        ASSERT_EQ(img.bitmap.width(), f.w);
        ASSERT_EQ(img.bitmap.height(), f.h);
        EXPECT_EQ(img.sixteenBit, f.bits == 16);
        int mismatches = 0;
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The expected words lie row by row with three to a pixel: in a picture 37
                    // wide, x = 2, y = 1, c = 1 is entry (37 + 2) * 3 + 1 = 118.
                    const uint16_t want = f.rgb[(static_cast<size_t>(y) * f.w + x) * 3 + c];
                    // The bitmap keeps its bytes in the order B, G, R, so channel 0, red, is byte
                    // 2.
                    const uint8_t byte = img.bitmap.pixel(x, y)[2 - c];
                    if (f.bits == 16) {
                        mismatches += img.words.Word(x, y, c) != want;
                        // The shift binds tighter than the comparison. The 8-bit picture must hold
                        // the high byte of the word, cut and not rounded: 0xABFF shows as 0xAB.
                        mismatches += byte != want >> 8;
                    } else {
                        mismatches += byte != want;
                    }
                }
        // Differences are counted and reported once per file, since one wrong row would otherwise
        // print a failure for each of its samples.
        EXPECT_EQ(mismatches, 0);
        if (f.bits == 16) {
            // The word buffer has one column and one row more than the picture, 38 x 24 for a file
            // of 37 x 23, and the words looked at there must be zero. The word at the origin is
            // 65535 because the script sets the first sample of every set to the largest value.
            EXPECT_EQ(img.words.Width(), f.w + 1);
            EXPECT_EQ(img.words.Height(), f.h + 1);
            EXPECT_EQ(img.words.Word(0, 0, 0), 65535);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(img.words.Word(f.w, 0, c), 0);
                EXPECT_EQ(img.words.Word(0, f.h, c), 0);
            }
        } else {
            // An 8-bit file must come back without a word buffer. LoadFrame has to leave the
            // existing 48-bit frame alone for such files, as the next test checks.
            EXPECT_FALSE(img.words.OwnsPixels());
        }
    }
}

TEST(Png, LoadFrameSetsFrame16BitAndLeavesTheBufferAloneFor8Bit) {
    ORBELUNE_REQUIRE_TOOL("/usr/bin/convert");
    TempDir dir;
    const auto fixtures = makeFixtures(dir);
    ScriptedHost host;
    Workspace ws(host);
    // These fields make the workspace look as if a list of PNG files had been opened, so that
    // LoadFrame takes its file name from FileList by index.
    ws.src.SourceKind = skPNG;
    ws.src.SourceIsPNG = true;
    ws.src.IndexedSource = true;
    ws.src.FileList[0] = (dir / "im_grey16.png").string();
    ws.src.FileList[1] = (dir / "im_rgb8.png").string();

    LoadFrame(ws, 0);
    EXPECT_TRUE(ws.src.Frame16Bit);
    EXPECT_EQ(ws.src.PngWidth, 19);
    EXPECT_EQ(ws.src.PngHeight, 31);
    EXPECT_EQ(ws.src.ImageWidth, 19);
    EXPECT_EQ(ws.LoadedFrame48.Width(), 20);
    EXPECT_EQ(ws.LoadedFrame48.Height(), 32);
    EXPECT_EQ(ws.LoadedFrame48.Word(0, 0, 0), 65535);
    EXPECT_EQ(ws.LoadedFrame48.Word(0, 0, 2), 65535);   // grey fills all three words
    EXPECT_EQ(ws.Loaded_Image.Picture.width(), 19);
    // A copy of the whole buffer, 20 x 32 pixels of three words with the extra column and row
    // included, to compare with after the 8-bit file has been loaded.
    const std::vector<uint16_t> words16(ws.LoadedFrame48.Pixels(), ws.LoadedFrame48.Pixels() + 20 * 32 * 3);

    LoadFrame(ws, 1);
    EXPECT_FALSE(ws.src.Frame16Bit);
    EXPECT_EQ(ws.src.PngWidth, 33);
    EXPECT_EQ(ws.src.PngHeight, 17);
    EXPECT_EQ(ws.Loaded_Image.Picture.width(), 33);
    // An assertion, because the copy on the next line counts on the buffer still having the layout
    // of the 16-bit frame. The words of that frame stay in place, so Frame16Bit alone tells
    // whether they belong to the picture now loaded.
    ASSERT_EQ(ws.LoadedFrame48.Width(), 20);
    EXPECT_EQ(std::vector<uint16_t>(ws.LoadedFrame48.Pixels(), ws.LoadedFrame48.Pixels() + 20 * 32 * 3), words16);
}

TEST(Png, DamagedFilesGiveAMessageAndKeepThePreviousFrame) {
    const auto good = rgb8Png(40, 30, 30);
    // The undamaged file has to decode first; otherwise an error further down could come from the
    // builder and not from the damage.
    ASSERT_EQ(DecodePng(good.data(), good.size()).bitmap.width(), 40);

    // Both helpers take the file by value, so each case starts again from the intact bytes. flip
    // changes a single bit and leaves the stored CRC as it was.
    auto cut = [](std::vector<unsigned char> v, size_t n) { v.resize(n); return v; };
    auto flip = [](std::vector<unsigned char> v, size_t at) { v[at] ^= 0x10; return v; };
    const size_t idatData = 8 + 25 + 8;   // signature, IHDR chunk, IDAT length and type
    // Garbage instead of the compressed rows, with a correct CRC.
    PngBuilder garbage;
    // Because the CRC is right, this file gets past the chunk check and has to fail in the
    // decompression itself.
    garbage.ihdr(40, 30, 8, 2);
    garbage.chunk("IDAT", std::vector<unsigned char>(200, 0x5A));
    garbage.chunk("IEND", {});

    // The text is a fragment the message must contain. Where it is only "PNG: ", the test leaves
    // open which check finds the damage.
    struct Bad { const char* name; std::vector<unsigned char> bytes; const char* text; };
    // The offsets follow from the chunk sizes. Byte 29 is the first CRC byte of IHDR (8 + 4 + 4 +
    // 13). Dropping 12 bytes removes IEND, and 16 from the end is the first CRC byte of IDAT. A
    // cut at 20 ends just after the width. The 9000 x 2 file needs 2 * (9000 * 6 + 1) = 108002
    // bytes of rows but has 64.
    const std::vector<Bad> bad = {
        {"empty", {}, "empty"},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "PNG"},
        {"signature only", cut(good, 8), "truncated"},
        {"cut in the header", cut(good, 20), "truncated"},
        {"cut in the rows", cut(good, good.size() / 2), "truncated"},
        {"no end chunk", cut(good, good.size() - 12), "truncated"},
        {"bad header CRC", flip(good, 29), "CRC"},
        {"bad rows CRC", flip(good, good.size() - 16), "CRC"},
        {"flipped bit in the rows", flip(good, idatData + 5), "PNG: "},
        {"bad compressed rows", garbage.bytes, "PNG: "},
        {"too few rows", rgb8Png(40, 30, 12), "PNG: "},
        {"absurd size", headerOnly(60000, 60000, 8, 2), "too large"},
        {"beyond libpng's limit", headerOnly(0x7FFFFFFF, 1, 8, 0), "PNG: "},
        {"rows the data cannot hold", headerOnly(9000, 2, 16, 2), "truncated"},
        {"zero width", headerOnly(0, 5, 8, 2), "PNG: "},
        {"bad depth for RGB", headerOnly(5, 5, 4, 2), "PNG: "},
    };

    ScriptedHost host;
    Workspace ws(host);
    // A previous frame with values no case would produce. Frame16Bit is set although most of the
    // bad files are 8-bit, so a loader that stored its results before the decoding had succeeded
    // would be noticed.
    ws.Loaded_Image.Picture.setSize(3, 2);
    ws.Loaded_Image.Picture.setPixel(1, 1, 9, 8, 7);
    ws.LoadedFrame48.SetSize(4, 4);
    ws.LoadedFrame48.Word(2, 3, 1) = 777;
    ws.src.Frame16Bit = true;
    ws.src.PngWidth = 3;
    const Bitmap24 before = ws.Loaded_Image.Picture;
    TempDir dir;
    // All cases share one workspace, so the state checked at the end of each round is also the
    // starting state of the next.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        const auto p = dir / "bad.png";
        test::writeFile(p, b.bytes);
        try {
            LoadPngFrame(ws, p.string());
            // Reached only when the load did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(b.text), std::string::npos) << e.what();
            // The message has to name the file besides giving the reason.
            EXPECT_NE(std::string(e.what()).find("bad.png"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(ws.Loaded_Image.Picture == before);
        EXPECT_TRUE(ws.src.Frame16Bit);
        EXPECT_EQ(ws.src.PngWidth, 3);
        EXPECT_EQ(ws.LoadedFrame48.Width(), 4);
        EXPECT_EQ(ws.LoadedFrame48.Word(2, 3, 1), 777);
    }
    EXPECT_THROW(LoadPngFrame(ws, (dir / "missing.png").string()), SourceError);
}

TEST(Png, FramesBeyondTheWorkingSizeKeepTheirTopLeftPart) {
    const struct {
        const char* name;
        int w, h, depth, colourType;
        bool adam7;
    } cases[] = {
        {"wide RGB", 6300, 3, 8, 2, false},
        {"wide RGB, interlaced", 6250, 6, 8, 2, true},
        {"16 bits wider than the 48-bit buffer", 9000, 2, 16, 2, false},
        {"tall grey 16 bits, interlaced", 3, 6300, 16, 0, true},
        {"small 16 bits, interlaced", 17, 5, 16, 2, true},
    };
    ScriptedHost host;
    Workspace ws(host);
    ws.src.SourceKind = skPNG;
    ws.src.SourceIsPNG = true;
    ws.src.IndexedSource = true;
    TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int channels = c.colourType == 2 ? 3 : 1;
        const unsigned top = (1u << c.depth) - 1;
        // The factors are odd, so neighbouring columns and rows get different values and a shifted
        // or swapped pixel shows up. The arithmetic is unsigned and may wrap. At 8 bits, x = 1, y
        // = 1, ch = 1 gives 177 + 55 + 209 = 441, which is 185 modulo 256.
        auto sample = [&](int x, int y, int ch) { return (x * 2654435761u + y * 40503u + ch * 977u) % (top + 1); };
        PngBuilder b;
        b.ihdr(static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h), c.depth, c.colourType, c.adam7);
        b.idat(PngBuilder::rows(c.w, c.h, channels, c.depth, c.adam7, sample));
        b.chunk("IEND", {});
        const auto file = dir / (std::to_string(index) + ".png");
        test::writeFile(file, b.bytes);
        ws.src.FileList[static_cast<size_t>(index)] = file.string();

        // The file was stored under the same index just above; the increment afterwards gives the
        // next case a slot of its own.
        LoadFrame(ws, index++);
        const int w = std::min(c.w, MaxImageDimension), h = std::min(c.h, MaxImageDimension);
        // PngWidth and PngHeight keep the size of the file, while ImageWidth and ImageHeight give
        // the part that was kept.
        EXPECT_EQ(ws.src.PngWidth, c.w);
        EXPECT_EQ(ws.src.PngHeight, c.h);
        EXPECT_EQ(ws.src.ImageWidth, w);
        EXPECT_EQ(ws.src.ImageHeight, h);
        const Bitmap24& pic = ws.Loaded_Image.Picture;
        ASSERT_EQ(pic.width(), w);
        ASSERT_EQ(pic.height(), h);
        EXPECT_EQ(ws.src.Frame16Bit, c.depth == 16);
        if (c.depth == 16) {
            // The buffer is one larger than the part kept, not than the file. The test stops here
            // on a wrong size, before the loop reads words by position.
            ASSERT_EQ(ws.LoadedFrame48.Width(), w + 1);
            ASSERT_EQ(ws.LoadedFrame48.Height(), h + 1);
        }
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    // A grey file has only channel 0, which must appear in all three. Since sample
                    // is asked for the same x and y as in the file, a match also proves that the
                    // kept part starts at the top left corner.
                    const unsigned want = sample(x, y, channels == 3 ? ch : 0);
                    mismatches += pic.pixel(x, y)[2 - ch] != (c.depth == 16 ? want >> 8 : want);
                    if (c.depth == 16) mismatches += ws.LoadedFrame48.Word(x, y, ch) != want;
                }
        EXPECT_EQ(mismatches, 0);
    }
}
