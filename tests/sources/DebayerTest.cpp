// Colour reconstruction: every method against an independent numpy reference on small
// random mosaics, the geometry of the processed block, and the handlers around it.
#include <gtest/gtest.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "model/Workspace.h"
#include "sources/Debayer.h"
#include "support/ScriptedHost.h"
#include "support/SeriesSupport.h"
#include "support/TestSupport.h"

using namespace orbelune;
using orbelune::test::shellQuote;
using orbelune::test::TempDir;

namespace {

const std::string ToolsDir = ORBELUNE_TOOLS_DIR;

// Exit status 0 means both that the interpreter started and that the import worked. The caller
// skips its test otherwise.
bool numpyAvailable() { return test::runCommand(shellQuote(test::python()) + " -c 'import numpy'", true).status == 0; }

// Each pixel has the same value in all three channels, so the mosaic sample can be read from any
// of them. Both limits are inclusive and must lie within 0 to 255 to survive the cast to a byte.
Bitmap24 greyMosaic(int w, int h, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(d(rng));
            b.setPixel(x, y, v, v, v);
        }
    return b;
}

// The length is in bytes, so callers multiply their element count by the element size.
void writeBytes(const std::filesystem::path& p, const void* data, size_t n) {
    std::ofstream(p, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

// Joins the rows without whatever padding lies between them in memory, 3 bytes per pixel. This is
// the layout of the .in and .out files exchanged with the script.
std::vector<uint8_t> packed(const Bitmap24& b) {
    std::vector<uint8_t> v;
    for (int y = 0; y < b.height(); ++y) v.insert(v.end(), b.row(y), b.row(y) + 3 * b.width());
    return v;
}

// One 8-bit run. The pattern, green, colour and colourPass values go unchanged to DebayerOptions
// and to the line the script reads, so both sides must number the methods alike.
struct Case8 {
    int w, h, pattern, green, colour;
    bool colourPass, dark;
    int lo, hi;   // sample range: a narrow one makes the equal branches common
};

// One 16-bit run. Despite its name, bitDepth holds a number of levels, such as 4096, and not a
// number of bits.
struct Case16 {
    int w, h, pattern, colour;
    bool colourPass;
    int bitDepth;
};

}  // namespace

// ---------------------------------------------------------------- the kernels against the reference

TEST(DebayerReference, EveryMethodPatternAndRowParityMatchesTheNumpyReference) {
    if (!numpyAvailable()) GTEST_SKIP() << "independent tool missing: python3 with numpy";
    TempDir dir;
    // The fixed seed makes runs repeat. The script reads the mosaics from files, so both sides
    // work on the same samples even where another standard library draws different numbers.
    std::mt19937 rng(11);
    std::vector<Case8> cases8;
    // An even size, an odd one and a tiny one. The processed block is 4 smaller each way, so 6 x 7
    // leaves just 2 x 3 pixels. The loops give 3 * 4 * 4 * 3 * 2 = 288 cases, and the next loop
    // adds 12.
    for (const auto& [w, h] : {std::pair{14, 12}, std::pair{15, 13}, std::pair{6, 7}})
        for (int pattern = 0; pattern < 4; ++pattern)
            for (int green = 0; green < 4; ++green)
                for (int colour = 0; colour < 3; ++colour)
                    for (const auto& [lo, hi] : {std::pair{0, 255}, std::pair{98, 101}})
                        cases8.push_back({w, h, pattern, green, colour, true, false, lo, hi});
    for (int pattern = 0; pattern < 4; ++pattern) {
        cases8.push_back({14, 12, pattern, 0, 0, false, false, 0, 255});   // aligning: greens only
        cases8.push_back({15, 12, pattern, 1, 0, true, true, 0, 255});     // raw dark
        cases8.push_back({14, 13, pattern, 3, 1, false, true, 0, 255});
    }
    std::vector<Case16> cases16;
    // Makes 4 * 2 * 2 = 16 cases. Odd patterns get the odd width 15; patterns 0 and 1 use 4096
    // levels, 2 and 3 use 16384.
    for (int pattern = 0; pattern < 4; ++pattern)
        for (const int colour : {0, 1})
            for (const bool pass : {true, false})
                cases16.push_back({pattern % 2 ? 15 : 14, 13, pattern, colour, pass, pattern < 2 ? 4096 : 16384});

    std::ofstream list(dir / "cases.txt");
    std::vector<Bitmap24> ours8;
    // One set of planes for each case, left empty where the case has no dark.
    std::vector<std::array<T2d_Varray, 3>> darks(cases8.size());
    for (size_t i = 0; i < cases8.size(); ++i) {
        const Case8& c = cases8[i];
        const std::string name = (dir / ("c" + std::to_string(i))).string();
        Bitmap24 in = greyMosaic(c.w, c.h, rng, c.lo, c.hi);
        if (c.dark) {
            // Each channel its own value, so a sample read from the wrong channel shows.
            std::uniform_real_distribution<float> d(0.0f, 40.0f * 128.0f);
            std::vector<float> flat;
            // Whole numbers from 0 to 5120, which is 40 steps of an 8-bit sample at 128 each. They
            // are written plane after plane, row by row, and the same value goes into the plane
            // and the file.
            for (auto& p : darks[i]) {
                p.setSize(c.w, c.h);
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x) flat.push_back(p(x, y) = std::round(d(rng)));
            }
            writeBytes(name + ".dark", flat.data(), flat.size() * sizeof(float));
        }
        // The input is saved first because DebayerBitmap works in place and overwrites the mosaic.
        const auto bytes = packed(in);
        writeBytes(name + ".in", bytes.data(), bytes.size());
        // The script takes the case from this line, so the order of the fields is a contract with
        // it. The leading 8 or 16 tells the two kinds apart, and the flags are written as 0 or 1.
        list << "8 " << name << ' ' << c.w << ' ' << c.h << ' ' << c.pattern << ' ' << c.green << ' ' << c.colour
             << ' ' << c.colourPass << ' ' << c.dark << '\n';
        DebayerOptions o{c.pattern, c.green, c.colour, c.colourPass, c.dark ? &darks[i] : nullptr};
        DebayerBitmap(in, o);
        ours8.push_back(std::move(in));
    }
    std::vector<TTIFFBitMap> ours48(cases16.size());
    std::vector<Bitmap24> views(cases16.size());
    for (size_t i = 0; i < cases16.size(); ++i) {
        const Case16& c = cases16[i];
        const std::string name = (dir / ("h" + std::to_string(i))).string();
        TTIFFBitMap mosaic;
        mosaic.SetSize48(c.w, c.h);
        // Odd cases draw from the full 16-bit range even at 4096 levels, so the view has to agree
        // on values far above a byte: 65535 / 16 is 4095. The colour pass alternates fastest, so
        // these are the cases without it.
        std::uniform_int_distribution<int> d(0, i % 2 ? 65535 : c.bitDepth - 1);
        std::vector<uint16_t> words;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const auto v = static_cast<uint16_t>(d(rng));
                words.push_back(v);
                // As in the 8-bit mosaics, the sample is repeated in each channel; the file holds
                // it once.
                for (int ch = 0; ch < 3; ++ch) mosaic.Word(x, y, ch) = v;
            }
        writeBytes(name + ".in", words.data(), words.size() * 2);
        list << "16 " << name << ' ' << c.w << ' ' << c.h << ' ' << c.pattern << ' ' << c.colour << ' '
             << c.colourPass << ' ' << c.bitDepth << '\n';
        // The view must have its size before the call, while the 48-bit output is handed over
        // without one.
        views[i].setSize(c.w, c.h);
        DebayerHiImage(mosaic, ours48[i], views[i], {c.pattern, c.colour, c.colourPass, c.bitDepth});
    }
    // Closing flushes the list. The script starts next and would otherwise miss the lines still in
    // the buffer.
    list.close();

    // A single run handles the whole list, which saves starting Python once per case. It leaves
    // its results beside the inputs, under the same base names.
    const auto r = test::runCommand(shellQuote(test::python()) + " " + shellQuote(ToolsDir + "/debayer_reference.py") +
                                        " " + shellQuote((dir / "cases.txt").string()),
                                    true);
    // If the script failed there may be no result files to compare, so the test stops here and
    // shows its output.
    ASSERT_EQ(r.status, 0) << r.output;
    for (size_t i = 0; i < cases8.size(); ++i) {
        const Case8& c = cases8[i];
        SCOPED_TRACE("8-bit case " + std::to_string(i) + ": " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                     " pattern " + std::to_string(c.pattern) + " green " + std::to_string(c.green) + " colour " +
                     std::to_string(c.colour) + (c.colourPass ? "" : " aligning") + (c.dark ? " raw dark" : ""));
        // The whole frame is compared, so the margin outside the processed block has to match as
        // well.
        EXPECT_EQ(packed(ours8[i]), test::readFile(dir / ("c" + std::to_string(i) + ".out")));
    }
    for (size_t i = 0; i < cases16.size(); ++i) {
        SCOPED_TRACE("16-bit case " + std::to_string(i));
        const auto words = test::readFile(dir / ("h" + std::to_string(i) + ".out48"));
        const TTIFFBitMap& o = ours48[i];
        // Three words of 2 bytes make 6 bytes per pixel. This must hold before the memcmp, which
        // takes its length from the file and would otherwise read past the image.
        ASSERT_EQ(words.size(), static_cast<size_t>(o.Width()) * o.Height() * 6);
        EXPECT_EQ(0, std::memcmp(words.data(), o.Pixels(), words.size()));
        EXPECT_EQ(packed(views[i]), test::readFile(dir / ("h" + std::to_string(i) + ".out")));
    }
}

// ---------------------------------------------------------------- cases worked by hand

TEST(DebayerKernel, UniformGreyStaysGreyInsideTheBlockUnderEveryMethod) {
    // Runs all 4 * 4 * 3 = 48 combinations. Interpolating between equal samples must give that
    // same value back, so no reference is needed.
    for (int pattern = 0; pattern < 4; ++pattern)
        for (int green = 0; green < 4; ++green)
            for (int colour = 0; colour < 3; ++colour) {
                SCOPED_TRACE(std::to_string(pattern) + "/" + std::to_string(green) + "/" + std::to_string(colour));
                Bitmap24 b = test::GreyBitmap(40, 30, 100);
                DebayerBitmap(b, {pattern, green, colour, true, nullptr});
                // The block is 36 x 26; its outer ring of three reads unwritten (black) greens.
                for (int y = 3; y < 26 - 3; ++y)
                    for (int x = 3; x < 36 - 3; ++x)
                        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(b.pixel(x, y)[ch], 100) << x << "," << y;
            }
}

TEST(DebayerKernel, FixedKernelGreenAtARedSiteOfGR) {
    // Greens 80 around, reds 120 at the site and two pixels away: (4x120 + 8x80 - 4x120) / 8.
    Bitmap24 b(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool green = (x + y) % 2 == 0;   // "GR": green at (0, 0)
            // Rows with even y carry green and red, the others green and blue. Blue is 30, far
            // from the rest, so a sample taken from a wrong site would pull the result away from
            // 80.
            const uint8_t v = green ? 80 : (y % 2 == 0 ? 120 : 30);
            b.setPixel(x, y, v, v, v);
        }
    // Without the colour pass, since only green is checked. The results are stored two pixels up
    // and left of their site, which is why (5, 4) is read at (3, 2).
    DebayerBitmap(b, {bpGR, 2, 0, false, nullptr});
    // The red site (5, 4) lands at (3, 2).
    EXPECT_EQ(b.pixel(3, 2)[1], 80);
}

TEST(DebayerKernel, AHundredBySixtyFrameGivesANinetySixByFiftySixBlock) {
    std::mt19937 rng(3);
    const Bitmap24 mosaic = greyMosaic(100, 60, rng, 0, 255);
    // Works on a copy, because the untouched mosaic is needed for both comparisons below.
    Bitmap24 b = mosaic;
    DebayerBitmap(b, {bpBG, 0, 0, true, nullptr});
    int changedInBlock = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            // The block is the frame less 4 columns and 4 rows, placed at the top left. The strips
            // to its right and below must keep the raw mosaic.
            const bool inBlock = x < 96 && y < 56;
            if (!inBlock) ASSERT_EQ(0, std::memcmp(b.pixel(x, y), mosaic.pixel(x, y), 3)) << x << "," << y;
            else changedInBlock += std::memcmp(b.pixel(x, y), mosaic.pixel(x, y), 3) != 0;
        }
    // Some pixels may come out equal to the old ones by chance, so nine tenths are enough: more
    // than 4838 of 5376.
    EXPECT_GT(changedInBlock, 96 * 56 * 9 / 10);
    // A green site keeps its sample, two pixels up and left ("BG": green at odd x of row 0).
    EXPECT_EQ(b.pixel(9 - 2, 10 - 2)[1], mosaic.pixel(9, 10)[1]);
}

TEST(DebayerKernel, FramesTooSmallForTheBlockStayAsTheyAre) {
    // A side of 5 is too short even when the other is 40, so each side has to be large enough by
    // itself. The images must come back unchanged.
    for (const auto& [w, h] : {std::pair{5, 40}, std::pair{40, 5}, std::pair{1, 1}}) {
        std::mt19937 rng(2);
        const Bitmap24 mosaic = greyMosaic(w, h, rng, 0, 255);
        Bitmap24 b = mosaic;
        DebayerBitmap(b, {bpRG, 0, 0, true, nullptr});
        EXPECT_EQ(b, mosaic);
    }
}

TEST(DebayerKernel, OneAndEightThreadsGiveTheSameImagesBitForBit) {
#ifndef _OPENMP
    GTEST_SKIP() << "built without OpenMP";
#else
    std::mt19937 rng(5);
    const Bitmap24 mosaic = greyMosaic(301, 240, rng, 0, 255);   // enough rows to share
    std::array<T2d_Varray, 3> dark;
    for (auto& p : dark) {
        p.setSize(301, 240);
        p.fill(3 * 128.0f);
    }
    TTIFFBitMap mosaic48;
    mosaic48.SetSize48(301, 240);
    // The largest word is 255 * 37 = 9435. It fits in 16 bits but lies above the 4096 levels given
    // below, so large values are covered too.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 301; ++x)
            for (int c = 0; c < 3; ++c) mosaic48.Word(x, y, c) = static_cast<uint16_t>(mosaic.pixel(x, y)[0] * 37);
    // The thread count is a setting of the whole program, so it is saved here and put back after
    // both runs.
    const int saved = omp_get_max_threads();
    // Returns the 12 8-bit results plus the view of the 16-bit run, and the 48-bit words
    // separately. The words are copied out because the image ends with the lambda.
    const auto run = [&](int threads) {
        omp_set_num_threads(threads);
        std::vector<Bitmap24> out;
        for (int green = 0; green < 4; ++green)
            for (int colour = 0; colour < 3; ++colour) {
                Bitmap24 b = mosaic;
                // The dark goes with green method 1 alone, so 3 of the 12 runs also cover the
                // subtraction under several threads.
                DebayerBitmap(b, {bpGB, green, colour, true, green == 1 ? &dark : nullptr});
                out.push_back(std::move(b));
            }
        TTIFFBitMap out48;
        Bitmap24 view(301, 240);
        DebayerHiImage(mosaic48, out48, view, {bpRG, 0, true, 4096});
        out.push_back(view);
        std::vector<uint16_t> words(out48.Pixels(), out48.Pixels() + static_cast<size_t>(301) * 240 * 3);
        return std::make_pair(out, words);
    };
    const auto one = run(1);
    const auto eight = run(8);
    // Restored before the first ASSERT, since an early return would leave eight threads set for
    // the tests that follow.
    omp_set_num_threads(saved);
    ASSERT_EQ(one.first.size(), eight.first.size());
    for (size_t i = 0; i < one.first.size(); ++i) EXPECT_EQ(one.first[i], eight.first[i]) << i;
    EXPECT_EQ(one.second, eight.second);
#endif
}

TEST(DebayerHi, DisplayDivisorIsTheNextPowerOfTwoOverTwoHundredFiftySix) {
    // The depth is rounded up to a power of two and divided by 256, with 1 as the least result. So
    // 4097 becomes 8192 and gives 32, while 4096 is already a power and gives 16. Depths up to
    // 256, including 0, give 1.
    const std::pair<int, int> table[] = {{4096, 16}, {4095, 16}, {4097, 32}, {16384, 64}, {65536, 256},
                                         {65535, 256}, {512, 2}, {256, 1}, {200, 1}, {128, 1}, {0, 1}};
    for (const auto& [depth, divisor] : table) EXPECT_EQ(DebayerDisplayDivisor(depth), divisor) << depth;
}

TEST(DebayerHi, TwelveBitValuesShowDividedBySixteen) {
    TTIFFBitMap mosaic, out;
    mosaic.SetSize48(20, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            for (int ch = 0; ch < 3; ++ch) mosaic.Word(x, y, ch) = 1600;
    Bitmap24 view(20, 16);
    DebayerHiImage(mosaic, out, view, {bpGB, 0, true, 4096});
    // The block is 16 x 12, so both this pixel and (9, 7) lie clear of its outer ring of three.
    // 1600 / 16 = 100 is shown, while the 48-bit output keeps 1600.
    EXPECT_EQ(view.pixel(8, 6)[0], 100);
    EXPECT_EQ(view.pixel(8, 6)[2], 100);
    EXPECT_EQ(out.Word(9, 7, 0), 1600);   // not shifted
}

// ---------------------------------------------------------------- the operation and its handlers

namespace {

// A workspace with the debayer handlers connected. The host comes first because ws is constructed
// from it.
struct Fixture {
    ScriptedHost host;
    Workspace ws{host};
    Fixture() { ConnectDebayerHandlers(ws); }
    // Sets the picture and the frame size of the source together. The two must agree, as they
    // describe the same frame.
    void frame(int w, int h, uint8_t v) {
        ws.Loaded_Image.Picture = test::GreyBitmap(w, h, v);
        ws.src.FrameWidth = w;
        ws.src.FrameHeight = h;
    }
};

}  // namespace

TEST(DebayerOperation, WhileAligningRedAndBlueOfTheBlockStayBlack) {
    Fixture f;
    f.frame(30, 20, 100);
    f.ws.AligningFrames = true;
    f.ws.DebayerHook();
    // A 30 x 20 frame has a block of 26 x 16. Within it aligning fills in green alone, so channels
    // 0 and 2 have to be 0.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 26; ++x) {
            ASSERT_EQ(f.ws.Loaded_Image.Picture.pixel(x, y)[0], 0);
            ASSERT_EQ(f.ws.Loaded_Image.Picture.pixel(x, y)[2], 0);
        }
    EXPECT_EQ(f.ws.Loaded_Image.Picture.pixel(10, 10)[1], 100);
}

TEST(DebayerOperation, RawDarkOfAnotherSizeIsSwitchedOffWithTheSizeMessage) {
    Fixture f;
    f.frame(30, 20, 100);
    // A dark of 20 steps at 128 each, of the same size as the frame, so a grey of 100 must come
    // out as 80.
    for (auto& p : f.ws.DarkPlanes) {
        p.setSize(30, 20);
        p.fill(20 * 128.0f);
    }
    // No dark is loaded through a handler here, so the test enables the item itself before
    // clicking it.
    f.ws.ui.source.Rawdark.SetEnabled(true);
    f.ws.ui.source.Rawdark.Click();
    EXPECT_TRUE(f.ws.ui.source.Rawdark.Checked());
    EXPECT_FALSE(f.ws.ui.settings.UseDarkframe.Checked());
    EXPECT_TRUE(f.host.messages.empty());
    f.ws.DebayerHook();
    EXPECT_EQ(f.ws.Loaded_Image.Picture.pixel(10, 10)[1], 80);   // 100 - 20 per step

    // Two columns wider than the dark, which still measures 30 x 20.
    f.frame(32, 20, 100);
    f.ws.DebayerHook();
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].request.caption, "Imagesize error");
    EXPECT_EQ(f.host.messages[0].request.text, " darkframe size does not match imagesize !!");
    EXPECT_FALSE(f.ws.ui.source.Rawdark.Checked());
    // The same call that unticks the item goes on without the dark, so the frame is still
    // debayered and its green stays at 100 instead of 80.
    EXPECT_EQ(f.ws.Loaded_Image.Picture.pixel(10, 10)[1], 100);

    // The dark still does not fit, so the tick is taken back at once and a second message appears,
    // without any frame being debayered.
    f.ws.ui.source.Rawdark.Click();   // ticking it checks the size too
    EXPECT_FALSE(f.ws.ui.source.Rawdark.Checked());
    EXPECT_EQ(f.host.messages.size(), 2u);
}

TEST(DebayerOperation, UseDebayerSetsTheColourCaptionsAndWarnsOnceForDeepSer) {
    Fixture f;
    f.ws.src.SourceIsSER = true;
    f.ws.src.SerSampleBits = 16;
    // The answer must be queued before the tick below, because the warning appears while the item
    // is being ticked.
    f.host.answer(1, true);   // "Do not repeat this message" ticked
    // This one change raises the warning, sets the colour items and their caption, ticks item 2 of
    // the active options and marks the source as debayered.
    f.ws.ui.source.Avidebay.SetChecked(true);
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].request.caption, "Debayer warning");
    EXPECT_EQ(f.host.messages[0].request.text, "Debayering 16 bit can only be done using a reduction to 8 bits");
    EXPECT_EQ(f.ws.ui.source.Colourstack.Caption(), "Colour(Debayered)");
    EXPECT_TRUE(f.ws.ui.source.Colourstack.Checked());
    EXPECT_TRUE(f.ws.ui.source.Colourprocess2.Checked());
    EXPECT_TRUE(f.ws.ui.main.ActiveOptions.Checked(2));
    EXPECT_TRUE(f.ws.stack.SourceDetails.DebayerFrames);

    // Unticking and ticking again runs the same handler under the same conditions, so only the
    // remembered answer can hold the warning back.
    f.ws.ui.source.Avidebay.SetChecked(false);
    f.ws.ui.source.Avidebay.SetChecked(true);
    EXPECT_EQ(f.host.messages.size(), 1u);   // not repeated
    f.ws.ui.source.Avidebay.SetChecked(false);
    EXPECT_EQ(f.ws.ui.source.Colourstack.Caption(), "Colour");
    EXPECT_FALSE(f.ws.ui.main.ActiveOptions.Checked(2));
}
