/*
 * Turns a blurred frame into a list of alignment points, each with its box size and padding.
 * EstimateAlignpoints drives the work: it takes the range from EstimatorSearchArea, lets
 * FindInterestPoints scan that range for pixels that stand out from a ring around them, and has
 * InterestDensities weigh the finds by their neighbours. It then places them greedily, densest
 * first. The density step relies on the row order in which the scan leaves the candidates, so they
 * are ranked through an index list and never moved.
 */
#include "registration/PointEstimator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "model/Numeric.h"

namespace orbelune {

const std::array<std::pair<int, int>, 16> CircleOffsets{{{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0}, {3, 1},
                                                         {2, 2}, {1, 3}, {0, 3}, {-1, 3}, {-2, 2}, {-3, 1},
                                                         {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}}};

// With known shift extremes each side moves in by the drift as well as by the edge: OffsetX 10,
// MinX 4 and an edge of 64 start the range at 70. The result may be empty (X1 below X0), which the
// scan accepts.
SearchArea EstimatorSearchArea(const EstimatorSettings& s, const PointArea& area) {
    const int32_t e = PointEdge(s.EdgeSetting, s.BoxSize);
    SearchArea a;
    if (area.ShiftExtentsKnown) {
        a.X0 = area.OffsetX - area.MinX + e;
        a.X1 = area.Width - area.MaxX + area.OffsetX - e;
        a.Y0 = area.OffsetY - area.MinY + e;
        a.Y1 = area.Height - area.MaxY + area.OffsetY - e;
    } else {
        a.X0 = e;
        a.X1 = area.Width - e;
        a.Y0 = e;
        a.Y1 = area.Height - e;
    }
    // The circle reaches 3 pixels out: keep it on the frame.
    a.X0 = std::max(a.X0, 3);
    // The far limits use size - 4 because the ring reads x + 3 and y + 3, which then end on the
    // last column and row.
    a.Y0 = std::max(a.Y0, 3);
    a.X1 = std::min(a.X1, area.Width - 4);
    a.Y1 = std::min(a.Y1, area.Height - 4);
    return a;
}

std::vector<TInterestPoint> FindInterestPoints(const Bitmap24& blurred, const EstimatorSettings& s,
                                               const SearchArea& a, bool* capped) {
    std::vector<TInterestPoint> out;
    if (capped) *capped = false;
    // Clamped again to the bitmap's own size, which need not equal the Width and Height the area
    // was made from.
    const int32_t x0 = std::max(a.X0, 3), y0 = std::max(a.Y0, 3);
    const int32_t x1 = std::min(a.X1, blurred.width() - 4), y1 = std::min(a.Y1, blurred.height() - 4);
    if (x1 < x0 || y1 < y0) return out;
    const auto& w = s.LuminanceWeights;
    auto lum = [&](int x, int y) {
        const uint8_t* p = blurred.pixel(x, y);
        return w[0] * p[2] + w[1] * p[1] + w[2] * p[0];
    };
    const float t = static_cast<float>(s.Threshold), l = static_cast<float>(s.DetectionLimit);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const float c = lum(x, y);
            int above = 0, below = 0, p = 0, q = 0;
            float sp = 0, sq = 0, sabs = 0;
            for (const auto& [dx, dy] : CircleOffsets) {
                const float d = c - lum(x + dx, y + dy);
                // Each comparison adds 0 or 1, so above and below count ring pixels darker and
                // brighter than the centre by more than t.
                above += d > t;
                below += d < -t;
                if (d > l) {
                    ++p;
                    sp += d;
                }
                if (d < -l) {
                    ++q;
                    sq += -d;
                }
                sabs += std::fabs(d);
            }
            bool candidate;
            float score;
            // Threshold serves here as level and as count: with 10, a ring of 13 darker and 2
            // brighter pixels gives 11 and passes. The ring has 16 pixels, so a threshold of 16 or
            // more finds nothing.
            if (s.Style == EstimateStyle::Method1) {
                candidate = std::abs(above - below) > s.Threshold;
                score = sabs;
            } else if (p >= q) {
                candidate = p > s.Threshold;
                score = sp;
            } else {
                candidate = q > s.Threshold;
                score = sq;
            }
            if (!candidate) continue;
            const TInterestPoint ip{x, y, score, 0};
            // Once the list is full the newest candidate overwrites the last one. The list stays
            // in row order, which InterestDensities needs for its binary search.
            if (static_cast<int>(out.size()) < MaxInterestPoints) {
                out.push_back(ip);
            } else {
                out.back() = ip;
                if (capped) *capped = true;
            }
        }
    return out;
}

void InterestDensities(std::vector<TInterestPoint>& points, int32_t radius) {
    // The candidates lie in row order, so walking the rows and columns of the
    // neighbourhood in order visits them in candidate order: the sums are those of a
    // plain pass over all candidates.
    const long long r2 = static_cast<long long>(radius) * radius;
    // The distance test is strict, so radius 5 reaches only 4 pixels along an axis. A radius of 0
    // or less gives -1, the row loop does not run and every density is 0.
    const int32_t reach = radius > 0 ? radius - 1 : -1;
    auto before = [](const TInterestPoint& p, std::pair<int32_t, int32_t> key) {
        return p.y < key.first || (p.y == key.first && p.x < key.second);
    };
    for (TInterestPoint& p : points) {
        float sum = 0;
        for (int32_t dy = -reach; dy <= reach; ++dy) {
            const int32_t yy = p.y + dy;
            // Jumps to the first candidate of row yy at or right of p.x - reach, so a point costs
            // one search per row and not a pass over the whole list.
            auto it = std::lower_bound(points.begin(), points.end(), std::pair{yy, p.x - reach}, before);
            for (; it != points.end() && it->y == yy && it->x <= p.x + reach; ++it) {
                const long long dx = it->x - p.x;
                // Cuts the corners off the square: for radius 5, (4, 2) gives 20 and counts, (4,
                // 3) gives 25 and does not.
                if (dx * dx + static_cast<long long>(dy) * dy < r2) sum += it->score;
            }
        }
        p.density = sum;
    }
}

EstimatorResult EstimateAlignpoints(const Bitmap24& blurred, const EstimatorSettings& s, const PointArea& area) {
    EstimatorResult r;
    if (s.Style == EstimateStyle::Matrix) return r;
    std::vector<TInterestPoint> cands = FindInterestPoints(blurred, s, EstimatorSearchArea(s, area), &r.CandidatesCapped);
    r.Candidates = static_cast<int32_t>(cands.size());
    if (cands.empty()) return r;
    InterestDensities(cands, s.Radius);

    std::vector<int32_t> order(cands.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return cands[static_cast<size_t>(a)].density > cands[static_cast<size_t>(b)].density; });

    std::vector<APPoint> placed;
    // The master takes part in the distance test and in the limit on points, but is not returned
    // among the new points.
    if (s.HasMaster) placed.push_back(s.Master);
    const long long minSq = static_cast<long long>(s.MaxDist) * s.MaxDist;
    for (const int32_t k : order) {
        if (static_cast<int32_t>(placed.size()) >= MaxAlignPoints) break;
        const TInterestPoint& c = cands[static_cast<size_t>(k)];
        // With nothing placed yet this start value stands, so the first candidate is taken for any
        // MaxDist below 1000.
        long long dmin = 1000000;
        for (const APPoint& p : placed) {
            const long long dx = c.x - p.X, dy = c.y - p.Y;
            dmin = std::min(dmin, dx * dx + dy * dy);
        }
        // MaxDist 32 compares with 1024: a candidate 32 pixels to the side is dropped, one at (32,
        // 1) gives 1025 and is placed.
        if (dmin <= minSq) continue;
        placed.push_back({c.x, c.y});
        EstimatedPoint e{c.x, c.y, s.BoxSize, s.SizeIndex, s.ZeroPadding};
        if (!s.HasMaster && r.Points.empty()) e.ZeroPadding = 0;
        r.Points.push_back(e);
    }

    if (s.Zeropadded) {
        // Slots from 2 on fit their box to the nearest other point of slot 2 on.
        const size_t first = s.HasMaster ? 0 : 1;
        for (size_t p = first; p < r.Points.size(); ++p) {
            long long dmin = 1000000;
            for (size_t q = first; q < r.Points.size(); ++q) {
                if (q == p) continue;
                const long long dx = r.Points[q].X - r.Points[p].X, dy = r.Points[q].Y - r.Points[p].Y;
                dmin = std::min(dmin, dx * dx + dy * dy);
            }
            // A nearest neighbour 45 pixels away gives u = 45. Closer ones end at 32, farther ones
            // at 64, and a point without a neighbour keeps 1000 and so also gets 64.
            int32_t u = static_cast<int32_t>(Round(std::sqrt(static_cast<double>(dmin))));
            u = std::clamp(std::min(u, 64), 32, 256);   // the user box spin's range
            const UserBox b = UserBoxFor(u);
            r.Points[p].BoxSize = b.BoxSize;
            r.Points[p].SizeIndex = b.SizeIndex;
            r.Points[p].ZeroPadding = b.Padding / 2;
        }
    }
    return r;
}

}  // namespace orbelune
