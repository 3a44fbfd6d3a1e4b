/*
 * Checks the closing stage of stacking: output size, division of the accumulated planes by their
 * weights, sigma limits, value range, and the final view and 16-bit words. The tests write
 * accumulator values by hand into a StackBench's Workspace, so no frames are stacked. Some run one
 * step alone, through normalise, StackSizeAfterLoop or ApplyRangeRules; others run FinishStack and
 * read its results back from the same Workspace. Where planes are used, setup comes first because
 * it sizes them, then the cells are filled, then the step runs. The last test repeats a run with
 * another thread count and expects identical output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "registration/StackImage.h"
#include "StackFrameTestSupport.h"

namespace orbelune {
namespace {

using test::StackBench;

// Bitpix follows the FITS convention: positive values are integer samples, negative ones floating
// point, so -32 and 32 take different range rules.
StackRangeSource fits(int bitpix, bool stretch = false) {
    StackRangeSource s;
    s.SourceIsFIT = true;
    s.FitsBitpix = bitpix;
    s.FitStretch = stretch;
    return s;
}

StackRangeSource monoSer(int bits, bool stretch = false) {
    StackRangeSource s;
    s.SourceIsSER = true;
    s.SerSampleBits = bits;
    s.SerStretch = stretch;
    return s;
}

// Doubling or resampling gives size times factor, minus one: 640 x 2 - 1 = 1279 and 480 x 1.5 - 1
// = 719. The 4000 x 3500 case would reach 7999 x 6999, so both sides stop at 6216.
TEST(StackImage, StackSizeRules) {
    struct Case { int w, h; float resample; bool resampled, drizzle, expand; int ew, eh; };
    const Case cases[] = {
        {640, 480, 2.0f, false, true, false, 1279, 959},
        {640, 480, 1.5f, true, false, false, 959, 719},
        {640, 480, 1.5f, true, true, false, 1279, 959},     // drizzle, the later rule, wins
        {4000, 3500, 2.0f, false, true, false, 6216, 6216},
        {640, 480, 2.0f, false, true, true, 700, 500},      // the expanded size comes last
        {640, 480, 2.0f, false, false, false, 640, 480},
    };
    // StackSizeAfterLoop writes its result into ImageWidth and ImageHeight, which are also set as
    // input here, so a bench shared between cases would carry one result into the next.
    for (const Case& c : cases) {
        StackBench b;
        b.ws.src.FrameWidth = b.ws.src.ImageWidth = c.w;
        b.ws.src.FrameHeight = b.ws.src.ImageHeight = c.h;
        b.ws.stack.ResampleFactor = c.resample;
        // Set even for the cases with expand off, which thereby show that the expanded size is
        // ignored unless asked for.
        b.ws.stack.ExpandedStackWidth = 700;
        b.ws.stack.ExpandedStackHeight = 500;
        StackSizeAfterLoop(b.ws, c.resampled, c.drizzle, c.expand);
        EXPECT_EQ(b.ws.src.ImageWidth, c.ew);
        EXPECT_EQ(b.ws.src.ImageHeight, c.eh);
    }
}

TEST(StackImage, NormalisationByTheWeightPlane) {
    StackBench b;
    // The planes are 10 larger than the 4 x 3 stack in both directions, which leaves cells such as
    // (5, 5) inside the plane but outside the area to be normalised.
    b.setup(4, 3, 14, 13);
    auto& w = b.ws.StackWeightPlane;
    for (int c = 0; c < 3; ++c) b.ws.StackPlanes[static_cast<size_t>(c)](1, 1) = 30.0f * (c + 1);
    b.ws.AuxPlane(1, 1) = 12.0f;
    w(1, 1) = 3.0f;
    // A positive weight below the threshold. Dividing by it would blow the 5 up to about 5e11;
    // instead the value stays and the weight becomes 1.
    w(2, 1) = 1e-11f;
    b.ws.StackPlanes[1](2, 1) = 5.0f;
    StackFinishSettings s;
    s.Colourstack = true;
    b.normalise(s, StackRangeSource{}, 4, 3);
    EXPECT_FLOAT_EQ(b.ws.StackPlanes[0](1, 1), 10.0f);
    EXPECT_FLOAT_EQ(b.ws.StackPlanes[2](1, 1), 30.0f);
    EXPECT_FLOAT_EQ(b.ws.AuxPlane(1, 1), 4.0f);
    EXPECT_EQ(w(0, 0), 1.0f);            // never reached: weight 1, value 0
    EXPECT_EQ(b.ws.StackPlanes[1](0, 0), 0.0f);
    EXPECT_EQ(w(2, 1), 1.0f);            // at most 1e-10 counts as unreached
    EXPECT_EQ(b.ws.StackPlanes[1](2, 1), 5.0f);
    EXPECT_EQ(w(5, 5), 0.0f);            // beyond the stack size: untouched

    // FITS and channel frames: each plane also divided by its own frame count; then red/blue swapped.
    StackBench f;
    f.setup(2, 2, 12, 12);
    f.ws.StackWeightPlane(0, 0) = 2.0f;
    for (int c = 0; c < 3; ++c) f.ws.StackPlanes[static_cast<size_t>(c)](0, 0) = 120.0f;
    // Different counts per plane expose the order of the steps: the counts belong to the planes
    // before the swap. Red is 120 / 2 / 2 = 30 and ends in plane 2; blue is 120 / 2 / 4 = 15 and
    // ends in plane 0. Swapping first would exchange the two results.
    f.ws.stack.ChannelFrameCounts = {2, 3, 4, 1};
    s.SwapRedBlue = true;
    StackRangeSource channel;
    channel.FrameIsChannel = true;
    f.normalise(s, channel, 2, 2);
    EXPECT_FLOAT_EQ(f.ws.StackPlanes[0](0, 0), 15.0f);   // blue: 120 / 2 / 4
    EXPECT_FLOAT_EQ(f.ws.StackPlanes[1](0, 0), 20.0f);
    EXPECT_FLOAT_EQ(f.ws.StackPlanes[2](0, 0), 30.0f);   // red: 120 / 2 / 2

    // Mono: the green plane alone.
    StackBench m;
    m.setup(2, 2, 12, 12);
    m.ws.StackWeightPlane(0, 0) = 4.0f;
    // Red gets the same sum as green, so its unchanged 8 shows that mono normalisation skips it
    // while green becomes 8 / 4 = 2.
    m.ws.StackPlanes[0](0, 0) = m.ws.StackPlanes[1](0, 0) = 8.0f;
    m.normalise(StackFinishSettings{}, StackRangeSource{}, 2, 2);
    EXPECT_EQ(m.ws.StackPlanes[1](0, 0), 2.0f);
    EXPECT_EQ(m.ws.StackPlanes[0](0, 0), 8.0f);
}

// ShiftedPlanes changes meaning during this step. Going in, plane 1 holds the running maximum and
// plane 2 the sum of squared deviations; coming out, planes 0 and 1 hold the lower and upper
// rejection limits. With a mean of 100 and a deviation of 4, the limits lie two deviations away,
// at 92 and 108.
TEST(StackImage, SigmaLimitsAfterTheStatisticsPass) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        StackFinishSettings s;
        StackRangeSource src;
        float green, lo, hi;
    };
    // Starts from settings with Statistical on and returns them by value, so an edit for one case
    // cannot leak into another.
    auto with = [](auto edit) {
        StackFinishSettings s;
        s.Statistical = true;
        edit(s);
        return s;
    };
    StackRangeSource raw;
    raw.SourceIsRAW = true;
    // With CutSigmahidown the lower limit is the average itself, but at most 250, and the upper
    // one is 256: 240 gives 240, while 251 gives 250. For the 16-bit RAW range both bounds are
    // multiplied by 257, giving 64250 and 65792, so an average of 65000 is capped as well.
    const Case cases[] = {
        {"k sigma", with([](auto&) {}), {}, 100, 92, 108},
        {"reject max", with([](auto& s) { s.RejectMax = true; }), {}, 100, 92, 131},
        {"off means no limit", with([](auto& s) { s.Sigmalo = s.sigmahi = false; }), {}, 100, -inf, inf},
        {"above average 240", with([](auto& s) { s.CutSigmahidown = true; }), {}, 240, 240, 256},
        {"above average 251", with([](auto& s) { s.CutSigmahidown = true; }), {}, 251, 250, 256},
        {"above average, 16-bit RAW range", with([](auto& s) { s.CutSigmahidown = s.Colourstack = true; }), raw, 65000,
         64250, 65792},
    };
    for (const Case& c : cases) {
        StackBench b;
        b.setup(3, 3, 13, 13);
        b.ws.StackWeightPlane(1, 1) = 4.0f;
        // Stored as a sum, since normalise divides by the weight of 4 before the average is used.
        b.ws.StackPlanes[1](1, 1) = c.green * 4.0f;
        b.ws.ShiftedPlanes[1](1, 1) = 131.0f;   // the pass's running maximum
        b.ws.ShiftedPlanes[2](1, 1) = 64.0f;    // sum of squared deviations: sd = sqrt(64 / 4)
        b.normalise(c.s, c.src, 3, 3);
        EXPECT_FLOAT_EQ(b.ws.SigmaPlane(1, 1), 4.0f) << c.what;
        EXPECT_EQ(b.ws.ShiftedPlanes[0](1, 1), c.lo) << c.what;
        EXPECT_EQ(b.ws.ShiftedPlanes[1](1, 1), c.hi) << c.what;
    }
}

// Integer depths give their full range, signed once the data go below 0. Where the range follows
// the data, the expected bounds are powers of two further out: 700 gives 1024, 3000 gives 4096 and
// -3 gives -4. A stretched histogram keeps the data limits, even for 16-bit FITS.
TEST(StackImage, RangeRules) {
    struct Case {
        const char* what;
        StackRangeSource src;
        bool histostretch;
        double dataMin, dataMax, min, max;
    };
    StackRangeSource rawPure, rawPlain, plainTiff;
    rawPure.SourceIsRAW = rawPure.PureRawMode = true;
    rawPlain.SourceIsRAW = true;
    plainTiff.SourceIsTIF = plainTiff.PlainStackFlag = true;
    // With both depth fields at 0, the expected 0 to 255 cannot come from an 8-bit depth.
    plainTiff.FitsBitpix = 0;
    plainTiff.SerSampleBits = 0;
    const Case cases[] = {
        {"FITS 16 below 0", fits(16), false, -5, 900, -32768, 32767},
        {"FITS 16", fits(16), false, 3, 900, 0, 65535},
        {"FITS 16 stretched histogram", fits(16), true, 3, 900, 3, 900},
        {"FITS 8", fits(8), false, 3, 900, 0, 255},
        {"FITS 32 below 0", fits(32), false, -1, 9, -2147483648.0, 2147483647.0},
        {"FITS 32", fits(32), false, 1, 9, 0, 2147483647.0},
        {"FITS -32", fits(-32), false, 0.3, 700, 0, 1024},
        {"FITS -32 below 0", fits(-32), false, -3, 700, -4, 1024},
        {"FITS 16 FitStretch", fits(16, true), false, 3, 900, 0, 1024},
        {"FITS -64 keeps the data", fits(-64), false, 3, 900, 3, 900},
        {"mono SER 16", monoSer(16), false, 0, 4000, 0, 65535},
        {"mono SER 16 SerStretch", monoSer(16, true), false, 0, 4000, 0, 4096},
        {"mono SER 8", monoSer(8), false, 0, 4000, 0, 255},
        {"8-bit", {}, false, -20, 300, 0, 255},
        {"8-bit stretched histogram", {}, true, -20, 300, -20, 300},
        {"pure RAW", rawPure, false, 12, 3000, 0, 4096},
        {"RAW", rawPlain, false, 12, 3000, 12, 3000},
        {"plain stack of a 16-bit TIFF", plainTiff, false, 12, 3000, 0, 255},
    };
    for (const Case& c : cases) {
        const StackValueRange r = ApplyRangeRules({c.dataMin, c.dataMax}, c.histostretch, c.src);
        EXPECT_EQ(r.Min, c.min) << c.what;
        EXPECT_EQ(r.Max, c.max) << c.what;
    }
}

TEST(StackImage, ViewAndWordsOfAnEightBitStack) {
    StackBench b;
    b.setup(3, 2, 13, 12);
    b.ws.StackPlanes[0](0, 0) = 255.0f;
    b.ws.StackPlanes[1](0, 0) = 127.5f;
    b.ws.StackPlanes[2](0, 0) = -3.0f;
    for (int c = 0; c < 3; ++c) b.ws.StackPlanes[static_cast<size_t>(c)](2, 1) = 300.0f;
    // Weights of 1 let the hand-made values pass through normalisation unchanged.
    b.ws.StackWeightPlane.fill(1.0f);
    b.ws.selection.StackImageCircles.push_back({});
    b.ws.selection.PointBox = OverlayRect{true, 0, 0, 2, 2};
    StackFinishSettings s;
    s.Colourstack = true;
    FinishStack(b.ws, s, StackRangeSource{});
    EXPECT_TRUE(b.ws.selection.StackImageCircles.empty()) << "the slider's marks are not drawn over the stack";
    EXPECT_FALSE(b.ws.selection.PointBox.Visible);
    EXPECT_EQ(b.ws.stack.PlaneMin, 0.0f);
    EXPECT_EQ(b.ws.stack.PlaneMax, 255.0f);
    EXPECT_EQ(b.host.statusText[3], "Stacking Range : 0-255");
    const Bitmap24& view = b.ws.Stack_Image.Picture;
    ASSERT_EQ(view.width(), 3);
    ASSERT_EQ(view.height(), 2);
    // The view stores its bytes as blue, green, red, whereas the channel index of Word starts with
    // red.
    EXPECT_EQ(view.pixel(0, 0)[2], 255);   // red byte
    EXPECT_EQ(view.pixel(0, 0)[0], 0);     // blue, below the range
    // A word is the value scaled to 0-255 and multiplied by 255 again, so the top of the range
    // gives 255 x 255 = 65025, not 65535. Clamping at 65535 matters for values above the range:
    // 300 would give 76500.
    EXPECT_EQ(b.ws.StackImage48.Word(0, 0, 0), 65025);
    EXPECT_EQ(b.ws.StackImage48.Word(0, 0, 1), 32512);   // Round(127.5 x 255 / (255 + 1e-6) x 255)
    EXPECT_EQ(b.ws.StackImage48.Word(0, 0, 2), 0);
    EXPECT_EQ(b.ws.StackImage48.Word(2, 1, 1), 65535);   // above the range: clamped
    EXPECT_EQ(view.pixel(2, 1)[1], 255);
    EXPECT_EQ(b.ws.ProcessedImage48.Word(0, 0, 0), 65025);
    EXPECT_FALSE(b.ws.StackingFrames);

    // Mono: the same byte and word in all three channels of the view and both buffers.
    StackBench m;
    m.setup(3, 2, 13, 12);
    m.ws.StackPlanes[1](1, 1) = 100.0f;
    // A red value that differs from green, so a mono view that read the red plane would show 7
    // instead of 100.
    m.ws.StackPlanes[0](1, 1) = 7.0f;
    m.ws.StackWeightPlane.fill(1.0f);
    StackFinishSettings silent;
    silent.Silent = true;
    FinishStack(m.ws, silent, StackRangeSource{});
    const uint8_t* p = m.ws.Stack_Image.Picture.pixel(1, 1);
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 100);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m.ws.StackImage48.Word(1, 1, c), m.ws.StackImage48.Word(1, 1, 1));
        EXPECT_EQ(m.ws.ProcessedImage48.Word(1, 1, c), m.ws.StackImage48.Word(1, 1, 1));
    }
    EXPECT_TRUE(m.host.statusText.empty());
}

TEST(StackImage, RangeTextAndMeasures) {
    EXPECT_EQ(StackingRangeText(-32768, 32767), "Stacking Range : -32768-32767");
    EXPECT_EQ(StackingRangeText(0, 65535), "Stacking Range : 0-65535");
    // Five digits are still written out, as in 65535; longer numbers are rounded to five
    // significant digits with an exponent, which makes both ends look alike apart from the sign.
    EXPECT_EQ(StackingRangeText(-2147483648.0, 2147483647.0), "Stacking Range : -2.1475E+9-2.1475E+9");

    StackBench b;
    b.setup(12, 10, 22, 20);
    b.ws.StackPlanes[2](5, 5) = 2.0f;
    b.ws.StackWeightPlane.fill(1.0f);
    b.ws.StackWeightPlane(4, 4) = 6.4f;
    b.ws.stack.MultiAlignReady = true;
    // Must follow setup, which sets the count to 1. Positions are filled from index 1; entry 0 is
    // still expected to hold a count of 1.
    b.ws.reg.APCount = 2;
    b.ws.reg.APPositions[1] = {4, 4};
    b.ws.reg.APPositions[2] = {50, 4};   // outside the planes: 0
    FinishStack(b.ws, StackFinishSettings{true}, StackRangeSource{});
    EXPECT_EQ(b.ws.stack.MaxNeighbourDeviation, 48.0f);
    // The count is the weight at the point as a whole number: 6.4 becomes 6.
    EXPECT_EQ(b.ws.stack.APStackCounts[1], 6);
    EXPECT_EQ(b.ws.stack.APStackCounts[2], 0);
    EXPECT_EQ(b.ws.stack.APStackCounts[0], 1);
    for (int c : b.ws.stack.ChannelFrameCounts) EXPECT_EQ(c, 1);
}

TEST(StackImage, OneAndEightThreadsGiveTheSameStack) {
    Bitmap24 views[2];
    std::vector<uint16_t> words[2];
    T2d_Varray planes[2];
    for (int run = 0; run < 2; ++run) {
        StackBench b;
        b.setup(64, 48, 74, 58);
        // Seeded afresh in both runs and drawn in the same order, so the inputs are identical and
        // a difference can come only from the thread count.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-10.0f, 3000.0f);
        for (auto& p : b.ws.StackPlanes)
            for (int i = 0; i < 74 * 58; ++i) p.data()[i] = d(rng);
        // Weights run from 0 to 4, which mixes unreached pixels with ones that are really divided.
        for (int i = 0; i < 74 * 58; ++i) b.ws.StackWeightPlane.data()[i] = static_cast<float>(rng() % 5);
        for (int i = 0; i < 74 * 58; ++i) b.ws.ShiftedPlanes[2].data()[i] = d(rng);
        StackFinishSettings s;
        // Statistical adds the sigma limits to the work compared, and Histostretch makes the range
        // depend on the data, so a minimum or maximum that varied with the threads would shift the
        // whole view.
        s.Colourstack = s.Statistical = s.Histostretch = true;
        s.Threads = run == 0 ? 1 : 8;
        FinishStack(b.ws, s, StackRangeSource{});
        views[run] = b.ws.Stack_Image.Picture;
        // Copied out because the bench and its buffers are destroyed at the end of the run.
        words[run].assign(b.ws.StackImage48.Pixels(), b.ws.StackImage48.Pixels() + 64 * 48 * 3);
        planes[run] = b.ws.ShiftedPlanes[1];
    }
    EXPECT_TRUE(views[0] == views[1]);
    EXPECT_EQ(words[0], words[1]);
    // The upper limits are compared byte for byte, with no rounding tolerance.
    EXPECT_TRUE(test::samePlane(planes[0], planes[1]));
}

}  // namespace
}  // namespace orbelune
