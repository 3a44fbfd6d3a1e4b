// One frame of a file decoded into a value of its own, with the readers the frame loader
// uses: what it holds, and that the loader puts the same frame into the workspace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/LoadFrame.h"
#include "sources/OpenSourceFixture.h"
#include "sources/SourceError.h"

using namespace orbelune;
using orbelune::test::TempDir;

namespace {

// Checks that one BMP or FITS frame decodes into a DecodedFrame, that LoadFrame leaves the same
// picture and samples in a Workspace, and that unreadable files throw SourceError. Files writes
// both frames into its temporary directory and keeps the values they were made from, so a test can
// compare a decoded frame with its source. The directory is declared first because the FITS member
// writes into it while being initialised.
struct Files {
    TempDir dir;
    Bitmap24 bmp{5, 3};
    T2d_Varray fits = test::writeRampFits(dir / "f.fit");   // samples x * 100 + y

    Files() {
        for (int y = 0; y < bmp.height(); ++y)
            for (int x = 0; x < bmp.width(); ++x)
                bmp.setPixel(x, y, static_cast<uint8_t>(40 * x), static_cast<uint8_t>(70 * y),
                             static_cast<uint8_t>(200 - 9 * x * y));
        WriteBmpFile(dir / "f.bmp", bmp);
    }
};

}  // namespace

TEST(DecodeFrameFile, BmpAndFitsFramesAsTheirReadersGiveThem) {
    Files f;

    const DecodedFrame bmp = DecodeFrameFile(f.dir / "f.bmp", skBMP);
    EXPECT_EQ(bmp.Picture, f.bmp);
    EXPECT_EQ(bmp.BitDepth, 8);
    EXPECT_TRUE(bmp.Mono.empty());
    EXPECT_FALSE(bmp.Deep.OwnsPixels());

    const DecodedFrame fits = DecodeFrameFile(f.dir / "f.fit", skFITS);
    ASSERT_EQ(fits.Mono.width(), 4);
    ASSERT_EQ(fits.Mono.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(fits.Mono(x, y), f.fits(x, y)) << x << "," << y;
    EXPECT_EQ(fits.Bitpix, 16);
    EXPECT_EQ(fits.BitDepth, 16);
    // The ramp runs from 0 at (0, 0) to 3 x 100 + 2 = 302 at (3, 2); the info text and the grey
    // view below rest on these limits.
    EXPECT_EQ(fits.DataMin, 0.0);
    EXPECT_EQ(fits.DataMax, 302.0);
    EXPECT_EQ(fits.InfoText, "16bits, lo:0 hi:302");
    // Grey view: (v - lo) / (hi - lo + 1) x 255, rounded half to even.
    ASSERT_EQ(fits.Picture.width(), 4);
    EXPECT_EQ(fits.Picture.pixel(3, 2)[0], 254);   // 302 / 303 x 255 = 254.2
    EXPECT_EQ(fits.Picture.pixel(1, 0)[1], 84);    // 100 / 303 x 255 = 84.2
    EXPECT_EQ(fits.Picture.pixel(0, 0)[2], 0);
}

TEST(DecodeFrameFile, TheLoaderPutsTheSameFrameIntoTheWorkspace) {
    Files f;
    const struct {
        const char* file;
        uint8_t kind;
    } cases[] = {{"f.bmp", skBMP}, {"f.fit", skFITS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const DecodedFrame frame = DecodeFrameFile(f.dir / c.file, c.kind);
        ScriptedHost host;
        Workspace ws(host);
        ws.src.SourceKind = c.kind;
        ws.src.IndexedSource = true;
        ws.src.SourceIsFIT = c.kind == skFITS;
        // The source state has to be filled before LoadFrame, which is given only the workspace
        // and the index 0 into this list.
        ws.src.FileList[0] = (f.dir / c.file).string();
        LoadFrame(ws, 0);
        EXPECT_EQ(ws.Loaded_Image.Picture, frame.Picture);
        // The sizes must agree before the loop indexes the workspace plane; for the BMP frame Mono
        // is empty, so the loop compares nothing.
        ASSERT_EQ(ws.MonoFramePlane.width(), frame.Mono.width());
        ASSERT_EQ(ws.MonoFramePlane.height(), frame.Mono.height());
        for (int y = 0; y < frame.Mono.height(); ++y)
            for (int x = 0; x < frame.Mono.width(); ++x) EXPECT_EQ(ws.MonoFramePlane(x, y), frame.Mono(x, y));
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST(DecodeFrameFile, FailuresThrowAndTellTheirNotice) {
    TempDir dir;
    // BITPIX 64: the notice is told before the error; without one nothing is told.
    test::writeBitpix64Fits(dir / "wide.fit");
    std::vector<std::string> told;
    const FrameNotice notice = [&](const std::string& caption, const std::string& text) {
        told.push_back(caption + ": " + text);
    };
    EXPECT_THROW(DecodeFrameFile(dir / "wide.fit", skFITS, false, notice), SourceError);
    EXPECT_EQ(told, (std::vector<std::string>{"Fits format error: Unsupported fits format"}));
    EXPECT_THROW(DecodeFrameFile(dir / "wide.fit", skFITS), SourceError);

    // Four bytes end inside the BMP file header, which alone takes 14.
    test::writeFile(dir / "short.bmp", {'B', 'M', 0, 0});
    EXPECT_THROW(DecodeFrameFile(dir / "short.bmp", skBMP), SourceError);
    EXPECT_THROW(DecodeFrameFile(dir / "missing.fit", skFITS), SourceError);
    EXPECT_THROW(DecodeFrameFile(dir / "f.avi", skVideo), SourceError);
    // The four later failures were called without a notice, so the list still holds the single
    // BITPIX entry.
    EXPECT_EQ(told.size(), 1u);
}
