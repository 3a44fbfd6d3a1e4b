/*
 * Computes tap spacings and normalised smoothing weights from plain numbers, without touching the
 * workspace. The 5 x 5 kernel serves all levels, while the gaussian gets a table and a half-width
 * for each level.
 */
#include "processing/WaveletKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/Numeric.h"

namespace orbelune {

int WaveletStep(WaveletScheme scheme, double levelStep, double multiplicant, int n) {
    // Level 4 gives 8 here; the linear scheme with a first step of 2 and an increment of 1 gives
    // 5.
    if (scheme == WaveletScheme::Dyadic) return 1 << (n - 1);
    return static_cast<int>(Round(levelStep + (n - 1) * multiplicant));
}

std::array<float, 25> NormalisedKernel(const std::array<int, 25>& grid) {
    std::array<float, 25> k{};
    float sum = 0;
    for (int i = 0; i < 25; ++i) {
        k[static_cast<size_t>(i)] = static_cast<float>(grid[static_cast<size_t>(i)]);
        sum += k[static_cast<size_t>(i)];
    }
    // An all-zero grid stays all zero instead of dividing by 0.
    if (sum == 0) sum = 1;
    for (float& v : k) v /= sum;
    return k;
}

std::array<int, 25> ResetKernelGrid() {
    std::array<int, 25> g{};
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) g[static_cast<size_t>(y * 5 + x)] = 6;
    // Index 12 is the centre; the loop has just put 6 there, so this must come last.
    g[12] = 50;
    return g;
}

// Samples each gaussian at k taps per unit, k growing from level to level, and scales the whole
// table to a sum of 1.
GaussTables BuildGaussTables(const std::array<double, 6>& widths, double levelStep, double multiplicant) {
    constexpr double pi = std::numbers::pi;
    GaussTables t;
    // Taps per unit of the gaussian.
    int k = static_cast<int>(std::min<long long>(Trunc(levelStep), 2));
    if (k < 1) k = 1;
    for (int n = 0; n < 6; ++n) {
        int h = std::min(10 * k, GaussTapReach);
        double sigma = widths[static_cast<size_t>(n)] * 2.35;
        if (sigma < 0.05) sigma = 0.05;
        auto& g = t.Kernels[static_cast<size_t>(n)];
        g.fill(0.0f);
        const float norm = std::sqrt(static_cast<float>(2 * pi * sigma));
        double sum = 0;
        for (int i = std::min(20 * k, GaussTapReach); i >= 0; --i) {
            const double u = static_cast<double>(i) / k;
            const float tap = static_cast<float>(std::exp(-(u * u) / (2 * pi * sigma * sigma)) / norm);
            g[static_cast<size_t>(GaussTapReach + i)] = g[static_cast<size_t>(GaussTapReach - i)] = tap;
            sum += i == 0 ? tap : 2.0 * tap;
            // Running inwards, this ends at the smallest distance whose tap is below 0.001: width
            // 0.2 with k = 1 gives 3.
            if (i > 0 && tap < 0.001f) h = i;
        }
        t.HalfWidthText += " " + std::to_string(h);
        for (float& v : g) v = static_cast<float>(v / sum);
        t.HalfWidths[static_cast<size_t>(n)] = h;
        k += static_cast<int>(Trunc(multiplicant));
        k = std::max(k, 1);
    }
    return t;
}

long long GaussCentrePercent(double g) {
    constexpr double pi = std::numbers::pi;
    const double sigma0 = g * 2.35;
    const double a = 2 * pi * sigma0 * sigma0;
    double sum = 0;
    for (int y = -GaussTapReach; y <= GaussTapReach; ++y)
        for (int x = -GaussTapReach; x <= GaussTapReach; ++x) sum += std::exp(-(x * x + y * y) / a) / a;
    // The centre's exponential is 1, so its share is 1 / a over the sum; g = 0.1 gives 81 %.
    const double centre = 1.0 / a;
    return Round(100.0 * centre / (sum == 0 ? 1 : sum));
}

}  // namespace orbelune
