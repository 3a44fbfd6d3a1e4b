/*
 * Refines the shift of an alignment block by comparing a patch of the reference with a patch of
 * the frame. CutOptimizerPatches fills both patches around a point, and SearchOptimizerShift then
 * rates candidate shifts through CandidateCost and RegionDifference, where lower is better. It
 * tries either the full square of shifts or a diamond pattern that follows the falling cost. The
 * costs go into a surface from which SubpixelPeakOffset derives the fraction. OptimizeBlock runs
 * the search for patches that are already cut and writes an accepted result into the block.
 */
#include "registration/Optimizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/Numeric.h"
#include "registration/ParallelRows.h"

namespace orbelune {

namespace {

// Matches the 0 to 42 that HistogramBin returns; the two must change together.
constexpr int HistogramBins = 43;
// Upper bound on the rounds of the diamond search, should the centre keep moving.
constexpr int DiamondMaxRounds = 101;

struct Pair {
    int dx, dy;
};
// The large pattern is the centre and the eight cells two steps away, counted along the axes; the
// small one is the four direct neighbours.
constexpr Pair DiamondSearchLarge[9] = {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {0, 0}, {2, 0}, {-1, 1}, {1, 1}, {0, 2}};
constexpr Pair DiamondSearchSmall[4] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};

// A cell's share c/N (log10 c - log10 N) of the entropy.
float EntropyTerm(int32_t c, float inv, float logN) { return static_cast<float>(c) * inv * (CountLog10(c) - logN); }

// -sum c/N (log10 c - log10 N) over the cells, in float sums.
float Entropy(const int32_t* counts, int n, float inv, float logN) {
    // Two cells with 2 counts each, N = 4, add 0.5 x (0.301 - 0.602) apiece, which gives an
    // entropy of 0.301.
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        if (counts[k] > 0) sum += EntropyTerm(counts[k], inv, logN);
    return -sum;
}

// The same sum over the joint histogram, rows a by columns b: only the rows and the span of
// columns whose marginals hold counts can, and empty cells add nothing to the sum.
float JointEntropy(const int32_t* joint, const int32_t* marginA, const int32_t* marginB, float inv, float logN) {
    // With no counts at all first passes last, the inner loop never runs and the sum stays 0.
    int first = 0, last = HistogramBins - 1;
    while (first <= last && marginB[first] == 0) ++first;
    while (last >= first && marginB[last] == 0) --last;
    float sum = 0.0f;
    for (int a = 0; a < HistogramBins; ++a) {
        if (marginA[a] == 0) continue;
        const int32_t* row = joint + a * HistogramBins;
        for (int b = first; b <= last; ++b)
            if (row[b] > 0) sum += EntropyTerm(row[b], inv, logN);
    }
    return -sum;
}

// The value a patch cell takes from a pixel: green, or luminance.
float PixelValue(const Bitmap24& b, int x, int y, const PatchCutOptions& o) {
    // The green byte is index 1; the weights are ordered for bytes 2, 1, 0.
    const uint8_t* p = b.pixel(x, y);
    if (!o.Colour) return static_cast<float>(p[1]);
    return static_cast<float>(p[2]) * o.Weights[0] + static_cast<float>(p[1]) * o.Weights[1] +
           static_cast<float>(p[0]) * o.Weights[2];
}

float DarkValue(const T2d_Varray* dark, int x, int y) {
    if (!dark || x < 0 || y < 0 || x >= dark->width() || y >= dark->height()) return 0.0f;
    // The factor is 1/128, so a dark value of 1280 takes 10 off the pixel. Without a plane, or
    // outside it, nothing is taken off.
    return (*dark)(x, y) * 0.0078125f;
}

}  // namespace

// Zeroes both patches, so cells that are not cut later read as 0, and drops the bins, which would
// describe the old values. P = 3 gives an edge of 7 and 49 cells.
void OptimizerPatches::Resize(int p) {
    P = std::max(p, 0);
    Edge = 2 * P + 1;
    Ref.assign(static_cast<size_t>(Edge) * Edge, 0.0f);
    Cur.assign(static_cast<size_t>(Edge) * Edge, 0.0f);
    RefBin.clear();
    CurBin.clear();
}

// Call it after the last change to the values: RegionDifference prefers the bins whenever their
// sizes match and does not check that they are current.
void OptimizerPatches::PrepareBins() {
    RefBin.resize(Ref.size());
    CurBin.resize(Cur.size());
    for (size_t k = 0; k < Ref.size(); ++k) RefBin[k] = static_cast<int8_t>(HistogramBin(Ref[k]));
    for (size_t k = 0; k < Cur.size(); ++k) CurBin[k] = static_cast<int8_t>(HistogramBin(Cur[k]));
}

float PixelDifference(const OptimizerPatches& p, int rx, int ry, int cx, int cy, int method) {
    const float d = std::fabs(p.ref(rx, ry) - p.cur(cx, cy));
    switch (method) {
        case 0: return d * d;
        case 1: return d;
        // Levels off towards 1 for large differences: d = 3 gives 0.9.
        case 2: return 1.0f - 1.0f / (d * d + 1.0f);
        default: return 0.0f;
    }
}

float CountLog10(int64_t n) {
    // The counts of a box up to 512 with the largest radius come from the table.
    static const std::vector<float> table = [] {
        // The table has 262144 entries. As a local static it is built once, even when several
        // search threads arrive here together.
        std::vector<float> t(size_t{1} << 18, 0.0f);
        for (size_t i = 1; i < t.size(); ++i) t[i] = static_cast<float>(std::log10(static_cast<double>(i)));
        return t;
    }();
    if (n <= 0) return 0.0f;
    if (n < static_cast<int64_t>(table.size())) return table[static_cast<size_t>(n)];
    return static_cast<float>(std::log10(static_cast<double>(n)));
}

// A value of 100 gives 12 and so bin 17. Rounded values of 304 and above have no bin and return
// -1.
int HistogramBin(float v) {
    const int a = Div(static_cast<int>(Round(static_cast<double>(v))), 8);
    return a >= -5 && a <= 37 ? a + 5 : -1;
}

// Compares reference cell (x, y) with current cell (x + dx, y + dy). The squared and absolute
// methods return a mean and the two histogram methods an entropy measure; any other method returns
// 0.
double RegionDifference(const OptimizerPatches& p, int method, int margin, int x0, int y0, int w, int h, int dx,
                        int dy) {
    // Both ends are inclusive, so a width of 10 compares 11 columns.
    const int xa = margin + x0, xb = margin + x0 + w;
    const int ya = margin + y0, yb = margin + y0 + h;
    // Cells outside either patch are not compared.
    const int xlo = std::max({xa, 0, -dx}), xhi = std::min({xb, p.Edge - 1, p.Edge - 1 - dx});
    // With an edge of 21, a shift of 3 ends the range at 17 and a shift of -3 starts it at 3, so
    // the shifted cell also stays within 0 to 20.
    const int ylo = std::max({ya, 0, -dy}), yhi = std::min({yb, p.Edge - 1, p.Edge - 1 - dy});
    if (method == omSquared || method == omAbsolute) {
        double result = 0.0;
        int64_t count = 0;
        for (int x = xlo; x <= xhi; ++x)
            for (int y = ylo; y <= yhi; ++y) {
                result += PixelDifference(p, x, y, x + dx, y + dy, method);
                ++count;
            }
        // With no shared cell the sum is 0 and so is the result.
        if (count == 0) count = 1;
        return result / static_cast<double>(count);
    }
    if (method != omJointEntropy && method != omMutualInfo) return 0.0;
    int32_t joint[HistogramBins * HistogramBins];
    int32_t marginA[HistogramBins], marginB[HistogramBins];
    std::memset(joint, 0, sizeof joint);
    std::memset(marginA, 0, sizeof marginA);
    std::memset(marginB, 0, sizeof marginB);
    int64_t n = 0;
    const bool binned = p.RefBin.size() == p.Ref.size() && p.CurBin.size() == p.Cur.size() && !p.Ref.empty();
    const auto count = [&](int a, int b) {
        // A pair counts only when both values have a bin, so each marginal adds up to n.
        if (a < 0 || b < 0) return;
        ++joint[a * HistogramBins + b];
        ++marginA[a];
        ++marginB[b];
        ++n;
    };
    for (int x = xlo; x <= xhi; ++x) {
        if (binned) {
            // The patches are stored with y running fastest, so one x is a contiguous run; dy is
            // added to the current pointer once.
            const int8_t* ra = p.RefBin.data() + static_cast<size_t>(x) * p.Edge;
            const int8_t* cb = p.CurBin.data() + static_cast<size_t>(x + dx) * p.Edge + dy;
            for (int y = ylo; y <= yhi; ++y) count(ra[y], cb[y]);
        } else {
            for (int y = ylo; y <= yhi; ++y) count(HistogramBin(p.ref(x, y)), HistogramBin(p.cur(x + dx, y + dy)));
        }
    }
    // With no counted pair the entropies are all 0: the joint method then returns 0 and the mutual
    // method 2.
    const float inv = n > 0 ? 1.0f / static_cast<float>(n) : 1.0f;
    const float logN = CountLog10(n);
    const float hab = JointEntropy(joint, marginA, marginB, inv, logN);
    if (method == omJointEntropy) return std::fabs(hab);
    const float ha = Entropy(marginA, HistogramBins, inv, logN);
    const float hb = Entropy(marginB, HistogramBins, inv, logN);
    // For matching patches both single entropies equal the joint one, so the result is near 0; for
    // unrelated patches the joint one is their sum and the result is near 1. The addend prevents a
    // division by zero when all pairs fall into one cell, which gives 2.
    return std::fabs(2.0 - std::fabs(static_cast<double>(ha) + hb) / (std::fabs(static_cast<double>(hab)) + 1e-4));
}

// Estimates how far the extremum lies from cell (dx, dy), in fractions of a cell. Positions
// outside the surface read as -1.
void SubpixelPeakOffset(const OptimizerCostSurface& s, int estimator, int dx, int dy, float& ox, float& oy) {
    ox = oy = 0.0f;
    const auto C = [&](int a, int b) {
        if (a < -OptimizerMaxRadius || a > OptimizerMaxRadius || b < -OptimizerMaxRadius || b > OptimizerMaxRadius)
            return -1.0;
        return s.at(a, b);
    };
    switch (estimator) {
        case 0: {
            if (dx < -24 || dx > 24 || dy < -24 || dy > 24) return;
            // Vertex of the parabola through three costs: 4, 1, 2 gives 2 x (4 - 2 + 2) = 8 and an
            // offset of (4 - 2) / 8 = 0.25, towards the cheaper side.
            float qx = static_cast<float>(2.0 * (C(dx - 1, dy) - 2.0 * C(dx, dy) + C(dx + 1, dy)));
            if (qx == 0.0f) qx = 1e-5f;
            ox = static_cast<float>((C(dx - 1, dy) - C(dx + 1, dy)) / qx);
            float qy = static_cast<float>(2.0 * (C(dx, dy - 1) - 2.0 * C(dx, dy) + C(dx, dy + 1)));
            if (qy == 0.0f) qy = 1e-5f;
            oy = static_cast<float>((C(dx, dy - 1) - C(dx, dy + 1)) / qy);
            return;
        }
        case 1:
            // The difference of the two neighbours over the sum of the three cells: 4, 1, 2 gives
            // 2 / 7.
            ox = static_cast<float>((C(dx - 1, dy) - C(dx + 1, dy)) / (C(dx - 1, dy) + C(dx, dy) + C(dx + 1, dy)));
            oy = static_cast<float>((C(dx, dy - 1) - C(dx, dy + 1)) / (C(dx, dy - 1) + C(dx, dy) + C(dx, dy + 1)));
            return;
        case 2:
            // Centre of mass over five cells, positive towards the larger values: 5, 4, 1, 2, 3
            // gives 6 / -15 = -0.4.
            ox = static_cast<float>((2 * C(dx - 2, dy) + C(dx - 1, dy) - C(dx + 1, dy) - 2 * C(dx + 2, dy)) /
                                    -(C(dx - 2, dy) + C(dx - 1, dy) + C(dx, dy) + C(dx + 1, dy) + C(dx + 2, dy)));
            oy = static_cast<float>((2 * C(dx, dy - 2) + C(dx, dy - 1) - C(dx, dy + 1) - 2 * C(dx, dy + 2)) /
                                    -(C(dx, dy - 2) + C(dx, dy - 1) + C(dx, dy) + C(dx, dy + 1) + C(dx, dy + 2)));
            return;
        default: return;
    }
}

int CutOptimizerPatches(const Bitmap24& reference, const Bitmap24& frame, const PatchCutOptions& o,
                        OptimizerPatches& out) {
    // The radius is added around the half size, so a shifted region still finds cells in the
    // current patch.
    const int P = o.Half + o.Radius;
    out.Resize(P);
    const int W = std::min({o.Width, reference.width(), frame.width()});
    const int H = std::min({o.Height, reference.height(), frame.height()});
    double sumRef = 0, sumCur = 0;
    int count = 0;
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H; };
    for (int y = -P; y <= P; ++y)
        for (int x = -P; x <= P; ++x) {
            const int rx = o.CentreX + x, ry = o.CentreY + y;
            const int fx = rx + o.ShiftX, fy = ry + o.ShiftY;
            // A pixel missing from either picture leaves both cells at 0 and does not count.
            if (!inside(rx, ry) || !inside(fx, fy)) continue;
            float r = PixelValue(reference, rx, ry, o), c = PixelValue(frame, fx, fy, o);
            if (o.Dark) {
                // Each pixel loses the dark value of its own place in its own picture, hence the
                // different coordinates.
                r -= DarkValue(o.Dark, rx, ry);
                c -= DarkValue(o.Dark, fx, fy);
            }
            out.ref(x + P, y + P) = r;
            out.cur(x + P, y + P) = c;
            sumRef += r;
            sumCur += c;
            ++count;
        }
    if (o.SubtractBias) {
        // The sums start again because the values added above are replaced below.
        sumRef = sumCur = 0;
        const float b = static_cast<float>(o.Bias);
        // The edge bound keeps the loop inside the patch; a box size of 20 covers cells 2 to 17.
        const int last = std::min(o.BoxSize - 3, out.Edge - 1);
        for (int i = 2; i <= last; ++i)
            for (int j = 2; j <= last; ++j) {
                float& r = out.ref(i, j);
                float& c = out.cur(i, j);
                r = std::max(r - b, 0.0f);
                c = std::max(c - b, 0.0f);
                sumRef += r;
                sumCur += c;
            }
    }
    const double n = count == 0 ? 1.0 : count;
    // The bins are taken from the values as they are now; the means below are removed only for the
    // methods that do not use bins.
    if (o.Method == omJointEntropy || o.Method == omMutualInfo) out.PrepareBins();
    if (o.Method == omSquared || o.Method == omAbsolute) {
        // Removing each patch's mean stops an even brightness difference between the pictures from
        // counting as a mismatch.
        const float meanRef = static_cast<float>(sumRef / n), meanCur = static_cast<float>(sumCur / n);
        for (float& v : out.Ref) v -= meanRef;
        for (float& v : out.Cur) v -= meanCur;
    }
    return count;
}

double CandidateCost(const OptimizerPatches& p, int method, int radius, int half, int dx, int dy) {
    // The region's bounds are inclusive, so this compares 2 * half - radius cells per side: half
    // 20 and radius 5 cover cells 5 to 39, which is 35.
    const int extent = 2 * half - 1 - radius;
    return RegionDifference(p, method, radius, 0, 0, extent, extent, dx, dy);
}

OptimizerSearchResult SearchOptimizerShift(const OptimizerPatches& p, const OptimizerSearchOptions& o,
                                           float storedDifference, OptimizerCostSurface& surface) {
    surface.Clear();
    OptimizerSearchResult r;
    // The diamond search ignores the requested radius and may wander to the limit of the surface,
    // so its patches need a margin of that size.
    const int R = std::clamp(o.Diamond ? OptimizerMaxRadius : o.Radius, 0, OptimizerMaxRadius);
    const long long cells = static_cast<long long>(std::max(2 * o.Half - R, 1)) * std::max(2 * o.Half - R, 1);
    const auto cost = [&](int dx, int dy) { return CandidateCost(p, o.Method, R, o.Half, dx, dy); };
    // In a point search a stored -1 means that no difference is known; taken as a number, no cost
    // of 0 or more could beat it.
    const bool noDifference = o.PointSearch && storedDifference == -1.0f;
    double best = storedDifference;
    // A stored 0 would be almost impossible to reach, so it becomes a large starting value.
    if (best == 0.0) best = 1e7;

    if (!o.Diamond) {
        const int side = 2 * R + 1;
        std::vector<double> costs(static_cast<size_t>(side) * side);
        // The costs are computed in parallel into separate slots and compared afterwards in a
        // fixed order, so the choice does not depend on the threads.
        ParallelRows(side, o.Threads, [&](int i) {
            for (int j = 0; j < side; ++j) costs[static_cast<size_t>(i) * side + j] = cost(i - R, j - R);
        }, cells * side * side);
        bool open = noDifference;
        for (int dx = -R; dx <= R; ++dx)
            for (int dy = -R; dy <= R; ++dy) {
                const double c = costs[static_cast<size_t>(dx + R) * side + (dy + R)];
                surface.at(dx, dy) = c;
                // Without a known difference the first candidate becomes the value to beat.
                if (open) {
                    best = c;
                    open = false;
                }
                // Equality also counts, so the last of several equal costs wins.
                if (c <= best) {
                    r.Accepted = true;
                    r.Difference = static_cast<float>(c);
                    // Uses the previous best and so must come before the update: 150 after 200 is
                    // a gain of about 25 percent. Each later improvement overwrites it.
                    r.Gain = static_cast<float>(100.0 - c / (o.GainEpsilon + best) * 100.0);
                    best = c;
                    r.Dx = dx;
                    r.Dy = dy;
                }
            }
        if (r.Accepted) {
            float ox, oy;
            // Needs the neighbours of the chosen cell, so it waits until the whole surface is
            // filled. The offset is stored with its sign reversed.
            SubpixelPeakOffset(surface, 0, r.Dx, r.Dy, ox, oy);
            r.SubWritten = true;
            r.SubX = -ox;
            r.SubY = -oy;
        }
        return r;
    }

    if (noDifference) best = 1.5e38;
    float running = static_cast<float>(best);
    int bx = 0, by = 0;
    bool done = false;
    while (!done) {
        ++r.Rounds;
        // Both patterns of a round are laid around this fixed centre, while bx and by may already
        // move.
        const int cx = bx, cy = by;
        const auto tryPattern = [&](const Pair* pairs, int n) {
            int px[9], py[9];
            double c[9];
            for (int k = 0; k < n; ++k) {
                // At the border several pattern cells can collapse onto one position; it is then
                // merely rated more than once.
                px[k] = std::clamp(cx + pairs[k].dx, -OptimizerMaxRadius, OptimizerMaxRadius);
                py[k] = std::clamp(cy + pairs[k].dy, -OptimizerMaxRadius, OptimizerMaxRadius);
            }
            ParallelRows(n, o.Threads, [&](int k) { c[k] = cost(px[k], py[k]); }, cells * n);
            for (int k = 0; k < n; ++k) {
                surface.at(px[k], py[k]) = c[k];
                // Strictly smaller, so an equal cost does not move the centre and a plateau ends
                // the search.
                if (c[k] < running) {
                    running = static_cast<float>(c[k]);
                    bx = px[k];
                    by = py[k];
                }
            }
        };
        tryPattern(DiamondSearchLarge, 9);
        // The fine pattern is tried only once the large one finds nothing better; if it moves the
        // centre, another round starts with the large one.
        if (bx == cx && by == cy) tryPattern(DiamondSearchSmall, 4);
        done = (bx == cx && by == cy) || r.Rounds >= DiamondMaxRounds;
    }
    float ox, oy;
    SubpixelPeakOffset(surface, 0, bx, by, ox, oy);
    r.SubWritten = true;
    r.SubX = -ox;
    r.SubY = -oy;
    // The running cost starts at best, so a search that improves nothing can be accepted as well,
    // with a shift of 0, 0 and the starting difference.
    if (running <= best) {
        r.Accepted = true;
        r.Difference = running;
        r.Gain = static_cast<float>(100.0 - running / (o.GainEpsilon + best) * 100.0);
        r.Dx = bx;
        r.Dy = by;
    }
    return r;
}

OptimizerSearchResult OptimizeBlock(const OptimizerPatches& p, const OptimizerSearchOptions& o, TAPBlock& target,
                                    TAPBlock& block0, float& gain, OptimizerCostSurface& surface) {
    // An unaligned block gets a huge difference, so that practically any cost found is an
    // improvement.
    if (target.Difference == DifferenceUnaligned) target.Difference = 1.5e38f;
    // The search result is relative to the shift at which the patches were cut, so the block must
    // still hold that shift here.
    const int baseX = target.ShiftX, baseY = target.ShiftY;
    const OptimizerSearchResult r = SearchOptimizerShift(p, o, target.Difference, surface);
    if (r.Accepted) {
        target.Difference = r.Difference;
        target.ShiftX = baseX + r.Dx;
        target.ShiftY = baseY + r.Dy;
        gain = r.Gain;
    }
    // The fraction goes to block 0, whichever block is the target, so each later call that writes
    // one replaces it. In a diamond search it is written without regard to acceptance.
    if (r.SubWritten) {
        block0.SubX = r.SubX;
        block0.SubY = r.SubY;
    }
    return r;
}

}  // namespace orbelune
