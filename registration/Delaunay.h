#pragma once
// Incremental Delaunay triangulation (Bowyer-Watson) inside a rectangle, its dual Voronoi
// edges, and the picture of both: the alignment sections over the stack view.
#include <cstdint>
#include <string>
#include <vector>

namespace orbelune {

struct TPointRecord {
    long double X = 0, Y = 0;
};

// Ni is the triangle across the edge from Vi to V(i+1 mod 3); -1 is none.
struct TTriangleRecord {
    long double CentreX = 0, CentreY = 0, RadiusSq = 0;
    int32_t V0 = 0, V1 = 0, V2 = 0;
    int32_t N0 = -1, N1 = -1, N2 = -1;

    int32_t V(int i) const { return i == 0 ? V0 : i == 1 ? V1 : V2; }
    int32_t N(int i) const { return i == 0 ? N0 : i == 1 ? N1 : N2; }
    int32_t& N(int i) { return i == 0 ? N0 : i == 1 ? N1 : N2; }
};

// A growable list of values; Add refuses past the largest capacity.
class TLongIntList {
public:
    static constexpr int32_t MaxCapacity = 10485760;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    int32_t Items(int32_t i) const { return items_[static_cast<size_t>(i)]; }
    int32_t IndexOf(int32_t value) const;   // the first index, -1 when absent
    bool Add(int32_t value);
private:
    std::vector<int32_t> items_;
};

class TVertexList {
public:
    static constexpr int32_t MaxCapacity = 1048576;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const TTriangleRecord& Get(int32_t i) const { return items_[static_cast<size_t>(i)]; }
    TTriangleRecord& At(int32_t i) { return items_[static_cast<size_t>(i)]; }
    bool Add(const TTriangleRecord& t);
    // i = Count appends; a larger i extends Count to i + 1.
    bool Put(int32_t i, const TTriangleRecord& t);
private:
    std::vector<TTriangleRecord> items_;
};

class TPointList {
public:
    static constexpr int32_t MaxCapacity = 1048576;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const TPointRecord& Get(int32_t i) const { return items_[static_cast<size_t>(i)]; }
    const TPointRecord& Last() const { return items_.back(); }
    bool Add(const TPointRecord& p);
    void RemoveLast() { items_.pop_back(); }
private:
    std::vector<TPointRecord> items_;
};

// The picture of the diagram in view pixels (y down): lines, point squares and labels.
struct TVoronoiPicture {
    struct Line { int32_t X0, Y0, X1, Y1, Width; uint32_t Colour; };   // colour $BBGGRR
    struct Rect { int32_t Left, Top, Right, Bottom; uint32_t Colour; };
    struct Text { int32_t X, Y; uint32_t Colour; std::string Caption; };
    int32_t Width = 0, Height = 0;
    std::vector<Line> Lines;
    std::vector<Rect> Rects;
    std::vector<Text> Texts;
};

class TVoronoiDiagram {
public:
    long double Epsilon = 1e-5L;
    TVertexList Triangles;
    TPointList Points;   // the corners 0..3 of the rectangle, then the inserted points
    struct { long double XMin = 0, XMax = 0, YMin = 0, YMax = 0; } Bounds;
    bool DrawInnerTriangles = false, DrawCornerTriangles = false, DrawVoronoiEdges = false,
         DrawPoints = false, LabelPoints = false, LabelTriangles = false;

    TVoronoiDiagram(long double XMin, long double YMin, long double XMax, long double YMax);

    // Inserts one point; start is a triangle whose circumcircle holds it, or negative to
    // search. A point no circumcircle holds (outside the rectangle), one on an earlier
    // point, or one that would leave a flat or inverted triangle is not inserted: false.
    bool AddPoint(const TPointRecord& point, int32_t start = -1);

    // The steps of AddPoint, for the newest point (the last of Points).
    int32_t FindStartTriangle() const;   // -1 when no circumcircle holds the point
    TLongIntList CollectCavity(int32_t start) const;
    TVertexList BuildFan(const TLongIntList& cavity) const;
    void ReplaceTriangles(const TVertexList& fan, const TLongIntList& cavity);

    bool InCircle(const TTriangleRecord& t, const TPointRecord& p) const;

    // The drawing of the view rectangle at Width x Height (the view made square).
    TVoronoiPicture RenderToMetafile(int32_t Width, int32_t Height, long double XMin, long double YMin,
                                     long double XMax, long double YMax) const;
};

// The alignment sections of an image W x H: the Voronoi edges of the points (image
// pixels, y down), flipped into the diagram at (X, H - Y) and drawn over the image in
// image pixels (lines may reach beyond it; the view clips them).
struct SectionPoint {
    int32_t X = 0, Y = 0;
};
TVoronoiPicture AlignmentSections(const std::vector<SectionPoint>& points, int32_t width, int32_t height);

}  // namespace orbelune
