/*
 * Evaluates a cubic B-spline over a list of control points: curve points, derivatives, the places
 * where it meets a given x or y, and a polyline for drawing. Edits to the points or flags drop the
 * derived vertices, and the next query rebuilds them through BuildVertices, which triples knuckle
 * points, solves for interpolation if asked and adds an extra vertex beyond each end. Queries map
 * t in 0..1 to a knot position u = (N - 1) * t + 1 and blend the vertices around it.
 */
#include "model/BSplines.h"

#include <algorithm>
#include <cmath>

#include "model/Numeric.h"

namespace orbelune {

namespace {

std::string IndexMessage(const char* op, int i) {
    return std::string("List index out of bounds in ") + op + ". (" + std::to_string(i) + ").";
}

// The interpolation matrix of N vertices, tridiagonal (identity rows at knuckles): row r holds
// sub[r], diag[r], sup[r] in the columns r-1, r, r+1 (1-based). Held and solved in double, so
// that a flat run of points solves to its level exactly.
struct Tridiagonal {
    std::vector<double> sub, diag, sup;
};

// At knot r the curve is V[r-1]/6 + 2V[r]/3 + V[r+1]/6, so each inner row demands that this sum
// equal point r. The end rows are identities because SetEndVertices already makes the curve meet
// the end vertices.
Tridiagonal FillInterpolationMatrix(const std::vector<TSplinePoint>& V, int N) {
    Tridiagonal M{std::vector<double>(N + 1, 0.0), std::vector<double>(N + 1, 0.0),
                  std::vector<double>(N + 1, 0.0)};
    for (int r = 2; r <= N - 1; ++r) {
        M.sub[r] = 1.0 / 6.0;
        M.diag[r] = 2.0 / 3.0;
        M.sup[r] = 1.0 / 6.0;
    }
    M.diag[1] = 1.0;
    M.diag[N] = 1.0;
    auto same = [&](int a, int b) {
        return std::fabs(V[a].x - V[b].x) < 1e-5 && std::fabs(V[a].y - V[b].y) < 1e-5;
    };
    // Three equal neighbours, as BuildVertices writes for a knuckle, get identity rows, so the
    // solve leaves them on the point. They are found by their coordinates, so three coincident
    // plain points count too. r is the middle one and stays within 3..N-2, which keeps the end
    // rows untouched.
    int r = 3;
    while (r < N - 1) {
        if (same(r - 1, r) && same(r, r + 1)) {
            for (int q = r - 1; q <= r + 1; ++q) M.sub[q] = 0.0, M.diag[q] = 1.0, M.sup[q] = 0.0;
            r += 2;
        } else {
            r += 1;
        }
    }
    return M;
}

// Elimination without pivoting: a row below the next one has a zero in the pivot column, so
// only the next row changes, in its diagonal and its right-hand side. Back substitution uses
// the diagonal and the entry right of it. The solution replaces vertices 1..N.
void SolveInterpolation(Tridiagonal& M, std::vector<TSplinePoint>& V, int N) {
    std::vector<double> x(N + 1), y(N + 1);
    for (int i = 1; i <= N; ++i) x[i] = V[i].x, y[i] = V[i].y;
    for (int i = 1; i < N; ++i) {
        // No pivot comes near zero: an inner row holds 2/3 against two entries of 1/6, and an
        // identity row has sub 0, so f is 0 and its diagonal stays 1.
        const double f = M.sub[i + 1] / M.diag[i];
        M.diag[i + 1] -= f * M.sup[i];
        x[i + 1] -= f * x[i];
        y[i + 1] -= f * y[i];
    }
    x[N] /= M.diag[N];
    y[N] /= M.diag[N];
    for (int r = N - 1; r >= 1; --r) {
        x[r] = (x[r] - M.sup[r] * x[r + 1]) / M.diag[r];
        y[r] = (y[r] - M.sup[r] * y[r + 1]) / M.diag[r];
    }
    for (int i = 1; i <= N; ++i) V[i] = {static_cast<float>(x[i]), static_cast<float>(y[i])};
}

// d is a distance and must not be negative. The two pieces meet at d = 1, where both give 1/6; at
// d = 0 the weight is 2/3.
double Weight(double d) {
    if (d < 1) return 2.0 / 3.0 - d * d + d * d * d / 2;
    if (d < 2) return (2 - d) * (2 - d) * (2 - d) / 6;
    return 0;
}

}  // namespace

TBSpline::TBSpline() { Clear(); }

void TBSpline::SetCapacity(int n) {
    if (n == Capacity) return;
    if (n < 0 || n > MaxPoints) throw BSplineError("Too many points in TBSpline (at most 8191)");
    // One slot more than n, as slot 0 is unused. Shrinking below Count drops the points at the
    // end.
    Points.resize(static_cast<size_t>(n) + 1);
    Knuckles.resize(static_cast<size_t>(n) + 1, 0);
    Capacity = n;
    Count = std::min(Count, Capacity);
}

void TBSpline::CheckPointIndex(int i, const char* op) const {
    if (i < 1 || i > Count) throw BSplineError(IndexMessage(op, i));
}

void TBSpline::CheckVertexIndex(int i, const char* op) const {
    // Before the vertices are built NumberOfVertices is 0, so indices 0 and 1 pass the first two
    // tests; the size test stops them.
    if (i < 0 || i > NumberOfVertices + 1 || i >= static_cast<int>(Vertices.size()))
        throw BSplineError(IndexMessage(op, i));
}

void TBSpline::FGetPoint(int i, TSplinePoint& P) const {
    P = {};
    CheckPointIndex(i, "TBSpline.FGetPoint");
    P = Points[i];
}

TSplinePoint TBSpline::FGetPoint(int i) const {
    TSplinePoint P;
    FGetPoint(i, P);
    return P;
}

void TBSpline::FSetPoint(int i, TSplinePoint P) {
    CheckPointIndex(i, "TBSpline.FSetPoint");
    Points[i] = P;
    Invalidate();
}

void TBSpline::FGetVertex(int i, TSplinePoint& V) {
    V = {};
    if (!VerticesValid) {
        if (Count < 2) return;
        BuildVertices();
    }
    CheckVertexIndex(i, "TBSpline.FGetVertex");
    V = Vertices[i];
}

// The new vertex lasts until the next change of a point or flag drops the table. The vertices must
// have been built before, or the index check throws.
void TBSpline::FSetVertex(int i, TSplinePoint V) {
    CheckVertexIndex(i, "TBSpline.FSetVertex");
    Vertices[i] = V;
}

bool TBSpline::FGetKnuckle(int i) const {
    // The end points are never knuckles, whatever flag is stored for them. This comes before the
    // index check, so asking for point 1 of an empty list gives false instead of throwing.
    if (i == 1 || i == Count) return false;
    CheckPointIndex(i, "TBSplineFGetKnuckle");
    return Knuckles[i] != 0;
}

void TBSpline::FSetKnuckle(int i, bool flag) {
    CheckPointIndex(i, "TBSpline.FSetKnuckle");
    Knuckles[i] = flag;
    Invalidate();
}

// Makes room for one more point, so it has to run before Count rises. The step of 25 is cut short
// at the limit: 8175 grows to 8191, not 8200.
void TBSpline::Grow() {
    if (Count == MaxPoints) throw BSplineError("Too many points in TBSpline (at most 8191)");
    if (Count == Capacity) SetCapacity(std::min(Capacity + 25, MaxPoints));
}

void TBSpline::AddPoint(TSplinePoint P) {
    Grow();
    ++Count;
    Points[Count] = P;
    // The slot may still hold the flag of a point deleted earlier.
    Knuckles[Count] = 0;
    Invalidate();
}

void TBSpline::InsertPoint(int index, TSplinePoint P) {
    // An index equal to Count inserts before the last point. Appending is left to AddPoint, so an
    // empty list throws here.
    if (index < 1 || index > Count) throw BSplineError("Index out of range");
    Grow();
    // Runs from the end down, so that each slot is copied before it is overwritten.
    for (int i = Count; i >= index; --i) {
        Points[i + 1] = Points[i];
        Knuckles[i + 1] = Knuckles[i];
    }
    ++Count;
    Points[index] = P;
    Knuckles[index] = 0;
    Invalidate();
}

void TBSpline::DeletePoint(int index) {
    if (index < 1 || index > Count) throw BSplineError("Index out of range");
    --Count;
    // Count is already lowered, so the last pass reads the old last point at Count + 1.
    for (int i = index; i <= Count; ++i) {
        Points[i] = Points[i + 1];
        Knuckles[i] = Knuckles[i + 1];
    }
    Invalidate();
    // Removing the last remaining point also resets the colour, the segment count and the
    // interpolation flag.
    if (Count == 0) Clear();
}

void TBSpline::GetBounds(TSplinePoint& min, TSplinePoint& max) const {
    for (int i = 1; i <= Count; ++i) {
        min.x = std::min(min.x, Points[i].x);
        min.y = std::min(min.y, Points[i].y);
        max.x = std::max(max.x, Points[i].x);
        max.y = std::max(max.y, Points[i].y);
    }
}

void TBSpline::Clear() {
    Color = 0;
    ShowPoints = false;
    Count = 0;
    Invalidate();
    SetCapacity(0);
    Interpolated = false;
    Segments = 100;
}

// True only sets the flag. False also empties the vertices and puts the bounds back to the unit
// square until BuildVertices takes them from the points.
void TBSpline::SetVerticesValid(bool valid) {
    VerticesValid = valid;
    if (valid) return;
    Vertices.clear();
    NumberOfVertices = 0;
    MinX = 0, MinY = 0, MaxX = 1, MaxY = 1;
}

// Mirrors the second vertex through the first, and likewise at the far end, so that the curve
// starts and ends exactly on the end vertices. With x = 10 and 14, vertex 0 gets 6, and (6 + 4 *
// 10 + 14) / 6 = 10.
void TBSpline::SetEndVertices() {
    const int N = NumberOfVertices;
    if (N < 2) return;
    Vertices[0] = {2 * Vertices[1].x - Vertices[2].x, 2 * Vertices[1].y - Vertices[2].y};
    Vertices[N + 1] = {2 * Vertices[N].x - Vertices[N - 1].x, 2 * Vertices[N].y - Vertices[N - 1].y};
}

void TBSpline::BuildVertices() {
    if (Count < 2) {
        VerticesValid = true;
        return;
    }
    int N = 0;
    // Four points with a knuckle at the second give N = 1 + 3 + 1 + 1 = 6.
    for (int i = 1; i <= Count; ++i) N += FGetKnuckle(i) ? 3 : 1;
    Vertices.assign(static_cast<size_t>(N) + 2, TSplinePoint{});
    int k = 0;
    for (int i = 1; i <= Count; ++i) {
        const TSplinePoint P = Points[i];
        if (FGetKnuckle(i)) {
            Vertices[k + 1] = P;
            Vertices[k + 2] = P;
            k += 2;
        }
        Vertices[++k] = P;
        if (i == 1) {
            MinX = MaxX = P.x;
            MinY = MaxY = P.y;
        } else {
            MinX = std::min(MinX, P.x), MaxX = std::max(MaxX, P.x);
            MinY = std::min(MinY, P.y), MaxY = std::max(MaxY, P.y);
        }
    }
    NumberOfVertices = N;
    // Two vertices need no solve, as the curve meets both ends anyway. Above MaxSolvedVertices the
    // points themselves stay as vertices, and the curve is drawn towards them without having to
    // pass through them.
    if (Interpolated && N >= 3 && N <= MaxSolvedVertices) {
        Tridiagonal M = FillInterpolationMatrix(Vertices, N);
        SolveInterpolation(M, Vertices, N);
    }
    VerticesValid = true;
    // Must follow the solve, because it mirrors the solved vertices.
    SetEndVertices();
}

int TBSpline::GetNumberOfVertices() {
    if (!VerticesValid) BuildVertices();
    return NumberOfVertices;
}

// At least 1, because DrawPath divides by Segments.
void TBSpline::SetSegments(int n) { Segments = std::clamp(n, 1, MaxSegments); }

void TBSpline::SetInterpolated(bool flag) {
    if (flag == Interpolated) return;
    Interpolated = flag;
    Invalidate();
}

TSplinePoint TBSpline::Value(double t) {
    if (Count < 2) return {};
    if (!VerticesValid) BuildVertices();
    const int N = NumberOfVertices;
    const float u = static_cast<float>((N - 1) * t + 1);
    // s is the first vertex that can reach u. With N = 5 and t = 0.5, u is 3 and s is 2: vertices
    // 2, 3 and 4 weigh 1/6, 2/3 and 1/6, and vertex 5, two knots away, is passed over.
    const long long s = std::max<long long>(0, Trunc(u - 1.0));
    // Summed in double and rounded once: a flat run of vertices gives its level exactly.
    double px = 0, py = 0;
    for (long long k = std::min<long long>(s, N + 1); k <= s + 3; ++k) {
        const double d = std::fabs(static_cast<double>(k) - u);
        if (d >= 2 || k > N + 1) continue;
        const double w = Weight(d);
        px += w * Vertices[k].x;
        py += w * Vertices[k].y;
    }
    return {static_cast<float>(px), static_cast<float>(py)};
}

namespace {

double FirstWeight(double d) {
    if (d > -2 && d <= -1) return (d + 2) * (d + 2) / 2;
    if (d > -1 && d <= 0) return -2 * d - 1.5 * d * d;
    if (d > 0 && d <= 1) return -2 * d + 1.5 * d * d;
    if (d > 1 && d < 2) return -(2 - d) * (2 - d) / 2;
    return 0;
}

// Piecewise linear in the signed distance: 1 at -1 and 1, and -2 at 0, so at a knot the result is
// V[k-1] - 2V[k] + V[k+1].
double SecondWeight(double d) {
    if (d > -2 && d <= -1) return d + 2;
    if (d > -1 && d <= 0) return -2 - 3 * d;
    if (d > 0 && d <= 1) return 3 * d - 2;
    if (d > 1 && d <= 2) return 2 - d;
    return 0;
}

template <class W>
TSplinePoint Derivative(const std::vector<TSplinePoint>& V, int N, double t, W weight) {
    const double u = (N - 1) * t + 1;
    const long long s = std::max<long long>(0, Trunc(u - 1));
    double dx = 0, dy = 0;
    // Both limits are cut at N + 1, the last vertex there is.
    for (long long k = std::min<long long>(s, N + 1); k <= std::min<long long>(s + 3, N + 1); ++k) {
        const double w = weight(static_cast<double>(k) - u);
        dx += w * V[k].x;
        dy += w * V[k].y;
    }
    return {static_cast<float>(dx), static_cast<float>(dy)};
}

}  // namespace

TSplinePoint TBSpline::FirstDerivative(double t) {
    if (Count < 2) return {};
    if (!VerticesValid) BuildVertices();
    return Derivative(Vertices, NumberOfVertices, t, FirstWeight);
}

TSplinePoint TBSpline::SecondDerivative(double t) {
    if (Count < 2) return {};
    if (!VerticesValid) BuildVertices();
    return Derivative(Vertices, NumberOfVertices, t, SecondWeight);
}

bool TBSpline::KnownX(TKnownResults& results, float X) { return Known(results, X, true); }
bool TBSpline::KnownY(TKnownResults& results, float Y) { return Known(results, Y, false); }

// Finds where the curve meets X, which is a y value when alongX is false; along and across swap
// the coordinates so that one search serves both. Each stored point carries X itself, not the
// nearly equal value the search ended on.
bool TBSpline::Known(TKnownResults& results, float X, bool alongX) {
    if (!VerticesValid) BuildVertices();
    results = {};
    if (!VerticesValid || Count < 2) return false;  // no curve below two points
    auto along = [&](TSplinePoint p) { return alongX ? p.x : p.y; };
    auto across = [&](TSplinePoint p) { return alongX ? p.y : p.x; };
    auto store = [&](double t, TSplinePoint p) {
        if (results.Count == MaxKnownResults)
            throw BSplineError(std::string("Max. number of results exceeded in TBSpline.") +
                               (alongX ? "KnownX" : "KnownY"));
        ++results.Count;
        results.T.push_back(static_cast<float>(t));
        results.Points.push_back(alongX ? TSplinePoint{X, across(p)} : TSplinePoint{across(p), X});
    };
    auto between = [](double v, double a, double b) { return (v >= a && v <= b) || (v >= b && v <= a); };
    if (Count == 2) {
        const double x1 = along(Points[1]), x2 = along(Points[2]);
        if (between(X, x1, x2)) {
            // Two points make a straight line, so t is a plain proportion: from 10 to 30, X = 15
            // gives 0.25. A span of almost zero takes the middle instead of dividing by it.
            const double t = std::fabs(x2 - x1) <= 1e-6 ? 0.5 : (X - x1) / (x2 - x1);
            store(t, Value(t));
        }
        return results.Count > 0;
    }
    constexpr int steps = 150;
    TSplinePoint prev = Points[1];
    for (int i = 1; i <= steps; ++i) {
        const TSplinePoint cur = Value(static_cast<double>(i) / steps);
        // Each step between samples stores at most one result. Both ends count, so a value met
        // exactly at a sample can be stored by the steps on either side.
        if (between(X, along(prev), along(cur))) {
            double t0 = static_cast<double>(i - 1) / steps, t1 = static_cast<double>(i) / steps;
            double x0 = along(prev), x1 = along(cur);
            double t = t0;
            TSplinePoint p;
            int rounds = 0;
            double err = 0;
            do {
                // Guesses t by proportion within the bracket, then keeps the part that still
                // encloses X. A flat bracket is halved, which avoids dividing by almost zero.
                t = std::fabs(x1 - x0) > 1e-6 ? t0 + (X - x0) * (t1 - t0) / (x1 - x0) : (t0 + t1) / 2;
                t = std::clamp(t, t0, t1);
                p = Value(t);
                const double xt = along(p);
                // The error is relative, so X = 200 is met to within 0.002; for X = 0 it has to be
                // absolute.
                err = X == 0 ? std::fabs(xt - X) : std::fabs((X - xt) / X);
                if (between(X, x0, xt)) t1 = t, x1 = xt;
                else t0 = t, x0 = xt;
                ++rounds;
            } while (err >= 1e-5 && rounds < 81);
            store(t, p);
        }
        prev = cur;
    }
    return results.Count > 0;
}

std::vector<TBSpline::PixelPoint> TBSpline::DrawPath() {
    std::vector<PixelPoint> path;
    path.reserve(static_cast<size_t>(Segments) + 1);
    for (int i = 0; i <= Segments; ++i) {
        const TSplinePoint P = Value(static_cast<double>(i) / Segments);
        path.push_back({Round(P.x), Round(P.y)});
    }
    return path;
}

}  // namespace orbelune
