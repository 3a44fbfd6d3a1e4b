/*
 * Exercises the two-pass resize Stretch and the filter table ResampleFilters that supplies its
 * kernels. A source bitmap is built, either with identical rows so that one row tells the whole
 * result or from a seeded generator, and is resized into a destination whose own size sets the
 * scale. Results are held against hand-computed weights, against a second run with another thread
 * count, or against a Python resize that must agree byte for byte. Tests pick filters by their
 * index, so the order of the table matters to them and to the Python list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "registration/resample.h"
#include "support/TestSupport.h"

namespace orbelune {
namespace {

// The generator is used directly and masked to its low byte: the standard fixes the sequence of
// mt19937 for a given seed, whereas the output of the distribution classes may differ between
// libraries. Equal arguments therefore give equal bitmaps everywhere.
Bitmap24 randomBitmap(int w, int h, unsigned seed) {
    Bitmap24 b(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) b.row(y)[x] = static_cast<uint8_t>(rng() & 0xFF);
    return b;
}

// Rows all alike: the column pass then keeps every column (the weights sum to 1 or less).
Bitmap24 rowImage(const std::vector<int>& row, int height) {
    Bitmap24 b(static_cast<int>(row.size()), height);
    for (int y = 0; y < height; ++y)
        for (size_t x = 0; x < row.size(); ++x) {
            // Values must lie in 0..255, as the cast would wrap 256 to 0.
            const auto v = static_cast<uint8_t>(row[x]);
            b.setPixel(static_cast<int>(x), y, v, v, v);
        }
    return b;
}

// Row 0 and the middle channel are enough for images from rowImage, whose rows and channels are
// alike before the resize.
std::vector<int> firstRow(const Bitmap24& b) {
    std::vector<int> r;
    for (int x = 0; x < b.width(); ++x) r.push_back(b.pixel(x, 0)[1]);
    return r;
}

// The order checked here is the index the other tests use, such as 3 for Bell and 5 for Lanczos3.
// Moving an entry would silently give them another kernel.
TEST(Resample, FilterTableNamesAndSupports) {
    const char* names[] = {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"};
    // These supports are exact in binary floating point, so plain equality is the right
    // comparison.
    const float widths[] = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(ResampleFilters[i].Name, names[i]);
        EXPECT_EQ(ResampleFilters[i].Width, widths[i]);
        // Zero from the support's edge on (Box alone is asymmetric at 0.5).
        EXPECT_EQ(ResampleFilters[i].Filter(widths[i] + 0.001f), 0.0f) << names[i];
        EXPECT_EQ(ResampleFilters[i].Filter(-widths[i] - 0.001f), 0.0f) << names[i];
    }
    // The box is open at -0.5 and closed at 0.5, so a sample midway between two pixels takes one
    // of them and not both, which would double its brightness.
    EXPECT_EQ(BoxFilter(0.5f), 1.0f);
    EXPECT_EQ(BoxFilter(-0.5f), 0.0f);
    EXPECT_EQ(TriangleFilter(1.0f), 0.0f);
    // At 0 the kernel gives (16/3) / 6 = 8/9, and at distance 1 it gives (7 - 12 + 16/3) / 6 =
    // 1/18. A pixel and its two neighbours thus sum to 8/9 + 2/18 = 1.
    EXPECT_NEAR(MitchellFilter(0.0f), 8.0f / 9.0f, 1e-6);
    EXPECT_NEAR(MitchellFilter(1.0f), 1.0f / 18.0f, 1e-6);
    EXPECT_NEAR(SplineFilter(1.0f), 1.0f / 6.0f, 1e-6);
    EXPECT_NEAR(BellFilter(1.0f), 0.125f, 1e-7);
    // The sine of a rounded multiple of pi is tiny but need not be exactly 0, hence a bound
    // instead of equality.
    EXPECT_LT(std::fabs(Lanczos3Filter(1.0f)), 1e-7f);
    EXPECT_LT(std::fabs(Lanczos3Filter(2.0f)), 1e-7f);
    EXPECT_EQ(Lanczos3Filter(0.0f), 1.0f);
}

// Equal sizes: each filter's weights at distances -1, 0, 1 on an impulse of 200.
TEST(Resample, EqualSizeKernelTable) {
    struct Case { int filter; double left, centre, right; };
    const Case cases[] = {
        {0, 0, 1, 0},                      // Box: unchanged
        {1, 0, 1, 0},                      // Triangle
        {2, 0, 1, 0},                      // Hermite
        {3, 0.125, 0.75, 0.125},           // Bell
        {4, 1.0 / 6, 2.0 / 3, 1.0 / 6},    // B-Spline
        {5, 0, 1, 0},                      // Lanczos3: unchanged after rounding
        {6, 1.0 / 18, 8.0 / 9, 1.0 / 18},  // Mitchell
    };
    for (const Case& c : cases) {
        const Bitmap24 src = rowImage({0, 0, 0, 0, 200, 0, 0, 0, 0}, 4);
        // With equal sizes the scale is (9 - 1) / (9 - 1) = 1, so kernel distances are whole
        // numbers and the impulse shows the weights directly.
        Bitmap24 dst(9, 4);
        Stretch(src, dst, ResampleFilters[c.filter].Filter, ResampleFilters[c.filter].Width);
        const std::vector<int> row = firstRow(dst);
        // The impulse sits at index 4, so its neighbours are 3 and 5. Bell gives 25, 150, 25;
        // B-Spline gives 33, 133, 33 after rounding; Mitchell gives 11, 178, 11.
        const std::vector<int> expected = {0, 0, 0, static_cast<int>(std::nearbyint(200 * c.left)),
                                           static_cast<int>(std::nearbyint(200 * c.centre)),
                                           static_cast<int>(std::nearbyint(200 * c.right)), 0, 0, 0};
        EXPECT_EQ(row, expected) << ResampleFilters[c.filter].Name;
    }
}

// The two edges mirror differently because positions repeat with period 2 x SW - 1. For 6 pixels
// the period is 11: j = -1 becomes 10 and then 11 - 10 = 1, skipping pixel 0, while j = 6 becomes
// 11 - 6 = 5, repeating the last pixel.
TEST(Resample, EdgesMirror) {
    // Bell at equal size: pixel 0 reads j = -1 as pixel 1, so it gets 0.125 + 0.125 of pixel 1.
    {
        const Bitmap24 src = rowImage({0, 160, 0, 0, 0, 0}, 3);
        Bitmap24 dst(6, 3);
        Stretch(src, dst, BellFilter, 1.5f);
        EXPECT_EQ(firstRow(dst)[0], 40);
    }
    // At the right edge j = SW reads SW - 1: the last pixel gets 0.75 + 0.125 of itself.
    {
        const Bitmap24 src = rowImage({0, 0, 0, 0, 0, 160}, 3);
        Bitmap24 dst(6, 3);
        Stretch(src, dst, BellFilter, 1.5f);
        EXPECT_EQ(firstRow(dst)[5], 140);   // 0.75 x 160 + 0.125 x 160
        EXPECT_EQ(firstRow(dst)[4], 20);
    }
}

// From 3 to 5 pixels the scale is (5 - 1) / (3 - 1) = 2, which puts destination pixels 0 and 4
// exactly on source pixels 0 and 2. The filters chosen weigh a pixel's neighbours at whole
// distances with 0 or nearly so; Bell, B-Spline and Mitchell blur there and are left out.
TEST(Resample, DoublingKeepsEndPixels) {
    for (int f : {0, 1, 2, 5}) {
        const Bitmap24 src = rowImage({37, 201, 90}, 3);
        Bitmap24 dst(5, 5);
        Stretch(src, dst, ResampleFilters[f].Filter, ResampleFilters[f].Width);
        const std::vector<int> row = firstRow(dst);
        EXPECT_EQ(row.front(), 37) << ResampleFilters[f].Name;
        EXPECT_EQ(row.back(), 90) << ResampleFilters[f].Name;
    }
}

TEST(Resample, NegativeLobesClampToZero) {
    Bitmap24 src(7, 7);
    src.setPixel(3, 3, 255, 255, 255);
    // Lanczos3 and Mitchell are the two kernels in the table with negative parts. A negative sum
    // must become 0 before it is stored, as a plain cast to a byte could wrap it to a bright
    // value.
    for (int f : {5, 6}) {
        Bitmap24 dst(19, 19);
        Stretch(src, dst, ResampleFilters[f].Filter, ResampleFilters[f].Width);
        // 4 destination pixels beside the spot lie 1.33 source pixels away, on the negative lobe.
        EXPECT_EQ(dst.pixel(13, 9)[0], 0) << ResampleFilters[f].Name;
        EXPECT_EQ(dst.pixel(5, 9)[0], 0) << ResampleFilters[f].Name;
        EXPECT_EQ(dst.pixel(9, 13)[0], 0) << ResampleFilters[f].Name;
        // Rounding to bytes between the passes decides the last digit: 255 x 8/9 = 226.67 is
        // stored as 227, and 227 x 8/9 = 201.78 gives 202. One pass with (8/9)^2 would give 201.48
        // and so 201.
        EXPECT_EQ(dst.pixel(9, 9)[0], f == 5 ? 255 : 202) << ResampleFilters[f].Name;   // Mitchell: (8/9)^2
    }
}

TEST(Resample, TooSmallSourceIsRefusedAndDestinationKept) {
    // One pixel across leaves SW - 1 = 0 as the divisor of the scale, so the size has to be
    // refused before the first write to the destination.
    const Bitmap24 src(1, 8);
    Bitmap24 dst = randomBitmap(4, 4, 3);
    const Bitmap24 before = dst;
    try {
        Stretch(src, dst, BellFilter, 1.5f);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Source bitmap too small");
    }
    EXPECT_TRUE(dst == before);
    // A height of 1 must be refused too, since the column pass divides by SH - 1 in the same way.
    EXPECT_THROW(Stretch(Bitmap24(8, 1), dst, BellFilter, 1.5f), std::runtime_error);
}

TEST(Resample, SameResultOnOneAndEightThreads) {
    const Bitmap24 src = randomBitmap(61, 47, 11);
    Bitmap24 a(137, 101), b(137, 101);
    Stretch(src, a, Lanczos3Filter, 3.0f, 1);
    Stretch(src, b, Lanczos3Filter, 3.0f, 8);
    EXPECT_TRUE(a == b);
}

// The resize computed independently in numpy (same float32 steps, mirror by period).
TEST(Resample, MatchesNumpyOracle) {
    test::TempDir dir;
    struct Case { int sw, sh, dw, dh, filter; };
    // The list mixes enlarging, shrinking and equal sizes, the smallest accepted source of 2 x 2,
    // and cases that shrink one axis while enlarging the other, such as 20 x 20 to 7 x 33.
    const Case cases[] = {
        {13, 9, 29, 17, 3}, {13, 9, 29, 17, 4}, {13, 9, 29, 17, 5}, {13, 9, 29, 17, 6},
        {40, 31, 17, 12, 3}, {40, 31, 17, 12, 4}, {40, 31, 17, 12, 5}, {40, 31, 17, 12, 6},
        {40, 31, 17, 12, 0}, {40, 31, 17, 12, 1}, {40, 31, 17, 12, 2},
        {11, 7, 11, 7, 6}, {2, 2, 9, 7, 5},    {3, 2, 2, 9, 5},    {5, 4, 3, 2, 5},
        {20, 20, 7, 33, 6},
    };
    std::vector<Bitmap24> results;
    {
        // The inner scope closes the stream, and so flushes the list, before Python opens it.
        std::ofstream list(dir / "cases.txt");
        int n = 0;
        for (const Case& c : cases) {
            const Bitmap24 src = randomBitmap(c.sw, c.sh, 100 + n);
            std::vector<unsigned char> raw;
            // Copying 3 x width bytes per row leaves out any row padding, as the reshape in Python
            // expects tightly packed pixels.
            for (int y = 0; y < c.sh; ++y) raw.insert(raw.end(), src.row(y), src.row(y) + 3 * c.sw);
            test::writeFile(dir / ("src" + std::to_string(n) + ".raw"), raw);
            list << n << " " << c.sw << " " << c.sh << " " << c.dw << " " << c.dh << " " << c.filter << "\n";
            Bitmap24 dst(c.dw, c.dh);
            Stretch(src, dst, ResampleFilters[c.filter].Filter, ResampleFilters[c.filter].Width);
            results.push_back(dst);
            ++n;
        }
    }
    // Agreement to the byte rests on rounding to float32 at the same places as Stretch, after each
    // weight and each addition, and on storing bytes between the row pass and the column pass.
    // When shrinking, the kernel is widened by 1 / scale and its weights are scaled down to match:
    // 40 to 17 pixels gives 16/39 = 0.41, so a support of 3 grows to about 7.3.
    const std::string code = R"PY(
import sys, math, numpy as np
f32, f64 = np.float32, float
def sinc(x):
    if x == 0: return f32(1)
    px = f32(math.pi * f64(x))
    return f32(math.sin(f64(px)) / f64(px))
def box(x): return f32(1.0 if (x > -0.5 and x <= 0.5) else 0.0)
def tri(x):
    a = abs(f64(x)); return f32(1.0 - a) if a < 1 else f32(0)
def herm(x):
    a = abs(f64(x)); return f32((2.0*a - 3.0)*a*a + 1.0) if a < 1 else f32(0)
def bell(x):
    a = abs(f64(x))
    if a < 0.5: return f32(0.75 - a*a)
    if a < 1.5: t = a - 1.5; return f32(0.5*t*t)
    return f32(0)
def spline(x):
    a = abs(f64(x))
    if a < 1: return f32(0.5*a*a*a - a*a + 2.0/3.0)
    if a < 2: t = 2.0 - a; return f32(t*t*t/6.0)
    return f32(0)
def lanczos(x):
    if abs(x) < f32(3): return f32(f64(sinc(x)) * f64(sinc(f32(f64(x)/3.0))))
    return f32(0)
def mitchell(x):
    a = abs(f64(x)); x2 = a*a
    if a < 1: return f32((7.0*a*x2 - 12.0*x2 + 16.0/3.0)/6.0)
    if a < 2: return f32((-7.0/3.0*a*x2 + 12.0*x2 - 20.0*a + 32.0/3.0)/6.0)
    return f32(0)
filters = [(box,0.5),(tri,1.0),(herm,1.0),(bell,1.5),(spline,2.0),(lanczos,3.0),(mitchell,2.0)]
def mirror(j, n):
    m = j % (2*n - 1)
    return m if m < n else 2*n - 1 - m
def contributors(dst, src, filt, fw):
    scale = f32((dst - 1) / (src - 1))
    shrink = scale < 1
    w = f32(fw / f64(scale)) if shrink else f32(fw)
    fs = f32(1.0 / f64(scale)) if shrink else f32(1)
    lists = []
    for i in range(dst):
        c = f32(i / f64(scale))
        lo, hi = math.floor(f64(c) - f64(w)), math.ceil(f64(c) + f64(w))
        l = []
        for j in range(lo, hi + 1):
            if shrink: wt = f32(f64(filt(f32((f64(c) - j) / f64(fs)))) / f64(fs))
            else: wt = filt(f32(f64(c) - j))
            if wt != 0: l.append((mirror(j, src), f64(wt)))
        lists.append(l)
    return lists
def bytes_of(s):
    return np.where(s > 255, 255, np.where(s < 0, 0, np.rint(s))).astype(np.uint8)
d = sys.argv[1]
for line in open(d + '/cases.txt'):
    n, sw, sh, dw, dh, fi = map(int, line.split())
    src = np.fromfile(d + '/src%d.raw' % n, np.uint8).reshape(sh, sw, 3).astype(np.float64)
    filt, fw = filters[fi]
    work = np.zeros((sh, dw, 3), np.uint8)
    for i, l in enumerate(contributors(dw, sw, filt, fw)):
        s = np.zeros((sh, 3), np.float32)
        for n_, wt in l: s = (s.astype(np.float64) + src[:, n_, :] * wt).astype(np.float32)
        work[:, i, :] = bytes_of(s)
    work = work.astype(np.float64)
    out = np.zeros((dh, dw, 3), np.uint8)
    for i, l in enumerate(contributors(dh, sh, filt, fw)):
        s = np.zeros((dw, 3), np.float32)
        for n_, wt in l: s = (s.astype(np.float64) + work[n_, :, :] * wt).astype(np.float32)
        out[i, :, :] = bytes_of(s)
    out.tofile(d + '/out%d.raw' % n)
print("ok")
)PY";
    const auto r = test::runPython(code, {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.output;
    for (size_t n = 0; n < results.size(); ++n) {
        const auto expected = test::readFile(dir / ("out" + std::to_string(n) + ".raw"));
        const Bitmap24& got = results[n];
        // The size is settled first, because the row comparison below reads the expected bytes
        // without a bound of its own.
        ASSERT_EQ(expected.size(), static_cast<size_t>(got.width()) * got.height() * 3);
        int differ = 0;
        for (int y = 0; y < got.height(); ++y)
            differ += std::memcmp(got.row(y), expected.data() + static_cast<size_t>(y) * got.width() * 3,
                                  static_cast<size_t>(got.width()) * 3) != 0;
        EXPECT_EQ(differ, 0) << "case " << n << " (" << ResampleFilters[cases[n].filter].Name << ")";
    }
}

}  // namespace
}  // namespace orbelune
