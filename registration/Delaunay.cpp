/*
 * Builds a Delaunay triangulation one point at a time and turns it into lists of lines, boxes and
 * labels, which show the zones nearest to each alignment point. A diagram starts as a rectangle of
 * two triangles. AddPoint then finds the triangles whose circumscribed circles hold the new point,
 * fans new triangles out from it to the edge of that hole, and stores them only after checking the
 * whole fan. Triangles refer to points and to one another by index, so a slot may be overwritten
 * but must not move. Rendering only reads the finished diagram.
 */
#include "registration/Delaunay.h"

#include <algorithm>
#include <cmath>

#include "model/Numeric.h"

namespace orbelune {

// Linear search from the front; -1 means absent, which the cavity code uses as its membership
// test.
int32_t TLongIntList::IndexOf(int32_t value) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == value) return static_cast<int32_t>(i);
    return -1;
}

// A full list stays unchanged and the caller gets false, as in the other Add methods here.
bool TLongIntList::Add(int32_t value) {
    if (Count() >= MaxCapacity) return false;
    items_.push_back(value);
    return true;
}

bool TVertexList::Add(const TTriangleRecord& t) {
    if (Count() >= MaxCapacity) return false;
    items_.push_back(t);
    return true;
}

// Writing past the end grows the list up to slot i, and slots skipped on the way hold default
// records. An index that is negative or at MaxCapacity or above changes nothing.
bool TVertexList::Put(int32_t i, const TTriangleRecord& t) {
    if (i < 0 || i >= MaxCapacity) return false;
    if (i >= Count()) items_.resize(static_cast<size_t>(i) + 1);
    items_[static_cast<size_t>(i)] = t;
    return true;
}

bool TPointList::Add(const TPointRecord& p) {
    if (Count() >= MaxCapacity) return false;
    items_.push_back(p);
    return true;
}

// The four corners become points 0 to 3, counter-clockwise with Y upwards, so added points start
// at index 4. Later code relies on both facts.
TVoronoiDiagram::TVoronoiDiagram(long double XMin, long double YMin, long double XMax, long double YMax) {
    Points.Add({XMin, YMin});
    Points.Add({XMax, YMin});
    Points.Add({XMax, YMax});
    Points.Add({XMin, YMax});
    TTriangleRecord t;
    t.CentreX = (XMin + XMax) / 2;
    t.CentreY = (YMin + YMax) / 2;
    // Both halves of a rectangle share one circumscribed circle: its centre is the middle and its
    // squared radius a quarter of the squared diagonal.
    t.RadiusSq = ((XMax - XMin) * (XMax - XMin) + (YMax - YMin) * (YMax - YMin)) / 4;
    t.V0 = 0; t.V1 = 1; t.V2 = 2;
    // Neighbour e lies across the edge from corner e to corner (e + 1) % 3, and -1 marks the outer
    // border. The halves meet on the diagonal 0-2, which is edge 2 of the first triangle and edge
    // 0 of the second.
    t.N0 = -1; t.N1 = -1; t.N2 = 1;
    Triangles.Add(t);
    t.V0 = 0; t.V1 = 2; t.V2 = 3;
    t.N0 = 0; t.N1 = -1; t.N2 = -1;
    Triangles.Add(t);
    Bounds.XMin = XMin;
    Bounds.XMax = XMax;
    Bounds.YMin = YMin;
    Bounds.YMax = YMax;
}

// Compares squared distances, so no root is needed; Epsilon shifts the limit for points lying
// almost on the circle.
bool TVoronoiDiagram::InCircle(const TTriangleRecord& t, const TPointRecord& p) const {
    const long double dx = t.CentreX - p.X, dy = t.CentreY - p.Y;
    return dx * dx + dy * dy < t.RadiusSq + Epsilon;
}

// Searches from the newest triangle back for one whose circle holds the last point, so the point
// must already be in Points. Returns -1 when there is none.
int32_t TVoronoiDiagram::FindStartTriangle() const {
    const TPointRecord& p = Points.Last();
    for (int32_t i = Triangles.Count() - 1; i >= 0; --i)
        if (InCircle(Triangles.Get(i), p)) return i;
    return -1;
}

// Spreads from start through neighbours whose circles also hold the last point. The result list
// doubles as the work queue: it grows while the loop walks it.
TLongIntList TVoronoiDiagram::CollectCavity(int32_t start) const {
    const TPointRecord& p = Points.Last();
    TLongIntList result, visited;
    result.Add(start);
    visited.Add(start);
    for (int32_t i = 0; i < result.Count(); ++i) {
        const TTriangleRecord& t = Triangles.Get(result.Items(i));
        for (int e = 0; e < 3; ++e) {
            const int32_t n = t.N(e);
            if (n < 0 || visited.IndexOf(n) >= 0) continue;
            if (InCircle(Triangles.Get(n), p)) result.Add(n);
            // Rejected neighbours are remembered too, so a triangle is tested once however many
            // cavity triangles touch it.
            visited.Add(n);
        }
    }
    return result;
}

// Makes one triangle for each cavity edge that has no cavity triangle on its other side, joining
// that edge to the last point. Only the outward link N0 is set here; ReplaceTriangles fills in N1
// and N2 once the slots are known.
TVertexList TVoronoiDiagram::BuildFan(const TLongIntList& cavity) const {
    const int32_t pi = Points.Count() - 1;
    TVertexList fan;
    for (int32_t c = 0; c < cavity.Count(); ++c) {
        const TTriangleRecord& t = Triangles.Get(cavity.Items(c));
        for (int e = 0; e < 3; ++e) {
            const int32_t n = t.N(e);
            if (n >= 0 && cavity.IndexOf(n) >= 0) continue;
            TTriangleRecord f;
            f.V0 = t.V(e);
            f.V1 = t.V((e + 1) % 3);
            f.V2 = pi;
            f.N0 = n;
            const TPointRecord& a = Points.Get(f.V0);
            const TPointRecord& b = Points.Get(f.V1);
            const TPointRecord& cc = Points.Get(f.V2);
            // The centre is where the perpendicular bisectors of a-b and b-c meet. For (0,0),
            // (2,0), (0,2), t1 is -4 and t2 is 0, giving centre (1,1) and squared radius 2.
            // Corners on one line make the denominators zero; AddPoint rejects such a fan.
            const long double t1 = a.X * a.X - b.X * b.X + a.Y * a.Y - b.Y * b.Y;
            const long double t2 = b.X * b.X - cc.X * cc.X + b.Y * b.Y - cc.Y * cc.Y;
            f.CentreX = ((b.Y - cc.Y) * t1 - (a.Y - b.Y) * t2) * 0.5L /
                        ((a.X - b.X) * (b.Y - cc.Y) - (b.X - cc.X) * (a.Y - b.Y));
            f.CentreY = ((b.X - cc.X) * t1 - (a.X - b.X) * t2) * 0.5L /
                        ((a.Y - b.Y) * (b.X - cc.X) - (b.Y - cc.Y) * (a.X - b.X));
            f.RadiusSq = (a.X - f.CentreX) * (a.X - f.CentreX) + (a.Y - f.CentreY) * (a.Y - f.CentreY);
            fan.Add(f);
        }
    }
    return fan;
}

// Expects a fan that AddPoint has checked. The fan takes over the cavity's slots and appends the
// rest, so no dead triangle remains: a cavity of 2 gives a fan of 4, with two slots reused and two
// added.
void TVoronoiDiagram::ReplaceTriangles(const TVertexList& fan, const TLongIntList& cavity) {
    TLongIntList slots;
    for (int32_t j = 0; j < fan.Count(); ++j) {
        int32_t s;
        if (j < cavity.Count()) {
            s = cavity.Items(j);
            Triangles.Put(s, fan.Get(j));
        } else {
            s = Triangles.Count();
            Triangles.Add(fan.Get(j));
        }
        slots.Add(s);
    }
    for (int32_t k = 0; k < slots.Count(); ++k) {
        const int32_t s = slots.Items(k);
        const TTriangleRecord& t = Triangles.Get(s);
        // The triangle outside still points at a cavity slot that may now hold another triangle.
        // It runs along the shared edge in the opposite direction, so the edge ends at t.V0 there,
        // and whichever corner equals t.V0 tells which link to renew.
        if (t.N0 < 0) continue;
        TTriangleRecord& o = Triangles.At(t.N0);
        if (o.V0 == t.V0) o.N2 = s;
        else if (o.V1 == t.V0) o.N0 = s;
        else o.N1 = s;
    }
    for (int32_t i = 0; i < slots.Count(); ++i)
        for (int32_t j = 0; j < slots.Count(); ++j) {
            if (i == j) continue;
            TTriangleRecord& ti = Triangles.At(slots.Items(i));
            TTriangleRecord& tj = Triangles.At(slots.Items(j));
            // Two fan triangles are neighbours where one's outer edge ends and the other's begins.
            // They share the side from that corner to the new point, which is edge 1 of the first
            // and edge 2 of the second.
            if (tj.V0 == ti.V1) {
                ti.N1 = slots.Items(j);
                tj.N2 = slots.Items(i);
            }
        }
}

namespace {

// Twice the signed area of (a, b, c); positive when counter-clockwise.
long double Orientation(const TPointRecord& a, const TPointRecord& b, const TPointRecord& c) {
    return (a.X - b.X) * (b.Y - c.Y) - (b.X - c.X) * (a.Y - b.Y);
}

}  // namespace

// Returns false and leaves the diagram as it was if the point cannot be inserted. start is only a
// hint: an index out of range, or a triangle whose circle misses the point, leads to a full
// search.
bool TVoronoiDiagram::AddPoint(const TPointRecord& point, int32_t start) {
    if (!std::isfinite(point.X) || !std::isfinite(point.Y)) return false;
    // An insertion adds two triangles net, so room for both is checked before anything is stored.
    // The point goes in first because the search, cavity and fan steps read it as the last one.
    if (Triangles.Count() + 2 > TVertexList::MaxCapacity || !Points.Add(point)) return false;
    if (start < 0 || start >= Triangles.Count() || !InCircle(Triangles.Get(start), point)) start = FindStartTriangle();
    if (start < 0) {
        Points.RemoveLast();
        return false;
    }
    const TLongIntList cavity = CollectCavity(start);
    const TVertexList fan = BuildFan(cavity);
    // Every fan triangle must turn the same way as the rest (a point on a cavity edge's
    // line gives none, a zero denominator), and every corner of the cavity must stay a
    // corner of the fan (a point on an earlier one would leave that one out).
    bool sound = fan.Count() == cavity.Count() + 2;
    for (int32_t j = 0; sound && j < fan.Count(); ++j) {
        const TTriangleRecord& f = fan.Get(j);
        sound = Orientation(Points.Get(f.V0), Points.Get(f.V1), Points.Get(f.V2)) > 0 &&
                std::isfinite(f.CentreX) && std::isfinite(f.CentreY);
    }
    for (int32_t c = 0; sound && c < cavity.Count(); ++c) {
        const TTriangleRecord& t = Triangles.Get(cavity.Items(c));
        for (int e = 0; sound && e < 3; ++e) {
            bool found = false;
            for (int32_t j = 0; !found && j < fan.Count(); ++j) found = fan.Get(j).V0 == t.V(e);
            sound = found;
        }
    }
    // Triangles has not been touched yet, so taking the point back is all the undoing required.
    if (!sound) {
        Points.RemoveLast();
        return false;
    }
    ReplaceTriangles(fan, cavity);
    return true;
}

TVoronoiPicture TVoronoiDiagram::RenderToMetafile(int32_t Width, int32_t Height, long double XMin, long double YMin,
                                                  long double XMax, long double YMax) const {
    constexpr uint32_t Yellow = 0xFFFF, Blue = 0xFF0000;
    TVoronoiPicture pic;
    pic.Width = Width;
    pic.Height = Height;
    const long double dx = XMax - XMin, dy = YMax - YMin;
    const long double cx = (XMin + XMax) / 2, cy = (YMin + YMax) / 2;
    // Widens the shorter range about its middle to make the view square: 200 by 100 becomes 200 by
    // 200.
    if (dy >= dx) {
        XMin = cx - dy / 2;
        XMax = cx + dy / 2;
    } else {
        YMin = cy - dx / 2;
        YMax = cy + dx / 2;
    }
    // An empty or NaN range would spoil the scaling below, so the picture returns with its size
    // and no content.
    if (!(XMax > XMin) || !(YMax > YMin)) return pic;
    auto sx = [&](long double x) { return static_cast<int32_t>(Round(static_cast<double>(Width * (x - XMin) / (XMax - XMin)))); };
    // Y grows upwards in the diagram but downwards in the picture, hence the distance from YMax.
    auto sy = [&](long double y) { return static_cast<int32_t>(Round(static_cast<double>(Height * (YMax - y) / (YMax - YMin)))); };
    auto line = [&](long double x0, long double y0, long double x1, long double y1) {
        pic.Lines.push_back({sx(x0), sy(y0), sx(x1), sy(y1), 2, Yellow});
    };
    const long double midX = (Bounds.XMin + Bounds.XMax) / 2, midY = (Bounds.YMin + Bounds.YMax) / 2;
    for (int32_t i = 0; i < Triangles.Count(); ++i) {
        const TTriangleRecord& t = Triangles.Get(i);
        if (DrawVoronoiEdges) {
            for (int e = 0; e < 3; ++e) {
                const int32_t n = t.N(e);
                if (n >= 0) {
                    // Joining the centres of two neighbours gives the border between two zones.
                    // Each such line is entered twice, once from either triangle.
                    line(t.CentreX, t.CentreY, Triangles.Get(n).CentreX, Triangles.Get(n).CentreY);
                } else {
                    // A border edge has no neighbour, so its line runs out to the side of the
                    // view. The corner where the edge starts names the side, since triangles turn
                    // counter-clockwise: 0 is the bottom, 1 the right, 2 the top, 3 the left.
                    switch (t.V(e)) {
                    case 0: line(t.CentreX, t.CentreY, midX, YMin); break;
                    case 1: line(t.CentreX, t.CentreY, XMax, midY); break;
                    case 2: line(t.CentreX, t.CentreY, midX, YMax); break;
                    case 3: line(t.CentreX, t.CentreY, XMin, midY); break;
                    default: break;
                    }
                }
            }
        }
        // Indices up to 3 are the corners of the starting rectangle, so these triangles do not
        // join added points alone.
        const bool corner = t.V0 <= 3 || t.V1 <= 3 || t.V2 <= 3;
        if ((DrawInnerTriangles && !corner) || (DrawCornerTriangles && corner)) {
            for (int e = 0; e < 3; ++e) {
                const TPointRecord& a = Points.Get(t.V(e));
                const TPointRecord& b = Points.Get(t.V((e + 1) % 3));
                line(a.X, a.Y, b.X, b.Y);
            }
        }
    }
    if (DrawPoints)
        for (int32_t i = 0; i < Points.Count(); ++i) {
            const int32_t x = sx(Points.Get(i).X), y = sy(Points.Get(i).Y);
            pic.Rects.push_back({x - 5, y - 5, x + 5, y + 5, Yellow});
        }
    if (LabelPoints)
        for (int32_t i = 0; i < Points.Count(); ++i)
            pic.Texts.push_back({sx(Points.Get(i).X), sy(Points.Get(i).Y), Yellow, std::to_string(i + 1)});
    if (LabelTriangles)
        for (int32_t i = 0; i < Triangles.Count(); ++i)
            pic.Texts.push_back({sx(Triangles.Get(i).CentreX), sy(Triangles.Get(i).CentreY), Blue, std::to_string(i + 1)});
    return pic;
}

TVoronoiPicture AlignmentSections(const std::vector<SectionPoint>& points, int32_t width, int32_t height) {
    // The starting rectangle is three times the image in each direction with the image in its
    // middle, which keeps its corners well away from the alignment points.
    TVoronoiDiagram d(-static_cast<long double>(width), -static_cast<long double>(height), 2.0L * width, 2.0L * height);
    d.DrawVoronoiEdges = true;
    // Image rows count downwards, so Y is flipped here and flipped back when drawn. A point that
    // AddPoint refuses, such as a duplicate, simply gets no zone.
    for (const SectionPoint& p : points) d.AddPoint({static_cast<long double>(p.X), static_cast<long double>(height) - p.Y}, -1);
    // The drawing makes its view square: a square of the longer side over the image keeps
    // one image pixel per picture pixel, so the borders lie where the zones part.
    const int32_t side = std::max(width, height);
    // For 640 by 480 the view spans Y from -160 to 480 at 640 pixels. An image point at row 100
    // has Y 380 and is drawn at 480 - 380 = 100 again.
    TVoronoiPicture pic = d.RenderToMetafile(side, side, 0, static_cast<long double>(height) - side, side, height);
    // The size is cut back from the square to the image; lines reaching beyond it stay in the
    // list.
    pic.Width = width;
    pic.Height = height;
    return pic;
}

}  // namespace orbelune
