#pragma once
// The smoothing kernels of the wavelet levels and the step of each level.
#include <array>
#include <cstdint>
#include <string>

#include "model/WaveletState.h"

namespace orbelune {

// Waveletscheme items.
enum class WaveletScheme { Dyadic = 0, Linear = 1 };

// The tap spacing of level n (1..6): dyadic 2^(n-1); linear Round(levelStep + (n-1) multiplicant).
int WaveletStep(WaveletScheme scheme, double levelStep, double multiplicant, int n);

// The 5 x 5 kernel from the grid of integer values, grid[Y * 5 + X] (X the column):
// each value over their Single sum, a sum of 0 taken as 1.
std::array<float, 25> NormalisedKernel(const std::array<int, 25>& grid);

// The grid that "Reset" puts in place: 50 in the centre, 6 on the eight neighbours.
std::array<int, 25> ResetKernelGrid();

// The gaussian tables of the six levels from their widths (the Gausslayer spins) and the
// step spins, with the half-width text "h1 h2 ..." the caption shows.
struct GaussTables {
    std::array<std::array<float, GaussTapCount>, 6> Kernels{};
    std::array<int32_t, 6> HalfWidths{};
    std::string HalfWidthText;   // " h1 h2 h3 h4 h5 h6"
};
GaussTables BuildGaussTables(const std::array<double, 6>& widths, double levelStep, double multiplicant);

// The weight of the centre tap of the 2-D gaussian of width g, in percent (rounded).
long long GaussCentrePercent(double g);

}  // namespace orbelune
