/*
 * Checks, on small synthetic frames, how alignment points are chosen: which pixels become
 * candidates, how a candidate's density sums its neighbours' scores, and which candidates are
 * placed. The frames are uniform grey with single bright or dark pixels, so scores, order and
 * distances can be worked out by hand; random data serves only for the density sums and the full
 * candidate list. The stages are tested apart through FindInterestPoints, InterestDensities and
 * EstimatorSearchArea, and together through EstimateAlignpoints. The expected lists are
 * order-sensitive, because a tie is decided by the row order in which candidates are found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "registration/PointEstimator.h"

namespace orbelune {
namespace {

Bitmap24 flat(int w, int h, uint8_t v) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, v, v, v);
    return b;
}
void spike(Bitmap24& b, int x, int y, uint8_t v) { b.setPixel(x, y, v, v, v); }

// The area these values give, 16..size - 16 inclusive, bounds where later tests may draw: in a 130
// frame a spike must lie within 16..114 to be found. Fields not set here keep their defaults,
// which some expected values depend on.
EstimatorSettings settings(EstimateStyle style = EstimateStyle::Method2) {
    EstimatorSettings s;
    s.Style = style;
    s.EdgeSetting = 0;
    s.BoxSize = 32;   // E = 16
    return s;
}

// Keeps the order of the points, so a comparison also checks the order of placement.
std::vector<std::pair<int, int>> xy(const EstimatorResult& r) {
    std::vector<std::pair<int, int>> out;
    for (const auto& p : r.Points) out.emplace_back(p.X, p.Y);
    return out;
}

// The ring of the radius-3 circle: 16 distinct pixels at distance 3 (rounded), from the
// top, each an 8-neighbour of the next, clockwise in image rows, closing on itself.
TEST(PointEstimator, CircleIsAClosedRingOfRadiusThree) {
    std::set<std::pair<int, int>> seen(CircleOffsets.begin(), CircleOffsets.end());
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_EQ(CircleOffsets[0], std::make_pair(0, -3));
    for (size_t k = 0; k < 16; ++k) {
        const auto [x0, y0] = CircleOffsets[k];
        const auto [x1, y1] = CircleOffsets[(k + 1) % 16];
        // Rounding admits the diagonal pixels: (2, 2) lies at 2.83 and counts as 3.
        EXPECT_EQ(std::lround(std::sqrt(x0 * x0 + y0 * y0)), 3) << k;
        EXPECT_LE(std::max(std::abs(x1 - x0), std::abs(y1 - y0)), 1) << k;
        // The cross product of successive offsets. Since y grows downwards, a positive value is a
        // clockwise turn: (0, -3) to (1, -3) gives 0 * -3 - (-3 * 1) = 3.
        EXPECT_GE(x0 * y1 - y0 * x1, 0) << k;   // turning clockwise on the screen
    }
}

TEST(PointEstimator, CandidatesAndScores) {
    struct Case { const char* name; EstimateStyle style; uint8_t centre; int threshold; bool candidate; float score; };
    // All 16 ring pixels are 100, so the score is 16 times the spike's height: 20 x 16 = 320, 6 x
    // 16 = 96. The threshold is a grey level for Method1, where 8 fails against 10, but a count of
    // ring pixels for Method2, where 16 passes against 10 and fails against 16.
    const Case cases[] = {
        {"Method1, 20 above all 16", EstimateStyle::Method1, 120, 10, true, 320},
        {"Method1, 20 below all 16", EstimateStyle::Method1, 80, 10, true, 320},
        {"Method1, 8 above: below the level", EstimateStyle::Method1, 108, 10, false, 0},
        {"Method2, 20 above: P = 16", EstimateStyle::Method2, 120, 10, true, 320},
        {"Method2, 20 below: Q = 16", EstimateStyle::Method2, 80, 10, true, 320},
        {"Method2, 6 above the limit 5", EstimateStyle::Method2, 106, 10, true, 96},
        {"Method2, count 16 not above 16", EstimateStyle::Method2, 120, 16, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap24 b = flat(60, 60, 100);
        spike(b, 30, 30, c.centre);
        EstimatorSettings s = settings(c.style);
        s.Threshold = c.threshold;
        const auto pts = FindInterestPoints(b, s, EstimatorSearchArea(s, {60, 60}));
        if (!c.candidate) {
            EXPECT_TRUE(pts.empty());
            continue;
        }
        // Pixels whose own ring passes through the spike see one differing pixel each; exactly one
        // result shows that this is not enough to make them candidates.
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0].x, 30);
        EXPECT_EQ(pts[0].y, 30);
        EXPECT_NEAR(pts[0].score, c.score, 1e-3);
    }
    // A uniform frame: no candidate, no point.
    const EstimatorResult none = EstimateAlignpoints(flat(80, 80, 50), settings(), {80, 80});
    EXPECT_EQ(none.Candidates, 0);
    EXPECT_TRUE(none.Points.empty());
}

TEST(PointEstimator, DensitiesSumNeighboursInCandidateOrder) {
    // Random candidates in row order against the plain double loop of the definition.
    std::mt19937 rng(5);
    // Fractional scores over a wide range make a float sum depend on its order, so adding the
    // neighbours in another order would show up in the exact comparison below.
    std::uniform_real_distribution<float> score(0.1f, 1000.0f);
    std::vector<TInterestPoint> pts;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (rng() % 3 == 0) pts.push_back({x, y, score(rng), 0});
    for (const int radius : {2, 5, 11}) {
        SCOPED_TRACE(radius);
        // The densities are written into the list itself, so each radius works on a fresh copy.
        std::vector<TInterestPoint> got = pts;
        InterestDensities(got, radius);
        for (size_t i = 0; i < pts.size(); ++i) {
            float sum = 0;
            for (size_t j = 0; j < pts.size(); ++j) {
                const int dx = pts[j].x - pts[i].x, dy = pts[j].y - pts[i].y;
                if (dx * dx + dy * dy < radius * radius) sum += pts[j].score;
            }
            ASSERT_EQ(got[i].density, sum) << i;   // bit for bit: same order of the sum
        }
    }
    // Self included; exactly R away is not a neighbour.
    std::vector<TInterestPoint> two{{0, 0, 1.5f, 0}, {5, 0, 2.0f, 0}};
    InterestDensities(two, 5);
    EXPECT_EQ(two[0].density, 1.5f);
    InterestDensities(two, 6);
    // 1.5 + 2.0. The second call replaces the 1.5 left by the first; adding to it would give 5.0.
    EXPECT_EQ(two[0].density, 3.5f);
}

TEST(PointEstimator, PlacementKeepsTheDistance) {
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, uint8_t>> spikes;
        int maxDist;
        bool master;
        APPoint masterAt;
        std::vector<std::pair<int, int>> want;
    };
    // A distance of 32 is refused and 33 accepted, so a point must be farther than maxDist from
    // those already placed. In the first tie the spikes are about 31.6 apart, well under 60, so
    // only one fits. The master at (45, 45) is about 7 from (40, 40) and refuses it, yet is not
    // itself in the wanted list.
    const Case cases[] = {
        {"31 apart: only the denser", {{40, 40, 120}, {71, 40, 130}}, 32, false, {}, {{71, 40}}},
        {"exactly MaxDist apart is refused", {{40, 40, 130}, {72, 40, 120}}, 32, false, {}, {{40, 40}}},
        {"33 apart: both, densest first", {{40, 40, 120}, {73, 40, 130}}, 32, false, {}, {{73, 40}, {40, 40}}},
        {"ties go to the first in row order", {{70, 60, 125}, {40, 70, 125}}, 60, false, {}, {{70, 60}}},
        {"ties, both placed in row order", {{40, 70, 125}, {70, 30, 125}}, 32, false, {}, {{70, 30}, {40, 70}}},
        {"near the master is refused", {{40, 40, 130}, {90, 90, 120}}, 32, true, {45, 45}, {{90, 90}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap24 b = flat(130, 130, 100);
        for (const auto& [x, y, v] : c.spikes) spike(b, x, y, v);
        EstimatorSettings s = settings();
        s.MaxDist = c.maxDist;
        s.HasMaster = c.master;
        s.Master = c.masterAt;
        const EstimatorResult r = EstimateAlignpoints(b, s, {130, 130});
        EXPECT_EQ(xy(r), c.want);
    }
}

TEST(PointEstimator, StopsAtTheMaximumWithTheMasterCounted) {
    // 25 x 24 = 600 well-separated spikes.
    Bitmap24 b = flat(1040, 1000, 100);
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 24; ++j) spike(b, 40 + 40 * i, 20 + 40 * j, static_cast<uint8_t>(120 + (i * 24 + j) % 100));
    EstimatorSettings s = settings();
    EXPECT_EQ(EstimateAlignpoints(b, s, {1040, 1000}).Points.size(), 500u);
    s.HasMaster = true;
    // The nearest spike, (1000, 940), is about 54 away, farther than the 40 between the spikes
    // themselves. The point lost below is therefore due to the count and not to the distance.
    s.Master = {1020, 990};
    const EstimatorResult r = EstimateAlignpoints(b, s, {1040, 1000});
    EXPECT_EQ(r.Candidates, 600);
    EXPECT_EQ(r.Points.size(), 499u);
}

TEST(PointEstimator, CandidateListStopsFullAndReplacesTheLast) {
    // Noise with no thresholds: nearly every pixel is a candidate.
    Bitmap24 b(300, 400);
    std::mt19937 rng(9);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x) {
            const auto v = static_cast<uint8_t>(rng() & 255);
            b.setPixel(x, y, v, v, v);
        }
    EstimatorSettings s = settings(EstimateStyle::Method2);
    s.Threshold = 0;
    s.DetectionLimit = 0;
    bool capped = false;
    // The area is given directly as X0, X1, Y0, Y1. Column 296 is the last whose ring, reaching 3
    // further, still fits in 300 columns.
    const auto pts = FindInterestPoints(b, s, {3, 296, 3, 396}, &capped);
    ASSERT_EQ(pts.size(), static_cast<size_t>(MaxInterestPoints));
    EXPECT_TRUE(capped);
    // The last entry is the last candidate of the pass; the one before it is untouched.
    const auto tail = FindInterestPoints(b, s, {3, 296, 396, 396});
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(pts.back().x, tail.back().x);
    EXPECT_EQ(pts.back().y, 396);
    // The list was full before the last row was reached, so later candidates changed only the
    // final slot.
    EXPECT_LT(pts[MaxInterestPoints - 2].y, 396);
    const EstimatorResult r = EstimateAlignpoints(b, s, {300, 400});
    EXPECT_TRUE(r.CandidatesCapped);
    // A capped search reports the length of the list, not the number of candidates met.
    EXPECT_EQ(r.Candidates, MaxInterestPoints);
}

TEST(PointEstimator, SearchAreaStaysThreePixelsInside) {
    EstimatorSettings s = settings();
    // Shift extremes push the area past the frame: it stays 3 pixels inside.
    const SearchArea a = EstimatorSearchArea(s, {100, 80, true, 0, 0, 40, 30, -40, -30});
    EXPECT_EQ(a.X0, 3);
    EXPECT_EQ(a.Y0, 3);
    // The last column is 99, and 99 - 3 = 96; for the rows, 79 - 3 = 76.
    EXPECT_EQ(a.X1, 96);
    EXPECT_EQ(a.Y1, 76);
    // Without extremes: E .. size - E, inclusive.
    const SearchArea b = EstimatorSearchArea(s, {100, 80});
    EXPECT_EQ(b.X0, 16);
    EXPECT_EQ(b.X1, 84);
    EXPECT_EQ(b.Y1, 64);
    // Spikes next to the border: only the one with its ring on the frame counts.
    Bitmap24 f = flat(100, 80, 100);
    // The ring around column 2 would reach column -1, while those around 3 and 96 just touch
    // columns 0 and 99. The search below uses the wide area a, since b starts at 16 and would miss
    // all three.
    spike(f, 2, 40, 150);
    spike(f, 3, 20, 150);
    spike(f, 96, 60, 150);
    const auto pts = FindInterestPoints(f, s, a);
    std::vector<std::pair<int, int>> got;
    for (const auto& p : pts) got.emplace_back(p.x, p.y);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{3, 20}, {96, 60}}));
}

TEST(PointEstimator, VariableBoxesFitTheNearestNeighbour) {
    Bitmap24 b = flat(200, 200, 100);
    spike(b, 50, 50, 200);    // densest: slot 1
    spike(b, 100, 100, 150);
    spike(b, 140, 100, 140);  // 40 from the previous one
    spike(b, 100, 160, 130);  // 60 from (100, 100)
    EstimatorSettings s = settings();
    s.BoxSize = 64;
    s.SizeIndex = 1;
    s.ZeroPadding = 8;
    s.EdgeSetting = 0;
    s.Zeropadded = true;
    const EstimatorResult r = EstimateAlignpoints(b, s, {200, 200});
    ASSERT_EQ(r.Points.size(), 4u);
    EXPECT_EQ(r.Points[0].X, 50);
    EXPECT_EQ(r.Points[0].ZeroPadding, 0);   // point 1: no padding, the current box
    EXPECT_EQ(r.Points[0].BoxSize, 64);
    // Slots 2..4 ignore point 1: 40, 40 and 60 to their nearest -> user 40, 40, 60 in a 64 box.
    EXPECT_EQ(r.Points[1].BoxSize, 64);
    // The padding lies on both sides of the used part: (64 - 40) / 2 = 12, and for the last point
    // (64 - 60) / 2 = 2.
    EXPECT_EQ(r.Points[1].ZeroPadding, 12);
    EXPECT_EQ(r.Points[2].ZeroPadding, 12);
    EXPECT_EQ(r.Points[3].ZeroPadding, 2);
    s.Zeropadded = false;
    const EstimatorResult plain = EstimateAlignpoints(b, s, {200, 200});
    EXPECT_EQ(plain.Points[0].ZeroPadding, 0);
    // Without Zeropadded the neighbour distance plays no part: later points take the padding of 8
    // from the settings, and the first still has none.
    EXPECT_EQ(plain.Points[1].ZeroPadding, 8);
}

}  // namespace
}  // namespace orbelune
