/*
 * Checks the stacking of aligned frames into running sums and a weight plane. A StackBench is set
 * up with frame and plane sizes, a frame is loaded with its shift and index, and a stacking call
 * adds it to StackPlanes and StackWeightPlane; these keep accumulating from frame to frame until
 * they are normalised or cleared. Expected values come from frames whose pixels encode their own
 * position, from numpy, or from a second run by another route. Where routes or thread counts are
 * compared, the planes must match bit for bit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "registration/SigmaEvents.h"
#include "registration/StackFrame.h"
#include "registration/StackImage.h"
#include "StackFrameTestSupport.h"
#include "support/TestSupport.h"

namespace orbelune {
namespace {

using test::StackBench;

// Default settings with colour on, so red, green and blue go to planes 0, 1 and 2. Without it the
// brightness goes to plane 1 alone.
StackFrameSettings colourSettings() {
    StackFrameSettings s;
    s.Colourstack = true;
    return s;
}

// Six shifted frames, single box: the normalised stack is the mean of the frames shifted back.
TEST(StackFrame, SingleBoxMeanMatchesNumpy) {
    // The shifts use both signs on both axes, so frames leave uncovered strips on all four sides.
    // The planes are 10 pixels larger each way, which lets the end of the test look for values
    // outside the frame.
    const int W = 37, H = 23;
    const int shifts[][2] = {{0, 0}, {3, -2}, {-4, 1}, {2, 5}, {-1, -3}, {5, 0}};
    StackBench b;
    b.setup(W, H, W + 10, H + 10);
    test::TempDir dir;
    std::vector<unsigned char> raw;
    std::ofstream list(dir / "shifts.txt");
    int f = 0;
    for (const auto& s : shifts) {
        const Bitmap24 frame = test::noiseFrame(W, H, 40 + f);
        // Rows hold blue first, while StackPlanes[0] is red, so the Python code reverses the last
        // axis when it reads these bytes.
        for (int y = 0; y < H; ++y) raw.insert(raw.end(), frame.row(y), frame.row(y) + 3 * W);
        list << s[0] << " " << s[1] << "\n";
        b.load(frame, s[0], s[1], f++);
        ASSERT_TRUE(StackLoadedFrame(b.ws, colourSettings(), StackFrameSource{}).Stacked);
    }
    // The stream lives until the end of the test, so it must be closed here or Python could read
    // an incomplete list.
    list.close();
    test::writeFile(dir / "frames.raw", raw);
    // A copy taken before normalising, so that the comparison sees the raw frame counts whatever
    // normalising does to the weight plane.
    const T2d_Varray counts = b.ws.StackWeightPlane;
    StackFinishSettings fs;
    fs.Colourstack = true;
    b.normalise(fs, StackRangeSource{}, W, H);

    // A shift (dx, dy) means that stack pixel (x, y) takes frame pixel (x + dx, y + dy). For dx =
    // 3 and W = 37, stack columns 0..33 take frame columns 3..36. NaN marks what a frame doesn't
    // cover, so that such pixels join neither the sum nor the count; a zero there would darken the
    // mean.
    const std::string code = R"PY(
import sys, numpy as np
d, W, H = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
shifts = [tuple(map(int, l.split())) for l in open(d + '/shifts.txt')]
frames = np.fromfile(d + '/frames.raw', np.uint8).reshape(len(shifts), H, W, 3)[..., ::-1].astype(np.float64)
total = np.zeros((H, W, 3)); count = np.zeros((H, W))
for fr, (dx, dy) in zip(frames, shifts):
    back = np.full((H, W, 3), np.nan)
    ys, xs = slice(max(0, -dy), min(H, H - dy)), slice(max(0, -dx), min(W, W - dx))
    back[ys, xs] = fr[max(0, dy):min(H, H + dy), max(0, dx):min(W, W + dx)]
    ok = ~np.isnan(back[..., 0])
    total[ok] += back[ok]; count += ok
mean = total / np.maximum(count, 1)[..., None]
mean.astype(np.float32).tofile(d + '/mean.raw'); count.astype(np.float32).tofile(d + '/count.raw')
)PY";
    const auto r = test::runPython(code, {dir.path().string(), std::to_string(W), std::to_string(H)});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto meanBytes = test::readFile(dir / "mean.raw");
    const auto countBytes = test::readFile(dir / "count.raw");
    // Checked before the bytes are read as floats, since the loops below index without a bound.
    ASSERT_EQ(meanBytes.size(), sizeof(float) * W * H * 3);
    const auto* mean = reinterpret_cast<const float*>(meanBytes.data());
    const auto* count = reinterpret_cast<const float*>(countBytes.data());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(counts(x, y), count[y * W + x]) << x << "," << y;
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(b.ws.StackPlanes[static_cast<size_t>(c)](x, y), mean[(y * W + x) * 3 + c], 1e-4)
                    << x << "," << y << " channel " << c;
        }
    // Nothing lands beyond the frame's width and height.
    for (int y = 0; y < H + 10; ++y)
        for (int x = 0; x < W + 10; ++x)
            if (x >= W || y >= H) {
                ASSERT_EQ(b.ws.StackPlanes[1](x, y), 0.0f);
            }
}

TEST(StackFrame, ShiftRangeOfTheEdgeCase) {
    // dX = 3, dY = -2 on 100 x 80: rows 2..79 and columns 0..96, source (x + 3, y - 2).
    StackBench b;
    b.setup(100, 80, 110, 90);
    // Green holds the column and blue the row, so a stacked value names the source pixel it came
    // from.
    Bitmap24 frame(100, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) frame.setPixel(x, y, 0, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    b.load(frame, 3, -2, 0);
    StackLoadedFrame(b.ws, colourSettings(), StackFrameSource{});
    const T2d_Varray& w = b.ws.StackWeightPlane;
    // The pairs straddle the covered range. Row 2 reads source row 0 and row 1 would need row -1;
    // column 96 reads source column 99, the last one, and column 97 would need 100.
    EXPECT_EQ(w(0, 2), 1.0f);
    EXPECT_EQ(w(96, 79), 1.0f);
    EXPECT_EQ(w(97, 40), 0.0f);
    EXPECT_EQ(w(50, 1), 0.0f);
    EXPECT_EQ(b.ws.StackPlanes[1](10, 20), 13.0f);   // green = source x
    EXPECT_EQ(b.ws.StackPlanes[2](10, 20), 18.0f);   // blue = source y
}

TEST(StackFrame, ExpandedAndRegionPlacement) {
    Bitmap24 frame(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) frame.setPixel(x, y, 0, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    {
        // Expanded: the frame sits at the largest shift; its outermost rows and columns stay out.
        StackBench b;
        b.setup(30, 20, 45, 35);
        // The offset comes from the larger shifts, 4 across and 6 down, so that the frame with the
        // largest shift still lands at coordinates of 0 or more.
        b.ws.stack.StackShiftBounds = {-2, -1, 4, 6};
        b.load(frame, 3, -1, 0);
        StackFrameSettings s = colourSettings();
        // With this frame's shift (3, -1), source pixel (1, 5) goes to (1 - 3 + 4, 5 + 1 + 6) =
        // (2, 12), the place read below.
        s.Expandstack = true;
        StackLoadedFrame(b.ws, s, StackFrameSource{});
        EXPECT_EQ(b.ws.stack.StackOffsetX, 4);
        // Source (sx, sy) lands at (sx - 3 + 4, sy + 1 + 6).
        EXPECT_EQ(b.ws.StackPlanes[1](1 + 1, 5 + 7), 1.0f);
        EXPECT_EQ(b.ws.StackPlanes[2](1 + 1, 5 + 7), 5.0f);
        EXPECT_EQ(b.ws.StackWeightPlane(0 + 1, 5 + 7), 0.0f);    // source column 0
        EXPECT_EQ(b.ws.StackWeightPlane(28 + 1, 5 + 7), 1.0f);
        EXPECT_EQ(b.ws.StackWeightPlane(29 + 1, 5 + 7), 0.0f);   // source column 29
    }
    {
        // A region of interest: its top left corner becomes the stack's origin.
        StackBench b;
        b.setup(30, 20, 20, 18);
        b.ws.stack.ROIActive = true;
        // Right and bottom belong to the region: 14 - 5 + 1 = 10 columns and 10 - 3 + 1 = 8 rows.
        // The last weighted stack pixel is therefore (9, 7), and its neighbours at column 10 and
        // row 8 stay empty.
        b.ws.stack.ROIRect = {5, 3, 14, 10};
        b.load(frame, 0, 0, 0);
        StackLoadedFrame(b.ws, colourSettings(), StackFrameSource{});
        EXPECT_EQ(b.ws.StackPlanes[1](0, 0), 5.0f);
        EXPECT_EQ(b.ws.StackPlanes[2](0, 0), 3.0f);
        EXPECT_EQ(b.ws.StackWeightPlane(9, 7), 1.0f);
        EXPECT_EQ(b.ws.StackWeightPlane(10, 7), 0.0f);
        EXPECT_EQ(b.ws.StackWeightPlane(9, 8), 0.0f);
    }
}

TEST(StackFrame, DrizzleTapsSumToFour) {
    // The centre tap sits at the stack pixel nearest to 3 + twice the offset, on both sides of 0.
    struct Case {
        float ux;
        int centreX;
    };
    // The offsets 0.2 and 0.3 lie on either side of a rounding step: 3 + 0.4 = 3.4 gives 3 and 3 +
    // 0.6 = 3.6 gives 4. Their negatives check the same step below the centre, 2.6 to 3 and 2.4 to
    // 2.
    for (const Case c : {Case{0.0f, 3}, Case{0.2f, 3}, Case{0.3f, 4}, Case{0.4f, 4}, Case{-0.2f, 3}, Case{-0.3f, 2},
                         Case{-0.45f, 2}, Case{0.5f, 4}, Case{-0.5f, 2}}) {
        const float ux = c.ux;
        const TDrizzleTapSet taps = DrizzleTapSet(ux, -0.3f, 0.5f);
        // The stack has twice the scale, so one frame pixel covers 2 x 2 stack pixels. A tap sum
        // of 4 keeps the brightness per stack pixel at that of the frame.
        double sum = 0;
        for (const auto& t : taps) sum += t.Weight;
        EXPECT_NEAR(sum, 4.0, 1e-6);
        for (size_t i = 0; i < 9; ++i)
            if (i != 4) {
                EXPECT_LT(taps[i].Weight, taps[4].Weight);
            }
        EXPECT_EQ(taps[4].OffsetX, c.centreX) << ux;
        EXPECT_EQ(taps[4].OffsetY, 2);
        // Taps run column by column: index 0 is up and left of the centre, index 1 is one row
        // below it, and index 4 is the centre itself.
        EXPECT_EQ(taps[0].OffsetX, taps[4].OffsetX - 1);   // i outer, j inner
        EXPECT_EQ(taps[0].OffsetY, taps[4].OffsetY - 1);
        EXPECT_EQ(taps[1].OffsetY, taps[4].OffsetY);
    }

    // One bright pixel drizzled: its nine taps around (Round(2x) + 3, Round(2y) + 3) carry 4 x its value.
    StackBench b;
    // Frame pixels 0..8 and 0..6 have their centres at 3..19 and 3..15, so the outermost taps
    // reach 2..20 and 2..16. They fit inside the 28 x 24 plane, and the totals below lose nothing
    // at the borders.
    b.setup(9, 7, 28, 24);
    Bitmap24 frame(9, 7);
    frame.setPixel(4, 3, 0, 100, 0);
    b.load(frame, 0, 0, 0);
    StackFrameSettings s = colourSettings();
    s.Drizzling = true;
    StackLoadedFrame(b.ws, s, StackFrameSource{});
    double total = 0, weights = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 28; ++x) {
            const float v = b.ws.StackPlanes[1](x, y);
            if (v != 0) {
                EXPECT_TRUE(std::abs(x - 11) <= 1 && std::abs(y - 9) <= 1) << x << "," << y;
            }
            total += v;
            weights += b.ws.StackWeightPlane(x, y);
        }
    EXPECT_NEAR(total, 400.0, 1e-3);
    EXPECT_GT(b.ws.StackPlanes[1](11, 9), b.ws.StackPlanes[1](10, 9));
    EXPECT_NEAR(weights, 4.0 * 63, 1e-3);   // every pixel adds its tap weights, not 1
}

// The value table: which buffer each channel reads for each kind of source.
TEST(StackFrame, ValueTablePerChannelAndSource) {
    // Holds the expected content of the planes at one pixel. The flag dark turns on the dark frame
    // and the flat field together.
    struct Case {
        const char* what;
        StackFrameSource src;
        bool colour;
        bool dark;
        float r, g, b, aux, weight;
    };
    auto source = [](auto edit) {
        StackFrameSource s;
        edit(s);
        return s;
    };
    // Comes to 18.15. The words are 255 times the bytes, so a source that divides its words by 255
    // expects this same number.
    const float lum = (0.299f * 10 + 0.587f * 20 + 0.114f * 30);
    // Three buffers describe the same pixel: bytes 10, 20, 30, words 2550, 5100, 7650, and a plane
    // at 1234.5. RAW words reach the colour stack undivided, but are divided by 255 on the
    // luminance path. Frames of a single channel leave the shared weight plane at 0, and luminance
    // frames go to AuxPlane; the FITS one shows that the dark frame and flat gain don't touch that
    // sample.
    const Case cases[] = {
        {"8-bit bytes", {}, true, false, 10, 20, 30, 0, 1},
        {"TIFF words / 255", source([](auto& s) { s.SourceIsTIF = true; }), true, false, 10, 20, 30, 0, 1},
        {"16-bit words / 255", source([](auto& s) { s.Frame16Bit = true; }), true, false, 10, 20, 30, 0, 1},
        {"RAW words unscaled", source([](auto& s) { s.SourceIsRAW = true; s.Frame16Bit = true; }), true, false,
         2550, 5100, 7650, 0, 1},
        {"FITS green plane", source([](auto& s) { s.SourceIsFIT = true; }), true, false, 0, 1234.5f, 0, 0, 1},
        {"FITS red frame", source([](auto& s) { s.SourceIsFIT = true; s.FrameIsChannel = true; s.FrameChannel = 0; }),
         true, false, 1234.5f, 0, 0, 0, 0},
        {"mono SER plane", source([](auto& s) { s.SourceIsSER = true; }), true, false, 0, 1234.5f, 0, 0, 1},
        {"8-bit red frame", source([](auto& s) { s.FrameIsChannel = true; s.FrameChannel = 0; }), true, false, 10, 0,
         0, 0, 0},
        {"8-bit blue frame", source([](auto& s) { s.FrameIsChannel = true; s.FrameChannel = 2; }), true, false, 0, 0,
         30, 0, 0},
        {"8-bit luminance frame", source([](auto& s) { s.FrameIsChannel = true; s.FrameChannel = 3; }), false, false,
         0, 0, 0, 30, 0},
        {"FITS luminance frame keeps the sample", source([](auto& s) { s.SourceIsFIT = true; s.FrameIsChannel = true; s.FrameChannel = 3; }),
         true, true, 0, 0, 0, 1234.5f, 0},
        {"luminance path bytes", {}, false, false, 0, lum, 0, 0, 1},
        {"luminance path TIFF", source([](auto& s) { s.SourceIsTIF = true; }), false, false, 0, lum, 0, 0, 1},
        {"luminance path RAW / 255", source([](auto& s) { s.SourceIsRAW = true; }), false, false, 0, lum, 0, 0, 1},
        {"luminance path debayered SER plane", source([](auto& s) { s.SourceIsSER = true; s.DebayerFrames = true; }),
         false, false, 0, 1234.5f, 0, 0, 1},
        // Dark x DarkframeAdjust (2) / 128 is subtracted, then the flat gain multiplies.
        {"8-bit dark and flat", {}, true, true, (10 - 2.0f * 128 / 128) * 1.0f, (20 - 2.0f * 64 / 128) * 1.5f,
         (30 - 0.0f) * 2.0f, 0, 1},
    };
    for (const Case& c : cases) {
        StackBench b;
        b.setup(8, 6, 18, 16);
        Bitmap24 frame(8, 6);
        frame.setPixel(3, 2, 10, 20, 30);
        b.ws.LoadedFrame48.SetSize(8, 6);
        b.ws.LoadedFrame48.Word(3, 2, 0) = 2550;
        b.ws.LoadedFrame48.Word(3, 2, 1) = 5100;
        b.ws.LoadedFrame48.Word(3, 2, 2) = 7650;
        b.ws.MonoFramePlane.setSize(8, 6);
        b.ws.MonoFramePlane(3, 2) = 1234.5f;
        for (int ch = 0; ch < 3; ++ch) {
            b.ws.DarkPlanes[static_cast<size_t>(ch)].setSize(8, 6);
            b.ws.FlatGainPlanes[static_cast<size_t>(ch)].setSize(8, 6);
            // The gains are 1, 1.5 and 2, so a channel that took another's gain would show.
            b.ws.FlatGainPlanes[static_cast<size_t>(ch)].fill(1.0f + 0.5f * ch);
        }
        // With the adjustment of 2, the dark removes 2 from red and 1 from green. The corrected
        // pixel is (10 - 2) x 1 = 8, (20 - 1) x 1.5 = 28.5 and 30 x 2 = 60; applying the gain
        // before the dark would give 29 for green.
        b.ws.DarkPlanes[0](3, 2) = 128;
        b.ws.DarkPlanes[1](3, 2) = 64;
        b.load(frame, 0, 0, 0);
        StackFrameSettings s;
        s.Colourstack = c.colour;
        s.UseDarkframe = s.UseFlatfield = c.dark;
        s.DarkframeAdjust = 2.0f;
        const StackFrameOutcome out = StackLoadedFrame(b.ws, s, c.src);
        EXPECT_NEAR(b.ws.StackPlanes[0](3, 2), c.r, 1e-4) << c.what;
        EXPECT_NEAR(b.ws.StackPlanes[1](3, 2), c.g, 1e-4) << c.what;
        EXPECT_NEAR(b.ws.StackPlanes[2](3, 2), c.b, 1e-4) << c.what;
        EXPECT_NEAR(b.ws.AuxPlane(3, 2), c.aux, 1e-4) << c.what;
        EXPECT_EQ(b.ws.StackWeightPlane(3, 2), c.weight) << c.what;
        EXPECT_EQ(out.LuminanceFrame, c.src.FrameChannel == 3) << c.what;
    }
}

TEST(StackFrame, ChannelFramesAreCountedAndLuminanceTicksItsBox) {
    StackBench b;
    b.setup(6, 4, 16, 14);
    // StackFrame takes its settings and source from the workspace, so the channel flags have to be
    // in place before the call.
    b.ws.src.FrameIsChannel = true;
    b.ws.src.FrameChannel = 3;
    b.load(test::noiseFrame(6, 4, 1), 0, 0, 0);
    StackFrame(b.ws);
    EXPECT_EQ(b.ws.stack.ChannelFrameCounts[3], 1);
    EXPECT_TRUE(b.ws.ui.stack.LumiChannelUse.Checked());
    EXPECT_TRUE(b.ws.ui.stack.LumiChannelUse.Enabled());
}

// Two-pass sigma stack: a hot pixel is rejected and written to "Sigmaini.ini".
TEST(StackFrame, SigmaPassesRejectHotPixelAndRecordEvent) {
    // One outlier among N equal samples lies sqrt(N - 1) standard deviations from the mean, about
    // 2.65 for 8 frames. Far fewer frames would let the hot pixel widen the limits enough to hide
    // itself.
    const int W = 16, H = 12, N = 8, hotFrame = 5, hx = 7, hy = 4;
    StackBench b;
    b.setup(W, H, W + 10, H + 10, N);
    test::TempDir dir;
    b.ws.currentDir = dir.path();
    std::vector<Bitmap24> frames;
    for (int f = 0; f < N; ++f) {
        frames.push_back(test::noiseFrame(W, H, 200 + f, 48, 52));
        if (f == hotFrame) frames.back().setPixel(hx, hy, 250, 250, 250);
    }
    b.ws.ui.source.Colourstack.SetChecked(true);
    b.ws.ui.stack.Statistical.SetChecked(true);
    // Positions on the edges of the box count as outside, so the box starts at -1 to let column 0
    // and row 0 in.
    b.ws.stack.EventBox = {-1, 100, -1, 100};
    StackFinishSettings fs = ReadStackFinishSettings(b.ws.ui);
    // The rest of the test relies on both limits being on by default, which is confirmed before
    // any frame is stacked.
    ASSERT_TRUE(fs.Statistical && fs.Sigmalo && fs.sigmahi);

    for (int f = 0; f < N; ++f) {
        b.load(frames[static_cast<size_t>(f)], 0, 0, f);
        StackFrame(b.ws);
    }
    // Finishing the first pass turns its statistics into limits and switches to the second pass.
    // From then on ShiftedPlanes[1] holds the upper limit of each pixel.
    FinishStack(b.ws, fs, StackRangeSource{});
    ASSERT_TRUE(b.ws.stack.SigmaSecondPass);
    const float hi = b.ws.ShiftedPlanes[1](hx, hy);
    // With seven samples near 50 and one at 250 the mean is near 75. The limit has to end up below
    // 250, or the second pass would have nothing to reject.
    ASSERT_LT(hi, 250.0f);

    // The second pass sums the same frames again, so sums and weights must restart at zero. The
    // limits in ShiftedPlanes have to survive this step, because the frames are tested against
    // them.
    b.clearAccumulators();
    b.ws.ui.stack.Recordsigma.SetChecked(true);
    // Events are collected between this call and EndSigmaEvents, so both must enclose the whole
    // second pass.
    BeginSigmaEvents(b.ws);
    for (int f = 0; f < N; ++f) {
        b.load(frames[static_cast<size_t>(f)], 0, 0, f);
        StackFrame(b.ws);
    }
    std::string error;
    ASSERT_TRUE(EndSigmaEvents(b.ws, &error)) << error;
    // The weight falls by one where the hot pixel was left out, and normalising then divides by 7
    // rather than 8, so the mean isn't darkened.
    EXPECT_EQ(b.ws.StackWeightPlane(hx, hy), N - 1.0f);
    double others = 0;
    for (int f = 0; f < N; ++f)
        if (f != hotFrame) others += frames[static_cast<size_t>(f)].pixel(hx, hy)[1];
    FinishStack(b.ws, fs, StackRangeSource{});
    EXPECT_FALSE(b.ws.stack.SigmaSecondPass);
    EXPECT_NEAR(b.ws.StackPlanes[1](hx, hy), others / (N - 1), 1e-4);
    // Frames are numbered from 1 in the list and in the file, so index 5 appears as Frame6.
    ASSERT_EQ(b.ws.ui.stack.Sigmalist.Lines(), std::vector<std::string>{"Frame6 Events 1"});

    // The parser would turn keys to lower case by default; replacing optionxform keeps their
    // spelling. Keys are printed in file order, so the order is checked as well.
    const std::string code = R"PY(
import sys, configparser
c = configparser.ConfigParser(); c.optionxform = str
c.read(sys.argv[1])
print(c.sections())
s = c['Frame6']
print(' '.join(k + '=' + s[k] for k in s))
)PY";
    const auto r = test::runPython(code, {(dir / "Sigmaini.ini").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    // The limit is written as a whole number. Sigma1 is 200 x 250 / 100.001 = 499.995 and HiSigma
    // is 200 x 250 / 100.01 = 499.95, and both round to 500.
    const std::string expected = "['Frame6']\nEvents=1 X1=7 Y1=4 Pixval1=250 Hival1=" +
                                 std::to_string(static_cast<long long>(std::nearbyint(hi))) +
                                 " Sigma1=500 HiSigma=500\n";
    EXPECT_EQ(r.output, expected);
}

TEST(StackFrame, SigmaTestLimitsAndEventRules) {
    struct Case {
        const char* what;
        bool single;
        TEventBox box;
        int exclude;
        std::vector<std::pair<int, int>> events;
    };
    // Sides are given as x range and then y range, with the edges themselves outside. The box {2,
    // 6, 2, 5} thus has both bright pixels on its edges and records neither.
    const TEventBox all{-1, 100, -1, 100};
    // Exclude 0 keeps events inside the box and 1 keeps those outside. A single event means the
    // first in scan order, so (2, 2) is kept and (6, 5) is dropped.
    const Case cases[] = {
        {"every event", false, all, 0, {{2, 2}, {6, 5}}},
        {"single event", true, all, 0, {{2, 2}}},
        {"inside the box", false, {3, 9, 3, 7}, 0, {{6, 5}}},
        {"outside the box", false, {3, 9, 3, 7}, 1, {{2, 2}}},
        {"box edges are outside", false, {2, 6, 2, 5}, 0, {}},
    };
    for (const Case& c : cases) {
        StackBench b;
        b.setup(10, 8, 20, 18);
        Bitmap24 frame(10, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) frame.setPixel(x, y, 60, 60, 60);
        frame.setPixel(2, 2, 200, 200, 200);
        frame.setPixel(6, 5, 210, 210, 210);
        frame.setPixel(4, 3, 90, 90, 90);   // above the limit but not above Lowpixdetect
        // Plane 0 is the lower limit and plane 1 the upper. The plain background of 60 lies
        // strictly between 0 and 80 and is accepted, while the three brighter pixels are not.
        b.ws.ShiftedPlanes[0].fill(0);
        b.ws.ShiftedPlanes[1].fill(80);
        b.ws.ShiftedPlanes[0](1, 1) = b.ws.ShiftedPlanes[1](1, 1) = 60;   // equal limits widen
        b.ws.ShiftedPlanes[0](3, 1) = 60;                                   // strict: 60 is not above 60
        b.ws.stack.SigmaSecondPass = true;
        b.ws.stack.EventBox = c.box;
        // Creates the list in memory that the events go to, which lets the test read it without a
        // file.
        b.ws.stack.EventIniFile.emplace();
        b.ws.stack.StackFrameIndex = 11;
        b.load(frame, 0, 0, 11);
        StackFrameSettings s = colourSettings();
        s.Statistical = s.Recordsigma = true;
        s.SingleEventDetect = c.single;
        s.INCLEXCLbox = c.exclude;
        const StackFrameOutcome out = StackLoadedFrame(b.ws, s, StackFrameSource{});
        EXPECT_EQ(out.Events, static_cast<int>(c.events.size())) << c.what;
        // Equal limits would admit no value under a strict test, so they are widened and the
        // constant pixel still counts. Without that, a pixel identical in all frames would end up
        // empty.
        EXPECT_EQ(b.ws.StackWeightPlane(1, 1), 1.0f) << c.what;
        EXPECT_EQ(b.ws.StackWeightPlane(3, 1), 0.0f) << c.what;
        EXPECT_EQ(b.ws.StackWeightPlane(4, 3), 0.0f) << c.what;
        EXPECT_EQ(b.ws.StackWeightPlane(2, 2), 0.0f) << c.what;
        const auto& list = *b.ws.stack.EventIniFile;
        // A frame without events adds no section at all, not even one with a count of zero.
        if (c.events.empty()) {
            EXPECT_TRUE(list.Sections.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(list.Sections.size(), 1u);
        EXPECT_EQ(list.Sections[0].Name, "Frame12");
        // The keys are compared in order: the count, five keys for each event, and HiSigma last.
        // For the value 200 the Sigma key is 200 x 200 / 100.001, rounded to 400, and for 210 it
        // is 420.
        std::vector<std::pair<std::string, long long>> expected{{"Events", static_cast<long long>(c.events.size())}};
        for (size_t i = 0; i < c.events.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            const int v = c.events[i].first == 2 ? 200 : 210;
            expected.push_back({"X" + n, c.events[i].first});
            expected.push_back({"Y" + n, c.events[i].second});
            expected.push_back({"Pixval" + n, v});
            expected.push_back({"Hival" + n, 80});
            expected.push_back({"Sigma" + n, static_cast<long long>(std::nearbyint(200.0 * v / 100.001))});
        }
        // HiSigma follows the brightest event that was recorded, so an event dropped by the box or
        // by the single-event rule has no influence on it.
        const int top = c.events.size() == 2 ? 210 : (c.events[0].first == 2 ? 200 : 210);
        expected.push_back({"HiSigma", static_cast<long long>(std::nearbyint(200.0 * top / 100.01))});
        EXPECT_EQ(list.Sections[0].Keys, expected) << c.what;
    }
}

// Two points on one row; point 2 moved 2 pixels right in this frame.
struct TwoPoints {
    // The workspace, a loaded frame and settings in one object, so a test can change a single
    // thing before it stacks. The frame has no shift of its own, so displacements come from the
    // points.
    StackBench b;
    Bitmap24 frame{40, 20};
    StackFrameSettings s = colourSettings();
    explicit TwoPoints(bool fast = false) {
        b.setup(40, 20, 50, 30);
        b.ws.reg.APCount = 2;
        // Points are numbered from 1, so entries 0..2 exist and the loop below fills them all.
        ResizeFrameBlocks(b.ws.reg, 2);
        b.ws.reg.APPositions[1] = {10, 10};
        b.ws.reg.APPositions[2] = {30, 10};
        auto& rec = b.ws.reg.FrameRecords[0];
        for (int k = 0; k <= 2; ++k) {
            rec.Blocks[static_cast<size_t>(k)].IntensityWeight = 1.0f;
            b.ws.stack.APIntensityWeights[static_cast<size_t>(k)] = 1.0f;
            // A cut-off this high keeps the points in use unless a test raises their difference.
            b.ws.stack.APDifferenceCutoff[static_cast<size_t>(k)] = 1e6f;
        }
        rec.Blocks[2].ShiftX = 2;
        b.ws.stack.MultiPointMode = true;
        // Green is five times the column, at most 39 x 5 = 195, so it fits a byte and a stacked
        // sum shows which columns went into it.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) frame.setPixel(x, y, 0, static_cast<uint8_t>(x * 5), 0);
        s.FastStack = fast;
        // Red holds the number of the nearest point and green that of the second nearest. The
        // border is at x = 21, which is 11 from point 1 at 10 and 11 from point 2, found at 30 + 2
        // = 32 in this frame.
        if (fast) {
            // The map the run builds: the nearest point by stack position, ties to the later point.
            b.ws.stack.MultiStackimage.setSize(40, 20);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 40; ++x)
                    b.ws.stack.MultiStackimage.setPixel(x, y, x >= 21 ? 2 : 1, x >= 21 ? 1 : 2, 0);
        }
        b.load(frame, 0, 0, 0);
    }
};

// Columns 0..20 stay in place with point 1 and columns 21..39 move 2 to the left with point 2.
// Columns 19 and 20 are therefore filled twice, and columns 38 and 39 stay empty because they
// would need frame columns 40 and 41. The search for the nearest point and the prepared map must
// agree on this.
TEST(StackFrame, MultiPointTakesTheNearestPointsShift) {
    for (bool fast : {false, true}) {
        TwoPoints t(fast);
        ASSERT_TRUE(StackLoadedFrame(t.b.ws, t.s, StackFrameSource{}).Stacked);
        const T2d_Varray& w = t.b.ws.StackWeightPlane;
        const T2d_Varray& g = t.b.ws.StackPlanes[1];
        // x = 21 is as far from both points: the later point wins and moves it to 19.
        EXPECT_EQ(w(19, 5), 2.0f) << fast;
        EXPECT_EQ(g(19, 5), 19 * 5.0f + 21 * 5.0f) << fast;
        EXPECT_EQ(w(20, 5), 2.0f) << fast;
        EXPECT_EQ(g(20, 5), 20 * 5.0f + 22 * 5.0f) << fast;
        EXPECT_EQ(w(21, 5), 1.0f) << fast;
        EXPECT_EQ(g(30, 5), 32 * 5.0f) << fast;
        EXPECT_EQ(w(38, 5), 0.0f) << fast;
    }
}

TEST(StackFrame, MultiPointUnusablePoints) {
    {
        // Difference exactly 1e7: never used, even below the cut-off.
        TwoPoints t;
        t.b.ws.reg.FrameRecords[0].Blocks[2].Difference = DifferenceReset;
        // The cut-off is raised above 1e7, so the comparison alone would accept the point; the
        // reset value itself has to exclude it.
        t.b.ws.stack.APDifferenceCutoff[2] = 1e8f;
        StackLoadedFrame(t.b.ws, t.s, StackFrameSource{});
        EXPECT_EQ(t.b.ws.StackWeightPlane(30, 5), 0.0f);
        EXPECT_EQ(t.b.ws.StackWeightPlane(10, 5), 1.0f);
    }
    {
        // A point never aligned in this frame carries weight 0: it is left out, not added dark.
        TwoPoints t;
        t.b.ws.reg.FrameRecords[0].Blocks[2].IntensityWeight = 0.0f;
        StackLoadedFrame(t.b.ws, t.s, StackFrameSource{});
        EXPECT_EQ(t.b.ws.StackWeightPlane(30, 5), 0.0f);
        EXPECT_EQ(t.b.ws.StackPlanes[1](10, 5), 50.0f);
    }
    {
        // No usable point: nothing added, no channel count, rotated shifts given back.
        TwoPoints t;
        t.b.ws.src.SourceIsFIT = false;
        t.b.ws.src.FrameIsChannel = true;
        t.b.ws.src.FrameChannel = 1;
        auto& rec = t.b.ws.reg.FrameRecords[0];
        rec.DerotationAngle = 30.0f;
        // Both differences exceed the cut-off of 1e6, so no point is left and the call ends early.
        rec.Blocks[1].Difference = rec.Blocks[2].Difference = 2e6f;
        t.s.Derotate = true;
        const StackFrameOutcome out = StackLoadedFrame(t.b.ws, t.s, StackFrameSourceOf(t.b.ws));
        EXPECT_FALSE(out.Stacked);
        EXPECT_EQ(t.b.ws.stack.ChannelFrameCounts[1], 0);
        // Derotation changes the point shifts for the length of the call. They must be put back on
        // the early exit as well, or the next use of this record would start from rotated shifts.
        EXPECT_EQ(rec.Blocks[2].ShiftX, 2);
        EXPECT_EQ(rec.Blocks[2].ShiftY, 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 50; ++x) ASSERT_EQ(t.b.ws.StackWeightPlane(x, y), 0.0f);
    }
}

// The hook runs in the middle of the call and is the one place where the rotated shifts can be
// seen; afterwards they are back at their old values. Counting the calls makes sure the checks
// inside the hook ran.
TEST(StackFrame, DerotatedPointShiftsHoldOnlyDuringTheCall) {
    TwoPoints t;
    auto& rec = t.b.ws.reg.FrameRecords[0];
    // With its own shift removed, what the hook sees for point 2 comes from the rotation alone:
    // (10, 30) - (30, 10) = (-20, 20).
    rec.Blocks[2].ShiftX = 0;
    rec.DerotationAngle = 90.0f;
    t.s.Derotate = true;
    int calls = 0;
    t.b.ws.stack.DerotateFrameHook = [&](int frame, int cx, int cy, float angle) {
        ++calls;
        EXPECT_EQ(frame, 0);
        EXPECT_EQ(cx, 10);
        EXPECT_EQ(cy, 10);
        EXPECT_EQ(angle, 90.0f);
        // Point 2 turned a quarter about point 1: (30, 10) -> (10, 30).
        EXPECT_EQ(rec.Blocks[2].ShiftX, -20);
        EXPECT_EQ(rec.Blocks[2].ShiftY, 20);
    };
    StackLoadedFrame(t.b.ws, t.s, StackFrameSource{});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rec.Blocks[2].ShiftX, 0);
    EXPECT_EQ(rec.Blocks[2].ShiftY, 0);
}

// Three points give three lines: 1 to 2, 2 to 3, and 3 back to 1. The reference lines join the
// points where the stack has them, the frame lines where this frame has them, and the hook stands
// in for the warp between the two.
TEST(StackFrame, MorphingWarpsWithClosedLinesAndDropsTheShift) {
    TwoPoints t;
    t.b.ws.reg.APCount = 3;
    ResizeFrameBlocks(t.b.ws.reg, 3);
    t.b.ws.reg.APPositions[3] = {20, 15};
    t.b.ws.reg.FrameRecords[0].Blocks[3].IntensityWeight = 1.0f;
    // A frame shift that has to be dropped: the warp already carries the displacement, and keeping
    // the shift would apply it twice.
    t.b.ws.stack.FrameShiftX = 5;
    t.b.ws.Stack_Image.Picture.setSize(40, 20);
    t.s.Morph = true;
    int lineCount = -1;
    t.b.ws.stack.WarpBitmapHook = [&](int count, const Bitmap24& from, Bitmap24& to) {
        lineCount = count;
        EXPECT_EQ(from.width(), 40);
        EXPECT_EQ(to.pixel(0, 0)[0], 255);   // filled blue first
        // A flat green of 7 marks the warped picture, so the planes show whether it was stacked
        // instead of the loaded frame.
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) to.setPixel(x, y, 0, 7, 0);
    };
    StackLoadedFrame(t.b.ws, t.s, StackFrameSource{});
    // The hook receives the index of the last line, 2, and not the number of lines, which is 3.
    EXPECT_EQ(lineCount, 2);
    const auto& ref = t.b.ws.stack.WarpRefLines;
    const auto& frame = t.b.ws.stack.WarpFrameLines;
    ASSERT_EQ(ref.size(), 3u);
    EXPECT_EQ(ref[2].X1, 20);   // the closing line, point 3 back to point 1
    EXPECT_EQ(ref[2].X2, 10);
    EXPECT_EQ(frame[0].X2, 32);   // point 2 where the frame has it
    EXPECT_EQ(t.b.ws.stack.FrameShiftX, 0);
    // A morphed frame keeps no point shift: the warped picture lands unshifted.
    EXPECT_EQ(t.b.ws.StackPlanes[1](35, 5), 7.0f);
    // With point 2's shift of 2 the last column would need frame column 41 and stay empty, so a
    // weight of 1 here shows that the shift was ignored.
    EXPECT_EQ(t.b.ws.StackWeightPlane(39, 19), 1.0f);
}

TEST(StackFrame, FeatherAddsTheNeighboursCopy) {
    TwoPoints t;
    t.s.Seams = true;
    t.s.SeamWidths = 5;
    StackLoadedFrame(t.b.ws, t.s, StackFrameSource{});
    // Points on one row: a vertical border (slope 1e7). Pixel x = 19 (point 1) lies d = 3 from
    // it as the formula measures, so f = 0.4 goes to x + Round(-2) = 17.
    double weights = 0;
    for (int x = 0; x < 50; ++x) weights += t.b.ws.StackWeightPlane(x, 5);
    // Without feathering the 40 pixels of the row add at most 40, so a larger sum shows that
    // neighbours' copies were added.
    EXPECT_GT(weights, 40.0);
    // Column 17 has its own pixel with weight 1 and the copy of column 19 with 0.4, which equals 1
    // - 3 / 5 for the seam width of 5. Green is then 85 + 0.4 x 95 = 123.
    EXPECT_NEAR(t.b.ws.StackWeightPlane(17, 5), 1.0 + 0.4, 1e-5);
    EXPECT_NEAR(t.b.ws.StackPlanes[1](17, 5), 17 * 5.0 + 0.4 * 19 * 5.0, 1e-3);
}

// Rows may run on several threads: the planes must be bit for bit the same.
TEST(StackFrame, OneAndEightThreadsGiveTheSamePlanes) {
    // Floating point sums depend on the order of addition. The planes can match bit for bit only
    // if a stack pixel receives its contributions in the same order whatever the number of
    // threads.
    struct Config { const char* what; bool drizzle, points, feather, statistics, expand; };
    const Config configs[] = {
        {"single box", false, false, false, false, false},
        {"single box first sigma pass", false, false, false, true, false},
        {"drizzle", true, false, false, false, false},
        {"points and feather", false, true, true, true, false},
        {"points drizzled", true, true, true, false, false},
        {"expanded", false, false, false, false, true},
    };
    for (const Config& c : configs) {
        std::array<std::vector<T2d_Varray>, 2> results;
        for (int run = 0; run < 2; ++run) {
            TwoPoints t;
            // Replaces the small setup from TwoPoints. The planes are twice the frame plus 20,
            // which leaves room for the drizzled configurations.
            t.b.setup(120, 90, 260, 200);
            t.b.ws.reg.APCount = c.points ? 2 : 1;
            ResizeFrameBlocks(t.b.ws.reg, 2);
            t.b.ws.stack.MultiPointMode = c.points;
            t.b.ws.stack.StackShiftBounds = {-3, -2, 4, 5};
            t.s.Drizzling = c.drizzle;
            t.s.Seams = c.feather;
            t.s.SeamWidths = 9;
            t.s.Statistical = c.statistics;
            t.s.Expandstack = c.expand;
            t.s.Threads = run == 0 ? 1 : 8;
            for (int f = 0; f < 5; ++f) {
                auto& rec = t.b.ws.reg.FrameRecords[static_cast<size_t>(f)];
                // Weights, whole shifts and fractional shifts differ from frame to frame, so the
                // sums involve rounding and a changed order of addition would show.
                for (int k = 0; k <= 2; ++k) rec.Blocks[static_cast<size_t>(k)].IntensityWeight = 1.0f + 0.1f * f;
                rec.Blocks[2].ShiftX = f - 2;
                rec.Blocks[2].ShiftY = 2 * f - 3;
                rec.Blocks[1].SubX = rec.Blocks[0].SubX = 0.1f * f - 0.2f;
                t.b.load(test::noiseFrame(120, 90, 300 + f), f - 2, 3 - f, f);
                StackLoadedFrame(t.b.ws, t.s, StackFrameSource{});
            }
            auto& out = results[static_cast<size_t>(run)];
            for (const auto& p : t.b.ws.StackPlanes) out.push_back(p);
            out.push_back(t.b.ws.StackWeightPlane);
            // The statistics planes are compared too, since rows on different threads must not
            // disturb them either.
            for (const auto& p : t.b.ws.ShiftedPlanes) out.push_back(p);
        }
        for (size_t i = 0; i < results[0].size(); ++i)
            EXPECT_TRUE(test::samePlane(results[0][i], results[1][i])) << c.what << " plane " << i;
    }
}

// Plain 8-bit single-box rows are summed in one sweep; recording slices sends the same
// frames through the pixel loop, which must give the same planes bit for bit.
TEST(StackFrame, RowSweepMatchesThePixelLoop) {
    for (bool drizzle : {false, true})
    for (bool colour : {true, false})
        for (bool correct : {false, true}) {
            std::array<std::vector<T2d_Varray>, 2> results;
            for (int run = 0; run < 2; ++run) {
                StackBench b;
                // Drizzling needs twice the frame size plus a margin, 2 x 50 + 8 = 108 by 2 x 40 +
                // 8 = 88.
                b.setup(50, 40, drizzle ? 108 : 60, drizzle ? 88 : 50);
                b.ws.stack.AlignCentreX = 20;
                b.ws.stack.AlignCentreY = 20;
                // Run 1 records slices and so goes through the pixel loop, while run 0 can use the
                // row sweep. The remaining settings are the same for both.
                if (run == 1) {
                    b.ws.stack.StackSliceMode = true;
                    b.ws.stack.StackSliceRecords.resize(2);
                }
                b.partialCorrectionPlanes(37.0f);
                StackFrameSettings s;
                s.Colourstack = colour;
                s.UseDarkframe = s.UseFlatfield = correct;
                s.DarkframeAdjust = 1.5f;
                s.StackSliderMax = 5;
                s.Drizzling = drizzle;
                s.Threads = 3;
                for (int f = 0; f < 4; ++f) {
                    b.load(test::noiseFrame(50, 40, 600 + f), 2 - f, f - 1, f);
                    StackLoadedFrame(b.ws, s, StackFrameSource{});
                }
                // Confirms that slices were recorded in run 1. If slice mode had stayed idle, both
                // runs would have taken the sweep and their equality would prove nothing.
                if (run == 1 && !drizzle) {
                    int written = 0;
                    for (uint8_t v : b.ws.stack.StackSliceRecords[0]) written += v != 0;
                    ASSERT_GT(written, 0);
                }
                for (const auto& p : b.ws.StackPlanes) results[static_cast<size_t>(run)].push_back(p);
                results[static_cast<size_t>(run)].push_back(b.ws.StackWeightPlane);
            }
            for (size_t i = 0; i < results[0].size(); ++i)
                EXPECT_TRUE(test::samePlane(results[0][i], results[1][i])) << drizzle << colour << correct << " plane " << i;
        }
}

// Multi-point mode with points 1..4 at the given places, the stack offset (ox, oy), point
// weights other than 1 and no point left out for its difference.
void fourPoints(StackBench& b, const std::array<APPoint, 4>& places, int ox, int oy) {
    // Needs a bench that is already set up, because the blocks are resized in its existing frame
    // records.
    b.ws.reg.APCount = 4;
    ResizeFrameBlocks(b.ws.reg, 4);
    // The places count from 0 and the points from 1, so places[0] becomes point 1.
    for (size_t k = 1; k <= 4; ++k) b.ws.reg.APPositions[k] = places[k - 1];
    b.ws.stack.MultiPointMode = true;
    b.ws.stack.StackOffsetX = ox;
    b.ws.stack.StackOffsetY = oy;
    for (size_t k = 0; k <= 4; ++k) {
        // Gives 1.05 for point 1 up to 1.2 for point 4, so a pixel balanced with the wrong point's
        // weight would show.
        b.ws.stack.APIntensityWeights[k] = 1.0f + 0.05f * static_cast<float>(k);
        b.ws.stack.APDifferenceCutoff[k] = 1e6f;
    }
}

// Plain point passes from the nearest-point map are summed in runs of one point; slice
// recording sends the same frames through the pixel loop. Both, and 1 and 8 threads, must
// give the same planes bit for bit: runs over the plane edges, map values 0 and beyond the
// points, weights other than 1, corrections covering part of the frame, a half-pixel shift.
TEST(StackFrame, PointRowSweepMatchesThePixelLoop) {
    // correct: 0 none, 1 dark and flat over the whole frame, 2 over part of it.
    // smallMap: a map that leaves the frame's right columns and bottom rows without points.
    struct Case { const char* what; bool colour, plane; int correct; bool balance, halfStep, smallMap = false; };
    const Case cases[] = {
        {"mono bytes", false, false, 0, false, false},
        {"colour bytes, weighted", true, false, 0, true, false},
        {"grey plane, corrected", false, true, 1, false, false},
        {"grey plane, partly corrected", false, true, 2, false, false},
        {"colour, corrected, weighted", true, false, 1, true, false},
        {"mono, partly corrected", false, false, 2, true, false},
        {"half-pixel mean shift", false, false, 0, true, true},
        {"map smaller than the frame", true, false, 0, true, false, true},
    };
    for (const Case& c : cases) {
        // Run 0 uses the row runs on one thread, run 1 on eight threads, and run 2 the pixel loop
        // by way of slice recording.
        std::array<std::vector<T2d_Varray>, 3> results;
        for (int run = 0; run < 3; ++run) {
            StackBench b;
            b.setup(70, 50, 84, 62);
            fourPoints(b, {{{15, 12}, {50, 10}, {20, 38}, {55, 40}}}, 3, 2);
            b.ws.stack.APMeanShiftX[1] = c.halfStep ? 0.5f : 0.0f;
            // The map: runs of each point, a hole (0) and a number beyond the points.
            Bitmap24& map = b.ws.stack.MultiStackimage;
            map.setSize(c.smallMap ? 51 : 84, c.smallMap ? 37 : 62);
            for (int y = 0; y < map.height(); ++y)
                for (int x = 0; x < map.width(); ++x) {
                    // Makes patches of 17 x 13 pixels: (20, 14) gives 1 + (1 + 1) % 4 = 3. Columns
                    // 40..42 then lose their point, and part of row 20 names point 7 although
                    // there are four, so runs must also end at entries that name no usable point.
                    int n = 1 + (x / 17 + y / 13) % 4;
                    if (x >= 40 && x < 43) n = 0;
                    if (y == 20 && x > 60) n = 7;
                    map.setPixel(x, y, static_cast<uint8_t>(n), 1, 0);
                }
            if (run == 2) {
                b.ws.stack.AlignCentreX = 30;
                b.ws.stack.AlignCentreY = 25;
                b.ws.stack.StackSliceMode = true;
                b.ws.stack.StackSliceRecords.resize(6);
            }
            if (c.correct == 2) b.partialCorrectionPlanes(11.0f);
            if (c.correct == 1)
                for (int ch = 0; ch < 3; ++ch) {
                    b.ws.DarkPlanes[static_cast<size_t>(ch)].setSize(70, 50);
                    b.ws.DarkPlanes[static_cast<size_t>(ch)].fill(7.0f + ch);
                    b.ws.FlatGainPlanes[static_cast<size_t>(ch)].setSize(70, 50);
                    b.ws.FlatGainPlanes[static_cast<size_t>(ch)].fill(1.2f + 0.1f * ch);
                }
            StackFrameSettings s;
            s.FastStack = true;
            s.Colourstack = c.colour;
            s.NewIntensBalance = c.balance;
            s.Macorrect = c.halfStep;
            s.UseDarkframe = s.UseFlatfield = c.correct != 0;
            s.DarkframeAdjust = 1.5f;
            s.StackSliderMax = 5;
            s.Threads = run == 1 ? 8 : 1;
            b.ws.src.SourceIsSER = c.plane;
            for (int f = 0; f < 4; ++f) {
                auto& rec = b.ws.reg.FrameRecords[static_cast<size_t>(f)];
                for (int k = 0; k <= 4; ++k) {
                    rec.Blocks[static_cast<size_t>(k)].IntensityWeight = 0.9f + 0.1f * f + 0.01f * k;
                    // Spreads the shifts over -3..3 across and -4..4 down, differently for each
                    // point and frame, so neighbouring runs overlap or leave gaps.
                    rec.Blocks[static_cast<size_t>(k)].ShiftX = k == 0 ? 0 : (k * 3 + f) % 7 - 3;
                    rec.Blocks[static_cast<size_t>(k)].ShiftY = k == 0 ? 0 : (k * 5 + 2 * f) % 9 - 4;
                }
                // Must follow the loop, which has just set this shift to a small value.
                rec.Blocks[3].ShiftX = -25;   // its runs partly off the planes
                const Bitmap24 frame = test::noiseFrame(70, 50, 900 + f);
                if (c.plane) {
                    b.ws.MonoFramePlane.setSize(70, 50);
                    // The factor gives the plane fractional values that the bytes cannot hold, so
                    // reading the bytes instead would change the sums.
                    for (int y = 0; y < 50; ++y)
                        for (int x = 0; x < 70; ++x) b.ws.MonoFramePlane(x, y) = frame.pixel(x, y)[1] * 3.25f;
                }
                b.load(frame, f - 1, 1 - f, f);
                StackFrameSource source;
                source.SourceIsSER = c.plane;
                ASSERT_TRUE(StackLoadedFrame(b.ws, s, source).Stacked) << c.what;
            }
            for (const auto& p : b.ws.StackPlanes) results[static_cast<size_t>(run)].push_back(p);
            results[static_cast<size_t>(run)].push_back(b.ws.StackWeightPlane);
        }
        // Guards against agreement between empty planes: at least half of the 4 x 70 x 50 = 14000
        // frame pixels must have landed, or a fifth with the small map. Entry 4 is the weight
        // plane, pushed after the StackPlanes, so a further stack plane would move it.
        double weights = 0;
        for (int y = 0; y < 62; ++y)
            for (int x = 0; x < 84; ++x) weights += results[0][4](x, y);
        EXPECT_GT(weights, (c.smallMap ? 0.2 : 0.5) * 4 * 70 * 50) << c.what;
        for (int run = 1; run < 3; ++run)
            for (size_t i = 0; i < results[0].size(); ++i)
                EXPECT_TRUE(test::samePlane(results[0][i], results[static_cast<size_t>(run)][i]))
                    << c.what << " run " << run << " plane " << i;
    }
}

// Plain point frames are stacked together in shared row bands, though each frame's point
// shifts give it its own band height: the planes must equal those of the frames stacked one
// at a time, on one thread and on several, bit for bit. A point shifted far down makes rows
// of one frame reach well beyond the group's bands.
TEST(StackFrame, PointFramesStackedTogetherMatchOneAtATime) {
    constexpr int W = 320, H = 240, PW = 340, PH = 262, Frames = 8;
    struct Case { const char* what; bool colour, balance; };
    const Case cases[] = {{"mono", false, false}, {"colour, weighted", true, true}};
    for (const Case& c : cases) {
        // 0: one frame at a time, one thread; 1: together, one thread; 2: together, all threads.
        std::array<std::vector<T2d_Varray>, 3> results;
        for (int run = 0; run < 3; ++run) {
            StackBench b;
            b.setup(W, H, PW, PH);
            fourPoints(b, {{{60, 50}, {250, 40}, {80, 190}, {260, 200}}}, 6, 9);
            Bitmap24& map = b.ws.stack.MultiStackimage;
            map.setSize(PW, PH);
            for (int y = 0; y < PH; ++y)
                for (int x = 0; x < PW; ++x) map.setPixel(x, y, static_cast<uint8_t>(1 + (x / 90 + y / 70) % 4), 1, 0);
            // StackFrames reads its settings from the controls. Run 0 reads the same controls and
            // changes nothing but the thread count, so the runs can't drift apart in their
            // settings.
            b.ws.ui.stack.FastStack.SetChecked(true);
            b.ws.ui.stack.NewIntensBalance.SetChecked(c.balance);
            b.ws.ui.source.Colourstack.SetChecked(c.colour);
            // Created at full length because the list below keeps pointers to the elements;
            // growing the vector later would leave them dangling.
            std::vector<DecodedFrame> decoded(Frames);
            std::vector<FrameToStack> together;
            for (int f = 0; f < Frames; ++f) {
                auto& rec = b.ws.reg.FrameRecords[static_cast<size_t>(f)];
                for (int k = 0; k <= 4; ++k) {
                    rec.Blocks[static_cast<size_t>(k)].IntensityWeight = 0.9f + 0.1f * f + 0.01f * k;
                    rec.Blocks[static_cast<size_t>(k)].ShiftX = k == 0 ? 0 : (k * 3 + f) % 7 - 3;
                    rec.Blocks[static_cast<size_t>(k)].ShiftY = k == 0 ? 0 : (k * 5 + 2 * f) % 9 - 4;
                }
                // Overrides the loop's value for point 2 with 0 down to -42, so the rows that one
                // band of the stack needs differ from frame to frame.
                rec.Blocks[2].ShiftY = -6 * f;   // a reach, and so a band height, of its own
                if (f == 5) rec.Blocks[4].ShiftY = -45;
                decoded[static_cast<size_t>(f)].Picture = test::noiseFrame(W, H, 1300 + f);
                // The shifts must be the same expressions as in run 0's load call, or the runs
                // would stack different data. Frame 4, for example, has the shift (0, 1) in both.
                together.push_back({f, f % 3 - 1, 1 - f % 2, f, &decoded[static_cast<size_t>(f)]});
            }
            if (run == 0) {
                StackFrameSettings s = ReadStackFrameSettings(b.ws.ui);
                s.Threads = 1;
                for (int f = 0; f < Frames; ++f) {
                    b.load(decoded[static_cast<size_t>(f)].Picture, f % 3 - 1, 1 - f % 2, f);
                    ASSERT_TRUE(StackLoadedFrame(b.ws, s, StackFrameSource{}).Stacked) << c.what;
                }
            } else {
#ifdef _OPENMP
                // StackFrames has no thread argument, so the process-wide limit is changed and
                // afterwards restored for the tests that follow. Run 2 asks for at least 8 threads
                // even on a machine with fewer cores.
                const int saved = omp_get_max_threads();
                omp_set_num_threads(run == 1 ? 1 : std::max(saved, 8));
#endif
                StackFrames(b.ws, together);
#ifdef _OPENMP
                omp_set_num_threads(saved);
#endif
            }
            for (const auto& p : b.ws.StackPlanes) results[static_cast<size_t>(run)].push_back(p);
            results[static_cast<size_t>(run)].push_back(b.ws.StackWeightPlane);
        }
        double weights = 0;
        for (int y = 0; y < PH; ++y)
            for (int x = 0; x < PW; ++x) weights += results[0].back()(x, y);
        // Makes sure that real data was compared: at least 80 percent of the 8 x 320 x 240 =
        // 614400 frame pixels must have reached the planes.
        EXPECT_GT(weights, Frames * W * H * 0.8) << c.what;
        for (int run = 1; run < 3; ++run)
            for (size_t i = 0; i < results[0].size(); ++i)
                EXPECT_TRUE(test::samePlane(results[0][i], results[static_cast<size_t>(run)][i]))
                    << c.what << " run " << run << " plane " << i;
    }
}

// The resampled path reads the full-depth plane at the source pixel, never outside it.
TEST(StackFrame, ResampledPlaneSourceReadsTheSourcePixel) {
    StackBench b;
    b.setup(6, 5, 21, 19);
    // Resizing keeps the end pixels, so a factor of 2 turns 6 x 5 into 2 x 6 - 1 = 11 by 2 x 5 - 1
    // = 9.
    b.ws.stack.ResampleFactor = 2.0f;
    b.ws.src.SourceIsFIT = true;
    b.ws.MonoFramePlane.setSize(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) b.ws.MonoFramePlane(x, y) = static_cast<float>(x + 10 * y);
    b.load(test::noiseFrame(6, 5, 9), 0, 0, 0);
    StackFrameSettings s = colourSettings();
    s.Resampled = true;
    StackLoadedFrame(b.ws, s, StackFrameSourceOf(b.ws));
    EXPECT_EQ(b.ws.src.ImageWidth, 11);
    EXPECT_EQ(b.ws.src.ImageHeight, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x)
            ASSERT_EQ(b.ws.StackPlanes[1](x, y), std::nearbyint(x / 2.0) + 10 * std::nearbyint(y / 2.0)) << x << "," << y;
}

// The kernel on buffers of its own. The resampled path corrects the bytes it resizes, not
// the frame: the frame stays as it was loaded.
TEST(StackFrame, ResampledDarkAndFlatLeaveTheFrameAsLoaded) {
    const int W = 8, H = 6;
    Bitmap24 frame(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) frame.setPixel(x, y, 100, 100, 100);
    // Kept for comparison after the call, which receives the frame itself and could otherwise
    // alter it unnoticed.
    const Bitmap24 loaded = frame;
    std::array<T2d_Varray, 4> sums;
    // The planes aux, sigma and shifted are handed over without a size, while the sums and the
    // weights need theirs before the call because the pixels are added into them.
    T2d_Varray weight, aux, sigma;
    std::array<T2d_Varray, 3> shifted;
    for (auto& p : sums) p.setSize(2 * W + 10, 2 * H + 10);
    weight.setSize(2 * W + 10, 2 * H + 10);
    std::array<T2d_Varray, 3> dark, gain;
    for (size_t c = 0; c < 3; ++c) {
        dark[c].setSize(W, H);
        dark[c].fill(256.0f);   // 2 after the 1/128 scale
        gain[c].setSize(W, H);
        gain[c].fill(1.5f);
    }
    RegistrationTables tables;
    tables.APCount = 1;
    ResizeFrameTables(tables, 1);
    StackState state;
    state.ResampleFactor = 2.0f;
    const TTIFFBitMap words;
    const T2d_Varray plane;
    // The empty words and plane are named locals so that they outlive the buffers object built
    // from them.
    const StackFrameBuffers buffers{.Frame = frame,
                                    .FrameWords = words,
                                    .FramePlane = plane,
                                    .DarkPlanes = dark,
                                    .FlatGainPlanes = gain,
                                    .Stack = {sums, weight, aux, sigma, shifted},
                                    .Tables = tables,
                                    .State = state,
                                    .FrameWidth = W,
                                    .FrameHeight = H};
    StackFrameSettings s = colourSettings();
    s.Resampled = true;
    s.UseDarkframe = s.UseFlatfield = true;
    const StackFrameOutcome out = StackFrameWith(buffers, s, StackFrameSource{});
    ASSERT_TRUE(out.Stacked);
    EXPECT_EQ(out.ImageWidth, 2 * W - 1);
    EXPECT_EQ(out.ImageHeight, 2 * H - 1);
    EXPECT_EQ(frame, loaded);
    // A uniform frame stays uniform when resized, so any inner pixel will do. The result 98 x 1.5
    // = 147 is a whole number and passes through a byte without rounding.
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(sums[c](7, 5), (100 - 2) * 1.5f) << c;
    EXPECT_EQ(weight(7, 5), 1.0f);
}

// The resampled width would be 2 x 3200 - 1 = 6399 and is cut to 6216, which drops 6399 - 6216 =
// 183 columns. Stack column 6100 reads resampled column 6100 + 183 = 6283, so here the columns are
// dropped on the left.
TEST(StackFrame, ResampledWindowCutTo6216KeepsItsRightPart) {
    StackBench b;
    b.setup(3200, 4, 6226, 17);
    b.ws.stack.ResampleFactor = 2.0f;
    b.ws.stack.StackCentreX = 3200;
    b.load(test::noiseFrame(3200, 4, 4, 10, 200), 0, 0, 0);
    StackFrameSettings s = colourSettings();
    s.Resampled = true;
    StackLoadedFrame(b.ws, s, StackFrameSource{});
    EXPECT_EQ(b.ws.src.ImageWidth, 6216);
    EXPECT_EQ(b.ws.StackWeightPlane(100, 3), 1.0f);
    EXPECT_EQ(b.ws.StackWeightPlane(6100, 3), 1.0f);   // source column 6283 of the 6399 resampled
    // The last pixel of the window: column 6215 of 6216 and row 6 of the 2 x 4 - 1 = 7 rows.
    EXPECT_EQ(b.ws.StackWeightPlane(6215, 6), 1.0f);
}

// Field 0 fills the even rows and field 1 the odd ones. Rows of the other field must keep weight
// 0, so that normalising doesn't count them as dark samples.
TEST(StackFrame, InterlacedFieldsTakeTheirOwnRows) {
    for (int field : {0, 1}) {
        StackBench b;
        b.setup(8, 6, 18, 16);
        b.ws.stack.InterlaceField = field;
        b.load(test::noiseFrame(8, 6, 2), 0, 0, 0);
        StackFrameSettings s = colourSettings();
        s.interlaced = true;
        StackLoadedFrame(b.ws, s, StackFrameSource{});
        for (int y = 0; y < 6; ++y) EXPECT_EQ(b.ws.StackWeightPlane(3, y), (y % 2) == field ? 1.0f : 0.0f);
    }
}

}  // namespace
}  // namespace orbelune

namespace orbelune {

// For stacking, SourceIsSER means that samples come from the single full-depth plane and land in
// green alone. Colour identifiers 100 and 101 must therefore clear it although the file is SER,
// and 0 and 8 keep it. The range source has to give the same answer, or stacking and finishing
// would treat one series in two ways.
TEST(StackFrame, ColourSerStacksAsAColourSeries) {
    test::StackBench b;
    b.ws.src.SourceIsSER = true;
    const struct { int colorId; bool mono; } cases[] = {{0, true}, {8, true}, {100, false}, {101, false}};
    for (const auto& c : cases) {
        b.ws.src.SerColorID = c.colorId;
        EXPECT_EQ(StackFrameSourceOf(b.ws).SourceIsSER, c.mono) << c.colorId;
        EXPECT_EQ(StackRangeSourceOf(b.ws).SourceIsSER, c.mono) << c.colorId;
    }
}

}  // namespace orbelune
