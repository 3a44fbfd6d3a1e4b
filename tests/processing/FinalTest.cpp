#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "WaveletFixture.h"
#include "processing/Final.h"
#include "processing/FinalHandlers.h"
#include "registration/AlignRun.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

// A W x H processed image (one pixel wider and taller, as the render leaves it) from a
// function of (x, y, channel) giving words.
template <class F>
TTIFFBitMap Words(int W, int H, F word) {
    TTIFFBitMap t;
    t.SetSize48(W + 1, H + 1);
    for (int y = 0; y <= H; ++y)
        for (int x = 0; x <= W; ++x)
            for (int c = 0; c < 3; ++c) t.Word(x, y, c) = static_cast<uint16_t>(word(x, y, c));
    return t;
}

TTIFFBitMap RandomWords(int W, int H, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, 65535);
    return Words(W, H, [&](int, int, int) { return u(rng); });
}

struct Built {
    Bitmap24 unflipped, out;
    HueHistogram h{};
};

Built Build(const TTIFFBitMap& t, int W, int H, const FinalOptions& o, int threads = 0) {
    Built b;
    BuildFinalImage(t, W, H, o, b.unflipped, b.out, b.h, threads);
    return b;
}

std::array<int, 3> Rgb(const Bitmap24& b, int x, int y) {
    const uint8_t* p = b.pixel(x, y);
    return {p[2], p[1], p[0]};
}

// The page over a W x H processed image of random words.
struct FinalPageFixture : test::WaveletFixture {
    FinalPageFixture(int w, int h, unsigned seed) : W(w), H(h) {
        ws.Process_Image.Picture.setSize(W, H);
        ws.ProcessedImage48 = RandomWords(W, H, seed);
    }
    int W, H;
};

bool HavePythonWithNumpy() {
    return test::toolAvailable(test::python()) &&
           test::runCommand(test::shellQuote(test::python()) + " -c 'import numpy, colorsys'").status == 0;
}

}  // namespace

// The integer conversion: grey at S = 0, 360 as 0, each sextant, the divisor 15300; and the
// pixel's byte order.
TEST(FinalColours, IntegerConversionCases) {
    struct Case { int H, S, V; std::array<int, 3> rgb; };
    const Case cases[] = {
        {0, 0, 100, {100, 100, 100}},   {200, 0, 37, {37, 37, 37}},       {0, 255, 200, {200, 0, 0}},
        {360, 255, 200, {200, 0, 0}},   {120, 255, 255, {0, 255, 0}},     {240, 255, 255, {0, 0, 255}},
        {30, 255, 255, {255, 128, 0}},  {90, 255, 255, {128, 255, 0}},    {150, 128, 200, {100, 200, 150}},
        {210, 255, 60, {0, 30, 60}},    {270, 100, 255, {205, 155, 255}}, {330, 255, 90, {90, 0, 45}},
    };
    for (const Case& c : cases) {
        uint8_t p[3];
        HSVToRGBTriple(c.H, c.S, c.V, p);
        EXPECT_EQ((std::array<int, 3>{p[2], p[1], p[0]}), c.rgb) << c.H << " " << c.S << " " << c.V;
    }
}

// The real pair against Python's colorsys on a grid of colours, and S = 0 back to grey.
TEST(FinalColours, RealConversionsMatchColorsys) {
    double H, S, V, r, g, b;
    HSVToRGB(123.0, 0.0, 77.5, r, g, b);
    EXPECT_EQ(r, 77.5);
    EXPECT_EQ(g, 77.5);
    EXPECT_EQ(b, 77.5);
    RGBToHSV(0, 0, 0, H, S, V);
    EXPECT_EQ(H, 0);
    EXPECT_EQ(S, 0);
    if (!HavePythonWithNumpy()) GTEST_SKIP() << "independent tool missing: python3 with colorsys";
    std::ostringstream ours;
    ours.precision(17);
    const double levels[] = {0, 1, 37.25, 100, 128, 254.5, 255};
    for (double R : levels)
        for (double G : levels)
            for (double B : levels) {
                RGBToHSV(R, G, B, H, S, V);
                HSVToRGB(H, S, V, r, g, b);
                ours << R << ' ' << G << ' ' << B << ' ' << H << ' ' << S << ' ' << V << ' ' << r << ' ' << g << ' '
                     << b << '\n';
            }
    test::TempDir dir;
    std::ofstream(dir / "hsv.txt") << ours.str();
    const auto res = test::runPython(R"PY(
import sys, colorsys
bad = 0
for line in open(sys.argv[1]):
    R, G, B, H, S, V, r, g, b = map(float, line.split())
    h, s, v = colorsys.rgb_to_hsv(R, G, B)
    rr, gg, bb = colorsys.hsv_to_rgb(H / 360.0, S, V)
    if abs(h * 360 - H) > 1e-9 or abs(s - S) > 1e-12 or abs(v - V) > 1e-12: bad += 1; print('hsv', line)
    if max(abs(rr - r), abs(gg - g), abs(bb - b)) > 1e-9 or max(abs(R - r), abs(G - g), abs(B - b)) > 1e-9:
        bad += 1; print('rgb', line)
print('bad', bad)
)PY", {(dir / "hsv.txt").string()});
    ASSERT_EQ(res.status, 0) << res.output;
    EXPECT_NE(res.output.find("bad 0"), std::string::npos) << res.output;
}

// Angle 0, flat curves: the slider offsets and their clamps, pixel by pixel.
TEST(FinalImage, ColourStepCasesAtAngleZero) {
    struct Case {
        const char* what;
        std::array<int, 3> words;
        int hue, sat, light;
        std::array<int, 3> rgb;
        int histogramBin;   // -1: not counted
    };
    const Case cases[] = {
        {"grey 100 stays grey, not counted", {25600, 25600, 25600}, 0, 0, 0, {100, 100, 100}, -1},
        {"grey 101 counts at hue 0", {25856, 25856, 25856}, 0, 0, 0, {101, 101, 101}, 0},
        {"saturation tints grey toward red", {51200, 51200, 51200}, 0, 50, 0, {200, 161, 161}, 0},
        {"hue above 360 stops at red", {51200, 0, 25600}, 100, 0, 0, {200, 0, 0}, 330},
        {"hue below 0 stops at red", {51200, 12800, 0}, -100, 0, 0, {200, 0, 0}, 15},
        {"hue moves green to blue-ish", {0, 51200, 0}, 100, 0, 0, {0, 67, 200}, 120},
        {"value stops at 255", {51200, 25600, 0}, 0, 0, 100, {255, 128, 0}, 30},
        {"value stops at 0, black", {12800, 0, 0}, 0, 0, -100, {0, 0, 0}, -1},
        {"lightness lifts black to grey, not red", {0, 0, 0}, 0, 0, 40, {40, 40, 40}, -1},
        {"saturation stops at 0", {51200, 46080, 46080}, 0, -50, 0, {200, 200, 200}, 0},
    };
    for (const Case& c : cases) {
        const TTIFFBitMap t = Words(1, 1, [&](int, int, int ch) { return c.words[static_cast<size_t>(ch)]; });
        FinalOptions o;
        o.Hue = c.hue, o.Saturation = c.sat, o.Lightness = c.light;
        const Built b = Build(t, 1, 1, o);
        EXPECT_EQ(Rgb(b.out, 0, 0), c.rgb) << c.what;
        for (int i = 0; i < HueHistogramBins; ++i)
            EXPECT_EQ(b.h[static_cast<size_t>(i)], i == c.histogramBin ? 1 : 0) << c.what << " bin " << i;
    }
}

// 90 degrees on a 6 x 4 image keeps 6 x 4: output (x, y) takes source (y + 1, 5 - x), and the
// two columns that map outside are black.
TEST(FinalImage, NinetyDegreesOnANonSquareImage) {
    const int W = 6, H = 4;
    const TTIFFBitMap t = Words(W, H, [](int x, int y, int c) { return 256 * (10 + 20 * x + 5 * y + c); });
    FinalOptions o;
    o.Angle = 90;
    const Built b = Build(t, W, H, o);
    ASSERT_EQ(b.out.width(), W);
    ASSERT_EQ(b.out.height(), H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            SCOPED_TRACE("x " + std::to_string(x) + " y " + std::to_string(y));
            if (x < 2) {
                EXPECT_EQ(Rgb(b.out, x, y), (std::array<int, 3>{0, 0, 0}));
                continue;
            }
            const int sx = y + 1, sy = 5 - x;
            const std::array<int, 3> want{10 + 20 * sx + 5 * sy, 11 + 20 * sx + 5 * sy, 12 + 20 * sx + 5 * sy};
            // The colour step of (r, r+1, r+2): the integer conversion may move a channel by one.
            const auto got = Rgb(b.out, x, y);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[static_cast<size_t>(c)], want[static_cast<size_t>(c)], 1);
        }
}

// A point just left of column 0 takes column 0, and one past the last column takes the last
// column; neither reads the other side of the image.
TEST(FinalImage, RotationClampsToTheEdges) {
    const int W = 5, H = 4;
    const int column[W] = {200, 0, 40, 80, 120};
    const TTIFFBitMap t = Words(W, H, [&](int x, int, int) { return x < W ? 256 * column[x] : 0; });
    struct Case { int centreX, x; int grey; };
    // At 180 degrees about (centreX, 2) the source column is centreX + 2.5 - x.
    const Case cases[] = {{0, 3, 200}, {4, 2, 120}, {0, 0, 60}};
    for (const Case& c : cases) {
        FinalOptions o;
        o.Angle = 180;
        o.CentreSet = true;
        o.CentreX = c.centreX;
        o.CentreY = 2;
        const Built b = Build(t, W, H, o);
        EXPECT_EQ(Rgb(b.out, c.x, 2), (std::array<int, 3>{c.grey, c.grey, c.grey})) << c.centreX << " " << c.x;
    }
}

TEST(FinalImage, FlipsMirrorTheImageBeforeThem) {
    const int W = 7, H = 5;
    const TTIFFBitMap t = RandomWords(W, H, 5);
    for (const bool fx : {false, true})
        for (const bool fy : {false, true}) {
            FinalOptions o;
            o.Angle = 12.5;
            o.FlipX = fx, o.FlipY = fy;
            const Built b = Build(t, W, H, o);
            FinalOptions plain = o;
            plain.FlipX = plain.FlipY = false;
            EXPECT_TRUE(Build(t, W, H, plain).out == b.unflipped);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    ASSERT_EQ(Rgb(b.out, fx ? W - 1 - x : x, fy ? H - 1 - y : y), Rgb(b.unflipped, x, y))
                        << fx << fy << " " << x << " " << y;
        }
}

// The histogram counts hues of pixels brighter than 100, before the offsets; the graph scales
// to the largest count, and a black image draws nothing.
TEST(FinalImage, HueHistogramAndItsGraph) {
    const int W = 8, H = 1;
    const std::array<int, 3> px[W] = {{200, 0, 0}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200},
                                      {50, 0, 0},  {100, 0, 0}, {101, 101, 0}, {0, 0, 0}};
    const TTIFFBitMap t = Words(W, H, [&](int x, int, int c) { return x < W ? 256 * px[x][static_cast<size_t>(c)] : 0; });
    FinalOptions o;
    o.Hue = 50;   // the offsets do not move the counts
    const Built b = Build(t, W, H, o);
    HueHistogram want{};
    want[0] = 2, want[120] = 1, want[240] = 1, want[60] = 1;
    EXPECT_EQ(b.h, want);
    const Bitmap24 g = HueHistogramGraph(b.h);
    ASSERT_EQ(g.width(), 360);
    ASSERT_EQ(g.height(), 50);
    auto columnHeight = [&](int i) {
        int n = 0;
        for (int y = 0; y < 50; ++y) n += g.pixel(i, y)[0] == 0;
        return n;
    };
    EXPECT_EQ(columnHeight(0), 50);
    EXPECT_EQ(columnHeight(120), 25);
    EXPECT_EQ(columnHeight(1), 0);
    const Bitmap24 empty = HueHistogramGraph(HueHistogram{});
    for (int i = 0; i < 360; ++i) ASSERT_EQ(empty.pixel(i, 0)[0], 255);
}

TEST(FinalImage, OneAndEightThreadsGiveTheSameBits) {
    const int W = 301, H = 203;
    const TTIFFBitMap t = RandomWords(W, H, 9);
    FinalOptions o;
    o.Angle = 33.3;
    o.Hue = 17, o.Saturation = -12, o.Lightness = 25;
    o.FlipX = true;
    const Built one = Build(t, W, H, o, 1), eight = Build(t, W, H, o, 8);
    EXPECT_TRUE(one.out == eight.out);
    EXPECT_EQ(one.h, eight.h);
}

// The whole build against an independent numpy and colorsys computation of the same steps.
TEST(FinalImage, MatchesANumpyReference) {
    if (!HavePythonWithNumpy()) GTEST_SKIP() << "independent tool missing: python3 with numpy";
    const int W = 37, H = 23;
    struct Case { double angle; bool centreSet; int cx, cy, hue, sat, light; bool fx, fy; };
    const Case cases[] = {{0, false, 0, 0, 0, 0, 0, false, true},
                          {33.5, false, 0, 0, 17, -20, 30, true, false},
                          {-71, true, 5, 20, -40, 45, -10, true, true},
                          {180, true, 36, 0, 0, 10, 0, false, false}};
    test::TempDir dir;
    int n = 0;
    std::vector<Built> ours;
    for (const Case& c : cases) {
        const TTIFFBitMap t = RandomWords(W, H, 100 + static_cast<unsigned>(n));
        FinalOptions o;
        o.Angle = c.angle, o.CentreSet = c.centreSet, o.CentreX = c.cx, o.CentreY = c.cy;
        o.Hue = c.hue, o.Saturation = c.sat, o.Lightness = c.light, o.FlipX = c.fx, o.FlipY = c.fy;
        ours.push_back(Build(t, W, H, o));
        std::ofstream(dir / ("words" + std::to_string(n) + ".raw"), std::ios::binary)
            .write(reinterpret_cast<const char*>(t.Pixels()), static_cast<std::streamsize>(t.Width()) * t.Height() * 6);
        std::ofstream(dir / ("case" + std::to_string(n) + ".txt"))
            << c.angle << ' ' << c.centreSet << ' ' << c.cx << ' ' << c.cy << ' ' << c.hue << ' ' << c.sat << ' '
            << c.light << ' ' << c.fx << ' ' << c.fy;
        ++n;
    }
    const auto r = test::runPython(R"PY(
import sys, math, colorsys, numpy as np
d, W, H, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def triple(h, s, v):
    if s == 0: return (v, v, v)
    h = 0 if h == 360 else h
    i, f = h // 60, h % 60
    p = v - (v * s) // 255; q = v - (f * v * s) // 15300; t = v - ((60 - f) * v * s) // 15300
    return [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]
for k in range(n):
    words = np.fromfile(f'{d}/words{k}.raw', dtype='<u2').reshape(H + 1, W + 1, 3).astype(np.float64)
    a, cs, rcx, rcy, h0, s0, l0, fx, fy = open(f'{d}/case{k}.txt').read().split()
    a = float(a); h0, s0, l0 = int(h0), int(s0), int(l0)
    th = -a * math.pi / 180; c, s = math.cos(th), math.sin(th)
    cx, cy = W / 2, H / 2
    rx, ry = (float(rcx), float(rcy)) if cs == '1' else (cx, cy)
    out = np.zeros((H, W, 3), np.uint8); hist = [0] * 361
    for y in range(H):
        for x in range(W):
            if a == 0:
                rgb = words[y, x] / 256
            else:
                sx = (x - cx) * c + rx - (y - cy) * s
                sy = (x - cx) * s + ry + (y - cy) * c
                if int(sx) < 0 or int(sx) > W - 1 or int(sy) < 0 or int(sy) > H - 1:
                    rgb = np.zeros(3)
                else:
                    x0, y0 = math.floor(sx), math.floor(sy); ax, ay = sx - x0, sy - y0
                    xa, xb = max(0, x0), min(W - 1, x0 + 1); ya, yb = max(0, y0), min(H - 1, y0 + 1)
                    rgb = (words[ya, xa] * ((1 - ax) * (1 - ay)) + words[ya, xb] * (ax * (1 - ay))
                           + words[yb, xa] * ((1 - ax) * ay) + words[yb, xb] * (ax * ay)) / 256
            hh, ss, vv = colorsys.rgb_to_hsv(*rgb)
            hh = hh * 360
            if vv > 100: hist[round(hh)] += 1
            hh = min(360.0, max(0.0, hh + h0)); ss = min(255.0, max(0.0, ss * 255 + s0))
            vv = min(255.0, max(0.0, vv + l0))
            px = triple(round(hh), round(ss), round(vv))
            out[H - 1 - y if fy == '1' else y, W - 1 - x if fx == '1' else x] = px
    out.tofile(f'{d}/ref{k}.raw')
    print(' '.join(map(str, hist)))
)PY", {dir.path().string(), std::to_string(W), std::to_string(H), std::to_string(n)});
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream lines(r.output);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        const auto ref = test::readFile(dir / ("ref" + std::to_string(k) + ".raw"));
        ASSERT_EQ(ref.size(), static_cast<size_t>(W) * H * 3);
        int differ = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* p = ours[static_cast<size_t>(k)].out.pixel(x, y);
                const unsigned char* q = &ref[(static_cast<size_t>(y) * W + x) * 3];
                differ += p[2] != q[0] || p[1] != q[1] || p[0] != q[2];
            }
        EXPECT_EQ(differ, 0);
        HueHistogram h{};
        for (auto& v : h) lines >> v;
        EXPECT_EQ(h, ours[static_cast<size_t>(k)].h);
    }
}

// The page's handlers: the angle list, the dial and its label, the slider captions, and a
// rebuild on each change of the angle and the flips.
TEST(FinalPage, HandlersSetTheAngleAndRebuild) {
    FinalPageFixture f(20, 12, 4);
    auto& ws = f.ws;
    auto& fc = ws.ui.final;
    const int W = f.W, H = f.H;
    fc.ComboBox2.SetItemIndex(6);
    fc.ComboBox2.OnChange();
    EXPECT_EQ(fc.RxSpinEdit4.Value(), 90);
    ASSERT_EQ(fc.Rotate_Image.Picture.width(), W);
    FinalOptions o = FinalOptionsOf(ws);
    EXPECT_EQ(o.Angle, 90);
    EXPECT_TRUE(fc.Rotate_Image.Picture == Build(ws.ProcessedImage48, W, H, o).out);

    fc.JvDialButton1.SetPosition(1257);
    EXPECT_EQ(fc.degx10label.Caption(), "125 degrees");
    JvDialButton1MouseUp(ws);
    EXPECT_EQ(fc.RxSpinEdit4.Value(), 125.7);

    fc.HueSlider.SetPosition(-30);
    fc.SaturationSlider.SetPosition(12);
    fc.Lightnessslider.SetPosition(100);
    const Bitmap24 before = fc.Rotate_Image.Picture;
    HueSliderChanged(ws);
    EXPECT_EQ(fc.Huelabel.Caption(), "Hue :-30");
    EXPECT_EQ(fc.Saturationlabel.Caption(), "Saturation :12");
    EXPECT_EQ(fc.Lightnesslabel.Caption(), "Lightness :100");
    EXPECT_FALSE(fc.Rotate_Image.Picture == before);

    fc.FlipY.SetChecked(true);
    o = FinalOptionsOf(ws);
    EXPECT_TRUE(o.FlipY);
    const Built b = Build(ws.ProcessedImage48, W, H, o);
    EXPECT_TRUE(fc.Rotate_Image.Picture == b.out);
    EXPECT_TRUE(ws.stack.Loaded_ResampledImage == b.unflipped);
    EXPECT_EQ(ws.wavelet.HueHistogram, b.h);
    EXPECT_EQ(fc.HueHistoImage.Picture.width(), 360);
}

// Words smaller than the view (released, or not yet rendered) give a black image of the
// view's size and an empty histogram, never a read outside.
TEST(FinalImage, WordsSmallerThanTheViewGiveBlack) {
    const TTIFFBitMap t = RandomWords(4, 3, 2);
    FinalOptions o;
    o.Lightness = 50;
    const Built b = Build(t, 10, 8, o);
    ASSERT_EQ(b.out.width(), 10);
    ASSERT_EQ(b.out.height(), 8);
    EXPECT_TRUE(b.out == Bitmap24(10, 8));
    EXPECT_EQ(b.h, HueHistogram{});
}

namespace {

IntRect Whole(int W, int H) { return IntRect{0, 0, W, H}; }

TTIFFBitMap Final16(const TTIFFBitMap& t, int W, int H, const FinalOptions& o, const IntRect& region, int threads = 0) {
    TTIFFBitMap out;
    Make_Final16bit(t, W, H, o, region, out, threads);
    return out;
}

bool SameWords(const TTIFFBitMap& a, const TTIFFBitMap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Pixels(), a.Pixels() + static_cast<size_t>(a.Width()) * a.Height() * 3, b.Pixels());
}

}  // namespace

// The 16-bit colour step: unchanged words come back as they were (no offset on red), grey
// stays grey at any lightness, black lightened turns grey rather than red, and the largest
// word is 65280.
TEST(Final16bit, ColourStepCases) {
    struct Case {
        std::array<int, 3> in;
        int hue, sat, light;
        std::array<int, 3> out;
    };
    const Case cases[] = {
        {{25600, 25600, 25600}, 0, 0, 0, {25600, 25600, 25600}},
        {{1234, 1234, 1234}, 0, 0, 0, {1234, 1234, 1234}},
        {{0, 0, 0}, 0, 0, 40, {10240, 10240, 10240}},
        {{0, 0, 0}, 30, 0, 40, {10240, 10240, 10240}},
        {{25600, 25600, 25600}, 0, 0, 20, {30720, 30720, 30720}},
        {{65535, 65535, 65535}, 0, 0, 100, {65280, 65280, 65280}},
        {{51200, 0, 0}, 120, 0, 0, {0, 51200, 0}},      // red turned to green
        {{51200, 0, 0}, -100, 0, 0, {51200, 0, 0}},     // below 0 stops at 0, no wrap
        {{51200, 0, 51200}, 100, 0, 0, {51200, 0, 0}},  // past 360 stops at 360 (red)
        {{25600, 25600, 25600}, 0, 51, 0, {25600, 20480, 20480}},   // grey tinted toward red
    };
    for (const Case& c : cases) {
        const TTIFFBitMap t = Words(1, 1, [&](int, int, int k) { return c.in[static_cast<size_t>(k)]; });
        FinalOptions o;
        o.Hue = c.hue, o.Saturation = c.sat, o.Lightness = c.light;
        const TTIFFBitMap out = Final16(t, 1, 1, o, Whole(1, 1));
        ASSERT_EQ(out.Width(), 1);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out.Word(0, 0, k), c.out[static_cast<size_t>(k)]) << c.in[0] << " " << k;
    }
    // Any colour with no change comes back word for word, up to the largest value 65280.
    const int W = 40, H = 30;
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> u(0, 65280);
    const TTIFFBitMap t = Words(W, H, [&](int, int, int) { return u(rng); });
    const TTIFFBitMap out = Final16(t, W, H, FinalOptions{}, Whole(W, H));
    int differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) differ += out.Word(x, y, k) != t.Word(x, y, k);
    EXPECT_EQ(differ, 0);
}

// The 16-bit image follows the view: rotation about the picked centre, colour and flips
// give the view's picture to within the rounding of the two conversions, and a region is
// the same cut of the whole image, in the coordinates of the picture shown.
TEST(Final16bit, FollowsTheViewAndCutsTheShownPicture) {
    const int W = 53, H = 31;
    const TTIFFBitMap t = RandomWords(W, H, 5);
    struct Case { double angle; bool centreSet; int cx, cy, hue, sat, light; bool fx, fy; };
    const Case cases[] = {{0, false, 0, 0, 0, 0, 0, true, false},
                          {30, false, 0, 0, 20, 15, -10, false, true},
                          {-47.5, true, 10, 25, -15, -20, 30, true, true},
                          {90, true, 52, 0, 0, 0, 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        FinalOptions o;
        o.Angle = c.angle, o.CentreSet = c.centreSet, o.CentreX = c.cx, o.CentreY = c.cy;
        o.Hue = c.hue, o.Saturation = c.sat, o.Lightness = c.light, o.FlipX = c.fx, o.FlipY = c.fy;
        const Built view = Build(t, W, H, o);
        const TTIFFBitMap whole = Final16(t, W, H, o, Whole(W, H));
        ASSERT_EQ(whole.Width(), W);
        int far = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const auto rgb = Rgb(view.out, x, y);
                for (int k = 0; k < 3; ++k) far += std::abs(whole.Word(x, y, k) / 256.0 - rgb[static_cast<size_t>(k)]) > 4;
            }
        EXPECT_EQ(far, 0);
        const IntRect cut{7, 3, 40, 29};
        const TTIFFBitMap part = Final16(t, W, H, o, cut);
        ASSERT_EQ(part.Width(), 33);
        ASSERT_EQ(part.Height(), 26);
        int differ = 0;
        for (int y = 0; y < part.Height(); ++y)
            for (int x = 0; x < part.Width(); ++x)
                for (int k = 0; k < 3; ++k) differ += part.Word(x, y, k) != whole.Word(x + cut.Left, y + cut.Top, k);
        EXPECT_EQ(differ, 0);
        EXPECT_TRUE(SameWords(Final16(t, W, H, o, cut, 1), Final16(t, W, H, o, cut, 8)));
    }
}

// A per-hue curve adds twice its entry: a flat curve of c equals a slider at 2c; a region
// outside the image or words smaller than it give nothing.
TEST(Final16bit, CurvesAddTwiceTheirEntryAndBadRegionsGiveNothing) {
    const int W = 24, H = 18;
    const TTIFFBitMap t = RandomWords(W, H, 8);
    struct Case { float hue, sat, light; };
    for (const Case c : {Case{10, 0, 0}, Case{0, -12.5f, 0}, Case{0, 0, 20}, Case{-7, 9, -15}}) {
        const std::vector<float> hc(HueCurveEntries, c.hue), sc(HueCurveEntries, c.sat), lc(HueCurveEntries, c.light);
        FinalOptions curves, sliders;
        curves.Angle = sliders.Angle = 12;
        curves.HueCurve = hc.data(), curves.SaturationCurve = sc.data(), curves.LightnessCurve = lc.data();
        sliders.Hue = static_cast<int>(2 * c.hue), sliders.Saturation = static_cast<int>(2 * c.sat),
        sliders.Lightness = static_cast<int>(2 * c.light);
        EXPECT_TRUE(SameWords(Final16(t, W, H, curves, Whole(W, H)), Final16(t, W, H, sliders, Whole(W, H)))) << c.hue;
        Built a = Build(t, W, H, curves), b = Build(t, W, H, sliders);
        EXPECT_TRUE(a.out == b.out);
    }
    for (const IntRect r : {IntRect{0, 0, W + 1, H}, IntRect{-1, 0, 5, 5}, IntRect{4, 4, 4, 9}, IntRect{}}) {
        const TTIFFBitMap out = Final16(t, W, H, FinalOptions{}, r);
        EXPECT_EQ(out.Width(), 0);
    }
    EXPECT_EQ(Final16(t, W + 5, H, FinalOptions{}, Whole(W + 5, H)).Width(), 0);
}

// The mouse on the final view: a drag in any direction gives an ordered crop, ticks
// "Use Cropping" and shows the crop in its spins; a plain click leaves the crop as it was; after the centre button the next
// click picks the centre and starts no crop.
TEST(FinalPage, CropDragAndCentrePick) {
    FinalPageFixture f(30, 20, 3);
    auto& ws = f.ws;
    auto& fc = ws.ui.final;
    const int W = f.W, H = f.H;
    const auto drag = [&](int x0, int y0, int x1, int y1, int button = mbLeftButton, unsigned shift = 0) {
        auto& m = fc.Rotate_Image.LastMouse;
        m = {x0, y0, button, shift, false};
        fc.Rotate_Image.OnMouseDown();
        m.x = x1, m.y = y1;
        fc.Rotate_Image.OnMouseMove();
        fc.Rotate_Image.OnMouseUp();
    };
    const auto rect = [&] {
        const IntRect& r = ws.work.CropRect;
        return std::array<int, 4>{r.Left, r.Top, r.Right, r.Bottom};
    };
    drag(25, 15, 4, 2);
    EXPECT_EQ(rect(), (std::array<int, 4>{4, 2, 25, 15}));
    EXPECT_TRUE(ws.ui.resize.Cropping.Checked());
    EXPECT_EQ(fc.Croppedarea.Caption(), "4,2");
    const auto& r = ws.ui.resize;
    EXPECT_EQ((std::array<int, 4>{r.FinalCropXlo.AsInteger(), r.FinalCropYlo.AsInteger(), r.FinalCropXhi.AsInteger(),
                                  r.FinalCropYhi.AsInteger()}),
              rect());
    struct Case { int x0, y0, x1, y1, button; unsigned shift; };
    for (const Case c : {Case{9, 9, 9, 9, mbLeftButton, 0}, Case{9, 9, 10, 12, mbLeftButton, 0},
                         Case{3, 3, 20, 15, mbRightButton, 0}, Case{3, 3, 20, 15, mbLeftButton, 1u}}) {
        drag(c.x0, c.y0, c.x1, c.y1, c.button, c.shift);
        EXPECT_EQ(rect(), (std::array<int, 4>{4, 2, 25, 15})) << c.x1 << " " << c.button;
        EXPECT_EQ(ws.work.CropDragRect.Left, -1);
    }

    fc.RxSpinEdit4.SetValue(30);
    fc.RxSpeedButton1.OnClick();
    EXPECT_EQ(fc.RxSpinEdit4.Value(), 0);
    EXPECT_TRUE(ws.browse.SettingRotationCentre);
    drag(7, 11, 20, 18);
    EXPECT_TRUE(ws.browse.RotationCentreSet);
    EXPECT_EQ(ws.browse.RotationCentreX, 7);
    EXPECT_EQ(ws.browse.RotationCentreY, 11);
    EXPECT_FALSE(ws.browse.SettingRotationCentre);
    EXPECT_EQ(rect(), (std::array<int, 4>{4, 2, 25, 15}));
    // The picked centre turns the view.
    fc.RxSpinEdit4.SetValue(45);
    FinalOptions o = FinalOptionsOf(ws);
    EXPECT_TRUE(o.CentreSet);
    EXPECT_TRUE(fc.Rotate_Image.Picture == Build(ws.ProcessedImage48, W, H, o).out);
    drag(1, 1, 5, 6);
    EXPECT_EQ(rect(), (std::array<int, 4>{1, 1, 5, 6}));

    // The region a save takes: the whole picture, the crop clamped, or nothing (told).
    IntRect region;
    ws.ui.resize.Cropping.SetChecked(false);
    ASSERT_TRUE(FinalRegion(ws, region));
    EXPECT_EQ(region.Right, W);
    ws.ui.resize.Cropping.SetChecked(true);
    ws.work.CropRect = IntRect{25, 40, -3, 12};
    ASSERT_TRUE(FinalRegion(ws, region));
    EXPECT_EQ((std::array<int, 4>{region.Left, region.Top, region.Right, region.Bottom}), (std::array<int, 4>{0, 12, 25, 20}));
    ws.work.CropRect = IntRect{40, 5, 50, 9};
    EXPECT_FALSE(FinalRegion(ws, region));
    ASSERT_FALSE(f.host.messages.empty());
    EXPECT_EQ(f.host.messages.back().request.caption, "Cropping");
}

// The hue indicator follows the pointer over the final view while the "Advanced HSL" panel
// is shown: the hue of the processed words there (halves to even) plus the spectrum's margin,
// hidden over a pixel whose largest word is under 100. A move outside the image (both
// sides, and the extra row of the processed words) or over a turned view hides it; a press
// there, another button or the centre pick leave it. The spectrum is told only of changes.
TEST(FinalPage, HueIndicatorFollowsThePointer) {
    FinalPageFixture f(30, 20, 5);
    auto& ws = f.ws;
    auto& fc = ws.ui.final;
    ws.src.ImageWidth = f.W;
    ws.src.ImageHeight = f.H;
    const auto set = [&](int x, int y, int r, int g, int b) {
        ws.ProcessedImage48.Word(x, y, 0) = static_cast<uint16_t>(r);
        ws.ProcessedImage48.Word(x, y, 1) = static_cast<uint16_t>(g);
        ws.ProcessedImage48.Word(x, y, 2) = static_cast<uint16_t>(b);
    };
    set(3, 4, 51200, 25600, 0);   // hue 30
    set(5, 5, 12000, 100, 0);     // hue 0.5: rounds to 0
    set(6, 5, 12000, 300, 0);     // hue 1.5: rounds to 2
    set(7, 5, 1000, 0, 500);      // hue -30: 330
    set(8, 5, 99, 20, 0);         // hue 12, largest word 99: hidden
    set(9, 5, 100, 20, 0);        // hue 12, largest word 100: shown
    set(0, 20, 40000, 0, 0);      // the processed words' extra row
    int told = 0;
    fc.Hueview.Changed.connect([&told] { ++told; });
    using HueIndicator = WaveletState::HueIndicator;
    enum Event { Down, RightDown, Move, PickDown };
    struct Step {
        const char* name;
        bool panel;
        double angle;
        Event event;
        int x, y;
        HueIndicator expected;
        int toldAfter;
    };
    const Step steps[] = {
        {"panel hidden", false, 0, Move, 3, 4, {false, 0}, 0},
        {"press", true, 0, Down, 3, 4, {true, 38}, 1},
        {"same place again", true, 0, Move, 3, 4, {true, 38}, 1},
        {"half to even down", true, 0, Move, 5, 5, {true, 8}, 2},
        {"half to even up", true, 0, Move, 6, 5, {true, 10}, 3},
        {"negative hue", true, 0, Move, 7, 5, {true, 338}, 4},
        {"dark pixel", true, 0, Move, 8, 5, {false, 20}, 5},
        {"word 100", true, 0, Move, 9, 5, {true, 20}, 6},
        {"press outside", true, 0, Down, 30, 5, {true, 20}, 6},
        {"right button", true, 0, RightDown, 3, 4, {true, 20}, 6},
        {"centre pick", true, 0, PickDown, 3, 4, {true, 20}, 6},
        {"move right of the image", true, 0, Move, 30, 5, {false, 20}, 7},
        {"back inside", true, 0, Move, 3, 4, {true, 38}, 8},
        {"move left of the image", true, 0, Move, -1, 4, {false, 38}, 9},
        {"back again", true, 0, Move, 3, 4, {true, 38}, 10},
        {"the extra row", true, 0, Move, 0, 20, {false, 38}, 11},
        {"back once more", true, 0, Move, 3, 4, {true, 38}, 12},
        {"turned view, press", true, 15, Down, 5, 5, {true, 38}, 12},
        {"turned view, move", true, 15, Move, 5, 5, {false, 38}, 13},
    };
    auto& view = fc.Rotate_Image;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ws.ui.pages.HLS_Panel.SetVisible(s.panel);
        fc.RxSpinEdit4.SetValue(s.angle);
        view.LastMouse = {s.x, s.y, s.event == RightDown ? mbRightButton : mbLeftButton, 0, false};
        if (s.event == PickDown) ws.browse.SettingRotationCentre = true;
        if (s.event == Move) {
            view.LastMouse.button = 0;
            view.OnMouseMove();
        } else {
            view.OnMouseDown();
            view.OnMouseUp();
        }
        EXPECT_EQ(ws.wavelet.huepoint.Visible, s.expected.Visible);
        EXPECT_EQ(ws.wavelet.huepoint.Left, s.expected.Left);
        EXPECT_EQ(told, s.toldAfter);
    }
    EXPECT_TRUE(f.host.messages.empty());
}
