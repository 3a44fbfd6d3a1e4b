#pragma once
// The optimizer kernel: the reference and frame patches around a box, the region
// difference of a candidate shift (squared, absolute, joint entropy, mutual information),
// the full and diamond searches over candidate shifts and the parabola sub-pixel step.
// Pure: plain bitmaps, planes and options in, results out.
#include <array>
#include <cstdint>
#include <vector>

#include "model/Bitmap24.h"
#include "model/FrameRecords.h"
#include "model/Plane.h"

namespace orbelune {

// Cost methods, the items of Differencemethodbox.
enum OptimizerMethod : int { omSquared = 0, omAbsolute = 1, omJointEntropy = 2, omMutualInfo = 3 };

// The largest search radius; the cost surface covers dx, dy in -25..25.
constexpr int OptimizerMaxRadius = 25;

// A reference patch and a frame patch of half-size P: cells (i, j), i the column, 0..2P on
// both axes; cell (i, j) holds the pixel (centre x + i - P, centre y + j - P). Sized from P,
// so any box and radius fit.
struct OptimizerPatches {
    int P = 0;
    int Edge = 1;   // 2P + 1
    std::vector<float> Ref, Cur;
    // The histogram bin of every cell (HistogramBin), when prepared: the histogram measures
    // then look them up instead of binning each cell for every candidate.
    std::vector<int8_t> RefBin, CurBin;

    void Resize(int p);   // both patches 2p + 1 square, every cell 0, no bins
    void PrepareBins();
    float& ref(int i, int j) { return Ref[static_cast<size_t>(i) * Edge + j]; }
    float& cur(int i, int j) { return Cur[static_cast<size_t>(i) * Edge + j]; }
    float ref(int i, int j) const { return Ref[static_cast<size_t>(i) * Edge + j]; }
    float cur(int i, int j) const { return Cur[static_cast<size_t>(i) * Edge + j]; }
};

// The costs of the candidates of one search, [dx + 25][dy + 25]; -1.0 where none was evaluated.
struct OptimizerCostSurface {
    static constexpr int Side = 2 * OptimizerMaxRadius + 1;
    std::array<double, Side * Side> Cells;
    OptimizerCostSurface() { Clear(); }
    void Clear() { Cells.fill(-1.0); }
    double& at(int dx, int dy) { return Cells[static_cast<size_t>(dx + OptimizerMaxRadius) * Side + (dy + OptimizerMaxRadius)]; }
    double at(int dx, int dy) const {
        return Cells[static_cast<size_t>(dx + OptimizerMaxRadius) * Side + (dy + OptimizerMaxRadius)];
    }
};

// The cost contribution of one pixel pair: d = |ref(rx, ry) - cur(cx, cy)| as a float;
// method 0 d squared, 1 d, 2 1 - 1/(d squared + 1).
float PixelDifference(const OptimizerPatches& p, int rx, int ry, int cx, int cy, int method);

// log10 of a count as the table of start-up holds it (a float), for any count: the
// histogram measures count up to the whole patch.
float CountLog10(int64_t n);

// The bin of a value in the histogram measures: Round(v) div 8 + 5 (div toward zero), or -1
// outside 0..42.
int HistogramBin(float v);

// The cost of comparing reference cells (x, y), x = margin + x0 .. margin + x0 + w and
// y = margin + y0 .. margin + y0 + h (both bounds included), with frame cells (x + dx, y + dy).
// Lower is more alike. Methods 0 and 1: the mean PixelDifference; 2: the joint entropy of
// the 43 x 43 histogram; 3: |2 - |HA + HB| / (|HAB| + 1e-4)|. Another method gives 0.
double RegionDifference(const OptimizerPatches& p, int method, int margin, int x0, int y0, int w, int h, int dx,
                        int dy);

// The sub-pixel position of a minimum of the surface at (dx, dy). Estimator 0: a parabola
// through three cells per axis, only for |dx|, |dy| <= 24 (else 0), a flat denominator
// taken as 1e-5; 1: the three-point ratio; 2: five points.
void SubpixelPeakOffset(const OptimizerCostSurface& s, int estimator, int dx, int dy, float& ox, float& oy);

// What cutting the patches reads.
struct PatchCutOptions {
    int CentreX = 0, CentreY = 0;     // the box centre on the reference
    int ShiftX = 0, ShiftY = 0;       // the base shift of the frame
    int Half = 16;                    // h: half the box
    int Radius = 2;                   // R, already clamped to 25
    int BoxSize = 32;                 // N: the bias square is cells 2..N - 3
    int Width = 0, Height = 0;        // the working image; pixels outside are not cut
    bool Colour = false;              // luminance instead of green
    std::array<float, 3> Weights{0.299f, 0.587f, 0.114f};   // red, green, blue
    const T2d_Varray* Dark = nullptr; // the dark frame's green plane, or none
    bool SubtractBias = false;
    int Bias = 0;
    int Method = omMutualInfo;        // 0 and 1 take the patch means off every cell
};

// Cuts both patches (P = Half + Radius); returns the count of filled cells.
int CutOptimizerPatches(const Bitmap24& reference, const Bitmap24& frame, const PatchCutOptions& o,
                        OptimizerPatches& out);

// One search.
struct OptimizerSearchOptions {
    int Method = omMutualInfo;
    int Radius = 2;          // R of the full search; the diamond search uses 25
    bool Diamond = true;     // FastOptim
    int Half = 16;           // h: the compared cells are R..2h - 1
    bool PointSearch = false;      // a stored -1.0 counts as no difference
    double GainEpsilon = 1e-5;
    int Threads = 0;         // candidates run apart; the result does not depend on it
};

struct OptimizerSearchResult {
    bool Accepted = false;   // the block takes Dx, Dy, Difference and Gain
    int Dx = 0, Dy = 0;
    float Difference = 0;
    float Gain = 0;
    bool SubWritten = false; // block 0 takes SubX, SubY
    float SubX = 0, SubY = 0;
    int Rounds = 0;          // diamond rounds
};

// The search from the stored difference (already past the 1.0 rule): full search over
// (2R + 1)^2 candidates accepting c <= best (later ties win), or the diamond search (strict
// <, at most 101 rounds). Fills the surface.
OptimizerSearchResult SearchOptimizerShift(const OptimizerPatches& p, const OptimizerSearchOptions& o,
                                           float storedDifference, OptimizerCostSurface& surface);

// The search on one block and what it writes: `target` is the block being optimised (block 0
// or the field block), `block0` takes the sub-pixel offsets. A stored difference of exactly
// 1.0 (no alignment result) becomes 1.5e38 in the record first. Shifts are base + best.
OptimizerSearchResult OptimizeBlock(const OptimizerPatches& p, const OptimizerSearchOptions& o, TAPBlock& target,
                                    TAPBlock& block0, float& gain, OptimizerCostSurface& surface);

// The cost of a candidate as the searches evaluate it.
double CandidateCost(const OptimizerPatches& p, int method, int radius, int half, int dx, int dy);

}  // namespace orbelune
