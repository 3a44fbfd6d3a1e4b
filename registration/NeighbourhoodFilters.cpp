/*
 * Filters a frame with a 3 x 3 kernel, builds such kernels from the spin edits and measures how
 * much a plane varies around a cell. ApplyKernel3x3 makes two passes over an unchanged copy: the
 * first finds the range of the filtered green, the second filters again and stretches the result
 * by that range. For a custom kernel, ReadStackFilterKernel stores the spin values in the
 * workspace, and AssembleFilterKernel turns nine such cells into weights with a divisor.
 */
#include "registration/NeighbourhoodFilters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/Helpers.h"
#include "model/Numeric.h"
#include "model/Workspace.h"
#include "registration/ParallelRows.h"

namespace orbelune {

// Apart from Flat, whose ones sum to 9 under a divisor of 1, each divisor is the sum of the
// weights, or 1 where they sum to 0.
const std::array<TFilterKernel, 10> StackFilterPresets = {{
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},          // Flat
    {1, -1, -2, -1, 0, 0, 0, 1, 2, 1},       // Sobel
    {9, 1, 1, 1, 1, 1, 1, 1, 1, 1},          // lowpass1
    {10, 1, 1, 1, 1, 2, 1, 1, 1, 1},         // lowpass2
    {16, 1, 2, 1, 2, 4, 2, 1, 2, 1},         // lowpass3
    {5, 0, 1, 0, 1, 1, 1, 0, 1, 0},          // lowpass4
    {1, 1, -2, 1, -2, 5, -2, 1, -2, 1},      // laplace
    {1, -1, -1, -1, -1, 9, -1, -1, -1, -1},  // laplace2
    {1, -1, -1, -1, -1, 8, -1, -1, -1, -1},  // laplaceedge
    {1, 0, -1, 0, -1, 5, -1, 0, -1, 0},      // focus
}};

namespace {

// Weighted 3 x 3 sum of one byte channel around (x, y), in 64 bits (the weights are unbounded).
inline long long kernelSum(const TFilterKernel& k, const Bitmap24& b, int x, int y, int channel) {
    // Reads one pixel beyond (x, y) on every side, so callers must stay off the border. Slot 0 is
    // the divisor, which puts the centre weight in slot 5.
    long long s = 0;
    for (int j = -1; j <= 1; ++j) {
        const uint8_t* row = b.row(y + j);
        for (int i = -1; i <= 1; ++i)
            s += static_cast<long long>(k[static_cast<size_t>((j + 1) * 3 + (i + 1) + 1)]) * row[3 * (x + i) + channel];
    }
    return s;
}

inline uint8_t stretched(float v, float min, float scale) {
    // Clamping before the rounding keeps the integer conversion in range however large the
    // filtered value is.
    const double d = (static_cast<double>(v) - min) * scale;
    return ClampByte(static_cast<int32_t>(Round(std::clamp(d, -1.0, 256.0))));
}

}  // namespace

void ApplyKernel3x3(const TFilterKernel& Kernel, Bitmap24& Bitmap, bool colour, int threads) {
    const int w = Bitmap.width(), h = Bitmap.height();
    if (w < 3 || h < 3) return;
    const float inv = 1.0f / static_cast<float>(Kernel[0] == 0 ? 1 : Kernel[0]);
    // The rows are overwritten in place and in parallel, so every sum must read its neighbours
    // from this unfiltered copy.
    const Bitmap24 copy = Bitmap;

    // Range pass on green; min and max are order-free, so rows may run in any order.
    const int rows = h - 2;
    // One slot per row, so threads share no minimum or maximum while they run.
    std::vector<float> rowMin(static_cast<size_t>(rows), 255.0f), rowMax(static_cast<size_t>(rows), 0.0f);
    ParallelRows(rows, threads, [&](int r) {
        const int y = r + 1;
        float mn = 255.0f, mx = 0.0f;
        for (int x = 1; x < w - 1; ++x) {
            const float v = static_cast<float>(static_cast<double>(kernelSum(Kernel, copy, x, y, 1)) * inv);
            if (v > mx) mx = v;
            if (v < mn) mn = v;
        }
        rowMin[static_cast<size_t>(r)] = mn;
        rowMax[static_cast<size_t>(r)] = mx;
    }, static_cast<long long>(rows) * w * 9);
    float min = 255.0f, max = 0.0f;
    for (int r = 0; r < rows; ++r) {
        min = std::min(min, rowMin[static_cast<size_t>(r)]);
        max = std::max(max, rowMax[static_cast<size_t>(r)]);
    }
    // The starting values hold min to at most 255 and max to at least 0, so equality occurs only
    // between those two, where adding 0.1 is enough to keep the division finite.
    if (max == min) max = min + 0.1f;
    // A green range of 20 to 122 gives a scale of 2.5, so a filtered 60 becomes 100. Red and blue
    // use the same range and are clamped where they leave it.
    const float scale = 255.0f / (max - min);

    ParallelRows(rows, threads, [&](int r) {
        const int y = r + 1;
        uint8_t* out = Bitmap.row(y);
        for (int x = 1; x < w - 1; ++x) {
            auto value = [&](int channel) {
                return stretched(static_cast<float>(static_cast<double>(kernelSum(Kernel, copy, x, y, channel)) * inv),
                                 min, scale);
            };
            const uint8_t red = value(2);
            out[3 * x + 2] = red;
            if (colour) {
                out[3 * x] = value(0);
                out[3 * x + 1] = value(1);
            } else {
                out[3 * x] = red;
                out[3 * x + 1] = red;
            }
        }
    }, static_cast<long long>(rows) * w * 27);
}

std::array<form::SpinEdit*, 9> StackFilterSpins(Workspace& ws) {
    auto& c = ws.ui.stack;
    // The order fixes the cell index: Stackfilter23 is cell 5 and so kernel slot 6.
    return {&c.Stackfilter11, &c.Stackfilter12, &c.Stackfilter13, &c.Stackfilter21, &c.Stackfilter22,
            &c.Stackfilter23, &c.Stackfilter31, &c.Stackfilter32, &c.Stackfilter33};
}

void ReadStackFilterKernel(Workspace& ws) {
    const auto spins = StackFilterSpins(ws);
    for (size_t i = 0; i < spins.size(); ++i) ws.stack.StackFilterCells[i] = spins[i]->AsInteger();
}

TFilterKernel AssembleFilterKernel(const std::array<int32_t, 9>& cells) {
    TFilterKernel k{};
    // Nine 32-bit cells can add up beyond 32 bits, so the sum is wider and is clamped only when it
    // becomes the divisor.
    long long sum = 0;
    for (int i = 0; i < 9; ++i) {
        k[static_cast<size_t>(i + 1)] = cells[static_cast<size_t>(i)];
        sum += cells[static_cast<size_t>(i)];
    }
    k[0] = sum == 0 ? 1 : static_cast<int32_t>(std::clamp<long long>(sum, INT32_MIN, INT32_MAX));
    return k;
}

double NeighbourhoodDeviation(const T2d_Varray& plane, int X, int Y) {
    // Starting at 3 keeps X - 2 and Y - 2 inside the plane, so the loops check only the far edges.
    if (X < 3 || Y < 3 || X >= plane.width() || Y >= plane.height()) return 0.0;
    const double v = plane(X, Y);
    double sum = 0.0;
    for (int i = -2; i <= 2; ++i) {
        const int x = X + i;
        if (x >= plane.width()) continue;
        for (int j = -2; j <= 2; ++j) {
            const int y = Y + j;
            if (y >= plane.height()) continue;
            // The centre adds 0 and the sum is not averaged: a cell 10 above all its 24 neighbours
            // gives 240.
            sum += std::fabs(v - static_cast<double>(plane(x, y)));
        }
    }
    return sum;
}

double NeighbourhoodDeviation(const Workspace& ws, int Channel, int X, int Y) {
    if (Channel < 0 || Channel > 3) return 0.0;
    return NeighbourhoodDeviation(Channel == 3 ? ws.AuxPlane : ws.StackPlanes[static_cast<size_t>(Channel)], X, Y);
}

}  // namespace orbelune
