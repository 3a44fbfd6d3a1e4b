#pragma once
// TBSpline: a uniform cubic B-spline over an ordered list of control points (1-based), with
// the vertices optionally solved so that the curve passes through every point.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbelune {

struct TSplinePoint {
    float x = 0, y = 0;
    bool operator==(const TSplinePoint&) const = default;
};

// Index and result-count errors of TBSpline.
class BSplineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parameters where the curve meets a given x (or y), with the curve point at each.
struct TKnownResults {
    int Count = 0;
    std::vector<float> T;
    std::vector<TSplinePoint> Points;
};

class TBSpline {
public:
    // The point store's byte size is a 16-bit quantity: fewer than 8192 points.
    static constexpr int MaxPoints = 8191;
    static constexpr int MaxSegments = 600;
    static constexpr int MaxSolvedVertices = 249;
    static constexpr int MaxKnownResults = 610;

    TBSpline();

    void SetCapacity(int n);
    void FGetPoint(int i, TSplinePoint& P) const;
    TSplinePoint FGetPoint(int i) const;
    void FSetPoint(int i, TSplinePoint P);
    void FGetVertex(int i, TSplinePoint& V);
    void FSetVertex(int i, TSplinePoint V);
    bool FGetKnuckle(int i) const;
    void FSetKnuckle(int i, bool flag);
    void AddPoint(TSplinePoint P);
    void InsertPoint(int index, TSplinePoint P);
    void DeletePoint(int index);
    // Widens min and max (x and y separately) by every control point.
    void GetBounds(TSplinePoint& min, TSplinePoint& max) const;
    void Clear();

    // The curve point at t (0..1): t = 0 gives the first control point, t = 1 the last.
    TSplinePoint Value(double t);
    // Derivatives of the curve by the knot parameter (not scaled by the knot count).
    TSplinePoint FirstDerivative(double t);
    TSplinePoint SecondDerivative(double t);
    bool KnownX(TKnownResults& results, float X);
    bool KnownY(TKnownResults& results, float Y);

    void BuildVertices();
    void SetVerticesValid(bool valid);
    void SetEndVertices();
    void SetSegments(int n);
    void SetInterpolated(bool flag);

    int GetCount() const { return Count; }
    int GetCapacity() const { return Capacity; }
    int GetSegments() const { return Segments; }
    bool GetInterpolated() const { return Interpolated; }
    bool GetVerticesValid() const { return VerticesValid; }
    int GetNumberOfVertices();
    TSplinePoint MinBound() const { return {MinX, MinY}; }
    TSplinePoint MaxBound() const { return {MaxX, MaxY}; }

    // The rounded points of the polyline Draw paints: Value(i / Segments), i = 0..Segments.
    struct PixelPoint { long long x, y; };
    std::vector<PixelPoint> DrawPath();

    uint32_t Color = 0;              // pen colour of the drawing (black after Clear)
    bool ShowPoints = false;         // the drawing shows the control points too

private:
    void CheckPointIndex(int i, const char* op) const;
    void CheckVertexIndex(int i, const char* op) const;
    void Grow();
    void Invalidate() { SetVerticesValid(false); }
    bool Known(TKnownResults& results, float X, bool alongX);

    int Count = 0;
    int Capacity = 0;
    std::vector<TSplinePoint> Points;   // slots 1..Capacity (slot 0 unused)
    std::vector<TSplinePoint> Vertices; // 0..NumberOfVertices+1
    std::vector<uint8_t> Knuckles;      // slots 1..Capacity
    bool VerticesValid = false;
    int NumberOfVertices = 0;
    bool Interpolated = false;
    float MinX = 0, MinY = 0, MaxX = 1, MaxY = 1;
    int Segments = 100;
};

}  // namespace orbelune
