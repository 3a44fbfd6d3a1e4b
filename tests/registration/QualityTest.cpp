/*
 * Checks the measures that grade how sharp an image box is, the Gaussian blur, the storing of a
 * frame's grade, the choice of a measure in the user interface and the loading of a plug-in
 * measure. Helpers make images of random cells and turn a box into the mean-free values that
 * several measures take, while others read the pixels directly. Results are held against numpy,
 * cjpeg or sums that can be done by hand. The workspace tests set the flags in regState that pick
 * a measure, run one step and read the stored grade, captions or errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "app/core/Assemble.h"
#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/FFTUnit3a.h"
#include "registration/Quality.h"
#include "registration/Reference.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

// Random grey cells of `cell` pixels, with some colour.
Bitmap24 blocks(int n, int cell, unsigned seed) {
    Bitmap24 b(n, n);
    std::mt19937 gen(seed);
    // The values drawn by this distribution are up to the standard library, so tests may compare
    // results made from the same box but not expect fixed numbers.
    std::uniform_int_distribution<int> d(0, 255);
    // One cell more than n / cell per side leaves room for a partly filled last one: with n = 37
    // and cell = 2, pixel 36 falls into cell 18 of 0..18.
    std::vector<int> grid((n / cell + 1) * (n / cell + 1));
    for (auto& g : grid) g = d(gen);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int v = grid[(y / cell) * (n / cell + 1) + x / cell];
            // Green falls as v rises and has half its contrast: v = 200 gives red 200, green 155,
            // blue 66. The channels differ, so a measure that reads the wrong one gives another
            // result.
            b.setPixel(x, y, uint8_t(v), uint8_t(255 - v / 2), uint8_t(v / 3));
        }
    return b;
}

// v = value - mean over the box, as the box alignment leaves it in FFTRe.
T2d_Varray meanRemoved(const Bitmap24& box, bool colour, float* meanOut = nullptr) {
    // Without colour the value is the green byte, as the numpy comparison below takes it; the
    // weights matter only with colour.
    const int n = box.width();
    const std::array<float, 3> w{0.299f, 0.587f, 0.114f};
    T2d_Varray v(n, n);
    double sum = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) sum += v(x, y) = PixelValue(box.pixel(x, y), colour, w);
    const float mean = static_cast<float>(sum / (double(n) * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) v(x, y) -= mean;
    // GradientQuality needs the mean next to the values it was taken from.
    if (meanOut) *meanOut = mean;
    return v;
}

// Grades by the share of spectral power in a band of radial bins. The order is fixed: SetFFTSize
// shapes the state, then both parts are filled, transformed, and only then summed into
// RadialSpectrum.
double classicQuality(const Bitmap24& box) {
    FFTState s;
    SetFFTSize(s, box.width());
    s.FFTRe = meanRemoved(box, false);
    // The input is purely real, so the imaginary part must be 0 before the transform.
    s.FFTIm.fill(0.0f);
    FFT2DForward(s);
    RadialPowerSpectrum(s, 0, 5);
    const auto band = SpectrumBandOf(s.RadialSpectrum, 1.0, 12, 5, IdentityGammaLUT());
    // The small term keeps the quotient defined for a uniform box, whose spectrum is 0 once the
    // mean is gone.
    return band.band / (1e-10 + band.total);
}

void writeBgr(const std::filesystem::path& p, const Bitmap24& b) {
    std::ofstream out(p, std::ios::binary);
    // Writes only the 3 * width pixel bytes of a row, so numpy can reshape the file without
    // knowing about padding.
    for (int y = 0; y < b.height(); ++y) out.write(reinterpret_cast<const char*>(b.row(y)), 3 * b.width());
}

Bitmap24 readBgr(const std::filesystem::path& p, int w, int h) {
    Bitmap24 b(w, h);
    std::ifstream in(p, std::ios::binary);
    // Counterpart of writeBgr: the file has to hold h rows of 3 * w bytes in b, g, r order.
    for (int y = 0; y < h; ++y) in.read(reinterpret_cast<char*>(b.row(y)), 3 * w);
    return b;
}

void writePpm(const std::filesystem::path& p, const Bitmap24& b) {
    std::ofstream out(p, std::ios::binary);
    out << "P6\n" << b.width() << " " << b.height() << "\n255\n";
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* px = b.pixel(x, y);
            // PPM wants r, g, b, the reverse of the order in memory.
            const char rgb[3] = {char(px[2]), char(px[1]), char(px[0])};
            out.write(rgb, 3);
        }
}

}  // namespace

TEST(QualityMeasures, SharpBoxScoresHigherThanBlurred) {
    const Bitmap24 sharp = blocks(128, 8, 1);
    Bitmap24 blurred;
    GaussianBlur(sharp, blurred, 3);
    const std::array<float, 3> w{0.299f, 0.587f, 0.114f};
    struct Measure { const char* name; std::function<double(const Bitmap24&)> q; };
    // One signature for all measures: those that work on values get the mean removed here, the
    // rest take the box itself.
    const Measure measures[] = {
        {"Classic", classicQuality},
        {"Compress", [](const Bitmap24& b) { return double(JpegByteCount(b, 60)); }},
        {"Local contrast", [](const Bitmap24& b) { return LocalContrastQuality(meanRemoved(b, false), b.width()); }},
        {"Gradient", [](const Bitmap24& b) {
             float cm;
             T2d_Varray v = meanRemoved(b, false, &cm);
             return GradientQuality(v, b.width(), cm, b, {}, {});
         }},
        {"Gradient2", [](const Bitmap24& b) { return Gradient2Quality(b, {}); }},
        {"Gradient2 colour ninox", [&](const Bitmap24& b) { return Gradient2Quality(b, {true, true, w}); }},
        {"BlurDif", [&](const Bitmap24& b) { return BlurDifQuality(b, 4, w); }},
        {"Deviation", [](const Bitmap24& b) { return DeviationQuality(meanRemoved(b, true), b.width()); }},
    };
    for (const auto& m : measures) {
        const double qs = m.q(sharp), qb = m.q(blurred);
        EXPECT_GT(qs, qb) << m.name;
        // A blurred box still has structure, so a measure that simply returned 0 for it must fail.
        EXPECT_GT(qb, 0) << m.name;
    }
}

// The mono measure against the plain sum of |c - n| over the 16 circle neighbours of every
// pixel at least 3 from the edge: boxes too small to have such a pixel, odd shapes, and the
// steepest boxes (every term 255) where the per-pixel sums are largest.
TEST(QualityMeasures, Gradient2MonoIsTheCircleSum) {
    const int circle[16][2] = {{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0}, {3, 1}, {2, 2}, {1, 3},
                               {0, 3}, {-1, 3}, {-2, 2}, {-3, 1}, {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};
    struct Case { int w, h; bool extreme; };
    // 6 x 6 has no pixel 3 away from all edges and must give 0, 7 x 7 has exactly one, at (3, 3).
    const Case cases[] = {{1, 1, false}, {6, 6, false}, {7, 7, false}, {7, 30, true}, {33, 20, false},
                          {64, 64, false}, {64, 64, true}, {301, 17, false}};
    std::mt19937 rng(77);
    for (const Case& c : cases) {
        Bitmap24 box(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int g = c.extreme ? ((x + y) % 2 ? 255 : 0) : static_cast<int>(rng() % 256);
                // Red and blue are random, so a sum that took in anything but green would not
                // match.
                box.setPixel(x, y, static_cast<uint8_t>(rng() % 256), static_cast<uint8_t>(g), static_cast<uint8_t>(rng() % 256));
            }
        int64_t expected = 0;
        // The margin is 3 on all four sides; for a height of 6 the loop runs from 3 to 2 and thus
        // not at all.
        for (int y = 3; y <= c.h - 4; ++y)
            for (int x = 3; x <= c.w - 4; ++x)
                for (const auto& o : circle)
                    expected += std::abs(box.pixel(x, y)[1] - box.pixel(x + o[0], y + o[1])[1]);
        // Compared without tolerance: the sum is a whole number far below 2^53, which a double
        // holds exactly.
        EXPECT_EQ(Gradient2Quality(box, {}), static_cast<double>(expected)) << c.w << " x " << c.h;
    }
}

TEST(QualityMeasures, UniformBoxGradesZero) {
    Bitmap24 uniform(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) uniform.setPixel(x, y, 90, 120, 30);
    EXPECT_EQ(Gradient2Quality(uniform, {}), 0.0);
    EXPECT_EQ(DeviationQuality(meanRemoved(uniform, true), 64), 0.0);
    EXPECT_EQ(BlurDifQuality(uniform, 4, {0.299f, 0.587f, 0.114f}), 0.0);
    T2d_Varray v(64, 64);
    v.fill(77.0f);
    EXPECT_EQ(ComputeFigureOfMerit(v, 0, 0, 64, 64, {}), 0.0);
    // A constant far from 0: rounding must not take the variance below 0 (NaN).
    v.fill(16777.217f);
    EXPECT_EQ(DeviationQuality(v, 64), 0.0);
    // Grades are ranked later as floats, so what cannot be ranked becomes 0: NaN, infinity, and
    // 1e300, which is beyond the float range.
    EXPECT_EQ(RankableQuality(std::nan("")), 0.0f);
    EXPECT_EQ(RankableQuality(INFINITY), 0.0f);
    EXPECT_EQ(RankableQuality(1e300), 0.0f);
}

// The formulas against an independent numpy reading of them.
TEST(QualityMeasures, FormulasMatchNumpy) {
    test::TempDir dir;
    const int n = 64;
    const Bitmap24 box = blocks(n, 3, 9);
    writeBgr(dir / "box", box);
    // The transposed v is indexed [x][y] like T2d_Varray. fom adds squared differences at distance
    // step inside four separate quadrants, so no pair crosses a middle line. The local contrast
    // sums -(v - m) / (0.001 + m) with m the mean of the 8 x 8 cell, or 1 where that mean is 0 or
    // less, and divides by the 64 cells.
    const auto r = test::runPython(R"(
import sys, numpy as np
d, n = sys.argv[1], 64
b = np.fromfile(d + "/box", np.uint8).reshape(n, n, 3).astype(np.float64)
g = b[..., 1]
v = (g - g.mean()).T          # [x][y]
N = n * n
print(np.sqrt((N * (v * v).sum() - v.sum() ** 2) / ((N - 1) * N)))
def fom(v, W, H, step, S):
    hw, hh = W // 2, H // 2
    tot = 0.0
    for l, r, t, bt in ((0, hw - 1, 0, hh - 1), (hw, W - 1, 0, hh - 1), (0, hw - 1, hh, H - 1), (hw, W - 1, hh, H - 1)):
        X, Y = np.meshgrid(np.arange(l, r - step + 1), np.arange(t, bt - step + 1), indexing="ij")
        tot += (((v[X, Y] - v[X + step, Y]) * S) ** 2 / 65025).sum() + (((v[X, Y] - v[X, Y + step]) * S) ** 2 / 65025).sum()
    return tot
print(fom(v, n, n, 2, 1.0), fom(v, 40, 30, 3, 2.5))
off = [(0,-3),(1,-3),(2,-2),(3,-1),(3,0),(3,1),(2,2),(1,3),(0,3),(-1,3),(-2,2),(-3,1),(-3,0),(-3,-1),(-2,-2),(-1,-3)]
G = g.T
tot = 0
for dx, dy in off:
    tot += np.abs(G[3:n-3, 3:n-3] - G[3+dx:n-3+dx, 3+dy:n-3+dy]).sum()
print(int(tot))
m = v.reshape(n // 8, 8, n // 8, 8).sum(axis=(1, 3)) / 64
m = np.where(m <= 0, 1.0, m)
mm = np.repeat(np.repeat(m, 8, 0), 8, 1)
print((-(v - mm) / (0.001 + mm)).sum() / (n // 8) ** 2)
)", {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.output;
    double dev, fom1, fom2, lc;
    long long g2;
    // The order is that of the print calls: deviation, two figures of merit, circle sum, local
    // contrast. All five must convert, or the checks below would use unset values.
    ASSERT_EQ(std::sscanf(r.output.c_str(), "%lf %lf %lf %lld %lf", &dev, &fom1, &fom2, &g2, &lc), 5) << r.output;

    const T2d_Varray v = meanRemoved(box, false);
    // The tolerances are relative because v holds floats, while numpy works in double throughout.
    EXPECT_NEAR(DeviationQuality(v, n), dev, 1e-5 * dev);
    // Default settings correspond to step 2 and scale 1.0 in the script.
    EXPECT_NEAR(ComputeFigureOfMerit(v, 0, 0, n, n, {}), fom1, 1e-5 * fom1);
    FigureOfMeritSettings odd;
    odd.step = 3;
    // The scale is the sum of the first step weights, 0.5 + 1 + 1; the two sevens lie beyond step
    // 3 and would show if they were counted.
    odd.weights = {0.5, 1.0, 1.0, 7.0, 7.0};   // S(3) = 2.5
    std::array<float, 4> q{};
    // Only the 40 x 30 corner of the box is graded, so width and height cannot be mixed up
    // unnoticed; q receives the shares of the four quadrants.
    const double f2 = ComputeFigureOfMerit(v, 0, 0, 40, 30, odd, &q);
    EXPECT_NEAR(f2, fom2, 1e-5 * fom2);
    EXPECT_NEAR(q[0] + q[1] + q[2] + q[3], f2, 1e-4 * f2);
    EXPECT_EQ(Gradient2Quality(box, {}), double(g2));
    // The terms have both signs and may nearly cancel, so an absolute tolerance is added to the
    // relative one.
    EXPECT_NEAR(LocalContrastQuality(v, n), lc, 1e-3 * std::fabs(lc) + 1e-3);
}

TEST(QualityLocalContrast, TheMeanOffsetDividesTheCellsWhoseMeanIsTakenAsOne) {
    // Only cells whose mean is 0 or less count (their mean becomes 1): -(S - 64) / (1 + offset)
    // per cell, S its sum; the total over (n / 8)^2.
    struct Case {
        const char* name;
        int n;
        std::vector<float> cellValues;   // one value per cell, row of cells by row
        // Worked for one cell: all values -1 give S = -64 and -(S - 64) = 128; -0.5 gives S = -32
        // and 96; 0 gives 64; -2 gives 192. In a uniform cell with a positive mean the differences
        // are all 0.
        double sumOverCells;             // the sum of -(S - 64) over the counted cells
    };
    const std::vector<Case> cases{
        {"one cell of -1", 8, {-1.0f}, 128.0},
        {"a positive cell adds nothing", 16, {-1.0f, 0.5f, -0.5f, 2.0f}, 128.0 + 96.0},
        {"a cell of 0", 16, {0.0f, 0.0f, 0.0f, -2.0f}, 3 * 64.0 + 192.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T2d_Varray v(c.n, c.n);
        const int cells = c.n / 8;
        for (int x = 0; x < c.n; ++x)
            for (int y = 0; y < c.n; ++y) v(x, y) = c.cellValues[static_cast<size_t>((y / 8) * cells + x / 8)];
        const double blocks = static_cast<double>(cells) * cells;
        EXPECT_NEAR(LocalContrastQuality(v, c.n, 0.0f), c.sumOverCells / blocks, 1e-4);
        // Without the third argument the offset is 0.001: the single cell of -1 gives 128 / 1.001
        // = 127.872, well apart from 128 at a tolerance of 1e-4.
        EXPECT_NEAR(LocalContrastQuality(v, c.n), c.sumOverCells / 1.001 / blocks, 1e-4);
        EXPECT_NE(LocalContrastQuality(v, c.n, 0.0f), LocalContrastQuality(v, c.n));
    }
}

TEST(QualityBlur, MatchesNumpyBoxPassesAndRadiusZeroCopies) {
    test::TempDir dir;
    const Bitmap24 src = blocks(37, 2, 4);
    Bitmap24 odd(37, 23);
    // Keeps the first 23 rows of the square image; unequal sides reveal a pass that mixes up width
    // and height.
    for (int y = 0; y < 23; ++y) std::copy(src.row(y), src.row(y) + 3 * 37, odd.row(y));
    writeBgr(dir / "in", odd);
    // Three box passes along x, then three along y, with the edge pixels repeated outwards. The
    // weight is rounded and the shift cuts off the fraction, so a pass can lose a step: at radius
    // 1 the weight is 21845 and a flat 90 becomes 270 x 21845 >> 16 = 89. The results therefore
    // match exactly only with the same order of passes and the same rounding. Radius 40 has a
    // window of 81, wider than the image.
    const auto r = test::runPython(R"(
import sys, numpy as np
d = sys.argv[1]
a = np.fromfile(d + "/in", np.uint8).reshape(23, 37, 3).astype(np.int64)
def passes(a, axis, r):
    w = 2 * r + 1
    weight = int(np.round(65536 / w))
    for _ in range(3):
        pad = [(0, 0)] * 3
        pad[axis] = (r, r)
        e = np.pad(a, pad, mode="edge")
        c = np.cumsum(e, axis=axis)
        c = np.concatenate([np.zeros_like(np.take(c, [0], axis=axis)), c], axis=axis)
        n = a.shape[axis]
        s = np.take(c, np.arange(w, w + n), axis=axis) - np.take(c, np.arange(0, n), axis=axis)
        a = (s * weight) >> 16
    return a
for r in (1, 2, 5, 40):
    passes(passes(a, 1, r), 0, r).astype(np.uint8).tofile(f"{d}/out{r}")
)", {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.output;
    for (int radius : {1, 2, 5, 40}) {
        Bitmap24 out;
        GaussianBlur(odd, out, radius);
        EXPECT_TRUE(out == readBgr(dir / ("out" + std::to_string(radius)), 37, 23)) << radius;
    }
    Bitmap24 same;
    GaussianBlur(odd, same, 0);
    EXPECT_TRUE(same == odd);
    // Source and target may be the same bitmap; the result has to equal that of a separate target.
    Bitmap24 inPlace = odd;
    GaussianBlur(inPlace, inPlace, 2);
    Bitmap24 apart;
    GaussianBlur(odd, apart, 2);
    EXPECT_TRUE(inPlace == apart);
    Bitmap24 huge;
    GaussianBlur(odd, huge, 1u << 30);   // a window far wider than the image: no extension is built
    // Only the width is checked here, to show that the call comes back with an image of the right
    // size.
    EXPECT_EQ(huge.width(), 37);
}

TEST(QualityBlur, ResultDoesNotDependOnTheThreadCount) {
#ifndef _OPENMP
    GTEST_SKIP() << "built without OpenMP";
#else
    const Bitmap24 frame = blocks(640, 3, 8);   // large enough to run in parallel
    // The thread count outlives this test, so it is put back before the comparison.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    Bitmap24 one;
    GaussianBlur(frame, one, 4);
    // Eight threads are asked for whatever the machine has, so that the work can be split
    // differently from the run with one.
    omp_set_num_threads(8);
    Bitmap24 eight;
    GaussianBlur(frame, eight, 4);
    omp_set_num_threads(saved);
    EXPECT_TRUE(one == eight);
#endif
}

TEST(QualityCompress, ByteCountEqualsCjpegQuality60) {
    ORBELUNE_REQUIRE_TOOL("cjpeg");
    test::TempDir dir;
    for (int n : {32, 128}) {
        const Bitmap24 box = blocks(n, 5, 20 + n);
        writePpm(dir / "box.ppm", box);
        // Apart from the quality cjpeg runs with its own defaults, so JpegByteCount has to encode
        // with the same ones to reach this size.
        const auto r = test::runCommand("cjpeg -quality 60 -outfile " + test::shellQuote((dir / "box.jpg").string()) +
                                        " " + test::shellQuote((dir / "box.ppm").string()));
        ASSERT_EQ(r.status, 0);
        // The size is that of the complete JPEG file, so the count includes the headers.
        EXPECT_EQ(JpegByteCount(box, 60), std::filesystem::file_size(dir / "box.jpg")) << n;
    }
}

TEST(QualityClassic, BandIsStrictAndPlotReadsTheGammaCurve) {
    std::array<float, 256> bins{};
    // With all bins at 1 a sum simply counts its bins.
    bins.fill(1.0f);
    const auto gamma = IdentityGammaLUT();
    auto band = SpectrumBandOf(bins, 100.0, 12, 5, gamma);
    // The limits 12 and 12 + 5 = 17 are both left out.
    EXPECT_EQ(band.band, 4.0);      // bins 13..16
    EXPECT_EQ(band.total, 51.0);    // bins 0..50
    // The bin value times the scale is the index into the curve: 1 x 100 reads entry 100.
    EXPECT_DOUBLE_EQ(band.plot[7], gamma[100]);
    // A band starting at 50 would need bins from 51 on, but only bins up to 50 count, so nothing
    // is left.
    EXPECT_EQ(SpectrumBandOf(bins, 100.0, 50, 5, gamma).band, 0.0);
    EXPECT_EQ(SpectrumBandOf(bins, 1e6, 12, 5, gamma).plot[0], 1.0);   // index beyond the curve
}

TEST(QualityClassic, PlotFrameQualityStoresRawBandDuringARunAndTheRatioOtherwise) {
    ScriptedHost host;
    Workspace ws(host);
    auto& rs = ws.regState;
    SetFFTSize(ws, 64);
    rs.QualFiltered = false;
    rs.QualClassic = true;
    rs.CurrentFrame = 3;
    auto run = [&](int progStatus) {
        // Set anew for a run because PlotFrameQuality changes the spectrum state: the maximum of 1
        // is 1000 afterwards.
        rs.fft.RadialSpectrum.fill(1.0f);
        rs.fft.RadialSpectrumMax = 1.0f;
        ws.ProgStatus = progStatus;
        PlotFrameQuality(ws);
    };
    // ProgStatus 2 stands for a run and stores the plain band, 4 bins of 1; with 0 the stored
    // value is the band over the total, 4 / 51.
    run(2);
    EXPECT_FLOAT_EQ(ws.reg.FrameRecords[3].Blocks[0].Quality, 4.0f);
    EXPECT_FLOAT_EQ(rs.fft.RadialSpectrumMax, 1000.0f);
    EXPECT_EQ(ws.ui.align.AlignPage_chart.Caption(), "Frame 3 Quality =4.00000");
    // The series has one point for each bin 0..50.
    EXPECT_EQ(ws.ui.align.AlignPage_chart.SeriesNamed("Power_spectrumseries").points.size(), 51u);
    EXPECT_EQ(rs.BestFrameSoFar, 3);
    run(0);
    EXPECT_FLOAT_EQ(ws.reg.FrameRecords[3].Blocks[0].Quality, static_cast<float>(4.0 / 51.0));

    rs.QualHumanVisual = true;      // the band reaches from lo + 1 to bin 50
    run(2);
    // Bins 13..50 are 38 bins.
    EXPECT_FLOAT_EQ(ws.reg.FrameRecords[3].Blocks[0].Quality, 38.0f);

    ws.ui.settings.interlaced.SetChecked(true);
    rs.InterlaceField = 0;
    rs.QualHumanVisual = false;
    run(2);
    // With interlacing on, field 0 is stored in FieldBlock; the 38 in Blocks[0] shows that the
    // whole-frame value was not overwritten.
    EXPECT_FLOAT_EQ(ws.reg.FrameRecords[3].FieldBlock.Quality, 4.0f);
    EXPECT_FLOAT_EQ(ws.reg.FrameRecords[3].Blocks[0].Quality, 38.0f);

    rs.QualFiltered = true;         // the other measures keep what they stored
    ws.reg.FrameRecords[3].Blocks[0].Quality = 123.5f;
    rs.InterlaceField = 1;
    run(2);
    EXPECT_FLOAT_EQ(ws.reg.FrameRecords[3].Blocks[0].Quality, 123.5f);
    // The plot shows the stored quality times 10000, 123.5 here. Field 1 reads Blocks[0]; the 4
    // still held in FieldBlock would have given 40000.
    EXPECT_FLOAT_EQ(rs.QualityPlotValue, 1235000.0f);
}

TEST(QualityMethod, ChangeSetsFlagsCaptionAndBandMarker) {
    ScriptedHost host;
    Workspace ws(host);
    AssembleWorkspace(ws);
    auto& rs = ws.regState;
    auto& combo = ws.ui.align.QualityMethodCombo;
    // flag points at the one flag the measure must set; it is null for Compress, which shows only
    // in QualFiltered.
    struct Case { int index; const char* caption; bool filtered; bool* flag; };
    const Case cases[] = {
        {0, "Classic", false, &rs.QualClassic},      {1, "Human V.", false, &rs.QualHumanVisual},
        {2, "Compress", true, nullptr},               {3, "Lcontrast", true, &rs.QualLocalContrast},
        {4, "Gradient", true, &rs.QualGradient},      {5, "Gradient2", true, &rs.QualGradient2},
        {6, "BlurDif", true, &rs.QualBlurDif},        {7, "STD", true, &rs.QualDeviation},
        {8, "User DLL", true, &rs.QualUserDLL},
    };
    for (const auto& c : cases) {
        combo.SetItemIndex(c.index);
        combo.OnChange();
        EXPECT_EQ(ws.ui.align.Currentquality.Caption(), std::string("Current Filter: ") + c.caption);
        EXPECT_EQ(rs.QualFiltered, c.filtered) << c.index;
        // Adding up the flags proves that the one of the previous measure was cleared, since all
        // cases run on the same workspace.
        const int flags = rs.QualClassic + rs.QualHumanVisual + rs.QualLocalContrast + rs.QualGradient +
                          rs.QualGradient2 + rs.QualBlurDif + rs.QualDeviation + rs.QualUserDLL;
        EXPECT_EQ(flags, c.flag ? 1 : 0) << c.index;
        if (c.flag) { EXPECT_TRUE(*c.flag) << c.index; }
        EXPECT_EQ(rs.QualityMode, c.index == 1 ? 1 : 0);
        EXPECT_EQ(ws.ui.align.Showgraph_QualityBox.Visible(), c.index <= 1);
        EXPECT_EQ(ws.ui.settings.CopyAlignmethods.ItemIndex(), c.index);
        // The band marker belongs to the two spectrum measures, so it is checked just for them.
        if (c.index <= 1) {
            EXPECT_EQ(rs.QualityBandLeft, 88);
            EXPECT_EQ(rs.QualityBandWidth, 40);
        }
    }

    // With a feature chosen, a change recomputes the reference with RecalcReference set: the
    // filter radius the user set is replaced by the automatic one only then.
    ws.Loaded_Image.Picture = blocks(96, 4, 3);
    ws.src.FrameWidth = ws.src.FrameHeight = ws.src.ImageWidth = ws.src.ImageHeight = 96;
    SetFFTSize(ws, 32);
    // The box is set from the centre: with an FFT size of 32 its left edge has to become 40 - 16 =
    // 24.
    rs.AlignCentreX = rs.AlignCentreY = 40;
    combo.SetItemIndex(5);
    ws.WorkStage = 3;
    rs.FFTFilterUserSet = true;
    auto& radius = ws.ui.align.FFTFilterspin;
    radius.SetValue(3);
    // While the form is being set up a change must not recompute: the radius stays 3 and the box
    // stays at 0.
    ws.FormInitializing = true;
    combo.OnChange();
    EXPECT_EQ(radius.Value(), 3.0);
    EXPECT_EQ(rs.AlignBoxLeft, 0);
    ws.FormInitializing = false;
    combo.OnChange();
    // A second workspace with the same picture, size and box gives the automatic radius by a
    // direct call of CalculateReferenceFFT, so the expected value need not be written down.
    ScriptedHost otherHost;
    Workspace other(otherHost);
    other.Loaded_Image.Picture = ws.Loaded_Image.Picture;
    other.src.FrameWidth = other.src.FrameHeight = 96;
    SetFFTSize(other, 32);
    other.regState.AlignBoxLeft = other.regState.AlignBoxTop = 40 - 16;
    other.WorkStage = 3;
    other.regState.RecalcReference = true;
    CalculateReferenceFFT(other);
    EXPECT_EQ(radius.Value(), other.ui.align.FFTFilterspin.Value());
    // Makes sure the automatic radius is not 3 by chance, which would make the check above pass
    // without any change.
    EXPECT_NE(radius.Value(), 3.0);
    // The request holds for one computation and is cleared by it.
    EXPECT_FALSE(rs.RecalcReference);
    EXPECT_EQ(rs.AlignBoxLeft, 40 - 16);
}

// Gives a test its own folder and a way to compile a small C library into it, so that real
// plug-ins are loaded. Callers have to make sure that cc exists first.
class QualityPlugin : public ::testing::Test {
protected:
    test::TempDir dir;
    // Builds a shared library from C source with the system compiler.
    std::filesystem::path build(const std::string& source, const std::filesystem::path& out) {
        std::filesystem::create_directories(out.parent_path());
        // The source lies in the test folder and not beside the library, so the library's folder
        // holds nothing else.
        const auto src = dir / (out.filename().string() + ".c");
        std::ofstream(src) << source;
        const auto r = test::runCommand("cc -shared -fPIC -o " + test::shellQuote(out.string()) + " " +
                                        test::shellQuote(src.string()), true);
        // Does not stop the test; the returned path may then name no file, and loading it fails
        // next.
        EXPECT_EQ(r.status, 0) << r.output;
        return out;
    }
    // The result encodes what the plug-in was given: width in thousands, height in ones, and as
    // thousandths the byte one stride and one byte in, the green of pixel (0, 1). The struct has
    // to match the layout the program passes.
    static constexpr const char* estimator = R"(
#include <stdint.h>
struct Bitmap { int32_t Width, Height, Stride; const uint8_t* Pixels; };
double Estimator(const struct Bitmap* b) {
    return b->Width * 1000.0 + b->Height + b->Pixels[b->Stride + 1] / 1000.0;
}
)";
};

TEST_F(QualityPlugin, LoadedFromTheProgramFolderOnly) {
    ORBELUNE_REQUIRE_TOOL("cc");
    const auto program = dir / "program";
    build(estimator, program / "quality.so");
    Bitmap24 box(32, 32);
    box.setPixel(0, 1, 0, 200, 0);
    // 32 x 1000 + 32 + 200 / 1000 = 32032.2, so size, stride and byte order all have to be right.
    EXPECT_DOUBLE_EQ(EstimateQuality(QualityPluginPath(program), box), 32032.2);

    ScriptedHost host;
    Workspace ws(host);
    ws.AppDir = program;
    ws.regState.QualFiltered = ws.regState.QualUserDLL = true;
    // Switched off so that the plug-in flag decides which measure runs.
    ws.regState.QualGradient2 = false;
    T2d_Varray v(32, 32);
    EXPECT_FLOAT_EQ(static_cast<float>(FilteredQuality(ws, v, 0, box)), 32032.2f);

    // A library in the working folder is never picked up.
    const auto work = dir / "work";
    build(estimator, work / "quality.so");
    ws.currentDir = work;
    // AppDir now names a folder without a library while the working folder has a valid one, so
    // finding any plug-in would mean the wrong place was searched.
    ws.AppDir = dir / "elsewhere";
    try {
        FilteredQuality(ws, v, 0, box);
        // Reached only if nothing was thrown; a try block is used because the text of the error is
        // checked as well.
        ADD_FAILURE() << "no plug-in in the program folder must stop the run";
    } catch (const QualityPluginError& e) {
        const std::string text = e.what();
        // rfind with position 0 tests for a beginning; the next check asks for some detail after
        // it.
        EXPECT_EQ(text.rfind("Quality DLL not found.", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("Quality DLL not found.").size());
    }
    EXPECT_THROW(EstimateQuality("quality.so", box), QualityPluginError);   // never by bare name
}

TEST_F(QualityPlugin, LibraryWithoutEstimatorIsRefused) {
    ORBELUNE_REQUIRE_TOOL("cc");
    const auto program = dir / "program";
    // A library that builds properly but lacks the expected function, so the error has to come
    // from the lookup and name Estimator.
    build("int Other(void) { return 1; }\n", program / "quality.so");
    try {
        EstimateQuality(QualityPluginPath(program), Bitmap24(8, 8));
        ADD_FAILURE() << "expected an error";
    } catch (const QualityPluginError& e) {
        EXPECT_NE(std::string(e.what()).find("Estimator"), std::string::npos) << e.what();
    }
}

TEST(QualityBox, CutKeepsOutsidePixelsBlack) {
    // Cells of one pixel make neighbours differ, so a cut shifted by one would be noticed.
    Bitmap24 frame = blocks(40, 1, 6);
    // The box covers columns 30..45 and rows -5..10 of a 40 x 40 frame: it sticks out at the right
    // and at the top.
    const Bitmap24 box = CutBoxBitmap(frame, 30, -5, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Box pixels with x below 10 and y from 5 on lie in the frame; box (0, 5) is frame
            // (30, 0).
            const bool inside = 30 + x < 40 && y - 5 >= 0;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(box.pixel(x, y)[c], inside ? frame.pixel(30 + x, y - 5)[c] : 0) << x << "," << y;
        }
}
