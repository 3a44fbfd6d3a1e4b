/*
 * Checks an incremental Delaunay triangulation, and the Voronoi picture drawn from it, against
 * hand-worked numbers, geometric rules and SciPy. Points enter a box that starts as two triangles;
 * an accepted point replaces the triangles whose circumcircles contain it with a fan around
 * itself. One helper compares records exactly and so fixes storage order too, while the other
 * checks properties that hold whatever the order. The drawing tests convert diagram coordinates,
 * with y upward, to pixels, with y downward.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "registration/Delaunay.h"
#include "support/TestSupport.h"

namespace orbelune {
namespace {

// Expected record: n[i] is the triangle across the edge from v[i] to v[(i + 1) % 3], or -1 on the
// border of the box.
struct Tri { std::array<int32_t, 3> v, n; long double cx, cy, r2; };

void expectTriangles(const TVoronoiDiagram& d, const std::vector<Tri>& want) {
    ASSERT_EQ(d.Triangles.Count(), static_cast<int32_t>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("triangle " + std::to_string(i));
        const TTriangleRecord& t = d.Triangles.Get(static_cast<int32_t>(i));
        EXPECT_EQ((std::array<int32_t, 3>{t.V0, t.V1, t.V2}), want[i].v);
        EXPECT_EQ((std::array<int32_t, 3>{t.N0, t.N1, t.N2}), want[i].n);
        EXPECT_EQ(t.CentreX, want[i].cx);
        EXPECT_EQ(t.CentreY, want[i].cy);
        EXPECT_EQ(t.RadiusSq, want[i].r2);
    }
}

// Every circumcircle empty (up to the epsilon), every neighbour link mutual and along a
// shared edge in the opposite direction, every point a corner, the areas tiling the box.
void expectSound(const TVoronoiDiagram& d) {
    std::set<int32_t> corners;
    long double area = 0;
    for (int32_t i = 0; i < d.Triangles.Count(); ++i) {
        const TTriangleRecord& t = d.Triangles.Get(i);
        for (int e = 0; e < 3; ++e) {
            corners.insert(t.V(e));
            const int32_t n = t.N(e);
            if (n < 0) continue;
            const TTriangleRecord& o = d.Triangles.Get(n);
            // The neighbour walks the shared edge the other way. In the empty 10 x 10 box, edge 2
            // of triangle 0 runs 2 -> 0 and edge 0 of triangle 1 runs 0 -> 2.
            bool back = false;
            for (int f = 0; f < 3; ++f)
                back = back || (o.N(f) == i && o.V(f) == t.V((e + 1) % 3) && o.V((f + 1) % 3) == t.V(e));
            EXPECT_TRUE(back) << "triangle " << i << " edge " << e;
        }
        const TPointRecord &a = d.Points.Get(t.V0), &b = d.Points.Get(t.V1), &c = d.Points.Get(t.V2);
        // Cross product, twice the signed area: positive for corners in counter-clockwise order, 0
        // for a flat triangle. Corners (0, 0), (10, 0), (10, 10) give 10 x 10 - 0 x 10 = 100, area
        // 50.
        const long double twice = (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
        EXPECT_GT(twice, 0) << "triangle " << i;
        area += twice / 2;
        for (int32_t p = 0; p < d.Points.Count(); ++p) {
            if (p == t.V0 || p == t.V1 || p == t.V2) continue;
            const long double dx = t.CentreX - d.Points.Get(p).X, dy = t.CentreY - d.Points.Get(p).Y;
            EXPECT_GE(dx * dx + dy * dy, t.RadiusSq - 1e-6L * t.RadiusSq) << "triangle " << i << " point " << p;
        }
    }
    EXPECT_EQ(static_cast<int32_t>(corners.size()), d.Points.Count());
    EXPECT_NEAR(static_cast<double>(area),
                static_cast<double>((d.Bounds.XMax - d.Bounds.XMin) * (d.Bounds.YMax - d.Bounds.YMin)), 1e-6);
}

TEST(Delaunay, WorkedExample) {
    TVoronoiDiagram d(0, 0, 10, 10);
    ASSERT_EQ(d.Points.Count(), 4);
    EXPECT_EQ(d.Points.Get(1).X, 10);
    EXPECT_EQ(d.Points.Get(1).Y, 0);
    EXPECT_EQ(d.Points.Get(3).X, 0);
    EXPECT_EQ(d.Points.Get(3).Y, 10);
    EXPECT_EQ(d.Epsilon, 1e-5L);
    // The box is split along the diagonal 0 - 2. Both halves have their centre at (5, 5) and
    // squared radius 5^2 + 5^2 = 50.
    expectTriangles(d, {{{0, 1, 2}, {-1, -1, 1}, 5, 5, 50}, {{0, 2, 3}, {0, -1, -1}, 5, 5, 50}});

    // The insertion is taken apart here: store the point, find a triangle to start from, collect
    // those to remove, build the fan, swap it in. The point must be stored first, as the later
    // calls take no coordinates.
    d.Points.Add({5, 5});
    EXPECT_EQ(d.FindStartTriangle(), 1);
    const TLongIntList cavity = d.CollectCavity(1);
    ASSERT_EQ(cavity.Count(), 2);
    EXPECT_EQ(cavity.Items(0), 1);
    EXPECT_EQ(cavity.Items(1), 0);
    const TVertexList fan = d.BuildFan(cavity);
    ASSERT_EQ(fan.Count(), 4);
    d.ReplaceTriangles(fan, cavity);
    // Four border edges of the cavity give four triangles, each ending in the new point 4. Slots 0
    // and 1 are reused, 2 and 3 appended. Triangle (3, 0, 4) has its right angle at (5, 5), so its
    // centre is the middle of the border side, (0, 5).
    expectTriangles(d, {{{3, 0, 4}, {-1, 2, 1}, 0, 5, 25},
                        {{2, 3, 4}, {-1, 0, 3}, 5, 10, 25},
                        {{0, 1, 4}, {-1, 3, 0}, 5, 0, 25},
                        {{1, 2, 4}, {-1, 1, 2}, 10, 5, 25}});
    expectSound(d);

    // AddPoint does the same steps.
    TVoronoiDiagram e(0, 0, 10, 10);
    EXPECT_TRUE(e.AddPoint({5, 5}, -1));
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(e.Triangles.Get(i).V0, d.Triangles.Get(i).V0);
        EXPECT_EQ(e.Triangles.Get(i).N1, d.Triangles.Get(i).N1);
    }
}

TEST(Delaunay, PointOnACircumcircleCountsAsInside) {
    TVoronoiDiagram d(0, 0, 10, 10);
    EXPECT_TRUE(d.InCircle(d.Triangles.Get(0), {10, 10}));      // distance^2 50 = RadiusSq
    // Epsilon 1e-5 widens the squared radius: 50.000005 still counts as inside, 50.00002 on the
    // next line does not.
    EXPECT_TRUE(d.InCircle(d.Triangles.Get(0), {5, 5 + std::sqrt(50.0L + 0.5e-5L)}));
    EXPECT_FALSE(d.InCircle(d.Triangles.Get(0), {5, 5 + std::sqrt(50.0L + 2e-5L)}));
}

// Points outside every circumcircle, on an earlier point or on a line that leaves a flat
// triangle are left out, and the triangulation stays whole.
TEST(Delaunay, UnsoundPointsAreSkipped) {
    struct Case { const char* name; std::vector<TPointRecord> before; TPointRecord bad; };
    // Point (10, 5) lies on the right side of the box, so joining it to corners 1 and 2 gives area
    // 0. A repeated point likewise gives a flat triangle with the corner it repeats.
    const Case cases[] = {
        {"outside", {{3, 4}}, {100, 100}},
        {"not a number", {{3, 4}}, {std::nanl(""), 1}},
        {"duplicate", {{3, 4}, {6, 2}}, {3, 4}},
        {"duplicate of the centre", {{5, 5}}, {5, 5}},
        {"duplicate of a corner", {{3, 4}}, {0, 0}},
        {"on a border line", {{5, 5}}, {10, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVoronoiDiagram d(0, 0, 10, 10);
        for (const TPointRecord& p : c.before) EXPECT_TRUE(d.AddPoint(p, -1));
        // Equal counts show that the refused point did not stay in the list; expectSound then
        // looks for damaged links, and the further point shows that insertion still works.
        const int32_t points = d.Points.Count(), triangles = d.Triangles.Count();
        EXPECT_FALSE(d.AddPoint(c.bad, -1));
        EXPECT_EQ(d.Points.Count(), points);
        EXPECT_EQ(d.Triangles.Count(), triangles);
        expectSound(d);
        EXPECT_TRUE(d.AddPoint({7.25, 8.5}, -1));
        expectSound(d);
    }
}

TEST(Delaunay, RenderMakesTheViewSquareAndFlipsY) {
    TVoronoiDiagram d(-100, -100, 200, 200);
    d.AddPoint({50, 25}, -1);
    d.DrawPoints = true;
    d.LabelPoints = true;
    // The view is 100 wide and 50 high, so its height grows to 100 about the middle y = 25. That
    // makes 4 pixels per unit across and 2 down: point (50, 25) lands at (200, 2 x (75 - 25)) =
    // (200, 100), with a marker reaching 5 pixels to each side.
    const TVoronoiPicture pic = d.RenderToMetafile(400, 200, 0, 0, 100, 50);   // view -> 0..100 x -25..75
    ASSERT_EQ(pic.Rects.size(), 5u);
    EXPECT_EQ(pic.Rects[4].Left, 195);
    EXPECT_EQ(pic.Rects[4].Top, 95);
    EXPECT_EQ(pic.Rects[4].Right, 205);
    EXPECT_EQ(pic.Rects[4].Bottom, 105);
    // Corner (-100, -100): x = 400 x -100 / 100, y = 200 x (75 + 100) / 100.
    EXPECT_EQ(pic.Rects[0].Left, -405);
    EXPECT_EQ(pic.Rects[0].Top, 345);
    ASSERT_EQ(pic.Texts.size(), 5u);
    EXPECT_EQ(pic.Texts[4].Caption, "5");
    EXPECT_EQ(pic.Texts[0].Caption, "1");
    EXPECT_EQ(pic.Texts[4].Colour, 0xFFFFu);
    EXPECT_TRUE(pic.Lines.empty());
}

TEST(Delaunay, VoronoiEdgesAndHullRays) {
    TVoronoiDiagram d(0, 0, 10, 10);
    d.AddPoint({5, 5}, -1);
    d.DrawVoronoiEdges = true;
    // One pixel per unit, with y flipped as 10 - y. Lines come three to a triangle in edge order,
    // so those of triangle i start at Lines[3 * i].
    const TVoronoiPicture pic = d.RenderToMetafile(10, 10, 0, 0, 10, 10);
    // Four triangles, each with one hull ray and two inner edges (drawn from both sides).
    ASSERT_EQ(pic.Lines.size(), 12u);
    // Triangle 0 = (3, 0, 4), centre (0, 5): hull edge from corner 3 -> (view XMin, middle y).
    EXPECT_EQ(pic.Lines[0].X0, 0);
    // This centre already lies on the view's left side, so the ray has no length and both ends are
    // (0, 5).
    EXPECT_EQ(pic.Lines[0].Y0, 5);
    EXPECT_EQ(pic.Lines[0].X1, 0);
    EXPECT_EQ(pic.Lines[0].Y1, 5);
    // Triangle 1 = (2, 3, 4), centre (5, 10) -> screen (5, 0); hull ray to (middle x, view YMax).
    EXPECT_EQ(pic.Lines[3].X0, 5);
    EXPECT_EQ(pic.Lines[3].Y0, 0);
    EXPECT_EQ(pic.Lines[3].Width, 2);
    // Its edge 1 crosses to triangle 0, centre (0, 5) -> screen (0, 5).
    EXPECT_EQ(pic.Lines[4].X1, 0);
    EXPECT_EQ(pic.Lines[4].Y1, 5);
}

// A border line of the picture along x = at (vertical) or y = at (horizontal).
bool hasBorder(const TVoronoiPicture& pic, bool vertical, int32_t at) {
    // The inequality leaves out lines without length, such as a ray that starts on the edge of the
    // view.
    return std::any_of(pic.Lines.begin(), pic.Lines.end(), [&](const TVoronoiPicture::Line& l) {
        return vertical ? (l.X0 == at && l.X1 == at && l.Y0 != l.Y1) : (l.Y0 == at && l.Y1 == at && l.X0 != l.X1);
    });
}

TEST(Delaunay, SectionsFlipThePointsIntoTheDiagram) {
    struct Case { const char* name; std::vector<SectionPoint> points; int32_t w, h; bool vertical; int32_t at; };
    // The border lies halfway between the two points. In the second case that is (20 + 60) / 2 =
    // 40; a single flip of y on the way to the picture would put it at 100 - 40 = 60.
    const Case cases[] = {
        {"side by side", {{25, 30}, {75, 30}}, 100, 100, true, 50},
        {"one above the other (y down)", {{50, 20}, {50, 60}}, 100, 100, false, 40},
        {"wide image: one picture pixel per image pixel", {{100, 100}, {100, 300}}, 640, 480, false, 200},
        {"tall image", {{100, 100}, {300, 100}}, 480, 640, true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TVoronoiPicture pic = AlignmentSections(c.points, c.w, c.h);
        EXPECT_EQ(pic.Width, c.w);
        EXPECT_EQ(pic.Height, c.h);
        EXPECT_TRUE(hasBorder(pic, c.vertical, c.at));
    }
}

bool pythonWithScipy() {
    return test::runCommand(test::shellQuote(test::python()) + " -c 'import scipy.spatial' 2>/dev/null").status == 0;
}

// The triangles equal those of qhull on the same points (the rectangle's corners included),
// for points in general position inserted as the sections display does.
TEST(Delaunay, MatchesScipyOnRandomPoints) {
    if (!pythonWithScipy()) GTEST_SKIP() << "independent tool missing: python3 with scipy";
    test::TempDir dir;
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const int w = 640, h = 480;
        TVoronoiDiagram d(-w, -h, 2 * w, 2 * h);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> ux(0, w), uy(0, h);
        const int n = seed == 3 ? 500 : 120;
        for (int i = 0; i < n; ++i) ASSERT_TRUE(d.AddPoint({ux(rng), h - uy(rng)}, -1));
        expectSound(d);
        {
            // The inner block closes the file, and so flushes it, before Python reads it.
            std::ofstream out(dir / "points.txt");
            char buf[80];
            for (int32_t i = 0; i < d.Points.Count(); ++i) {
                // 17 significant digits bring a double back exactly, and the coordinates were
                // computed as doubles, so the cast loses nothing. The order of lines gives SciPy
                // the same point indices.
                std::snprintf(buf, sizeof buf, "%.17g %.17g\n", static_cast<double>(d.Points.Get(i).X),
                              static_cast<double>(d.Points.Get(i).Y));
                out << buf;
            }
        }
        const auto r = test::runPython(R"(
import sys, numpy as np
from scipy.spatial import Delaunay
p = np.loadtxt(sys.argv[1])
for t in Delaunay(p).simplices:
    print(*sorted(int(v) for v in t))
)", {(dir / "points.txt").string()});
        ASSERT_EQ(r.status, 0) << r.output;
        std::set<std::array<int32_t, 3>> theirs, ours;
        std::istringstream in(r.output);
        std::array<int32_t, 3> t;
        while (in >> t[0] >> t[1] >> t[2]) theirs.insert(t);
        for (int32_t i = 0; i < d.Triangles.Count(); ++i) {
            const TTriangleRecord& tr = d.Triangles.Get(i);
            std::array<int32_t, 3> v{tr.V0, tr.V1, tr.V2};
            std::sort(v.begin(), v.end());
            ours.insert(v);
        }
        // Each accepted point adds two triangles to the first two: 242 for n = 120. The count also
        // catches a repeated triangle, which the set would merge.
        EXPECT_EQ(d.Triangles.Count(), 2 + 2 * n);
        EXPECT_EQ(ours, theirs);
    }
}

}  // namespace
}  // namespace orbelune
