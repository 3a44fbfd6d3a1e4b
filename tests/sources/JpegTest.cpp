// JPEG frames: our decoding must equal djpeg's fast-integer decoding byte for byte,
// and damaged files must end in a message, never in a grey or half-decoded frame.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "sources/BmpReader.h"
#include "sources/JpegFixture.h"
#include "sources/JpegReader.h"
#include "sources/LoadFrame.h"
#include "sources/SourceError.h"
#include "support/TestSupport.h"

using namespace orbelune;
using orbelune::test::runCommand;
using orbelune::test::shellQuote;
using orbelune::test::TempDir;

namespace {

// A smooth gradient with fine texture, so the fast and the accurate transform differ.
uint8_t sample(int x, int y, int c) {
    // The sum wraps at 256 through the mask, so the gradient also has hard jumps. The last term
    // adds 0 or 48 in squares of four pixels. For x 4, y 0, c 1 it is 20 + 0 + 70 + 2 * 9 + 48 =
    // 156.
    return static_cast<uint8_t>((x * 5 + y * 3 + c * 70 + ((x * 7 + y * 11) % 13) * 9 + ((x ^ y) & 4) * 12) & 0xFF);
}

// Writes a binary PNM, one byte per pixel for P5 and three for P6, rows from the top. A grey file
// takes channel 0 of the sample alone. The stream closes on return, so the tool started next finds
// the file complete.
void writePnm(const std::filesystem::path& p, int w, int h, bool grey) {
    std::ofstream out(p, std::ios::binary);
    out << (grey ? "P5\n" : "P6\n") << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < (grey ? 1 : 3); ++c) out.put(static_cast<char>(sample(x, y, c)));
}

// cjpeg's file from our PNM; returns its path.
std::filesystem::path makeJpeg(const TempDir& dir, const std::string& name, int w, int h, bool grey,
                               const std::string& options) {
    const auto pnm = dir / (name + (grey ? ".pgm" : ".ppm"));
    const auto jpg = dir / (name + ".jpg");
    writePnm(pnm, w, h, grey);
    // Only the paths are quoted. The options go in as they are, so that the shell splits "-quality
    // 95 -sample 1x1" into separate arguments.
    const auto r = runCommand("cjpeg " + options + " -outfile " + shellQuote(jpg.string()) + " " + shellQuote(pnm.string()), true);
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(r.status, 0) << r.output;
    return jpg;
}

// The reference picture: djpeg writes a BMP and our own BMP reader loads it. A comparison
// therefore also depends on that reader and on the size it cuts to.
Bitmap24 djpeg(const TempDir& dir, const std::filesystem::path& jpg, const std::string& dct) {
    // The transform is part of the name, so the "fast" and "int" results of one JPEG don't
    // overwrite each other.
    const auto bmp = dir / (jpg.stem().string() + "-" + dct + ".bmp");
    const auto r = runCommand("djpeg -dct " + dct + " -bmp -outfile " + shellQuote(bmp.string()) + " " + shellQuote(jpg.string()), true);
    EXPECT_EQ(r.status, 0) << r.output;
    Bitmap24 out;
    ReadBmpFile(bmp, out);
    return out;
}

Bitmap24 decodeFile(const std::filesystem::path& p) {
    const auto bytes = test::readFile(p);
    Bitmap24 out;
    DecodeJpeg(bytes.data(), bytes.size(), out);
    return out;
}

// The grey flag chooses the PNM written for cjpeg, not the kind of JPEG that comes out.
// "greyscaled" starts from colour samples and becomes grey through its option.
struct JpegCase {
    const char* name;
    int w, h;
    bool grey;
    const char* options;
};

// No width or height here is a multiple of 8, so the blocks at the right and bottom edges are
// partly filled in every case. 61 x 37 with 16 pixel units leaves 13 columns and 5 rows over.
const JpegCase kCases[] = {
    {"colour420", 61, 37, false, "-quality 75"},
    {"colour444", 130, 67, false, "-quality 95 -sample 1x1"},
    {"colour422restart", 45, 29, false, "-sample 2x1 -restart 1 -optimize"},
    {"progressive", 77, 53, false, "-progressive"},
    {"arithmetic", 33, 18, false, "-arithmetic"},
    {"onepixel", 1, 1, false, ""},
    {"tiny", 7, 5, false, "-sample 2x2"},
    {"grey", 59, 41, true, "-quality 90"},
    {"greyprogressive", 31, 63, true, "-progressive"},
    {"greyscaled", 50, 9, false, "-grayscale"},
};

}  // namespace

TEST(Jpeg, EqualsDjpegFastIntegerDecodingByteForByte) {
    ORBELUNE_REQUIRE_TOOL("cjpeg");
    ORBELUNE_REQUIRE_TOOL("djpeg");
    TempDir dir;
    bool someDiffer = false;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto jpg = makeJpeg(dir, c.name, c.w, c.h, c.grey, c.options);
        const Bitmap24 ours = decodeFile(jpg);
        const Bitmap24 ref = djpeg(dir, jpg, "fast");
        // The sizes are fatal checks because the loop below reads pixels up to the size of the
        // case.
        ASSERT_EQ(ours.width(), c.w);
        ASSERT_EQ(ours.height(), c.h);
        EXPECT_TRUE(ours == ref);
        // A one-component JPEG must give three equal bytes per pixel. The option text is compared
        // as a whole, so a new grey case with further options needs this condition extended.
        if (c.grey || std::string(c.options) == "-grayscale") {
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const uint8_t* p = ours.pixel(x, y);
                    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
                }
        }
        // Once one case has differed, the short circuit saves the further djpeg runs with the
        // accurate transform.
        someDiffer = someDiffer || !(ours == djpeg(dir, jpg, "int"));
    }
    // The fixtures tell the fast transform from the accurate one.
    EXPECT_TRUE(someDiffer);
}

TEST(Jpeg, LoadFrameFillsLoadedImageAndSizes) {
    ORBELUNE_REQUIRE_TOOL("cjpeg");
    ORBELUNE_REQUIRE_TOOL("djpeg");
    TempDir dir;
    // 7001 columns exceed MaxImageDimension, while three rows keep the file small. Only the width
    // is cut.
    const auto jpg = makeJpeg(dir, "frame_x", 7001, 3, false, "");
    ScriptedHost host;
    Workspace ws(host);
    ws.src.SourceKind = skJPG;
    ws.src.SourceIsJPG = true;
    ws.src.IndexedSource = true;
    ws.src.FileList[0] = jpg.string();
    ws.src.Frame16Bit = true;
    // A small 48-bit buffer with one known word. If the JPEG path resized or filled it, the check
    // at the end would find another value.
    ws.LoadedFrame48.SetSize(4, 4);
    ws.LoadedFrame48.Word(1, 1, 2) = 4242;

    LoadFrame(ws, 0);
    // The frame keeps the working size; the BMP reader cuts djpeg's file alike.
    EXPECT_EQ(ws.Loaded_Image.Picture.width(), MaxImageDimension);
    EXPECT_EQ(ws.Loaded_Image.Picture.height(), 3);
    EXPECT_TRUE(ws.Loaded_Image.Picture == djpeg(dir, jpg, "fast"));
    // JpegWidth keeps the width stored in the file, and ImageWidth below holds the width after the
    // cut.
    EXPECT_EQ(ws.src.JpegWidth, 7001);
    EXPECT_EQ(ws.src.JpegHeight, 3);
    EXPECT_EQ(ws.src.ImageWidth, MaxImageDimension);
    EXPECT_EQ(ws.src.ImageHeight, 3);
    // The 48-bit buffer and its flag belong to other readers.
    EXPECT_TRUE(ws.src.Frame16Bit);
    EXPECT_EQ(ws.LoadedFrame48.Word(1, 1, 2), 4242);
}

TEST(Jpeg, DamagedFilesGiveAMessageAndKeepThePreviousFrame) {
    ORBELUNE_REQUIRE_TOOL("cjpeg");
    TempDir dir;
    const auto base = test::readFile(makeJpeg(dir, "base", 64, 48, false, "-quality 90"));
    const auto prog = test::readFile(makeJpeg(dir, "prog", 64, 48, false, "-progressive"));
    // Guards the cuts below: with a shorter file, the cut to 20 bytes could lengthen it with
    // zeros, or the half could end inside the headers.
    ASSERT_GT(base.size(), 600u);

    // Takes the bytes by value, so base and prog stay whole for the later cases.
    auto cut = [](std::vector<unsigned char> v, size_t n) { v.resize(n); return v; };
    // Start of frame: FF C0/C2, length, precision, height, width.
    auto withSize = [](std::vector<unsigned char> v, int w, int h) {
        // The search begins after the two-byte start marker, and the bound keeps the last byte
        // written, i + 8, inside the file. Height comes before width, high byte first: 65000 is
        // stored as FD E8.
        for (size_t i = 2; i + 9 < v.size(); ++i)
            if (v[i] == 0xFF && (v[i + 1] == 0xC0 || v[i + 1] == 0xC2)) {
                v[i + 5] = static_cast<unsigned char>(h >> 8); v[i + 6] = static_cast<unsigned char>(h);
                v[i + 7] = static_cast<unsigned char>(w >> 8); v[i + 8] = static_cast<unsigned char>(w);
                break;
            }
        return v;
    };
    // A wrong marker inside the entropy data of a file with restart markers.
    auto restartFile = test::readFile(makeJpeg(dir, "rst", 64, 48, false, "-restart 1B"));
    // Starts at the middle, so that part of the picture is decoded before the wrong marker. In
    // entropy data a literal FF is followed by 00, so a pair from FF D0 to FF D7 there is a real
    // restart marker.
    for (size_t i = restartFile.size() / 2; i + 1 < restartFile.size(); ++i)
        if (restartFile[i] == 0xFF && restartFile[i + 1] >= 0xD0 && restartFile[i + 1] <= 0xD7) {
            // Adding 3 modulo 8 gives a different number that is still a restart marker: D6
            // becomes 0xD0 + ((6 + 3) & 7) = D1.
            restartFile[i + 1] = static_cast<unsigned char>(0xD0 + ((restartFile[i + 1] - 0xD0 + 3) & 7));
            break;
        }

    struct Bad { const char* name; std::vector<unsigned char> bytes; const char* text; };
    // Each text is a fragment expected in the message. "no end marker" loses just the last two
    // bytes, and "progressive cut" loses later scans although the earlier ones may already cover
    // the whole picture.
    const std::vector<Bad> bad = {
        {"empty", {}, "empty"},
        {"not a JPEG", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "JPEG"},
        {"header only", cut(base, 20), "truncated"},
        {"half the data", cut(base, base.size() / 2), "truncated"},
        {"no end marker", cut(base, base.size() - 2), "truncated"},
        {"progressive cut", cut(prog, prog.size() * 3 / 4), "truncated"},
        {"absurd size", withSize(base, 65000, 65000), "too large"},
        {"zero width", withSize(base, 0, 48), "JPEG"},
        {"wrong restart marker", restartFile, "damaged"},
    };

    ScriptedHost host;
    Workspace ws(host);
    // A small frame with one known pixel stands for the previous picture. It is compared after
    // every case, so a failure that changes it shows under that case's name.
    ws.Loaded_Image.Picture.setSize(3, 2);
    ws.Loaded_Image.Picture.setPixel(1, 1, 9, 8, 7);
    const Bitmap24 before = ws.Loaded_Image.Picture;
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        const auto p = dir / "bad.jpg";
        test::writeFile(p, b.bytes);
        try {
            LoadJpegFrame(ws, p.string());
            // Reached only when nothing was thrown. An exception of another type passes the catch
            // and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(b.text), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("bad.jpg"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(ws.Loaded_Image.Picture == before);
    }
    EXPECT_THROW(LoadJpegFrame(ws, (dir / "missing.jpg").string()), SourceError);
}

TEST(Jpeg, CmykFilesReadAsDjpegMakesThemRgb) {
    ORBELUNE_REQUIRE_TOOL("djpeg");
    TempDir dir;
    // Four components as image editors write them: inverted CMYK with the Adobe marker,
    // stored as CMYK or transformed to YCCK.
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    // Both files are given to the compressor as CMYK. The last element sets how they are stored,
    // so YCCK includes the colour transform.
    for (const auto& [name, w, h, stored] : {std::tuple{"CMYK", 45, 29, JCS_CMYK}, std::tuple{"YCCK", 33, 18, JCS_YCCK}}) {
        const auto jpg = dir / (std::string(name) + ".jpg");
        test::writeFile(jpg, test::CompressJpeg({w, h, JCS_CMYK, stored}, [](int x, int y, int c) {
                            // The samples are inverted, so 255 means no ink, as in files with the
                            // Adobe marker.
                            return static_cast<unsigned char>(255 - sample(x, y, c));
                        }));
        files.emplace_back(name, jpg);
    }
    // Adds a file from an independent writer when the tool is installed; the two files made above
    // are tested in either case.
    if (test::toolAvailable("/usr/bin/convert")) {
        writePnm(dir / "c.ppm", 16, 16, false);
        const auto r = runCommand("/usr/bin/convert " + shellQuote((dir / "c.ppm").string()) + " -colorspace CMYK " +
                                  shellQuote((dir / "magick.jpg").string()), true);
        ASSERT_EQ(r.status, 0) << r.output;
        files.emplace_back("ImageMagick", dir / "magick.jpg");
    }
    for (const auto& [name, jpg] : files) {
        SCOPED_TRACE(name);
        const auto bytes = test::readFile(jpg);
        ASSERT_GT(bytes.size(), 20u);
        // Without this marker the file would not exercise the inverted form, and an equal result
        // would prove less.
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Adobe"), std::string::npos);
        const Bitmap24 ours = decodeFile(jpg);
        const Bitmap24 ref = djpeg(dir, jpg, "fast");
        // Two empty bitmaps could compare equal, so the reference must have a size before the
        // comparison counts.
        ASSERT_GT(ref.width(), 0);
        EXPECT_TRUE(ours == ref);
        EXPECT_FALSE(ours == Bitmap24(ours.width(), ours.height())) << "the frame is not black";
    }
}
