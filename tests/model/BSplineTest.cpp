/*
 * Checks the curve class TBSpline against hand-worked numbers and against an independent
 * calculation in python. Control points go in through AddPoint, InsertPoint and DeletePoint, and
 * the curve is read back through Value, the derivatives, KnownX, KnownY and DrawPath, with t
 * running from 0 to 1 over the whole curve. Points and knuckles are numbered from 1. Between the
 * two stand the vertices: the points themselves, or with interpolation on, the solution of a
 * linear system that makes the curve pass through the points. The python comparison passes its
 * data through text files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "model/BSplines.h"
#include "support/TestSupport.h"

using namespace orbelune;

namespace {

// The points keep their order, so points[0] becomes control point 1. The vertices are not built
// yet when the curve is returned; the bounds test below relies on that.
TBSpline CurveOf(const std::vector<TSplinePoint>& points, bool interpolated) {
    TBSpline s;
    for (const auto& p : points) s.AddPoint(p);
    s.SetInterpolated(interpolated);
    return s;
}

// Only a BSplineError is turned into text; an exception of another type escapes and fails the
// test. The marker lets a caller check that something was thrown without knowing the message.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const BSplineError& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(BSpline, ThreePointCurvePassesThroughItsPoints) {
    TBSpline s = CurveOf({{0, 255}, {128, 128}, {255, 0}}, true);
    // With three points t = 0.5 is knot (3 - 1) * 0.5 + 1 = 2, which is exactly the middle point.
    const struct { double t; TSplinePoint p; } cases[] = {{0, {0, 255}}, {0.5, {128, 128}}, {1, {255, 0}}};
    for (const auto& c : cases) {
        const TSplinePoint v = s.Value(c.t);
        EXPECT_NEAR(v.x, c.p.x, 1e-4) << "t " << c.t;
        EXPECT_NEAR(v.y, c.p.y, 1e-4) << "t " << c.t;
    }
    // Without the solve the middle point is only approximated: V1/6 + 2/3 V2 + V3/6.
    TBSpline bent = CurveOf({{0, 255}, {128, 0}, {255, 255}}, false);
    // 255/6 + 2/3 * 0 + 255/6 = 85.
    EXPECT_NEAR(bent.Value(0.5).y, 85, 1e-4);
    // The ends are met even without the solve, because the vertex before the first one is its
    // mirror image, 2 * 255 - 0 = 510: 510/6 + 2/3 * 255 + 0/6 = 85 + 170 = 255.
    EXPECT_NEAR(bent.Value(0).y, 255, 1e-4);
    // The curve has already been evaluated, so changing the mode has to lead to new vertices;
    // keeping the old ones would still give 85 here.
    bent.SetInterpolated(true);
    EXPECT_NEAR(bent.Value(0.5).y, 0, 1e-4);
}

TEST(BSpline, TwoPointsGiveTheStraightSegment) {
    // The mirrored end vertices make x run -230, 10, 250, 490, in equal steps of 240, and a cubic
    // B-spline over equal steps is a straight line with constant speed. That is why x and y are
    // linear in t.
    TBSpline s = CurveOf({{10, 200}, {250, 20}}, true);
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        const TSplinePoint v = s.Value(t);
        EXPECT_NEAR(v.x, 10 + 240 * t, 1e-4) << t;
        EXPECT_NEAR(v.y, 200 - 180 * t, 1e-4) << t;
    }
}

TEST(BSpline, FewerThanTwoPointsEvaluateToZero) {
    TBSpline s;
    EXPECT_EQ(s.Value(0.5), TSplinePoint{});
    s.AddPoint({40, 50});
    EXPECT_EQ(s.Value(0.5), TSplinePoint{});
    EXPECT_EQ(s.FirstDerivative(0.5), TSplinePoint{});
    // Starts away from zero, so the check shows that the call really writes its output.
    TSplinePoint v{7, 7};
    s.FGetVertex(0, v);  // no vertices yet: (0, 0), no error
    EXPECT_EQ(v, TSplinePoint{});
    TKnownResults r;
    // One point is not a curve: even its own x, 40, is not found.
    EXPECT_FALSE(s.KnownX(r, 40));
}

// The curve against scipy: with the solve it is the natural cubic interpolant on the knots
// 1..N (its end vertices make the second derivative vanish at both ends); without the solve,
// and at knuckles, the uniform B-spline of the vertices; with a knuckle and the solve, the
// vertices of numpy.linalg.solve on the full matrix.
TEST(BSpline, MatchesScipyUniformBSplines) {
    // Having python is not enough, so the imports are tried too. Without them the test is skipped
    // rather than failed.
    if (!test::toolAvailable(test::python()) ||
        test::runCommand(test::shellQuote(test::python()) + " -c 'import numpy, scipy.interpolate'").status != 0)
        GTEST_SKIP() << "independent tool missing: python3 with numpy and scipy";

    // The fixed seed gives the same points on each run with the same standard library, so a
    // failing case can be repeated.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(0.0f, 255.0f);
    auto randomPoints = [&](int n) {
        std::vector<TSplinePoint> p(n);
        // Needs n of at least 2, or the division is by zero. With the largest n, 250, the step in
        // x is 255/249, still above 1, so rounding leaves all x distinct. Neighbouring points
        // therefore never coincide by chance, which the script would take for part of a knuckle.
        for (int i = 0; i < n; ++i) p[i] = {std::round(i * 255.0f / (n - 1)), std::round(coord(rng))};
        return p;
    };
    // The kind selects the reference calculation in the script, while the other fields set up the
    // curve under test. They must agree, or two different curves are compared.
    struct Case {
        std::string kind;        // what python computes: natural, plain, solve
        int points;
        bool interpolated;
        std::vector<int> knuckles;
    };
    // The pair 249 and 250 marks the limit of the solve: with 250 vertices the curve is expected
    // to be the plain B-spline although interpolation is on. The knuckle cases have more vertices
    // than points: 8 points with knuckles 3 and 5 give 12.
    const std::vector<Case> cases = {
        {"natural", 3, true, {}},   {"natural", 4, true, {}},  {"natural", 9, true, {}},
        {"natural", 249, true, {}}, {"plain", 250, true, {}},  {"plain", 7, false, {}},
        {"plain", 8, false, {3, 5}}, {"solve", 8, true, {4}},  {"plain", 2, false, {}},
    };
    test::TempDir dir;
    std::vector<TBSpline> curves;
    {
        // The enclosing block closes the file, so all its text is written out before python opens
        // it.
        std::ofstream out(dir / "cases.txt");
        // Nine digits are enough to bring a float back unchanged from text.
        out.precision(9);
        for (const Case& c : cases) {
            TBSpline s = CurveOf(randomPoints(c.points), c.interpolated);
            for (int k : c.knuckles) s.FSetKnuckle(k, true);
            const int N = s.GetNumberOfVertices();
            // A knuckle counts as three equal vertices, so each adds two. The script cuts the line
            // into fields by N, and a wrong count would shift everything after the points.
            ASSERT_EQ(N, c.points + 2 * static_cast<int>(c.knuckles.size()));
            // Each case is one line: the kind, N, N pairs of coordinates, 101 knots rounded to
            // float and 101 knots in double.
            out << c.kind << ' ' << N;
            // The vertices before the solve: the points, a knuckle three times.
            for (int i = 1; i <= s.GetCount(); ++i)
                for (int r = 0; r < (s.FGetKnuckle(i) ? 3 : 1); ++r)
                    out << ' ' << s.FGetPoint(i).x << ' ' << s.FGetPoint(i).y;
            // The knot parameter: as a Single for the value, exact for the derivatives.
            for (int j = 0; j <= 100; ++j) out << ' ' << static_cast<float>((N - 1) * (j / 100.0) + 1);
            // Seventeen digits bring a double back unchanged; the float setting is restored below
            // for the points of the next case.
            out.precision(17);
            for (int j = 0; j <= 100; ++j) out << ' ' << (N - 1) * (j / 100.0) + 1;
            out.precision(9);
            out << '\n';
            // Stored in the order of the lines, so that line c of the answer belongs to curves[c].
            curves.push_back(s);
        }
    }
    // For the kinds other than natural the script builds the B-spline from the vertices, adding a
    // mirrored one at each end. In a solve case the rows of three equal points become identity
    // rows, which pins those vertices: with 8 points and knuckle 4, vertices 4 to 6 of 10. The
    // first derivative is negated since FirstDerivative has the opposite sign to scipy's, and both
    // derivatives are taken by knot, not by t.
    const auto r = test::runPython(R"PY(
import sys, numpy as np
from scipy.interpolate import BSpline, make_interp_spline
d = sys.argv[1]
with open(d + '/cases.txt') as f, open(d + '/out.txt', 'w') as o:
    for line in f:
        w = line.split()
        kind, N = w[0], int(w[1])
        P = np.array(w[2:2 + 2 * N], float).reshape(N, 2)
        u = np.array(w[2 + 2 * N:2 + 2 * N + 101], float)
        ud = np.array(w[2 + 2 * N + 101:], float)
        if kind == 'natural':
            s = make_interp_spline(np.arange(1, N + 1, dtype=float), P, k=3, bc_type='natural')
            W = None
        else:
            W = P
            if kind == 'solve':
                M = np.zeros((N, N))
                M[0, 0] = M[N - 1, N - 1] = 1
                for r in range(1, N - 1):
                    M[r, r - 1:r + 2] = [1 / 6, 2 / 3, 1 / 6]
                r = 3
                while r < N - 1:
                    if all(np.all(np.abs(P[a - 1] - P[a]) < 1e-5) for a in (r - 1, r) if a < N):
                        for q in (r - 2, r - 1, r):
                            M[q, :] = 0
                            M[q, q] = 1
                        r += 2
                    else:
                        r += 1
                W = np.linalg.solve(M, P)
            V = np.vstack([2 * W[0] - W[1], W, 2 * W[-1] - W[-2]])
            s = BSpline(np.arange(-2, N + 4, dtype=float), V, 3)
        cols = [s(u), -s.derivative(1)(ud), s.derivative(2)(ud)]
        o.write(' '.join('%.9g' % v for c in cols for v in c.ravel()))
        o.write(' | ' + (' '.join('%.9g' % v for v in W.ravel()) if W is not None else '') + '\n')
print('ok')
)PY", {dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir / "out.txt");
    std::string line;
    for (size_t c = 0; c < cases.size(); ++c) {
        ASSERT_TRUE(std::getline(in, line)) << "case " << c;
        // Before the bar stand the 303 sampled pairs, after it the vertices, which are left empty
        // for a natural case.
        const auto bar = line.find('|');
        std::istringstream values(line.substr(0, bar)), vertices(line.substr(bar + 1));
        TBSpline& s = curves[c];
        const int N = s.GetNumberOfVertices();
        // Same order as the columns of the script: value, first derivative, second derivative.
        std::vector<TSplinePoint> got[3];
        for (int j = 0; j <= 100; ++j) {
            got[0].push_back(s.Value(j / 100.0));
            got[1].push_back(s.FirstDerivative(j / 100.0));
            got[2].push_back(s.SecondDerivative(j / 100.0));
        }
        const char* what[3] = {"value", "first derivative", "second derivative"};
        // The natural interpolant is compared for values only (its own basis differs).
        const int kinds = cases[c].kind == "natural" ? 1 : 3;
        for (int q = 0; q < 3; ++q)
            for (int j = 0; j <= 100; ++j) {
                double x, y;
                values >> x >> y;
                if (q >= kinds) continue;
                EXPECT_NEAR(got[q][j].x, x, 3e-3) << "case " << c << ' ' << what[q] << " at t " << j / 100.0;
                EXPECT_NEAR(got[q][j].y, y, 3e-3) << "case " << c << ' ' << what[q] << " at t " << j / 100.0;
            }
        // Only here do the vertices come from a solve whose result is worth comparing; in a plain
        // case they are the points that were sent.
        if (cases[c].kind == "solve")
            for (int i = 1; i <= N; ++i) {
                double x, y;
                vertices >> x >> y;
                TSplinePoint v;
                // Vertices 1 to N match the script's list. The mirrored ones outside that range
                // are not in it.
                s.FGetVertex(i, v);
                EXPECT_NEAR(v.x, x, 1e-3) << "case " << c << " vertex " << i;
                EXPECT_NEAR(v.y, y, 1e-3) << "case " << c << " vertex " << i;
            }
    }
}

TEST(BSpline, StoreGrowsByTwentyFiveAndStopsBelow8192Points) {
    TBSpline s;
    EXPECT_EQ(s.GetCapacity(), 0);
    s.AddPoint({0, 0});
    EXPECT_EQ(s.GetCapacity(), 25);
    for (int i = 2; i <= 25; ++i) s.AddPoint({float(i), 0});
    EXPECT_EQ(s.GetCapacity(), 25);
    // The 26th point no longer fits and brings the next step of 25.
    s.AddPoint({26, 0});
    EXPECT_EQ(s.GetCapacity(), 50);
    while (s.GetCount() < TBSpline::MaxPoints) s.AddPoint({float(s.GetCount()), 1});
    // Steps of 25 would lead to 8200, so the last step is cut to the greatest number of points.
    EXPECT_EQ(s.GetCapacity(), 8191);
    EXPECT_NE(MessageOf([&] { s.AddPoint({1, 1}); }), "(no exception)");
    EXPECT_NE(MessageOf([&] { s.InsertPoint(2, {1, 1}); }), "(no exception)");
    EXPECT_EQ(s.GetCount(), 8191);
    // The x of each added point is the count before adding, hence 8190 for point 8191.
    EXPECT_EQ(s.FGetPoint(8191), (TSplinePoint{8190, 1}));
}

TEST(BSpline, IndexErrorsCarryTheirMessagesAndChangeNothing) {
    TBSpline s = CurveOf({{0, 0}, {10, 10}, {20, 0}}, true);
    const std::vector<TSplinePoint> before = {s.FGetPoint(1), s.FGetPoint(2), s.FGetPoint(3)};
    // Messages are compared character for character. The vertex range is wider than the point
    // range: index 0 is accepted by FGetVertex, as an earlier test shows, and -1 is not.
    // InsertPoint refuses 4 with three points, so it cannot append; AddPoint does that.
    const struct { std::function<void()> f; std::string message; } cases[] = {
        {[&] { s.FGetPoint(0); }, "List index out of bounds in TBSpline.FGetPoint. (0)."},
        {[&] { s.FSetPoint(4, {1, 1}); }, "List index out of bounds in TBSpline.FSetPoint. (4)."},
        {[&] { TSplinePoint v; s.FGetVertex(-1, v); }, "List index out of bounds in TBSpline.FGetVertex. (-1)."},
        {[&] { s.FSetVertex(5, {1, 1}); }, "List index out of bounds in TBSpline.FSetVertex. (5)."},
        {[&] { s.FGetKnuckle(7); }, "List index out of bounds in TBSplineFGetKnuckle. (7)."},
        {[&] { s.FSetKnuckle(0, true); }, "List index out of bounds in TBSpline.FSetKnuckle. (0)."},
        {[&] { s.InsertPoint(0, {1, 1}); }, "Index out of range"},
        {[&] { s.InsertPoint(4, {1, 1}); }, "Index out of range"},
        {[&] { s.DeletePoint(4); }, "Index out of range"},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageOf(c.f), c.message);
    ASSERT_EQ(s.GetCount(), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(s.FGetPoint(i), before[i - 1]);
    // The overload with an output parameter clears it before throwing, so the caller's old value
    // (5, 5) is lost.
    TSplinePoint p{5, 5};
    EXPECT_THROW(s.FGetPoint(9, p), BSplineError);
    EXPECT_EQ(p, TSplinePoint{});
}

TEST(BSpline, InsertDeleteAndKnuckles) {
    TBSpline s = CurveOf({{0, 0}, {10, 10}, {20, 0}}, false);
    // Setting an end point is accepted without an error but has no effect.
    s.FSetKnuckle(1, true);
    s.FSetKnuckle(2, true);
    EXPECT_FALSE(s.FGetKnuckle(1));  // the ends never are
    EXPECT_TRUE(s.FGetKnuckle(2));
    // Three points and one knuckle: 3 + 2 = 5. The ignored knuckle at point 1 adds nothing.
    EXPECT_EQ(s.GetNumberOfVertices(), 5);
    s.InsertPoint(2, {5, 7});  // the knuckle moves up with its point
    EXPECT_EQ(s.FGetPoint(2), (TSplinePoint{5, 7}));
    EXPECT_EQ(s.FGetPoint(3), (TSplinePoint{10, 10}));
    EXPECT_FALSE(s.FGetKnuckle(2));
    EXPECT_TRUE(s.FGetKnuckle(3));
    EXPECT_FALSE(s.GetVerticesValid());
    EXPECT_EQ(s.GetNumberOfVertices(), 6);
    // A knuckle is a sharp corner: the curve passes through it.
    TKnownResults r;
    // Interpolation is off, so a smooth curve would miss the point (10, 10); only the knuckle
    // makes y = 10 at x = 10.
    ASSERT_TRUE(s.KnownX(r, 10));
    EXPECT_NEAR(r.Points[0].y, 10, 1e-3);
    s.DeletePoint(2);
    EXPECT_EQ(s.GetCount(), 3);
    EXPECT_EQ(s.FGetPoint(2), (TSplinePoint{10, 10}));
    EXPECT_TRUE(s.FGetKnuckle(2));
    // These settings differ from the defaults, so the checks after the last deletion can tell a
    // reset from values that never changed.
    s.SetInterpolated(true);
    s.SetSegments(40);
    s.ShowPoints = true;
    // The remaining points move down after each deletion, so index 1 is valid all three times.
    for (int i = 0; i < 3; ++i) s.DeletePoint(1);
    EXPECT_EQ(s.GetCount(), 0);  // the empty curve is cleared
    EXPECT_FALSE(s.GetInterpolated());
    EXPECT_FALSE(s.ShowPoints);
    EXPECT_EQ(s.GetSegments(), 100);
    EXPECT_EQ(s.GetCapacity(), 0);
}

TEST(BSpline, SegmentsBoundsAndDrawPath) {
    TBSpline s = CurveOf({{3, 250}, {128, 100}, {251, 4}}, true);
    // Stored values are limited to 1..600.
    const struct { int set, stored; } segs[] = {{1000, 600}, {600, 600}, {50, 50}, {0, 1}, {-5, 1}};
    for (const auto& c : segs) {
        s.SetSegments(c.set);
        EXPECT_EQ(s.GetSegments(), c.stored) << c.set;
    }
    EXPECT_EQ(s.MinBound(), (TSplinePoint{0, 0}));  // while invalid
    EXPECT_EQ(s.MaxBound(), (TSplinePoint{1, 1}));
    s.BuildVertices();
    // Each coordinate is taken on its own: x = 3 comes from the first point and y = 4 from the
    // last.
    EXPECT_EQ(s.MinBound(), (TSplinePoint{3, 4}));
    EXPECT_EQ(s.MaxBound(), (TSplinePoint{251, 250}));
    // This box lies inside the curve's, so all four values have to change.
    TSplinePoint lo{10, 10}, hi{200, 200};
    s.GetBounds(lo, hi);
    EXPECT_EQ(lo, (TSplinePoint{3, 4}));
    EXPECT_EQ(hi, (TSplinePoint{251, 250}));
    s.SetSegments(4);
    const auto path = s.DrawPath();
    // Four segments have five ends, and path[2] is t = 0.5, the middle control point.
    ASSERT_EQ(path.size(), 5u);
    EXPECT_EQ(path.front().x, 3);
    EXPECT_EQ(path.front().y, 250);
    EXPECT_EQ(path[2].x, 128);
    EXPECT_EQ(path[2].y, 100);
    EXPECT_EQ(path.back().x, 251);
    EXPECT_EQ(path.back().y, 4);
}

TEST(BSpline, KnownXAndYFindTheCurveAtAGivenCoordinate) {
    TBSpline s = CurveOf({{0, 255}, {128, 128}, {255, 0}}, true);
    for (float X : {0.0f, 17.5f, 64.0f, 200.0f, 255.0f}) {
        TKnownResults r;
        ASSERT_TRUE(s.KnownX(r, X)) << X;
        ASSERT_GE(r.Count, 1);
        // The x asked for is handed back exactly, while the curve at the found t only comes close
        // to it.
        EXPECT_EQ(r.Points[0].x, X);
        const TSplinePoint at = s.Value(r.T[0]);
        // The tolerance grows with X above 10 and is 1e-4 below: about 0.00255 at X = 255.
        EXPECT_NEAR(at.x, X, std::max(1e-5 * X, 1e-4)) << X;
        EXPECT_NEAR(r.Points[0].y, at.y, 1e-4);
    }
    TKnownResults r;
    EXPECT_FALSE(s.KnownX(r, 300));
    // A failed search also sets the count to zero.
    EXPECT_EQ(r.Count, 0);
    ASSERT_TRUE(s.KnownY(r, 128));
    EXPECT_EQ(r.Points[0].y, 128);
    EXPECT_NEAR(r.Points[0].x, 128, 1e-2);
    // Two points: t linear in X, from control point 1.
    TBSpline two = CurveOf({{200, 0}, {100, 50}}, false);
    // x falls from 200 to 100, so t = (150 - 200) / (100 - 200) = 0.5 and y = 50 * 0.5 = 25.
    ASSERT_TRUE(two.KnownX(r, 150));
    EXPECT_EQ(r.Count, 1);
    EXPECT_NEAR(r.T[0], 0.5, 1e-6);
    EXPECT_NEAR(r.Points[0].y, 25, 1e-4);
}

}  // namespace
