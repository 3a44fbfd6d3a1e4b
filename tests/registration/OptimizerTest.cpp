// The optimizer kernel: patches, region difference, searches and the sub-pixel step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "registration/Optimizer.h"
#include "support/TestSupport.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace orbelune {
namespace {

// A smooth scene of a few gaussian spots, drawn with its origin moved by (tx, ty): pixel
// (x, y) shows the scene at (x - tx, y - ty).
Bitmap24 spots(int w, int h, double tx, double ty) {
    struct Spot {
        double x, y, s, a;
    };
    const Spot list[] = {{0.45, 0.40, 4.0, 150}, {0.60, 0.55, 3.0, 90}, {0.35, 0.62, 5.0, 70}, {0.55, 0.30, 2.5, 60}};
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 20;
            for (const Spot& s : list) {
                const double dx = x - tx - s.x * w, dy = y - ty - s.y * h;
                v += s.a * std::exp(-(dx * dx + dy * dy) / (2 * s.s * s.s));
            }
            const auto c = static_cast<uint8_t>(std::lround(std::min(v, 255.0)));
            b.setPixel(x, y, c, c, c);
        }
    return b;
}

OptimizerPatches patchesOf(const Bitmap24& ref, const Bitmap24& cur, int cx, int cy, int sx, int sy, int half,
                           int radius, int method) {
    PatchCutOptions o;
    o.CentreX = cx;
    o.CentreY = cy;
    o.ShiftX = sx;
    o.ShiftY = sy;
    o.Half = half;
    o.Radius = radius;
    o.BoxSize = 2 * half;
    o.Width = ref.width();
    o.Height = ref.height();
    o.Method = method;
    OptimizerPatches p;
    CutOptimizerPatches(ref, cur, o, p);
    return p;
}

// Patches whose cells the test writes.
OptimizerPatches handPatches(int P, float refValue, float curValue) {
    OptimizerPatches p;
    p.Resize(P);
    std::fill(p.Ref.begin(), p.Ref.end(), refValue);
    std::fill(p.Cur.begin(), p.Cur.end(), curValue);
    return p;
}

}  // namespace

// Both searches find a shift with its sub-pixel part from an alignment that was a pixel off.
TEST(OptimizerSearch, RecoversSubPixelShifts) {
    struct Case {
        double tx, ty;
        int startX, startY;   // the alignment's whole-pixel shift
        bool diamond;
    };
    const Case cases[] = {
        {3.25, -2.4, 3, -2, false}, {3.25, -2.4, 3, -2, true}, {-1.3, 0.45, 0, 0, false},
        {-1.3, 0.45, 0, 0, true},   {0.0, 0.0, 1, -1, false},  {5.4, 4.6, 4, 4, true},
    };
    const Bitmap24 ref = spots(128, 128, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tx << "," << c.ty << (c.diamond ? " diamond" : " full"));
        const Bitmap24 cur = spots(128, 128, c.tx, c.ty);
        // The compared cells are R..2h - 1: the diamond's radius of 25 wants a larger box.
        const int half = c.diamond ? 32 : 16, radius = c.diamond ? 25 : 2;
        const OptimizerPatches p = patchesOf(ref, cur, 64, 64, c.startX, c.startY, half, radius, omSquared);
        OptimizerSearchOptions o;
        o.Method = omSquared;
        o.Radius = radius;
        o.Diamond = c.diamond;
        o.Half = half;
        TAPBlock b;
        b.ShiftX = c.startX;
        b.ShiftY = c.startY;
        b.Difference = 1e7f;
        float gain = 90;
        OptimizerCostSurface s;
        const auto r = OptimizeBlock(p, o, b, b, gain, s);
        ASSERT_TRUE(r.Accepted);
        EXPECT_NEAR(b.ShiftX - b.SubX, c.tx, 0.1);
        EXPECT_NEAR(b.ShiftY - b.SubY, c.ty, 0.1);
        EXPECT_EQ(b.ShiftX, static_cast<int>(std::lround(c.tx)));
        EXPECT_EQ(b.ShiftY, static_cast<int>(std::lround(c.ty)));
    }
}

// Ties, stored differences and what is written when nothing is accepted.
TEST(OptimizerSearch, TiesAndSentinels) {
    // Flat patches: every candidate costs (cur - 5)^2 (squared, means not taken off).
    struct Case {
        const char* name;
        bool diamond;
        bool point;
        float stored;
        float cur;          // the frame patch's value; the reference's is 5
        bool accepted;
        int dx, dy;
        float difference;   // of the record afterwards
        float gain;         // of the record afterwards (start 90)
        bool subWritten;
    };
    const Case cases[] = {
        // Later ties win in the full search: (R, R); each tie rewrites the gain, to about 0.
        {"full, not measured", false, false, 1e7f, 6, true, 2, 2, 1.0f, 0.0f, true},
        {"full, 0.0 starts at 1e7", false, false, 0.0f, 6, true, 2, 2, 1.0f, 0.0f, true},
        {"full, 1.0 becomes 1.5e38", false, false, 1.0f, 6, true, 2, 2, 1.0f, 0.0f, true},
        {"full, equal to the stored", false, false, 4.0f, 7, true, 2, 2, 4.0f, 0.0f, true},
        {"full, better stored", false, false, 0.5f, 6, false, 0, 0, 0.5f, 90.0f, false},
        {"full point, -1 takes the first", false, true, -1.0f, 6, true, 2, 2, 1.0f, 0.0f, true},
        // The diamond keeps the earlier candidate: (0, -2) of the first round, then stops.
        {"diamond, not measured", true, false, 1e7f, 6, true, 0, -2, 1.0f, 100.0f, true},
        {"diamond, 1.0 becomes 1.5e38", true, false, 1.0f, 6, true, 0, -2, 1.0f, 100.0f, true},
        // Nothing below the stored: the stored cost is kept as the best, the gain drops to 0.
        {"diamond, better stored", true, false, 0.5f, 6, true, 0, 0, 0.5f, 0.0f, true},
        {"diamond, stored equal to the cost", true, false, 4.0f, 7, true, 0, 0, 4.0f, 0.0f, true},
        {"diamond point, -1", true, true, -1.0f, 6, true, 0, -2, 1.0f, 100.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptimizerPatches p = handPatches(16 + (c.diamond ? 25 : 2), 5.0f, c.cur);
        OptimizerSearchOptions o;
        o.Method = omSquared;
        o.Radius = 2;
        o.Diamond = c.diamond;
        o.Half = 16;
        o.PointSearch = c.point;
        TAPBlock target, block0;
        target.ShiftX = 10;
        target.ShiftY = -3;
        target.Difference = c.stored;
        block0.SubX = block0.SubY = 7.0f;
        float gain = 90.0f;
        OptimizerCostSurface s;
        const auto r = OptimizeBlock(p, o, target, block0, gain, s);
        EXPECT_EQ(r.Accepted, c.accepted);
        EXPECT_EQ(target.ShiftX, 10 + c.dx);
        EXPECT_EQ(target.ShiftY, -3 + c.dy);
        EXPECT_FLOAT_EQ(target.Difference, c.difference);
        EXPECT_NEAR(gain, c.gain, 3e-3);   // 100 - c / (1e-5 + best) x 100
        if (c.subWritten) {
            EXPECT_NE(block0.SubX, 7.0f);
        } else {
            EXPECT_EQ(block0.SubX, 7.0f);
            EXPECT_EQ(block0.SubY, 7.0f);
        }
        if (c.diamond) {
            EXPECT_EQ(r.Rounds, c.accepted && c.dy == -2 ? 2 : 1);
        }
    }
}

// The record keeps 1.5e38 for a stored 1.0 until a candidate reaches it: never, when the
// costs are not numbers.
TEST(OptimizerSearch, UnalignedDifferenceIsReplacedInTheRecord) {
    OptimizerPatches p = handPatches(18, 5.0f, std::nanf(""));
    OptimizerSearchOptions o;
    o.Method = omSquared;
    o.Diamond = false;
    o.Half = 16;
    TAPBlock b;
    b.Difference = 1.0f;
    float gain = 90;
    OptimizerCostSurface s;
    EXPECT_FALSE(OptimizeBlock(p, o, b, b, gain, s).Accepted);
    EXPECT_EQ(b.Difference, 1.5e38f);
    EXPECT_EQ(gain, 90.0f);
}

// An empty compared region (2h - 1 < R) costs 0 everywhere: the full search ends on (R, R),
// the diamond on (0, -2).
TEST(OptimizerSearch, EmptyRegion) {
    const OptimizerPatches p = handPatches(4 + 25, 1.0f, 9.0f);
    for (const bool diamond : {false, true}) {
        OptimizerSearchOptions o;
        o.Method = omAbsolute;
        o.Radius = 10;
        o.Diamond = diamond;
        o.Half = 4;   // 2h - 1 = 7 < R
        OptimizerCostSurface s;
        const auto r = SearchOptimizerShift(p, o, 1e7f, s);
        EXPECT_EQ(r.Difference, 0.0f);
        EXPECT_EQ(r.Dx, diamond ? 0 : 10);
        EXPECT_EQ(r.Dy, diamond ? -2 : 10);
    }
}

// The parabola: its vertex, the flat denominator, the border and unevaluated cells.
TEST(OptimizerSearch, SubpixelPeakOffset) {
    struct Case {
        const char* name;
        int dx, dy;
        double left, centre, right;   // C(dx - 1), C(dx), C(dx + 1); the y axis the same
        float expected;
    };
    const Case cases[] = {
        {"vertex at +0.25", 3, -4, 1.5625, 0.0625, 0.5625, 0.25f},        // (d - 0.25)^2
        {"flat parabola", 0, 0, 2.0, 2.0, 2.0, 0.0f},                      // 0 / 1e-5
        {"flat line, 1e-5", 0, 0, 1.0, 2.0, 3.0, -2.0f / 1e-5f},
        {"border", 25, 0, 1.0, 0.0, 1.0, 0.0f},
        {"past the parabola's range", -25, 3, 4.0, 0.0, 1.0, 0.0f},
        {"unevaluated neighbour", 5, 5, -1.0, 0.0, 1.0, -2.0f / 1e-5f},    // a -1.0 cell takes part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptimizerCostSurface s;
        const auto put = [&](int a, int b, double v) {
            if (a >= -25 && a <= 25 && b >= -25 && b <= 25) s.at(a, b) = v;
        };
        put(c.dx - 1, c.dy, c.left);
        put(c.dx + 1, c.dy, c.right);
        put(c.dx, c.dy - 1, c.left);
        put(c.dx, c.dy + 1, c.right);
        put(c.dx, c.dy, c.centre);
        float ox = 9, oy = 9;
        SubpixelPeakOffset(s, 0, c.dx, c.dy, ox, oy);
        EXPECT_FLOAT_EQ(ox, c.expected);
        EXPECT_FLOAT_EQ(oy, c.expected);
    }
}

// A 512 box with the diamond's radius cuts patches of 2 x 281 + 1 cells, beyond 526: they
// are sized from P, and the region of about 237000 counted cells gets its logarithms.
TEST(OptimizerSearch, LargeBoxWithoutOverrun) {
    const Bitmap24 ref = spots(700, 700, 0, 0), cur = spots(700, 700, 2, -1);
    const OptimizerPatches p = patchesOf(ref, cur, 350, 350, 2, -1, 256, 25, omMutualInfo);
    EXPECT_EQ(p.Edge, 563);
    OptimizerSearchOptions o;
    o.Method = omMutualInfo;
    o.Diamond = true;
    o.Half = 256;
    OptimizerCostSurface s;
    const auto r = SearchOptimizerShift(p, o, 1e7f, s);
    EXPECT_TRUE(r.Accepted);
    EXPECT_EQ(r.Dx, 0);
    EXPECT_EQ(r.Dy, 0);
    // More than 65536 pairs: identical patches give marginal entropies equal to the joint
    // one only when log10 N is that of the whole count: MI = |2 - 2H / (H + 1e-4)|.
    const double H = CandidateCost(p, omJointEntropy, 25, 256, 0, 0);
    EXPECT_GT(H, 0.0);
    EXPECT_NEAR(CandidateCost(p, omMutualInfo, 25, 256, 0, 0), std::fabs(2.0 - 2.0 * H / (H + 1e-4)), 1e-5);
}

// Candidates run apart: one thread and eight give the same search bit for bit.
TEST(OptimizerSearch, ThreadsDoNotChangeTheResult) {
    const Bitmap24 ref = spots(128, 128, 0, 0), cur = spots(128, 128, 1.7, -0.6);
    for (const int method : {0, 1, 2, 3})
        for (const bool diamond : {false, true}) {
            const OptimizerPatches p = patchesOf(ref, cur, 64, 64, 1, 0, 32, diamond ? 25 : 4, method);
            OptimizerSearchOptions o;
            o.Method = method;
            o.Radius = 4;
            o.Diamond = diamond;
            o.Half = 32;
            OptimizerCostSurface a, b;
            o.Threads = 1;
            const auto ra = SearchOptimizerShift(p, o, 1e7f, a);
            o.Threads = 8;
            const auto rb = SearchOptimizerShift(p, o, 1e7f, b);
            EXPECT_EQ(std::memcmp(a.Cells.data(), b.Cells.data(), sizeof(double) * a.Cells.size()), 0);
            EXPECT_EQ(ra.Dx, rb.Dx);
            EXPECT_EQ(ra.Dy, rb.Dy);
            EXPECT_EQ(ra.Difference, rb.Difference);
            EXPECT_EQ(ra.SubX, rb.SubX);
            EXPECT_EQ(ra.SubY, rb.SubY);
        }
}

// Cutting: cells outside the image keep 0 and do not count; means come off for methods 0
// and 1 only; the bias square; the dark plane.
TEST(OptimizerPatchesCut, EdgesMeansBiasAndDark) {
    Bitmap24 ref(10, 10), cur(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            ref.setPixel(x, y, 0, static_cast<uint8_t>(10 + x), 0);
            cur.setPixel(x, y, 0, static_cast<uint8_t>(20 + y), 0);
        }
    PatchCutOptions o;
    o.CentreX = 1;
    o.CentreY = 1;
    o.Half = 2;
    o.Radius = 1;
    o.BoxSize = 4;
    o.Width = 10;
    o.Height = 10;
    o.Method = omMutualInfo;
    OptimizerPatches p;
    // P = 3: x, y = -3..3 around (1, 1); inside from -1 on: 5 x 5 cells.
    EXPECT_EQ(CutOptimizerPatches(ref, cur, o, p), 25);
    EXPECT_EQ(p.ref(0, 0), 0.0f);
    EXPECT_EQ(p.ref(2, 2), 10.0f);      // pixel (0, 0)
    EXPECT_EQ(p.cur(6, 6), 24.0f);      // pixel (4, 4)
    o.Method = omSquared;
    CutOptimizerPatches(ref, cur, o, p);
    EXPECT_FLOAT_EQ(p.ref(2, 2), 10.0f - 12.0f);   // reference mean 12
    EXPECT_FLOAT_EQ(p.ref(0, 0), -12.0f);          // an outside cell loses the mean too
    o.Method = omMutualInfo;
    o.SubtractBias = true;
    o.Bias = 11;
    o.BoxSize = 6;   // cells 2..3
    CutOptimizerPatches(ref, cur, o, p);
    EXPECT_EQ(p.ref(2, 2), 0.0f);                   // 10 - 11 below 0
    EXPECT_EQ(p.ref(3, 2), 0.0f);                   // 11 - 11
    EXPECT_EQ(p.ref(4, 4), 12.0f);                  // outside the bias square
    T2d_Varray dark(10, 10);
    dark(0, 0) = 256.0f;   // 2 after x 0.0078125
    o.SubtractBias = false;
    o.Dark = &dark;
    CutOptimizerPatches(ref, cur, o, p);
    EXPECT_FLOAT_EQ(p.ref(2, 2), 8.0f);
    EXPECT_FLOAT_EQ(p.cur(2, 2), 18.0f);
}

// The pixel differences of the three methods and the bins of the histogram measures.
TEST(RegionDifferenceTest, PixelDifferenceAndBins) {
    OptimizerPatches p = handPatches(1, 0.0f, 0.0f);
    p.ref(0, 0) = 5.5f;
    p.cur(1, 1) = 2.5f;
    EXPECT_FLOAT_EQ(PixelDifference(p, 0, 0, 1, 1, 0), 9.0f);
    EXPECT_FLOAT_EQ(PixelDifference(p, 0, 0, 1, 1, 1), 3.0f);
    EXPECT_FLOAT_EQ(PixelDifference(p, 0, 0, 1, 1, 2), 0.9f);
    struct Bin {
        float v;
        int bin;
    };
    const Bin bins[] = {{-4.6f, 5}, {5.0f, 5}, {-7.0f, 5}, {-7.5f, 4}, {-8.0f, 4}, {-47.0f, 0},
                        {-48.0f, -1}, {303.4f, 42}, {303.5f, -1}, {0.5f, 5}, {8.0f, 6}, {1.5f, 5}};
    for (const Bin& b : bins) EXPECT_EQ(HistogramBin(b.v), b.bin) << b.v;
}

// The four methods on small patches against an independent numpy computation with the same
// bin map, the bin edges included.
TEST(RegionDifferenceTest, MatchesNumpy) {
    if (test::runCommand(test::shellQuote(test::python()) + " -c 'import numpy'").status != 0)
        GTEST_SKIP() << "independent tool missing: python3 with numpy";
    struct Case {
        const char* name;
        int P, margin, x0, y0, w, h, dx, dy;
        bool edges;   // values at the bin edges
    };
    const Case cases[] = {
        {"small, edges", 8, 2, 0, 0, 9, 9, 1, -2, true},
        {"one pair", 3, 1, 1, 1, 0, 0, 1, 1, true},
        {"wide, shifted", 20, 5, 2, 3, 27, 20, -4, 3, false},
        {"more than 65536 pairs", 160, 10, 0, 0, 299, 299, 2, 1, false},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptimizerPatches p;
        p.Resize(c.P);
        const float edges[] = {-4.6f, -48.0f, 303.4f, 303.5f, -47.5f, -7.5f, 7.5f, 0.5f};
        std::uniform_real_distribution<float> any(-60.0f, 320.0f);
        for (size_t k = 0; k < p.Ref.size(); ++k) {
            p.Ref[k] = c.edges && rng() % 3 == 0 ? edges[rng() % 8] : any(rng);
            p.Cur[k] = c.edges && rng() % 3 == 0 ? edges[rng() % 8] : any(rng);
        }
        test::TempDir dir;
        const auto write = [&](const char* name, const std::vector<float>& v) {
            std::vector<unsigned char> bytes(v.size() * sizeof(float));
            std::memcpy(bytes.data(), v.data(), bytes.size());
            test::writeFile(dir / name, bytes);
        };
        write("ref.f32", p.Ref);
        write("cur.f32", p.Cur);
        const auto r = test::runPython(R"(
import sys, numpy as np
d = sys.argv[1]
E, m, x0, y0, w, h, dx, dy = [int(a) for a in sys.argv[2:10]]
ref = np.fromfile(d + "/ref.f32", dtype=np.float32).reshape(E, E)   # [i][j], i the column
cur = np.fromfile(d + "/cur.f32", dtype=np.float32).reshape(E, E)
xs = np.arange(m + x0, m + x0 + w + 1); ys = np.arange(m + y0, m + y0 + h + 1)
a = ref[np.ix_(xs, ys)]; b = cur[np.ix_(xs + dx, ys + dy)]
out = []
for method in (0, 1):
    dd = np.abs(a.astype(np.float32) - b.astype(np.float32)).astype(np.float32)
    t = (dd * dd).astype(np.float32) if method == 0 else dd
    out.append(float(np.sum(t.astype(np.float64))) / max(t.size, 1))
def binof(v):
    r = np.rint(v.astype(np.float64)).astype(np.int64)   # half to even
    q = np.trunc(r / 8.0).astype(np.int64)
    return q + 5
ba, bb = binof(a).ravel(), binof(b).ravel()
ok = (ba >= 0) & (ba <= 42) & (bb >= 0) & (bb <= 42)
joint, _, _ = np.histogram2d(ba[ok], bb[ok], bins=[np.arange(44) - 0.5, np.arange(44) - 0.5])
N = int(ok.sum())
inv = np.float32(1.0) / np.float32(N) if N > 0 else np.float32(1.0)
logN = np.float32(np.log10(N)) if N > 0 else np.float32(0)
def H(counts):
    s = np.float32(0)
    for c in counts.ravel():
        c = int(c)
        if c > 0:
            s = np.float32(s + np.float32(np.float32(c) * inv * np.float32(np.float32(np.log10(c)) - logN)))
    return np.float32(-s)
hj = H(joint); ha = H(joint.sum(axis=1)); hb = H(joint.sum(axis=0))
out.append(abs(float(hj)))
out.append(abs(2.0 - abs(float(ha) + float(hb)) / (abs(float(hj)) + 1e-4)))
print(" ".join(repr(v) for v in out))
)",
                                        {dir.path().string(), std::to_string(p.Edge), std::to_string(c.margin),
                                         std::to_string(c.x0), std::to_string(c.y0), std::to_string(c.w),
                                         std::to_string(c.h), std::to_string(c.dx), std::to_string(c.dy)});
        ASSERT_EQ(r.status, 0) << r.output;
        std::istringstream in(r.output);
        for (int method = 0; method < 4; ++method) {
            double expected = 0;
            in >> expected;
            const double got = RegionDifference(p, method, c.margin, c.x0, c.y0, c.w, c.h, c.dx, c.dy);
            EXPECT_NEAR(got, expected, std::fabs(expected) * 1e-6 + 1e-6) << "method " << method;
            // With the bins prepared: the same cost bit for bit.
            OptimizerPatches binned = p;
            binned.PrepareBins();
            EXPECT_EQ(RegionDifference(binned, method, c.margin, c.x0, c.y0, c.w, c.h, c.dx, c.dy), got);
        }
    }
}

// No pair in range: joint entropy 0 and mutual information 2.
TEST(RegionDifferenceTest, NoPairInRange) {
    const OptimizerPatches p = handPatches(4, 400.0f, -100.0f);
    EXPECT_EQ(RegionDifference(p, omJointEntropy, 0, 0, 0, 3, 3, 0, 0), 0.0);
    EXPECT_EQ(RegionDifference(p, omMutualInfo, 0, 0, 0, 3, 3, 0, 0), 2.0);
    EXPECT_EQ(RegionDifference(p, 7, 0, 0, 0, 3, 3, 0, 0), 0.0);
}

}  // namespace orbelune
