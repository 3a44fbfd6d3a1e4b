/*
 * Works out where alignment points go and how large their boxes are, and tints a picture by the
 * nearest point. The functions keep nothing between calls; results come back as values, except the
 * tint, which is written into the image passed in. A grid that does not fit is reported as text in
 * Error and not thrown.
 */
#include "registration/AlignPoints.h"

#include <algorithm>

#include "model/Numeric.h"

namespace orbelune {

int32_t APSizeIndexOf(int32_t boxSize) {
    for (int32_t i = 0; i <= 4; ++i)
        if (boxSize == APBoxSizeOf(i)) return i;
    return -1;
}

// A user size of 100 gives index 2, box 128 and padding 28; 600 is cut to 512 and leaves padding
// 0.
UserBox UserBoxFor(int32_t userSize) {
    UserBox b;
    b.SizeIndex = userSize >= 257 ? 4 : userSize >= 129 ? 3 : userSize >= 65 ? 2 : 1;
    b.BoxSize = APBoxSizeOf(b.SizeIndex);
    b.UserSize = std::min(userSize, b.BoxSize);
    b.Padding = b.BoxSize - b.UserSize;
    return b;
}

MatrixResult CreateMatrixPoints(const MatrixSettings& s, const PointArea& area) {
    MatrixResult r;
    if (s.Columns < 1 || s.Rows < 1 || s.EdgeSetting < 0 || s.BoxSize < 1 || area.Width < 1 || area.Height < 1) {
        r.Error = "The grid needs at least one column and one row, a margin of 0 or more and a frame.";
        return r;
    }
    const int32_t e = PointEdge(s.EdgeSetting, s.BoxSize);
    double wu = static_cast<double>(area.Width) - 2.0 * e, hu = static_cast<double>(area.Height) - 2.0 * e;
    // The shift span comes off the usable size here, and MinX and MinY come off the positions
    // below. At offset MinX the first column then lies at e, and at offset MaxX the last one lies
    // at width - e.
    if (area.ShiftExtentsKnown) {
        wu -= static_cast<double>(area.MaxX) - area.MinX;
        hu -= static_cast<double>(area.MaxY) - area.MinY;
    }
    if (wu < 0 || hu < 0) {
        r.Error = "The frame is too small for this grid: lower the edge or the box size.";
        return r;
    }
    // Width 640, edge 32, box 64 and five columns give e = 64, usable width 512 and step 128, so x
    // runs 64, 192, 320, 448, 576. A single column or row would divide by 0, so it takes half the
    // usable size.
    const double sx = s.Columns > 1 ? wu / (s.Columns - 1) : 0, sy = s.Rows > 1 ? hu / (s.Rows - 1) : 0;
    const double cx = s.Columns > 1 ? 0 : wu / 2, cy = s.Rows > 1 ? 0 : hu / 2;
    const int32_t room = MaxAlignPoints - (s.FirstSlot - 1);
    for (int32_t i = 0; i < s.Columns; ++i)
        for (int32_t j = 0; j < s.Rows; ++j) {
            if (static_cast<int32_t>(r.Points.size()) >= room) return r;
            APPoint p;
            p.X = static_cast<int32_t>(Round(i * sx + cx)) + area.OffsetX + e;
            p.Y = static_cast<int32_t>(Round(j * sy + cy)) + area.OffsetY + e;
            if (area.ShiftExtentsKnown) {
                p.X -= area.MinX;
                p.Y -= area.MinY;
            }
            r.Points.push_back(p);
        }
    return r;
}

void DrawAlignmentZones(Bitmap24& image, std::span<const APPoint> positions, std::span<const bool> enabled,
                        int32_t apCount, APPoint shift) {
    const int32_t last = std::min<int32_t>({apCount - 1, static_cast<int32_t>(positions.size()) - 1,
                                            static_cast<int32_t>(enabled.size()) - 1});
    if (apCount < 1 || last < 1) return;
    // The return above keeps apCount from being 0 here. With apCount 4 the step is 37 and point 3
    // gives 211; k stays below apCount, so the byte cannot pass 250.
    const int32_t step = 150 / apCount;
    for (int32_t y = 0; y < image.height(); ++y) {
        uint8_t* row = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x) {
            int32_t nearest = 0;
            long long best = 10000000;
            for (int32_t k = 1; k <= last; ++k) {
                if (!enabled[static_cast<size_t>(k)]) continue;
                const long long dx = static_cast<long long>(positions[static_cast<size_t>(k)].X) + shift.X - x;
                const long long dy = static_cast<long long>(positions[static_cast<size_t>(k)].Y) + shift.Y - y;
                const long long d = dx * dx + dy * dy;
                if (d <= best) {
                    best = d;
                    nearest = k;
                }
            }
            if (nearest > 0) row[3 * x + 2] = static_cast<uint8_t>(100 + step * nearest);
        }
    }
}

}  // namespace orbelune
